/*
 * Checks TTryConfig, a set of optimizer settings, and TTryConfigs, the list that owns such sets.
 * The tests fix default values and key text, the flags Diff returns for changed settings, and the
 * list's rules for names, indexes and copying. Static benchmark time is shared by the profiles, so
 * the fixture sets it again before each test. The last test runs AddBuiltInTryConfigs on a list
 * that is not empty and compares the result with a table.
 */
#include <gtest/gtest.h>

#include "uTryConfig.h"

using namespace qv;

namespace {

class TryConfig : public ::testing::Test {
 protected:
  // Without this, the 4321 ms that DynMethodSwitchIsClamped leaves behind would carry over into
  // whichever test runs next.
  void SetUp() override { TTryConfig::SetCpuBenchmarkMs(300); }
};

}  // namespace

TEST_F(TryConfig, DefaultsAndKey) {
  TTryConfig c("Fast");
  EXPECT_EQ(c.GetName(), "Fast");
  EXPECT_TRUE(c.GetActive());
  // 175 is 128 + 32 + 15, so bits 0 to 3, 5 and 7 are set.
  EXPECT_EQ(c.GetOptimizationLevels().Bits(), 175);
  EXPECT_EQ(c.GetFirstStepTries(), 2147483647);
  // The name does not appear in the key. The levels 175 stand ninth and the first step tries
  // 2147483647 twenty-fifth, so a new or moved field breaks this text.
  EXPECT_EQ(c.GetKey(), "5000;0;5;0;0;0;0;0;175;300;1;80;1;0;0;20;0;5;10;1;15;3;1;2;2147483647;1;0;5");
}

TEST_F(TryConfig, DynMethodSwitchIsClamped) {
  struct Case {
    int64_t Ms;
    Extended Seconds;
  };
  // 250 ms is raised to 0.3 s, 12000 ms is cut to 10 s, and 4321 ms passes through as 4.321 s. The
  // comparison is exact, hence the L suffix on the fractions.
  for (const Case& c : {Case{250, 0.3L}, Case{12000, 10}, Case{4321, 4.321L}}) {
    TTryConfig::SetCpuBenchmarkMs(c.Ms);
    EXPECT_EQ(TTryConfig::CalcDynMethodSwitch(), c.Seconds) << c.Ms;
  }
}

TEST_F(TryConfig, GeneticSizesByLevel) {
  const int32_t populations[] = {20, 50, 80, 140, 200};
  const int32_t individuals[] = {15, 20, 25, 30, 40};
  TTryConfig c;
  for (int level = 0; level <= 4; ++level) {
    c.SetAiLevel(level);
    EXPECT_EQ(c.GetGaPopulations(), populations[level]);
    EXPECT_EQ(c.GetGaIndividuals(), individuals[level]);
  }
  // The setter accepts a level outside 0 to 4; the size getters are what throw.
  for (int level : {-1, 5}) {
    c.SetAiLevel(level);
    EXPECT_THROW(c.GetGaPopulations(), vm::Exception);
    EXPECT_THROW(c.GetGaIndividuals(), vm::Exception);
  }
}

TEST_F(TryConfig, Diff) {
  TTryConfig a("A");
  TTryConfig b("B");
  b.SetActive(false);
  EXPECT_TRUE(a.Diff(b).Empty()) << "name and active flag do not count";

  b.SetMaxCombs(1);  // both flags off: still a difference
  EXPECT_EQ(a.Diff(b), TTryConfigDiffs{ptdMaxCombs});

  TTryConfig c;
  // Half a microsecond is within the tolerance of Diff; the further millisecond added below is
  // not.
  c.SetDynMethodSwitch(c.GetDynMethodSwitch() + 0.0000005L);
  EXPECT_TRUE(a.Diff(c).Empty());
  c.SetDynMethodSwitch(c.GetDynMethodSwitch() + 0.001L);
  EXPECT_EQ(a.Diff(c), TTryConfigDiffs{ptdDynMethodSwitch});

  TTryConfig d;
  d.SetRandomTries(99);  // only read for the random order
  EXPECT_TRUE(a.Diff(d).Empty());
  // The threshold is reported under the sheet order flag, while the 99 random tries set above
  // still add nothing.
  d.SetSwitchSheetOrderThreshold(1);
  EXPECT_EQ(a.Diff(d), TTryConfigDiffs{ptdSheetOrder});

  TTryConfig e;
  e.SetAiLevel(2);
  EXPECT_TRUE(a.Diff(e).Empty()) << "the AI level counts only with olAI";
  TOptimizationLevels levels = e.GetOptimizationLevels();
  e.SetOptimizationLevels(levels.Include(olAI));
  EXPECT_EQ(a.Diff(e), (TTryConfigDiffs{ptdOptimizationLevels, ptdAI}));

  TTryConfig f;
  f.SetAdaptiveDepth(9);
  EXPECT_EQ(a.Diff(f), TTryConfigDiffs{ptdAdaptiveDepth});
}

TEST_F(TryConfig, ListOwnsItsProfiles) {
  TTryConfigs list;
  EXPECT_EQ(list.Add("A"), 0);
  EXPECT_EQ(list.Add("B"), 1);
  EXPECT_EQ(list.Add("A"), 0) << "no second profile of the same name";
  TTryConfig own("A");
  EXPECT_EQ(list.AddTry(own), 2) << "AddTry always appends";
  // The list stores an object of its own, so the caller's profile may go out of scope.
  EXPECT_NE(list.GetItem(2), &own);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindByName("B"), list.GetItem(1));
  EXPECT_EQ(list.FindByName("b"), nullptr);
  EXPECT_THROW(list.GetItem(3), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);

  list.GetItem(0)->SetActive(false);
  EXPECT_EQ(list.GetActiveCount(), 2);
  // Active indexes skip inactive profiles: with entry 0 switched off, active item 0 is list entry
  // 1. An active index past the end gives null, whereas GetItem throws.
  EXPECT_EQ(list.GetActiveItem(0), list.GetItem(1));
  EXPECT_EQ(list.GetActiveItem(2), nullptr);

  TTryConfigs copy(list);
  // Copying the list copies its profiles, so the original keeps 5000.
  copy.GetItem(1)->SetMaxCombs(1);
  EXPECT_EQ(list.GetItem(1)->GetMaxCombs(), 5000);

  list.SetItem(0, std::make_unique<TTryConfig>("C"));
  EXPECT_EQ(list.GetItem(0)->GetName(), "C");
  EXPECT_THROW(list.SetItem(0, nullptr), EListError);
  list.Delete(0);
  EXPECT_EQ(list.GetItem(0)->GetName(), "B");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(TryConfig, BuiltInProfiles) {
  TTryConfigs list;
  list.Add("to be replaced");
  AddBuiltInTryConfigs(list);
  ASSERT_EQ(list.Count(), 11);
  EXPECT_EQ(list.IndexOf("to be replaced"), -1);
  struct Row {
    const char* Name;
    uint16_t Levels;
    TSheetOrder Order;
    int32_t MaxPaneTime;
    bool MaxPaneTimeOn;
    int32_t NextStepTries;
  };
  // The levels follow a pattern: the equal rows add 32 to their counterparts (143 to 175, 128 to
  // 160) and the fast rows add 16 (143 to 159).
  const Row rows[] = {
      {"from-small", 143, soFromSmall, 5, false, 1},         {"from-big", 143, soFromLarge, 5, false, 1},
      {"equal-from-small", 175, soFromSmall, 5, false, 1},   {"equal-from-big", 175, soFromLarge, 5, false, 1},
      {"fast-from-small", 159, soFromSmall, 5, false, 1},    {"fast-from-big", 159, soFromLarge, 5, false, 1},
      {"slow-from-small", 128, soFromSmall, 1, true, 2},     {"slow-from-big", 128, soFromLarge, 1, true, 2},
      {"equal-slow-from-small", 160, soFromSmall, 1, true, 2}, {"equal-slow-from-big", 160, soFromLarge, 1, true, 2},
  };
  for (int i = 0; i < 10; ++i) {
    const TTryConfig& c = *list.GetItem(i);
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(c.GetName(), rows[i].Name);
    EXPECT_FALSE(c.GetActive());
    EXPECT_EQ(c.GetOptimizationLevels().Bits(), rows[i].Levels);
    EXPECT_EQ(c.GetSheetOrder(), rows[i].Order);
    EXPECT_EQ(c.GetMaxPaneTime(), rows[i].MaxPaneTime);
    EXPECT_EQ(c.GetMaxPaneTimeOn(), rows[i].MaxPaneTimeOn);
    EXPECT_EQ(c.GetNextStepTries(), rows[i].NextStepTries);
    EXPECT_EQ(c.GetMaxCombs(), 5000000);
    EXPECT_FALSE(c.GetMaxCombsOn());
    EXPECT_EQ(c.GetFirstStepTries(), 2147483647);
    EXPECT_TRUE(c.GetAdaptiveSheetOrderChangeOn());
  }
  const TTryConfig& ai = *list.GetItem(10);
  EXPECT_EQ(ai.GetName(), "ai");
  EXPECT_TRUE(ai.GetActive());
  EXPECT_EQ(list.GetActiveCount(), 1);
  EXPECT_EQ(ai.GetOptimizationLevels().Bits(), 256);
  // Against the default key three fields differ: the ninth is 256 instead of 175, the twentieth 0
  // instead of 1, and the twenty-fifth 3 instead of 2147483647.
  EXPECT_EQ(ai.GetKey(), "5000;0;5;0;0;0;0;0;256;300;1;80;1;0;0;20;0;5;10;0;15;3;1;2;3;1;0;5");
}
