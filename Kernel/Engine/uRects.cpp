/*
 * Holds a list of piece sizes with counts and answers the questions a placement search asks of it:
 * which piece fits next, what is left after taking one, and whether two lists are alike. Find
 * marks the orientation it returns in SearchFlag, so repeated calls step through the candidates
 * until ClearSearchFlags starts a new round. The hash, the CRC and the smallest side are cached,
 * and methods that alter records call Changed first. The hash ignores the search flags, whereas
 * the CRC includes them, so theFlagsClear tells when the cached CRC may be used.
 */
#include "uRects.h"

#include <zlib.h>

#include <algorithm>

#include "EngineRests.h"
#include "EngineBytes.h"
#include "EngineHash.h"

namespace qv {

namespace {

using enginebytes::Put32;
using enginebytes::Put64;

// Widened before multiplying, as 50000 x 50000 is already past 32 bits.
inline int64_t Area(const TEnRect& r) { return static_cast<int64_t>(r.Length) * r.Width; }

}  // namespace

TRects TRects::CopyWithoutOne(const TRects& aRects, int32_t aIdx) {
  TRects r;
  r.AssignWithoutOne(aRects, aIdx);
  return r;
}

TRects TRects::CopyWithoutOneNotLargerThanIt(const TRects& aRects, int32_t aIdx) {
  TRects r;
  r.AssignWithoutOneNotLargerThanIt(aRects, aIdx);
  return r;
}

// Takes one piece, not one record, out of the copy: a count of 3 becomes 2, and a count of 1
// removes the record. When the source is empty or holds a single piece the result is empty and
// aIdx is not checked.
void TRects::AssignWithoutOne(const TRects& aSource, int32_t aIdx) {
  Changed();
  theFlagsClear = aSource.theFlagsClear;
  const int32_t n = aSource.Count();
  if (n == 0 || (n == 1 && aSource.theData[0].Count == 1)) {
    theData.SetCount(0);
    return;
  }
  VM_ASSERT(aSource.theData.ValidIndex(aIdx));
  theData.Assign(aSource.theData);
  // The hash and the smallest side follow from the source's without rereading the list.
  const uint64_t sourceHash = aSource.GetHash();
  const TEnRect old = theData[aIdx];
  if (old.Count < 2) {
    theData.Remove(aIdx);
    // The list hash is a plain sum of record hashes in wrapping 64-bit arithmetic, so one record
    // can be subtracted wherever it stands.
    theHash = sourceHash - RecordHash(old);
    const int32_t m = aSource.GetMinEdge();
    // The smallest side carries over only if the removed record did not have it. Otherwise the
    // minimum may have grown, and it is not marked valid here.
    if (old.Length != m && old.Width != m) {
      theMinEdge = m;
      theMinEdgeValid = true;
    }
  } else {
    --theData[aIdx].Count;
    // The count is part of the record hash, so the old term is exchanged for the new one. The
    // sizes stay, and with them the smallest side.
    theHash = sourceHash - RecordHash(old) + RecordHash(theData[aIdx]);
    theMinEdge = aSource.GetMinEdge();
    theMinEdgeValid = true;
  }
  theHashValid = true;
}

void TRects::AssignWithoutOneNotLargerThanIt(const TRects& aSource, int32_t aIdx) {
  Changed();
  // The records are copied with their search flags, so what the source knows about them holds here
  // too.
  theFlagsClear = aSource.theFlagsClear;
  const int32_t n = aSource.Count();
  theData.SetCount(0);
  theHash = 0;
  theHashValid = true;
  if (n == 0 || (n == 1 && aSource.theData[0].Count == 1)) return;
  VM_ASSERT(aSource.theData.ValidIndex(aIdx));
  const TEnRect it = aSource.theData[aIdx];
  theData.Reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    const TEnRect& r = aSource.theData[i];
    // The pieces still to come after it: by size, and with priorities every piece of a
    // lower priority (a higher one comes first or not at all).
    bool fits = r.Length <= it.Length && r.Width <= it.Width;
    if (fits && r.CanRotate) fits = r.Width <= it.Length && r.Length <= it.Width;
    // Priority overrules size. After a piece of priority 2, a larger one of priority 1 is kept and
    // a smaller one of priority 3 is dropped.
    if (r.Priority != it.Priority) fits = r.Priority < it.Priority;
    if (!fits) continue;
    if (i == aIdx) {
      if (r.Count <= 1) continue;
      TEnRect c = r;
      --c.Count;
      theData.Append(c);
      // The hash is built along with the list, which spares GetHash a second pass.
      theHash += RecordHash(c);
    } else {
      theData.Append(r);
      theHash += RecordHash(r);
    }
  }
  theHashValid = true;
}

// Does not call Changed: sizes and counts are untouched, so the hash still holds, and a CRC cached
// before the flags were set is right again.
void TRects::ClearSearchFlags() {
  TEnRect* d = theData.Data();
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) d[i].SearchFlag = 0;
  theFlagsClear = true;
}

// Orders by the area of one piece, without its count. The CRC depends on this order, the hash does
// not.
void TRects::SortByField() {
  Changed();
  // Stable, so that equal areas keep the order the caller gave them and a run is repeatable.
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TEnRect& a, const TEnRect& b) { return Area(a) > Area(b); });
}

int32_t TRects::AppendRecord(int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight,
                             bool aCanRotate, int32_t aPriority) {
  Changed();
  TEnRect r;
  r.Count = aCount;
  r.Length = aLength;
  r.Width = aWidth;
  r.Priority = aPriority;
  r.Weight = aWeight;
  r.CanRotate = aCanRotate;
  r.SearchFlag = 0;
  return theData.Append(r);
}

// With aCheck, a matching record takes the count and its index is returned. A rotatable 30 x 20
// joins a rotatable 20 x 30 if weight and priority agree.
int32_t TRects::Add(int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight, bool aCanRotate,
                    bool aCheck, int32_t aPriority) {
  Changed();
  if (aCheck) {
    int32_t i = IndexOf(aLength, aWidth, aWeight, aCanRotate, aPriority);
    if (i >= 0) {
      theData[i].Count += aCount;
      return i;
    }
  }
  return AppendRecord(aLength, aWidth, aCount, aWeight, aCanRotate, aPriority);
}

// On a merge the returned index is that of the existing record, and aIndex is neither used nor
// checked.
int32_t TRects::Insert(int32_t aIndex, int32_t aLength, int32_t aWidth, int32_t aCount, int64_t aWeight,
                       bool aCanRotate, bool aCheck, int32_t aPriority) {
  Changed();
  if (aCheck) {
    int32_t i = IndexOf(aLength, aWidth, aWeight, aCanRotate, aPriority);
    if (i >= 0) {
      theData[i].Count += aCount;
      return i;
    }
  }
  VM_ASSERT(aIndex >= 0 && aIndex <= theData.Count());
  TEnRect r;
  r.Count = aCount;
  r.Length = aLength;
  r.Width = aWidth;
  r.Priority = aPriority;
  r.Weight = aWeight;
  r.CanRotate = aCanRotate;
  theData.Insert(aIndex, r);
  return aIndex;
}

void TRects::Delete(int32_t aIdx) {
  Changed();
  VM_ASSERT(theData.ValidIndex(aIdx));
  if (theData[aIdx].Count < 2)
    theData.Remove(aIdx);
  else
    --theData[aIdx].Count;
}

// Returns true when the record is gone. From a count of 5, taking 3 leaves 2 and returns false,
// while taking 5 or more removes the record.
bool TRects::DeleteQuantity(int32_t aIdx, int32_t aCount) {
  Changed();
  VM_ASSERT(theData.ValidIndex(aIdx));
  if (aCount < theData[aIdx].Count) {
    theData[aIdx].Count -= aCount;
    return false;
  }
  theData.Remove(aIdx);
  return true;
}

void TRects::DeleteAll(int32_t aIdx) {
  Changed();
  VM_ASSERT(theData.ValidIndex(aIdx));
  theData.Remove(aIdx);
}

// The caller may write any field through the pointer, flags included, so the caches are given up
// beforehand. Write before asking for the hash again: a later change through the same pointer
// would not be noticed.
TEnRect* TRects::GetItem(int32_t aIdx) {
  Changed();
  theFlagsClear = false;
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

const TEnRect* TRects::GetItem(int32_t aIdx) const {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

void TRects::SetItem(int32_t aIdx, const TEnRect& aValue) {
  Changed();
  theFlagsClear = false;
  VM_ASSERT(theData.ValidIndex(aIdx));
  theData[aIdx] = aValue;
}

int32_t TRects::IndexOf(int32_t aLength, int32_t aWidth) const {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TEnRect& r = theData[i];
    if ((r.Length == aLength && r.Width == aWidth) ||
        (r.CanRotate && r.Length == aWidth && r.Width == aLength))
      return i;
  }
  return -1;
}

int32_t TRects::IndexOf(int32_t aLength, int32_t aWidth, int64_t aWeight) const {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TEnRect& r = theData[i];
    if (r.Weight != aWeight) continue;
    if ((r.Length == aLength && r.Width == aWidth) ||
        (r.CanRotate && r.Length == aWidth && r.Width == aLength))
      return i;
  }
  return -1;
}

// Stricter than the other two searches, because Add and Insert merge counts on its answer: pieces
// that differ in weight, priority or the right to rotate must stay separate records.
int32_t TRects::IndexOf(int32_t aLength, int32_t aWidth, int64_t aWeight, bool aCanRotate,
                        int32_t aPriority) const {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TEnRect& r = theData[i];
    if (r.CanRotate != aCanRotate || r.Weight != aWeight || r.Priority != aPriority) continue;
    if ((r.Length == aLength && r.Width == aWidth) ||
        (aCanRotate && r.Length == aWidth && r.Width == aLength))
      return i;
  }
  return -1;
}

// Comparing with the first record is enough, since two differing priorities cannot both equal it.
// An empty list gives false.
bool TRects::HasSeveralPriorities() const {
  for (int32_t i = 1; i < theData.Count(); ++i)
    if (theData[i].Priority != theData[0].Priority) return true;
  return false;
}

// Compares the shorter side of each record. The first of equals wins, and an empty list gives -1.
int32_t TRects::FindMinRect() const {
  int32_t best = -1;
  int32_t m = 0;
  for (int32_t i = 0; i < theData.Count(); ++i) {
    int32_t e = std::min(theData[i].Length, theData[i].Width);
    if (best < 0 || e < m) {
      best = i;
      m = e;
    }
  }
  return best;
}

int32_t TRects::FindMaxRect() const {
  int32_t best = -1;
  int32_t m = 0;
  for (int32_t i = 0; i < theData.Count(); ++i) {
    int32_t e = std::max(theData[i].Length, theData[i].Width);
    if (best < 0 || e > m) {
      best = i;
      m = e;
    }
  }
  return best;
}

// Looks at Length as stored, without regard to rotation. The search starts from 0, so a record has
// to be longer than that to be found.
int32_t TRects::FindMaxLength() const {
  int32_t best = -1;
  int32_t m = 0;
  for (int32_t i = 0; i < theData.Count(); ++i)
    if (theData[i].Length > m) {
      m = theData[i].Length;
      best = i;
    }
  return best;
}

int32_t TRects::FindMaxWidth() const {
  int32_t best = -1;
  int32_t m = 0;
  for (int32_t i = 0; i < theData.Count(); ++i)
    if (theData[i].Width > m) {
      m = theData[i].Width;
      best = i;
    }
  return best;
}

// An empty list gives the largest 32-bit value, so a test for space against it fails for smaller
// sizes.
int32_t TRects::GetMinEdge() const {
  if (theMinEdgeValid) return theMinEdge;
  int32_t m = 2147483647;
  const TEnRect* d = theData.Data();
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    if (d[i].Length < m) m = d[i].Length;
    if (d[i].Width < m) m = d[i].Width;
  }
  theMinEdge = m;
  theMinEdgeValid = true;
  return m;
}

TFieldSum TRects::GetField() const {
  TFieldSum f = 0;
  // The count is converted first, so that the product is formed in the wide type and not in 64
  // bits.
  for (int32_t i = 0; i < theData.Count(); ++i) f += static_cast<TFieldSum>(theData[i].Count) * Area(theData[i]);
  return f;
}

// SearchFlag is left out, which is why Find can set flags without spoiling the cached hash.
uint64_t TRects::RecordHash(const TEnRect& r) {
  using namespace enginehash;
  uint64_t h = Step(0x5bd1e9955bd1e995ULL, Pair(r.Length, r.Width));
  h = Step(h, Pair(r.Count, r.CanRotate ? 1 : 0));
  h = Step(h, static_cast<uint64_t>(r.Weight));
  // Lists of one priority hash as they always did.
  return r.Priority == 0 ? h : Step(h, static_cast<uint64_t>(static_cast<uint32_t>(r.Priority)));
}

uint64_t TRects::GetHash() const {
  if (!theHashValid) {
    uint64_t h = 0;
    for (int32_t i = 0, n = theData.Count(); i < n; ++i) h += RecordHash(theData[i]);
    theHash = h;
    theHashValid = true;
  }
  return theHash;
}

// Only the CRC with seed 0 and clear flags is cached. With flags set it is computed afresh and the
// cached value is left alone.
uint32_t TRects::GetCRC(uint32_t aCRC) const {
  if (aCRC != 0 || !theFlagsClear) return ComputeCRC(aCRC);
  if (!theCrcValid) {
    theCrc = ComputeCRC(0);
    theCrcValid = true;
  }
  return theCrc;
}

uint32_t TRects::ComputeCRC(uint32_t aCRC) const {
  // Three 4-byte numbers, one of 8 bytes and two single bytes make 22.
  constexpr int kRecord = 22;
  uint8_t buf[kRecord * 32];
  uLong crc = aCRC;
  int32_t i = 0;
  const int32_t n = theData.Count();
  while (i < n) {
    uint8_t* p = buf;
    // Packs up to 32 records per crc32 call. The running value is passed on, so the grouping does
    // not affect the result: 40 records go in as 704 and then 176 bytes. An empty list returns the
    // seed.
    for (int32_t k = 0; k < 32 && i < n; ++k, ++i) {
      const TEnRect& r = theData[i];
      p = Put32(p, static_cast<uint32_t>(r.Count));
      p = Put32(p, static_cast<uint32_t>(r.Length));
      p = Put32(p, static_cast<uint32_t>(r.Width));
      p = Put64(p, static_cast<uint64_t>(r.Weight));
      *p++ = r.CanRotate ? 1 : 0;
      *p++ = r.SearchFlag;
    }
    crc = crc32(crc, buf, static_cast<uInt>(p - buf));
  }
  return static_cast<uint32_t>(crc);
}

// Returns the best piece that fits into aSizeX x aSizeY and flags the orientation used, so the
// next call finds the next best. It gives -1 when nothing is left or aMethod is neither of the two
// directions.
template <bool kByWeight, bool kByPriority>
int32_t TRects::Find(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
                     int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated) {
  aRotated = false;
  if (aMethod != frm_ByLength && aMethod != frm_ByWidth) return -1;
  const bool byLength = aMethod == frm_ByLength;
  int32_t best = -1;
  bool bestRot = false;
  int32_t bx = 0, by = 0;
  int64_t bw = 0;
  TEnRect* d = theData.Data();
  // Tests one orientation against the best so far. Ranking goes by priority, then weight, then
  // size, with the first two only where the template switches them on.
  auto consider = [&](int32_t i, int32_t x, int32_t y, bool rot) {
    if (x > aSizeX || y > aSizeY) return;
    const int32_t restX = aSizeX - x, restY = aSizeY - y;
    // Both leftovers must pass: a 40 x 10 piece in a 50 x 30 space leaves 10 and 20.
    if (!RestAllowed(restX, aMinCutSize, aHorzMaxCutSize) || !RestAllowed(restY, aMinCutSize, aVertMaxCutSize)) return;
    if constexpr (kByPriority) {
      if (best >= 0 && d[i].Priority != d[best].Priority) {
        if (d[i].Priority < d[best].Priority) return;
        // A higher priority wins outright. The weight is taken over as well, so that later records
        // are compared with this piece and not with the one it displaced.
        bw = d[i].Weight;
        bx = x;
        by = y;
        best = i;
        bestRot = rot;
        return;
      }
    }
    if constexpr (kByWeight) {
      if (d[i].Weight < bw) return;
      if (d[i].Weight > bw) {
        bw = d[i].Weight;
        bx = x;
        by = y;
        best = i;
        bestRot = rot;
        return;
      }
    }
    // In a 50 x 30 space 40 x 10 wins by length and 30 x 30 by width. On a full tie the earlier
    // candidate stays, and unrotated is tried before rotated.
    bool better = byLength ? (x > bx || (x == bx && y > by)) : (y > by || (y == by && x > bx));
    if (better) {
      bx = x;
      by = y;
      best = i;
      bestRot = rot;
    }
  };
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    if (!(d[i].SearchFlag & kSearchUnrotated)) consider(i, d[i].Length, d[i].Width, false);
    if (d[i].CanRotate && !(d[i].SearchFlag & kSearchRotated)) consider(i, d[i].Width, d[i].Length, true);
  }
  if (best >= 0) {
    // The flag set below enters the CRC, so the cached one must not be returned until the flags
    // are cleared.
    theFlagsClear = false;
    TEnRect& r = d[best];
    // A rotatable square looks the same both ways. Marking both orientations keeps the next call
    // from offering it again.
    if (r.CanRotate && r.Length == r.Width)
      r.SearchFlag |= kSearchUnrotated | kSearchRotated;
    else
      r.SearchFlag |= bestRot ? kSearchRotated : kSearchUnrotated;
    aRotated = bestRot;
  }
  return best;
}

// The run-time choice is turned into a template argument here, so the loop carries no priority
// test when it is not wanted.
int32_t TRects::FindBySize(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
                           int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated, bool aByPriority) {
  if (aByPriority)
    return Find<false, true>(aSizeX, aSizeY, aMethod, aMinCutSize, aHorzMaxCutSize, aVertMaxCutSize, aRotated);
  return Find<false, false>(aSizeX, aSizeY, aMethod, aMinCutSize, aHorzMaxCutSize, aVertMaxCutSize, aRotated);
}

// Heavier pieces come first and size decides only between equal weights. With aByPriority, weight
// counts only within one priority.
int32_t TRects::FindByWeight(int32_t aSizeX, int32_t aSizeY, TFormatPlacementDir aMethod, int32_t aMinCutSize,
                             int32_t aHorzMaxCutSize, int32_t aVertMaxCutSize, bool& aRotated, bool aByPriority) {
  if (aByPriority)
    return Find<true, true>(aSizeX, aSizeY, aMethod, aMinCutSize, aHorzMaxCutSize, aVertMaxCutSize, aRotated);
  return Find<true, false>(aSizeX, aSizeY, aMethod, aMinCutSize, aHorzMaxCutSize, aVertMaxCutSize, aRotated);
}

}  // namespace qv
