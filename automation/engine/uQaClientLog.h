// The job server's warnings about what its clients do, limited so that no client can
// push the log's history out.
//
// Each client address may write kBurst lines at once and then one a second; all
// addresses together kTotalBurst lines at once and then kTotalPerSecond a second.
// A line left out is counted for its address: the next line let through for that
// address, or a Flush once the address has been quiet for a second, says how many
// ("<n> more like this from <address> were left out"). At most kMaxAddresses
// addresses are followed one by one; the others share one count.
//
// The count lines of a job's warning summaries, and the first warning of each kind
// (Summary), take their share like any
// line, but may borrow: an address's share may go down to -kSummaryDebt and the total
// to -kTotalSummaryDebt for them, so that one job's counts get through even after its
// own warnings used up the burst. The debt is paid back at the usual rate before any
// other line of the address passes, so a stream of jobs writes no more over time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "uVmLog.h"

namespace qa {

class TQaClientLog {
 public:
  using TClock = std::chrono::steady_clock;
  // Writes one line to the log.
  using TWrite = std::function<void(const std::string&)>;

  static constexpr double kBurst = 10;
  static constexpr double kPerSecond = 1;
  static constexpr double kTotalBurst = 100;
  static constexpr double kTotalPerSecond = 10;
  static constexpr size_t kMaxAddresses = 1024;
  // The lines of one job's two summaries (its reading and its run): each the first
  // warning of every kind and the count lines.
  static constexpr double kSummaryDebt = 2 * (2 * vm::TVmWarningSummary::kMaxKinds + 1);
  static constexpr double kTotalSummaryDebt = kTotalBurst;
  // How often a log with a flusher of its own flushes.
  static constexpr std::chrono::milliseconds kFlushEvery{250};

  // aClock: the time of each line (the steady clock unless given). aFlushEvery: when
  // not zero, a thread of the log's own calls Flush this often, so that the count of
  // an address that went quiet is written without waiting for the next caller.
  explicit TQaClientLog(TWrite aWrite, std::function<TClock::time_point()> aClock = nullptr,
                        std::chrono::milliseconds aFlushEvery = std::chrono::milliseconds::zero());
  // Ends the flusher, then writes what is still counted, in one line.
  ~TQaClientLog();
  TQaClientLog(const TQaClientLog&) = delete;
  TQaClientLog& operator=(const TQaClientLog&) = delete;

  // Any thread: one warning about a client of aAddress.
  void Warning(const std::string& aAddress, const std::string& aText);
  // Any thread: one count line of a summary of warnings about a client of aAddress (a
  // job's "... and N more like this"), which may borrow from the limits.
  void Summary(const std::string& aAddress, const std::string& aText);
  // Writes the counts of addresses that have been quiet for a second (all counts when
  // aAll), and forgets the addresses that have nothing left to say.
  void Flush(bool aAll = false);
  // The addresses followed one by one.
  size_t AddressCount();

 private:
  struct TBucket {
    double Tokens;
    TClock::time_point Filled;
  };
  struct TAddress {
    TBucket Bucket;
    uint64_t LeftOut = 0;
    TClock::time_point LastLine;
  };
  // Takes one line from the bucket unless that leaves it below -aDebt.
  static bool Take(TBucket& aBucket, double aBurst, double aPerSecond, double aDebt, TClock::time_point aNow);
  void Line(const std::string& aAddress, const std::string& aText, double aDebt, double aTotalDebt);
  void WriteLeftOut(const std::string& aAddress, TAddress& aEntry, TClock::time_point aNow);
  TClock::time_point Now() const;
  void FlushEvery(std::chrono::milliseconds aPeriod);

  TWrite theWrite;
  std::function<TClock::time_point()> theClock;
  std::mutex theLock;
  TBucket theTotal;
  std::unordered_map<std::string, TAddress> theAddresses;

  std::mutex theFlusherLock;
  std::condition_variable theFlusherWake;
  bool theFlusherStop = false;
  std::thread theFlusher;
};

}  // namespace qa
