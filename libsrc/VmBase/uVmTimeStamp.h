// A high-resolution time stamp on the monotonic clock (one tick = 1 ns), with
// differences in microseconds, milliseconds and seconds and sleeps.
#pragma once

#include <atomic>
#include <cstdint>

#include "uVmExceptions.h"
#include "uVmTypes.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmTimeStampError, Exception);

class TVmTimeStamp {
 public:
  // Empty (0), or the current reading with aUpdate.
  explicit TVmTimeStamp(bool aUpdate = false) : theValue(aUpdate ? GetTimeStamp() : 0) {}
  TVmTimeStamp(const TVmTimeStamp& aOther) : theValue(aOther.Value()) {}
  TVmTimeStamp& operator=(const TVmTimeStamp& aOther) {
    Assign(aOther);
    return *this;
  }
  void Assign(const TVmTimeStamp& aOther) { theValue.store(aOther.Value()); }

  int64_t Value() const { return theValue.load(); }
  void SetValue(int64_t aValue) { theValue.store(aValue); }
  // -1, 0 or 1 as this stamp is earlier than, equal to or later than aOther.
  int Compare(const TVmTimeStamp& aOther) const;
  bool IsEmpty() const { return Value() == 0; }
  void Update() { theValue.store(GetTimeStamp()); }
  // Adds seconds (may be negative), rounded to the nearest tick.
  void AddSeconds(Extended aValue);

  // (this - aOther), rounded to the nearest whole number (ties to even).
  int32_t GetDiffFromUs(const TVmTimeStamp& aOther) const;
  int32_t GetDiffFromMs(const TVmTimeStamp& aOther) const;
  Extended GetDiffFromS(const TVmTimeStamp& aOther) const;
  // (now - this).
  int32_t GetDiffFromNowUs() const;
  int32_t GetDiffFromNowMs() const;
  Extended GetDiffFromNowS() const;

  // The current reading; raises EVmTimeStampError when the clock cannot be read.
  static int64_t GetTimeStamp();
  // Sleep for the duration, in whole milliseconds rounded to the nearest.
  static void SleepUs(Extended aValue);
  static void SleepMs(Extended aValue);
  static void SleepS(Extended aValue);
  // Sleeps until the stamp; returns at once when it has passed.
  static void SleepTo(const TVmTimeStamp& aValue);

 private:
  std::atomic<int64_t> theValue;
};

}  // namespace vm
