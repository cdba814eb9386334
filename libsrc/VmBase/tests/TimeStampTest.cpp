#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "uVmDelayedTask.h"
#include "uVmSHA1.h"
#include "uVmTimeStamp.h"

using namespace vm;

TEST(TimeStamp, DifferencesRoundHalfToEven) {
  TVmTimeStamp a(true);
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_TRUE(TVmTimeStamp().IsEmpty());
  struct Case {
    Extended seconds;
    int32_t ms, us;
  };
  for (Case c : {Case{0.0015L, 2, 1500}, Case{0.0025L, 2, 2500}, Case{0.0035L, 4, 3500}, Case{-0.0015L, -2, -1500},
                 Case{0.0000005L, 0, 0}, Case{0.0000015L, 0, 2}}) {
    TVmTimeStamp b(a);
    b.AddSeconds(c.seconds);
    EXPECT_EQ(b.GetDiffFromMs(a), c.ms) << static_cast<double>(c.seconds);
    EXPECT_EQ(b.GetDiffFromUs(a), c.us) << static_cast<double>(c.seconds);
    EXPECT_NEAR(static_cast<double>(b.GetDiffFromS(a)), static_cast<double>(c.seconds), 1e-12);
    EXPECT_EQ(b.Compare(a), c.seconds > 0.000001L ? 1 : c.seconds < 0 ? -1 : b.Compare(a));
  }
  TVmTimeStamp c(a);
  EXPECT_EQ(c.Compare(a), 0);
}

TEST(TimeStamp, SleepToThePastReturnsAtOnce) {
  // An hour ago: a sleep of that hour (or of the wrapped difference) is told from
  // returning at once with a limit that no loaded machine reaches.
  TVmTimeStamp past(true);
  past.AddSeconds(-3600);
  TVmTimeStamp start(true);
  TVmTimeStamp::SleepTo(past);
  EXPECT_LT(start.GetDiffFromNowMs(), 60000);
  TVmTimeStamp soon(true);
  soon.AddSeconds(0.02);
  TVmTimeStamp::SleepTo(soon);
  EXPECT_GE(soon.GetDiffFromNowUs(), 0);
}

TEST(SHA1, KnownDigests) {
  TVmSHA1 sha;
  struct Case {
    std::string hash, expected;
  };
  std::string h1, h2, h3, h4, h5;
  EXPECT_TRUE(sha.HashString(std::string_view("abc"), h1));  // UTF-16LE bytes 61 00 62 00 63 00
  EXPECT_TRUE(sha.HashAnsiString("abc", h2));
  EXPECT_TRUE(sha.HashAnsiString("", h3));
  EXPECT_TRUE(sha.HashString(std::u16string_view(u"abc"), h4));
  TVmByteArray bytes;
  bytes.AppendBytes(std::string_view("abc"));
  EXPECT_TRUE(sha.HashArray(bytes, h5));
  const Case cases[] = {
      {h1, "9F04F41A848514162050E3D68C1A7ABB441DC2B5"},
      {h2, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {h3, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {h4, "9F04F41A848514162050E3D68C1A7ABB441DC2B5"},
      {h5, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hash, c.expected);
  EXPECT_EQ(sha.BaseContextName().rfind("VermioSoftware[", 0), 0u);
}

TEST(HexCodec, EncodeDecode) {
  TVmByteArray a;
  a.Append(0x0A);
  a.Append(0xFF);
  EXPECT_EQ(TVmHexCodec::Encode(a), "0AFF");
  TVmByteArray b;
  TVmHexCodec::Decode("0aff", b);
  EXPECT_EQ(b.Count(), 2u);
  EXPECT_TRUE(b.IsSame(a));
  EXPECT_THROW(TVmHexCodec::Decode("ABC", b), EConvertError);
  EXPECT_THROW(TVmHexCodec::Decode("zz", b), EConvertError);
}

namespace {

struct TDelayedTaskCounter {
  std::atomic<int> Calls{0};
  void Fire(void*) { ++Calls; }
};

// Waits until aCounter has been called aCalls times in all; false after a generous limit.
bool DelayedTaskCalled(const TDelayedTaskCounter& aCounter, int aCalls) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (aCounter.Calls < aCalls) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

// No wait of a fixed time: a delay that must not run out is checked against a later
// delay of another task (the timer thread calls back in the order the delays run
// out), and a step meant to come before a delay runs out is judged only when the run
// was quick enough for that, with a longer delay after each slower run.
TEST(DelayedTask, RestartAbortAndDestroy) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  TDelayedTaskCounter counter, marker;
  TVmDelayedTask task(TNotifyEvent::Bind<&TDelayedTaskCounter::Fire>(&counter));
  TVmDelayedTask later(TNotifyEvent::Bind<&TDelayedTaskCounter::Fire>(&marker));
  // A delay of aMilliseconds started now has run out, and with it every delay started
  // earlier that was as long and still counted.
  const auto passLaterDelay = [&](uint32_t aMilliseconds) {
    const int calls = marker.Calls + 1;
    later.Delay(aMilliseconds);
    return DelayedTaskCalled(marker, calls);
  };
  // aSteps start a delay of the given length on the counter and overtake it (a restart,
  // an abort); true when that delay never called back.
  const auto overtaken = [&](const std::function<void(uint32_t)>& aSteps) -> ::testing::AssertionResult {
    for (uint32_t ms = 100; ms <= 60000; ms *= 2) {
      const int calls = counter.Calls;
      const auto start = steady_clock::now();
      aSteps(ms);
      if (steady_clock::now() - start >= milliseconds(ms)) {  // the delay may have run out first
        task.Abort();
        continue;
      }
      if (!passLaterDelay(ms)) return ::testing::AssertionFailure() << "a later delay never ran out";
      if (counter.Calls != calls) return ::testing::AssertionFailure() << "the delay of " << ms << " ms called back";
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no run was quick enough to tell";
  };

  task.Abort();  // idle: nothing happens
  EXPECT_FALSE(task.IsWaiting());

  // A delay calls back once, on the timer thread, not before it has run out.
  auto start = steady_clock::now();
  task.Delay(100);
  ASSERT_TRUE(DelayedTaskCalled(counter, 1));
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
  EXPECT_FALSE(task.IsWaiting());
  ASSERT_TRUE(passLaterDelay(1));
  EXPECT_EQ(counter.Calls, 1);

  // A restart counts from the restart: a long wait is cut short ...
  task.Delay(60000);
  EXPECT_TRUE(task.IsWaiting());
  start = steady_clock::now();
  task.Delay(100);
  ASSERT_TRUE(DelayedTaskCalled(counter, 2));
  EXPECT_GE(steady_clock::now() - start, milliseconds(100));
  EXPECT_FALSE(task.IsWaiting());
  // ... and a short one drawn out.
  EXPECT_TRUE(overtaken([&](uint32_t aMs) {
    task.Delay(aMs);
    task.Delay(60000);
  }));
  EXPECT_TRUE(task.IsWaiting());

  // Abort stops a waiting task, and so does destroying it.
  EXPECT_TRUE(overtaken([&](uint32_t aMs) {
    task.Delay(aMs);
    task.Abort();
  }));
  EXPECT_FALSE(task.IsWaiting());
  EXPECT_TRUE(overtaken([&](uint32_t aMs) {
    TVmDelayedTask gone(TNotifyEvent::Bind<&TDelayedTaskCounter::Fire>(&counter));
    gone.Delay(aMs);
  }));
  EXPECT_EQ(counter.Calls, 2);
}
