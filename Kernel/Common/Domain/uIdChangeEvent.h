// The id-change event and its handler adapter.
#pragma once

#include <functional>
#include <memory>

#include "uIIdChangeEvent.h"
#include "uQvMulticast.h"

namespace qv {

// Check and Invoke walk the same handler list, so one Add subscribes a handler to the notice and,
// if it is also a guard, to the check.
class TIdChangeEventMulticast final : public IIdChangeEvent {
 public:
  static std::shared_ptr<IIdChangeEvent> Create();

  void Add(const std::shared_ptr<IIdChangeEventHandler>& aHandler) override;
  void Remove(const std::shared_ptr<IIdChangeEventHandler>& aHandler) override;
  void Invoke(const TSender& aSender, int64_t aNewId, int64_t aOldId) override;
  void Check(const TSender& aSender, int64_t aNewId, int64_t aOldId) override;

 private:
  TMulticastList<IIdChangeEventHandler> theHandlers;
};

// Adapts a callback to the handler interface, so that an owner can subscribe a lambda instead of
// deriving a class.
class TIdChangeEventHandler : public IIdChangeEventHandler {
 public:
  using TCallback = std::function<void(const TSender& aSender, int64_t aNewId, int64_t aOldId)>;
  using TPlainCallback = std::function<void()>;

  explicit TIdChangeEventHandler(TCallback aCallback) : theCallback(std::move(aCallback)) {}
  // Wraps the plain callback in one that drops the three arguments, so Invoke has a single form to
  // call.
  explicit TIdChangeEventHandler(TPlainCallback aCallback)
      : theCallback([cb = std::move(aCallback)](const TSender&, int64_t, int64_t) { cb(); }) {}

  static std::shared_ptr<TIdChangeEventHandler> Create(TCallback aCallback) {
    return std::make_shared<TIdChangeEventHandler>(std::move(aCallback));
  }
  static std::shared_ptr<TIdChangeEventHandler> CreatePlain(TPlainCallback aCallback) {
    return std::make_shared<TIdChangeEventHandler>(std::move(aCallback));
  }

  void Invoke(const TSender& aSender, int64_t aNewId, int64_t aOldId) override {
    if (theCallback) theCallback(aSender, aNewId, aOldId);
  }
  // Turns later Invoke calls into no-ops but does not unsubscribe; the event may still hold this
  // handler when the object captured by the callback is gone.
  void Detach() { theCallback = nullptr; }

 private:
  TCallback theCallback;
};

// An id-change handler that also guards id changes (used by the stores).
class TGuardedIdChangeEventHandler final : public TIdChangeEventHandler, public IIdChangeGuard {
 public:
  using TGuard = TIdChangeEventHandler::TCallback;

  TGuardedIdChangeEventHandler(TCallback aCallback, TGuard aGuard)
      : TIdChangeEventHandler(std::move(aCallback)), theGuard(std::move(aGuard)) {}

  void CheckIdChange(const TSender& aSender, int64_t aNewId, int64_t aOldId) override {
    if (theGuard) theGuard(aSender, aNewId, aOldId);
  }
  // Clears both callbacks. Detach alone would leave the guard active, and Check would still call
  // it.
  void DetachGuard() {
    Detach();
    theGuard = nullptr;
  }

 private:
  TGuard theGuard;
};

}  // namespace qv
