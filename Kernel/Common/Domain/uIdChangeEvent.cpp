/*
 * Passes id-change notices to subscribed handlers over two separate calls: Check reaches just the
 * handlers that are also guards, while Invoke tells every handler about the new and old id.
 */
#include "uIdChangeEvent.h"

#include "uQvSafeCall.h"

namespace qv {

std::shared_ptr<IIdChangeEvent> TIdChangeEventMulticast::Create() {
  return std::make_shared<TIdChangeEventMulticast>();
}

void TIdChangeEventMulticast::Add(const std::shared_ptr<IIdChangeEventHandler>& aHandler) {
  SafeCall([&] { theHandlers.Add(aHandler); });
}

void TIdChangeEventMulticast::Remove(const std::shared_ptr<IIdChangeEventHandler>& aHandler) {
  SafeCall([&] { theHandlers.Remove(aHandler); });
}

void TIdChangeEventMulticast::Invoke(const TSender& aSender, int64_t aNewId, int64_t aOldId) {
  SafeCall([&] {
    theHandlers.ForEach([&](IIdChangeEventHandler& h) { h.Invoke(aSender, aNewId, aOldId); });
  });
}

void TIdChangeEventMulticast::Check(const TSender& aSender, int64_t aNewId, int64_t aOldId) {
  SafeCall([&] {
    theHandlers.ForEach([&](IIdChangeEventHandler& h) {
      // Guards need no subscription of their own: the cast finds the guard interface on a
      // subscribed handler, and other handlers are passed over.
      if (auto* guard = dynamic_cast<IIdChangeGuard*>(&h)) guard->CheckIdChange(aSender, aNewId, aOldId);
    });
  });
}

}  // namespace qv
