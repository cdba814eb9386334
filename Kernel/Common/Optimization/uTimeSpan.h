// A start and an end time (days). A job keeps one for every task it removed and
// merges them with its live tasks' spans to tell how long it has been busy.
#pragma once

#include <vector>

#include "uVmTypes.h"

namespace qv {

class TTimeSpan {
 public:
  TTimeSpan(vm::TDateTime aStartTime, vm::TDateTime aEndTime) : theStartTime(aStartTime), theEndTime(aEndTime) {}
  vm::TDateTime StartTime() const { return theStartTime; }
  vm::TDateTime EndTime() const { return theEndTime; }
  void SetStartTime(vm::TDateTime aValue) { theStartTime = aValue; }
  void SetEndTime(vm::TDateTime aValue) { theEndTime = aValue; }

 private:
  vm::TDateTime theStartTime;
  vm::TDateTime theEndTime;
};

// Orders spans by ascending start time: -1, 0 or 1.
struct TTimeSpanComparer {
  static int Compare(const TTimeSpan& aLeft, const TTimeSpan& aRight) {
    return aLeft.StartTime() < aRight.StartTime() ? -1 : aLeft.StartTime() > aRight.StartTime() ? 1 : 0;
  }
};

// The spans merged so far: adding a span widens the first one it touches, or is
// appended when it touches none.
class TTimeSpanUnion {
 public:
  void Add(vm::TDateTime aStart, vm::TDateTime aEnd);
  void Add(const TTimeSpan& aSpan) { Add(aSpan.StartTime(), aSpan.EndTime()); }
  // The length of the union of every span added (days): the spans sorted by
  // start, overlapping neighbours joined, the lengths summed.
  vm::TDateTime Duration() const;
  const std::vector<TTimeSpan>& Spans() const { return theSpans; }

 private:
  std::vector<TTimeSpan> theSpans;
};

}  // namespace qv
