/*
 * Keeps running totals for a stack of placed records, each total corrected by differences and not
 * summed again. Push enters a record as if only the sheet edges could hide its sides, links it
 * into the index lists, and then Meet corrects it and its neighbours through Change. Pop runs the
 * same steps backwards. This relies on records leaving in the reverse order of their arrival,
 * which keeps the newest record at the head of every list it is in. Reset has to come first,
 * because Push compares sides with the sheet size.
 */
#include "uLayoutMeasures.h"

#include <algorithm>

#include "uVmExceptions.h"

namespace qv {

namespace {

// Spans that only touch share nothing: 0..10 and 6..15 give 4, while 0..10 and 10..15 give 0.
inline int64_t SpanOverlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  const int64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi > lo ? hi - lo : 0;
}

inline int32_t Right(const TRectOnPos& r) { return r.X + r.Length; }
inline int32_t Bottom(const TRectOnPos& r) { return r.Y + r.Width; }

}  // namespace

void TLayoutMeasures::Reset(int32_t aLength, int32_t aWidth) {
  theLength = aLength;
  theWidth = aWidth;
  theRecords.clear();
  for (TIndex& i : theIndex) i.clear();
  theField = theWeight = theBorder = theEdges = 0;
}

int32_t TLayoutMeasures::First(int aIndex, uint64_t aKey) const {
  const auto it = theIndex[aIndex].find(aKey);
  return it == theIndex[aIndex].end() ? -1 : it->second;
}

// The edge total moves by the difference of Counts before and after, so a side that was already
// hidden, or stays exposed, leaves it alone. If Free drops from 5 to 0 on a side with no
// continuation, theBorder loses 5 and theEdges loses 1.
void TLayoutMeasures::Change(int32_t aIdx, int aSide, int64_t aFree, int32_t aCont) {
  TEntry& e = theRecords[static_cast<size_t>(aIdx)];
  const bool before = Counts(e, aSide);
  e.Free[aSide] += aFree;
  e.Cont[aSide] += aCont;
  theBorder += aFree;
  theEdges += static_cast<int64_t>(Counts(e, aSide)) - static_cast<int64_t>(before);
}

void TLayoutMeasures::Meet(int32_t aIdx, int aSign) {
  const TRectOnPos& n = theRecords[static_cast<size_t>(aIdx)].R;
  const int32_t right = Right(n), bottom = Bottom(n);
  // Shared boundaries hide a side of both records.
  auto walk = [&](int aIndex, uint64_t aKey, auto&& aVisit) {
    // Next leads from the newest record to the oldest. The record itself is linked too, so it is
    // skipped.
    for (int32_t i = First(aIndex, aKey); i >= 0; i = theRecords[static_cast<size_t>(i)].Next[aIndex])
      if (i != aIdx) aVisit(i, theRecords[static_cast<size_t>(i)].R);
  };
  walk(kRight, LineKey(n.X), [&](int32_t i, const TRectOnPos& o) {  // o lies left of n
    const int64_t ov = SpanOverlap(n.Y, bottom, o.Y, Bottom(o));
    // Both records lose the shared stretch. With n spanning Y 0..20 and o spanning 10..50 on the
    // same line, each Free falls by 10 and theBorder by 20.
    Change(aIdx, 0, -aSign * ov, 0);
    Change(i, 2, -aSign * ov, 0);
  });
  walk(kLeft, LineKey(right), [&](int32_t i, const TRectOnPos& o) {  // o lies right of n
    const int64_t ov = SpanOverlap(n.Y, bottom, o.Y, Bottom(o));
    Change(aIdx, 2, -aSign * ov, 0);
    Change(i, 0, -aSign * ov, 0);
  });
  walk(kBottom, LineKey(n.Y), [&](int32_t i, const TRectOnPos& o) {  // o lies above n
    const int64_t ov = SpanOverlap(n.X, right, o.X, Right(o));
    Change(aIdx, 1, -aSign * ov, 0);
    Change(i, 3, -aSign * ov, 0);
  });
  walk(kTop, LineKey(bottom), [&](int32_t i, const TRectOnPos& o) {  // o lies below n
    const int64_t ov = SpanOverlap(n.X, right, o.X, Right(o));
    Change(aIdx, 3, -aSign * ov, 0);
    Change(i, 1, -aSign * ov, 0);
  });
  // n, the latest record, continues in line the sides of earlier records whose
  // corners meet its own: directly above or below with the same left (right) edge,
  // directly left or right with the same top (bottom) edge.
  auto cont = [&](int aIndex, int32_t aX, int32_t aY, int aSide) {
    walk(aIndex, CornerKey(aX, aY), [&](int32_t i, const TRectOnPos&) {
      if (i < aIdx) Change(i, aSide, 0, aSign);
    });
  };
  cont(kTopLeft, n.X, bottom, 0);
  // Take a record at (20,0) of 10 x 5 and n at (20,5) of 10 x 7. Their left sides form one line,
  // so the older one gets Cont 1 and stops counting as an edge, while its 5 units stay in the
  // border.
  cont(kBottomLeft, n.X, n.Y, 0);
  cont(kTopRight, right, bottom, 2);
  cont(kBottomRight, right, n.Y, 2);
  cont(kTopLeft, right, n.Y, 1);
  cont(kTopRight, n.X, n.Y, 1);
  cont(kBottomLeft, right, bottom, 3);
  cont(kBottomRight, n.X, bottom, 3);
}

void TLayoutMeasures::Push(const TRectOnPos& aRecord) {
  const int32_t idx = Count();
  TEntry e;
  e.R = aRecord;
  const int32_t right = Right(aRecord), bottom = Bottom(aRecord);
  // On a 100 x 50 sheet a 40 x 20 record at (0,0) starts with Free 0, 0, 20, 40.
  e.Free[0] = aRecord.X == 0 ? 0 : aRecord.Width;
  e.Free[1] = aRecord.Y == 0 ? 0 : aRecord.Length;
  e.Free[2] = right == theLength ? 0 : aRecord.Width;
  e.Free[3] = bottom == theWidth ? 0 : aRecord.Length;
  for (int32_t& c : e.Cont) c = 0;
  const uint64_t keys[kIndexes] = {LineKey(aRecord.X),           LineKey(right),
                                   LineKey(aRecord.Y),           LineKey(bottom),
                                   CornerKey(aRecord.X, aRecord.Y), CornerKey(right, aRecord.Y),
                                   CornerKey(aRecord.X, bottom),    CornerKey(right, bottom)};
  for (int k = 0; k < kIndexes; ++k) {
    // The old head becomes this record's Next, which is what Pop needs to restore the list.
    auto [it, added] = theIndex[k].try_emplace(keys[k], idx);
    e.Next[k] = added ? -1 : it->second;
    it->second = idx;
  }
  theRecords.push_back(e);
  theField += static_cast<int64_t>(aRecord.Length) * aRecord.Width;
  theWeight += aRecord.Weight;
  for (int s = 0; s < 4; ++s) {
    theBorder += e.Free[s];
    theEdges += Counts(e, s) ? 1 : 0;
  }
  // Meet comes last because it reads the stored entry and corrects totals that must already
  // contain its sides.
  Meet(idx, 1);
}

void TLayoutMeasures::Pop() {
  VM_ASSERT(!theRecords.empty());
  const int32_t idx = Count() - 1;
  // Undone while the record is still stored. Its own Free and Cont return to the values Push
  // started with, so the subtraction below is exact.
  Meet(idx, -1);
  const TEntry& e = theRecords.back();
  const TRectOnPos& r = e.R;
  const int32_t right = Right(r), bottom = Bottom(r);
  const uint64_t keys[kIndexes] = {LineKey(r.X),           LineKey(right),          LineKey(r.Y),
                                   LineKey(bottom),        CornerKey(r.X, r.Y),     CornerKey(right, r.Y),
                                   CornerKey(r.X, bottom), CornerKey(right, bottom)};
  for (int k = 0; k < kIndexes; ++k) {
    // With no older record under the key the entry is erased, so that no list head names a removed
    // record.
    if (e.Next[k] < 0)
      theIndex[k].erase(keys[k]);
    else
      theIndex[k][keys[k]] = e.Next[k];
  }
  for (int s = 0; s < 4; ++s) {
    theBorder -= e.Free[s];
    theEdges -= Counts(e, s) ? 1 : 0;
  }
  theField -= static_cast<int64_t>(r.Length) * r.Width;
  theWeight -= r.Weight;
  // Removed last, since e and r refer into this entry.
  theRecords.pop_back();
}

}  // namespace qv
