// The list events: "an entity was added to or removed from a collection at an index".
//
// One template serves the whole family; each entity type has its own unit that
// names the instance (uIFormatChangeEvent: IFormatChangeEvent = IListChangeEvent<IFormat>,
// and so on). The sender is the collection, the index the position at which the
// entity was appended, or the position it had before it was removed.
#pragma once

#include <cstdint>
#include <memory>

#include "uQvInterface.h"

namespace qv {

template <class IEntity>
class IListChangeEventHandler : public IInterface {
 public:
  virtual void Invoke(const TSender& aSender, const std::shared_ptr<IEntity>& aEntity, int32_t aIndex) = 0;
};

template <class IEntity>
class IListChangeEvent : public IInterface {
 public:
  using THandler = std::shared_ptr<IListChangeEventHandler<IEntity>>;
  virtual void Add(const THandler& aHandler) = 0;
  virtual void Remove(const THandler& aHandler) = 0;
  virtual void Invoke(const TSender& aSender, const std::shared_ptr<IEntity>& aEntity, int32_t aIndex) = 0;
};

}  // namespace qv
