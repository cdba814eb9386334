// The waste-size quality curve and the ornament swap.
#include <gtest/gtest.h>

#include <cmath>

#include "uQvTools.h"

using namespace qv;

TEST(QvTools, RecycleSizeQuality) {
  struct TCase {
    uint32_t Size, Minimum, Preferred, Reference;
    long double Expected;
  };
  const long double p20 = std::pow(0.2L, 20.0L);
  const TCase cases[] = {
      {300, 100, 300, 1000, 0.65L},         // at the preferred size
      {100, 100, 300, 1000, 0.3L},          // at the minimum size
      {0, 100, 300, 1000, 1.0L},            // a sliver costs nothing
      {50, 100, 300, 1000, 0.0L},           // half the minimum
      {60, 100, 300, 1000, p20 * 0.3L},
      {40, 100, 300, 1000, p20},
      {0, 2147483647u, 300, 1000, 1.0L},    // the material keeps no rests
      {200, 100, 300, 1000, 0.3L + 0.35L * std::pow(0.5L, 5.0L)},
      {500, 0, 0, 1000, 0.65L + 0.35L * 0.5L},
      {5000, 0, 0, 1000, 1.0L},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    EXPECT_NEAR(static_cast<double>(CalcRecycleSizeQuality(c.Size, c.Minimum, c.Preferred, c.Reference)),
                static_cast<double>(c.Expected), 1e-12);
  }
  // Above the preferred size the quality climbs towards 1 (signed differences).
  const long double above = CalcRecycleSizeQuality(600, 100, 300, 1000);
  EXPECT_GT(above, 0.65L);
  EXPECT_LT(above, 1.0L);
  EXPECT_GT(CalcRecycleSizeQuality(900, 100, 300, 1000), above);
}

TEST(QvTools, SwapOrnamentDirections) {
  const TPieceOrnaments all{oNone, oByWidth, oByLength};
  EXPECT_EQ(SwapOrnamentDirections(all), all);
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments()), TPieceOrnaments());
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments{oByWidth}), TPieceOrnaments{oByLength});
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments{oNone, oByLength}), (TPieceOrnaments{oNone, oByWidth}));
  EXPECT_EQ(Int64ToExtended(-9007199254740993LL), -9007199254740993.0L);
}
