// The genetic search of a job, its parts that need no running task: the genes of
// an individual (stock order and piece order per material, the piece weights and
// four search settings), how genes become a task's start lists, the crossovers,
// the mutation, the rank selection and the fitness of a laid-out plan.
//
// Every random draw goes through the process-wide generator, in the order the
// operations below document, so a search with a fixed seed repeats itself.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "uQvTypes.h"
#include "uQvWeightModifiers.h"
#include "uSettingsBase.h"
#include "uTryConfig.h"

namespace qv {

// How the piece order of a material becomes the task's piece list.
enum TGaStrategy : uint8_t { posDmsDmsDms = 0, posDddMmmSss = 1, posSssMmmDdd = 2 };

// Positions into a job's start lists.
using TGaPositions = std::vector<int32_t>;

// A map from material id to its genes that keeps the order in which the materials
// were first met, so that the start lists it builds are the same on every run.
template <class T>
class TGaMaterialMap {
 public:
  using TEntry = std::pair<int64_t, T>;
  T& operator[](int64_t aMaterialId) {
    for (auto& e : theItems)
      if (e.first == aMaterialId) return e.second;
    theItems.emplace_back(aMaterialId, T());
    return theItems.back().second;
  }
  const T* Find(int64_t aMaterialId) const {
    for (const auto& e : theItems)
      if (e.first == aMaterialId) return &e.second;
    return nullptr;
  }
  size_t size() const { return theItems.size(); }
  auto begin() { return theItems.begin(); }
  auto end() { return theItems.end(); }
  auto begin() const { return theItems.begin(); }
  auto end() const { return theItems.end(); }
  bool operator==(const TGaMaterialMap&) const = default;

 private:
  std::vector<TEntry> theItems;
};

// Per material: the positions of its start sheets, in the order they are offered.
using TGaSheetOrder = TGaMaterialMap<TGaPositions>;
// Per material: its slot lists, each a list of positions into the start pieces.
using TGaPieceOrder = TGaMaterialMap<std::vector<TGaPositions>>;

// The genes an individual carries besides its task's profile, weights and pieces.
struct TGaGenes {
  TGaSheetOrder SheetOrder;
  TGaPieceOrder PieceOrder;
  int32_t SlotCount = 1;
  TGaStrategy Strategy = posDddMmmSss;
};

namespace ga {

// The positions of one material's pieces in the order the strategy deals them
// (slot lists as CreatePieceOrder and crossover make them).
TGaPositions DealPieces(const std::vector<TGaPositions>& aSlots, TGaStrategy aStrategy, int32_t aSlotCount);

// Edge recombination of two permutations of the same values (one Random(2) for
// the start, one per tie between neighbours, one per dead end).
TGaPositions EdgeRecombination(const TGaPositions& aFirst, const TGaPositions& aSecond);
// Partially mapped crossover; the lists must have the same length.
TGaPositions PmxCrossover(const TGaPositions& aFirst, const TGaPositions& aSecond);

// Rank roulette over aCount ranked individuals: rank 0 weighs aCount, the last 1.
int32_t SelectRank(int32_t aCount);

// Moves the entry at aFrom to aTo; the entries between shift by one.
template <class T>
void MoveEntry(std::vector<T>& aList, size_t aFrom, size_t aTo) {
  if (aFrom == aTo) return;
  T v = std::move(aList[aFrom]);
  aList.erase(aList.begin() + static_cast<std::ptrdiff_t>(aFrom));
  aList.insert(aList.begin() + static_cast<std::ptrdiff_t>(aTo), std::move(v));
}

// One mutation draw: Random(100) < aRate.
bool Draw(int32_t aRate);

// Mutation steps 1 to 9 (profile genes, weights, piece and stock orders, slot
// count and strategy), in that order of draws. aJobProfile bounds the tries.
void MutateGenes(TGaGenes& aGenes, TTryConfig& aTaskProfile, TWeightModifiers& aWeights,
                 const TTryConfig& aJobProfile, int32_t aRate);

// What the fitness of one plan reads.
struct TGaPlanFigures {
  // Over the pieces of the job: remaining count, remaining area, and the
  // priority-weighted remaining counts of critical (>=100), high (10..99) and
  // normal pieces.
  int64_t RemainingCount = 0;
  TFieldSum RemainingField = 0;
  int64_t DemandCritical = 0, DemandHigh = 0, DemandNormal = 0;
  // Over the placed pieces: their number and priority sums in the same bands.
  int64_t PlacedCount = 0, PlacedCritical = 0, PlacedHigh = 0, PlacedNormal = 0;
  // Areas of the used sheets.
  TFieldSum Total = 0, Used = 0, Wasted = 0, Recyclable = 0;
  Extended Perimeter = 0;
  uint64_t LayoutQuality = 0;
  Extended LayoutScore = 0, WasteQuality = 0;
};

// The absolute fitness ("adaptation") of a plan.
Extended CalcAdaptation(const TGaPlanFigures& aFigures, const TBestSolutionCriteria& aCriteria,
                        const TInternals::TPriority& aPriority);

// The genes of a fresh population's first individual.
inline constexpr TGaStrategy kFirstStrategy = posDddMmmSss;

}  // namespace ga
}  // namespace qv
