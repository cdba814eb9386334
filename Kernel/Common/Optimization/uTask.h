// A task: one attempt of a job to cover its pieces with stock.
//
// A task takes its stock items one after another in a fixed order (its start
// sheets), hands each, with the pieces still to place, to a worker thread for a
// layout search, keeps the best layout of each stock item as a used sheet and goes on
// until no stock item or no piece is left, a time limit strikes, or it is stopped.
// It is driven from one thread: Start, then Update and CheckTimeLimits in the
// polling loop, Stop, Pause and Resume when the run is controlled. Only the search
// runs on another thread.
//
// The stock and pieces are looked up by id in the stores given with SetStores, or
// else in those of the process-wide data module.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "uFileSSISections.h"
#include "uQvAlgorithm.h"
#include "uQvAlgorithmPieces.h"
#include "uQvPieceConfigList.h"
#include "uQvPieceGroups.h"
#include "uQvTypes.h"
#include "uQvWeightModifiers.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmMulticastEvent.h"

namespace qv {

class IBand;
class IFormat;
class IFormats;
class IMaterial;
class ISheet;
class ISheets;
class TEngineClock;
class TQvTaskWorker;
class TTask;

enum TTaskState : uint8_t { tsWaiting = 0, tsWorking = 1, tsFinished = 2 };

// What a task needs of the job that owns it.
class ITaskJob {
 public:
  virtual ~ITaskJob() = default;
  virtual void SetActiveTask(TTask* aTask) = 0;
  virtual TTask* GetActiveTask() const = 0;
  // The most copies of aSheet a task of the job may lay out in all: by default the
  // stock's available quantity.
  virtual int64_t StockCopiesAllowed(const ISheet& aSheet) const;
};

using TOnTaskProgress = vm::TVmMethod<void(void* aSender, float aTaskProgress, float aSheetProgress)>;
using TOnFoundBetter = vm::TVmMethod<void(void* aSender, int64_t aSheetId)>;
using TOnSheetDeleted = vm::TVmMethod<void(void* aSender, int64_t aSheetId)>;
using TOnSheetComplete = vm::TVmMethod<void(void* aSender, TUsedSheet* aUsedSheet, bool& aReject, bool& aRebuild)>;
using TOnTaskFinish = vm::TVmMethod<void(void* aSender, TTaskState aState)>;
using TOnIndexChange = vm::TVmMethod<void(void* aSender, int32_t aNewIndex, int32_t aOldIndex)>;
using TOnStateChange = vm::TVmMethod<void(void* aSender, TTaskState aNewState, TTaskState aOldState)>;

// The size and grain of one stock item, as the weight rules read it; Count stands for
// that many equal entries of the free stock.
struct TStockSize {
  uint32_t Length = 0;
  uint32_t Width = 0;
  TPieceOrnament Ornament = oNone;
  int64_t Count = 1;
};

// What the weight of one search piece depends on besides the piece itself.
struct TSearchWeightInput {
  // The free-format entry's own weight; 0 derives the weight from the piece.
  int64_t EntryWeight = 0;
  // The profile's optimisation levels contain olEqualAndMoreEqual.
  bool EqualAndMoreEqual = false;
  // The stock item being prepared (read only with EqualAndMoreEqual).
  TStockSize Sheet;
  // The stock items still free after it (read only with EqualAndMoreEqual).
  std::span<const TStockSize> FreeSheets;
  // Share of the stock area above which a piece counts as big (internals setting).
  Extended BigThreshold = 0.35L;
  // The task's per-piece factors; a piece without one uses its own WeightModifier.
  const TWeightModifiers* WeightModifiers = nullptr;
};

// The sizes of the open pieces per material and stock grain, as (piece id, length,
// width), each list sorted by area: what decides whether a stock item is still of use.
struct TPieceSize {
  int64_t FormatId = 0;
  int64_t Length = 0;
  int64_t Width = 0;
  // The kerf allowances along Length and Width it is laid without where that side fills a
  // room that ends at the stock's edges without trims (LaidSize).
  int64_t LengthAllowance = 0, WidthAllowance = 0;
};
struct TMaterialPieceSizes {
  std::vector<TPieceSize> StructNone, StructByWidth, StructByLength;
};
using TPieceSizes = std::map<int64_t, TMaterialPieceSizes>;

// Fills aPieceSizes from the entries of aFormats with a count above 0, looked up in
// aStore: a board piece lists its size unturned and turned under the grains it allows,
// a bar piece its unturned size under oByLength. A shaped piece counts by its outline's
// bounding box.
void CalcPieceSizes(TPieceSizes& aPieceSizes, const TQvPieceConfigList& aFormats, const IFormats& aStore);

// The size a piece is cut at, unturned or at a quarter turn (aTurned), with the kerf
// allowances it may be laid without (SizeInRoom); a shaped piece by its outline's
// bounding box.
TPieceSize CuttingSizeOf(const IFormat& aFormat, bool aTurned);

// The room a stock item gives its pieces: its size inside its edging, less the kerf of
// each trim cut on its near sides, and on its far sides too unless its material allows
// edge cuts and its saw cuts the trims with the layout (then the last cut before a far
// trim may run its kerf into the trim). A task offers a stock item only the pieces that
// lie in it (as their grain allows); what a layout holds beyond that is the layout
// algorithm's rule.
struct TStockRoom {
  int64_t Length = 0;
  int64_t Width = 0;
  // No trim at either end along the length (width): a piece that fills the room there ends
  // at the stock's edges, with no cut.
  bool LengthOpen = false, WidthOpen = false;
};
TStockRoom StockRoom(const ISheet& aSheet);
// Whether a piece of size aSize lies in aRoom, a side that fills an open side of the room
// laid without its kerf allowance.
bool SizeInRoom(const TPieceSize& aSize, const TStockRoom& aRoom);

// How a board piece of grains aGrains may lie on stock of grain aStockGrain: not at all,
// unturned only, at a quarter turn only, or either way.
enum TGrainWays : uint8_t { gwNone = 0, gwUnturned = 1, gwTurned = 2, gwBoth = 3 };
TGrainWays GrainWays(TPieceOrnament aStockGrain, TPieceOrnaments aGrains);

class TTask {
 public:
  // At most this many physical stock items, and as many pieces, in one task.
  static constexpr int64_t kMaxPhysicalItems = 1000000;

  TTask(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig, const std::vector<int64_t>* aStartSheets,
        const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers);
  TTask(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig, const TUsedSheets& aUsedSheets,
        const std::vector<int64_t>* aStartSheets, const TQvPieceConfigList* aStartFormats,
        const TWeightModifiers* aWeightModifiers, bool aFinished);
  // A task with aOther's settings and results; the given lists replace aOther's.
  static std::unique_ptr<TTask> Copy(int32_t aDepth, ITaskJob* aJob, const TTask& aOther,
                                     const std::vector<int64_t>* aStartSheets,
                                     const TQvPieceConfigList* aStartFormats,
                                     const TWeightModifiers* aWeightModifiers);
  // A task still holding a worker (it was not driven to its end) cancels the search
  // and waits for it, within a few seconds, before it goes.
  ~TTask();
  TTask(const TTask&) = delete;
  TTask& operator=(const TTask&) = delete;

  void Assign(const TTask& aOther);

  // The stores in which stock and pieces are looked up (none: the data module's).
  void SetStores(std::shared_ptr<ISheets> aSheets, std::shared_ptr<IFormats> aFormats);

  // Run control, driving thread.
  void Start();
  void Update();
  void Stop();
  // A stop at a time limit while the job has a plan laid to its end, or a task finishing
  // one in haste: the plan stopped here ranks below that one, so it gets no check of its
  // priorities, whose time would be taken from the haste.
  void StopOutranked();
  void Pause();
  void Resume();
  // MaxTime (whole task) and MaxPaneTime (current stock item), in seconds.
  void CheckTimeLimits();
  // The run's time is up while no plan is complete: rather than ending with its pieces
  // unplaced, the task completes its plan greedily. Its search ends now (its best layout
  // so far counts as usual; a stock item left without one is searched again). Every
  // stock item left then gets the first layout of a greedy search (GreedyConfig), until
  // the pieces or the stock run out: the work left grows with the stock items and the
  // pieces offered to each. What the search found is used first: a stock item takes, of
  // the layouts found for it, the fullest whose pieces are all still open, without a
  // search. While the haste is younger than kHasteSearchSeconds, a stock item that needs
  // a layout is searched with the greedy search's method for up to kHasteLayouts layouts
  // (the best one counts) instead of taking the first; a search still running when the
  // haste grows old ends with its best layout. A greedy search of the haste that has no
  // layout after kGreedySearchSeconds is stopped (the haste must end), and its sheet is
  // laid out in rows instead (TEngine::RowLayoutsOnly: no search, a few packings of its
  // pieces in rows and columns, cheap in their number), and so is every later copy of
  // its stock item in the haste; only when no row layout can be
  // cut within kRowLayoutSeconds either is the stock item given up (every copy of it, as
  // a search that finds nothing does). The task's own
  // MaxTime no longer applies; Stop still ends it at once. Only for a working task.
  //
  // Everything the haste does takes its time from one deadline, aSecondsLeft from now
  // (kHasteSeconds when the run's limit has just struck): the searches of a few layouts
  // while the haste is young (the first kYoungShare of its time, at most
  // kHasteSearchSeconds), each greedy search at most kGreedyShare of the time left (at
  // most kGreedySearchSeconds), the fill of each layout's rests, and the check of the
  // priorities. The stock is laid out by kLayoutShare of that time (SecondsLeft), so
  // that the check of the finished plan keeps the rest of it. Once less than
  // kRowsOnlySeconds and kRowSecondsEach for each stock item left is left, every stock
  // item is laid out in rows without a search.
  void FinishInHaste(double aSecondsLeft = kHasteSeconds);
  bool InHaste() const { return theHaste; }
  static constexpr double kHasteSeconds = 0.5;
  static constexpr int32_t kHasteLayouts = 100;
  static constexpr double kHasteSearchSeconds = 1.0;
  static constexpr double kYoungShare = 0.3;
  static constexpr double kGreedySearchSeconds = 1.0;
  static constexpr double kGreedyShare = 0.25;
  static constexpr double kRowsOnlySeconds = 0.05;
  static constexpr double kLayoutShare = 0.7;
  // What a row layout of a full sheet takes in the haste, cut out the first way that
  // works (a few milliseconds for some hundred pieces), with room to spare.
  static constexpr double kRowSecondsEach = 0.005;
  // A row layout takes no search; one that the divider cannot cut out in this time (its
  // rows narrower than the saw's narrowest strip) gives its stock item up.
  static constexpr double kRowLayoutSeconds = 0.25;
  // The seconds a search has had since aFrom by the task's clock, but no more than the
  // processor time its thread has had: a busy machine keeps a search waiting, and a
  // greedy search or a row layout is given up for what it costs, never for the wait (a
  // stock item given up leaves every copy of it, and the pieces it would hold).
  double SearchSecondsSince(TDateTime aFrom) const;
  // The run's time is up: whatever the task does from now on (the fill of a search it
  // cuts short, the check of the priorities of a plan it stops) ends within aSecondsLeft.
  void SetDeadline(double aSecondsLeft);
  // Seconds left for laying out the stock (kLayoutShare of the time the deadline gave; a
  // large number while there is none): the check of the finished plan has the rest.
  double SecondsLeft() const;
  // The stock items the haste gave up because their greedy search found no layout in
  // kGreedySearchSeconds and no row layout of their pieces could be cut: the pieces they
  // would have held are left for the time limit.
  const std::vector<int64_t>& StockGivenUpForTime() const { return theStockGivenUpForTime; }
  // The materials whose stock ran short while their pieces held several priorities: a
  // stock item of each was searched higher priorities first (its pieces left were left
  // for the stock that the priorities before them took).
  const std::unordered_set<int64_t>& MaterialsShortByPriority() const { return theMaterialsShortByPriority; }
  // The current search is one of the haste's searches of a few layouts.
  bool HasteSearch() const { return theHasteSearch; }
  // The profile of the current search: the task's own, the haste's search of a few
  // layouts, or the greedy one (in haste, and when a stock item is searched again after a
  // search that left it without a layout).
  const TTryConfig& SearchConfig() const;
  // Whether the current search ends at its first layout.
  bool GreedySearch() const { return theGreedySearch; }
  // The profile of a greedy search: aTryConfig in the fast method from the start, without
  // dynamic switch or time limits, and a layout budget (kGreedyCombinations) only as a
  // bound for a search that finds no layout; the worker ends it at its first layout.
  static TTryConfig GreedyConfig(const TTryConfig& aTryConfig);
  static constexpr int32_t kGreedyCombinations = 1000000;
  // The search of one stock item is offered the open pieces in their order, at least
  // kMinOfferedPieces of them and then until they cover kOfferedAreaFactor times the
  // stock item (its area; a bar's length), so that preparing and searching a stock item
  // grows with what it can hold, not with the pieces left.
  static constexpr int32_t kMinOfferedPieces = 1000;
  static constexpr int32_t kOfferedAreaFactor = 4;
  void ReplaceLastSheet(const TUsedSheet& aUsedSheet);
  void Activate();
  void Activated();
  void Deactivated();
  void CalcConfigHash();

  // Class operations on lists of stock ids: by the profile's sheet order, large
  // first, small first (with shuffled small leading items when the profile says so),
  // shuffled. Without a store the data module's is used.
  static bool SortSheets(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig,
                         const ISheets* aStore = nullptr);
  static bool SortSheetsFromLarge(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig,
                                  const ISheets* aStore = nullptr);
  static bool SortSheetsFromSmall(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig,
                                  const ISheets* aStore = nullptr);
  static bool SortSheetsRandom(std::vector<int64_t>& aSheets, const TTryConfig& aTryConfig,
                               const ISheets* aStore = nullptr);
  // Splits by priority, with the copies beyond a stock item's quantity as extras.
  static void SplitSheetList(const std::vector<int64_t>& aSheets, std::vector<int64_t>& aNormal,
                             std::vector<int64_t>& aLow, std::vector<int64_t>& aExtraNormal,
                             std::vector<int64_t>& aExtraLow, const ISheets* aStore = nullptr);
  // Refuses lists that name more than kMaxPhysicalItems physical stock items or pieces,
  // naming the item with the most copies.
  static void CheckQuantities(const std::vector<int64_t>& aStartSheets, const TQvPieceConfigList& aStartFormats);

  // The worker pool of the process.
  static void InitializeWorkerManager();
  static void FinalizeWorkerManager();
  static TQvTaskWorker* AllocateWorker();
  static void ReleaseWorker(TQvTaskWorker* aWorker);

  // Test seam: the clock of the time limits (days; only differences count).
  static void SetClock(std::shared_ptr<TEngineClock> aClock);

  // The most a search piece weighs either way: the search adds the weights of up to
  // kMaxPhysicalItems pieces in 64 bits, so a weight beyond it (a huge Weight, area,
  // priority or modifier) is held to it instead of overflowing.
  static constexpr int64_t kMaxSearchWeight = (int64_t{1} << 62) / kMaxPhysicalItems;

  // The weight of a search piece for one stock item: the entry's weight, or the
  // equal-and-more-equal weight, or the piece's rounded Weight (its TotalField when
  // that is not above 0); times the piece's EffectivePriority; times the task's factor
  // for the piece or else the piece's WeightModifier, rounded half to even; held to
  // +-kMaxSearchWeight.
  static int64_t CalcSearchPieceWeight(const IFormat& aFormat, const TSearchWeightInput& aInput);
  // The same without entry weight, equal-and-more-equal rule or task factors.
  static int64_t CalcSearchPieceWeight(const IFormat& aFormat);
  // The piece's own weight: Weight rounded half to even when above 0, else TotalField;
  // at most kMaxSearchWeight.
  static int64_t CalcPieceWeight(const IFormat& aFormat);
  // The weight that favours pieces which fit few of the free stock items: the piece's
  // own weight, plus the stock area when big pieces or scarce fits call for it.
  static int64_t CalcEqualAndMoreEqualWeight(uint32_t aSheetLength, uint32_t aSheetWidth, const IFormat& aFormat,
                                             TPieceOrnament aOrnament, std::span<const TStockSize> aFreeSheets,
                                             Extended aBigThreshold);
  // How well a piece of l x w lies on stock of L x W with grain aOrnament, for a piece
  // of grains aPieceOrnament: 0 not at all, 1 one way, 2 both ways.
  static int32_t CountFits(int64_t aStockLength, int64_t aStockWidth, int64_t aPieceLength, int64_t aPieceWidth,
                           TPieceOrnament aOrnament, TPieceOrnaments aPieceOrnament);

  // Stacks are cut to save cutting time, never to spend sheets. A stack of n sheets
  // whose layout fills aStackFill of the stock item (pieces' area over its area) costs
  // n x (1 - aStackFill / aSingleFill) sheets more than the single sheets that would
  // hold its pieces at aSingleFill, the fill of the stock item searched on its own;
  // nothing when the stack is at least as full. A task cuts a stack only while the
  // stacks it has cut cost no more than kStackBudget sheets together.
  static Extended StackCost(int32_t aStackSize, Extended aStackFill, Extended aSingleFill);
  static constexpr Extended kStackBudget = 0.5L;
  // The share of the stock item's area that the pieces of a layout take.
  static Extended LayoutFill(const TUsedSheet& aUsedSheet);

  // Statistics (areas in hundredths of a square millimetre, lengths in tenths of a
  // millimetre). A negative index means all used sheets; an index outside the list
  // gives zeros. One sheet's areas fit 64 bits (see TFieldSum), those of all of them
  // need more. Lengths fit 64 bits even summed: at most kMaxPhysicalItems bars of at
  // most 10 km.
  void CalcFields(const TUsedSheet& aUsedSheet, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted,
                  int64_t& aRecyclable, TMaterialKinds aMaterialKinds) const;
  void CalcFields(int32_t aSheetIdx, TFieldSum& aTotal, TFieldSum& aUsed, TFieldSum& aWasted, TFieldSum& aRecyclable,
                  TMaterialKinds aMaterialKinds) const;
  void CalcFields(TFieldSum& aTotal, TFieldSum& aUsed, TFieldSum& aWasted, TFieldSum& aRecyclable,
                  TMaterialKinds aMaterialKinds) const;
  void CalcLengths(const TUsedSheet& aUsedSheet, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted,
                   int64_t& aRecyclable) const;
  void CalcLengths(int32_t aSheetIdx, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted, int64_t& aRecyclable) const;
  void CalcLengths(int64_t& aTotal, int64_t& aUsed, int64_t& aWasted, int64_t& aRecyclable) const;
  void GetCutsInfo(TUsedSheet& aUsedSheet, int32_t& aCount, Extended& aLength) const;
  void GetCutsInfo(int32_t aSheetIdx, int32_t& aCount, Extended& aLength) const;
  void GetCutsInfo(const std::shared_ptr<IMaterial>& aMaterial, int32_t& aCount, Extended& aLength) const;
  void GetCutsInfo(int32_t& aCount, Extended& aLength, TMaterialKinds aMaterialKinds) const;
  void GetBandInfo(const TUsedSheet& aUsedSheet, const std::shared_ptr<IBand>& aBand, int32_t& aCount,
                   Extended& aLength) const;
  void GetBandInfo(const std::shared_ptr<IBand>& aBand, int32_t& aCount, Extended& aLength) const;

  // Events.
  vm::TVmMulticastEvent<TOnTaskProgress>& OnProgress() { return theOnProgress; }
  vm::TVmMulticastEvent<TOnFoundBetter>& OnFoundBetter() { return theOnFoundBetter; }
  vm::TVmMulticastEvent<TOnSheetDeleted>& OnSheetDeleted() { return theOnSheetDeleted; }
  vm::TVmMulticastEvent<TOnSheetComplete>& OnSheetComplete() { return theOnSheetComplete; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnNewSheet() { return theOnNewSheet; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnStart() { return theOnStart; }
  vm::TVmMulticastEvent<TOnTaskFinish>& OnFinish() { return theOnFinish; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnDestroy() { return theOnDestroy; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnActivate() { return theOnActivate; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnDeactivate() { return theOnDeactivate; }
  vm::TVmMulticastEvent<TOnIndexChange>& OnIndexChange() { return theOnIndexChange; }
  vm::TVmMulticastEvent<TOnStateChange>& OnStateChange() { return theOnStateChange; }
  vm::TVmMulticastEvent<vm::TNotifyEvent>& OnFilterSheets() { return theOnFilterSheets; }

  // Properties.
  ITaskJob* Job() const { return theJob; }
  TTryConfig& TryConfig() { return *theTryConfig; }
  const TTryConfig& TryConfig() const { return *theTryConfig; }
  int32_t Index() const { return theIndex; }
  void SetIndex(int32_t aValue);
  int32_t Number() const { return theNumber; }
  void SetNumber(int32_t aValue) { theNumber = aValue; }
  int32_t Depth() const { return theDepth; }
  int32_t TryNo() const { return theTryNo; }
  void SetTryNo(int32_t aValue) { theTryNo = aValue; }
  int32_t TotalTries() const { return theTotalTries; }
  void SetTotalTries(int32_t aValue) { theTotalTries = aValue; }
  float Note() const { return theNote; }
  void SetNote(float aValue) { theNote = aValue; }
  TDateTime StartTime() const { return theStartTime; }
  TDateTime EndTime() const { return theEndTime; }
  TDateTime SheetStartTime() const { return theSheetStartTime; }
  TUsedSheets& UsedSheets() { return *theUsedSheets; }
  const TUsedSheets& UsedSheets() const { return *theUsedSheets; }
  std::map<int64_t, std::unique_ptr<TUsedSheet>>& LastUsedSheetVariants() { return theLastUsedSheetVariants; }
  TWeightModifiers& WeightModifiers() { return theWeightModifiers; }
  const TWeightModifiers& WeightModifiers() const { return theWeightModifiers; }
  bool AllowAdaptiveSheetOrderChange() const { return theAllowAdaptiveSheetOrderChange; }
  void SetAllowAdaptiveSheetOrderChange(bool aValue) { theAllowAdaptiveSheetOrderChange = aValue; }
  std::vector<int64_t>& StartSheets() { return theStartSheets; }
  const std::vector<int64_t>& StartSheets() const { return theStartSheets; }
  TQvPieceConfigList& StartFormats() { return theStartFormats; }
  const TQvPieceConfigList& StartFormats() const { return theStartFormats; }
  const std::vector<int64_t>& FreeSheets() const { return theFreeSheets; }
  const TQvPieceConfigList& FreeFormats() const { return theFreeFormats; }
  const TQvAlgorithmPieces& SearchPieces() const { return theSearchPieces; }
  const TQvPieceGroups& Groups() const { return theGroups; }
  int32_t StackSize() const { return theStackSize; }
  // What is left of kStackBudget.
  Extended StackBudget() const { return theStackBudget; }
  bool BreakSignaled() const { return theBreakSignaled; }
  TTaskState State() const { return theState; }
  bool Paused() const { return theSuspended; }
  float SheetProgress() const { return theSheetProgress; }
  const std::string& ConfigHash() const { return theConfigHash; }
  int64_t ActualSheetId() const { return theActualSheetId; }
  TUsedSheet* ActualSheet() const { return theActualSheet; }
  TQvTaskWorker* Worker() const { return theWorker; }
  // The message of the last search that failed, empty when none did.
  const std::string& LastError() const { return theLastError; }
  // The stores of the pieces left open and the stock left over (restored tasks).
  const std::shared_ptr<ISheets>& RestSheets() const { return theRestSheets; }
  const std::shared_ptr<IFormats>& RestFormats() const { return theRestFormats; }
  // The detached stores; raise while the task has not finished.
  std::shared_ptr<ISheets> GetSheets() const;
  std::shared_ptr<IFormats> GetFormats() const;
  void SetDetachedStores(std::shared_ptr<ISheets> aSheets, std::shared_ptr<IFormats> aFormats);

  // The task record of the project file's job list (uTaskRecord.cpp). Save writes
  // version 52, whose piece and sheet ids are 32-bit (read back sign-extended),
  // whenever every id it holds fits in 32 bits, so that readers of version 52 take
  // the file; only a record holding an id beyond that is written as version 53,
  // with 64-bit ids. Versions 20-53 read. Load resolves the used sheets and the
  // remaining pieces and sheets through the maps from file id to the caller's
  // entities; its result is that of the used-sheet list, and a true result
  // finishes the task.
  static constexpr uint16_t kRecordVersion = 52;
  static constexpr uint16_t kWideIdRecordVersion = 53;
  bool Save(vm::TVmBinaryStream& aStream);
  bool Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap, const TFileIdMap<IFormat>& aFormatMap,
            const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
            const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject);
  // Reads a bare used-sheet list (job records of versions 6-12); true finishes the task.
  bool LoadUsedSheets(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                      const TFileIdMap<IFormat>& aFormatMap);
  // Rebinds the used sheets to the pieces and sheets of the maps (by current id).
  void RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap);
  // Gives the task sheet and piece stores of its own: standalone copies of what the
  // used sheets use (quantities count the uses) plus the remaining pieces and sheets
  // with quantity 0, sorted by id. A copy of an entity that had only a temporary
  // (negative) id gets a permanent one from its store, so it can be saved.
  void DetachFormatsAndSheets();
  // Computes each used sheet's cuts when it has none, then empties them and the page cuts.
  void ResetCuts();
  bool IsFiltered() const;
  void Filter(Extended aMaxWaste, bool aIncludeRecyclableWaste);
  void ClearFilter();
  // Gives the remaining pieces and sheets the ids in aIdMap (old id to new id);
  // ids the map does not hold stay.
  void RemapRestIds(const std::unordered_map<int64_t, int64_t>& aFormatIds,
                    const std::unordered_map<int64_t, int64_t>& aSheetIds);

  bool Active() const;
  uint64_t CombinationCount() const { return theCumulativeCombinationCount + theCurrentCombinationCount; }
  float Progress() const;

 private:
  void Init(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig, const std::vector<int64_t>* aStartSheets,
            const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers);
  void SetState(TTaskState aValue);
  void StartSheetCycle(bool aAllowRepeat);
  bool StartNextSheet(bool aAllowRepeat);
  void FilterFreeSheets();
  void RebuildFreeSheets();
  // The free stock has run out while pieces are open: each stock item whose copies
  // were all laid out is offered again, up to what the job allows of it. Whether free
  // stock is left.
  bool OfferMoreStock();
  // Whether the pieces hold more than one effective priority.
  static bool HasSeveralPriorities(const TQvAlgorithmPieces& aPieces);
  // Whether the pieces of aSheet's material still to place cover more than aSheet and
  // the free stock of that material together (each piece and stock item with one kerf
  // more at its far edges; lengths alone on bars): then the stock cannot hold them all.
  bool StockRunsShort(const ISheet& aSheet);
  // What the free stock of aMaterial offers, added to aStart; and the area its open
  // pieces take (as StockRunsShort measures them).
  Extended FreeStockOffer(const IMaterialPtr& aMaterial, Extended aStart);
  Extended OpenAreaOf(const IMaterialPtr& aMaterial);
  // Whether the layout just found, of a search of pieces of several priorities made
  // without them, leaves search pieces while the stock left cannot hold the open pieces
  // of its material: then the stock item is searched again with priorities.
  bool NeedsPriorityRetry();
  // The order of priorities over the plan (uTaskAudit.cpp): every layout of a material
  // with open pieces is checked, and repaired where it would hold an open piece with its
  // pieces of that piece's priority or higher; the pieces it then no longer holds are
  // open again. Repeats until a round finds nothing, within kAuditSeconds and
  // kAuditMaxRepairs repairs. Whether any layout changed.
  bool AuditPriorities();
  static constexpr double kAuditSeconds = 0.5;
  // The same check of the stock item (or stack) just laid out, when the open pieces of its
  // material cover more than the free stock left (the stock left cannot hold them all).
  void AuditLaidStockItem();
  static constexpr int32_t kAuditMaxRepairs = 10000;
  // The layouts that are checked as one: a sheet, or a full stack of identical sheets
  // (Partial: its material allows a lower stack).
  struct TAuditUnit {
    int32_t First = 0;
    int32_t Sheets = 1;
    bool Partial = false;
  };
  std::vector<TAuditUnit> AuditUnits() const;
  // Repairs aUnit where it breaches the order of priorities; with aFillRests (over the
  // finished plan) also lays the open pieces that its layout's rests hold into them, of
  // any priority, its pieces kept where they lie, within the deadline.
  bool RepairUnit(const TAuditUnit& aUnit, bool aFillRests = false);
  // Whether a rest of aLayout is as large as an open piece of its material, by size alone
  // (the fills decide whether it holds the piece).
  bool RestHoldsAPieceLeft(const TUsedSheet& aLayout);
  // The time a repair's fills and division end by while a check runs (0: their own
  // short time): the run's deadline, once its limit has struck.
  TDateTime theAuditDeadline = 0;
  struct TAuditDeadline {
    TAuditDeadline(TTask& aTask, TDateTime aDeadline) : Task(aTask) { Task.theAuditDeadline = aDeadline; }
    ~TAuditDeadline() { Task.theAuditDeadline = 0; }
    TAuditDeadline(const TAuditDeadline&) = delete;
    TAuditDeadline& operator=(const TAuditDeadline&) = delete;
    TTask& Task;
  };
  // Open pieces given back (a layout repaired no longer holds them).
  void ReturnFree(int64_t aId, int32_t aCount);
  // How a piece is offered to a stock item: its turn, and the transformations its grain
  // and material allow; false when its grain lets it lie on the stock item in no way.
  struct TOfferedWays {
    uint16_t Rotation = 0;
    uint16_t Step = 900;
    TAllowedTransformations Transformations;
  };
  // aRotation: its turn as its entry gives it.
  static bool PieceOffered(const IFormat& aFormat, const ISheet& aSheet, uint16_t aRotation, TOfferedWays& aWays);
  std::map<TAlgorithmType, std::unique_ptr<TQvAlgorithm>> theAuditAlgorithms;
  bool PrepareStack(const ISheet& aSheet);
  void ApplyStack(int32_t aStackSize);
  bool ReviewStack();
  void RestoreStackCandidate();
  void SearchStockItemAgain();
  // The pieces of a layout by id with their counts, in the order first placed, and how
  // many times the open pieces hold them all (0 for a layout without pieces).
  using TPlacements = std::vector<std::pair<int64_t, int32_t>>;
  static TPlacements PlacementsOf(const TUsedSheet& aUsedSheet);
  int64_t OpenCopies(const TPlacements& aPlacements) const;
  void KeepNextToIdentical();
  void CompleteStack();
  // After a search: its layout is kept, or (none, and the search did not fail) the stock
  // item is searched again greedily unless that search was greedy already.
  void CompleteSheet(bool aSearchFailed);
  void FinishTask();
  // The plan is complete (no stock or no piece left): its priorities are checked, and
  // where the check moved pieces and stock is left, the task goes on laying stock out;
  // else it finishes.
  void EndOfPlan();
  void StopCurrentSheet();
  void DropSheetId(int64_t aSheetId);
  void CheckStockBookkeeping() const;
  TUsedSheet* InsertCopyAfter(const TUsedSheet& aSource, int32_t aIndex);
  // RemovePlacedFromFree for a layout kept at a stop: takes only pieces still open.
  void TakePlacedFromFree(const TUsedSheet& aUsedSheet);
  void RemovePlacedFromFree(const TUsedSheet& aUsedSheet);
  // The open pieces of one id, and taking some of them, through theFreeById; what is
  // known of the open pieces goes whenever theFreeFormats is replaced or emptied.
  void ForgetOpenPieces();
  void IndexFreeFormats();
  int32_t FreeCountOf(int64_t aId) const;
  void TakeFree(int64_t aId, int32_t aCount);
  int64_t ElapsedMs(vm::TDateTime aSince) const;
  static TDateTime ClockNow();
  // The worker's finish handler; it runs on the worker thread and may outlive the task.
  static void WorkerFinished(TQvTaskWorker* aWorker);
  ISheets& SourceSheets() const;
  IFormats& SourceFormats() const;
  std::shared_ptr<ISheet> FindSheet(int64_t aId) const;
  std::shared_ptr<IFormat> FindFormat(int64_t aId) const;

  ITaskJob* theJob = nullptr;
  std::unique_ptr<TTryConfig> theTryConfig;
  bool theHaste = false;            // set by FinishInHaste
  bool theGreedySearch = false;     // the current search ends at its first layout
  bool theGreedyRetry = false;      // the next search is a greedy one of the same stock item
  bool thePriorityRetry = false;    // the next search of the same stock item goes by priority
  bool theSearchByPriority = false; // the current search's pieces carry their priorities
  bool theRowsRetry = false;        // the next search lays the same sheet out in rows only
  bool theRowsSearch = false;       // the current search lays its sheet out in rows only
  std::unordered_set<int64_t> theRowsStock;  // in haste: stock items laid out in rows only
  std::unique_ptr<TTryConfig> theGreedyConfig;  // made on first need, never replaced
  // (piece id, record index) of every record of theFreeFormats, sorted; built by Start.
  std::vector<std::pair<int64_t, int32_t>> theFreeById;
  // What the stock filter and the stock measure learn of the open pieces, kept while
  // theFreeFormats keeps its records (IndexFreeFormats forgets it). Open pieces only get
  // fewer, so the first record that fits a stock item stays the first until it is used up:
  // each stock item's search goes on from there, and the open area of each material is
  // kept up to date by TakeFree. The work per stock item so grows with the pieces taken,
  // not with the pieces left.
  struct TOpenPiece {  // per piece id
    bool Found = false;  // the store knows the piece
    bool Board = false;
    int64_t MaterialId = -1;
    TPieceOrnaments Grains;
    int32_t Priority = 0;  // effective
    bool Known[2] = {false, false};
    TPieceSize Size[2];  // unturned, turned; worked out when first needed
  };
  struct TStockFit {  // per stock id
    bool Found = false;  // the store knows the stock item
    int64_t MaterialId = -1;
    TStockRoom Room;  // inside its edging
    TPieceOrnament Grain = oNone;
    int32_t Next = 0;  // the first record of theFreeFormats that may still fit it
  };
  TOpenPiece& OpenPiece(int64_t aId);
  const TPieceSize& OpenPieceSize(int64_t aId, TOpenPiece& aPiece, bool aTurned);
  TStockFit& StockFit(int64_t aId);  // throws on a stock item of unknown structure
  // Whether an open piece lies on the stock item inside its edging, as its grain allows.
  bool PieceFitsStock(const TStockFit& aFit, int64_t aPieceId, TOpenPiece& aPiece);
  // The highest effective priority of the open pieces of a material, worked out once;
  // pieces only get fewer, so it stays a bound.
  int32_t TopPriority(int64_t aMaterialId);
  std::unordered_map<int64_t, int32_t> theTopPriority;  // by material id
  Extended AreaTaken(const IFormat& aFormat) const;
  std::unordered_map<int64_t, TOpenPiece> theOpenPieces;
  std::unordered_map<int64_t, TStockFit> theStockFits;
  std::unordered_map<int64_t, int32_t> theFirstOpen;  // by material id: see StartNextSheet
  std::unordered_map<int64_t, Extended> theOpenArea;  // by material id, once StockRunsShort asked
  bool theOpenAreaKnown = false;
  TQvTaskWorker* theWorker = nullptr;
  int32_t theIndex = -1;
  int32_t theNumber = 0;
  int32_t theDepth = 0;
  int32_t theTryNo = 0;
  int32_t theTotalTries = 0;

  vm::TVmMulticastEvent<TOnTaskProgress> theOnProgress;
  vm::TVmMulticastEvent<TOnFoundBetter> theOnFoundBetter;
  vm::TVmMulticastEvent<TOnSheetDeleted> theOnSheetDeleted;
  vm::TVmMulticastEvent<TOnSheetComplete> theOnSheetComplete;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnNewSheet;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnStart;
  vm::TVmMulticastEvent<TOnTaskFinish> theOnFinish;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnDestroy;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnActivate;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnDeactivate;
  vm::TVmMulticastEvent<TOnIndexChange> theOnIndexChange;
  vm::TVmMulticastEvent<TOnStateChange> theOnStateChange;
  vm::TVmMulticastEvent<vm::TNotifyEvent> theOnFilterSheets;

  std::shared_ptr<ISheets> theSheets;    // detached
  std::shared_ptr<IFormats> theFormats;  // detached
  std::shared_ptr<ISheets> theRestSheets;
  std::shared_ptr<IFormats> theRestFormats;
  std::shared_ptr<ISheets> theSourceSheets;
  std::shared_ptr<IFormats> theSourceFormats;
  std::unique_ptr<TUsedSheets> theUsedSheets;
  std::map<int64_t, std::unique_ptr<TUsedSheet>> theLastUsedSheetVariants;
  float theNote = -1;
  TDateTime theStartTime = 0, theEndTime = 0, theSheetStartTime = 0;
  TDateTime theStartStamp = 0, theSheetStartStamp = 0;  // by the task clock
  int64_t theActualSheetId = -1;
  TUsedSheet* theActualSheet = nullptr;
  TWeightModifiers theWeightModifiers;
  bool theAllowAdaptiveSheetOrderChange = true;
  std::vector<int64_t> theStartSheets;
  TQvPieceConfigList theStartFormats;
  int32_t theStackSize = 0;
  // Stacks: what is left of kStackBudget; per stock item, the fill of its layout
  // searched on its own and the smallest stack size refused; a stack layout set aside
  // while its stock item is searched on its own, with its size.
  Extended theStackBudget = kStackBudget;
  std::unordered_map<int64_t, Extended> theSingleFill;
  std::unordered_map<int64_t, int32_t> theRefusedStack;
  std::unique_ptr<TUsedSheet> theStackCandidate;
  // In haste: whether the current search is one of a few layouts, its profile, the start
  // of the haste, and the used sheets (by id) whose pieces are no longer all open, which
  // the layout repeat passes over.
  bool theHasteSearch = false;
  std::unique_ptr<TTryConfig> theHasteSearchConfig;
  TDateTime theHasteStamp = 0;
  // Whether the haste is still young (see FinishInHaste).
  bool HasteIsYoung() const;
  // How long the current greedy search of the haste (or its row layout) may run without
  // a layout: its share of the time left when it started, within its bound.
  double GreedySeconds() const;
  double theSheetSecondsLeft = 1e9;  // SecondsLeft() when the current search started
  bool theSheetIsBar = false;        // the current search lays out a bar
  // The deadline by the task clock (0: none).
  TDateTime theDeadline = 0;
  TDateTime theLayoutDeadline = 0;  // the stock is laid out by then (kLayoutShare)
  // Set when the clock stops the current greedy search of the haste.
  bool theGreedyOutOfTime = false;
  std::vector<int64_t> theStockGivenUpForTime;
  std::unordered_set<int64_t> theMaterialsShortByPriority;
  std::unordered_set<int32_t> theSpentLayouts;
  int32_t theCandidateStackSize = 0;
  TQvAlgorithmPieces theSearchPieces;
  TQvPieceGroups theGroups;
  std::vector<int64_t> theFreeSheets;
  TQvPieceConfigList theFreeFormats;
  bool theFinishASAP = false;
  bool theBreakSignaled = false;
  bool theOutranked = false;
  TTaskState theState = tsWaiting;
  bool theSuspended = false;
  uint64_t theCumulativeCombinationCount = 0;
  uint64_t theCurrentCombinationCount = 0;
  float theSheetProgress = 0;
  std::string theConfigHash;
  std::string theLastError;
};

}  // namespace qv
