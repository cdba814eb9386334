// The sheet store: Base and Memory levels of the store pattern.
#pragma once

#include <memory>

#include "uEntityStore.h"
#include "uISheet.h"

namespace qv {

class TSheetsBase : public TEntityStoreBase<ISheets, ISheet> {
 public:
  using TEntityStoreBase::IndexOf;

  ISheetPtr CreateSheet() override;
  int32_t IndexOf(const ISheetPtr& aSheet, int64_t aSkipId, bool& aRotated) const override;
  uint32_t CalcMaxLength() const override;
  int64_t CalcTotalField() const override;
  int64_t CalcAvailableQuantity() const override;
};

class TSheetsMemory : public TEntityStoreMemory<TSheetsBase> {
 public:
  TSheetsMemory() : TEntityStoreMemory("Sheet already exists!") {}
  static std::shared_ptr<TSheetsMemory> Create() { return std::make_shared<TSheetsMemory>(); }
  // New sheet objects with aOther's ids and values (identifier and priority stay
  // empty and normal); nothing fires on aOther.
  static std::shared_ptr<TSheetsMemory> Copy(const ISheets& aOther);

  void Sort(const TComparer& aComparer) { SortItems(aComparer); }
};

}  // namespace qv
