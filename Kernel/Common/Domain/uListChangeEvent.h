// Implementation of the list events and their handler adapter (see uIListChangeEvent.h).
#pragma once

#include <functional>
#include <memory>

#include "uIListChangeEvent.h"
#include "uQvMulticast.h"
#include "uQvSafeCall.h"

namespace qv {

// aUnique: a second Add of a handler that is already subscribed is ignored (the
// project list event works so).
template <class IEntity, bool aUnique = false>
class TListChangeEventMulticast final : public IListChangeEvent<IEntity> {
 public:
  using THandler = typename IListChangeEvent<IEntity>::THandler;

  // Hands the template flag to the handler list, which is where repeated subscriptions are told
  // apart.
  TListChangeEventMulticast() : theHandlers(aUnique) {}
  // The class name here stands for the current instantiation, so aUnique carries over to the
  // created event.
  static std::shared_ptr<IListChangeEvent<IEntity>> Create() {
    return std::make_shared<TListChangeEventMulticast>();
  }

  void Add(const THandler& aHandler) override {
    SafeCall([&] { theHandlers.Add(aHandler); });
  }
  void Remove(const THandler& aHandler) override {
    SafeCall([&] { theHandlers.Remove(aHandler); });
  }
  void Invoke(const TSender& aSender, const std::shared_ptr<IEntity>& aEntity, int32_t aIndex) override {
    SafeCall([&] {
      theHandlers.ForEach(
          [&](IListChangeEventHandler<IEntity>& h) { h.Invoke(aSender, aEntity, aIndex); });
    });
  }

 private:
  TMulticastList<IListChangeEventHandler<IEntity>> theHandlers;
};

// Lets an owner subscribe a lambda to a list event. The owner keeps the returned pointer, because
// the same handler is needed again for Remove and Detach.
template <class IEntity>
class TListChangeEventHandler final : public IListChangeEventHandler<IEntity> {
 public:
  using TCallback =
      std::function<void(const TSender& aSender, const std::shared_ptr<IEntity>& aEntity, int32_t aIndex)>;
  using TPlainCallback = std::function<void()>;

  explicit TListChangeEventHandler(TCallback aCallback) : theCallback(std::move(aCallback)) {}
  // The wrapper ignores sender, entity and index, for listeners that need to know only that the
  // list changed.
  explicit TListChangeEventHandler(TPlainCallback aCallback)
      : theCallback([cb = std::move(aCallback)](const TSender&, const std::shared_ptr<IEntity>&, int32_t) {
          cb();
        }) {}

  static std::shared_ptr<TListChangeEventHandler> Create(TCallback aCallback) {
    return std::make_shared<TListChangeEventHandler>(std::move(aCallback));
  }
  static std::shared_ptr<TListChangeEventHandler> CreatePlain(TPlainCallback aCallback) {
    return std::make_shared<TListChangeEventHandler>(std::move(aCallback));
  }

  void Invoke(const TSender& aSender, const std::shared_ptr<IEntity>& aEntity, int32_t aIndex) override {
    // An empty callback, as left by Detach, makes the notice a no-op.
    if (theCallback) theCallback(aSender, aEntity, aIndex);
  }
  // Call this before the object captured by the callback dies. The subscription itself stays until
  // Remove is called on the event, which holds the handler separately from its owner.
  void Detach() { theCallback = nullptr; }

 private:
  TCallback theCallback;
};

}  // namespace qv
