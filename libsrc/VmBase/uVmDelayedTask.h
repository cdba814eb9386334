// A one-shot callback after a delay.
//
// Delay starts (or restarts) the wait; when it runs out the callback is called once,
// with the task as sender, on the process's timer thread. Abort and destruction
// stop a waiting task and, when its callback is running on the timer thread, wait
// for the callback to return (unless called from that callback itself).
#pragma once

#include <cstdint>

#include "uVmMulticastEvent.h"

namespace vm {

class TVmDelayedTask {
 public:
  explicit TVmDelayedTask(TNotifyEvent aEvent) : theEvent(aEvent) {}
  ~TVmDelayedTask();
  TVmDelayedTask(const TVmDelayedTask&) = delete;
  TVmDelayedTask& operator=(const TVmDelayedTask&) = delete;

  void Delay(uint32_t aMilliseconds);
  void Abort();
  // True while a delay runs (the callback has not been called yet).
  bool IsWaiting() const;

 private:
  friend class TVmTimerThread;
  TNotifyEvent theEvent;
  uint32_t theTimerId = 0;  // guarded by the timer thread's lock
};

}  // namespace vm
