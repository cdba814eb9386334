// The store rules, run over every store of devices, bands, projects, templates and
// results: id rules of Add, re-keying, events with and without the update lock,
// and the failures of the lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityTestUtils.h"
#include "uBands.h"
#include "uDevices.h"
#include "uListChangeEvent.h"
#include "uProjects.h"
#include "uResults.h"
#include "uTemplates.h"

namespace qv {
namespace {

using test::FailureOf;

// Runs the same four tests over five memory stores as typed tests. A traits struct per store gives
// the store and item types, the first id, the duplicate message and two flags for differing
// behaviour, and its New hides the differently named factory methods. The EntityStores fixture
// builds on these traits, so the test bodies name no concrete store. Where the stores differ, a
// flag picks the expectation or leaves out a block.
struct DeviceStore {
  using TStore = TDevicesMemory;
  using TItem = IDevicePtr;
  static constexpr int64_t kFirstId = 10000000000LL;
  // True for a store that has BeginUpdate, EndUpdate and an OnChange of its own. The calls to
  // these are compiled only for such a store.
  static constexpr bool kUpdateLock = true;
  // True when IndexOf raises "Item not found" for an unknown id instead of returning -1.
  static constexpr bool kIndexOfUnknownFails = false;
  static constexpr const char* kExists = "Device already exists!";
  static TItem New(TStore& aStore) { return aStore.CreateDevice(); }
};

struct BandStore {
  using TStore = TBandsMemory;
  using TItem = IBandPtr;
  static constexpr int64_t kFirstId = 10000000000LL;
  static constexpr bool kUpdateLock = false;
  static constexpr bool kIndexOfUnknownFails = false;
  static constexpr const char* kExists = "Band already exists!";
  static TItem New(TStore& aStore) { return aStore.CreateBand(); }
};

struct ResultStore {
  using TStore = TResultsMemory;
  using TItem = IResultPtr;
  static constexpr int64_t kFirstId = 10000000000LL;
  static constexpr bool kUpdateLock = false;
  static constexpr bool kIndexOfUnknownFails = false;
  static constexpr const char* kExists = "Result already exists!";
  static TItem New(TStore& aStore) { return aStore.CreateResult(); }
};

// The only one of the five kinds whose IndexOf fails for an unknown id. Asked with an unlisted
// item, it still returns -1 like the others.
struct ProjectStore {
  using TStore = TProjectsMemory;
  using TItem = IProjectPtr;
  static constexpr int64_t kFirstId = 10000000000LL;
  static constexpr bool kUpdateLock = true;
  static constexpr bool kIndexOfUnknownFails = true;
  static constexpr const char* kExists = "Project already exists!";
  static TItem New(TStore& aStore) { return aStore.CreateProject(); }
};

struct TemplateStore {
  using TStore = TTemplatesMemory;
  using TItem = ITemplatePtr;
  // Template ids start at 1, so the id just below the first one is 0. Add has to keep it like any
  // other explicit id and not take it as unset.
  static constexpr int64_t kFirstId = 1;
  static constexpr bool kUpdateLock = false;
  static constexpr bool kIndexOfUnknownFails = false;
  static constexpr const char* kExists = "Template already exists!";
  static TItem New(TStore& aStore) { return aStore.CreateTemplate(); }
};

template <class T>
class EntityStores : public ::testing::Test {
 protected:
  using TStore = typename T::TStore;
  using TItem = typename T::TItem;
  using IItem = typename TItem::element_type;

  // The framework makes a new fixture for each test, so every test starts with an empty store and
  // ids from kFirstId.
  std::shared_ptr<TStore> Store = TStore::Create();

  // Creates the item without listing it; only Add does that. The test that removes an unlisted
  // item relies on this.
  TItem New() { return T::New(*Store); }
  // The id is set before the item is listed, so no store objects yet, even if the id is already
  // taken.
  TItem WithId(int64_t aId) {
    TItem item = New();
    item->SetId(aId);
    return item;
  }
  TItem AddNew() {
    TItem item = New();
    Store->Add(item);
    return item;
  }

  // Records the list events of the store as "+index" and "-index".
  struct TListLog {
    std::vector<std::string> Entries;
    std::shared_ptr<TListChangeEventHandler<IItem>> Added, Removed;
    std::shared_ptr<TStore> Store;
    // The handlers capture this, so a log must stay where it was built; a copy would leave them
    // writing to the first one.
    explicit TListLog(std::shared_ptr<TStore> aStore) : Store(std::move(aStore)) {
      Added = TListChangeEventHandler<IItem>::Create(
          [this](const TSender&, const TItem&, int32_t i) { Entries.push_back("+" + std::to_string(i)); });
      Removed = TListChangeEventHandler<IItem>::Create(
          [this](const TSender&, const TItem&, int32_t i) { Entries.push_back("-" + std::to_string(i)); });
      Store->OnAdd()->Add(Added);
      Store->OnRemove()->Add(Removed);
    }
    // Takes the handlers out of the store before Entries goes away, as the store may live on and
    // fire again.
    ~TListLog() {
      Store->OnAdd()->Remove(Added);
      Store->OnRemove()->Remove(Removed);
    }
  };
};

using StoreKinds = ::testing::Types<DeviceStore, BandStore, ResultStore, ProjectStore, TemplateStore>;
TYPED_TEST_SUITE(EntityStores, StoreKinds);

// The fixture is a base class that depends on the type parameter, so its members are reached
// through this->.
TYPED_TEST(EntityStores, IdRulesOfAdd) {
  constexpr int64_t first = TypeParam::kFirstId;
  auto a = this->AddNew();
  auto b = this->AddNew();
  EXPECT_EQ(a->GetId(), first);
  EXPECT_EQ(b->GetId(), first + 1);

  // An explicit id is kept and moves the next id past it.
  auto far = this->WithId(first + 100);
  this->Store->Add(far);
  EXPECT_EQ(far->GetId(), first + 100);
  // For devices 10000000100 was kept, so the next id is 10000000101; for templates it is 101 after
  // 100.
  EXPECT_EQ(this->AddNew()->GetId(), first + 101);

  // An explicit id below the next id is kept and leaves the next id alone.
  auto low = this->WithId(first - 1);  // 0 for templates
  this->Store->Add(low);
  EXPECT_EQ(low->GetId(), first - 1);
  // The low id must not pull the counter back, so it goes on after first + 101.
  EXPECT_EQ(this->AddNew()->GetId(), first + 102);

  // A taken id is refused and nothing changes.
  const int32_t count = this->Store->GetCount();
  auto twin = this->WithId(first);
  EXPECT_EQ(FailureOf([&] { this->Store->Add(twin); }), TypeParam::kExists);
  EXPECT_EQ(this->Store->GetCount(), count);
  EXPECT_EQ(this->Store->Find(first), a);
  // This asks for the item, not its id. By id the answer would be the index of a, which holds the
  // same one.
  EXPECT_EQ(this->Store->IndexOf(twin), -1);
}

TYPED_TEST(EntityStores, RekeysOnIdChange) {
  auto a = this->AddNew();
  auto b = this->AddNew();
  const int64_t oldId = b->GetId();
  // 777 is free in every store here, as templates have only reached 2 and the others count from
  // 10000000000. The new id changes the lookup but not the position, which stays 1.
  b->SetId(777);
  EXPECT_EQ(this->Store->Find(777), b);
  EXPECT_EQ(this->Store->Find(oldId), nullptr);
  EXPECT_EQ(this->Store->IndexOf(b), 1);
  // A project store would raise a failure here instead of returning -1.
  if (!TypeParam::kIndexOfUnknownFails) {
    EXPECT_EQ(this->Store->IndexOf(oldId), -1);
  }

  // Another item's id is refused; both stay findable under their ids.
  EXPECT_NE(FailureOf([&] { b->SetId(a->GetId()); }), "no failure");
  EXPECT_EQ(b->GetId(), 777);
  EXPECT_EQ(this->Store->Find(777), b);
  EXPECT_EQ(this->Store->Find(a->GetId()), a);

  // A deleted item no longer follows the store.
  this->Store->Remove(b);
  // Both items now have the same id. A store still following b would refuse this, as it did above.
  b->SetId(a->GetId());
  EXPECT_EQ(this->Store->Find(a->GetId()), a);
}

TYPED_TEST(EntityStores, LookupsAndDeletes) {
  auto a = this->AddNew();
  auto b = this->AddNew();
  auto c = this->AddNew();
  EXPECT_EQ(this->Store->GetItem(2), c);
  EXPECT_EQ(this->Store->IndexOf(b->GetId()), 1);
  EXPECT_EQ(this->Store->GetById(b->GetId()), b);
  EXPECT_EQ(this->Store->Find(123), nullptr);
  if (TypeParam::kIndexOfUnknownFails) {
    EXPECT_EQ(FailureOf([&] { this->Store->IndexOf(int64_t{123}); }), "Item not found");
  } else {
    EXPECT_EQ(this->Store->IndexOf(int64_t{123}), -1);
  }

  EXPECT_EQ(FailureOf([&] { this->Store->GetItem(3); }), "Argument out of range");
  EXPECT_EQ(FailureOf([&] { this->Store->DeleteByIndex(-1); }), "Argument out of range");
  EXPECT_EQ(FailureOf([&] { this->Store->DeleteById(123); }), "Item not found");
  EXPECT_EQ(FailureOf([&] { this->Store->Remove(this->New()); }), "Argument out of range");
  EXPECT_EQ(this->Store->GetCount(), 3);

  // Taking out a moves b to index 0 and c to index 1. Removing c then leaves b alone at index 0.
  this->Store->DeleteById(a->GetId());
  this->Store->Remove(c);
  EXPECT_EQ(this->Store->GetCount(), 1);
  EXPECT_EQ(this->Store->GetItem(0), b);
  EXPECT_EQ(this->Store->Find(a->GetId()), nullptr);
}

TYPED_TEST(EntityStores, ListEventsAndUpdateLock) {
  typename TestFixture::TListLog log(this->Store);
  auto a = this->AddNew();
  auto b = this->AddNew();
  // Deletes a and not b, since b has to stay listed for the title changes below.
  this->Store->DeleteByIndex(0);
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"+0", "+1", "-0"}));

  // A change of a listed item outside an update reaches no store event.
  b->SetTitle("changed");
  // The block has to be discarded at compile time: with a plain if, the stores without an update
  // lock would not compile.
  if constexpr (TypeParam::kUpdateLock) {
    test::TChangeCounter storeChanges(this->Store->OnChange());
    // The title differs from the one just set, so the item really changes and the store's silence
    // means something.
    b->SetTitle("again");
    EXPECT_EQ(storeChanges.Count(), 0);

    log.Entries.clear();
    this->Store->BeginUpdate();
    EXPECT_TRUE(this->Store->IsUpdating());
    this->AddNew();
    this->AddNew();
    // This removes b. Two adds and a delete are merged into the one OnChange that follows.
    this->Store->DeleteByIndex(0);
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_EQ(storeChanges.Count(), 0);
    this->Store->EndUpdate();
    EXPECT_TRUE(log.Entries.empty());  // held-back events are not fired later
    EXPECT_EQ(storeChanges.Count(), 1);

    // An item change inside an update makes the one OnChange.
    this->Store->BeginUpdate();
    // Fetched from the store, because b is no longer listed and its changes would not count.
    this->Store->GetItem(0)->SetTitle("inside");
    this->Store->EndUpdate();
    EXPECT_EQ(storeChanges.Count(), 2);
    this->Store->BeginUpdate();
    this->Store->EndUpdate();
    EXPECT_EQ(storeChanges.Count(), 2);
    EXPECT_EQ(FailureOf([&] { this->Store->EndUpdate(); }), "Something is very wrong!");
  }
  (void)a;
}

}  // namespace
}  // namespace qv
