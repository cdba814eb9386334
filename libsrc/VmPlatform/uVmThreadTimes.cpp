/*
 * Reads a thread's CPU clock through POSIX calls and turns it into one nanosecond count, with -1
 * for failure.
 */
#include "uVmThreadTimes.h"

#include <pthread.h>
#include <time.h>

namespace vm {

namespace {

int64_t Read(clockid_t aClock) noexcept {
  timespec t{};
  if (clock_gettime(aClock, &t) != 0) return -1;
  // 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int64_t CurrentThreadCpuNs() noexcept { return Read(CLOCK_THREAD_CPUTIME_ID); }

int64_t ThreadCpuNs(std::thread::native_handle_type aThread) noexcept {
  clockid_t clock{};
  if (pthread_getcpuclockid(aThread, &clock) != 0) return -1;
  return Read(clock);
}

}  // namespace vm
