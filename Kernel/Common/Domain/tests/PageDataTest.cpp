/*
 * Checks how a page maps sheet coordinates, edgings and cuts to plotter coordinates. The page's
 * rotation and mirror are combined with the plotter's defaults and axis directions into one
 * effective transform, which points, origin, direction and cuts then follow. The tests compare the
 * results with fixed tables and also with each other, for instance edgings against moved points.
 * Others cover refused angles, which must leave the page as it was, and what copying, assigning
 * and clearing carry over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "uPageData.h"
#include "uPlotterInfo.h"

using namespace qv;

namespace {

// These four mirror sets and the four quarter turns below give the 16 transforms that the looped
// tests go through.
const TMirrorModes kMirrors[] = {{}, {mHorizontal}, {mVertical}, {mHorizontal, mVertical}};
const int32_t kRotations[] = {0, 90, 180, 270};

// Length and width differ on purpose: on a square sheet, a transform that mixed up the two would
// go unnoticed.
void SetSize(TPageData& aPage, int32_t aLength = 1000, int32_t aWidth = 500) {
  aPage.SetSheetLength(aLength);
  aPage.SetSheetWidth(aWidth);
}

// An empty result means that nothing was thrown. Exceptions of other types are not caught here and
// fail the test.
std::string MessageOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(PlotterInfo, DefaultsAndCopy) {
  auto p = TPlotterInfo::Create();
  EXPECT_EQ(p->GetMaterialKinds(), (TMaterialKinds{mk1D, mk2D}));
  EXPECT_EQ(p->GetAxisX(), adEast);
  EXPECT_EQ(p->GetAxisY(), adSouth);
  EXPECT_EQ(p->GetSizeX(), 133u);
  EXPECT_TRUE(p->GetFullCutsOnly());
  EXPECT_TRUE(p->GetTwoDimensionMoves());
  EXPECT_EQ(p->GetPrefferedDirection(), mdAny);
  EXPECT_EQ(p->GetHeadKnifeSpace(), 5u);
  // These values are set away from the defaults so that a copy built from defaults alone would be
  // noticed.
  p->SetDefaultRotation(90);
  p->SetDefaultMirror({mVertical});
  p->SetMarginEast(77);
  auto q = TPlotterInfo::Copy(*p);
  EXPECT_NE(q, p);
  EXPECT_EQ(q->GetDefaultRotation(), 90);
  EXPECT_EQ(q->GetDefaultMirror(), TMirrorModes{mVertical});
  EXPECT_EQ(q->GetMarginEast(), 77u);
}

TEST(PageData, TransformTable) {
  // Sheet 1000 x 500; the point (100, 20) for every rotation without mirroring,
  // and mirrored against the turned size.
  struct Case {
    int32_t Rotation;
    TMirrorModes Mirror;
    int32_t X, Y;
  };
  // A turn by 90 maps (x, y) to (y, 1000 - x), so (100, 20) becomes (20, 900). Mirroring comes
  // second and uses the turned size: horizontally, 500 - 20 gives (480, 900). The angles 450 and
  // -90 act as 90 and 270.
  const Case cases[] = {
      {0, {}, 100, 20},          {90, {}, 20, 900},         {180, {}, 900, 480},
      {270, {}, 480, 100},       {0, {mHorizontal}, 900, 20}, {90, {mHorizontal}, 480, 900},
      {90, {mVertical}, 20, 100}, {270, {mHorizontal, mVertical}, 20, 900},
      {450, {}, 20, 900},        {-90, {}, 480, 100},
  };
  for (const Case& c : cases) {
    TPageData p;
    SetSize(p);
    p.SetRotation(c.Rotation);
    p.SetMirror(c.Mirror);
    int32_t x = 100, y = 20;
    p.CalcPoint(x, y);
    EXPECT_EQ(x, c.X) << c.Rotation << "/" << int(c.Mirror.Bits());
    EXPECT_EQ(y, c.Y) << c.Rotation << "/" << int(c.Mirror.Bits());
    // The floating-point version must agree with the integer one in every case.
    Extended fx = 100, fy = 20;
    p.CalcPointF(fx, fy);
    EXPECT_EQ(fx, c.X);
    EXPECT_EQ(fy, c.Y);
  }
}

// Going there and back must restore the point for each combination of axis, rotation and mirror.
TEST(PageData, UnCalcPointInvertsCalcPoint) {
  for (int32_t r : kRotations) {
    for (TMirrorModes m : kMirrors) {
      for (TAxisDirection axisY : {adSouth, adWest, adNorth, adEast}) {
        TPageData p;
    SetSize(p, 1000, 500);
        auto plotter = TPlotterInfo::Create();
        plotter->SetAxisY(axisY);
        p.SetPlotterInfo(plotter);
        p.SetRotation(r);
        p.SetMirror(m);
        // The last point lies outside the sheet, so the transforms must not clamp their input.
        for (auto [x0, y0] : {std::pair{0, 0}, {100, 20}, {1000, 500}, {-7, 613}}) {
          int32_t x = x0, y = y0;
          p.CalcPoint(x, y);
          p.UnCalcPoint(x, y);
          EXPECT_EQ(x, x0) << r << "/" << int(m.Bits()) << "/" << int(axisY);
          EXPECT_EQ(y, y0) << r << "/" << int(m.Bits()) << "/" << int(axisY);
          // The fractions 0.25 and 0.5 are exact in binary, so the round trip can be compared
          // without a tolerance.
          Extended fx = x0 + 0.25L, fy = y0 - 0.5L;
          p.CalcPointF(fx, fy);
          p.UnCalcPointF(fx, fy);
          EXPECT_EQ(fx, x0 + 0.25L);
          EXPECT_EQ(fy, y0 - 0.5L);
        }
      }
    }
  }
}

// The effective values join the page's settings with the plotter's defaults and axes; a fresh page
// with a default plotter gives no turn and no mirror.
TEST(PageData, EffectiveModificatorFollowsThePlotter) {
  TPageData p;
    SetSize(p);
  int32_t r;
  TMirrorModes m;
  p.GetEffectiveModificator(r, m);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(m.Empty());

  auto plotter = TPlotterInfo::Create();
  plotter->SetAxisY(adWest);
  p.SetPlotterInfo(plotter);
  p.GetEffectiveModificator(r, m);
  // Turning the plotter's Y axis to the west while X stays east takes a quarter turn together with
  // a vertical mirror.
  EXPECT_EQ(r, 90);
  EXPECT_EQ(m, TMirrorModes{mVertical});

  plotter->SetAxisY(adSouth);
  plotter->SetAxisX(adWest);
  plotter->SetDefaultRotation(270);
  plotter->SetDefaultMirror({mHorizontal, mVertical});
  p.SetRotation(180);
  p.SetMirror({mVertical});
  p.GetEffectiveModificator(r, m);
  // 270 from the plotter and 180 from the page make 450, which is reduced to 90. Both mirrors
  // combined with the page's vertical one leave the horizontal, and the west X axis cancels that.
  EXPECT_EQ(r, 90);
  EXPECT_TRUE(m.Empty()) << "default and page mirror combine by exclusive or, then X west toggles";
}

// The origin is the sheet point that CalcPoint sends to (0, 0). The direction tells for each page
// axis whether it grows with the sheet coordinate it comes from: at 90 degrees page x is y and
// page y is 1000 - x, hence (1, -1) and the origin (1000, 0).
TEST(PageData, DirectionAndOrigin) {
  struct Case {
    int32_t Rotation;
    TMirrorModes Mirror;
    TPagePoint Direction;
    int32_t OriginX, OriginY;
  };
  const Case cases[] = {
      {0, {}, {1, 1}, 0, 0},           {90, {}, {1, -1}, 1000, 0},
      {180, {}, {-1, -1}, 1000, 500},  {270, {}, {-1, 1}, 0, 500},
      {0, {mHorizontal}, {-1, 1}, 1000, 0}, {90, {mVertical}, {1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    TPageData p;
    SetSize(p);
    p.SetRotation(c.Rotation);
    p.SetMirror(c.Mirror);
    EXPECT_EQ(p.GetDirection(), c.Direction) << c.Rotation;
    // Starts at -1, a value that no case expects, so a result left unwritten would show.
    int32_t x = -1, y = -1;
    p.GetOriginPoint(x, y);
    EXPECT_EQ(x, c.OriginX) << c.Rotation;
    EXPECT_EQ(y, c.OriginY) << c.Rotation;
  }
}

// An angle that is not a quarter turn is refused before anything changes: rotation, mirror,
// plotter and calculated cuts keep their values.
TEST(PageData, WrongAngleRaisesAndChangesNothing) {
  TPageData p;
    SetSize(p);
  TCuts cuts;
  cuts.Add(-1, 100, 0, 100, 500);
  cuts.Add(-1, 0, 200, 100, 200);
  p.SetCuts(&cuts);
  p.SetRotation(90);
  // Taken after the valid turn, so it later proves that the failed call left the calculated cuts
  // alone.
  const int32_t firstX = p.GetCuts()[0]->GetPosX();

  EXPECT_EQ(MessageOf([&] { p.SetRotation(45); }), "TPageData.SetRotation - wrong angle!");
  EXPECT_EQ(p.GetRotation(), 90);
  EXPECT_EQ(p.GetCuts().Count(), 2);
  EXPECT_EQ(p.GetCuts()[0]->GetPosX(), firstX);

  // A plotter with a non-quarter default rotation is refused as well.
  auto bad = TPlotterInfo::Create();
  bad->SetDefaultRotation(30);
  const auto before = p.GetPlotterInfo();
  EXPECT_EQ(MessageOf([&] { p.SetPlotterInfo(bad); }), "TPageData.SetPlotterInfo - wrong angle!");
  EXPECT_EQ(p.GetPlotterInfo(), before);
  EXPECT_THROW(p.SetPlotterInfo(nullptr), vm::EArgumentException);

  // A shared plotter changed behind the page's back: every transform refuses.
  before->SetDefaultRotation(45);
  int32_t x = 1, y = 2;
  EXPECT_EQ(MessageOf([&] { p.CalcPoint(x, y); }), "TPageData.CalcPoint - wrong angle!");
  EXPECT_EQ(MessageOf([&] { p.UnCalcPoint(x, y); }), "TPageData.UnCalcPoint - wrong angle!");
  Extended fx = 1, fy = 2;
  EXPECT_EQ(MessageOf([&] { p.CalcPointF(fx, fy); }), "TPageData.CalcPoint - wrong angle!");
  EXPECT_EQ(MessageOf([&] { p.UnCalcPointF(fx, fy); }), "TPageData.UnCalcPoint - wrong angle!");
  EXPECT_EQ(MessageOf([&] { p.GetDirection(); }), "TPageData.GetDirection - wrong angle!");
  // The failed calls must not leave a half-transformed point behind.
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(MessageOf([&] { p.SetMirror({mVertical}); }), "TPageData.SetMirror - wrong angle!");
  EXPECT_TRUE(p.GetMirror().Empty());
}

// The four values stand for left, top, right and bottom. At 90 degrees the sheet's top edge comes
// to lie on the left, so the page starts with 20.
TEST(PageData, EdgingFollowsTheRotation) {
  const TPageEdging sheet{10, 20, 30, 40};
  EXPECT_EQ(TPageData::CalcPageEdging(0, {}, sheet), (TPageEdging{10, 20, 30, 40}));
  EXPECT_EQ(TPageData::CalcPageEdging(90, {}, sheet), (TPageEdging{20, 30, 40, 10}));
  EXPECT_EQ(TPageData::CalcPageEdging(180, {}, sheet), (TPageEdging{30, 40, 10, 20}));
  EXPECT_EQ(TPageData::CalcPageEdging(270, {}, sheet), (TPageEdging{40, 10, 20, 30}));
  EXPECT_EQ(TPageData::CalcPageEdging(0, {mHorizontal, mVertical}, sheet), (TPageEdging{30, 40, 10, 20}));

  // Four quarter turns give the start.
  TPageEdging e = sheet;
  for (int i = 0; i < 4; ++i) e = TPageData::CalcPageEdging(90, {}, e);
  EXPECT_EQ(e, sheet);

  // Each page side takes the edging of the sheet side whose points CalcPoint
  // moves there.
  for (int32_t r : kRotations) {
    for (TMirrorModes m : kMirrors) {
      TPageData p;
    SetSize(p, 1000, 500);
      p.SetRotation(r);
      p.SetMirror(m);
      const TPageEdging page = TPageData::CalcPageEdging(r, m, sheet);
      // A quarter turn swaps the page's length and width, so the far edges lie at 500 and 1000
      // instead of 1000 and 500.
      const bool turned = r == 90 || r == 270;
      const int32_t l2 = turned ? 500 : 1000;
      const int32_t w2 = turned ? 1000 : 500;
      struct Side {
        int32_t X, Y, Edging;
      };
      // The middle of each side is used because it lands on exactly one page edge; a corner would
      // touch two and make the checks below ambiguous.
      for (Side s : {Side{0, 250, sheet.Left}, Side{500, 0, sheet.Top}, Side{1000, 250, sheet.Right},
                     Side{500, 500, sheet.Bottom}}) {
        int32_t x = s.X, y = s.Y;
        p.CalcPoint(x, y);
        // Stays at -1 if the point reaches no edge, which matches none of the edgings.
        int32_t got = -1;
        if (x == 0) got = page.Left;
        if (y == 0) got = page.Top;
        if (x == l2) got = page.Right;
        if (y == w2) got = page.Bottom;
        EXPECT_EQ(got, s.Edging) << r << "/" << int(m.Bits()) << " side point " << s.X << "," << s.Y;
      }
    }
  }
}

TEST(PageData, CutsAreRecalculatedForThePage) {
  TPageData p;
    SetSize(p, 1000, 500);
  TCuts cuts;
  cuts.Add(-1, 0, 200, 1000, 200);
  cuts.Add(-1, 400, 0, 400, 200);
  p.SetCuts(&cuts);
  EXPECT_EQ(p.GetTrueOrigCuts().Count(), 2);
  // The caller's list is emptied to prove that the page does not refer to it.
  cuts.Clear();
  EXPECT_EQ(p.GetTrueOrigCuts().Count(), 2) << "the page keeps its own copy";

  p.SetRotation(90);
  // Page cuts are the sheet cuts turned: (0,200)-(1000,200) becomes (200,1000)-(200,0),
  // then reversed because the device cuts both ways and (200,0) is nearer the origin.
  ASSERT_EQ(p.GetCuts().Count(), 2);
  bool found = false;
  // Looks for the cut by its coordinates, since its place in the calculated list is not taken for
  // granted. The other cut becomes (0,600)-(200,600) and cannot be mistaken for it.
  for (int i = 0; i < p.GetCuts().Count(); ++i) {
    const TCut* c = p.GetCuts()[i];
    if (c->GetPosX() == 200 && c->GetTarX() == 200) {
      found = true;
      EXPECT_EQ(c->GetPosY(), 0);
      EXPECT_EQ(c->GetTarY(), 1000);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(p.GetTrueOrigCuts()[0]->GetPosX(), 0) << "sheet cuts are never turned";

  // A null list is accepted and empties both the sheet cuts and the page cuts.
  p.SetCuts(nullptr);
  EXPECT_EQ(p.GetCuts().Count(), 0);
  EXPECT_EQ(p.GetTrueOrigCuts().Count(), 0);
}

TEST(PageData, CopyAssignClear) {
  TPageData p;
    SetSize(p);
  p.SetIndex(4);
  p.SetKerf(32);
  p.SetSheetEdgingTop(7);
  p.SetStatus({sPlotted});
  TCuts cuts;
  cuts.Add(-1, 100, 0, 100, 500);
  p.SetCuts(&cuts);
  p.SetRotation(180);
  // Changes the page's own plotter through the returned pointer, which gives the copies below a
  // value to carry over.
  p.GetPlotterInfo()->SetHeadSize(99);

  auto copy = TPageData::Copy(p);
  // A copy has no position yet and starts at -1, whereas Assign leaves the target's index as it
  // was.
  EXPECT_EQ(copy->GetIndex(), -1);
  EXPECT_EQ(copy->GetRotation(), 180);
  EXPECT_EQ(copy->GetKerf(), 32);
  EXPECT_EQ(copy->GetSheetEdgingTop(), 7);
  EXPECT_EQ(copy->GetStatus(), TPageStatuses{sPlotted});
  EXPECT_EQ(copy->GetCuts().Count(), 1);
  EXPECT_NE(copy->GetPlotterInfo(), p.GetPlotterInfo()) << "an independent plotter object";
  EXPECT_EQ(copy->GetPlotterInfo()->GetHeadSize(), 99u);

  TPageData target;
  target.SetIndex(9);
  const auto targetPlotter = target.GetPlotterInfo();
  target.Assign(p);
  EXPECT_EQ(target.GetIndex(), 9);
  EXPECT_EQ(target.GetPlotterInfo(), targetPlotter) << "values go into the target's plotter";
  EXPECT_EQ(targetPlotter->GetHeadSize(), 99u);
  EXPECT_EQ(target.GetRotation(), 180);
  EXPECT_EQ(target.GetSheetLength(), 1000);

  // Clear resets the page's contents but keeps its index and the settings of its plotter.
  target.Clear();
  EXPECT_EQ(target.GetIndex(), 9);
  EXPECT_EQ(target.GetRotation(), 0);
  EXPECT_EQ(target.GetCuts().Count(), 0);
  EXPECT_EQ(target.GetSheetLength(), 0);
  EXPECT_EQ(targetPlotter->GetHeadSize(), 99u);
}
