// The notify event: "the sender changed". Every entity, value object and store
// fires one as its OnChange.
//
// To watch an object, keep a handler of your own and subscribe it:
//   theOnFooChangeHandler = TNotifyEventHandler::Create([this](const TSender&) { ... });
//   foo->OnChange()->Add(theOnFooChangeHandler);
// and remove it (Remove) before you drop the object or in your destructor.
#pragma once

#include <memory>

#include "uQvInterface.h"

namespace qv {

class INotifyEventHandler : public IInterface {
 public:
  virtual void Invoke(const TSender& aSender) = 0;
};

class INotifyEvent : public IInterface {
 public:
  // Subscribes a handler (an empty handler is an assertion failure). A handler
  // added twice is called twice and must be removed twice.
  virtual void Add(const std::shared_ptr<INotifyEventHandler>& aHandler) = 0;
  // Removes the first subscription of this very handler object; nothing when absent.
  virtual void Remove(const std::shared_ptr<INotifyEventHandler>& aHandler) = 0;
  // Calls every handler, in subscription order.
  virtual void Invoke(const TSender& aSender) = 0;
};

}  // namespace qv
