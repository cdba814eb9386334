// Every layout the engine reports on seeded random instances passes the
// independent layout checker: inside the sheet, no overlap, a guillotine cut tree
// within the cut rules; and its waste tiles the rest of the sheet.
#include <gtest/gtest.h>

#include "EngineTestUtil.h"
#include "uEngine.h"
#include "uVmRandom.h"

using namespace qv;
using namespace qvtest;

namespace {

struct TRuleSet {
  const char* Name;
  int32_t MinCut;
  int32_t Allowance;
  int32_t MaxDepth;
  TCutDirection FirstCut;
  TStripCutting Strip;
  bool HorzLimit;  // the horizontal cut shorter than the sheet
  bool Weighted;   // choose pieces by weight
  bool BigToSmall;
};

// Test names and messages show a rule set by its name (its raw bytes would hold
// a pointer, different from run to run).
void PrintTo(const TRuleSet& aRules, std::ostream* aOut) { *aOut << aRules.Name; }

class EngineProperty : public ::testing::TestWithParam<TRuleSet> {};

void RunInstance(const TRuleSet& aRules, uint32_t aSeed) {
  vm::RandSeed(aSeed);
  const int32_t L = 400 + vm::Random(2000);
  const int32_t W = 300 + vm::Random(1500);
  const int kinds = 1 + vm::Random(7);
  TRects rects;
  const int32_t minSide = std::max(aRules.MinCut, 20);
  for (int k = 0; k < kinds; ++k) {
    int32_t l = minSide + vm::Random(L / 2);
    int32_t w = minSide + vm::Random(W / 2);
    rects.Add(l, w, 1 + vm::Random(4), 1 + vm::Random(3) * static_cast<int64_t>(l) * w, vm::Random(2) == 1, true);
  }
  auto clock = std::make_shared<TManualEngineClock>();
  TEngine e;
  e.SetClock(clock);
  e.SetSheetLength(L);
  e.SetSheetWidth(W);
  e.SetAvailableForms(rects);
  e.SetMinCutSize(aRules.MinCut);
  e.SetMaxCutSizeAtRightEdge(aRules.Allowance);
  e.SetMaxCutSizeAtBottomEdge(aRules.Allowance);
  e.SetMaxCutDepth(aRules.MaxDepth);
  e.SetFirstCutDirection(aRules.FirstCut);
  e.SetStripCutting(aRules.Strip);
  if (aRules.HorzLimit) e.SetMaxHorzCutLength(L * 2 / 3);
  e.SetElementSelectionStrategy(aRules.Weighted ? essByWeight : essBySize);
  e.SetOnlyBigToSmall(aRules.BigToSmall);
  e.SetStep1Tries(2);
  e.SetStep2Tries(2);
  e.SetMaxCombinationCount(2000);
  const TCheckRules rules = RulesOf(e);
  int reported = 0;
  e.OnFoundBetter = [&](TEngine* aEngine) {
    ++reported;
    const TRectsOnPos& best = *aEngine->BestCombination();
    SCOPED_TRACE(testing::Message() << "seed " << aSeed << ", sheet " << L << " x " << W << ", layout " << reported);
    auto res = CheckLayout(L, W, ToCheck(best), rules);
    EXPECT_TRUE(res.Ok) << res.Error;
    const TRectsOnPos& waste = *aEngine->BestWaste();
    auto wres = CheckWaste(L, W, ToCheck(best), ToCheck(waste), 0);
    EXPECT_TRUE(wres.Ok) << wres.Error;
    EXPECT_EQ(best.GetField() + waste.GetField(), static_cast<int64_t>(L) * W);
    // Placed plus rest is what was asked for (big-to-small drops the pieces larger
    // than the one just placed from the subtree altogether).
    if (!aRules.BigToSmall) {
      EXPECT_EQ(best.GetField() + best.Rest().GetField(), rects.GetField());
    }
  };
  e.Start();
  EXPECT_LE(e.CombinationCount(), 2001 + 64);
}

}  // namespace

TEST(EnginePropertyRules, PrintByName) {
  EXPECT_EQ(::testing::PrintToString(TRuleSet{"two stages", 0, 0, 1, cdAny, scNone, false, false, false}),
            "two stages");
}

TEST_P(EngineProperty, EveryReportedLayoutPassesTheChecker) {
  for (uint32_t seed = 1; seed <= 25; ++seed) RunInstance(GetParam(), seed * 7919u);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EngineProperty,
    ::testing::Values(TRuleSet{"free", 0, 0, kUnlimited, cdAny, scNone, false, false, false},
                      TRuleSet{"min cut", 30, 0, kUnlimited, cdAny, scNone, false, false, false},
                      TRuleSet{"min cut with allowance", 30, 4, kUnlimited, cdAny, scNone, false, false, false},
                      TRuleSet{"two stages", 0, 0, 1, cdAny, scNone, false, false, false},
                      TRuleSet{"three stages, first cut horizontal", 0, 0, 2, cdHorizontal, scNone, false, false, false},
                      TRuleSet{"first cut vertical", 0, 0, kUnlimited, cdVertical, scNone, false, false, false},
                      TRuleSet{"strips by length", 0, 0, kUnlimited, cdAny, scByLength, false, false, false},
                      TRuleSet{"strips by width", 0, 0, 2, cdAny, scByWidth, false, false, false},
                      TRuleSet{"short horizontal cut", 0, 0, kUnlimited, cdAny, scNone, true, false, false},
                      TRuleSet{"by weight", 10, 0, 3, cdAny, scNone, false, true, false},
                      TRuleSet{"big to small", 0, 0, kUnlimited, cdAny, scNone, false, false, true}),
    [](const testing::TestParamInfo<TRuleSet>& aInfo) {
      std::string s = aInfo.param.Name;
      for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });
