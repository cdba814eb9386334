/*
 * Checks the building blocks of a genetic search over cutting jobs: dealing pieces into an order,
 * two crossovers, rank selection, mutation and the scoring of a plan. The random operators draw
 * from the process-wide generator, so most of their tests seed it first and then either check
 * properties that must hold for every draw or replay a seed to predict the exact result. Orders
 * are lists of integers, built by the helpers below and compared as sets of values where only the
 * order may change. Dealing, moving an entry and scoring are checked against fixed results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "uJobGenetics.h"
#include "uVmRandom.h"

using namespace qv;
using namespace qv::ga;

namespace {

// Counts upwards from the given start: Iota(3, 5) is 5, 6, 7.
TGaPositions Iota(int32_t n, int32_t from = 0) {
  TGaPositions v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The lists are taken by value because both get sorted. A lost value and a repeated one both make
// the result false.
bool SameValues(TGaPositions a, TGaPositions b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// A permutation of 0..n-1 drawn with the process generator.
TGaPositions Shuffled(int32_t n) {
  TGaPositions v = Iota(n);
  // Each position swaps with one at or below it, itself included, so a value may also stay where
  // it is. With 0 or 1 values nothing is drawn.
  for (int32_t i = n - 1; i > 0; --i) std::swap(v[i], v[vm::Random(i + 1)]);
  return v;
}

}  // namespace

TEST(JobGenetics, DealPieces) {
  struct Case {
    const char* Name;
    std::vector<TGaPositions> Slots;
    TGaStrategy Strategy;
    int32_t SlotCount;
    TGaPositions Expected;
  };
  // Round robin deals the pieces in turn onto piles and then reads pile after pile: 0 to 6 on
  // three piles gives 0 3 6, 1 4, 2 5. With several slot lists the last list is dealt first: 2 3 4
  // 0 1 on two piles gives 2 4 1 and 3 0.
  const Case cases[] = {
      {"round robin into three piles", {Iota(7)}, posDmsDmsDms, 3, {0, 3, 6, 1, 4, 2, 5}},
      {"round robin, one pile", {Iota(4)}, posDmsDmsDms, 1, {0, 1, 2, 3}},
      {"round robin, more piles than pieces", {Iota(2)}, posDmsDmsDms, 5, {0, 1}},
      {"round robin, slot count below one", {Iota(3)}, posDmsDmsDms, 0, {0, 1, 2}},
      {"ascending", {Iota(4)}, posDddMmmSss, 1, {0, 1, 2, 3}},
      {"descending", {Iota(4)}, posSssMmmDdd, 1, {3, 2, 1, 0}},
      {"ascending, slot lists last first", {{0, 1}, {2, 3}}, posDddMmmSss, 1, {2, 3, 0, 1}},
      {"descending, slot lists first first", {{0, 1}, {2, 3}}, posSssMmmDdd, 1, {1, 0, 3, 2}},
      {"round robin over slot lists", {{0, 1}, {2, 3, 4}}, posDmsDmsDms, 2, {2, 4, 1, 3, 0}},
      {"nothing", {}, posDmsDmsDms, 3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DealPieces(c.Slots, c.Strategy, c.SlotCount), c.Expected) << c.Name;
}

TEST(JobGenetics, EdgeRecombinationOfEqualListsKeepsTheCycle) {
  for (int32_t n : {4, 5, 9}) {
    const TGaPositions p = Iota(n, 10);
    TGaPositions reversed{p[0]};
    // Stops before the first value, which already stands in front: 10 11 12 13 becomes 10 13 12
    // 11, the same cycle walked the other way.
    reversed.insert(reversed.end(), p.rbegin(), p.rend() - 1);
    bool sawSame = false, sawReversed = false;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      vm::RandSeed(seed);
      const TGaPositions child = EdgeRecombination(p, p);
      EXPECT_TRUE(child == p || child == reversed) << "n=" << n << " seed=" << seed;
      sawSame |= child == p;
      sawReversed |= child == reversed;
    }
    // Both directions must turn up within the 40 seeds, otherwise the choice between the
    // neighbours would not be random.
    EXPECT_TRUE(sawSame && sawReversed) << n;
  }
}

TEST(JobGenetics, CrossoversGivePermutationsOfTheFirstParent) {
  vm::RandSeed(7);
  for (int32_t n = 0; n <= 40; ++n) {
    for (int round = 0; round < 20; ++round) {
      const TGaPositions a = Shuffled(n);
      const TGaPositions b = Shuffled(n);
      const TGaPositions e = EdgeRecombination(a, b);
      const TGaPositions m = PmxCrossover(a, b);
      ASSERT_TRUE(SameValues(e, a)) << "edge n=" << n;
      ASSERT_TRUE(SameValues(m, a)) << "pmx n=" << n;
      // Empty parents must give empty children, which have no first value to look at.
      if (n > 0) {
        // The copied segment is never empty.
        bool keepsOne = false;
        for (int32_t i = 0; i < n; ++i) keepsOne |= m[i] == a[i];
        EXPECT_TRUE(keepsOne);
        // Edge recombination starts at one of the parents' first values.
        EXPECT_TRUE(e[0] == a[0] || e[0] == b[0]);
      }
    }
  }
  EXPECT_EQ(EdgeRecombination({5}, {5}), TGaPositions{5});
  EXPECT_EQ(PmxCrossover({5}, {5}), TGaPositions{5});
}

TEST(JobGenetics, PmxWithAOneValueSegmentMapsTheRest) {
  // Find seeds whose segment is a single position: exactly that value comes from
  // the first parent, every other one from the second (a swap of two values).
  const TGaPositions a{0, 1, 2, 3, 4, 5};
  const TGaPositions b{5, 4, 3, 2, 1, 0};
  int found = 0;
  for (uint32_t seed = 1; seed < 400 && found < 5; ++seed) {
    vm::RandSeed(seed);
    // Mirrors the two draws that the crossover makes for the ends of its segment. Setting the same
    // seed again below makes it draw the same pair, so this breaks if the crossover draws in
    // another order or range.
    const int32_t first = vm::Random(6), second = vm::Random(6);
    if (first != second) continue;
    ++found;
    vm::RandSeed(seed);
    const TGaPositions m = PmxCrossover(a, b);
    const int32_t i = first;
    // For i = 1 the value 1 stands at position 4 of b, so the child is 5 1 3 2 4 0: 1 comes to
    // position 1, and the 4 it displaces moves to position 4.
    TGaPositions expected = b;
    // a[i] goes to position i; b[i] moves to where a[i] stood in b.
    const auto k = std::find(b.begin(), b.end(), a[i]) - b.begin();
    expected[i] = a[i];
    if (k != i) expected[k] = b[i];
    EXPECT_EQ(m, expected) << "segment at " << i;
  }
  // Without a seed that gives a one-value segment the loop would have checked nothing.
  EXPECT_GT(found, 0);
}

TEST(JobGenetics, RankSelectionFavoursTheBest) {
  vm::RandSeed(3);
  int counts[5] = {};
  for (int i = 0; i < 15000; ++i) {
    const int32_t r = SelectRank(5);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 5);
    ++counts[r];
  }
  for (int i = 0; i < 4; ++i) EXPECT_GT(counts[i], counts[i + 1]);
  // The chances fall in a line with the rank, 5, 4, 3, 2 and 1 parts of 15, so the best is
  // expected about 5000 times and the last about 1000 times in 15000 draws.
  EXPECT_NEAR(counts[0] / 15000.0, 5.0 / 15, 0.03);
  EXPECT_NEAR(counts[4] / 15000.0, 1.0 / 15, 0.03);
  EXPECT_EQ(SelectRank(1), 0);
}

TEST(JobGenetics, MoveEntry) {
  struct Case {
    size_t From, To;
    std::vector<int> Expected;
  };
  // The target is the index the entry has after the move: taking 0 to index 3 puts it last, and
  // the others close up.
  for (const Case& c : {Case{0, 3, {1, 2, 3, 0}}, Case{3, 0, {3, 0, 1, 2}}, Case{1, 1, {0, 1, 2, 3}},
                        Case{1, 2, {0, 2, 1, 3}}}) {
    std::vector<int> v{0, 1, 2, 3};
    MoveEntry(v, c.From, c.To);
    EXPECT_EQ(v, c.Expected) << c.From << "->" << c.To;
  }
}

TEST(JobGenetics, MutationStaysInRange) {
  TTryConfig::SetCpuBenchmarkMs(300);
  TTryConfig job;  // unlimited first-step breadth
  job.SetNextStepTries(3);
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    vm::RandSeed(seed);
    TTryConfig task(job);
    TWeightModifiers w;
    // Two weights start at the ends of the allowed range, so a step outwards has to be held back
    // at once.
    for (int64_t id = 1; id <= 5; ++id) w.Set(id, id == 1 ? 0.00001L : id == 2 ? 1.99999L : 1.0L);
    TGaGenes genes;
    genes.SheetOrder[7] = Iota(6);
    // Two slots with separate values, 0 to 4 and 5 to 7, so that a piece moved into the other slot
    // would show up below.
    genes.PieceOrder[7] = {Iota(5), Iota(3, 5)};
    MutateGenes(genes, task, w, job, 100);
    for (const auto& [id, v] : w) {
      EXPECT_GE(v, 0.00001L);
      EXPECT_LE(v, 1.99999L);
    }
    EXPECT_GE(task.GetFirstStepTries(), 1);
    EXPECT_LE(task.GetFirstStepTries(), job.GetFirstStepTries());
    EXPECT_GE(task.GetNextStepTries(), 1);
    EXPECT_LE(task.GetNextStepTries(), 3);
    EXPECT_GE(genes.SlotCount, 1);
    EXPECT_LE(static_cast<int>(genes.Strategy), 2);
    EXPECT_TRUE(SameValues(genes.SheetOrder[7], Iota(6)));
    EXPECT_TRUE(SameValues(genes.PieceOrder[7][1], Iota(3, 5)));
  }
  // Rate 0 draws but changes nothing.
  TTryConfig task(job);
  TWeightModifiers w;
  w.Set(1, 0.5L);
  TGaGenes genes;
  genes.SheetOrder[1] = Iota(4);
  MutateGenes(genes, task, w, job, 0);
  EXPECT_EQ(task.GetKey(), job.GetKey());
  EXPECT_EQ(*w.Find(1), 0.5L);
  EXPECT_EQ(genes.SheetOrder[1], Iota(4));
}

TEST(JobGenetics, FirstTryDirectionCycles) {
  TTryConfig::SetCpuBenchmarkMs(300);
  TTryConfig job;
  TTryConfig task(job);
  TWeightModifiers w;
  TGaGenes genes;
  const TFirstTryDirection expected[] = {tdByLength, tdByWidth, tdAuto, tdByLength};
  task.SetFirstTryDirection(tdAuto);
  // At rate 100 the direction moves on at every call whatever is drawn, so no seed is needed.
  // Starting from tdAuto, the fourth call is back at the first result.
  for (TFirstTryDirection d : expected) {
    MutateGenes(genes, task, w, job, 100);
    EXPECT_EQ(task.GetFirstTryDirection(), d);
  }
}

TEST(JobGenetics, Adaptation) {
  TBestSolutionCriteria c;
  c.WasteWeight = 1;
  c.RecycledWeight = 2;
  c.NotUsedWeight = 4;
  c.UsedFieldWeight = 8;
  c.FieldWeight = 16;
  c.LayoutQualityWeight = 0.5L;
  c.LayoutScoreWeight = 0.25L;
  c.WasteQualityWeight = 0.125L;
  TInternals::TPriority p;
  p.AllUsedWeightMax = 10;
  p.CriticalWeightMax = 5;
  p.HighWeightMax = 3;
  p.NormalWeightMax = 2;

  TGaPlanFigures all;
  all.RemainingCount = 4;
  all.PlacedCount = 4;
  all.RemainingField = 1000;
  all.Total = 1200;
  all.Used = 1000;
  all.Wasted = 150;
  all.Recyclable = 50;
  all.Perimeter = 100;
  all.LayoutQuality = 300;
  all.LayoutScore = 2;
  all.WasteQuality = 4;
  // 15 + waste 0.7 + recycled 1.8 + not used 4*400/600 + used 8 + field 9.6 + 1.5 + 0.5 + 0.5
  EXPECT_NEAR(static_cast<double>(CalcAdaptation(all, c, p)), 15 + 0.7 + 1.8 + 4.0 * 400 / 600 + 8 + 9.6 + 1.5 + 0.5 + 0.5,
              1e-9);

  // Only the counts and the priority figures change, so every other term cancels out in the
  // difference checked below.
  TGaPlanFigures some = all;
  some.PlacedCount = 3;
  some.DemandCritical = 200;
  some.PlacedCritical = 100;
  some.DemandNormal = 5;
  some.PlacedNormal = 2;
  // Priority part 5*100/200 + 3 (no high demand) + 2*2/5 = 6.3 in place of 15.
  EXPECT_NEAR(static_cast<double>(CalcAdaptation(some, c, p) - CalcAdaptation(all, c, p)), 6.3 - 15, 1e-9);

  // The same plan on stock 2^62 times as large (past 64 bits) scores alike.
  TGaPlanFigures large = all;
  // Only areas are scaled. The area terms depend on ratios, where the common factor cancels, and
  // the perimeter and quality figures stay as they were.
  for (TFieldSum* area : {&large.RemainingField, &large.Total, &large.Used, &large.Wasted, &large.Recyclable})
    *area <<= 62;
  EXPECT_NEAR(static_cast<double>(CalcAdaptation(large, c, p)), static_cast<double>(CalcAdaptation(all, c, p)), 1e-9);

  // Nothing to place: every bounded term is its full weight.
  TGaPlanFigures empty;
  // All sums are zero here, so the score must come out finite, without a division by zero. The
  // quality and score terms add nothing, which leaves 46.
  EXPECT_NEAR(static_cast<double>(CalcAdaptation(empty, c, p)), 15 + 1 + 2 + 4 + 8 + 16, 1e-12);
}
