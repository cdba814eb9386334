/*
 * Checks how bands copy their values and report changes, and how the in-memory store tells bands
 * apart by title and by value. MakeBand builds a band from plain numbers, and the fixture hands
 * every store test its own empty store to fill through Add. A test then asks the store about
 * titles or about bands that were not added. The expected numbered titles follow from what was
 * added before, so an extra Add can change later answers in the same test.
 */
#include "uBand.h"
#include "uBands.h"

#include <gtest/gtest.h>

#include "EntityTestUtils.h"

namespace qv {
namespace {

using test::FailureOf;
using test::TChangeCounter;

IBandPtr MakeBand(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness, uint32_t aMaxThickness = 0,
                  uint32_t aSurplus = 0) {
  auto b = TBand::Create();
  b->BeginUpdate();
  b->SetTitle(aTitle);
  b->SetWidth(aWidth);
  b->SetThickness(aThickness);
  b->SetMaxMaterialThickness(aMaxThickness);
  b->SetSurplus(aSurplus);
  b->EndUpdate();
  return b;
}

TEST(Band, CloneAndAssign) {
  // Temporary ids count down, so the id is peeked before the first band exists: b takes next and
  // its clone next - 1.
  const int64_t next = TBand::PeekNextTempId();
  auto b = MakeBand("Oak", 220, 20, 180, 30);
  EXPECT_EQ(b->GetId(), next);
  auto c = b->Clone();
  EXPECT_EQ(c->GetId(), next - 1);
  EXPECT_EQ(c->GetTitle(), "Oak");
  EXPECT_TRUE(TBandsBase::SameValues(*b, *c));

  auto d = TBand::Create();
  TChangeCounter changes(d->OnChange());
  d->Assign(*b);
  d->Assign(*b);
  // The first Assign changes several fields but reports once; the second brings equal values and
  // reports nothing.
  EXPECT_EQ(changes.Count(), 1);
  EXPECT_NE(d->GetId(), b->GetId());
  EXPECT_EQ(d->GetSurplus(), 30u);
  // Assign leaves no update open, so a lone EndUpdate fails.
  EXPECT_EQ(FailureOf([&] { d->EndUpdate(); }), "Something is very wrong!");
}

struct BandStoreFixture : ::testing::Test {
  std::shared_ptr<TBandsMemory> Store = TBandsMemory::Create();
  IBandPtr Add(IBandPtr aBand) {
    Store->Add(aBand);
    return aBand;
  }
};

TEST_F(BandStoreFixture, TitlesCountPerWidthAndThickness) {
  auto t = Add(MakeBand("T", 220, 20));
  Add(MakeBand("T 1", 220, 20));
  Add(MakeBand("U", 190, 20));
  struct Case {
    std::string Title;
    uint32_t Width, Thickness;
    std::string Unique;
    bool Free;
  };
  const Case cases[] = {
      {"T", 220, 20, "T 2", false},
      {"T", 220, 10, "T", true},
      {"U", 220, 20, "U", true},
      {"U", 190, 20, "U 1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store->FindUniqueName(c.Title, c.Width, c.Thickness), c.Unique) << c.Title;
    EXPECT_EQ(Store->CheckUniqueName(c.Title, c.Width, c.Thickness, nullptr), c.Free) << c.Title;
  }
  EXPECT_EQ(Store->FindByTitle("T", 220, 20), t);
  EXPECT_EQ(Store->FindByTitle("T", 220, 10), nullptr);
  // The band passed last is left out of the check, so t does not clash with its own title.
  EXPECT_TRUE(Store->CheckUniqueName("T", 220, 20, t));

  auto b = MakeBand("T", 220, 20);
  // False tells that the title was taken on entry, even though the call then renames the band.
  EXPECT_FALSE(Store->CheckUniqueName(b, true));
  EXPECT_EQ(b->GetTitle(), "T 2");
  auto other = MakeBand("T", 220, 10);
  EXPECT_TRUE(Store->CheckUniqueName(other, true));
  EXPECT_EQ(other->GetTitle(), "T");
}

TEST_F(BandStoreFixture, FindDuplicate) {
  auto sameValues = Add(MakeBand("Other", 220, 20, 180, 30));
  Add(MakeBand("Oak", 220, 20, 180, 10));  // title only
  EXPECT_EQ(Store->FindDuplicate(MakeBand("Oak", 220, 20, 180, 30), false), sameValues);
  EXPECT_EQ(Store->FindDuplicate(MakeBand("Oak", 220, 20, 180, 99), false), nullptr);
  // Width is one of the compared values, not a key of the title here.
  auto oak1 = Add(MakeBand("Oak 1", 220, 20, 180, 99));
  // With true, the titles "Oak" and "Oak 1" are compared: "Oak" differs in surplus (10 against
  // 99), "Oak 1" matches.
  EXPECT_EQ(Store->FindDuplicate(MakeBand("Oak", 220, 20, 180, 99), true), oak1);
}

TEST_F(BandStoreFixture, HistoryIsNotSupported) {
  auto b = Add(MakeBand("T", 220, 20));
  EXPECT_EQ(FailureOf([&] { Store->AddMaterialBandToHistory(nullptr, b); }), "History is not supported!");
  EXPECT_EQ(FailureOf([&] { Store->LoadMaterialBandsFromHistory(nullptr, 5); }), "History is not supported!");
  EXPECT_EQ(FailureOf([&] { Store->LoadMaterialBands(nullptr); }), "Not supported!");
  EXPECT_EQ(Store->GetCount(), 1);
}

}  // namespace
}  // namespace qv
