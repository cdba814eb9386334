// Small helpers for the entity and store tests: event counters and failure text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uIdChangeEvent.h"
#include "uNotifyEvent.h"
#include "uQvSafeCall.h"

namespace qv::test {

// The message of the failure that aCall raises: the inner message of an
// interface failure, "raw: ..." for a failure that did not pass one, or
// "no failure".
inline std::string FailureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EOleSysError& e) {
    return e.InnerMessage();
  } catch (const vm::Exception& e) {
    return "raw: " + e.Message();
  }
  return "no failure";
}

// Counts the OnChange calls of an object while it lives.
class TChangeCounter {
 public:
  explicit TChangeCounter(std::shared_ptr<INotifyEvent> aEvent) : theEvent(std::move(aEvent)) {
    theHandler = TNotifyEventHandler::Create([this](const TSender&) { ++theCount; });
    theEvent->Add(theHandler);
  }
  ~TChangeCounter() { theEvent->Remove(theHandler); }
  int Count() const { return theCount; }
  void Reset() { theCount = 0; }

 private:
  std::shared_ptr<INotifyEvent> theEvent;
  std::shared_ptr<TNotifyEventHandler> theHandler;
  int theCount = 0;
};

// Records the OnIdChange calls of an object as (new id, old id) pairs.
class TIdChangeRecorder {
 public:
  explicit TIdChangeRecorder(std::shared_ptr<IIdChangeEvent> aEvent) : theEvent(std::move(aEvent)) {
    theHandler = TIdChangeEventHandler::Create(
        [this](const TSender&, int64_t aNew, int64_t aOld) { theCalls.push_back({aNew, aOld}); });
    theEvent->Add(theHandler);
  }
  ~TIdChangeRecorder() { theEvent->Remove(theHandler); }
  const std::vector<std::pair<int64_t, int64_t>>& Calls() const { return theCalls; }

 private:
  std::shared_ptr<IIdChangeEvent> theEvent;
  std::shared_ptr<TIdChangeEventHandler> theHandler;
  std::vector<std::pair<int64_t, int64_t>> theCalls;
};

}  // namespace qv::test
