#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  TVmTimeStamp past(true);
  past.AddSeconds(-10);
  TVmTimeStamp start(true);
  TVmTimeStamp::SleepTo(past);
  EXPECT_LT(start.GetDiffFromNowMs(), 100);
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

TEST(DelayedTask, RestartAbortAndDestroy) {
  struct TCounter {
    std::atomic<int> Calls{0};
    void Fire(void*) { ++Calls; }
  } counter;
  TNotifyEvent fire = TNotifyEvent::Bind<&TCounter::Fire>(&counter);
  {
    TVmDelayedTask task(fire);
    task.Abort();  // idle: nothing happens
    task.Delay(150);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto restarted = std::chrono::steady_clock::now();
    task.Delay(150);  // restarts the wait
    EXPECT_TRUE(task.IsWaiting());
    while (task.IsWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, std::chrono::milliseconds(140));
    // The callback runs on the timer thread once the wait has ended.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         counter.Calls == 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(counter.Calls, 1);  // once per Delay that ran out

    task.Delay(150);
    task.Abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(counter.Calls, 1);
    task.Delay(10000);
  }  // destroying a waiting task stops it
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counter.Calls, 1);
}
