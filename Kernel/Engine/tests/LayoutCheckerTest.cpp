// The layout checker itself: it must reject what is wrong, or the property tests
// prove nothing.
#include <gtest/gtest.h>

#include "LayoutChecker.h"

using namespace qvtest;

// Runs a table of layouts on one 100 x 100 sheet, each under its own rule set, so a failing case
// points at a single rule.
TEST(LayoutChecker, Layouts) {
  TCheckRules free;
  TCheckRules kerf4;
  kerf4.Kerf = 4;
  TCheckRules twoStages;
  // Depth counts changes of cut direction, not stages: 1 allows two stages, 0 only parallel cuts.
  twoStages.MaxCutDepth = 1;
  TCheckRules oneStage;
  oneStage.MaxCutDepth = 0;
  TCheckRules minCut;
  minCut.MinCutSize = 10;
  // Copied after MinCutSize is set, so the two rule sets differ in the edge allowance alone.
  TCheckRules minCutAllowance = minCut;
  minCutAllowance.MaxCutSizeAtRightEdge = 5;
  // One unit less than the sheet side, so a cut right across the 100 x 100 sheet is too long in
  // either direction.
  TCheckRules shortCuts;
  shortCuts.MaxVertCutLength = 99;
  shortCuts.MaxHorzCutLength = 99;
  // Keeps the depth limit of 0. With a horizontal direction already entered, a vertical first cut
  // is itself a change: the row reaches depth 1 and fails, the column stays at 0.
  TCheckRules enteredAcross = oneStage;
  enteredAcross.EnteredDir = TCheckDir::Horizontal;
  // A pinwheel: four pieces around a hole, no full-length cut separates them.
  const std::vector<TCheckRect> pinwheel = {
      {0, 0, 60, 40}, {60, 0, 40, 60}, {40, 60, 60, 40}, {0, 40, 40, 60}};
  // Whichever way the first cut runs, both halves still need a cut the other way, hence depth 1.
  const std::vector<TCheckRect> grid = {{0, 0, 50, 50}, {50, 0, 50, 50}, {0, 50, 50, 50}, {50, 50, 50, 50}};
  struct TCase {
    const char* Name;
    std::vector<TCheckRect> Pieces;
    // Points at the rule sets above, which must outlive the table.
    const TCheckRules* Rules;
    bool Ok;
    int Depth;
  };
  // The kerf cases turn on 48 + 4 + 48 = 100. A piece 96 long leaves a rest of 4, below the
  // minimum cut of 10 but within the allowance of 5.
  const TCase cases[] = {
      {"empty sheet", {}, &free, true, 0},
      {"exact fit", {{0, 0, 100, 100}}, &free, true, 0},
      {"outside", {{50, 0, 60, 100}}, &free, false, 0},
      {"overlap", {{0, 0, 60, 100}, {50, 0, 50, 100}}, &free, false, 0},
      {"side by side", {{0, 0, 50, 100}, {50, 0, 50, 100}}, &free, true, 0},
      {"side by side without the kerf", {{0, 0, 50, 100}, {50, 0, 50, 100}}, &kerf4, false, 0},
      {"side by side a kerf apart", {{0, 0, 48, 100}, {52, 0, 48, 100}}, &kerf4, true, 0},
      {"pinwheel", pinwheel, &free, false, 0},
      {"grid, two stages", grid, &twoStages, true, 1},
      {"grid, one stage", grid, &oneStage, false, 1},
      {"piece in the corner, two stages", {{0, 0, 50, 50}}, &twoStages, true, 1},
      {"column entered across", {{0, 0, 100, 30}, {0, 30, 100, 70}}, &enteredAcross, true, 0},
      {"row entered across", {{0, 0, 30, 100}, {30, 0, 70, 100}}, &enteredAcross, false, 1},
      {"rest below the minimum cut", {{0, 0, 96, 100}}, &minCut, false, 0},
      {"rest within the allowance", {{0, 0, 96, 100}}, &minCutAllowance, true, 0},
      {"strip below the minimum cut", {{0, 0, 6, 100}, {6, 0, 94, 100}}, &minCut, false, 0},
      {"cuts too short", {{0, 0, 50, 100}, {50, 0, 50, 100}}, &shortCuts, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCheckResult r = CheckLayout(100, 100, c.Pieces, *c.Rules);
    EXPECT_EQ(r.Ok, c.Ok) << r.Error;
    // A rejected layout has its depth compared only when the case names one above 0, as for the
    // grid that needs 1 where 0 is allowed.
    if (r.Ok || c.Depth > 0) {
      EXPECT_EQ(r.CutDepth, c.Depth);
    }
  }
}

TEST(LayoutChecker, StripsByLengthComeFirst) {
  TCheckRules strips;
  strips.Strip = TCheckStrip::ByLength;
  // Leaves one change of direction, so the order of the cuts decides whether a layout passes.
  strips.MaxCutDepth = 1;
  // Two full-length strips, each cut across once: fine.
  const std::vector<TCheckRect> ok = {{0, 0, 40, 50}, {40, 0, 60, 50}, {0, 50, 100, 50}};
  EXPECT_TRUE(CheckLayout(100, 100, ok, strips).Ok);
  // Columns that would need a lengthwise first cut.
  const std::vector<TCheckRect> columns = {{0, 0, 40, 50}, {0, 50, 40, 50}, {40, 0, 60, 100}};
  TCheckResult r = CheckLayout(100, 100, columns, strips);
  EXPECT_TRUE(r.Ok) << "columns alone offer no full-length cut, so a cut across is the first";
  // On the 120 wide sheet the cut at Y 100 comes first, then X 40, then Y 30: two changes where
  // one is allowed.
  const std::vector<TCheckRect> mixed = {{0, 0, 40, 30}, {0, 30, 40, 70}, {40, 0, 60, 100}, {0, 100, 100, 20}};
  TCheckResult m = CheckLayout(100, 120, mixed, strips);
  EXPECT_FALSE(m.Ok);  // the strip above the cut at 100 then needs two more changes
}

TEST(LayoutChecker, Waste) {
  const std::vector<TCheckRect> pieces = {{0, 0, 50, 100}};
  // The piece ends at 50 and the kerf takes 4, so waste may begin at 54.
  EXPECT_TRUE(CheckWaste(100, 100, pieces, {{54, 0, 46, 100}}, 4).Ok);
  EXPECT_FALSE(CheckWaste(100, 100, pieces, {{52, 0, 48, 100}}, 4).Ok);   // on the kerf
  // 60 + 50 = 110 runs past the sheet length of 100.
  EXPECT_FALSE(CheckWaste(100, 100, pieces, {{60, 0, 50, 100}}, 0).Ok);   // outside
  // Both waste rectangles cover Y 50 to 60.
  EXPECT_FALSE(CheckWaste(100, 100, pieces, {{50, 0, 50, 60}, {50, 50, 50, 50}}, 0).Ok);  // overlap
}
