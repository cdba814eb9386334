#include "uQaClientLog.h"

#include <algorithm>

namespace qa {

namespace {

// The count of the addresses beyond kMaxAddresses.
const char kOtherAddresses[] = "other addresses";

std::string LeftOutLine(uint64_t aCount, const std::string& aAddress) {
  return std::to_string(aCount) + " more like this from " + aAddress + " were left out";
}

}  // namespace

TQaClientLog::TQaClientLog(TWrite aWrite, std::function<TClock::time_point()> aClock,
                           std::chrono::milliseconds aFlushEvery, TConsole aConsole)
    : theWrite(std::move(aWrite)),
      theClock(std::move(aClock)),
      theConsole(std::move(aConsole)),
      theTotal{kTotalBurst, Now()} {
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
  try {
    Flush(true);
  } catch (...) {
    // A log that cannot be written has nothing more to tell.
  }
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

void TQaClientLog::Fill(TBucket& aBucket, double aBurst, double aPerSecond, TClock::time_point aNow) {
  if (aNow <= aBucket.Filled) return;
  const double seconds = std::chrono::duration<double>(aNow - aBucket.Filled).count();
  aBucket.Tokens = std::min(aBurst, aBucket.Tokens + seconds * aPerSecond);
  aBucket.Filled = aNow;
}

bool TQaClientLog::Flooding(const TAddress& aEntry, TClock::time_point aNow) const {
  return aEntry.LastLeftOut && std::chrono::duration<double>(aNow - *aEntry.LastLeftOut).count() < kFloodSeconds;
}

void TQaClientLog::Write(const std::string& aText, bool aShown) {
  if (theWrite) theWrite(aText);
  if (aShown && theConsole.Write) theConsole.Write(aText);
}

void TQaClientLog::WriteLeftOut(const std::string& aAddress, TAddress& aEntry) {
  if (aEntry.LeftOut == 0) return;
  if (theWrite) theWrite(LeftOutLine(aEntry.LeftOut, aAddress));
  // The console counts only what it would have shown.
  if (aEntry.LeftOutShown > 0 && theConsole.Write) theConsole.Write(LeftOutLine(aEntry.LeftOutShown, aAddress));
  aEntry.LeftOut = 0;
  aEntry.LeftOutShown = 0;
}

TQaClientLog::TAddress& TQaClientLog::Entry(const std::string& aAddress, TClock::time_point aNow,
                                            const std::string*& aKey) {
  auto it = theAddresses.find(aAddress);
  if (it == theAddresses.end()) {
    const std::string key = theAddresses.size() < kMaxAddresses ? aAddress : std::string(kOtherAddresses);
    it = theAddresses.try_emplace(key, TAddress{{kBurst, aNow}, 0, 0, aNow, std::nullopt}).first;
  }
  aKey = &it->first;
  return it->second;
}

void TQaClientLog::Warning(const std::string& aAddress, const std::string& aText) { Line(aAddress, aText, 0, 0); }

void TQaClientLog::Summary(const std::string& aAddress, const std::string& aText) {
  Line(aAddress, aText, kSummaryDebt, kTotalSummaryDebt);
}

void TQaClientLog::Always(const std::string& aAddress, const std::string& aText) {
  const bool shown = theConsole.Shows && theConsole.Shows(aText);
  std::lock_guard<std::mutex> lock(theLock);
  const TClock::time_point now = Now();
  const std::string* key = nullptr;
  TAddress& entry = Entry(aAddress, now, key);
  WriteLeftOut(*key, entry);
  Write(aText, shown);
  entry.LastSeen = now;
}

void TQaClientLog::Line(const std::string& aAddress, const std::string& aText, double aDebt, double aTotalDebt) {
  const bool shown = theConsole.Shows && theConsole.Shows(aText);
  std::lock_guard<std::mutex> lock(theLock);
  const TClock::time_point now = Now();
  const std::string* key = nullptr;
  TAddress& entry = Entry(aAddress, now, key);
  entry.LastSeen = now;
  // The address's own share first: a flood from other addresses never uses it up. Only
  // a flooding address takes from the share of all flooding addresses as well.
  Fill(entry.Bucket, kBurst, kPerSecond, now);
  const bool flooding = Flooding(entry, now);
  if (flooding) Fill(theTotal, kTotalBurst, kTotalPerSecond, now);
  if (entry.Bucket.Tokens - 1 < -aDebt || (flooding && theTotal.Tokens - 1 < -aTotalDebt)) {
    ++entry.LeftOut;
    if (shown) ++entry.LeftOutShown;
    entry.LastLeftOut = now;
    return;
  }
  entry.Bucket.Tokens -= 1;
  if (flooding) theTotal.Tokens -= 1;
  WriteLeftOut(*key, entry);
  Write(aText, shown);
}

void TQaClientLog::Flush(bool aAll) {
  std::lock_guard<std::mutex> lock(theLock);
  const TClock::time_point now = Now();
  for (auto it = theAddresses.begin(); it != theAddresses.end();) {
    TAddress& entry = it->second;
    // An address that floods on has its count written with its next line; one that went
    // quiet, now. Each address has a line of its own: what was left out is told per address.
    if (entry.LeftOut > 0 && (aAll || now - entry.LastSeen >= std::chrono::seconds(1))) WriteLeftOut(it->first, entry);
    // An address with nothing counted whose share has filled up again is forgotten.
    Fill(entry.Bucket, kBurst, kPerSecond, now);
    if (entry.LeftOut == 0 && entry.Bucket.Tokens >= kBurst && !Flooding(entry, now))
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
