// TEngine: the guillotine layout engine of one rectangular sheet.
//
// It is given the usable sheet size, the pieces as a TRects list and the cut rules;
// Start searches guillotine layouts depth-first, keeps the best one and reports
// through four callbacks. The engine knows nothing of formats, materials or
// devices: the rectangles algorithm translates a sheet, a profile and the pieces
// into engine settings and turns the best layout into a used sheet.
//
// All lengths are 32-bit integers in the engine's units (tenths of a millimetre,
// already enlarged by the kerf); areas are signed 64-bit.
//
// Threads: Start and every callback run on the thread that called Start. Cancel
// and Pause may be called from any thread; they only count a cancel (TRunState) or
// set a flag that the search reads at its next step (a running division of a
// finished layout also stops).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineClock.h"
#include "EngineRunState.h"
#include "uDividers.h"
#include "uLayoutMeasures.h"
#include "uQvTypes.h"
#include "uRects.h"
#include "uRectsOnPos.h"
#include "uRowPacker.h"
#include "uStack.h"

namespace qv {

enum TElementSelectionStrategy : uint8_t { essBySize = 0, essByWeight = 1 };

class TEngine;
using TEngineEvent = std::function<void(TEngine* aSender)>;

class TEngine {
 public:
  // aThread is the worker that runs the engine; the engine never uses it.
  explicit TEngine(void* aThread = nullptr);
  ~TEngine();
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // Settings back to their defaults (the recycle sizes, DoEqualAndMoreEqual and the
  // selection strategy are kept; nothing is mirrored into the divider).
  void SetDefaults();
  // Forgets the cancels, the memo, the divider and every list, then SetDefaults.
  void Reset();
  // Only counts the cancel; the search reacts at its next step. A cancel also ends the
  // fill of the rests that follows a search an earlier one cut short (see
  // FillRestsInTime and EngineRunState.h).
  void Cancel() { theRun.Cancel(); }
  void Pause() { theSuspendRequested.store(true, std::memory_order_relaxed); }
  // Whether a cancel came since Reset.
  bool Cancelled() const { return theRun.Cancelled(); }

  // Runs one complete search over the configured sheet; returns when the search
  // space is exhausted, the layout budget is spent, a layout without waste was
  // found, or Cancel was called. Fires OnSheetComplete as its last act.
  void Start();

  // ---- results
  int64_t CombinationCount() const { return theCombinationCount; }
  int32_t Steps() const { return theSteps; }
  int32_t CurrentStep() const { return theCurrentStep; }
  // Best layout (null when none); its Rest holds the pieces that did not fit.
  const TRectsOnPos* BestCombination() const { return theBestCombination.get(); }
  // Waste rectangles of the best layout as the divider found them.
  const TRectsOnPos* BestWaste() const { return theBestWaste.get(); }
  TCutDirection BestFirstCutDirection() const { return theBestFirstCutDirection; }
  int64_t BestWeight() const { return theBestNote1; }
  int64_t BestBorder() const { return theBestNote2; }
  int64_t BestLastSheetNote() const { return theBestNote3; }
  Extended BestWasteQuality() const { return theBestNote4; }
  int64_t BestWasteField() const { return theBestWasteField; }
  int64_t BestUsedField() const { return theBestUsedField; }
  Extended BestWastePercent() const { return theBestWastePercent; }

  // ---- settings (setters marked "mirrored" also set the divider's rule)
  int32_t SheetLength() const { return theSheetLength; }
  void SetSheetLength(int32_t aValue);  // mirrored
  int32_t SheetWidth() const { return theSheetWidth; }
  void SetSheetWidth(int32_t aValue);  // mirrored
  // The stock item the sheet is cut from (tenths of a millimetre): the engine's
  // messages name the sheet by its size. 0 x 0, the default, names the sheet by the
  // engine's own size.
  int32_t StockLength() const { return theStockLength; }
  int32_t StockWidth() const { return theStockWidth; }
  void SetStockSize(int32_t aLength, int32_t aWidth);  // mirrored
  const TRects* AvailableForms() const { return theAvailableForms.get(); }
  // The engine takes a copy; the caller keeps its list.
  void SetAvailableForms(const TRects& aValue);

  uint8_t Step1Tries() const { return theInitStep1Tries; }
  void SetStep1Tries(uint8_t aValue) { theInitStep1Tries = aValue; }
  uint8_t Step2Tries() const { return theInitStep2Tries; }
  void SetStep2Tries(uint8_t aValue) { theInitStep2Tries = aValue; }
  TFormatPlacementDir FirstDirection() const { return theFirstDirection; }
  void SetFirstDirection(TFormatPlacementDir aValue) { theFirstDirection = aValue; }
  TFormatPlacementDir SecondDirection() const { return theSecondDirection; }
  void SetSecondDirection(TFormatPlacementDir aValue) { theSecondDirection = aValue; }
  int32_t FirstStepTries() const { return theFirstStepTries; }
  void SetFirstStepTries(int32_t aValue) { theFirstStepTries = aValue; }
  bool OnlyBigToSmall() const { return theOnlyBigToSmall; }
  void SetOnlyBigToSmall(bool aValue) { theOnlyBigToSmall = aValue; }
  TCutDirection FirstCutDirection() const { return theFirstCutDirection; }
  void SetFirstCutDirection(TCutDirection aValue) { theFirstCutDirection = aValue; }
  // Only the layouts in rows (or columns) of TryPriorityShelves are tried, whatever the
  // priorities, without the search: a layout cheap in the number of pieces for a stock
  // item whose search found none in time. Not reset by Reset or SetDefaults.
  bool RowLayoutsOnly() const { return theRowLayoutsOnly; }
  void SetRowLayoutsOnly(bool aValue) { theRowLayoutsOnly = aValue; }
  // A layout to repair instead of a search: how many pieces of each record of the
  // available forms it holds (empty: none, the default; not reset by Reset or
  // SetDefaults). The next Start searches nothing: for each priority of which pieces are
  // left, highest first, the layout's pieces of that priority or higher are packed in rows
  // or columns with as many more of that priority as such rows hold, the lower ones in the
  // room left, and the rests then filled (RepairPriorityRows, FillRests), within
  // kFillAfterCancelSeconds. A layout found is reported only when it holds more pieces of
  // a higher priority than the layout given, the lowest priority counted too; else no
  // layout is reported and the layout given stands.
  void SetRepairLayout(std::vector<int32_t> aCounts) { theRepairCounts = std::move(aCounts); }
  // Where the pieces of the layout to repair lie (each rectangle with its kerf, as the
  // search lays them; empty: not known, the default; not reset by Reset or SetDefaults).
  // Where they hold the pieces SetRepairLayout counts, the layout stands at those places
  // as the best one, and the pieces left are first laid into its rests (FillRests), with
  // priorities or without: a layout that holds more pieces is reported then.
  // aRests, where given, are the free rooms of that layout as it was cut out (each with
  // its kerf, as the search leaves them): rooms inside the sheet that meet no piece and
  // no other room are taken as its rests without dividing the layout again (a fill laid
  // into them is still divided before it is reported).
  void SetRepairPlaces(TRectsOnPos aPlaces, TRectsOnPos aRests = {}) {
    theRepairPlaces = std::move(aPlaces);
    theRepairRests = std::move(aRests);
  }
  // The steps after the search (the fills of FillRestsInTime) end at most aSeconds after
  // the next Start begins, however the search ended; below 0, within their own bound alone.
  // Not reset by Reset or SetDefaults.
  void SetFillSeconds(double aSeconds) { theFillSeconds = aSeconds; }
  bool Repairing() const { return !theRepairCounts.empty(); }

  TStripCutting StripCutting() const { return theStripCutting; }
  void SetStripCutting(TStripCutting aValue);  // mirrored
  int32_t MaxHorzCutLength() const { return theMaxHorzCutLength; }
  void SetMaxHorzCutLength(int32_t aValue);  // mirrored
  int32_t MaxVertCutLength() const { return theMaxVertCutLength; }
  void SetMaxVertCutLength(int32_t aValue);  // mirrored
  // Direction changes allowed; 2147483647 = unlimited.
  int32_t MaxCutDepth() const { return theMaxCutDepth; }
  void SetMaxCutDepth(int32_t aValue);  // mirrored

  int32_t MinShorterRecycleSize() const { return theMinShorterRecycleSize; }
  void SetMinShorterRecycleSize(int32_t aValue);  // mirrored
  int32_t MinLongerRecycleSize() const { return theMinLongerRecycleSize; }
  void SetMinLongerRecycleSize(int32_t aValue);  // mirrored
  int32_t PrefShorterRecycleSize() const { return thePrefShorterRecycleSize; }
  void SetPrefShorterRecycleSize(int32_t aValue);  // mirrored
  int32_t PrefLongerRecycleSize() const { return thePrefLongerRecycleSize; }
  void SetPrefLongerRecycleSize(int32_t aValue);  // mirrored
  int32_t MinCutSize() const { return theMinCutSize; }
  void SetMinCutSize(int32_t aValue);  // mirrored
  // The kerf the pieces and the sheet are enlarged by (0: not known); the divider cuts off
  // no part narrower than it without pieces while it has another line.
  int32_t Kerf() const { return theKerf; }
  void SetKerf(int32_t aValue) { theKerf = theDivider.theKerf = aValue; }  // mirrored
  int32_t MaxCutSizeAtRightEdge() const { return theMaxCutSizeAtRightEdge; }
  void SetMaxCutSizeAtRightEdge(int32_t aValue);  // mirrored
  int32_t MaxCutSizeAtBottomEdge() const { return theMaxCutSizeAtBottomEdge; }
  void SetMaxCutSizeAtBottomEdge(int32_t aValue);  // mirrored
  // The most a rest may be before the sheet's right (bottom) edge besides a rest of at
  // least MinCutSize, where that edge is trimmed with the layout and the rest goes with
  // the trim (EngineRests.h); 0: no more than at any other border.
  int32_t TrimmedRightEdgeRest() const { return theTrimmedRightEdgeRest; }
  int32_t TrimmedBottomEdgeRest() const { return theTrimmedBottomEdgeRest; }
  void SetTrimmedEdgeRests(int32_t aRight, int32_t aBottom);  // mirrored

  // Layout budget; 0 or less = unlimited.
  int32_t MaxCombinationCount() const { return theMaxCombs; }
  void SetMaxCombinationCount(int32_t aValue) { theMaxCombs = aValue; }
  TElementSelectionStrategy ElementSelectionStrategy() const { return theElementSelectionStrategy; }
  void SetElementSelectionStrategy(TElementSelectionStrategy aValue) { theElementSelectionStrategy = aValue; }
  bool DoPredict() const { return theDoPredict; }
  void SetDoPredict(bool aValue) { theDoPredict = aValue; }
  bool DoLastSheetOptimization() const { return theDoLastSheetOptimization; }
  void SetDoLastSheetOptimization(bool aValue) { theDoLastSheetOptimization = aValue; }
  bool DoFirstFullFit() const { return theDoFirstFullFit; }
  void SetDoFirstFullFit(bool aValue) { theDoFirstFullFit = aValue; }
  bool DoEqualAndMoreEqual() const { return theDoEqualAndMoreEqual; }
  void SetDoEqualAndMoreEqual(bool aValue) { theDoEqualAndMoreEqual = aValue; }
  bool FastMethod() const { return theInitFastMethod; }
  void SetFastMethod(bool aValue) { theInitFastMethod = aValue; }
  // The three switch limits, in seconds (0 disables the switch).
  Extended FastMethodSwitchLimit() const { return theFastMethodSwitchLimit * 86400.0L; }
  void SetFastMethodSwitchLimit(Extended aSeconds) { theFastMethodSwitchLimit = aSeconds / 86400.0L; }
  Extended VeryFastMethodSwitchLimit() const { return theVeryFastMethodSwitchLimit * 86400.0L; }
  void SetVeryFastMethodSwitchLimit(Extended aSeconds) { theVeryFastMethodSwitchLimit = aSeconds / 86400.0L; }
  Extended ReduceStepsSwitchLimit() const { return theReduceStepsSwitchLimit * 86400.0L; }
  void SetReduceStepsSwitchLimit(Extended aSeconds) { theReduceStepsSwitchLimit = aSeconds / 86400.0L; }
  // The switch limits as stored (days).
  Extended FastMethodSwitchLimitDays() const { return theFastMethodSwitchLimit; }

  // ---- events (each runs on the search thread; an unassigned one is skipped)
  TEngineEvent OnSheetComplete, OnFoundBetter, OnProgress, OnReadyForSuspend;

  // ---- test seams
  void SetClock(std::shared_ptr<TEngineClock> aClock);
  const TDivider& Divider() const { return theDivider; }
  // The current state of the time-driven switches.
  bool CurrentFastMethod() const { return theFastMethod; }
  bool CurrentVeryFastMethod() const { return theVeryFastMethod; }
  uint8_t CurrentStep1Tries() const { return theStep1Tries; }
  uint8_t CurrentStep2Tries() const { return theStep2Tries; }
  // Number of regions in the memo (never above kHistoryLimit).
  size_t HistoryCount() const;
  static constexpr size_t kHistoryLimit = 1000000;

  // The cut depth a region of aLength x aWidth would need when its block
  // (aBlockLength x aBlockWidth, grown with aCutDepth changes, last by aUsedCutDir)
  // is grown by a cut in aCutDir, inside a region bounded by aZeroDepthCut cuts.
  static int32_t RequiredCutDepth(int32_t aLength, int32_t aWidth, int32_t aBlockLength, int32_t aBlockWidth,
                                  int32_t aCutDepth, TCutDirection aUsedCutDir, TCutDirection aCutDir,
                                  TCutDirection aZeroDepthCut);

 private:
  class THistorySet;
  template <class T>
  class TPool;

  int32_t Step1(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack* aStack, int32_t aTries, bool& aFullFit);
  void Step2(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
             TCutDirection aZeroDepthCut, int32_t aBlockLength, int32_t aBlockWidth, TRects& aRects,
             TEngineStack& aStack, bool& aFullFit);
  int32_t FillSide(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                   TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack& aStack, bool aByWidth, bool aStrip,
                   bool& aFullFit);
  // Places a candidate in a new region, searches its subtree and undoes it.
  void TryPiece(int32_t aLeft, int32_t aTop, int32_t aRegionLength, int32_t aRegionWidth, int32_t aMaxDepth,
                TCutDirection aZeroDepthCut, TRects& aRects, TEngineStack* aStack, int32_t aIdx, int32_t aPLength,
                int32_t aPWidth, bool& aFullFit);
  // A piece for the region at (aLeft, aTop) of aLength x aWidth, placed at its corner.
  int32_t Choose(TRects& aRects, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                 TFormatPlacementDir aDir, bool& aRotated);
  bool Stopped() const;
  uint64_t HistoryKey(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                      TCutDirection aZeroDepthCut, const TRects& aRects, int32_t aTries) const;
  // aWaste, where given, is the layout's division (its first cut aFirstCut), made by the
  // step that built it; else the layout is divided here.
  void CheckSolution(std::unique_ptr<TRectsOnPos> aWaste = nullptr, TCutDirection aFirstCut = cdAny);
  // Whether every rest of a divided layout (aWaste, the divider's rests) that lies before
  // the sheet's right or bottom edge keeps the rule of that edge (EngineRests.h): a strip
  // narrower than the saw cuts there would need a cut that runs off the sheet.
  bool EdgeRestsKept(const TRectsOnPos& aWaste) const;
  // Last-sheet note of the layout under construction.
  int64_t LastSheetNote();
  // Border and edges of the layout under construction, brought up to date.
  const TLayoutMeasures& Measures();
  bool LastSheetCheck();
  void RestoreInitial();
  // Stack the search may need for the configured pieces (see SearchStack.h).
  size_t SearchStackBytes() const;
  [[noreturn]] void NoStackLeft() const;
  // The clock as the switches read it (see the .cpp), and a reading taken now.
  vm::TDateTime SwitchClockReading();
  vm::TDateTime FreshClockReading();
  void DoFoundBetter();
  void DoProgress();
  void DoReadyForSuspend();
  void DoSheetComplete();

  // ---- the steps around the search (uEngineFills.cpp) -------------------------------
  //
  // Before the search, when the pieces hold several priorities, layouts in rows give it a
  // start; after it, without priorities, plain rows are compared with its best layout; and
  // with priorities the fill (FillRestsInTime) repairs the best layout: rows of its higher
  // pieces with the pieces left (RepairPriorityRows), the pieces left laid into its rests
  // (FillRests, FillRestsOf) and at the corners beside its pieces (FillPointsOf). Every
  // layout they build is checked as any layout of the search (CheckPacking, CheckFilled,
  // both through CheckSolution). The rows are packed by TRowPacker (uRowPacker.h).

  // Simple layouts the search starts from when the pieces hold several priorities: the
  // pieces packed in rows (or columns), priority by priority from the highest, each into
  // the first row with room, so that the best layout holds at least as many of a higher
  // priority as such a packing finds, and the room beside them takes the lower ones.
  // With one priority (RowLayoutsOnly) the same rows, highest pieces first. Eight packings:
  // rows and columns, each piece as given, flat or standing, and flat with the strips
  // narrower than the saw's narrowest cut stacked in slots (TRowOptions::StackThin).
  void TryPriorityShelves();
  void TryShelfLayout(bool aColumns, TRowSides aSides, bool aStackThin);
  // After the search, without priorities: the pieces packed in plain rows (or columns),
  // each into the first row with room, every piece as given, lying flat or standing;
  // such a packing replaces the best layout when it holds more weight and either holds
  // every piece or the pieces are all of one size, so that a sheet never holds fewer
  // equal pieces than a simple grid of them that fits.
  void TryRowLayouts();
  void TryRowLayout(bool aColumns, TRowSides aSides);
  // The sheet and its rules as the packings in rows see them.
  TRowSheet RowSheet() const;
  // The places of a packing in rows as the layout under construction (with aRest, when
  // given, as the pieces it leaves), checked as any layout of the search; the sheet is
  // empty again after.
  void CheckPacking(const std::vector<TRowPlace>& aPlaces, const TRects* aRest);
  // A filled layout, checked as any layout of the search (each piece counted at the
  // priority of the first record of its size and weight).
  void CheckFilled(const TRectsOnPos& aFilled, std::unique_ptr<TRectsOnPos> aWaste = nullptr,
                   TCutDirection aFirstCut = cdAny);
  // A piece of aPriority laid on the layout under construction.
  void CountLaidPriority(int32_t aPriority);
  // The layout under construction, built by one of these steps, checked as any layout of
  // the search; the sheet is empty again after.
  void CheckBuilt(std::unique_ptr<TRectsOnPos> aWaste = nullptr, TCutDirection aFirstCut = cdAny);
  // The pieces of each record that aLayout holds (each piece one of the first record of
  // its size, either way round where the record may turn, and its weight, with copies
  // left); false when aLayout holds a piece that no record's copies left match.
  bool LaidCounts(const TRectsOnPos& aLayout, std::vector<int32_t>& aLaid) const;

  // After the search, with priorities: RepairPriorityRows, FillRests, and
  // RepairPriorityRows again when the rests changed the best layout. Also after a search
  // cut short by a cancel: then the fill lets that cancel pass, stops at a later one and
  // looks at the clock between its divisions, so that it takes at most
  // kFillAfterCancelSeconds and a division under way (theRun). The better layouts it
  // finds are reported once, at its end. aRests false: the rows alone (the haste's
  // rows-only layouts).
  void FillRestsInTime(bool aRests = true);
  // Whether the fill stops: a cancel it does not let pass, or its deadline.
  bool FillStopped();
  static constexpr double kFillAfterCancelSeconds = 0.1;
  // The pieces left go into the rests of the best layout, highest priority first; and for
  // each priority of which pieces are left, the best layout without its pieces of lower
  // priorities is filled again the same way, the left pieces of that priority first.
  void FillRests();
  // The pieces left beside the pieces aKeep of the best layout (those of aMinPriority or
  // higher), each into the smallest of the divider's rests of the kept pieces that takes
  // it (aMerge: two rests that make one rectangle are one).
  // aCells: the rests of the kept pieces are those of the best layout and the places of
  // the pieces it does not keep (its own division, with those pieces taken out), not a
  // division of the kept pieces alone.
  void FillRestsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority, bool aMerge, bool aCells = false);
  // The pieces of aMinPriority or higher left by the kept pieces of the best layout, laid
  // at the corners beside and below those pieces (lowest first), each where the divider
  // can still cut the layout out; at most kPointFillMaxDivisions divisions, and only on
  // layouts of up to kPointFillMaxPieces pieces.
  void FillPointsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority);
  static constexpr size_t kPointFillMaxPieces = 120;
  static constexpr int32_t kPointFillMaxDivisions = 24;
  // For each priority of which pieces are left (the highest first), the best layout's
  // pieces of that priority or higher (LaidCounts) are packed again in rows or columns
  // (first fit; priority by priority by the height across the row, by area or as given,
  // or all by the height; each piece trying either side in each row), adding the left
  // pieces of that priority (the largest first; of each one copy, then all, then by
  // halves) while such a packing holds them all; the room of those rows, and rows below,
  // then takes the lower pieces the same way. Rows whose every rest keeps the search's
  // rule first, then rows that leave the strip beside a piece lower than its row to the
  // divider. Each packing that holds more of that priority is checked as any layout. At
  // most kFillAfterCancelSeconds and kRowRepairMaxSteps steps (a piece tried against a
  // row), whatever cancel comes meanwhile.
  void RepairPriorityRows();
  static constexpr int64_t kRowRepairMaxSteps = 30'000'000;
  // ---- end of the steps around the search

  // The worst measure of a layout (no layout yet).
  static constexpr int64_t kWorst = 9223372036854775807LL;
  bool TraceOn() const;
  void Trace(const std::string& aText) const;

  [[maybe_unused]] void* theThread;
  // The cancels counted, and the phase of the run that they stop (the search, the fill).
  TRunState theRun;
  std::atomic<bool> theSuspendRequested{false};
  std::unique_ptr<TRectsOnPos> theBestCombination;
  int64_t theBestNote1 = 0;
  int64_t theBestNote2 = 0;
  int64_t theBestNote3 = 0;
  Extended theBestNote4 = 0;
  std::unique_ptr<TRectsOnPos> theBestWaste;
  int64_t theBestWasteField = 0;
  int64_t theBestUsedField = 0;
  TCutDirection theBestFirstCutDirection = cdAny;
  uint8_t theNote3Chances = 3;
  int32_t theSheetLength = 0, theSheetWidth = 0;
  int32_t theStockLength = 0, theStockWidth = 0;
  std::unique_ptr<TRects> theAvailableForms;
  uint8_t theInitStep1Tries = 1, theStep1Tries = 1;
  uint8_t theInitStep2Tries = 1, theStep2Tries = 1;
  vm::TDateTime theReduceStepsSwitch = 0;
  Extended theReduceStepsSwitchLimit = 0;
  TFormatPlacementDir theFirstDirection = frm_ByWidth, theSecondDirection = frm_ByLength;
  int32_t theFirstStepTries = kUnlimited;
  bool theOnlyBigToSmall = false;
  TStripCutting theStripCutting = scNone;
  int32_t theMaxHorzCutLength = kUnlimited, theMaxVertCutLength = kUnlimited;
  int32_t theMaxCutDepth = kUnlimited;
  TCutDirection theFirstCutDirection = cdAny;
  int32_t theSteps = 0, theCurrentStep = 0;
  int64_t theCombinationCount = 0;
  std::unique_ptr<TRectsOnPos> theActualCombination;
  TDivider theDivider;
  int32_t theMinCutSize = 0, theMaxCutSizeAtRightEdge = 0, theMaxCutSizeAtBottomEdge = 0;
  int32_t theKerf = 0;
  int32_t theTrimmedRightEdgeRest = 0, theTrimmedBottomEdgeRest = 0;
  int32_t theMinShorterRecycleSize = 0, theMinLongerRecycleSize = 0;
  int32_t thePrefShorterRecycleSize = 0, thePrefLongerRecycleSize = 0;
  int32_t theMaxCombs = 0;
  TElementSelectionStrategy theElementSelectionStrategy = essBySize;
  bool theDoPredict = true, theDoLastSheetOptimization = true, theDoFirstFullFit = true;
  bool theDoEqualAndMoreEqual = false;
  bool theInitFastMethod = false, theFastMethod = false;
  vm::TDateTime theFastMethodSwitch = 0;
  Extended theFastMethodSwitchLimit = 0;
  bool theInitVeryFastMethod = false, theVeryFastMethod = false;
  vm::TDateTime theVeryFastMethodSwitch = 0;
  Extended theVeryFastMethodSwitchLimit = 0;
  std::unique_ptr<THistorySet> theHistory;
  bool theDynamicResetOnTopLevel = false;
  std::string theLogOffset;
  Extended theBestWastePercent = 0;

  std::shared_ptr<TEngineClock> theClock;
  vm::TDateTime theClockReading = 0;
  int32_t theClockStride = 1, theClockCountdown = 0;
  // Hashes of the first n records of theActualCombination (n = index), kept as pieces
  // are placed and taken back, so that the memo key never rereads the layout.
  std::vector<uint64_t> theLayoutHash;
  // Area and weight of theActualCombination, kept as pieces are placed and taken back;
  // its border and edges (theMeasures) follow it when asked for: the first
  // theMeasuresSynced records are those theMeasures holds.
  int64_t theLayoutField = 0, theLayoutWeight = 0;
  // When the pieces hold several priorities (the sheet cannot hold every piece), a
  // piece of a higher priority is chosen first, and a layout that holds more pieces
  // of a higher priority is better whatever its weight: thePriorities lists the
  // priorities, highest first; theLayoutPriorityCounts counts the pieces of each in
  // theActualCombination (with the index of each placed piece's priority on
  // theLayoutPriorityIndex, to take it back), theBestPriorityCounts those of the best
  // layout. The lowest priority is not compared: weight decides there.
  bool theByPriority = false;
  bool theRowLayoutsOnly = false;
  // The layout to repair (SetRepairLayout), per record; it stands as the best layout
  // (theBestPriorityCounts) while theBestCombination is empty.
  std::vector<int32_t> theRepairCounts;
  TRectsOnPos theRepairPlaces;  // SetRepairPlaces
  TRectsOnPos theRepairRests;   // SetRepairPlaces
  // The last division FillRestsOf made of the pieces it kept (null waste: none cuts
  // them out); a division depends only on the pieces and the cut rules, which a run
  // does not change.
  struct TKeptDivision {
    TRectsOnPos Kept;
    std::unique_ptr<TRectsOnPos> Waste;
    TCutDirection First = cdAny;
  };
  std::unique_ptr<TKeptDivision> theKeptDivided;
  // The lowest priority of the layout to repair: its own pieces breach no order of it, so
  // its rows are not packed again for it (its rests are filled).
  int32_t theRepairLowest = INT32_MIN;
  // Stands the layout to repair at its places as the best one, where they hold its pieces.
  bool StandRepairPlaces();
  // Whether aRests lie inside the sheet, each apart from every piece of aPlaces and from
  // one another.
  bool RestsFitPlaces(const TRectsOnPos& aRests, const TRectsOnPos& aPlaces) const;
  double theFillSeconds = -1;
  vm::TDateTime theFillEnd = 0;  // by the engine clock; 0: none
  // When a fill that starts now ends: its own time, held to theFillEnd.
  vm::TDateTime FillDeadline();
  // How many pieces of each record the best layout holds (the layout to repair while no
  // layout was found); false when there is none or its pieces cannot be read.
  bool BestLaidCounts(std::vector<int32_t>& aLaid) const;
  // The search of Start when a layout is to be repaired.
  void RepairLayout();
  std::vector<int32_t> thePriorities;
  std::vector<int32_t> theLayoutPriorityCounts, theBestPriorityCounts;
  std::vector<int32_t> theLayoutPriorityIndex;
  // 1 when the layout under construction holds more pieces of a higher priority than
  // the best one, -1 when fewer, 0 when as many.
  int ComparePriorityCounts() const;
  // What a layout holding aCounts pieces of each priority, aUsed of area and aWaste of
  // waste may still come to against the best one, by an upper bound of the pieces of
  // each priority that the rest of the sheet could hold: 1 more of a higher priority,
  // -1 fewer whatever comes, 0 at most as many. The waste measures the weight, not
  // these counts, so a branch that may still beat the best one by them is not cut for
  // its waste, and one that cannot reach it is cut.
  int PriorityOutlook(const std::vector<int32_t>& aCounts, int64_t aUsed, int64_t aWaste) const;
  // The pieces of each priority offered, and the smallest area of one of them.
  std::vector<int32_t> thePriorityTotals;
  std::vector<int64_t> thePriorityLeastField;
  // Whether a layout may hold more pieces of a higher priority than the best one.
  bool theBestMayBeBeaten = true;
  TLayoutMeasures theMeasures;
  int32_t theMeasuresSynced = 0;
  // A recursive step that finds its frame below this address stops the search.
  const char* theStackLimit = nullptr;
  // Scratch lists of the candidates, reused by recursion depth so that the search
  // loop does not allocate once it has warmed up.
  std::unique_ptr<TPool<TRects>> theRectsPool;
  std::unique_ptr<TPool<TEngineStack>> theStackPool;
};

}  // namespace qv
