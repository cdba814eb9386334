// The store pattern on a small entity of its own: id rules, re-keying, events and
// the update lock. The real stores add their finders on top of this.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "uEntityBase.h"
#include "uEntityStore.h"
#include "uListChangeEvent.h"

using namespace qv;

namespace {

// Exercises the shared store classes with a minimal entity that has an id and a size. TThings is a
// store with the update lock, TPlainThings one without it. Items go in through Add or InternalAdd,
// the store then follows their id changes to keep its lookups right, and the tests listen to the
// list and change events. The counter for temporary ids is shared by the whole file, so tests
// compare those ids only with each other.
class IThing : public IEntity {
 public:
  virtual int GetSize() const = 0;
  virtual void SetSize(int aSize) = 0;
};

TTempIdCounter theThingIds;

class TThing final : public TEntityImpl<IThing> {
 public:
  TThing() : TEntityImpl(theThingIds.Take()) {}
  // With the defaults the entity keeps the negative id from its constructor, and aId is ignored.
  // Otherwise aId goes straight into the field, without an id event; the constructor has used up a
  // temporary id even then.
  static std::shared_ptr<IThing> Create(int64_t aId = 0, bool aKeepTempId = true) {
    auto t = std::make_shared<TThing>();
    if (!aKeepTempId) t->theId = aId;
    return t;
  }
  int GetSize() const override { return theSize; }
  void SetSize(int aSize) override {
    SafeCall([&] {
      if (SetField(theSize, aSize)) Changed();
    });
  }

 private:
  int theSize = 0;
};

std::shared_ptr<IThing> ThingWithId(int64_t aId) { return TThing::Create(aId, false); }

class IThings : public IUpdatableEntityStore<IThing> {};
class IPlainThings : public IEntityStore<IThing> {};

// Makes InternalAdd public so that a test can call it without going through Add. The text given to
// the constructor is what Add reports for a taken id; InternalAdd has a message of its own.
class TThings final : public TEntityStoreMemory<TEntityStoreBase<IThings, IThing>> {
 public:
  TThings() : TEntityStoreMemory("Thing already exists!") {}
  using TEntityStoreBase::InternalAdd;
};
class TPlainThings final : public TEntityStoreMemory<TEntityStoreBase<IPlainThings, IThing>> {
 public:
  TPlainThings() : TEntityStoreMemory("Thing already exists!") {}
};

// Tells a failure that passed through an interface method, whose inner message comes back bare,
// from one thrown directly, which is marked with "raw: ". Other exception types are not caught
// here.
std::string StoreFailureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EOleSysError& e) {
    return e.InnerMessage();
  } catch (const vm::Exception& e) {
    return "raw: " + e.Message();
  }
  return "no failure";
}

}  // namespace

// A temporary id is replaced by the next store id, from 10000000000 on. An id of the entity's own
// is kept and moves the counter only if it is not below it: after 20000000000 the next is
// 20000000001, while 5 changes nothing.
TEST(EntityStore, IdRulesOfAdd) {
  // The id after this one does not fit into int64_t, so a counter could not move past it, and Add
  // has to refuse it.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::vector<int64_t> ids;  // -1: a new entity with a temporary id
    std::vector<int64_t> expectIds;
    int64_t expectNext;
    std::string expectFailure;  // of the last Add
  } cases[] = {
      {"new entities", {-1, -1}, {10000000000, 10000000001}, 10000000002, ""},
      {"small own id keeps the counter", {5, -1}, {5, 10000000000}, 10000000001, ""},
      {"large own id moves the counter", {20000000000, -1}, {20000000000, 20000000001}, 20000000002, ""},
      {"duplicate id", {5, 5}, {5}, 10000000000, "Thing already exists!"},
      {"duplicate of a given id", {-1, 10000000000}, {10000000000}, 10000000001, "Thing already exists!"},
      {"largest id", {kMax}, {}, 10000000000, "Id 9223372036854775807 is out of range! (the ids of a kind go up to 9223372036854775806)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<TThings>();
    std::string failure;
    // The failure is overwritten on each pass, so a case must put its refused id last. With {5, 5}
    // the first Add leaves "no failure" and the second the duplicate message.
    for (int64_t id : c.ids) failure = StoreFailureOf([&] { store->Add(id == -1 ? TThing::Create() : ThingWithId(id)); });
    EXPECT_EQ(c.expectFailure.empty() ? "no failure" : c.expectFailure, failure);
    ASSERT_EQ(store->GetCount(), static_cast<int32_t>(c.expectIds.size()));
    for (size_t i = 0; i < c.expectIds.size(); ++i) {
      EXPECT_EQ(store->GetItem(static_cast<int32_t>(i))->GetId(), c.expectIds[i]);
      EXPECT_EQ(store->Find(c.expectIds[i]), store->GetItem(static_cast<int32_t>(i)));
      EXPECT_EQ(store->IndexOf(c.expectIds[i]), static_cast<int32_t>(i));
    }
    // A refused Add must not use up an id: after {5, 5} the next one is still 10000000000.
    EXPECT_EQ(store->GetNextId(), c.expectNext);
  }
}

TEST(EntityStore, InternalAddChecksBeforeChanging) {
  auto store = std::make_shared<TThings>();
  auto first = ThingWithId(3);
  store->InternalAdd(first, true);
  auto twin = ThingWithId(3);
  EXPECT_EQ(StoreFailureOf([&] { store->InternalAdd(twin, true); }), "raw: Duplicates not allowed");
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_EQ(store->Find(3), first);
  twin->SetId(4);  // the refused item was not subscribed: no re-keying
  EXPECT_EQ(store->Find(4), nullptr);
  store->DeleteByIndex(0);
  EXPECT_EQ(store->Find(3), nullptr);
}

// Re-keying changes the id a thing is found by, not its place in the list: a moves from 1 to 7 and
// stays at index 0.
TEST(EntityStore, IdChangeRekeysOrIsRefused) {
  auto store = std::make_shared<TThings>();
  auto a = ThingWithId(1), b = ThingWithId(2);
  store->Add(a);
  store->Add(b);
  a->SetId(7);
  EXPECT_EQ(store->Find(7), a);
  EXPECT_EQ(store->Find(1), nullptr);
  EXPECT_EQ(store->IndexOf(7), 0);

  int idEvents = 0;
  a->OnIdChange()->Add(TIdChangeEventHandler::CreatePlain([&] { ++idEvents; }));
  // Id 2 belongs to b, so the store's refusal reaches the caller of SetId. The old id and both
  // lookups must survive, and other listeners of a hear nothing.
  EXPECT_EQ(StoreFailureOf([&] { a->SetId(2); }), "Duplicates not allowed");
  EXPECT_EQ(a->GetId(), 7);
  EXPECT_EQ(idEvents, 0);
  EXPECT_EQ(store->Find(7), a);
  EXPECT_EQ(store->Find(2), b);
}

TEST(EntityStore, DeletingAndLookupErrors) {
  auto store = std::make_shared<TThings>();
  for (int i = 0; i < 3; ++i) store->Add(TThing::Create());
  std::vector<int32_t> removed;
  store->OnRemove()->Add(TListChangeEventHandler<IThing>::Create(
      [&](const TSender& s, const std::shared_ptr<IThing>& t, int32_t i) {
        EXPECT_EQ(s, store);
        EXPECT_NE(t, nullptr);
        removed.push_back(i);
      }));
  auto stranger = TThing::Create();
  EXPECT_EQ(StoreFailureOf([&] { store->DeleteByIndex(3); }), "Argument out of range");
  EXPECT_EQ(StoreFailureOf([&] { store->DeleteByIndex(-1); }), "Argument out of range");
  EXPECT_EQ(StoreFailureOf([&] { store->GetItem(3); }), "Argument out of range");
  // An item that is not listed fails like a bad index, while an unknown id has its own message.
  EXPECT_EQ(StoreFailureOf([&] { store->Remove(stranger); }), "Argument out of range");
  EXPECT_EQ(StoreFailureOf([&] { store->DeleteById(42); }), "Item not found");
  EXPECT_EQ(store->IndexOf(42), -1);
  EXPECT_EQ(store->IndexOf(stranger), -1);
  EXPECT_EQ(store->GetCount(), 3);
  // Failed deletions must not announce a removal.
  EXPECT_TRUE(removed.empty());

  // Both deletions happen at index 1: once the middle item is gone, the third moves down from 2 to
  // 1.
  auto middle = store->GetItem(1);
  store->DeleteById(middle->GetId());
  store->Remove(store->GetItem(1));
  EXPECT_EQ(removed, (std::vector<int32_t>{1, 1}));
  // This id belongs to the item at index 0. A store still following middle would have to refuse it
  // as a duplicate.
  middle->SetId(10000000000);  // no longer watched by the store
  EXPECT_EQ(store->Find(10000000000), store->GetItem(0));
}

TEST(EntityStore, UpdateLockMergesAddsAndChanges) {
  auto store = std::make_shared<TThings>();
  auto watched = TThing::Create();
  store->Add(watched);
  // The handlers are attached after the first Add, so watched is listed but not counted.
  int adds = 0, changes = 0;
  store->OnAdd()->Add(TListChangeEventHandler<IThing>::CreatePlain([&] { ++adds; }));
  store->OnChange()->Add(TNotifyEventHandler::CreatePlain([&] { ++changes; }));

  watched->SetSize(5);  // outside an update: the store stays quiet
  EXPECT_EQ(changes, 0);

  // Three adds inside two nested updates give no OnAdd at all, neither now nor later, and a single
  // OnChange when the outer update ends.
  store->BeginUpdate();
  store->BeginUpdate();
  for (int i = 0; i < 3; ++i) store->Add(TThing::Create());
  EXPECT_TRUE(store->IsUpdating());
  store->EndUpdate();
  EXPECT_EQ(changes, 0);
  store->EndUpdate();
  EXPECT_EQ(adds, 0);
  EXPECT_EQ(changes, 1);

  // The same kind of item change that went unnoticed above now counts, because the store is
  // updating.
  store->BeginUpdate();
  watched->SetSize(6);
  store->EndUpdate();
  EXPECT_EQ(changes, 2);
  store->BeginUpdate();
  store->EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(StoreFailureOf([&] { store->EndUpdate(); }), "Something is very wrong!");

  // OnAdd fires again, so the unmatched EndUpdate has not left the store locked.
  store->Add(TThing::Create());
  EXPECT_EQ(adds, 1);
}

TEST(EntityStore, StoreWithoutUpdateLockIgnoresItemChanges) {
  auto store = std::make_shared<TPlainThings>();
  auto t = TThing::Create();
  store->Add(t);
  // The pointer returned by OnChange() is itself one of the two owners. A store that kept hold of
  // the event would make it three.
  EXPECT_EQ(t->OnChange().use_count(), 2);  // nobody but the entity and this test hold it
  int adds = 0;
  store->OnAdd()->Add(TListChangeEventHandler<IThing>::CreatePlain([&] { ++adds; }));
  store->Add(TThing::Create());
  EXPECT_EQ(adds, 1);
}

// Both stores follow the same entity, so one SetId has to re-key each of them. When they die they
// must unsubscribe, or the later SetId and SetSize would call into destroyed stores.
TEST(EntityStore, ItemInTwoStoresAndStoreDiesFirst) {
  auto a = TThing::Create();
  {
    auto s1 = std::make_shared<TThings>();
    auto s2 = std::make_shared<TThings>();
    s1->Add(a);  // gets 10000000000
    s2->Add(a);  // keeps it
    a->SetId(3);
    EXPECT_EQ(s1->Find(3), a);
    EXPECT_EQ(s2->Find(3), a);
  }
  a->SetId(4);  // the stores are gone and unsubscribed
  a->SetSize(9);
  EXPECT_EQ(a->GetId(), 4);
}

TEST(EntityBase, TemporaryIdsCountDown) {
  auto a = TThing::Create();
  auto b = TThing::Create();
  EXPECT_LT(a->GetId(), 0);
  EXPECT_EQ(b->GetId(), a->GetId() - 1);
}
