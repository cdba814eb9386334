#include "uTask.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "EngineClock.h"
#include "uDmCommonBase.h"
#include "uFormats.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvDomainServices.h"
#include "uQvTaskWorker.h"
#include "uSettingsBase.h"
#include "uSheets.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmLog.h"
#include "uVmSHA1.h"

namespace qv {

namespace {

std::mutex gClockLock;
std::shared_ptr<TEngineClock> gClock;

std::shared_ptr<TEngineClock> TaskClock() {
  std::lock_guard<std::mutex> lock(gClockLock);
  return gClock ? gClock : TEngineClock::System();
}

bool TaskClockIsSystem() {
  std::lock_guard<std::mutex> lock(gClockLock);
  return !gClock;
}

}  // namespace

int64_t ITaskJob::StockCopiesAllowed(const ISheet& aSheet) const {
  return std::max<int64_t>(0, aSheet.GetAvailableQuantity());
}

void TTask::WorkerFinished(TQvTaskWorker*) {
  if (TdmCommonBase* module = dmCommon()) module->ForceTaskWorkersUpdate();
}

void TTask::SetClock(std::shared_ptr<TEngineClock> aClock) {
  std::lock_guard<std::mutex> lock(gClockLock);
  gClock = std::move(aClock);
}

// Construction and copying.

TTask::TTask(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig, const std::vector<int64_t>* aStartSheets,
             const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers) {
  Init(aDepth, aJob, aTryConfig, aStartSheets, aStartFormats, aWeightModifiers);
}

TTask::TTask(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig, const TUsedSheets& aUsedSheets,
             const std::vector<int64_t>* aStartSheets, const TQvPieceConfigList* aStartFormats,
             const TWeightModifiers* aWeightModifiers, bool aFinished) {
  Init(aDepth, aJob, aTryConfig, aStartSheets, aStartFormats, aWeightModifiers);
  theUsedSheets->Assign(aUsedSheets);
  if (aFinished) SetState(tsFinished);
}

void TTask::Init(int32_t aDepth, ITaskJob* aJob, const TTryConfig& aTryConfig,
                 const std::vector<int64_t>* aStartSheets, const TQvPieceConfigList* aStartFormats,
                 const TWeightModifiers* aWeightModifiers) {
  theDepth = aDepth;
  theJob = aJob;
  theRestSheets = TSheetsMemory::Create();
  theRestFormats = TFormatsMemory::Create();
  theTryConfig = std::make_unique<TTryConfig>(aTryConfig);
  theUsedSheets = std::make_unique<TUsedSheets>();
  if (aWeightModifiers) theWeightModifiers = *aWeightModifiers;
  if (aStartSheets) theStartSheets = *aStartSheets;
  if (aStartFormats) theStartFormats.Assign(*aStartFormats);
  CalcConfigHash();
}

std::unique_ptr<TTask> TTask::Copy(int32_t aDepth, ITaskJob* aJob, const TTask& aOther,
                                   const std::vector<int64_t>* aStartSheets,
                                   const TQvPieceConfigList* aStartFormats,
                                   const TWeightModifiers* aWeightModifiers) {
  auto task = std::make_unique<TTask>(aDepth, aJob, *aOther.theTryConfig, nullptr, nullptr, nullptr);
  task->Assign(aOther);
  if (aStartSheets) task->theStartSheets = *aStartSheets;
  if (aStartFormats) task->theStartFormats.Assign(*aStartFormats);
  if (aWeightModifiers) task->theWeightModifiers = *aWeightModifiers;
  task->CalcConfigHash();
  return task;
}

void TTask::Assign(const TTask& aOther) {
  if (this == &aOther) return;
  theTryConfig->Assign(*aOther.theTryConfig);
  theUsedSheets->Assign(*aOther.theUsedSheets);
  theLastUsedSheetVariants.clear();
  theNote = aOther.theNote;
  theState = aOther.theState;
  for (int32_t i = 0; i < aOther.theRestFormats->GetCount(); ++i)
    theRestFormats->Add(aOther.theRestFormats->GetItem(i));
  for (int32_t i = 0; i < aOther.theRestSheets->GetCount(); ++i) theRestSheets->Add(aOther.theRestSheets->GetItem(i));
  theCumulativeCombinationCount = aOther.theCumulativeCombinationCount;
  theCurrentCombinationCount = aOther.theCurrentCombinationCount;
  theTotalTries = aOther.theTotalTries;
  theSearchPieces.Assign(aOther.theSearchPieces);
  theGroups.Clear();
  theGroups.Prepare(nullptr, nullptr);
  theStartSheets = aOther.theStartSheets;
  theFreeSheets = aOther.theFreeSheets;
  theStartFormats.Assign(aOther.theStartFormats);
  theFreeFormats.Assign(aOther.theFreeFormats);
  IndexFreeFormats();
  theWeightModifiers = aOther.theWeightModifiers;
  theSourceSheets = aOther.theSourceSheets;
  theSourceFormats = aOther.theSourceFormats;
}

TTask::~TTask() {
  theOnDestroy.Invoke(this);
  theJob = nullptr;
  if (theWorker) {
    // Driven to an end it was not: the search reads this task's pieces, so it must be
    // over before they go.
    theWorker->Cancel();
    theWorker->Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (theWorker->State() == sWorking && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (theWorker->State() == sIdle) {
      ReleaseWorker(theWorker);
    } else if (theWorker->State() == sFinished) {
      theWorker->Done();
      int32_t count;
      float progress;
      uint64_t combinations;
      bool finished;
      theWorker->SafeGetStatus(count, progress, combinations, finished);
      TUsedSheet scratch(-1);
      while (theWorker->SafeCopySolution(scratch)) {
      }
      ReleaseWorker(theWorker);
    } else {
      vm::VmApp().Log().Error("A task went while its search was still running");
    }
    theWorker = nullptr;
  }
}

void TTask::SetStores(std::shared_ptr<ISheets> aSheets, std::shared_ptr<IFormats> aFormats) {
  theSourceSheets = std::move(aSheets);
  theSourceFormats = std::move(aFormats);
}

ISheets& TTask::SourceSheets() const {
  if (theSourceSheets) return *theSourceSheets;
  if (TdmCommonBase* module = dmCommon())
    if (module->Sheets()) return *module->Sheets();
  throw vm::Exception("No stock store for the task!");
}

IFormats& TTask::SourceFormats() const {
  if (theSourceFormats) return *theSourceFormats;
  if (TdmCommonBase* module = dmCommon())
    if (module->Formats()) return *module->Formats();
  throw vm::Exception("No piece store for the task!");
}

std::shared_ptr<ISheet> TTask::FindSheet(int64_t aId) const { return SourceSheets().Find(aId); }
std::shared_ptr<IFormat> TTask::FindFormat(int64_t aId) const { return SourceFormats().Find(aId); }

// Properties.

void TTask::SetIndex(int32_t aValue) {
  if (aValue == theIndex) return;
  const int32_t old = theIndex;
  theIndex = aValue;
  theOnIndexChange.Invoke(this, aValue, old);
}

void TTask::SetState(TTaskState aValue) {
  if (aValue == theState) return;
  const TTaskState old = theState;
  theState = aValue;
  theOnStateChange.Invoke(this, aValue, old);
}

bool TTask::Active() const { return theJob && theJob->GetActiveTask() == this; }

void TTask::Activate() {
  if (theJob) theJob->SetActiveTask(this);
}
void TTask::Activated() { theOnActivate.Invoke(this); }
void TTask::Deactivated() { theOnDeactivate.Invoke(this); }

std::shared_ptr<ISheets> TTask::GetSheets() const {
  if (theState != tsFinished) throw vm::Exception("Cannot get task sheets while it is not finished yet!");
  return theSheets;
}

std::shared_ptr<IFormats> TTask::GetFormats() const {
  if (theState != tsFinished) throw vm::Exception("Cannot get task formats while it is not finished yet!");
  return theFormats;
}

void TTask::SetDetachedStores(std::shared_ptr<ISheets> aSheets, std::shared_ptr<IFormats> aFormats) {
  theSheets = std::move(aSheets);
  theFormats = std::move(aFormats);
}

float TTask::Progress() const {
  if (theState == tsFinished) return 100;
  double pieces = 0, sheets = 0;
  const int32_t used = theUsedSheets->Count();
  if (theStartFormats.PieceCount() > 0 && used > 1) {
    int64_t placed = 0;
    for (int32_t i = 0; i < used - 1; ++i) placed += (*theUsedSheets)[i]->UsedFormats().Count();
    pieces = double(placed) / double(theStartFormats.PieceCount());
  }
  if (!theStartSheets.empty() && used > 1) sheets = double(used - 1) / double(theStartSheets.size());
  return static_cast<float>(std::clamp(std::max(pieces, sheets) * 100.0, 0.0, 100.0));
}

void TTask::CalcConfigHash() {
  std::string text = theTryConfig->GetKey();
  text += '|';
  for (size_t i = 0; i < theStartSheets.size(); ++i) {
    if (i) text += ';';
    text += std::to_string(theStartSheets[i]);
  }
  text += '|';
  for (int32_t i = 0; i < theStartFormats.Count(); ++i) {
    const TQvPieceConfig& c = *theStartFormats.GetItem(i);
    if (i) text += ';';
    // The six values as decimal numbers joined by ':'; built without Format, since a
    // genetic search hashes every new task.
    text += std::to_string(c.Id);
    text += ':';
    text += std::to_string(c.Count);
    text += ':';
    text += std::to_string(int32_t(c.Rotation));
    text += ':';
    text += c.Mirrored ? '1' : '0';
    text += ':';
    text += std::to_string(c.Weight);
    text += ':';
    text += std::to_string(c.Order);
  }
  text += '|';
  bool first = true;
  for (const auto& [id, factor] : theWeightModifiers) {
    if (!first) text += ';';
    first = false;
    text += std::to_string(id) + "=" + vm::FloatToStr(factor);
  }
  vm::TVmSHA1 sha;
  std::string hash;
  // The hash is over the text's UTF-16LE bytes. The text is plain ASCII as a rule (numbers
  // and separators): those bytes are then each character followed by a zero byte.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool hashed;
  if (ascii) {
    std::string utf16(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) utf16[2 * i] = text[i];
    hashed = sha.HashAnsiString(utf16, hash);
  } else {
    hashed = sha.HashString(std::string_view(text), hash);
  }
  if (!hashed) throw vm::Exception("Cannot hash the task's settings!");
  theConfigHash = hash;
}

void TTask::CheckQuantities(const std::vector<int64_t>& aStartSheets, const TQvPieceConfigList& aStartFormats) {
  if (static_cast<int64_t>(aStartSheets.size()) > kMaxPhysicalItems) {
    std::unordered_map<int64_t, int64_t> copies;
    int64_t worst = 0, worstId = 0;
    for (const int64_t id : aStartSheets)
      if (++copies[id] > worst) {
        worst = copies[id];
        worstId = id;
      }
    throw vm::Exception(vm::Format("Too many stock items for one task: %d in all, %d of them of stock item %d "
                                   "(at most %d)",
                                   int64_t(aStartSheets.size()), worst, worstId, kMaxPhysicalItems));
  }
  int64_t total = 0, worst = 0, worstId = 0;
  for (int32_t i = 0; i < aStartFormats.Count(); ++i) {
    const TQvPieceConfig& c = *aStartFormats.GetItem(i);
    if (c.Count <= 0) continue;
    total += c.Count;
    if (c.Count > worst) {
      worst = c.Count;
      worstId = c.Id;
    }
  }
  if (total > kMaxPhysicalItems)
    throw vm::Exception(vm::Format("Too many pieces for one task: %d in all, %d of them of piece %d (at most %d)",
                                   total, worst, worstId, kMaxPhysicalItems));
}

// Run control.

TDateTime TTask::ClockNow() { return TaskClock()->Now(); }

int64_t TTask::ElapsedMs(vm::TDateTime aSince) const {
  return vm::Round((ClockNow() - aSince) * 86400000.0L);
}

void TTask::Start() {
  CheckQuantities(theStartSheets, theStartFormats);
  theFreeFormats.Assign(theStartFormats);
  theFreeFormats.SortByOrder();
  IndexFreeFormats();
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    const TUsedFormats& placed = (*theUsedSheets)[i]->UsedFormats();
    for (int32_t j = 0; j < placed.Count(); ++j) {
      const IFormatPtr& f = placed.GetItem(j)->theFormat;
      if (f && FreeCountOf(f->GetId()) > 0) TakeFree(f->GetId(), 1);
    }
  }
  theHaste = theGreedySearch = theGreedyRetry = theHasteSearch = theGreedyOutOfTime = false;
  theRowsRetry = theRowsSearch = false;
  theDeadline = 0;
  theLayoutDeadline = 0;
  theSheetSecondsLeft = 1e9;
  theRowsStock.clear();
  theStockGivenUpForTime.clear();
  theMaterialsShortByPriority.clear();
  theSpentLayouts.clear();
  RebuildFreeSheets();
  theActualSheet = nullptr;
  theStartTime = NowAsDateTime();
  theStartStamp = ClockNow();
  SetState(tsWorking);
  theBreakSignaled = false;
  theOutranked = false;
  theFinishASAP = false;
  theOnStart.Invoke(this);
  StartSheetCycle(true);
}

void TTask::StartSheetCycle(bool aAllowRepeat) {
  bool allowRepeat = aAllowRepeat;
  while (!StartNextSheet(allowRepeat)) allowRepeat = false;
}

void TTask::Update() {
  if (theFinishASAP) {
    theFinishASAP = false;
    EndOfPlan();
    return;
  }
  if (!theWorker) return;
  if (!theSuspended && theWorker->IsSuspended()) theWorker->Resume();

  int32_t count = 0;
  float sheetProgress = 0;
  uint64_t combinations = 0;
  bool finished = false;
  theWorker->SafeGetStatus(count, sheetProgress, combinations, finished);
  theCurrentCombinationCount = combinations;

  bool copied = false;
  for (int32_t n = 0; n < count; ++n) {
    if (!theActualSheet) {
      TUsedSheet* added = theUsedSheets->Add(-1);
      if (!theWorker->SafeCopySolution(*added)) {
        theUsedSheets->Remove(added);
        break;
      }
      theActualSheet = added;
      theOnNewSheet.Invoke(this);
    } else if (!theWorker->SafeCopySolution(*theActualSheet)) {
      break;
    }
    theGroups.Ungroup(*theActualSheet);
    KeepNextToIdentical();
    copied = true;
  }

  if (copied) {
    theOnFoundBetter.Invoke(this, int64_t(theActualSheet->Id()));
    if (!finished && theTryConfig->GetMinWastePercentOn() && theTryConfig->GetMinWastePercent() > 0 &&
        theActualSheet->Sheet()) {
      const int64_t field = theActualSheet->Sheet()->GetField();
      if (field > 0) {
        const float waste = static_cast<float>(100.0L * Extended(theActualSheet->Waste().GetField()) / Extended(field));
        if (waste <= static_cast<float>(theTryConfig->GetMinWastePercent())) StopCurrentSheet();
      }
    }
  }

  if (sheetProgress != theSheetProgress) {
    theSheetProgress = sheetProgress;
    theOnProgress.Invoke(this, Progress(), theSheetProgress);
  }

  // A worker ended under the task (the pool was shut down) counts as a failed search.
  const bool ended = !finished && theWorker->State() == sDead;
  if (finished || ended) {
    theCumulativeCombinationCount += theCurrentCombinationCount;
    theCurrentCombinationCount = 0;
    theSheetProgress = 0;
    const bool failed = ended || theWorker->Failed();
    if (ended) {
      theLastError = "The search was ended before it finished";
      theWorker = nullptr;
    } else {
      if (failed) theLastError = theWorker->ErrorMessage();
      theWorker->Done();
    }
    if (failed && theActualSheet) {
      // A search that broke down leaves no layout for its stock item.
      const int64_t id = theActualSheet->Id();
      theUsedSheets->Remove(theActualSheet);
      theSpentLayouts.clear();  // the id may be given again
      theActualSheet = nullptr;
      theOnSheetDeleted.Invoke(this, id);
    }
    CompleteSheet(failed);
  }
}

// The current layout goes next to an identical earlier one, so that equal layouts stay
// together.
void TTask::KeepNextToIdentical() {
  int32_t actualIndex = -1;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i)
    if ((*theUsedSheets)[i] == theActualSheet) actualIndex = i;
  for (int32_t i = 0; i < actualIndex; ++i) {
    if ((*theUsedSheets)[i]->Compare(*theActualSheet)) {
      if (actualIndex != i + 1) theUsedSheets->Move(actualIndex, i + 1);
      break;
    }
  }
}

void TTask::StopCurrentSheet() {
  if (theSuspended) Resume();
  if (theWorker) theWorker->Cancel();
}

void TTask::Stop() {
  if (theState == tsFinished) return;
  theBreakSignaled = true;
  if (theSuspended) Resume();
  if (theWorker)
    theWorker->Cancel();
  else
    FinishTask();
}

void TTask::StopOutranked() {
  if (theState == tsFinished) return;
  theOutranked = true;
  Stop();
}

void TTask::Pause() {
  if (theState != tsWorking || theSuspended) return;
  if (theWorker) theWorker->Pause();
  theSuspended = true;
}

void TTask::Resume() {
  if (theState != tsWorking || !theSuspended) return;
  theSuspended = false;
  if (theWorker) theWorker->Resume();
}

void TTask::CheckTimeLimits() {
  if (theState != tsWorking) return;
  // Seconds as the job counts them (no rounding): a task never starts before its run,
  // so the run's limit, which lets the tasks finish in haste, always comes first.
  if (!theHaste && theTryConfig->GetMaxTimeOn() && theTryConfig->GetMaxTime() > 0 &&
      (ClockNow() - theStartStamp) * 86400.0 >= theTryConfig->GetMaxTime()) {
    Stop();
    return;
  }
  // The haste searches while it is young; a search still running when it grows old ends
  // with its best layout (a stock item left without one gets a greedy search).
  if (theHasteSearch && !HasteIsYoung()) {
    StopCurrentSheet();
    return;
  }
  // A greedy search of the haste (counted from its start, or from the haste's for one
  // that began before) that still has no layout after its time is stopped: its sheet is
  // laid out in rows next, and a row layout that cannot be cut in its own time gives the
  // stock item up.
  if (theHaste && theGreedySearch && !theGreedyOutOfTime &&
      SearchSecondsSince(std::max(theSheetStartStamp, theHasteStamp)) >= GreedySeconds()) {
    theGreedyOutOfTime = true;
    StopCurrentSheet();
    return;
  }
  const TTryConfig& c = SearchConfig();
  if (c.GetMaxPaneTimeOn() && c.GetMaxPaneTime() > 0 &&
      ElapsedMs(theSheetStartStamp) >= int64_t(c.GetMaxPaneTime()) * 1000)
    StopCurrentSheet();
}

double TTask::SearchSecondsSince(TDateTime aFrom) const {
  const double wall = static_cast<double>((ClockNow() - aFrom) * 86400.0);
  if (!theWorker || !TaskClockIsSystem()) return wall;
  const double processor = theWorker->SearchCpuSeconds();
  return processor < 0 ? wall : std::min(wall, processor);
}

TTryConfig TTask::GreedyConfig(const TTryConfig& aTryConfig) {
  TTryConfig greedy(aTryConfig);
  greedy.SetMaxTimeOn(false);
  greedy.SetMaxPaneTimeOn(false);
  greedy.SetMaxCombs(kGreedyCombinations);
  greedy.SetMaxCombsOn(true);
  greedy.SetDynMethodSwitchOn(false);
  TOptimizationLevels levels = greedy.GetOptimizationLevels();
  levels.Include(olOnlyFastMethod);
  greedy.SetOptimizationLevels(levels);
  return greedy;
}

const TTryConfig& TTask::SearchConfig() const {
  if (theHasteSearch && theHasteSearchConfig) return *theHasteSearchConfig;
  if ((theHaste || theGreedySearch) && theGreedyConfig) return *theGreedyConfig;
  return *theTryConfig;
}

void TTask::SetDeadline(double aSecondsLeft) {
  const TDateTime now = ClockNow();
  const double seconds = std::max(0.0, aSecondsLeft);
  const TDateTime deadline = now + seconds / 86400.0;
  if (theDeadline == 0 || deadline < theDeadline) theDeadline = deadline;
  const TDateTime layouts = now + kLayoutShare * seconds / 86400.0;
  if (theLayoutDeadline == 0 || layouts < theLayoutDeadline) theLayoutDeadline = layouts;
}

double TTask::SecondsLeft() const {
  if (theLayoutDeadline == 0) return 1e9;
  return static_cast<double>((theLayoutDeadline - ClockNow()) * 86400.0);
}

bool TTask::HasteIsYoung() const {
  const double age = static_cast<double>((ClockNow() - theHasteStamp) * 86400.0);
  const double budget = theLayoutDeadline == 0 ? kHasteSearchSeconds
                                               : static_cast<double>((theLayoutDeadline - theHasteStamp) * 86400.0);
  return age < std::min(kHasteSearchSeconds, kYoungShare * budget);
}

double TTask::GreedySeconds() const {
  const double bound = theRowsSearch ? kRowLayoutSeconds : kGreedySearchSeconds;
  if (theLayoutDeadline == 0) return bound;
  // The time left when the search began, or when the haste began for one running then.
  const double left =
      static_cast<double>((theLayoutDeadline - std::max(theSheetStartStamp, theHasteStamp)) * 86400.0);
  // A row layout takes milliseconds, and so does the first layout of a bar: each keeps a
  // little time past the deadline, so that the stock items left after it are still laid
  // out.
  if (theRowsSearch) return bound;
  if (theSheetIsBar) return std::clamp(kGreedyShare * left, kRowsOnlySeconds, bound);
  return std::clamp(kGreedyShare * left, 0.0, bound);
}

void TTask::FinishInHaste(double aSecondsLeft) {
  if (theState != tsWorking || theBreakSignaled || theHaste) return;
  if (!theGreedyConfig) theGreedyConfig = std::make_unique<TTryConfig>(GreedyConfig(*theTryConfig));
  SetDeadline(aSecondsLeft);
  theHaste = true;
  theHasteStamp = ClockNow();
  if (theSuspended) Resume();
  // The search ends now: its best layout so far counts, and a stock item it leaves
  // without one is searched again greedily (CompleteSheet). A greedy search goes on.
  if (theWorker && theWorker->State() == sWorking && !theGreedySearch) StopCurrentSheet();
}

void TTask::ReplaceLastSheet(const TUsedSheet& aUsedSheet) {
  VM_ASSERT(theActualSheet != nullptr);
  theActualSheet->Assign(aUsedSheet);
  theActualSheetId = aUsedSheet.Sheet() ? aUsedSheet.Sheet()->GetId() : -1;
}

void TTask::TakePlacedFromFree(const TUsedSheet& aUsedSheet) {
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t j = 0; j < placed.Count(); ++j)
    if (const IFormatPtr& f = placed.GetItem(j)->theFormat)
      if (FreeCountOf(f->GetId()) > 0) TakeFree(f->GetId(), 1);
}

void TTask::RemovePlacedFromFree(const TUsedSheet& aUsedSheet) {
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t j = 0; j < placed.Count(); ++j)
    if (const IFormatPtr& f = placed.GetItem(j)->theFormat) TakeFree(f->GetId(), 1);
}

void TTask::ForgetOpenPieces() {
  theFreeById.clear();
  theOpenPieces.clear();
  theStockFits.clear();
  theFirstOpen.clear();
  theTopPriority.clear();
  theOpenArea.clear();
  theOpenAreaKnown = false;
}

void TTask::IndexFreeFormats() {
  ForgetOpenPieces();
  theFreeById.reserve(static_cast<size_t>(theFreeFormats.Count()));
  for (int32_t i = 0; i < theFreeFormats.Count(); ++i) theFreeById.emplace_back(theFreeFormats.GetItem(i)->Id, i);
  std::sort(theFreeById.begin(), theFreeById.end());
}

int32_t TTask::FreeCountOf(int64_t aId) const {
  int32_t n = 0;
  for (auto it = std::lower_bound(theFreeById.begin(), theFreeById.end(), std::make_pair(aId, INT32_MIN));
       it != theFreeById.end() && it->first == aId; ++it)
    n += theFreeFormats.GetItem(it->second)->Count;
  return n;
}

void TTask::TakeFree(int64_t aId, int32_t aCount) {
  // Checked first, so that a failed call leaves the list as it was; the records of
  // the id are taken from in list order.
  VM_ASSERT(FreeCountOf(aId) >= aCount);
  int32_t rest = aCount;
  for (auto it = std::lower_bound(theFreeById.begin(), theFreeById.end(), std::make_pair(aId, INT32_MIN));
       rest > 0 && it != theFreeById.end() && it->first == aId; ++it) {
    const int32_t take = std::min(rest, theFreeFormats.GetItem(it->second)->Count);
    theFreeFormats.DeleteAt(it->second, take);
    rest -= take;
  }
  if (theOpenAreaKnown && aCount > 0)
    if (const IFormatPtr format = FindFormat(aId); format && format->GetMaterial())
      theOpenArea[format->GetMaterial()->GetId()] -= Extended(aCount) * AreaTaken(*format);
}

void TTask::DropSheetId(int64_t aSheetId) {
  theFreeSheets.erase(std::remove(theFreeSheets.begin(), theFreeSheets.end(), aSheetId), theFreeSheets.end());
}

TTask::TPlacements TTask::PlacementsOf(const TUsedSheet& aUsedSheet) {
  TPlacements placements;
  std::unordered_map<int64_t, size_t> known;
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t j = 0; j < placed.Count(); ++j) {
    const IFormatPtr& f = placed.GetItem(j)->theFormat;
    if (!f) continue;
    const auto [it, added] = known.emplace(f->GetId(), placements.size());
    if (added)
      placements.emplace_back(f->GetId(), 1);
    else
      ++placements[it->second].second;
  }
  return placements;
}

int64_t TTask::OpenCopies(const TPlacements& aPlacements) const {
  int64_t copies = aPlacements.empty() ? 0 : INT64_MAX;
  for (const auto& [pieceId, count] : aPlacements) copies = std::min<int64_t>(copies, FreeCountOf(pieceId) / count);
  return copies;
}

void TTask::CompleteSheet(bool aSearchFailed) {
  const bool greedy = theGreedySearch;
  const bool outOfTime = theGreedyOutOfTime;
  const bool rows = theRowsSearch;
  theGreedySearch = false;
  theHasteSearch = false;
  theGreedyOutOfTime = false;
  theRowsSearch = false;
  // A search that left its stock item without a layout (cut short by a time limit
  // before its first, or out of its budget) is followed by a greedy search of the same
  // stock item, rather than dropping every copy of it while pieces that fit it are left.
  const bool retry = !theActualSheet && !greedy && !aSearchFailed && !theBreakSignaled;
  // A sheet whose greedy search of the haste the clock stopped is laid out in rows.
  bool rowsNext = !theActualSheet && greedy && outOfTime && !rows && !aSearchFailed && !theBreakSignaled;
  if (rowsNext) {
    const ISheetPtr sheet = FindSheet(theActualSheetId);
    rowsNext = sheet && sheet->GetMaterial() &&
               TdmCommonBase::GetAlgorithmType(*sheet->GetMaterial()) == atRectangles;
  }
  // A stack set aside while its stock item was searched on its own stands when that
  // search found no layout and none follows (a stop keeps it as a single sheet).
  bool reviewed = false;
  if (theStackCandidate && !theActualSheet && !retry && !rowsNext) {
    RestoreStackCandidate();
    reviewed = true;
  }
  if (theBreakSignaled) {
    // A layout the stop found complete stays in the plan: its pieces are no longer open,
    // or the plan's check of the priorities would lay them a second time and the plan
    // would name them left.
    if (theActualSheet && !reviewed) TakePlacedFromFree(*theActualSheet);
    theStackCandidate.reset();
    FinishTask();
    return;
  }
  if (theActualSheet && !reviewed && !rows && NeedsPriorityRetry()) {
    // The stock ran short after all: the layout makes way for one that puts the higher
    // priorities first.
    thePriorityRetry = true;
    SearchStockItemAgain();
    return;
  }
  if (theActualSheet) {
    if (!reviewed && !ReviewStack()) return;
    bool reject = false, rebuild = false;
    theOnSheetComplete.Invoke(this, theActualSheet, reject, rebuild);
    if (reject) {
      const int64_t id = theActualSheet->Id();
      theUsedSheets->Remove(theActualSheet);
      theSpentLayouts.clear();  // the id may be given again
      theActualSheetId = -1;
      theActualSheet = nullptr;
      if (rebuild) RebuildFreeSheets();
      theOnSheetDeleted.Invoke(this, id);
      StartSheetCycle(false);
      return;
    }
    theTryNo = 0;
    RemovePlacedFromFree(*theActualSheet);
    if (theFreeFormats.PieceCount() > 0 && (!theFreeSheets.empty() || OfferMoreStock())) {
      CompleteStack();
      AuditLaidStockItem();
      StartSheetCycle(true);
      return;
    }
  } else if (retry) {
    theFreeSheets.insert(theFreeSheets.begin(), theActualSheetId);
    theGreedyRetry = true;
  } else if (rowsNext) {
    theFreeSheets.insert(theFreeSheets.begin(), theActualSheetId);
    theRowsRetry = true;
    theRowsStock.insert(theActualSheetId);
  } else {
    if ((outOfTime || rows) && !aSearchFailed) theStockGivenUpForTime.push_back(theActualSheetId);
    DropSheetId(theActualSheetId);
  }
  if (!theFreeSheets.empty() || OfferMoreStock())
    StartSheetCycle(true);
  else
    EndOfPlan();
}

void TTask::EndOfPlan() {
  if (!theBreakSignaled && AuditPriorities() && theFreeFormats.PieceCount() > 0 &&
      (!theFreeSheets.empty() || OfferMoreStock())) {
    StartSheetCycle(true);
    return;
  }
  FinishTask();
}

void TTask::FinishTask() {
  // A plan stopped before its end keeps the order of priorities too.
  if (theBreakSignaled && !theOutranked) AuditPriorities();
  theHasteSearch = false;
  theSpentLayouts.clear();
  theFreeSheets.clear();
  theStackCandidate.reset();
  ForgetOpenPieces();
  theGreedyRetry = theGreedySearch = theGreedyOutOfTime = theRowsRetry = theRowsSearch = false;
  theRowsStock.clear();
  theSearchPieces.Clear();
  theGroups.Clear();
  if (theWorker) {
    ReleaseWorker(theWorker);
    theWorker = nullptr;
  }
  // The check's algorithms hold the memory of their searches: they go with the plan's end.
  theAuditAlgorithms.clear();
  theEndTime = NowAsDateTime();
  const TTaskState old = theState;
  SetState(tsFinished);
  theOnProgress.Invoke(this, 100.0f, 100.0f);
  theOnFinish.Invoke(this, old);
  theFreeFormats.Clear(true);
  theActualSheet = nullptr;
}

// Stock bookkeeping: the start sheets are never fewer than the free and used sheets.
void TTask::CheckStockBookkeeping() const {
  VM_ASSERT(theStartSheets.size() >= theFreeSheets.size() + static_cast<size_t>(theUsedSheets->Count()));
}

TUsedSheet* TTask::InsertCopyAfter(const TUsedSheet& aSource, int32_t aIndex) {
  TUsedSheet* copy = theUsedSheets->Insert(aIndex + 1, -1);
  copy->SetSheet(aSource.Sheet());
  copy->UsedFormats().Assign(aSource.UsedFormats());
  copy->Waste().Assign(aSource.Waste());
  copy->SetAlgorithmType(aSource.AlgorithmType());
  return copy;
}

// Worker pool.

void TTask::InitializeWorkerManager() { WorkerPool(); }
void TTask::FinalizeWorkerManager() { WorkerPool().Finalize(); }
TQvTaskWorker* TTask::AllocateWorker() { return WorkerPool().Allocate(); }
void TTask::ReleaseWorker(TQvTaskWorker* aWorker) { WorkerPool().Release(aWorker); }

}  // namespace qv

