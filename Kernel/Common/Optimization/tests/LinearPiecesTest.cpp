// Bar pieces and candidates: end measurements per orientation, cut counts, layout
// penalties and the candidate's running figures.
#include <gtest/gtest.h>

#include "LinearFixture.h"
#include "uNotifyEvent.h"
#include "uQvLinearCandidate.h"

namespace qv {
namespace {

using testing::TBar;

// One way to lay a piece on the bar: turned, mirrored, both or neither.
struct TOrientationCase {
  bool Rotated, Mirrored;
};
const TOrientationCase kOrientations[] = {{false, false}, {true, false}, {false, true}, {true, true}};

TEST(LinearPiece, SquareEndsLookTheSameInEveryOrientation) {
  // A square end has no slant, so both device settings must give the same figures.
  for (const bool slantDevice : {true, false}) {
    TBar bar(10000, 100, 30);
    bar.Device->SetCanCutSlants(slantDevice);
    bar.Device->SetMinCutWidth(7);
    bar.Piece(4000);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    const TQvLinearPiece& p = algorithm.MyPieces()[0];
    EXPECT_EQ(p.InnerLength(), 4000);
    // The field is length times bar width, 4000 x 100, with nothing taken off for slants.
    EXPECT_EQ(p.Field(), 4000.0L * 100);
    for (const auto& o : kOrientations) {
      const TQvLinearEffectiveMetrics m = p.CalcEffectiveMetrics(o.Rotated, o.Mirrored);
      SCOPED_TRACE(::testing::Message() << "slants " << slantDevice << " turned " << o.Rotated << " mirrored "
                                        << o.Mirrored);
      EXPECT_EQ(m.LeftAngle, 0);
      EXPECT_EQ(m.RightAngle, 0);
      EXPECT_EQ(m.LeftSlantShift, 0);
      EXPECT_EQ(m.RightSlantShift, 0);
      // Shifts are signed along the bar and point away from the piece, so a square left end counts
      // its kerf and minimum space negative and a square right end positive.
      EXPECT_EQ(m.LeftKerfShift, -30);
      EXPECT_EQ(m.RightKerfShift, 30);
      EXPECT_EQ(m.LeftMinSpaceShift, -7);
      EXPECT_EQ(m.RightMinSpaceShift, 7);
    }
  }
}

TEST(LinearPiece, ShapeIgnoredWhenTheDeviceCannotCutSlants) {
  TBar bar(10000, 100, 30);
  // With slants switched off, the +30 and -45 degree ends below must measure as square: the inner
  // length stays at the full 4000 and the kerf stays 30 instead of growing by 1 / cos.
  bar.Device->SetCanCutSlants(false);
  bar.Piece(4000, 1, 30, -45);
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
  const TQvLinearPiece& p = algorithm.MyPieces()[0];
  EXPECT_EQ(p.LeftSlantShift(), 0);
  EXPECT_EQ(p.InnerLength(), 4000);
  const TQvLinearEffectiveMetrics m = p.CalcEffectiveMetrics(true, true);
  EXPECT_EQ(m.LeftAngle, 0);
  EXPECT_EQ(m.LeftKerfShift, -30);
  EXPECT_EQ(m.RightKerfShift, 30);
}

// A +30 degree left end and a square right end on a bar 100 wide, kerf 30.
TEST(LinearPiece, SlantedEndPerOrientation) {
  TBar bar(10000, 100, 30);
  bar.Device->SetMinCutWidth(10);
  bar.Piece(1000, 1, 30, 0);
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
  const TQvLinearPiece& p = algorithm.MyPieces()[0];
  EXPECT_EQ(p.LeftSlantShift(), 57);  // tan 30 x 100 = 57.7, kept toward the square end
  EXPECT_EQ(p.LeftKerfShift(), 35);   // 30 / cos 30 = 34.6
  // The minimum space grows with the slant as the kerf does: 10 / cos 30 = 11.5, rounded up to 12.
  EXPECT_EQ(p.LeftMinSpaceShift(), 12);
  EXPECT_EQ(p.RightSlantShift(), 0);
  EXPECT_EQ(p.RightKerfShift(), 30);
  EXPECT_EQ(p.InnerLength(), 1000 - 57);
  // The slanted end takes a triangle off the rectangle: 100000 - 0.57735 x 100 x 100 / 2 =
  // 97113.25. The exact tangent is used here, not the whole-number shift of 57.
  EXPECT_NEAR(static_cast<double>(p.Field()), 1000.0 * 100 - std::tan(testing::Degrees(30)) * 100 * 100 / 2, 1e-6);

  const Extended a = testing::Degrees(30);
  struct TCase {
    bool Rotated, Mirrored;
    Extended LeftAngle, RightAngle;
    int32_t LS, RS, LK, RK, LM, RM;
  };
  // Turning moves the slanted end to the other side and flips its sign; mirroring flips the sign
  // but keeps the side, so doing both gives the right end +a again. The kerf and minimum space of
  // the slanted end take the sign of its angle (35 or -35), while those of the square end follow
  // its side: -30 on the left, 30 on the right.
  const TCase cases[] = {
      {false, false, a, 0, 57, 0, 35, 30, 12, 10},
      {true, false, 0, -a, 0, -57, -30, -35, -10, -12},
      {false, true, -a, 0, -57, 0, -35, 30, -12, 10},
      {true, true, 0, a, 0, 57, -30, 35, -10, 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "turned " << c.Rotated << " mirrored " << c.Mirrored);
    const TQvLinearEffectiveMetrics m = p.CalcEffectiveMetrics(c.Rotated, c.Mirrored);
    EXPECT_EQ(m.LeftAngle, c.LeftAngle);
    EXPECT_EQ(m.RightAngle, c.RightAngle);
    EXPECT_EQ(m.LeftSlantShift, c.LS);
    EXPECT_EQ(m.RightSlantShift, c.RS);
    EXPECT_EQ(m.LeftKerfShift, c.LK);
    EXPECT_EQ(m.RightKerfShift, c.RK);
    EXPECT_EQ(m.LeftMinSpaceShift, c.LM);
    EXPECT_EQ(m.RightMinSpaceShift, c.RM);
  }
}

// A shape of some other kind than a slant shape.
class TOtherShape final : public IPieceShape {
 public:
  TShapeType GetShapeType() const override { return stRectangle; }
  void SetShapeType(TShapeType) override {}
  std::string SaveToString(TLengthUnits, TAngleUnits) const override { return "{}"; }
  bool LoadFromString(const std::string&, TLengthUnits, TAngleUnits) override { return false; }
  bool IsSame(const std::shared_ptr<IPieceShape>&) const override { return false; }
  std::shared_ptr<INotifyEvent> OnChange() const override { return theOnChange; }

 private:
  // Created once per shape, so repeated calls of OnChange hand out the same event.
  std::shared_ptr<INotifyEvent> theOnChange = TNotifyEventMulticast::Create();
};

TEST(LinearPiece, ShapeOfAnotherKindIsRefused) {
  TBar bar(10000, 100, 30);
  IFormatPtr f = bar.Piece(1000);
  f->SetShape(std::make_shared<TOtherShape>());
  // Built straight from the list without Configure, so the refusal has to come from the piece's
  // own calculation.
  TQvLinearPiece piece(bar.Pieces[0]);
  try {
    piece.CalcEffectiveMetrics(false, false);
    FAIL() << "no exception";
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), "Unknown shape type!");
  }
  TQvLinearCandidate candidate(TQvLinearPieces(), 10000, 0, 0, 0, 0);
  EXPECT_THROW(candidate.Add(piece, 0, false, false), vm::Exception);
  // A refused Add must leave the candidate as it was, with neither a piece nor a cut counted.
  EXPECT_EQ(candidate.Count(), 0);
  EXPECT_EQ(candidate.CutCount(), 0);
  TQvLinearAlgorithm algorithm(nullptr);
  // Configure refuses the same shape too, but with a cast error instead of the message above.
  EXPECT_THROW(algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces), EIntfCastError);
}

// A piece whose ends give no outline (at a right angle or beyond, no number, or two
// cuts that meet within the width) is left; the other pieces are laid out.
TEST(LinearPiece, EndsThatGiveNoOutlineLeaveThePieceOut) {
  // Pi / 2 has no exact floating value, so the tangent of this angle is huge but finite, and the
  // case cannot be recognised by an infinite result.
  const Extended halfPi = 3.14159265358979323846264338327950288L / 2;
  struct TCase {
    Extended Left, Right;
    uint32_t Width;
  };
  // Angles are in radians: 2 lies past the right angle, where the tangent turns negative. At 87
  // degrees one end shifts by 19.08 x 680 = 12975, far beyond the length of 1000. At 45 degrees
  // both ends shorten the same edge by 600, so the cuts meet halfway, 500 into the width. The
  // 89.9999999 degree shift is also beyond 32 bits, yet that piece is left out without an
  // exception.
  const TCase cases[] = {{halfPi, 0, 100},
                         {0, -halfPi, 100},
                         {2, 0, 100},
                         {std::numeric_limits<Extended>::quiet_NaN(), 0, 100},
                         {testing::Degrees(89.9999999L), 0, 4000000},
                         {testing::Degrees(87), 0, 680},
                         {testing::Degrees(45), testing::Degrees(45), 600},
                         {testing::Degrees(-60), testing::Degrees(60), 577}};
  for (const TCase& c : cases) {
    TBar bar(10000, c.Width, 30);
    IFormatPtr f = bar.Piece(1000);
    f->SetShape(TSlantShape::Create(c.Left, c.Right));
    // A square piece beside the bad one shows that Configure goes on after leaving a piece out.
    bar.Piece(2000);
    TQvLinearAlgorithm algorithm(nullptr);
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    ASSERT_EQ(algorithm.MyPieces().Count(), 1) << static_cast<double>(c.Left) << " " << static_cast<double>(c.Right);
    EXPECT_EQ(algorithm.MyPieces()[0].CuttingLength(), 2000);
  }
}

// A measurement beyond 32 bits of a piece that has an outline is refused.
TEST(LinearPiece, HugeShiftsAreRefused) {
  TBar bar(10000, 1000000, 30);
  IFormatPtr f = bar.Piece(4000000000u);
  // The shift is 3000 x 1000000 = 3e9: shorter than the piece's 4e9, so an outline exists, but
  // above the 32-bit limit of 2147483647. It must raise an exception, not wrap round or drop the
  // piece.
  f->SetShape(TSlantShape::Create(std::atan(3000.0L), 0));
  TQvLinearAlgorithm algorithm(nullptr);
  try {
    algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
    ADD_FAILURE() << "accepted";
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), "Unknown shape type!");
  }
}

TEST(LinearPieces, CopyAndAssignKeepOrderAndMeasurements) {
  TBar bar(10000, 100, 30);
  bar.Piece(1000, 1, 30, 0);
  bar.Piece(2000);
  TQvLinearAlgorithm algorithm(nullptr);
  algorithm.Configure(bar.Sheet, bar.Profile, bar.Pieces);
  const auto copy = TQvLinearPieces::Copy(algorithm.MyPieces());
  ASSERT_EQ(copy->Count(), 2);
  // Configure puts the 2000 piece ahead of the 1000 piece added before it, and the copy must keep
  // that order.
  EXPECT_EQ((*copy)[0].CuttingLength(), 2000);
  EXPECT_EQ((*copy)[1].LeftSlantShift(), 57);
  // Equal addresses: the copy has its own list and measurements but refers to the same underlying
  // piece.
  EXPECT_EQ(&(*copy)[1].Piece(), &algorithm.MyPieces()[1].Piece());
  TQvLinearPieces other;
  // The list starts with a piece of its own, so a count of 2 after Assign, not 3, shows that the
  // old content is replaced.
  other.Add(std::make_unique<TQvLinearPiece>(bar.Pieces[0]));
  other.Assign(*copy);
  EXPECT_EQ(other.Count(), 2);
  EXPECT_THROW(other[2], EListError);
}

TEST(LinearCandidate, CutsPenaltiesAndWaste) {
  TBar bar(10000, 100, 30);
  bar.Piece(3000);
  bar.Piece(4000);
  bar.Piece(1000, 1, 30, 0);
  TQvLinearPieces pieces;
  // The list is filled and measured by hand instead of by Configure, so the pieces stay in the
  // order added and the indexes below hold.
  for (int32_t i = 0; i < bar.Pieces.Count(); ++i) pieces.Add(std::make_unique<TQvLinearPiece>(bar.Pieces[i]));
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    TQvLinearMeasurements m;
    m.InnerLength = static_cast<int32_t>(pieces[i].CuttingLength());
    m.Field = static_cast<Extended>(pieces[i].CuttingLength()) * 100;
    m.LeftKerfShift = -30;
    m.RightKerfShift = 30;
    if (i == 2) {
      // An even shift, so that its half, 29, is a whole number in the waste checks below.
      m.LeftSlantShift = 58;
      m.LeftKerfShift = 35;
    }
    pieces[i].SetMeasurements(m);
  }

  // The first square piece: one cut, no penalty.
  TQvLinearCandidate c(pieces, 10000, 0, 0, 0, 0);
  EXPECT_EQ(c.AvailablePieces(), (std::vector<int32_t>{0, 1, 2}));
  c.Add(pieces[0], 0, false, false);
  EXPECT_EQ(c.CutCount(), 1);
  EXPECT_EQ(c.LayoutPenalty(), 0);
  EXPECT_EQ(c.WasteField(), 0);
  EXPECT_EQ(c.UsedField(), 300000);
  // A longer piece of another format after it: two cuts, penalty 1 + 2.
  c.SetUsedLength(3000);
  c.SetKerfShift(30);
  // The waste it would leave is known before it is added, and asking changes nothing.
  EXPECT_EQ(c.WasteFieldAfter(pieces[1], 3030, false, false), 3030.0L * 100 - 300000);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.WasteField(), 0);
  c.Add(pieces[1], 3030, false, false);
  EXPECT_EQ(c.CutCount(), 2);
  EXPECT_EQ(c.LayoutPenalty(), 3);
  EXPECT_EQ(c.WasteField(), 3030.0L * 100 - 300000);
  // Two cuts and a layout penalty of 3 give 100 x 8 = 800, and the waste of 3000 brings the total
  // to 3800.
  EXPECT_EQ(c.Penalty(), 100 * (2 + 2 * 3) + 3000.0L);
  EXPECT_EQ(c.UsedWeight(), 2);

  // A slanted first piece needs two cuts.
  TQvLinearCandidate s(pieces, 10000, 0, 0, 0, 0);
  // Its waste in each orientation: the left end is the slanted one, square once turned,
  // slanted the other way once mirrored.
  EXPECT_EQ(s.WasteFieldAfter(pieces[2], 0, false, false), -29.0L * 100);
  EXPECT_EQ(s.WasteFieldAfter(pieces[2], 0, true, false), 0);
  EXPECT_EQ(s.WasteFieldAfter(pieces[2], 0, false, true), 29.0L * 100);
  s.Add(pieces[2], 0, false, false);
  EXPECT_EQ(s.CutCount(), 2);
  EXPECT_EQ(s.WasteField(), -29.0L * 100);  // left of the middle of the slanted end

  // A copy is deep; Clear keeps the end limit and leaves nothing available.
  TQvLinearCandidate copy = TQvLinearCandidate::Copy(c);
  EXPECT_TRUE(copy.RemoveAvailable(1));
  // Taking out an index that is already gone reports false and is no error.
  EXPECT_FALSE(copy.RemoveAvailable(1));
  // The original still has its three available pieces, so the copy does not share that list.
  EXPECT_EQ(c.AvailablePieces().size(), 3u);
  copy.Clear();
  EXPECT_EQ(copy.MaxLength(), 10000);
  EXPECT_TRUE(copy.AvailablePieces().empty());
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.CutCount(), 0);
  EXPECT_EQ(c.Count(), 2);
  // Clearing the copy must leave the positions in the original untouched as well.
  EXPECT_EQ(c.GetPiece(1).thePosX, 3030);
  // Valid indexes run from 0 to Count - 1; with two pieces, both 2 and -1 are refused.
  EXPECT_THROW(c.GetPiece(2), EListError);
  EXPECT_THROW(c.GetPiece(-1), EListError);
}

}  // namespace
}  // namespace qv
