/*
 * Keeps a list of positioned rectangles and works out the figures by which layouts are compared.
 * Records come in through Add, and each measure walks the list again when asked, since no result
 * is cached. The border and edge measures share FreeSides, which compares one record with all the
 * others, so their cost grows with the square of the count. Checksums and the stream form take the
 * fields in a fixed order, and Load refills the list through Add after checking what it read.
 */
#include "uRectsOnPos.h"

#include <zlib.h>

#include <algorithm>

#include "EngineBytes.h"
#include "uQvRecordRange.h"
#include "uQvTools.h"
#include "uVmFormat.h"

namespace qv {

namespace {

// Length shared by two intervals; 0 when they are apart or only touch. 0..10 and 4..15 share 10 -
// 4 = 6.
inline int64_t Overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  int64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi > lo ? hi - lo : 0;
}

using enginebytes::Put32;

// Free length of the four sides of record i: left, top, right, bottom.
struct TSides {
  int64_t Side[4];
};

// Each side starts at its full length and loses the stretch shared with every neighbour that
// touches it exactly. Neighbours must not overlap each other, or a shared stretch is taken off
// twice. On a 200 x 50 sheet, a 100 x 50 record at (0, 0) beside a 40 x 30 one at (100, 0) gives
// 0, 0, 50 - 30 = 20, 0.
TSides FreeSides(const TRecordArray<TRectOnPos>& d, int32_t i, int32_t aLength, int32_t aWidth) {
  const TRectOnPos& r = d[i];
  const int32_t right = r.X + r.Length, bottom = r.Y + r.Width;
  TSides s;
  s.Side[0] = r.X == 0 ? 0 : r.Width;
  s.Side[1] = r.Y == 0 ? 0 : r.Length;
  s.Side[2] = right == aLength ? 0 : r.Width;
  s.Side[3] = bottom == aWidth ? 0 : r.Length;
  for (int32_t j = 0, n = d.Count(); j < n; ++j) {
    if (j == i) continue;
    const TRectOnPos& o = d[j];
    if (o.X + o.Length == r.X) s.Side[0] -= Overlap(r.Y, bottom, o.Y, o.Y + o.Width);
    if (o.X == right) s.Side[2] -= Overlap(r.Y, bottom, o.Y, o.Y + o.Width);
    if (o.Y + o.Width == r.Y) s.Side[1] -= Overlap(r.X, right, o.X, o.X + o.Length);
    if (o.Y == bottom) s.Side[3] -= Overlap(r.X, right, o.X, o.X + o.Length);
  }
  return s;
}

}  // namespace

int32_t TRectsOnPos::Add(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth, int64_t aWeight) {
  TRectOnPos r;
  r.X = aX;
  r.Y = aY;
  r.Length = aLength;
  r.Width = aWidth;
  r.Weight = aWeight;
  return theData.Append(r);
}

void TRectsOnPos::Delete(int32_t aIdx) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  theData.Remove(aIdx);
}

// First record that matches in position and size; the weight is not compared. -1 when none does.
int32_t TRectsOnPos::IndexOf(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth) const {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TRectOnPos& r = theData[i];
    if (r.X == aX && r.Y == aY && r.Length == aLength && r.Width == aWidth) return i;
  }
  return -1;
}

// Ignores position and accepts either orientation, so Find(30, 80) also hits a record of 80 x 30.
int32_t TRectsOnPos::Find(int32_t aLength, int32_t aWidth) const {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TRectOnPos& r = theData[i];
    if ((r.Length == aLength && r.Width == aWidth) || (r.Length == aWidth && r.Width == aLength)) return i;
  }
  return -1;
}

// The pointer leads into the list's own storage: writes change the record itself, and it should
// not be kept across calls that add or remove records.
TRectOnPos* TRectsOnPos::GetItem(int32_t aIdx) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

const TRectOnPos* TRectsOnPos::GetItem(int32_t aIdx) const {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[aIdx];
}

void TRectsOnPos::SetItem(int32_t aIdx, const TRectOnPos& aValue) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  theData[aIdx] = aValue;
}

int64_t TRectsOnPos::GetField() const {
  int64_t f = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i)
    f += static_cast<int64_t>(theData[i].Length) * theData[i].Width;
  return f;
}

int64_t TRectsOnPos::GetWeight() const {
  int64_t w = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) w += theData[i].Weight;
  return w;
}

// A record that is only partly inside adds nothing, while one ending exactly on the edge counts in
// full. With a 100 x 100 window at (0, 0), a 40 x 20 record at X 60 adds 800, but one 50 long ends
// at 110 and adds 0. The edges are summed in 64 bits so that they cannot wrap.
int64_t TRectsOnPos::GetFieldInRect(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const {
  const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
  int64_t f = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    const TRectOnPos& r = theData[i];
    if (r.X >= aLeft && r.Y >= aTop && static_cast<int64_t>(r.X) + r.Length <= right &&
        static_cast<int64_t>(r.Y) + r.Width <= bottom)
      f += static_cast<int64_t>(r.Length) * r.Width;
  }
  return f;
}

void TRectsOnPos::Offset(int32_t aX, int32_t aY) {
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    theData[i].X += aX;
    theData[i].Y += aY;
  }
}

void TRectsOnPos::Sort1D() {
  // The records end to end must stay in the coordinate range; else nothing changes.
  // Every position is a sum of some of the lengths, so lies between these two.
  int64_t forward = 0, backward = 0;
  // Lengths 500, -200 and 300 give forward 800 and backward -200, so in whatever order they are
  // laid, x stays within -200..800.
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) (theData[i].Length > 0 ? forward : backward) += theData[i].Length;
  if (forward > kMaxRecordExtent || backward < -int64_t{kMaxRecordExtent})
    throw EIntOverflow(vm::Format("Records too long to lay end to end: %d in all (at most %d)", forward - backward,
                                      kMaxRecordExtent));
  // The stable sort keeps records of equal length in their former order, so the same list gives
  // the same positions.
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TRectOnPos& a, const TRectOnPos& b) { return a.Length > b.Length; });
  // Lengths 30, 80, 50 are now 80, 50, 30 and get X 0, 80, 130. Y is left as it was.
  int32_t x = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    theData[i].X = x;
    x += theData[i].Length;
  }
}

TBoundingBox TRectsOnPos::GetBoundingBox() const {
  TBoundingBox b{2147483647, 2147483647, 0, 0};
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    const TRectOnPos& r = theData[i];
    b.Left = std::min(b.Left, r.X);
    b.Top = std::min(b.Top, r.Y);
    b.Right = std::max(b.Right, r.X + r.Length);
    b.Bottom = std::max(b.Bottom, r.Y + r.Width);
  }
  return b;
}

// A record is waste as soon as either side misses its minimum, whichever way it lies. With
// minimums 100 and 300, a 250 x 120 record passes on the shorter side but fails on the longer, so
// its 30000 counts; 120 x 300 does not.
int64_t TRectsOnPos::WastedField(int32_t aMinShorterRecycleSize, int32_t aMinLongerRecycleSize) const {
  int64_t f = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    const TRectOnPos& r = theData[i];
    const int32_t s = std::min(r.Length, r.Width), l = std::max(r.Length, r.Width);
    if (s < aMinShorterRecycleSize || l < aMinLongerRecycleSize) f += static_cast<int64_t>(r.Length) * r.Width;
  }
  return f;
}

// Taken as the difference, so wasted and recycled area add up to the whole field.
int64_t TRectsOnPos::RecycledField(int32_t aMinShorterRecycleSize, int32_t aMinLongerRecycleSize) const {
  return GetField() - WastedField(aMinShorterRecycleSize, aMinLongerRecycleSize);
}

Extended TRectsOnPos::CalcRecycledWasteQuality(int32_t aMinShorterSize, int32_t aMinLongerSize,
                                               int32_t aPrefShorterSize, int32_t aPrefLongerSize,
                                               int32_t aSheetLength, int32_t aSheetWidth) const {
  const int32_t n = theData.Count();
  // Also keeps the division by n below from dividing by zero.
  if (n == 0) return 1.0L;
  const uint32_t m = static_cast<uint32_t>(std::min(aSheetLength, aSheetWidth));
  Extended sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& r = theData[i];
    const uint32_t s = static_cast<uint32_t>(std::min(r.Length, r.Width));
    const uint32_t l = static_cast<uint32_t>(std::max(r.Length, r.Width));
    sum += CalcRecycleSizeQuality(s, static_cast<uint32_t>(aMinShorterSize), static_cast<uint32_t>(aPrefShorterSize), m) *
           CalcRecycleSizeQuality(l, static_cast<uint32_t>(aMinLongerSize), static_cast<uint32_t>(aPrefLongerSize), m);
  }
  // Each record weighs the same whatever its area, so a thin strip moves the mean as much as a
  // large piece.
  return sum / n;
}

int64_t TRectsOnPos::GetBorder(int32_t aLength, int32_t aWidth) const {
  int64_t border = 0;
  for (int32_t i = 0, n = theData.Count(); i < n; ++i) {
    TSides s = FreeSides(theData, i, aLength, aWidth);
    border += s.Side[0] + s.Side[1] + s.Side[2] + s.Side[3];
  }
  return border;
}

// Only later records can continue a side, so a straight run of joined sides is counted once, at
// its last record. On a 100 x 100 sheet, 40 x 30 at (0, 0) above 40 x 20 at (0, 30) gives 2 edges,
// the lower record's right and bottom, and adds 30 + 20 + 40 = 90 to aBorder. The caller must set
// aBorder beforehand.
int64_t TRectsOnPos::GetEdges(int32_t aLength, int32_t aWidth, int64_t& aBorder) const {
  int64_t edges = 0;
  const int32_t n = theData.Count();
  for (int32_t i = 0; i < n; ++i) {
    TSides s = FreeSides(theData, i, aLength, aWidth);
    aBorder += s.Side[0] + s.Side[1] + s.Side[2] + s.Side[3];
    const TRectOnPos& r = theData[i];
    const int32_t right = r.X + r.Length, bottom = r.Y + r.Width;
    // Same order as Side: left, top, right, bottom.
    bool cont[4] = {false, false, false, false};
    for (int32_t j = i + 1; j < n; ++j) {
      const TRectOnPos& o = theData[j];
      if (o.Y + o.Width == r.Y || o.Y == bottom) {  // directly above or below
        if (o.X == r.X) cont[0] = true;
        if (o.X + o.Length == right) cont[2] = true;
      }
      if (o.X + o.Length == r.X || o.X == right) {  // directly left or right
        if (o.Y == r.Y) cont[1] = true;
        if (o.Y + o.Width == bottom) cont[3] = true;
      }
    }
    for (int k = 0; k < 4; ++k)
      if (s.Side[k] > 0 && !cont[k]) ++edges;
  }
  return edges;
}

// Chained over the records in list order, this gives the value of GetCRC, so both must write the
// same fields in the same order.
uint32_t TRectsOnPos::RecordCRC(uint32_t aCRC, const TRectOnPos& r) {
  uint8_t buf[24];
  uint8_t* p = buf;
  p = Put32(p, static_cast<uint32_t>(r.X));
  p = Put32(p, static_cast<uint32_t>(r.Y));
  p = Put32(p, static_cast<uint32_t>(r.Length));
  p = Put32(p, static_cast<uint32_t>(r.Width));
  p = Put32(p, static_cast<uint32_t>(r.Weight));
  Put32(p, static_cast<uint32_t>(static_cast<uint64_t>(r.Weight) >> 32));
  return static_cast<uint32_t>(crc32(aCRC, buf, sizeof buf));
}

uint32_t TRectsOnPos::GetCRC(uint32_t aCRC) const {
  constexpr int kRecord = 24;
  uint8_t buf[kRecord * 32];
  uLong crc = aCRC;
  int32_t i = 0;
  const int32_t n = theData.Count();
  // Packs up to 32 records per crc32 call; the grouping does not affect the result. 70 records go
  // as 32, 32 and 6, and an empty list returns aCRC unchanged.
  while (i < n) {
    uint8_t* p = buf;
    for (int32_t k = 0; k < 32 && i < n; ++k, ++i) {
      const TRectOnPos& r = theData[i];
      p = Put32(p, static_cast<uint32_t>(r.X));
      p = Put32(p, static_cast<uint32_t>(r.Y));
      p = Put32(p, static_cast<uint32_t>(r.Length));
      p = Put32(p, static_cast<uint32_t>(r.Width));
      p = Put32(p, static_cast<uint32_t>(r.Weight));
      p = Put32(p, static_cast<uint32_t>(static_cast<uint64_t>(r.Weight) >> 32));
    }
    crc = crc32(crc, buf, static_cast<uInt>(p - buf));
  }
  return static_cast<uint32_t>(crc);
}

bool TRectsOnPos::Save(vm::TVmBinaryStream& aStream) const {
  aStream.WriteWord(kStreamVersion);
  aStream.WriteInteger(theData.Count());
  // Load reckons with 16 bytes per record, so a change to these fields needs a new version and a
  // matching change to its count check and read loop.
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TRectOnPos& r = theData[i];
    aStream.WriteInteger(r.X);
    aStream.WriteInteger(r.Y);
    aStream.WriteInteger(r.Length);
    aStream.WriteInteger(r.Width);
  }
  return true;
}

bool TRectsOnPos::Load(vm::TVmBinaryStream& aStream) {
  // The old records and the rest are gone before anything is read, so an exception further down
  // leaves the list empty or partly filled.
  Clear(true);
  const uint16_t version = aStream.ReadWord();
  // Versions 13 to 19 fall in neither group and are refused.
  const bool swapped = version == 5 || (version >= 6 && version <= 12) || (version >= 20 && version <= 31);
  if (!swapped && !(version >= 32 && version <= 52)) throw vm::Exception("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // Outside input: never trust the count further than the bytes that are left.
  if (count < 0 || static_cast<int64_t>(count) * 16 > aStream.Stream().Remaining())
    throw vm::EVmBinaryStreamError("Error reading file!");
  theData.Reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t v[4];
    for (int32_t& x : v) x = aStream.ReadInteger();
    // Converted before the span checks, so these see the values that are stored.
    if (version == 5)
      for (int32_t& x : v) x = RecordMillimetres(x);
    // A stored 20, 10, 5, 8 (Y, X, Width, Length) becomes X 10, Y 20, Length 8, Width 5.
    if (swapped) {
      std::swap(v[0], v[1]);
      std::swap(v[2], v[3]);
    }
    // x, y, length, width: the sums the geometry forms stay in range.
    CheckRecordSpan(v[0], v[2]);
    CheckRecordSpan(v[1], v[3]);
    // The stream holds no weights, so GetWeight of a loaded list is 0.
    Add(v[0], v[1], v[2], v[3], 0);
  }
  return true;
}

}  // namespace qv
