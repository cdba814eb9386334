// Every bar layout the linear algorithm reports can be cut: checked by the separate bar
// check (outlines rebuilt from position, turn and flip) over a table of slanted jobs and
// seeded random ones.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "BarCheck.h"
#include "LinearFixture.h"
#include "uSettingsBase.h"

namespace qv {
namespace {

using testing::RunBar;
using testing::TBar;

TAllowedTransformations BarPlanRights(bool aTurn, bool aFlip) {
  TAllowedTransformations t;
  if (aTurn) t.Include(CanRotate);
  if (aFlip) t.Include(CanMirror);
  return t;
}

// Runs the bar and checks every layout reported; the number of pieces of the best one.
int CheckedBarRun(TBar& aBar, const std::string& aCase) {
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.Configure(aBar.Sheet, aBar.Profile, aBar.Pieces);
  int placed = 0;
  algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    placed = a->UsedSheet().UsedFormats().Count();
    TUsedSheet& used = a->UsedSheet();
    a->CalculateCuts(used, used.Cuts(), cdAny);
    for (const std::string& fault : barcheck::CheckBarPlan(used)) ADD_FAILURE() << aCase << ": " << fault;
  });
  algorithm.Run();
  return placed;
}

// The check itself: it finds what a saw cannot cut.
TEST(BarCheck, FindsWhatASawCannotCut) {
  barcheck::TBarCheckFrame frame{60000, 680, 30, 0, 0};
  const Extended deg = 3.14159265358979323846264338327950288L / 180;
  using Items = std::vector<barcheck::TBarCheckItem>;
  // Two pieces sharing a 45-degree cut with the kerf between them.
  const int64_t kerf45 = 43;  // 30 / cos 45, rounded up
  EXPECT_TRUE(barcheck::CheckBar(frame,
                                 Items{{680 + kerf45, 5000, 45 * deg, 45 * deg},
                                       {4320 + 2 * kerf45, 5000, -45 * deg, -45 * deg}},
                                 {})
                  .empty());
  // The same without the kerf, and overlapping.
  EXPECT_FALSE(
      barcheck::CheckBar(frame, Items{{680, 5000, 45 * deg, 45 * deg}, {4320 + 20, 5000, -45 * deg, -45 * deg}}, {})
          .empty());
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{0, 5000, 0, 0}, {4000, 5000, 0, 0}}, {}).empty());
  // A slanted cut that runs through the piece beside it.
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{0, 5000, 0, 0}, {5030, 10000, 87 * deg, 0}}, {}).empty());
  // Two end cuts that cross within the width, and a piece without an outline.
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{680, 1000, 45 * deg, 45 * deg}}, {}).empty());
  // Off the bar, and into a trim's cut.
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{59000, 1001, 0, 0}}, {}).empty());
  frame.TrimLeft = 100;
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{110, 1000, 0, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{130, 1000, 0, 0}}, {}).empty());
  // A rest over a piece.
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{130, 1000, 0, 0}}, Items{{1000, 5000, 0, 0}}).empty());
  // Without edge cuts the blade of a slanted first cut stays on the bar, as the last
  // cut's does; a square end at the bar's start needs no cut.
  frame.TrimLeft = 0;
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{0, 5000, -45 * deg, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{kerf45, 5000, -45 * deg, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{0, 5000, 0, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{55000, 5000, 0, 0}}, {}).empty());
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{54980, 5000, 0, 0}}, {}).empty());
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{54980, 5000, 0, 45 * deg}}, {}).empty());
  // With edge cuts the blade of a last cut may leave the bar, but a slanted first cut's
  // line runs across the whole width and lies on the bar, its kerf too.
  frame.EdgeCuts = true;
  EXPECT_FALSE(barcheck::CheckBar(frame, Items{{0, 5000, -45 * deg, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{kerf45, 5000, -45 * deg, 0}}, {}).empty());
  EXPECT_TRUE(barcheck::CheckBar(frame, Items{{54980, 5000, 0, 45 * deg}}, {}).empty());
}

// Pieces whose end angles give no outline are left; the others are laid out, and every
// layout can be cut.
TEST(BarPlan, PiecesWithoutAnOutlineAreLeftAndTheRestIsLaidOut) {
  struct TCase {
    const char* Name;
    uint32_t Length;
    Extended Left, Right;
  };
  const TCase cases[] = {{"87 degrees on 1000 mm", 10000, 87, 0},
                         {"45/45 on 100 mm", 1000, 45, 45},
                         {"89.9 degrees", 10000, 89.9L, 0},
                         {"-60/60 on 100 mm", 1000, -60, 60}};
  for (const TCase& c : cases) {
    TBar bar(60000, 680, 30);
    bar.Piece(5000, 2);
    bar.Piece(c.Length, 1, c.Left, c.Right);
    EXPECT_EQ(CheckedBarRun(bar, c.Name), 2) << c.Name;
  }
}

// Without edge cuts the blade of every cut stays on the bar, at its end as at its start:
// the last piece leaves room for its end cut's kerf, and a first piece with a slanted
// left end starts behind its cut's kerf. With edge cuts the blade of the last cut may
// leave the bar; a slanted first cut's line and kerf lie on it all the same.
TEST(BarPlan, WithoutEdgeCutsTheBladeStaysOnTheBarAtBothEnds) {
  struct TCase {
    const char* Name;
    uint32_t Bar;
    Extended Left;
    bool EdgeCuts;
    int Placed;
  };
  const TCase cases[] = {
      {"square, 1 mm to spare", 4010, 0, false, 0},          {"square, 1 mm to spare, edge cuts", 4010, 0, true, 1},
      {"square, the kerf to spare", 4030, 0, false, 1},      {"slanted start, 4 mm to spare", 4040, -45, false, 0},
      {"slanted start, edge cuts", 4040, -45, true, 0},      {"slanted start, both kerfs to spare", 4073, -45, false, 1},
      {"slanted start, edge cuts, its kerf to spare", 4043, -45, true, 1},
  };
  for (const TCase& c : cases) {
    TBar bar(c.Bar, 400, 30);
    bar.Material->SetAllowEdgeCuts(c.EdgeCuts);
    bar.Piece(4000, 1, c.Left, 0, BarPlanRights(false, false));
    EXPECT_EQ(CheckedBarRun(bar, c.Name), c.Placed) << c.Name;
  }
}

// A table of slanted jobs: mitred frames, short pieces, steep ends, turn and flip
// rights, trims and kerfs.
TEST(BarPlan, SlantedJobsCanBeCut) {
  struct TJob {
    const char* Name;
    uint32_t Bar, Width, Kerf, TrimLeft, TrimRight;
    bool EdgeCuts;
    struct TPiece {
      uint32_t Length;
      int Count;
      Extended Left, Right;
      bool Turn, Flip;
    };
    std::vector<TPiece> Pieces;
  };
  const std::vector<TJob> jobs = {
      {"window frame", 60000, 680, 30, 0, 0, false, {{12000, 4, 45, 45, true, true}, {8000, 4, 45, 45, true, true}}},
      {"frame, turn only", 60000, 680, 30, 0, 0, false, {{7000, 9, 45, 45, true, false}}},
      {"frame, flip only", 60000, 680, 30, 0, 0, false, {{7000, 9, 45, 45, false, true}}},
      {"frame, fixed", 60000, 680, 30, 0, 0, false, {{7000, 9, 45, 45, false, false}}},
      {"steep ends", 60000, 400, 40, 0, 0, false, {{20000, 2, 80, -80, true, true}, {6000, 3, 75, 0, true, false}}},
      {"short mitres", 30000, 200, 20, 0, 0, false, {{450, 12, 45, 45, true, true}, {300, 6, 30, -30, false, true}}},
      {"trims", 60000, 680, 30, 150, 200, false, {{9000, 5, 45, 0, true, true}, {3000, 4, -30, 60, true, false}}},
      {"trims, edge cuts", 60000, 680, 30, 150, 200, true, {{9000, 5, 45, 0, true, true}, {3000, 4, -30, 60, true, false}}},
      {"no kerf", 24000, 500, 0, 0, 0, false, {{2500, 6, 60, 60, true, true}, {1200, 5, 15, -15, false, false}}},
      {"parallelograms", 40000, 600, 25, 100, 0, false, {{3000, 6, 60, -60, true, false}, {2000, 4, -45, 45, false, true}}},
  };
  for (const TJob& job : jobs) {
    TBar bar(job.Bar, job.Width, job.Kerf);
    bar.Trims(job.TrimLeft, job.TrimRight);
    bar.Material->SetAllowEdgeCuts(job.EdgeCuts);
    bar.Material->SetMinLongerRecycleSize(3000);
    bar.Material->SetPrefLongerRecycleSize(6000);
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(2000);
    for (const TJob::TPiece& p : job.Pieces)
      bar.Piece(p.Length, p.Count, p.Left, p.Right, BarPlanRights(p.Turn, p.Flip));
    EXPECT_GT(CheckedBarRun(bar, job.Name), 0) << job.Name;
  }
}

// Seeded random jobs: angles up to the limits, short pieces on wide bars, mixed turn and
// flip rights, trims, kerfs, narrowest strips, edge cuts, rests and profiles.
TEST(BarPlan, RandomSlantedJobsCanBeCut) {
  const Extended angles[] = {0, 0, 0, 15, -15, 30, -30, 45, 45, -45, 60, -60, 75, -80, 85, -87, 89, -89.5L};
  const TOptimizationLevels levels[] = {{}, {olAdaptive}, {olEqualAndMoreEqual, olAdaptive}, {olAI}};
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    std::mt19937 generator(seed);
    const auto Random = [&](int aRange) { return static_cast<int>(generator() % static_cast<unsigned>(aRange)); };
    for (int round = 0; round < 40; ++round) {
      const uint32_t width = 100 + static_cast<uint32_t>(Random(900));
      TBar bar(10000 + static_cast<uint32_t>(Random(60000)), width, static_cast<uint32_t>(Random(50)));
      bar.Device->SetMinCutWidth(static_cast<uint32_t>(Random(3) == 0 ? Random(30) : 0));
      bar.Device->SetEdgingCuts(Random(2) ? ecOptimal : ecVerticalFirst);
      bar.Material->SetAllowEdgeCuts(Random(3) == 0);
      bar.Material->SetMinLongerRecycleSize(static_cast<uint32_t>(Random(5000)));
      bar.Material->SetPrefLongerRecycleSize(5000);
      if (Random(2)) bar.Trims(static_cast<uint32_t>(Random(300)), static_cast<uint32_t>(Random(300)));
      bar.Profile.SetOptimizationLevels(levels[Random(4)]);
      bar.Profile.SetNextStepTries(2 + Random(4));
      bar.Profile.SetMaxCombsOn(true);
      bar.Profile.SetMaxCombs(300);
      constexpr int kAngles = static_cast<int>(sizeof(angles) / sizeof(angles[0]));
      for (int f = 0, n = 1 + Random(6); f < n; ++f) {
        // Short pieces (down to a fraction of the width) as well as long ones.
        const uint32_t length = Random(3) == 0 ? 20 + static_cast<uint32_t>(Random(static_cast<int>(2 * width)))
                                               : 300 + static_cast<uint32_t>(Random(15000));
        bar.Piece(length, 1 + Random(5), angles[Random(kAngles)], angles[Random(kAngles)],
                  BarPlanRights(Random(2) == 1, Random(2) == 1));
      }
      CheckedBarRun(bar, vm::Format("seed %d round %d", static_cast<int64_t>(seed), static_cast<int64_t>(round)));
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

class BarPlanCriteria : public ::testing::Test {
 protected:
  void SetUp() override { theCriterion = GlobalConfig()->GetResults()->BestSolutionCriterion; }
  void TearDown() override { GlobalConfig()->GetResults()->BestSolutionCriterion = theCriterion; }

 private:
  TBestSolutionCriterion theCriterion = bscOptimal;
};

// Nine mitred pieces of 700 mm on a 6 m bar of a 68 mm profile fit when every second
// one is turned (or flipped): a layout that keeps a usable rest beside eight of them is
// not preferred to the one that holds all nine, whatever the right to turn or to flip
// and whatever the profile.
TEST_F(BarPlanCriteria, PiecesThatOnlyTurnOrOnlyFlipFillTheBar) {
  const TOptimizationLevels levels[] = {{}, {olAdaptive}, {olEqualAndMoreEqual, olAdaptive}, {olAI}};
  const TBestSolutionCriterion criteria[] = {bscOptimal, bscSmallestSheetArea, bscSmallestWasteArea,
                                             bscProductionTime};
  for (const TBestSolutionCriterion criterion : criteria)
    for (const TOptimizationLevels& l : levels)
      for (const auto& [turn, flip] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        GlobalConfig()->GetResults()->BestSolutionCriterion = criterion;
        TBar bar(60000, 680, 30);
        bar.Material->SetMinLongerRecycleSize(5000);
        bar.Material->SetPrefLongerRecycleSize(5000);
        bar.Profile.SetOptimizationLevels(l);
        bar.Piece(7000, 9, 45, 45, BarPlanRights(turn, flip));
        const std::string name = vm::Format("criterion %d, levels %d, turn %d, flip %d", static_cast<int64_t>(criterion),
                                            static_cast<int64_t>(l.Bits()), static_cast<int64_t>(turn),
                                            static_cast<int64_t>(flip));
        EXPECT_EQ(CheckedBarRun(bar, name), 9) << name;
      }
}

}  // namespace
}  // namespace qv
