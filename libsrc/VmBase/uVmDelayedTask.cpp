/*
 * Runs delayed callbacks on one thread that all tasks share and that starts with the first delay.
 * Delay registers a due time under theLock and wakes the thread, which sleeps until the earliest
 * one, removes that entry and runs the callback with the lock released. A task's theTimerId is
 * nonzero exactly while it has an entry in theTimers; theFiring names the task whose callback is
 * running, so that Abort and destruction can wait for it.
 */
#include "uVmDelayedTask.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "uVmApplication.h"

namespace vm {

// The one thread that runs the callbacks of every delayed task of the process.
class TVmTimerThread {
 public:
  using TClock = std::chrono::steady_clock;

  static TVmTimerThread& Instance() {
    static TVmTimerThread theInstance;
    return theInstance;
  }

  ~TVmTimerThread() {
    {
      std::lock_guard<std::mutex> guard(theLock);
      // Set under the lock, so the thread cannot miss it between testing theStop and starting to
      // wait.
      theStop = true;
    }
    theWake.notify_all();
    if (theThread.joinable()) theThread.join();
  }

  void Start(TVmDelayedTask* aTask, uint32_t aMilliseconds) {
    std::unique_lock<std::mutex> guard(theLock);
    StopLocked(aTask, guard);
    // Id 0 means not waiting, so the counter skips it when it wraps.
    if (++theNextId == 0) ++theNextId;
    aTask->theTimerId = theNextId;
    theTimers[theNextId] = {aTask, TClock::now() + std::chrono::milliseconds(aMilliseconds)};
    if (!theThread.joinable()) theThread = std::thread([this] { Run(); });
    theWake.notify_all();
  }

  void Stop(TVmDelayedTask* aTask) {
    std::unique_lock<std::mutex> guard(theLock);
    StopLocked(aTask, guard);
  }

  bool IsWaiting(const TVmDelayedTask* aTask) {
    std::lock_guard<std::mutex> guard(theLock);
    return aTask->theTimerId != 0;
  }

 private:
  struct TTimer {
    TVmDelayedTask* Task;
    TClock::time_point Due;
  };

  // aGuard must hold theLock; the wait gives it up meanwhile. The timer thread skips the wait,
  // since a callback that aborts or restarts its own task would otherwise wait for itself forever.
  void StopLocked(TVmDelayedTask* aTask, std::unique_lock<std::mutex>& aGuard) {
    if (aTask->theTimerId) {
      theTimers.erase(aTask->theTimerId);
      aTask->theTimerId = 0;
    }
    // A callback of this task running elsewhere must finish before the task may go.
    if (std::this_thread::get_id() != theThread.get_id())
      theIdle.wait(aGuard, [&] { return theFiring != aTask; });
  }

  void Run() {
    std::unique_lock<std::mutex> guard(theLock);
    while (!theStop) {
      if (theTimers.empty()) {
        theWake.wait(guard);
        continue;
      }
      // The map is ordered by id, not by time, so finding the earliest entry takes a full scan.
      auto next = theTimers.begin();
      for (auto it = theTimers.begin(); it != theTimers.end(); ++it)
        if (it->second.Due < next->second.Due) next = it;
      if (TClock::now() < next->second.Due) {
        const TClock::time_point due = next->second.Due;  // the entry may go while we wait
        theWake.wait_until(guard, due);
        continue;
      }
      TVmDelayedTask* task = next->second.Task;
      theTimers.erase(next);
      // Cleared before the call, so the callback sees its task as not waiting and may start it
      // again with Delay.
      task->theTimerId = 0;
      theFiring = task;
      // A local copy, since the callback may destroy its task and theEvent with it.
      TNotifyEvent event = task->theEvent;
      guard.unlock();
      try {
        if (event) event(task);
      } catch (const std::exception& e) {
        // A callback's failure must not end the timer thread.
        VmApp().Log().Error("Delayed task failed: %s", e.what());
      } catch (...) {
        VmApp().Log().Error("Delayed task failed");
      }
      guard.lock();
      theFiring = nullptr;
      theIdle.notify_all();
    }
  }

  std::mutex theLock;
  std::condition_variable theWake, theIdle;
  std::map<uint32_t, TTimer> theTimers;
  uint32_t theNextId = 0;
  TVmDelayedTask* theFiring = nullptr;
  bool theStop = false;
  std::thread theThread;
};

TVmDelayedTask::~TVmDelayedTask() { Abort(); }

void TVmDelayedTask::Delay(uint32_t aMilliseconds) { TVmTimerThread::Instance().Start(this, aMilliseconds); }

void TVmDelayedTask::Abort() { TVmTimerThread::Instance().Stop(this); }

bool TVmDelayedTask::IsWaiting() const { return TVmTimerThread::Instance().IsWaiting(this); }

}  // namespace vm
