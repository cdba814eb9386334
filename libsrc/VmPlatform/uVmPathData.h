// Vector outlines given as SVG path text ("M0,0 H1000 V500 H0 Z").
//
// TPathData parses the text (commands M L H V C S Q T A Z in both absolute and
// relative form, numbers with a point as decimal separator whatever the locale),
// flattens curves and arcs into straight segments no further than the flatness
// from the curve, and gives the polygon, its bounds and the enclosed area.
//
// The flattened polygon lists the points of every sub-path; a sub-path ended by Z
// repeats its start point and is followed by the marker point ClosePolygon().
// The area counts the first sub-path positively and every later one (a hole)
// negatively, keeping the orientation of the first: an outline drawn clockwise in
// y-down coordinates has a positive area.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// Path text that cannot be read.
class EPathDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPathPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TPathPoint&) const = default;
};

struct TPathBounds {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

class TPathData {
 public:
  enum class TKind : uint8_t { MoveTo, LineTo, CurveTo, Close };
  // One element of the parsed path; a CurveTo takes three points (two control
  // points and the end point).
  struct TElement {
    TKind Kind;
    TPathPoint Point;
  };

  static constexpr double kDefaultFlatness = 0.25;

  TPathData() = default;
  // Parses aText; fails with EPathDataError naming the offending position.
  explicit TPathData(std::string_view aText) { SetData(aText); }
  void SetData(std::string_view aText);

  const std::vector<TElement>& Elements() const { return theElements; }
  bool IsEmpty() const { return theElements.empty(); }

  // The marker point that separates closed sub-paths in a flattened polygon.
  static TPathPoint ClosePolygon();
  static bool IsClosePolygon(const TPathPoint& aPoint);

  std::vector<TPathPoint> FlattenToPolygon(double aFlatness = kDefaultFlatness) const;
  // Bounds of the flattened outline; all 0 for an empty path.
  TPathBounds GetBounds(double aFlatness = kDefaultFlatness) const;
  // Enclosed area of the flattened outline in the square of the path's unit.
  double Area(double aFlatness = kDefaultFlatness) const;

 private:
  std::vector<TElement> theElements;
};

}  // namespace vm
