/*
 * Checks the list of rests on a sheet: when two rests merge, how their areas divide into recycled
 * and wasted, how they are searched, and how they are saved and loaded in current and older
 * records. The tests add rests by x, y, length and width and read back positions, areas or the
 * index Add returns. Plain rests may merge when they overlap, shaped ones stay apart, and the area
 * kept with a rest has to follow its changes. The record tests write to a memory stream and must
 * set it back to 0 before reading.
 */
#include <gtest/gtest.h>

#include <climits>

#include "uWaste.h"

namespace qv {
namespace {

// Two overlapping rests become one only if their union is itself a rectangle. With the same rows,
// 0 to 100 and 50 to 150 give one rest of length 150; rests that share just an edge are left
// apart.
TEST(WasteRects, OverlappingPlainRectanglesMergeOnlyIntoARectangle) {
  struct TCase {
    const char* name;
    TWasteBox first, second;  // x, y, length, width
    int count;
    TWasteBox merged;  // the first element afterwards
  };
  const TCase cases[] = {
      // The union of these two is an L-shape: widening to (0,0,150,150) would cover
      // the two corners that belong to neither, so both stay.
      {"L-shape stays apart", {0, 0, 100, 100}, {50, 50, 100, 100}, 2, {0, 0, 100, 100}},
      {"touching stays apart", {0, 0, 100, 100}, {100, 0, 50, 100}, 2, {0, 0, 100, 100}},
      {"same rows merge", {0, 0, 100, 100}, {50, 0, 100, 100}, 1, {0, 0, 150, 100}},
      {"same columns merge", {0, 0, 100, 100}, {0, 40, 100, 100}, 1, {0, 0, 100, 140}},
      {"contained merges", {0, 0, 100, 100}, {10, 10, 20, 20}, 1, {0, 0, 100, 100}},
      {"container merges", {10, 10, 20, 20}, {0, 0, 100, 100}, 1, {0, 0, 100, 100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWasteRects w;
    EXPECT_EQ(w.Add(c.first.Left, c.first.Top, c.first.Right, c.first.Bottom), 0);
    // Add returns the index where the rest ended up: 0 if it was merged into the first, 1 if it
    // was appended. That is count - 1 in both cases.
    const int idx = w.Add(c.second.Left, c.second.Top, c.second.Right, c.second.Bottom);
    ASSERT_EQ(w.Count(), c.count);
    EXPECT_EQ(idx, c.count - 1);
    EXPECT_EQ(w[0].X(), c.merged.Left);
    EXPECT_EQ(w[0].Y(), c.merged.Top);
    // In this table Right and Bottom carry a length and a width, not far edges as in
    // GetBoundingBox.
    EXPECT_EQ(w[0].Length(), c.merged.Right);
    EXPECT_EQ(w[0].Width(), c.merged.Bottom);
  }
}

// The rest already in the list keeps its identity when it grows. The second one reaches from 50 to
// 150 in the same rows and is absorbed, and its own identifier and sheet id are dropped.
TEST(WasteRects, MergeKeepsIdentifierAndRecycledSheet) {
  TWasteRects w;
  w.Add(0, 0, 100, 100, nullptr, "R1", 77);
  EXPECT_EQ(w.Add(50, 0, 100, 100, nullptr, "other", 5), 0);
  EXPECT_EQ(w[0].Identifier(), "R1");
  EXPECT_EQ(w[0].RecycledSheetId(), 77);
  EXPECT_EQ(w[0].Field(), 150 * 100);  // the cached area follows the new size
}

TEST(WasteRects, AreasSplitIntoRecycledAndWasted) {
  TWasteRects w;
  w.Add(0, 0, 200, 1000);    // shorter side below 300: wasted
  w.Add(500, 0, 600, 300);   // 300 x 600: recycled
  w.Add(2000, 0, 1000, 500);
  EXPECT_EQ(w.GetField(), 200000 + 180000 + 500000);
  // The arguments are the limits for the shorter and the longer side. The second rest meets both
  // exactly and still counts as recycled.
  EXPECT_EQ(w.WastedField(300, 600), 200000);
  EXPECT_EQ(w.RecycledField(300, 600), 180000 + 500000);
  EXPECT_EQ(w.WastedField(300, 600) + w.RecycledField(300, 600), w.Field());
  // A material without reuse has thresholds of the unlimited value: nothing is kept.
  EXPECT_EQ(w.RecycledField(INT32_MAX, INT32_MAX), 0);
}

TEST(WasteRects, EmptyListAndBoundingBox) {
  TWasteRects w;
  EXPECT_EQ(w.GetField(), 0);
  // Without rests the box keeps the starting values of a minimum and maximum search, so its left
  // lies beyond its right. A caller has to expect this for an empty list.
  const TWasteBox empty = w.GetBoundingBox();
  EXPECT_EQ(empty.Left, INT32_MAX);
  EXPECT_EQ(empty.Top, INT32_MAX);
  EXPECT_EQ(empty.Right, 0);
  EXPECT_EQ(empty.Bottom, 0);
  w.Add(10, 20, 30, 40);
  w.Add(100, 5, 10, 10);
  // Right and Bottom are far edges here: the larger of 10 + 30 and 100 + 10 is 110, and the larger
  // of 20 + 40 and 5 + 10 is 60.
  const TWasteBox box = w.GetBoundingBox();
  EXPECT_EQ(box.Left, 10);
  EXPECT_EQ(box.Top, 5);
  EXPECT_EQ(box.Right, 110);
  EXPECT_EQ(box.Bottom, 60);
}

TEST(WasteRects, LookupsOffsetAndFieldInRect) {
  TWasteRects w;
  w.Add(0, 0, 100, 50);
  w.Add(200, 0, 30, 70);
  EXPECT_EQ(w.IndexOf(200, 0, 30, 70), 1);
  // IndexOf wants the sides in their stored order, while Find takes them either way round.
  EXPECT_EQ(w.IndexOf(200, 0, 70, 30), -1);
  EXPECT_EQ(w.Find(70, 30), 1);  // either orientation
  EXPECT_EQ(w.Find(1, 1), -1);
  EXPECT_EQ(w.GetFieldInRect(0, 0, 100, 50), 5000);  // only the first lies wholly inside
  // A rest that ends exactly on the border counts as inside: 200 + 30 = 230.
  EXPECT_EQ(w.GetFieldInRect(0, 0, 230, 70), 5000 + 2100);
  w.Offset(5, 7);
  EXPECT_EQ(w[1].X(), 205);
  EXPECT_EQ(w[1].Y(), 7);
}

// A change in the copy must not reach the original. Assign then carries over the new length
// together with its area, 99 * 10 = 990.
TEST(WasteRects, CopiesAreDeep) {
  TWasteRects a;
  a.Add(0, 0, 10, 10);
  TWasteRects b(a);
  b[0].SetLength(99);
  EXPECT_EQ(a[0].Length(), 10);
  a.Assign(b);
  EXPECT_EQ(a[0].Length(), 99);
  EXPECT_EQ(a[0].Field(), 990);
}

TEST(WasteRect, PlainPathAndArea) {
  TWasteRect r(0, 0, 1000, 500);
  EXPECT_EQ(r.GetShapePathAsString(), "M0,0 H1000.00 V500.00 H0 Z");
  EXPECT_EQ(r.Field(), 500000);
}

}  // namespace
}  // namespace qv

#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"

namespace qv {
namespace {

TEST(WasteRects, RecordRoundTrip) {
  TWasteRects w;
  // This id does not fit in 32 bits, so the record must keep all 64. The second rest is given no
  // sheet id and must come back with -1.
  w.Add(10, 20, 300, 400, nullptr, "R-7", 1234567890123LL);
  w.Add(500, 0, 60, 70);
  vm::TVmMemoryStream mem;
  vm::TVmBinaryStream out(mem);
  EXPECT_TRUE(w.Save(out));
  mem.SetPosition(0);
  vm::TVmBinaryStream in(mem);
  TWasteRects back;
  back.Add(1, 1, 1, 1);  // Load starts from an empty list
  EXPECT_TRUE(back.Load(in));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[0].X(), 10);
  EXPECT_EQ(back[0].Width(), 400);
  EXPECT_EQ(back[0].Identifier(), "R-7");
  EXPECT_EQ(back[0].RecycledSheetId(), 1234567890123LL);
  EXPECT_EQ(back[1].RecycledSheetId(), -1);
}

// Writes a version word, a count and raw integers.
std::vector<uint8_t> Record(uint16_t aVersion, std::vector<int32_t> aInts) {
  vm::TVmMemoryStream mem;
  vm::TVmBinaryStream s(mem);
  s.WriteWord(aVersion);
  for (int32_t v : aInts) s.WriteInteger(v);
  // The writes leave the position at the end, and a read from there would find nothing.
  mem.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(mem.Size()));
  mem.Read(bytes.data(), bytes.size());
  return bytes;
}

// The leading 1 in the record is the count. Version 5 stores y, x, width, length in units ten
// times as large, so 10 becomes y 100. Versions 12 and 31 keep that order without the factor, and
// 32 stores x, y, length, width.
TEST(WasteRects, OlderRecords) {
  struct TCase {
    uint16_t version;
    int32_t x, y, length, width;
  };
  // Element values 10, 20, 30, 40 in the order the version stores them.
  const TCase cases[] = {{5, 200, 100, 400, 300}, {12, 20, 10, 40, 30}, {31, 20, 10, 40, 30}, {32, 10, 20, 30, 40}};
  for (const TCase& c : cases) {
    vm::TVmMemoryStream mem(Record(c.version, {1, 10, 20, 30, 40}));
    vm::TVmBinaryStream in(mem);
    TWasteRects w;
    ASSERT_TRUE(w.Load(in)) << c.version;
    ASSERT_EQ(w.Count(), 1);
    EXPECT_EQ(w[0].X(), c.x) << c.version;
    EXPECT_EQ(w[0].Y(), c.y) << c.version;
    EXPECT_EQ(w[0].Length(), c.length) << c.version;
    EXPECT_EQ(w[0].Width(), c.width) << c.version;
  }
}

// Unknown versions are refused both below and above the accepted range and in gaps within it.
TEST(WasteRects, BadRecords) {
  for (uint16_t version : {4, 13, 19, 53}) {
    vm::TVmMemoryStream mem(Record(version, {0}));
    vm::TVmBinaryStream in(mem);
    TWasteRects w;
    try {
      w.Load(in);
      // Reached only if Load did not throw.
      ADD_FAILURE() << version;
    } catch (const vm::Exception& e) {
      EXPECT_EQ(e.Message(), "Wrong module version!");
    }
  }
  // A count far beyond the data is refused before anything is read.
  vm::TVmMemoryStream mem(Record(52, {2000000000}));
  vm::TVmBinaryStream in(mem);
  TWasteRects w;
  EXPECT_THROW(w.Load(in), vm::Exception);
}

}  // namespace
}  // namespace qv

#include <numbers>

#include "uSlantShape.h"

namespace qv {
namespace {

TEST(WasteRects, ShapedRestsAreWasteAndNeverMerge) {
  TWasteRects w;
  w.Add(0, 0, 1000, 100);
  const auto shape = TSlantShape::Create(std::numbers::pi_v<long double> / 4, 0);
  EXPECT_EQ(w.Add(0, 0, 1000, 100, shape), 1);  // overlaps, but shaped: appended
  ASSERT_EQ(w.Count(), 2);
  // A 45 degree left end on a bar 100 wide: top edge 900, bottom 1000.
  EXPECT_EQ(w[1].GetShapePathAsString(), "M0,0 h900.00 l0.00,100.00 h-1000.00 z");
  // The piece is a trapezoid: (900 + 1000) / 2 * 100 = 95000.
  EXPECT_EQ(w[1].Field(), 95000);
  // Even with limits of 0 the shaped rest counts as wasted, and only the plain one of 100000 is
  // recycled.
  EXPECT_EQ(w.WastedField(0, 0), 95000);
  EXPECT_EQ(w.RecycledField(0, 0), 100000);

  vm::TVmMemoryStream mem;
  vm::TVmBinaryStream out(mem);
  w.Save(out);
  mem.SetPosition(0);
  vm::TVmBinaryStream in(mem);
  TWasteRects back;
  back.Load(in);
  ASSERT_EQ(back.Count(), 2);
  ASSERT_TRUE(back[1].Shape());
  // Had the shape been lost on the way, the area would be 100000.
  EXPECT_EQ(back[1].Field(), 95000);
}

}  // namespace
}  // namespace qv
