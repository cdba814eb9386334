// The list quicksort whose tie order stored captions and accelerator letters depend
// on: middle element as pivot, partition from both ends with exchange. It is not
// stable, and which of two equal items ends first is part of the result, so it is
// kept exactly instead of std::sort.
//
// With aPairRule a range of two items is swapped only when the first compares
// greater (the newer list sort); without it a two-item range is partitioned like any
// other (the classic list sort, which exchanges two equal items). The smaller part
// is always sorted by recursion and the larger one by iteration, so the depth stays
// logarithmic; the parts are disjoint, so this order does not change the result.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace lw {

// aCompare(a, b) < 0, 0, > 0. T must be cheap to copy (a pointer).
template <typename T, typename Compare>
void LwQuickSort(std::vector<T>& aList, long aLeft, long aRight, Compare aCompare, bool aPairRule) {
  while (aLeft < aRight) {
    if (aPairRule && aRight - aLeft == 1) {
      if (aCompare(aList[size_t(aLeft)], aList[size_t(aRight)]) > 0) std::swap(aList[size_t(aLeft)], aList[size_t(aRight)]);
      return;
    }
    long i = aLeft;
    long j = aRight;
    T pivot = aList[size_t(aLeft + (aRight - aLeft) / 2)];
    do {
      while (aCompare(aList[size_t(i)], pivot) < 0) ++i;
      while (aCompare(aList[size_t(j)], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(aList[size_t(i)], aList[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - aLeft > aRight - i) {
      if (i < aRight) LwQuickSort(aList, i, aRight, aCompare, aPairRule);
      aRight = j;
    } else {
      if (aLeft < j) LwQuickSort(aList, aLeft, j, aCompare, aPairRule);
      aLeft = i;
    }
  }
}

template <typename T, typename Compare>
void LwQuickSort(std::vector<T>& aList, Compare aCompare, bool aPairRule) {
  if (aList.size() > 1) LwQuickSort(aList, 0, long(aList.size()) - 1, aCompare, aPairRule);
}

}  // namespace lw
