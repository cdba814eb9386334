/*
 * Keeps the subscribed handlers of a plain notification and passes the sender on to each of them
 * when invoked; the sender is all they receive, so they must query it for details.
 */
#include "uNotifyEvent.h"

#include "uQvSafeCall.h"

namespace qv {

std::shared_ptr<INotifyEvent> TNotifyEventMulticast::Create() {
  return std::make_shared<TNotifyEventMulticast>();
}

void TNotifyEventMulticast::Add(const std::shared_ptr<INotifyEventHandler>& aHandler) {
  SafeCall([&] { theHandlers.Add(aHandler); });
}

void TNotifyEventMulticast::Remove(const std::shared_ptr<INotifyEventHandler>& aHandler) {
  SafeCall([&] { theHandlers.Remove(aHandler); });
}

void TNotifyEventMulticast::Invoke(const TSender& aSender) {
  SafeCall([&] { theHandlers.ForEach([&](INotifyEventHandler& h) { h.Invoke(aSender); }); });
}

}  // namespace qv
