// The handler list shared by every change event of the domain model.
//
// A lock guards the list only. Invoke copies the list under the lock and calls the
// handlers outside it, first to last, so a handler may subscribe or unsubscribe
// handlers of the same event (the change counts from the next Invoke) and a handler
// removed during an Invoke still receives that Invoke's call. A handler that fails
// ends the Invoke there: the later handlers are not called and the failure reaches
// the caller. With no subscriber Invoke allocates nothing.
#pragma once

#include <memory>
#include <mutex>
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
    if (theUnique) {
      for (const THandler& h : theHandlers) {
        if (h == aHandler) return;
      }
    }
    theHandlers.push_back(aHandler);
  }

  void Remove(const THandler& aHandler) {
    VM_ASSERT(aHandler != nullptr);
    THandler removed;  // released after the lock, in case its destruction re-enters
    std::lock_guard<std::recursive_mutex> guard(theLock);
    for (auto it = theHandlers.begin(); it != theHandlers.end(); ++it) {
      if (*it == aHandler) {
        removed = std::move(*it);
        theHandlers.erase(it);
        break;
      }
    }
  }

  // Calls aCall(handler) for each handler of a private copy of the list.
  template <class TCall>
  void ForEach(TCall&& aCall) {
    std::vector<THandler> copy;
    {
      std::lock_guard<std::recursive_mutex> guard(theLock);
      if (theHandlers.empty()) return;
      copy = theHandlers;
    }
    for (const THandler& h : copy) aCall(*h);
  }

  size_t Count() const {
    std::lock_guard<std::recursive_mutex> guard(theLock);
    return theHandlers.size();
  }

 private:
  mutable std::recursive_mutex theLock;
  std::vector<THandler> theHandlers;
  bool theUnique;
};

}  // namespace qv
