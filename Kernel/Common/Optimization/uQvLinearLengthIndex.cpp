#include "uQvLinearLengthIndex.h"

#include <algorithm>
#include <limits>

namespace qv {

void TQvLinearLengthIndex::Build(const std::vector<int64_t>& aLengths) {
  theLengths = aLengths;
  theCount = static_cast<int32_t>(aLengths.size());
  theLeaves = 1;
  while (theLeaves < aLengths.size()) theLeaves *= 2;
  // Positions past the last piece hold the largest length, so no limit finds them.
  theMinima.assign(2 * theLeaves, std::numeric_limits<int64_t>::max());
  std::copy(aLengths.begin(), aLengths.end(), theMinima.begin() + static_cast<std::ptrdiff_t>(theLeaves));
  for (size_t k = theLeaves - 1; k >= 1; --k) theMinima[k] = std::min(theMinima[2 * k], theMinima[2 * k + 1]);
}

void TQvLinearLengthIndex::Clear() {
  theLengths.clear();
  theCount = 0;
  theLeaves = 0;
  theMinima.clear();
}

void TQvLinearLengthIndex::Set(int32_t aPos, int64_t aValue) {
  if (aPos < 0 || aPos >= theCount) return;
  size_t k = theLeaves + static_cast<size_t>(aPos);
  theMinima[k] = aValue;
  for (k >>= 1; k >= 1; k >>= 1) theMinima[k] = std::min(theMinima[2 * k], theMinima[2 * k + 1]);
}

// A removed position holds the largest length, which no limit below it finds.
void TQvLinearLengthIndex::Remove(int32_t aPos) { Set(aPos, std::numeric_limits<int64_t>::max()); }

void TQvLinearLengthIndex::Restore(int32_t aPos) {
  if (aPos >= 0 && aPos < theCount) Set(aPos, theLengths[static_cast<size_t>(aPos)]);
}

int32_t TQvLinearLengthIndex::FindFirst(int32_t aFrom, int64_t aLimit) const {
  if (aFrom < 0) aFrom = 0;
  if (aFrom >= theCount) return theCount;
  size_t k = theLeaves + static_cast<size_t>(aFrom);
  // Up and to the right: after a node that holds no such piece comes the sibling on
  // its right, or, for a right child, the right sibling of the nearest ancestor that
  // is a left child. Climbing out of the root (node 1) leaves nothing.
  while (theMinima[k] > aLimit) {
    while (k & 1u) k >>= 1;
    if (k == 0) return theCount;
    ++k;
  }
  // Down to the leftmost qualifying leaf.
  while (k < theLeaves) k = theMinima[2 * k] <= aLimit ? 2 * k : 2 * k + 1;
  const int32_t found = static_cast<int32_t>(k - theLeaves);
  return found < theCount ? found : theCount;
}

}  // namespace qv
