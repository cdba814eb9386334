// The change protocol, written once for every entity and value object.
//
// A class derives from TChangeNotifierImpl<IFoo> (value objects) or
// TEntityImpl<IFoo> (entities with an id), where IFoo derives from IChangeNotifier
// or IEntity. Its writers follow this pattern:
//
//   void TFoo::SetLength(uint32_t aValue) {
//     SafeCall([&] {
//       if (!SetField(theLength, aValue)) return;
//       theAreaReady = false;   // what depends on the value
//       Changed();
//     });
//   }
//
// Override NotifyOwnersOfChange / NotifyOwnersOfIdChange to tell owners first (a
// piece tells its project) before the events fire. Temporary ids come from one
// TTempIdCounter per entity class:
//
//   static TTempIdCounter theTempIds;        // in TFoo.cpp
//   TFoo::TFoo() : TEntityImpl(theTempIds.Take()) {}
//
// Objects are created by static factories with std::make_shared; subscriptions
// that need the object itself are made in the factory after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "uIEntity.h"
#include "uIdChangeEvent.h"
#include "uNotifyEvent.h"
#include "uQvSafeCall.h"

namespace qv {

// Process-wide counter of temporary ids of one entity class: -1, -2, -3, ...
class TTempIdCounter {
 public:
  int64_t Take() { return theNext.fetch_sub(1, std::memory_order_relaxed); }
  int64_t Peek() const { return theNext.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> theNext{-1};
};

// The update counter and the deferred-change flag.
class TChangeProtocol {
 public:
  void BeginUpdate() { ++theUpdateLock; }
  // Fails with "Something is very wrong!" when no update is open; true when the
  // outermost update ended after a change, so that the caller notifies now.
  bool EndUpdate() {
    if (theUpdateLock == 0) throw vm::Exception(kSomethingIsVeryWrong);
    if (--theUpdateLock > 0 || !theChangedDuringLock) return false;
    theChangedDuringLock = false;
    return true;
  }
  // True when the caller must notify now; inside an update only marks the change.
  bool Changed() {
    if (theUpdateLock == 0) return true;
    theChangedDuringLock = true;
    return false;
  }
  bool IsUpdating() const { return theUpdateLock > 0; }
  int32_t UpdateLock() const { return theUpdateLock; }

 private:
  int32_t theUpdateLock = 0;
  bool theChangedDuringLock = false;
};

// Stores aValue in aField; false (nothing done) when they were equal.
template <class V>
bool SetField(V& aField, const V& aValue) {
  if (aField == aValue) return false;
  aField = aValue;
  return true;
}

template <class I>
class TChangeNotifierImpl : public I {
 public:
  std::shared_ptr<INotifyEvent> OnChange() const override { return theOnChange; }
  void BeginUpdate() override { theProtocol.BeginUpdate(); }
  void EndUpdate() override {
    SafeCall([&] {
      if (theProtocol.EndUpdate()) NotifyChange();
    });
  }
  bool IsUpdating() const { return theProtocol.IsUpdating(); }

 protected:
  TChangeNotifierImpl() : theOnChange(TNotifyEventMulticast::Create()) {}

  // Reports a change: at once, or deferred to the end of the open update.
  void Changed() {
    if (theProtocol.Changed()) NotifyChange();
  }
  virtual void NotifyOwnersOfChange() {}
  void NotifyChange() {
    NotifyOwnersOfChange();
    theOnChange->Invoke(this->template SelfAs<IInterface>());
  }

  // Runs aBody inside BeginUpdate .. EndUpdate; EndUpdate runs also when aBody fails.
  template <class F>
  void WithUpdate(F&& aBody) {
    theProtocol.BeginUpdate();
    try {
      aBody();
    } catch (...) {
      try {  // the update is closed also after a failure; the first failure counts
        if (theProtocol.EndUpdate()) NotifyChange();
      } catch (...) {
      }
      throw;
    }
    if (theProtocol.EndUpdate()) NotifyChange();
  }

  TChangeProtocol theProtocol;
  std::shared_ptr<INotifyEvent> theOnChange;
};

template <class I>
class TEntityImpl : public TChangeNotifierImpl<I> {
 public:
  int64_t GetId() const override { return theId; }
  void SetId(int64_t aId) override {
    SafeCall([&] {
      if (aId == theId) return;
      const int64_t old = theId;
      const TSender self = this->template SelfAs<IInterface>();
      theOnIdChange->Check(self, aId, old);  // a store refuses an id it holds already
      theId = aId;
      NotifyOwnersOfIdChange(aId, old);
      theOnIdChange->Invoke(self, aId, old);
    });
  }
  std::shared_ptr<IIdChangeEvent> OnIdChange() const override { return theOnIdChange; }

 protected:
  explicit TEntityImpl(int64_t aId) : theId(aId), theOnIdChange(TIdChangeEventMulticast::Create()) {}
  virtual void NotifyOwnersOfIdChange(int64_t /*aNewId*/, int64_t /*aOldId*/) {}

  int64_t theId;
  std::shared_ptr<IIdChangeEvent> theOnIdChange;
};

}  // namespace qv
