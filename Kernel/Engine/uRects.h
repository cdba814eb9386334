// TRects: the pieces still to place, one counted record per distinct piece kind.
//
// Built by the rectangles algorithm, copied for every search candidate without the
// piece just placed, searched for the best-fitting piece of a region and hashed into
// the engine's memo key. It is also the rest (unplaced pieces) of a layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "RecordArray.h"
#include "uQvTypes.h"

namespace qv {

// Which dimension the piece search prefers.
enum TFormatPlacementDir : uint8_t { frm_ByLength = 0, frm_ByWidth = 1 };

// Bits of TEnRect::SearchFlag: which orientations were offered since the flags were cleared.
inline constexpr uint8_t kSearchUnrotated = 1;
inline constexpr uint8_t kSearchRotated = 2;

struct TEnRect {
  int32_t Count = 0;
  int32_t Length = 0;  // X extent when not rotated
  int32_t Width = 0;   // Y extent when not rotated
  int64_t Weight = 0;
  bool CanRotate = false;
  uint8_t SearchFlag = 0;
  // The piece's priority when the sheet cannot hold every piece: a piece of a higher
  // priority is chosen and kept first (see TEngine). 0 for every piece otherwise; it
  // takes part in neither the checksum nor, when 0, the hash.
  int32_t Priority = 0;
};
using PEnRect = TEnRect*;

class TRects {
 public:
  TRects() = default;
  TRects(const TRects& aOther) = default;
  TRects& operator=(const TRects& aOther) = default;

  static TRects Copy(const TRects& aRects) { return aRects; }
  static TRects CopyWithoutOne(const TRects& aRects, int32_t aIdx);
  // Without one piece of aIdx, and without the pieces that do not fit inside it; with
  // priorities, every piece of a lower priority is kept and every one of a higher is not.
  static TRects CopyWithoutOneNotLargerThanIt(const TRects& aRects, int32_t aIdx);
  // The same two copies into an existing list, reusing its storage.
  void AssignWithoutOne(const TRects& aSource, int32_t aIdx);
  void AssignWithoutOneNotLargerThanIt(const TRects& aSource, int32_t aIdx);

  void Clear(bool aFree = false) {
    theData.Clear(aFree);
    Changed();
  }
  void Assign(const TRects& aOther) {
    theData.Assign(aOther.theData);
    theCrcValid = aOther.theCrcValid;
    theCrc = aOther.theCrc;
    theFlagsClear = aOther.theFlagsClear;
    theMinEdgeValid = aOther.theMinEdgeValid;
    theMinEdge = aOther.theMinEdge;
    theHashValid = aOther.theHashValid;
    theHash = aOther.theHash;
  }
  void ClearSearchFlags();
  // Largest area first.
  void SortByField();

  // With aCheck, a record of the same size, weight, turn flag and priority takes the count.
  int32_t Add(int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight, bool aCanRotate,
              bool aCheck, int32_t aPriority = 0);
  int32_t Insert(int32_t aIndex, int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight,
                 bool aCanRotate, bool aCheck, int32_t aPriority = 0);
  void Delete(int32_t aIdx);
  bool DeleteQuantity(int32_t aIdx, int32_t aCount);
  void DeleteAll(int32_t aIdx);
  TEnRect* GetItem(int32_t aIdx);
  const TEnRect* GetItem(int32_t aIdx) const;
  void SetItem(int32_t aIdx, const TEnRect& aValue);
  TEnRect* Items(int32_t aIdx) { return GetItem(aIdx); }
  const TEnRect* Items(int32_t aIdx) const { return GetItem(aIdx); }

  int32_t IndexOf(int32_t aLength, int32_t aWidth) const;
  int32_t IndexOf(int32_t aLength, int32_t aWidth, int64_t aWeight) const;
  int32_t IndexOf(int32_t aLength, int32_t aWidth, int64_t aWeight, bool aCanRotate,
                  int32_t aPriority = 0) const;
  // Whether the records hold more than one priority.
  bool HasSeveralPriorities() const;
  int32_t FindMinRect() const;
  int32_t FindMaxRect() const;
  int32_t FindMaxLength() const;
  int32_t FindMaxWidth() const;
  int32_t GetMinEdge() const;
  TFieldSum GetField() const;
  TFieldSum Field() const { return GetField(); }
  // zlib CRC-32 continued from aCRC over every record's six fields, little-endian.
  // The checksum from 0 of a list whose search flags are clear is kept until the
  // list changes (the search asks for it at every region it opens).
  uint32_t GetCRC(uint32_t aCRC) const;
  // Bytes the checksum runs over.
  int64_t CRCLength() const { return static_cast<int64_t>(theData.Count()) * 22; }
  // 64-bit hash of the records' sizes, counts, weights and turn flags (not the search
  // flags), the sum of one mixed value per record. Lists that descend from one list by
  // taking pieces away keep their records in the same order, so equal sums mean equal
  // lists as far as a hash can tell. The copies without one piece update it from their
  // source's value instead of rereading the records.
  uint64_t GetHash() const;
  static uint64_t RecordHash(const TEnRect& aRecord);

  // The best piece for a region of aSizeX x aSizeY; -1 when none. See TEngine.
  // aByPriority: a piece of a higher Priority beats every piece of a lower one, and
  // the usual rule decides among pieces of one priority.
  int32_t FindBySize(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
                     int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated, bool aByPriority = false);
  // As FindBySize, but a heavier piece always wins; size decides only at equal weight.
  int32_t FindByWeight(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
                       int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated, bool aByPriority = false);

  int32_t Count() const { return theData.Count(); }
  int32_t Capacity() const { return theData.Capacity(); }

 private:
  template <bool kByWeight, bool kByPriority>
  int32_t Find(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
               int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated);
  int32_t AppendRecord(int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight, bool aCanRotate,
                       int32_t aPriority);
  uint32_t ComputeCRC(uint32_t aCRC) const;
  void Changed() {
    theCrcValid = false;
    theMinEdgeValid = false;
    theHashValid = false;
  }

  TRecordArray<TEnRect> theData;
  mutable uint32_t theCrc = 0;        // from 0, valid with theCrcValid and clear flags
  mutable bool theCrcValid = false;
  mutable int32_t theMinEdge = 0;     // kept until the list changes
  mutable bool theMinEdgeValid = false;
  mutable uint64_t theHash = 0;       // kept until the list changes
  mutable bool theHashValid = false;
  bool theFlagsClear = true;
};

// The priorities of aPriorities, highest first, each once.
inline std::vector<int32_t> PriorityLevels(std::vector<int32_t> aPriorities) {
  std::sort(aPriorities.begin(), aPriorities.end(), std::greater<>());
  aPriorities.erase(std::unique(aPriorities.begin(), aPriorities.end()), aPriorities.end());
  return aPriorities;
}

// 1 when a layout holding aCounts pieces of each priority (highest first) holds more of a
// higher priority than one holding aBest, -1 when fewer, 0 when as many. The lowest
// priority is not compared.
inline int CompareByPriority(const std::vector<int32_t>& aCounts, const std::vector<int32_t>& aBest) {
  for (size_t k = 0; k + 1 < aCounts.size(); ++k)
    if (aCounts[k] != aBest[k]) return aCounts[k] > aBest[k] ? 1 : -1;
  return 0;
}

// Where a layout holding aCounts pieces of each priority (highest first) stands against
// the best layout's aBest, by an upper bound of what aFree of room left (area on a sheet,
// length on a bar) could still hold: from the highest priority down, the pieces of it not
// yet placed (of aTotals), at most aFree divided by its smallest piece (aLeast). 1 when it
// may hold more of a higher priority, -1 when it holds fewer whatever comes, 0 when at
// most as many. The lowest priority is not compared.
inline int PriorityOutlook(const std::vector<int32_t>& aCounts, const std::vector<int32_t>& aTotals,
                           const std::vector<int64_t>& aLeast, const std::vector<int32_t>& aBest, int64_t aFree) {
  for (size_t k = 0; k + 1 < aTotals.size(); ++k) {
    const int64_t left = aTotals[k] - aCounts[k];
    const int64_t more = std::max<int64_t>(0, std::min<int64_t>(left, aFree > 0 ? aFree / aLeast[k] : 0));
    const int64_t most = aCounts[k] + more;
    if (most != aBest[k]) return most > aBest[k] ? 1 : -1;
    aFree -= more * aLeast[k];
  }
  return 0;
}

}  // namespace qv
