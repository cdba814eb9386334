/*
 * Searches and sums the sheets of a store. IndexOf finds a sheet of equal properties, either as it
 * lies or turned by a quarter, and the Calc methods walk the list on each call, giving 0 when it
 * is empty. TSheetsMemory::Copy builds a separate store out of new sheet objects.
 */
#include "uSheets.h"

#include "uSheet.h"

namespace qv {

namespace {

TPieceOrnament TurnedOrnament(TPieceOrnament aOrnament) {
  switch (aOrnament) {
    case oByWidth:
      return oByLength;
    case oByLength:
      return oByWidth;
    default:
      return aOrnament;
  }
}

}  // namespace

ISheetPtr TSheetsBase::CreateSheet() { return TSheet::Create(); }

int32_t TSheetsBase::IndexOf(const ISheetPtr& aSheet, int64_t aSkipId, bool& aRotated) const {
  return SafeCall([&]() -> int32_t {
    VM_ASSERT(aSheet != nullptr);
    const ISheet& s = *aSheet;
    const auto se = s.GetEdging();
    // The first candidate that fits in either way wins, so a turned match can come before a
    // straight one further on. aRotated is left untouched when the result is -1.
    for (size_t i = 0; i < theList.size(); ++i) {
      const ISheet& c = *theList[i];
      if (c.GetId() == aSkipId) continue;
      if (c.GetDescription() != s.GetDescription() || c.GetPriority() != s.GetPriority() ||
          c.GetMaterial() != s.GetMaterial() || c.GetStackSize() != s.GetStackSize())
        continue;
      const auto ce = c.GetEdging();
      if (c.GetWidth() == s.GetWidth() && c.GetLength() == s.GetLength() && c.GetOrnament() == s.GetOrnament() &&
          ce->GetWest() == se->GetWest() && ce->GetEast() == se->GetEast() && ce->GetNorth() == se->GetNorth() &&
          ce->GetSouth() == se->GetSouth()) {
        aRotated = false;
        return static_cast<int32_t>(i);
      }
      // A 2000 by 1000 sheet (length by width), oByLength, with west 10, north 20, east 30, south
      // 40 matches a 1000 by 2000 one, oByWidth, with west 20, north 30, east 40, south 10.
      if (c.GetWidth() == s.GetLength() && c.GetLength() == s.GetWidth() &&
          c.GetOrnament() == TurnedOrnament(s.GetOrnament()) && ce->GetWest() == se->GetNorth() &&
          ce->GetEast() == se->GetSouth() && ce->GetNorth() == se->GetEast() && ce->GetSouth() == se->GetWest()) {
        aRotated = true;
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  });
}

uint32_t TSheetsBase::CalcMaxLength() const {
  uint32_t result = 0;
  for (const ISheetPtr& s : theList) result = std::max(result, s->GetLength());
  return result;
}

int64_t TSheetsBase::CalcTotalField() const {
  return SafeCall([&] {
    int64_t sum = 0;
    for (const ISheetPtr& s : theList) {
      if (__builtin_add_overflow(sum, s->GetTotalField(), &sum)) throw vm::Exception("Sheet area is out of range!");
    }
    return sum;
  });
}

int64_t TSheetsBase::CalcAvailableQuantity() const {
  int64_t sum = 0;
  for (const ISheetPtr& s : theList) sum += s->GetAvailableQuantity();
  return sum;
}

std::shared_ptr<TSheetsMemory> TSheetsMemory::Copy(const ISheets& aOther) {
  auto store = Create();
  for (int32_t i = 0; i < aOther.GetCount(); ++i) {
    const ISheetPtr source = aOther.GetItem(i);
    ISheetPtr sheet = store->CreateSheet();
    // Replaces the temporary id before Add, so the sheet enters the store under its source's id;
    // Assign does not copy ids.
    sheet->SetId(source->GetId());
    sheet->Assign(*source);
    store->Add(sheet);
  }
  return store;
}

}  // namespace qv
