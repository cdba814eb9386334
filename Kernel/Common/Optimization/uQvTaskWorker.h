// The task worker: a thread that runs the layout search of one stock item at a time.
//
// A worker keeps one algorithm per algorithm type, created on first need and reused
// for later stock items. The algorithm's callbacks run on the worker's thread; they
// turn into a status block and a small queue of copied layouts that the driving
// thread reads under the worker's lock. A worker is reported finished only after the
// algorithm's Run has returned, so the driving thread never touches a running
// algorithm; a search that raises is logged and ends the search like any other, with
// the error kept for the task.
//
// TQvWorkerPool keeps the idle and the busy workers of the process. Its shutdown is
// bounded: a worker that does not stop within the grace time is logged and left
// behind, and the shutdown returns.
//
// Test seam: in synchronous mode (SetSynchronous) a worker has no thread; Start runs
// the whole search inline on the calling thread, through the same callbacks and queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uQvAlgorithm.h"
#include "uVmCriticalSection.h"

namespace qv {

class ISheet;
class TQvAlgorithmPieces;
class TTryConfig;
class TUsedSheet;

enum TWorkerState : uint8_t { sIdle = 0, sWorking = 1, sFinished = 2, sDead = 3 };

class TQvTaskWorker {
 public:
  using TOnFinish = std::function<void(TQvTaskWorker* aSender)>;

  TQvTaskWorker();
  // Ends the thread (bounded wait) and frees the cached algorithms.
  ~TQvTaskWorker();
  TQvTaskWorker(const TQvTaskWorker&) = delete;
  TQvTaskWorker& operator=(const TQvTaskWorker&) = delete;

  // Driving thread. Requires an idle worker with an empty queue. Picks (or creates)
  // the algorithm for the sheet's material, wires it and configures it. The sheet,
  // the profile and the pieces must stay unchanged until the search has finished.
  // aFirstLayoutOnly: the search is cancelled as soon as it reports its first layout.
  // aRowLayoutsOnly: a sheet's pieces are laid out in rows only (TEngine::RowLayoutsOnly).
  // aFillSeconds: the most the steps after the search may take (TQvAlgorithm::SetFillSeconds);
  // below 0, their own bound.
  void Prepare(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig, const TQvAlgorithmPieces& aPieces,
               int32_t aMaxQueueSize, bool aFirstLayoutOnly = false, bool aRowLayoutsOnly = false,
               double aFillSeconds = -1);
  // Requires an idle worker: the search starts (inline in synchronous mode).
  void Start();
  // Asks the search to pause at its next safe point.
  void Pause();
  // Lets a paused search go on.
  void Resume();
  // Requires a finished worker: back to idle.
  void Done();
  // Asks the search to end soon; it still finishes normally.
  void Cancel();
  // Ends the worker: its search is cancelled and its thread leaves its loop.
  void Die();

  // Under the lock: queued solutions, progress of the stock item (percent), the
  // combinations so far, and whether the search has finished.
  void SafeGetStatus(int32_t& aSolutionCount, float& aSheetProgress, uint64_t& aCombinationCount, bool& aFinished);
  // Moves the oldest queued solution into aUsedSheet; false (and aUsedSheet as it was)
  // when the queue is empty.
  bool SafeCopySolution(TUsedSheet& aUsedSheet);

  TWorkerState State() const { return theState.load(); }
  // The search is held at its safe point.
  bool IsSuspended() const;
  // Whether the last search ended with an error, and its message.
  bool Failed() const;
  std::string ErrorMessage() const;
  // The algorithm of the current search (driving thread, between searches).
  TQvAlgorithm* Algorithm() const { return theAlgorithm; }
  TQvAlgorithm* CachedAlgorithm(TAlgorithmType aType) const;
  // Seconds this worker has spent inside searches so far (any thread).
  double BusySeconds() const { return static_cast<double>(theBusyNs.load()) * 1e-9; }
  // Searches this worker has run so far.
  uint64_t SearchCount() const { return theSearchCount.load(); }
  // Processor seconds the search started last has had so far (driving thread): on a busy
  // machine a search waits for the processor, and this is what it has cost. Below 0 when
  // the system cannot tell, or in synchronous mode (no thread of its own).
  double SearchCpuSeconds() const;

  // Called on the worker thread after each search (outside the lock). The handler may
  // run after the driving thread has seen the worker finished: it must not rely on
  // the task that set it.
  void SetOnFinish(TOnFinish aHandler);

  // Waits until the worker has left its thread loop and joins the thread; false when it
  // did not within aTimeout (the thread is then left running). Driving thread only.
  bool WaitForExit(std::chrono::milliseconds aTimeout);

  // Test seam: workers created from now on run their searches inline.
  static void SetSynchronous(bool aValue);
  static bool Synchronous();

 private:
  void SetState(TWorkerState aValue);
  void ThreadBody();
  void RunSearch();
  void HandleFinished(TQvAlgorithm* aSender);
  void HandleFoundBetter(TQvAlgorithm* aSender);
  void HandleProgress(TQvAlgorithm* aSender);
  void HandleReadyForSuspend(TQvAlgorithm* aSender);

  const bool theSynchronous;
  std::unique_ptr<TQvAlgorithm> theAlgorithms[3];
  TQvAlgorithm* theAlgorithm = nullptr;
  std::atomic<TWorkerState> theState{sIdle};

  // Wakes the thread body (the event of the worker).
  std::mutex theWakeLock;
  std::condition_variable theWake;
  std::thread theThread;
  bool theExited = false;  // under theWakeLock
  std::condition_variable theExit;

  // The status block and the queue.
  mutable vm::TVmCriticalSection theLock;
  std::deque<std::unique_ptr<TUsedSheet>> theSolutions;
  int32_t theMaxQueueSize = 1;
  uint64_t theCombinationCount = 0;
  float theProgress = 0;
  bool theFailed = false;
  std::string theError;

  // The suspend gate.
  mutable std::mutex theGateLock;
  std::condition_variable theGate;
  bool theSuspended = false;

  TOnFinish theOnFinish;
  // The search ends at its first layout.
  std::atomic<bool> theFirstLayoutOnly{false};
  std::atomic<uint64_t> theBusyNs{0};
  std::atomic<uint64_t> theSearchCount{0};
  // The processor time of the worker's thread when the last search started (driving
  // thread; -1: unknown).
  int64_t theSearchCpuStartNs = -1;
  std::thread::native_handle_type theThreadHandle{};
};

// The idle and busy workers of the process.
class TQvWorkerPool {
 public:
  TQvWorkerPool() = default;
  // Shuts down (as Finalize) what is left.
  ~TQvWorkerPool();
  TQvWorkerPool(const TQvWorkerPool&) = delete;
  TQvWorkerPool& operator=(const TQvWorkerPool&) = delete;

  // The first idle worker, or a new one; it is busy from now on.
  TQvTaskWorker* Allocate();
  // Back to the idle list; a worker the pool does not hold is ignored.
  void Release(TQvTaskWorker* aWorker);
  // Cancels the busy workers and waits (up to aGrace) for their searches to end, then
  // ends every worker and joins its thread (up to aGrace each). A worker that does not
  // stop in time is logged and left behind; the call always returns. Returns the number
  // of workers left behind.
  int32_t Finalize(std::chrono::milliseconds aGrace = std::chrono::seconds(5));

  int32_t IdleCount() const;
  int32_t BusyCount() const;
  // Seconds the pool's workers have spent inside searches, summed over the workers.
  double BusySeconds() const;
  // Searches run by the pool's workers so far.
  uint64_t SearchCount() const;

 private:
  mutable std::mutex theLock;
  std::vector<std::unique_ptr<TQvTaskWorker>> theIdle;
  std::vector<std::unique_ptr<TQvTaskWorker>> theBusy;
};

// The process-wide pool (the task's worker manager).
TQvWorkerPool& WorkerPool();

}  // namespace qv
