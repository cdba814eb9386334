#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "uVmThreadTimes.h"

// A thread's processor time counts its work, not the time it waits: read from another
// thread, a thread asleep has spent almost none, and one that has worked until its own
// clock showed 30 ms has spent at least that.
TEST(ThreadTimes, AnotherThreadsTimeCountsItsWorkNotItsWait) {
  std::atomic<int> phase{0};
  std::thread t([&] {
    while (phase.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t start = vm::CurrentThreadCpuNs();
    while (vm::CurrentThreadCpuNs() - start < 30'000'000) {
    }
    phase.store(2);
    while (phase.load() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int64_t asleep = vm::ThreadCpuNs(t.native_handle());
  ASSERT_GE(asleep, 0);
  EXPECT_LT(asleep, 50'000'000) << "100 ms of sleep";
  phase.store(1);
  while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(vm::ThreadCpuNs(t.native_handle()) - asleep, 30'000'000);
  phase.store(3);
  t.join();
  EXPECT_GT(vm::CurrentThreadCpuNs(), 0);
}
