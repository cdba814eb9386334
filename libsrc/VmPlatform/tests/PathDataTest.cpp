/*
 * Checks TPathData, which reads path text in the SVG style and yields a signed area, bounds and a
 * flattened polygon. The shapes have areas that can be worked out by hand, and the polygon tests
 * look at the points and the markers that end each closed part. The last tests feed in broken text
 * and repeat the reading under a locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "uVmPathData.h"
#include "uVmTempFolder.h"

using vm::TPathData;

TEST(PathData, AreasAndBoundsOfKnownShapes) {
  constexpr double kPi = 3.14159265358979323846;
  // The sign of the area follows the drawing direction. The slanted shape is 900 wide at the top
  // and 1000 at the bottom, so 950 * 100 = 95000. In the shape with a hole both outlines run the
  // same way and still give 100 * 100 - 50 * 50 = 7500, so areas are not simply added. Straight
  // shapes must match exactly; curves get a tolerance because they are measured as polygons.
  struct Case {
    const char* path;
    double area;
    double tolerance;
    vm::TPathBounds bounds;
  } cases[] = {
      {"M0,0 H1000.00 V500.00 H0 Z", 500000, 0, {0, 0, 1000, 500}},
      {"M0,0 h1000 l0,100 h-1000 z", 100000, 0, {0, 0, 1000, 100}},
      {"M0,0 L0,500 L1000,500 L1000,0 Z", -500000, 0, {0, 0, 1000, 500}},  // drawn the other way round
      {"M0,0 h900 l100,100 h-1000 z", 95000, 0, {0, 0, 1000, 100}},          // slanted end
      {"M10,10 H20 V20 H10", 100, 0, {10, 10, 20, 20}},                      // open outline counts as closed
      {"M0 0 H100 V100 H0 Z M25 25 H75 V75 H25 Z", 7500, 0, {0, 0, 100, 100}},  // a hole
      {"M-1e1,-.5e1 h2E1 v1e1 h-20 z", 200, 0, {-10, -5, 10, 5}},
      {"M0,50 A50,50 0 1,1 100,50 A50,50 0 1,1 0,50 Z", kPi * 2500, 60, {0, 0, 100, 100}},
      {"M0,0 Q50,100 100,0 Z", -100.0 * 50 * 2 / 3, 25, {0, 0, 100, 50}},
      {"", 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TPathData path(c.path);
    EXPECT_NEAR(path.Area(), c.area, c.tolerance);
    const vm::TPathBounds b = path.GetBounds();
    EXPECT_NEAR(b.Left, c.bounds.Left, 0.01);
    EXPECT_NEAR(b.Top, c.bounds.Top, 0.01);
    EXPECT_NEAR(b.Right, c.bounds.Right, 0.01);
    EXPECT_NEAR(b.Bottom, c.bounds.Bottom, 0.3);  // a flattened curve may fall short by the flatness
  }
}

TEST(PathData, FlatteningKeepsWithinTheFlatness) {
  TPathData circle("M0,500 A500,500 0 1,1 1000,500 A500,500 0 1,1 0,500 Z");
  const auto poly = circle.FlattenToPolygon(0.25);
  ASSERT_TRUE(TPathData::IsClosePolygon(poly.back()));
  // The last entry is the closing marker and not a point on the circle, so the loop stops before
  // it.
  for (size_t i = 0; i + 1 < poly.size(); ++i) {
    const auto& p = poly[i];
    const double r = std::hypot(p.X - 500, p.Y - 500);
    EXPECT_NEAR(r, 500, 0.3);
  }
  EXPECT_NEAR(circle.Area(), 3.14159265358979 * 250000, 3.14159265358979 * 250000 * 0.001);
  EXPECT_GT(circle.FlattenToPolygon(0.25).size(), circle.FlattenToPolygon(5).size());
}

TEST(PathData, ClosedSubPathsAreMarked) {
  TPathData path("M0,0 H10 V10 Z M20,20 H30 V30 Z");
  const auto poly = path.FlattenToPolygon();
  // Each square corner gives five entries: three points, the start point again and the marker. The
  // markers are therefore at 4 and 9.
  ASSERT_EQ(poly.size(), 10u);
  EXPECT_TRUE(TPathData::IsClosePolygon(poly[4]));
  EXPECT_EQ(poly[3], (vm::TPathPoint{0, 0}));  // the start point repeated before the marker
  EXPECT_TRUE(TPathData::IsClosePolygon(poly[9]));
}

TEST(PathData, BadTextFails) {
  // In order: an unknown command, a missing coordinate, numbers before any command, a number too
  // large for a double, an arc flag other than 0 or 1, and a number after the closing command.
  for (const char* text : {"M0,0 X10", "M0,", "10,10", "M0,0 L1e400,0", "M0,0 A5,5 0 2 1 10,10", "M0,0 Z 5"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TPathData{text}, vm::EPathDataError);
  }
}

namespace {

// Switches the number format of the C library to German (decimal comma) while it
// lives. The set-up script generates that locale; where it is missing, the test
// compiles it into a folder of its own from the locale sources.
class TGermanNumbers {
 public:
  TGermanNumbers() {
    // A null locale only asks for the current one. The answer is copied because a later setlocale
    // may overwrite it.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    theSaved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      theActive = true;
      return;
    }
    const std::string command = "localedef -i de_DE -f UTF-8 '" + theFolder.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    const char* locPath = std::getenv("LOCPATH");
    theHadLocPath = locPath != nullptr;
    if (locPath) theLocPath = locPath;
    // The C library looks in this folder for the locale just compiled, so it must be set before
    // the second attempt.
    setenv("LOCPATH", theFolder.Path().c_str(), 1);
    theActive = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~TGermanNumbers() {
    std::setlocale(LC_NUMERIC, theSaved.c_str());
    if (theHadLocPath) setenv("LOCPATH", theLocPath.c_str(), 1);
    else unsetenv("LOCPATH");
  }
  bool Active() const { return theActive; }

 private:
  vm::TVmTempFolder theFolder{"vmtest"};
  std::string theSaved, theLocPath;
  bool theHadLocPath = false, theActive = false;
};

}  // namespace

TEST(PathData, IgnoresTheLocale) {
  TGermanNumbers german;
  if (!german.Active()) GTEST_SKIP() << "no German locale and no locale sources to build one";
  // Without a decimal comma really in force the checks below would prove nothing.
  ASSERT_EQ(*std::localeconv()->decimal_point, ',');
  TPathData path("M0,0 H10.5 V2 H0 Z");
  // 10.5 * 2 = 21; a reader that follows the locale would stop at the point and see 10.
  EXPECT_DOUBLE_EQ(path.Area(), 21);
  EXPECT_DOUBLE_EQ(TPathData("M0,0 h1e1 v.5 h-1E+1 z").Area(), 5);
}
