// The piece: worked sizes, the bar rules, outlines, priorities, project reports.
#include <gtest/gtest.h>

#include <cmath>

#include "DomainTestSupport.h"
#include "uBand.h"
#include "uFormat.h"
#include "uMaterial.h"
#include "uQvDomainServices.h"
#include "uSlantShape.h"

using namespace qv;
using namespace qv::test;

namespace {

// Checks a piece by worked numbers: cutting sizes and area, outlines under rotation, the priority
// it takes from a project and the reports it sends there. Tests build a piece, change it or an
// object it refers to, and compare the derived values and the number of OnChange events. Material,
// shape and project are separate objects, so their changes have to reach the piece. The clock in
// DomainServices() is shared by all tests, so a test that sets it must also reset it.
constexpr Extended kPi = 3.14159265358979323846264338327950288L;

IFormatPtr Piece(uint32_t aLength, uint32_t aWidth, uint32_t aSurplus, uint32_t aMargin) {
  auto f = TFormat::Create();
  f->SetLength(aLength);
  f->SetWidth(aWidth);
  f->SetSurplus(aSurplus);
  f->SetMargin(aMargin);
  return f;
}

IBandPtr Band(uint32_t aThickness) {
  auto b = TBand::Create();
  b->SetThickness(aThickness);
  return b;
}

}  // namespace

TEST(Format, Defaults) {
  auto f = TFormat::Create();
  EXPECT_EQ(f->GetOrnament().Bits(), 7);
  EXPECT_EQ(f->GetEffectivePriority(), 1);
  // The stored default depends on this setting, but the effective priority is 1 either way.
  EXPECT_EQ(f->GetPriority(), DomainServices().UsingStockUpdates ? 0 : 1);
  EXPECT_EQ(f->GetWeight(), -1.0L);
  EXPECT_EQ(f->GetWeightModifier(), 1.0L);
  EXPECT_EQ(f->GetTotalField(), 0);
  EXPECT_EQ(FailureMessageOf([&] { f->GetGrinds(); }), "TFormat.GetGrinds() not implemented!");
}

// Surplus is added and margin taken off on both sides: 1000 + 2 * 10 - 2 * 2 = 1016 and 500 + 20 -
// 4 = 516, an area of 524256. Two bands of 5 lengthen the cut to 1026 only with cdGross, while the
// length with bands is 1010 in both cases.
TEST(Format, WorkedCuttingSizes) {
  struct Case {
    const char* name;
    TMaterialKind kind;  // mkUnknown: no material
    TCuttingDimensions dims;
    uint32_t band;       // thickness of west and east bands
    int64_t length, width, field, lengthWithBands;
  } cases[] = {
      {"no material", mkUnknown, cdNet, 0, 1016, 516, 524256, 1000},
      {"net ignores bands", mk2D, cdNet, 5, 1016, 516, 524256, 1010},
      {"gross adds bands", mk2D, cdGross, 5, 1026, 516, 1026 * 516, 1010},
      {"bar takes the material width", mk1D, cdNet, 0, 1016, 300, 1016 * 300, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Piece(1000, 500, 10, 2);
    if (c.kind != mkUnknown) {
      auto m = TMaterial::Create();
      m->SetKind(c.kind);
      m->SetWidth(300);
      m->SetCuttingDimensions(c.dims);
      f->SetMaterial(m);
    }
    if (c.band) {
      f->GetBanding()->SetWest(Band(c.band));
      f->GetBanding()->SetEast(Band(c.band));
    }
    EXPECT_EQ(f->GetCuttingLength(), c.length);
    EXPECT_EQ(f->GetCuttingWidth(), c.width);
    EXPECT_EQ(f->GetTotalField(), c.field);
    EXPECT_EQ(f->GetLengthWithBands(), c.lengthWithBands);
    // A bar is as wide as its material, 300 instead of its own 500, and gets neither surplus nor
    // margin across its width.
    if (c.kind == mk1D) {
      EXPECT_EQ(f->GetWidth(), 300u);
      EXPECT_EQ(f->GetOrnament(), TPieceOrnaments{oByLength});
      EXPECT_EQ(f->GetTotalSurplus()->GetNorth(), 0u);
    }
  }
}

TEST(Format, AreaFollowsChangesAndBadSizesAreRefused) {
  auto f = Piece(1000, 500, 0, 0);
  EXPECT_EQ(f->GetTotalField(), 500000);
  f->SetWidth(100);
  EXPECT_EQ(f->GetTotalField(), 100000);
  // 100 - 2 * 60 gives -20. The getter returns the negative size as it is, and refusing it is left
  // to CheckFormatCuttingSize.
  f->SetMargin(60);  // a margin wider than half the piece
  EXPECT_EQ(f->GetCuttingWidth(), -20);
  EXPECT_NE(FailureMessageOf([&] { CheckFormatCuttingSize(*f); }).find("cutting width must be greater than zero"),
            std::string::npos);
  auto ok = Piece(10, 10, 0, 0);
  CheckFormatCuttingSize(*ok);
  // More processed than ordered: 3 - 5 would wrap around in an unsigned type, so the remainder has
  // to stop at 0.
  ok->SetQuantity(3);
  ok->SetProcessedQuantity(5);
  EXPECT_EQ(ok->GetRemainingQuantity(), 0u);
}

TEST(Format, MaterialOverridesLockedSurplusAndMargin) {
  auto m = TMaterial::Create();
  m->SetSurplus(7);
  m->SetSurplusEditable(false);
  auto f = Piece(1000, 500, 10, 0);
  // The locked surplus of 7 replaces the piece's own 10, so the cutting length is 1000 + 2 * 7 =
  // 1014.
  f->SetMaterial(m);
  EXPECT_EQ(f->GetSurplus(), 7u);
  EXPECT_EQ(f->GetCuttingLength(), 1014);
  int changes = 0;
  auto h = Counter(f->OnChange(), changes);
  f->SetSurplus(20);  // ignored
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(f->GetSurplus(), 7u);  // reading fires nothing
  m->SetSurplus(9);                 // the material's change reaches the piece
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(f->GetSurplus(), 9u);
  EXPECT_EQ(f->GetCuttingLength(), 1018);
  EXPECT_EQ(changes, 1);
}

// Half a turn leaves the outline of a rectangle as it was, and a quarter turn swaps length and
// width. Other angles, such as 1.0, are refused.
TEST(Format, OutlinesAndOverhangs) {
  auto f = Piece(1000, 500, 0, 0);
  EXPECT_EQ(f->GetShapePath(0, false), "M0,0 H1000.00 V500.00 H0 Z");
  EXPECT_EQ(f->GetShapePath(kPi, true), "M0,0 H1000.00 V500.00 H0 Z");
  EXPECT_EQ(f->GetShapePath(kPi / 2, false), "M0,0 H500.00 V1000.00 H0 Z");
  EXPECT_EQ(f->GetShapePath(3 * kPi / 2, false), "M0,0 H500.00 V1000.00 H0 Z");
  EXPECT_EQ(FailureMessageOf([&] { f->GetShapePath(1.0L, false); }), "Unexpected rotation!");
  // Starting from -1 shows that the zeros are really written by the call.
  Extended start = -1, end = -1;
  f->CalcSlantOverhangs(0, false, start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);

  auto bar = Piece(1000, 100, 0, 0);
  // At 45 degrees the slant takes as much length as the bar is wide, 100. One long edge shrinks to
  // 900, and the area loses a triangle of 100 * 100 / 2, which leaves 95000.
  bar->SetShape(TSlantShape::Create(kPi / 4, 0));
  EXPECT_EQ(bar->GetShapePath(0, false), "M0,0 h900.00 l0.00,100.00 h-1000.00 z");
  EXPECT_EQ(bar->GetTotalField(), 95000);
  bar->CalcSlantOverhangs(0, false, start, end);
  EXPECT_EQ(start, 100);
  bar->CalcSlantOverhangs(0, true, start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(FailureMessageOf([&] { bar->CalcSlantOverhangs(kPi / 2, false, start, end); }),
            "1D pieces may be rotated by 0 or 180 degrees only!");
  // The angle is changed on the shape, not on the bar. The bar still has to report it and work out
  // its area again, back to the full 1000 * 100.
  int changes = 0;
  auto h = Counter(bar->OnChange(), changes);
  std::dynamic_pointer_cast<ISlantShape>(bar->GetShape())->SetLeftAngle(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(bar->GetTotalField(), 100000);
}

TEST(Format, EffectivePriorityFollowsTheProject) {
  // With the clock fixed at 100, the default priority follows the distance to the target date: 1.5
  // ahead gives 10, 0.5 gives 100 and 5 gives 1. High, critical and normal give 10, 100 and 1
  // directly.
  DomainServices().Now = [] { return 100.0; };
  auto project = TRecordingProject::Create();
  auto f = TFormat::Create();
  f->SetPriority(0);
  f->SetProject(project);
  struct Case {
    TProjectPriority priority;
    TDateTime target;
    int32_t expect;
  } cases[] = {{prpHigh, 0, 10}, {prpCritical, 0, 100}, {prpNormal, 0, 1},
               {prpDefault, 101.5, 10}, {prpDefault, 100.5, 100}, {prpDefault, 105, 1}};
  for (const Case& c : cases) {
    project->SetTargetDate(c.target);
    project->SetPriority(prpNormal == c.priority ? prpHigh : prpNormal);  // force a change event
    project->SetPriority(c.priority);
    EXPECT_EQ(f->GetEffectivePriority(), c.expect) << static_cast<int>(c.priority) << " " << c.target;
  }
  // Without a project the stored 0 counts as 1, while a stored 5 is used as it is.
  f->SetProject(nullptr);
  EXPECT_EQ(f->GetEffectivePriority(), 1);
  f->SetPriority(5);
  EXPECT_EQ(f->GetEffectivePriority(), 5);
  DomainServices().Now = nullptr;
}

TEST(Format, ReportsToItsProject) {
  auto project = TRecordingProject::Create();
  {
    auto f = TFormat::Create();
    f->SetProject(project);
    // The counter starts after SetProject, so only SetQuantity is counted; SetId raises no
    // OnChange.
    int changes = 0;
    auto h = Counter(f->OnChange(), changes);
    const int64_t old = f->GetId();
    f->SetId(42);
    f->SetQuantity(3);
    EXPECT_EQ(changes, 1);
    auto copy = TFormat::Copy(*f, project);
    EXPECT_EQ(copy->GetQuantity(), 3u);
    // SetProject reports "added" and "changed", SetId the new id before the old one, SetQuantity
    // "changed", and the copy only "added".
    EXPECT_EQ(project->theReports,
              (std::vector<std::string>{"added", "changed", "id 42 " + std::to_string(old), "changed", "added"}));
    project->theReports.clear();
  }
  // The piece and its copy both end with the block, and each reports its own removal to the
  // project, which outlives them.
  EXPECT_EQ(project->theReports, (std::vector<std::string>{"removed", "removed"}));
}

TEST(Format, AssignKeepsIdentityFields) {
  auto source = Piece(800, 400, 3, 1);
  source->SetIdentifier("A-1");
  source->SetProcessedQuantity(2);
  source->SetQuantity(5);
  source->GetBanding()->SetSouth(Band(2));
  auto target = TFormat::Create();
  target->SetIdentifier("B-7");
  const int64_t id = target->GetId();
  int changes = 0;
  auto h = Counter(target->OnChange(), changes);
  // Many fields change but one event comes out. Identifier, processed quantity and id stay with
  // the target, and the bands are taken over as the same objects.
  target->Assign(*source, nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(target->GetIdentifier(), "B-7");
  EXPECT_EQ(target->GetProcessedQuantity(), 0u);
  EXPECT_EQ(target->GetId(), id);
  EXPECT_EQ(target->GetCuttingLength(), source->GetCuttingLength());
  EXPECT_EQ(target->GetBanding()->GetSouth(), source->GetBanding()->GetSouth());
  // Assigning a piece to itself, or the same source again, changes nothing and so must stay
  // silent.
  target->Assign(*target, nullptr);
  target->Assign(*source, nullptr);
  EXPECT_EQ(changes, 1);
}

TEST(DomainServices, BarOutlineAndPathArea) {
  EXPECT_EQ(DefaultBuild1DShape(1000, 100, 0, 0, 0, false), "M0,0 h1000.00 l0.00,100.00 h-1000.00 z");
  EXPECT_EQ(DefaultBuild1DShape(1000, 100, kPi / 4, 0, 0, false), "M0,0 h900.00 l0.00,100.00 h-1000.00 z");
  // Half a turn brings the slant to the other end: the first edge is now the full 1000 and the
  // opposite one 900.
  EXPECT_EQ(DefaultBuild1DShape(1000, 100, kPi / 4, 0, kPi, false), "M0,0 h1000.00 l-100.00,100.00 h-900.00 z");
  EXPECT_EQ(DefaultCalcPathField("M0,0 h1000 v100 h-1000 z"), 100000);
  // The inner square is a hole: 100 * 100 - 10 * 10 = 9900. Both outlines run in the same
  // direction, so simply adding their signed areas would give 10100.
  EXPECT_EQ(DefaultCalcPathField("M0,0 H100 V100 H0 Z M10,10 H20 V20 H10 Z"), 9900);
}
