// The stock sheet entity (see uISheet.h).
#pragma once

#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uISheet.h"
#include "uNotifyEvent.h"

namespace qv {

class TSheet final : public TEntityImpl<ISheet> {
 public:
  TSheet();
  ~TSheet() override;

  static ISheetPtr Create();
  // A new sheet with aOther's values as read (so a copy of a 1-D sheet stores the
  // material's width, oByLength and no north and south trim), the same material,
  // a trim of its own and a new temporary id. No event fires.
  static ISheetPtr Copy(const ISheet& aOther);

  uint32_t GetWidth() const override;
  void SetWidth(uint32_t aValue) override { Set(theWidth, aValue); }
  uint32_t GetLength() const override { return theLength; }
  void SetLength(uint32_t aValue) override { Set(theLength, aValue); }
  int32_t GetQuantity() const override { return theQuantity; }
  void SetQuantity(int32_t aValue) override { Set(theQuantity, aValue); }
  uint32_t GetStackSize() const override { return theStackSize; }
  void SetStackSize(uint32_t aValue) override { Set(theStackSize, aValue); }
  TPieceOrnament GetOrnament() const override;
  void SetOrnament(TPieceOrnament aValue) override { Set(theOrnament, aValue); }
  std::string GetIdentifier() const override { return theIdentifier; }
  void SetIdentifier(const std::string& aValue) override { Set(theIdentifier, aValue); }
  std::string GetDescription() const override { return theDescription; }
  void SetDescription(const std::string& aValue) override { Set(theDescription, aValue); }
  std::shared_ptr<IMaterial> GetMaterial() const override { return theMaterial; }
  void SetMaterial(const std::shared_ptr<IMaterial>& aValue) override;
  std::shared_ptr<IFourSides> GetEdging() const override;
  TSheetPriority GetPriority() const override { return thePriority; }
  void SetPriority(TSheetPriority aValue) override { Set(thePriority, aValue); }

  int32_t GetAvailableQuantity() const override { return theQuantity > 0 ? theQuantity : 0; }
  int64_t GetField() const override;
  int64_t GetTotalField() const override;
  bool IsStandard() const override;
  void Assign(const ISheet& aOther) override;

 private:
  template <class V>
  void Set(V& aField, const V& aValue) {
    SafeCall([&] {
      if (SetField(aField, aValue)) Changed();
    });
  }
  bool Is1D() const;
  void Wire();

  int32_t theQuantity = 0;
  uint32_t theStackSize = 1;
  uint32_t theWidth = 0;
  uint32_t theLength = 0;
  std::string theIdentifier;
  std::string theDescription;
  TPieceOrnament theOrnament = oNone;
  std::shared_ptr<IMaterial> theMaterial;
  std::shared_ptr<IFourSides> theEdging;
  TSheetPriority thePriority = spNormal;
  std::shared_ptr<TNotifyEventHandler> theOnMaterialChangeHandler;
  std::shared_ptr<TNotifyEventHandler> theOnEdgingChangeHandler;
};

}  // namespace qv
