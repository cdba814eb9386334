// The operations every entity store offers (the store pattern), as interface
// templates over the entity interface. A store interface derives from one of them
// and adds its own operations:
//
//   class IFormats : public IUpdatableEntityStore<IFormat> {      // with update lock
//    public:
//     using IEntityStore<IFormat>::IndexOf;   // keep the common overloads visible
//     virtual int32_t IndexOf(const std::shared_ptr<IFormat>& aFormat, int64_t aExceptId, bool& aRotated) const = 0;
//     ...
//   };
//   class IMaterials : public IEntityStore<IMaterial> { ... };   // without update lock
//
// The store keeps an ordered list and a map from id to entity. Add gives an entity
// with a negative (temporary) id the store's next id and refuses an id the store
// holds; positions outside the list fail with "Argument out of range"; DeleteById of
// an unknown id fails with "Item not found". Stores with an update lock fire no
// OnAdd/OnRemove while an update is open, only one OnChange at its end.
#pragma once

#include <cstdint>
#include <memory>

#include "uIListChangeEvent.h"
#include "uINotifyEvent.h"
#include "uQvInterface.h"

namespace qv {

template <class IItem>
class IEntityStore : public IInterface {
 public:
  using TItem = std::shared_ptr<IItem>;
  using TListEvent = IListChangeEvent<IItem>;

  virtual void Add(const TItem& aItem) = 0;
  virtual void DeleteByIndex(int32_t aIndex) = 0;
  virtual void DeleteById(int64_t aId) = 0;
  virtual void Remove(const TItem& aItem) = 0;
  // Position of this very object, -1 when absent.
  virtual int32_t IndexOf(const TItem& aItem) const = 0;
  // Position of the entity with this id, -1 when absent.
  virtual int32_t IndexOf(int64_t aId) const = 0;
  virtual int32_t GetCount() const = 0;
  virtual TItem GetItem(int32_t aIndex) const = 0;
  // The entity with this id, empty when absent (never fails).
  virtual TItem Find(int64_t aId) const = 0;
  TItem GetById(int64_t aId) const { return Find(aId); }
  virtual void Reload() = 0;
  virtual std::shared_ptr<TListEvent> OnAdd() const = 0;
  virtual std::shared_ptr<TListEvent> OnRemove() const = 0;
};

template <class IItem>
class IUpdatableEntityStore : public IEntityStore<IItem> {
 public:
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual bool IsUpdating() const = 0;
  // Fired once at the end of an update in which something happened.
  virtual std::shared_ptr<INotifyEvent> OnChange() const = 0;
};

}  // namespace qv
