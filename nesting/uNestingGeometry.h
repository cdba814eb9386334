// Geometry of the nesting library: outlines given as path points become flattened
// rings, rings become integer polygons for Clipper, turned, mirrored and offset.
//
// Lengths enter in millimetres and are held as integers of kScale units per
// millimetre (micrometres), which keeps offsets and intersections exact enough and far
// inside Clipper's coordinate range.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <vector>

#include "uVmNestingAbi.h"

namespace nesting {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr double kScale = 1000.0;
// Coordinates beyond this many millimetres are refused (an outline that large is an
// input error, and it keeps every product of coordinates far from overflow).
constexpr double kMaxCoordinate = 1.0e7;
// Points read from one call at most.
constexpr int32_t kMaxPathPoints = 1 << 22;

struct TPointD {
  double X = 0;
  double Y = 0;
};
using TRing = std::vector<TPointD>;

// Flattens path points into closed rings (mm): curves are split into straight
// segments no further than aTolerance from the curve, an unclosed last sub-path is
// closed, rings with fewer than three points or no area are dropped. Points that are
// not finite or lie beyond kMaxCoordinate make the whole outline empty.
std::vector<TRing> FlattenPathPoints(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance);

// Signed area of a ring (mm²), positive for counter-clockwise in x-right/y-up terms.
double RingArea(const TRing& aRing);

// A quarter turn and a mirror flag, as the library reports them.
struct TOrientation {
  int Rotation = 0;  // 0, 90, 180 or 270
  bool Mirrored = false;
  bool operator==(const TOrientation&) const = default;
};

// Turns a point about the origin by aOrientation's rotation (90 takes (x, y) to
// (-y, x)), then negates y when mirrored.
TPointD Transform(const TPointD& aPoint, const TOrientation& aOrientation);

// The ring turned and scaled to integer units.
Path ToPath(const TRing& aRing, const TOrientation& aOrientation);

struct TBox {
  cInt Left = 0, Top = 0, Right = 0, Bottom = 0;
  cInt Width() const { return Right - Left; }
  cInt Height() const { return Bottom - Top; }
  bool Overlaps(const TBox& aOther) const {
    return Left < aOther.Right && aOther.Left < Right && Top < aOther.Bottom && aOther.Top < Bottom;
  }
  bool Contains(const TBox& aOther) const {
    return aOther.Left >= Left && aOther.Right <= Right && aOther.Top >= Top && aOther.Bottom <= Bottom;
  }
};

TBox BoundsOf(const Paths& aPaths);

// The outline grown by aDelta units on every side (mitred corners, so rectangles stay
// rectangles) and its holes shrunk by as much: the room the piece takes, kerf and
// surplus included. Outer rings come first and run counter-clockwise in Clipper's
// sense (Orientation true), holes run the other way; a hole that shrinks to nothing
// is gone.
Paths GrowOutline(const Path& aOutline, const Paths& aHoles, double aDelta);

// Whether aPoint lies strictly inside the region of aPaths (inside an outer ring and
// outside its holes; on a boundary does not count).
bool StrictlyInside(const IntPoint& aPoint, const Paths& aPaths);

// Whether two regions (outer rings and holes) overlap with more than a sliver of area
// (touching edges do not count).
bool Overlap(const Paths& aA, const Paths& aB);

// A region with its edges and bounds at hand, for overlap tests of moved copies.
struct TEdge {
  IntPoint From, To;
  TBox Box;
};
struct TRegion {
  Paths Rings;  // outer rings and holes, as GrowOutline gives them
  std::vector<TEdge> Edges;
  TBox Box;
};
TRegion MakeRegion(Paths aRings);

// Whether aA moved by (aAx, aAy) and aB moved by (aBx, aBy) overlap with positive area;
// exact (touching edges and corners do not count).
bool Overlap(const TRegion& aA, cInt aAx, cInt aAy, const TRegion& aB, cInt aBx, cInt aBy);

// Translates every point by (aDx, aDy).
Paths Translate(const Paths& aPaths, cInt aDx, cInt aDy);

}  // namespace nesting
