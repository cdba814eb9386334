// TLayoutMeasures against the measures TRectsOnPos computes from scratch.
#include <gtest/gtest.h>

#include <vector>

#include "uLayoutMeasures.h"
#include "uRectsOnPos.h"
#include "uVmRandom.h"

using namespace qv;

namespace {

// Pushes aRecords one by one, then takes them back one by one, comparing every measure
// with a list built afresh after each step.
void ExpectSameAsRecomputed(int32_t aLength, int32_t aWidth, const std::vector<TRectOnPos>& aRecords,
                            const char* aName) {
  TLayoutMeasures m;
  m.Reset(aLength, aWidth);
  TRectsOnPos list;
  auto check = [&](size_t aStep) {
    int64_t border = 0;
    const int64_t edges = list.GetEdges(aLength, aWidth, border);
    ASSERT_EQ(m.Count(), list.Count()) << aName << " step " << aStep;
    EXPECT_EQ(m.Field(), list.GetField()) << aName << " step " << aStep;
    EXPECT_EQ(m.Weight(), list.GetWeight()) << aName << " step " << aStep;
    EXPECT_EQ(m.Border(), list.GetBorder(aLength, aWidth)) << aName << " step " << aStep;
    EXPECT_EQ(m.Border(), border) << aName << " step " << aStep;
    EXPECT_EQ(m.Edges(), edges) << aName << " step " << aStep;
  };
  size_t step = 0;
  check(step++);
  for (const TRectOnPos& r : aRecords) {
    list.Add(r.X, r.Y, r.Length, r.Width, r.Weight);
    m.Push(r);
    check(step++);
  }
  // Take back half, place them again, then take back everything.
  for (size_t i = 0; i < aRecords.size() / 2; ++i) {
    list.DeleteLast();
    m.Pop();
    check(step++);
  }
  for (size_t i = aRecords.size() - aRecords.size() / 2; i < aRecords.size(); ++i) {
    list.Add(aRecords[i].X, aRecords[i].Y, aRecords[i].Length, aRecords[i].Width, aRecords[i].Weight);
    m.Push(aRecords[i]);
    check(step++);
  }
  while (list.Count() > 0) {
    list.DeleteLast();
    m.Pop();
    check(step++);
  }
}

// A guillotine layout of a aLength x aWidth region: random cuts, some parts left empty.
void Guillotine(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth, int aDepth, std::vector<TRectOnPos>& aOut) {
  if (aDepth == 0 || aLength < 20 || aWidth < 20 || vm::Random(6) == 0) {
    if (vm::Random(5) != 0) aOut.push_back({aX, aY, aLength, aWidth, vm::Random(3) * 1000 + aLength});
    return;
  }
  if (vm::Random(2)) {
    const int32_t c = 10 + vm::Random(aLength - 19);
    Guillotine(aX, aY, c, aWidth, aDepth - 1, aOut);
    Guillotine(aX + c, aY, aLength - c, aWidth, aDepth - 1, aOut);
  } else {
    const int32_t c = 10 + vm::Random(aWidth - 19);
    Guillotine(aX, aY, aLength, c, aDepth - 1, aOut);
    Guillotine(aX, aY + c, aLength, aWidth - c, aDepth - 1, aOut);
  }
}

}  // namespace

TEST(LayoutMeasures, FollowPlacingAndTakingBack) {
  // A grid: every inner side is shared, every row and column continues in line.
  std::vector<TRectOnPos> grid;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) grid.push_back({x * 50, y * 30, 50, 30, 7});
  ExpectSameAsRecomputed(250, 120, grid, "full grid");
  ExpectSameAsRecomputed(260, 150, grid, "grid with rests");
  // Staggered rows: sides meet in part only.
  std::vector<TRectOnPos> bricks;
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 4; ++x) bricks.push_back({x * 60 + (y % 2) * 30, y * 20, 60, 20, -3});
  ExpectSameAsRecomputed(300, 100, bricks, "bricks");
  // The same pieces in a different order (the edges depend on it).
  std::vector<TRectOnPos> reversed(grid.rbegin(), grid.rend());
  ExpectSameAsRecomputed(250, 120, reversed, "reversed grid");
  ExpectSameAsRecomputed(100, 100, {{0, 0, 100, 100, 1}}, "one piece filling the sheet");
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    vm::RandSeed(seed);
    std::vector<TRectOnPos> layout;
    Guillotine(0, 0, 1000, 700, 7, layout);
    // Any order of placing.
    for (size_t i = layout.size(); i > 1; --i) std::swap(layout[i - 1], layout[vm::Random(static_cast<int32_t>(i))]);
    ExpectSameAsRecomputed(1000, 700, layout, "random guillotine layout");
  }
}

// 400 pieces of 490 m, apart, on a sheet of 10 km: their 1,600 exposed edges times their
// field of 9.6e15 pass 2^63, the note on the last sheet (1.96e9) does not.
TEST(LayoutMeasures, LastSheetNotePastThe64BitRange) {
  TLayoutMeasures m;
  m.Reset(100000000, 100000000);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) m.Push({x * 5000000 + 50000, y * 5000000 + 50000, 4900000, 4900000, 1});
  ASSERT_EQ(m.Edges(), 1600);
  ASSERT_EQ(m.Border(), int64_t{1600} * 4900000);
  ASSERT_EQ(m.Field(), int64_t{400} * 4900000 * 4900000);
  EXPECT_EQ(FieldTimesEdgesPerBorder(m.Field(), m.Edges(), m.Border()), 1960000000);
  // Within 64 bits the note is the integer quotient, as it always was.
  EXPECT_EQ(FieldTimesEdgesPerBorder(1000, 6, 7), 857);
}
