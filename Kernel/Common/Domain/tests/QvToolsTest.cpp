// The waste-size quality curve and the ornament swap.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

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

// The curve is asked for the same sizes over and over and keeps its recent answers: an
// answer depends on its four arguments only, never on what was asked before or on which
// thread asks.
TEST(QvTools, RecycleSizeQualityDoesNotDependOnEarlierQuestions) {
  struct TQuestion {
    uint32_t Size, Minimum, Preferred, Reference;
  };
  std::vector<TQuestion> questions;
  for (uint32_t size = 0; size < 9000; size += 7)
    for (const TQuestion p : {TQuestion{0, 1500, 6000, 20700}, TQuestion{0, 1500, 6000, 28000},
                              TQuestion{0, 1500, 8000, 20700}, TQuestion{0, 4000, 8000, 20700},
                              TQuestion{0, 2147483647u, 8000, 20700}, TQuestion{0, 0, 0, 20700}})
      questions.push_back({size, p.Minimum, p.Preferred, p.Reference});
  std::vector<long double> forward;
  for (const TQuestion& q : questions)
    forward.push_back(CalcRecycleSizeQuality(q.Size, q.Minimum, q.Preferred, q.Reference));
  // Backwards, each after a question that differs in one argument only.
  for (size_t i = questions.size(); i-- > 0;) {
    const TQuestion& q = questions[i];
    CalcRecycleSizeQuality(q.Size, q.Minimum, q.Preferred, q.Reference + 1);
    CalcRecycleSizeQuality(q.Size, q.Minimum + 1, q.Preferred, q.Reference);
    ASSERT_EQ(CalcRecycleSizeQuality(q.Size, q.Minimum, q.Preferred, q.Reference), forward[i]) << q.Size;
  }
  std::vector<long double> other(questions.size());
  std::thread([&] {
    for (size_t i = questions.size(); i-- > 0;)
      other[i] = CalcRecycleSizeQuality(questions[i].Size, questions[i].Minimum, questions[i].Preferred,
                                        questions[i].Reference);
  }).join();
  EXPECT_EQ(other, forward);
  // Two values the curve's formula gives directly.
  EXPECT_EQ(CalcRecycleSizeQuality(4000, 1500, 6000, 20700),
            0.3L + 0.35L * std::pow((4000.0L - 1500.0L) / (6000.0L - 1500.0L), 5.0L));
  EXPECT_EQ(CalcRecycleSizeQuality(1000, 1500, 6000, 20700), std::pow(2.0L * 1000.0L / 1500.0L - 1.0L, 20.0L) * 0.3L);
}

TEST(QvTools, SwapOrnamentDirections) {
  const TPieceOrnaments all{oNone, oByWidth, oByLength};
  EXPECT_EQ(SwapOrnamentDirections(all), all);
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments()), TPieceOrnaments());
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments{oByWidth}), TPieceOrnaments{oByLength});
  EXPECT_EQ(SwapOrnamentDirections(TPieceOrnaments{oNone, oByLength}), (TPieceOrnaments{oNone, oByWidth}));
  EXPECT_EQ(Int64ToExtended(-9007199254740993LL), -9007199254740993.0L);
}
