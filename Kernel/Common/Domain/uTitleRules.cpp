/*
 * Builds numbered titles and finds a free one by asking the caller's predicate about each
 * candidate.
 */
#include "uTitleRules.h"

#include "uVmFormat.h"

namespace qv {

std::string NumberedTitle(const std::string& aTitle, int32_t aNumber) {
  return vm::Format("%s %d", aTitle, aNumber);
}

std::string FindUniqueTitle(const std::string& aTitle,
                            const std::function<bool(const std::string&)>& aTaken) {
  if (!aTaken(aTitle)) return aTitle;
  // With "T" and "T 1" taken, n = 2 returns "T 2".
  for (int32_t n = 1;; ++n) {
    std::string candidate = NumberedTitle(aTitle, n);
    if (!aTaken(candidate)) return candidate;
  }
}

}  // namespace qv
