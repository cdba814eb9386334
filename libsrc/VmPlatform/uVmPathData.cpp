/*
 * Turns SVG path text into move, line, cubic and close elements and measures the outline they
 * describe. SetData lets TPathParser read the text and TBuilder store the result; the builder
 * rewrites quadratic curves and arcs as cubics, so the later steps need to know only four kinds of
 * element. FlattenToPolygon replaces the cubics by points and separates sub-paths with an infinite
 * marker point, and GetBounds and Area work on that polygon.
 */
#include "uVmPathData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vm {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads one token at a time, thePos being the next unread character. Separators are skipped but
// not required: "10-5" gives 10 and then -5.
class TPathParser {
 public:
  explicit TPathParser(std::string_view aText) : theText(aText) {}

  void SkipSeparators() {
    while (thePos < theText.size() &&
           (theText[thePos] == ' ' || theText[thePos] == ',' || theText[thePos] == '\t' ||
            theText[thePos] == '\n' || theText[thePos] == '\r' || theText[thePos] == '\f'))
      ++thePos;
  }
  bool AtEnd() {
    SkipSeparators();
    return thePos >= theText.size();
  }
  bool NextIsNumber() {
    SkipSeparators();
    if (thePos >= theText.size()) return false;
    const char c = theText[thePos];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  char Peek() const { return theText[thePos]; }
  // Must not be called at the end of the text; SetData asks AtEnd first.
  char TakeCommand() { return theText[thePos++]; }

  // Finds the extent of the number first and then has from_chars convert exactly that range. In
  // "1.5.5" the scan stops at the second point, gives 1.5 and leaves .5 for the next call. thePos
  // moves only on success, so an error names the place where the number starts.
  double Number() {
    SkipSeparators();
    const size_t start = thePos;
    size_t p = thePos;
    if (p < theText.size() && (theText[p] == '-' || theText[p] == '+')) ++p;
    bool digits = false;
    while (p < theText.size() && std::isdigit(static_cast<unsigned char>(theText[p]))) ++p, digits = true;
    if (p < theText.size() && theText[p] == '.') {
      ++p;
      while (p < theText.size() && std::isdigit(static_cast<unsigned char>(theText[p]))) ++p, digits = true;
    }
    if (!digits) Fail("number expected");
    // An e belongs to the number only when digits follow; otherwise it stays unread.
    if (p < theText.size() && (theText[p] == 'e' || theText[p] == 'E')) {
      size_t q = p + 1;
      if (q < theText.size() && (theText[q] == '-' || theText[q] == '+')) ++q;
      if (q < theText.size() && std::isdigit(static_cast<unsigned char>(theText[q]))) {
        while (q < theText.size() && std::isdigit(static_cast<unsigned char>(theText[q]))) ++q;
        p = q;
      }
    }
    size_t from = start;
    // from_chars does not accept a leading plus.
    if (theText[from] == '+') ++from;
    double value = 0;
    auto [end, ec] = std::from_chars(theText.data() + from, theText.data() + p, value);
    // A value too large for a double, such as 1e999, is refused here.
    if (ec != std::errc() || end != theText.data() + p || !std::isfinite(value)) Fail("bad number");
    thePos = p;
    return value;
  }

  // Takes a single character, because flags may stand without separators: "0110" is read as the
  // flags 0 and 1, and 10 is left as the next coordinate.
  bool Flag() {
    SkipSeparators();
    if (thePos < theText.size() && (theText[thePos] == '0' || theText[thePos] == '1')) return theText[thePos++] == '1';
    Fail("arc flag expected");
  }

  [[noreturn]] void Fail(const char* aWhat) const {
    throw EPathDataError(std::string("Invalid path data: ") + aWhat + " at position " + std::to_string(thePos));
  }

 private:
  std::string_view theText;
  size_t thePos = 0;
};

// Appends elements and keeps the pen state on which the next command depends. A curve is stored as
// three CurveTo elements in a row, and FlattenToPolygon relies on that grouping.
class TBuilder {
 public:
  explicit TBuilder(std::vector<TPathData::TElement>& aOut) : theOut(aOut) {}

  void MoveTo(TPathPoint p) {
    Add(TPathData::TKind::MoveTo, p);
    theStart = theCurrent = theLastControl = p;
  }
  void LineTo(TPathPoint p) {
    EnsureStarted();
    Add(TPathData::TKind::LineTo, p);
    theCurrent = theLastControl = p;
  }
  void CurveTo(TPathPoint c1, TPathPoint c2, TPathPoint p) {
    EnsureStarted();
    Add(TPathData::TKind::CurveTo, c1);
    Add(TPathData::TKind::CurveTo, c2);
    Add(TPathData::TKind::CurveTo, p);
    theCurrent = p;
    theLastControl = c2;
  }
  // Raises the quadratic to an equal cubic, whose control points lie two thirds of the way from
  // each end to q. From (0,0) over q (3,3) to (6,0) they are (2,2) and (4,2).
  void QuadTo(TPathPoint q, TPathPoint p) {
    const TPathPoint c0 = theCurrent;
    CurveTo({c0.X + 2.0 / 3.0 * (q.X - c0.X), c0.Y + 2.0 / 3.0 * (q.Y - c0.Y)},
            {p.X + 2.0 / 3.0 * (q.X - p.X), p.Y + 2.0 / 3.0 * (q.Y - p.Y)}, p);
    theLastQuad = q;
  }
  // The element carries the start of the sub-path, which FlattenToPolygon emits as the closing
  // point. A Z at the very beginning or directly after another adds nothing.
  void Close() {
    if (theOut.empty() || theOut.back().Kind == TPathData::TKind::Close) return;
    Add(TPathData::TKind::Close, theStart);
    theCurrent = theLastControl = theStart;
  }
  // An elliptical arc as in SVG, turned into cubic curves of at most a quarter turn.
  void ArcTo(double rx, double ry, double angleDeg, bool large, bool sweep, TPathPoint p) {
    const TPathPoint p0 = theCurrent;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if ((p0.X == p.X && p0.Y == p.Y)) return;
    if (rx == 0 || ry == 0) {
      LineTo(p);
      return;
    }
    const double phi = angleDeg * kPi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, turned into the axes of the ellipse below, so that the centre can be found
    // without the rotation.
    const double dx = (p0.X - p.X) / 2, dy = (p0.Y - p.Y) / 2;
    const double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // The radii are too small to reach both ends, so they grow until the ellipse just does. With
    // both radii 1 and ends 4 apart, lambda is 4 and the radii become 2.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses pass through both ends, and the flags choose between their centres. From (1,0)
    // to (0,1) with radii 1, num and den are both 0.5 and coef is 1: differing flags give the
    // centre (0,0), equal flags give -1 and the centre (1,1).
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const double cx = cs * cxp - sn * cyp + (p0.X + p.X) / 2, cy = sn * cxp + cs * cyp + (p0.Y + p.Y) / 2;
    // Signed angle from u to v, between minus and plus half a turn.
    auto angle = [](double ux, double uy, double vx, double vy) {
      return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
    double dt = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // The sign of dt must follow the sweep flag. A quarter turn of +90 degrees without sweep
    // becomes -270 degrees, the long way round.
    if (!sweep && dt > 0) dt -= 2 * kPi;
    if (sweep && dt < 0) dt += 2 * kPi;
    // The small amount taken off keeps rounding from adding a piece: a half turn gives 2 and not
    // 3.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (kPi / 2) - 1e-9)));
    // k scales the tangents at both ends of a piece so that the cubic follows the ellipse; for a
    // quarter turn it is about 0.5523.
    const double step = dt / segments, k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) {
      return TPathPoint{cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn,
                        cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs};
    };
    auto deriv = [&](double t) {
      return TPathPoint{-rx * std::sin(t) * cs - ry * std::cos(t) * sn, -rx * std::sin(t) * sn + ry * std::cos(t) * cs};
    };
    double t = t1;
    for (int i = 0; i < segments; ++i) {
      const TPathPoint a = at(t), b = at(t + step), da = deriv(t), db = deriv(t + step);
      // The last piece ends exactly on p, so rounding in the angles does not shift the commands
      // that follow.
      const TPathPoint end = (i == segments - 1) ? p : b;
      CurveTo({a.X + k * da.X, a.Y + k * da.Y}, {b.X - k * db.X, b.Y - k * db.Y}, end);
      t += step;
    }
  }

  TPathPoint Current() const { return theCurrent; }
  TPathPoint LastControl() const { return theLastControl; }
  TPathPoint LastQuad() const { return theLastQuad; }
  void SetLastQuad(TPathPoint q) { theLastQuad = q; }

 private:
  void Add(TPathData::TKind k, TPathPoint p) { theOut.push_back({k, p}); }
  // A drawing command after Z (or first of all) starts at the current point.
  void EnsureStarted() {
    // After "M 1 1 L 5 1 Z", a further "L 3 3" first gets a MoveTo to (1,1), so each sub-path in
    // the output begins with a MoveTo.
    if (theOut.empty() || theOut.back().Kind == TPathData::TKind::Close) Add(TPathData::TKind::MoveTo, theCurrent);
  }

  std::vector<TPathData::TElement>& theOut;
  // theStart is where Z returns to; theLastControl and theLastQuad are the points that S and T
  // reflect.
  TPathPoint theStart, theCurrent, theLastControl, theLastQuad;
};

// Appends the points of the curve without p0, which the caller has already emitted. The number of
// steps follows from the largest second difference d of the control points: with d = 12 and a
// flatness of 0.25, the root of 36 gives 6 steps.
void AddCubic(std::vector<TPathPoint>& aOut, TPathPoint p0, TPathPoint p1, TPathPoint p2, TPathPoint p3,
              double aFlatness) {
  const double ax = p0.X - 2 * p1.X + p2.X, ay = p0.Y - 2 * p1.Y + p2.Y;
  const double bx = p1.X - 2 * p2.X + p3.X, by = p1.Y - 2 * p2.Y + p3.Y;
  const double d = std::max(std::hypot(ax, ay), std::hypot(bx, by));
  // The chord error of n equal steps is at most 3d / (4 n^2).
  int n = static_cast<int>(std::ceil(std::sqrt(3 * d / (4 * aFlatness))));
  // A straight, evenly spaced cubic has d = 0 and would get no step at all, losing its end point;
  // the upper limit bounds the output for huge curves.
  n = std::clamp(n, 1, 10000);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    aOut.push_back({b0 * p0.X + b1 * p1.X + b2 * p2.X + b3 * p3.X, b0 * p0.Y + b1 * p1.Y + b2 * p2.Y + b3 * p3.Y});
  }
}

}  // namespace

// Builds the elements in a local vector, so a syntax error throws and leaves the earlier path as
// it was. A number where a command could stand repeats the last command: "L 1 1 2 2" draws two
// lines. Empty text gives an empty path.
void TPathData::SetData(std::string_view aText) {
  std::vector<TElement> elements;
  TBuilder b(elements);
  TPathParser parser(aText);
  char command = 0;
  while (!parser.AtEnd()) {
    if (!parser.NextIsNumber()) {
      command = parser.TakeCommand();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      // Z reads no numbers, so repeating it would never get past this one.
      parser.Fail("command expected");
    }
    const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
    // Taken once per command: all points of a relative curve are offsets from its start and not
    // from one another.
    const TPathPoint cur = b.Current();
    auto point = [&] {
      const double x = parser.Number();
      const double y = parser.Number();
      return rel ? TPathPoint{cur.X + x, cur.Y + y} : TPathPoint{x, y};
    };
    switch (std::toupper(static_cast<unsigned char>(command))) {
      case 'M':
        b.MoveTo(point());
        command = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        b.LineTo(point());
        break;
      case 'H': {
        const double x = parser.Number();
        b.LineTo({rel ? cur.X + x : x, cur.Y});
        break;
      }
      case 'V': {
        const double y = parser.Number();
        b.LineTo({cur.X, rel ? cur.Y + y : y});
        break;
      }
      case 'C': {
        const TPathPoint c1 = point(), c2 = point(), p = point();
        b.CurveTo(c1, c2, p);
        break;
      }
      case 'S': {
        const TPathPoint lc = b.LastControl();
        // Mirrors the last control point at the current point, so the curves join smoothly: at
        // (10,0) with the control (10,5) it is (10,-5). After a line both points coincide and c1
        // is the current point.
        const TPathPoint c1{2 * cur.X - lc.X, 2 * cur.Y - lc.Y};
        const TPathPoint c2 = point(), p = point();
        b.CurveTo(c1, c2, p);
        break;
      }
      case 'Q': {
        const TPathPoint q = point(), p = point();
        b.QuadTo(q, p);
        break;
      }
      case 'T': {
        const TPathPoint lq = b.LastQuad();
        // After "M 0 0 Q 5 5 10 0" the mirrored point is (15,-5). After a command other than Q or
        // T, LastQuad is the current point, so q falls on it too and the curve is a straight line.
        const TPathPoint q{2 * cur.X - lq.X, 2 * cur.Y - lq.Y};
        b.QuadTo(q, point());
        break;
      }
      case 'A': {
        const double rx = parser.Number(), ry = parser.Number(), angle = parser.Number();
        const bool large = parser.Flag(), sweep = parser.Flag();
        b.ArcTo(rx, ry, angle, large, sweep, point());
        break;
      }
      case 'Z':
        b.Close();
        break;
      default:
        parser.Fail("unknown command");
    }
    // Only Q and T keep their control point for a following T.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    if (upper != 'Q' && upper != 'T') b.SetLastQuad(b.Current());
  }
  theElements = std::move(elements);
}

// The marker between sub-paths. It has to be skipped or handled before any arithmetic on the
// points.
TPathPoint TPathData::ClosePolygon() {
  return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

bool TPathData::IsClosePolygon(const TPathPoint& aPoint) { return std::isinf(aPoint.X) && std::isinf(aPoint.Y); }

// A closed sub-path becomes its points, its start once more and a marker. An open one gets a
// marker only when another MoveTo follows, so the result may end without one and callers must
// finish the last sub-path themselves.
std::vector<TPathPoint> TPathData::FlattenToPolygon(double aFlatness) const {
  // Written as a negation so that NaN falls back to the default as well as zero and negative
  // values.
  if (!(aFlatness > 0)) aFlatness = kDefaultFlatness;
  std::vector<TPathPoint> out;
  TPathPoint current;
  for (size_t i = 0; i < theElements.size(); ++i) {
    const TElement& e = theElements[i];
    switch (e.Kind) {
      case TKind::MoveTo:
        // An open sub-path ends at the next MoveTo as if it were closed.
        if (!out.empty() && !IsClosePolygon(out.back())) out.push_back(ClosePolygon());
        out.push_back(e.Point);
        current = e.Point;
        break;
      case TKind::LineTo:
        out.push_back(e.Point);
        current = e.Point;
        break;
      case TKind::CurveTo:
        if (i + 2 >= theElements.size()) break;
        AddCubic(out, current, e.Point, theElements[i + 1].Point, theElements[i + 2].Point, aFlatness);
        current = theElements[i + 2].Point;
        // With the step of the loop this passes all three elements of the curve.
        i += 2;
        break;
      case TKind::Close:
        out.push_back(e.Point);
        out.push_back(ClosePolygon());
        current = e.Point;
        break;
    }
  }
  return out;
}

// Measures points on the curves and not their control points, which may lie far outside. The
// result can therefore fall short of the true extent by up to the flatness.
TPathBounds TPathData::GetBounds(double aFlatness) const {
  TPathBounds r;
  bool first = true;
  for (const TPathPoint& p : FlattenToPolygon(aFlatness)) {
    // A marker would make the right and bottom edges infinite.
    if (IsClosePolygon(p)) continue;
    if (first) {
      r = {p.X, p.Y, p.X, p.Y};
      first = false;
    } else {
      r.Left = std::min(r.Left, p.X);
      r.Top = std::min(r.Top, p.Y);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::max(r.Bottom, p.Y);
    }
  }
  return r;
}

double TPathData::Area(double aFlatness) const {
  // Shoelace sum per sub-path (the close markers separate them); an open
  // sub-path counts as closed.
  const std::vector<TPathPoint> poly = FlattenToPolygon(aFlatness);
  long double total = 0, part = 0;
  int subPaths = 0;
  size_t start = 0, count = 0;
  // Ends a sub-path by adding the edge from its last point back to its first. Where Z already
  // repeated the start, both are the same point and the term is zero. A single point has no edge
  // and is left out.
  auto finish = [&] {
    if (count >= 2) {
      const TPathPoint& a = poly[start + count - 1];
      const TPathPoint& s = poly[start];
      part += static_cast<long double>(a.X) * s.Y - static_cast<long double>(a.Y) * s.X;
      total += subPaths == 0 ? part : -part;
      ++subPaths;
    }
    part = 0;
    count = 0;
  };
  for (size_t i = 0; i < poly.size(); ++i) {
    if (IsClosePolygon(poly[i])) {
      finish();
      start = i + 1;
      continue;
    }
    if (count > 0) {
      const TPathPoint& p = poly[i - 1];
      // Each edge adds x1*y2 - y1*x2, twice the signed area of its triangle with the origin. The
      // square (0,0), (2,0), (2,2), (0,2) sums to 8, which the final halving makes 4; drawn the
      // other way round as the first sub-path it gives -4.
      part += static_cast<long double>(p.X) * poly[i].Y - static_cast<long double>(p.Y) * poly[i].X;
    } else {
      start = i;
    }
    ++count;
  }
  // The last sub-path may have no marker after it; when it has one, count is zero and this adds
  // nothing.
  finish();
  return static_cast<double>(total / 2);
}

}  // namespace vm
