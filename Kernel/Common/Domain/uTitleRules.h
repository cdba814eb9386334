// Title rules shared by the device, band and project stores.
//
// A store makes a title unique by appending a blank and a number ("T", "T 1",
// "T 2", ...). Its duplicate search scores every stored item: 2 points when the
// item's values equal the wanted one's, 1 more when its title equals the candidate
// title; at least 2 points make a duplicate, and the first item with the highest
// score wins. In rename mode only items titled with the candidate title count, and
// the candidate runs through the numbered titles as long as some item has it, so
// "T 1" is found for a wanted "T" when "T" itself differs.
//
// The title is always an argument of the "%s %d" pattern, never a pattern itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// "aTitle aNumber".
std::string NumberedTitle(const std::string& aTitle, int32_t aNumber);

// aTitle when aTaken(aTitle) is false, else the first NumberedTitle(aTitle, n),
// n = 1, 2, ..., that is not taken.
std::string FindUniqueTitle(const std::string& aTitle,
                            const std::function<bool(const std::string&)>& aTaken);

// The scored duplicate search over a store's list. aTitleOf reads an item's
// title, aSameValues tells whether an item's values equal the wanted item's.
template <class T>
std::shared_ptr<T> FindDuplicateByScore(const std::vector<std::shared_ptr<T>>& aList,
                                        const std::string& aTitle, bool aRename,
                                        const std::function<std::string(const T&)>& aTitleOf,
                                        const std::function<bool(const T&)>& aSameValues) {
  std::string candidate = aTitle;
  int32_t n = 0;
  std::shared_ptr<T> best;
  int bestScore = 0;
  for (;;) {
    bool metCandidate = false;
    for (const auto& item : aList) {
      const bool sameTitle = aTitleOf(*item) == candidate;
      if (aRename && !sameTitle) continue;
      if (sameTitle) metCandidate = true;
      const int score = (aSameValues(*item) ? 2 : 0) + (sameTitle ? 1 : 0);
      if (score > bestScore) {
        bestScore = score;
        best = item;
      }
    }
    if (!aRename || !metCandidate) break;
    candidate = NumberedTitle(aTitle, ++n);
  }
  return bestScore >= 2 ? best : nullptr;
}

}  // namespace qv
