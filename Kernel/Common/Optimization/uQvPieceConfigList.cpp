/*
 * Keeps thePieceCount equal to the sum of the records' counts, so that the total is read without
 * walking the array. Adding appends a record, while taking or returning pieces changes only a
 * record's Count, so an index stays good until the list is sorted, cleared or assigned. A Count
 * changed through the pointer from GetItem bypasses the total.
 */
#include "uQvPieceConfigList.h"

#include <algorithm>
#include <limits>

#include "uQvTypes.h"
#include "uVmFormat.h"

namespace qv {

int32_t TQvPieceConfigList::Add(int64_t aId, int32_t aCount, uint16_t aRotation, bool aMirrored, int64_t aWeight,
                                int32_t aOrder) {
  // Summed in 64 bits, as the check itself would overflow in 32: 2147483647 and 1 more give
  // 2147483648, which is refused.
  const int64_t total = int64_t{thePieceCount} + aCount;
  if (total < std::numeric_limits<int32_t>::min() || total > std::numeric_limits<int32_t>::max())
    throw EIntOverflow(vm::Format("Too many pieces: %d and %d more (at most %d in all)", thePieceCount, aCount,
                                      std::numeric_limits<int32_t>::max()));
  TQvPieceConfig c;
  c.Id = aId;
  c.Count = aCount;
  c.Rotation = aRotation;
  c.Mirrored = aMirrored;
  c.Weight = aWeight;
  c.Order = aOrder;
  const int32_t idx = theData.Append(c);
  thePieceCount = static_cast<int32_t>(total);
  return idx;
}

void TQvPieceConfigList::DeleteById(int64_t aId, int32_t aCount) {
  // Check first, so that a failed call leaves the list as it was.
  VM_ASSERT(GetPieceCountById(aId) >= aCount);
  int32_t rest = aCount;
  for (int32_t i = 0; i < theData.Count() && rest > 0; ++i) {
    TQvPieceConfig& c = theData[i];
    if (c.Id != aId) continue;
    // With counts 3 and 5 and 4 pieces to take, the first record drops to 0, rest becomes 1 and
    // the second record keeps 4.
    if (c.Count > rest) {
      c.Count -= rest;
      rest = 0;
    } else {
      rest -= c.Count;
      c.Count = 0;
    }
  }
  thePieceCount -= aCount;
}

void TQvPieceConfigList::DeleteAt(int32_t aIdx, int32_t aCount) {
  VM_ASSERT(theData.ValidIndex(aIdx) && aCount >= 0 && theData[aIdx].Count >= aCount);
  theData[aIdx].Count -= aCount;
  thePieceCount -= aCount;
}

void TQvPieceConfigList::ReturnAt(int32_t aIdx, int32_t aCount) {
  // The limits are tested by subtraction, since adding first could overflow; aCount >= 0 is tested
  // before them so that INT32_MAX - aCount cannot overflow either.
  VM_ASSERT(theData.ValidIndex(aIdx) && aCount >= 0 && theData[aIdx].Count <= INT32_MAX - aCount &&
            thePieceCount <= INT32_MAX - aCount);
  theData[aIdx].Count += aCount;
  thePieceCount += aCount;
}

int32_t TQvPieceConfigList::GetPieceCountById(int64_t aId) const {
  int32_t n = 0;
  for (int32_t i = 0; i < theData.Count(); ++i)
    if (theData[i].Id == aId) n += theData[i].Count;
  return n;
}

void TQvPieceConfigList::SortByOrder() {
  // Stable, so records equal in all three keys keep their order in the list.
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TQvPieceConfig& a, const TQvPieceConfig& b) {
                     if (a.Order != b.Order) return a.Order > b.Order;
                     if (a.Weight != b.Weight) return a.Weight > b.Weight;
                     return a.Id < b.Id;
                   });
}

TQvPieceConfig* TQvPieceConfigList::GetItem(int32_t aIdx) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

const TQvPieceConfig* TQvPieceConfigList::GetItem(int32_t aIdx) const {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

}  // namespace qv
