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

Paths GrowOutline(const Path& aOutline, const Paths& aHoles, double aDelta) {
  Paths rings;
  rings.push_back(aOutline);
  if (!ClipperLib::Orientation(rings.back())) ClipperLib::ReversePath(rings.back());
  for (const Path& hole : aHoles) {
    rings.push_back(hole);
    if (ClipperLib::Orientation(rings.back())) ClipperLib::ReversePath(rings.back());
  }
  // Holes must lie inside the outline and clear of each other for the offset to read
  // them as holes; a union first settles outlines drawn any other way.
  Paths region;
  ClipperLib::Clipper tidy;
  tidy.AddPath(rings.front(), ClipperLib::ptSubject, true);
  if (rings.size() > 1) tidy.AddPaths(Paths(rings.begin() + 1, rings.end()), ClipperLib::ptClip, true);
  tidy.Execute(ClipperLib::ctDifference, region, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  Paths grown;
  ClipperLib::ClipperOffset offset(2.0, 0.25 * kScale / 10);
  offset.AddPaths(region, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  offset.Execute(grown, std::max(aDelta, 0.0));
  std::stable_partition(grown.begin(), grown.end(), [](const Path& p) { return ClipperLib::Orientation(p); });
  return grown;
}

bool StrictlyInside(const IntPoint& aPoint, const Paths& aPaths) {
  int winding = 0;
  for (const Path& ring : aPaths) {
    const int in = ClipperLib::PointInPolygon(aPoint, ring);
    if (in < 0) return false;  // on a boundary
    if (in > 0) winding += ClipperLib::Orientation(ring) ? 1 : -1;
  }
  return winding > 0;
}

namespace {

using TWide = __int128;

// Sign of the turn from a over b to c: 1 left, -1 right, 0 in line.
int Turn(const IntPoint& aA, const IntPoint& aB, const IntPoint& aC) {
  const TWide cross = TWide(aB.X - aA.X) * TWide(aC.Y - aA.Y) - TWide(aB.Y - aA.Y) * TWide(aC.X - aA.X);
  return (cross > 0) - (cross < 0);
}

}  // namespace

bool Overlap(const Paths& aA, const Paths& aB) { return Overlap(MakeRegion(aA), 0, 0, MakeRegion(aB), 0, 0); }

TRegion MakeRegion(Paths aRings) {
  TRegion region;
  region.Rings = std::move(aRings);
  region.Box = BoundsOf(region.Rings);
  for (const Path& ring : region.Rings)
    for (size_t i = 0, n = ring.size(); i < n; ++i) {
      const IntPoint& a = ring[i];
      const IntPoint& b = ring[i + 1 == n ? 0 : i + 1];
      region.Edges.push_back({a, b, {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)}});
    }
  return region;
}

namespace {

// Where the point aQ (in doubled units, in aRegion's own frame) lies: 1 inside, 0
// outside, -1 on an edge. Outer rings and holes run opposite ways, so a non-zero
// winding number is inside.
int Locate(const TRegion& aRegion, const IntPoint& aQ) {
  int winding = 0;
  for (const TEdge& e : aRegion.Edges) {
    if (2 * e.Box.Top > aQ.Y || 2 * e.Box.Bottom < aQ.Y) continue;
    const IntPoint a(2 * e.From.X, 2 * e.From.Y), b(2 * e.To.X, 2 * e.To.Y);
    const int side = Turn(a, b, aQ);
    if (side == 0 && 2 * e.Box.Left <= aQ.X && aQ.X <= 2 * e.Box.Right) return -1;
    if (a.Y <= aQ.Y) {
      if (b.Y > aQ.Y && side > 0) ++winding;
    } else if (b.Y <= aQ.Y && side < 0) {
      --winding;
    }
  }
  return winding != 0 ? 1 : 0;
}

struct TMovedEdge {
  IntPoint From, To;
  TBox Box;
  bool Touched = false;
};

void MovedEdgesIn(const TRegion& aRegion, cInt aDx, cInt aDy, const TBox& aWindow, std::vector<TMovedEdge>& aEdges) {
  aEdges.clear();
  for (const TEdge& e : aRegion.Edges) {
    const TBox box{e.Box.Left + aDx, e.Box.Top + aDy, e.Box.Right + aDx, e.Box.Bottom + aDy};
    if (box.Right < aWindow.Left || box.Left > aWindow.Right || box.Bottom < aWindow.Top || box.Top > aWindow.Bottom)
      continue;
    aEdges.push_back({IntPoint(e.From.X + aDx, e.From.Y + aDy), IntPoint(e.To.X + aDx, e.To.Y + aDy), box});
  }
}

// Whether a piece of a touched edge of one region lies strictly inside the other
// (aOther, moved by aDx, aDy): the edge is cut at the other's corners on it, and the
// middle of every part is located.
bool PartInside(const TMovedEdge& aEdge, const std::vector<TMovedEdge>& aOtherEdges, const TRegion& aOther, cInt aDx,
                cInt aDy) {
  const bool alongX = std::abs(aEdge.To.X - aEdge.From.X) >= std::abs(aEdge.To.Y - aEdge.From.Y);
  auto along = [&](const IntPoint& p) { return alongX ? p.X : p.Y; };
  thread_local std::vector<IntPoint> cuts;
  cuts.clear();
  cuts.push_back(aEdge.From);
  cuts.push_back(aEdge.To);
  for (const TMovedEdge& f : aOtherEdges)
    for (const IntPoint& p : {f.From, f.To})
      if (p.X >= aEdge.Box.Left && p.X <= aEdge.Box.Right && p.Y >= aEdge.Box.Top && p.Y <= aEdge.Box.Bottom &&
          Turn(aEdge.From, aEdge.To, p) == 0)
        cuts.push_back(p);
  const bool forward = along(aEdge.To) >= along(aEdge.From);
  std::sort(cuts.begin(), cuts.end(),
            [&](const IntPoint& a, const IntPoint& b) { return forward ? along(a) < along(b) : along(a) > along(b); });
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i] == cuts[i + 1]) continue;
    // The middle in doubled units, in the other region's own frame.
    const IntPoint middle(cuts[i].X + cuts[i + 1].X - 2 * aDx, cuts[i].Y + cuts[i + 1].Y - 2 * aDy);
    if (Locate(aOther, middle) == 1) return true;
  }
  return false;
}

}  // namespace

bool Overlap(const TRegion& aA, cInt aAx, cInt aAy, const TRegion& aB, cInt aBx, cInt aBy) {
  const TBox window{std::max(aA.Box.Left + aAx, aB.Box.Left + aBx), std::max(aA.Box.Top + aAy, aB.Box.Top + aBy),
                    std::min(aA.Box.Right + aAx, aB.Box.Right + aBx),
                    std::min(aA.Box.Bottom + aAy, aB.Box.Bottom + aBy)};
  if (window.Left >= window.Right || window.Top >= window.Bottom) return false;
  thread_local std::vector<TMovedEdge> edgesA, edgesB;
  MovedEdgesIn(aA, aAx, aAy, window, edgesA);
  MovedEdgesIn(aB, aBx, aBy, window, edgesB);
  bool touching = false;
  for (TMovedEdge& e : edgesA)
    for (TMovedEdge& f : edgesB) {
      if (e.Box.Right < f.Box.Left || f.Box.Right < e.Box.Left || e.Box.Bottom < f.Box.Top || f.Box.Bottom < e.Box.Top)
        continue;
      const int t1 = Turn(e.From, e.To, f.From), t2 = Turn(e.From, e.To, f.To);
      if (t1 != 0 && t1 == t2) continue;
      const int t3 = Turn(f.From, f.To, e.From), t4 = Turn(f.From, f.To, e.To);
      if (t3 != 0 && t3 == t4) continue;
      // Two boundaries crossing properly leave both regions on the crossing's far sides.
      if (t1 != 0 && t2 != 0 && t3 != 0 && t4 != 0) return true;
      // Edges along each other with both regions on the same side overlap.
      if (t1 == 0 && t2 == 0) {
        const TWide dot = TWide(e.To.X - e.From.X) * TWide(f.To.X - f.From.X) +
                          TWide(e.To.Y - e.From.Y) * TWide(f.To.Y - f.From.Y);
        const bool alongX = e.Box.Width() >= e.Box.Height();
        const cInt shared = alongX ? std::min(e.Box.Right, f.Box.Right) - std::max(e.Box.Left, f.Box.Left)
                                   : std::min(e.Box.Bottom, f.Box.Bottom) - std::max(e.Box.Top, f.Box.Top);
        if (dot > 0 && shared > 0) return true;
      }
      e.Touched = f.Touched = true;
      touching = true;
    }
  if (touching) {
    for (const TMovedEdge& e : edgesA)
      if (e.Touched && PartInside(e, edgesB, aB, aBx, aBy)) return true;
    for (const TMovedEdge& f : edgesB)
      if (f.Touched && PartInside(f, edgesA, aA, aAx, aAy)) return true;
  }
  // Rings that meet nothing lie wholly inside or outside the other region.
  for (const Path& ring : aA.Rings)
    if (!ring.empty() &&
        Locate(aB, IntPoint(2 * (ring.front().X + aAx - aBx), 2 * (ring.front().Y + aAy - aBy))) == 1)
      return true;
  for (const Path& ring : aB.Rings)
    if (!ring.empty() &&
        Locate(aA, IntPoint(2 * (ring.front().X + aBx - aAx), 2 * (ring.front().Y + aBy - aAy))) == 1)
      return true;
  return false;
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
