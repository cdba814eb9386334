// The job server's warnings about what its clients do, limited so that no client can
// push the log's history out.
//
// Each client address may write kBurst lines at once and then one a second; all
// addresses together kTotalBurst lines at once and then kTotalPerSecond a second.
// A line left out is counted for its address: the next line let through for that
// address, or a Flush once the address has been quiet for a second, says how many
// ("<n> more like this from <address> were left out"). At most kMaxAddresses
// addresses are followed one by one; the others share one count.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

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

  // aClock: the time of each line (the steady clock unless given).
  explicit TQaClientLog(TWrite aWrite, std::function<TClock::time_point()> aClock = nullptr);
  // Writes what is still counted, in one line.
  ~TQaClientLog();
  TQaClientLog(const TQaClientLog&) = delete;
  TQaClientLog& operator=(const TQaClientLog&) = delete;

  // Any thread: one warning about a client of aAddress.
  void Warning(const std::string& aAddress, const std::string& aText);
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
  static bool Take(TBucket& aBucket, double aBurst, double aPerSecond, TClock::time_point aNow);
  void WriteLeftOut(const std::string& aAddress, TAddress& aEntry, TClock::time_point aNow);
  TClock::time_point Now() const;

  TWrite theWrite;
  std::function<TClock::time_point()> theClock;
  std::mutex theLock;
  TBucket theTotal;
  std::unordered_map<std::string, TAddress> theAddresses;
};

}  // namespace qa
