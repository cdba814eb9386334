#include "uJobs.h"

#include <algorithm>

#include "uVmExceptions.h"
#include "uVmSystemInfo.h"

namespace qv {

TJobs::TJobs(TOptimization* aOptimization) : theOptimization(aOptimization) {
  theMaxRunningTasks = std::max<int32_t>(1, static_cast<int32_t>(vm::VmSystemInfo().NumberOfCPUs()));
}

TJobs::~TJobs() { Clear(); }

void TJobs::Clear() {
  while (!theItems.empty()) RemoveAt(Count() - 1);
  theActiveJob = nullptr;
}

TJob* TJobs::CreateJob(const TTryConfig* aTryConfig) {
  return Wire(std::make_unique<TJob>(aTryConfig, theOptimization, this));
}

TJob* TJobs::CopyJob(const TJob& aJob) {
  auto job = std::make_unique<TJob>(&aJob.TryConfig(), theOptimization, this);
  job->Assign(aJob);
  return Wire(std::move(job));
}

TJob* TJobs::AddJob(std::unique_ptr<TJob> aJob) {
  aJob->Bind(theOptimization, this);
  return Wire(std::move(aJob));
}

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
  theItems.push_back(std::move(aJob));
  for (int32_t i = Count() - 1; i < Count(); ++i) theItems[static_cast<size_t>(i)]->SetIndex(i);
  if (!theActiveJob) SetActiveJob(job);
  if (OnNewJob) OnNewJob(this, job);
  return job;
}

void TJobs::Delete(int32_t aIndex) {
  VM_ASSERT(aIndex >= 0 && aIndex < Count());
  RemoveAt(aIndex);
}

void TJobs::RemoveAt(int32_t aIndex) {
  std::unique_ptr<TJob> owned = std::move(theItems[static_cast<size_t>(aIndex)]);
  theItems.erase(theItems.begin() + aIndex);
  TJob* job = owned.get();
  if (job == theActiveJob) {
    TJob* next = nullptr;
    if (aIndex < Count())
      next = theItems[static_cast<size_t>(aIndex)].get();
    else if (aIndex - 1 >= 0)
      next = theItems[static_cast<size_t>(aIndex - 1)].get();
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
  for (int32_t i = aIndex; i < Count(); ++i) theItems[static_cast<size_t>(i)]->SetIndex(i);
}

void TJobs::SetActiveJob(TJob* aJob) {
  if (aJob == theActiveJob) return;
  TJob* old = theActiveJob;
  theActiveJob = aJob;
  if (old) old->Deactivated();
  if (aJob) aJob->Activated();
}

void TJobs::Stop() {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->Stop();
}
void TJobs::Pause() {
  for (auto& j : theItems) j->Pause();
}
void TJobs::Resume() {
  for (auto& j : theItems) j->Resume();
}
void TJobs::CheckTimeLimits() {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->CheckTimeLimits();
}

void TJobs::ResetCuts() {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->ResetCuts();
}

void TJobs::RemapFormatsAndSheets(const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<ISheet>& aSheetMap) {
  for (size_t i = 0; i < theItems.size(); ++i) theItems[i]->RemapFormatsAndSheets(aFormatMap, aSheetMap);
}

void TJobs::EnumJobs(const std::function<void(TJobs* aSender, TJob* aJob)>& aEnumProc) {
  for (size_t i = 0; i < theItems.size(); ++i) aEnumProc(this, theItems[i].get());
}

void TJobs::Update() {
  for (size_t i = 0; i < theItems.size(); ++i)
    if (theItems[i]->State() == jsWorking) theItems[i]->Update();
}

void TJobs::StartMoreTasks() {
  while (CanRunNewTask()) {
    bool lastStarted = false;
    for (size_t i = 0; i < theItems.size() && CanRunNewTask(); ++i) {
      if (theItems[i]->State() == jsFinished) continue;
      lastStarted = theItems[i]->RunMoreTasks();
    }
    if (!lastStarted) break;
  }
}

bool TJobs::AnyWorking() const {
  for (const auto& j : theItems)
    if (j->State() == jsWorking) return true;
  return false;
}

bool TJobs::AllFinished() const {
  for (const auto& j : theItems)
    if (j->State() != jsFinished) return false;
  return true;
}

void TJobs::JobProgress(TJob*, float) {
  if (OnProgress) OnProgress(this, Progress());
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
  --theRunningTasks;
  StartMoreTasks();
}

void TJobs::JobFinish(TJob*) {
  if (AllFinished() && OnFinish) OnFinish(this);
}

uint64_t TJobs::CombinationCount() const {
  uint64_t n = 0;
  for (const auto& j : theItems) n += j->CombinationCount();
  return n;
}

float TJobs::Progress() const {
  if (theItems.empty()) return 0;
  float sum = 0;
  for (const auto& j : theItems) sum += j->Progress() / 100.0f;
  return sum * 100.0f / static_cast<float>(theItems.size());
}

void TJobs::SelectBestTask() {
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
    Job(j)->RemoveEmptyTasks();
    if (Job(j)->TaskCount() == 0) RemoveAt(j);
  }
}

}  // namespace qv
