// TJobs: the jobs of one optimisation run. It creates, owns and numbers them,
// keeps the active job, bounds how many tasks of all jobs run at once, forwards
// the jobs' progress and task events to one handler each, polls the working jobs,
// and reduces the run to its result afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "uJob.h"

namespace qv {

class TOptimization;

class TJobs {
 public:
  using TJobEvent = std::function<void(TJobs* aSender, TJob* aJob)>;
  using TTaskEvent = std::function<void(TJobs* aSender, TTask* aTask)>;
  using TProgressEvent = std::function<void(TJobs* aSender, float aProgress)>;
  using TNotify = std::function<void(TJobs* aSender)>;

  // aOptimization: the run the jobs serve (may be null).
  explicit TJobs(TOptimization* aOptimization = nullptr);
  ~TJobs();
  TJobs(const TJobs&) = delete;
  TJobs& operator=(const TJobs&) = delete;

  TJob* CreateJob(const TTryConfig* aTryConfig);

  // The job list of the project file (uJobRecord.cpp): version 52, the job count, the
  // index of the active job (0 when there is none), the job records. ReadJobs reads
  // versions 6-12 and 20-52 into jobs of no list; Replace empties this list and takes
  // them over; Load does both.
  static constexpr uint16_t kListVersion = 52;
  bool Save(vm::TVmBinaryStream& aStream);
  static std::vector<std::unique_ptr<TJob>> ReadJobs(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                                                     const TFileIdMap<IFormat>& aFormatMap,
                                                     const TFileIdMap<IProject>& aProjectMap,
                                                     const TFileIdMap<IMaterial>& aMaterialMap,
                                                     const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject,
                                                     int32_t& aActiveIndex);
  void Replace(std::vector<std::unique_ptr<TJob>> aJobs, int32_t aActiveIndex);
  void Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap, const TFileIdMap<IFormat>& aFormatMap,
            const TFileIdMap<IProject>& aProjectMap, const TFileIdMap<IMaterial>& aMaterialMap,
            const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject);
  TJob* CopyJob(const TJob& aJob);
  // Takes a job made elsewhere, binds it to this list's run and wires it.
  TJob* AddJob(std::unique_ptr<TJob> aJob);
  void Assign(const TJobs& aOther);
  void Clear();
  void Delete(int32_t aIndex);

  void Stop();
  void Pause();
  void Resume();
  void CheckTimeLimits();
  // Forwarded to every job, in list order.
  void ResetCuts();
  void RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap);
  // Calls aEnumProc(list, job) for every job, in list order.
  void EnumJobs(const std::function<void(TJobs* aSender, TJob* aJob)>& aEnumProc);
  // Polls every working job, in list order.
  void Update();
  bool CanRunNewTask() const { return theRunningTasks < theMaxRunningTasks; }
  // Starts waiting tasks of the jobs while the limit allows.
  void StartMoreTasks();

  void SelectBestTask();
  void DeleteNotActiveTasks();
  void RemoveEmptyJobs();

  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  TJob* Job(int32_t aIdx) const { return theItems.at(static_cast<size_t>(aIdx)).get(); }
  TJob* ActiveJob() const { return theActiveJob; }
  void SetActiveJob(TJob* aJob);
  TTask* ActiveTask() const { return theActiveJob ? theActiveJob->ActiveTask() : nullptr; }
  uint64_t CombinationCount() const;
  float Progress() const;
  int32_t RunningTasks() const { return theRunningTasks; }
  int32_t MaxRunningTasks() const { return theMaxRunningTasks; }
  // The limit of running tasks: the processors this process may use, unless set.
  void SetMaxRunningTasks(int32_t aValue) { theMaxRunningTasks = aValue < 1 ? 1 : aValue; }
  bool AllFinished() const;
  // Whether a job has a task whose search runs.
  bool AnyWorking() const;

  TJobEvent OnNewJob, OnDeleteJob;
  TTaskEvent OnNewTask, OnDeleteTask;
  TProgressEvent OnProgress;
  TNotify OnFinish;

 private:
  TJob* Wire(std::unique_ptr<TJob> aJob);
  void RemoveAt(int32_t aIndex);
  void JobProgress(TJob* aSender, float aProgress);
  void JobNewTask(TJob* aSender, TTask* aTask);
  void JobDeleteTask(TJob* aSender, TTask* aTask);
  void JobTaskStart(TJob* aSender, TTask* aTask);
  void JobTaskFinish(TJob* aSender, TTask* aTask, TTaskState aState);
  void JobFinish(TJob* aSender);

  std::vector<std::unique_ptr<TJob>> theItems;
  TJob* theActiveJob = nullptr;
  int32_t theRunningTasks = 0;
  int32_t theMaxRunningTasks = 1;
  TOptimization* theOptimization;
};

}  // namespace qv
