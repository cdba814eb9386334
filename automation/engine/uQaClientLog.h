// The job server's warnings about what its clients do, limited so that no client can
// push the log's history out, and none can push out the lines of another.
//
// Each client address has a share of its own: kBurst lines at once and then kPerSecond
// a second. No other address touches it, so the lines of an address that stays within
// its share are all written however many other addresses flood. An address that had a
// line left out within the last kFloodSeconds is flooding: its lines then also take from
// one share of all flooding addresses together (kTotalBurst at once, then
// kTotalPerSecond a second), so that many flooding addresses together write no more than
// that beyond their bursts. A line left out is counted for its address: the next line
// let through for that address, or a Flush once the address has been quiet (sent
// nothing) for a second, says how many ("<n> more like this from <address> were left
// out"). At most kMaxAddresses addresses are followed one by one; the others share one
// share and one count ("other addresses").
//
// The count lines of a job's warning summaries, and the first warning of each kind
// (Summary), take their share like any line, but may borrow: an address's share may go
// down to -kSummaryDebt and the flooding addresses' share to -kTotalSummaryDebt for
// them, so that one job's counts get through even after its own warnings used up the
// burst. The debt is paid back at the usual rate before any other line of the address
// passes, so a stream of jobs writes no more over time.
//
// A console that shows only some lines (a quiet server's standard error, TConsole)
// gets the lines it shows and, for those left out, a count of its own in the same
// words, so that its counts add up to every line it would have shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
  // A second output that shows the lines Shows picks (both from any thread).
  struct TConsole {
    std::function<bool(const std::string&)> Shows;
    TWrite Write;
  };

  static constexpr double kBurst = 10;
  static constexpr double kPerSecond = 1;
  static constexpr double kTotalBurst = 100;
  static constexpr double kTotalPerSecond = 10;
  // How long an address counts as flooding after a line of it was left out: the time
  // its emptied share takes to fill up again.
  static constexpr double kFloodSeconds = kBurst / kPerSecond;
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
  // aConsole: a second output for some of the lines (none when empty).
  explicit TQaClientLog(TWrite aWrite, std::function<TClock::time_point()> aClock = nullptr,
                        std::chrono::milliseconds aFlushEvery = std::chrono::milliseconds::zero(),
                        TConsole aConsole = {});
  // Ends the flusher, then writes what is still counted, one line per address.
  ~TQaClientLog();
  TQaClientLog(const TQaClientLog&) = delete;
  TQaClientLog& operator=(const TQaClientLog&) = delete;

  // Any thread: one warning about a client of aAddress.
  void Warning(const std::string& aAddress, const std::string& aText);
  // Any thread: one count line of a summary of warnings about a client of aAddress (a
  // job's "... and N more like this"), which may borrow from the limits.
  void Summary(const std::string& aAddress, const std::string& aText);
  // Any thread: a line that is always written, after the count of what was left out
  // for aAddress, and takes nothing from the shares: for lines whose number has a
  // bound of its own (the server's stop names every job it ends).
  void Always(const std::string& aAddress, const std::string& aText);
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
    // Of LeftOut, the lines the console would have shown.
    uint64_t LeftOutShown = 0;
    // The last line given (written or not), and the last one left out (when any was).
    TClock::time_point LastSeen;
    std::optional<TClock::time_point> LastLeftOut;
  };
  // Brings the bucket up to date.
  static void Fill(TBucket& aBucket, double aBurst, double aPerSecond, TClock::time_point aNow);
  bool Flooding(const TAddress& aEntry, TClock::time_point aNow) const;
  TAddress& Entry(const std::string& aAddress, TClock::time_point aNow, const std::string*& aKey);
  void Line(const std::string& aAddress, const std::string& aText, double aDebt, double aTotalDebt);
  // Writes aText to the log, and to the console when it shows it.
  void Write(const std::string& aText, bool aShown);
  void WriteLeftOut(const std::string& aAddress, TAddress& aEntry);
  TClock::time_point Now() const;
  void FlushEvery(std::chrono::milliseconds aPeriod);

  TWrite theWrite;
  std::function<TClock::time_point()> theClock;
  TConsole theConsole;
  std::mutex theLock;
  TBucket theTotal;
  std::unordered_map<std::string, TAddress> theAddresses;

  std::mutex theFlusherLock;
  std::condition_variable theFlusherWake;
  bool theFlusherStop = false;
  std::thread theFlusher;
};

}  // namespace qa
