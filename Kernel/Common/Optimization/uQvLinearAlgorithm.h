// The linear algorithm: lays pieces out along one bar.
//
// A bar is a stock item of a one-dimensional material: its length runs along the
// bar, its width is the width of the bar. Every piece is cut off across the whole
// width, so a layout is an ordered row of pieces, each at a position along the bar,
// turned end for end and/or mirrored where the piece allows it; a piece's ends may be
// slanted when the device can cut slants, and two neighbouring ends that lie on one
// line share one cut.
//
// The search is depth-first over candidate layouts kept on an explicit stack. Each
// step takes the top candidate and pushes up to N extensions of it by one more piece;
// a candidate that cannot be extended (no piece left fits into its rest of bar) is
// scored by the weighted criteria of the settings. The best layout so far is written
// into the used sheet with its placed pieces and its waste. When no better layout
// and no new start piece turns up for the profile's switch time, the search narrows
// to one extension per step (the fast method). The search ends when the stack is
// empty, when it is cancelled, after the profile's combination limit, or - with the
// first-full-fit level - as soon as the best layout fills the bar with square ends.
//
// Lengths are tenths of a millimetre, positions run from the bar's left end (x = 0),
// areas are square tenths of a millimetre.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "uQvAlgorithm.h"
#include "uQvLinearCandidate.h"
#include "uQvLinearLengthIndex.h"
#include "uQvLinearPiece.h"
#include "uQvRectanglesGeometry.h"

namespace qv {

class IDevice;
class IMaterial;
class ISheet;
class TEngineClock;
class TQvAlgorithmPiece;
class TQvAlgorithmPieces;
class TTryConfig;
class TUsedSheet;

class TQvLinearAlgorithm : public TQvAlgorithm {
 public:
  // Which orientations of a format have given an extension in the current step.
  enum TSearchFlag : uint8_t { sfOriginal = 0, sfRotated = 1, sfMirrored = 2, sfRotatedAndMirrored = 3 };
  using TSearchFlags = uint8_t;  // bit n for TSearchFlag n

  // Where a piece goes after a candidate in one orientation.
  struct TFitResult {
    bool Rotated = false;
    bool Mirrored = false;
    int32_t PosX = 0;
    int32_t UsedLength = 0;  // the new used length
    int32_t Joint = 0;
    int32_t SlantShift = 0, KerfShift = 0, MinSpaceShift = 0;  // the candidate's new shifts
  };

  explicit TQvLinearAlgorithm(void* aThread);
  ~TQvLinearAlgorithm() override;

  TAlgorithmType AlgorithmType() const override { return atLinear; }
  void SetDefaults() override;
  void Reset() override;
  // Reads the bar, its material and device and the profile, measures every piece's
  // ends and sorts the pieces. A shaped piece whose shape is not a slant shape, on a
  // device that cuts slants, raises EIntfCastError; a measurement that does not fit 32
  // bits raises "Unknown shape type!". A piece whose end angles give no outline (its
  // end cuts meet or cross within the bar's width, or an end lies at a right angle or
  // beyond) is left with a run warning: the others are laid out without it.
  void Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                 const TQvAlgorithmPieces& aPieces) override;
  // The search on the calling thread; calls OnFinished once at its end.
  void Run() override;
  bool CanRepair() const override { return true; }
  void SetRepairLayout(int32_t aLaid) override { theRepairLaid = aLaid; }
  void Cancel() override { theCancelled.store(true, std::memory_order_relaxed); }
  void RequestSuspend() override { theSuspendRequested.store(true, std::memory_order_relaxed); }
  // Two cuts per placed piece and per waste rectangle, across the bar; those on the
  // bar's ends and the second copy of a shared cut are dropped. aPrefCutDir is not
  // used by bars.
  void CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection aPrefCutDir) override;

  // The clock of the fast-method switch (the system's monotonic clock by default).
  void SetClock(std::shared_ptr<TEngineClock> aClock);

  // Figures of the last run.
  Extended BestScore() const { return theBestScore; }
  Extended BestWaste() const { return theBestWaste; }
  Extended BestUsedField() const { return theBestUsedField; }
  Extended BestUsedWeight() const { return theBestUsedWeight; }
  bool FastMethod() const { return theFastMethod; }
  // The measured and sorted pieces of the last Configure.
  const TQvLinearPieces& MyPieces() const { return *theMyPieces; }

  // The fit test: where aPiece goes after aCandidate in the orientation given, or
  // nothing when it does not fit.
  std::optional<TFitResult> FitPiece(const TQvLinearCandidate& aCandidate, const TQvLinearPiece& aPiece,
                                     bool aRotated, bool aMirrored) const;
  // The orientation of aPiece after aCandidate with the smallest joint that fits,
  // under the current search state; nothing when none fits.
  std::optional<TFitResult> ChooseOrientation(const TQvLinearCandidate& aCandidate, int32_t aPieceIndex) const;
  // Where the rest of the bar would begin after aCandidate (the closing fit), or
  // nothing when not even a cut fits.
  std::optional<int32_t> ClosingFit(const TQvLinearCandidate& aCandidate) const;
  // The bar's end limit for pieces and the limit for the rest.
  int32_t EndLimit() const;
  int32_t RestLimit() const;

 private:
  struct TEnds;
  // Forgets the measured pieces and every index built over them.
  void ClearMeasuredPieces();
  // Appends a measured linear piece for every piece given, and sums their weights and
  // areas.
  void MeasurePieces(const TQvAlgorithmPieces& aPieces);
  // Where a piece of aInnerLength with aEnds goes after aCandidate; aPiece: a piece is
  // laid (not the rest measured), so a square end may take the right trim's cut.
  std::optional<TFitResult> Fit(const TQvLinearCandidate& aCandidate, const TEnds& aEnds, int32_t aInnerLength,
                                bool aPiece = false) const;
  // Where the full-width part of a piece with aEnds begins after aCandidate (Fit's start).
  int64_t StartAfter(const TQvLinearCandidate& aCandidate, const TEnds& aEnds) const;
  // Where a rest with a square left end begins after aCandidate, past its cut and kerf.
  int64_t RestStart(const TQvLinearCandidate& aCandidate) const;
  // The next available piece at or after aAt that the length index admits within
  // aLimit, in aPiece, with aAt moved past it; false when none is left.
  bool NextShortEnough(std::vector<int32_t>::const_iterator& aAt, std::vector<int32_t>::const_iterator aEnd,
                       int64_t aLimit, int32_t& aPiece) const;
  // The next piece for aCandidate by the profile's rule: its index in theMyPieces and
  // its fit, or -1.
  int32_t ChooseNextPiece(const TQvLinearCandidate& aCandidate, TFitResult& aFit);
  void Apply(TQvLinearCandidate& aCandidate, int32_t aPieceIndex, const TFitResult& aFit) const;
  void BringBackSetAside();
  // The joint rule through theJointTree.
  int32_t ChooseByJointTree(const TQvLinearCandidate& aCandidate, int64_t aLimit, TFitResult& aFit);
  bool JointBefore(int32_t aLeft, int32_t aRight) const;
  void SetJointLeaf(const TQvLinearCandidate& aCandidate, int32_t aGroup);
  void UpdateJointTree(int32_t aGroup);
  void Extend(const TQvLinearCandidate& aCandidate, int32_t aBreadth);
  void Score(const TQvLinearCandidate& aCandidate);
  void WriteLayout(const TQvLinearCandidate& aCandidate);
  // Run with a layout to repair (SetRepairLayout): for each priority of the pieces left,
  // the highest first, the bar's pieces of that priority or higher in their order, then
  // as many left pieces of that priority as fit, the shortest first, then the lower
  // pieces, the highest priority and the longest first. The first such layout that adds
  // a piece is reported.
  void RunRepair();
  int32_t theRepairLaid = 0;
  bool BestIsFirstFullFit() const;
  bool HasLevel(uint8_t aLevel) const { return (theLevels >> aLevel) & 1u; }
  vm::TDateTime Now() const;

  std::shared_ptr<ISheet> theSheet;
  const TTryConfig* theTryConfig = nullptr;
  const TQvAlgorithmPieces* thePieces = nullptr;
  std::unique_ptr<TQvLinearPieces> theMyPieces;
  std::shared_ptr<IMaterial> theMaterial;
  std::shared_ptr<IDevice> theDevice;
  // Lengths are held signed and wide: differences of them go below 0.
  int64_t theKerf = 0;
  int64_t theMinCutWidth = 0;
  TEdgingCuts theEdgingCuts = ecOptimal;
  int64_t theEdgingLeft = 0;
  int64_t theEdgingRight = 0;
  int64_t theMinRecycleSize = 0;
  int64_t thePrefRecycleSize = 0;
  bool theAllowEdgeCuts = false;
  // A square last end's cut doubles as the right trim's cut (BarTrimTakesStrip).
  bool theTrimTakesStrip = false;
  int64_t theSheetLength = 0;
  int64_t theSheetWidth = 0;
  int64_t theSheetField = 0;
  // Search state by format: the slot of each piece of theMyPieces and the flags of
  // each slot.
  std::unordered_map<int64_t, int32_t> theFormatSlots;
  std::vector<int32_t> thePieceSlot;
  std::vector<TSearchFlags> theSearchState;
  // Which format slots the current choice of the next piece has tried already.
  struct TSlotChoice {
    uint64_t Stamp = 0;
    int64_t Weight = 0;
    uint32_t Transformations = 0;
  };
  std::vector<TSlotChoice> theSlotChoices;
  // What the choice of the next piece reads of every piece, kept together.
  struct THotPiece {
    int32_t InnerLength;
    int32_t Slot;
    int64_t Weight;
    Extended RectField;  // cutting length x cutting width
    uint32_t Transformations;
    Extended Field;
    int32_t Priority;
  };
  std::vector<THotPiece> theHotPieces;
  // The shortest room each piece of theMyPieces needs, so that the choice skips the
  // pieces too long for the room left (see Configure). A piece that fits in no orientation is set aside (taken out
  // of the index) for the rest of the extension step: its answer cannot change
  // within the step. (Only its format's flags could change it, and they change
  // when a copy of the format is placed in an orientation that fits; had that
  // orientation been among those the piece tried, it would have fitted too, and
  // an orientation it did not try was not its smallest joint and stays irrelevant.)
  TQvLinearLengthIndex theLengthIndex;
  std::vector<int32_t> theSetAside;  // the pieces set aside in this step
  // Whether the index holds the plain inner lengths, for the room after the used
  // length only (see Configure).
  bool theInnerLengthsOnly = false;
  // The joint rule without a walk per choice. Copies of one format with the same
  // weight and transformations (a group) answer alike, and the first available one
  // wins among them; within an extension step a group's answer changes only when a
  // piece of its format is chosen. So the first available piece of every group that
  // fits is kept in a tree of minima by (joint, larger field, larger weight,
  // position), built at the step's first choice and brought up to date for the
  // chosen format's groups. That is the rule's own answer when no two different
  // fields of the pieces count as equal and no joint can reach the starting value
  // (see Configure); else the choice walks the pieces. Building the tree tries every
  // group once, which a walk that stops comparing early may not, so a step starts
  // with walks and takes to the tree when it goes on choosing (both give the same
  // answer).
  bool theIndexedJointRule = false;
  std::vector<int32_t> theJointTree;  // by group; node 1 the root, a node holds a position or -1
  size_t theJointLeaves = 0;
  uint64_t theJointTreeStep = 0;        // the extension step the tree belongs to
  int32_t theStepChoices = 0;           // the choices made so far in the step
  std::vector<int32_t> theGroupOf;      // by piece
  std::vector<int32_t> theGroupLeader;  // by group: its first available piece in the step
  std::vector<uint64_t> theGroupStep;   // by group: the step theGroupLeader belongs to
  std::vector<int32_t> theSlotFirst;    // by slot: where its groups start in theSlotGroups
  std::vector<int32_t> theSlotGroups;   // the groups, slot by slot
  // The orientation found for each piece in the current extension step, and under
  // which flags of its format.
  struct TOrientationMemo {
    uint64_t Step = 0;
    TSearchFlags Flags = 0;
    bool Fits = false;
    TFitResult Fit;
  };
  std::vector<TOrientationMemo> theOrientationMemo;
  uint64_t theExtendStamp = 0;
  uint64_t theChoiceStamp = 0;
  std::vector<TQvLinearCandidate> theVariants;
  bool theFastMethod = false;
  vm::TDateTime theFastMethodSwitch = 0;
  Extended theFastMethodSwitchLimit = 0;  // days; 0: never
  int64_t theTotalWeight = 0;
  TFieldSum theTotalField = 0;  // of every piece offered (see TFieldSum)
  TBestSolutionCriteria theBestSolutionCriteria;
  Extended theBestUsedField = 0;
  Extended theBestUsedWeight = 0;
  Extended theBestScore = 0;
  Extended theBestScoreWithoutRest = 0;  // the best layout's score with its rest as waste
  Extended theBestWaste = 0;
  // When the pieces hold several priorities (the stock cannot hold every piece), the
  // pieces are sorted and chosen highest priority first, and a layout that holds more
  // pieces of a higher priority is better whatever its score: thePriorities lists the
  // priorities, highest first, theBestPriorityCounts the best layout's pieces of each.
  // The lowest priority is not compared: the score decides there.
  bool theByPriority = false;
  std::vector<int32_t> thePriorities;
  std::vector<int32_t> theBestPriorityCounts;
  // The pieces of each priority given and the shortest of them (inner length), and
  // whether a layout could still hold more of a higher priority than the best one.
  std::vector<int32_t> thePriorityTotals;
  std::vector<int64_t> thePriorityLeastLength;
  bool theBestMayBeBeaten = false;
  // The place of aPriority in thePriorities, and the pieces of each priority on aCandidate.
  size_t PriorityIndex(int32_t aPriority) const;
  std::vector<int32_t> PriorityCounts(const TQvLinearCandidate& aCandidate) const;
  // What a layout holding aCounts pieces of each priority with aUsed of the bar's
  // aMaxLength taken may still come to against the best one (see TEngine): 1 more of a
  // higher priority, -1 fewer, 0 at most as many. The waste bound of the search
  // measures the score, not these counts, so an extension that may still beat the
  // best one by them is kept whatever its waste.
  int PriorityOutlook(const std::vector<int32_t>& aCounts, int64_t aUsed, int64_t aMaxLength) const;
  bool theBetterFound = false;
  uint16_t theLevels = 0;
  int32_t theNextStepTries = 1;
  int64_t theMaxCombs = 0;  // 0: no limit
  std::atomic<bool> theSuspendRequested{false};
  std::atomic<bool> theCancelled{false};
  std::shared_ptr<TEngineClock> theClock;
};

// The bar search's rule for the end of a piece: where the piece ends (aEnd, its end slant
// included) against the bar's end limit; without edge cuts the kerf and the narrowest
// strip of its end cut (aEndKerf, aEndStrip) stay before the limit too, unless the end
// is square and meets a right trim cut with the layout (aSquareEndAtTrim): then its end
// cut is the trim's cut, it may end anywhere up to the limit, and the strip it leaves
// goes with the trim.
bool BarEndFits(int64_t aEnd, int64_t aEndKerf, int64_t aEndStrip, int64_t aEndLimit, bool aAllowEdgeCuts,
                bool aSquareEndAtTrim = false);
// Whether a square last end's cut may be the right trim's cut: a right trim cut with the
// layout ("edgingCuts" "optimal"). Trims cut off first keep the rule of an untrimmed end.
bool BarTrimTakesStrip(int64_t aRightTrim, TEdgingCuts aEdgingCuts);
// The bar's end limit for pieces: its length less the right trim and that trim's cut;
// the trim alone where the last cut may run its kerf into it (aKerfIntoTrim: edge cuts,
// and a right trim cut with the layout).
int64_t BarEndLimit(int64_t aLength, int64_t aRightTrim, int64_t aKerf, bool aKerfIntoTrim = false);
// How a square-ended piece of aCuttingLength lies alone on aBar as the bar search measures
// it: it starts behind the left trim and its cut, and ends by BarEndFits.
TFitAlone FitAloneOnBar(const ISheet& aBar, int64_t aCuttingLength);

}  // namespace qv
