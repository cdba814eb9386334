// The id-change event: "the sender's id changed from the old to the new value".
// Every entity fires one as its OnIdChange; the stores watch it to re-key their maps.
//
// Besides the handlers, the event knows guards: a handler object that also
// implements IIdChangeGuard is asked by Check before an entity changes its id, and
// refuses the change by failing (a store refuses an id that another of its items
// holds). An entity calls Check, then stores the new id, then Invoke.
#pragma once

#include <cstdint>
#include <memory>

#include "uQvInterface.h"

namespace qv {

class IIdChangeEventHandler : public IInterface {
 public:
  virtual void Invoke(const TSender& aSender, int64_t aNewId, int64_t aOldId) = 0;
};

// Optional second face of an id-change handler (not an interface of its own).
class IIdChangeGuard {
 public:
  virtual void CheckIdChange(const TSender& aSender, int64_t aNewId, int64_t aOldId) = 0;

 protected:
  ~IIdChangeGuard() = default;
};

class IIdChangeEvent : public IInterface {
 public:
  virtual void Add(const std::shared_ptr<IIdChangeEventHandler>& aHandler) = 0;
  virtual void Remove(const std::shared_ptr<IIdChangeEventHandler>& aHandler) = 0;
  virtual void Invoke(const TSender& aSender, int64_t aNewId, int64_t aOldId) = 0;
  // Asks every handler that is a guard whether the change may be made; fails when not.
  virtual void Check(const TSender& aSender, int64_t aNewId, int64_t aOldId) = 0;
};

}  // namespace qv
