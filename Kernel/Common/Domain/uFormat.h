// The piece entity (see uIFormat.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIFormat.h"
#include "uNotifyEvent.h"

namespace qv {

// A piece is made through Create or Copy and not by its constructor alone, since they call Wire.
// It holds its project, material and shape by shared pointer, which keeps them alive while it
// points to them. The totals and the effective priority are brought up to date by the code that
// changes their sources, while the area is worked out when it is next read.
class TFormat final : public TEntityImpl<IFormat> {
 public:
  TFormat();
  ~TFormat() override;

  // A new piece with the defaults; its priority is 0 (from the project) when the
  // configuration uses stock updates, else 1.
  static IFormatPtr Create();
  // A new piece with aOther's values as read, sharing its shape and material, with
  // copies of its surplus, margin and banding, a new temporary id and aProject.
  static IFormatPtr Copy(const IFormat& aOther, const std::shared_ptr<IProject>& aProject);

  std::shared_ptr<IProject> GetProject() const override { return theProject; }
  void SetProject(const std::shared_ptr<IProject>& aValue) override;
  uint32_t GetLength() const override { return theLength; }
  void SetLength(uint32_t aValue) override;
  uint32_t GetWidth() const override;
  void SetWidth(uint32_t aValue) override;
  uint32_t GetQuantity() const override { return theQuantity; }
  void SetQuantity(uint32_t aValue) override { Set(theQuantity, aValue); }
  uint32_t GetProcessedQuantity() const override { return theProcessedQuantity; }
  void SetProcessedQuantity(uint32_t aValue) override { Set(theProcessedQuantity, aValue); }
  TPieceOrnaments GetOrnament() const override;
  void SetOrnament(TPieceOrnaments aValue) override { Set(theOrnament, aValue); }
  std::string GetIdentifier() const override { return theIdentifier; }
  void SetIdentifier(const std::string& aValue) override { Set(theIdentifier, aValue); }
  std::string GetDescription() const override { return theDescription; }
  void SetDescription(const std::string& aValue) override { Set(theDescription, aValue); }
  std::shared_ptr<IPieceShape> GetShape() const override { return theShape; }
  void SetShape(const std::shared_ptr<IPieceShape>& aValue) override;
  std::shared_ptr<IMaterial> GetMaterial() const override { return theMaterial; }
  void SetMaterial(const std::shared_ptr<IMaterial>& aValue) override;
  uint32_t GetSurplus() const override;
  void SetSurplus(uint32_t aValue) override;
  uint32_t GetMargin() const override;
  void SetMargin(uint32_t aValue) override;
  uint32_t GetLengthAllowance() const override { return theLengthAllowance; }
  void SetLengthAllowance(uint32_t aValue) override;
  uint32_t GetWidthAllowance() const override { return theWidthAllowance; }
  void SetWidthAllowance(uint32_t aValue) override;
  std::shared_ptr<IBanding> GetBanding() const override { return theBanding; }
  std::shared_ptr<IInterface> GetGrinds() const override;
  std::string GetColor() const override;
  void SetColor(const std::string& aValue) override { Set(theColor, aValue); }
  int32_t GetPriority() const override { return thePriority; }
  void SetPriority(int32_t aValue) override;
  Extended GetWeight() const override { return theWeight; }
  void SetWeight(Extended aValue) override { Set(theWeight, aValue); }
  Extended GetWeightModifier() const override { return theWeightModifier; }
  void SetWeightModifier(Extended aValue) override { Set(theWeightModifier, aValue); }

  int32_t GetEffectivePriority() const override { return theEffectivePriority; }
  uint32_t GetRemainingQuantity() const override;
  std::shared_ptr<IFourSides> GetTotalSurplus() const override { return theTotalSurplus; }
  std::shared_ptr<IFourSides> GetTotalMargin() const override { return theTotalMargin; }
  int64_t GetCuttingLength() const override;
  int64_t GetCuttingWidth() const override;
  // Cached from the first read until a change marks it stale. Throws when the area of a rectangle
  // leaves the 64-bit range.
  int64_t GetTotalField() const override;
  int64_t GetLengthWithBands() const override;
  int64_t GetWidthWithBands() const override;
  std::string GetShapePath(Extended aRotation, bool aMirror) const override;
  // Fails for a shape that is not slanted and for rotations other than 0 and 180 degrees. Without
  // a shape both results are 0, whatever the rotation.
  void CalcSlantOverhangs(Extended aRotation, bool aMirror, Extended& aStart, Extended& aEnd) const override;
  void Assign(const IFormat& aOther, const std::shared_ptr<IProject>& aProject) override;
  void UpdateEffectivePriority(bool aNotify) override;

 protected:
  void NotifyOwnersOfChange() override;
  void NotifyOwnersOfIdChange(int64_t aNewId, int64_t aOldId) override;

 private:
  // For fields that the cutting area does not depend on. A field that counts in the area needs a
  // setter of its own that also calls MarkFieldStale, or GetTotalField would go on returning the
  // old area.
  template <class V>
  void Set(V& aField, const V& aValue) {
    SafeCall([&] {
      if (SetField(aField, aValue)) Changed();
    });
  }
  void Wire();
  bool Is1D() const;
  void RecalcTotals();
  // Clears the flag and leaves the old number in place; GetTotalField returns that number only
  // while the flag is set.
  void MarkFieldStale() { theTotalFieldReady.store(false, std::memory_order_relaxed); }
  int64_t CalcTotalField() const;

  std::shared_ptr<IProject> theProject;
  uint32_t theQuantity = 0;
  uint32_t theProcessedQuantity = 0;
  uint32_t theLength = 0;
  // Not used while the material is a bar; GetWidth then asks the material.
  uint32_t theWidth = 0;
  std::string theIdentifier;
  std::string theDescription;
  TPieceOrnaments theOrnament = TPieceOrnaments::FromBits(7);
  // 0 means that the project decides; theEffectivePriority then holds the outcome.
  int32_t thePriority = 1;
  std::shared_ptr<IPieceShape> theShape;
  std::shared_ptr<IMaterial> theMaterial;
  // The single value for the sides. RecalcTotals spreads it over theTotalSurplus, and a material
  // that does not allow editing overwrites it.
  uint32_t theSurplus = 0;
  std::shared_ptr<IFourSides> theTotalSurplus;
  uint32_t theMargin = 0;
  std::shared_ptr<IFourSides> theTotalMargin;
  uint32_t theLengthAllowance = 0;
  uint32_t theWidthAllowance = 0;
  // Not replaced once Wire has run: Assign copies into it, so the subscription stays on the right
  // object.
  std::shared_ptr<IBanding> theBanding;
  std::string theColor;
  // The last result of UpdateEffectivePriority, kept so that an equal result sends no event.
  int32_t theEffectivePriority = 1;
  // The area cache may be filled by readers on several threads at once; they all
  // compute the same value.
  mutable std::atomic<int64_t> theTotalField{0};
  // Set after theTotalField is written, so a reader that finds it true finds the number too.
  mutable std::atomic<bool> theTotalFieldReady{false};
  Extended theWeight = -1.0L;
  Extended theWeightModifier = 1.0L;
  // Null until Wire has run, which the destructor takes as the sign that there is nothing to undo.
  std::shared_ptr<TNotifyEventHandler> theOnBandingChangeHandler;
  std::shared_ptr<TNotifyEventHandler> theOnProjectChangeHandler;
  std::shared_ptr<TNotifyEventHandler> theOnMaterialChangeHandler;
  std::shared_ptr<TNotifyEventHandler> theOnShapeChangeHandler;
};

// Refuses a piece whose cutting length or width is not above 0 (a margin larger
// than the piece): the loaders call it for every piece they read.
void CheckFormatCuttingSize(const IFormat& aFormat);

}  // namespace qv
