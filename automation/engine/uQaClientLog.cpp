#include "uQaClientLog.h"

#include <algorithm>

namespace qa {

namespace {

// The count of the addresses beyond kMaxAddresses.
const char kOtherAddresses[] = "other addresses";

}  // namespace

TQaClientLog::TQaClientLog(TWrite aWrite, std::function<TClock::time_point()> aClock,
                           std::chrono::milliseconds aFlushEvery)
    : theWrite(std::move(aWrite)), theClock(std::move(aClock)), theTotal{kTotalBurst, Now()} {
  if (aFlushEvery > std::chrono::milliseconds::zero())
    theFlusher = std::thread([this, aFlushEvery] { FlushEvery(aFlushEvery); });
}

TQaClientLog::~TQaClientLog() {
  if (theFlusher.joinable()) {
    {
      std::lock_guard<std::mutex> lock(theFlusherLock);
      theFlusherStop = true;
    }
    theFlusherWake.notify_all();
    theFlusher.join();
  }
  uint64_t leftOut = 0;
  size_t addresses = 0;
  for (const auto& [address, entry] : theAddresses)
    if (entry.LeftOut > 0) {
      leftOut += entry.LeftOut;
      ++addresses;
    }
  if (leftOut > 0 && theWrite)
    theWrite(std::to_string(leftOut) + " more warnings about clients of " + std::to_string(addresses) +
             (addresses == 1 ? " address" : " addresses") + " were left out");
}

TQaClientLog::TClock::time_point TQaClientLog::Now() const { return theClock ? theClock() : TClock::now(); }

void TQaClientLog::FlushEvery(std::chrono::milliseconds aPeriod) {
  std::unique_lock<std::mutex> lock(theFlusherLock);
  while (!theFlusherWake.wait_for(lock, aPeriod, [this] { return theFlusherStop; })) {
    lock.unlock();
    try {
      Flush();
    } catch (...) {
      // Nothing to tell: the next pass tries again.
    }
    lock.lock();
  }
}

bool TQaClientLog::Take(TBucket& aBucket, double aBurst, double aPerSecond, double aDebt, TClock::time_point aNow) {
  if (aNow > aBucket.Filled) {
    const double seconds = std::chrono::duration<double>(aNow - aBucket.Filled).count();
    aBucket.Tokens = std::min(aBurst, aBucket.Tokens + seconds * aPerSecond);
    aBucket.Filled = aNow;
  }
  if (aBucket.Tokens - 1 < -aDebt) return false;
  aBucket.Tokens -= 1;
  return true;
}

void TQaClientLog::WriteLeftOut(const std::string& aAddress, TAddress& aEntry, TClock::time_point aNow) {
  if (aEntry.LeftOut == 0) return;
  if (theWrite)
    theWrite(std::to_string(aEntry.LeftOut) + " more like this from " + aAddress + " were left out");
  aEntry.LeftOut = 0;
  aEntry.LastLine = aNow;
}

void TQaClientLog::Warning(const std::string& aAddress, const std::string& aText) { Line(aAddress, aText, 0, 0); }

void TQaClientLog::Summary(const std::string& aAddress, const std::string& aText) {
  Line(aAddress, aText, kSummaryDebt, kTotalSummaryDebt);
}

void TQaClientLog::Line(const std::string& aAddress, const std::string& aText, double aDebt, double aTotalDebt) {
  std::lock_guard<std::mutex> lock(theLock);
  const TClock::time_point now = Now();
  auto it = theAddresses.find(aAddress);
  if (it == theAddresses.end()) {
    const std::string key = theAddresses.size() < kMaxAddresses ? aAddress : std::string(kOtherAddresses);
    it = theAddresses.try_emplace(key, TAddress{{kBurst, now}, 0, now}).first;
  }
  TAddress& entry = it->second;
  // The address's own share first: a flood from one address does not use up the
  // lines of the others.
  if (!Take(entry.Bucket, kBurst, kPerSecond, aDebt, now) ||
      !Take(theTotal, kTotalBurst, kTotalPerSecond, aTotalDebt, now)) {
    ++entry.LeftOut;
    return;
  }
  WriteLeftOut(it->first, entry, now);
  if (theWrite) theWrite(aText);
  entry.LastLine = now;
}

void TQaClientLog::Flush(bool aAll) {
  std::lock_guard<std::mutex> lock(theLock);
  const TClock::time_point now = Now();
  for (auto it = theAddresses.begin(); it != theAddresses.end();) {
    TAddress& entry = it->second;
    if (entry.LeftOut > 0 && (aAll || now - entry.LastLine >= std::chrono::seconds(1)) &&
        (aAll || Take(theTotal, kTotalBurst, kTotalPerSecond, 0, now)))
      WriteLeftOut(it->first, entry, now);
    // An address with nothing counted whose share has filled up again is forgotten.
    const bool full = entry.Bucket.Tokens + std::chrono::duration<double>(now - entry.Bucket.Filled).count() *
                                                kPerSecond >= kBurst;
    if (entry.LeftOut == 0 && full)
      it = theAddresses.erase(it);
    else
      ++it;
  }
}

size_t TQaClientLog::AddressCount() {
  std::lock_guard<std::mutex> lock(theLock);
  return theAddresses.size();
}

}  // namespace qa
