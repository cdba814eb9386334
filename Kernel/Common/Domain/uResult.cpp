/*
 * Holds the values of one result record and tells listeners when they change. The setters go
 * through one template that notifies only when the field really took a new value, while Copy and
 * Assign share a bulk transfer that reads the other record through its interface. New records draw
 * a temporary id from one counter and their date from a replaceable clock, both shared by the
 * whole process.
 */
#include "uResult.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace qv {

namespace {

TTempIdCounter theResultTempIds;

// Guards theClock, which may be replaced while other threads create records.
std::mutex theClockLock;
TResult::TClock theClock;

// Local wall-clock time as days since 30 December 1899 (Unix day 0 is 25569).
TDateTime SystemNow() {
  using namespace std::chrono;
  // The zone offset is added before the division, since the result is local time. At the Unix
  // epoch a zone one hour ahead gives 25569 + 3600 / 86400, about 25569.0417.
  const auto now = system_clock::now();
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) + (micros % 1000000) / 1e6;
  return 25569.0 + localSeconds / 86400.0;
}

}  // namespace

void TResult::SetClock(TClock aClock) {
  std::lock_guard<std::mutex> guard(theClockLock);
  theClock = std::move(aClock);
}

TDateTime TResult::Now() {
  // The clock runs on a copy outside the lock, so it may take its time or call SetClock itself.
  TClock clock;
  {
    std::lock_guard<std::mutex> guard(theClockLock);
    clock = theClock;
  }
  return clock ? clock() : SystemNow();
}

TResult::TResult() : TEntityImpl(theResultTempIds.Take()), theDate(Now()) {}

IResultPtr TResult::Create() { return std::make_shared<TResult>(); }

IResultPtr TResult::Copy(const IResult& aOther) {
  // The constructor stamps the new record with the current time, and the transfer then overwrites
  // that date with aOther's.
  auto result = std::make_shared<TResult>();
  result->TakeValues(aOther);
  return result;
}

int64_t TResult::PeekNextTempId() { return theResultTempIds.Peek(); }

void TResult::Assign(const IResult& aOther) {
  SafeCall([&] {
    // Going through the setters instead would notify once for each differing field and show
    // listeners a half-assigned record.
    TakeValues(aOther);
    NotifyChange();
  });
}

// Both Copy and Assign rely on this list, so a new field must be added here or it is lost in both.
// The id is left out on purpose: it stays the record's own.
void TResult::TakeValues(const IResult& aOther) {
  theTitle = aOther.GetTitle();
  theDate = aOther.GetDate();
  theWasUsedElementsMarked = aOther.GetWasUsedElementsMarked();
  theWasStockUpdated = aOther.GetWasStockUpdated();
  theWasReusableWasteAddedToStocks = aOther.GetWasReusableWasteAddedToStocks();
  theCancelled = aOther.GetCancelled();
  theSheetCount = aOther.GetSheetCount();
  thePieceCount = aOther.GetPieceCount();
  theSheetField2d = aOther.GetSheetField2d();
  thePieceField2d = aOther.GetPieceField2d();
  theWasteField2d = aOther.GetWasteField2d();
  theRecycledField2d = aOther.GetRecycledField2d();
  theCutCount2d = aOther.GetCutCount2d();
  theCutLength2d = aOther.GetCutLength2d();
  theSheetLength1d = aOther.GetSheetLength1d();
  thePieceLength1d = aOther.GetPieceLength1d();
  theWasteLength1d = aOther.GetWasteLength1d();
  theRecycledLength1d = aOther.GetRecycledLength1d();
  theCutCount1d = aOther.GetCutCount1d();
}

// A result has no deferred change: a changing setter fires at once.
template <class V>
void TResult::Set(V& aField, const V& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) NotifyChange();
  });
}

void TResult::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TResult::SetDate(TDateTime aValue) { Set(theDate, aValue); }
void TResult::SetWasUsedElementsMarked(bool aValue) { Set(theWasUsedElementsMarked, aValue); }
void TResult::SetWasStockUpdated(bool aValue) { Set(theWasStockUpdated, aValue); }
void TResult::SetWasReusableWasteAddedToStocks(bool aValue) { Set(theWasReusableWasteAddedToStocks, aValue); }
void TResult::SetCancelled(bool aValue) { Set(theCancelled, aValue); }
void TResult::SetSheetCount(uint32_t aValue) { Set(theSheetCount, aValue); }
void TResult::SetPieceCount(uint32_t aValue) { Set(thePieceCount, aValue); }
void TResult::SetSheetField2d(int64_t aValue) { Set(theSheetField2d, aValue); }
void TResult::SetPieceField2d(int64_t aValue) { Set(thePieceField2d, aValue); }
void TResult::SetWasteField2d(int64_t aValue) { Set(theWasteField2d, aValue); }
void TResult::SetRecycledField2d(int64_t aValue) { Set(theRecycledField2d, aValue); }
void TResult::SetCutCount2d(int32_t aValue) { Set(theCutCount2d, aValue); }
void TResult::SetCutLength2d(Extended aValue) { Set(theCutLength2d, aValue); }
void TResult::SetSheetLength1d(int64_t aValue) { Set(theSheetLength1d, aValue); }
void TResult::SetPieceLength1d(int64_t aValue) { Set(thePieceLength1d, aValue); }
void TResult::SetWasteLength1d(int64_t aValue) { Set(theWasteLength1d, aValue); }
void TResult::SetRecycledLength1d(int64_t aValue) { Set(theRecycledLength1d, aValue); }
void TResult::SetCutCount1d(int32_t aValue) { Set(theCutCount1d, aValue); }

}  // namespace qv
