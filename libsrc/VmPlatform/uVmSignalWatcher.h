// The signals of a server process, taken by a thread of its own.
//
// A signal handler runs in whichever thread the kernel picks, some time after the
// signal was sent; in that time another thread may still answer a request as if no
// stop had come. Here the signals are blocked in every thread (threads inherit the
// mask of the thread that starts them) and stay pending until the watcher's thread
// takes them. The watcher sets the stop flag before it takes a stop signal, so from
// the moment kill(2) returns a stop signal is either still pending, which
// VmSignalPending sees from any thread that blocks it, or in the flag. Ask in that
// order, VmSignalPending first: the other way round the watcher could set the flag and
// take the signal between the two looks.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vm {

class TVmSignalWatcher {
 public:
  // Blocks aStopSignals and aReloadSignals in the calling thread and starts the
  // watcher's thread. Make it before the process starts any other thread: a thread
  // started earlier does not block them and could take a signal itself. aOnReload
  // runs in the watcher's thread, once for each reload signal taken, and aOnStop
  // (when given) once for each stop signal taken, after the flag is set.
  TVmSignalWatcher(std::atomic<bool>& aStopFlag, std::vector<int> aStopSignals, std::vector<int> aReloadSignals,
                   std::function<void()> aOnReload, std::function<void()> aOnStop = {});
  // Ends the watcher's thread and gives the destroying thread back the mask it had
  // when the watcher was made.
  ~TVmSignalWatcher();
  TVmSignalWatcher(const TVmSignalWatcher&) = delete;
  TVmSignalWatcher& operator=(const TVmSignalWatcher&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> theImpl;
};

// True when one of aSignals is pending for the process or the calling thread. Only
// signals the calling thread blocks can be seen pending.
bool VmSignalPending(std::initializer_list<int> aSignals) noexcept;

}  // namespace vm
