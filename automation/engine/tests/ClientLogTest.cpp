// The limits of the job server's warnings about clients, on a clock of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uQaClientLog.h"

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

// Many addresses together are limited too, and beyond the addresses followed one by
// one the rest share one count; whatever is counted at the end is written in one line.
TEST_F(ClientLog, ManyAddressesShareATotalAndTheirCountsEndInOneLine) {
  std::vector<std::string> lines;
  {
    TQaClientLog log([&](const std::string& aLine) { lines.push_back(aLine); }, [this] { return theNow; });
    for (int round = 0; round < 3; ++round)
      for (int a = 0; a < 5000; ++a) log.Warning("10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256), "x");
    EXPECT_EQ(lines.size(), static_cast<size_t>(TQaClientLog::kTotalBurst));
    EXPECT_EQ(log.AddressCount(), TQaClientLog::kMaxAddresses + 1);
    // Ten seconds later the total has room for 100 lines again, the counts first.
    Pass(10);
    log.Flush();
    EXPECT_EQ(lines.size(), static_cast<size_t>(2 * TQaClientLog::kTotalBurst));
  }
  EXPECT_EQ(lines.size(), static_cast<size_t>(2 * TQaClientLog::kTotalBurst) + 1);
  EXPECT_NE(lines.back().find(" more warnings about clients of "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" addresses were left out"), std::string::npos) << lines.back();
}

TEST_F(ClientLog, QuietAddressesAreForgotten) {
  theLog.Warning("10.0.0.1", "one");
  EXPECT_EQ(theLog.AddressCount(), 1u);
  Pass(TQaClientLog::kBurst / TQaClientLog::kPerSecond);
  theLog.Flush();
  EXPECT_EQ(theLog.AddressCount(), 0u);
}

}  // namespace
