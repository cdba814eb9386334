/*
 * Owns the jobs of a run and starts their tasks up to a common limit. A job enters through Wire,
 * which connects its events and has Track open an entry for it, and leaves through RemoveAt, which
 * undoes this. In between, state events reach Follow, which moves the job between the maps of
 * unfinished and working jobs and keeps the finished count and the progress sum. The polls, time
 * checks and task starts walk those maps, so they are only as right as the events the jobs send.
 */
#include "uJobs.h"

#include <algorithm>
#include <exception>

#include "uOptimization.h"
#include "uVmExceptions.h"
#include "uVmSystemInfo.h"

namespace qv {

TJobs::TJobs(TOptimization* aOptimization) : theOptimization(aOptimization) {
  theMaxRunningTasks = std::max<int32_t>(1, static_cast<int32_t>(vm::VmSystemInfo().NumberOfCPUs()));
}

TJobs::~TJobs() { Clear(); }

// Removing from the back leaves no later job to renumber; OnDeleteJob is still called for each
// one.
void TJobs::Clear() {
  while (!theItems.empty()) RemoveAt(Count() - 1);
  theActiveJob = nullptr;
}

TJob* TJobs::CreateJob(const TTryConfig* aTryConfig) {
  return Wire(std::make_unique<TJob>(aTryConfig, theOptimization, this));
}

TJob* TJobs::CopyJob(const TJob& aJob) {
  auto job = std::make_unique<TJob>(&aJob.TryConfig(), theOptimization, this);
  // Copied before Wire, so events raised by the copying do not reach the list's handlers and Track
  // starts from the copied state.
  job->Assign(aJob);
  return Wire(std::move(job));
}

TJob* TJobs::AddJob(std::unique_ptr<TJob> aJob) {
  aJob->Bind(theOptimization, this);
  return Wire(std::move(aJob));
}

// aOther must be another list, as this one is emptied before anything is copied. Wire makes the
// first copy active, and that stays so if aOther has no active job.
void TJobs::Assign(const TJobs& aOther) {
  Clear();
  for (const auto& j : aOther.theItems) {
    TJob* copy = CopyJob(*j);
    if (j.get() == aOther.theActiveJob) SetActiveJob(copy);
  }
}

TJob* TJobs::Wire(std::unique_ptr<TJob> aJob) {
  TJob* job = aJob.get();
  job->OnProgress().Add(TOnJobProgress::Bind<&TJobs::JobProgress>(this));
  job->OnNewTask().Add(TOnNewTask::Bind<&TJobs::JobNewTask>(this));
  job->OnDeleteTask().Add(TOnDeleteTask::Bind<&TJobs::JobDeleteTask>(this));
  job->OnTaskStart().Add(TOnTaskStart::Bind<&TJobs::JobTaskStart>(this));
  job->OnTaskFinish().Add(TOnJobTaskFinish::Bind<&TJobs::JobTaskFinish>(this));
  job->OnFinish().Add(TOnJobNotify::Bind<&TJobs::JobFinish>(this));
  job->OnStateChange().Add(TOnJobStateChange::Bind<&TJobs::JobStateChange>(this));
  theItems.push_back(std::move(aJob));
  Track(job);
  // Runs once, for the job just appended.
  for (int32_t i = Count() - 1; i < Count(); ++i) theItems[static_cast<size_t>(i)]->SetIndex(i);
  if (!theActiveJob) SetActiveJob(job);
  // Called last, so the handler finds the job listed, numbered and tracked.
  if (OnNewJob) OnNewJob(this, job);
  return job;
}

void TJobs::Delete(int32_t aIndex) {
  VM_ASSERT(aIndex >= 0 && aIndex < Count());
  RemoveAt(aIndex);
}

void TJobs::RemoveAt(int32_t aIndex) {
  TJob* job = theItems[static_cast<size_t>(aIndex)].get();
  Untrack(job);
  job->OnStateChange().Remove(TOnJobStateChange::Bind<&TJobs::JobStateChange>(this));
  // Takes the job out of the list but keeps it alive for the OnDeleteJob handler and the
  // unsubscribing below.
  std::unique_ptr<TJob> owned = std::move(theItems[static_cast<size_t>(aIndex)]);
  theItems.erase(theItems.begin() + aIndex);
  if (job == theActiveJob) {
    // The follower, now at aIndex, becomes active, or else the predecessor: of five jobs, removing
    // 2 selects the former 3, and removing 4 selects 3.
    TJob* next = nullptr;
    if (aIndex < Count())
      next = theItems[static_cast<size_t>(aIndex)].get();
    else if (aIndex - 1 >= 0)
      next = theItems[static_cast<size_t>(aIndex - 1)].get();
    // Cleared first so that SetActiveJob does not call Deactivated on the job that is leaving.
    theActiveJob = nullptr;
    if (next) SetActiveJob(next);
  }
  if (OnDeleteJob) OnDeleteJob(this, job);
  // The job's own task events must not reach this list while it goes away.
  job->OnProgress().Remove(TOnJobProgress::Bind<&TJobs::JobProgress>(this));
  job->OnNewTask().Remove(TOnNewTask::Bind<&TJobs::JobNewTask>(this));
  job->OnTaskStart().Remove(TOnTaskStart::Bind<&TJobs::JobTaskStart>(this));
  job->OnTaskFinish().Remove(TOnJobTaskFinish::Bind<&TJobs::JobTaskFinish>(this));
  job->OnFinish().Remove(TOnJobNotify::Bind<&TJobs::JobFinish>(this));
  owned.reset();
  // The jobs behind the gap keep their old index until here, also while OnDeleteJob runs.
  for (int32_t i = aIndex; i < Count(); ++i) theItems[static_cast<size_t>(i)]->SetIndex(i);
}

void TJobs::SetActiveJob(TJob* aJob) {
  if (aJob == theActiveJob) return;
  TJob* old = theActiveJob;
  // Set before the two calls, so code they trigger sees the new active job, and a nested call for
  // the same job returns at once.
  theActiveJob = aJob;
  if (old) old->Deactivated();
  if (aJob) aJob->Activated();
}

// The visit may remove the current job and so invalidate the iterator; the walk therefore goes on
// from the remembered order. With orders 1, 4 and 7, a visit to 4 that removes both 4 and 7 ends
// cleanly at the end of the map.
template <class F>
void TJobs::Walk(const std::map<uint64_t, TJob*>& aJobs, F aVisit) {
  for (auto it = aJobs.begin(); it != aJobs.end();) {
    const uint64_t order = it->first;
    ++theJobVisits;
    if (!aVisit(it->second)) return;
    it = aJobs.upper_bound(order);
  }
}

void TJobs::Track(TJob* aJob) {
  TEntry& entry = theEntries[aJob];
  // Never reused, so a job added during a walk sorts behind all the others.
  entry.Order = theNextOrder++;
  // Counted as finished until Follow places it.
  entry.State = jsFinished;
  ++theFinishedCount;
  Follow(aJob, entry, aJob->State());
  const TTryConfig& profile = aJob->TryConfig();
  if (profile.GetMaxTimeOn() && profile.GetMaxTime() > 0) {
    // A multimap, since many jobs may share one limit. The stored iterator lets Untrack remove
    // exactly this job's element.
    entry.Deadline = theDeadlines.emplace(static_cast<double>(profile.GetMaxTime()), aJob);
    entry.Timed = true;
  }
}

void TJobs::Untrack(TJob* aJob) {
  const auto it = theEntries.find(aJob);
  if (it == theEntries.end()) return;
  TEntry& entry = it->second;
  theUnfinished.erase(entry.Order);
  theWorking.erase(entry.Order);
  if (entry.State == jsFinished) --theFinishedCount;
  theProgressSum -= entry.Progress;
  // Deadline is valid only while Timed is set; CheckTimeLimits clears the flag when it takes the
  // element out.
  if (entry.Timed) theDeadlines.erase(entry.Deadline);
  theLateJobs.erase(std::remove(theLateJobs.begin(), theLateJobs.end(), aJob), theLateJobs.end());
  theEntries.erase(it);
  if (theEntries.empty()) theProgressSum = 0;  // no rounding left over
}

void TJobs::Follow(TJob* aJob, TEntry& aEntry, TJobRunState aState) {
  // Waiting to working only adds to theWorking; working to finished leaves both maps and raises
  // the count; a finished job that runs again enters both.
  if (aState != aEntry.State) {
    if (aEntry.State == jsWorking) theWorking.erase(aEntry.Order);
    if (aState == jsWorking) theWorking.emplace(aEntry.Order, aJob);
    if (aEntry.State == jsFinished) {
      theUnfinished.emplace(aEntry.Order, aJob);
      --theFinishedCount;
    } else if (aState == jsFinished) {
      theUnfinished.erase(aEntry.Order);
      ++theFinishedCount;
    }
    aEntry.State = aState;
  }
  // A change of state comes with tasks started, finished, added or removed, which move
  // the job's progress without a progress event.
  try {
    SetProgress(aEntry, aJob->Progress());
  } catch (const std::exception&) {
    // A profile whose progress cannot be told (a genetic level a file gave out of range)
    // keeps what it reported last; the run refuses such a profile before it starts.
  }
}

void TJobs::SetProgress(TEntry& aEntry, float aProgress) {
  // Adds only the difference, so a step from 40 to 55 adds 15 and no other job is read.
  theProgressSum += static_cast<double>(aProgress) - static_cast<double>(aEntry.Progress);
  aEntry.Progress = aProgress;
}

void TJobs::JobStateChange(TJob* aSender, TJobRunState aNewState, TJobRunState) {
  // A sender without an entry is ignored.
  const auto it = theEntries.find(aSender);
  if (it != theEntries.end()) Follow(aSender, it->second, aNewState);
}

void TJobs::Stop() {
  Walk(theUnfinished, [](TJob* aJob) {
    aJob->Stop();
    return true;
  });
}
void TJobs::Pause() {
  for (auto& j : theItems) j->Pause();
}
void TJobs::Resume() {
  for (auto& j : theItems) j->Resume();
}
void TJobs::CheckTimeLimits() {
  ++thePass;
  // Every job of a run counts its time from the run's start: the limits come in the
  // order of their length.
  if (theOptimization && !theDeadlines.empty()) {
    // Dates count in days, so 0.01 becomes 864 seconds, the unit of the limits.
    const vm::TDateTime elapsed = (theOptimization->Now() - theOptimization->StartTime()) * 86400.0;
    while (!theDeadlines.empty() && theDeadlines.begin()->first <= elapsed) {
      TJob* job = theDeadlines.begin()->second;
      // Cleared together with the element, or Untrack would later erase through a dead iterator.
      theEntries.at(job).Timed = false;
      theDeadlines.erase(theDeadlines.begin());
      theLateJobs.push_back(job);
    }
  }
  std::vector<TJob*> due;
  // Works on a private copy, because the loop puts jobs back into theLateJobs and Untrack may
  // remove some from it.
  due.swap(theLateJobs);
  for (TJob* job : due) {
    // An earlier check may have removed this job, so the pointer serves only as a key until its
    // entry is found.
    const auto it = theEntries.find(job);
    if (it == theEntries.end()) continue;
    ++theJobVisits;
    it->second.CheckedInPass = thePass;
    job->CheckTimeLimits();
    // A job that has not started yet notices its time once it has.
    if (!job->BreakSignaled() && it->second.State != jsFinished) theLateJobs.push_back(job);
  }
  Walk(theWorking, [this](TJob* aJob) {
    TEntry& entry = theEntries.at(aJob);
    // Skips jobs already checked above in this pass. thePass is at least 1 here, so a new entry
    // with 0 is always checked.
    if (entry.CheckedInPass != thePass) {
      entry.CheckedInPass = thePass;
      aJob->CheckTimeLimits();
    }
    return true;
  });
}

void TJobs::ResetCuts() {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->ResetCuts();
}

void TJobs::RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap) {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

void TJobs::EnumJobs(const std::function<void(TJobs* aSender, TJob* aJob)>& aEnumProc) {
  // The size is read anew each time, so jobs added by the callback are visited too; if it deletes
  // the current job, the next one slides into its place and is passed over.
  for (size_t i = 0; i < theItems.size(); ++i) aEnumProc(this, theItems[i].get());
}

void TJobs::Update() {
  Walk(theWorking, [](TJob* aJob) {
    if (aJob->State() == jsWorking) aJob->Update();
    return true;
  });
}

void TJobs::StartMoreTasks() {
  while (CanRunNewTask()) {
    bool lastStarted = false;
    Walk(theUnfinished, [&](TJob* aJob) {
      // Asked again before each job, since tasks started by the previous one have raised
      // theRunningTasks through JobTaskStart.
      if (!CanRunNewTask()) return false;
      lastStarted = aJob->RunMoreTasks();
      return true;
    });
    if (!lastStarted) break;
  }
}

bool TJobs::AnyWorking() const { return !theWorking.empty(); }

// Also true for an empty list.
bool TJobs::AllFinished() const { return theFinishedCount == Count(); }

void TJobs::JobProgress(TJob* aSender, float aProgress) {
  const auto it = theEntries.find(aSender);
  if (it != theEntries.end()) SetProgress(it->second, aProgress);
  // The mean of the last reports: 100, 50 and 0 give 150 / 3 = 50.
  if (OnProgress) OnProgress(this, Count() > 0 ? static_cast<float>(theProgressSum / Count()) : 0.0f);
}
void TJobs::JobNewTask(TJob*, TTask* aTask) {
  if (OnNewTask) OnNewTask(this, aTask);
}
void TJobs::JobDeleteTask(TJob*, TTask* aTask) {
  if (OnDeleteTask) OnDeleteTask(this, aTask);
}
void TJobs::JobTaskStart(TJob*, TTask*) { ++theRunningTasks; }

void TJobs::JobTaskFinish(TJob*, TTask*, TTaskState aState) {
  if (aState != tsWorking) return;
  // The slot must be free before StartMoreTasks, which would otherwise still find the limit
  // reached.
  --theRunningTasks;
  StartMoreTasks();
}

void TJobs::JobFinish(TJob*) {
  // The finished count moves with the state event, so the last job has to report its new state
  // before it reports its finish.
  if (AllFinished() && OnFinish) OnFinish(this);
}

uint64_t TJobs::CombinationCount() const {
  uint64_t n = 0;
  for (const auto& j : theItems) n += j->CombinationCount();
  theJobVisits += theItems.size();
  return n;
}

float TJobs::Progress() const {
  if (theItems.empty()) return 0;
  float sum = 0;
  for (const auto& j : theItems) sum += j->Progress() / 100.0f;
  theJobVisits += theItems.size();
  return sum * 100.0f / static_cast<float>(theItems.size());
}

void TJobs::SelectBestTask() {
  // Searches from the back and stops at the first hit, so the last matching task of the last such
  // job wins; without a match the selection stays.
  for (int32_t j = Count() - 1; j >= 0; --j) {
    TJob* job = Job(j);
    for (int32_t t = job->TaskCount() - 1; t >= 0; --t) {
      TTask* task = job->Task(t);
      if (task->Note() == 3.0f) {
        task->Activate();
        job->Activate();
        return;
      }
    }
  }
}

// Goes backwards so that removals do not shift the jobs still to come. If the active job ends up
// without tasks it is removed too; RemoveAt then activates its predecessor, which the next round
// treats as the active job.
void TJobs::DeleteNotActiveTasks() {
  for (int32_t j = Count() - 1; j >= 0; --j) {
    TJob* job = Job(j);
    if (job == theActiveJob) {
      for (int32_t t = job->TaskCount() - 1; t >= 0; --t)
        if (job->Task(t) != job->ActiveTask()) job->DeleteTask(t);
      if (job->TaskCount() > 0) continue;
    }
    RemoveAt(j);
  }
}

void TJobs::RemoveEmptyJobs() {
  for (int32_t j = Count() - 1; j >= 0; --j) {
    // Empty tasks go first, as only then does the count show whether the job has anything left.
    Job(j)->RemoveEmptyTasks();
    if (Job(j)->TaskCount() == 0) RemoveAt(j);
  }
}

}  // namespace qv
