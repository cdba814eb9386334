// The one written form of a number with its unit, as every read of a length, a time, a
// percentage and an angle scans it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "uQvUnitText.h"

using namespace qv;

TEST(UnitText, ScansTheNumberAndLeavesTheRestAsItsUnit) {
  struct TCase {
    const char* Text;
    bool Number;
    long double Value;
    const char* Written;
    const char* Rest;
  };
  const long double inf = std::numeric_limits<long double>::infinity();
  const TCase cases[] = {
      {"720", true, 720, "720", ""},
      {"12.5mm", true, 12.5L, "12.5", "mm"},
      {"  +1.2e1cm", true, 12, "+1.2e1", "cm"},
      {"-30deg", true, -30, "-30", "deg"},
      {"-0", true, 0, "-0", ""},
      {"1E-2%", true, 0.01L, "1E-2", "%"},
      // What is not the number stays for the unit: the reader names what is wrong there.
      {"12 mm", true, 12, "12", " mm"},
      {"12mm ", true, 12, "12", "mm "},
      {"5.mm", true, 5, "5", ".mm"},
      {"1emm", true, 1, "1", "emm"},
      {"3/4in", true, 3, "3", "/4in"},
      // Beyond the extended range: infinite, or zero when too small to be told from it.
      {"1e5000mm", true, inf, "1e5000", "mm"},
      {"-1e5000", true, -inf, "-1e5000", ""},
      {"1e-5000s", true, 0, "1e-5000", "s"},
      {"0.0000e99999", true, 0, "0.0000e99999", ""},
      // No number at the start.
      {"", false, 0, "", ""},
      {"   ", false, 0, "", ""},
      {"mm", false, 0, "", ""},
      {".5mm", false, 0, "", ""},
      {"+", false, 0, "", ""},
      {"\t5mm", false, 0, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TUnitNumber number;
    ASSERT_EQ(ScanUnitNumber(c.Text, number), c.Number);
    if (!c.Number) continue;
    if (std::isinf(c.Value)) EXPECT_EQ(number.Value, c.Value);
    else EXPECT_NEAR(static_cast<double>(number.Value), static_cast<double>(c.Value), 1e-12);
    EXPECT_EQ(number.Number, c.Written);
    EXPECT_EQ(number.Rest, c.Rest);
  }
}
