// The limits of the job server's warnings about clients, on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uQaClientLog.h"
#include "uQaCommon.h"

using qa::TQaClientLog;

namespace {

class ClientLog : public ::testing::Test {
 protected:
  TQaClientLog::TClock::time_point theNow{std::chrono::hours(1)};
  std::vector<std::string> theLines;
  TQaClientLog theLog{[this](const std::string& aLine) { theLines.push_back(aLine); }, [this] { return theNow; }};

  void Pass(double aSeconds) {
    theNow += std::chrono::duration_cast<TQaClientLog::TClock::duration>(std::chrono::duration<double>(aSeconds));
  }
  size_t Count(const std::string& aPart) const {
    size_t n = 0;
    for (const std::string& line : theLines) n += line.find(aPart) != std::string::npos;
    return n;
  }
};

TEST_F(ClientLog, OneAddressGetsABurstThenOneLineASecondAndTheRestIsCounted) {
  for (int i = 0; i < 100000; ++i) theLog.Warning("10.0.0.1", "flood " + std::to_string(i));
  EXPECT_EQ(theLines.size(), static_cast<size_t>(TQaClientLog::kBurst));
  // Quiet for a second: the count comes with the next flush.
  theLog.Flush();
  EXPECT_EQ(theLines.size(), static_cast<size_t>(TQaClientLog::kBurst));
  Pass(1);
  theLog.Flush();
  ASSERT_EQ(theLines.size(), static_cast<size_t>(TQaClientLog::kBurst) + 1);
  EXPECT_EQ(theLines.back(), "99990 more like this from 10.0.0.1 were left out");
  // One line a second after that; a line let through says first what was left out.
  Pass(1);
  theLines.clear();
  for (int i = 0; i < 5; ++i) theLog.Warning("10.0.0.1", "later " + std::to_string(i));
  EXPECT_EQ(theLines, (std::vector<std::string>{"later 0", "later 1"}));
  Pass(1);
  theLog.Warning("10.0.0.1", "next");
  EXPECT_EQ(theLines, (std::vector<std::string>{"later 0", "later 1", "3 more like this from 10.0.0.1 were left out",
                                                "next"}));
}

TEST_F(ClientLog, AFloodOfOneAddressLeavesTheOthersTheirLines) {
  for (int i = 0; i < 1000; ++i) theLog.Warning("10.0.0.1", "flood");
  theLog.Warning("10.0.0.2", "other host");
  EXPECT_EQ(Count("other host"), 1u);
}

// Beyond the addresses followed one by one the rest share one share and one count; what
// is still counted at the end has a line for each address.
TEST_F(ClientLog, BeyondTheFollowedAddressesTheRestShareOneShareAndEachCountHasItsLine) {
  std::vector<std::string> lines;
  {
    TQaClientLog log([&](const std::string& aLine) { lines.push_back(aLine); }, [this] { return theNow; });
    for (int round = 0; round < 3; ++round)
      for (int a = 0; a < 5000; ++a) log.Warning("10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256), "x");
    EXPECT_EQ(log.AddressCount(), TQaClientLog::kMaxAddresses + 1);
    // Each address followed writes its three lines, the others together their burst.
    EXPECT_EQ(lines.size(), 3 * TQaClientLog::kMaxAddresses + static_cast<size_t>(TQaClientLog::kBurst));
    // A new address now is one of the others.
    log.Warning("10.0.0.1", "a new address");
    for (int i = 0; i < 20; ++i) log.Warning("10.1.0.1", "x");
    lines.clear();
  }
  const size_t others = 3 * (5000 - TQaClientLog::kMaxAddresses) - static_cast<size_t>(TQaClientLog::kBurst) + 1;
  EXPECT_EQ(lines, (std::vector<std::string>{std::to_string(others) + " more like this from other addresses were left out",
                                             "13 more like this from 10.1.0.1 were left out"}))
      << "in any order: " << ::testing::PrintToString(lines);
}

// However many addresses flood, an address within its own share has every line written;
// the flooding addresses together write no more than their bursts and the share of all
// flooding addresses; and every line left out is counted for its own address.
TEST_F(ClientLog, AnAddressWithinItsShareIsNeverHeldBackByOthersFlooding) {
  std::map<std::string, int> sent, written;
  std::vector<std::string> lines;
  {
    TQaClientLog log([&](const std::string& aLine) { lines.push_back(aLine); }, [this] { return theNow; });
    const int floods = 20, seconds = 30;
    for (int s = 0; s < seconds; ++s) {
      for (int a = 0; a < floods; ++a)
        for (int i = 0; i < 300; ++i) {
          const std::string address = "10.3.0." + std::to_string(a);
          ++sent[address];
          log.Warning(address, "flood " + address);
        }
      if (s % 2 == 0) {
        ++sent["10.9.9.9"];
        log.Warning("10.9.9.9", "quiet " + std::to_string(s));
      }
      Pass(1);
      log.Flush();
    }
    size_t floodLines = 0;
    for (const std::string& line : lines) floodLines += line.rfind("flood ", 0) == 0;
    EXPECT_LE(static_cast<double>(floodLines),
              floods * TQaClientLog::kBurst + TQaClientLog::kTotalBurst + seconds * TQaClientLog::kTotalPerSecond);
  }
  std::vector<std::string> quiet;
  for (const std::string& line : lines) {
    if (line.rfind("quiet ", 0) == 0) quiet.push_back(line);
    if (line.rfind("flood ", 0) == 0) ++written[line.substr(6)];
    if (line.rfind("quiet ", 0) == 0) ++written["10.9.9.9"];
    const size_t from = line.find(" more like this from ");
    if (from != std::string::npos)
      written[line.substr(from + 21, line.find(" were left out") - from - 21)] += std::stoi(line.substr(0, from));
  }
  EXPECT_EQ(quiet.size(), 15u);
  EXPECT_EQ(written, sent);
}

// A console that shows some of the lines gets, for those left out, a count of its own:
// its lines and counts add up to every line it shows, as the log's do to every line.
TEST_F(ClientLog, AConsoleThatShowsSomeLinesCountsWhatOfThemWasLeftOut) {
  std::vector<std::string> logLines, consoleLines;
  {
    TQaClientLog log([&](const std::string& aLine) { logLines.push_back(aLine); }, [this] { return theNow; },
                     std::chrono::milliseconds::zero(),
                     {[](const std::string& aLine) { return qa::IsJobWarningShownWhenQuiet(aLine); },
                      [&](const std::string& aLine) { consoleLines.push_back(aLine); }});
    // One job's 200 warnings of 20 kinds, through its summary, among requests that fail.
    vm::TVmWarningSummary summary(
        [&](const std::string& aText) { log.Warning("10.0.0.1", "Job 7 (10.0.0.1): " + aText); },
        [&](const std::string& aText) { log.Summary("10.0.0.1", "Job 7 (10.0.0.1): " + aText); });
    for (int i = 0; i < 200; ++i) {
      summary.Warning("Member \"m" + std::to_string(i % 20) + "\" is not read: no member of that name is known there");
      if (i % 50 == 0) log.Warning("10.0.0.1", "Client 3 (10.0.0.1): Missing `cmd` parameter!");
    }
    summary.Flush();
  }
  auto total = [](const std::vector<std::string>& aLines) {
    int count = 0;
    for (const std::string& line : aLines) {
      const size_t and_ = line.find("): ... and "), from = line.find(" more like this from ");
      if (and_ != std::string::npos)
        count += std::stoi(line.substr(and_ + 11));
      else if (from != std::string::npos)
        count += std::stoi(line.substr(0, from));
      else
        ++count;
    }
    return count;
  };
  EXPECT_EQ(total(consoleLines), 200) << ::testing::PrintToString(consoleLines);
  EXPECT_EQ(total(logLines), 204) << ::testing::PrintToString(logLines);
  EXPECT_LT(consoleLines.size(), 60u);
}

// A line written always passes whatever the address's debt, after its count, and takes
// nothing from its share.
TEST_F(ClientLog, ALineWrittenAlwaysComesAfterTheCountAndTakesNothing) {
  for (int i = 0; i < 500; ++i) theLog.Summary("10.0.0.1", "summary");
  theLines.clear();
  theLog.Always("10.0.0.1", "stop 1");
  theLog.Always("10.0.0.1", "stop 2");
  EXPECT_EQ(theLines, (std::vector<std::string>{"360 more like this from 10.0.0.1 were left out", "stop 1", "stop 2"}));
  for (int i = 0; i < 20; ++i) theLog.Always("10.0.0.2", "stop of another");
  theLog.Warning("10.0.0.2", "its share is whole");
  EXPECT_EQ(theLines.back(), "its share is whole");
}

// A job's summaries (two of at most 2 kMaxKinds + 1 priority lines) get through after its
// own warnings used up the burst of its address, after the count of what was left out;
// the debt is paid back before the address writes another line.
TEST_F(ClientLog, OneJobsSummaryLinesGetThroughAfterItsAddressUsedItsBurst) {
  for (int i = 0; i < 13; ++i) theLog.Warning("10.0.0.1", "detail " + std::to_string(i));
  const int summaryLines = static_cast<int>(TQaClientLog::kSummaryDebt);
  EXPECT_EQ(summaryLines, 2 * static_cast<int>(2 * vm::TVmWarningSummary::kMaxKinds + 1));
  for (int i = 0; i < summaryLines; ++i) theLog.Summary("10.0.0.1", "summary " + std::to_string(i));
  std::vector<std::string> expected;
  for (int i = 0; i < static_cast<int>(TQaClientLog::kBurst); ++i) expected.push_back("detail " + std::to_string(i));
  expected.push_back("3 more like this from 10.0.0.1 were left out");
  for (int i = 0; i < summaryLines; ++i) expected.push_back("summary " + std::to_string(i));
  EXPECT_EQ(theLines, expected);

  // Beyond the debt a summary line is counted like any other.
  theLines.clear();
  theLog.Summary("10.0.0.1", "one summary too many");
  // The debt is paid back at one line a second before the next line passes.
  Pass(TQaClientLog::kSummaryDebt / TQaClientLog::kPerSecond - 0.5);
  theLog.Warning("10.0.0.1", "too early");
  EXPECT_TRUE(theLines.empty()) << theLines.front();
  Pass(1.5);
  theLog.Warning("10.0.0.1", "paid back");
  EXPECT_EQ(theLines, (std::vector<std::string>{"2 more like this from 10.0.0.1 were left out", "paid back"}));
  // Another address has its own share.
  theLog.Warning("10.0.0.2", "other host");
  EXPECT_EQ(theLines.back(), "other host");
}

// Summaries borrow once: a stream of them from one address writes no more than the
// burst, the debt and one line a second; from many addresses, beyond each one's burst
// and debt, no more than the flooding addresses' share with its debt.
TEST_F(ClientLog, AStreamOfSummariesIsStillLimitedOverTime) {
  const int seconds = 100;
  // More each second than the burst and the debt together.
  const int perSecond = static_cast<int>(TQaClientLog::kBurst + TQaClientLog::kSummaryDebt) + 50;
  for (int s = 0; s < seconds; ++s) {
    for (int i = 0; i < perSecond; ++i) theLog.Summary("10.0.0.1", "summary");
    Pass(1);
  }
  EXPECT_EQ(static_cast<double>(Count("summary")),
            TQaClientLog::kBurst + TQaClientLog::kSummaryDebt + (seconds - 1) * TQaClientLog::kPerSecond);
  EXPECT_EQ(Count(" more like this from 10.0.0.1 were left out"), static_cast<size_t>(seconds - 1));

  // Many addresses, each past its share: beyond what each may borrow at once, the share
  // of all flooding addresses holds them together.
  std::vector<std::string> lines;
  TQaClientLog log([&](const std::string& aLine) { lines.push_back(aLine); }, [this] { return theNow; });
  // The first second goes to each address's own share, the later ones to the share of
  // all flooding addresses.
  const int addresses = 500;
  for (int s = 0; s < seconds; ++s) {
    for (int a = 0; a < addresses; ++a)
      for (int i = 0; i < perSecond; ++i)
        log.Summary("10.2." + std::to_string(a / 256) + "." + std::to_string(a % 256), "x");
    Pass(1);
  }
  EXPECT_EQ(static_cast<double>(std::count(lines.begin(), lines.end(), "x")),
            addresses * (TQaClientLog::kBurst + TQaClientLog::kSummaryDebt) + TQaClientLog::kTotalBurst +
                TQaClientLog::kTotalSummaryDebt + (seconds - 2) * TQaClientLog::kTotalPerSecond);
}

// A log with a flusher of its own writes the count of an address that went quiet
// without anyone calling Flush; it ends with the log.
TEST_F(ClientLog, ItsOwnFlusherWritesTheCountOfAQuietAddress) {
  std::mutex lock;
  std::vector<std::string> lines;
  std::atomic<int64_t> nanoseconds{theNow.time_since_epoch().count()};
  TQaClientLog log(
      [&](const std::string& aLine) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(aLine);
      },
      [&] { return TQaClientLog::TClock::time_point(TQaClientLog::TClock::duration(nanoseconds.load())); },
      std::chrono::milliseconds(10));
  for (int i = 0; i < 12; ++i) log.Warning("10.0.0.1", "flood");
  nanoseconds += std::chrono::duration_cast<TQaClientLog::TClock::duration>(std::chrono::seconds(1)).count();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (lines.size() > static_cast<size_t>(TQaClientLog::kBurst)) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no count written";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(lines.back(), "2 more like this from 10.0.0.1 were left out");
}

TEST_F(ClientLog, QuietAddressesAreForgotten) {
  theLog.Warning("10.0.0.1", "one");
  EXPECT_EQ(theLog.AddressCount(), 1u);
  Pass(TQaClientLog::kBurst / TQaClientLog::kPerSecond);
  theLog.Flush();
  EXPECT_EQ(theLog.AddressCount(), 0u);
}

// The lines of the server's log that a quiet server shows: a job's warnings of input
// passed over and of its profiles, also as a summary's count line; no other line.
TEST(ClientLogQuiet, OnlyAJobsPassedOverInputAndProfileNotesAreShown) {
  const std::vector<std::pair<std::string, bool>> lines{
      {R"(Job 1 (127.0.0.1): Member "colr" is not read: no member of that name is known there)", true},
      {R"(Job 12 (::1): ... and 35 more like this: Member "colr" is not read)", true},
      {R"(Job 3 (127.0.0.1): Piece skipped: "materialId" 9 names no loaded material)", true},
      {R"(Job 3 (127.0.0.1): The job runs on the built-in profiles, which have no time limit: x)", true},
      {R"(Job 3 (127.0.0.1): Profile "A" has no time limit ("maxTime" not enabled): x)", true},
      {R"(Job 3 (127.0.0.1): ... and 2 more like this: Profile "A" has no time limit)", true},
      {R"(Job 3 (127.0.0.1) ends without a plan: sNew: it was removed before it started)", false},
      {R"(Job 3 (127.0.0.1): Piece without "id": it is given the id -1)", false},
      {R"(Member "colr" is not read: no member of that name is known there)", false},
      {R"(Job x (127.0.0.1): Member "colr" is not read)", false},
      {R"(127.0.0.1: Missing `cmd` parameter!)", false},
  };
  for (const auto& [line, shown] : lines) EXPECT_EQ(qa::IsJobWarningShownWhenQuiet(line), shown) << line;
}

}  // namespace
