/*
 * Checks the list of cuts on a sheet: how ids are given, how cuts are looked up, cleaned, turned
 * and mirrored, and in which order Optimize leaves them. Make turns coordinate literals into a
 * list, and Segs reads a list back as coordinates, so one comparison covers the number, order and
 * direction of the cuts. Plotter sets the switches that decide which way Optimize works. Nearly
 * all cases use a sheet of 1000 by 500, which makes the expected coordinates easy to work out by
 * hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uCuts.h"
#include "uPlotterInfo.h"

using namespace qv;

namespace {

// The defaulted comparison looks at all four numbers in order, so a cut and its reverse count as
// different. The Optimize tests rely on this to notice reversals.
struct Seg {
  int32_t X1, Y1, X2, Y2;
  bool operator==(const Seg&) const = default;
};

// Lets the test framework print readable coordinates when a comparison fails.
std::ostream& operator<<(std::ostream& aOut, const Seg& s) {
  return aOut << "(" << s.X1 << "," << s.Y1 << ")-(" << s.X2 << "," << s.Y2 << ")";
}

// An id of -1 asks the list for its next one, so on a new list the cuts get 0, 1, 2 and so on in
// the order given.
TCuts Make(const std::vector<Seg>& aSegs) {
  TCuts cuts;
  for (const Seg& s : aSegs) cuts.Add(-1, s.X1, s.Y1, s.X2, s.Y2);
  return cuts;
}

// Position comes first and target second, which keeps the cutting direction visible. Ids are left
// out; tests that care about them read them separately.
std::vector<Seg> Segs(const TCuts& aCuts) {
  std::vector<Seg> out;
  for (int i = 0; i < aCuts.Count(); ++i) {
    const TCut* c = aCuts[i];
    out.push_back({c->GetPosX(), c->GetPosY(), c->GetTarX(), c->GetTarY()});
  }
  return out;
}

std::shared_ptr<TPlotterInfo> Plotter(bool aFullCutsOnly, TStripCutting aStrip, bool aTwoDim = false) {
  auto p = TPlotterInfo::Create();
  p->SetFullCutsOnly(aFullCutsOnly);
  p->SetStripCuts(aStrip);
  p->SetTwoDimensionMoves(aTwoDim);
  return p;
}

}  // namespace

TEST(Cuts, AddChoosesIds) {
  TCuts cuts;
  EXPECT_EQ(cuts.Add(5)->GetId(), 5);
  EXPECT_EQ(cuts.GetCurrentId(), 6);
  // Id 5 is in use by now, so the request is answered with the next id, 6, instead of failing.
  EXPECT_EQ(cuts.Add(5)->GetId(), 6);
  EXPECT_EQ(cuts.GetCurrentId(), 7);
  EXPECT_EQ(cuts.Add(-1)->GetId(), 7);
  EXPECT_EQ(cuts.GetCurrentId(), 8);

  TCuts other;
  for (int i = 0; i < 10; ++i) other.Add(-1);
  other.Delete(2);
  // Deleting a cut does not lower the next id, but the freed id can be asked for again. Taking 2
  // back still moves the next id from 10 to 11.
  EXPECT_EQ(other.GetCurrentId(), 10);
  EXPECT_EQ(other.Add(2)->GetId(), 2);
  EXPECT_EQ(other.GetCurrentId(), 11);

  // The next id never passes the largest 32-bit value.
  TCuts top;
  top.Add(2147483647);
  EXPECT_EQ(top.GetCurrentId(), 2147483647);
  // The next id stays at the largest value, which is already in use, so there is none left to give
  // and Add fails instead of wrapping round.
  EXPECT_THROW(top.Add(-1), EListError);
}

TEST(Cuts, ListOperations) {
  TCuts cuts = Make({{1, 2, 3, 4}, {5, 6, 7, 8}});
  EXPECT_EQ(cuts.IndexOf(5, 6, 7, 8), 1);
  // The same line with its ends swapped is not found, since the direction is part of the
  // comparison.
  EXPECT_EQ(cuts.IndexOf(7, 8, 5, 6), -1);
  EXPECT_EQ(cuts.IndexById(1), 1);
  // The searches above answer -1 for something absent, while access or deletion by a bad index or
  // unknown id throws.
  EXPECT_THROW(cuts.GetIndex(2), EListError);
  EXPECT_THROW(cuts.DeleteIndex(-1), EListError);
  EXPECT_THROW(cuts.Delete(9), EListError);

  TCuts copy(cuts);
  copy.GetIndex(0)->SetPosX(100);
  EXPECT_EQ(cuts[0]->GetPosX(), 1) << "a copy holds its own cuts";
  EXPECT_EQ(copy.GetCurrentId(), cuts.GetCurrentId());
  copy.Assign(cuts);
  EXPECT_EQ(Segs(copy), Segs(cuts));
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
  // Clear also starts the ids again from 0, unlike Delete.
  EXPECT_EQ(copy.GetCurrentId(), 0);

  auto single = TCut::Copy(9, *cuts[1]);
  EXPECT_EQ(single->GetId(), 9);
  EXPECT_EQ(single->GetTarY(), 8);
}

TEST(Cuts, RemoveInvalidAndDuplicates) {
  // Four of these cuts lie along the sheet's own edges: x = 0, y = 500, x = 1000 and y = 0. Only
  // the one at x = 10 divides anything and stays.
  TCuts cuts = Make({{0, 0, 0, 500}, {0, 500, 1000, 500}, {10, 0, 10, 500}, {1000, 0, 1000, 500}, {0, 0, 1000, 0}});
  cuts.RemoveInvalid(1000, 500);
  EXPECT_EQ(Segs(cuts), (std::vector<Seg>{{10, 0, 10, 500}}));

  // The fourth cut is the first one reversed; it is not a duplicate and survives. The others keep
  // their relative order.
  TCuts dup = Make({{1, 1, 1, 9}, {2, 2, 8, 2}, {1, 1, 1, 9}, {1, 9, 1, 1}, {2, 2, 8, 2}});
  const int32_t firstId = dup[0]->GetId();
  dup.RemoveDuplicates();
  EXPECT_EQ(Segs(dup), (std::vector<Seg>{{1, 1, 1, 9}, {2, 2, 8, 2}, {1, 9, 1, 1}}));
  EXPECT_EQ(dup[0]->GetId(), firstId) << "of a group of equal cuts the first stays";
}

TEST(Cuts, RotateTable) {
  struct Case {
    int32_t Angle;
    Seg Result;
  };
  // Sheet 1000 x 500, one cut from (100, 20) to (100, 300).
  const Case cases[] = {
      {0, {100, 20, 100, 300}},    {720, {100, 20, 100, 300}},  {90, {20, 900, 300, 900}},
      {180, {900, 480, 900, 200}}, {270, {480, 100, 200, 100}}, {-90, {480, 100, 200, 100}},
      {450, {20, 900, 300, 900}},
  };
  // At 90 degrees a point (x, y) goes to (y, 1000 - x), so (100, 20) becomes (20, 900). At 180 it
  // goes to (1000 - x, 500 - y), and at 270 to (500 - y, x). Full turns drop out: 450 acts as 90,
  // and -90 as 270.
  for (const Case& c : cases) {
    TCuts cuts = Make({{100, 20, 100, 300}});
    cuts.Rotate(c.Angle, 1000, 500);
    EXPECT_EQ(Segs(cuts)[0], c.Result) << c.Angle;
  }
  TCuts empty;
  // With no cuts to turn, even an angle that is otherwise refused passes.
  EXPECT_NO_THROW(empty.Rotate(45, 1000, 500));
  TCuts one = Make({{100, 20, 100, 300}, {1, 2, 3, 4}});
  // The macro checks only the type of the exception, so the inner handler compares the message and
  // throws it on.
  EXPECT_THROW(
      {
        try {
          one.Rotate(45, 1000, 500);
        } catch (const vm::Exception& e) {
          EXPECT_EQ(e.Message(), "TCuts.Rotate - wrong angle!");
          throw;
        }
      },
      vm::Exception);
  EXPECT_EQ(Segs(one)[0], (Seg{100, 20, 100, 300})) << "nothing turned";
}

TEST(Cuts, MirrorTable) {
  struct Case {
    TMirrorModes Mirror;
    int32_t Rotation;
    Seg Result;
  };
  // Horizontal mirroring changes x and vertical changes y, each measured against the sheet as it
  // lies. Unturned, x = 100 becomes 1000 - 100 = 900. At 90 or 270 degrees the sides are
  // exchanged, so x = 100 becomes 500 - 100 = 400 and y = 20 becomes 1000 - 20 = 980. An empty set
  // leaves the cut alone.
  const Case cases[] = {
      {{}, 90, {100, 20, 300, 40}},
      {{mHorizontal}, 0, {900, 20, 700, 40}},
      {{mVertical}, 0, {100, 480, 300, 460}},
      {{mHorizontal, mVertical}, 180, {900, 480, 700, 460}},
      // Turned sheet: x mirrors against the width.
      {{mHorizontal}, 90, {400, 20, 200, 40}},
      {{mVertical}, 270, {100, 980, 300, 960}},
  };
  for (const Case& c : cases) {
    TCuts cuts = Make({{100, 20, 300, 40}});
    cuts.Mirror(c.Mirror, c.Rotation, 1000, 500);
    EXPECT_EQ(Segs(cuts)[0], c.Result) << int(c.Mirror.Bits()) << " " << c.Rotation;
  }
}

TEST(CutsOptimize, StripCuttingOrdersThroughCutsAndDropsTheRest) {
  TCuts cuts = Make({{400, 0, 400, 200}, {0, 200, 1000, 200}, {600, 0, 600, 150}});
  // By length, the cut at y = 200 goes first because it crosses the whole sheet. The one at x =
  // 400 then spans the lower strip from 0 to 200. The one at x = 600 ends at 150, divides no
  // region completely and is dropped, yet the result is still true.
  EXPECT_TRUE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scByLength)));
  EXPECT_EQ(Segs(cuts), (std::vector<Seg>{{0, 200, 1000, 200}, {400, 0, 400, 200}}));
}

TEST(CutsOptimize, StripCuttingRecursesIntoEveryStrip) {
  // Two horizontal strips, each with vertical cuts (given out of order), one
  // of them with a further horizontal cut.
  TCuts cuts = Make({{700, 300, 700, 500},
                     {0, 300, 1000, 300},
                     {500, 0, 500, 300},
                     {200, 0, 200, 300},
                     {0, 100, 200, 100},
                     {300, 300, 300, 500}});
  EXPECT_TRUE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scByLength)));
  // The cut at y = 300 makes two strips. The lower one is finished first: its cuts at x = 200 and
  // 500 in rising order, then y = 100 inside the piece left of 200. Only then come x = 300 and 700
  // of the upper strip.
  EXPECT_EQ(Segs(cuts), (std::vector<Seg>{{0, 300, 1000, 300},
                                          {200, 0, 200, 300},
                                          {500, 0, 500, 300},
                                          {0, 100, 200, 100},
                                          {300, 300, 300, 500},
                                          {700, 300, 700, 500}}));

  // The same layout by width: vertical through cuts first (there are none
  // spanning the whole sheet, so the horizontal one is taken).
  TCuts byWidth = Make({{500, 0, 500, 500}, {0, 250, 500, 250}, {500, 100, 1000, 100}});
  // The cut at x = 500 runs the full height of 500, so it leads. The left half with y = 250
  // follows, then the right half with y = 100.
  EXPECT_TRUE(byWidth.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scByWidth)));
  EXPECT_EQ(Segs(byWidth), (std::vector<Seg>{{500, 0, 500, 500}, {0, 250, 500, 250}, {500, 100, 1000, 100}}));
}

TEST(CutsOptimize, DepthLimitKeepsTheCutsAsTheyWere) {
  struct Case {
    const char* Name;
    std::vector<Seg> Cuts;
  };
  const Case cases[] = {
      {"strips with further through cuts", {{400, 0, 400, 200}, {0, 200, 1000, 200}}},
      {"only vertical through cuts (the change of direction counts)", {{300, 0, 300, 500}, {600, 0, 600, 500}}},
  };
  for (const Case& c : cases) {
    auto plotter = Plotter(true, scByLength);
    plotter->SetCutsDepthOn(true);
    plotter->SetCutsDepth(0);
    plotter->SetCutsDepthIncMargins(true);
    TCuts cuts = Make(c.Cuts);
    // A layout that needs more depth than allowed gives false, and the list keeps its cuts in
    // their given order, so a caller can go on using it.
    EXPECT_FALSE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter)) << c.Name;
    EXPECT_EQ(Segs(cuts), c.Cuts) << c.Name << ": never an empty list";
  }
  // Deep enough, the same layout is ordered.
  auto plotter = Plotter(true, scByLength);
  plotter->SetCutsDepthOn(true);
  // A limit of 2 leaves room for the cut at y = 200 and the one at x = 400 in the strip below it.
  plotter->SetCutsDepth(2);
  plotter->SetCutsDepthIncMargins(true);
  TCuts cuts = Make({{400, 0, 400, 200}, {0, 200, 1000, 200}});
  EXPECT_TRUE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter));
  EXPECT_EQ(Segs(cuts)[0], (Seg{0, 200, 1000, 200}));
}

TEST(CutsOptimize, MarginCutsGoFirst) {
  // Edging 10 on every side, kerf 4: the trim cuts are taken out before the
  // working region is split, so they do not count towards the depth.
  auto plotter = Plotter(true, scByLength);
  plotter->SetCutsDepthOn(true);
  plotter->SetCutsDepth(1);
  // The vertical cut starts at 14, which is edging 10 plus kerf 4, and ends at 490, the far edge
  // less its edging. It therefore spans the working region but not the whole sheet. The three trim
  // cuts keep their given order in front of it.
  TCuts cuts = Make({{500, 14, 500, 490}, {0, 10, 1000, 10}, {10, 0, 10, 500}, {0, 490, 1000, 490}});
  EXPECT_TRUE(cuts.Optimize(1000, 500, 10, 10, 10, 10, 4, *plotter));
  EXPECT_EQ(Segs(cuts),
            (std::vector<Seg>{{0, 10, 1000, 10}, {10, 0, 10, 500}, {0, 490, 1000, 490}, {500, 14, 500, 490}}));
}

TEST(CutsOptimize, UnknownStripDirectionKeepsTheCuts) {
  TCuts cuts = Make({{400, 0, 400, 500}, {0, 200, 400, 200}});
  // The value 9 matches neither strip direction, so no order can be built and the call answers
  // false.
  EXPECT_FALSE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, static_cast<TStripCutting>(9))));
  EXPECT_EQ(cuts.Count(), 2);
}

TEST(CutsOptimize, OrientationAndNearestNext) {
  // Way A, no strip cutting: a cut whose target is nearer is reversed.
  TCuts a = Make({{1000, 200, 0, 200}, {400, 500, 400, 200}});
  // The order stays and only directions change. From the corner (0, 0), the end (0, 200) is nearer
  // than (1000, 200), so the first cut is reversed and ends at (1000, 200). From there (400, 200)
  // is nearer than (400, 500), so the second is reversed too.
  EXPECT_TRUE(a.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scNone, true)));
  EXPECT_EQ(Segs(a), (std::vector<Seg>{{0, 200, 1000, 200}, {400, 200, 400, 500}}));
  // Without two-dimension moves nothing is reversed.
  TCuts a2 = Make({{1000, 200, 0, 200}, {400, 500, 400, 200}});
  a2.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scNone, false));
  EXPECT_EQ(Segs(a2)[0], (Seg{1000, 200, 0, 200}));

  // Way B: the nearest cut next, taken from its nearer end.
  TCuts b = Make({{900, 0, 900, 500}, {100, 500, 100, 0}, {500, 0, 500, 500}});
  // From (0, 0) the nearest end is (100, 0), so that cut is reversed and finishes at (100, 500).
  // The end (500, 500) is then 400 away, and after that cut (900, 0) is 400 away from (500, 0).
  EXPECT_TRUE(b.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(false, scNone, true)));
  EXPECT_EQ(Segs(b), (std::vector<Seg>{{100, 0, 100, 500}, {500, 500, 500, 0}, {900, 0, 900, 500}}));
  // Without two-dimension moves only the start points count.
  TCuts b2 = Make({{900, 0, 900, 500}, {100, 500, 100, 0}, {500, 0, 500, 500}});
  // From (0, 0) the start (500, 0) at 500 just beats (100, 500) at about 510. That cut ends at
  // (500, 500), where (100, 500) is 400 away and (900, 0) about 640.
  b2.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(false, scNone, false));
  EXPECT_EQ(Segs(b2), (std::vector<Seg>{{500, 0, 500, 500}, {100, 500, 100, 0}, {900, 0, 900, 500}}));
}

TEST(CutsOptimize, JoinsTouchingCollinearCuts) {
  auto plotter = Plotter(false, scNone, false);
  plotter->SetCanCrossCuts(true);
  TCuts cuts = Make({{300, 0, 300, 100}, {300, 100, 300, 250}, {0, 50, 100, 50}, {100, 50, 200, 50}});
  // The pieces meet at (300, 100) and at (100, 50), so four cuts become two. The joined one from
  // (0, 50) goes first because its start is 50 from the corner, against 300 for the other.
  EXPECT_TRUE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter));
  EXPECT_EQ(Segs(cuts), (std::vector<Seg>{{0, 50, 200, 50}, {300, 0, 300, 250}}));
  // A later cut that ends where the earlier one starts joins too.
  TCuts back = Make({{300, 100, 300, 250}, {300, 0, 300, 100}});
  back.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter);
  EXPECT_EQ(Segs(back), (std::vector<Seg>{{300, 0, 300, 250}}));
  // Without cross cuts nothing is joined.
  plotter->SetCanCrossCuts(false);
  TCuts apart = Make({{300, 0, 300, 100}, {300, 100, 300, 250}});
  apart.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter);
  EXPECT_EQ(apart.Count(), 2);
}

TEST(CutsOptimize, FewerThanTwoCutsChangeNothing) {
  TCuts cuts = Make({{1000, 200, 0, 200}});
  // With two or more cuts these settings would reverse this one, as its target is nearer the
  // corner. A single cut is left as it is and still counts as success.
  EXPECT_TRUE(cuts.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scNone, true)));
  EXPECT_EQ(Segs(cuts)[0], (Seg{1000, 200, 0, 200}));
}

// IndexById answers from an index kept beside the list: after every change that
// adds, removes or reorders cuts it must agree with a walk over the list.
TEST(Cuts, IndexByIdFollowsEveryChange) {
  // Tries each id from -2 to two past the next id, so negative, deleted and not yet given ids are
  // covered as well and must answer -1.
  const auto expectInStep = [](const TCuts& aCuts, const std::string& aWhat) {
    int32_t top = aCuts.GetCurrentId() + 2;
    for (int32_t id = -2; id <= top; ++id) {
      int walked = -1;
      for (int i = 0; i < aCuts.Count() && walked < 0; ++i)
        if (aCuts[i]->GetId() == id) walked = i;
      EXPECT_EQ(aCuts.IndexById(id), walked) << aWhat << ": id " << id;
    }
  };
  // Ids out of order and with gaps: 7, 8, 3, 9, 20, 21 (the last a copy of the first).
  const auto fill = [](TCuts& aCuts) {
    aCuts.Add(7, 400, 0, 400, 200);
    aCuts.Add(-1, 0, 200, 1000, 200);
    aCuts.Add(3, 600, 0, 600, 150);
    aCuts.Add(3, 0, 0, 0, 500);
    aCuts.Add(20, 300, 100, 300, 250);
    aCuts.Add(-1, 400, 0, 400, 200);
  };
  // One step below refers to this plotter by reference, so it must stay alive until both loops
  // have run.
  auto plotter = Plotter(false, scNone, true);
  plotter->SetCanCrossCuts(true);
  struct TStep {
    const char* Name;
    std::function<void(TCuts&)> Change;
  };
  const TStep steps[] = {
      {"fill", [](TCuts&) {}},
      {"delete a middle cut", [](TCuts& c) { c.Delete(3); }},
      {"delete the last cut", [](TCuts& c) { c.Delete(21); }},
      {"delete the first by index", [](TCuts& c) { c.DeleteIndex(0); }},
      {"re-add a freed id", [](TCuts& c) { c.Delete(8); c.Add(8, 1, 1, 1, 2); }},
      {"remove invalid", [](TCuts& c) { c.RemoveInvalid(1000, 500); }},
      {"remove duplicates", [](TCuts& c) { c.RemoveDuplicates(); }},
      {"strip order", [](TCuts& c) { c.Optimize(1000, 500, 0, 0, 0, 0, 0, *Plotter(true, scByLength)); }},
      {"nearest next with joins", [&](TCuts& c) { c.Optimize(1000, 500, 0, 0, 0, 0, 0, *plotter); }},
      {"rotate", [](TCuts& c) { c.Rotate(90, 1000, 500); }},
      {"copy", [](TCuts& c) { TCuts other(c); c.Clear(); c.Assign(other); }},
      {"clear and refill", [&](TCuts& c) { c.Clear(); fill(c); }},
  };
  for (const TStep& step : steps) {
    // Each change on a fresh list, and all of them one after another on one list.
    TCuts fresh;
    fill(fresh);
    step.Change(fresh);
    expectInStep(fresh, std::string("alone: ") + step.Name);
  }
  TCuts cuts;
  fill(cuts);
  // The order of the steps matters here. Delete throws for an unknown id, so the deletions of 3,
  // 21 and 8 run before the steps that may drop or join cuts.
  for (const TStep& step : steps) {
    step.Change(cuts);
    expectInStep(cuts, std::string("in turn: ") + step.Name);
  }
}
