/*
 * Runs layout searches on worker threads and hands their results to a driving thread. Prepare
 * wires an algorithm, Start moves the worker from idle to working, RunSearch marks it finished,
 * and Done makes it idle for the next Prepare. Results cross threads through a queue and status
 * fields behind theLock, while theWakeLock serves the thread's loop and exit, and theGateLock the
 * pause. A pool owns the workers and lends them out as raw pointers.
 */
#include "uQvTaskWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "uDmCommonBase.h"
#include "uISheet.h"
#include "uIMaterial.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmLog.h"
#include "uVmThreadTimes.h"

namespace qv {

namespace {

std::atomic<bool> gSynchronous{false};

// One step below the normal priority; a failure leaves the priority as it is.
void LowerThreadPriority() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // A nice value of -1 is a valid result of getpriority, so only errno, cleared first, tells a
  // failure. Linux keeps the value per thread, hence the thread id.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + 1);
}

}  // namespace

void TQvTaskWorker::SetSynchronous(bool aValue) { gSynchronous.store(aValue); }
bool TQvTaskWorker::Synchronous() { return gSynchronous.load(); }

TQvTaskWorker::TQvTaskWorker() : theSynchronous(gSynchronous.load()) {}

TQvTaskWorker::~TQvTaskWorker() {
  Die();
  if (theThread.joinable()) {
    if (!WaitForExit(std::chrono::seconds(5))) {
      // The search does not come back; the pool keeps such workers alive instead of
      // destroying them, so this is a last resort.
      vm::VmApp().Log().Error("Task worker did not stop; its thread is left behind");
      theThread.detach();
    }
  }
}

TQvAlgorithm* TQvTaskWorker::CachedAlgorithm(TAlgorithmType aType) const {
  const auto i = static_cast<size_t>(aType);
  return i < 3 ? theAlgorithms[i].get() : nullptr;
}

void TQvTaskWorker::SetState(TWorkerState aValue) {
  {
    // The state is atomic, yet it changes under theWakeLock: otherwise the change could fall
    // between ThreadBody's test of its condition and its going to sleep, and the notification
    // would be lost.
    std::lock_guard<std::mutex> lock(theWakeLock);
    if (theState.load() == aValue) return;
    theState.store(aValue);
  }
  if (aValue == sWorking || aValue == sDead) theWake.notify_all();
}

void TQvTaskWorker::Prepare(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                            const TQvAlgorithmPieces& aPieces, int32_t aMaxQueueSize, bool aFirstLayoutOnly,
                            bool aRowLayoutsOnly, double aFillSeconds) {
  {
    vm::TVmLockGuard lock(theLock);
    VM_ASSERT(theSolutions.empty());
  }
  VM_ASSERT(theState.load() == sIdle);
  {
    vm::TVmLockGuard lock(theLock);
    theCombinationCount = 0;
    theProgress = 0;
    // With a limit of 0, HandleFoundBetter would drop each layout at once: the size after the push
    // is 1, and 1 > 0 removes it again.
    theMaxQueueSize = std::max(aMaxQueueSize, 1);
    theFailed = false;
    theError.clear();
  }
  theFirstLayoutOnly.store(aFirstLayoutOnly);
  const std::shared_ptr<IMaterial> material = aSheet ? aSheet->GetMaterial() : nullptr;
  if (!material) throw vm::Exception("The stock item has no material!");
  const TAlgorithmType type = TdmCommonBase::GetAlgorithmType(*material);
  std::unique_ptr<TQvAlgorithm>& cached = theAlgorithms[static_cast<size_t>(type)];
  if (cached) {
    cached->Reset();
  } else {
    cached = TdmCommonBase::CreateAlgorithm(type, this);
  }
  theAlgorithm = cached.get();
  theAlgorithm->SetOnFinished([this](TQvAlgorithm* a) { HandleFinished(a); });
  theAlgorithm->SetOnFoundBetter([this](TQvAlgorithm* a) { HandleFoundBetter(a); });
  theAlgorithm->SetOnProgress([this](TQvAlgorithm* a) { HandleProgress(a); });
  theAlgorithm->SetOnReadyForSuspend([this](TQvAlgorithm* a) { HandleReadyForSuspend(a); });
  theAlgorithm->Configure(aSheet, aTryConfig, aPieces);
  theAlgorithm->SetRowLayoutsOnly(aRowLayoutsOnly);
  theAlgorithm->SetFillSeconds(aFillSeconds);
}

void TQvTaskWorker::Start() {
  VM_ASSERT(theState.load() == sIdle);
  VM_ASSERT(theAlgorithm != nullptr);
  if (theSynchronous) {
    theSearchCpuStartNs = -1;
    SetState(sWorking);
    RunSearch();
    return;
  }
  // The thread waits for the state below: what it has spent so far is not this search's.
  if (theThread.joinable()) {
    // Read before the wake-up, since the thread may spend processor time on this search as soon as
    // the state changes.
    theSearchCpuStartNs = vm::ThreadCpuNs(theThreadHandle);
    SetState(sWorking);
  } else {
    // Set before the thread exists, so that its first wait in ThreadBody finds work at once. A new
    // thread's processor clock starts near zero, hence the start value 0 below.
    SetState(sWorking);
    theThread = std::thread([this] { ThreadBody(); });
    theThreadHandle = theThread.native_handle();
    theSearchCpuStartNs = 0;
  }
}

double TQvTaskWorker::SearchCpuSeconds() const {
  if (theSynchronous || theSearchCpuStartNs < 0 || !theThread.joinable()) return -1;
  const int64_t now = vm::ThreadCpuNs(theThreadHandle);
  if (now < 0) return -1;
  // A clock of 2,000,000,000 ns at the start and 3,500,000,000 ns now gives 1.5 seconds.
  return static_cast<double>(std::max<int64_t>(0, now - theSearchCpuStartNs)) * 1e-9;
}

void TQvTaskWorker::Pause() {
  // A synchronous worker ignores the request: the thread that would have to call Resume is the one
  // the gate would hold.
  if (theAlgorithm && !theSynchronous) theAlgorithm->RequestSuspend();
}

void TQvTaskWorker::Resume() {
  {
    std::lock_guard<std::mutex> lock(theGateLock);
    theSuspended = false;
  }
  theGate.notify_all();
}

bool TQvTaskWorker::IsSuspended() const {
  std::lock_guard<std::mutex> lock(theGateLock);
  return theSuspended;
}

void TQvTaskWorker::Done() {
  VM_ASSERT(theState.load() == sFinished);
  // The queue is not emptied here: layouts left in it must be fetched with SafeCopySolution before
  // the next Prepare, which asserts that there are none.
  SetState(sIdle);
}

void TQvTaskWorker::Cancel() {
  // This does not open the gate: a suspended search goes on only after Resume, so TTask's
  // destructor calls both.
  if (theAlgorithm) theAlgorithm->Cancel();
}

void TQvTaskWorker::Die() {
  // The dead state comes first, so that a search reaching HandleReadyForSuspend after the Resume
  // below sees it and does not wait at the gate again.
  SetState(sDead);
  if (theAlgorithm) theAlgorithm->Cancel();
  Resume();
}

bool TQvTaskWorker::WaitForExit(std::chrono::milliseconds aTimeout) {
  {
    std::unique_lock<std::mutex> lock(theWakeLock);
    if (!theThread.joinable()) return true;
    // std::thread::join has no timeout, so the bounded wait is for theExited, which ThreadBody
    // sets once it has left its loop.
    if (!theExit.wait_for(lock, aTimeout, [this] { return theExited; })) return false;
  }
  theThread.join();
  return true;
}

void TQvTaskWorker::ThreadBody() {
  LowerThreadPriority();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(theWakeLock);
      // After a search the state is finished or idle, and both keep the thread asleep until Start
      // or Die.
      theWake.wait(lock, [this] {
        const TWorkerState s = theState.load();
        return s == sWorking || s == sDead;
      });
      if (theState.load() == sDead) break;
    }
    RunSearch();
  }
  {
    std::lock_guard<std::mutex> lock(theWakeLock);
    theExited = true;
  }
  theExit.notify_all();
}

void TQvTaskWorker::RunSearch() {
  const auto started = std::chrono::steady_clock::now();
  try {
    // An exception leaving the thread's function would end the process, so it becomes a failed
    // search here and the steps below still run.
    theAlgorithm->Run();
  } catch (const std::exception& e) {
    vm::VmApp().Log().Error("Layout search failed: %s", std::string(e.what()));
    vm::TVmLockGuard lock(theLock);
    theFailed = true;
    theError = e.what();
  } catch (...) {
    vm::VmApp().Log().Error("Layout search failed with an unknown error");
    vm::TVmLockGuard lock(theLock);
    theFailed = true;
    theError = "Unknown error";
  }
  theBusyNs.fetch_add(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()));
  theSearchCount.fetch_add(1);
  TOnFinish onFinish;
  {
    // The final count and the finished state are published in one hold of theLock, so
    // SafeGetStatus cannot report finished with an older count.
    vm::TVmLockGuard lock(theLock);
    theCombinationCount = theAlgorithm->CombinationCount();
    // Taken before the state changes: once finished, the driving thread may hand the
    // worker to another task and replace the handler.
    onFinish = theOnFinish;
    // Finished only after Run has returned; a worker told to die stays dead.
    TWorkerState expected = sWorking;
    // theWakeLock is taken inside theLock here; code that nests them the other way round could
    // deadlock with this.
    std::lock_guard<std::mutex> wake(theWakeLock);
    theState.compare_exchange_strong(expected, sFinished);
  }
  if (onFinish) {
    try {
      onFinish(this);
    } catch (const std::exception& e) {
      vm::VmApp().Log().Error("Task worker finish handler failed: %s", std::string(e.what()));
    }
  }
}

void TQvTaskWorker::HandleFinished(TQvAlgorithm* aSender) {
  vm::TVmLockGuard lock(theLock);
  theCombinationCount = aSender->CombinationCount();
}

void TQvTaskWorker::HandleFoundBetter(TQvAlgorithm* aSender) {
  // Copied before theLock is taken, so that the driving thread does not wait for the copying.
  std::unique_ptr<TUsedSheet> copy = TUsedSheet::Copy(-1, aSender->UsedSheet());
  {
    vm::TVmLockGuard lock(theLock);
    theCombinationCount = aSender->CombinationCount();
    theSolutions.push_back(std::move(copy));
    // The oldest layout makes way: with a limit of 2, reports A, B and C leave B and C.
    if (static_cast<int32_t>(theSolutions.size()) > theMaxQueueSize) theSolutions.pop_front();
  }
  if (theFirstLayoutOnly.load()) aSender->Cancel();
}

void TQvTaskWorker::HandleProgress(TQvAlgorithm* aSender) {
  vm::TVmLockGuard lock(theLock);
  theCombinationCount = aSender->CombinationCount();
  const uint32_t steps = aSender->Steps();
  // Step 3 of 8 gives 300 / 8 = 37.5 percent. The product is formed in 64 bits so that the factor
  // 100 cannot overflow 32 bits.
  theProgress = steps == 0 ? 0.0f
                           : static_cast<float>(static_cast<double>(uint64_t(aSender->CurrentStep()) * 100) /
                                                static_cast<double>(steps));
}

void TQvTaskWorker::HandleReadyForSuspend(TQvAlgorithm*) {
  if (theSynchronous) return;
  std::unique_lock<std::mutex> lock(theGateLock);
  if (theState.load() == sDead) return;
  // Set only when the search has reached the gate, not when Pause asks for it. The search's own
  // thread is held here, inside the algorithm's callback.
  theSuspended = true;
  theGate.wait(lock, [this] { return !theSuspended || theState.load() == sDead; });
  theSuspended = false;
}

void TQvTaskWorker::SafeGetStatus(int32_t& aSolutionCount, float& aSheetProgress, uint64_t& aCombinationCount,
                                  bool& aFinished) {
  vm::TVmLockGuard lock(theLock);
  aSolutionCount = static_cast<int32_t>(theSolutions.size());
  aSheetProgress = theProgress;
  aCombinationCount = theCombinationCount;
  aFinished = theState.load() == sFinished;
}

bool TQvTaskWorker::SafeCopySolution(TUsedSheet& aUsedSheet) {
  vm::TVmLockGuard lock(theLock);
  if (theSolutions.empty()) return false;
  aUsedSheet.Assign(*theSolutions.front());
  theSolutions.pop_front();
  return true;
}

void TQvTaskWorker::SetOnFinish(TOnFinish aHandler) {
  vm::TVmLockGuard lock(theLock);
  theOnFinish = std::move(aHandler);
}

bool TQvTaskWorker::Failed() const {
  vm::TVmLockGuard lock(theLock);
  return theFailed;
}

std::string TQvTaskWorker::ErrorMessage() const {
  vm::TVmLockGuard lock(theLock);
  return theError;
}

// The pool.

TQvWorkerPool::~TQvWorkerPool() { Finalize(); }

TQvTaskWorker* TQvWorkerPool::Allocate() {
  std::lock_guard<std::mutex> lock(theLock);
  std::unique_ptr<TQvTaskWorker> worker;
  if (!theIdle.empty()) {
    // Workers leave at the front and Release puts them at the back, so the idle ones take turns.
    worker = std::move(theIdle.front());
    theIdle.erase(theIdle.begin());
  } else {
    worker = std::make_unique<TQvTaskWorker>();
  }
  TQvTaskWorker* result = worker.get();
  theBusy.push_back(std::move(worker));
  return result;
}

void TQvWorkerPool::Release(TQvTaskWorker* aWorker) {
  std::lock_guard<std::mutex> lock(theLock);
  const auto it =
      std::find_if(theBusy.begin(), theBusy.end(), [aWorker](const auto& w) { return w.get() == aWorker; });
  if (it == theBusy.end()) return;
  // Cleared so that the next task does not inherit this handler. The state is left alone: the
  // caller brings the worker back to idle first, since Prepare and Start assert it.
  aWorker->SetOnFinish(nullptr);
  theIdle.push_back(std::move(*it));
  theBusy.erase(it);
}

int32_t TQvWorkerPool::Finalize(std::chrono::milliseconds aGrace) {
  std::vector<std::unique_ptr<TQvTaskWorker>> idle, busy;
  {
    std::lock_guard<std::mutex> lock(theLock);
    // Both lists are moved out, so the long waits below run without the pool's lock, and a Release
    // meanwhile finds no such worker and returns.
    idle = std::move(theIdle);
    busy = std::move(theBusy);
    theIdle.clear();
    theBusy.clear();
  }
  // Kept for the life of the process: workers whose thread did not stop, and workers
  // a task still holds (the task finds them ended and lets them go).
  static std::vector<std::unique_ptr<TQvTaskWorker>>* theKept = new std::vector<std::unique_ptr<TQvTaskWorker>>();
  // Every worker is told to end before the first wait, so they wind down side by side. The grace
  // time still applies to each: 4 stuck workers at 5 seconds take up to 20.
  for (auto& w : busy) w->Die();
  for (auto& w : idle) w->Die();
  int32_t leftBehind = 0;
  for (auto* list : {&busy, &idle}) {
    for (auto& w : *list) {
      const bool stopped = w->WaitForExit(aGrace);
      if (!stopped) {
        vm::VmApp().Log().Error("Task worker did not stop within %d ms; it is left running",
                                static_cast<int32_t>(aGrace.count()));
        ++leftBehind;
      } else if (list == &busy) {
        vm::VmApp().Log().Warning("Task worker ended while a task still held it");
      }
      if (!stopped || list == &busy) theKept->push_back(std::move(w));
    }
  }
  // Destroys the idle workers that stopped; those moved to theKept have left null pointers behind.
  idle.clear();
  return leftBehind;
}

int32_t TQvWorkerPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(theLock);
  return static_cast<int32_t>(theIdle.size());
}

int32_t TQvWorkerPool::BusyCount() const {
  std::lock_guard<std::mutex> lock(theLock);
  return static_cast<int32_t>(theBusy.size());
}

double TQvWorkerPool::BusySeconds() const {
  // Holding the lock keeps a worker from changing lists during the sum and being counted twice or
  // missed. Workers that Finalize took out no longer count.
  std::lock_guard<std::mutex> lock(theLock);
  double total = 0;
  for (const auto* list : {&theIdle, &theBusy})
    for (const auto& w : *list) total += w->BusySeconds();
  return total;
}

uint64_t TQvWorkerPool::SearchCount() const {
  std::lock_guard<std::mutex> lock(theLock);
  uint64_t total = 0;
  for (const auto* list : {&theIdle, &theBusy})
    for (const auto& w : *list) total += w->SearchCount();
  return total;
}

TQvWorkerPool& WorkerPool() {
  // Never deleted, so the pool's destructor does not run at process exit; the workers end through
  // an explicit Finalize, as in TTask::FinalizeWorkerManager.
  static TQvWorkerPool* thePool = new TQvWorkerPool();
  return *thePool;
}

}  // namespace qv
