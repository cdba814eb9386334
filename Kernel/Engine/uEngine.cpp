/*
 * Searches for the best way to cut a set of rectangles out of one sheet, as a recursion that keeps
 * the best layout found so far. Start prepares the state that the search shares with the divider
 * and opens the sheet with Step1. Step1 and FillSide choose candidates for a region, TryPiece
 * places one and takes it back afterwards, and Step2 decides how the region around the placed
 * block goes on. A finished layout ends in CheckSolution, which has it divided into cuts and ranks
 * it against the best. The rules have to be set before Start, which copies them into the divider.
 */
#include "uEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "EngineRests.h"
#include "EngineHash.h"
#include "EngineLog.h"
#include "SearchStack.h"
#include "uVmFormat.h"
#include "uVmMath.h"

namespace qv {

// The memo of regions already opened: a set of 64-bit keys with open addressing,
// capped at kHistoryLimit keys so that memory stays bounded.
class TEngine::THistorySet {
 public:
  // True when the key was not present (and was added while there was room).
  bool Insert(uint64_t aKey) {
    // Zero marks an empty slot in theSlots, so the key 0 is kept as a flag of its own. It still
    // counts towards the limit.
    if (aKey == 0) {
      if (theHasZero) return false;
      if (theCount < kHistoryLimit) {
        theHasZero = true;
        ++theCount;
      }
      return true;
    }
    // The table is allocated at the first insertion, also after Release. Its size stays a power of
    // two, so size - 1 serves as the mask of the slot index.
    if (theSlots.empty()) theSlots.assign(kFirstSlots, 0);
    size_t mask = theSlots.size() - 1;
    size_t i = static_cast<size_t>(aKey >> 20) & mask;
    // Linear probing ends at the key itself or at the first empty slot. Keys are not removed one
    // by one, so an empty slot proves that the key is absent.
    while (theSlots[i] != 0) {
      if (theSlots[i] == aKey) return false;
      i = (i + 1) & mask;
    }
    // This test follows the probe so that known keys are still recognised when the set is full. A
    // new key is then reported as new without being stored, and its region is searched again
    // rather than skipped.
    if (theCount >= kHistoryLimit) return true;
    theSlots[i] = aKey;
    ++theCount;
    // The table doubles once it is more than half full: 4096 slots become 8192 when the count
    // reaches 2049.
    if (theCount * 2 > theSlots.size() && theSlots.size() < kMaxSlots) Grow();
    return true;
  }
  void Clear() {
    // A grown table is replaced by a small one, which gives its memory back. A small table is
    // wiped in place, and only when something was stored.
    if (theSlots.size() > kFirstSlots)
      std::vector<uint64_t>(kFirstSlots, 0).swap(theSlots);
    else if (theCount > 0)
      std::fill(theSlots.begin(), theSlots.end(), uint64_t(0));
    theCount = 0;
    theHasZero = false;
  }
  void Release() {
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    std::vector<uint64_t>().swap(theSlots);
    theCount = 0;
    theHasZero = false;
  }
  size_t Count() const { return theCount; }

 private:
  void Grow() {
    // After the swap old holds the keys and theSlots the zeroed table of twice the size. The wider
    // mask can change a key's home slot, so the keys are placed anew instead of being copied.
    std::vector<uint64_t> old(theSlots.size() * 2, 0);
    old.swap(theSlots);
    const size_t mask = theSlots.size() - 1;
    for (uint64_t k : old) {
      if (k == 0) continue;
      size_t i = static_cast<size_t>(k >> 20) & mask;
      while (theSlots[i] != 0) i = (i + 1) & mask;
      // The keys are distinct, so the probe needs no test for equality.
      theSlots[i] = k;
    }
  }

  static constexpr size_t kFirstSlots = size_t(1) << 12;
  static constexpr size_t kMaxSlots = size_t(1) << 21;  // load stays below one half at the cap
  std::vector<uint64_t> theSlots;
  size_t theCount = 0;
  bool theHasZero = false;
};

// Scratch objects handed out by recursion depth (last out, first back).
template <class T>
class TEngine::TPool {
 public:
  T* Acquire() {
    // The objects live behind unique_ptr, so pointers already handed out stay valid when the
    // vector grows. A reused object still holds what its last user left, and the caller has to
    // fill or clear it.
    if (theTop == theItems.size()) theItems.push_back(std::make_unique<T>());
    return theItems[theTop++].get();
  }
  // The object is kept for the next Acquire. Releases have to come in the reverse order of the
  // acquisitions, or an object still in use would be handed out twice.
  void Release() { --theTop; }
  void Reset() { theTop = 0; }

 private:
  std::vector<std::unique_ptr<T>> theItems;
  size_t theTop = 0;
};

namespace {
template <class TPoolT>
struct TPoolGuard {
  TPoolT& Pool;
  // The destructor gives the object back on each way out of the scope, exceptions included, so
  // theTop follows the recursion depth.
  ~TPoolGuard() { Pool.Release(); }
};
}  // namespace

TEngine::TEngine(void* aThread)
    : theThread(aThread),
      theHistory(std::make_unique<THistorySet>()),
      theClock(TEngineClock::System()),
      theRectsPool(std::make_unique<TPool<TRects>>()),
      theStackPool(std::make_unique<TPool<TEngineStack>>()) {
  theElementSelectionStrategy = essBySize;
  // The divider gets the address of the engine's own run state and the same clock, so both work
  // from one state and one time.
  theDivider.SetRunState(&theRun);
  theDivider.SetClock(theClock);
  SetDefaults();
}

TEngine::~TEngine() = default;

// Writes the engine's own fields and leaves the divider alone; Start copies the rules over.
void TEngine::SetDefaults() {
  theSheetLength = theSheetWidth = 0;
  theStockLength = theStockWidth = 0;
  theMinCutSize = theMaxCutSizeAtRightEdge = theMaxCutSizeAtBottomEdge = 0;
  theTrimmedRightEdgeRest = theTrimmedBottomEdgeRest = 0;
  theMaxCombs = 0;
  theDoPredict = theDoLastSheetOptimization = theDoFirstFullFit = true;
  theInitFastMethod = theFastMethod = theInitVeryFastMethod = theVeryFastMethod = false;
  theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = 0;
  // Times are counted in days, so 10 / 86400 is ten seconds.
  theReduceStepsSwitchLimit = theFastMethodSwitchLimit = theVeryFastMethodSwitchLimit = 10.0L / 86400.0L;
  theInitStep1Tries = theStep1Tries = theInitStep2Tries = theStep2Tries = 1;
  theDynamicResetOnTopLevel = false;
  theLogOffset.clear();
  theFirstDirection = frm_ByWidth;
  theSecondDirection = frm_ByLength;
  theFirstStepTries = theMaxHorzCutLength = theMaxVertCutLength = theMaxCutDepth = kUnlimited;
  theOnlyBigToSmall = false;
  theStripCutting = scNone;
  theFirstCutDirection = cdAny;
}

void TEngine::Reset() {
  theRun.Reset();
  // Release gives the table's memory back, unlike the Clear at the end of a run, which keeps a
  // small table for the next one.
  theHistory->Release();
  theDivider.Clear();
  theBestCombination.reset();
  theBestWaste.reset();
  theKeptDivided.reset();
  theActualCombination.reset();
  theAvailableForms.reset();
  SetDefaults();
}

void TEngine::SetClock(std::shared_ptr<TEngineClock> aClock) {
  // A null clock brings the system clock back, so theClock can be used without a test.
  theClock = aClock ? std::move(aClock) : TEngineClock::System();
  theDivider.SetClock(theClock);
}

size_t TEngine::HistoryCount() const { return theHistory->Count(); }

// ---- mirrored setters ----------------------------------------------------------

void TEngine::SetSheetLength(int32_t aValue) { theSheetLength = theDivider.theSheetLength = aValue; }
void TEngine::SetSheetWidth(int32_t aValue) { theSheetWidth = theDivider.theSheetWidth = aValue; }
void TEngine::SetStockSize(int32_t aLength, int32_t aWidth) {
  theStockLength = theDivider.theStockLength = aLength;
  theStockWidth = theDivider.theStockWidth = aWidth;
}
void TEngine::SetStripCutting(TStripCutting aValue) { theStripCutting = theDivider.theStripCutting = aValue; }
void TEngine::SetMaxHorzCutLength(int32_t aValue) { theMaxHorzCutLength = theDivider.theMaxHorzCutLength = aValue; }
void TEngine::SetMaxVertCutLength(int32_t aValue) { theMaxVertCutLength = theDivider.theMaxVertCutLength = aValue; }
void TEngine::SetMaxCutDepth(int32_t aValue) { theMaxCutDepth = theDivider.theMaxCutDepth = aValue; }
void TEngine::SetMinShorterRecycleSize(int32_t aValue) {
  theMinShorterRecycleSize = theDivider.theMinShorterRecycleSize = aValue;
}
void TEngine::SetMinLongerRecycleSize(int32_t aValue) {
  theMinLongerRecycleSize = theDivider.theMinLongerRecycleSize = aValue;
}
void TEngine::SetPrefShorterRecycleSize(int32_t aValue) {
  thePrefShorterRecycleSize = theDivider.thePrefShorterRecycleSize = aValue;
}
void TEngine::SetPrefLongerRecycleSize(int32_t aValue) {
  thePrefLongerRecycleSize = theDivider.thePrefLongerRecycleSize = aValue;
}
void TEngine::SetMinCutSize(int32_t aValue) { theMinCutSize = theDivider.theMinCutSize = aValue; }
void TEngine::SetMaxCutSizeAtRightEdge(int32_t aValue) {
  theMaxCutSizeAtRightEdge = theDivider.theMaxCutSizeAtRightEdge = aValue;
}
void TEngine::SetMaxCutSizeAtBottomEdge(int32_t aValue) {
  theMaxCutSizeAtBottomEdge = theDivider.theMaxCutSizeAtBottomEdge = aValue;
}
void TEngine::SetTrimmedEdgeRests(int32_t aRight, int32_t aBottom) {
  theTrimmedRightEdgeRest = theDivider.theTrimmedRightEdgeRest = aRight;
  theTrimmedBottomEdgeRest = theDivider.theTrimmedBottomEdgeRest = aBottom;
}

void TEngine::SetAvailableForms(const TRects& aValue) {
  if (theAvailableForms)
    theAvailableForms->Assign(aValue);
  else
    theAvailableForms = std::make_unique<TRects>(aValue);
}

// ---- events --------------------------------------------------------------------

void TEngine::DoFoundBetter() {
  // The callback comes before the clock reading, so the time it takes does not count towards the
  // switch limits. A better layout restarts the three timers and widens the search again to its
  // initial tries and methods.
  if (OnFoundBetter) OnFoundBetter(this);
  const vm::TDateTime now = FreshClockReading();
  theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = now;
  RestoreInitial();
}

void TEngine::DoProgress() {
  if (OnProgress) OnProgress(this);
}

void TEngine::DoReadyForSuspend() {
  if (OnReadyForSuspend) OnReadyForSuspend(this);
}

void TEngine::DoSheetComplete() {
  if (OnSheetComplete) OnSheetComplete(this);
}

// Takes back the narrowing that Step2 applies as time passes. It runs at the start of a search,
// after a reported better layout and for each top-level candidate.
void TEngine::RestoreInitial() {
  theFastMethod = theInitFastMethod;
  theVeryFastMethod = theInitVeryFastMethod;
  theStep1Tries = theInitStep1Tries;
  theStep2Tries = theInitStep2Tries;
}

bool TEngine::TraceOn() const { return EngineLogEnabled(TEngineLogLevel::Debug); }

void TEngine::Trace(const std::string& aText) const { EngineLog(TEngineLogLevel::Debug, aText); }

// ---- the switches' clock -------------------------------------------------------

// Reading the clock at every step costs more than the rest of a small step, so the
// reading is reused for a number of steps. That number doubles while the readings
// come less than 0.1 ms apart and halves once they come more than 0.25 ms apart, and
// long pieces of work (a division of a finished layout, a callback that may block)
// are followed by a fresh reading: a switch thus fires well within a millisecond of
// its time.
vm::TDateTime TEngine::SwitchClockReading() {
  // While the countdown runs the last reading is returned, so callers may see a time that is
  // slightly old.
  if (theClockCountdown > 0) {
    --theClockCountdown;
    return theClockReading;
  }
  constexpr vm::TDateTime kFast = 0.0001 / 86400.0, kSlow = 0.00025 / 86400.0;
  constexpr int32_t kMaxStride = 64;
  const vm::TDateTime now = theClock->Now();
  // With a stride of 8, a gap of 0.05 ms gives 16 and a gap of 0.4 ms gives 4; a gap between 0.1
  // and 0.25 ms leaves it at 8.
  const vm::TDateTime gap = now - theClockReading;
  if (gap > kSlow)
    theClockStride = std::max(1, theClockStride / 2);
  else if (gap < kFast)
    theClockStride = std::min(kMaxStride, theClockStride * 2);
  theClockReading = now;
  // The call that reads the clock counts as one of the stride, so a stride of 4 means one reading
  // and three reuses.
  theClockCountdown = theClockStride - 1;
  return now;
}

vm::TDateTime TEngine::FreshClockReading() {
  theClockReading = theClock->Now();
  // A countdown of zero makes the next SwitchClockReading read the clock again instead of reusing
  // this value.
  theClockCountdown = 0;
  return theClockReading;
}

// ---- Start ---------------------------------------------------------------------

size_t TEngine::SearchStackBytes() const {
  // The search goes a few frames deeper for every piece on the sheet: at most all the
  // pieces, and no more than the sheet's area holds of the smallest one.
  int64_t pieces = 0, smallest = 0;
  for (int32_t i = 0; i < theAvailableForms->Count(); ++i) {
    const TEnRect& r = *std::as_const(*theAvailableForms).GetItem(i);
    // Negative counts are taken as zero, so they cannot lower the estimate.
    pieces += std::max(0, r.Count);
    const int64_t area = static_cast<int64_t>(r.Length) * r.Width;
    if (area > 0 && (smallest == 0 || area < smallest)) smallest = area;
  }
  if (smallest > 0) {
    // A sheet of 1000 x 1000 with a smallest piece of 100 x 100 holds at most 100 pieces, so 500
    // available pieces are reduced to 101. The product is formed in 64 bits because two 32-bit
    // sides can overflow 32 bits.
    const int64_t fit = static_cast<int64_t>(std::max(theSheetLength, 0)) * std::max(theSheetWidth, 0) / smallest;
    pieces = std::min(pieces, fit + 1);
  }
  const size_t perPiece = SearchStackPerPiece();
  // The piece count is capped before it is multiplied, which keeps the size within kSearchStackMax
  // and the product from overflowing.
  const size_t most = (kSearchStackMax - kSearchStackBase) / perPiece;
  return kSearchStackBase + static_cast<size_t>(std::min<int64_t>(pieces, static_cast<int64_t>(most))) * perPiece;
}

void TEngine::NoStackLeft() const {
  // The exception unwinds the whole recursion through the undo objects of TryPiece, and Start
  // clears up before passing it on. The piece count is read here because Start drops the layout
  // then.
  throw EEngineDepthError(vm::Format(
      "Sheet %s: the search ran out of stack with %d pieces placed; the sheet holds too many pieces to search",
      theDivider.SheetText(), theActualCombination ? theActualCombination->Count() : 0));
}

void TEngine::Start() {
  // The previous result is dropped here and not at the end of a run, so the best layout stays
  // readable after Start returns. The worst possible notes let the first divisible layout win.
  theKeptDivided.reset();
  theCombinationCount = 0;
  theBestNote1 = 0;
  theBestNote2 = kWorst;
  theBestNote3 = kWorst;
  theBestNote4 = 0;
  theBestWasteField = kWorst;
  theBestUsedField = 0;
  theBestWastePercent = 2147483647.0L;
  theBestFirstCutDirection = cdAny;
  theNote3Chances = 3;
  theBestCombination.reset();
  theBestWaste.reset();
  if (!theAvailableForms) theAvailableForms = std::make_unique<TRects>();
  // Counts whose number differs from the number of records cannot be matched to them and are left
  // as they are.
  if (Repairing() && theRepairCounts.size() == static_cast<size_t>(theAvailableForms->Count())) {
    // The counts of the layout to repair follow their records into the order of the sort
    // below (stable, largest area first).
    const TRects& forms = *theAvailableForms;
    std::vector<int32_t> order(theRepairCounts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    const auto area = [&](int32_t i) { return int64_t{forms.GetItem(i)->Length} * forms.GetItem(i)->Width; };
    // The order has to be worked out before SortByField moves the records. With areas 10, 40, 20
    // and counts 1, 2, 3 the order is 1, 2, 0 and the counts become 2, 3, 1.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return area(a) > area(b); });
    std::vector<int32_t> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = theRepairCounts[static_cast<size_t>(order[i])];
    theRepairCounts = std::move(sorted);
  }
  theAvailableForms->SortByField();
  theActualCombination = std::make_unique<TRectsOnPos>();
  // The hash stack starts with one entry for the empty layout, so back() is valid before a piece
  // is placed. TryPiece pushes one entry per piece and its undo pops it.
  theLayoutHash.assign(1, 0);
  theMeasures.Reset(theSheetLength, theSheetWidth);
  theMeasuresSynced = 0;
  theLayoutField = theLayoutWeight = 0;
  theByPriority = theAvailableForms->HasSeveralPriorities();
  thePriorities.clear();
  if (theByPriority) {
    for (int32_t i = 0; i < theAvailableForms->Count(); ++i)
      thePriorities.push_back(std::as_const(*theAvailableForms).GetItem(i)->Priority);
    thePriorities = PriorityLevels(std::move(thePriorities));
  }
  // The priority vectors run parallel to thePriorities: the same index means the same level in all
  // of them.
  theLayoutPriorityCounts.assign(thePriorities.size(), 0);
  theBestPriorityCounts.assign(thePriorities.size(), 0);
  theLayoutPriorityIndex.clear();
  thePriorityTotals.assign(thePriorities.size(), 0);
  thePriorityLeastField.assign(thePriorities.size(), kWorst);
  for (int32_t i = 0; theByPriority && i < theAvailableForms->Count(); ++i) {
    const TEnRect& r = *std::as_const(*theAvailableForms).GetItem(i);
    const size_t k = static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), r.Priority) -
                                         thePriorities.begin());
    thePriorityTotals[k] += std::max(r.Count, 0);
    // The least area of a level is held at 1 or more, so a record without area does not bring it
    // to zero.
    thePriorityLeastField[k] = std::min(thePriorityLeastField[k], std::max<int64_t>(int64_t(r.Length) * r.Width, 1));
  }
  // With several priorities a layout without waste may still lose to one with more pieces of a
  // higher priority, so Stopped must not end the search on zero waste alone.
  theBestMayBeBeaten = theByPriority;
  theRectsPool->Reset();
  theStackPool->Reset();
  theLogOffset.clear();
  RestoreInitial();

  // The divider forgets its rules at the end of every run; give it the engine's
  // rules again so that a second Start never checks layouts against defaults.
  theDivider.theSheetLength = theSheetLength;
  theDivider.theSheetWidth = theSheetWidth;
  theDivider.theStockLength = theStockLength;
  theDivider.theStockWidth = theStockWidth;
  theDivider.theMinShorterRecycleSize = theMinShorterRecycleSize;
  theDivider.theMinLongerRecycleSize = theMinLongerRecycleSize;
  theDivider.thePrefShorterRecycleSize = thePrefShorterRecycleSize;
  theDivider.thePrefLongerRecycleSize = thePrefLongerRecycleSize;
  theDivider.theMinCutSize = theMinCutSize;
  theDivider.theMaxCutSizeAtRightEdge = theMaxCutSizeAtRightEdge;
  theDivider.theMaxCutSizeAtBottomEdge = theMaxCutSizeAtBottomEdge;
  theDivider.theTrimmedRightEdgeRest = theTrimmedRightEdgeRest;
  theDivider.theTrimmedBottomEdgeRest = theTrimmedBottomEdgeRest;
  theDivider.theStripCutting = theStripCutting;
  theDivider.theMaxHorzCutLength = theMaxHorzCutLength;
  theDivider.theMaxVertCutLength = theMaxVertCutLength;
  theDivider.theMaxCutDepth = theMaxCutDepth;
  theDivider.theKerf = theKerf;

  theClockStride = 1;
  // The stride goes back to 1 and the clock is read afresh, so that readings left from an earlier
  // run do not trip the switches at once.
  const vm::TDateTime now = FreshClockReading();
  theFastMethodSwitch = theVeryFastMethodSwitch = now;
  // A negative theFillSeconds means no deadline, stored as 0. Otherwise the seconds become days:
  // 43.2 seconds add 0.0005.
  theFillEnd = theFillSeconds < 0 ? 0 : now + theFillSeconds / 86400.0;
  // A search held to a deadline cuts its layouts out the first way that works, and so
  // do the rows of the haste.
  theDivider.SetHurried(theFillEnd != 0);

  // There is no use in more first-step tries than there are records, and a negative setting counts
  // as none.
  const int32_t tries = std::max(0, std::min(theFirstStepTries, theAvailableForms->Count()));
  theCurrentStep = 0;
  // Progress counts one step per try and the top level makes two passes, one for each placement
  // direction. With 20 tries that gives 40 steps, or 20 under the initial fast method.
  theSteps = theInitFastMethod ? tries : 2 * tries;

  if (TraceOn()) Trace(vm::Format("Starting optimization of sheet %dx%d", theSheetLength, theSheetWidth));
  // Shared by the normal and the failing way out. The stack limits go first, since the stack they
  // point into belongs to the run that has just ended. The best layout and its waste are kept for
  // the caller.
  auto finish = [&] {
    theStackLimit = nullptr;
    theDivider.SetStackLimit(nullptr);
    theHistory->Clear();
    theDivider.Clear();
    theActualCombination.reset();
    theRectsPool->Reset();
    theStackPool->Reset();
  };
  try {
    // If neither cut direction can cross the sheet, no first cut is possible. This is logged and
    // not thrown: the run ends without a layout, and OnSheetComplete still fires.
    if (theMaxHorzCutLength < theSheetLength && theMaxVertCutLength < theSheetWidth) {
      EngineLog(TEngineLogLevel::Info,
                vm::Format("Optimization of sheet %s failed because both dimentions exceed the maximum cut length!",
                           theDivider.SheetText()));
    } else {
      // The first region is no longer than a permitted cut. A sheet 3000 long with horizontal cuts
      // of at most 1200 starts with a region 1200 long, and Step2 opens the following strips.
      const int32_t length = std::min(theSheetLength, theMaxHorzCutLength);
      const int32_t width = std::min(theSheetWidth, theMaxVertCutLength);
      int32_t depth;
      TCutDirection dir;
      if (theMaxHorzCutLength < theSheetLength || theStripCutting == scByWidth) {
        // Here the strips are separated by vertical cuts. If the first cut is required to be
        // horizontal, one level of the cut depth is used up by it.
        depth = theFirstCutDirection == cdHorizontal ? theMaxCutDepth - 1 : theMaxCutDepth;
        dir = cdVertical;
      } else if (theMaxVertCutLength < theSheetWidth || theStripCutting == scByLength) {
        depth = theFirstCutDirection == cdVertical ? theMaxCutDepth - 1 : theMaxCutDepth;
        dir = cdHorizontal;
      } else {
        depth = theMaxCutDepth;
        dir = theFirstCutDirection;
      }
      // The search runs on a stack sized for the most pieces the sheet can hold.
      RunWithSearchStack(SearchStackBytes(), [&](const char* aLimit) {
        theStackLimit = aLimit;
        theDivider.SetStackLimit(aLimit);
        bool fullFit = false;
        if (Repairing()) {
          RepairLayout();
          // This return leaves the lambda only; the clearing up and the completion event below
          // still follow.
          return;
        }
        if (theRowLayoutsOnly) {
          TryPriorityShelves();
          if (theByPriority) FillRestsInTime(false);
          return;
        }
        if (theByPriority) TryPriorityShelves();
        // A null stack tells TryPiece to take a fresh one from the pool for each first piece.
        Step1(0, 0, length, width, depth, dir, *theAvailableForms, nullptr, tries, fullFit);
        if (theByPriority) FillRestsInTime();
        if (!theByPriority && !Cancelled()) TryRowLayouts();
      });
    }
  } catch (...) {
    // The state is cleared before the exception goes on, so a later Start does not find remains of
    // this run. DoSheetComplete is not reached in this case.
    finish();
    throw;
  }
  if (TraceOn()) Trace(vm::Format("Optimization of sheet %dx%d finished!", theSheetLength, theSheetWidth));
  finish();
  DoSheetComplete();
}

// ---- search --------------------------------------------------------------------

int32_t TEngine::RequiredCutDepth(int32_t aLength, int32_t aWidth, int32_t aBlockLength, int32_t aBlockWidth,
                                  int32_t aCutDepth, TCutDirection aUsedCutDir, TCutDirection aCutDir,
                                  TCutDirection aZeroDepthCut) {
  // Gives the cut depth needed once the block, already cut to depth aCutDepth with last direction
  // u, is set into the region. A side equal to the region's needs no cut. A block of the region's
  // full width, with depth 1 and last cut vertically, needs 1 - 1 = 0 when z is cdAny, but stays
  // at 1 when z is cdHorizontal. Callers compare the result with the depth allowed.
  const TCutDirection z = aZeroDepthCut, u = aUsedCutDir;
  TCutDirection c = aCutDir == cdAny ? z : aCutDir;
  const bool L = aBlockLength == aLength, W = aBlockWidth == aWidth;
  int32_t d = aCutDepth;
  if (L && W) {
    if (d > 0 && (z == cdAny || z == u)) --d;
  } else if (L) {
    if (z != cdVertical && u == cdHorizontal) --d;
    if (z == cdVertical && u != cdHorizontal) ++d;
  } else if (W) {
    if (z != cdHorizontal && u == cdVertical) --d;
    if (z == cdHorizontal && u != cdVertical) ++d;
  } else if (c == cdHorizontal) {
    // The region is larger both ways. From depth 0 and u == cdAny, c == cdHorizontal gives 1, and
    // 2 if z is cdVertical.
    if (u != cdVertical) ++d;
    if (z == cdVertical) ++d;
  } else if (c == cdVertical) {
    if (u != cdHorizontal) ++d;
    // This place is reached for a block smaller both ways, with z == cdHorizontal adding a second
    // level beside the one for the change of direction.
    if (z == cdHorizontal) ++d;
  } else if (d == 0) {
    d = 1;
  }
  return d;
}

bool TEngine::Stopped() const {
  // Step2 asks this on entry, so a stopped search unwinds through the normal returns and undo
  // steps. A theMaxCombs of 0 sets no limit. Zero waste ends the search only when no layout could
  // hold more of a higher priority.
  return theRun.Cancelled() ||
         (theMaxCombs > 0 && theCombinationCount > theMaxCombs) || (theBestWasteField == 0 && !theBestMayBeBeaten);
}

uint64_t TEngine::HistoryKey(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                             TCutDirection aZeroDepthCut, const TRects& aRects, int32_t aTries) const {
  using namespace enginehash;
  // The key covers the region, the depth rules, the pieces left, the tries and the layout so far.
  // Equal keys are treated as the same state, so whatever new input changes the outcome of Step1
  // has to be mixed in here too. Because the tries are part of it, a region may be opened again
  // after Step2 has halved them.
  uint64_t h = Step(0x243f6a8885a308d3ULL, Pair(aLeft, aTop));
  h = Step(h, Pair(aLength, aWidth));
  h = Step(h, Pair(aMaxDepth, aTries));
  h = Step(h, static_cast<uint64_t>(aZeroDepthCut));
  h = Step(h, aRects.GetHash());
  h = Step(h, theLayoutHash.back());
  return Step(h, static_cast<uint64_t>(theActualCombination->Count()));
}

int32_t TEngine::Choose(TRects& aRects, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                        TFormatPlacementDir aDir, bool& aRotated) {
  // The edge allowances count only for a region that reaches the sheet's right or bottom edge. The
  // sum is taken in 64 bits so that it cannot overflow.
  const int32_t right = BorderAllowance(int64_t(aLeft) + aLength >= theSheetLength, theMaxCutSizeAtRightEdge,
                                        theTrimmedRightEdgeRest);
  const int32_t bottom = BorderAllowance(int64_t(aTop) + aWidth >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                         theTrimmedBottomEdgeRest);
  if (theElementSelectionStrategy == essBySize)
    return aRects.FindBySize(aLength, aWidth, aDir, theMinCutSize, right, bottom, aRotated, theByPriority);
  return aRects.FindByWeight(aLength, aWidth, aDir, theMinCutSize, right, bottom, aRotated, theByPriority);
}

int TEngine::PriorityOutlook(const std::vector<int32_t>& aCounts, int64_t aUsed, int64_t aWaste) const {
  // The last argument is the area still open: the sheet less what is used and what is already
  // waste. Callers read a negative result as out of reach of the best counts, 0 as a possible tie
  // and a positive one as a possible win.
  return qv::PriorityOutlook(aCounts, thePriorityTotals, thePriorityLeastField, theBestPriorityCounts,
                             int64_t(theSheetLength) * theSheetWidth - aUsed - aWaste);
}

int TEngine::ComparePriorityCounts() const {
  return CompareByPriority(theLayoutPriorityCounts, theBestPriorityCounts);
}

void TEngine::TryPiece(int32_t aLeft, int32_t aTop, int32_t aRegionLength, int32_t aRegionWidth, int32_t aMaxDepth,
                       TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack* aStack, int32_t aIdx,
                       int32_t aPLength, int32_t aPWidth, bool& aFullFit) {
  // Places piece aIdx in the corner of the region, searches everything that follows from it and
  // leaves layout, hashes, sums and stack as they were. Whatever Step2 finds is kept through
  // CheckSolution, not through this layout.
  const int64_t weight = std::as_const(aRects).GetItem(aIdx)->Weight;
  if (theByPriority) {
    const int32_t priority = std::as_const(aRects).GetItem(aIdx)->Priority;
    const auto at = std::find(thePriorities.begin(), thePriorities.end(), priority);
    const int32_t k = static_cast<int32_t>(at - thePriorities.begin());
    ++theLayoutPriorityCounts[static_cast<size_t>(k)];
    theLayoutPriorityIndex.push_back(k);
  }
  // The subtree works on its own copy without the placed piece, so its search flags do not disturb
  // the caller's choice of the next candidate.
  TRects* pieces = theRectsPool->Acquire();
  TPoolGuard<TPool<TRects>> g1{*theRectsPool};
  if (theOnlyBigToSmall)
    pieces->AssignWithoutOneNotLargerThanIt(aRects, aIdx);
  else
    pieces->AssignWithoutOne(aRects, aIdx);
  // The chances are put back after the subtree, so that sibling candidates start with the same
  // number.
  const uint8_t chances = theNote3Chances;
  // The candidate's region goes onto the caller's stack and comes off again, with
  // every change below it, when the subtree has been searched (TStackUndo).
  TEngineStack* stack = aStack;
  if (!stack) {
    stack = theStackPool->Acquire();
    stack->Clear();
  }
  struct TStackUndo {
    TEngine& E;
    TEngineStack& Stack;
    const int32_t Mark;
    const bool Pooled;
    // Destructors run in reverse order of declaration: the piece is taken back first, then the
    // stack changes, then the copy of the pieces is released.
    ~TStackUndo() {
      Stack.Undo(Mark);
      if (Pooled) E.theStackPool->Release();
    }
  } stackUndo{*this, *stack, stack->Mark(), aStack == nullptr};
  stack->Push(aLeft, aTop, aRegionLength, aRegionWidth, aMaxDepth, aZeroDepthCut, aPLength, aPWidth, 0);
  const int32_t placed = theActualCombination->Add(aLeft, aTop, aPLength, aPWidth, weight);
  {
    using namespace enginehash;
    const TRectOnPos& p = (*theActualCombination)[placed];
    // The new hash builds on the one below it, so popping a single entry restores the hash of the
    // shorter layout.
    uint64_t h = Step(theLayoutHash.back(), Pair(p.X, p.Y));
    h = Step(h, Pair(p.Length, p.Width));
    theLayoutHash.push_back(Step(h, static_cast<uint64_t>(p.Weight)));
    theLayoutField += static_cast<int64_t>(p.Length) * p.Width;
    theLayoutWeight += p.Weight;
  }
  struct TUndo {
    TEngine& E;
    ~TUndo() {
      // The last record is read before DeleteLast, because its size and weight are needed to
      // reduce the sums.
      const TRectOnPos& last = (*E.theActualCombination)[E.theActualCombination->Count() - 1];
      E.theLayoutField -= static_cast<int64_t>(last.Length) * last.Width;
      E.theLayoutWeight -= last.Weight;
      if (E.theByPriority) {
        --E.theLayoutPriorityCounts[static_cast<size_t>(E.theLayoutPriorityIndex.back())];
        E.theLayoutPriorityIndex.pop_back();
      }
      E.theActualCombination->DeleteLast();
      E.theLayoutHash.pop_back();
      // The count alone would not show that pieces were exchanged. If the measures match 5 pieces,
      // 2 are taken back and 2 others placed, the layout again has 5, but the mark stays at 3 and
      // Measures replaces the last two.
      E.theMeasuresSynced = std::min(E.theMeasuresSynced, E.theActualCombination->Count());
    }
  } undo{*this};
  Step2(aLeft, aTop, aRegionLength, aRegionWidth, aMaxDepth, aZeroDepthCut, aPLength, aPWidth, *pieces, *stack,
        aFullFit);
  theNote3Chances = chances;
}

int32_t TEngine::Step1(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                       TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack* aStack, int32_t aTries,
                       bool& aFullFit) {
  // Opens a free region and tries candidates in it, in two passes with different placement
  // directions. The return value is the number of candidates tried; 0 tells the caller that the
  // region remains unused. An empty region counts as a full fit with nothing placed.
  if (aLength < 1 || aWidth < 1) {
    aFullFit = true;
    return 0;
  }
  aFullFit = false;
  if (aMaxDepth < 0) return 0;
  // The flags are cleared once for both passes.
  aRects.ClearSearchFlags();
  const bool topLevel = aLeft == 0 && aTop == 0;
  // A region met before in the same state returns 0, just like one in which nothing fits.
  if (!theHistory->Insert(HistoryKey(aLeft, aTop, aLength, aWidth, aMaxDepth, aZeroDepthCut, aRects, aTries)))
    return 0;
  int32_t placed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (topLevel) {
        // Restoring before the test below means that a fast method switched on by time during the
        // first pass does not cancel the second pass at the top level.
        RestoreInitial();
        if (theCurrentStep != aTries) {
          // The first pass may run out of candidates before its tries are used up, so progress
          // moves on to where the second pass begins.
          theCurrentStep = aTries;
          DoProgress();
        }
      }
      if ((theFastMethod && placed > 0) || (theDoFirstFullFit && aFullFit)) break;
    }
    const TFormatPlacementDir dir = pass == 0 ? theFirstDirection : theSecondDirection;
    // The bound is read again for each round: once Step2 has switched theFastMethod on, the loop
    // ends after the round in hand.
    for (int32_t i = 0; i < (theFastMethod ? 1 : aTries); ++i) {
      bool rotated = false;
      const int32_t idx = Choose(aRects, aLeft, aTop, aLength, aWidth, dir, rotated);
      if (idx < 0) {
        ++theCombinationCount;
        break;
      }
      if (topLevel) {
        RestoreInitial();
        // With this option each first piece gets the full time before the search narrows, instead
        // of sharing it with the candidates before it.
        if (theDynamicResetOnTopLevel)
          theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = theClock->Now();
      }
      const TEnRect* rec = std::as_const(aRects).GetItem(idx);
      const int32_t pLength = rotated ? rec->Width : rec->Length;
      const int32_t pWidth = rotated ? rec->Length : rec->Width;
      int32_t regionLength = aLength, regionWidth = aWidth;
      // The first piece of a strip sets the strip's size. On a sheet of 2000 x 1000 cut by length,
      // a piece of 600 x 300 narrows the region to 2000 x 300; Step2 opens the next strip below
      // it.
      if (theStripCutting == scByLength && aLeft == 0 && aLength == theSheetLength)
        regionWidth = pWidth;
      else if (theStripCutting == scByWidth && aTop == 0 && aWidth == theSheetWidth)
        regionLength = pLength;
      // At depth 0 just the free cut is left, so the piece must match the region on one side. For
      // cdHorizontal the lengths have to be equal, as then a horizontal cut alone frees it. A
      // candidate that fails still uses up one try.
      if (aMaxDepth == 0) {
        bool ok = aZeroDepthCut == cdHorizontal ? regionLength == pLength
                  : aZeroDepthCut == cdVertical ? regionWidth == pWidth
                                                : (regionLength == pLength || regionWidth == pWidth);
        if (!ok) continue;
      }
      TryPiece(aLeft, aTop, regionLength, regionWidth, aMaxDepth, aZeroDepthCut, aRects, aStack, idx, pLength,
               pWidth, aFullFit);
      ++placed;
      if (theDoFirstFullFit && aFullFit) break;
      if (topLevel) {
        ++theCurrentStep;
        DoProgress();
      }
    }
  }
  // Both passes can end early, so the last step is reported here to bring progress to its end.
  if (topLevel && theCurrentStep != theSteps) {
    theCurrentStep = theSteps;
    DoProgress();
  }
  return placed;
}

// Fills the rest beside or below a block, much like Step1, but without the history and without
// counting combinations. The caller picks the shape of the region through aByWidth and aStrip, and
// gets back the number of candidates tried.
int32_t TEngine::FillSide(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                          TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack& aStack, bool aByWidth,
                          bool aStrip, bool& aFullFit) {
  if (aLength <= 0 || aWidth <= 0) {
    aFullFit = true;
    return 0;
  }
  aFullFit = false;
  if (aMaxDepth < 0) return 0;
  aRects.ClearSearchFlags();
  int32_t placed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && ((theFastMethod && placed > 0) || (theDoFirstFullFit && aFullFit))) break;
    const TFormatPlacementDir dir = pass == 0 ? theFirstDirection : theSecondDirection;
    for (int32_t i = 0; i < theStep2Tries; ++i) {
      bool rotated = false;
      const int32_t idx = Choose(aRects, aLeft, aTop, aLength, aWidth, dir, rotated);
      if (idx < 0) break;
      const TEnRect* rec = std::as_const(aRects).GetItem(idx);
      const int32_t pLength = rotated ? rec->Width : rec->Length;
      const int32_t pWidth = rotated ? rec->Length : rec->Width;
      // With little depth left a piece must match the rest: at depth 0 on the side that the free
      // cut leaves open, at depth 1 on either side.
      if (aMaxDepth == 0) {
        if (aZeroDepthCut == cdHorizontal && pLength != aLength) continue;
        if (aZeroDepthCut == cdVertical && pWidth != aWidth) continue;
      } else if (aMaxDepth == 1) {
        if (pWidth != aWidth && pLength != aLength) continue;
      }
      // For a rest of 500 x 200 and a piece of 120 x 80, a strip by width becomes 120 x 200 and a
      // strip by length 500 x 80. Without aStrip the whole 500 x 200 is the region.
      const int32_t regionLength = aByWidth ? (aStrip ? pLength : aLength) : aLength;
      const int32_t regionWidth = aByWidth ? aWidth : (aStrip ? pWidth : aWidth);
      TryPiece(aLeft, aTop, regionLength, regionWidth, aMaxDepth, aZeroDepthCut, aRects, &aStack, idx, pLength,
               pWidth, aFullFit);
      ++placed;
      if (theDoFirstFullFit && aFullFit) break;
    }
  }
  return placed;
}

// Goes on from a block of aBlockLength x aBlockWidth in the top left corner of a region whose
// frame is on top of aStack. It closes rests that are too narrow, then either completes the
// region, fills the one rest left, or tries both rests. Each branch leads on to a finished layout
// or is pruned; the caller undoes the stack changes.
void TEngine::Step2(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                    TCutDirection aZeroDepthCut, int32_t aBlockLength, int32_t aBlockWidth, TRects& aRects,
                    TEngineStack& aStack, bool& aFullFit) {
  // Comes before all other work, because this function is on each path of the recursion.
  if (!StackRoomLeft(theStackLimit)) NoStackLeft();
  // 1. Stop conditions.
  if (Stopped()) {
    aFullFit = false;
    return;
  }
  // 2. Pause.
  if (theSuspendRequested.load(std::memory_order_relaxed)) {
    // The request is used up before the callback runs, so a request made during the callback is
    // not lost.
    theSuspendRequested.store(false, std::memory_order_relaxed);
    DoReadyForSuspend();
    // The callback may have held the thread for a long time.
    theClockCountdown = 0;
  }
  int32_t t = aBlockLength, w = aBlockWidth;
  const int32_t e = aMaxDepth;
  const TCutDirection z = aZeroDepthCut;
  if (TraceOn())
    Trace(vm::Format("%s STEP2: pos: [%d, %d], size: [%d x %d], best=[%d x %d]", theLogOffset, aLeft, aTop,
                     aLength, aWidth, t, w));
  // 4. Time-driven narrowing of the search.
  const vm::TDateTime now = SwitchClockReading();
  // Each limit that passes without a reported better layout narrows the search by one stage: tries
  // of 8 go to 4, 2 and 1, then the fast method starts, then the very fast one. A limit of 0
  // switches its stage off.
  if ((theStep1Tries >= 2 || theStep2Tries >= 2) && theReduceStepsSwitchLimit > 0 &&
      now - theReduceStepsSwitch > theReduceStepsSwitchLimit) {
    theStep1Tries = static_cast<uint8_t>(std::max(1, theStep1Tries / 2));
    theStep2Tries = static_cast<uint8_t>(std::max(1, theStep2Tries / 2));
    theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = now;
  } else if (theFastMethod) {
    if (theVeryFastMethodSwitchLimit > 0 && now - theVeryFastMethodSwitch > theVeryFastMethodSwitchLimit)
      theVeryFastMethod = true;
  } else if (theFastMethodSwitchLimit > 0 && now - theFastMethodSwitch > theFastMethodSwitchLimit) {
    theFastMethod = true;
    theVeryFastMethodSwitch = now;
  }
  // The top frame changes in place below (written to the stack's journal first). A
  // search below this one leaves the stack as it was but may move its storage, so F
  // is fetched again after each.
  TStackFrame* F = aStack.ChangeTop();
  if (F == nullptr) vm::RaiseAssertion("Stack is empty!", __FILE__, __LINE__);
  // 5.-7. Rests narrower than every piece left are closed as waste at once.
  const int32_t m = aRects.GetMinEdge();
  bool closed = false;
  const int32_t r = aLength - t;
  // In a region of 100 x 100 with a block of 95 x 96 and a least edge of 10, the right rest of 5 x
  // 96 adds 480 to the waste. The block then counts as 100 long, and the bottom rest below adds 4
  // x 100 = 400, together the 880 outside the block.
  if (r > 0 && r < m && RequiredCutDepth(aLength, aWidth, t, w, F->UsedCutDepth, F->UsedCutDir, cdHorizontal, z) <= e) {
    F->WasteField += static_cast<int64_t>(r) * w;
    if (TraceOn()) Trace(vm::Format("STEP2: NOTHING ON RIGHT, Waste: %d", F->WasteField));
    F->UsedLength = aLength;
    // Another cut in the direction of the last one belongs to the same level; a change of
    // direction opens a new one.
    if (F->UsedCutDir != cdVertical) {
      ++F->UsedCutDepth;
      F->UsedCutDir = cdVertical;
    }
    t = aLength;
    closed = true;
  }
  const int32_t b = aWidth - w;
  // This uses t as changed above, so the bottom strip runs under the closed right rest as well and
  // no corner is left out.
  if (b > 0 && b < m && RequiredCutDepth(aLength, aWidth, t, w, F->UsedCutDepth, F->UsedCutDir, cdVertical, z) <= e) {
    F->WasteField += static_cast<int64_t>(b) * t;
    if (TraceOn()) Trace(vm::Format("STEP2: NOTHING AT BOTTOM, Waste: %d", F->WasteField));
    F->UsedWidth = aWidth;
    if (F->UsedCutDir != cdHorizontal) {
      ++F->UsedCutDepth;
      F->UsedCutDir = cdHorizontal;
    }
    w = aWidth;
    closed = true;
  }
  aFullFit = !closed;

  if (t == aLength && w == aWidth) {
    // 10.-11. The region is complete: prune against the best layout.
    const int64_t X = theDoEqualAndMoreEqual ? theLayoutWeight - theLayoutField : 0;
    const int outlook = theByPriority ? PriorityOutlook(theLayoutPriorityCounts, theLayoutField, F->WasteField) : 0;
    // The open area cannot hold enough pieces to reach the best layout's priority counts, so no
    // arrangement of the rest can help.
    if (outlook < 0) {
      ++theCombinationCount;
      return;
    }
    // Waste decides only at a possible tie. If the layout could still win by priority, more waste
    // than the best is accepted.
    if (outlook == 0 && F->WasteField > X && F->WasteField - X > theBestWasteField) {
      if (TraceOn()) Trace(vm::Format("%s STEP2: Waste %d > %d", theLogOffset, F->WasteField, theBestWasteField));
      ++theCombinationCount;
      return;
    }
    // The waste so far per used area is taken as a forecast for the whole sheet: 300 on 2000 used
    // is 0.15 and is cut off when the best has 0.10. It starts so high that nothing is cut off
    // before the first layout. The test of UsedField keeps the division from zero.
    if (outlook == 0 && theDoPredict && F->UsedField > 0 && F->WasteField > X &&
        static_cast<Extended>(F->WasteField - X) / static_cast<Extended>(F->UsedField) > theBestWastePercent) {
      ++theCombinationCount;
      return;
    }
    // Asked last, because a call may use up one of theNote3Chances.
    if (theDoLastSheetOptimization && !LastSheetCheck()) {
      ++theCombinationCount;
      return;
    }
    if (TraceOn()) Trace(vm::Format("%s STEP2: POPING Waste: %d", theLogOffset, F->WasteField));
    if (aStack.Count() == 1) {
      // 13. The sheet-level region: open the next strip, or the layout is finished.
      if (theMaxHorzCutLength < theSheetLength || theMaxVertCutLength < theSheetWidth || theStripCutting != scNone) {
        const TBoundingBox B = theActualCombination->GetBoundingBox();
        const int64_t used = theLayoutField;
        if (theMaxHorzCutLength < theSheetLength || theStripCutting == scByWidth) {
          // The next strip starts where the placed pieces end. On a sheet 3000 long with cuts of
          // at most 1200 and pieces up to 1100, n is 1200 and the frame now covers 2300. Used and
          // waste field are worked out anew from the whole layout up to B.Right.
          const int32_t n = std::min(theSheetLength - B.Right, theMaxHorzCutLength);
          F->Left = 0;
          F->Top = 0;
          F->Length = B.Right + n;
          F->Width = theSheetWidth;
          F->UsedLength = B.Right;
          F->UsedWidth = theSheetWidth;
          F->UsedField = used;
          F->WasteField = static_cast<int64_t>(B.Right) * theSheetWidth - used;
          bool G = false;
          // Candidates tried here have carried the search on themselves. With 0, also when no
          // length is left, the layout is finished as it stands.
          if (Step1(B.Right, 0, n, theSheetWidth, F->MaxDepth, F->ZeroDepthCut, aRects, &aStack, theStep1Tries, G) > 0) {
            aFullFit = aFullFit && G;
            return;
          }
          F = aStack.FirstFrame();
        } else if (theMaxVertCutLength < theSheetWidth || theStripCutting == scByLength) {
          const int32_t n = std::min(theSheetWidth - B.Bottom, theMaxVertCutLength);
          F->Left = 0;
          F->Top = 0;
          F->Length = theSheetLength;
          F->Width = B.Bottom + n;
          F->UsedLength = theSheetLength;
          F->UsedWidth = B.Bottom;
          F->UsedField = used;
          F->WasteField = static_cast<int64_t>(B.Bottom) * theSheetLength - used;
          bool G = false;
          if (Step1(0, B.Bottom, theSheetLength, n, F->MaxDepth, F->ZeroDepthCut, aRects, &aStack, theStep1Tries, G) > 0) {
            aFullFit = aFullFit && G;
            return;
          }
          F = aStack.FirstFrame();
        }
      }
      ++theCombinationCount;
      // The unplaced pieces are stored with the layout before it is judged, since LastSheetCheck
      // later asks the best layout whether any were left over.
      theActualCombination->SetRest(aRects);
      if (TraceOn())
        Trace(vm::Format("%s STEP2: READY Waste: %d at %d", theLogOffset, F->WasteField, theCombinationCount));
      CheckSolution();
      return;
    }
    // A nested region: merge it into its parent and grow the parent's block.
    aStack.Pop();
    // A copy, because the recursion below changes the stack and may move its storage.
    const TStackFrame P = *aStack.FirstFrame();
    bool G = false;
    if (aStack.Count() == 1) {
      Step2(P.Left, P.Top, P.Length, P.Width, P.MaxDepth, P.ZeroDepthCut, P.UsedLength, P.UsedWidth, aRects, aStack, G);
    } else {
      const TStackFrame Q = *aStack.GetItem(1);
      // A region with the same left edge as Q lies below Q's block and spans its used length;
      // otherwise it lies to the right and spans its used width.
      if (P.Left == Q.Left)
        Step2(P.Left, P.Top, Q.UsedLength, P.Width, P.MaxDepth, P.ZeroDepthCut, P.UsedLength, P.UsedWidth, aRects,
              aStack, G);
      else
        Step2(P.Left, P.Top, P.Length, Q.UsedWidth, P.MaxDepth, P.ZeroDepthCut, P.UsedLength, P.UsedWidth, aRects,
              aStack, G);
    }
    aFullFit = aFullFit && G;
    return;
  }

  if (t == aLength) {
    // 14. Only a bottom rest.
    bool G = false;
    // The rest is freed by a horizontal cut, which costs a level when the free cut is vertical. If
    // candidates were tried, the search has already gone on from inside Step1.
    const int32_t k = Step1(aLeft, aTop + w, t, aWidth - w, e - (z == cdVertical ? 1 : 0), cdHorizontal, aRects,
                            &aStack, theStep1Tries, G);
    if (k == 0) {
      F = aStack.FirstFrame();
      if (TraceOn()) Trace(vm::Format("STEP2: BEFORE FILL BOTTOM FAILED, Waste: %d", F->WasteField));
      // Nothing was tried in the rest, so it becomes waste, and the same region is entered again
      // as complete.
      F->WasteField += static_cast<int64_t>(aLength) * (aWidth - w);
      if (TraceOn()) Trace(vm::Format("STEP2: FILL BOTTOM FAILED, Waste: %d", F->WasteField));
      F->UsedWidth = aWidth;
      if (F->UsedCutDir != cdHorizontal) {
        ++F->UsedCutDepth;
        F->UsedCutDir = cdHorizontal;
      }
      w = aWidth;
      aFullFit = false;
      Step2(aLeft, aTop, aLength, aWidth, e, z, t, w, aRects, aStack, aFullFit);
    }
    aFullFit = aFullFit && G;
    return;
  }

  if (w == aWidth) {
    // 15. Only a right rest.
    bool G = false;
    // The mirror image of the case above: the rest is freed by a vertical cut, which costs a level
    // when the free cut is horizontal.
    const int32_t k = Step1(aLeft + t, aTop, aLength - t, w, e - (z == cdHorizontal ? 1 : 0), cdVertical, aRects,
                            &aStack, theStep1Tries, G);
    if (k == 0) {
      F = aStack.FirstFrame();
      if (TraceOn()) Trace(vm::Format("STEP2: BEFORE FILL RIGHT FAILED, Waste: %d", F->WasteField));
      F->WasteField += static_cast<int64_t>(aWidth) * (aLength - t);
      if (TraceOn()) Trace(vm::Format("STEP2: FILL RIGHT FAILED, Waste: %d", F->WasteField));
      F->UsedLength = aLength;
      if (F->UsedCutDir != cdVertical) {
        ++F->UsedCutDepth;
        F->UsedCutDir = cdVertical;
      }
      t = aLength;
      aFullFit = false;
      Step2(aLeft, aTop, aLength, aWidth, e, z, t, w, aRects, aStack, aFullFit);
    }
    aFullFit = aFullFit && G;
    return;
  }

  // 16. Rests on both sides: fill the smaller side first.
  theLogOffset.push_back('+');
  bool nothing = true;
  bool G = false;
  const bool admitRight =
      RequiredCutDepth(aLength, aWidth, t, w, F->UsedCutDepth, F->UsedCutDir, cdHorizontal, z) <= e;
  const bool admitBottom =
      RequiredCutDepth(aLength, aWidth, t, w, F->UsedCutDepth, F->UsedCutDir, cdVertical, z) <= e;
  if (e >= 1) {
    // In a region of 1000 x 800 with a block of 700 x 500 the right rest has 300 x 500 = 150000
    // and the bottom one 700 x 300 = 210000, so the right goes first. The corner of 300 x 300
    // belongs to neither and is dealt with when the block grows.
    const bool rightFirst = static_cast<int64_t>(aLength - t) * w < static_cast<int64_t>(t) * (aWidth - w);
    auto fill = [&](bool aRight, int aVariant, const char* aRule) -> int32_t {
      const int32_t sl = aRight ? aLeft + t : aLeft, st = aRight ? aTop : aTop + w;
      const int32_t sLen = aRight ? aLength - t : t, sWid = aRight ? w : aWidth - w;
      // One level goes to the change of direction, and another if the free cut runs the other way.
      const int32_t depth = aRight ? e - 1 - (z == cdVertical ? 1 : 0) : e - 1 - (z == cdHorizontal ? 1 : 0);
      // Variant 1 narrows the region to a strip of the piece's size, variant 2 offers the whole
      // rest.
      const bool byWidth = aRight ? aVariant == 1 : aVariant == 2;
      const bool strip = aVariant == 1;
      if (TraceOn())
        Trace(vm::Format("%s STEP2: pos: [%d, %d], size: [%d x %d], best=[%d x %d] %s %s", theLogOffset, aLeft, aTop,
                         aLength, aWidth, t, w, aRule, byWidth ? "BY_WIDTH" : "BY_LENGTH"));
      bool J = false;
      const int32_t k = FillSide(sl, st, sLen, sWid, depth, aRight ? cdVertical : cdHorizontal, aRects, aStack,
                                 byWidth, strip, J);
      // A full fit in one of the variants is enough to stop trying others when theDoFirstFullFit
      // is set.
      G = G || J;
      if (k > 0) nothing = false;
      return k;
    };
    const bool firstRight = rightFirst;
    const char* firstRule = rightFirst ? "CR3" : "CR1";
    const char* secondRule = rightFirst ? "CR4" : "CR2";
    if (firstRight ? admitRight : admitBottom) {
      const int32_t k1 = fill(firstRight, 1, firstRule);
      if (!((theFastMethod && k1 > 0) || (theDoFirstFullFit && G))) fill(firstRight, 2, firstRule);
    }
    // The very fast method leaves the larger rest alone if the smaller one took a piece.
    if ((!theVeryFastMethod || nothing) && !(theDoFirstFullFit && G)) {
      if (!firstRight ? admitRight : admitBottom) {
        fill(!firstRight, 1, secondRule);
        if (!(theDoFirstFullFit && G)) fill(!firstRight, 2, secondRule);
      }
    }
  }
  theLogOffset.pop_back();

  if (nothing) {
    // 17. Nothing fits: grow the block blind.
    aFullFit = false;
    // Each blind variant changes the top frame in place and takes the change back.
    if (t < aLength && admitRight) {
      // Growing to the right adds waste beside the block but leaves the full length free below it,
      // where a piece too long for the bottom rest may fit. The mark allows the frame to be put
      // back for the next variant.
      const int32_t mark = aStack.Mark();
      TStackFrame* cf = aStack.ChangeTop();
      cf->WasteField += static_cast<int64_t>(aLength - t) * w;
      cf->UsedLength = aLength;
      if (cf->UsedCutDir != cdVertical) {
        ++cf->UsedCutDepth;
        cf->UsedCutDir = cdVertical;
      }
      const uint8_t chances = theNote3Chances;
      Step2(aLeft, aTop, aLength, aWidth, e, z, aLength, w, aRects, aStack, aFullFit);
      theNote3Chances = chances;
      aStack.Undo(mark);
    }
    // The same downwards: the strip below becomes waste, and the full width to the right of the
    // block is open.
    if (w < aWidth && admitBottom) {
      const int32_t mark = aStack.Mark();
      TStackFrame* cf = aStack.ChangeTop();
      cf->WasteField += static_cast<int64_t>(aWidth - w) * t;
      cf->UsedWidth = aWidth;
      if (cf->UsedCutDir != cdHorizontal) {
        ++cf->UsedCutDepth;
        cf->UsedCutDir = cdHorizontal;
      }
      const uint8_t chances = theNote3Chances;
      Step2(aLeft, aTop, aLength, aWidth, e, z, t, aWidth, aRects, aStack, aFullFit);
      theNote3Chances = chances;
      aStack.Undo(mark);
    }
    // The frame was written to the journal at the start of this call, so this change is undone by
    // the caller too.
    F = aStack.FirstFrame();
    // Last, everything outside the block is given up: 1000 x 800 with a block of 700 x 500 adds
    // 450000.
    F->WasteField += static_cast<int64_t>(aLength) * aWidth - static_cast<int64_t>(t) * w;
    if (TraceOn()) Trace(vm::Format("STEP2: BLIND, Waste: %d", F->WasteField));
    F->UsedLength = aLength;
    F->UsedWidth = aWidth;
    // Two cuts free the block. One goes on in the last direction at the same level and the other
    // opens a new level; a block not cut before needs two levels.
    if (F->UsedCutDir == cdHorizontal) {
      F->UsedCutDir = cdVertical;
      ++F->UsedCutDepth;
    } else if (F->UsedCutDir == cdVertical) {
      F->UsedCutDir = cdHorizontal;
      ++F->UsedCutDepth;
    } else {
      F->UsedCutDir = z;
      F->UsedCutDepth += 2;
    }
    Step2(aLeft, aTop, aLength, aWidth, e, z, aLength, aWidth, aRects, aStack, G);
  }
  aFullFit = aFullFit && G;
}

const TLayoutMeasures& TEngine::Measures() {
  // The measures follow the layout lazily: only the pieces placed or taken back since
  // they were last asked for are pushed or popped.
  const TRectsOnPos& layout = *theActualCombination;
  while (theMeasures.Count() > theMeasuresSynced) theMeasures.Pop();
  // After the pops the remaining measures match the layout's first pieces, so just the later ones
  // are pushed.
  for (int32_t i = theMeasures.Count(); i < layout.Count(); ++i) theMeasures.Push(layout[i]);
  theMeasuresSynced = layout.Count();
  return theMeasures;
}

int64_t TEngine::LastSheetNote() {
  // The layout under construction: its field times its exposed edges per exposed length.
  const TLayoutMeasures& m = Measures();
  const int64_t border = m.Border();
  // An exposed length of zero would be a division by zero; the worst note stands in for it.
  if (border == 0) return kWorst;
  return FieldTimesEdgesPerBorder(m.Field(), m.Edges(), border);
}

bool TEngine::LastSheetCheck() {
  // The check matters only when the best layout has placed everything and at least four pieces lie
  // here. Otherwise the chances are filled up again.
  if (!theBestCombination || theBestCombination->Rest().Count() > 0 || theActualCombination->Count() < 4) {
    theNote3Chances = 3;
    return true;
  }
  if (LastSheetNote() < theBestNote3) return true;
  // From 3 chances, two notes that are no better pass and leave 2 and then 1; the third fails.
  // TryPiece puts the count back when it returns.
  if (theNote3Chances <= 1) {
    theNote3Chances = 0;
    return false;
  }
  --theNote3Chances;
  return true;
}

void TEngine::CheckSolution(std::unique_ptr<TRectsOnPos> aWaste, TCutDirection aFirstCut) {
  // Compares in the order of cost and rank: priority counts, then higher weight, then shorter
  // border, and last the quality of the waste, which needs the layout divided. A caller that has
  // the waste already may pass it in and save the division.
  const TRectsOnPos& layout = *theActualCombination;
  // More pieces of a higher priority win whatever the weight; at equal counts the
  // weight, the border and the waste quality decide as always.
  const int priority = theByPriority ? ComparePriorityCounts() : 0;
  if (priority < 0) return;
  const bool tie = priority == 0;
  const int64_t w = theLayoutWeight;
  if (tie && w < theBestNote1) return;
  const int64_t b = Measures().Border();
  if (tie && w == theBestNote1 && theBestNote2 < b) return;
  TCutDirection first = aFirstCut;
  std::unique_ptr<TRectsOnPos> waste = std::move(aWaste);
  if (!waste) {
    waste = theDivider.Divide(0, 0, theSheetLength, theSheetWidth, layout, theFirstCutDirection, first);
    theClockCountdown = 0;  // a division can take long
  }
  // Every layout, whichever step built it, keeps the rule of the sheet's edges.
  if (!waste || !EdgeRestsKept(*waste)) return;
  const Extended q = waste->CalcRecycledWasteQuality(theMinShorterRecycleSize, theMinLongerRecycleSize,
                                                     thePrefShorterRecycleSize, thePrefLongerRecycleSize,
                                                     theSheetLength, theSheetWidth);
  // Quality must be better by more than the tolerance, so rounding does not make equal layouts
  // replace one another and report again.
  if (tie && w == theBestNote1 && b == theBestNote2 &&
      (q <= theBestNote4 || vm::TVmMath::IsEqual(q, theBestNote4, 1e-6L)))
    return;
  if (theByPriority) {
    // The counts are stored first, because PriorityOutlook compares against theBestPriorityCounts.
    theBestPriorityCounts = theLayoutPriorityCounts;
    // Whether any layout could hold more of a higher priority: the bound of an empty sheet.
    theBestMayBeBeaten = PriorityOutlook(std::vector<int32_t>(thePriorities.size(), 0), 0, 0) > 0;
  } else {
    // Without priorities nothing beats a layout with zero waste, and Stopped may end the search on
    // it.
    theBestMayBeBeaten = false;
  }
  if (TraceOn()) Trace(vm::Format("Found better at %d", theCombinationCount));
  theBestCombination = std::make_unique<TRectsOnPos>(layout);
  theBestWaste = std::move(waste);
  theBestFirstCutDirection = first;
  theBestNote1 = w;
  theBestNote2 = b;
  // The note is taken while the layout is still in place; LastSheetCheck measures later layouts
  // against it.
  if (theDoLastSheetOptimization) theBestNote3 = LastSheetNote();
  theBestNote4 = q;
  theBestWasteField = theBestWaste->GetField();
  theBestUsedField = theLayoutField;
  // With no used area the old ratio stays, which avoids a division by zero.
  if (theBestUsedField != 0)
    theBestWastePercent = static_cast<Extended>(theBestWasteField) / static_cast<Extended>(theBestUsedField);
  // When no report is due the layout is kept all the same, but the callback is not called and the
  // timers run on.
  if (theRun.ReportNow()) DoFoundBetter();
}

bool TEngine::EdgeRestsKept(const TRectsOnPos& aWaste) const {
  // The allowances are asked for as at the edge, since only rests that reach it are tested below.
  const int32_t right = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottom = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  for (int32_t j = 0; j < aWaste.Count(); ++j) {
    const TRectOnPos& r = aWaste[j];
    if (r.Length <= 0 || r.Width <= 0) continue;
    // A rest that reaches the edge from a cut inside the sheet is the strip that cut leaves.
    if (r.X > 0 && int64_t(r.X) + r.Length >= theSheetLength && !RestAllowed(r.Length, theMinCutSize, right))
      return false;
    if (r.Y > 0 && int64_t(r.Y) + r.Width >= theSheetWidth && !RestAllowed(r.Width, theMinCutSize, bottom))
      return false;
  }
  return true;
}

}  // namespace qv
