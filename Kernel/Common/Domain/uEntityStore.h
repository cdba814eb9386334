// The store pattern, written once: the Base level (list, id map, subscriptions,
// events, update lock, InternalAdd/InternalDelete, finders) and the Memory level
// (next id, Add with the id rules, Clear, Sort).
//
// How a store is built from it:
//
//   class TFormatsBase : public TEntityStoreBase<IFormats, IFormat> {
//     // the store's own finders; Add/Assign/... stay abstract
//   };
//   class TFormatsMemory : public TEntityStoreMemory<TFormatsBase> {
//    public:
//     TFormatsMemory() : TEntityStoreMemory("Format already exists!") {}
//     static std::shared_ptr<TFormatsMemory> Create() { return std::make_shared<TFormatsMemory>(); }
//   };
//   class TFormatsJson : public TFormatsMemory {   // loaders
//     ... InternalAdd(item, aTriggerCb); MoveNextIdPast(item->GetId()); ...
//   };
//
// Whether the store has an update lock follows from its interface: one derived
// from IUpdatableEntityStore gets BeginUpdate/EndUpdate/IsUpdating/OnChange and
// watches its items' OnChange. Ids are checked before anything changes: an id
// that the store holds is refused by InternalAdd ("Duplicates not allowed"), by Add
// (the store's own message) and when a listed item would change its id to it; the
// largest id is refused as out of range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIdChangeEvent.h"
#include "uListChangeEvent.h"
#include "uNotifyEvent.h"
#include "uEntityBase.h"
#include "uQvSafeCall.h"
#include "uVmFormat.h"

namespace qv {

inline constexpr int64_t kFirstStoreId = 10000000000LL;

// Refuses an id that a store cannot hold (the largest id would overflow the next id).
void CheckStoreId(int64_t aId, int64_t aLastId = std::numeric_limits<int64_t>::max() - 1);

template <class IStore, class IItem>
class TEntityStoreBase : public IStore {
  static_assert(std::is_base_of_v<IEntity, IItem>, "stores hold entities");
  static_assert(std::is_base_of_v<IEntityStore<IItem>, IStore>, "the interface must be a store interface");

 public:
  using TItem = std::shared_ptr<IItem>;
  using TListEvent = IListChangeEvent<IItem>;
  // A store interface may add overloads of its own; they stay visible beside the ones
  // this class implements.
  using IStore::IndexOf;
  using IStore::Find;
  using TComparer = std::function<int(const TItem& aLeft, const TItem& aRight)>;
  static constexpr bool kUpdateLock = std::is_base_of_v<IUpdatableEntityStore<IItem>, IStore>;

  ~TEntityStoreBase() override {
    theOnIdChangeHandler->DetachGuard();
    theOnChangeHandler->Detach();
    for (const TItem& item : theList) Unsubscribe(*item);
  }

  void DeleteByIndex(int32_t aIndex) override {
    SafeCall([&] { this->InternalDelete(aIndex, nullptr, true); });
  }
  void DeleteById(int64_t aId) override {
    SafeCall([&] {
      auto it = theMap.find(aId);
      if (it == theMap.end()) throw EListError(kItemNotFound);
      this->DeleteByIndex(PositionOf(it->second.get()));
    });
  }
  void Remove(const TItem& aItem) override {
    SafeCall([&] { this->DeleteByIndex(PositionOf(aItem.get())); });
  }
  int32_t IndexOf(const TItem& aItem) const override { return PositionOf(aItem.get()); }
  int32_t IndexOf(int64_t aId) const override {
    auto it = theMap.find(aId);
    return it == theMap.end() ? -1 : PositionOf(it->second.get());
  }
  int32_t GetCount() const override { return static_cast<int32_t>(theList.size()); }
  TItem GetItem(int32_t aIndex) const override {
    return SafeCall([&] {
      CheckIndex(aIndex);
      return theList[static_cast<size_t>(aIndex)];
    });
  }
  TItem Find(int64_t aId) const override {
    auto it = theMap.find(aId);
    return it == theMap.end() ? nullptr : it->second;
  }
  std::shared_ptr<TListEvent> OnAdd() const override { return theOnAdd; }
  std::shared_ptr<TListEvent> OnRemove() const override { return theOnRemove; }

  // The update lock. These override the interface's operations when it has them, so
  // they cannot say "override" (clang would ask for it where they do).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
  void BeginUpdate() { theProtocol.BeginUpdate(); }
  void EndUpdate() {
    SafeCall([&] {
      if (theProtocol.EndUpdate()) theOnChange->Invoke(this->template SelfAs<IInterface>());
    });
  }
  bool IsUpdating() const { return theProtocol.IsUpdating(); }
  std::shared_ptr<INotifyEvent> OnChange() const { return theOnChange; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  // The items in store order (read-only walks without reference counting).
  const std::vector<TItem>& Items() const { return theList; }

 protected:
  TEntityStoreBase()
      : theOnAdd(TListChangeEventMulticast<IItem>::Create()),
        theOnRemove(TListChangeEventMulticast<IItem>::Create()),
        theOnChange(TNotifyEventMulticast::Create()) {
    // The handlers capture the store itself; the destructor detaches them.
    theOnIdChangeHandler = std::make_shared<TGuardedIdChangeEventHandler>(
        [this](const TSender& aSender, int64_t aNewId, int64_t aOldId) { Rekey(aSender, aNewId, aOldId); },
        [this](const TSender& aSender, int64_t aNewId, int64_t) { CheckRekey(aSender, aNewId); });
    theOnChangeHandler = TNotifyEventHandler::Create([this](const TSender&) {
      if (theProtocol.IsUpdating()) theProtocol.Changed();
    });
  }

  // Appends and indexes an item. Refuses (with nothing changed) an id that the
  // store holds already or the largest id. Not an interface operation: loaders
  // call it directly and get its messages as they are.
  virtual void InternalAdd(const TItem& aItem, bool aTriggerCb) {
    VM_ASSERT(aItem != nullptr);
    const int64_t id = aItem->GetId();
    CheckStoreId(id);
    if (theMap.count(id) != 0) throw EListError(kDuplicatesNotAllowed);
    theList.push_back(aItem);
    theMap.emplace(id, aItem);
    const int32_t index = static_cast<int32_t>(theList.size()) - 1;
    aItem->OnIdChange()->Add(theOnIdChangeHandler);
    if constexpr (kUpdateLock) aItem->OnChange()->Add(theOnChangeHandler);
    if (aTriggerCb && theProtocol.Changed()) theOnAdd->Invoke(this->template SelfAs<IInterface>(), aItem, index);
  }

  // Takes out the item at aIndex (aItem, when given, must be that item).
  virtual void InternalDelete(int32_t aIndex, TItem aItem, bool aTriggerCb) {
    CheckIndex(aIndex);
    TItem item = theList[static_cast<size_t>(aIndex)];  // kept alive until the event has run
    VM_ASSERT(aItem == nullptr || aItem == item);
    Unsubscribe(*item);
    auto it = theMap.find(item->GetId());
    if (it != theMap.end() && it->second == item) theMap.erase(it);
    theList.erase(theList.begin() + aIndex);
    if (aTriggerCb && theProtocol.Changed()) theOnRemove->Invoke(this->template SelfAs<IInterface>(), item, aIndex);
  }

  void CheckIndex(int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= static_cast<int32_t>(theList.size()))
      throw EArgumentOutOfRangeException(kArgumentOutOfRange);
  }

  int32_t PositionOf(const IItem* aItem) const {
    if (aItem == nullptr) return -1;
    for (size_t i = 0; i < theList.size(); ++i) {
      if (theList[i].get() == aItem) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // Deletes every item from the last to the first, each with its event.
  void DeleteAll() {
    for (int32_t i = GetCount() - 1; i >= 0; --i) this->DeleteByIndex(i);
  }

  // Reorders the list (aComparer < 0: left before right); equal items keep their order.
  void SortItems(const TComparer& aComparer) {
    std::stable_sort(theList.begin(), theList.end(),
                     [&](const TItem& a, const TItem& b) { return aComparer(a, b) < 0; });
  }

  std::vector<TItem> theList;
  std::unordered_map<int64_t, TItem> theMap;
  TChangeProtocol theProtocol;
  std::shared_ptr<TListEvent> theOnAdd;
  std::shared_ptr<TListEvent> theOnRemove;
  std::shared_ptr<INotifyEvent> theOnChange;
  std::shared_ptr<TGuardedIdChangeEventHandler> theOnIdChangeHandler;
  std::shared_ptr<TNotifyEventHandler> theOnChangeHandler;

 private:
  void Unsubscribe(IItem& aItem) {
    aItem.OnIdChange()->Remove(theOnIdChangeHandler);
    if constexpr (kUpdateLock) aItem.OnChange()->Remove(theOnChangeHandler);
  }

  // A listed item may not take an id that another item of this store holds.
  void CheckRekey(const TSender& aSender, int64_t aNewId) const {
    auto it = theMap.find(aNewId);
    if (it != theMap.end() && std::static_pointer_cast<IInterface>(it->second) != aSender)
      throw EListError(kDuplicatesNotAllowed);
  }

  void Rekey(const TSender& aSender, int64_t aNewId, int64_t aOldId) {
    TItem item = std::dynamic_pointer_cast<IItem>(aSender);
    if (!item) return;
    CheckRekey(aSender, aNewId);
    auto old = theMap.find(aOldId);
    if (old != theMap.end() && old->second == item) theMap.erase(old);
    theMap[aNewId] = item;
  }
};

// The Memory level: gives ids to new items and keeps later ids clear of the ids
// that items brought with them.
template <class TBase>
class TEntityStoreMemory : public TBase {
 public:
  using TItem = typename TBase::TItem;

  void Add(const TItem& aItem) override {
    SafeCall([&] { AddItem(aItem); });
  }
  void Reload() override {}

  int64_t GetNextId() const { return theNextId; }
  // Loaders that add items with their own ids move the next id past each.
  void MoveNextIdPast(int64_t aId) {
    CheckStoreId(aId, theLastId);
    if (aId >= theNextId) theNextId = aId + 1;
  }

 protected:
  // aExistsMessage: the failure of Add for an id that the store holds. Ids are given
  // from aFirstId up to aLastId.
  explicit TEntityStoreMemory(const char* aExistsMessage, int64_t aFirstId = kFirstStoreId,
                              int64_t aLastId = std::numeric_limits<int64_t>::max() - 1)
      : theExistsMessage(aExistsMessage), theNextId(aFirstId), theLastId(aLastId) {}

  // The id rules of Add: an id the store holds is refused; a negative id is
  // replaced by the next id; a larger id moves the next id past it.
  void AddItem(const TItem& aItem) {
    VM_ASSERT(aItem != nullptr);
    const int64_t id = aItem->GetId();
    if (id >= 0 && this->theMap.count(id) != 0) throw vm::Exception(theExistsMessage);
    if (id < 0) {
      CheckStoreId(theNextId, theLastId);
      aItem->SetId(theNextId);
      ++theNextId;
    } else {
      CheckStoreId(id, theLastId);
      if (id >= theNextId) theNextId = id + 1;
    }
    this->InternalAdd(aItem, true);
  }

  const char* theExistsMessage;
  int64_t theNextId;
  int64_t theLastId;
};

}  // namespace qv
