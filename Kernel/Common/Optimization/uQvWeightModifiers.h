// Per-piece weight factors that a job gives a task: piece id -> factor.
//
// The entries keep the order in which they were first set, so that the text a task
// hashes and the record it writes come out the same for the same sequence of changes.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "uVmTypes.h"

namespace qv {

class TWeightModifiers {
 public:
  using TEntry = std::pair<int64_t, vm::Extended>;

  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  bool Empty() const { return theItems.empty(); }
  void Clear() {
    theItems.clear();
    theIndex.clear();
  }
  bool Contains(int64_t aId) const { return theIndex.count(aId) != 0; }
  // The factor of aId, or null.
  const vm::Extended* Find(int64_t aId) const {
    const auto it = theIndex.find(aId);
    return it == theIndex.end() ? nullptr : &theItems[it->second].second;
  }
  // Sets the factor; a new id goes to the end, a known one keeps its place.
  void Set(int64_t aId, vm::Extended aValue) {
    const auto it = theIndex.find(aId);
    if (it != theIndex.end()) {
      theItems[it->second].second = aValue;
      return;
    }
    theIndex.emplace(aId, theItems.size());
    theItems.emplace_back(aId, aValue);
  }
  const TEntry& operator[](int32_t aIdx) const { return theItems.at(static_cast<size_t>(aIdx)); }
  std::vector<TEntry>::const_iterator begin() const { return theItems.begin(); }
  std::vector<TEntry>::const_iterator end() const { return theItems.end(); }

  bool operator==(const TWeightModifiers& aOther) const { return theItems == aOther.theItems; }

 private:
  std::vector<TEntry> theItems;
  std::unordered_map<int64_t, size_t> theIndex;
};

}  // namespace qv
