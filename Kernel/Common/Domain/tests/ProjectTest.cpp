/*
 * Checks the running totals that a project keeps from reports about its pieces, and the store's
 * search for duplicates and free titles. The pieces are plain records of facts, so no real piece
 * takes part. Each report adds, replaces or takes back a contribution held under the piece's id,
 * and the tests compare all totals at once. A refused report must change nothing, and removing
 * every piece must lead back to zero.
 */
#include "uProject.h"
#include "uProjects.h"

#include <gtest/gtest.h>

#include "EntityTestUtils.h"

namespace qv {
namespace {

using test::FailureOf;
using test::TChangeCounter;
using Facts = TProject::TFormatFacts;

constexpr int64_t kSheetMaterial = 501;
constexpr int64_t kBarMaterial = 502;
constexpr int64_t kUnknownMaterial = 503;

// A material id of 0 means no material. Field and length are both filled whatever the kind, so the
// totals reveal which of the two the project used.
Facts Piece(int64_t aId, int64_t aQuantity, int64_t aProcessed, int64_t aMaterial, TMaterialKind aKind,
            int64_t aField = 1000, int64_t aLength = 70) {
  Facts f;
  f.Id = aId;
  f.Quantity = aQuantity;
  f.ProcessedQuantity = aProcessed;
  f.TotalField = aField;
  f.CuttingLength = aLength;
  f.HasMaterial = aMaterial != 0;
  f.MaterialId = aMaterial;
  f.MaterialKind = aKind;
  return f;
}

// The member order matters: TotalsOf and the expected values in the tests fill it by position, and
// swapped numbers of the same type would still compile.
struct Totals {
  int32_t Count, Processed;
  int64_t Field, ProcessedField, Length, ProcessedLength;
  int32_t Groups;
  bool operator==(const Totals&) const = default;
};

Totals TotalsOf(const IProject& p) {
  return {p.GetPieceCount(),     p.GetProcessedCount(),   p.GetPieceField2D(),         p.GetProcessedField2D(),
          p.GetPieceLength1D(), p.GetProcessedLength1D(), p.GetMaterialGroupCount()};
}

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Totals. Without it, a failed comparison would print raw bytes.
void PrintTo(const Totals& t, std::ostream* os) {
  *os << "{" << t.Count << "," << t.Processed << "," << t.Field << "," << t.ProcessedField << "," << t.Length
      << "," << t.ProcessedLength << "," << t.Groups << "}";
}

std::shared_ptr<TProject> NewProject() { return std::dynamic_pointer_cast<TProject>(TProject::Create()); }

// Temporary ids count downwards, so the clone gets next - 1. Clone and Assign carry over the
// descriptive values but not the pieces, and Assign leaves the target's id alone.
TEST(Project, TemporaryIdsAndCopies) {
  const int64_t next = TProject::PeekNextTempId();
  auto a = NewProject();
  a->SetTitle("Kitchen");
  a->SetDescription("Order 17");
  a->SetPriority(prpHigh);
  a->SetCreateDate(45000.5);
  a->SetTargetDate(45010);
  a->SetState(prsReady);
  a->FormatAdded(Piece(1, 3, 0, kSheetMaterial, mk2D));
  auto b = a->Clone();
  EXPECT_EQ(a->GetId(), next);
  EXPECT_EQ(b->GetId(), next - 1);
  EXPECT_EQ(b->GetTitle(), "Kitchen");
  EXPECT_EQ(b->GetDescription(), "Order 17");
  EXPECT_EQ(b->GetPriority(), prpHigh);
  EXPECT_EQ(b->GetCreateDate(), 45000.5);
  EXPECT_EQ(b->GetTargetDate(), 45010);
  EXPECT_EQ(b->GetState(), prsReady);
  EXPECT_EQ(TotalsOf(*b), (Totals{0, 0, 0, 0, 0, 0, 0}));

  auto c = NewProject();
  const int64_t id = c->GetId();
  TChangeCounter changes(c->OnChange());
  c->Assign(*a);
  // Several values change, but one Assign reports once; repeating it changes nothing and stays
  // silent.
  EXPECT_EQ(changes.Count(), 1);
  EXPECT_EQ(c->GetId(), id);
  EXPECT_EQ(c->GetTitle(), "Kitchen");
  EXPECT_EQ(c->GetPieceCount(), 0);
  c->Assign(*a);
  EXPECT_EQ(changes.Count(), 1);
}

TEST(Project, SheetAndBarPieces) {
  auto p = NewProject();
  TChangeCounter changes(p->OnChange());
  p->FormatAdded(Piece(1, 3, 1, kSheetMaterial, mk2D, 1000));
  // 3 pieces of 1000 make 3000, and the one already processed makes 1000.
  EXPECT_EQ(TotalsOf(*p), (Totals{3, 1, 3000, 1000, 0, 0, 1}));
  p->FormatAdded(Piece(2, 1, 0, kSheetMaterial, mk2D, 500));
  EXPECT_EQ(TotalsOf(*p), (Totals{4, 1, 3500, 1000, 0, 0, 1}));
  p->FormatAdded(Piece(3, 2, 0, kBarMaterial, mk1D, 999, 70));
  // A bar adds 2 x 70 = 140 to the length, and its field of 999 is ignored. Its material also
  // opens a second group.
  EXPECT_EQ(TotalsOf(*p), (Totals{6, 1, 3500, 1000, 140, 0, 2}));
  p->FormatAdded(Piece(4, 5, 5, 0, mkUnknown));  // no material: counts only
  EXPECT_EQ(TotalsOf(*p), (Totals{11, 6, 3500, 1000, 140, 0, 2}));
  EXPECT_EQ(changes.Count(), 4);

  for (int64_t id : {1, 2, 3, 4}) p->FormatRemoved(id);
  EXPECT_EQ(TotalsOf(*p), (Totals{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p->FormatInfoCount(), 0);
  EXPECT_EQ(changes.Count(), 8);
}

// A changed piece must first give back what its old facts added, under the old material and kind,
// before the new facts count. In the third case 2 x 1000 leaves, and 4 x 10 and 3 x 10 come in.
TEST(Project, ChangesTakeBackWhatWasAdded) {
  struct Case {
    const char* Name;
    Facts Before, After;
    Totals Expected;
  };
  const Case cases[] = {
      {"sheet to bar material", Piece(1, 2, 1, kSheetMaterial, mk2D, 1000, 70),
       Piece(1, 2, 1, kBarMaterial, mk1D, 1000, 70), {2, 1, 0, 0, 140, 70, 1}},
      {"material removed", Piece(1, 2, 1, kSheetMaterial, mk2D), Piece(1, 2, 1, 0, mkUnknown),
       {2, 1, 0, 0, 0, 0, 0}},
      {"quantity and size", Piece(1, 2, 0, kSheetMaterial, mk2D, 1000), Piece(1, 4, 3, kSheetMaterial, mk2D, 10),
       {4, 3, 40, 30, 0, 0, 1}},
      // The same material changes its kind: the old length goes, the area comes.
      {"kind of the same material", Piece(1, 2, 0, kUnknownMaterial, mkUnknown, 1000, 70),
       Piece(1, 2, 0, kUnknownMaterial, mk2D, 1000, 70), {2, 0, 2000, 0, 0, 0, 1}},
      {"material of unknown kind", Piece(1, 2, 0, kSheetMaterial, mk2D, 1000, 70),
       Piece(1, 2, 0, kUnknownMaterial, mkUnknown, 1000, 70), {2, 0, 0, 0, 140, 0, 1}},
  };
  for (const auto& c : cases) {
    auto p = NewProject();
    p->FormatAdded(c.Before);
    TChangeCounter changes(p->OnChange());
    p->FormatChanged(c.After);
    EXPECT_EQ(TotalsOf(*p), c.Expected) << c.Name;
    // Taking back and adding again is one change to the listener.
    EXPECT_EQ(changes.Count(), 1) << c.Name;
    // Removal always returns to zero, whatever the history.
    p->FormatRemoved(1);
    EXPECT_EQ(TotalsOf(*p), (Totals{0, 0, 0, 0, 0, 0, 0})) << c.Name;
  }
}

TEST(Project, FailedReportsChangeNothing) {
  auto p = NewProject();
  p->FormatAdded(Piece(1, 3, 1, kSheetMaterial, mk2D));
  const Totals before = TotalsOf(*p);
  TChangeCounter changes(p->OnChange());

  EXPECT_EQ(FailureOf([&] { p->FormatAdded(Piece(1, 9, 0, kBarMaterial, mk1D)); }), "Duplicates not allowed");
  EXPECT_EQ(FailureOf([&] { p->FormatRemoved(2); }), "Item not found");
  EXPECT_EQ(FailureOf([&] { p->FormatChanged(Piece(2, 1, 0, kSheetMaterial, mk2D)); }), "Item not found");
  // A contribution beyond the 64-bit range is refused, not wrapped.
  EXPECT_EQ(FailureOf([&] {
              p->FormatAdded(Piece(3, 4000000000LL, 0, kBarMaterial, mk2D, 4000000000000000000LL));
            }),
            "Project totals out of range!");
  EXPECT_EQ(TotalsOf(*p), before);
  EXPECT_EQ(p->FormatInfoCount(), 1);
  EXPECT_EQ(changes.Count(), 0);
  // The surviving piece still takes back exactly its own share, so the refused reports left
  // nothing in the totals or the groups.
  p->FormatRemoved(1);
  EXPECT_EQ(TotalsOf(*p), (Totals{0, 0, 0, 0, 0, 0, 0}));
}

TEST(Project, IdChangeMovesTheInfo) {
  auto p = NewProject();
  p->FormatAdded(Piece(-5, 2, 0, kSheetMaterial, mk2D));
  p->FormatAdded(Piece(7, 1, 0, kSheetMaterial, mk2D));
  // The new id comes first and the old one second; swapping them would look for a piece that is
  // not there.
  p->FormatIdChanged(10000000000LL, -5);
  EXPECT_EQ(p->FindFormatInfo(-5), nullptr);
  ASSERT_NE(p->FindFormatInfo(10000000000LL), nullptr);
  // Id 7 belongs to the other piece, so the move is refused instead of overwriting its record.
  EXPECT_EQ(FailureOf([&] { p->FormatIdChanged(7, 10000000000LL); }), "Duplicates not allowed");
  p->FormatIdChanged(99, 12345);  // unknown: nothing to move
  p->FormatRemoved(10000000000LL);
  // What remains is piece 7 with its quantity of 1.
  EXPECT_EQ(p->GetPieceCount(), 1);
}

// The records are kept while loading, but totals and events wait.
TEST(Project, LoadingKeepsOnlyTheInfos) {
  auto p = NewProject();
  TChangeCounter changes(p->OnChange());
  p->SetLoading(true);
  p->FormatAdded(Piece(1, 3, 1, kSheetMaterial, mk2D));
  p->FormatAdded(Piece(2, 3, 1, kBarMaterial, mk1D));
  EXPECT_EQ(TotalsOf(*p), (Totals{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p->FormatInfoCount(), 2);
  EXPECT_EQ(changes.Count(), 0);
}

// With the flag set, removing a piece drops its record and skips the totals, so the count stays at
// 3 and no event is raised.
TEST(Project, DestroyingDataModuleOnlyDropsInfos) {
  auto p = NewProject();
  p->FormatAdded(Piece(1, 3, 1, kSheetMaterial, mk2D));
  TChangeCounter changes(p->OnChange());
  TProject::SetDataModuleDestroying(true);
  p->FormatRemoved(1);
  // The flag is static and applies to the whole class, so it has to be reset or it would reach
  // into later tests.
  TProject::SetDataModuleDestroying(false);
  EXPECT_EQ(p->FormatInfoCount(), 0);
  EXPECT_EQ(p->GetPieceCount(), 3);
  EXPECT_EQ(changes.Count(), 0);
}

// Add puts a project into the store, while Wanted builds one outside it to search with.
struct ProjectStoreFixture : ::testing::Test {
  std::shared_ptr<TProjectsMemory> Store = TProjectsMemory::Create();
  IProjectPtr Add(const std::string& aTitle, const std::string& aDescription, TDateTime aCreated) {
    auto p = Store->CreateProject();
    p->SetTitle(aTitle);
    p->SetDescription(aDescription);
    p->SetCreateDate(aCreated);
    Store->Add(p);
    return p;
  }
  static IProjectPtr Wanted(const std::string& aTitle, const std::string& aDescription, TDateTime aCreated) {
    auto p = TProject::Create();
    p->SetTitle(aTitle);
    p->SetDescription(aDescription);
    p->SetCreateDate(aCreated);
    return p;
  }
};

TEST_F(ProjectStoreFixture, DuplicatesAndTitles) {
  auto sameData = Add("Other", "Order 17", 45000);
  Add("Kitchen", "Order 18", 45000);  // title only
  // Description and creation date decide, not the title: "Other" matches, while the project with
  // the equal title has another description. A date that is 0.5 off is no match.
  EXPECT_EQ(Store->FindDuplicate(Wanted("Kitchen", "Order 17", 45000), false), sameData);
  EXPECT_EQ(Store->FindDuplicate(Wanted("Kitchen", "Order 17", 45000.5), false), nullptr);
  auto k1 = Add("Kitchen 1", "Order 17", 45000);
  // With true the title matters as well, so "Kitchen 1" is preferred to "Other", although that one
  // was added earlier.
  EXPECT_EQ(Store->FindDuplicate(Wanted("Kitchen", "Order 17", 45000), true), k1);

  EXPECT_EQ(Store->FindUniqueName("Kitchen"), "Kitchen 2");
  EXPECT_EQ(Store->FindUniqueName("Bath"), "Bath");
  auto p = Wanted("Kitchen", "", 0);
  // The first call renames the project and reports the clash; the second finds the new title free
  // and leaves it alone.
  EXPECT_FALSE(Store->CheckUniqueName(p, true));
  EXPECT_EQ(p->GetTitle(), "Kitchen 2");
  EXPECT_TRUE(Store->CheckUniqueName(p, true));
  EXPECT_EQ(p->GetTitle(), "Kitchen 2");
}

}  // namespace
}  // namespace qv
