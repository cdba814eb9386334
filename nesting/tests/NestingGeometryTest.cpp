/*
 * Checks the geometry under the nester with shapes whose answers can be worked out by hand. Path
 * points are flattened into rings, rings are scaled by kScale into integer paths, and those paths
 * are grown and tested for overlap. Table cases cover flattening and turning; the rest build small
 * squares, an L and a frame with an opening. Outlines are drawn in both directions where growing
 * must not depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "uNestingGeometry.h"

namespace nesting {
namespace {

// One-letter kinds let the tables below read as drawing commands; three C points in a row make one
// cubic, two controls and then the end.
constexpr int32_t M = NestingPointMoveTo, L = NestingPointLineTo, C = NestingPointCurveTo, Z = NestingPointClose;

struct FlattenCase {
  const char* Name;
  std::vector<NestingPathPoint> Points;
  size_t Rings;
  double FirstArea;  // |area| of the first ring
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const FlattenCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class FlattenTest : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenTest, RingsAndAreas) {
  const FlattenCase& c = GetParam();
  const auto rings = FlattenPathPoints(c.Points.data(), static_cast<int32_t>(c.Points.size()), 0.1);
  ASSERT_EQ(rings.size(), c.Rings);
  if (c.Rings > 0) {
    // The tolerance is relative, 0.1 for an area of 100, as a flattened curve loses a little area;
    // fabs drops the sign that comes with direction.
    EXPECT_NEAR(std::fabs(RingArea(rings[0])), c.FirstArea, c.FirstArea * 1e-3);
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A quarter circle of radius 100 as one cubic, closed through the centre.
constexpr float kK = 55.22847f;

// The areas are plain arithmetic: start_repeated_at_end and unknown_kind_skipped leave half of a
// 10 by 10 square, 50. open_square_is_closed lacks the close point and must still give 100. A line
// without area, a NaN and a coordinate as far as 1e30 must give no ring at all.
INSTANTIATE_TEST_SUITE_P(
    Outlines, FlattenTest,
    ::testing::Values(
        FlattenCase{"closed_square", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 10}, {Z, 0, 0}}, 1, 100},
        FlattenCase{"open_square_is_closed", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 10}}, 1, 100},
        FlattenCase{"start_repeated_at_end", {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 0}, {Z, 0, 0}}, 1, 50},
        FlattenCase{"two_sub_paths",
                    {{M, 0, 0}, {L, 10, 0}, {L, 10, 10}, {L, 0, 10}, {Z, 0, 0}, {M, 2, 2}, {L, 4, 2}, {L, 4, 4}, {Z, 0, 0}},
                    2,
                    100},
        FlattenCase{"quarter_circle",
                    {{M, 0, 0}, {L, 100, 0}, {C, 100, kK}, {C, kK, 100}, {C, 0, 100}, {Z, 0, 0}},
                    1,
                    M_PI * 100 * 100 / 4},
        FlattenCase{"line_without_area", {{M, 0, 0}, {L, 10, 0}, {Z, 0, 0}}, 0, 0},
        FlattenCase{"close_only", {{Z, 0, 0}, {Z, 0, 0}}, 0, 0},
        FlattenCase{"not_a_number", {{M, 0, 0}, {L, kNaN, 0}, {L, 10, 10}, {Z, 0, 0}}, 0, 0},
        FlattenCase{"far_away", {{M, 0, 0}, {L, 1e30f, 0}, {L, 10, 10}, {Z, 0, 0}}, 0, 0},
        FlattenCase{"unknown_kind_skipped", {{M, 0, 0}, {7, 5, 5}, {L, 10, 0}, {L, 10, 10}, {Z, 0, 0}}, 1, 50}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(FlattenTest, NothingFromNoPoints) {
  EXPECT_TRUE(FlattenPathPoints(nullptr, 5, 0.1).empty());
  const NestingPathPoint p{M, 0, 0};
  EXPECT_TRUE(FlattenPathPoints(&p, -1, 0.1).empty());
}

TEST(FlattenTest, CurveStaysWithinTolerance) {
  const std::vector<NestingPathPoint> points{{M, 0, 0}, {L, 100, 0}, {C, 100, kK}, {C, kK, 100}, {C, 0, 100}, {Z, 0, 0}};
  for (double tolerance : {1.0, 0.1, 0.01}) {
    const auto rings = FlattenPathPoints(points.data(), static_cast<int32_t>(points.size()), tolerance);
    ASSERT_EQ(rings.size(), 1u);
    for (const TPointD& p : rings[0]) {
      // The path starts at the circle's centre, whose distance is 0 and not 100.
      if (p.X == 0 && p.Y == 0) continue;
      // The extra 0.03 is for the cubic itself, which strays up to about 0.027 from a true circle
      // of radius 100.
      EXPECT_LE(std::fabs(std::hypot(p.X, p.Y) - 100), tolerance + 0.03) << p.X << "," << p.Y;
    }
  }
}

struct TransformCase {
  TOrientation Orientation;
  TPointD Expected;  // where (3, 1) goes
};

void PrintTo(const TransformCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Orientation.Rotation << (aCase.Orientation.Mirrored ? " mirrored" : "");
}

class TransformTest : public ::testing::TestWithParam<TransformCase> {};

// The turn comes before the mirror, which negates Y: (3, 1) turned by 90 is (-1, 3) and then
// mirrored (-1, -3). The other order would give (1, 3). As 3 and 1 differ, the eight cases have
// eight different answers.
TEST_P(TransformTest, QuarterTurnsThenMirror) {
  const TPointD p = Transform({3, 1}, GetParam().Orientation);
  EXPECT_DOUBLE_EQ(p.X, GetParam().Expected.X);
  EXPECT_DOUBLE_EQ(p.Y, GetParam().Expected.Y);
}

INSTANTIATE_TEST_SUITE_P(All, TransformTest,
                         ::testing::Values(TransformCase{{0, false}, {3, 1}}, TransformCase{{90, false}, {-1, 3}},
                                           TransformCase{{180, false}, {-3, -1}}, TransformCase{{270, false}, {1, -3}},
                                           TransformCase{{0, true}, {3, -1}}, TransformCase{{90, true}, {-1, -3}},
                                           TransformCase{{180, true}, {-3, 1}}, TransformCase{{270, true}, {1, 3}}));

TEST(GrowOutlineTest, RectangleStaysRectangleAndGrowsOnEverySide) {
  const TRing square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (bool reversed : {false, true}) {
    TRing ring = square;
    if (reversed) std::reverse(ring.begin(), ring.end());
    const Paths grown = GrowOutline(ToPath(ring, {}), {}, 2 * kScale);
    ASSERT_EQ(grown.size(), 1u);
    // Four points mean the grown corners stay sharp; rounding or cutting them would add points.
    EXPECT_EQ(grown[0].size(), 4u);
    const TBox box = BoundsOf(grown);
    EXPECT_EQ(box.Left, -2 * kScale);
    EXPECT_EQ(box.Top, -2 * kScale);
    EXPECT_EQ(box.Right, 12 * kScale);
    EXPECT_EQ(box.Bottom, 12 * kScale);
  }
}

TEST(GrowOutlineTest, NoGrowthKeepsTheOutlineWhateverItsDirection) {
  const TRing l{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};
  for (bool reversed : {false, true}) {
    TRing ring = l;
    if (reversed) std::reverse(ring.begin(), ring.end());
    const Paths same = GrowOutline(ToPath(ring, {}), {}, 0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].size(), 6u);
    // The L is 30 by 10 plus 10 by 10, so 400, and an area takes kScale twice.
    EXPECT_DOUBLE_EQ(std::fabs(ClipperLib::Area(same[0])), 400 * kScale * kScale);
  }
}

TEST(OverlapTest, TouchingIsNoOverlap) {
  const TRing square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Paths a{ToPath(square, {})};
  EXPECT_FALSE(Overlap(a, Translate(a, cInt(10 * kScale), 0)));
  // A strip 0.1 wide is shared here, where a shift by the full 10 shares only an edge.
  EXPECT_TRUE(Overlap(a, Translate(a, cInt(9.9 * kScale), 0)));
  EXPECT_FALSE(Overlap(a, Translate(a, cInt(20 * kScale), cInt(20 * kScale))));
}

// A frame 100 x 100 with an opening 60 x 60 (drawn either way round), grown by 2.
Paths GrownFrame(bool aReversed) {
  TRing outline{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, hole{{20, 20}, {80, 20}, {80, 80}, {20, 80}};
  // Just one ring is turned, so outline and hole run in opposite directions either way and the
  // flag picks which.
  if (aReversed) std::reverse(outline.begin(), outline.end());
  else std::reverse(hole.begin(), hole.end());
  return GrowOutline(ToPath(outline, {}), {ToPath(hole, {})}, 2 * kScale);
}

TEST(GrowOutlineTest, HolesShrinkByAsMuchAsTheOutlineGrows) {
  for (bool reversed : {false, true}) {
    const Paths frame = GrownFrame(reversed);
    ASSERT_EQ(frame.size(), 2u);
    // Clipper's orientation tells the two apart: true for the outline, which comes first, false
    // for the hole.
    EXPECT_TRUE(ClipperLib::Orientation(frame[0]));
    EXPECT_FALSE(ClipperLib::Orientation(frame[1]));
    const TBox outer = BoundsOf({frame[0]}), inner = BoundsOf({frame[1]});
    EXPECT_EQ(outer.Left, -2 * kScale);
    EXPECT_EQ(outer.Right, 102 * kScale);
    EXPECT_EQ(inner.Left, 22 * kScale);
    EXPECT_EQ(inner.Right, 78 * kScale);
    EXPECT_EQ(inner.Bottom, 78 * kScale);
  }
  // A hole narrower than twice the growth closes.
  const TRing outline{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, slot{{50, 10}, {53, 10}, {53, 90}, {50, 90}};
  // The slot is 3 wide and loses 2 from either side, so only the outline is left.
  EXPECT_EQ(GrowOutline(ToPath(outline, {}), {ToPath(slot, {})}, 2 * kScale).size(), 1u);
}

TEST(OverlapTest, APieceInsideAHoleIsClearOfTheFrame) {
  // The grown frame reaches from -2 to 102 around an opening from 22 to 78; the shifts below are
  // chosen around these numbers.
  const Paths frame = GrownFrame(false);
  const Paths square{ToPath(TRing{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {})};
  EXPECT_FALSE(Overlap(Translate(square, cInt(40 * kScale), cInt(40 * kScale)), frame));
  EXPECT_FALSE(Overlap(frame, Translate(square, cInt(22 * kScale), cInt(68 * kScale))));  // touching the hole's edge
  EXPECT_TRUE(Overlap(Translate(square, cInt(21 * kScale), cInt(40 * kScale)), frame));
  EXPECT_TRUE(Overlap(Translate(square, cInt(-5 * kScale), cInt(40 * kScale)), frame));
  // A piece larger than the hole covering it whole, no corner of either strictly inside the other.
  const Paths cover{ToPath(TRing{{0, 0}, {56, 0}, {56, 56}, {0, 56}}, {})};
  EXPECT_FALSE(Overlap(Translate(cover, cInt(22 * kScale), cInt(22 * kScale)), frame));
  const Paths big{ToPath(TRing{{0, 0}, {60, 0}, {60, 60}, {0, 60}}, {})};
  // From 20 to 80 this square reaches 2 into the frame on each side, while the 56 square fits the
  // opening exactly.
  EXPECT_TRUE(Overlap(Translate(big, cInt(20 * kScale), cInt(20 * kScale)), frame));
  EXPECT_TRUE(StrictlyInside(IntPoint(cInt(10 * kScale), cInt(10 * kScale)), frame));
  // The middle of the opening counts as outside, and so does a point right on its edge.
  EXPECT_FALSE(StrictlyInside(IntPoint(cInt(50 * kScale), cInt(50 * kScale)), frame));
  EXPECT_FALSE(StrictlyInside(IntPoint(cInt(22 * kScale), cInt(50 * kScale)), frame));
}

}  // namespace
}  // namespace nesting
