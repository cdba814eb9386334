// The orders of stock a job asks a task for, and the piece sizes that decide whether
// a stock item is still of use.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "uVmRandom.h"

namespace qv {
namespace {

using test::TTaskFixture;

// Adds stock and hands back its id, because the orders work on lists of ids in which a stock item
// appears once per copy.
struct TOrderFixture : TTaskFixture {
  // One stock item per size, listed aCopies times, with quantity aQuantity.
  int64_t Sheet(uint32_t aLength, uint32_t aWidth, int32_t aCopies = 1, int32_t aQuantity = -1,
                TSheetPriority aPriority = spNormal) {
    const ISheetPtr s = AddSheet(aLength, aWidth, aCopies);
    // A negative quantity stands for "as many as listed"; a smaller one leaves copies over, which
    // the split below treats as extras.
    s->SetQuantity(aQuantity < 0 ? aCopies : aQuantity);
    s->SetPriority(aPriority);
    return s->GetId();
  }
};

TEST(TaskStockOrderTest, SplitByPriorityWithCopiesBeyondQuantityAsExtras) {
  TOrderFixture fx;
  const int64_t a = fx.Sheet(1000, 1000, 3, 2);
  const int64_t low = fx.Sheet(800, 800, 2, 1, spLow);
  std::vector<int64_t> normal, lows, extraNormal, extraLow;
  // The split counts per stock item: of the three listed copies of the first, two are covered by
  // its quantity and the third is an extra. The low priority item, listed twice with quantity 1,
  // divides the same way into its own two lists.
  TTask::SplitSheetList(fx.StartSheets, normal, lows, extraNormal, extraLow, fx.Sheets.get());
  EXPECT_EQ(normal, (std::vector<int64_t>{a, a}));
  EXPECT_EQ(extraNormal, (std::vector<int64_t>{a}));
  EXPECT_EQ(lows, (std::vector<int64_t>{low}));
  EXPECT_EQ(extraLow, (std::vector<int64_t>{low}));
}

TEST(TaskStockOrderTest, LargeAndSmallFirstByLargerSideAreaAndStack) {
  TOrderFixture fx;
  fx.Material->SetStackCutting(true);
  const int64_t wide = fx.Sheet(3000, 500);
  const int64_t square = fx.Sheet(2000, 2000);
  const int64_t small = fx.Sheet(2000, 1000);
  const int64_t stacked = fx.Sheet(2000, 1000);
  const ISheetPtr s = fx.Sheets->Find(stacked);
  s->SetStackSize(4);
  fx.MakeStandard(s);
  const int64_t low = fx.Sheet(5000, 5000, 1, 1, spLow);

  std::vector<int64_t> list = fx.StartSheets;
  EXPECT_TRUE(TTask::SortSheetsFromLarge(list, fx.Profile, fx.Sheets.get()));
  // The larger side decides first, so 3000 x 500 precedes 2000 x 2000 despite its smaller area.
  // Among the sides of 2000 the area of 4,000,000 wins over 2,000,000, and between the two equal
  // sizes the stack of 4 comes first. The 5000 x 5000 item is last, because priority outranks
  // size.
  EXPECT_EQ(list, (std::vector<int64_t>{wide, square, stacked, small, low}));
  EXPECT_TRUE(TTask::SortSheetsFromSmall(list, fx.Profile, fx.Sheets.get()));
  // The normal group is exactly reversed, but the low priority item stays at the end.
  EXPECT_EQ(list, (std::vector<int64_t>{small, stacked, square, wide, low}));
}

TEST(TaskStockOrderTest, SortSheetsFollowsTheProfile) {
  TOrderFixture fx;
  const int64_t a = fx.Sheet(1000, 1000);
  const int64_t b = fx.Sheet(2000, 1000);
  std::vector<int64_t> list = {a, b};
  fx.Profile.SetSheetOrder(soCustom);
  EXPECT_TRUE(TTask::SortSheets(list, fx.Profile, fx.Sheets.get()));
  // The custom order leaves the list as given, though the second item is the larger.
  EXPECT_EQ(list, (std::vector<int64_t>{a, b}));
  fx.Profile.SetSheetOrder(soFromLarge);
  TTask::SortSheets(list, fx.Profile, fx.Sheets.get());
  EXPECT_EQ(list, (std::vector<int64_t>{b, a}));
  // A value outside the known orders must raise an exception, not leave the list silently
  // unsorted.
  fx.Profile.SetSheetOrder(static_cast<TSheetOrder>(9));
  try {
    TTask::SortSheets(list, fx.Profile, fx.Sheets.get());
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_STREQ(e.what(), "TTask.SortSheets() - Unknown sheet order!");
  }
}

TEST(TaskStockOrderTest, SmallSheetTriesShuffleOnlyTheSmallLeadingItems) {
  TOrderFixture fx;
  fx.Profile.SetSmallSheetTriesOn(true);
  // Normal group: one small item only; low group: three small ones and a large one.
  const int64_t big = fx.Sheet(9000, 9000);
  const int64_t one = fx.Sheet(1000, 1000);
  std::vector<int64_t> lows;
  for (uint32_t size : {1000u, 1100u, 1200u}) lows.push_back(fx.Sheet(size, size, 1, 1, spLow));
  const int64_t lowBig = fx.Sheet(8000, 8000, 1, 1, spLow);

  std::vector<int64_t> seen;
  for (uint32_t seed = 1; seed < 40; ++seed) {
    vm::RandSeed(seed);
    std::vector<int64_t> list = fx.StartSheets;
    EXPECT_TRUE(TTask::SortSheetsFromSmall(list, fx.Profile, fx.Sheets.get()));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], one);
    // The only small item of the normal group has none to change places with, so both normal items
    // keep their sorted places under every seed.
    EXPECT_EQ(list[1], big);
    EXPECT_EQ(list[5], lowBig);
    EXPECT_TRUE(std::is_permutation(list.begin() + 2, list.begin() + 5, lows.begin()));
    // Keeps which item leads the low group. Without a shuffle that would be the 1000 x 1000 one
    // for all 39 seeds, so a single other id proves the shuffle.
    seen.push_back(list[2]);
  }
  // The small low items do get shuffled.
  EXPECT_GT(std::count_if(seen.begin(), seen.end(), [&](int64_t id) { return id != lows[0]; }), 0);

  // Nothing to shuffle: false, and the sorted order.
  TOrderFixture plain;
  plain.Profile.SetSmallSheetTriesOn(true);
  const int64_t x = plain.Sheet(3000, 3000);
  const int64_t y = plain.Sheet(2000, 2000);
  std::vector<int64_t> list = plain.StartSheets;
  EXPECT_FALSE(TTask::SortSheetsFromSmall(list, plain.Profile, plain.Sheets.get()));
  EXPECT_EQ(list, (std::vector<int64_t>{y, x}));
}

TEST(TaskStockOrderTest, RandomOrderIsRepeatableWithTheSeedAndKeepsTheGroups) {
  TOrderFixture fx;
  for (uint32_t size = 1000; size < 1010; ++size) fx.Sheet(size, size);
  const int64_t low = fx.Sheet(500, 500, 1, 1, spLow);
  vm::RandSeed(77);
  std::vector<int64_t> first = fx.StartSheets;
  TTask::SortSheetsRandom(first, fx.Profile, fx.Sheets.get());
  // Seeding again puts the generator back to where the first sort began; otherwise the second
  // would draw different numbers.
  vm::RandSeed(77);
  std::vector<int64_t> second = fx.StartSheets;
  TTask::SortSheetsRandom(second, fx.Profile, fx.Sheets.get());
  EXPECT_EQ(first, second);
  // The shuffle stays within a priority group, so the low item is last whatever the seed.
  EXPECT_EQ(first.back(), low);
  EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), fx.StartSheets.begin()));
}

TEST(TaskStockOrderTest, PieceSizesByGrainAndKind) {
  TTaskFixture fx;
  const IFormatPtr along = fx.AddPiece(300, 100, 1, TPieceOrnaments{oByLength});
  const IFormatPtr free = fx.AddPiece(50, 40, 2, TPieceOrnaments{oNone});
  fx.AddPiece(999, 999, 0);  // none left: not listed
  TPieceSizes sizes;
  CalcPieceSizes(sizes, fx.StartFormats, *fx.Formats);
  ASSERT_EQ(sizes.size(), 1u);
  const TMaterialPieceSizes& m = sizes.at(fx.Material->GetId());
  ASSERT_EQ(m.StructByLength.size(), 1u);
  EXPECT_EQ(m.StructByLength[0].Length, 300);
  ASSERT_EQ(m.StructByWidth.size(), 1u);
  EXPECT_EQ(m.StructByWidth[0].Length, 100);
  // For stock with the grain by width the piece of 300 x 100 is listed turned, as 100 long and 300
  // wide.
  EXPECT_EQ(m.StructByWidth[0].Width, 300);
  ASSERT_EQ(m.StructNone.size(), 2u);
  EXPECT_EQ(m.StructNone[0].FormatId, free->GetId());

  TTaskFixture bars(mk1D, 0, 60);
  // The grains leave out by length on purpose: bars ignore them, and the piece is listed by length
  // alone.
  bars.AddPiece(2000, 0, 1, TPieceOrnaments{oNone, oByWidth});
  CalcPieceSizes(sizes, bars.StartFormats, *bars.Formats);
  const TMaterialPieceSizes& b = sizes.at(bars.Material->GetId());
  EXPECT_TRUE(b.StructNone.empty());
  EXPECT_TRUE(b.StructByWidth.empty());
  ASSERT_EQ(b.StructByLength.size(), 1u);
  // The piece was added with width 0; its listed width is that of the bars.
  EXPECT_EQ(b.StructByLength[0].Width, 60);
}

}  // namespace
}  // namespace qv
