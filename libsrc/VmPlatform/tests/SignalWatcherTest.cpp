#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "uVmSignalWatcher.h"

using namespace vm;

namespace {

// Waits up to 10 s for aDone.
template <class F>
bool Eventually(F aDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Blocked(int aSignal) {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, aSignal) == 1;
}

}  // namespace

// A thread that answers requests asks "has a stop been sent?" right after another
// thread sent it: the answer is yes every time, whether or not the watcher has taken
// the signal yet. The signal never reaches a handler or its default action. Each
// round has a watcher and a flag of its own, as a process has.
TEST(SignalWatcher, AStopIsSeenByEveryThreadFromTheMomentItWasSent) {
  // Blocked for the whole test, so that no round's end lets a signal through.
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
  std::atomic<std::atomic<bool>*> flag{nullptr};
  std::atomic<int> sent{0}, checked{0}, missed{0};
  std::thread checker([&] {
    for (int round = 1; round <= 300; ++round) {
      while (sent.load() < round) std::this_thread::yield();
      if (!VmSignalPending({SIGUSR1}) && !flag.load()->load()) ++missed;
      checked.store(round);
    }
  });
  for (int round = 1; round <= 300; ++round) {
    std::atomic<bool> stop{false};
    TVmSignalWatcher watcher(stop, {SIGUSR1}, {}, nullptr);
    flag.store(&stop);
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    sent.store(round);
    while (checked.load() < round) std::this_thread::yield();
    ASSERT_TRUE(Eventually([&] { return stop.load() && !VmSignalPending({SIGUSR1}); })) << round;
  }
  checker.join();
  EXPECT_EQ(missed.load(), 0);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Reload signals call the callback in the watcher's thread and leave the stop flag
// alone; once the watcher is gone the thread's mask is as it was.
TEST(SignalWatcher, ReloadsCallTheCallbackAndTheMaskIsGivenBack) {
  ASSERT_FALSE(Blocked(SIGUSR1));
  ASSERT_FALSE(Blocked(SIGUSR2));
  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0};
  {
    TVmSignalWatcher watcher(stop, {SIGUSR1}, {SIGUSR2}, [&] { ++reloads; });
    EXPECT_TRUE(Blocked(SIGUSR1));
    EXPECT_TRUE(Blocked(SIGUSR2));
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(::kill(::getpid(), SIGUSR2), 0);
      EXPECT_TRUE(Eventually([&] { return reloads.load() == i; })) << i;
    }
    EXPECT_FALSE(stop.load());
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    EXPECT_TRUE(Eventually([&] { return stop.load(); }));
    EXPECT_EQ(reloads.load(), 3);
  }
  EXPECT_FALSE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGUSR2));
}

// Each stop signal taken is counted through the stop callback, after the flag is set:
// a second stop is heard like the first.
TEST(SignalWatcher, EachStopSignalTakenCallsTheStopCallback) {
  std::atomic<bool> stop{false};
  std::atomic<int> stops{0};
  std::atomic<bool> flagSetFirst{true};
  {
    TVmSignalWatcher watcher(stop, {SIGUSR1}, {}, nullptr, [&] {
      if (!stop.load()) flagSetFirst.store(false);
      ++stops;
    });
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
      EXPECT_TRUE(Eventually([&] { return stops.load() == i; })) << i;
    }
  }
  EXPECT_TRUE(stop.load());
  EXPECT_TRUE(flagSetFirst.load());
}
