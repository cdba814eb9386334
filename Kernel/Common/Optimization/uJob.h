// TJob: one run of one profile inside an optimisation run.
//
// A job holds its own copy of the profile, the stock sheets and pieces the run gave
// it, and the tasks it created. It decides which tasks exist: the first ones when it
// starts (fixed stock orders, or the first population of its genetic search), more
// while it runs (adaptive stock order, adaptive piece weights, the next population),
// it starts waiting tasks while the job list allows, prunes worse finished tasks, and
// reports progress, task changes and its own state through its events.
//
// A job lives on the thread that drives the run and takes no lock: every task event
// it handles is fired by a task operation called on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uJobGenetics.h"
#include "uQvPieceConfigList.h"
#include "uQvWeightModifiers.h"
#include "uTask.h"
#include "uTaskNote.h"
#include "uTimeSpan.h"
#include "uTryConfig.h"
#include "uVmMulticastEvent.h"

namespace qv {

class TJob;
class TJobs;
class TOptimization;
class TUsedSheet;
class TUsedSheets;

enum TJobRunState : uint8_t { jsWaiting = 0, jsWorking = 1, jsFinished = 2 };

using TOnJobProgress = vm::TVmMethod<void(TJob* aSender, float aProgress)>;
using TOnNewTask = vm::TVmMethod<void(TJob* aSender, TTask* aTask)>;
using TOnDeleteTask = vm::TVmMethod<void(TJob* aSender, TTask* aTask)>;
using TOnTaskStart = vm::TVmMethod<void(TJob* aSender, TTask* aTask)>;
using TOnJobTaskFinish = vm::TVmMethod<void(TJob* aSender, TTask* aTask, TTaskState aTaskState)>;
using TOnTaskActivate = vm::TVmMethod<void(TJob* aSender, TTask* aTask)>;
using TOnJobIndexChange = vm::TVmMethod<void(TJob* aSender, int32_t aNewIndex, int32_t aOldIndex)>;
using TOnJobStateChange = vm::TVmMethod<void(TJob* aSender, TJobRunState aNewState, TJobRunState aOldState)>;
using TOnJobNotify = vm::TVmMethod<void(TJob* aSender)>;

class TJob : public ITaskJob {
 public:
  // Outside the genetic search a job never holds more than this many tasks,
  // counting the ones it removed.
  static constexpr int32_t kMaxTasks = 500;
  // Finished tasks kept by the pruning.
  static constexpr int32_t kKeptFinishedTasks = 20;
  // Seconds between two prunings.
  static constexpr int32_t kPruneSeconds = 14;

  // A job of a copy of aTryConfig (a default profile when null), bound to the run
  // aOptimization (may be null: no run, no job list).
  TJob(const TTryConfig* aTryConfig, TOptimization* aOptimization = nullptr, TJobs* aJobs = nullptr);
  ~TJob() override;
  TJob(const TJob&) = delete;
  TJob& operator=(const TJob&) = delete;

  // Empties the task list, copies the profile, the state and a copy of every task.
  void Assign(const TJob& aOther);

  // Task creation; each returns the new task, or null when none was made.
  // With the genetic search's own profile; no duplicate check.
  TTask* CreateTask(int32_t aDepth, const TTryConfig& aTryConfig, const std::vector<int64_t>* aStartSheets,
                    const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers);
  // On the job's own profile.
  TTask* CreateTask(int32_t aDepth, const std::vector<int64_t>* aStartSheets, const TQvPieceConfigList* aStartFormats,
                    const TWeightModifiers* aWeightModifiers);
  // Starting from a copy of aUsedSheets; aFinished creates it finished.
  TTask* CreateTask(int32_t aDepth, const TUsedSheets& aUsedSheets, const std::vector<int64_t>* aStartSheets,
                    const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers,
                    bool aFinished);
  // The same from a sheet store and a piece store (the project-file loader): the
  // job's run makes its start lists of them (the stock it uses, the pieces it uses
  // with what remains of them), and the stock is sorted by the job's profile.
  // Raises when the job belongs to no run.
  TTask* CreateTask(int32_t aDepth, const TUsedSheets& aUsedSheets, const ISheets& aStartSheets,
                    const IFormats& aStartFormats, const TWeightModifiers* aWeightModifiers, bool aFinished);
  // One task read from a project file: the old form (a bare used-sheet list) at
  // aDepth, and the current task record. They ignore the task limit; a task equal to
  // one the job holds is dropped (null).
  TTask* CreateTask(int32_t aDepth, vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                    const TFileIdMap<IFormat>& aFormatMap);
  TTask* CreateTask(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                    const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                    const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                    const IProjectPtr& aDefProject);
  TTask* CopyTask(int32_t aDepth, const TTask& aTask, const std::vector<int64_t>* aStartSheets,
                  const TQvPieceConfigList* aStartFormats, const TWeightModifiers* aWeightModifiers);

  // Running (driving thread).
  void Start();
  void Stop();
  void Pause();
  void Resume();
  void Update();
  bool RunMoreTasks();
  // The profile's overall time limit (seconds since the run started): once it
  // has passed the job stops (StopAtTimeLimit); then the per-task limits of every
  // working task.
  void CheckTimeLimits();
  // The end of the job's time: no task starts any more and waiting tasks finish. When
  // a task of the job has already finished its plan, the working tasks stop as Stop
  // stops them. Otherwise stopping them would leave only partial plans, with pieces
  // unplaced while stock remains: they finish their plans in haste instead
  // (TTask::FinishInHaste).
  void StopAtTimeLimit();
  // Whether the profile's overall time limit has ended the job's search.
  bool TimeUp() const { return theTimeUp; }
  // A task finished its plan by itself (not stopped), with at least one used sheet.
  bool HasFinishedPlan() const;
  void RemoveEmptyTasks();
  // Forwarded to every task: their used sheets lose their cuts; their used sheets
  // are bound to the pieces and sheets of the maps.
  void ResetCuts();
  void RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap);
  // Removes the task at aIndex (destroying it).
  void DeleteTask(int32_t aIndex);

  void Activate();
  void Activated();
  void Deactivated();

  // Queries.
  const TTryConfig& TryConfig() const { return *theTryConfig; }
  TTryConfig& TryConfig() { return *theTryConfig; }
  int32_t TaskCount() const { return static_cast<int32_t>(theTasks.size()); }
  TTask* Task(int32_t aIdx) const { return theTasks.at(static_cast<size_t>(aIdx)).get(); }
  int32_t Index() const { return theIndex; }
  void SetIndex(int32_t aValue);
  bool Active() const;
  TTask* ActiveTask() const { return theActiveTask; }
  void SetActiveTask(TTask* aTask) override;
  TTask* GetActiveTask() const override { return theActiveTask; }
  // What the run allows of a stock item; nothing beyond a list of the job's own
  // (a custom sheet order).
  int64_t StockCopiesAllowed(const ISheet& aSheet) const override;
  bool BreakSignaled() const { return theBreakSignaled; }
  TJobRunState State() const { return theState; }
  uint64_t CombinationCount() const;
  float Progress() const;
  // The busy time of the job (days): the union of its tasks' spans.
  vm::TDateTime CalcDuration() const;
  void GetJobInfo(int32_t& aTotalTasks, int32_t& aFinishedTasks) const;
  float GetBestNote() const;
  // Calls aEnumProc(job, task) for every task, in list order.
  void EnumTasks(const std::function<void(TJob* aSender, TTask* aTask)>& aEnumProc);
  int32_t SkippedTasks() const { return theSkippedTasks; }
  int32_t RemovedFinishedTaskCount() const { return theRemovedFinishedTaskCount; }
  int32_t TaskStateCount(TTaskState aState) const { return theTaskStateCount[aState]; }
  const std::vector<int64_t>& StartSheets() const { return theStartSheets; }
  const TQvPieceConfigList& StartFormats() const { return theStartFormats; }
  TOptimization* Optimization() const { return theOptimization; }
  TJobs* Jobs() const { return theJobs; }
  // Populations finished so far by the genetic search.
  int32_t PopulationCount() const { return thePopulationCount; }
  bool GeneticSearchRunning() const { return thePopulation != nullptr; }

  vm::TVmMulticastEvent<TOnJobProgress>& OnProgress() { return theOnProgress; }
  vm::TVmMulticastEvent<TOnNewTask>& OnNewTask() { return theOnNewTask; }
  vm::TVmMulticastEvent<TOnDeleteTask>& OnDeleteTask() { return theOnDeleteTask; }
  vm::TVmMulticastEvent<TOnTaskStart>& OnTaskStart() { return theOnTaskStart; }
  vm::TVmMulticastEvent<TOnJobTaskFinish>& OnTaskFinish() { return theOnTaskFinish; }
  vm::TVmMulticastEvent<TOnJobNotify>& OnFinish() { return theOnFinish; }
  vm::TVmMulticastEvent<TOnJobNotify>& OnDestroy() { return theOnDestroy; }
  vm::TVmMulticastEvent<TOnJobNotify>& OnActivate() { return theOnActivate; }
  vm::TVmMulticastEvent<TOnJobNotify>& OnDeactivate() { return theOnDeactivate; }
  vm::TVmMulticastEvent<TOnTaskActivate>& OnTaskActivate() { return theOnTaskActivate; }
  vm::TVmMulticastEvent<TOnJobIndexChange>& OnIndexChange() { return theOnIndexChange; }
  vm::TVmMulticastEvent<TOnJobStateChange>& OnStateChange() { return theOnStateChange; }

  // The job record of the project file (uJobRecord.cpp): version 52, the profile,
  // the index of the active task, the tasks. Load reads versions 6-12 (one task in
  // the old form) and 20-52; another version raises "Wrong module version!".
  static constexpr uint16_t kRecordVersion = 52;
  bool Save(vm::TVmBinaryStream& aStream);
  bool Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap, const TFileIdMap<IFormat>& aFormatMap,
            const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
            const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject);

  // Moves the job onto another run and job list (the list does it when it wires
  // a job it did not create).
  void Bind(TOptimization* aOptimization, TJobs* aJobs) {
    theOptimization = aOptimization;
    theJobs = aJobs;
  }

 private:
  struct TGaIndividual {
    TTask* Task = nullptr;  // owned by the task list
    TGaGenes Genes;
  };
  using TGaList = std::vector<TGaIndividual*>;

  bool CanCreateTask() const;
  TTask* AddTask(std::unique_ptr<TTask> aTask, bool aCheckDuplicates);
  void TaskAdded(TTask* aTask);
  void RemoveTaskAt(int32_t aIndex);
  void UpdateState();
  void RemoveWorseTasks();
  bool RunBreakSignaled() const;
  bool AnyBreak() const { return theBreakSignaled || RunBreakSignaled(); }
  vm::TDateTime Now() const;
  void AdvanceUiStep() const;

  // Task event handlers.
  void TaskProgress(void* aSender, float aTaskProgress, float aSheetProgress);
  void TaskSheetComplete(void* aSender, TUsedSheet* aUsedSheet, bool& aReject, bool& aRebuild);
  void TaskStart(void* aSender);
  void TaskFinish(void* aSender, TTaskState aState);
  void TaskActivate(void* aSender);
  void TaskStateChange(void* aSender, TTaskState aNewState, TTaskState aOldState);
  void Subscribe(TTask* aTask);
  void Unsubscribe(TTask* aTask);

  // The stores of the run (stock sheets and pieces), through the data module.
  bool AnotherFreeSheetOfMaterial(const TTask& aTask, int64_t aSheetId, const void* aMaterial) const;
  void AdaptiveWeights(TTask& aTask);

  // Genetic search.
  TTryConfig CreateGaTryConfig() const;
  TGaSheetOrder CreateSheetOrder() const;
  TGaPieceOrder CreatePieceOrder() const;
  void SheetOrderToList(const TGaSheetOrder& aOrder, std::vector<int64_t>& aList) const;
  void PieceOrderToConfigs(const TGaPieceOrder& aOrder, TQvPieceConfigList& aList, TGaStrategy aStrategy,
                           int32_t aSlotCount) const;
  void CreateFirstPopulation();
  Extended CalcAdaptation(const TGaIndividual& aIndividual) const;
  // The effective priorities of the job's pieces still to place, highest first, and
  // what a task placed of each (see ComparePriorityCounts).
  std::vector<int32_t> DemandedPriorities() const;
  static TPriorityCounts PlacedPriorities(const TTask& aTask);
  bool PopulationFinished();
  TGaIndividual* SelectParent(const TGaList& aList, const TGaIndividual* aExcluded) const;
  TGaIndividual* Crossover(const TGaIndividual& aFirst, const TGaIndividual& aSecond);
  void Mutate(TGaIndividual& aIndividual, int32_t aRate);
  void RemoveTaskIndividual(TTask* aTask);
  void LogWinner(const TGaIndividual& aBest) const;
  void DestroyGeneticLists();

  std::unique_ptr<TTryConfig> theTryConfig;
  std::vector<std::unique_ptr<TTask>> theTasks;
  vm::TDateTime theLastTaskCleanupTs = 0;
  std::vector<int64_t> theStartSheets;
  TQvPieceConfigList theStartFormats;
  int32_t theSheetCount = 0;
  int32_t theSkippedTasks = 0;
  int32_t theRemovedFinishedTaskCount = 0;
  uint64_t theRemovedFinishedCombinationCount = 0;
  std::vector<TTimeSpan> theRemovedFinishedTaskTimeSpans;
  int32_t theIndex = -1;
  bool theBreakSignaled = false;
  bool theStarted = false;
  bool theTimeUp = false;
  TJobRunState theState = jsWaiting;
  TTask* theActiveTask = nullptr;
  int32_t theTaskStateCount[3] = {0, 0, 0};

  std::unique_ptr<TGaList> thePopulation;
  int32_t thePopulationCount = 0;
  std::unique_ptr<TGaList> theBestIndividuals;
  Extended theBestAdaptation = 0;
  // What the best individual so far placed by priority: placing more of a higher
  // priority ranks an individual first, whatever its adaptation.
  TPriorityCounts theBestPriorityCounts;
  int32_t theNotBetterPopulationCount = 0;
  int32_t thePopulationResetCount = 0;
  int32_t theResetPopulationPatience = 5;
  int32_t theGiveUpPatience = 10;

  TOptimization* theOptimization;
  TJobs* theJobs;

  vm::TVmMulticastEvent<TOnJobProgress> theOnProgress;
  vm::TVmMulticastEvent<TOnNewTask> theOnNewTask;
  vm::TVmMulticastEvent<TOnDeleteTask> theOnDeleteTask;
  vm::TVmMulticastEvent<TOnTaskStart> theOnTaskStart;
  vm::TVmMulticastEvent<TOnJobTaskFinish> theOnTaskFinish;
  vm::TVmMulticastEvent<TOnJobNotify> theOnFinish;
  vm::TVmMulticastEvent<TOnJobNotify> theOnDestroy;
  vm::TVmMulticastEvent<TOnJobNotify> theOnActivate;
  vm::TVmMulticastEvent<TOnJobNotify> theOnDeactivate;
  vm::TVmMulticastEvent<TOnTaskActivate> theOnTaskActivate;
  vm::TVmMulticastEvent<TOnJobIndexChange> theOnIndexChange;
  vm::TVmMulticastEvent<TOnJobStateChange> theOnStateChange;
};

}  // namespace qv
