// The notify event and its handler adapter.
#pragma once

#include <functional>
#include <memory>

#include "uINotifyEvent.h"
#include "uQvMulticast.h"

namespace qv {

class TNotifyEventMulticast final : public INotifyEvent {
 public:
  static std::shared_ptr<INotifyEvent> Create();

  void Add(const std::shared_ptr<INotifyEventHandler>& aHandler) override;
  void Remove(const std::shared_ptr<INotifyEventHandler>& aHandler) override;
  void Invoke(const TSender& aSender) override;

 private:
  TMulticastList<INotifyEventHandler> theHandlers;
};

// Turns a callback into a handler object. The owner of a handler whose callback
// captures the owner calls Detach in its destructor, so that a copy of the handler
// list still being walked elsewhere calls nothing.
class TNotifyEventHandler final : public INotifyEventHandler {
 public:
  using TCallback = std::function<void(const TSender& aSender)>;
  using TPlainCallback = std::function<void()>;

  explicit TNotifyEventHandler(TCallback aCallback) : theCallback(std::move(aCallback)) {}
  explicit TNotifyEventHandler(TPlainCallback aCallback)
      : theCallback([cb = std::move(aCallback)](const TSender&) { cb(); }) {}

  static std::shared_ptr<TNotifyEventHandler> Create(TCallback aCallback) {
    return std::make_shared<TNotifyEventHandler>(std::move(aCallback));
  }
  static std::shared_ptr<TNotifyEventHandler> CreatePlain(TPlainCallback aCallback) {
    return std::make_shared<TNotifyEventHandler>(std::move(aCallback));
  }

  void Invoke(const TSender& aSender) override {
    if (theCallback) theCallback(aSender);
  }
  void Detach() { theCallback = nullptr; }

 private:
  TCallback theCallback;
};

}  // namespace qv
