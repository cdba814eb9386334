// A project fed by real pieces: the pieces report joining, changing, changing
// their id and leaving; the store asks the project for its pieces.
#include <gtest/gtest.h>

#include "EntityTestUtils.h"
#include "uFormat.h"
#include "uFormats.h"
#include "uMaterial.h"
#include "uProject.h"

namespace qv {
namespace {

using test::TChangeCounter;

// Gives each test a new project, a store and one material of each kind. The project is cast to
// TProject because the tests use its class as well as the interface. Store is declared after
// Project and is therefore destroyed before it.
struct ProjectPiecesFixture : ::testing::Test {
  std::shared_ptr<TProject> Project = std::dynamic_pointer_cast<TProject>(TProject::Create());
  std::shared_ptr<TFormatsMemory> Store = TFormatsMemory::Create();
  IMaterialPtr Sheet = MaterialOf(mk2D, 11);
  IMaterialPtr Bar = MaterialOf(mk1D, 12);

  static IMaterialPtr MaterialOf(TMaterialKind aKind, int64_t aId) {
    auto m = TMaterial::Create();
    m->SetKind(aKind);
    m->SetId(aId);
    return m;
  }
  // The piece joins the store here, before a test gives it a project, so the project first sees it
  // with its final size, quantity and material.
  IFormatPtr Piece(uint32_t aLength, uint32_t aWidth, uint32_t aQuantity, const IMaterialPtr& aMaterial) {
    auto f = TFormat::Create();
    f->SetLength(aLength);
    f->SetWidth(aWidth);
    f->SetQuantity(aQuantity);
    f->SetMaterial(aMaterial);
    Store->Add(f);
    return f;
  }
};

TEST_F(ProjectPiecesFixture, PiecesReportToTheirProject) {
  auto a = Piece(100, 50, 3, Sheet);
  auto b = Piece(700, 30, 2, Bar);
  a->SetProject(Project);
  b->SetProject(Project);
  // The count adds up quantities, 3 + 2, not piece records. Area is collected for the sheet piece
  // and length for the bar piece.
  EXPECT_EQ(Project->GetPieceCount(), 5);
  EXPECT_EQ(Project->GetPieceField2D(), 3 * a->GetTotalField());
  EXPECT_EQ(Project->GetPieceLength1D(), 2 * b->GetCuttingLength());
  EXPECT_EQ(Project->GetMaterialGroupCount(), 2);

  // The old contribution of 3 is replaced by 1, which together with the bar's 2 makes 3.
  a->SetQuantity(1);
  a->SetProcessedQuantity(1);
  EXPECT_EQ(Project->GetPieceCount(), 3);
  EXPECT_EQ(Project->GetProcessedCount(), 1);
  EXPECT_EQ(Project->GetProcessedField2D(), a->GetTotalField());

  // The material changes its kind: the piece's next report moves its share.
  Bar->SetKind(mk2D);
  b->SetQuantity(4);
  EXPECT_EQ(Project->GetPieceLength1D(), 0);
  EXPECT_EQ(Project->GetPieceField2D(), a->GetTotalField() + 4 * b->GetTotalField());

  // An id change moves the piece's record; leaving the project takes it back.
  const int64_t newId = b->GetId() + 1000;
  b->SetId(newId);
  ASSERT_NE(Project->FindFormatInfo(newId), nullptr);
  b->SetProject(nullptr);
  a->SetProject(nullptr);
  EXPECT_EQ(Project->GetPieceCount(), 0);
  EXPECT_EQ(Project->GetPieceField2D(), 0);
  EXPECT_EQ(Project->GetMaterialGroupCount(), 0);
}

// While the project is loading, pieces can join without touching its totals or raising events.
// UpdateStats then calculates everything from the store and reports once.
TEST_F(ProjectPiecesFixture, LoadingThenUpdateStats) {
  Project->SetLoading(true);
  TChangeCounter changes(Project->OnChange());
  auto a = Piece(100, 50, 3, Sheet);
  auto b = Piece(700, 30, 2, Bar);
  // It is given no project, so its 9 stay out of the total of 5.
  Piece(10, 10, 9, Sheet);  // another project's piece
  a->SetProject(Project);
  b->SetProject(Project);
  EXPECT_EQ(Project->GetPieceCount(), 0);
  EXPECT_EQ(changes.Count(), 0);

  Project->SetLoading(false);
  Project->UpdateStats(*Store);
  EXPECT_EQ(changes.Count(), 1);
  EXPECT_EQ(Project->GetPieceCount(), 5);
  EXPECT_EQ(Project->GetPieceField2D(), 3 * a->GetTotalField());
  EXPECT_EQ(Project->GetPieceLength1D(), 2 * b->GetCuttingLength());
  EXPECT_EQ(Project->GetMaterialGroupCount(), 2);

  // Both ways of searching have to deliver the same two pieces.
  for (bool scanAll : {true, false}) {
    auto dest = TFormatsMemory::Create();
    Project->GetFormats(*dest, *Store, scanAll);
    ASSERT_EQ(dest->GetCount(), 2) << scanAll;
    EXPECT_NE(dest->IndexOf(a), -1);
    EXPECT_NE(dest->IndexOf(b), -1);
  }
}

// This piece is in no store, so the end of the block releases it. The project must not keep it
// alive, and its quantity of 4 has to be taken back without an explicit SetProject(nullptr).
TEST_F(ProjectPiecesFixture, DestroyedPieceLeavesItsProject) {
  {
    auto f = TFormat::Create();
    f->SetQuantity(4);
    f->SetMaterial(Sheet);
    f->SetProject(Project);
    EXPECT_EQ(Project->GetPieceCount(), 4);
  }
  EXPECT_EQ(Project->GetPieceCount(), 0);
  EXPECT_EQ(Project->FormatInfoCount(), 0);
}

}  // namespace
}  // namespace qv
