/*
 * Checks how a slant shape turns its two angles into JSON text and back, compares itself with
 * another shape and reports changes. Angles are held in radians, and units matter only while text
 * is read or written. Loading is tried through a table of texts, each given both to
 * LoadFromString, which returns false on failure, and to CreateFromString, which throws. Loading
 * fires no change event, while the setters and Assign do.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "uNotifyEvent.h"
#include "uQvSafeCall.h"
#include "uSlantShape.h"

using namespace qv;

namespace {
constexpr Extended kSlantPi = 3.14159265358979323846264338327950288L;
}

TEST(SlantShape, LoadsAnglesInTheirUnits) {
  struct Case {
    const char* text;
    // This unit applies just to a leftAngle or rightAngle without a unit of its own: 30 with
    // auDegrees gives pi/6, but "0.5rad" stays 0.5. The capitalized keys are read as radians
    // whatever is chosen here.
    TAngleUnits units;
    bool ok;
    // The angles are checked after a failed load as well. One that was not accepted keeps the 0
    // the shape was created with.
    Extended left;
    Extended right;
  } cases[] = {
      {R"({"leftAngle":"45deg","rightAngle":0})", auRadians, true, kSlantPi / 4, 0},
      {R"({"leftAngle":"0.5rad","rightAngle":"-10deg"})", auDegrees, true, 0.5L, -kSlantPi / 18},
      {R"({"leftAngle":30,"rightAngle":"15"})", auDegrees, true, kSlantPi / 6, kSlantPi / 12},
      {R"({"LeftAngle":0.5,"RightAngle":-0.25})", auDegrees, true, 0.5L, -0.25L},
      {R"({"leftAngle":"1furlong","LeftAngle":0.1,"rightAngle":0})", auDefault, true, 0.1L, 0},
      {R"({"leftAngle":0.3})", auDefault, false, 0.3L, 0},  // the left angle stays read
      {R"([0.1,0.2])", auDefault, false, 0, 0},
      {"not json", auDefault, false, 0, 0},
      {R"({"leftAngle":"90deg","rightAngle":0})", auDefault, false, 0, 0},
      {R"({"leftAngle":0,"rightAngle":"-95deg"})", auDefault, false, 0, 0},
      // The form of every number with a unit: spaces before the number, none before or
      // after the unit, digits on both sides of a point.
      {R"({"leftAngle":" +45deg","rightAngle":"-4.5e1deg"})", auRadians, true, kSlantPi / 4, -kSlantPi / 4},
      {R"({"leftAngle":"45 deg","rightAngle":0})", auDefault, false, 0, 0},
      {R"({"leftAngle":"45deg ","rightAngle":0})", auDefault, false, 0, 0},
      {R"({"leftAngle":".5rad","rightAngle":0})", auDefault, false, 0, 0},
      {R"({"leftAngle":"45Deg","rightAngle":0})", auDefault, false, 0, 0},
      {R"({"leftAngle":"1e400deg","rightAngle":0})", auDefault, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto shape = TSlantShape::Create(0, 0);
    int changes = 0;
    shape->OnChange()->Add(TNotifyEventHandler::CreatePlain([&] { ++changes; }));
    EXPECT_EQ(shape->LoadFromString(c.text, luDefault, c.units), c.ok);
    EXPECT_NEAR(static_cast<double>(shape->GetLeftAngle()), static_cast<double>(c.left), 1e-12);
    EXPECT_NEAR(static_cast<double>(shape->GetRightAngle()), static_cast<double>(c.right), 1e-12);
    EXPECT_EQ(changes, 0);
    if (!c.ok) {
      try {
        TSlantShape::CreateFromString(c.text, luDefault, c.units);
        ADD_FAILURE() << "no failure";
      } catch (const vm::Exception& e) {
        EXPECT_EQ(e.Message(), "Failed to load shape from string!");
      }
    }
  }
}

TEST(SlantShape, SavesInTheChosenUnitsAndReadsBack) {
  auto shape = TSlantShape::Create(kSlantPi / 4, 0);
  EXPECT_EQ(shape->SaveToString(luDefault, auDegrees), R"({"leftAngle":"45.00deg","rightAngle":"0.00deg"})");
  // Six decimals turn pi/4 into 0.785398, which is off by about 1.6e-7. That is why the angle read
  // back below is compared within 1e-6 and not more tightly.
  EXPECT_EQ(shape->SaveToString(luDefault, auRadians), R"({"leftAngle":"0.785398rad","rightAngle":"0.000000rad"})");
  for (TAngleUnits units : {auDefault, auDegrees, auRadians}) {
    auto back = TSlantShape::CreateFromString(shape->SaveToString(luMillimeters, units), luDefault, units);
    EXPECT_NEAR(static_cast<double>(back->GetLeftAngle()), static_cast<double>(kSlantPi / 4), 1e-6);
    EXPECT_EQ(back->GetShapeType(), stLinear);
  }
  // In this locale the decimal separator is a comma, but the saved text must keep its point.
  // setlocale returns null if the locale is not installed, and the check is then skipped.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (old != nullptr) {
    EXPECT_EQ(shape->SaveToString(luDefault, auDegrees), R"({"leftAngle":"45.00deg","rightAngle":"0.00deg"})");
    // The locale belongs to the whole process, so it has to be put back before other tests format
    // numbers.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(SlantShape, SameWithinTheRelativeTolerance) {
  auto shape = TSlantShape::Create(0.1L, -0.2L);
  EXPECT_TRUE(shape->IsSame(shape));
  // Measured against 0.1, a difference of 1e-17 is a relative 1e-16 and passes, while 1e-12 is a
  // relative 1e-11 and does not.
  EXPECT_TRUE(shape->IsSame(TSlantShape::Create(0.1L + 1e-17L, -0.2L)));
  EXPECT_FALSE(shape->IsSame(TSlantShape::Create(0.1L + 1e-12L, -0.2L)));
  EXPECT_FALSE(shape->IsSame(nullptr));
  // Next to 0 a purely relative limit would shrink along with the tiny value, so this pair can be
  // equal only if an absolute limit applies too.
  EXPECT_TRUE(SameValue(0, 1e-17L));
}

TEST(SlantShape, WritersFireAtOnce) {
  auto shape = TSlantShape::Create(0.1L, 0.2L);
  int changes = 0;
  shape->OnChange()->Add(TNotifyEventHandler::CreatePlain([&] { ++changes; }));
  shape->SetLeftAngle(0.1L);
  EXPECT_EQ(changes, 0);
  shape->SetLeftAngle(0.3L);
  shape->SetRightAngle(0.4L);
  EXPECT_EQ(changes, 2);
  auto other = TSlantShape::Copy(*shape);
  EXPECT_TRUE(other->IsSame(shape));
  other->OnChange()->Add(TNotifyEventHandler::CreatePlain([&] { changes += 10; }));
  // The copy has no handler from the source, so only its own one runs, and once for the whole
  // Assign: 2 + 10 = 12.
  dynamic_cast<TSlantShape&>(*other).Assign(*TSlantShape::Create(0.3L, 0));
  EXPECT_EQ(changes, 12);
}
