// Standard sheets, materials and the material store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DomainTestSupport.h"
#include "uDevice.h"
#include "uMaterial.h"
#include "uMaterials.h"
#include "uStandardSheet.h"
#include "uStandardSheetChangeEvent.h"

using namespace qv;
using namespace qv::test;

namespace {

// A negative aId means that no id is set, which leaves the numbering to the list.
std::shared_ptr<IStandardSheet> Standard(uint32_t aLength, uint32_t aWidth, int64_t aId = -1) {
  auto s = TStandardSheet::Create();
  s->SetLength(aLength);
  s->SetWidth(aWidth);
  if (aId >= 0) s->SetId(aId);
  return s;
}

// Records (event, index) of a standard-sheet event.
std::shared_ptr<TStandardSheetChangeEventHandler> Recorder(const std::shared_ptr<IStandardSheetChangeEvent>& aEvent,
                                                           std::vector<std::string>& aLog, const char* aName) {
  // The handler keeps a reference to the log and the bare name pointer, so both must outlive the
  // subscription. The callers pass string literals as names.
  auto h = TStandardSheetChangeEventHandler::Create(
      [&aLog, aName](const TSender&, const std::shared_ptr<IStandardSheet>&, int32_t aIndex) {
        aLog.push_back(std::string(aName) + std::to_string(aIndex));
      });
  aEvent->Add(h);
  return h;
}

}  // namespace

// Sheets without an id are numbered from 1, and a sheet that brings 10 makes the next one 11.
// Unlike the piece store, the list accepts an id that is already in use.
TEST(StandardSheets, NumberingAndEvents) {
  auto list = TStandardSheets::Create();
  std::vector<std::string> log;
  auto a = Recorder(list->OnAdd(), log, "+");
  auto r = Recorder(list->OnRemove(), log, "-");
  for (int i = 0; i < 3; ++i) list->Add(Standard(100, 50));
  EXPECT_EQ(list->GetItem(2)->GetId(), 3);
  list->Add(Standard(100, 50, 10));
  list->Add(Standard(100, 50));
  EXPECT_EQ(list->GetItem(4)->GetId(), 11);
  list->Add(Standard(100, 50, 2));  // kept unchecked
  EXPECT_EQ(list->GetItem(5)->GetId(), 2);

  EXPECT_EQ(FailureMessageOf([&] { list->Remove(Standard(1, 1)); }), "Argument out of range");
  // Six sheets occupy the indexes 0 to 5, so 6 is the first one out of range.
  EXPECT_EQ(FailureMessageOf([&] { list->Delete(6); }), "Argument out of range");
  log.clear();
  list->Clear();
  // Clear removes from the back and reports each sheet with the index it had at that moment.
  EXPECT_EQ(log, (std::vector<std::string>{"-5", "-4", "-3", "-2", "-1", "-0"}));
}

// Assign and Copy both make new sheet objects but treat ids differently: Assign keeps those of the
// source, while Copy hands out negative ones.
TEST(StandardSheets, AssignCopyFindAndTitles) {
  auto source = TStandardSheets::Create();
  source->Add(Standard(100, 50));
  source->Add(Standard(200, 80));
  source->GetItem(0)->SetTitle("T");
  auto target = TStandardSheets::Create();
  for (int i = 0; i < 3; ++i) target->Add(Standard(1, 1));
  std::vector<std::string> log;
  auto a = Recorder(target->OnAdd(), log, "+");
  auto r = Recorder(target->OnRemove(), log, "-");
  target->Assign(*source);
  // The old sheets leave from the back before the new ones arrive, with one event for each sheet.
  EXPECT_EQ(log, (std::vector<std::string>{"-2", "-1", "-0", "+0", "+1"}));
  EXPECT_EQ(target->GetItem(1)->GetId(), 2);
  EXPECT_NE(target->GetItem(0), source->GetItem(0));
  // Assigning a list to itself must not empty it first, or the source would be gone before it is
  // read.
  target->Assign(*target);
  EXPECT_EQ(target->GetCount(), 2);

  auto copy = TStandardSheets::Copy(*source);
  EXPECT_LT(copy->GetItem(0)->GetId(), 0);
  EXPECT_NE(copy->GetItem(0)->GetEdging(), source->GetItem(0)->GetEdging());

  // This third sheet has the size of the first. Once the first gets a west edging of 5, the edging
  // alone tells them apart, and Find must match all four sides exactly.
  source->Add(Standard(100, 50));
  source->GetItem(0)->GetEdging()->SetWest(5);
  EXPECT_EQ(source->Find(100, 50, 5, 0, 0, 0), source->GetItem(0));
  EXPECT_EQ(source->Find(100, 50, 0, 0, 0, 0), source->GetItem(2));
  EXPECT_EQ(source->Find(100, 50, 5, 1, 0, 0), nullptr);
  // The longer form of Find also compares the ornament, so a sheet without one is not found under
  // oByWidth.
  EXPECT_EQ(source->Find(100, 50, oByWidth, 5, 0, 0, 0), nullptr);
  EXPECT_EQ(source->Find(100, 50, oNone, 5, 0, 0, 0), source->GetItem(0));

  // The second argument names the sheet that may hold the title itself. "T" is free for its owner
  // but taken for sheet 1, and "t" counts as a different title.
  EXPECT_TRUE(source->CheckUniqueName("T", source->GetItem(0)));
  EXPECT_TRUE(source->CheckUniqueName("t", nullptr));
  EXPECT_FALSE(source->CheckUniqueName("T", source->GetItem(1)));
}

// The effective sizes are computed on reading: with waste reuse off they become 2147483647, the
// largest signed 32-bit value, while the stored 2000 stays and applies again once reuse is back
// on.
TEST(Material, DefaultsAndEffectiveRecycleSizes) {
  auto m = TMaterial::Create();
  EXPECT_TRUE(m->GetSurplusEditable());
  EXPECT_TRUE(m->GetMarginEditable());
  EXPECT_TRUE(m->GetReuseWaste());
  EXPECT_EQ(m->GetStackSize(), 1u);
  EXPECT_EQ(m->GetMinStackSize(), 1u);
  EXPECT_EQ(m->GetKind(), mkUnknown);
  EXPECT_EQ(m->GetCuttingDimensions(), cdNet);
  EXPECT_EQ(m->GetEffectiveMinShorterRecycleSize(), 2000u);
  EXPECT_EQ(m->GetEffectivePrefLongerRecycleSize(), 6000u);
  m->SetReuseWaste(false);
  for (uint32_t v : {m->GetEffectiveMinShorterRecycleSize(), m->GetEffectiveMinLongerRecycleSize(),
                     m->GetEffectivePrefShorterRecycleSize(), m->GetEffectivePrefLongerRecycleSize()})
    EXPECT_EQ(v, 2147483647u);
  EXPECT_EQ(m->GetMinShorterRecycleSize(), 2000u);
  m->SetReuseWaste(true);
  EXPECT_EQ(m->GetEffectiveMinLongerRecycleSize(), 2000u);
}

// A device with a minimum cut width switches the material's edge cuts off, both when it is
// assigned and when its width changes later.
TEST(Material, NarrowestStripOfTheDeviceTurnsEdgeCutsOff) {
  auto m = TMaterial::Create();
  m->SetAllowEdgeCuts(true);
  int changes = 0;
  auto h = Counter(m->OnChange(), changes);
  auto narrow = TDevice::Create();
  narrow->SetMinCutWidth(50);
  m->SetDevice(narrow);
  EXPECT_FALSE(m->GetAllowEdgeCuts());
  // Taking the device and losing the edge cuts is reported as one change, not two.
  EXPECT_EQ(changes, 1);
  // With the narrow device in place, asking for edge cuts and setting the same device again leaves
  // them off and raises no event.
  m->SetAllowEdgeCuts(true);
  m->SetDevice(narrow);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(m->GetAllowEdgeCuts());

  auto plain = TDevice::Create();
  m->SetDevice(plain);
  m->SetAllowEdgeCuts(true);
  // The change of device and the edge cuts that are now allowed count one each, from 1 to 3.
  EXPECT_EQ(changes, 3);
  plain->SetMinCutWidth(30);  // a change of the device reaches the material
  EXPECT_FALSE(m->GetAllowEdgeCuts());
  EXPECT_EQ(changes, 4);
  plain->SetTitle("saw");
  EXPECT_EQ(changes, 5);
  m->SetDevice(nullptr);
  EXPECT_EQ(changes, 6);
  narrow->SetTitle("other");  // no longer watched
  EXPECT_EQ(changes, 6);
}

// The material forwards the events of its sheet list with their indexes but keeps them apart from
// its own OnChange, which stays at 0.
TEST(Material, PassesOnStandardSheetEvents) {
  auto m = TMaterial::Create();
  int changes = 0;
  auto h = Counter(m->OnChange(), changes);
  std::vector<std::string> log;
  auto a = Recorder(m->OnStandardSheetAdded(), log, "+");
  auto r = Recorder(m->OnStandardSheetRemoved(), log, "-");
  auto c = Recorder(m->OnStandardSheetChanged(), log, "~");
  m->GetStandardSheets()->Add(Standard(100, 50));
  m->GetStandardSheets()->Add(Standard(200, 50));
  m->GetStandardSheets()->GetItem(1)->SetWidth(60);
  EXPECT_EQ(log, (std::vector<std::string>{"+0", "+1", "~1"}));
  EXPECT_EQ(changes, 0);

  auto copy = TMaterial::Copy(*m);
  EXPECT_LT(copy->GetStandardSheets()->GetItem(0)->GetId(), 0);
  EXPECT_EQ(copy->GetStandardSheets()->GetItem(1)->GetWidth(), 60u);

  log.clear();
  auto other = TMaterial::Create();
  other->SetCanRotate(true);
  other->Assign(*m);  // equal values: no OnChange, but the sheets are replaced
  EXPECT_TRUE(other->GetCanRotate());
  auto removed = m->GetStandardSheets()->GetItem(0);
  m->GetStandardSheets()->Delete(0);
  removed->SetWidth(1);  // no longer watched
  // The log shows the deletion alone: neither copying the sheets to another material nor changing
  // the deleted sheet reaches m's events.
  EXPECT_EQ(log, (std::vector<std::string>{"-0"}));
  std::vector<std::string> otherLog;
  auto oc = Recorder(other->OnStandardSheetChanged(), otherLog, "~");
  // The sheets that Assign put into the other material are watched by that material, so their
  // changes reach its listeners.
  other->GetStandardSheets()->GetItem(0)->SetTitle("x");
  EXPECT_EQ(otherLog, (std::vector<std::string>{"~0"}));
}

TEST(Materials, TitlesAndDuplicates) {
  auto store = TMaterialsMemory::Create();
  // With aAdd false the material stays outside the store and serves as the thing to compare with.
  auto make = [&](const char* aTitle, uint32_t aKerf, bool aAdd = true) {
    auto m = store->CreateMaterial();
    m->SetTitle(aTitle);
    m->SetKind(mk2D);
    m->SetThickness(180);
    m->SetKerf(aKerf);
    if (aAdd) store->Add(m);
    return m;
  };
  auto t = make("T", 1);
  auto t1 = make("T 1", 2);
  EXPECT_EQ(t->GetId(), 10000000000);
  // "T" and "T 1" are taken for this kind and thickness, so the next free number is 2. At
  // thickness 190 nothing is stored, and the plain title is free.
  EXPECT_EQ(store->FindUniqueName("T", mk2D, 0, 180), "T 2");
  EXPECT_EQ(store->FindUniqueName("T", mk2D, 0, 190), "T");
  EXPECT_EQ(store->FindByTitle("T 1", mk2D, 0, 180), t1);

  auto probe = make("T", 2, false);
  EXPECT_EQ(store->FindDuplicate(probe, true), t1);  // "T 1" scores 2, "T" 1 (other kerf)
  auto unrelated = make("U", 2);
  EXPECT_EQ(store->FindDuplicate(probe, false), t1);
  // No stored material has a kerf of 9, and the equal title of "T" does not make up for that.
  probe->SetKerf(9);
  EXPECT_EQ(store->FindDuplicate(probe, false), nullptr);
  (void)unrelated;

  auto clash = make("T", 5, false);
  // With true as the second argument, a taken title is replaced by the next free one, yet the
  // result still reports the clash. A stored material does not clash with its own title.
  EXPECT_FALSE(store->CheckUniqueName(clash, true));
  EXPECT_EQ(clash->GetTitle(), "T 2");
  EXPECT_TRUE(store->CheckUniqueName(t, false));
  EXPECT_EQ(FailureMessageOf([&] { store->Add(TMaterial::Create()); store->Add(store->GetItem(0)); }),
            "Material already exists!");
}
