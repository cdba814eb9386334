/*
 * Builds and varies the piece and stock orders that a genetic search works on, and scores the
 * plans that result. The crossovers join two parent orders into one child, MutateGenes then shifts
 * entries and settings in place, and DealPieces flattens the slot lists into one order. SelectRank
 * picks an individual by its rank and CalcAdaptation turns the figures of a plan into one number.
 * The functions keep no state of their own; what they share is the random generator, so adding,
 * dropping or reordering a draw changes every later result of a seeded run.
 */
#include "uJobGenetics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmRandom.h"

namespace qv::ga {

// posSssMmmDdd gives the exact reverse of posDddMmmSss: slots {1,2},{3,4} become 3,4,1,2 with the
// latter and 2,1,4,3 with the former.
TGaPositions DealPieces(const std::vector<TGaPositions>& aSlots, TGaStrategy aStrategy, int32_t aSlotCount) {
  TGaPositions out;
  switch (aStrategy) {
    case posDddMmmSss:
      for (auto s = aSlots.rbegin(); s != aSlots.rend(); ++s) out.insert(out.end(), s->begin(), s->end());
      break;
    case posSssMmmDdd:
      for (const auto& s : aSlots) out.insert(out.end(), s.rbegin(), s.rend());
      break;
    case posDmsDmsDms:
    default: {
      // At least one pile, since the cursor is taken modulo this number.
      const size_t piles = static_cast<size_t>(std::max<int32_t>(aSlotCount, 1));
      std::vector<TGaPositions> pile(piles);
      size_t cursor = 0;
      // Deals like cards, last slot first: slots {1,2,3},{4,5} on two piles run as 4,5,1,2,3,
      // leave 4,1,3 and 5,2, and come out as 4,1,3,5,2.
      for (auto s = aSlots.rbegin(); s != aSlots.rend(); ++s)
        for (int32_t p : *s) {
          pile[cursor].push_back(p);
          cursor = (cursor + 1) % piles;
        }
      for (const auto& p : pile) out.insert(out.end(), p.begin(), p.end());
      break;
    }
  }
  return out;
}

// Walks from value to value along pairs that are adjacent in either parent, preferring the
// neighbour with the fewest open neighbours left. Both lists must hold the same distinct values,
// as each chosen value is looked up in remaining and erased there.
TGaPositions EdgeRecombination(const TGaPositions& aFirst, const TGaPositions& aSecond) {
  const size_t n = aFirst.size();
  if (n <= 1) return aFirst;
  VM_ASSERT(aSecond.size() == n);
  std::unordered_map<int32_t, std::vector<int32_t>> neighbours;
  neighbours.reserve(n * 2);
  auto addAll = [&](const TGaPositions& aList) {
    for (size_t i = 0; i < n; ++i) {
      auto& list = neighbours[aList[i]];
      // The order is treated as a ring, so first and last are neighbours. Adding n before
      // subtracting 1 keeps the unsigned index from wrapping at i = 0.
      for (int32_t v : {aList[(i + n - 1) % n], aList[(i + 1) % n]})
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    }
  };
  addAll(aFirst);
  addAll(aSecond);
  TGaPositions remaining = aFirst;
  TGaPositions result;
  result.reserve(n);
  int32_t current = vm::Random(2) == 1 ? aSecond[0] : aFirst[0];
  for (;;) {
    result.push_back(current);
    // Leaves before a successor is sought: after the last value none remains to draw from.
    if (result.size() == n) break;
    remaining.erase(std::find(remaining.begin(), remaining.end(), current));
    auto own = neighbours.find(current);
    // Neighbourhood is symmetric: only current's neighbours list current.
    if (own != neighbours.end())
      for (int32_t v : own->second) {
        auto other = neighbours.find(v);
        if (other == neighbours.end()) continue;
        auto& l = other->second;
        l.erase(std::remove(l.begin(), l.end(), current), l.end());
      }
    int32_t next;
    if (own != neighbours.end() && !own->second.empty()) {
      size_t best = std::numeric_limits<size_t>::max();
      next = own->second.front();
      for (int32_t v : own->second) {
        auto other = neighbours.find(v);
        const size_t count = other == neighbours.end() ? 0 : other->second.size();
        if (count < best) {
          // The first candidate is below the maximum and costs no draw. Among three equal ones the
          // last wins with chance 1/2, the others with 1/4 each.
          best = count;
          next = v;
        } else if (count == best && vm::Random(2) == 0) {
          next = v;
        }
      }
    } else {
      next = remaining[static_cast<size_t>(vm::Random(static_cast<int32_t>(remaining.size())))];
    }
    // Erased only now, because the loops above still read the list through own.
    if (own != neighbours.end()) neighbours.erase(own);
    current = next;
  }
  return result;
}

// Keeps a random segment of the first parent and takes the rest from the second. With {1,2,3,4},
// {3,4,2,1} and segment 1..2, the 2 and 3 stay; the displaced 4 follows 2 to index 2, then 3 to
// index 0, and the child is {4,2,3,1}.
TGaPositions PmxCrossover(const TGaPositions& aFirst, const TGaPositions& aSecond) {
  const size_t n = aFirst.size();
  if (n <= 1) return aFirst;
  VM_ASSERT(aSecond.size() == n);
  // -1 marks a free place, so it must not occur as a value in the lists.
  TGaPositions result(n, -1);
  int32_t a = vm::Random(static_cast<int32_t>(n));
  int32_t b = vm::Random(static_cast<int32_t>(n));
  if (b < a) std::swap(a, b);
  std::unordered_map<int32_t, int32_t> inSecond;
  inSecond.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) inSecond[aSecond[i]] = static_cast<int32_t>(i);
  std::unordered_map<int32_t, bool> inSegment;
  for (int32_t i = a; i <= b; ++i) {
    result[i] = aFirst[i];
    inSegment[aFirst[i]] = true;
  }
  for (int32_t i = a; i <= b; ++i) {
    const int32_t v = aSecond[i];
    if (inSegment.count(v)) continue;
    int32_t j = i;
    int32_t k;
    for (size_t guard = 0;; ++guard) {
      // With distinct values the chain leaves the segment within n steps; a repeated value could
      // make it circle, which this check ends.
      VM_ASSERT(guard <= n);
      const int32_t w = aFirst[j];
      const auto it = inSecond.find(w);
      VM_ASSERT(it != inSecond.end());
      k = it->second;
      if (k < a || k > b) break;
      j = k;
    }
    result[k] = v;
  }
  for (size_t i = 0; i < n; ++i)
    if (result[i] == -1) result[i] = aSecond[i];
  return result;
}

int32_t SelectRank(int32_t aCount) {
  if (aCount <= 0) return -1;
  // In 64 bits, as the sum passes the int32_t range from 65536 individuals on. For three it is 6:
  // draws 0..2 give rank 0, 3 and 4 give rank 1, and 5 gives rank 2.
  const int64_t total = static_cast<int64_t>(aCount) * (aCount + 1) / 2;
  const int32_t r = vm::Random(static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max())));
  int64_t sum = 0;
  for (int32_t i = 0; i < aCount; ++i) {
    sum += aCount - i;
    if (r < sum) return i;
  }
  return aCount - 1;
}

// A rate of 0 never hits and 100 always does, yet both still use up a draw.
bool Draw(int32_t aRate) { return vm::Random(100) < aRate; }

namespace {

int32_t Clamp(int64_t aValue, int64_t aLow, int64_t aHigh) {
  // std::clamp needs ordered bounds; with a job limit below aLow the result is aLow.
  if (aHigh < aLow) aHigh = aLow;
  return static_cast<int32_t>(std::clamp(aValue, aLow, aHigh));
}

void MutatePositions(TGaPositions& aList, int32_t aRate) {
  const size_t n = aList.size();
  // The list changes under the index: after a move from 0 to 2 the entry that slid into place 0
  // gets no draw, while the moved one is met again at 2.
  for (size_t i = 0; i < n; ++i)
    if (Draw(aRate)) MoveEntry(aList, i, static_cast<size_t>(vm::Random(static_cast<int32_t>(n))));
}

}  // namespace

void MutateGenes(TGaGenes& aGenes, TTryConfig& aTaskProfile, TWeightModifiers& aWeights,
                 const TTryConfig& aJobProfile, int32_t aRate) {
  if (Draw(aRate)) {
    switch (aTaskProfile.GetFirstTryDirection()) {
      case tdByLength:
        aTaskProfile.SetFirstTryDirection(tdByWidth);
        break;
      case tdByWidth:
        aTaskProfile.SetFirstTryDirection(tdAuto);
        break;
      default:
        aTaskProfile.SetFirstTryDirection(tdByLength);
        break;
    }
  }
  // Sums in 64 bits: the unlimited breadth plus a step must not wrap around.
  if (Draw(aRate)) {
    // Shifts by -5 to +5; 3 with a draw of 10 gives -2 and is raised to 1.
    const int64_t v = int64_t{aTaskProfile.GetFirstStepTries()} - vm::Random(11) + 5;
    aTaskProfile.SetFirstStepTries(Clamp(v, 1, aJobProfile.GetFirstStepTries()));
  }
  if (Draw(aRate)) {
    const int64_t v = int64_t{aTaskProfile.GetNextStepTries()} - vm::Random(3) + 1;
    aTaskProfile.SetNextStepTries(Clamp(v, 1, aJobProfile.GetNextStepTries()));
  }
  TOptimizationLevels levels = aTaskProfile.GetOptimizationLevels();
  for (TOptimizationLevel l : {olPredict, olLastSheetOptimization, olGrouping, olFirstFullFit})
    if (Draw(aRate)) {
      if (levels.Contains(l))
        levels.Exclude(l);
      else
        levels.Include(l);
    }
  aTaskProfile.SetOptimizationLevels(levels);
  for (int32_t i = 0; i < aWeights.Count(); ++i) {
    if (!Draw(aRate)) continue;
    const auto [id, w] = aWeights[i];
    // Moves the weight by -0.99999 to +1 in steps of 0.00001, then holds it strictly between 0 and
    // 2.
    Extended v = w + 1 - static_cast<Extended>(vm::Random(200000)) / 100000;
    if (v < 0.00001L) v = 0.00001L;
    if (v > 1.99999L) v = 1.99999L;
    aWeights.Set(id, v);
  }
  // Entries move only within their own slot or material list, so each list keeps its set of
  // positions.
  for (auto& material : aGenes.PieceOrder)
    for (auto& slot : material.second) MutatePositions(slot, aRate);
  for (auto& material : aGenes.SheetOrder) MutatePositions(material.second, aRate);
  if (Draw(aRate)) aGenes.SlotCount = std::max<int32_t>(1, aGenes.SlotCount + vm::Random(3) - 1);
  if (Draw(aRate)) aGenes.Strategy = static_cast<TGaStrategy>(vm::Random(3));
}

Extended CalcAdaptation(const TGaPlanFigures& f, const TBestSolutionCriteria& c, const TInternals::TPriority& p) {
  // The bounds are areas of a whole plan (see TFieldSum), rounded half to even as vm::Round.
  const auto bound = [](TFieldSum aArea, Extended aShare) {
    return static_cast<TFieldSum>(std::nearbyintl(static_cast<Extended>(aArea) * aShare));
  };
  const TFieldSum a = f.RemainingField;
  // All bounds scale with the remaining area: 1000 gives 1500, 600, 500 and 500.
  const TFieldSum fMax = bound(a, 1.5L);
  const TFieldSum nMax = bound(a, 0.6L);
  const TFieldSum wMax = bound(a, 0.5L);
  const TFieldSum cMax = bound(a, 0.5L);
  auto x = [](TFieldSum v) { return static_cast<Extended>(v); };

  Extended note;
  // With every piece placed the three priority weights count in full and no demand is divided by.
  if (f.PlacedCount == f.RemainingCount) {
    note = p.AllUsedWeightMax + p.HighWeightMax + p.NormalWeightMax;
  } else {
    note = (f.DemandCritical < 1 || f.PlacedCritical == f.DemandCritical)
               ? p.AllUsedWeightMax
               : p.CriticalWeightMax * x(f.PlacedCritical) / x(f.DemandCritical);
    note += f.DemandHigh < 1 ? p.HighWeightMax : p.HighWeightMax * x(f.PlacedHigh) / x(f.DemandHigh);
    note += f.DemandNormal < 1 ? p.NormalWeightMax : p.NormalWeightMax * x(f.PlacedNormal) / x(f.DemandNormal);
  }
  // Each term is its full weight when its bounds coincide.
  note += wMax == 0 ? c.WasteWeight : c.WasteWeight * x(wMax - f.Wasted) / x(wMax);
  // The zero tests keep the divisions defined. Rounding can reach them before the area itself is
  // 0: an area of 1 gives a cMax of 0.
  note += cMax == 0 ? c.RecycledWeight : c.RecycledWeight * x(cMax - f.Recyclable) / x(cMax);
  note += nMax == 0 ? c.NotUsedWeight : c.NotUsedWeight * x(nMax - f.Recyclable - f.Wasted) / x(nMax);
  note += a == 0 ? c.UsedFieldWeight : c.UsedFieldWeight * x(f.Used) / x(a);
  // Full weight when the sheets' area equals the pieces' area, none at one and a half times it:
  // 1250 for 1000 gives (1500 - 1250) / 500, half the weight.
  note += fMax == a ? c.FieldWeight : c.FieldWeight * x(fMax - f.Total) / x(fMax - a);
  if (f.Perimeter > 0) note += c.LayoutQualityWeight * static_cast<Extended>(f.LayoutQuality) / f.Perimeter;
  note += c.LayoutScoreWeight * f.LayoutScore;
  note += c.WasteQualityWeight * f.WasteQuality;
  return note;
}

}  // namespace qv::ga
