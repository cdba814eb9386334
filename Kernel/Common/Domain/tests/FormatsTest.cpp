// The piece store's own operations.
#include <gtest/gtest.h>

#include "DomainTestSupport.h"
#include "uBand.h"
#include "uFormat.h"
#include "uFormatChangeEvent.h"
#include "uFormats.h"
#include "uMaterial.h"
#include "uQvTools.h"

using namespace qv;
using namespace qv::test;

namespace {

// Sets only the size; the id, material, project and the rest stay as TFormat::Create leaves them,
// so each test adds just what it is about.
IFormatPtr Piece(uint32_t aLength, uint32_t aWidth) {
  auto f = TFormat::Create();
  f->SetLength(aLength);
  f->SetWidth(aWidth);
  return f;
}

}  // namespace

// Pieces added without an id of their own are numbered from 10000000000 upwards. A piece that
// brings a higher id lifts the numbering: after 20000000000 the next piece gets 20000000001, not
// 10000000002.
TEST(Formats, IdRulesOfTheRealStore) {
  auto store = TFormatsMemory::Create();
  store->Add(Piece(1, 1));
  store->Add(Piece(1, 1));
  EXPECT_EQ(store->GetItem(0)->GetId(), 10000000000);
  EXPECT_EQ(store->GetItem(1)->GetId(), 10000000001);
  auto own = Piece(1, 1);
  own->SetId(20000000000);
  store->Add(own);
  store->Add(Piece(1, 1));
  EXPECT_EQ(store->GetItem(3)->GetId(), 20000000001);
  auto twin = Piece(1, 1);
  twin->SetId(20000000000);
  // An id already in the store is refused, and the refused piece must leave no trace, so the count
  // stays at 4.
  EXPECT_EQ(FailureMessageOf([&] { store->Add(twin); }), "Format already exists!");
  EXPECT_EQ(store->GetCount(), 4);
  // The id changes while the piece is in the store. Lookup by id has to follow the change, and the
  // piece keeps its position, index 2.
  own->SetId(7);
  EXPECT_EQ(store->Find(7), own);
  EXPECT_EQ(store->IndexOf(int64_t{7}), 2);
}

// Finders by size accept a piece either way round and report through the flag whether it had to be
// turned.
TEST(Formats, FindersAndSums) {
  auto store = TFormatsMemory::Create();
  EXPECT_EQ(store->CalcMaxLength(), 0u);
  auto a = Piece(200, 100);
  a->SetQuantity(2);
  auto b = Piece(100, 200);
  b->SetQuantity(3);
  store->Add(a);
  store->Add(b);
  bool rotated = false;
  // Both pieces match 100 x 200: a when turned, b as it lies. The answer is a, so store order
  // counts before an unturned match.
  EXPECT_EQ(store->Find(100, 200, rotated), a);
  EXPECT_TRUE(rotated);
  EXPECT_EQ(store->Find(200, 100, rotated), a);
  EXPECT_FALSE(rotated);
  EXPECT_EQ(store->Find(5, 5, rotated), nullptr);
  EXPECT_EQ(store->CalcMaxLength(), 200u);
  // 2 pieces of 200 x 100 and 3 of 100 x 200 make 5 times 20000, so the sums weigh each piece by
  // its quantity.
  EXPECT_EQ(store->CalcTotalField(), 5 * 20000);
  EXPECT_EQ(store->CalcTotalQuantity(), 5);
}

// The search is limited to a list of ids and one material. It returns the index in the store and,
// separately, the position in the id list.
TEST(Formats, BestPieceByIdsSizeAndPriority) {
  auto store = TFormatsMemory::Create();
  auto m = TMaterial::Create();
  auto add = [&](uint32_t l, uint32_t w, int32_t priority, TPieceOrnaments ornament) {
    auto f = Piece(l, w);
    f->SetMaterial(m);
    f->SetPriority(priority);
    f->SetOrnament(ornament);
    store->Add(f);
    return f;
  };
  auto low = add(300, 100, 1, {oNone});
  auto high = add(100, 300, 5, {oByWidth});    // fits turned: by-width becomes by-length
  auto other = add(300, 100, 9, {oByLength});  // not in the id list
  std::vector<int64_t> ids = {low->GetId(), high->GetId()};
  bool rotated = false;
  int32_t listIndex = -1;
  // Piece "other" has the highest priority and fits unturned, but its id is not listed. The answer
  // is "high", which matches once turned and stands at 1 both in the store and in the list.
  EXPECT_EQ(store->IndexOf(ids, m, 300, 100, oByLength, rotated, listIndex), 1);
  EXPECT_TRUE(rotated);
  EXPECT_EQ(listIndex, 1);
  // Without an ornament in the request, "low" is taken although "high" has the greater priority.
  EXPECT_EQ(store->IndexOf(ids, m, 300, 100, oNone, rotated, listIndex), 0);
  EXPECT_FALSE(rotated);
  // A new material object with the same defaults is not the material of the pieces, so nothing
  // matches and the index is -1.
  EXPECT_EQ(store->IndexOf(ids, TMaterial::Create(), 300, 100, oNone, rotated, listIndex), -1);
  (void)other;
}

// A duplicate may lie turned, provided that its ornament and banding match after the same turn.
TEST(Formats, DuplicatesAsTheyAreOrTurned) {
  auto store = TFormatsMemory::Create();
  auto band = TBand::Create();
  auto original = Piece(300, 100);
  original->SetOrnament({oByLength});
  original->GetBanding()->SetWest(band);
  auto halfTurn = Piece(300, 100);
  halfTurn->SetOrnament({oByLength});
  halfTurn->GetBanding()->SetEast(band);
  auto quarterTurn = Piece(100, 300);
  quarterTurn->SetOrnament({oByWidth});
  quarterTurn->GetBanding()->SetSouth(band);  // original's west after a turn
  auto otherColour = Piece(300, 100);
  otherColour->SetDescription("x");
  store->Add(original);
  store->Add(otherColour);
  store->Add(halfTurn);
  store->Add(quarterTurn);
  // Starts as true so that the check for false below proves that the call writes the flag.
  bool rotated = true;
  // The original's own id is passed, and the search goes past the original at index 0. The half
  // turn brings the east band to the west; it counts as not rotated, since length and width keep
  // their places.
  EXPECT_EQ(store->IndexOf(original, original->GetId(), rotated), 2);
  EXPECT_FALSE(rotated);
  store->Remove(halfTurn);
  // Removing halfTurn moves quarterTurn from index 3 to 2, so the same number now means another
  // piece, this time with the flag set.
  EXPECT_EQ(store->IndexOf(original, original->GetId(), rotated), 2);
  EXPECT_TRUE(rotated);
}

TEST(Formats, ProjectsUpdatesAndCopies) {
  auto project = TRecordingProject::Create();
  auto store = TFormatsMemory::Create();
  std::vector<int32_t> removed;
  store->OnRemove()->Add(TFormatChangeEventHandler::Create(
      [&](const TSender&, const IFormatPtr&, int32_t i) { removed.push_back(i); }));
  int changes = 0, adds = 0;
  auto h = Counter(store->OnChange(), changes);
  store->OnAdd()->Add(TFormatChangeEventHandler::CreatePlain([&] { ++adds; }));
  // Between BeginUpdate and EndUpdate the four additions raise no OnAdd; a single OnChange follows
  // at the end.
  store->BeginUpdate();
  for (int i = 0; i < 4; ++i) {
    auto f = Piece(100 + i, 50);
    // Piece 1 stays without a project, so the project's pieces stand at 0, 2 and 3.
    if (i != 1) f->SetProject(project);
    store->Add(f);
  }
  store->EndUpdate();
  EXPECT_EQ(adds, 0);
  EXPECT_EQ(changes, 1);
  store->GetItem(0)->SetQuantity(3);  // outside an update the store stays quiet
  EXPECT_EQ(changes, 1);

  // A project that is not loaded is looked up by the store itself, which a store in
  // memory cannot do.
  EXPECT_EQ(FailureMessageOf([&] { store->GetByProject(project); }), "Does not make sense!");
  project->SetLoaded(true);
  auto view = store->GetByProject(project);
  EXPECT_EQ(view->GetCount(), 3);
  // The view holds the same piece objects as the store, not copies.
  EXPECT_EQ(view->GetItem(0), store->GetItem(0));

  // A copied store keeps the ids of the pieces but drops their link to the project.
  auto copy = TFormatsMemory::Copy(*store);
  EXPECT_EQ(copy->GetItem(3)->GetId(), store->GetItem(3)->GetId());
  EXPECT_EQ(copy->GetItem(3)->GetProject(), nullptr);

  store->UnloadByProject(project);
  // Unloading runs from the back, so each reported index is still the piece's original one. From
  // the front, the removals would be reported as 0, 1 and 1.
  EXPECT_EQ(removed, (std::vector<int32_t>{3, 2, 0}));
  EXPECT_EQ(store->GetCount(), 1);

  auto other = TFormatsMemory::Create();
  other->Assign(*copy);
  EXPECT_EQ(other->GetCount(), 4);
  EXPECT_NE(other->GetItem(0), copy->GetItem(0));
  other->Clear();
  EXPECT_EQ(other->GetCount(), 0);
  EXPECT_EQ(FailureMessageOf([&] { other->LoadByProject(project); }), "Does not make sense!");
}

// Projects come in the order of their first piece, without repeats: 0, 1, 0, none, 2 gives the ids
// 7, 3, 5. The ids are deliberately unsorted, so sorting by id would show as 3, 5, 7.
TEST(Formats, CollectProjectsInStoreOrder) {
  std::shared_ptr<TRecordingProject> projects[3] = {TRecordingProject::Create(), TRecordingProject::Create(),
                                                    TRecordingProject::Create()};
  projects[0]->SetId(7);
  projects[1]->SetId(3);
  projects[2]->SetId(5);
  auto store = TFormatsMemory::Create();
  for (int p : {0, 1, 0, -1, 2}) {
    auto f = Piece(10, 10);
    if (p >= 0) f->SetProject(projects[p]);
    store->Add(f);
  }
  std::vector<std::shared_ptr<IProject>> found;
  CollectFormatProjects(*store, found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->GetId(), 7);
  EXPECT_EQ(found[1]->GetId(), 3);
  EXPECT_EQ(found[2]->GetId(), 5);
}
