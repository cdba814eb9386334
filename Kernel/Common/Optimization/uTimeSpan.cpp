/*
 * Collects time spans and sums their lengths. Add widens only the first span it meets, so theSpans
 * may still hold spans that overlap one another; Duration sorts and joins a copy and leaves
 * theSpans unchanged.
 */
#include "uTimeSpan.h"

#include <algorithm>

namespace qv {

void TTimeSpanUnion::Add(vm::TDateTime aStart, vm::TDateTime aEnd) {
  for (TTimeSpan& x : theSpans) {
    if (x.StartTime() <= aEnd && aStart <= x.EndTime()) {
      x.SetStartTime(std::min(x.StartTime(), aStart));
      x.SetEndTime(std::max(x.EndTime(), aEnd));
      return;
    }
  }
  theSpans.emplace_back(aStart, aEnd);
}

vm::TDateTime TTimeSpanUnion::Duration() const {
  std::vector<TTimeSpan> spans = theSpans;
  std::stable_sort(spans.begin(), spans.end(), [](const TTimeSpan& a, const TTimeSpan& b) {
    return TTimeSpanComparer::Compare(a, b) < 0;
  });
  // Walking from the end keeps the indexes still to be visited valid after an erase. Spans that
  // merely touch stay separate, which does not change the sum.
  for (size_t i = spans.size(); i-- > 1;) {
    TTimeSpan& previous = spans[i - 1];
    if (previous.EndTime() > spans[i].StartTime()) {
      if (spans[i].EndTime() > previous.EndTime()) previous.SetEndTime(spans[i].EndTime());
      spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  vm::TDateTime total = 0;
  for (const TTimeSpan& s : spans) total += s.EndTime() - s.StartTime();
  return total;
}

}  // namespace qv
