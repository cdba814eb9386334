#include "uNestingGeometry.h"

#include <algorithm>
#include <cmath>

namespace nesting {

namespace {

bool Usable(double aValue) { return std::isfinite(aValue) && std::fabs(aValue) <= kMaxCoordinate; }

// Appends the cubic from aP0 over aP1, aP2 to aP3 (aP0 excluded) in steps whose chord
// stays within aTolerance of the curve.
void FlattenCubic(const TPointD& aP0, const TPointD& aP1, const TPointD& aP2, const TPointD& aP3, double aTolerance,
                  TRing& aRing) {
  const double ax = aP0.X - 2 * aP1.X + aP2.X, ay = aP0.Y - 2 * aP1.Y + aP2.Y;
  const double bx = aP1.X - 2 * aP2.X + aP3.X, by = aP1.Y - 2 * aP2.Y + aP3.Y;
  const double m = std::max(std::hypot(ax, ay), std::hypot(bx, by));
  const double steps = std::ceil(std::sqrt(0.75 * m / aTolerance));
  const int n = static_cast<int>(std::clamp(steps, 1.0, 1000.0));
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    aRing.push_back({a * aP0.X + b * aP1.X + c * aP2.X + d * aP3.X, a * aP0.Y + b * aP1.Y + c * aP2.Y + d * aP3.Y});
  }
}

void FinishRing(TRing& aRing, std::vector<TRing>& aRings) {
  // A ring that repeats its start at its end is closed already.
  while (aRing.size() > 1 && aRing.front().X == aRing.back().X && aRing.front().Y == aRing.back().Y) aRing.pop_back();
  if (aRing.size() >= 3 && std::fabs(RingArea(aRing)) > 1e-9) aRings.push_back(std::move(aRing));
  aRing.clear();
}

}  // namespace

std::vector<TRing> FlattenPathPoints(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance) {
  std::vector<TRing> rings;
  if (!aPoints || aCount <= 0) return rings;
  const int32_t count = std::min(aCount, kMaxPathPoints);
  const double tolerance = std::isfinite(aTolerance) ? std::clamp(aTolerance, 0.001, 10.0) : 0.1;
  TRing ring;
  TPointD current, start;
  bool open = false;
  for (int32_t i = 0; i < count; ++i) {
    const NestingPathPoint& p = aPoints[i];
    if (p.kind == NestingPointClose) {
      if (open) FinishRing(ring, rings);
      open = false;
      current = start;
      continue;
    }
    if (p.kind < NestingPointMoveTo || p.kind > NestingPointClose) continue;
    if (!Usable(p.x) || !Usable(p.y)) return {};
    const TPointD point{p.x, p.y};
    if (p.kind == NestingPointMoveTo) {
      if (open) FinishRing(ring, rings);
      ring.push_back(point);
      start = current = point;
      open = true;
      continue;
    }
    if (!open) {  // a line or curve without a move starts at the current point
      ring.push_back(current);
      start = current;
      open = true;
    }
    if (p.kind == NestingPointCurveTo && i + 2 < count && aPoints[i + 1].kind == NestingPointCurveTo &&
        aPoints[i + 2].kind == NestingPointCurveTo) {
      const NestingPathPoint& c2 = aPoints[i + 1];
      const NestingPathPoint& end = aPoints[i + 2];
      if (!Usable(c2.x) || !Usable(c2.y) || !Usable(end.x) || !Usable(end.y)) return {};
      const TPointD p2{c2.x, c2.y}, p3{end.x, end.y};
      FlattenCubic(current, point, p2, p3, tolerance, ring);
      current = p3;
      i += 2;
      continue;
    }
    // A line, or a curve point without its two companions, goes straight to the point.
    ring.push_back(point);
    current = point;
  }
  if (open) FinishRing(ring, rings);
  return rings;
}

double RingArea(const TRing& aRing) {
  double sum = 0;
  for (size_t i = 0, n = aRing.size(); i < n; ++i) {
    const TPointD& a = aRing[i];
    const TPointD& b = aRing[(i + 1) % n];
    sum += a.X * b.Y - b.X * a.Y;
  }
  return sum / 2;
}

TPointD Transform(const TPointD& aPoint, const TOrientation& aOrientation) {
  TPointD p = aPoint;
  switch (aOrientation.Rotation) {
    case 90: p = {-aPoint.Y, aPoint.X}; break;
    case 180: p = {-aPoint.X, -aPoint.Y}; break;
    case 270: p = {aPoint.Y, -aPoint.X}; break;
    default: break;
  }
  if (aOrientation.Mirrored) p.Y = -p.Y;
  return p;
}

Path ToPath(const TRing& aRing, const TOrientation& aOrientation) {
  Path path;
  path.reserve(aRing.size());
  for (const TPointD& point : aRing) {
    const TPointD p = Transform(point, aOrientation);
    path.push_back(IntPoint(static_cast<cInt>(std::llround(p.X * kScale)), static_cast<cInt>(std::llround(p.Y * kScale))));
  }
  return path;
}

TBox BoundsOf(const Paths& aPaths) {
  TBox box;
  bool first = true;
  for (const Path& path : aPaths)
    for (const IntPoint& p : path) {
      if (first) {
        box = {p.X, p.Y, p.X, p.Y};
        first = false;
        continue;
      }
      box.Left = std::min(box.Left, p.X);
      box.Top = std::min(box.Top, p.Y);
      box.Right = std::max(box.Right, p.X);
      box.Bottom = std::max(box.Bottom, p.Y);
    }
  return box;
}

Paths GrowOutline(const Path& aOutline, double aDelta) {
  Paths grown;
  ClipperLib::ClipperOffset offset(2.0, 0.25 * kScale / 10);
  offset.AddPath(aOutline, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  offset.Execute(grown, std::max(aDelta, 0.0));
  // Keep the outer rings only: a hole of the outline is not free room for others.
  Paths outer;
  for (Path& p : grown)
    if (ClipperLib::Orientation(p)) outer.push_back(std::move(p));
  return outer;
}

bool Overlap(const Paths& aA, const Paths& aB) {
  // A corner strictly inside the other outline settles it without clipping.
  if (aA.size() == 1 && aB.size() == 1) {
    for (const IntPoint& p : aA[0])
      if (ClipperLib::PointInPolygon(p, aB[0]) == 1) return true;
    for (const IntPoint& p : aB[0])
      if (ClipperLib::PointInPolygon(p, aA[0]) == 1) return true;
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(aA, ClipperLib::ptSubject, true);
  clipper.AddPaths(aB, ClipperLib::ptClip, true);
  Paths common;
  clipper.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const Path& p : common) area += std::fabs(ClipperLib::Area(p));
  // Slivers below a thousandth of a square millimetre come from rounding at touching edges.
  return area > 1e-3 * kScale * kScale;
}

Paths Translate(const Paths& aPaths, cInt aDx, cInt aDy) {
  Paths moved = aPaths;
  for (Path& path : moved)
    for (IntPoint& p : path) {
      p.X += aDx;
      p.Y += aDy;
    }
  return moved;
}

}  // namespace nesting
