// A material: the stock that pieces are cut from and stock sheets are made of -
// panels (mk2D) or bars (mk1D) - with what the optimisation needs to know of it,
// its cutting device and the standard sizes in which it is bought.
//
// Lengths are in tenths of a millimetre. While ReuseWaste is off every effective
// recycle size reads 2147483647, so no rest counts as reusable. A device with a
// narrowest strip (MinCutWidth above 0) keeps AllowEdgeCuts off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIMaterialChangeEvent.h"
#include "uIStandardSheet.h"
#include "uIStandardSheetChangeEvent.h"
#include "uQvTypes.h"

namespace qv {

class IDevice;
using IDevicePtr = std::shared_ptr<IDevice>;

class IMaterial;
using IMaterialPtr = std::shared_ptr<IMaterial>;

class IMaterial : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual TMaterialKind GetKind() const = 0;
  virtual void SetKind(TMaterialKind aValue) = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual void SetWidth(uint32_t aValue) = 0;
  virtual uint32_t GetThickness() const = 0;
  virtual void SetThickness(uint32_t aValue) = 0;
  virtual bool GetHasOrnament() const = 0;
  virtual void SetHasOrnament(bool aValue) = 0;
  virtual bool GetCanRotate() const = 0;
  virtual void SetCanRotate(bool aValue) = 0;
  virtual bool GetCanMirror() const = 0;
  virtual void SetCanMirror(bool aValue) = 0;
  virtual uint32_t GetSurplus() const = 0;
  virtual void SetSurplus(uint32_t aValue) = 0;
  virtual bool GetSurplusEditable() const = 0;
  virtual void SetSurplusEditable(bool aValue) = 0;
  virtual uint32_t GetMargin() const = 0;
  virtual void SetMargin(uint32_t aValue) = 0;
  virtual bool GetMarginEditable() const = 0;
  virtual void SetMarginEditable(bool aValue) = 0;
  virtual uint32_t GetDefaultEdging() const = 0;
  virtual void SetDefaultEdging(uint32_t aValue) = 0;
  virtual TCuttingDimensions GetCuttingDimensions() const = 0;
  virtual void SetCuttingDimensions(TCuttingDimensions aValue) = 0;
  virtual bool GetBandable() const = 0;
  virtual void SetBandable(bool aValue) = 0;
  virtual bool GetGrindable() const = 0;
  virtual void SetGrindable(bool aValue) = 0;
  virtual bool GetColorable() const = 0;
  virtual void SetColorable(bool aValue) = 0;
  virtual IDevicePtr GetDevice() const = 0;
  virtual void SetDevice(const IDevicePtr& aValue) = 0;
  virtual bool GetReuseWaste() const = 0;
  virtual void SetReuseWaste(bool aValue) = 0;
  virtual uint32_t GetMinShorterRecycleSize() const = 0;
  virtual void SetMinShorterRecycleSize(uint32_t aValue) = 0;
  virtual uint32_t GetMinLongerRecycleSize() const = 0;
  virtual void SetMinLongerRecycleSize(uint32_t aValue) = 0;
  virtual uint32_t GetPrefShorterRecycleSize() const = 0;
  virtual void SetPrefShorterRecycleSize(uint32_t aValue) = 0;
  virtual uint32_t GetPrefLongerRecycleSize() const = 0;
  virtual void SetPrefLongerRecycleSize(uint32_t aValue) = 0;
  virtual uint32_t GetKerf() const = 0;
  virtual void SetKerf(uint32_t aValue) = 0;
  // How much the kerf as given exceeds GetKerf (kept to whole tenths, rounded down), in
  // millionths of a tenth of a millimetre: 0 for a kerf of whole tenths.
  virtual uint32_t GetKerfShortfall() const = 0;
  virtual void SetKerfShortfall(uint32_t aValue) = 0;
  virtual bool GetAllowEdgeCuts() const = 0;
  virtual void SetAllowEdgeCuts(bool aValue) = 0;
  virtual bool GetRecycleEdgingOn() const = 0;
  virtual void SetRecycleEdgingOn(bool aValue) = 0;
  virtual uint32_t GetRecycleEdging() const = 0;
  virtual void SetRecycleEdging(uint32_t aValue) = 0;
  virtual bool GetStackCutting() const = 0;
  virtual void SetStackCutting(bool aValue) = 0;
  virtual uint32_t GetStackSize() const = 0;
  virtual void SetStackSize(uint32_t aValue) = 0;
  virtual bool GetAllowPartialStack() const = 0;
  virtual void SetAllowPartialStack(bool aValue) = 0;
  virtual uint32_t GetMinStackSize() const = 0;
  virtual void SetMinStackSize(uint32_t aValue) = 0;
  virtual uint32_t GetEffectiveMinShorterRecycleSize() const = 0;
  virtual uint32_t GetEffectiveMinLongerRecycleSize() const = 0;
  virtual uint32_t GetEffectivePrefShorterRecycleSize() const = 0;
  virtual uint32_t GetEffectivePrefLongerRecycleSize() const = 0;

  // The owned collection itself. Its additions and removals, and changes of its
  // sheets, are passed on by the three standard-sheet events, never by OnChange.
  virtual std::shared_ptr<IStandardSheets> GetStandardSheets() const = 0;
  virtual std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetAdded() const = 0;
  virtual std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetRemoved() const = 0;
  virtual std::shared_ptr<IStandardSheetChangeEvent> OnStandardSheetChanged() const = 0;

  // Copies the values of aOther inside one update (CanRotate and CanMirror keep
  // theirs) and replaces the standard sheets by copies of aOther's; not the id.
  virtual void Assign(const IMaterial& aOther) = 0;
};

// The material store. It has no update lock and does not watch its materials'
// changes. Titles are unique per kind, width and thickness only.
class IMaterials : public IEntityStore<IMaterial> {
 public:
  using IEntityStore<IMaterial>::IndexOf;

  virtual IMaterialPtr CreateMaterial() = 0;
  virtual std::shared_ptr<IStandardSheet> CreateStandardSheet() = 0;
  // A stored material equal to aMaterial in the cutting properties (kind, sizes,
  // rotation, surplus, margin, device, kerf, recycling, stacks, ...), preferring one
  // that also has the same title and editing flags. With aRename only materials
  // titled like aMaterial or "<title> <n>" count. None when no material is equal.
  virtual IMaterialPtr FindDuplicate(const IMaterialPtr& aMaterial, bool aRename) const = 0;
  virtual IMaterialPtr FindByTitle(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                                   uint32_t aThickness) const = 0;
  // aTitle, or the first free "<title> <n>" among materials of that kind, width and thickness.
  virtual std::string FindUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                                     uint32_t aThickness) const = 0;
  virtual bool CheckUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth, uint32_t aThickness,
                               const IMaterialPtr& aExcept) const = 0;
  // Whether aMaterial's title is unique; with aFix a taken title is made unique.
  virtual bool CheckUniqueName(const IMaterialPtr& aMaterial, bool aFix) = 0;
};

}  // namespace qv
