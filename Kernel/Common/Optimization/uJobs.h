// TJobs: the jobs of one optimisation run. It creates, owns and numbers them,
// keeps the active job, bounds how many tasks of all jobs run at once, forwards
// the jobs' progress and task events to one handler each, polls the working jobs,
// and reduces the run to its result afterwards.
//
// A run may hold tens of thousands of jobs (one per profile), most of them waiting
// for a processor or finished. The list follows each job's state through its events,
// so that a poll, a time check, a task start and a job's event cost what the working
// and the affected jobs need, never a walk over every job: it keeps the unfinished
// and the working jobs in list order, the profiles' overall time limits in order of
// time, the count of finished jobs and the sum of the jobs' progress.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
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

  // Stops every job that has not finished (a finished one has nothing to stop).
  void Stop();
  void Pause();
  void Resume();
  // The overall limits of the jobs whose time has come (each is checked once when it
  // comes, and at every call until the job notices it), then the limits of the
  // working jobs' tasks.
  void CheckTimeLimits();
  // Forwarded to every job, in list order.
  void ResetCuts();
  void RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap);
  // Calls aEnumProc(list, job) for every job, in list order.
  void EnumJobs(const std::function<void(TJobs* aSender, TJob* aJob)>& aEnumProc);
  // Polls every working job, in list order.
  void Update();
  bool CanRunNewTask() const { return theRunningTasks < theMaxRunningTasks; }
  // Starts waiting tasks of the unfinished jobs, in list order, while the limit allows.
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
  // The mean of the jobs' progress, read afresh from every job (the progress event
  // carries the mean of what the jobs reported last).
  float Progress() const;
  int32_t RunningTasks() const { return theRunningTasks; }
  int32_t MaxRunningTasks() const { return theMaxRunningTasks; }
  // The limit of running tasks: the processors this process may use, unless set.
  void SetMaxRunningTasks(int32_t aValue) { theMaxRunningTasks = aValue < 1 ? 1 : aValue; }
  bool AllFinished() const;
  // Whether a job has a task whose search runs.
  bool AnyWorking() const;
  // How often the list has looked at one of its jobs in its walks, sums and polls:
  // the work its bookkeeping costs (for tests and diagnostics).
  uint64_t JobVisits() const { return theJobVisits; }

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
  void JobStateChange(TJob* aSender, TJobRunState aNewState, TJobRunState aOldState);

  // What the list knows of one job.
  struct TEntry {
    uint64_t Order = 0;  // increases along the list (jobs are only ever appended)
    TJobRunState State = jsWaiting;
    float Progress = 0;  // as the job reported it last
    bool Timed = false;  // its overall limit waits in theDeadlines
    std::multimap<double, TJob*>::iterator Deadline;
    uint64_t CheckedInPass = 0;
  };
  void Track(TJob* aJob);
  void Untrack(TJob* aJob);
  // Brings the entry to the job's state and progress.
  void Follow(TJob* aJob, TEntry& aEntry, TJobRunState aState);
  void SetProgress(TEntry& aEntry, float aProgress);
  // Calls aVisit for the jobs of aJobs in list order; a job that joins or leaves while
  // the walk goes on is met or skipped as its place tells.
  template <class F>
  void Walk(const std::map<uint64_t, TJob*>& aJobs, F aVisit);

  std::vector<std::unique_ptr<TJob>> theItems;
  TJob* theActiveJob = nullptr;
  int32_t theRunningTasks = 0;
  int32_t theMaxRunningTasks = 1;
  TOptimization* theOptimization;

  std::unordered_map<const TJob*, TEntry> theEntries;
  std::map<uint64_t, TJob*> theUnfinished;  // by TEntry::Order
  std::map<uint64_t, TJob*> theWorking;
  // Unfinished jobs with an overall limit, by the limit (seconds since the run
  // started), until their time has come.
  std::multimap<double, TJob*> theDeadlines;
  // Jobs whose time has come but which did not stop for it (not started yet).
  std::vector<TJob*> theLateJobs;
  uint64_t theNextOrder = 0;
  uint64_t thePass = 0;
  int32_t theFinishedCount = 0;
  double theProgressSum = 0;  // of TEntry::Progress, in percent
  mutable uint64_t theJobVisits = 0;
};

}  // namespace qv
