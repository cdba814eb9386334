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

namespace {

constexpr int64_t kWorst = 9223372036854775807LL;

}  // namespace

// The memo of regions already opened: a set of 64-bit keys with open addressing,
// capped at kHistoryLimit keys so that memory stays bounded.
class TEngine::THistorySet {
 public:
  // True when the key was not present (and was added while there was room).
  bool Insert(uint64_t aKey) {
    if (aKey == 0) {
      if (theHasZero) return false;
      if (theCount < kHistoryLimit) {
        theHasZero = true;
        ++theCount;
      }
      return true;
    }
    if (theSlots.empty()) theSlots.assign(kFirstSlots, 0);
    size_t mask = theSlots.size() - 1;
    size_t i = static_cast<size_t>(aKey >> 20) & mask;
    while (theSlots[i] != 0) {
      if (theSlots[i] == aKey) return false;
      i = (i + 1) & mask;
    }
    if (theCount >= kHistoryLimit) return true;
    theSlots[i] = aKey;
    ++theCount;
    if (theCount * 2 > theSlots.size() && theSlots.size() < kMaxSlots) Grow();
    return true;
  }
  void Clear() {
    if (theSlots.size() > kFirstSlots)
      std::vector<uint64_t>(kFirstSlots, 0).swap(theSlots);
    else if (theCount > 0)
      std::fill(theSlots.begin(), theSlots.end(), uint64_t(0));
    theCount = 0;
    theHasZero = false;
  }
  void Release() {
    std::vector<uint64_t>().swap(theSlots);
    theCount = 0;
    theHasZero = false;
  }
  size_t Count() const { return theCount; }

 private:
  void Grow() {
    std::vector<uint64_t> old(theSlots.size() * 2, 0);
    old.swap(theSlots);
    const size_t mask = theSlots.size() - 1;
    for (uint64_t k : old) {
      if (k == 0) continue;
      size_t i = static_cast<size_t>(k >> 20) & mask;
      while (theSlots[i] != 0) i = (i + 1) & mask;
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
    if (theTop == theItems.size()) theItems.push_back(std::make_unique<T>());
    return theItems[theTop++].get();
  }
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
  theDivider.SetCancelFlag(&theCancelled);
  theDivider.SetClock(theClock);
  SetDefaults();
}

TEngine::~TEngine() = default;

void TEngine::SetDefaults() {
  theSheetLength = theSheetWidth = 0;
  theStockLength = theStockWidth = 0;
  theMinCutSize = theMaxCutSizeAtRightEdge = theMaxCutSizeAtBottomEdge = 0;
  theTrimmedRightEdgeRest = theTrimmedBottomEdgeRest = 0;
  theMaxCombs = 0;
  theDoPredict = theDoLastSheetOptimization = theDoFirstFullFit = true;
  theInitFastMethod = theFastMethod = theInitVeryFastMethod = theVeryFastMethod = false;
  theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = 0;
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
  theCancelled.store(false);
  theHistory->Release();
  theDivider.Clear();
  theBestCombination.reset();
  theBestWaste.reset();
  theActualCombination.reset();
  theAvailableForms.reset();
  SetDefaults();
}

void TEngine::SetClock(std::shared_ptr<TEngineClock> aClock) {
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
  if (theClockCountdown > 0) {
    --theClockCountdown;
    return theClockReading;
  }
  constexpr vm::TDateTime kFast = 0.0001 / 86400.0, kSlow = 0.00025 / 86400.0;
  constexpr int32_t kMaxStride = 64;
  const vm::TDateTime now = theClock->Now();
  const vm::TDateTime gap = now - theClockReading;
  if (gap > kSlow)
    theClockStride = std::max(1, theClockStride / 2);
  else if (gap < kFast)
    theClockStride = std::min(kMaxStride, theClockStride * 2);
  theClockReading = now;
  theClockCountdown = theClockStride - 1;
  return now;
}

vm::TDateTime TEngine::FreshClockReading() {
  theClockReading = theClock->Now();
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
    pieces += std::max(0, r.Count);
    const int64_t area = static_cast<int64_t>(r.Length) * r.Width;
    if (area > 0 && (smallest == 0 || area < smallest)) smallest = area;
  }
  if (smallest > 0) {
    const int64_t fit = static_cast<int64_t>(std::max(theSheetLength, 0)) * std::max(theSheetWidth, 0) / smallest;
    pieces = std::min(pieces, fit + 1);
  }
  const size_t perPiece = SearchStackPerPiece();
  const size_t most = (kSearchStackMax - kSearchStackBase) / perPiece;
  return kSearchStackBase + static_cast<size_t>(std::min<int64_t>(pieces, static_cast<int64_t>(most))) * perPiece;
}

void TEngine::NoStackLeft() const {
  throw EEngineDepthError(vm::Format(
      "Sheet %s: the search ran out of stack with %d pieces placed; the sheet holds too many pieces to search",
      theDivider.SheetText(), theActualCombination ? theActualCombination->Count() : 0));
}

void TEngine::Start() {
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
  if (Repairing() && theRepairCounts.size() == static_cast<size_t>(theAvailableForms->Count())) {
    // The counts of the layout to repair follow their records into the order of the sort
    // below (stable, largest area first).
    const TRects& forms = *theAvailableForms;
    std::vector<int32_t> order(theRepairCounts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    const auto area = [&](int32_t i) { return int64_t{forms.GetItem(i)->Length} * forms.GetItem(i)->Width; };
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return area(a) > area(b); });
    std::vector<int32_t> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = theRepairCounts[static_cast<size_t>(order[i])];
    theRepairCounts = std::move(sorted);
  }
  theAvailableForms->SortByField();
  theActualCombination = std::make_unique<TRectsOnPos>();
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
    thePriorityLeastField[k] = std::min(thePriorityLeastField[k], std::max<int64_t>(int64_t(r.Length) * r.Width, 1));
  }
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
  const vm::TDateTime now = FreshClockReading();
  theFastMethodSwitch = theVeryFastMethodSwitch = now;
  theFillEnd = theFillSeconds < 0 ? 0 : now + theFillSeconds / 86400.0;
  // A search held to a deadline cuts its layouts out the first way that works.
  theDivider.SetHurried(theFillEnd != 0 && !theRowLayoutsOnly);

  const int32_t tries = std::max(0, std::min(theFirstStepTries, theAvailableForms->Count()));
  theCurrentStep = 0;
  theSteps = theInitFastMethod ? tries : 2 * tries;

  if (TraceOn()) Trace(vm::Format("Starting optimization of sheet %dx%d", theSheetLength, theSheetWidth));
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
    if (theMaxHorzCutLength < theSheetLength && theMaxVertCutLength < theSheetWidth) {
      EngineLog(TEngineLogLevel::Info,
                vm::Format("Optimization of sheet %s failed because both dimentions exceed the maximum cut length!",
                           theDivider.SheetText()));
    } else {
      const int32_t length = std::min(theSheetLength, theMaxHorzCutLength);
      const int32_t width = std::min(theSheetWidth, theMaxVertCutLength);
      int32_t depth;
      TCutDirection dir;
      if (theMaxHorzCutLength < theSheetLength || theStripCutting == scByWidth) {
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
          return;
        }
        if (theRowLayoutsOnly) {
          TryPriorityShelves();
          if (theByPriority) FillRestsInTime(false);
          return;
        }
        if (theByPriority) TryPriorityShelves();
        Step1(0, 0, length, width, depth, dir, *theAvailableForms, nullptr, tries, fullFit);
        if (theByPriority) FillRestsInTime();
        if (!theByPriority && !Cancelled()) TryRowLayouts();
      });
    }
  } catch (...) {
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
    if (u != cdVertical) ++d;
    if (z == cdVertical) ++d;
  } else if (c == cdVertical) {
    if (u != cdHorizontal) ++d;
    if (z == cdHorizontal) ++d;
  } else if (d == 0) {
    d = 1;
  }
  return d;
}

bool TEngine::Stopped() const {
  return theCancelled.load(std::memory_order_relaxed) ||
         (theMaxCombs > 0 && theCombinationCount > theMaxCombs) || (theBestWasteField == 0 && !theBestMayBeBeaten);
}

uint64_t TEngine::HistoryKey(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                             TCutDirection aZeroDepthCut, const TRects& aRects, int32_t aTries) const {
  using namespace enginehash;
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
  const int32_t right = BorderAllowance(int64_t(aLeft) + aLength >= theSheetLength, theMaxCutSizeAtRightEdge,
                                        theTrimmedRightEdgeRest);
  const int32_t bottom = BorderAllowance(int64_t(aTop) + aWidth >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                         theTrimmedBottomEdgeRest);
  if (theElementSelectionStrategy == essBySize)
    return aRects.FindBySize(aLength, aWidth, aDir, theMinCutSize, right, bottom, aRotated, theByPriority);
  return aRects.FindByWeight(aLength, aWidth, aDir, theMinCutSize, right, bottom, aRotated, theByPriority);
}

int TEngine::PriorityOutlook(const std::vector<int32_t>& aCounts, int64_t aUsed, int64_t aWaste) const {
  return qv::PriorityOutlook(aCounts, thePriorityTotals, thePriorityLeastField, theBestPriorityCounts,
                             int64_t(theSheetLength) * theSheetWidth - aUsed - aWaste);
}

int TEngine::ComparePriorityCounts() const {
  return CompareByPriority(theLayoutPriorityCounts, theBestPriorityCounts);
}

void TEngine::TryPiece(int32_t aLeft, int32_t aTop, int32_t aRegionLength, int32_t aRegionWidth, int32_t aMaxDepth,
                       TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack* aStack, int32_t aIdx,
                       int32_t aPLength, int32_t aPWidth, bool& aFullFit) {
  const int64_t weight = std::as_const(aRects).GetItem(aIdx)->Weight;
  if (theByPriority) {
    const int32_t priority = std::as_const(aRects).GetItem(aIdx)->Priority;
    const auto at = std::find(thePriorities.begin(), thePriorities.end(), priority);
    const int32_t k = static_cast<int32_t>(at - thePriorities.begin());
    ++theLayoutPriorityCounts[static_cast<size_t>(k)];
    theLayoutPriorityIndex.push_back(k);
  }
  TRects* pieces = theRectsPool->Acquire();
  TPoolGuard<TPool<TRects>> g1{*theRectsPool};
  if (theOnlyBigToSmall)
    pieces->AssignWithoutOneNotLargerThanIt(aRects, aIdx);
  else
    pieces->AssignWithoutOne(aRects, aIdx);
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
    uint64_t h = Step(theLayoutHash.back(), Pair(p.X, p.Y));
    h = Step(h, Pair(p.Length, p.Width));
    theLayoutHash.push_back(Step(h, static_cast<uint64_t>(p.Weight)));
    theLayoutField += static_cast<int64_t>(p.Length) * p.Width;
    theLayoutWeight += p.Weight;
  }
  struct TUndo {
    TEngine& E;
    ~TUndo() {
      const TRectOnPos& last = (*E.theActualCombination)[E.theActualCombination->Count() - 1];
      E.theLayoutField -= static_cast<int64_t>(last.Length) * last.Width;
      E.theLayoutWeight -= last.Weight;
      if (E.theByPriority) {
        --E.theLayoutPriorityCounts[static_cast<size_t>(E.theLayoutPriorityIndex.back())];
        E.theLayoutPriorityIndex.pop_back();
      }
      E.theActualCombination->DeleteLast();
      E.theLayoutHash.pop_back();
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
  if (aLength < 1 || aWidth < 1) {
    aFullFit = true;
    return 0;
  }
  aFullFit = false;
  if (aMaxDepth < 0) return 0;
  aRects.ClearSearchFlags();
  const bool topLevel = aLeft == 0 && aTop == 0;
  if (!theHistory->Insert(HistoryKey(aLeft, aTop, aLength, aWidth, aMaxDepth, aZeroDepthCut, aRects, aTries)))
    return 0;
  int32_t placed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (topLevel) {
        RestoreInitial();
        if (theCurrentStep != aTries) {
          theCurrentStep = aTries;
          DoProgress();
        }
      }
      if ((theFastMethod && placed > 0) || (theDoFirstFullFit && aFullFit)) break;
    }
    const TFormatPlacementDir dir = pass == 0 ? theFirstDirection : theSecondDirection;
    for (int32_t i = 0; i < (theFastMethod ? 1 : aTries); ++i) {
      bool rotated = false;
      const int32_t idx = Choose(aRects, aLeft, aTop, aLength, aWidth, dir, rotated);
      if (idx < 0) {
        ++theCombinationCount;
        break;
      }
      if (topLevel) {
        RestoreInitial();
        if (theDynamicResetOnTopLevel)
          theReduceStepsSwitch = theFastMethodSwitch = theVeryFastMethodSwitch = theClock->Now();
      }
      const TEnRect* rec = std::as_const(aRects).GetItem(idx);
      const int32_t pLength = rotated ? rec->Width : rec->Length;
      const int32_t pWidth = rotated ? rec->Length : rec->Width;
      int32_t regionLength = aLength, regionWidth = aWidth;
      if (theStripCutting == scByLength && aLeft == 0 && aLength == theSheetLength)
        regionWidth = pWidth;
      else if (theStripCutting == scByWidth && aTop == 0 && aWidth == theSheetWidth)
        regionLength = pLength;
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
  if (topLevel && theCurrentStep != theSteps) {
    theCurrentStep = theSteps;
    DoProgress();
  }
  return placed;
}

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
      if (aMaxDepth == 0) {
        if (aZeroDepthCut == cdHorizontal && pLength != aLength) continue;
        if (aZeroDepthCut == cdVertical && pWidth != aWidth) continue;
      } else if (aMaxDepth == 1) {
        if (pWidth != aWidth && pLength != aLength) continue;
      }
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

void TEngine::Step2(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                    TCutDirection aZeroDepthCut, int32_t aBlockLength, int32_t aBlockWidth, TRects& aRects,
                    TEngineStack& aStack, bool& aFullFit) {
  if (!StackRoomLeft(theStackLimit)) NoStackLeft();
  // 1. Stop conditions.
  if (Stopped()) {
    aFullFit = false;
    return;
  }
  // 2. Pause.
  if (theSuspendRequested.load(std::memory_order_relaxed)) {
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
  if (r > 0 && r < m && RequiredCutDepth(aLength, aWidth, t, w, F->UsedCutDepth, F->UsedCutDir, cdHorizontal, z) <= e) {
    F->WasteField += static_cast<int64_t>(r) * w;
    if (TraceOn()) Trace(vm::Format("STEP2: NOTHING ON RIGHT, Waste: %d", F->WasteField));
    F->UsedLength = aLength;
    if (F->UsedCutDir != cdVertical) {
      ++F->UsedCutDepth;
      F->UsedCutDir = cdVertical;
    }
    t = aLength;
    closed = true;
  }
  const int32_t b = aWidth - w;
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
    if (outlook < 0) {
      ++theCombinationCount;
      return;
    }
    if (outlook == 0 && F->WasteField > X && F->WasteField - X > theBestWasteField) {
      if (TraceOn()) Trace(vm::Format("%s STEP2: Waste %d > %d", theLogOffset, F->WasteField, theBestWasteField));
      ++theCombinationCount;
      return;
    }
    if (outlook == 0 && theDoPredict && F->UsedField > 0 && F->WasteField > X &&
        static_cast<Extended>(F->WasteField - X) / static_cast<Extended>(F->UsedField) > theBestWastePercent) {
      ++theCombinationCount;
      return;
    }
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
      theActualCombination->SetRest(aRects);
      if (TraceOn())
        Trace(vm::Format("%s STEP2: READY Waste: %d at %d", theLogOffset, F->WasteField, theCombinationCount));
      CheckSolution();
      return;
    }
    // A nested region: merge it into its parent and grow the parent's block.
    aStack.Pop();
    const TStackFrame P = *aStack.FirstFrame();
    bool G = false;
    if (aStack.Count() == 1) {
      Step2(P.Left, P.Top, P.Length, P.Width, P.MaxDepth, P.ZeroDepthCut, P.UsedLength, P.UsedWidth, aRects, aStack, G);
    } else {
      const TStackFrame Q = *aStack.GetItem(1);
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
    const int32_t k = Step1(aLeft, aTop + w, t, aWidth - w, e - (z == cdVertical ? 1 : 0), cdHorizontal, aRects,
                            &aStack, theStep1Tries, G);
    if (k == 0) {
      F = aStack.FirstFrame();
      if (TraceOn()) Trace(vm::Format("STEP2: BEFORE FILL BOTTOM FAILED, Waste: %d", F->WasteField));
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
    const bool rightFirst = static_cast<int64_t>(aLength - t) * w < static_cast<int64_t>(t) * (aWidth - w);
    auto fill = [&](bool aRight, int aVariant, const char* aRule) -> int32_t {
      const int32_t sl = aRight ? aLeft + t : aLeft, st = aRight ? aTop : aTop + w;
      const int32_t sLen = aRight ? aLength - t : t, sWid = aRight ? w : aWidth - w;
      const int32_t depth = aRight ? e - 1 - (z == cdVertical ? 1 : 0) : e - 1 - (z == cdHorizontal ? 1 : 0);
      const bool byWidth = aRight ? aVariant == 1 : aVariant == 2;
      const bool strip = aVariant == 1;
      if (TraceOn())
        Trace(vm::Format("%s STEP2: pos: [%d, %d], size: [%d x %d], best=[%d x %d] %s %s", theLogOffset, aLeft, aTop,
                         aLength, aWidth, t, w, aRule, byWidth ? "BY_WIDTH" : "BY_LENGTH"));
      bool J = false;
      const int32_t k = FillSide(sl, st, sLen, sWid, depth, aRight ? cdVertical : cdHorizontal, aRects, aStack,
                                 byWidth, strip, J);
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
    F = aStack.FirstFrame();
    F->WasteField += static_cast<int64_t>(aLength) * aWidth - static_cast<int64_t>(t) * w;
    if (TraceOn()) Trace(vm::Format("STEP2: BLIND, Waste: %d", F->WasteField));
    F->UsedLength = aLength;
    F->UsedWidth = aWidth;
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
  for (int32_t i = theMeasures.Count(); i < layout.Count(); ++i) theMeasures.Push(layout[i]);
  theMeasuresSynced = layout.Count();
  return theMeasures;
}

int64_t TEngine::LastSheetNote() {
  // The layout under construction: its field times its exposed edges per exposed length.
  const TLayoutMeasures& m = Measures();
  const int64_t border = m.Border();
  if (border == 0) return kWorst;
  return FieldTimesEdgesPerBorder(m.Field(), m.Edges(), border);
}

bool TEngine::LastSheetCheck() {
  if (!theBestCombination || theBestCombination->Rest().Count() > 0 || theActualCombination->Count() < 4) {
    theNote3Chances = 3;
    return true;
  }
  if (LastSheetNote() < theBestNote3) return true;
  if (theNote3Chances <= 1) {
    theNote3Chances = 0;
    return false;
  }
  --theNote3Chances;
  return true;
}

// ---- layouts of rows by priority --------------------------------------------------

void TEngine::TryPriorityShelves() {
  // Rows along the length and columns along the width; each piece as given, lying flat
  // in its row (its shorter side across it) or standing (its longer side across).
  for (const bool columns : {false, true})
    for (int turn = 0; turn < 4; ++turn) {
      if (Stopped()) return;
      TryShelfLayout(columns, turn);
    }
}

namespace {

// A record of pieces in the terms of rows (or columns): its extent along the row and
// across it.
struct TRowPiece {
  int32_t Record, Along, Across;
};

// The records of aRects with pieces left, in rows along the length (aColumns: along the
// width); aTurn 0 lays each as given, 1 flat (its shorter side across the row) and 2
// standing, where it may turn.
std::vector<TRowPiece> RowPieces(const TRects& aRects, bool aColumns, int aTurn) {
  std::vector<TRowPiece> order;
  for (int32_t i = 0; i < aRects.Count(); ++i) {
    const TEnRect& r = *aRects.GetItem(i);
    if (r.Count <= 0) continue;
    int32_t a = aColumns ? r.Width : r.Length, c = aColumns ? r.Length : r.Width;
    if (r.CanRotate && (((aTurn == 1 || aTurn == 3) && c > a) || (aTurn == 2 && c < a))) std::swap(a, c);
    order.push_back({i, a, c});
  }
  return order;
}

}  // namespace

void TEngine::TryShelfLayout(bool aColumns, int aTurn) {
  // In the rows' own terms: a row runs along "along" and is "across" high.
  const int32_t along = aColumns ? theSheetWidth : theSheetLength;
  const int32_t acrossAll = aColumns ? theSheetLength : theSheetWidth;
  // Every rest a piece leaves keeps the rule of the border it lies before, as in
  // TryRowLayout.
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  const int32_t alongEdge = aColumns ? bottomEdge : rightEdge, acrossEdge = aColumns ? rightEdge : bottomEdge;
  const int32_t acrossInner = aColumns ? theMaxCutSizeAtRightEdge : theMaxCutSizeAtBottomEdge;
  using TPiece = TRowPiece;
  const TRects& rects = *theAvailableForms;
  std::vector<TPiece> order = RowPieces(rects, aColumns, aTurn);
  // Highest priority first; within one, the highest across first, then the longest.
  std::stable_sort(order.begin(), order.end(), [&](const TPiece& x, const TPiece& y) {
    const TEnRect& a = *rects.GetItem(x.Record);
    const TEnRect& b = *rects.GetItem(y.Record);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    if (x.Across != y.Across) return x.Across > y.Across;
    return x.Along > y.Along;
  });
  struct TRow {
    int32_t At, Across, Used;
  };
  std::vector<TRow> rows;
  int32_t acrossUsed = 0;
  const TRectsOnPos& layout = *theActualCombination;
  // Turn 3: a strip narrower across its row than the saw's narrowest cut is stacked with
  // strips of its length in a slot of a row (one above the other), and a row it opens is as
  // high as that many of it as make the narrowest cut: the saw then cuts the slot off its
  // row and the strips off each other, never a part narrower than that cut beside a strip.
  const auto thin = [&](int32_t aAcross) { return aTurn == 3 && aAcross < theMinCutSize; };
  struct TSlot {
    size_t Row;
    int32_t At, Along, Used;
  };
  std::vector<TSlot> slots;
  for (const TPiece& p : order) {
    const TEnRect& r = *rects.GetItem(p.Record);
    if (p.Along > along || p.Across > acrossAll) continue;
    const size_t k = static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), r.Priority) -
                                         thePriorities.begin());
    for (int32_t n = 0; n < r.Count; ++n) {
      int32_t x = 0, y = 0;
      bool placed = false;
      if (thin(p.Across))
        for (TSlot& s : slots) {
          const TRow& row = rows[s.Row];
          if (s.Along == p.Along && row.Across - s.Used >= p.Across &&
              RestAllowed(int64_t(row.Across) - s.Used - p.Across, theMinCutSize, acrossInner)) {
            x = aColumns ? row.At + s.Used : s.At;
            y = aColumns ? s.At : row.At + s.Used;
            s.Used += p.Across;
            placed = true;
            break;
          }
        }
      if (!placed) {
        TRow* row = nullptr;
        for (TRow& candidate : rows)
          if (candidate.Across >= p.Across && along - candidate.Used >= p.Along &&
              RestAllowed(int64_t(along) - candidate.Used - p.Along, theMinCutSize, alongEdge) &&
              RestAllowed(candidate.Across - p.Across, theMinCutSize, acrossInner)) {
            row = &candidate;
            break;
          }
        if (!row) {
          int32_t height = p.Across;
          if (thin(p.Across) && p.Across > 0)
            height = std::min<int32_t>(acrossAll - acrossUsed,
                                       (theMinCutSize + p.Across - 1) / p.Across * p.Across);
          if (acrossAll - acrossUsed < height ||
              !RestAllowed(int64_t(acrossAll) - acrossUsed - height, theMinCutSize, acrossEdge) ||
              !RestAllowed(int64_t(along) - p.Along, theMinCutSize, alongEdge) ||
              (height != p.Across && !RestAllowed(int64_t(height) - p.Across, theMinCutSize, acrossInner) &&
               height - p.Across < p.Across))
            break;  // no copy of this piece fits any more
          rows.push_back({acrossUsed, height, 0});
          acrossUsed += height;
          row = &rows.back();
        }
        x = aColumns ? row->At : row->Used;
        y = aColumns ? row->Used : row->At;
        if (thin(p.Across)) slots.push_back({static_cast<size_t>(row - rows.data()), row->Used, p.Along, p.Across});
        row->Used += p.Along;
      }
      const int32_t l = aColumns ? p.Across : p.Along, w = aColumns ? p.Along : p.Across;
      theActualCombination->Add(x, y, l, w, r.Weight);
      theLayoutField += static_cast<int64_t>(l) * w;
      theLayoutWeight += r.Weight;
      if (k < theLayoutPriorityCounts.size()) ++theLayoutPriorityCounts[k];
    }
  }
  const TRectsOnPos* before = theBestCombination.get();
  if (layout.Count() > 0) CheckSolution();
  if (theBestCombination.get() != before) {
    // The search's prunes measure a branch by the waste of the best layout, which a
    // packing in rows does not bound: the search starts as without one, bound only by
    // the priorities it placed, and any layout it finds that beats it takes its place.
    theBestWasteField = kWorst;
    theBestWastePercent = 2147483647.0L;
    theBestNote3 = kWorst;
  }
  // Back to the empty sheet the search starts from.
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  theMeasuresSynced = 0;
}

vm::TDateTime TEngine::FillDeadline() {
  const vm::TDateTime own = FreshClockReading() + kFillAfterCancelSeconds / 86400.0;
  return theFillEnd != 0 ? std::min(own, theFillEnd) : own;
}

void TEngine::FillRestsInTime(bool aRests) {
  // A repair, and a fill held to a deadline, have the fill's short time as after a cancel.
  theFillAfterCancel = Cancelled() || Repairing() || theFillEnd != 0;
  if (theFillAfterCancel) {
    // The cancel that ended the search leaves the fill its own short time: the haste
    // and a first-layout search end with their layout filled, a later cancel stops it.
    theFillStopped.store(false, std::memory_order_relaxed);
    theDivider.SetCancelFlag(&theFillStopped);
    theFillDeadline = FillDeadline();
  }
  theHoldFoundBetter = true;
  try {
    // The rows first (milliseconds), then the rests of the best layout, and the rows of
    // a layout the rests changed.
    RepairPriorityRows();
    const TRectsOnPos* repaired = theBestCombination.get();
    if (aRests && !FillStopped()) FillRests();
    if (!FillStopped() && theBestCombination.get() != repaired) RepairPriorityRows();
  } catch (...) {
    theHoldFoundBetter = theFoundBetterHeld = theFillAfterCancel = false;
    theDivider.SetCancelFlag(&theCancelled);
    throw;
  }
  theHoldFoundBetter = false;
  if (theFillAfterCancel) theDivider.SetCancelFlag(&theCancelled);
  theFillAfterCancel = false;
  if (theFoundBetterHeld) {
    theFoundBetterHeld = false;
    DoFoundBetter();
  }
}

bool TEngine::FillStopped() {
  if (!theFillAfterCancel) return Cancelled();
  return theFillStopped.load(std::memory_order_relaxed) || FreshClockReading() >= theFillDeadline;
}

void TEngine::FillRests() {
  if (!theBestCombination || theBestCombination->Count() == 0) return;
  // Which record each piece of the best layout is (by size, turned or not, and weight).
  const TRects& rects = *theAvailableForms;
  std::vector<int32_t> recordOf(static_cast<size_t>(theBestCombination->Count()), -1);
  std::vector<int32_t> left(static_cast<size_t>(rects.Count()));
  for (int32_t i = 0; i < rects.Count(); ++i) left[static_cast<size_t>(i)] = std::max(0, rects.GetItem(i)->Count);
  for (int32_t j = 0; j < theBestCombination->Count(); ++j) {
    const TRectOnPos& p = (*theBestCombination)[j];
    for (int32_t i = 0; i < rects.Count(); ++i) {
      const TEnRect& r = *rects.GetItem(i);
      const bool same = (r.Length == p.Length && r.Width == p.Width) ||
                        (r.CanRotate && r.Length == p.Width && r.Width == p.Length);
      if (same && r.Weight == p.Weight && left[static_cast<size_t>(i)] > 0) {
        recordOf[static_cast<size_t>(j)] = i;
        --left[static_cast<size_t>(i)];
        break;
      }
    }
    if (recordOf[static_cast<size_t>(j)] < 0) return;  // a layout this step cannot read
  }
  bool anyLeft = false;
  for (const int32_t n : left) anyLeft = anyLeft || n > 0;
  if (!anyLeft) return;
  std::vector<int32_t> keepAll(static_cast<size_t>(theBestCombination->Count()));
  for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
  // The rests as they are, then without the lower pieces of each priority left.
  std::vector<int32_t> leftPriorities;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0) leftPriorities.push_back(rects.GetItem(i)->Priority);
  std::sort(leftPriorities.begin(), leftPriorities.end(), std::greater<int32_t>());
  leftPriorities.erase(std::unique(leftPriorities.begin(), leftPriorities.end()), leftPriorities.end());
  for (const bool merge : {false, true}) {
    if (FillStopped()) return;
    // The whole best layout, as it is after the fill before.
    keepAll.resize(static_cast<size_t>(theBestCombination->Count()));
    for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
    FillRestsOf(keepAll, INT32_MIN, merge);
  }
  for (const int32_t p : leftPriorities) {
    if (FillStopped()) return;
    // The best layout may have changed: read it again.
    std::vector<int32_t> keep;
    bool lower = false;
    const TRectsOnPos* read = theBestCombination.get();
    for (int32_t j = 0; j < theBestCombination->Count(); ++j) {
      const TRectOnPos& q = (*theBestCombination)[j];
      int32_t priority = INT32_MIN;
      for (int32_t i = 0; i < rects.Count(); ++i) {
        const TEnRect& r = *rects.GetItem(i);
        if (((r.Length == q.Length && r.Width == q.Width) || (r.CanRotate && r.Length == q.Width && r.Width == q.Length)) &&
            r.Weight == q.Weight) {
          priority = r.Priority;
          break;
        }
      }
      if (priority >= p)
        keep.push_back(j);
      else
        lower = true;
    }
    if (lower) FillRestsOf(keep, p, false);
    if (lower && !FillStopped() && theBestCombination.get() == read) FillRestsOf(keep, p, true);
    // The divider's rests of the higher pieces may cut up the room a left piece needs:
    // it goes beside them.
    if (lower && !FillStopped() && theBestCombination.get() == read) FillPointsOf(keep, p);
    // A layout that changed has rests of its own, for the pieces still left.
    for (const bool merge : {false, true}) {
      if (FillStopped() || theBestCombination.get() == read) break;
      keepAll.resize(static_cast<size_t>(theBestCombination->Count()));
      for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
      FillRestsOf(keepAll, INT32_MIN, merge);
    }
  }
}

namespace {

// Of each record of aRects, how many are left when the pieces of aLayout are taken out
// (each piece takes one of the first record of its size, either way round where the
// record may turn, and its weight).
std::vector<int32_t> CountsLeftBeside(const TRects& aRects, const TRectsOnPos& aLayout) {
  std::vector<int32_t> left(static_cast<size_t>(aRects.Count()));
  for (int32_t i = 0; i < aRects.Count(); ++i) left[static_cast<size_t>(i)] = std::max(0, aRects.GetItem(i)->Count);
  for (int32_t j = 0; j < aLayout.Count(); ++j) {
    const TRectOnPos& p = aLayout[j];
    for (int32_t i = 0; i < aRects.Count(); ++i) {
      const TEnRect& r = *aRects.GetItem(i);
      if (((r.Length == p.Length && r.Width == p.Width) || (r.CanRotate && r.Length == p.Width && r.Width == p.Length)) &&
          r.Weight == p.Weight && left[static_cast<size_t>(i)] > 0) {
        --left[static_cast<size_t>(i)];
        break;
      }
    }
  }
  return left;
}

}  // namespace

void TEngine::FillPointsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority) {
  if (aKeep.size() > kPointFillMaxPieces) return;
  const TRects& rects = *theAvailableForms;
  TRectsOnPos layout;
  for (const int32_t j : aKeep) {
    const TRectOnPos& p = (*theBestCombination)[j];
    layout.Add(p.X, p.Y, p.Length, p.Width, p.Weight);
  }
  std::vector<int32_t> left = CountsLeftBeside(rects, layout);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0 && rects.GetItem(i)->Priority >= aMinPriority) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    const TEnRect& a = *rects.GetItem(x);
    const TEnRect& b = *rects.GetItem(y);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
  });
  const auto free = [&](int32_t aX, int32_t aY, int32_t aL, int32_t aW) {
    if (int64_t(aX) + aL > theSheetLength || int64_t(aY) + aW > theSheetWidth) return false;
    for (int32_t j = 0; j < layout.Count(); ++j) {
      const TRectOnPos& q = layout[j];
      if (aX < q.X + q.Length && q.X < aX + aL && aY < q.Y + q.Width && q.Y < aY + aW) return false;
    }
    return true;
  };
  int32_t divisions = 0;
  bool added = false;
  for (const int32_t i : order) {
    if (FillStopped()) break;
    const TEnRect& r = *rects.GetItem(i);
    for (int32_t n = left[static_cast<size_t>(i)]; n > 0; --n) {
      // The corners beside and below the pieces laid, lowest first, then leftmost.
      std::vector<std::pair<int32_t, int32_t>> corners{{0, 0}};
      for (int32_t j = 0; j < layout.Count(); ++j) {
        const TRectOnPos& q = layout[j];
        corners.push_back({q.Y, q.X + q.Length});
        corners.push_back({q.Y + q.Width, q.X});
        corners.push_back({0, q.X + q.Length});
        corners.push_back({q.Y + q.Width, 0});
      }
      std::sort(corners.begin(), corners.end());
      corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
      bool placed = false;
      for (const auto& [y, x] : corners) {
        for (const bool t : {false, true}) {
          if (t && !r.CanRotate) continue;
          const int32_t l = t ? r.Width : r.Length, w = t ? r.Length : r.Width;
          if (!free(x, y, l, w)) continue;
          if (divisions >= kPointFillMaxDivisions || FillStopped()) goto done;
          ++divisions;
          layout.Add(x, y, l, w, r.Weight);
          TCutDirection first = cdAny;
          const std::unique_ptr<TRectsOnPos> rests =
              theDivider.Divide(0, 0, theSheetLength, theSheetWidth, layout, theFirstCutDirection, first);
          const bool cut = rests && EdgeRestsKept(*rests);
          theClockCountdown = 0;
          if (cut) {
            placed = added = true;
            break;
          }
          layout.DeleteLast();
        }
        if (placed) break;
      }
      if (!placed) break;
    }
  }
done:
  if (added && !FillStopped()) CheckFilled(layout);
}

void TEngine::FillRestsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority, bool aMerge) {
  const TRects& rects = *theAvailableForms;
  TRectsOnPos kept;
  for (const int32_t j : aKeep) {
    const TRectOnPos& p = (*theBestCombination)[j];
    kept.Add(p.X, p.Y, p.Length, p.Width, p.Weight);
  }
  // The rests of what is kept: the divider's own, so that every piece laid in one is cut out.
  std::unique_ptr<TRectsOnPos> waste;
  if (aMinPriority == INT32_MIN && theBestWaste) {
    waste = std::make_unique<TRectsOnPos>(*theBestWaste);
  } else {
    TCutDirection first = cdAny;
    waste = theDivider.Divide(0, 0, theSheetLength, theSheetWidth, kept, theFirstCutDirection, first);
    theClockCountdown = 0;
  }
  if (!waste || FillStopped()) return;
  std::vector<int32_t> left = CountsLeftBeside(rects, kept);
  // Highest priority first, then the largest.
  std::vector<int32_t> order;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    const TEnRect& a = *rects.GetItem(x);
    const TEnRect& b = *rects.GetItem(y);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
  });
  struct TRoom {
    int32_t X, Y, L, W;
  };
  std::vector<TRoom> rooms;
  for (int32_t j = 0; j < waste->Count(); ++j) {
    const TRectOnPos& r = (*waste)[j];
    if (r.Length > 0 && r.Width > 0) rooms.push_back({r.X, r.Y, r.Length, r.Width});
  }
  // The division leaves the free room in pieces; two that make one rectangle together
  // are one room (the check below says whether the layout can still be cut).
  if (aMerge) {
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t a = 0; a < rooms.size() && !merged; ++a)
        for (size_t b = 0; b < rooms.size() && !merged; ++b) {
          if (a == b) continue;
          TRoom& x = rooms[a];
          const TRoom& y = rooms[b];
          if (x.X == y.X && x.L == y.L && x.Y + x.W == y.Y) {
            x.W += y.W;
            merged = true;
          } else if (x.Y == y.Y && x.W == y.W && x.X + x.L == y.X) {
            x.L += y.L;
            merged = true;
          }
          if (merged) rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
  }
  TRectsOnPos filled(kept);
  bool added = false;
  for (const int32_t i : order) {
    const TEnRect& r = *rects.GetItem(i);
    for (int32_t n = left[static_cast<size_t>(i)]; n > 0; --n) {
      // The smallest room that takes it, as given or turned.
      int best = -1;
      bool turned = false;
      int64_t bestArea = 0;
      for (size_t k = 0; k < rooms.size(); ++k) {
        const TRoom& m = rooms[k];
        const int64_t area = int64_t{m.L} * m.W;
        for (const bool t : {false, true}) {
          if (t && !r.CanRotate) continue;
          const int32_t l = t ? r.Width : r.Length, w = t ? r.Length : r.Width;
          if (l > m.L || w > m.W) continue;
          // The strips left beside and below it follow the search's own rule (the
          // narrowest strip, a cut that would run off the sheet).
          const int32_t right = BorderAllowance(int64_t(m.X) + m.L >= theSheetLength, theMaxCutSizeAtRightEdge,
                                                theTrimmedRightEdgeRest);
          const int32_t bottom = BorderAllowance(int64_t(m.Y) + m.W >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                                 theTrimmedBottomEdgeRest);
          if (!RestAllowed(m.L - l, theMinCutSize, right) || !RestAllowed(m.W - w, theMinCutSize, bottom)) continue;
          if (best < 0 || area < bestArea) {
            best = static_cast<int>(k);
            turned = t;
            bestArea = area;
          }
        }
      }
      if (best < 0) break;
      const TRoom m = rooms[static_cast<size_t>(best)];
      const int32_t l = turned ? r.Width : r.Length, w = turned ? r.Length : r.Width;
      filled.Add(m.X, m.Y, l, w, r.Weight);
      added = true;
      // What is left of the room: the strip beside the piece and the strip below it, the
      // longer one whole.
      rooms.erase(rooms.begin() + best);
      if (m.L - l >= m.W - w) {
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, m.W});
        if (m.W > w) rooms.push_back({m.X, m.Y + w, l, m.W - w});
      } else {
        if (m.W > w) rooms.push_back({m.X, m.Y + w, m.L, m.W - w});
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, w});
      }
    }
  }
  if (added) CheckFilled(filled);
}

namespace {

// One way of packing records in rows: the records in the order they are laid, each with
// its sides along and across the row, the side it tries first first.
struct TRowEntry {
  int32_t Record;
  int Ways;
  TRowPiece Sides[2];
};
struct TRowVariant {
  bool Columns;
  std::vector<TRowEntry> Order;
};
// A sheet in the rows' terms: the length of a row, the room across all rows, and the
// allowances of the rests at the row's far end, below the last row and beside a piece
// lower than its row.
struct TRowRules {
  int32_t Along, AcrossAll, AlongEdge, AcrossEdge, AcrossInner, MinCut;
};
struct TRowPlace {
  int32_t Record, X, Y, Length, Width;
};
enum class TRowPacking { Packs, DoesNot, OutOfWork };

// Rows along the length and columns along the width; the pieces of a higher priority
// first, within one by the height across the row (the longest first), by area or as
// given, or all by the height whatever their priority (the pieces packed are all kept
// alike, and rows of one height hold most); each trying first its flatter side across
// the row, its standing one, or the side it is given with.
std::vector<TRowVariant> RowVariants(const TRects& aRects) {
  std::vector<TRowVariant> variants;
  for (const bool columns : {false, true})
    for (int order = 0; order < 4; ++order)
      for (const int turn : {0, 1, 2}) {
        const bool standing = turn == 1, given = turn == 2;
        TRowVariant v{columns, {}};
        for (int32_t i = 0; i < aRects.Count(); ++i) {
          const TEnRect& r = *aRects.GetItem(i);
          if (r.Count <= 0) continue;
          TRowEntry e{i, 1, {}};
          const int32_t a = columns ? r.Width : r.Length, c = columns ? r.Length : r.Width;
          e.Sides[0] = {i, a, c};
          if (r.CanRotate && a != c) {
            e.Ways = 2;
            e.Sides[1] = {i, c, a};
            if (!given && (e.Sides[1].Across < e.Sides[0].Across) != standing) std::swap(e.Sides[0], e.Sides[1]);
          }
          v.Order.push_back(e);
        }
        std::stable_sort(v.Order.begin(), v.Order.end(), [&](const TRowEntry& x, const TRowEntry& y) {
          const TEnRect& a = *aRects.GetItem(x.Record);
          const TEnRect& b = *aRects.GetItem(y.Record);
          if (a.Priority != b.Priority && order != 3) return a.Priority > b.Priority;
          if (order == 0 || order == 3) {
            if (x.Sides[0].Across != y.Sides[0].Across) return x.Sides[0].Across > y.Sides[0].Across;
            return x.Sides[0].Along > y.Sides[0].Along;
          }
          if (order == 1) return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
          return false;
        });
        variants.push_back(std::move(v));
      }
  return variants;
}

// aCounts pieces of each record packed by aVariant, each into the first row that takes
// it either way, a new row below the last when none does; the places in aPlaces. Every
// row a piece is tried against is a step of aSteps, which may not pass aMaxSteps.
TRowPacking PackRows(const TRowVariant& aVariant, const TRowRules& aRules, const std::vector<int32_t>& aCounts,
                     std::vector<TRowPlace>& aPlaces, int64_t& aSteps, int64_t aMaxSteps) {
  struct TRow {
    int32_t At, Across, Used;
  };
  std::vector<TRow> rows;
  aPlaces.clear();
  int32_t acrossUsed = 0;
  for (const TRowEntry& e : aVariant.Order) {
    const int32_t count = aCounts[static_cast<size_t>(e.Record)];
    // A row that takes this piece neither way never can again (rows only fill up).
    size_t from = 0;
    for (int32_t n = 0; n < count; ++n) {
      TRow* row = nullptr;
      const TRowPiece* side = nullptr;
      for (size_t j = from; j < rows.size() && !row; ++j) {
        ++aSteps;
        TRow& candidate = rows[j];
        for (int w = 0; w < e.Ways; ++w) {
          const TRowPiece& s = e.Sides[w];
          if (candidate.Across >= s.Across && aRules.Along - candidate.Used >= s.Along &&
              RestAllowed(int64_t(aRules.Along) - candidate.Used - s.Along, aRules.MinCut, aRules.AlongEdge) &&
              RestAllowed(candidate.Across - s.Across, aRules.MinCut, aRules.AcrossInner)) {
            row = &candidate;
            side = &s;
            break;
          }
        }
        if (!row && j == from) ++from;
      }
      if (aSteps > aMaxSteps) return TRowPacking::OutOfWork;
      for (int w = 0; w < e.Ways && !row; ++w) {
        const TRowPiece& s = e.Sides[w];
        if (aRules.AcrossAll - acrossUsed >= s.Across && s.Along <= aRules.Along &&
            RestAllowed(int64_t(aRules.AcrossAll) - acrossUsed - s.Across, aRules.MinCut, aRules.AcrossEdge) &&
            RestAllowed(int64_t(aRules.Along) - s.Along, aRules.MinCut, aRules.AlongEdge)) {
          rows.push_back({acrossUsed, s.Across, 0});
          acrossUsed += s.Across;
          row = &rows.back();
          side = &s;
        }
      }
      if (!row) return TRowPacking::DoesNot;
      const int32_t x = aVariant.Columns ? row->At : row->Used, y = aVariant.Columns ? row->Used : row->At;
      aPlaces.push_back({e.Record, x, y, aVariant.Columns ? side->Across : side->Along,
                         aVariant.Columns ? side->Along : side->Across});
      row->Used += side->Along;
    }
  }
  // A piece lower than the last row leaves its strip beside it and the rest below the row
  // as one, before the sheet's edge.
  if (!rows.empty()) {
    const TRow& last = rows.back();
    for (size_t j = 0; j < aPlaces.size(); ++j) {
      const int32_t at = aVariant.Columns ? aPlaces[j].X : aPlaces[j].Y;
      if (at != last.At) continue;
      const int32_t across = aVariant.Columns ? aPlaces[j].Length : aPlaces[j].Width;
      if (!RestAllowed(int64_t(aRules.AcrossAll) - last.At - across, aRules.MinCut, aRules.AcrossEdge))
        return TRowPacking::DoesNot;
    }
  }
  return TRowPacking::Packs;
}

}  // namespace

std::vector<int32_t> TEngine::BestRecordCounts() const {
  const TRects& rects = *theAvailableForms;
  if (!theBestCombination) {
    if (theRepairCounts.size() != static_cast<size_t>(rects.Count())) return {};
    return theRepairCounts;
  }
  std::vector<int32_t> counts = CountsLeftBeside(rects, *theBestCombination);
  int64_t laid = 0;
  for (int32_t i = 0; i < rects.Count(); ++i) {
    int32_t& n = counts[static_cast<size_t>(i)];
    n = std::max(0, rects.GetItem(i)->Count) - n;
    laid += n;
  }
  if (laid != theBestCombination->Count()) return {};  // a layout this step cannot read
  return counts;
}

void TEngine::RepairLayout() {
  const TRects& rects = *theAvailableForms;
  if (!theByPriority || theRepairCounts.size() != static_cast<size_t>(rects.Count())) return;
  // Every priority counts, the lowest too: a sentinel level below them all, which no
  // piece has, is the one left out of the comparison.
  thePriorities.push_back(INT32_MIN);
  theLayoutPriorityCounts.assign(thePriorities.size(), 0);
  theBestPriorityCounts.assign(thePriorities.size(), 0);
  thePriorityTotals.resize(thePriorities.size(), 0);
  thePriorityLeastField.resize(thePriorities.size(), kWorst);
  for (int32_t i = 0; i < rects.Count(); ++i) {
    const TEnRect& r = *rects.GetItem(i);
    const int32_t n = theRepairCounts[static_cast<size_t>(i)];
    if (n < 0 || n > std::max(0, r.Count)) return;
    const size_t k = static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), r.Priority) -
                                         thePriorities.begin());
    theBestPriorityCounts[k] += n;
  }
  // The layout given stands as the best one: only more of a higher priority beats it.
  theBestNote1 = kWorst;
  FillRestsInTime();
}

void TEngine::RepairPriorityRows() {
  if (!theByPriority || (!theBestCombination && !Repairing()) ||
      (theBestCombination && theBestCombination->Count() == 0))
    return;
  const TRects& rects = *theAvailableForms;
  const size_t records = static_cast<size_t>(rects.Count());
  // Rows whose every rest keeps the search's rule (the narrowest strip, a cut that would
  // run off the sheet), then, where they hold no more, rows that leave the strip beside a
  // piece lower than its row to the divider, as TryShelfLayout does (it cuts out a piece
  // alone in its place whatever that strip, where it can); the rests before the sheet's
  // edges keep the rule there too.
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  constexpr int32_t kAny = INT32_MAX;
  const TRowRules rules[2][2] = {
      {{theSheetLength, theSheetWidth, rightEdge, bottomEdge, kAny, theMinCutSize},
       {theSheetWidth, theSheetLength, bottomEdge, rightEdge, kAny, theMinCutSize}},
      {{theSheetLength, theSheetWidth, rightEdge, bottomEdge, theMaxCutSizeAtBottomEdge, theMinCutSize},
       {theSheetWidth, theSheetLength, bottomEdge, rightEdge, theMaxCutSizeAtRightEdge, theMinCutSize}}};
  std::vector<TRowVariant> variants = RowVariants(rects);
  // Rows are cut off by cuts along the sheet's length, columns by cuts across it: only
  // those the saw may cut first, where one of the two is ruled out.
  const bool rows = theMaxHorzCutLength >= theSheetLength && theStripCutting != scByWidth;
  const bool columns = theMaxVertCutLength >= theSheetWidth && theStripCutting != scByLength;
  if (rows != columns)
    variants.erase(std::remove_if(variants.begin(), variants.end(),
                                  [&](const TRowVariant& v) { return v.Columns ? !columns : !rows; }),
                   variants.end());
  const int64_t sheetField = int64_t{theSheetLength} * theSheetWidth;
  int64_t steps = 0;
  // Its own short time, whatever cancel comes meanwhile (the haste's and a time limit's
  // come during the fill of a search they cut short): a tenth of a second, and the steps.
  const vm::TDateTime deadline = FillDeadline();
  const auto stopped = [&] { return steps > kRowRepairMaxSteps || FreshClockReading() >= deadline; };
  size_t lastPacked = 0;
  std::vector<TRowPlace> places, trial;
  // The variant that packed last is tried first; the places of a packing go to places.
  const auto pack = [&](const std::vector<int32_t>& aCounts, bool aStrict) {
    for (size_t t = 0; t < variants.size(); ++t) {
      const size_t v = (lastPacked + t) % variants.size();
      const TRowRules& r = rules[aStrict ? 1 : 0][variants[v].Columns ? 1 : 0];
      const TRowPacking result = PackRows(variants[v], r, aCounts, trial, steps, kRowRepairMaxSteps);
      if (result == TRowPacking::DoesNot) continue;
      if (result == TRowPacking::Packs) {
        lastPacked = v;
        places.swap(trial);
      }
      return result;
    }
    return TRowPacking::DoesNot;
  };
  for (const int32_t p : thePriorities) {
    for (const bool strict : {true, false}) {
      if (stopped()) return;
      // The best layout may have changed: read it again.
      const std::vector<int32_t> best = BestRecordCounts();
      if (best.size() != records) return;
      std::vector<int32_t> counts(records, 0);
      int64_t field = 0;
      bool leftOfIt = false;
      for (size_t i = 0; i < records; ++i) {
        const TEnRect& r = *rects.GetItem(static_cast<int32_t>(i));
        const int32_t in = best[i];
        if (r.Priority >= p) {
          counts[i] = in;
          field += int64_t{in} * r.Length * r.Width;
        }
        leftOfIt = leftOfIt || (r.Priority == p && std::max(0, r.Count) > in);
      }
      if (!leftOfIt) break;
      TRowPacking result = pack(counts, strict);
      if (result == TRowPacking::OutOfWork) return;
      if (result == TRowPacking::DoesNot) continue;
      // The pieces of this priority and lower not kept: the highest first, then the largest.
      std::vector<size_t> order;
      for (size_t i = 0; i < records; ++i) {
        const TEnRect& x = *rects.GetItem(static_cast<int32_t>(i));
        if (x.Priority <= p && counts[i] < std::max(0, x.Count)) order.push_back(i);
      }
      std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const TEnRect& a = *rects.GetItem(static_cast<int32_t>(x));
        const TEnRect& b = *rects.GetItem(static_cast<int32_t>(y));
        if (a.Priority != b.Priority) return a.Priority > b.Priority;
        return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
      });
      bool more = false, stop = false;
      // A second round for the pieces that a packing which grew may take after all.
      for (int round = 0; round < 2 && !stop; ++round) {
        bool grew = false;
        for (const size_t i : order) {
          const TEnRect& x = *rects.GetItem(static_cast<int32_t>(i));
          if (x.Priority < p && !more) break;  // none more of this priority: nothing better
          const int64_t area = int64_t{x.Length} * x.Width;
          // One piece first (most take none), then all the sheet's field has room for,
          // then between the most that packed and the fewest that did not, by halves: a
          // hundred copies take a few packings, not a hundred.
          const int32_t room = static_cast<int32_t>(
              std::min<int64_t>(x.Count - counts[i], area > 0 ? (sheetField - field) / area : 0));
          const int32_t base = counts[i];
          int32_t packed = 0, failed = room + 1;
          while (packed + 1 < failed) {
            if (stopped()) {
              stop = true;
              break;
            }
            const int32_t n = failed <= room ? packed + (failed - packed) / 2 : packed == 0 ? 1 : room;
            counts[i] = base + n;
            result = pack(counts, strict);
            if (result == TRowPacking::Packs) {
              packed = n;
              continue;
            }
            failed = n;
            if (result == TRowPacking::OutOfWork) {
              stop = true;
              break;
            }
          }
          // places holds the packing of the most that packed.
          counts[i] = base + packed;
          field += int64_t{packed} * area;
          if (packed > 0) {
            grew = true;
            more = more || x.Priority == p;
          }
          if (stop) break;
        }
        if (!grew) break;
      }
      if (more) {
        // places holds the packing of the last set that packed.
        TRectsOnPos layout;
        for (const TRowPlace& q : places) layout.Add(q.X, q.Y, q.Length, q.Width, rects.GetItem(q.Record)->Weight);
        // The division of rows ends within milliseconds: a cancel that comes during it
        // lets it end, so that the haste keeps the rows.
        std::atomic<bool> uncancelled{false};
        struct TFlagBack {
          TEngine& E;
          ~TFlagBack() { E.theDivider.SetCancelFlag(E.theFillAfterCancel ? &E.theFillStopped : &E.theCancelled); }
        } back{*this};
        theDivider.SetCancelFlag(&uncancelled);
        CheckFilled(layout);
      }
      if (stop) return;
      // A strict packing taken still leaves the looser one its try: it may hold more of
      // this priority beside the rows the strict rests kept apart.
    }
  }
}

void TEngine::CheckFilled(const TRectsOnPos& aFilled) {
  const TRects& rects = *theAvailableForms;
  const TRectsOnPos& filled = aFilled;
  // Checked as any layout of the search.
  theActualCombination->Assign(filled);
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  for (int32_t j = 0; j < filled.Count(); ++j) {
    const TRectOnPos& p = filled[j];
    theLayoutField += int64_t{p.Length} * p.Width;
    theLayoutWeight += p.Weight;
    for (int32_t i = 0; i < rects.Count(); ++i) {
      const TEnRect& r = *rects.GetItem(i);
      if (((r.Length == p.Length && r.Width == p.Width) || (r.CanRotate && r.Length == p.Width && r.Width == p.Length)) &&
          r.Weight == p.Weight) {
        const auto k = std::find(thePriorities.begin(), thePriorities.end(), r.Priority) - thePriorities.begin();
        if (static_cast<size_t>(k) < theLayoutPriorityCounts.size()) ++theLayoutPriorityCounts[static_cast<size_t>(k)];
        break;
      }
    }
  }
  theMeasuresSynced = 0;
  CheckSolution();
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  theMeasuresSynced = 0;
}

void TEngine::CheckSolution() {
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
  TCutDirection first = cdAny;
  std::unique_ptr<TRectsOnPos> waste =
      theDivider.Divide(0, 0, theSheetLength, theSheetWidth, layout, theFirstCutDirection, first);
  theClockCountdown = 0;  // a division can take long
  // Every layout, whichever step built it, keeps the rule of the sheet's edges.
  if (!waste || !EdgeRestsKept(*waste)) return;
  const Extended q = waste->CalcRecycledWasteQuality(theMinShorterRecycleSize, theMinLongerRecycleSize,
                                                     thePrefShorterRecycleSize, thePrefLongerRecycleSize,
                                                     theSheetLength, theSheetWidth);
  if (tie && w == theBestNote1 && b == theBestNote2 &&
      (q <= theBestNote4 || vm::TVmMath::IsEqual(q, theBestNote4, 1e-6L)))
    return;
  if (theByPriority) {
    theBestPriorityCounts = theLayoutPriorityCounts;
    // Whether any layout could hold more of a higher priority: the bound of an empty sheet.
    theBestMayBeBeaten = PriorityOutlook(std::vector<int32_t>(thePriorities.size(), 0), 0, 0) > 0;
  } else {
    theBestMayBeBeaten = false;
  }
  if (TraceOn()) Trace(vm::Format("Found better at %d", theCombinationCount));
  theBestCombination = std::make_unique<TRectsOnPos>(layout);
  theBestWaste = std::move(waste);
  theBestFirstCutDirection = first;
  theBestNote1 = w;
  theBestNote2 = b;
  if (theDoLastSheetOptimization) theBestNote3 = LastSheetNote();
  theBestNote4 = q;
  theBestWasteField = theBestWaste->GetField();
  theBestUsedField = theLayoutField;
  if (theBestUsedField != 0)
    theBestWastePercent = static_cast<Extended>(theBestWasteField) / static_cast<Extended>(theBestUsedField);
  if (theHoldFoundBetter)
    theFoundBetterHeld = true;
  else
    DoFoundBetter();
}

bool TEngine::EdgeRestsKept(const TRectsOnPos& aWaste) const {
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

// ---- layouts of plain rows --------------------------------------------------------

void TEngine::TryRowLayouts() {
  for (const bool columns : {false, true})
    for (int turn = 0; turn < 3; ++turn) {
      // A layout without waste holds the most weight the sheet can.
      if (Cancelled() || (theBestCombination && theBestWasteField == 0)) return;
      TryRowLayout(columns, turn);
    }
}

void TEngine::TryRowLayout(bool aColumns, int aTurn) {
  // In the rows' own terms: a row runs along "along" and is "across" high. Every rest a
  // piece leaves keeps the rule of the border it lies before: the far end of a row and
  // the rest below the last row lie before the sheet's edges, the rest beside a piece
  // lower than its row before the next row.
  const int32_t along = aColumns ? theSheetWidth : theSheetLength;
  const int32_t acrossAll = aColumns ? theSheetLength : theSheetWidth;
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  const int32_t alongEdge = aColumns ? bottomEdge : rightEdge, acrossEdge = aColumns ? rightEdge : bottomEdge;
  const int32_t acrossInner = aColumns ? theMaxCutSizeAtRightEdge : theMaxCutSizeAtBottomEdge;
  using TPiece = TRowPiece;
  const TRects& rects = *theAvailableForms;
  std::vector<TPiece> order = RowPieces(rects, aColumns, aTurn);
  // The highest across first, then the longest, then the heaviest.
  std::stable_sort(order.begin(), order.end(), [&](const TPiece& x, const TPiece& y) {
    if (x.Across != y.Across) return x.Across > y.Across;
    if (x.Along != y.Along) return x.Along > y.Along;
    return rects.GetItem(x.Record)->Weight > rects.GetItem(y.Record)->Weight;
  });
  struct TRow {
    int32_t At, Across, Used;
  };
  struct TPlace {
    int32_t Record, X, Y, Length, Width;
  };
  std::vector<TRow> rows;
  std::vector<TPlace> places;
  std::vector<int32_t> used(static_cast<size_t>(rects.Count()), 0);
  int32_t acrossUsed = 0;
  int64_t weight = 0;
  for (const TPiece& p : order) {
    const TEnRect& r = *rects.GetItem(p.Record);
    if (p.Along > along || p.Across > acrossAll) continue;
    // A row that cannot take this piece never can again (rows only fill up): the next
    // copy looks from the first row that could.
    size_t from = 0;
    for (int32_t n = 0; n < r.Count; ++n) {
      TRow* row = nullptr;
      for (size_t j = from; j < rows.size(); ++j) {
        TRow& candidate = rows[j];
        if (candidate.Across >= p.Across && along - candidate.Used >= p.Along &&
            RestAllowed(int64_t(along) - candidate.Used - p.Along, theMinCutSize, alongEdge) &&
            RestAllowed(candidate.Across - p.Across, theMinCutSize, acrossInner)) {
          row = &candidate;
          break;
        }
        if (j == from) ++from;
      }
      if (!row) {
        if (acrossAll - acrossUsed < p.Across ||
            !RestAllowed(int64_t(acrossAll) - acrossUsed - p.Across, theMinCutSize, acrossEdge) ||
            !RestAllowed(int64_t(along) - p.Along, theMinCutSize, alongEdge))
          break;  // no copy of this piece opens a row any more
        rows.push_back({acrossUsed, p.Across, 0});
        acrossUsed += p.Across;
        row = &rows.back();
      }
      const int32_t x = aColumns ? row->At : row->Used, y = aColumns ? row->Used : row->At;
      places.push_back({p.Record, x, y, aColumns ? p.Across : p.Along, aColumns ? p.Along : p.Across});
      row->Used += p.Along;
      weight += r.Weight;
      ++used[static_cast<size_t>(p.Record)];
    }
  }
  // Only a packing that holds more than the search found is looked at further, and only
  // where holding more on this sheet cannot cost another one: every piece offered is
  // placed, or the pieces are all of one size (more weight is more of the same pieces).
  if (places.empty() || (theBestCombination && weight <= theBestNote1)) return;
  int64_t offered = 0;
  bool oneSize = true;
  const TEnRect& first = *rects.GetItem(0);
  for (int32_t i = 0; i < rects.Count(); ++i) {
    const TEnRect& r = *rects.GetItem(i);
    offered += std::max(r.Count, 0);
    const bool same = (r.Length == first.Length && r.Width == first.Width) ||
                      (r.CanRotate && first.CanRotate && r.Length == first.Width && r.Width == first.Length);
    oneSize = oneSize && same && r.CanRotate == first.CanRotate;
  }
  if (!oneSize && static_cast<int64_t>(places.size()) < offered) return;
  for (const TPlace& q : places) {
    const int64_t w = rects.GetItem(q.Record)->Weight;
    theActualCombination->Add(q.X, q.Y, q.Length, q.Width, w);
    theLayoutField += static_cast<int64_t>(q.Length) * q.Width;
    theLayoutWeight += w;
  }
  TRects rest;
  rest.Assign(rects);
  for (int32_t i = rects.Count() - 1; i >= 0; --i)
    if (used[static_cast<size_t>(i)] > 0) rest.DeleteQuantity(i, used[static_cast<size_t>(i)]);
  theActualCombination->SetRest(rest);
  ++theCombinationCount;
  theMeasuresSynced = 0;
  CheckSolution();
  // Back to the empty sheet.
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  theMeasuresSynced = 0;
}

}  // namespace qv
