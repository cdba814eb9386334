/*
 * Reads the monotonic clock as a count of nanoseconds and does arithmetic on it. Differences are
 * taken as integers first and only then divided into the wanted unit. The GetDiffFromNow methods
 * take a fresh stamp and subtract this one, and the sleeps all end in SleepS. Values do not follow
 * the wall clock, so they are useful only relative to each other.
 */
#include "uVmTimeStamp.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace vm {

namespace {

// The clock ticks in nanoseconds. Differences divide by whole powers of ten, so
// that a difference of exactly 1.5 units is exactly 1.5 before it is rounded.
constexpr Extended kTicksPerUs = 1e3L;
constexpr Extended kTicksPerMs = 1e6L;
constexpr Extended kTicksPerS = 1e9L;

// Clamps instead of overflowing: a difference in microseconds reaches the limit after about 36
// minutes, one in milliseconds after about 24 days.
int32_t RoundToInt32(Extended aValue) {
  Extended r = std::nearbyintl(aValue);
  if (r >= static_cast<Extended>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<Extended>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

int64_t TVmTimeStamp::GetTimeStamp() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    throw EVmTimeStampError("Failed to query performance counter (errno: " + std::to_string(errno) + ")");
  // The seconds are widened to 64 bits before the multiplication.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int TVmTimeStamp::Compare(const TVmTimeStamp& aOther) const {
  int64_t a = Value(), b = aOther.Value();
  return a < b ? -1 : a > b ? 1 : 0;
}

void TVmTimeStamp::AddSeconds(Extended aValue) {
  // One atomic addition, so concurrent calls do not lose each other's change.
  theValue.fetch_add(static_cast<int64_t>(std::nearbyintl(aValue * kTicksPerS)));
}

int32_t TVmTimeStamp::GetDiffFromUs(const TVmTimeStamp& aOther) const {
  return RoundToInt32(static_cast<Extended>(Value() - aOther.Value()) / kTicksPerUs);
}
int32_t TVmTimeStamp::GetDiffFromMs(const TVmTimeStamp& aOther) const {
  return RoundToInt32(static_cast<Extended>(Value() - aOther.Value()) / kTicksPerMs);
}
Extended TVmTimeStamp::GetDiffFromS(const TVmTimeStamp& aOther) const {
  return static_cast<Extended>(Value() - aOther.Value()) / kTicksPerS;
}
int32_t TVmTimeStamp::GetDiffFromNowUs() const { return TVmTimeStamp(true).GetDiffFromUs(*this); }
int32_t TVmTimeStamp::GetDiffFromNowMs() const { return TVmTimeStamp(true).GetDiffFromMs(*this); }
Extended TVmTimeStamp::GetDiffFromNowS() const { return TVmTimeStamp(true).GetDiffFromS(*this); }

void TVmTimeStamp::SleepUs(Extended aValue) { SleepS(aValue / 1e6L); }
void TVmTimeStamp::SleepMs(Extended aValue) { SleepS(aValue / 1e3L); }
void TVmTimeStamp::SleepS(Extended aValue) {
  // Durations that round to 0 do not sleep at all: SleepUs(400) is 0.4 ms and returns at once.
  // Negative ones do the same.
  Extended ms = std::nearbyintl(aValue * 1000);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(ms)));
}

void TVmTimeStamp::SleepTo(const TVmTimeStamp& aValue) {
  // Target minus now, so it is positive only while the stamp lies ahead.
  Extended left = aValue.GetDiffFromS(TVmTimeStamp(true));
  if (left > 0) SleepS(left);
}

}  // namespace vm
