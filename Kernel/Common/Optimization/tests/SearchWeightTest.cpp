// The weights a task gives its search pieces, and the fit counts of the
// equal-and-more-equal rule.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "uDevice.h"
#include "uFormat.h"
#include "uMaterial.h"
#include "uTask.h"

namespace qv {
namespace {

struct TPieceFixture {
  IMaterialPtr Material = TMaterial::Create();
  IFormatPtr Piece = TFormat::Create();

  TPieceFixture(uint32_t aLength, uint32_t aWidth, uint32_t aKerf = 0) {
    Material->SetKind(mk2D);
    Material->SetKerf(aKerf);
    Material->SetDevice(TDevice::Create());
    Piece->SetMaterial(Material);
    Piece->SetLength(aLength);
    Piece->SetWidth(aWidth);
  }
};

TEST(SearchWeightTest, OwnWeightIsRoundedWeightOrArea) {
  TPieceFixture f(100, 50);
  EXPECT_EQ(TTask::CalcPieceWeight(*f.Piece), 5000);
  f.Piece->SetWeight(2.5L);  // half to even
  EXPECT_EQ(TTask::CalcPieceWeight(*f.Piece), 2);
  f.Piece->SetWeight(3.5L);
  EXPECT_EQ(TTask::CalcPieceWeight(*f.Piece), 4);
  f.Piece->SetWeight(-1);
  EXPECT_EQ(TTask::CalcPieceWeight(*f.Piece), 5000);
}

TEST(SearchWeightTest, PriorityAndModifiers) {
  TPieceFixture f(100, 50);
  struct TCase {
    int64_t EntryWeight;
    int32_t Priority;
    Extended PieceModifier;
    bool TaskFactor;
    Extended Factor;
    int64_t Expected;
  };
  const std::vector<TCase> cases = {
      {0, 1, 1.0L, false, 0, 5000},      // area
      {7, 1, 1.0L, false, 0, 7},         // the entry's weight wins
      {0, 10, 1.0L, false, 0, 50000},    // times the priority
      {0, 1, 1.5L, false, 0, 7500},      // the piece's own modifier
      {3, 1, 0.5L, false, 0, 2},         // 1.5 rounds half to even
      {5, 1, 0.5L, false, 0, 2},         // 2.5 rounds half to even
      {0, 1, 1.5L, true, 2.0L, 10000},   // the task's factor replaces the piece's
      {3, 100, 9.0L, true, 0.25L, 75},   // both priority and task factor
  };
  for (const TCase& c : cases) {
    f.Piece->SetPriority(c.Priority);
    f.Piece->SetWeightModifier(c.PieceModifier);
    TWeightModifiers modifiers;
    if (c.TaskFactor) modifiers.Set(f.Piece->GetId(), c.Factor);
    modifiers.Set(f.Piece->GetId() + 1, 1000.0L);  // another piece's factor plays no part
    TSearchWeightInput input;
    input.EntryWeight = c.EntryWeight;
    input.WeightModifiers = &modifiers;
    EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece, input), c.Expected)
        << "entry " << c.EntryWeight << " priority " << c.Priority;
  }
}

// Weights that would overflow the 64-bit sums of a search are held to kMaxSearchWeight,
// whatever the piece's weight, priority and modifier.
TEST(SearchWeightTest, HugeWeightsAreHeldNotOverflowed) {
  TPieceFixture f(100, 50);
  const int64_t most = TTask::kMaxSearchWeight;
  f.Piece->SetWeight(1e300L);
  EXPECT_EQ(TTask::CalcPieceWeight(*f.Piece), most);
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece), most);
  f.Piece->SetWeightModifier(-1e300L);
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece), -most);
  f.Piece->SetWeight(0);
  f.Piece->SetWeightModifier(1);
  f.Piece->SetPriority(2147483647);
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece), most);
  TSearchWeightInput input;
  input.EntryWeight = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece, input), most);
  // Below the bound nothing changes: 5000 x 1000 exactly.
  f.Piece->SetPriority(1000);
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece), 5000000);
}

TEST(SearchWeightTest, PlainOverloadUsesPieceOnly) {
  TPieceFixture f(200, 100);
  f.Piece->SetPriority(10);
  f.Piece->SetWeightModifier(0.5L);
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece), 100000);
}

TEST(SearchWeightTest, CountFitsByGrain) {
  const TPieceOrnaments none{oNone}, byLength{oByLength}, byWidth{oByWidth}, both{oByLength, oByWidth};
  struct TCase {
    int64_t L, W, l, w;
    TPieceOrnament Sheet;
    TPieceOrnaments Piece;
    int32_t Expected;
  };
  const std::vector<TCase> cases = {
      {100, 100, 50, 40, oNone, none, 2},
      {100, 60, 80, 50, oNone, none, 1},
      {100, 60, 80, 70, oNone, none, 0},
      {100, 100, 50, 40, oNone, byLength, 0},
      {100, 60, 80, 50, oByLength, byLength, 1},
      {100, 60, 100, 50, oByLength, byLength, 0},   // strictly smaller
      {100, 60, 50, 80, oByLength, byWidth, 1},     // turned onto the grain
      {100, 60, 80, 50, oByWidth, byWidth, 1},
      {100, 60, 50, 80, oByWidth, byLength, 1},
      {100, 60, 80, 50, oByWidth, both, 1},
      {100, 60, 80, 50, oByWidth, none, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TTask::CountFits(c.L, c.W, c.l, c.w, c.Sheet, c.Piece), c.Expected)
        << c.L << "x" << c.W << " piece " << c.l << "x" << c.w;
}

TEST(SearchWeightTest, EqualAndMoreEqualAddsStockAreaForScarceOrBigPieces) {
  // A small piece fits both ways on every stock item: no bonus.
  TPieceFixture small(100, 50);
  small.Piece->SetOrnament(TPieceOrnaments{oNone});
  const std::vector<TStockSize> roomy = {{1000, 1000, oNone}, {1000, 1000, oNone}};
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *small.Piece, oNone, roomy, 0.35L), 5000);

  // A piece that fits none of the free stock: f - 1 is 1 (rounded), the bonus is
  // the stock area.
  TPieceFixture large(900, 900);
  large.Piece->SetOrnament(TPieceOrnaments{oNone});
  const std::vector<TStockSize> tight = {{500, 500, oNone}, {500, 500, oNone}, {500, 500, oNone}};
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *large.Piece, oNone, tight, 0.35L),
            810000 + 1000000);

  // Room on every stock item: a big piece alone gains nothing (f - 1 is 0.1).
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *large.Piece, oNone, roomy, 0.35L), 810000);

  // Half of the possible fits: f - 1 is exactly 0.5 and rounds to 0 (half to even);
  // being big as well tips it to 0.6, which rounds to 1.
  TPieceFixture half(900, 800);
  half.Piece->SetOrnament(TPieceOrnaments{oNone});
  const std::vector<TStockSize> mixed = {{1000, 850, oNone}, {500, 500, oNone}};
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *half.Piece, oNone, mixed, 0.9L), 720000);
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *half.Piece, oNone, mixed, 0.35L), 720000 + 1000000);

  // The kerf widens the piece and the free stock alike (not the current stock item).
  TPieceFixture kerf(900, 800, 100);
  kerf.Piece->SetOrnament(TPieceOrnaments{oNone});
  // The piece counts as 1000 x 900: current 1000 x 1000 -> 0; free 1100 x 950 -> 1; free 600 x 600 -> 0.
  EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *kerf.Piece, oNone, mixed, 0.9L), 720000 + 1000000);
}

TEST(SearchWeightTest, EqualStockCountsAsOneEntryWithItsNumber) {
  TPieceFixture f(900, 800);
  f.Piece->SetOrnament(TPieceOrnaments{oNone});
  const std::vector<TStockSize> listed = {{1000, 850, oNone}, {500, 500, oNone}, {500, 500, oNone}, {500, 500, oNone}};
  const std::vector<TStockSize> counted = {{1000, 850, oNone, 1}, {500, 500, oNone, 3}};
  for (const Extended threshold : {0.35L, 0.9L})
    EXPECT_EQ(TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *f.Piece, oNone, listed, threshold),
              TTask::CalcEqualAndMoreEqualWeight(1000, 1000, *f.Piece, oNone, counted, threshold));
}

TEST(SearchWeightTest, EqualAndMoreEqualThroughSearchWeight) {
  TPieceFixture f(900, 900);
  f.Piece->SetOrnament(TPieceOrnaments{oNone});
  f.Piece->SetPriority(10);
  const std::vector<TStockSize> tight = {{500, 500, oNone}};
  TSearchWeightInput input;
  input.EqualAndMoreEqual = true;
  input.Sheet = {1000, 1000, oNone};
  input.FreeSheets = tight;
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece, input), (810000 + 1000000) * 10);
  input.EntryWeight = 4;  // an entry weight skips the rule
  EXPECT_EQ(TTask::CalcSearchPieceWeight(*f.Piece, input), 40);
}

}  // namespace
}  // namespace qv
