// The engine end to end: exact fits, kerf, cut rules, control, and the layout
// checker over every layout reported on seeded random instances.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EngineLog.h"
#include "EngineTestUtil.h"
#include "uEngine.h"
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
            "Optimization of sheet 2000x1000 failed because both dimentions exceed the maximum cut length!");
}

TEST(Engine, NoPieceFitsGivesNoLayout) {
  TEngineFixture f(100, 100, {{200, 50, 1, false}});
  f.Engine.Start();
  EXPECT_EQ(f.Engine.BestCombination(), nullptr);
}
