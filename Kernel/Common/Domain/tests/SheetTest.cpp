// Stock sheets and the sheet store.
#include <gtest/gtest.h>

#include "DomainTestSupport.h"
#include "uMaterial.h"
#include "uSheet.h"
#include "uSheets.h"
#include "uStandardSheet.h"

using namespace qv;
using namespace qv::test;

namespace {

// The width matters for a bar (mk1D), because a sheet of a bar reads its width from the material.
// The default 0 suits tests that never read it.
IMaterialPtr Material(TMaterialKind aKind, uint32_t aWidth = 0) {
  auto m = TMaterial::Create();
  m->SetKind(aKind);
  m->SetWidth(aWidth);
  return m;
}

ISheetPtr Sheet(uint32_t aLength, uint32_t aWidth, const IMaterialPtr& aMaterial = nullptr) {
  auto s = TSheet::Create();
  s->SetLength(aLength);
  s->SetWidth(aWidth);
  s->SetMaterial(aMaterial);
  return s;
}

}  // namespace

// Follows one sheet while its material switches between board (mk2D) and bar (mk1D). Width and
// ornament are worked out on each read and leave the stored values alone, whereas the trim is
// overwritten by the read.
TEST(Sheet, BarRulesApplyOnReading) {
  auto bar = Material(mk2D, 60);
  auto s = Sheet(1000, 40, bar);
  s->SetOrnament(oByWidth);
  s->GetEdging()->SetNorth(10);
  s->GetEdging()->SetSouth(5);
  s->GetEdging()->SetWest(3);
  // The kind changes only after the trim is set, so 10 and 5 are really stored as the long sides.
  // The counter is attached afterwards and therefore does not see this change.
  bar->SetKind(mk1D);
  int changes = 0;
  auto h = Counter(s->OnChange(), changes);
  EXPECT_EQ(s->GetWidth(), 60u);
  EXPECT_EQ(s->GetOrnament(), oByLength);
  EXPECT_EQ(s->GetField(), 60000);
  EXPECT_EQ(changes, 0);  // width and ornament are read without a change

  // Reading the trim of a bar sets its long sides to 0 for good: a change of the
  // trim, one for each side that was not 0.
  auto edging = s->GetEdging();
  EXPECT_EQ(edging->GetNorth(), 0u);
  EXPECT_EQ(edging->GetSouth(), 0u);
  EXPECT_EQ(edging->GetWest(), 3u);
  EXPECT_EQ(changes, 2);
  s->GetEdging();
  EXPECT_EQ(changes, 2);  // nothing left to change

  // Back as a board, the sheet shows its stored width 40 and oByWidth again, but the north trim
  // stays 0 because the earlier read as a bar replaced the 10.
  bar->SetKind(mk2D);  // a change of the material is a change of the sheet
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(s->GetWidth(), 40u);
  EXPECT_EQ(s->GetEdging()->GetNorth(), 0u);
  EXPECT_EQ(s->GetOrnament(), oByWidth);

  // Inside an update the two sides count as one change.
  s->GetEdging()->SetNorth(10);
  s->GetEdging()->SetSouth(5);
  bar->SetKind(mk1D);
  // Resetting here drops the changes made by the two setters and the new kind, so the count that
  // follows comes from the trim read alone.
  changes = 0;
  s->BeginUpdate();
  s->GetEdging();
  s->EndUpdate();
  EXPECT_EQ(changes, 1);

  // GetEdging clears the long sides before SetNorth runs, so the 7 is stored after the clearing
  // and survives until the next read, which is the one made by Copy.
  s->GetEdging()->SetNorth(7);
  auto copy = TSheet::Copy(*s);  // the copy stores what it read
  bar->SetKind(mk2D);
  EXPECT_EQ(copy->GetWidth(), 60u);
  EXPECT_EQ(copy->GetOrnament(), oByLength);
  EXPECT_EQ(copy->GetEdging()->GetNorth(), 0u);
  EXPECT_EQ(s->GetEdging()->GetNorth(), 0u);  // reading it for the copy set it
}

TEST(Sheet, StandardSizes) {
  struct Case {
    const char* name;
    TMaterialKind kind;
    TPieceOrnament ornament;
    uint32_t north;
    bool expect;
    uint32_t width = 40;
  } cases[] = {
      {"2-D match", mk2D, oByLength, 10, true},
      {"2-D other grain", mk2D, oNone, 10, false},
      {"2-D other width", mk2D, oByLength, 10, false, 41},
      {"1-D ignores grain", mk1D, oNone, 10, true},
      {"1-D compares the stored trim", mk1D, oByLength, 0, false},
      // A bar is as wide as its material, whatever width its stock item was given.
      {"1-D ignores the width given", mk1D, oByLength, 10, true, 0},
  };
  // Each case gets a fresh material with a single standard size, 2800 by 40 with a north trim of
  // 10 and grain by length, so the result depends on just the values in the row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Material(c.kind, 500);
    auto standard = TStandardSheet::Create();
    standard->SetLength(2800);
    standard->SetWidth(40);
    standard->SetOrnament(oByLength);
    standard->GetEdging()->SetNorth(10);
    m->GetStandardSheets()->Add(standard);
    auto s = Sheet(2800, c.width, m);
    s->SetOrnament(c.ornament);
    // For a bar, GetEdging sets north to 0 first and then c.north is stored. If IsStandard read
    // the trim the same way, it would compare 0 with 10 and the matching 1-D rows would fail.
    s->GetEdging()->SetNorth(c.north);
    EXPECT_EQ(s->IsStandard(), c.expect);
  }
  // A sheet without a material has no list of standard sizes to match, and the answer is false
  // rather than an error.
  EXPECT_FALSE(Sheet(1, 1)->IsStandard());
}

TEST(Sheet, AreasAndQuantities) {
  auto s = Sheet(28000, 20700);
  // A negative quantity stays stored but counts as 0 available, so the total area cannot become
  // negative.
  s->SetQuantity(-3);
  EXPECT_EQ(s->GetAvailableQuantity(), 0);
  EXPECT_EQ(s->GetTotalField(), 0);
  s->SetQuantity(5);
  // One sheet has 579,600,000 units of area and five have 2,898,000,000, which is more than a
  // signed 32-bit integer holds. The LL suffix keeps the expected value in 64 bits too.
  EXPECT_EQ(s->GetTotalField(), 5LL * 28000 * 20700);
  // A single sheet already has an area of 1.6e19, above the signed 64-bit limit of about 9.2e18,
  // so the sum must throw instead of wrapping round.
  auto huge = Sheet(4000000000u, 4000000000u);
  huge->SetQuantity(2000000000);
  EXPECT_EQ(FailureMessageOf([&] { huge->GetTotalField(); }), "Sheet area is out of range!");
}

TEST(Sheet, CopyAndAssignKeepIdentifierAndPriority) {
  auto source = Sheet(100, 50);
  source->SetIdentifier("S1");
  source->SetPriority(spLow);
  source->SetQuantity(4);
  auto copy = TSheet::Copy(*source);
  EXPECT_EQ(copy->GetIdentifier(), "S1");
  EXPECT_EQ(copy->GetPriority(), spLow);
  auto target = Sheet(1, 1);
  target->SetIdentifier("T");
  int changes = 0;
  auto h = Counter(target->OnChange(), changes);
  // Unlike Copy, Assign leaves the identifier and priority of the target as they were. It takes
  // over the other values, here the quantity 4, and reports them together as one change.
  target->Assign(*source);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target->GetIdentifier(), "T");
  EXPECT_EQ(target->GetPriority(), spNormal);
  EXPECT_EQ(target->GetQuantity(), 4);
}

TEST(Sheets, EqualOrTurnedSheetAndSums) {
  auto store = TSheetsMemory::Create();
  auto a = Sheet(300, 200);
  a->SetOrnament(oByLength);
  a->GetEdging()->SetNorth(1);
  a->GetEdging()->SetWest(2);
  a->SetQuantity(-1);
  auto turned = Sheet(200, 300);
  turned->SetOrnament(oByWidth);
  turned->GetEdging()->SetWest(1);   // a's north
  turned->GetEdging()->SetSouth(2);  // a's west
  turned->SetQuantity(2);
  store->Add(a);
  store->Add(turned);
  bool rotated = false;
  // The id passed along leaves that sheet out of the search. Without it, a would find itself at
  // index 0 instead of the turned sheet at index 1.
  EXPECT_EQ(store->IndexOf(a, a->GetId(), rotated), 1);
  EXPECT_TRUE(rotated);
  auto twin = TSheet::Copy(*a);
  twin->SetIdentifier("other");
  twin->SetQuantity(9);
  // The twin has an id of its own, so a is not skipped. Identifier and quantity play no part in
  // the comparison, and rotated is set back to false for a direct match.
  EXPECT_EQ(store->IndexOf(twin, twin->GetId(), rotated), 0);
  EXPECT_FALSE(rotated);
  // The sheet with quantity -1 adds nothing to either sum, so only the two turned sheets count: 2
  // * 200 * 300 = 120000.
  EXPECT_EQ(store->CalcTotalField(), 2 * 200 * 300);
  EXPECT_EQ(store->CalcAvailableQuantity(), 2);
  EXPECT_EQ(store->CalcMaxLength(), 300u);
  EXPECT_EQ(store->IndexOf(int64_t{5}), -1);
  EXPECT_EQ(FailureMessageOf([&] { store->DeleteById(5); }), "Item not found");

  auto copy = TSheetsMemory::Copy(*store);
  ASSERT_EQ(copy->GetCount(), 2);
  // Copying the store makes new sheet objects but keeps their ids, so an id taken from the source
  // also finds its counterpart in the copy.
  EXPECT_EQ(copy->GetItem(0)->GetId(), a->GetId());
  EXPECT_NE(copy->GetItem(0), a);
  EXPECT_EQ(copy->GetItem(1)->GetWidth(), 300u);
  // Both lengths are cast before the subtraction. On unsigned values 200 - 300 would wrap to a
  // huge number instead of giving -100.
  copy->Sort([](const ISheetPtr& x, const ISheetPtr& y) {
    return static_cast<int>(x->GetLength()) - static_cast<int>(y->GetLength());
  });
  EXPECT_EQ(copy->GetItem(0)->GetLength(), 200u);
  EXPECT_EQ(copy->Find(a->GetId())->GetLength(), 300u);
  EXPECT_EQ(FailureMessageOf([&] { store->Add(TSheet::Copy(*a)); store->Add(store->GetItem(0)); }), "Sheet already exists!");
}
