/*
 * Runs one optimisation profile as a list of tasks. Start builds the start lists of sheets and
 * pieces and makes the first tasks. Later tasks come from the event handlers, which retry a layout
 * with another sheet order or other piece weights, and from the genetic search, which breeds a new
 * population once the last has finished. Tasks enter through AddTask and leave through
 * RemoveTaskAt, which keep subscriptions, state counts, indices and genetic individuals in step.
 * The job's own state follows from the counts of task states, and the totals of removed tasks keep
 * numbering, progress and the task limit steady while the list shrinks.
 */
#include "uJob.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "EngineClock.h"
#include "uDmCommonBase.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uJobs.h"
#include "uOptimization.h"
#include "uRects.h"
#include "uTaskNote.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmRandom.h"
#include "uVmUiProcess.h"

namespace qv {

namespace {

// Both material kinds, for the field and cut sums that make no difference between them.
const TMaterialKinds kAllKinds{mk1D, mk2D};

// Null also when there is no data module or it holds no sheet list, so the callers test the result
// before they use it.
ISheetPtr FindSheet(int64_t aId) {
  TdmCommonBase* dm = dmCommon();
  return dm && dm->Sheets() ? dm->Sheets()->Find(aId) : nullptr;
}

// The piece counterpart of FindSheet, with the same null cases; a caller that finds nothing falls
// back to a neutral value or skips the piece.
IFormatPtr FindFormat(int64_t aId) {
  TdmCommonBase* dm = dmCommon();
  return dm && dm->Formats() ? dm->Formats()->Find(aId) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TJob::TJob(const TTryConfig* aTryConfig, TOptimization* aOptimization, TJobs* aJobs)
    : theTryConfig(aTryConfig ? std::make_unique<TTryConfig>(*aTryConfig) : std::make_unique<TTryConfig>()),
      theOptimization(aOptimization),
      theJobs(aJobs) {
  // The pruning interval in Update is measured from here until Start sets it again.
  theLastTaskCleanupTs = Now();
}

TJob::~TJob() {
  // Raised before anything is torn down, so a handler still finds the tasks in the list.
  theOnDestroy.Invoke(this);
  // Tasks leave from the last to the first, each through the removal path.
  while (!theTasks.empty()) RemoveTaskAt(static_cast<int32_t>(theTasks.size()) - 1);
  // Removing a task has already deleted its individual; this frees what is left and the lists
  // themselves.
  DestroyGeneticLists();
}

// Copies the profile, the state and the tasks, but neither the start lists nor the genetic lists.
// A task may be missing from the copy, since CopyTask returns null at the task limit or when an
// equal configuration is already in the list.
void TJob::Assign(const TJob& aOther) {
  while (!theTasks.empty()) RemoveTaskAt(static_cast<int32_t>(theTasks.size()) - 1);
  *theTryConfig = *aOther.theTryConfig;
  // Set without an event; each task added below then derives the state again from the counts.
  theState = aOther.theState;
  for (const auto& t : aOther.theTasks) {
    TTask* copy = CopyTask(t->Depth(), *t, nullptr, nullptr, nullptr);
    if (copy && t.get() == aOther.theActiveTask) copy->Activate();
  }
}

// ---------------------------------------------------------------------------
// Tasks

bool TJob::CanCreateTask() const {
  // The genetic search has no task limit, since it replaces its tasks population by population.
  // Elsewhere removed tasks still count, so pruning makes no room for new ones: 30 removed and 20
  // in the list use up 50 of kMaxTasks.
  if (theTryConfig->GetOptimizationLevels().Contains(olAI)) return true;
  return theRemovedFinishedTaskCount + TaskCount() < kMaxTasks;
}

// Takes a profile of its own and skips the duplicate check. The genetic search relies on that: it
// creates a task before mutating it, so several new tasks may have equal configurations at that
// moment.
TTask* TJob::CreateTask(int32_t aDepth, const TTryConfig& aTryConfig, const std::vector<int64_t>* aStartSheets,
                        const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers) {
  if (!CanCreateTask()) return nullptr;
  return AddTask(std::make_unique<TTask>(aDepth, this, aTryConfig, aStartSheets, aStartFormats, aWeightModifiers),
                 false);
}

// Uses the job's profile and returns null at the task limit or when a task with the same
// configuration hash exists.
TTask* TJob::CreateTask(int32_t aDepth, const std::vector<int64_t>* aStartSheets,
                        const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers) {
  if (!CanCreateTask()) return nullptr;
  return AddTask(
      std::make_unique<TTask>(aDepth, this, *theTryConfig, aStartSheets, aStartFormats, aWeightModifiers), true);
}

// Starts from sheets that are already laid out, as the retry with a changed sheet order does; the
// start lists say what the task may go on with.
TTask* TJob::CreateTask(int32_t aDepth, const TUsedSheets& aUsedSheets, const std::vector<int64_t>* aStartSheets,
                        const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers,
                        bool aFinished) {
  if (!CanCreateTask()) return nullptr;
  return AddTask(std::make_unique<TTask>(aDepth, this, *theTryConfig, aUsedSheets, aStartSheets, aStartFormats,
                                         aWeightModifiers, aFinished),
                 true);
}

// Takes entities instead of ids. The optimisation turns them into start lists and the sheets are
// sorted by the job's profile before the task sees them.
TTask* TJob::CreateTask(int32_t aDepth, const TUsedSheets& aUsedSheets, const ISheets& aStartSheets,
                        const IFormats& aStartFormats, const TWeightModifiers* aWeightModifiers, bool aFinished) {
  if (!CanCreateTask()) return nullptr;
  if (!theOptimization) throw vm::Exception("The job belongs to no optimisation!");
  std::vector<int64_t> sheets = theOptimization->CreateStartSheets(aStartSheets);
  const TQvPieceConfigList formats = theOptimization->CreateStartFormats(aStartFormats);
  TTask::SortSheets(sheets, *theTryConfig, &aStartSheets);
  return AddTask(std::make_unique<TTask>(aDepth, this, *theTryConfig, aUsedSheets, &sheets, &formats,
                                         aWeightModifiers, aFinished),
                 true);
}

// Reads the used sheets of a stored task. The task limit is not asked, so a stored list longer
// than the limit still loads; a duplicate gives null all the same. If reading raises, the
// unfinished task is freed and the list stays as it was.
TTask* TJob::CreateTask(int32_t aDepth, vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                        const TFileIdMap<IFormat>& aFormatMap) {
  auto task = std::make_unique<TTask>(aDepth, this, *theTryConfig, nullptr, nullptr, nullptr);
  task->LoadUsedSheets(aStream, aSheetMap, aFormatMap);
  // Must follow the load, because AddTask compares this hash with those of the other tasks.
  task->CalcConfigHash();
  return AddTask(std::move(task), true);
}

// The counterpart for a whole task record, which needs the maps of projects, materials and bands
// as well. The same order holds: load, then hash, then add.
TTask* TJob::CreateTask(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                        const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                        const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                        const IProjectPtr& aDefProject) {
  auto task = std::make_unique<TTask>(0, this, *theTryConfig, nullptr, nullptr, nullptr);
  task->Load(aStream, aSheetMap, aFormatMap, aProjectMap, aMaterialMap, aBandMap, aDefProject);
  task->CalcConfigHash();
  return AddTask(std::move(task), true);
}

// Null at the task limit, and also when the copy's hash equals that of a task already here, as it
// may when a task is copied within its own job without changes.
TTask* TJob::CopyTask(int32_t aDepth, const TTask& aTask, const std::vector<int64_t>* aStartSheets,
                      const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers) {
  if (!CanCreateTask()) return nullptr;
  return AddTask(TTask::Copy(aDepth, this, aTask, aStartSheets, aStartFormats, aWeightModifiers), true);
}

// The common way into the list. It takes over ownership and returns a plain pointer that stays
// valid until RemoveTaskAt, or null for a dropped duplicate. Equal hashes are taken to mean equal
// configurations.
TTask* TJob::AddTask(std::unique_ptr<TTask> aTask, bool aCheckDuplicates) {
  if (aCheckDuplicates) {
    for (const auto& t : theTasks)
      if (t->ConfigHash() == aTask->ConfigHash()) {
        // Progress counts a skipped task as done, so a dropped duplicate does not hold the
        // percentage back.
        ++theSkippedTasks;
        return nullptr;  // aTask is destroyed here
      }
  }
  TTask* task = aTask.get();
  // Done before TaskAdded, which may make the task the active one, so that an event raised there
  // already reaches the job.
  Subscribe(task);
  theTasks.push_back(std::move(aTask));
  // Comes before the new-task event, so a handler sees the task numbered, indexed and counted.
  TaskAdded(task);
  theOnNewTask.Invoke(this, task);
  return task;
}

void TJob::TaskAdded(TTask* aTask) {
  // The task is already in the list here: with 3 removed and 4 others present it gets 3 + 5 = 8. A
  // removal lowers one term and raises the other, so a number does not come up again until Start
  // clears the removed count.
  aTask->SetNumber(theRemovedFinishedTaskCount + TaskCount());
  // Begins at the last entry, so just the new task gets its index; the others have not moved.
  for (size_t i = theTasks.size() - 1; i < theTasks.size(); ++i) theTasks[i]->SetIndex(static_cast<int32_t>(i));
  if (!theActiveTask) SetActiveTask(aTask);
  // A task can arrive in a state other than waiting, for instance loaded or created as finished,
  // so it is counted under the state it has now.
  ++theTaskStateCount[aTask->State()];
  UpdateState();
}

// Checks the index by assertion; RemoveTaskAt has no check of its own.
void TJob::DeleteTask(int32_t aIndex) {
  VM_ASSERT(aIndex >= 0 && aIndex < TaskCount());
  RemoveTaskAt(aIndex);
}

// The common way out of the list. The order matters: totals and the individual first, then the
// active task, the state and the event, and the destruction of the task after all of them.
void TJob::RemoveTaskAt(int32_t aIndex) {
  // Takes the task out of the list but keeps it alive, because the steps and the handlers below
  // still use it.
  std::unique_ptr<TTask> owned = std::move(theTasks[static_cast<size_t>(aIndex)]);
  theTasks.erase(theTasks.begin() + aIndex);
  TTask* task = owned.get();
  // A removed task counts as finished whatever state it was in, which is how Progress, GetJobInfo
  // and the numbering use this figure.
  ++theRemovedFinishedTaskCount;
  theRemovedFinishedCombinationCount += task->CombinationCount();
  theRemovedFinishedTaskTimeSpans.emplace_back(task->StartTime(), task->EndTime());
  // An individual holds a plain pointer to its task, so it has to go before the task is destroyed.
  RemoveTaskIndividual(task);
  // The task that moved into the gap becomes active, or the one before it when the last was
  // removed: taking index 2 out of 3 leaves two tasks, so index 1 is chosen. An emptied list
  // leaves no active task.
  if (task == theActiveTask) {
    TTask* next = nullptr;
    if (aIndex < TaskCount())
      next = theTasks[static_cast<size_t>(aIndex)].get();
    else if (aIndex - 1 >= 0 && aIndex - 1 < TaskCount())
      next = theTasks[static_cast<size_t>(aIndex - 1)].get();
    theActiveTask = nullptr;  // the leaving task is not told: it is destroyed below
    if (next) SetActiveTask(next);
  }
  --theTaskStateCount[task->State()];
  UpdateState();
  // The handler gets a task that has left the list and the counts but still exists.
  theOnDeleteTask.Invoke(this, task);
  Unsubscribe(task);
  owned.reset();
  // The tasks behind the gap have moved down by one; those before it keep their index.
  for (int32_t i = aIndex; i < TaskCount(); ++i) theTasks[static_cast<size_t>(i)]->SetIndex(i);
}

void TJob::RemoveEmptyTasks() {
  // Walks backwards, since a removal shifts just the entries behind it, which have been looked at
  // already.
  for (int32_t i = TaskCount() - 1; i >= 0; --i)
    if (theTasks[static_cast<size_t>(i)]->UsedSheets().Count() == 0) RemoveTaskAt(i);
}

void TJob::ResetCuts() {
  for (auto& t : theTasks) t->ResetCuts();
}

void TJob::RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap) {
  for (auto& t : theTasks) t->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

// Walks by index, because an iterator would not survive a handler that changes the list.
void TJob::EnumTasks(const std::function<void(TJob* aSender, TTask* aTask)>& aEnumProc) {
  // A handler that adds or removes tasks ends the walk at the list's new end.
  for (size_t i = 0; i < theTasks.size(); ++i) aEnumProc(this, theTasks[i].get());
}

// The pointer changes before either task is told, so a handler asking for the active task gets the
// new one. Null is allowed and leaves no task active.
void TJob::SetActiveTask(TTask* aTask) {
  if (aTask == theActiveTask) return;
  TTask* old = theActiveTask;
  theActiveTask = aTask;
  if (old) old->Deactivated();
  if (aTask) aTask->Activated();
}

// A custom order is a given list of sheets, so it allows no further copies from stock. Otherwise
// the optimisation sets the limit, and a job without one uses the answer of the base class.
int64_t TJob::StockCopiesAllowed(const ISheet& aSheet) const {
  if (theTryConfig->GetSheetOrder() == soCustom) return 0;
  return theOptimization ? theOptimization->GetSheetQuantityLimit(aSheet) : ITaskJob::StockCopiesAllowed(aSheet);
}

void TJob::SetIndex(int32_t aValue) {
  if (aValue == theIndex) return;
  const int32_t old = theIndex;
  theIndex = aValue;
  theOnIndexChange.Invoke(this, aValue, old);
}

bool TJob::Active() const { return theJobs && theJobs->ActiveJob() == this; }

void TJob::Activate() {
  if (theJobs) theJobs->SetActiveJob(this);
}

void TJob::Activated() { theOnActivate.Invoke(this); }
void TJob::Deactivated() { theOnDeactivate.Invoke(this); }

// One working task makes the job working whatever the others do. With none working, a single
// waiting task makes it waiting: 2 waiting and 3 finished give waiting, 0 and 5 give finished.
void TJob::UpdateState() {
  TJobRunState s;
  if (theTasks.empty())
    // A started job that has (or is left with) no task has nothing to wait for.
    s = theStarted ? jsFinished : jsWaiting;
  else if (theTaskStateCount[tsWorking] > 0)
    s = jsWorking;
  else if (theTaskStateCount[tsWaiting] == 0)
    s = jsFinished;
  else
    s = jsWaiting;
  if (s == theState) return;
  // The new state is stored before the event, so a handler that reads the job's state sees what it
  // is being told.
  const TJobRunState old = theState;
  theState = s;
  theOnStateChange.Invoke(this, s, old);
}

// ---------------------------------------------------------------------------
// Running

bool TJob::RunBreakSignaled() const { return theOptimization && theOptimization->BreakSignaled(); }

// Uses the optimisation's clock where there is one, since the time limits subtract its StartTime
// from this value and both must come from the same clock.
vm::TDateTime TJob::Now() const {
  return theOptimization ? theOptimization->Now() : TEngineClock::System()->Now();
}

void TJob::AdvanceUiStep() const {
  if (TVmUiProcess::InProgress()) TVmUiProcess::IncProgress(std::string());
}

// Builds the start lists, resets the figures of the last run, makes the first tasks and starts as
// many as may run. A custom order without a sheet list raises before any task is made.
void TJob::Start() {
  theStartSheets.clear();
  theStartFormats.Clear(true);
  if (theTryConfig->GetSheetOrder() == soCustom) {
    if (!theOptimization || theOptimization->SheetOrder().empty())
      throw EQvProfileError(CustomOrderWithoutListText(theTryConfig->GetName()));
    theStartSheets = theOptimization->SheetOrder();
    theStartFormats = theOptimization->CreateStartFormats();
  } else if (theOptimization) {
    theOptimization->CreateStartFormatsAndSheets(theStartFormats, theStartSheets);
  }
  // Counts different sheets, as an id can stand in the list several times: 7, 7, 9 gives 2.
  // TaskSheetComplete multiplies its cycle limit by this number.
  theSheetCount = static_cast<int32_t>(std::set<int64_t>(theStartSheets.begin(), theStartSheets.end()).size());
  theSkippedTasks = 0;
  theRemovedFinishedTaskCount = 0;
  theRemovedFinishedCombinationCount = 0;
  theRemovedFinishedTaskTimeSpans.clear();
  theBreakSignaled = false;
  theTimeUp = false;
  // Has to be set before the state is updated below, as an empty list means finished for a started
  // job and waiting for any other.
  theStarted = true;

  if (theTryConfig->GetOptimizationLevels().Contains(olAI)) {
    // Frees the individuals of an earlier search before new lists take their place;
    // CreateFirstPopulation needs both the population list and the start lists ready.
    DestroyGeneticLists();
    thePopulation = std::make_unique<TGaList>();
    theBestIndividuals = std::make_unique<TGaList>();
    thePopulationCount = 0;
    theBestAdaptation = 0;
    theBestPriorityCounts.clear();
    thePopulationResetCount = 0;
    CreateFirstPopulation();
  } else {
    switch (theTryConfig->GetSheetOrder()) {
      case soFromLarge:
        TTask::SortSheets(theStartSheets, *theTryConfig);
        CreateTask(0, &theStartSheets, &theStartFormats, nullptr);
        AdvanceUiStep();
        break;
      case soFromSmall:
        if (theTryConfig->GetSmallSheetTriesOn()) {
          // A job draws at most as many orders as it may make tasks: the count comes from
          // outside and may be far larger. A draw that changes nothing (no two small
          // sheets to shuffle) changes nothing the next time either.
          const int32_t draws = std::min(theTryConfig->GetSmallSheetTries(), kMaxTasks);
          for (int32_t i = 0; i < draws && CanCreateTask(); ++i) {
            const bool changed = TTask::SortSheets(theStartSheets, *theTryConfig);
            // The first draw makes a task even when the sort changed nothing, so the job has at
            // least that order to try. An order drawn twice is dropped as a duplicate in AddTask.
            if (changed || i == 0) CreateTask(0, &theStartSheets, &theStartFormats, nullptr);
            AdvanceUiStep();
            if (!changed) break;
          }
        } else {
          TTask::SortSheets(theStartSheets, *theTryConfig);
          CreateTask(0, &theStartSheets, &theStartFormats, nullptr);
          AdvanceUiStep();
        }
        break;
      case soRandom:
        // At most as many orders as the job may make tasks (see above).
        for (int32_t i = 0; i < std::min(theTryConfig->GetRandomTries(), kMaxTasks) && CanCreateTask(); ++i) {
          TTask::SortSheets(theStartSheets, *theTryConfig);
          CreateTask(0, &theStartSheets, &theStartFormats, nullptr);
          AdvanceUiStep();
        }
        break;
      case soCustom:
        // The list is used as given; sorting it would undo the custom order.
        CreateTask(0, &theStartSheets, &theStartFormats, nullptr);
        AdvanceUiStep();
        break;
      default:
        throw vm::Exception("Unknown sheet order!");
    }
  }
  UpdateState();  // a job that made no task is finished now
  RunMoreTasks();
  theLastTaskCleanupTs = Now();
}

void TJob::Stop() {
  // Set before any task is stopped, because a task may finish inside the loop and its finish
  // handler asks for a break before it makes another task.
  theBreakSignaled = true;
  // Stopping a waiting task finishes it at once, which may change the list.
  for (size_t i = 0; i < theTasks.size(); ++i) theTasks[i]->Stop();
}

// A plan counts when its task finished without being told to stop and laid out at least one sheet.
// StopAtTimeLimit uses the answer to decide whether a task still has to be hurried.
bool TJob::HasFinishedPlan() const {
  for (const auto& t : theTasks)
    if (t->State() == tsFinished && !t->BreakSignaled() && t->UsedSheets().Count() > 0) return true;
  return false;
}

// Ends the run at the profile's time limit, with at least one complete plan if possible. It sets
// every task's deadline, picks the task to hurry and stops the others.
void TJob::StopAtTimeLimit() {
  // Asked before any task is stopped, so it tells what the run had achieved when the limit came.
  const bool haste = !HasFinishedPlan();
  // Whatever the tasks do from now on ends within the haste's time from the limit.
  double left = TTask::kHasteSeconds;
  // The time already spent past the limit is taken off the haste: a limit of 60 seconds noticed at
  // 62 leaves kHasteSeconds minus 2. A check that comes very late can leave a value below zero.
  // The factor 86400 turns days into seconds.
  const TTryConfig& c = *theTryConfig;
  if (c.GetMaxTimeOn() && c.GetMaxTime() > 0 && theOptimization)
    left -= std::max(0.0, static_cast<double>((Now() - theOptimization->StartTime()) * 86400.0) -
                              static_cast<double>(c.GetMaxTime()));
  for (const auto& t : theTasks) t->SetDeadline(left);
  theBreakSignaled = true;
  // Without a complete plan, the running task furthest on finishes its plan in haste: a
  // haste lays out every stock item left, so one is the least that gives a plan, and the
  // most that keeps the run near its limit. The other tasks stop. A task already told to
  // stop is still running until its search has ended, but it can no longer finish a plan.
  TTask* hurried = nullptr;
  // The comparison is strict, so of two tasks equally far on, the one earlier in the list is
  // hurried.
  if (haste)
    for (const auto& t : theTasks)
      if (t->State() == tsWorking && !t->BreakSignaled() && (!hurried || t->Progress() > hurried->Progress()))
        hurried = t.get();
  if (hurried) hurried->FinishInHaste(left);
  // Stopping a waiting task finishes it at once, which may change the list. A plan
  // stopped here ranks below the complete plan or the one finished in haste.
  const bool outranked = hurried || !haste;
  for (size_t i = 0; i < theTasks.size(); ++i)
    if (theTasks[i].get() != hurried) {
      // With neither a complete plan nor a task to hurry, nothing outranks the partial plans, so
      // they get the plain stop.
      if (outranked)
        theTasks[i]->StopOutranked();
      else
        theTasks[i]->Stop();
    }
  if (hurried)
    vm::VmApp().Log().Info("Profile %s: time is up before any plan was complete; the running task furthest on "
                           "finishes its plan in haste",
                           theTryConfig->GetName());
}

void TJob::Pause() {
  for (auto& t : theTasks) t->Pause();
}

void TJob::Resume() {
  for (auto& t : theTasks) t->Resume();
}

// Checks the limit of the whole run first, then lets each working task check its own.
void TJob::CheckTimeLimits() {
  const TTryConfig& c = *theTryConfig;
  if (!theTimeUp && theStarted && c.GetMaxTimeOn() && c.GetMaxTime() > 0 && theOptimization) {
    const vm::TDateTime elapsed = Now() - theOptimization->StartTime();
    if (elapsed * 86400.0 >= c.GetMaxTime()) {
      // Makes the limit act once; later calls go on to the tasks' own checks, which the hurried
      // task still needs.
      theTimeUp = true;
      StopAtTimeLimit();
      return;
    }
  }
  for (size_t i = 0; i < theTasks.size(); ++i)
    if (theTasks[i]->State() == tsWorking) theTasks[i]->CheckTimeLimits();
}

void TJob::Update() {
  // The genetic search is left out because it removes its tasks itself when a population ends, and
  // pruning here would take individuals away from it.
  if (!theTryConfig->GetOptimizationLevels().Contains(olAI) &&
      (Now() - theLastTaskCleanupTs) * 86400.0 >= kPruneSeconds + 1) {
    RemoveWorseTasks();
    theLastTaskCleanupTs = Now();
  }
  // An update can add or remove tasks and so shift the list. The numbers already seen keep a
  // shifted task from being updated twice in one pass.
  std::unordered_set<int32_t> seen;
  for (int32_t i = TaskCount() - 1; i >= 0; --i) {
    TTask* t = theTasks[static_cast<size_t>(i)].get();
    if (!seen.insert(t->Number()).second) continue;
    if (t->State() == tsWorking) t->Update();
    // Brings the position back into a list that has shrunk: if an update at 5 leaves 3 tasks, the
    // position becomes 3 and the loop goes on at 2.
    i = std::min(i, TaskCount());
  }
}

// Starts waiting tasks in list order until the job list allows no more, and tells whether any was
// started. The count is read again on each pass, as a start may change the list.
bool TJob::RunMoreTasks() {
  if (AnyBreak()) return false;
  bool started = false;
  for (size_t i = 0; i < theTasks.size(); ++i) {
    if (theJobs && !theJobs->CanRunNewTask()) break;
    if (theTasks[i]->State() == tsWaiting) {
      theTasks[i]->Start();
      started = true;
    }
  }
  return started;
}

// Keeps the best kKeptFinishedTasks finished tasks and removes the other finished ones. Waiting
// and working tasks are neither scored nor removed.
void TJob::RemoveWorseTasks() {
  std::vector<std::unique_ptr<TTaskNote>> notes;
  for (auto& t : theTasks)
    if (t->State() == tsFinished) notes.push_back(std::make_unique<TTaskNote>(TOptimization::CreateTaskNote(*t)));
  if (static_cast<int32_t>(notes.size()) <= kKeptFinishedTasks) return;
  std::vector<TTaskNote*> raw;
  for (auto& n : notes) raw.push_back(n.get());
  // The scoring and sorting work on plain pointers; the notes stay owned by the vector above until
  // the method ends.
  TOptimization::ScoreNotes(theOptimization, raw);
  // The higher note comes first; on equal notes the lower number wins, so the older task is kept.
  std::stable_sort(raw.begin(), raw.end(), [](const TTaskNote* a, const TTaskNote* b) {
    if (a->Note() != b->Note()) return a->Note() > b->Note();
    return a->Task()->Number() < b->Task()->Number();
  });
  // Remembers tasks rather than indices, since each removal below shifts the indices.
  std::unordered_set<TTask*> drop;
  for (size_t i = kKeptFinishedTasks; i < raw.size(); ++i) drop.insert(raw[i]->Task());
  for (int32_t i = TaskCount() - 1; i >= 0; --i)
    if (drop.count(theTasks[static_cast<size_t>(i)].get())) RemoveTaskAt(i);
}

// ---------------------------------------------------------------------------
// Queries

uint64_t TJob::CombinationCount() const {
  // Removed tasks left their share here, so pruning does not make the total fall.
  uint64_t n = theRemovedFinishedCombinationCount;
  for (const auto& t : theTasks) n += t->CombinationCount();
  return n;
}

float TJob::Progress() const {
  // Each skipped or removed task counts as one whole task and each listed one by its share. With 1
  // skipped, 2 removed and two tasks at 50 and 100 percent, the sum is 4.5 of 5 tasks, so 90
  // percent.
  float sum = static_cast<float>(theSkippedTasks + theRemovedFinishedTaskCount);
  for (const auto& t : theTasks) sum += t->Progress() / 100.0f;
  if (theTryConfig->GetOptimizationLevels().Contains(olAI)) {
    // The genetic search measures against the tasks it may make in all, populations times
    // individuals; the cap holds the result at 100 when more tasks than that were counted.
    const float total = static_cast<float>(theTryConfig->GetGaPopulations()) *
                        static_cast<float>(theTryConfig->GetGaIndividuals());
    return total > 0 ? std::min(100.0f, sum * 100.0f / total) : 0.0f;
  }
  const int32_t n = TaskCount() + theSkippedTasks;
  if (n <= 0) return 0;
  return sum * 100.0f / static_cast<float>(n + theRemovedFinishedTaskCount);
}

// Collects the time spans of removed and started tasks. A waiting task has no span yet, and a
// working one is taken to end now.
vm::TDateTime TJob::CalcDuration() const {
  TTimeSpanUnion spans;
  for (const TTimeSpan& s : theRemovedFinishedTaskTimeSpans) spans.Add(s);
  const vm::TDateTime now = Now();
  for (const auto& t : theTasks) {
    if (t->State() == tsWaiting) continue;
    spans.Add(t->StartTime(), t->State() == tsWorking ? now : t->EndTime());
  }
  return spans.Duration();
}

// Removed tasks count in both figures, so the finished count does not drop when a finished task is
// pruned.
void TJob::GetJobInfo(int32_t& aTotalTasks, int32_t& aFinishedTasks) const {
  aTotalTasks = theRemovedFinishedTaskCount + TaskCount();
  aFinishedTasks = theRemovedFinishedTaskCount + theTaskStateCount[tsFinished];
}

float TJob::GetBestNote() const {
  // The result stays at -1 when the list is empty.
  float best = -1;
  for (const auto& t : theTasks) best = std::max(best, t->Note());
  return best;
}

// ---------------------------------------------------------------------------
// Task events

void TJob::Subscribe(TTask* aTask) {
  // Each handler bound here needs its counterpart in Unsubscribe; a new event has to be added in
  // both places.
  aTask->OnProgress().Add(TOnTaskProgress::Bind<&TJob::TaskProgress>(this));
  aTask->OnSheetComplete().Add(TOnSheetComplete::Bind<&TJob::TaskSheetComplete>(this));
  aTask->OnStart().Add(vm::TNotifyEvent::Bind<&TJob::TaskStart>(this));
  aTask->OnFinish().Add(TOnTaskFinish::Bind<&TJob::TaskFinish>(this));
  aTask->OnActivate().Add(vm::TNotifyEvent::Bind<&TJob::TaskActivate>(this));
  aTask->OnStateChange().Add(TOnStateChange::Bind<&TJob::TaskStateChange>(this));
}

// Called while the task still exists, as the last step before RemoveTaskAt destroys it.
void TJob::Unsubscribe(TTask* aTask) {
  aTask->OnProgress().Remove(TOnTaskProgress::Bind<&TJob::TaskProgress>(this));
  aTask->OnSheetComplete().Remove(TOnSheetComplete::Bind<&TJob::TaskSheetComplete>(this));
  aTask->OnStart().Remove(vm::TNotifyEvent::Bind<&TJob::TaskStart>(this));
  aTask->OnFinish().Remove(TOnTaskFinish::Bind<&TJob::TaskFinish>(this));
  aTask->OnActivate().Remove(vm::TNotifyEvent::Bind<&TJob::TaskActivate>(this));
  aTask->OnStateChange().Remove(TOnStateChange::Bind<&TJob::TaskStateChange>(this));
}

void TJob::TaskProgress(void*, float, float) { theOnProgress.Invoke(this, Progress()); }

void TJob::TaskStart(void* aSender) { theOnTaskStart.Invoke(this, static_cast<TTask*>(aSender)); }

void TJob::TaskActivate(void* aSender) { theOnTaskActivate.Invoke(this, static_cast<TTask*>(aSender)); }

// Moves the task from one count to the other before the state is derived. This relies on TaskAdded
// having counted the task under its first state.
void TJob::TaskStateChange(void*, TTaskState aNewState, TTaskState aOldState) {
  --theTaskStateCount[aOldState];
  ++theTaskStateCount[aNewState];
  UpdateState();
}

// Tells whether the task could take a different sheet of the same material. Further copies of
// aSheetId do not count, and the material is compared by its address.
bool TJob::AnotherFreeSheetOfMaterial(const TTask& aTask, int64_t aSheetId, const void* aMaterial) const {
  for (int64_t id : aTask.FreeSheets()) {
    if (id == aSheetId) continue;
    const ISheetPtr s = FindSheet(id);
    if (s && s->GetMaterial().get() == aMaterial) return true;
  }
  return false;
}

// Reacts to a sheet that a task has just completed. A sheet with too much waste can lead to a
// second task with another sheet order, or can make this task itself change from large to small
// sheets and lay the sheet out again.
void TJob::TaskSheetComplete(void* aSender, TUsedSheet* aUsedSheet, bool& aReject, bool& aRebuild) {
  if (AnyBreak() || !aUsedSheet || !aUsedSheet->Sheet()) return;
  TTask& task = *static_cast<TTask*>(aSender);
  const int64_t sheetId = aUsedSheet->Sheet()->GetId();
  // The material is taken from the stock sheet because AnotherFreeSheetOfMaterial compares
  // addresses of stock materials; the used sheet's own material serves when the stock has no such
  // sheet.
  const ISheetPtr stock = FindSheet(sheetId);
  const void* material = stock ? stock->GetMaterial().get() : aUsedSheet->Sheet()->GetMaterial().get();
  int64_t total = 0, used = 0, wasted = 0, recyclable = 0;
  task.CalcFields(*aUsedSheet, total, used, wasted, recyclable, kAllKinds);
  // Everything not covered by pieces counts, recyclable rests included: 850 used of 1000 gives 15
  // percent. A total of 0 gives 0 instead of a division by zero.
  const Extended wastePercent =
      total > 0 ? (1 - static_cast<Extended>(used) / static_cast<Extended>(total)) * 100 : 0;
  const TTryConfig& profile = task.TryConfig();

  // The retries are bounded twice, by tries and by cycles per sheet: 3 cycles and 4 different
  // sheets allow them while TotalTries is below 12. The product is formed in 64 bits so that it
  // cannot overflow.
  if (profile.GetAdaptiveSheetOrderChangeOn() && task.AllowAdaptiveSheetOrderChange() &&
      task.TryNo() < profile.GetAdaptiveSheetOrderChangeMaxTries() &&
      int64_t{task.TotalTries()} < int64_t{profile.GetAdaptiveSheetOrderChangeMaxCycles()} * theSheetCount &&
      AnotherFreeSheetOfMaterial(task, sheetId, material) &&
      profile.GetAdaptiveSheetOrderChangeThreshold() < wastePercent) {
    // The new task keeps all sheets but the one just completed and takes up the work at position
    // k.
    TUsedSheets usedSheets(task.UsedSheets());
    usedSheets.DeleteLast();
    const int32_t k = usedSheets.Count();
    std::vector<int64_t> order = task.StartSheets();
    const int32_t m = static_cast<int32_t>(order.size());
    // Moves every copy of the sheet from position k on to the end. Walking down keeps the
    // unvisited positions in place: for sheet A and k = 0, A B A C becomes A B C A, then B C A A.
    // The last position needs no move.
    for (int32_t p = m - 2; p >= k; --p)
      if (order[static_cast<size_t>(p)] == sheetId) {
        order.erase(order.begin() + p);
        order.push_back(sheetId);
      }
    // The same sheet still comes next, so the order holds nothing else from here on and a retry
    // would repeat this layout.
    if (k < m && order[static_cast<size_t>(k)] == sheetId) {
      ++theSkippedTasks;
    } else {
      TTask* t = CreateTask(task.Depth(), usedSheets, &order, &task.StartFormats(), &task.WeightModifiers(), false);
      if (t) {
        // The new task inherits the counts raised by one, and this task's counts rise below as
        // well, so both move towards the limits and the retries come to an end.
        t->SetTryNo(task.TryNo() + 1);
        t->SetTotalTries(task.TotalTries() + 1);
      }
    }
    task.SetTryNo(task.TryNo() + 1);
    task.SetTotalTries(task.TotalTries() + 1);
  }

  if (profile.GetSheetOrder() == soFromLarge && profile.GetSwitchSheetOrderThresholdOn() &&
      AnotherFreeSheetOfMaterial(task, sheetId, material) &&
      profile.GetSwitchSheetOrderThreshold() < wastePercent) {
    // Changes the profile of this task; the condition above then no longer holds for it, so a task
    // switches at most once.
    task.TryConfig().SetSheetOrder(soFromSmall);
    std::vector<int64_t> free = task.FreeSheets();
    // The completed sheet is put back among the free ones to see whether the small-first order
    // would have chosen it as well. If it comes first, its layout stands.
    free.push_back(sheetId);
    TTask::SortSheetsFromSmall(free, task.TryConfig());
    if (!free.empty() && free.front() == sheetId) {
      RunMoreTasks();
    } else {
      // Another sheet should have come first, so the start sheets are sorted anew and the two
      // flags answer the task that this sheet is rejected and has to be rebuilt.
      TTask::SortSheets(task.StartSheets(), task.TryConfig());
      aReject = true;
      aRebuild = true;
    }
    return;
  }
  // A retry made above is still waiting and can start here if the job list has room.
  RunMoreTasks();
}

// Makes a follow-up task in which pieces from poorly filled sheets, and above all pieces left
// over, weigh more. The other settings and the start lists stay those of the finished task.
void TJob::AdaptiveWeights(TTask& aTask) {
  TWeightModifiers extra;
  for (int32_t i = 0; i < aTask.UsedSheets().Count(); ++i) {
    const TUsedSheet& us = *aTask.UsedSheets().GetItem(i);
    int64_t total = 0, used = 0, wasted = 0, recyclable = 0;
    aTask.CalcFields(us, total, used, wasted, recyclable, kAllKinds);
    if (total <= 0 || used <= 0) continue;
    // Without an optimisation the threshold is 0, which every sheet reaches, so just the pieces
    // left over gain weight.
    const Extended threshold = theOptimization ? theOptimization->Settings().GetInternals()->Adaptive.Threshold : 0;
    if (static_cast<Extended>(used) / static_cast<Extended>(total) >= threshold) continue;
    for (int32_t k = 0; k < us.UsedFormats().Count(); ++k) {
      const auto& f = us.UsedFormats().GetItem(k)->theFormat;
      if (!f) continue;
      // The piece's share of the used field times the sheet's share of waste: a piece of 200 on a
      // sheet of 1000 with 800 used adds 0.25 * 0.2 = 0.05. Each placed copy adds its part to the
      // same id.
      const Extended add = static_cast<Extended>(f->GetTotalField()) / static_cast<Extended>(used) *
                           static_cast<Extended>(wasted + recyclable) / static_cast<Extended>(total);
      const Extended* have = extra.Find(f->GetId());
      extra.Set(f->GetId(), (have ? *have : 0) + add);
    }
  }
  const TQvPieceConfigList& left = aTask.FreeFormats();
  for (int32_t i = 0; i < left.Count(); ++i) {
    const TQvPieceConfig* e = left.GetItem(i);
    const Extended* have = extra.Find(e->Id);
    // A piece that found no place gains 2 for its entry, far more than a placed copy in the
    // example above.
    extra.Set(e->Id, (have ? *have : 0) + 2.0L);
  }
  // No poor sheet and nothing left over: the follow-up would have the same weights, so it is
  // counted as skipped.
  if (extra.Empty()) {
    ++theSkippedTasks;
    return;
  }
  TWeightModifiers weights = aTask.WeightModifiers();
  for (const auto& [id, value] : extra) {
    const Extended* have = weights.Find(id);
    if (have) {
      weights.Set(id, *have + value);
    } else {
      // A piece without a modifier in this task starts from its own one, or from 1 when it cannot
      // be found.
      const IFormatPtr f = FindFormat(id);
      weights.Set(id, (f ? f->GetWeightModifier() : 1) + value);
    }
  }
  // The greater depth ends the chain, as TaskFinish makes no follow-up once AdaptiveDepth is
  // reached.
  TTask* t = CreateTask(aTask.Depth() + 1, &aTask.StartSheets(), &aTask.StartFormats(), &weights);
  // Keeps a follow-up from branching into sheet-order retries too, which would multiply the tasks.
  if (t) t->SetAllowAdaptiveSheetOrderChange(false);
}

// Makes the follow-up of the finished task, then moves the genetic search on if that was the last
// task, and tells the job's own listeners after both.
void TJob::TaskFinish(void* aSender, TTaskState aState) {
  TTask* task = static_cast<TTask*>(aSender);
  // With an AdaptiveDepth of 3, tasks of depth 0 and 1 get a follow-up and one of depth 2 does
  // not.
  if (!task->BreakSignaled() && !AnyBreak() && task->TryConfig().GetOptimizationLevels().Contains(olAdaptive) &&
      task->UsedSheets().Count() > 0 && task->Depth() + 1 < task->TryConfig().GetAdaptiveDepth())
    AdaptiveWeights(*task);

  if (theTryConfig->GetOptimizationLevels().Contains(olAI) && theState == jsFinished && thePopulation) {
    // New tasks are added behind the old ones, so the count taken before PopulationFinished
    // separates the old population, which is cleared out below, from the new one.
    const int32_t c = TaskCount();
    if (!AnyBreak() && PopulationFinished()) {
      for (int32_t i = std::min(c, TaskCount()) - 1; i >= 0; --i) {
        TTask* t = theTasks[static_cast<size_t>(i)].get();
        // This task is still raising its finish event, so it must not be destroyed here.
        if (t == task) continue;
        bool kept = false;
        // The tasks of the best individuals stay, since their individuals compete again and serve
        // as parents in the next round.
        for (const TGaIndividual* b : *theBestIndividuals) kept |= b->Task == t;
        if (!kept) RemoveTaskAt(i);
      }
    } else if (AnyBreak()) {
      // Stopped: the search ends with what the last population found.
      PopulationFinished();
    }
  }
  theOnTaskFinish.Invoke(this, task, aState);
  // Read again on purpose: a new population has put waiting tasks into the list, so the job is not
  // finished and the event waits for the last population.
  if (theState == jsFinished) theOnFinish.Invoke(this);
}

// ---------------------------------------------------------------------------
// Genetic search

TTryConfig TJob::CreateGaTryConfig() const {
  // The profile for tasks of the genetic search: a copy of the job's with the settings that would
  // disturb the search replaced.
  TTryConfig c(*theTryConfig);
  c.SetOptimizationLevels(TOptimizationLevels::FromBits(271));
  // The sheet order is a gene and must be used as given, not sorted.
  c.SetSheetOrder(soCustom);
  // A retry with another sheet order would add tasks that belong to no individual.
  c.SetAdaptiveSheetOrderChangeOn(false);
  // A population ends when all its tasks have finished, so one task without a limit could hold up
  // the whole search.
  if (!c.GetMaxPaneTimeOn()) {
    c.SetMaxPaneTimeOn(true);
    c.SetMaxPaneTime(120);
  }
  return c;
}

// Groups positions in theStartSheets by material id, with -1 for an unknown one: materials 5, 6, 5
// give 0, 2 under 5 and 1 under 6. Positions are used because an id can occur more than once.
TGaSheetOrder TJob::CreateSheetOrder() const {
  TGaSheetOrder order;
  for (size_t p = 0; p < theStartSheets.size(); ++p) {
    const ISheetPtr s = FindSheet(theStartSheets[p]);
    const int64_t material = s && s->GetMaterial() ? s->GetMaterial()->GetId() : -1;
    order[material].push_back(static_cast<int32_t>(p));
  }
  return order;
}

// Gives each material one slot with its pieces from the smallest field to the largest, the
// position deciding between equals: fields 30, 10, 20 give the positions 1, 2, 0. An unknown piece
// counts as field 0.
TGaPieceOrder TJob::CreatePieceOrder() const {
  struct TEntry {
    int64_t Field;
    int32_t Position;
  };
  TGaMaterialMap<std::vector<TEntry>> byMaterial;
  for (int32_t p = 0; p < theStartFormats.Count(); ++p) {
    const IFormatPtr f = FindFormat(theStartFormats.GetItem(p)->Id);
    const int64_t material = f && f->GetMaterial() ? f->GetMaterial()->GetId() : -1;
    byMaterial[material].push_back({f ? f->GetTotalField() : 0, p});
  }
  TGaPieceOrder order;
  for (auto& [material, entries] : byMaterial) {
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
      return a.Field != b.Field ? a.Field < b.Field : a.Position < b.Position;
    });
    TGaPositions slot;
    for (const TEntry& e : entries) slot.push_back(e.Position);
    order[material].push_back(std::move(slot));
  }
  return order;
}

// Turns positions back into ids, one material after the other, and appends them, so the caller
// passes an empty list. A position outside the start list raises.
void TJob::SheetOrderToList(const TGaSheetOrder& aOrder, std::vector<int64_t>& aList) const {
  for (const auto& [material, positions] : aOrder)
    for (int32_t p : positions) aList.push_back(theStartSheets.at(static_cast<size_t>(p)));
}

void TJob::PieceOrderToConfigs(const TGaPieceOrder& aOrder, TQvPieceConfigList& aList, TGaStrategy aStrategy,
                               int32_t aSlotCount) const {
  for (const auto& [material, slots] : aOrder) {
    // The order numbers start again at 0 for each material. Rotation and mirroring come from the
    // start list, not from the genes.
    int32_t counter = 0;
    for (int32_t p : ga::DealPieces(slots, aStrategy, aSlotCount)) {
      const TQvPieceConfig* e = theStartFormats.GetItem(p);
      aList.Add(e->Id, e->Count, e->Rotation, e->Mirrored, e->Weight, counter++);
    }
  }
}

void TJob::CreateFirstPopulation() {
  // Also called in the middle of a search to start afresh, so the new population gets the full
  // patience again.
  theNotBetterPopulationCount = 0;
  const int32_t individuals = theTryConfig->GetGaIndividuals();
  for (int32_t i = 0; i < individuals; ++i) {
    TTryConfig profile = CreateGaTryConfig();
    auto individual = std::make_unique<TGaIndividual>();
    individual->Genes.SheetOrder = CreateSheetOrder();
    individual->Genes.PieceOrder = CreatePieceOrder();
    TWeightModifiers weights;
    // Each piece gets a weight, because Crossover pairs the weights of two parents by id and
    // asserts equal counts.
    for (int32_t p = 0; p < theStartFormats.Count(); ++p) weights.Set(theStartFormats.GetItem(p)->Id, 1.0L);
    // The first individual keeps one slot and is not mutated below, so each fresh population holds
    // the plain order by size.
    if (i == 0) {
      individual->Genes.Strategy = posDddMmmSss;
      individual->Genes.SlotCount = 1;
    } else {
      // The slot count runs from 1 to a third of the pieces: 10 pieces give 1 to 3.
      individual->Genes.SlotCount = vm::Random(theStartFormats.Count() / 3) + 1;
      individual->Genes.Strategy = static_cast<TGaStrategy>(vm::Random(3));
    }
    std::vector<int64_t> sheets;
    TQvPieceConfigList pieces;
    SheetOrderToList(individual->Genes.SheetOrder, sheets);
    PieceOrderToConfigs(individual->Genes.PieceOrder, pieces, individual->Genes.Strategy,
                        individual->Genes.SlotCount);
    TTask* task = CreateTask(0, profile, &sheets, &pieces, &weights);
    if (task) {
      // Set before Mutate, which writes the changed profile, weights and lists into the task.
      individual->Task = task;
      if (i > 0) Mutate(*individual, 50);
      // From here the plain pointers in the lists own the individual, and whatever takes it out
      // has to delete it.
      thePopulation->push_back(individual.release());
    }
    AdvanceUiStep();
  }
}

// Sets the demand of the start pieces against what the task placed, adds the field sums and layout
// figures, and has ga::CalcAdaptation turn them into one value; PopulationFinished ranks a higher
// value first.
Extended TJob::CalcAdaptation(const TGaIndividual& aIndividual) const {
  ga::TGaPlanFigures f;
  for (int32_t p = 0; p < theStartFormats.Count(); ++p) {
    const IFormatPtr fm = FindFormat(theStartFormats.GetItem(p)->Id);
    if (!fm) continue;
    const int64_t q = fm->GetRemainingQuantity();
    f.RemainingCount += q;
    f.RemainingField += static_cast<TFieldSum>(fm->GetTotalField()) * q;
    const int64_t e = fm->GetEffectivePriority();
    // Demand is weighted by priority and split into classes from 100 on, from 10 to 99 and below
    // 10: priority 12 with 5 pieces left adds 60 to the middle one.
    if (e >= 100)
      f.DemandCritical += e * q;
    else if (e >= 10)
      f.DemandHigh += e * q;
    else
      f.DemandNormal += e * q;
  }
  const TTask& task = *aIndividual.Task;
  const TUsedSheets& used = task.UsedSheets();
  for (int32_t i = 0; i < used.Count(); ++i) {
    const TUsedFormats& placed = used.GetItem(i)->UsedFormats();
    for (int32_t k = 0; k < placed.Count(); ++k) {
      const auto& fm = placed.GetItem(k)->theFormat;
      // Counted before the null test, so a placed piece without its entity still counts as placed,
      // though in no priority class.
      ++f.PlacedCount;
      if (!fm) continue;
      const int64_t e = fm->GetEffectivePriority();
      if (e >= 100)
        f.PlacedCritical += e;
      else if (e >= 10)
        f.PlacedHigh += e;
      else
        f.PlacedNormal += e;
    }
  }
  task.CalcFields(f.Total, f.Used, f.Wasted, f.Recyclable, kAllKinds);
  f.Perimeter = used.CalcPerimeter();
  f.LayoutQuality = used.CalcLayoutQuality();
  f.LayoutScore = used.CalcLayoutScore();
  f.WasteQuality = used.CalcWasteQuality();
  const std::shared_ptr<TSettingsBase> settings =
      theOptimization ? theOptimization->SettingsPtr() : GlobalConfig();
  return ga::CalcAdaptation(f, settings->GetBestSolutionCriteria(), settings->GetInternals()->Priority);
}

// Takes just the pieces that are still wanted. With a single level left, PopulationFinished has no
// priorities to compare and ranks by adaptation alone.
std::vector<int32_t> TJob::DemandedPriorities() const {
  std::vector<int32_t> levels;
  for (int32_t p = 0; p < theStartFormats.Count(); ++p) {
    const IFormatPtr fm = FindFormat(theStartFormats.GetItem(p)->Id);
    if (fm && fm->GetRemainingQuantity() > 0) levels.push_back(fm->GetEffectivePriority());
  }
  return PriorityLevels(std::move(levels));
}

// Counts the placed pieces of each priority, copy by copy, in the form that ComparePriorityCounts
// takes.
TPriorityCounts TJob::PlacedPriorities(const TTask& aTask) {
  TPriorityCounts counts;
  const TUsedSheets& used = aTask.UsedSheets();
  for (int32_t i = 0; i < used.Count(); ++i) {
    const TUsedFormats& placed = used.GetItem(i)->UsedFormats();
    for (int32_t k = 0; k < placed.Count(); ++k)
      if (const auto& fm = placed.GetItem(k)->theFormat) AddPriorityCount(counts, fm->GetEffectivePriority());
  }
  return counts;
}

// Null for an empty list or when the draw hits aExcluded. The caller draws again until it gets
// one, so it must pass a list with another candidate.
TJob::TGaIndividual* TJob::SelectParent(const TGaList& aList, const TGaIndividual* aExcluded) const {
  const int32_t r = ga::SelectRank(static_cast<int32_t>(aList.size()));
  if (r < 0) return nullptr;
  TGaIndividual* candidate = aList[static_cast<size_t>(r)];
  return candidate == aExcluded ? nullptr : candidate;
}

// Mixes two parents into a new individual with its own task. The settings and weights are read
// from the parents' tasks, where Mutate left them, so those tasks must still exist. The caller
// owns the result; null means no task could be made.
TJob::TGaIndividual* TJob::Crossover(const TGaIndividual& aFirst, const TGaIndividual& aSecond) {
  TTryConfig profile = CreateGaTryConfig();
  const TTryConfig& p1 = aFirst.Task->TryConfig();
  const TTryConfig& p2 = aSecond.Task->TryConfig();
  profile.SetFirstTryDirection(vm::Random(2) == 1 ? p2.GetFirstTryDirection() : p1.GetFirstTryDirection());
  profile.SetFirstStepTries(vm::Random(2) == 1 ? p2.GetFirstStepTries() : p1.GetFirstStepTries());
  profile.SetNextStepTries(vm::Random(2) == 1 ? p2.GetNextStepTries() : p1.GetNextStepTries());
  profile.SetOptimizationLevels(vm::Random(2) == 1 ? p2.GetOptimizationLevels() : p1.GetOptimizationLevels());

  const TWeightModifiers& w1 = aFirst.Task->WeightModifiers();
  const TWeightModifiers& w2 = aSecond.Task->WeightModifiers();
  VM_ASSERT(w1.Count() == w2.Count());
  TWeightModifiers weights;
  for (const auto& [id, value] : w1) {
    const bool second = vm::Random(2) == 1;
    const Extended* other = w2.Find(id);
    weights.Set(id, second && other ? *other : value);
  }

  auto child = std::make_unique<TGaIndividual>();
  for (const auto& [material, slots] : aFirst.Genes.PieceOrder) {
    const auto* others = aSecond.Genes.PieceOrder.Find(material);
    auto& target = child->Genes.PieceOrder[material];
    for (size_t i = 0; i < slots.size(); ++i) {
      // Recombination needs two orders of the same length. Where the second parent has no such
      // slot, or one of another length, the first parent's slot is paired with itself.
      const TGaPositions& other = others && i < others->size() ? (*others)[i] : slots[i];
      target.push_back(ga::EdgeRecombination(slots[i], other.size() == slots[i].size() ? other : slots[i]));
    }
  }
  for (const auto& [material, positions] : aFirst.Genes.SheetOrder) {
    const auto* other = aSecond.Genes.SheetOrder.Find(material);
    const TGaPositions& second = other && other->size() == positions.size() ? *other : positions;
    // Up to 1000 start sheets the orders go through edge recombination, above that through the PMX
    // crossover.
    child->Genes.SheetOrder[material] = theStartSheets.size() <= 1000 ? ga::EdgeRecombination(positions, second)
                                                                      : ga::PmxCrossover(positions, second);
  }
  child->Genes.SlotCount = vm::Random(2) == 1 ? aSecond.Genes.SlotCount : aFirst.Genes.SlotCount;
  child->Genes.Strategy = vm::Random(2) == 1 ? aSecond.Genes.Strategy : aFirst.Genes.Strategy;

  std::vector<int64_t> sheets;
  TQvPieceConfigList pieces;
  SheetOrderToList(child->Genes.SheetOrder, sheets);
  PieceOrderToConfigs(child->Genes.PieceOrder, pieces, child->Genes.Strategy, child->Genes.SlotCount);
  TTask* task = CreateTask(0, profile, &sheets, &pieces, &weights);
  if (!task) return nullptr;
  child->Task = task;
  return child.release();
}

// Changes the genes and the task's profile and weights at the given rate, then rebuilds the task's
// start lists from the genes. It is meant for a task that has not started.
void TJob::Mutate(TGaIndividual& aIndividual, int32_t aRate) {
  TTask& task = *aIndividual.Task;
  ga::MutateGenes(aIndividual.Genes, task.TryConfig(), task.WeightModifiers(), *theTryConfig, aRate);
  std::vector<int64_t>& sheets = task.StartSheets();
  // Both lists are emptied first because the conversions append.
  sheets.clear();
  SheetOrderToList(aIndividual.Genes.SheetOrder, sheets);
  TQvPieceConfigList& pieces = task.StartFormats();
  pieces.Clear();
  PieceOrderToConfigs(aIndividual.Genes.PieceOrder, pieces, aIndividual.Genes.Strategy, aIndividual.Genes.SlotCount);
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    TQvPieceConfig* e = pieces.GetItem(i);
    const IFormatPtr f = FindFormat(e->Id);
    const bool twoD = f && f->GetMaterial() && f->GetMaterial()->GetKind() == mk2D;
    // The angles run to 3600 for a full turn; 2D pieces turn in steps of 900, others in steps of
    // 1800. A 2D piece at 900 with a draw of 3 gets 2700 + 900 = 3600, which becomes 0.
    if (ga::Draw(aRate))
      e->Rotation = static_cast<uint16_t>(((twoD ? 900 : 1800) * vm::Random(10) + e->Rotation) % 3600);
    if (ga::Draw(aRate)) e->Mirrored = !e->Mirrored;
  }
  // The hash from the creation of the task no longer fits its changed lists and weights.
  task.CalcConfigHash();
}

// Ranks the finished population together with the best of the earlier ones, then either breeds the
// next population and returns true, or logs the winner, frees the lists and returns false.
bool TJob::PopulationFinished() {
  ++thePopulationCount;
  TGaList list(*thePopulation);
  list.insert(list.end(), theBestIndividuals->begin(), theBestIndividuals->end());
  // The local list now holds the old individuals, and thePopulation is free to take the new ones.
  thePopulation->clear();
  std::vector<std::pair<TGaIndividual*, Extended>> scored;
  for (TGaIndividual* i : list) scored.emplace_back(i, CalcAdaptation(*i));
  // When the stock cannot hold every piece, an individual placing more pieces of a
  // higher priority ranks first; the adaptation ranks the others.
  const std::vector<int32_t> levels = DemandedPriorities();
  std::unordered_map<const TGaIndividual*, TPriorityCounts> placed;
  if (levels.size() > 1)
    for (const auto& s : scored) placed.emplace(s.first, PlacedPriorities(*s.first->Task));
  const auto byPriority = [&](const TGaIndividual* a, const TGaIndividual* b) {
    return levels.size() > 1 ? ComparePriorityCounts(placed[a], placed[b], levels) : 0;
  };
  std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
    if (const int c = byPriority(a.first, b.first)) return c > 0;
    if (a.second != b.second) return a.second > b.second;
    return a.first->Task->Index() < b.first->Task->Index();
  });
  // Neighbours whose adaptation differs by less than 1e-7 count as twins and the lower one goes,
  // as long as more than 5 remain. The index stays after a removal, so the next neighbour is
  // compared with the same individual.
  for (size_t i = 0; i + 1 < scored.size() && scored.size() > 5;) {
    if (std::fabs(static_cast<double>(scored[i].second - scored[i + 1].second)) < 1e-7) {
      TGaIndividual* twin = scored[i + 1].first;
      scored.erase(scored.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      // The twin may come from the earlier best, whose list would otherwise keep a pointer to a
      // deleted individual.
      theBestIndividuals->erase(std::remove(theBestIndividuals->begin(), theBestIndividuals->end(), twin),
                                theBestIndividuals->end());
      delete twin;
    } else {
      ++i;
    }
  }
  list.clear();
  for (const auto& s : scored) list.push_back(s.first);
  if (list.empty()) {
    DestroyGeneticLists();
    return false;
  }
  const Extended v = scored.front().second;
  const TPriorityCounts bestPlaced =
      levels.size() > 1 ? placed[scored.front().first] : TPriorityCounts{};
  const int morePriority = ComparePriorityCounts(bestPlaced, theBestPriorityCounts, levels);
  if (morePriority > 0 || (morePriority == 0 && v > theBestAdaptation)) {
    // A gain of up to 1e-4 is stored as the new best but still counts as no progress: going from
    // 0.8 to 0.80005 raises the count, so tiny gains cannot keep the search alive.
    if (morePriority > 0 || v - theBestAdaptation > 1e-4L) {
      theNotBetterPopulationCount = 0;
      thePopulationResetCount = 0;
    } else {
      ++theNotBetterPopulationCount;
    }
    theBestAdaptation = v;
    theBestPriorityCounts = bestPlaced;
  } else {
    ++theNotBetterPopulationCount;
  }
  vm::VmApp().Log().Info("Population %d [+%d]: %f", thePopulationCount, theNotBetterPopulationCount,
                         static_cast<double>(v));

  // The search goes on until a break, the last population, or the point where both the patience
  // for a restart and the number of restarts are used up. The count is at least 1 here, so a
  // setting of 0 populations sets no end.
  const bool goOn = !AnyBreak() && thePopulationCount != theTryConfig->GetGaPopulations() &&
                    (theNotBetterPopulationCount <= theResetPopulationPatience ||
                     thePopulationResetCount <= theGiveUpPatience);
  if (goOn) {
    theBestIndividuals->clear();
    // This is the last index kept, not a number: 50 individuals give 5, so six are carried over,
    // or all of them when there are fewer.
    const int64_t keep = std::min<int64_t>(static_cast<int64_t>(list.size()) - 1,
                                           vm::Round(static_cast<Extended>(theTryConfig->GetGaIndividuals()) / 10));
    for (int64_t i = 0; i <= keep; ++i) theBestIndividuals->push_back(list[static_cast<size_t>(i)]);
    TdmCommonBase* dm = dmCommon();
    const std::string title = dm ? dm->GetTexts()->PreparingOptimization : std::string();
    const std::string description = dm ? dm->GetTexts()->PleaseWait : std::string();
    // A process display that is already running is used as it is; just one opened here is closed
    // here, also when an exception passes through.
    const bool ownUi = !TVmUiProcess::InProgress();
    // Breeding has brought nothing for too long, so a fresh population is made; the best
    // individuals stay and compete with it.
    if (theNotBetterPopulationCount > theResetPopulationPatience) {
      if (ownUi) TVmUiProcess::BeginProcess(title, theTryConfig->GetGaIndividuals(), description);
      try {
        CreateFirstPopulation();
      } catch (...) {
        if (ownUi) TVmUiProcess::EndProcess();
        throw;
      }
      if (ownUi) TVmUiProcess::EndProcess();
      ++thePopulationResetCount;
    } else {
      if (ownUi)
        TVmUiProcess::BeginProcess(title, theTryConfig->GetGaIndividuals() - static_cast<int32_t>(thePopulation->size()),
                                   description);
      try {
        // Needs two individuals, since the second parent has to differ from the first and the
        // inner loop would not end with one.
        while (static_cast<int32_t>(thePopulation->size()) < theTryConfig->GetGaIndividuals() && list.size() >= 2) {
          TGaIndividual* first = nullptr;
          while (!first) first = SelectParent(list, nullptr);
          TGaIndividual* second = nullptr;
          while (!second) second = SelectParent(list, first);
          TGaIndividual* child = Crossover(*first, *second);
          if (!child) break;
          // The longer the search stands still, the stronger the change: 3 populations without
          // progress give a rate of 20.
          Mutate(*child, 5 * theNotBetterPopulationCount + 5);
          thePopulation->push_back(child);
          AdvanceUiStep();
        }
      } catch (...) {
        if (ownUi) TVmUiProcess::EndProcess();
        throw;
      }
      if (ownUi) TVmUiProcess::EndProcess();
    }
    // Comes after breeding, because the parents were drawn from the whole list. Individuals still
    // among the best live on.
    for (TGaIndividual* i : list)
      if (std::find(theBestIndividuals->begin(), theBestIndividuals->end(), i) == theBestIndividuals->end()) delete i;
    return true;
  }

  // The log reads the winner's task, so it has to come before the individuals are deleted.
  LogWinner(*list.front());
  // The list holds every individual left from both lists once, so each is freed once; the member
  // lists are then dropped, which tells TaskFinish that the search is over.
  for (TGaIndividual* i : list) delete i;
  theBestIndividuals->clear();
  thePopulation.reset();
  theBestIndividuals.reset();
  return false;
}

// Deletes the individual that belongs to a task about to be removed, and does nothing outside a
// genetic search.
void TJob::RemoveTaskIndividual(TTask* aTask) {
  for (TGaList* l : {thePopulation.get(), theBestIndividuals.get()}) {
    if (!l) continue;
    for (auto it = l->begin(); it != l->end(); ++it)
      if ((*it)->Task == aTask) {
        TGaIndividual* gone = *it;
        l->erase(it);
        // The same individual may sit in both lists.
        for (TGaList* other : {thePopulation.get(), theBestIndividuals.get()})
          if (other && other != l) other->erase(std::remove(other->begin(), other->end(), gone), other->end());
        delete gone;
        // The erase has made the iterator unusable, so this list is not walked any further.
        break;
      }
  }
}

// Collects the individuals first, since one that sits in both lists must be deleted once.
void TJob::DestroyGeneticLists() {
  std::vector<TGaIndividual*> all;
  for (TGaList* l : {thePopulation.get(), theBestIndividuals.get()})
    if (l)
      for (TGaIndividual* i : *l)
        if (std::find(all.begin(), all.end(), i) == all.end()) all.push_back(i);
  for (TGaIndividual* i : all) delete i;
  thePopulation.reset();
  theBestIndividuals.reset();
}

void TJob::LogWinner(const TGaIndividual& aBest) const {
  vm::TVmLog& log = vm::VmApp().Log();
  // Returns early, so the lookups and sums below are not done for a log that would drop them.
  if (log.LogLevel() < vm::TVmLogLevel::llInfo) return;
  const TTask& task = *aBest.Task;
  const TTryConfig& p = task.TryConfig();
  log.Info("Profile:");
  switch (p.GetFirstTryDirection()) {
    case tdByLength:
      log.Info("  FirstTryDirection : by-length");
      break;
    case tdByWidth:
      log.Info("  FirstTryDirection : by-width");
      break;
    default:
      log.Info("  FirstTryDirection : auto");
      break;
  }
  log.Info("  FirstStepTries    : %d", p.GetFirstStepTries());
  log.Info("  NextStepTries     : %d", p.GetNextStepTries());
  // Each name is put in front of the others with its comma, so the last one tested comes first:
  // predict and grouping give "grouping, predict, ".
  std::string methods;
  const TOptimizationLevels levels = p.GetOptimizationLevels();
  if (levels.Contains(olPredict)) methods = "predict, " + methods;
  if (levels.Contains(olLastSheetOptimization)) methods = "lastSheetOptimization, " + methods;
  if (levels.Contains(olGrouping)) methods = "grouping, " + methods;
  if (levels.Contains(olFirstFullFit)) methods = "firstFullFit, " + methods;
  log.Info("  Methods         : %s", methods);
  log.Info("Weight modifiers:");
  int32_t n = 0;
  for (const auto& [id, w] : task.WeightModifiers()) {
    const IFormatPtr f = FindFormat(id);
    log.Info("  %d. %s: %f", ++n, f ? f->GetIdentifier() : std::string(), static_cast<double>(w));
  }
  log.Info("Piece order:");
  const TQvPieceConfigList& pieces = task.StartFormats();
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    const TQvPieceConfig* e = pieces.GetItem(i);
    const IFormatPtr f = FindFormat(e->Id);
    log.Info("  %d. %d (%s - %s) - %d", i + 1, e->Id, f ? f->GetIdentifier() : std::string(),
             f ? f->GetDescription() : std::string(), e->Order);
  }
  log.Info("Sheet order:");
  n = 0;
  for (int64_t id : task.StartSheets()) {
    const ISheetPtr s = FindSheet(id);
    log.Info("  %d. %d (%s - %s)", ++n, id, s ? s->GetIdentifier() : std::string(),
             s ? s->GetDescription() : std::string());
  }
  TFieldSum total = 0, used = 0, wasted = 0, recyclable = 0;
  task.CalcFields(total, used, wasted, recyclable, kAllKinds);
  int32_t cuts = 0;
  Extended length = 0;
  // GetCutsInfo cannot be called on a const task, while this method has just a const view of the
  // winner.
  const_cast<TTask&>(task).GetCutsInfo(cuts, length, kAllKinds);
  const std::shared_ptr<TSettingsBase> settings = theOptimization ? theOptimization->SettingsPtr() : GlobalConfig();
  log.Info("Stats:");
  log.Info("  Sheet field    : %s", settings->FormatField(total));
  log.Info("  Used field     : %s", settings->FormatField(used));
  log.Info("  Wasted field   : %s", settings->FormatField(wasted));
  log.Info("  Recycled field : %s", settings->FormatField(recyclable));
  log.Info("  Cut count      : %d", cuts);
  log.Info("  Cut length     : %s", settings->FormatLength(length));
}

}  // namespace qv
