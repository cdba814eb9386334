// The handler list shared by every change event of the domain model.
//
// A lock guards the list only. Invoke copies the list under the lock and calls the
// handlers outside it, first to last, so a handler may subscribe or unsubscribe
// handlers of the same event (the change counts from the next Invoke) and a handler
// removed during an Invoke still receives that Invoke's call. A handler that fails
// ends the Invoke there: the later handlers are not called and the failure reaches
// the caller. With no subscriber Invoke allocates nothing.
//
// Removal takes constant time however long the list: a material carries one handler
// of every piece cut from it, and emptying a store of 100,000 pieces removes them
// one by one. A removed handler leaves an empty slot that later walks skip; long
// lists keep an index from handler to slot, and the slots are compacted once they
// outnumber the handlers, so the order of the handlers never changes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "uVmExceptions.h"

namespace qv {

template <class IHandler>
class TMulticastList {
 public:
  using THandler = std::shared_ptr<IHandler>;

  // aUnique: a handler already subscribed is not added a second time.
  explicit TMulticastList(bool aUnique = false) : theUnique(aUnique) {}

  void Add(const THandler& aHandler) {
    VM_ASSERT(aHandler != nullptr);
    std::lock_guard<std::recursive_mutex> guard(theLock);
    if (theUnique && Position(aHandler.get()) != kNone) return;
    theSlots.push_back(aHandler);
    ++theLive;
    if (theIndex)
      theIndex->emplace(aHandler.get(), theSlots.size() - 1);
    else if (theSlots.size() > kIndexFrom)
      Reindex();
  }

  // Removes the first subscription of aHandler; nothing when it has none.
  void Remove(const THandler& aHandler) {
    VM_ASSERT(aHandler != nullptr);
    THandler removed;  // released after the lock, in case its destruction re-enters
    std::lock_guard<std::recursive_mutex> guard(theLock);
    const std::size_t at = Position(aHandler.get());
    if (at == kNone) return;
    removed = std::move(theSlots[at]);
    theSlots[at] = nullptr;
    --theLive;
    if (theIndex) Unindex(aHandler.get(), at);
    // Empty slots at the end go at once (the usual last-in, first-out unsubscribing);
    // elsewhere they wait until they outnumber the handlers.
    while (!theSlots.empty() && !theSlots.back()) theSlots.pop_back();
    if (theSlots.size() > kIndexFrom && theSlots.size() - theLive > theLive) Compact();
    if (theSlots.empty()) theIndex.reset();
  }

  // Calls aCall(handler) for each handler of a private copy of the list.
  template <class TCall>
  void ForEach(TCall&& aCall) {
    std::vector<THandler> copy;
    {
      std::lock_guard<std::recursive_mutex> guard(theLock);
      if (theLive == 0) return;
      copy.reserve(theLive);
      for (const THandler& h : theSlots)
        if (h) copy.push_back(h);
    }
    for (const THandler& h : copy) aCall(*h);
  }

  size_t Count() const {
    std::lock_guard<std::recursive_mutex> guard(theLock);
    return theLive;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Lists up to this length are searched slot by slot.
  static constexpr std::size_t kIndexFrom = 16;

  using TIndex = std::unordered_multimap<const IHandler*, std::size_t>;

  // The slot of the first subscription of aHandler.
  std::size_t Position(const IHandler* aHandler) const {
    if (theIndex) {
      std::size_t best = kNone;
      const auto [first, last] = theIndex->equal_range(aHandler);
      for (auto it = first; it != last; ++it)
        if (it->second < best) best = it->second;
      return best;
    }
    for (std::size_t i = 0; i < theSlots.size(); ++i)
      if (theSlots[i].get() == aHandler) return i;
    return kNone;
  }

  void Unindex(const IHandler* aHandler, std::size_t aSlot) {
    const auto [first, last] = theIndex->equal_range(aHandler);
    for (auto it = first; it != last; ++it)
      if (it->second == aSlot) {
        theIndex->erase(it);
        return;
      }
  }

  // The index keeps its entries (one per handler): only their slots move, so emptying
  // a long list allocates nothing.
  void Compact() {
    std::vector<std::size_t> moved(theIndex ? theSlots.size() : 0, kNone);
    std::size_t to = 0;
    for (std::size_t from = 0; from < theSlots.size(); ++from)
      if (theSlots[from]) {
        if (theIndex) moved[from] = to;
        theSlots[to++] = std::move(theSlots[from]);
      }
    theSlots.resize(to);
    if (theSlots.size() <= kIndexFrom)
      theIndex.reset();
    else if (theIndex)
      for (auto& entry : *theIndex) entry.second = moved[entry.second];
    else
      Reindex();
  }

  void Reindex() {
    if (!theIndex) theIndex = std::make_unique<TIndex>();
    theIndex->clear();
    theIndex->reserve(theSlots.size());
    for (std::size_t i = 0; i < theSlots.size(); ++i)
      if (theSlots[i]) theIndex->emplace(theSlots[i].get(), i);
  }

  mutable std::recursive_mutex theLock;
  std::vector<THandler> theSlots;  // handlers in order; removed ones leave null
  std::size_t theLive = 0;
  std::unique_ptr<TIndex> theIndex;
  bool theUnique;
};

}  // namespace qv
