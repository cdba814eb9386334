// The engine end to end: exact fits, kerf, cut rules, control, and the layout
// checker over every layout reported on seeded random instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "EngineLog.h"
#include "EngineTestUtil.h"
#include "uEngine.h"
#include "uQvDomainServices.h"
#include "uVmRandom.h"

using namespace qv;
using qvtest::CheckLayout;
using qvtest::RulesOf;
using qvtest::ToCheck;

namespace {

struct TPiece {
  int32_t Length, Width, Count;
  bool CanRotate;
};

// An engine on a manual clock (so the time-driven switches never fire by themselves).
struct TEngineFixture {
  std::shared_ptr<TManualEngineClock> Clock = std::make_shared<TManualEngineClock>();
  TEngine Engine;
  TEngineFixture(int32_t aLength, int32_t aWidth, const std::vector<TPiece>& aPieces) {
    Engine.SetClock(Clock);
    Engine.SetSheetLength(aLength);
    Engine.SetSheetWidth(aWidth);
    TRects rects;
    for (const TPiece& p : aPieces)
      rects.Add(p.Length, p.Width, p.Count, static_cast<int64_t>(p.Length) * p.Width, p.CanRotate, true);
    Engine.SetAvailableForms(rects);
  }
};

int32_t PlacedCount(const TEngine& aEngine) {
  return aEngine.BestCombination() ? aEngine.BestCombination()->Count() : 0;
}

}  // namespace

TEST(Engine, SinglePieceEqualToTheSheetIsPlacedWithoutWaste) {
  TEngineFixture f(1000, 500, {{1000, 500, 1, false}});
  int sheetComplete = 0, better = 0;
  f.Engine.OnSheetComplete = [&](TEngine*) { ++sheetComplete; };
  f.Engine.OnFoundBetter = [&](TEngine*) { ++better; };
  f.Engine.Start();
  ASSERT_NE(f.Engine.BestCombination(), nullptr);
  EXPECT_EQ(PlacedCount(f.Engine), 1);
  EXPECT_EQ(f.Engine.BestWasteField(), 0);
  EXPECT_EQ(f.Engine.BestWaste()->Count(), 0);
  EXPECT_EQ(sheetComplete, 1);
  EXPECT_EQ(better, 1);
}

TEST(Engine, ExactFitsEndWithoutWaste) {
  struct TCase {
    const char* Name;
    int32_t L, W;
    std::vector<TPiece> Pieces;
    int32_t MaxDepth;
    int32_t Placed;
  };
  const TCase cases[] = {
      {"two side by side", 1004, 500, {{502, 500, 2, false}}, kUnlimited, 2},
      {"2x2 grid, unlimited", 1000, 600, {{500, 300, 4, false}}, kUnlimited, 4},
      // A grid cut in two stages (one change of direction) is a two-stage layout.
      {"2x2 grid, two stages", 1000, 600, {{500, 300, 4, false}}, 1, 4},
      {"3x2 grid, two stages", 900, 600, {{300, 300, 6, true}}, 1, 6},
      {"rotation needed", 600, 1000, {{1000, 300, 2, true}}, kUnlimited, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineFixture f(c.L, c.W, c.Pieces);
    f.Engine.SetMaxCutDepth(c.MaxDepth);
    f.Engine.Start();
    ASSERT_NE(f.Engine.BestCombination(), nullptr);
    EXPECT_EQ(PlacedCount(f.Engine), c.Placed);
    EXPECT_EQ(f.Engine.BestWasteField(), 0);
    auto res = CheckLayout(c.L, c.W, ToCheck(*f.Engine.BestCombination()), RulesOf(f.Engine));
    EXPECT_TRUE(res.Ok) << res.Error;
  }
}

TEST(Engine, BothCutLengthsShorterThanTheSheetGiveNoLayout) {
  TEngineFixture f(2000, 1000, {{100, 100, 1, false}});
  f.Engine.SetMaxHorzCutLength(1500);
  f.Engine.SetMaxVertCutLength(800);
  std::vector<std::string> lines;
  SetEngineLogSink([&](TEngineLogLevel, const std::string& s) { lines.push_back(s); }, TEngineLogLevel::Info);
  int complete = 0;
  f.Engine.OnSheetComplete = [&](TEngine*) { ++complete; };
  f.Engine.Start();
  SetEngineLogSink(nullptr, TEngineLogLevel::Warning);
  EXPECT_EQ(f.Engine.BestCombination(), nullptr);
  EXPECT_EQ(complete, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Optimization of sheet 200x100 failed because both dimentions exceed the maximum cut length!");
}

// The engine's messages name the sheet by the stock item it is cut from (its own sheet
// lies inside the trims and is a kerf larger), in the unit the input was given in;
// without a stock item, by the engine's own sheet.
TEST(Engine, MessagesNameTheSheetInTheInputsUnit) {
  struct TCase {
    TLengthUnits Units;
    int32_t StockLength, StockWidth;
    const char* Sheet;
  };
  const TCase cases[] = {
      {luDefault, 0, 0, "200x100"},           {luCentimeters, 0, 0, "20x10"},
      {luMillimeters, 20100, 10080, "2010x1008"}, {luInches, 24384, 12192, "96x48"},
      {luCentimeters, 20120, 10080, "201.2x100.8"},
  };
  for (const TCase& c : cases) {
    TEngineFixture f(2000, 1000, {{100, 100, 1, false}});
    f.Engine.SetStockSize(c.StockLength, c.StockWidth);
    f.Engine.SetMaxHorzCutLength(1500);
    f.Engine.SetMaxVertCutLength(800);
    DomainServices().InputLengthUnits = c.Units;
    std::vector<std::string> lines;
    SetEngineLogSink([&](TEngineLogLevel, const std::string& s) { lines.push_back(s); }, TEngineLogLevel::Info);
    f.Engine.Start();
    SetEngineLogSink(nullptr, TEngineLogLevel::Warning);
    DomainServices().InputLengthUnits = luDefault;
    EXPECT_EQ(lines, std::vector<std::string>{std::string("Optimization of sheet ") + c.Sheet +
                                              " failed because both dimentions exceed the maximum cut length!"});
  }
}

// One sheet that cannot hold every piece: four pieces of 500 x 500 fill it without
// waste and weigh more than a small piece of a higher priority with three of them.
// Without priorities the four win; with them the small piece is placed first and
// kept, whatever the weight, and the search by weight (the genetic search's) does the
// same.
TEST(Engine, APieceOfAHigherPriorityIsNotLeftForPiecesOfALowerOne) {
  for (const TElementSelectionStrategy strategy : {essBySize, essByWeight}) {
    for (const bool priorities : {false, true}) {
      SCOPED_TRACE(std::string(strategy == essBySize ? "by size" : "by weight") +
                   (priorities ? ", priorities" : ", no priorities"));
      std::shared_ptr<TManualEngineClock> clock = std::make_shared<TManualEngineClock>();
      TEngine engine;
      engine.SetClock(clock);
      engine.SetSheetLength(1000);
      engine.SetSheetWidth(1000);
      engine.SetElementSelectionStrategy(strategy);
      TRects rects;
      rects.Add(500, 500, 4, 250000, true, true, priorities ? 1 : 0);
      rects.Add(150, 150, 1, 225000, true, true, priorities ? 10 : 0);
      engine.SetAvailableForms(rects);
      engine.Start();
      ASSERT_NE(engine.BestCombination(), nullptr);
      const TRectsOnPos& best = *engine.BestCombination();
      int32_t small = 0;
      for (int32_t i = 0; i < best.Count(); ++i) small += best[i].Length == 150 ? 1 : 0;
      EXPECT_EQ(small, priorities ? 1 : 0);
      EXPECT_EQ(best.Count(), 4);
      auto res = CheckLayout(1000, 1000, ToCheck(best), RulesOf(engine));
      EXPECT_TRUE(res.Ok) << res.Error;
    }
  }
}

// A layout to repair, given as the pieces of each record it holds: four normal pieces of
// 500 x 500 fill the sheet, and a high piece of 400 x 400 is left. The repair packs the
// high piece in rows with the pieces the sheet can still hold beside it, fills the rests
// (three normal pieces in all: the high one takes a quarter of the sheet) and reports that
// layout; with the left piece too large for the sheet, or none left of a higher priority,
// it reports nothing and the layout given stands.
TEST(Engine, ARepairTakesAPieceLeftInThePlaceOfLowerOnesOrReportsNothing) {
  struct TCase {
    const char* Name;
    int32_t LeftLength, LeftPriority;
    bool Repaired;
  };
  const TCase cases[] = {
      {"a high piece left that fits", 400, 10, true},
      {"a high piece left too large for the sheet", 1100, 10, false},
      {"a piece of the same priority left", 400, 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngine engine;
    engine.SetClock(std::make_shared<TManualEngineClock>());
    engine.SetSheetLength(1000);
    engine.SetSheetWidth(1000);
    TRects rects;
    rects.Add(500, 500, 4, 250000, true, true, 1);
    rects.Add(c.LeftLength, 400, 1, int64_t{c.LeftLength} * 400 * c.LeftPriority, true, true, c.LeftPriority);
    engine.SetAvailableForms(rects);
    engine.SetRepairLayout({4, 0});
    int better = 0;
    engine.OnFoundBetter = [&](TEngine*) { ++better; };
    engine.Start();
    if (!c.Repaired) {
      EXPECT_EQ(engine.BestCombination(), nullptr);
      EXPECT_EQ(better, 0);
      continue;
    }
    ASSERT_NE(engine.BestCombination(), nullptr);
    EXPECT_EQ(better, 1);
    const TRectsOnPos& best = *engine.BestCombination();
    int32_t high = 0;
    for (int32_t i = 0; i < best.Count(); ++i) high += best[i].Length == 400 ? 1 : 0;
    EXPECT_EQ(high, 1);
    EXPECT_EQ(best.Count(), 4);
    auto res = CheckLayout(1000, 1000, ToCheck(best), RulesOf(engine));
    EXPECT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(engine.CombinationCount(), 0);  // no search
  }
}

// A layout to repair given at its places: a piece of 600 x 1000 and one of 400 x 500 beside
// it leave a rest of 400 x 500. A piece left that the rest holds is laid there, whatever its
// priority (the layout's lowest too, or one priority alone), the layout's pieces kept where
// they lie; one that no rest holds leaves the layout as it stands.
TEST(Engine, ARepairAtItsPlacesLaysAPieceLeftIntoARestOfTheLayout) {
  struct TCase {
    const char* Name;
    int32_t LeftWidth, LeftPriority, KeptPriority;
    bool Filled;
  };
  const TCase cases[] = {
      {"the layout's lowest priority", 400, 1, 10, true},
      {"a priority above the layout's lowest", 400, 5, 10, true},
      {"one priority alone", 400, 1, 1, true},
      {"a piece that no rest holds", 600, 1, 10, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngine engine;
    engine.SetClock(std::make_shared<TManualEngineClock>());
    engine.SetSheetLength(1000);
    engine.SetSheetWidth(1000);
    TRects rects;
    rects.Add(600, 1000, 1, 600000 * int64_t{c.KeptPriority}, true, true, c.KeptPriority);
    rects.Add(400, 500, 1, 200000, true, true, 1);
    rects.Add(400, c.LeftWidth, 1, 400 * int64_t{c.LeftWidth} * c.LeftPriority, true, true, c.LeftPriority);
    engine.SetAvailableForms(rects);
    engine.SetRepairLayout({1, 1, 0});
    TRectsOnPos places;
    places.Add(0, 0, 600, 1000, 600000 * int64_t{c.KeptPriority});
    places.Add(600, 0, 400, 500, 200000);
    engine.SetRepairPlaces(places);
    int better = 0;
    engine.OnFoundBetter = [&](TEngine*) { ++better; };
    engine.Start();
    if (!c.Filled) {
      EXPECT_EQ(better, 0);
      continue;
    }
    EXPECT_EQ(better, 1);
    if (!engine.BestCombination()) {
      ADD_FAILURE() << "no layout reported";
      continue;
    }
    const TRectsOnPos& best = *engine.BestCombination();
    EXPECT_EQ(best.Count(), 3);
    bool wide = false, beside = false;
    for (int32_t i = 0; i < best.Count(); ++i) {
      wide |= best[i].X == 0 && best[i].Y == 0 && best[i].Length == 600 && best[i].Width == 1000;
      beside |= best[i].X == 600 && best[i].Y == 0 && best[i].Length == 400 && best[i].Width == 500;
    }
    EXPECT_TRUE(wide && beside);
    auto res = CheckLayout(1000, 1000, ToCheck(best), RulesOf(engine));
    EXPECT_TRUE(res.Ok) << res.Error;
  }
}

namespace {

// A sheet of 1000 x 1000 on a clock of the test's own.
void SetUpSquareSheet(TEngine& aEngine) {
  aEngine.SetClock(std::make_shared<TManualEngineClock>());
  aEngine.SetSheetLength(1000);
  aEngine.SetSheetWidth(1000);
}

// The best layout can be cut out, and its pieces and the rests reported with it tile the
// 1000 x 1000 sheet, none over another.
void ExpectCutOutAndTiled(const TEngine& aEngine) {
  ASSERT_NE(aEngine.BestCombination(), nullptr);
  ASSERT_NE(aEngine.BestWaste(), nullptr);
  const TRectsOnPos& best = *aEngine.BestCombination();
  auto res = CheckLayout(1000, 1000, ToCheck(best), RulesOf(aEngine));
  EXPECT_TRUE(res.Ok) << res.Error;
  std::vector<TRectOnPos> all;
  for (int32_t i = 0; i < best.Count(); ++i) all.push_back(best[i]);
  for (int32_t i = 0; i < aEngine.BestWaste()->Count(); ++i) all.push_back((*aEngine.BestWaste())[i]);
  int64_t area = 0;
  for (size_t a = 0; a < all.size(); ++a) {
    area += int64_t{all[a].Length} * all[a].Width;
    for (size_t b = 0; b < a; ++b)
      EXPECT_FALSE(all[a].X < all[b].X + all[b].Length && all[b].X < all[a].X + all[a].Length &&
                   all[a].Y < all[b].Y + all[b].Width && all[b].Y < all[a].Y + all[a].Width)
          << a << " over " << b;
  }
  EXPECT_EQ(area, 1000 * 1000);
}

}  // namespace

// The layout to repair comes with the rests it was cut out with: rests that fit it stand
// as they are (the layout is not divided again), so the fill lays the piece left into
// them; rests that meet a piece, each other or the sheet's edge are not taken, and the
// layout's own division gives its rests. Whichever, the layout reported can be cut out.
TEST(Engine, ARepairTakesTheRestsItIsGivenOnlyWhereTheyFitTheLayout) {
  struct TCase {
    const char* Name;
    std::vector<TRectOnPos> Rests;
    bool Filled;
  };
  const TCase cases[] = {
      {"the rests it was cut with", {{600, 500, 400, 500, 0}}, true},
      {"a rest over a piece", {{500, 500, 500, 500, 0}}, true},
      {"rests over one another", {{600, 500, 400, 500, 0}, {700, 600, 100, 100, 0}}, true},
      {"a rest beyond the sheet", {{600, 500, 400, 600, 0}}, true},
      {"a rest too small for the piece left", {{600, 500, 100, 100, 0}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngine engine;
    SetUpSquareSheet(engine);
    TRects rects;
    rects.Add(600, 1000, 1, 6000000, true, true, 10);
    rects.Add(400, 500, 1, 200000, true, true, 1);
    rects.Add(400, 400, 1, 160000, true, true, 1);
    engine.SetAvailableForms(rects);
    engine.SetRepairLayout({1, 1, 0});
    TRectsOnPos places, rests;
    places.Add(0, 0, 600, 1000, 6000000);
    places.Add(600, 0, 400, 500, 200000);
    for (const TRectOnPos& r : c.Rests) rests.Add(r.X, r.Y, r.Length, r.Width, r.Weight);
    engine.SetRepairPlaces(places, rests);
    int better = 0;
    engine.OnFoundBetter = [&](TEngine*) { ++better; };
    engine.Start();
    EXPECT_EQ(better, c.Filled ? 1 : 0);
    if (!c.Filled) continue;
    if (!engine.BestCombination()) {
      ADD_FAILURE() << "no layout reported";
      continue;
    }
    EXPECT_EQ(engine.BestCombination()->Count(), 3);
    ExpectCutOutAndTiled(engine);
  }
}

// A repair puts a piece left of a higher priority where a lower piece of the layout lay
// (the layout's own rests with the lower pieces taken out, no division of the pieces
// kept): the 600 x 1000 piece and a 400 x 500 piece of priority 10 stay, the 400 x 500
// piece of priority 1 gives its place to the one of priority 10 left, whether the lower
// piece lies at the sheet's edge or between the others; the layout is cut out and its
// rests and pieces tile the sheet.
TEST(Engine, ARepairLaysAHigherPieceLeftWhereALowerOneLay) {
  for (const bool lowerFirst : {false, true}) {
    SCOPED_TRACE(lowerFirst);
    TEngine engine;
    SetUpSquareSheet(engine);
    TRects rects;
    rects.Add(600, 1000, 1, 6000000, true, true, 10);
    rects.Add(400, 500, 2, 2000000, true, true, 10);
    rects.Add(400, 500, 1, 200000, true, true, 1);
    engine.SetAvailableForms(rects);
    engine.SetRepairLayout({1, 1, 1});
    TRectsOnPos places;
    places.Add(0, 0, 600, 1000, 6000000);
    places.Add(600, lowerFirst ? 500 : 0, 400, 500, 2000000);
    places.Add(600, lowerFirst ? 0 : 500, 400, 500, 200000);
    engine.SetRepairPlaces(places);
    engine.Start();
    ASSERT_NE(engine.BestCombination(), nullptr);
    const TRectsOnPos& best = *engine.BestCombination();
    int higher = 0, lower = 0;
    for (int32_t i = 0; i < best.Count(); ++i) {
      higher += best[i].Weight == 2000000;
      lower += best[i].Weight == 200000;
    }
    EXPECT_EQ(higher, 2);
    EXPECT_EQ(lower, 0);
    ExpectCutOutAndTiled(engine);
  }
}

// A search cancelled at its first layout (as the haste's greedy searches are) still lays
// the pieces left into the rests of that layout, and reports the filled layout last. The
// first layout under priorities packs rows: the critical 600 x 600 piece and one normal
// 300 x 300 piece beside it in the first row, three in the second, and the room below the
// normal piece of the first row stays empty; it holds one more.
TEST(Engine, ASearchCancelledAtItsFirstLayoutFillsItsRests) {
  std::shared_ptr<TManualEngineClock> clock = std::make_shared<TManualEngineClock>();
  TEngine engine;
  engine.SetClock(clock);
  engine.SetSheetLength(1000);
  engine.SetSheetWidth(1000);
  TRects rects;
  rects.Add(600, 600, 1, 360000, true, true, 100);
  rects.Add(300, 300, 20, 90000, true, true, 1);
  engine.SetAvailableForms(rects);
  std::vector<int32_t> reported;
  engine.OnFoundBetter = [&](TEngine* aEngine) {
    reported.push_back(aEngine->BestCombination()->Count());
    aEngine->Cancel();
  };
  engine.Start();
  ASSERT_NE(engine.BestCombination(), nullptr);
  const TRectsOnPos& best = *engine.BestCombination();
  int32_t critical = 0;
  for (int32_t i = 0; i < best.Count(); ++i) critical += best[i].Length == 600 ? 1 : 0;
  EXPECT_EQ(critical, 1);
  EXPECT_GE(best.Count(), 6);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), best.Count());
  auto res = CheckLayout(1000, 1000, ToCheck(best), RulesOf(engine));
  EXPECT_TRUE(res.Ok) << res.Error;
}

TEST(Engine, NoPieceFitsGivesNoLayout) {
  TEngineFixture f(100, 100, {{200, 50, 1, false}});
  f.Engine.Start();
  EXPECT_EQ(f.Engine.BestCombination(), nullptr);
}

namespace {

// Many small kinds: a search that does not end by itself within a test's time.
std::vector<TPiece> ManyKinds(int aKinds, uint32_t aSeed) {
  vm::RandSeed(aSeed);
  std::vector<TPiece> v;
  for (int i = 0; i < aKinds; ++i)
    v.push_back({static_cast<int32_t>(50 + vm::Random(400)), static_cast<int32_t>(50 + vm::Random(300)),
                 1 + vm::Random(3), true});
  return v;
}

}  // namespace

TEST(Engine, CutRulesDecideWhatIsPlaced) {
  struct TCase {
    const char* Name;
    int32_t L, W;
    std::vector<TPiece> Pieces;
    int32_t MinCut, Allowance, MaxDepth;
    TCutDirection FirstCut;
    int32_t Placed;
  };
  const TCase cases[] = {
      // A rest of 4 behind a 96 long piece is thinner than the minimum cut.
      {"rest below the minimum cut", 100, 50, {{96, 50, 1, false}}, 10, 0, kUnlimited, cdAny, 0},
      {"rest within the edge allowance", 100, 50, {{96, 50, 1, false}}, 10, 5, kUnlimited, cdAny, 1},
      {"rest at the minimum cut", 100, 50, {{90, 50, 1, false}}, 10, 0, kUnlimited, cdAny, 1},
      // No change of direction: only lengthwise strips of full length.
      {"no change, first cut across, full-length pieces", 200, 100, {{200, 50, 2, false}}, 0, 0, 0, cdHorizontal, 2},
      {"no change, first cut across, half-length pieces", 200, 100, {{100, 100, 2, false}}, 0, 0, 0, cdHorizontal, 0},
      {"no change, first cut lengthwise, half-length pieces", 200, 100, {{100, 100, 2, false}}, 0, 0, 0, cdVertical, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineFixture f(c.L, c.W, c.Pieces);
    f.Engine.SetMinCutSize(c.MinCut);
    f.Engine.SetMaxCutSizeAtRightEdge(c.Allowance);
    f.Engine.SetMaxCutSizeAtBottomEdge(c.Allowance);
    f.Engine.SetMaxCutDepth(c.MaxDepth);
    f.Engine.SetFirstCutDirection(c.FirstCut);
    f.Engine.Start();
    EXPECT_EQ(PlacedCount(f.Engine), c.Placed);
    if (f.Engine.BestCombination()) {
      auto res = CheckLayout(c.L, c.W, ToCheck(*f.Engine.BestCombination()), RulesOf(f.Engine));
      EXPECT_TRUE(res.Ok) << res.Error;
    }
  }
}

TEST(Engine, StripsByLengthSpanTheSheetLength) {
  TEngineFixture f(1000, 600, {{300, 200, 3, false}, {400, 250, 2, false}});
  f.Engine.SetStripCutting(scByLength);
  std::vector<std::string> lines;
  SetEngineLogSink([&](TEngineLogLevel, const std::string& s) { lines.push_back(s); }, TEngineLogLevel::Debug);
  f.Engine.SetMaxCombinationCount(200);
  f.Engine.Start();
  SetEngineLogSink(nullptr, TEngineLogLevel::Warning);
  ASSERT_NE(f.Engine.BestCombination(), nullptr);
  // The first region at (0, 0) spans the sheet length and is as wide as its first piece.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Starting optimization of sheet 1000x600");
  EXPECT_EQ(lines[1].rfind(" STEP2: pos: [0, 0], size: [1000 x ", 0), 0u) << lines[1];
  auto res = CheckLayout(1000, 600, ToCheck(*f.Engine.BestCombination()), RulesOf(f.Engine));
  EXPECT_TRUE(res.Ok) << res.Error;
}

TEST(Engine, DefaultsAndProperties) {
  TEngine e;
  EXPECT_EQ(e.MaxCutDepth(), kUnlimited);
  EXPECT_EQ(e.FirstStepTries(), kUnlimited);
  EXPECT_EQ(e.FirstDirection(), frm_ByWidth);
  EXPECT_EQ(e.SecondDirection(), frm_ByLength);
  EXPECT_TRUE(e.DoPredict());
  EXPECT_TRUE(e.DoFirstFullFit());
  EXPECT_FALSE(e.FastMethod());
  EXPECT_EQ(e.FastMethodSwitchLimit(), 10);
  e.SetFastMethodSwitchLimit(10);
  EXPECT_EQ(e.FastMethodSwitchLimitDays(), 10.0L / 86400.0L);
  EXPECT_EQ(e.FastMethodSwitchLimit(), 10);
  // Mirrored settings reach the divider.
  e.SetMaxCutDepth(3);
  e.SetMinCutSize(12);
  EXPECT_EQ(e.Divider().theMaxCutDepth, 3);
  EXPECT_EQ(e.Divider().theMinCutSize, 12);
}

TEST(Engine, StepsCountTheTopLevelCandidates) {
  const std::vector<TPiece> five = {{100, 90, 1, false}, {90, 80, 1, false}, {80, 70, 1, false},
                                    {70, 60, 1, false},  {60, 50, 1, false}};
  for (bool fast : {false, true}) {
    TEngineFixture f(1000, 1000, five);
    f.Engine.SetFirstStepTries(2);
    f.Engine.SetFastMethod(fast);
    std::vector<int32_t> progress;
    f.Engine.OnProgress = [&](TEngine* e) { progress.push_back(e->CurrentStep()); };
    f.Engine.Start();
    EXPECT_EQ(f.Engine.Steps(), fast ? 2 : 4);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), f.Engine.Steps());
  }
}

TEST(Engine, ResetForgetsTheRunAndRestoresDefaults) {
  TEngineFixture f(1000, 500, {{400, 300, 2, true}});
  f.Engine.SetMaxCutDepth(2);
  f.Engine.SetStep1Tries(3);
  f.Engine.SetDoEqualAndMoreEqual(true);
  f.Engine.Start();
  ASSERT_NE(f.Engine.BestCombination(), nullptr);
  f.Engine.Reset();
  EXPECT_EQ(f.Engine.BestCombination(), nullptr);
  EXPECT_EQ(f.Engine.BestWaste(), nullptr);
  EXPECT_EQ(f.Engine.AvailableForms(), nullptr);
  EXPECT_EQ(f.Engine.MaxCutDepth(), kUnlimited);
  EXPECT_EQ(f.Engine.Step1Tries(), 1);
  EXPECT_TRUE(f.Engine.DoEqualAndMoreEqual());  // not a default of SetDefaults
  EXPECT_EQ(f.Engine.Divider().theMaxCutDepth, kUnlimited);
}

TEST(Engine, SecondStartChecksAgainstTheSameRules) {
  // The divider forgets its rules after a run; the engine gives them back at Start.
  TEngineFixture f(1000, 600, {{500, 300, 4, false}});
  f.Engine.SetMaxCutDepth(1);
  f.Engine.SetMinCutSize(20);
  std::vector<int32_t> depths;
  f.Engine.OnFoundBetter = [&](TEngine* e) {
    depths.push_back(e->Divider().theMaxCutDepth);
    depths.push_back(e->Divider().theMinCutSize);
  };
  f.Engine.Start();
  EXPECT_EQ(f.Engine.Divider().theMaxCutDepth, kUnlimited);  // cleared at the end of the run
  f.Engine.Start();
  EXPECT_EQ(PlacedCount(f.Engine), 4);
  const std::vector<int32_t> expected = {1, 20, 1, 20};
  EXPECT_EQ(depths, expected);
}

TEST(Engine, LayoutBudgetStopsTheSearch) {
  TEngineFixture f(2800, 2070, ManyKinds(30, 5));
  f.Engine.SetMaxCombinationCount(100);
  f.Engine.Start();
  EXPECT_GT(f.Engine.CombinationCount(), 100);
  EXPECT_LE(f.Engine.CombinationCount(), 101 + 30);
  ASSERT_NE(f.Engine.BestCombination(), nullptr);
}

TEST(Engine, CancelFromTheSearchThreadEndsTheRun) {
  TEngineFixture f(2800, 2070, ManyKinds(60, 7));
  int better = 0;
  f.Engine.OnFoundBetter = [&](TEngine* e) {
    ++better;
    e->Cancel();
  };
  int complete = 0;
  f.Engine.OnSheetComplete = [&](TEngine*) { ++complete; };
  f.Engine.Start();
  EXPECT_EQ(better, 1);
  EXPECT_EQ(complete, 1);
  EXPECT_NE(f.Engine.BestCombination(), nullptr);  // the best so far stays
}

TEST(Engine, CancelFromAnotherThread) {
  TEngineFixture f(2800, 2070, ManyKinds(100, 9));
  std::atomic<bool> found{false};
  f.Engine.OnFoundBetter = [&](TEngine*) { found = true; };
  std::thread canceller([&] {
    while (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.Engine.Cancel();
  });
  f.Engine.Start();
  canceller.join();
  EXPECT_TRUE(f.Engine.Cancelled());
  EXPECT_NE(f.Engine.BestCombination(), nullptr);
}

TEST(Engine, PauseFiresReadyForSuspendOnce) {
  TEngineFixture f(2800, 2070, ManyKinds(20, 11));
  f.Engine.SetMaxCombinationCount(500);
  int ready = 0;
  bool paused = false;
  f.Engine.OnFoundBetter = [&](TEngine* e) {
    if (!paused) e->Pause();
    paused = true;
  };
  f.Engine.OnReadyForSuspend = [&](TEngine*) { ++ready; };
  f.Engine.Start();
  EXPECT_EQ(ready, 1);
}

TEST(Engine, TimeSwitchesNarrowTheSearchWithoutImprovement) {
  // The clock only moves inside the suspend callback, so each switch fires at a known step.
  TEngineFixture f(2800, 2070, ManyKinds(40, 13));
  f.Engine.SetStep1Tries(4);
  f.Engine.SetStep2Tries(4);
  f.Engine.SetMaxCombinationCount(20000);
  std::vector<std::tuple<int, int, bool, bool>> seen;
  int rounds = 0;
  f.Engine.OnFoundBetter = [&](TEngine* e) {
    if (rounds == 0) e->Pause();
  };
  f.Engine.OnReadyForSuspend = [&](TEngine* e) {
    seen.emplace_back(e->CurrentStep1Tries(), e->CurrentStep2Tries(), e->CurrentFastMethod(),
                      e->CurrentVeryFastMethod());
    if (++rounds < 6) {
      f.Clock->AdvanceSeconds(11);
      e->Pause();
    } else {
      e->Cancel();
    }
  };
  f.Engine.Start();
  ASSERT_EQ(seen.size(), 6u);
  // Each entry is the state before the switch rule of that step ran.
  const std::vector<std::tuple<int, int, bool, bool>> expected = {
      {4, 4, false, false},  // first pause
      {2, 2, false, false},  // halved after 11 s
      {1, 1, false, false},  // halved again
      {1, 1, true, false},   // tries at 1: the fast method starts
      {1, 1, true, true},    // and then the very fast method
      {1, 1, true, true},
  };
  EXPECT_EQ(seen, expected);
}

TEST(Engine, MemoStaysWithinItsCap) {
  TEngineFixture f(2800, 2070, ManyKinds(30, 17));
  f.Engine.SetMaxCombinationCount(2000);
  size_t during = 0;
  f.Engine.OnFoundBetter = [&](TEngine* e) { during = std::max(during, e->HistoryCount()); };
  f.Engine.Start();
  EXPECT_GT(during, 0u);
  EXPECT_LE(during, TEngine::kHistoryLimit);
  EXPECT_EQ(f.Engine.HistoryCount(), 0u);  // emptied at the end of the run
}

TEST(Engine, TracesOfTheSearch) {
  // A rest narrower than every piece left is closed as waste at once.
  TEngineFixture f(100, 50, {{90, 50, 1, false}});
  std::vector<std::string> lines;
  SetEngineLogSink([&](TEngineLogLevel, const std::string& s) { lines.push_back(s); }, TEngineLogLevel::Debug);
  f.Engine.Start();
  SetEngineLogSink(nullptr, TEngineLogLevel::Warning);
  const std::vector<std::string> expected = {
      "Starting optimization of sheet 100x50",
      // With default settings the first region is the whole sheet.
      " STEP2: pos: [0, 0], size: [100 x 50], best=[90 x 50]",
      "STEP2: NOTHING ON RIGHT, Waste: 500",
      " STEP2: POPING Waste: 500",
      " STEP2: READY Waste: 500 at 1",
      "Found better at 1",
      "Optimization of sheet 100x50 finished!",
  };
  EXPECT_EQ(lines, expected);
}

TEST(Engine, RunsAreRepeatable) {
  // Same pieces, same settings, a clock that stands still: the same layouts in the
  // same order, also when the engine is reused.
  auto run = [](TEngine& aEngine) {
    std::vector<uint32_t> layouts;
    aEngine.OnFoundBetter = [&](TEngine* e) { layouts.push_back(e->BestCombination()->GetCRC(0)); };
    aEngine.Start();
    return layouts;
  };
  TEngineFixture a(1400, 1035, ManyKinds(40, 21));
  a.Engine.SetMaxCombinationCount(3000);
  a.Engine.SetStep1Tries(2);
  const std::vector<uint32_t> first = run(a.Engine);
  TEngineFixture b(1400, 1035, ManyKinds(40, 21));
  b.Engine.SetMaxCombinationCount(3000);
  b.Engine.SetStep1Tries(2);
  EXPECT_EQ(run(b.Engine), first);
  EXPECT_EQ(run(b.Engine), first);
  EXPECT_GT(first.size(), 1u);
}

TEST(Engine, ShortHorizontalCutStartsWithCutsAcross) {
  // The sheet is longer than the saw's horizontal cut, so it is first cut across into
  // parts the saw can cut along: the first region is bounded by vertical cuts, and a
  // required first cut along the length costs the only level there is.
  struct TCase {
    TCutDirection FirstCut;
    int32_t Placed;
  };
  for (const TCase& c : {TCase{cdVertical, 2}, TCase{cdAny, 2}, TCase{cdHorizontal, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.FirstCut));
    TEngineFixture f(200, 100, {{100, 100, 2, false}});
    f.Engine.SetMaxHorzCutLength(150);
    f.Engine.SetMaxCutDepth(0);
    f.Engine.SetFirstCutDirection(c.FirstCut);
    f.Engine.Start();
    EXPECT_EQ(PlacedCount(f.Engine), c.Placed);
    if (f.Engine.BestCombination()) {
      auto res = CheckLayout(200, 100, ToCheck(*f.Engine.BestCombination()), RulesOf(f.Engine));
      EXPECT_TRUE(res.Ok) << res.Error;
    }
  }
}

// Short stock under priorities, on seeded jobs of three priorities and a small layout
// budget (the search cut short, as under the fast method): no piece is left that a rest
// of the best layout holds, and every layout is one the saw can cut.
TEST(Engine, UnderPrioritiesNoPieceIsLeftThatARestHolds) {
  int32_t filled = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    vm::RandSeed(seed);
    std::shared_ptr<TManualEngineClock> clock = std::make_shared<TManualEngineClock>();
    TEngine engine;
    engine.SetClock(clock);
    engine.SetSheetLength(1204);
    engine.SetSheetWidth(804);
    engine.SetElementSelectionStrategy(seed % 2 ? essBySize : essByWeight);
    engine.SetMaxCombinationCount(seed % 3 == 0 ? 1 : 50);
    TRects rects;
    for (int k = 0; k < 12; ++k) {
      const int32_t l = 100 + vm::Random(400), w = 60 + vm::Random(260);
      const int32_t priority = k < 3 ? 100 : k < 7 ? 10 : 1;
      rects.Add(l, w, 1 + vm::Random(4), int64_t{l} * w, true, true, priority);
    }
    engine.SetAvailableForms(rects);
    engine.Start();
    ASSERT_NE(engine.BestCombination(), nullptr);
    const TRectsOnPos& best = *engine.BestCombination();
    auto res = CheckLayout(1204, 804, ToCheck(best), RulesOf(engine));
    EXPECT_TRUE(res.Ok) << res.Error;
    std::vector<int32_t> left;
    for (int32_t i = 0; i < rects.Count(); ++i) left.push_back(rects.GetItem(i)->Count);
    for (int32_t j = 0; j < best.Count(); ++j)
      for (int32_t i = 0; i < rects.Count(); ++i) {
        const TEnRect& r = *rects.GetItem(i);
        if (left[static_cast<size_t>(i)] > 0 && r.Weight == best[j].Weight &&
            ((r.Length == best[j].Length && r.Width == best[j].Width) ||
             (r.Length == best[j].Width && r.Width == best[j].Length))) {
          --left[static_cast<size_t>(i)];
          break;
        }
      }
    ASSERT_NE(engine.BestWaste(), nullptr);
    const TRectsOnPos& waste = *engine.BestWaste();
    for (int32_t i = 0; i < rects.Count(); ++i) {
      if (left[static_cast<size_t>(i)] == 0) continue;
      const TEnRect& r = *rects.GetItem(i);
      for (int32_t j = 0; j < waste.Count(); ++j) {
        const TRectOnPos& m = waste[j];
        const bool holds = (r.Length <= m.Length && r.Width <= m.Width) || (r.Width <= m.Length && r.Length <= m.Width);
        EXPECT_FALSE(holds) << "piece " << r.Length << "x" << r.Width << " left beside the rest at " << m.X << ","
                            << m.Y << " " << m.Length << "x" << m.Width;
      }
    }
    filled += best.Count();
  }
  EXPECT_GT(filled, 0);
}

// Laid out in rows only, without a search, a sheet takes the pieces a packing in rows
// holds: 120 strips of 5-8 mm (in tenths, kerf included) one to a row, and 440 equal
// small pieces 44 to a row, each layout one the saw can cut under a minimum cut of 3 mm.
TEST(Engine, RowLayoutsOnlyPlaceManyNarrowOrEqualPiecesWithoutASearch) {
  struct TCase {
    const char* Name;
    std::vector<TPiece> Pieces;
    int32_t Placed;
  };
  std::vector<TPiece> strips;
  for (int32_t k = 0; k < 12; ++k) strips.push_back({27030 - 70 * k, 50 + 10 * (k % 4), 10, true});
  const std::vector<TCase> cases = {{"narrow strips", strips, 120}, {"equal pieces", {{630, 430, 440, true}}, 440}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineFixture fx(27770, 20470, c.Pieces);
    fx.Engine.SetClock(std::make_shared<qvtest::TSteppingClock>());
    fx.Engine.SetMinCutSize(30);
    fx.Engine.SetRowLayoutsOnly(true);
    fx.Engine.Start();
    EXPECT_EQ(PlacedCount(fx.Engine), c.Placed);
    ASSERT_NE(fx.Engine.BestCombination(), nullptr);
    ASSERT_NE(fx.Engine.BestWaste(), nullptr);
    EXPECT_EQ(fx.Engine.BestWaste()->GetField() + fx.Engine.BestCombination()->GetField(), int64_t{27770} * 20470);
    auto res = CheckLayout(27770, 20470, ToCheck(*fx.Engine.BestCombination()), RulesOf(fx.Engine));
    EXPECT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(fx.Engine.CombinationCount(), 0);
  }
}

// Strips narrower than the saw's narrowest cut (13.4 mm with the kerf, the cut 34.4 mm) on
// a sheet with larger pieces, laid out in rows only: each row of strips side by side, or a
// strip beside a larger piece, leaves no line the divider may cut, so the strips are
// stacked in slots of their rows; every piece is placed in a layout the divider cuts out.
// (The layout checker of these tests, stricter than the divider about a part narrower
// than the narrowest cut, refuses it.)
TEST(Engine, RowLayoutsOnlyStackStripsNarrowerThanTheNarrowestCut) {
  TEngineFixture fx(27856, 20556, {{22044, 5844, 3, true}, {5664, 5244, 3, true}, {5044, 1444, 5, true}, {2944, 134, 30, true}});
  fx.Engine.SetClock(std::make_shared<qvtest::TSteppingClock>());
  fx.Engine.SetMinCutSize(344);
  fx.Engine.SetTrimmedEdgeRests(343, 343);
  fx.Engine.SetMaxCutDepth(4);
  fx.Engine.SetRowLayoutsOnly(true);
  fx.Engine.Start();
  EXPECT_EQ(PlacedCount(fx.Engine), 41);
  ASSERT_NE(fx.Engine.BestWaste(), nullptr);
  EXPECT_EQ(fx.Engine.BestWaste()->GetField() + fx.Engine.BestCombination()->GetField(), int64_t{27856} * 20556);
}

namespace {

// A simple packing in rows, as a user checking a plan might try one: shelves along the
// length or the width, the pieces of a higher priority first, within one by height or by
// area; each piece into the first row that takes it flat or standing (in the order it
// prefers), else a new row below. True when some such packing holds every piece.
struct TRowCheckPiece {
  int32_t Length, Width, Priority;
};

// aMixed: also the packings by the height alone, whatever the priority.
bool SomeRowsHold(int32_t aLength, int32_t aWidth, std::vector<TRowCheckPiece> aPieces, bool aMixed = false) {
  for (const bool alongWidth : {false, true})
    for (const int order : {0, 1, 2})
      for (const bool standing : {false, true}) {
        if (order == 2 && !aMixed) continue;
        const bool byArea = order == 1;
        const int32_t along = alongWidth ? aWidth : aLength, across = alongWidth ? aLength : aWidth;
        struct TSides {
          int32_t Along[2], Across[2];
          int32_t Priority;
          int64_t Area;
        };
        std::vector<TSides> items;
        for (const TRowCheckPiece& p : aPieces) {
          const int32_t a = alongWidth ? p.Width : p.Length, c = alongWidth ? p.Length : p.Width;
          TSides s{{a, c}, {c, a}, p.Priority, int64_t{p.Length} * p.Width};
          if ((s.Across[0] > s.Across[1]) != standing) {
            std::swap(s.Along[0], s.Along[1]);
            std::swap(s.Across[0], s.Across[1]);
          }
          items.push_back(s);
        }
        std::stable_sort(items.begin(), items.end(), [&](const TSides& x, const TSides& y) {
          if (x.Priority != y.Priority && order != 2) return x.Priority > y.Priority;
          return byArea ? x.Area > y.Area : x.Across[0] > y.Across[0];
        });
        std::vector<std::pair<int32_t, int32_t>> rows;  // height, used length
        int32_t used = 0;
        bool all = true;
        for (const TSides& s : items) {
          bool placed = false;
          for (auto& [height, length] : rows) {
            for (int k = 0; k < 2 && !placed; ++k)
              if (s.Across[k] <= height && length + s.Along[k] <= along) {
                length += s.Along[k];
                placed = true;
              }
            if (placed) break;
          }
          for (int k = 0; k < 2 && !placed; ++k)
            if (used + s.Across[k] <= across && s.Along[k] <= along) {
              rows.push_back({s.Across[k], s.Along[k]});
              used += s.Across[k];
              placed = true;
            }
          if (!placed) {
            all = false;
            break;
          }
        }
        if (all) return true;
      }
  return false;
}

// No piece left of aRects beside the layout aBest of a sheet aLength x aWidth that carries
// lower pieces, or only higher ones, fits (aCopies of it at once) in rows with the laid
// pieces of its priority or higher (aMixed: rows by height whatever the priority too).
void ExpectNoLeftPieceFitsRowsBeside(const TRects& aRects, const TRectsOnPos& aBest, int32_t aLength, int32_t aWidth,
                                     std::initializer_list<int> aCopies, bool aMixed) {
  std::vector<int32_t> left;
  std::vector<TRowCheckPiece> laid;
  for (int32_t i = 0; i < aRects.Count(); ++i) left.push_back(aRects.GetItem(i)->Count);
  for (int32_t j = 0; j < aBest.Count(); ++j)
    for (int32_t i = 0; i < aRects.Count(); ++i) {
      const TEnRect& r = *aRects.GetItem(i);
      if ((r.Length == aBest[j].Length && r.Width == aBest[j].Width) ||
          (r.Length == aBest[j].Width && r.Width == aBest[j].Length)) {
        --left[static_cast<size_t>(i)];
        laid.push_back({r.Length, r.Width, r.Priority});
        break;
      }
    }
  for (int32_t i = 0; i < aRects.Count(); ++i) {
    if (left[static_cast<size_t>(i)] <= 0) continue;
    const TEnRect& r = *aRects.GetItem(i);
    std::vector<TRowCheckPiece> keep;
    for (const TRowCheckPiece& p : laid)
      if (p.Priority >= r.Priority) keep.push_back(p);
    // Only a sheet that carries lower pieces, or only higher ones, owes the piece room.
    const bool lower = keep.size() < laid.size();
    const bool higherOnly = std::all_of(laid.begin(), laid.end(), [&](auto& p) { return p.Priority > r.Priority; });
    if (!lower && !higherOnly) continue;
    for (const int copies : aCopies) {
      if (copies > left[static_cast<size_t>(i)]) break;
      std::vector<TRowCheckPiece> with = keep;
      for (int c = 0; c < copies; ++c) with.push_back({r.Length, r.Width, r.Priority});
      EXPECT_FALSE(SomeRowsHold(aLength, aWidth, with, aMixed))
          << copies << " pieces " << r.Length << "x" << r.Width << " of priority " << r.Priority
          << " are left where rows of the " << keep.size() << " pieces of its priority or higher take them";
    }
  }
}

}  // namespace

// Hundreds of small pieces of three priorities on a sheet that holds a third of the
// critical ones, laid out in rows only (the haste) and by a search cut short at its first
// layouts: no piece is left where rows of the sheet's pieces of its priority or higher,
// with it, would fit (first-fit rows by the height or the area of a piece, with its
// orientation chosen row by row, placed one more critical piece than the plain packings
// in rows), and the layout can be cut.
TEST(Engine, PrioritiesHoldOnSheetsOfHundredsOfSmallPieces) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    for (const bool rowsOnly : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (rowsOnly ? ", rows only" : ", search"));
      vm::RandSeed(seed);
      TEngine engine;
      engine.SetClock(std::make_shared<TManualEngineClock>());
      const int32_t length = 2776, width = 2046;
      engine.SetSheetLength(length);
      engine.SetSheetWidth(width);
      engine.SetRowLayoutsOnly(rowsOnly);
      engine.SetMaxCombinationCount(20);
      TRects rects;
      std::vector<TRowCheckPiece> kinds;
      for (int k = 0; k < 18;) {
        const int32_t l = 60 + vm::Random(340), w = 60 + vm::Random(240);
        // Distinct sizes, so that each piece laid names its kind.
        if (std::any_of(kinds.begin(), kinds.end(), [&](const TRowCheckPiece& p) {
              return (p.Length == l && p.Width == w) || (p.Length == w && p.Width == l);
            }))
          continue;
        const int32_t priority = k < 8 ? 100 : k < 12 ? 10 : 1;
        kinds.push_back({l, w, priority});
        rects.Add(l, w, 20 + vm::Random(40), int64_t{l} * w, true, true, priority);
        ++k;
      }
      engine.SetAvailableForms(rects);
      engine.Start();
      ASSERT_NE(engine.BestCombination(), nullptr);
      const TRectsOnPos& best = *engine.BestCombination();
      auto res = CheckLayout(length, width, ToCheck(best), RulesOf(engine));
      EXPECT_TRUE(res.Ok) << res.Error;
      ExpectNoLeftPieceFitsRowsBeside(rects, best, length, width, {1}, false);
    }
  }
}

// A sheet of the pieces of a job whose stock runs out: seven hundred small pieces of five
// priorities on it, a hundred copies of a piece left that rows of them hold beside the
// others, once they are packed by their height rather than priority by priority. The
// copies go in by the dozen, within the repair's steps.
TEST(Engine, PrioritiesHoldOnSheetsOfHundredsOfSmallPiecesInMixedRows) {
  struct TKind {
    int32_t Length, Width, Count, Priority;
  };
  const TKind kinds[] = {{38, 74, 172, 50},  {33, 46, 168, 5},   {101, 103, 86, 1}, {155, 61, 60, 10},
                         {122, 25, 155, 10}, {120, 68, 155, 100}, {97, 78, 90, 1},   {107, 104, 142, 10},
                         {146, 118, 107, 5}, {126, 25, 202, 1},   {90, 37, 95, 100}, {123, 118, 107, 100},
                         {145, 75, 172, 1},  {113, 84, 86, 10},   {135, 50, 52, 1},  {157, 58, 206, 1},
                         {48, 88, 64, 10},   {128, 92, 142, 50},  {68, 34, 253, 1},  {143, 41, 95, 100}};
  // The sizes with their kerf, as the algorithm gives them.
  const int32_t kerf = 4, length = 2780 + kerf, width = 2050 + kerf;
  for (const bool rowsOnly : {true, false}) {
    SCOPED_TRACE(rowsOnly ? "rows only" : "search");
    TEngine engine;
    engine.SetClock(std::make_shared<TManualEngineClock>());
    engine.SetSheetLength(length);
    engine.SetSheetWidth(width);
    engine.SetRowLayoutsOnly(rowsOnly);
    engine.SetMaxCombinationCount(20);
    TRects rects;
    for (const TKind& k : kinds)
      rects.Add(k.Length + kerf, k.Width + kerf, k.Count, int64_t{k.Length} * k.Width, true, true, k.Priority);
    engine.SetAvailableForms(rects);
    engine.Start();
    ASSERT_NE(engine.BestCombination(), nullptr);
    const TRectsOnPos& best = *engine.BestCombination();
    auto res = CheckLayout(length, width, ToCheck(best), RulesOf(engine));
    EXPECT_TRUE(res.Ok) << res.Error;
    // Ten copies of a left piece at once: a sheet that owes room to one owes it to the
    // tenth too where its rows hold them.
    ExpectNoLeftPieceFitsRowsBeside(rects, best, length, width, {1, 10}, true);
  }
}

namespace {

// The faults of aLayout at the sheet's right and bottom edges, in the engine's frame (each
// piece holds its kerf): a piece with nothing beside it up to an edge leaves there either
// nothing, no more than the edge's allowance, or at least the narrowest strip the saw
// cuts; anything between would need a cut that runs off the sheet.
std::vector<std::string> EdgeStripFaults(const TRectsOnPos& aLayout, int32_t aLength, int32_t aWidth, int32_t aMinCut,
                                         int32_t aRightAllowance, int32_t aBottomAllowance) {
  std::vector<std::string> faults;
  for (int32_t i = 0; i < aLayout.Count(); ++i) {
    const TRectOnPos& p = aLayout[i];
    bool besideRight = false, besideBelow = false;
    for (int32_t j = 0; j < aLayout.Count(); ++j) {
      const TRectOnPos& q = aLayout[j];
      if (j == i) continue;
      besideRight = besideRight || (q.X >= p.X + p.Length && q.Y < p.Y + p.Width && p.Y < q.Y + q.Width);
      besideBelow = besideBelow || (q.Y >= p.Y + p.Width && q.X < p.X + p.Length && p.X < q.X + q.Length);
    }
    const int32_t right = aLength - (p.X + p.Length), below = aWidth - (p.Y + p.Width);
    const auto narrow = [&](int32_t aStrip, int32_t aAllowance) { return aStrip > aAllowance && aStrip < aMinCut; };
    const std::string at = std::to_string(p.Length) + "x" + std::to_string(p.Width) + " at " + std::to_string(p.X) +
                           "," + std::to_string(p.Y);
    if (!besideRight && narrow(right, aRightAllowance))
      faults.push_back(at + " leaves " + std::to_string(right) + " before the right edge");
    if (!besideBelow && narrow(below, aBottomAllowance))
      faults.push_back(at + " leaves " + std::to_string(below) + " before the bottom edge");
  }
  return faults;
}

}  // namespace

// Short stock under priorities: the layouts built for the priorities (rows, the repair in
// rows, the fill of rests and corners) and the search's leave no strip before the sheet's
// edges that the saw cannot cut, on a board with a narrowest strip, a board with the kerf
// alone and a bar, in rows only and with a short search. Where the edge is trimmed with
// the layout, or edge cuts are allowed, the same strips are fine and the higher pieces
// that leave them are cut.
TEST(Engine, UnderPrioritiesNoLayoutLeavesAStripTheSawCannotCutBeforeAnEdge) {
  enum TEdge { eBare, eTrimmed, eEdgeCuts };
  struct TCase {
    const char* Name;
    int32_t Length, Width, Kerf, MinCut;
    TEdge Edge;
    std::vector<TPiece> Higher, Lower;
    int32_t HigherPlaced;  // -1: not checked
  };
  // In tenths of a millimetre, kerf included: 1250 x 620 mm with kerf 4.4 and a narrowest
  // strip of 20 mm, whose 1200 x 600 piece leaves 15.6 mm; 1000 x 600 mm with kerf 3.2,
  // where two pieces side by side and two above each other leave 2 mm; a 6000 mm bar with
  // kerf 3, where four pieces leave 1 mm.
  const std::vector<TPiece> plinth{{12044, 6044, 2, false}}, offcutLower{{3044, 2044, 12, true}};
  const std::vector<TPiece> quarters{{5006, 3006, 4, false}}, boardLower{{2032, 1032, 30, true}};
  const std::vector<TPiece> bars{{15005, 430, 4, false}}, barLower{{5030, 430, 12, false}};
  const std::vector<TCase> cases = {
      {"offcut, narrowest strip", 12544, 6244, 44, 244, eBare, plinth, offcutLower, 0},
      {"offcut, trimmed", 12544, 6244, 44, 244, eTrimmed, plinth, offcutLower, 1},
      {"board, kerf", 10032, 6032, 32, 32, eBare, quarters, boardLower, 1},
      {"board, trimmed", 10032, 6032, 32, 32, eTrimmed, quarters, boardLower, 4},
      {"board, edge cuts", 10032, 6032, 32, 32, eEdgeCuts, quarters, boardLower, 4},
      {"bar, kerf", 60030, 430, 30, 30, eBare, bars, barLower, 3},
      {"bar, trimmed", 60030, 430, 30, 30, eTrimmed, bars, barLower, 4},
  };
  for (const TCase& c : cases)
    for (const bool rowsOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (rowsOnly ? ", rows only" : ", search"));
      TEngine engine;
      engine.SetClock(std::make_shared<TManualEngineClock>());
      engine.SetSheetLength(c.Length);
      engine.SetSheetWidth(c.Width);
      engine.SetMinCutSize(c.MinCut);
      const int32_t edgeCut = c.Edge == eEdgeCuts ? c.Kerf : 0, trimmed = c.Edge == eTrimmed ? c.MinCut - 1 : 0;
      engine.SetMaxCutSizeAtRightEdge(edgeCut);
      engine.SetMaxCutSizeAtBottomEdge(edgeCut);
      const bool bar = c.Higher[0].Width == c.Width;  // a bar has no rest across it
      engine.SetTrimmedEdgeRests(trimmed, bar ? 0 : trimmed);
      engine.SetRowLayoutsOnly(rowsOnly);
      engine.SetMaxCombinationCount(20);
      TRects rects;
      for (const bool higher : {true, false})
        for (const TPiece& p : higher ? c.Higher : c.Lower)
          rects.Add(p.Length, p.Width, p.Count, int64_t{p.Length} * p.Width, p.CanRotate, true, higher ? 10 : 1);
      engine.SetAvailableForms(rects);
      engine.Start();
      ASSERT_NE(engine.BestCombination(), nullptr);
      const TRectsOnPos& best = *engine.BestCombination();
      EXPECT_EQ(EdgeStripFaults(best, c.Length, c.Width, c.MinCut, std::max(edgeCut, trimmed),
                                bar ? edgeCut : std::max(edgeCut, trimmed)),
                std::vector<std::string>{});
      // The checker knows no trimmed edge: it takes the trim's allowance everywhere.
      qvtest::TCheckRules rules = RulesOf(engine);
      rules.MaxCutSizeAtRightEdge = std::max(edgeCut, trimmed);
      rules.MaxCutSizeAtBottomEdge = bar ? edgeCut : std::max(edgeCut, trimmed);
      auto res = CheckLayout(c.Length, c.Width, ToCheck(best), rules);
      EXPECT_TRUE(res.Ok) << res.Error;
      int32_t higher = 0;
      for (int32_t j = 0; j < best.Count(); ++j) higher += best[j].Length == c.Higher[0].Length ? 1 : 0;
      if (c.HigherPlaced >= 0) {
        EXPECT_EQ(higher, c.HigherPlaced);
      }
    }
}

// A sheet cut in strips no longer than half its length (a maximum cut length), with a
// narrowest strip of 30 and edge allowances of 4 and 3: each strip of the search takes two
// standing large pieces and a column of small ones, 1322 long, so its second strip ends 5
// before the sheet's right edge, a strip the saw cannot cut there. The search's own
// layouts keep the rule of the sheet's edges too: each is taken only where the divider's
// rests do. The search then places seven pieces within its budget, and six when cancelled
// at its first layout.
TEST(Engine, ASearchLayoutThatLeavesAStripTheSawCannotCutBeforeAnEdgeIsNotTaken) {
  for (const bool firstLayout : {false, true}) {
    SCOPED_TRACE(firstLayout ? "cancelled at the first layout" : "the whole budget");
    TEngine engine;
    engine.SetClock(std::make_shared<TManualEngineClock>());
    engine.SetSheetLength(2649);
    engine.SetSheetWidth(1320);
    engine.SetMinCutSize(30);
    engine.SetMaxCutSizeAtRightEdge(4);
    engine.SetMaxCutSizeAtBottomEdge(3);
    engine.SetMaxHorzCutLength(1324);
    engine.SetMaxCombinationCount(100);
    engine.SetElementSelectionStrategy(essByWeight);
    TRects rects;
    rects.Add(482, 152, 3, 482 * 152, true, true);
    rects.Add(1171, 585, 4, 1171 * 585, true, true);
    engine.SetAvailableForms(rects);
    std::vector<std::string> faults;
    engine.OnFoundBetter = [&](TEngine* aEngine) {
      for (const std::string& f : EdgeStripFaults(*aEngine->BestCombination(), 2649, 1320, 30, 4, 3))
        faults.push_back(f);
      if (firstLayout) aEngine->Cancel();
    };
    engine.Start();
    EXPECT_EQ(faults, std::vector<std::string>{});
    ASSERT_NE(engine.BestCombination(), nullptr);
    EXPECT_EQ(PlacedCount(engine), firstLayout ? 6 : 7);
    auto res = CheckLayout(2649, 1320, ToCheck(*engine.BestCombination()), RulesOf(engine));
    EXPECT_TRUE(res.Ok) << res.Error;
  }
}

// A search cancelled at its first layout under priorities (as the haste's): the priority
// repair packs the critical pieces in columns, the second one 774 across with two large
// pieces and a small one of 760 below them. The strip of 14 beside that small piece is
// narrower than the saw cuts (26), so the rows whose every rest keeps the search's rule
// hold two of the small pieces; the looser rows, tried after that strict packing was
// taken, leave the strip to the divider, which cuts it off with the rest before the
// sheet's edge: seven critical pieces.
TEST(Engine, ThePriorityRepairTriesItsLooserRowsAfterAStrictPackingWasTaken) {
  TEngine engine;
  engine.SetClock(std::make_shared<TManualEngineClock>());
  engine.SetSheetLength(1681);
  engine.SetSheetWidth(2121);
  engine.SetMinCutSize(26);
  TRects rects;
  rects.Add(204, 760, 4, 204 * 760, true, true, 100);
  rects.Add(1672, 702, 4, 1672 * 702, true, true, 10);
  rects.Add(774, 880, 4, 774 * 880, true, true, 100);
  engine.SetAvailableForms(rects);
  engine.OnFoundBetter = [](TEngine* aEngine) { aEngine->Cancel(); };
  engine.Start();
  ASSERT_NE(engine.BestCombination(), nullptr);
  const TRectsOnPos& best = *engine.BestCombination();
  int32_t critical = 0;
  for (int32_t j = 0; j < best.Count(); ++j) critical += best[j].Length == 1672 || best[j].Width == 1672 ? 0 : 1;
  EXPECT_EQ(critical, 7);
  auto res = CheckLayout(1681, 2121, ToCheck(best), RulesOf(engine));
  EXPECT_TRUE(res.Ok) << res.Error;
}

// Two long strips of 1990 x 463 and three blocks of 915 x 821 on a sheet of 2007 x 1717,
// none of them turning. The fast search by weight (the genetic search's) lays the two
// strips, the heaviest pieces, and nothing fits beside them; plain rows, the highest first,
// hold the three blocks, more weight, and leave both strips. With pieces of several sizes
// such rows replace the search's layout only where they hold every piece: more weight on
// this sheet would leave the pieces that only a sheet this long takes for the next ones.
TEST(Engine, PlainRowsThatLeavePiecesOfAnotherSizeDoNotReplaceTheSearchsLayout) {
  TEngine engine;
  engine.SetClock(std::make_shared<TManualEngineClock>());
  engine.SetSheetLength(2007);
  engine.SetSheetWidth(1717);
  engine.SetElementSelectionStrategy(essByWeight);
  engine.SetFastMethod(true);
  engine.SetMaxCombinationCount(200);
  TRects rects;
  rects.Add(1990, 463, 2, 1990 * 463, false, true);
  rects.Add(915, 821, 3, 915 * 821, false, true);
  engine.SetAvailableForms(rects);
  engine.Start();
  ASSERT_NE(engine.BestCombination(), nullptr);
  const TRectsOnPos& best = *engine.BestCombination();
  int32_t strips = 0;
  for (int32_t j = 0; j < best.Count(); ++j) strips += best[j].Length == 1990 ? 1 : 0;
  EXPECT_EQ(strips, 2);
}
