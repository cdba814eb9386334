// TTaskNote: the measure of one finished task - its stock and waste areas, the
// quality of its layouts, the priorities of the pieces it placed and a weight for
// the stock it used - and the relative scoring that makes the notes of a set of
// tasks comparable. Jobs prune their finished tasks by it; the run marks the best.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "uQvTypes.h"
#include "uSettingsBase.h"

namespace qv {

class TTask;
class TUsedSheets;

// Placed pieces by effective priority: (priority, count), highest priority first.
using TPriorityCounts = std::vector<std::pair<int32_t, int32_t>>;
// Counts one more piece of aPriority.
void AddPriorityCount(TPriorityCounts& aCounts, int32_t aPriority);
// Compares what two plans place by priority over aLevels (the priorities of the
// pieces demanded, highest first) without the lowest: at the first of them where the
// counts differ, the plan with more pieces of it is better. 1 when aLeft is better, -1
// when aRight is, 0 when they place as many of each (or aLevels has fewer than two).
int ComparePriorityCounts(const TPriorityCounts& aLeft, const TPriorityCounts& aRight,
                          const std::vector<int32_t>& aLevels);

// What a note measures of a task.
struct TTaskNoteFigures {
  TFieldSum Field = 0;      // area of the used sheets (hundredths of mm²)
  TFieldSum UsedField = 0;  // covered by placed pieces
  TFieldSum Wasted = 0;
  TFieldSum Recycled = 0;
  Extended LayoutQuality = 0;  // per unit of perimeter
  Extended LayoutScore = 0;
  Extended WasteQuality = 0;
  int32_t PieceCount = 0;
  int64_t PriorityNormalCount = 0;    // sums of effective priorities below 10
  int64_t PriorityHighCount = 0;      // 10 to 99
  int64_t PriorityCriticalCount = 0;  // 100 and more
  Extended Weight = 1;                // average stock factor of the used sheets
  // Which pieces were placed, as a multiset: the sum of a 64-bit mix of each placed
  // piece's id (0 for none). Two tasks with equal sums, counts and used areas place
  // the same pieces.
  uint64_t PlacedPieces = 0;
  TPriorityCounts PlacedByPriority;
};

// The four areas of a set of used sheets (see the task's statistics).
struct TTaskFields {
  TFieldSum Total = 0, Used = 0, Wasted = 0, Recyclable = 0;
};

// The demand the relative note compares placed pieces with: over the pieces that
// take part in the run, the remaining count and the priority-weighted remaining
// counts of critical (>= 100), high (10..99) and normal pieces.
struct TPieceDemand {
  int64_t Remaining = 0;
  int64_t Critical = 0, High = 0, Normal = 0;
  // The effective priorities of the pieces still to place, highest first.
  std::vector<int32_t> Priorities;
};

class TTaskNote {
 public:
  // The stock left of a sheet id before the task, or nothing for a sheet the
  // stores do not know (no stock penalty then).
  using TStockQuantity = std::function<std::optional<int32_t>(int64_t aSheetId)>;

  TTaskNote(TTask* aTask, const TTaskNoteFigures& aFigures) : theTask(aTask), theFigures(aFigures) {}
  // Measures a task through its used sheets, its areas and the stock known.
  static TTaskNoteFigures Measure(const TUsedSheets& aUsedSheets, const TTaskFields& aFields,
                                  const TStockQuantity& aStockQuantity);

  TTask* Task() const { return theTask; }
  Extended Note() const { return theNote; }
  void SetNote(Extended aValue) { theNote = aValue; }
  Extended FinalNote() const { return theNote * theFigures.Weight; }
  const TTaskNoteFigures& Figures() const { return theFigures; }
  TFieldSum Field() const { return theFigures.Field; }
  TFieldSum UsedField() const { return theFigures.UsedField; }
  TFieldSum Wasted() const { return theFigures.Wasted; }
  TFieldSum Recycled() const { return theFigures.Recycled; }
  Extended LayoutQuality() const { return theFigures.LayoutQuality; }
  Extended LayoutScore() const { return theFigures.LayoutScore; }
  Extended WasteQuality() const { return theFigures.WasteQuality; }
  int32_t PieceCount() const { return theFigures.PieceCount; }
  int64_t PriorityNormalCount() const { return theFigures.PriorityNormalCount; }
  int64_t PriorityHighCount() const { return theFigures.PriorityHighCount; }
  int64_t PriorityCriticalCount() const { return theFigures.PriorityCriticalCount; }
  Extended Weight() const { return theFigures.Weight; }

  // Scores every note of the set against the others (min-max terms over the set).
  static void CalcRelativeNotes(const std::vector<TTaskNote*>& aNotes, const TPieceDemand& aDemand,
                                const TBestSolutionCriteria& aCriteria, const TInternals::TPriority& aPriority);
  // Between notes of tasks that place the same pieces, a task taking more stock
  // (a larger Field) is lowered below every one taking less; the rest is unchanged.
  static void RankLessStockFirst(const std::vector<TTaskNote*>& aNotes);
  // A task that leaves pieces of a higher priority while another places more of them
  // (ComparePriorityCounts over aLevels) is lowered below every note of the other;
  // among tasks that place as many of each priority the notes keep their order.
  static void RankHigherPrioritiesFirst(const std::vector<TTaskNote*>& aNotes, const std::vector<int32_t>& aLevels);
  // A plan cut short (aCutShort: its task was stopped before it laid out the stock it
  // could, and it leaves pieces) is lowered below every complete plan of the set, whatever
  // its areas: it took less stock only because it stopped. Cut-short plans keep their order
  // among themselves, and a set without a complete plan is unchanged.
  static void RankCompletePlansFirst(const std::vector<TTaskNote*>& aNotes, const std::vector<bool>& aCutShort);

 private:
  TTask* theTask;
  Extended theNote = 0;
  TTaskNoteFigures theFigures;
};

// Best final note first: -1 when aLeft's final note is greater, 1 when smaller.
struct TTaskNoteComparer {
  static int Compare(const TTaskNote& aLeft, const TTaskNote& aRight) {
    return aLeft.FinalNote() > aRight.FinalNote() ? -1 : aLeft.FinalNote() < aRight.FinalNote() ? 1 : 0;
  }
};

}  // namespace qv
