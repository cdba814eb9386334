// The divider: guillotine division of a finished layout, its depth rule and memo.
#include <gtest/gtest.h>

#include "EngineTestUtil.h"
#include "uDividers.h"
#include "uEngine.h"
#include "uVmRandom.h"

using namespace qv;

namespace {

TRectsOnPos Layout(const std::vector<TRectOnPos>& aRects) {
  TRectsOnPos l;
  for (const TRectOnPos& r : aRects) l.Add(r.X, r.Y, r.Length, r.Width, 0);
  return l;
}

}  // namespace

TEST(Divider, SimpleRegions) {
  struct TCase {
    const char* Name;
    int32_t L, W;
    std::vector<TRectOnPos> Pieces;
    int32_t WasteCount;
    TCutDirection First;
  };
  const TCase cases[] = {
      {"covered by one piece", 100, 50, {{0, 0, 100, 50, 0}}, 0, cdAny},
      {"two pieces side by side", 100, 50, {{0, 0, 50, 50, 0}, {50, 0, 50, 50, 0}}, 0, cdVertical},
      {"two pieces stacked", 100, 50, {{0, 0, 100, 20, 0}, {0, 20, 100, 30, 0}}, 0, cdHorizontal},
      {"empty region", 100, 50, {}, 1, cdAny},
      {"one piece in the corner", 200, 100, {{0, 0, 100, 50, 0}}, 2, cdVertical},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDivider d;
    d.theSheetLength = c.L;
    d.theSheetWidth = c.W;
    TRectsOnPos comb = Layout(c.Pieces);
    TCutDirection first = cdHorizontal;
    auto waste = d.Divide(0, 0, c.L, c.W, comb, cdAny, first);
    ASSERT_NE(waste, nullptr);
    EXPECT_EQ(waste->Count(), c.WasteCount);
    EXPECT_EQ(waste->GetField() + comb.GetField(), static_cast<int64_t>(c.L) * c.W);
    EXPECT_EQ(first, c.First);
  }
}

// Cut depth counts the changes of direction from the outside in, starting from
// the direction the region is taken to have been cut in.
TEST(Divider, CutDepthRule) {
  // 100 x 100: a vertical cut at 50; the left column cut across at 30; the bottom
  // left part cut lengthwise again at 25: vertical, horizontal, vertical.
  const std::vector<TRectOnPos> threeStages = {
      {50, 0, 50, 100, 0}, {0, 0, 50, 30, 0}, {0, 30, 25, 70, 0}, {25, 30, 25, 70, 0}};
  // A 2 x 2 grid filling the sheet: one set of parallel cuts, then the other.
  const std::vector<TRectOnPos> grid = {
      {0, 0, 50, 40, 0}, {50, 0, 50, 40, 0}, {0, 40, 50, 60, 0}, {50, 40, 50, 60, 0}};
  // One column of pieces: a single direction.
  const std::vector<TRectOnPos> column = {{0, 0, 100, 30, 0}, {0, 30, 100, 30, 0}, {0, 60, 100, 40, 0}};
  struct TCase {
    const char* Name;
    const std::vector<TRectOnPos>* Pieces;
    TCutDirection Entered;
    int32_t MaxDepth;
    bool Divisible;
  };
  const TCase cases[] = {
      {"three stages, two changes allowed", &threeStages, cdAny, 2, true},
      {"three stages, one change allowed", &threeStages, cdAny, 1, false},
      {"three stages entered across, two changes", &threeStages, cdHorizontal, 2, false},
      {"three stages entered across, three changes", &threeStages, cdHorizontal, 3, true},
      {"grid, one change", &grid, cdAny, 1, true},
      {"grid entered lengthwise, one change", &grid, cdVertical, 1, true},
      {"grid entered across, one change", &grid, cdHorizontal, 1, true},
      {"grid, no change", &grid, cdAny, 0, false},
      {"column, no change", &column, cdAny, 0, true},
      {"column entered the same way", &column, cdHorizontal, 0, true},
      {"column entered the other way", &column, cdVertical, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDivider d;
    d.theSheetLength = 100;
    d.theSheetWidth = 100;
    d.theMaxCutDepth = c.MaxDepth;
    TRectsOnPos comb = Layout(*c.Pieces);
    TCutDirection first;
    auto waste = d.Divide(0, 0, 100, 100, comb, c.Entered, first);
    EXPECT_EQ(waste != nullptr, c.Divisible);
  }
}

TEST(Divider, MinimumCutRemovesLinesTooCloseToAnEdge) {
  // Pieces 40 and 55 long in a region 100 long: the cut at 95 leaves a rest of 5.
  TRectsOnPos comb = Layout({{0, 0, 40, 50, 0}, {40, 0, 55, 50, 0}});
  struct TCase {
    int32_t MinCut, Allowance;
    std::vector<int32_t> Lines;
  };
  const TCase cases[] = {{0, 0, {40, 95}}, {10, 0, {40}}, {10, 5, {40, 95}}, {50, 0, {95}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.MinCut);
    TDividerCuts cuts;
    int32_t n = 0;
    cuts.FindInRect(0, 0, 100, 50, comb, c.MinCut, c.Allowance, c.Allowance, kUnlimited, kUnlimited, n);
    EXPECT_EQ(n, 2);
    std::vector<int32_t> xs;
    for (int32_t i = 1; i <= cuts.Count(); ++i) xs.push_back(cuts.GetItem(i)->X);
    EXPECT_EQ(xs, c.Lines);
  }
}

TEST(Divider, LinesNeedTheCutLength) {
  TRectsOnPos comb = Layout({{0, 0, 40, 50, 0}});
  TDividerCuts cuts;
  int32_t n = 0;
  cuts.FindInRect(0, 0, 100, 50, comb, 0, 0, 0, 99, 49, n);  // both cuts too short
  EXPECT_EQ(cuts.Count(), 0);
  // A region holding pieces but offering no line cannot be cut out.
  TDivider d;
  d.theMaxVertCutLength = 49;
  d.theMaxHorzCutLength = 99;
  TCutDirection first;
  EXPECT_EQ(d.Divide(0, 0, 100, 50, comb, cdAny, first), nullptr);
}

TEST(Divider, CancelledDivisionGivesNoResult) {
  TRunState run;
  run.Cancel();
  TDivider d;
  d.SetRunState(&run);
  TRectsOnPos comb = Layout({{0, 0, 40, 50, 0}});
  TCutDirection first;
  EXPECT_EQ(d.Divide(0, 0, 100, 50, comb, cdAny, first), nullptr);
  run.Reset();
  EXPECT_NE(d.Divide(0, 0, 100, 50, comb, cdAny, first), nullptr);
}

TEST(Divider, WasteAdjacency) {
  EXPECT_EQ(TDivider::WasteAdjacency(Layout({{0, 0, 100, 20, 0}, {10, 20, 40, 30, 0}})), 40);
  EXPECT_EQ(TDivider::WasteAdjacency(Layout({{0, 0, 10, 20, 0}, {10, 5, 40, 30, 0}})), 15);
  EXPECT_EQ(TDivider::WasteAdjacency(Layout({{0, 0, 10, 20, 0}, {50, 50, 40, 30, 0}})), 0);
}

TEST(WasteHistory, KeysNeverAliasLongRegions) {
  TWasteHistory h;
  TRectsOnPos waste = Layout({{262144, 0, 10, 10, 0}});
  h.Add(262144, 0, 10, 10, 1, cdVertical, cdHorizontal, &waste);
  // With the position packed as Top * 262144 + Left these two would share a key.
  EXPECT_EQ(h.Find(0, 1, 10, 10), nullptr);
  EXPECT_EQ(h.Find(10, 0, 262144, 0), nullptr);
  const TWasteHistoryEntry* e = h.Find(262144, 0, 10, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->theCutDepth, 1);
  EXPECT_EQ(e->theWaste->Count(), 1);
  h.Add(262144, 0, 10, 10, 5, cdAny, cdAny, nullptr);  // present: unchanged
  EXPECT_EQ(h.Find(262144, 0, 10, 10)->theCutDepth, 1);
  h.Clear();
  EXPECT_EQ(h.Find(262144, 0, 10, 10), nullptr);
}

TEST(DividerCuts, ListOperations) {
  TDividerCuts c;
  c.Add(10, 0, 50, ds_Vertical);
  c.Add(10, 0, 50, ds_Vertical);  // duplicate ignored
  c.Add(0, 20, 100, ds_Horizontal);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_TRUE(c.HasOfType(ds_Horizontal));
  c.RemoveOfType(ds_Horizontal);
  EXPECT_FALSE(c.HasOfType(ds_Horizontal));
  EXPECT_THROW(c.GetItem(0), vm::EAssertionFailed);
  EXPECT_THROW(c.Delete(2), vm::EAssertionFailed);
  c.Delete(1);
  EXPECT_EQ(c.Count(), 0);
}

TEST(Engine, RequiredCutDepthRule) {
  struct TCase {
    bool FullLength, FullWidth;
    int32_t Depth;
    TCutDirection Used, Cut, Zero;
    int32_t Expected;
  };
  const TCase cases[] = {
      // Block covers the region: one change less when the bounding cut allows it.
      {true, true, 2, cdVertical, cdHorizontal, cdAny, 1},
      {true, true, 0, cdVertical, cdHorizontal, cdAny, 0},
      {true, true, 2, cdVertical, cdHorizontal, cdHorizontal, 2},
      {true, true, 2, cdVertical, cdHorizontal, cdVertical, 1},
      // Block as long as the region.
      {true, false, 3, cdHorizontal, cdVertical, cdAny, 2},
      {true, false, 3, cdVertical, cdVertical, cdVertical, 4},
      {true, false, 3, cdHorizontal, cdVertical, cdVertical, 3},
      // Block as wide as the region.
      {false, true, 3, cdVertical, cdHorizontal, cdAny, 2},
      {false, true, 3, cdAny, cdHorizontal, cdHorizontal, 4},
      // Neither: a cut of each direction, against the used and bounding directions.
      {false, false, 1, cdAny, cdHorizontal, cdVertical, 3},
      {false, false, 1, cdVertical, cdHorizontal, cdAny, 1},
      {false, false, 1, cdHorizontal, cdVertical, cdAny, 1},
      {false, false, 1, cdAny, cdVertical, cdHorizontal, 3},
      {false, false, 0, cdAny, cdAny, cdAny, 1},
      {false, false, 2, cdAny, cdAny, cdAny, 2},
      {false, false, 0, cdAny, cdAny, cdVertical, 1},  // cdAny takes the bounding direction
      {false, false, 0, cdAny, cdAny, cdHorizontal, 1},
      {false, false, 0, cdHorizontal, cdAny, cdVertical, 0},
  };
  int row = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(TEngine::RequiredCutDepth(100, 50, c.FullLength ? 100 : 60, c.FullWidth ? 50 : 30, c.Depth, c.Used,
                                        c.Cut, c.Zero),
              c.Expected);
  }
}

namespace {

// A clock that moves one second at every reading: every try of the divider is
// "more than 25 ms after the last better division".
class TRushingClock : public TEngineClock {
 public:
  vm::TDateTime Now() const override { return theNow += 1.0 / 86400.0; }

 private:
  mutable vm::TDateTime theNow = 0;
};

}  // namespace

TEST(Divider, After25msWithoutImprovementOneLinePerDirectionIsTried) {
  // Layouts of the engine, divided once on a frozen clock (every line within the
  // candidate limit is tried) and once on a rushing clock (one line per direction
  // once a division exists). Both always find a division; the rushing clock, trying
  // fewer lines, sometimes settles for another one.
  int differ = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    vm::RandSeed(seed);
    TRects rects;
    for (int k = 0; k < 6; ++k) rects.Add(50 + vm::Random(300), 40 + vm::Random(200), 1 + vm::Random(3), 1, true, true);
    TEngine e;
    e.SetClock(std::make_shared<TManualEngineClock>());
    e.SetSheetLength(1000);
    e.SetSheetWidth(700);
    e.SetAvailableForms(rects);
    e.SetMaxCombinationCount(50);
    e.Start();
    if (!e.BestCombination()) continue;
    const TRectsOnPos layout = *e.BestCombination();
    auto divide = [&](std::shared_ptr<TEngineClock> aClock) {
      TDivider d;
      d.SetClock(std::move(aClock));
      d.theSheetLength = 1000;
      d.theSheetWidth = 700;
      TCutDirection first;
      return d.Divide(0, 0, 1000, 700, layout, cdAny, first);
    };
    auto frozen = divide(std::make_shared<TManualEngineClock>());
    auto rushing = divide(std::make_shared<TRushingClock>());
    ASSERT_NE(frozen, nullptr);
    ASSERT_NE(rushing, nullptr);
    EXPECT_EQ(frozen->GetField(), rushing->GetField());
    if (frozen->GetCRC(0) != rushing->GetCRC(0)) ++differ;
  }
  EXPECT_GT(differ, 0);
}

TEST(Divider, CoveredRegionThatCannotBeSeparatedIsRejected) {
  // Two pieces fill the sheet, but the only line between them is longer than any
  // cut the saw can make: no division, with or without a depth limit.
  TRectsOnPos comb = Layout({{0, 0, 50, 100, 0}, {50, 0, 50, 100, 0}});
  for (int32_t depth : {kUnlimited, 3}) {
    TDivider d;
    d.theMaxVertCutLength = 99;
    d.theMaxCutDepth = depth;
    TCutDirection first;
    EXPECT_EQ(d.Divide(0, 0, 100, 100, comb, cdAny, first), nullptr);
  }
}

// The lines of a region found by sorting (many pieces) are those found by pairing
// every line with every piece, in the same order.
TEST(Divider, LinesBySortingAreLinesByPairing) {
  vm::RandSeed(4242);
  for (int round = 0; round < 200; ++round) {
    // A grid of cells, some merged along a row, some left empty, with slack between.
    TRectsOnPos comb;
    const int32_t cell = 20 + vm::Random(30), gap = vm::Random(3) * vm::Random(6);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8;) {
        const int32_t span = 1 + vm::Random(2);
        if (x + span <= 8 && vm::Random(5) != 0)
          comb.Add(x * (cell + gap), y * (cell + gap), span * cell + (span - 1) * gap - vm::Random(2) * vm::Random(5),
                   cell - vm::Random(2) * vm::Random(4), 1);
        x += span;
      }
    const int32_t L = 8 * (cell + gap) + vm::Random(10), W = 6 * (cell + gap) + vm::Random(10);
    TRegionPieces inside;
    for (int32_t i = 0; i < comb.Count(); ++i) inside.push_back(i);
    const int32_t minCut = vm::Random(12), edgeR = vm::Random(4), edgeB = vm::Random(4);
    const int32_t maxH = vm::Random(4) == 0 ? L - 1 : kUnlimited, maxV = vm::Random(4) == 0 ? W - 1 : kUnlimited;
    TDividerCuts sorted, paired;
    sorted.FindInRegion(0, 0, L, W, comb, inside, minCut, edgeR, edgeB, maxH, maxV);
    paired.FindAmongFew(0, 0, L, W, comb, inside, minCut, edgeR, edgeB, maxH, maxV);
    ASSERT_EQ(sorted.Count(), paired.Count()) << "round " << round;
    for (int32_t i = 1; i <= sorted.Count(); ++i) {
      EXPECT_EQ(sorted.GetItem(i)->X, paired.GetItem(i)->X) << "round " << round;
      EXPECT_EQ(sorted.GetItem(i)->Y, paired.GetItem(i)->Y) << "round " << round;
      EXPECT_EQ(sorted.GetItem(i)->Style, paired.GetItem(i)->Style) << "round " << round;
    }
  }
}

// A board of 67 equal strips, 16 columns of four and three more beside them, under a
// cut depth of 3: many regions cannot be cut out within the depth, and each of them is
// met again along many ways of cutting the board. Asked again, such a region is answered
// from the memo, so the division searches each region once for each depth and direction
// it is entered with, rather than once for each way of reaching it.
TEST(Divider, ARegionThatCannotBeCutIsNotSearchedAgain) {
  TDivider d;
  // A clock that stands still: the division weighs every way it may, however slow the build.
  d.SetClock(std::make_shared<TManualEngineClock>());
  d.theSheetLength = 27856;
  d.theSheetWidth = 20556;
  d.theMinShorterRecycleSize = 1544;
  d.theMinLongerRecycleSize = 3044;
  d.thePrefShorterRecycleSize = d.thePrefLongerRecycleSize = 6044;
  d.theMinCutSize = 344;
  d.theMaxCutDepth = 3;
  std::vector<TRectOnPos> strips;
  for (int32_t x = 0; x < 16; ++x)
    for (int32_t y = 0; y < 4; ++y) strips.push_back({x * 1444, y * 5044, 1444, 5044, 0});
  for (int32_t x = 16; x < 19; ++x) strips.push_back({x * 1444, 0, 1444, 5044, 0});
  const TRectsOnPos comb = Layout(strips);
  TCutDirection first = cdAny;
  const auto waste = d.Divide(0, 0, d.theSheetLength, d.theSheetWidth, comb, cdAny, first);
  ASSERT_NE(waste, nullptr);
  EXPECT_EQ(waste->GetField() + comb.GetField(), int64_t(d.theSheetLength) * d.theSheetWidth);
  EXPECT_EQ(first, cdVertical);
  EXPECT_EQ(waste->Count(), 5);
  // The board has about 2,000 regions between its strips' edges; searching each of them
  // again along every way of reaching it took some 40 million.
  EXPECT_LT(d.RegionsSearched(), 50000);
}

// Boards of many pieces as the fast method lays them out (in tenths of a millimetre):
// 267 strips of 2-5 mm one above the other, in runs of equal strips each shorter than
// the board by its own rest, and equal small pieces in blocks of three, column by
// column. Weighing every way of cutting such a board searches tens of thousands of
// regions for seconds. Once the division has run for kFirstWaySeconds each region
// keeps the first way that works: on a clock that moves a millisecond at every reading
// the division searches a few regions per piece and still cuts the board out whole.
TEST(Divider, ABoardOfManyPiecesKeepsTheFirstWayOnceItsTimeIsUp) {
  struct TRun {
    int32_t Length, Width, Count;
  };
  struct TCase {
    const char* Name;
    std::vector<TRectOnPos> Pieces;
  };
  std::vector<TCase> cases;
  {
    TCase strips{"strips", {}};
    int32_t y = 0;
    for (const TRun& r : std::vector<TRun>{
             {26820, 80, 60}, {26540, 80, 60}, {26260, 80, 60}, {26610, 70, 60}, {26330, 70, 26}, {26750, 50, 1}})
      for (int32_t n = 0; n < r.Count; ++n, y += r.Width) strips.Pieces.push_back({0, y, r.Length, r.Width, 0});
    cases.push_back(std::move(strips));
  }
  {
    TCase blocks{"blocks of equal pieces", {}};
    for (int32_t x = 0; x + 430 <= 27770; x += 430)
      for (int32_t y = 0; y + 1890 <= 20470; y += 1890) blocks.Pieces.push_back({x, y, 430, 1890, 0});
    cases.push_back(std::move(blocks));
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRectsOnPos comb = Layout(c.Pieces);
    TDivider d;
    d.SetClock(std::make_shared<qvtest::TSteppingClock>());
    d.theSheetLength = 27770;
    d.theSheetWidth = 20470;
    d.theMinCutSize = 30;
    TCutDirection first = cdAny;
    const auto waste = d.Divide(0, 0, d.theSheetLength, d.theSheetWidth, comb, cdAny, first);
    ASSERT_NE(waste, nullptr);
    EXPECT_EQ(waste->GetField() + comb.GetField(), int64_t(d.theSheetLength) * d.theSheetWidth);
    EXPECT_LT(d.RegionsSearched(), 5 * comb.Count()) << comb.Count() << " pieces";
  }
}

// Boards of a thousand strips of 1-2 mm standing side by side (in tenths of a
// millimetre), as the fast method lays them out: without a kerf between them (runs of
// equal strips then make parts of the board wholly covered) and with one, with and
// without a depth limit. A division that cuts one strip off at a time looks at every
// strip left again for each strip it cuts off: half a million to a million looks, and
// seconds of work on a sheet of 1,400 strips, whatever the clock says. Once the time for weighing is up, each part of the
// board is cut at the line that parts its strips most evenly, so the division looks at
// each strip a few times for each halving.
TEST(Divider, ABoardOfAThousandStripsIsCutOutInAFewLooksAtEachStrip) {
  struct TCase {
    const char* Name;
    int32_t Gap, MaxCutDepth;
  };
  for (const TCase& c : std::vector<TCase>{{"no kerf", 0, kUnlimited},
                                           {"no kerf, three levels", 0, 3},
                                           {"kerf 0.5 mm", 5, kUnlimited},
                                           {"kerf 0.5 mm, three levels", 5, 3}}) {
    SCOPED_TRACE(c.Name);
    std::vector<TRectOnPos> strips;
    int32_t x = 0;
    for (int32_t n = 0; n < 800; ++n, x += 10 + c.Gap) strips.push_back({x, 0, 10, 20000, 0});
    for (int32_t n = 0; n < 200; ++n, x += 20 + c.Gap) strips.push_back({x, 0, 20, 15000, 0});
    const TRectsOnPos comb = Layout(strips);
    TDivider d;
    d.SetClock(std::make_shared<qvtest::TSteppingClock>());
    d.theSheetLength = 28000;
    d.theSheetWidth = 20700;
    d.theMaxCutDepth = c.MaxCutDepth;
    TCutDirection first = cdAny;
    const auto waste = d.Divide(0, 0, d.theSheetLength, d.theSheetWidth, comb, cdAny, first);
    ASSERT_NE(waste, nullptr);
    EXPECT_EQ(waste->GetField() + comb.GetField(), int64_t(d.theSheetLength) * d.theSheetWidth);
    EXPECT_LT(d.PiecesWeighed(), 100 * comb.Count()) << comb.Count() << " strips";
  }
}

// A board whose thousand strips of 1 mm (in tenths) stand side by side up to its right
// edge, each as high as the board, with the room before them empty: every line between
// two strips cuts off a wholly covered part, and any of them decides the board. Cutting
// off the last strip, then the last of those left, looks at every strip left again for
// each one: half a million looks. Once the time for weighing is up, of those lines the
// one that parts the strips most evenly is tried first, and the division looks at each
// strip a few times for each halving.
TEST(Divider, StripsCoveringTheBoardsRightPartAreCutOffInAFewLooksAtEachStrip) {
  for (const int32_t depth : {kUnlimited, 3}) {
    SCOPED_TRACE(depth == kUnlimited ? "no depth limit" : "three levels");
    std::vector<TRectOnPos> strips;
    for (int32_t x = 28000 - 1000 * 10; x < 28000; x += 10) strips.push_back({x, 0, 10, 20700, 0});
    const TRectsOnPos comb = Layout(strips);
    TDivider d;
    d.SetClock(std::make_shared<qvtest::TSteppingClock>());
    d.theSheetLength = 28000;
    d.theSheetWidth = 20700;
    d.theMaxCutDepth = depth;
    TCutDirection first = cdAny;
    const auto waste = d.Divide(0, 0, d.theSheetLength, d.theSheetWidth, comb, cdAny, first);
    ASSERT_NE(waste, nullptr);
    EXPECT_EQ(waste->GetField() + comb.GetField(), int64_t(d.theSheetLength) * d.theSheetWidth);
    EXPECT_LT(d.PiecesWeighed(), 100 * comb.Count()) << comb.Count() << " strips";
  }
}
