// TLayoutMeasures: the measures of the layout under construction (area, weight,
// exposed border and exposed edges), kept up to date as the search places a piece
// and takes the last one back, so that comparing layouts does not reread them.
//
// The values always equal those of TRectsOnPos (GetField, GetWeight, GetBorder and
// GetEdges) for the same records in the same order. A placed piece only looks at the
// pieces whose sides lie on its own side lines or whose corners meet its corners,
// found through indexes of the side lines and corners.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "uRectsOnPos.h"

namespace qv {

// aField x aEdges / aBorder (aBorder > 0), the note of a layout on the last sheet. The
// field (at most the sheet's) times thousands of edges can pass 64 bits; the note cannot,
// as every exposed edge is at least one unit long (aBorder >= aEdges).
inline int64_t FieldTimesEdgesPerBorder(int64_t aField, int64_t aEdges, int64_t aBorder) {
  int64_t product;
  if (!__builtin_mul_overflow(aField, aEdges, &product)) return product / aBorder;
  return static_cast<int64_t>(static_cast<TFieldSum>(aField) * aEdges / aBorder);
}

class TLayoutMeasures {
 public:
  // Forgets every record; aLength x aWidth is the sheet whose edges hide sides.
  void Reset(int32_t aLength, int32_t aWidth);
  // A record appended as the last one.
  void Push(const TRectOnPos& aRecord);
  // Takes back the last record pushed.
  void Pop();

  int32_t Count() const { return static_cast<int32_t>(theRecords.size()); }
  int64_t Field() const { return theField; }
  int64_t Weight() const { return theWeight; }
  // As TRectsOnPos::GetBorder and the count TRectsOnPos::GetEdges answers.
  int64_t Border() const { return theBorder; }
  int64_t Edges() const { return theEdges; }

 private:
  // Sides: 0 left, 1 top, 2 right, 3 bottom.
  struct TEntry {
    TRectOnPos R;
    int64_t Free[4];   // length of the side that neither the sheet edge nor a piece covers
    int32_t Cont[4];   // later records that continue the side in line
    int32_t Next[8];   // next record in each index list (-1 at the end)
  };
  // Index lists: records by left, right, top and bottom line, and by each corner.
  enum : int { kLeft, kRight, kTop, kBottom, kTopLeft, kTopRight, kBottomLeft, kBottomRight, kIndexes };
  using TIndex = std::unordered_map<uint64_t, int32_t>;

  static uint64_t LineKey(int32_t aValue) { return static_cast<uint32_t>(aValue); }
  static uint64_t CornerKey(int32_t aX, int32_t aY) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(aX)) << 32) | static_cast<uint32_t>(aY);
  }
  int32_t First(int aIndex, uint64_t aKey) const;
  bool Counts(const TEntry& aEntry, int aSide) const { return aEntry.Free[aSide] > 0 && aEntry.Cont[aSide] == 0; }
  // Changes one side of record aIdx by aFree and aCont, keeping the sums.
  void Change(int32_t aIdx, int aSide, int64_t aFree, int32_t aCont);
  // Applies (aSign = 1) or takes back (aSign = -1) what record aIdx does to the others.
  void Meet(int32_t aIdx, int aSign);

  int32_t theLength = 0, theWidth = 0;
  std::vector<TEntry> theRecords;
  TIndex theIndex[kIndexes];
  int64_t theField = 0, theWeight = 0, theBorder = 0, theEdges = 0;
};

}  // namespace qv
