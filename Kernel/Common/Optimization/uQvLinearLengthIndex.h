// An index over the measured pieces of the linear algorithm, by position in its
// sorted piece list: which is the first piece at or after a position whose length
// is at most a limit. The choice of the next piece walks the pieces in list order
// and can only use those short enough for the room left on the bar; with this index
// it jumps over the runs of pieces that are too long instead of visiting each.
// A piece can also be taken out for a while (one that cannot fit in the current
// extension step) and put back.
//
// A tree of minima over the positions: a query costs O(1) when the piece at the
// position itself qualifies, else O(log n); taking out and putting back O(log n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class TQvLinearLengthIndex {
 public:
  // Indexes aLengths (position i holds the length of piece i).
  void Build(const std::vector<int64_t>& aLengths);
  void Clear();
  int32_t Count() const { return theCount; }
  // The first position p >= aFrom, not taken out, with length <= aLimit, or Count()
  // when there is none.
  int32_t FindFirst(int32_t aFrom, int64_t aLimit) const;
  // Takes position aPos out of every search until Restore(aPos); both do nothing for
  // a position outside 0 .. Count() - 1.
  void Remove(int32_t aPos);
  void Restore(int32_t aPos);

 private:
  void Set(int32_t aPos, int64_t aValue);

  std::vector<int64_t> theLengths;
  int32_t theCount = 0;
  std::size_t theLeaves = 0;      // a power of two >= theCount
  std::vector<int64_t> theMinima;  // node 1 is the root, node k has children 2k, 2k + 1
};

}  // namespace qv
