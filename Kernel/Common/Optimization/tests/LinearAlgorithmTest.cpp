// The linear algorithm on real bars: positions, rests, trims, shared slanted cuts,
// the end of the search, and an independent check of every layout it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EngineClock.h"
#include "LinearFixture.h"
#include "uCuts.h"
#include "uSettingsBase.h"
#include <random>

namespace qv {
namespace {

using testing::RunBar;
using testing::TBar;
using testing::TBarRun;

struct TItem {
  int32_t X, Length;
  bool Shaped;
};

std::vector<TItem> PiecesOf(const TUsedSheet& aUsed) {
  std::vector<TItem> items;
  for (int32_t i = 0; i < aUsed.UsedFormats().Count(); ++i) {
    const TUsedFormat& u = *aUsed.UsedFormats().GetItem(i);
    items.push_back({u.thePosX, static_cast<int32_t>(u.theFormat->GetCuttingLength()), false});
  }
  return items;
}

std::vector<TItem> WasteOf(const TUsedSheet& aUsed) {
  std::vector<TItem> items;
  for (int i = 0; i < aUsed.Waste().Count(); ++i) {
    const TWasteRect& r = aUsed.Waste()[i];
    items.push_back({r.X(), r.Length(), r.Shape() != nullptr});
  }
  return items;
}

std::vector<int32_t> CutXs(TUsedSheet& aUsed) {
  std::vector<int32_t> xs;
  const TCuts& cuts = aUsed.Cuts();
  for (int i = 0; i < cuts.Count(); ++i) {
    EXPECT_EQ(cuts[i]->GetPosX(), cuts[i]->GetTarX()) << "square ends give square cuts";
    xs.push_back(cuts[i]->GetPosX());
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

// For a bar of square-ended pieces, independently of the algorithm: pieces and
// waste lie inside the bar and do not overlap, the space between two neighbours is
// one saw cut and at most a strip narrower than a cut, and every cut lies at a
// boundary between two of them.
void ExpectSoundSquareBar(TUsedSheet& aUsed, int32_t aKerf) {
  const int32_t length = static_cast<int32_t>(aUsed.Sheet()->GetLength());
  std::vector<TItem> items = PiecesOf(aUsed);
  for (const TItem& w : WasteOf(aUsed)) items.push_back(w);
  std::sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return a.X < b.X; });
  ASSERT_FALSE(items.empty());
  int32_t end = 0;
  for (const TItem& it : items) {
    EXPECT_GT(it.Length, 0);
    EXPECT_GE(it.X - end, 0) << "overlap at " << it.X;
    // Before the right trim strip, whose own cut comes on top.
    const int32_t cuts = it.X + it.Length == length ? 3 : 2;
    EXPECT_LT(it.X - end, std::max(cuts * aKerf, 1)) << "uncovered space before " << it.X;
    end = it.X + it.Length;
  }
  EXPECT_LE(end, length);
  EXPECT_LT(length - end, std::max(2 * aKerf, 1));
  for (const int32_t x : CutXs(aUsed)) {
    EXPECT_GT(x, 0);
    EXPECT_LT(x, length);
    bool atBoundary = false;
    for (const TItem& it : items) atBoundary |= x == it.X + it.Length || x + aKerf == it.X;
    EXPECT_TRUE(atBoundary) << "cut at " << x;
  }
}

TEST(LinearAlgorithm, TwoPiecesAndTheirRest) {
  TBar bar(10000, 100, 30);
  bar.Piece(3000);
  bar.Piece(4000);
  TQvLinearAlgorithm algorithm(nullptr);
  TBarRun run = RunBar(bar, algorithm);
  EXPECT_EQ(run.Finished, 1);
  ASSERT_TRUE(run.Best);
  EXPECT_EQ(run.Best->AlgorithmType(), atLinear);
  const std::vector<TItem> pieces = PiecesOf(*run.Best);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].X, 0);
  EXPECT_EQ(pieces[0].Length, 4000);
  EXPECT_EQ(pieces[1].X, 4030);
  EXPECT_EQ(pieces[1].Length, 3000);
  const std::vector<TItem> waste = WasteOf(*run.Best);
  ASSERT_EQ(waste.size(), 1u);
  EXPECT_EQ(waste[0].X, 7060);
  EXPECT_EQ(waste[0].Length, 2940);
  EXPECT_FALSE(waste[0].Shaped);
  EXPECT_TRUE(run.Best->IsReusable(run.Best->Waste()[0]));
  EXPECT_EQ(CutXs(*run.Best), (std::vector<int32_t>{4000, 7030}));
  ExpectSoundSquareBar(*run.Best, 30);
}

TEST(LinearAlgorithm, AThirdPieceFitsOnlyUpToTheBarsEnd) {
  struct TCase {
    uint32_t Third;
    size_t Placed;
  };
  for (const TCase c : {TCase{2900, 3}, TCase{2950, 2}}) {
    TBar bar(10000, 100, 30);
    bar.Piece(4000);
    bar.Piece(3000);
    bar.Piece(c.Third);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_TRUE(run.Best);
    SCOPED_TRACE(c.Third);
    EXPECT_EQ(PiecesOf(*run.Best).size(), c.Placed);
    ExpectSoundSquareBar(*run.Best, 30);
  }
}

// The choice of the next piece skips pieces too long for the room left before it
// tries them. Two copies of one piece on the shortest bar that, by the fit test,
// holds the second one behind the first: the search places both there, and only
// one on a bar a tenth of a millimetre shorter. Slanted ends, kerf, strips, edge
// cuts and a left trim each move where that boundary lies.
TEST(LinearAlgorithm, ASecondPieceIsTakenOnTheShortestBarThatHoldsIt) {
  TAllowedTransformations all;
  all.Include(CanRotate);
  all.Include(CanMirror);
  TAllowedTransformations mirrorOnly;
  mirrorOnly.Include(CanMirror);
  struct TCase {
    const char* Name;
    Extended Left, Right;  // degrees
    TAllowedTransformations Transformations;
    uint32_t Kerf, MinCut, LeftTrim;
    bool EdgeCuts;
  };
  const TCase cases[] = {
      {"square", 0, 0, {}, 30, 0, 0, false},
      {"square with strip and trim", 0, 0, {}, 25, 12, 80, false},
      {"square with edge cuts", 0, 0, {}, 30, 12, 0, true},
      {"slanted right end, turned at will", 0, 45, all, 30, 0, 0, false},
      {"opposite slants, fixed", 30, -45, {}, 20, 15, 0, false},
      {"opposite slants, fixed, edge cuts", 30, -45, {}, 20, 15, 0, true},
      {"both ends slanted, trim", 45, 30, all, 25, 0, 100, false},
      {"mirrored only", -30, 45, mirrorOnly, 10, 5, 0, false},
      {"same slant both ends, edge cuts", 30, 30, {}, 40, 0, 60, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBar bar(100000, 200, c.Kerf);
    bar.Device->SetMinCutWidth(c.MinCut);
    bar.Material->SetAllowEdgeCuts(c.EdgeCuts);
    bar.Trims(c.LeftTrim, 0);
    bar.Piece(20000, 2, c.Left, c.Right, c.Transformations);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    // Whether the second copy fits behind the first within aMaxLength, placed as the
    // search starts a bar.
    const auto secondFits = [&](int32_t aMaxLength) {
      const int32_t startKerf = c.LeftTrim != 0 ? static_cast<int32_t>(c.Kerf) : 0;
      TQvLinearCandidate candidate(algorithm.MyPieces(), aMaxLength, static_cast<int32_t>(c.LeftTrim), 0, startKerf,
                                   0);
      const auto first = algorithm.ChooseOrientation(candidate, 0);
      if (!first) return false;
      candidate.RemoveAvailable(0);
      candidate.Add(algorithm.MyPieces()[0], first->PosX, first->Rotated, first->Mirrored);
      candidate.SetUsedLength(first->UsedLength);
      candidate.SetSlantShift(first->SlantShift);
      candidate.SetKerfShift(first->KerfShift);
      candidate.SetMinSpaceShift(first->MinSpaceShift);
      return algorithm.ChooseOrientation(candidate, 1).has_value();
    };
    int32_t low = 0, high = 100000;  // the second copy does not fit within low, fits within high
    ASSERT_TRUE(secondFits(high));
    while (high - low > 1) {
      const int32_t middle = low + (high - low) / 2;
      (secondFits(middle) ? high : low) = middle;
    }
    for (const int32_t length : {high, high - 1}) {
      bar.Sheet->SetLength(static_cast<uint32_t>(length));
      TQvLinearAlgorithm search(nullptr);
      TBarRun run = RunBar(bar, search);
      ASSERT_TRUE(run.Best) << "bar " << length;
      EXPECT_EQ(PiecesOf(*run.Best).size(), length == high ? 2u : 1u) << "bar " << length;
    }
  }
}

// The joint rule takes fields within the comparison tolerance as equal and then the
// heavier piece. Two short pieces whose end angles differ by 1e-17 radians have
// fields about 5e-14 apart - different, but equal by that tolerance: after the long
// piece the heavier one must come first, although its field is the smaller.
TEST(LinearAlgorithm, TheJointRuleTakesTheHeavierOfTwoFieldsThatCountAsEqual) {
  TBar bar(5040, 100, 0);
  bar.Piece(5000);
  const Extended angle = testing::Degrees(5);
  std::vector<IFormatPtr> shorts;
  for (const Extended a : {angle, angle + 1e-17L}) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(30);
    f->SetWidth(100);
    f->SetMaterial(bar.Material);
    f->SetShape(TSlantShape::Create(a, 0));
    shorts.push_back(f);
  }
  bar.Pieces.Add(std::make_shared<TQvAlgorithmPiece>(shorts[0], false, 0, TAllowedTransformations{}, 1800, 1));
  bar.Pieces.Add(std::make_shared<TQvAlgorithmPiece>(shorts[1], false, 0, TAllowedTransformations{}, 1800, 2));
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
  // The set-up holds: the fields differ, yet count as equal.
  Extended fields[2] = {0, 0};
  for (int32_t i = 0; i < algorithm.MyPieces().Count(); ++i)
    for (int k = 0; k < 2; ++k)
      if (algorithm.MyPieces()[i].FormatId() == shorts[static_cast<size_t>(k)]->GetId())
        fields[k] = algorithm.MyPieces()[i].Field();
  ASSERT_GT(fields[0], fields[1]);
  ASSERT_TRUE(SameValue(fields[0], fields[1]));
  int64_t second = 0;
  algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    const TUsedFormats& placed = a->UsedSheet().UsedFormats();
    if (second == 0 && placed.Count() == 2) second = placed.GetItem(1)->theFormat->GetId();
  });
  algorithm.Run();
  EXPECT_EQ(second, shorts[1]->GetId());
}

TEST(LinearAlgorithm, OnePieceGivesOneCut) {
  TBar bar(10000, 100, 30);
  bar.Piece(4000);
  TQvLinearAlgorithm algorithm(nullptr);
  TBarRun run = RunBar(bar, algorithm);
  ASSERT_TRUE(run.Best);
  const TCuts& cuts = run.Best->Cuts();
  ASSERT_EQ(cuts.Count(), 1);
  EXPECT_EQ(cuts[0]->GetPosX(), 4000);
  EXPECT_EQ(cuts[0]->GetPosY(), 0);
  EXPECT_EQ(cuts[0]->GetTarX(), 4000);
  EXPECT_EQ(cuts[0]->GetTarY(), 100);
}

TEST(LinearAlgorithm, LeftTrim) {
  struct TCase {
    TEdgingCuts EdgingCuts;
    bool TrimShaped;
  };
  for (const TCase c : {TCase{ecHorizontalFirst, false}, TCase{ecOptimal, true}}) {
    SCOPED_TRACE(static_cast<int>(c.EdgingCuts));
    TBar bar(10000, 100, 30);
    bar.Device->SetEdgingCuts(c.EdgingCuts);
    bar.Trims(100, 0);
    bar.Piece(4000);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_TRUE(run.Best);
    const std::vector<TItem> pieces = PiecesOf(*run.Best);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].X, 130);
    const std::vector<TItem> waste = WasteOf(*run.Best);
    ASSERT_EQ(waste.size(), 2u);
    EXPECT_EQ(waste[0].X, 0);
    EXPECT_EQ(waste[0].Length, 100);
    EXPECT_EQ(waste[0].Shaped, c.TrimShaped);
    if (c.TrimShaped) {
      const auto slant = std::dynamic_pointer_cast<ISlantShape>(run.Best->Waste()[0].Shape());
      ASSERT_TRUE(slant);
      EXPECT_EQ(slant->GetLeftAngle(), 0);
      EXPECT_EQ(slant->GetRightAngle(), 0);
      EXPECT_FALSE(run.Best->IsReusable(run.Best->Waste()[0]));
    }
    EXPECT_EQ(waste[1].X, 4160);
    ExpectSoundSquareBar(*run.Best, 30);
  }
}

TEST(LinearAlgorithm, RightTrimKeepsItsStrip) {
  TBar bar(10000, 100, 30);
  bar.Device->SetEdgingCuts(ecHorizontalFirst);
  bar.Trims(0, 200);
  bar.Piece(4000);
  TQvLinearAlgorithm algorithm(nullptr);
  TBarRun run = RunBar(bar, algorithm);
  ASSERT_TRUE(run.Best);
  const std::vector<TItem> waste = WasteOf(*run.Best);
  ASSERT_EQ(waste.size(), 2u);
  EXPECT_EQ(waste[0].X, 4030);
  EXPECT_EQ(waste[0].Length, 10000 - 200 - 30 - 4030);
  EXPECT_EQ(waste[1].X, 9800);
  EXPECT_EQ(waste[1].Length, 200);
  ExpectSoundSquareBar(*run.Best, 30);
}

// A piece whose right end is cut at -30 degrees, then one whose left end is cut at
// +30 degrees: the two ends lie on one line and share one cut.
TEST(LinearAlgorithm, OppositeSlantsShareOneCut) {
  TBar bar(10000, 100, 30);
  bar.Profile.SetOptimizationLevels({olAI});
  bar.Piece(2000, 1, 0, -30);
  bar.Piece(1500, 1, 30, 0);
  TQvLinearAlgorithm algorithm(nullptr);
  TBarRun run = RunBar(bar, algorithm);
  ASSERT_TRUE(run.Best);
  const std::vector<TItem> pieces = PiecesOf(*run.Best);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].X, 0);
  // The first piece's full-width part ends at 2000 - 57 (the slant of 57.7 kept toward the
  // square end); then 35 of cut and 57 of slant.
  EXPECT_EQ(pieces[1].X, 2000 - 57 + 35 + 57);

  const TCuts& cuts = run.Best->Cuts();
  int atJoint = 0;
  for (int i = 0; i < cuts.Count(); ++i) {
    const TCut& c = *cuts[i];
    if (c.GetPosX() == 2000 && c.GetPosY() == 0) {
      ++atJoint;
      EXPECT_EQ(c.GetTarX(), 2000 - 57);
      EXPECT_EQ(c.GetTarY(), 100);
    }
  }
  EXPECT_EQ(atJoint, 1);

  // The same joint from the candidate's side: one cut more, not two.
  TQvLinearCandidate c(algorithm.MyPieces(), 10000, 0, 0, 0, 0);
  const auto first = algorithm.FitPiece(c, algorithm.MyPieces()[0], false, false);
  ASSERT_TRUE(first);
  c.RemoveAvailable(0);
  c.Add(algorithm.MyPieces()[0], first->PosX, false, false);
  c.SetUsedLength(first->UsedLength);
  c.SetSlantShift(first->SlantShift);
  c.SetKerfShift(first->KerfShift);
  const int32_t cutsBefore = c.CutCount();
  const auto second = algorithm.FitPiece(c, algorithm.MyPieces()[1], false, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->PosX, first->UsedLength + 35 + 57);
  EXPECT_EQ(second->Joint, 0);
  c.Add(algorithm.MyPieces()[1], second->PosX, false, false);
  EXPECT_EQ(c.CutCount(), cutsBefore + 1);
}

TEST(LinearAlgorithm, PieceOrderByLevels) {
  struct TCase {
    const char* Name;
    TOptimizationLevels Levels;
    std::vector<int64_t> Lengths;
  };
  const TCase cases[] = {
      {"by length", {}, {3000, 2000, 2000, 1000}},
      {"given order", {olAI}, {1000, 3000, 2000, 2000}},
      {"heaviest first, ties keep their order", {olEqualAndMoreEqual}, {2000, 1000, 2000, 3000}},
      {"adaptive like equal", {olAdaptive}, {2000, 1000, 2000, 3000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBar bar(10000, 100, 0);
    bar.Profile.SetOptimizationLevels(c.Levels);
    bar.Piece(1000, 1, 0, 0, {}, 5);
    bar.Piece(3000, 1, 0, 0, {}, 1);
    bar.Piece(2000, 1, 0, 0, {}, 9);
    bar.Piece(2000, 1, 0, 0, {}, 5);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    std::vector<int64_t> lengths;
    for (int32_t i = 0; i < algorithm.MyPieces().Count(); ++i) lengths.push_back(algorithm.MyPieces()[i].CuttingLength());
    EXPECT_EQ(lengths, c.Lengths);
  }
}

// A bar of 3000 that holds two pieces of 1450 or four of 700. With the pieces of 700
// of a higher priority (the stock cannot hold every piece), the bar takes the four of
// them under every piece-choice rule, although two of 1450 use more of it; without
// priorities the two of 1450 win under the length rule.
TEST(LinearAlgorithm, PiecesOfAHigherPriorityAreLaidOutFirst) {
  struct TCase {
    const char* Name;
    TOptimizationLevels Levels;
    bool Priorities;
    int32_t Short, Long;  // pieces of 700 and of 1450 on the bar
  };
  const TCase cases[] = {
      {"length rule, no priorities", {}, false, 0, 2},
      {"length rule", {}, true, 4, 0},
      {"weight rule", {olAdaptive}, true, 4, 0},
      {"first fit", {olAI}, true, 4, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBar bar(3000, 40, 3);
    bar.Profile.SetOptimizationLevels(c.Levels);
    bar.Piece(1450, 6, 0, 0, {}, 1450);
    bar.Piece(700, 4, 0, 0, {}, 7000);
    if (c.Priorities)
      for (int32_t i = 0; i < bar.Pieces.Count(); ++i)
        bar.Pieces[i].SetPriority(bar.Pieces[i].Format()->GetLength() == 700 ? 10 : 1);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_NE(run.Best, nullptr);
    int32_t shortPieces = 0, longPieces = 0;
    for (const TItem& p : PiecesOf(*run.Best)) (p.Length == 700 ? shortPieces : longPieces) += 1;
    EXPECT_EQ(shortPieces, c.Short);
    EXPECT_EQ(longPieces, c.Long);
  }
}

// A bar's layout to repair: 1691 mm (priority 1), 2157 mm and two of 1023 mm (priority 3)
// on a bar of 6000 mm with a right trim of 5 mm and a kerf of 3 mm, and a third piece of
// 1023 mm of priority 3 left. The repair keeps the pieces of priority 3 in their order,
// adds the one left and lays the 1691 mm piece behind them only where it still fits (it
// does not); with only a piece of priority 1 left, nothing is reported.
TEST(LinearAlgorithm, ARepairLaysAPieceLeftInThePlaceOfALowerOne) {
  for (const bool higherLeft : {true, false}) {
    SCOPED_TRACE(higherLeft ? "a piece of priority 3 left" : "a piece of priority 1 left");
    TBar bar(60000, 400, 30);
    bar.Trims(0, 50);
    bar.Piece(16910);
    bar.Piece(21570);
    bar.Piece(10230, 2);
    bar.Piece(higherLeft ? 10230 : 16910);
    for (int32_t i = 0; i < bar.Pieces.Count(); ++i)
      bar.Pieces[i].SetPriority(bar.Pieces[i].Format()->GetLength() == 16910 ? 1 : 3);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.SetRepairLayout(4);
    TBarRun run = RunBar(bar, algorithm);
    EXPECT_EQ(run.Finished, 1);
    if (!higherLeft) {
      EXPECT_EQ(run.Best, nullptr);
      continue;
    }
    ASSERT_NE(run.Best, nullptr);
    std::vector<int32_t> lengths;
    for (const TItem& p : PiecesOf(*run.Best)) lengths.push_back(p.Length);
    EXPECT_EQ(lengths, (std::vector<int32_t>{21570, 10230, 10230, 10230}));
    ExpectSoundSquareBar(*run.Best, 30);
  }
}

TEST(LinearAlgorithm, NothingToLayOut) {
  struct TCase {
    const char* Name;
    uint32_t Piece;  // 0: no piece at all
  };
  for (const TCase c : {TCase{"too long", 10001}, TCase{"empty list", 0}}) {
    SCOPED_TRACE(c.Name);
    TBar bar(10000, 100, 30);
    if (c.Piece) bar.Piece(c.Piece);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    EXPECT_EQ(run.Finished, 1);
    EXPECT_EQ(run.Better, 0);
    EXPECT_EQ(algorithm.UsedSheet().UsedFormats().Count(), 0);
  }
}

TEST(LinearAlgorithm, RunAfterARefusedConfigureLaysOutNothing) {
  TBar good(10000, 100, 30);
  good.Piece(1000, 5);
  TQvLinearAlgorithm algorithm(nullptr);
  EXPECT_TRUE(RunBar(good, algorithm).Best);
  // A slant that runs beyond 32 bits along the bar is refused (an end that gives no
  // outline only leaves its piece).
  TBar bad(10000, 1000000, 30);
  bad.Piece(1000, 3);
  bad.Piece(4000000000u, 1, std::atan(3000.0L) * 180 / 3.14159265358979323846264338327950288L, 0);
  EXPECT_THROW(RunBar(bad, algorithm), vm::Exception);
  int finished = 0, better = 0;
  algorithm.SetOnFinished([&](TQvAlgorithm*) { ++finished; });
  algorithm.SetOnFoundBetter([&](TQvAlgorithm*) { ++better; });
  algorithm.Run();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(better, 0);
}

// Restores the process-wide settings a test changes.
class LinearCriteria : public ::testing::Test {
 protected:
  void SetUp() override {
    theCriterion = GlobalConfig()->GetResults()->BestSolutionCriterion;
    theCustom = GlobalConfig()->GetInternals()->BestSolutionCriteria;
  }
  void TearDown() override {
    GlobalConfig()->GetResults()->BestSolutionCriterion = theCriterion;
    GlobalConfig()->GetInternals()->BestSolutionCriteria = theCustom;
  }

 private:
  TBestSolutionCriterion theCriterion = bscOptimal;
  TBestSolutionCriteria theCustom;
};

TEST_F(LinearCriteria, ZeroWeightsAndZeroPieceWeightsStillGiveALayout) {
  struct TCase {
    const char* Name;
    bool ZeroCriteria;
    TOptimizationLevels Levels;
    int64_t PieceWeight;
  };
  const TCase cases[] = {{"all criteria 0", true, {}, 1},
                         {"piece weights 0", false, {olAI}, 0},
                         {"piece weights below 0", false, {olEqualAndMoreEqual}, -5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ZeroCriteria) {
      GlobalConfig()->GetResults()->BestSolutionCriterion = bscCustom;
      GlobalConfig()->GetInternals()->BestSolutionCriteria = TBestSolutionCriteria{};
    } else {
      GlobalConfig()->GetResults()->BestSolutionCriterion = bscOptimal;
    }
    TBar bar(10000, 100, 30);
    bar.Profile.SetOptimizationLevels(c.Levels);
    bar.Piece(4000, 1, 0, 0, {}, c.PieceWeight);
    bar.Piece(3000, 1, 0, 0, {}, c.PieceWeight);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_TRUE(run.Best);
    EXPECT_FALSE(std::isnan(static_cast<double>(algorithm.BestScore())));
    // With negative weights the heaviest-first rule takes no piece after the first.
    EXPECT_GE(run.Best->UsedFormats().Count(), 1);
  }
}

TEST(LinearAlgorithm, FirstFullFitEndsTheSearch) {
  // With edge cuts allowed, 6000 + 4000 fill the 10000 bar exactly with square ends.
  int64_t combinations[2] = {0, 0};
  for (const bool firstFullFit : {false, true}) {
    TBar bar(10000, 100, 0);
    bar.Material->SetAllowEdgeCuts(true);
    if (firstFullFit) bar.Profile.SetOptimizationLevels({olFirstFullFit});
    bar.Piece(6000);
    bar.Piece(4000);
    bar.Piece(2500, 2);
    bar.Piece(1500, 2);
    bar.Piece(1000, 3);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_TRUE(run.Best);
    int64_t used = 0;
    for (const TItem& p : PiecesOf(*run.Best)) used += p.Length;
    EXPECT_EQ(used, 10000);
    combinations[firstFullFit] = algorithm.CombinationCount();
  }
  EXPECT_LT(combinations[1], combinations[0]);
}

TEST(LinearAlgorithm, CombinationLimitAndCancel) {
  TBar bar(100000, 100, 10);
  for (int i = 0; i < 30; ++i) bar.Piece(1000 + 137 * static_cast<uint32_t>(i), 3);
  {
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(50);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    EXPECT_EQ(run.Finished, 1);
    EXPECT_EQ(algorithm.CombinationCount(), 50u);
    ASSERT_TRUE(run.Best);
  }
  {
    bar.Profile.SetMaxCombsOn(false);
    TQvLinearAlgorithm algorithm(nullptr);
    int finished = 0;
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) { a->Cancel(); });
    algorithm.SetOnFinished([&](TQvAlgorithm*) { ++finished; });
    algorithm.Run();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(algorithm.CombinationCount(), 1u);
    // Reset clears the cancel: the algorithm searches again.
    algorithm.Reset();
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(5);
    TBarRun again = RunBar(bar, algorithm);
    EXPECT_EQ(algorithm.CombinationCount(), 5u);
    EXPECT_TRUE(again.Best);
  }
}

TEST(LinearAlgorithm, SuspendIsAnsweredAfterAStep) {
  TBar bar(10000, 100, 30);
  bar.Piece(3000, 3);
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.RequestSuspend();
  TBarRun run = RunBar(bar, algorithm);
  EXPECT_EQ(run.Suspends, 1);
  EXPECT_EQ(run.Finished, 1);
}

// A clock that moves one second on every reading.
class TTickClock : public TEngineClock {
 public:
  vm::TDateTime Now() const override { return theNow += 1.0 / 86400; }

 private:
  mutable vm::TDateTime theNow = 0;
};

TEST(LinearAlgorithm, FastMethodAfterTheSwitchTime) {
  for (const bool switchOn : {false, true}) {
    TBar bar(20000, 100, 10);
    bar.Profile.SetDynMethodSwitchOn(switchOn);
    bar.Profile.SetDynMethodSwitch(0.5);
    bar.Profile.SetNextStepTries(5);
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(400);
    for (int i = 0; i < 12; ++i) bar.Piece(900 + 100 * static_cast<uint32_t>(i), 2);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.SetClock(std::make_shared<TTickClock>());
    int fast = 0;
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    algorithm.SetOnProgress([&](TQvAlgorithm* a) { fast += static_cast<TQvLinearAlgorithm*>(a)->FastMethod(); });
    algorithm.Run();
    SCOPED_TRACE(switchOn);
    if (switchOn)
      EXPECT_GT(fast, 0);
    else
      EXPECT_EQ(fast, 0);
  }
}

// Six pieces of 4000 of six formats on a bar of 10000: two fit. Every start piece is
// extended by as many others as the breadth allows, and each pair is scored once.
TEST(LinearAlgorithm, BreadthOfEachStep) {
  struct TCase {
    int32_t NextStepTries;
    bool Fast;
    uint32_t Layouts;
  };
  const TCase cases[] = {{1, false, 12}, {2, false, 12}, {3, false, 18}, {5, false, 30}, {5, true, 6}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.NextStepTries << (c.Fast ? " fast" : ""));
    TBar bar(10000, 100, 0);
    bar.Material->SetMinLongerRecycleSize(500);
    bar.Material->SetPrefLongerRecycleSize(1000);
    bar.Profile.SetNextStepTries(c.NextStepTries);
    bar.Profile.SetDynMethodSwitchOn(c.Fast);
    bar.Profile.SetDynMethodSwitch(0.5);
    for (int i = 0; i < 6; ++i) bar.Piece(4000);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.SetClock(std::make_shared<TTickClock>());
    TBarRun run = RunBar(bar, algorithm);
    EXPECT_EQ(algorithm.CombinationCount(), c.Layouts);
    ASSERT_TRUE(run.Best);
    EXPECT_EQ(run.Best->UsedFormats().Count(), 2);
  }
}

// Random bars of square-ended pieces: every better layout the search reports is a
// sound bar, with and without trims, minimum strips and edge cuts.
TEST(LinearAlgorithm, RandomBarsAreSound) {
  std::mt19937 generator(12345);
  const auto Random = [&](int aRange) { return static_cast<int>(generator() % static_cast<unsigned>(aRange)); };
  for (int round = 0; round < 200; ++round) {
    const uint32_t kerf = static_cast<uint32_t>(Random(40));
    TBar bar(6000 + static_cast<uint32_t>(Random(6000)), 60, kerf);
    bar.Device->SetEdgingCuts(Random(2) ? ecOptimal : ecVerticalFirst);
    bar.Material->SetAllowEdgeCuts(Random(2) == 1);
    bar.Material->SetMinLongerRecycleSize(static_cast<uint32_t>(Random(3000)));
    bar.Material->SetPrefLongerRecycleSize(3000);
    if (Random(2)) bar.Trims(static_cast<uint32_t>(Random(200)), static_cast<uint32_t>(Random(200)));
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(300);
    const int formats = 1 + Random(8);
    for (int f = 0; f < formats; ++f) bar.Piece(200 + static_cast<uint32_t>(Random(4000)), 1 + Random(4));
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    int better = 0;
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
      ++better;
      auto copy = TUsedSheet::Copy(0, a->UsedSheet());
      SCOPED_TRACE(::testing::Message() << "round " << round);
      ExpectSoundSquareBar(*copy, static_cast<int32_t>(kerf));
    });
    algorithm.Run();
    EXPECT_GT(better, 0) << "round " << round;
  }
}


// The outline of a placed bar piece along its bottom (y = 0) and top (y = width)
// edges, from its format's slant shape turned and mirrored as placed.
struct TEdges {
  int64_t BottomLeft, BottomRight, TopLeft, TopRight;
};

TEdges EdgesOf(int64_t aX, int64_t aLength, Extended aWidth, Extended aLeft, Extended aRight) {
  // A slanted end's run across the width, kept to the whole tenth toward the square end.
  const auto shift = [&](Extended a) {
    const Extended run = std::tan(a) * aWidth, whole = std::floor(std::fabs(run) + 1e-6L);
    return static_cast<int64_t>(run < 0 ? -whole : whole);
  };
  const int64_t t = shift(aLeft), u = shift(aRight);
  const int64_t bottomRight = aX + aLength - std::max<int64_t>(t, 0) - std::max<int64_t>(u, 0);
  return {aX, bottomRight, aX - t, bottomRight + u};
}

TEdges EdgesOf(const TUsedFormat& aPlaced) {
  Extended left = 0, right = 0;
  if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(aPlaced.theFormat->GetShape())) {
    left = slant->GetLeftAngle();
    right = slant->GetRightAngle();
    if (aPlaced.theRotated) std::swap(left, right);
    if (aPlaced.theRotated != aPlaced.theMirrored) {
      left = -left;
      right = -right;
    }
  }
  return EdgesOf(aPlaced.thePosX, aPlaced.theFormat->GetCuttingLength(),
                 static_cast<Extended>(aPlaced.theFormat->GetCuttingWidth()), left, right);
}

TEdges EdgesOf(const TWasteRect& aWaste) {
  Extended left = 0, right = 0;
  if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(aWaste.Shape())) {
    left = slant->GetLeftAngle();
    right = slant->GetRightAngle();
  }
  return EdgesOf(aWaste.X(), aWaste.Length(), static_cast<Extended>(aWaste.Width()), left, right);
}

// Whether two outlines overlap along the bottom or the top edge of the bar.
bool Overlap(const TEdges& a, const TEdges& b) {
  return std::min(a.BottomRight, b.BottomRight) > std::max(a.BottomLeft, b.BottomLeft) ||
         std::min(a.TopRight, b.TopRight) > std::max(a.TopLeft, b.TopLeft);
}

// Random bars of pieces with slanted ends, turned and mirrored at will: along both
// edges of the bar the pieces keep their order, leave at least a saw cut between
// them unless they share one, and stay on the bar; no rest lies over a piece.
TEST(LinearAlgorithm, RandomSlantedBarsDoNotOverlap) {
  std::mt19937 generator(777);
  const auto Random = [&](int aRange) { return static_cast<int>(generator() % static_cast<unsigned>(aRange)); };
  const Extended angles[] = {0, 0, 30, -30, 45, -45, 15};
  for (int round = 0; round < 100; ++round) {
    const int32_t kerf = Random(30);
    TBar bar(6000 + static_cast<uint32_t>(Random(6000)), 80, static_cast<uint32_t>(kerf));
    bar.Device->SetMinCutWidth(static_cast<uint32_t>(Random(20)));
    bar.Device->SetEdgingCuts(Random(2) ? ecOptimal : ecHorizontalFirst);
    bar.Material->SetAllowEdgeCuts(Random(3) == 0);
    bar.Material->SetMinLongerRecycleSize(static_cast<uint32_t>(Random(3000)));
    bar.Material->SetPrefLongerRecycleSize(3000);
    if (Random(2)) bar.Trims(static_cast<uint32_t>(Random(150)), static_cast<uint32_t>(Random(150)));
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(200);
    bar.Profile.SetNextStepTries(2 + Random(4));
    TAllowedTransformations all;
    all.Include(CanRotate);
    all.Include(CanMirror);
    const int formats = 1 + Random(6);
    for (int f = 0; f < formats; ++f)
      bar.Piece(300 + static_cast<uint32_t>(Random(3000)), 1 + Random(4), angles[Random(7)], angles[Random(7)],
                Random(2) ? all : TAllowedTransformations{});
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    int better = 0;
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
      ++better;
      const TUsedFormats& placed = a->UsedSheet().UsedFormats();
      const int64_t length = bar.Sheet->GetLength();
      for (int32_t i = 0; i < placed.Count(); ++i) {
        SCOPED_TRACE(::testing::Message() << "round " << round << " piece " << i);
        const TEdges e = EdgesOf(*placed.GetItem(i));
        EXPECT_GE(std::min(e.BottomLeft, e.TopLeft), 0);
        EXPECT_LE(std::max(e.BottomRight, e.TopRight), length);
        if (i == 0) continue;
        const TEdges before = EdgesOf(*placed.GetItem(i - 1));
        const int64_t bottomGap = e.BottomLeft - before.BottomRight;
        const int64_t topGap = e.TopLeft - before.TopRight;
        EXPECT_GE(std::min(bottomGap, topGap), kerf);
      }
      // No rest lies over a piece or another rest, or off the bar.
      const TWasteRects& waste = a->UsedSheet().Waste();
      for (int w = 0; w < waste.Count(); ++w) {
        const TEdges e = EdgesOf(waste[w]);
        EXPECT_GE(std::min(e.BottomLeft, e.TopLeft), 0) << "round " << round;
        EXPECT_LE(std::max(e.BottomRight, e.TopRight), length) << "round " << round;
        for (int v = 0; v < w; ++v) EXPECT_FALSE(Overlap(e, EdgesOf(waste[v]))) << "round " << round;
      }
      for (int w = 0; w < waste.Count(); ++w)
        for (int32_t i = 0; i < placed.Count(); ++i)
          EXPECT_FALSE(Overlap(EdgesOf(waste[w]), EdgesOf(*placed.GetItem(i))))
              << "round " << round << " rest at " << waste[w].X() << " length " << waste[w].Length() << " piece "
              << i << " at " << placed.GetItem(i)->thePosX;
    });
    algorithm.Run();
    EXPECT_GT(better, 0) << "round " << round;
  }
}


// A piece that still fits behind the last piece of a bar is never left off it for the
// rest's sake: random bars of square-ended pieces under the preset criteria, with rests
// that the criteria rate highly; every layout the search reports leaves no piece that
// would fit into what is left of the bar.
TEST_F(LinearCriteria, NoPieceThatFitsIsLeftBesideTheRest) {
  std::mt19937 generator(2026);
  const auto Random = [&](int aRange) { return static_cast<int>(generator() % static_cast<unsigned>(aRange)); };
  const TBestSolutionCriterion criteria[] = {bscOptimal, bscSmallestSheetArea, bscSmallestWasteArea,
                                             bscProductionTime};
  const TOptimizationLevels levels[] = {{}, {olAdaptive}, {olEqualAndMoreEqual, olAdaptive}, {olAI}};
  for (int round = 0; round < 200; ++round) {
    GlobalConfig()->GetResults()->BestSolutionCriterion = criteria[Random(4)];
    const int32_t kerf = Random(40);
    const uint32_t length = 30000 + static_cast<uint32_t>(Random(40000));
    TBar bar(length, 400, static_cast<uint32_t>(kerf));
    bar.Material->SetAllowEdgeCuts(Random(2) == 1);
    const uint32_t pref = 5000 + static_cast<uint32_t>(Random(15000));
    bar.Material->SetMinLongerRecycleSize(pref / 2);
    bar.Material->SetPrefLongerRecycleSize(pref);
    bar.Profile.SetOptimizationLevels(levels[Random(4)]);
    bar.Profile.SetMaxCombsOn(true);
    bar.Profile.SetMaxCombs(300);
    std::vector<std::pair<IFormatPtr, int>> formats;
    for (int f = 0, n = 1 + Random(6); f < n; ++f) {
      const int count = 1 + Random(3);
      formats.emplace_back(bar.Piece(2000 + static_cast<uint32_t>(Random(20000)), count), count);
    }
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    int better = 0;
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
      ++better;
      const TUsedFormats& placed = a->UsedSheet().UsedFormats();
      int64_t end = 0;
      for (int32_t i = 0; i < placed.Count(); ++i) {
        const TUsedFormat& p = *placed.GetItem(i);
        end = std::max<int64_t>(end, p.thePosX + p.theFormat->GetCuttingLength());
      }
      for (const auto& [format, count] : formats) {
        int left = count;
        for (int32_t i = 0; i < placed.Count(); ++i) left -= placed.GetItem(i)->theFormat == format ? 1 : 0;
        if (left == 0) continue;
        const int64_t needed = end + kerf + format->GetCuttingLength() + (bar.Material->GetAllowEdgeCuts() ? 0 : kerf);
        EXPECT_GT(needed, static_cast<int64_t>(length))
            << "round " << round << ": a piece of " << format->GetCuttingLength() << " left beside a rest of "
            << static_cast<int64_t>(length) - end;
      }
    });
    algorithm.Run();
    EXPECT_GT(better, 0) << "round " << round;
  }
}

// Three mitred pieces and a square-cut one on one bar: keeping the rest the three
// would leave is no reason to leave the fourth off, whatever the profile.
TEST_F(LinearCriteria, AMitredFrameAndAMullionShareTheBar) {
  const TOptimizationLevels levels[] = {{}, {olAdaptive}, {olEqualAndMoreEqual, olAdaptive}, {olAI}};
  for (const TOptimizationLevels& l : levels) {
    TBar bar(65000, 200, 0);
    bar.Material->SetMinLongerRecycleSize(5000);
    bar.Material->SetPrefLongerRecycleSize(12000);
    bar.Profile.SetOptimizationLevels(l);
    bar.Piece(12000, 1, 45, 45);
    bar.Piece(20000, 2, 45, 45);
    bar.Piece(12640);
    TQvLinearAlgorithm algorithm(nullptr);
    TBarRun run = RunBar(bar, algorithm);
    ASSERT_TRUE(run.Best);
    EXPECT_EQ(run.Best->UsedFormats().Count(), 4);
  }
}

}  // namespace
}  // namespace qv
