/*
 * Checks the colour arithmetic and the timed colour animation of TLwGradient. The first two tests
 * call static helpers directly, with one detour through the shared system-colour table. The
 * animator tests build a gradient on a fake clock, add steps, move the clock and read
 * CurrentColor, so nothing waits for real time.
 */
#include <gtest/gtest.h>

#include "uLwGradient.h"

namespace lw {
namespace {

TEST(LwGradient, HtmlTexts) {
  struct Case {
    TColor Color;
    bool Hash;
    const char* Text;
  };
  // A colour with a table name comes out as that name, others as six upper-case hex digits, red
  // first: 30, 144, 254 gives 1E90FE.
  const Case cases[] = {
      {clBlack, false, "black"},       {clBlack, true, "#black"},          {RGB(30, 144, 254), false, "1E90FE"},
      {RGB(30, 144, 254), true, "#1E90FE"}, {RGB(0, 255, 255), false, "aqua"}, {RGB(255, 0, 255), false, "fuchsia"},
      {RGB(211, 211, 211), false, "lightgrey"}, {RGB(1, 2, 3), false, "010203"}};
  for (const auto& c : cases) EXPECT_EQ(TLwGradient::Color2HTML(c.Color, c.Hash), c.Text) << c.Text;

  // Case and hash do not matter, spelling does: DarkGray is known, darkgrey is not. Unknown text
  // gives clBlack, so the result alone cannot tell a failure from real black.
  const std::pair<const char*, TColor> back[] = {
      {"#1E90FE", RGB(30, 144, 254)}, {"1e90fe", RGB(30, 144, 254)}, {"RED", RGB(255, 0, 0)},
      {"DarkGray", RGB(169, 169, 169)}, {"darkgrey", clBlack},        {"nonsense", clBlack},
      {"#red", RGB(255, 0, 0)},        {"#1E90", clBlack},            {"", clBlack},
      {"beige", RGB(245, 245, 220)}};
  for (const auto& [text, color] : back) EXPECT_EQ(TLwGradient::HTML2Color(text), color) << text;
  // Every name written with a hash reads back as the same colour.
  for (const auto& row : LwHtmlColorNames()) {
    TColor c = TLwGradient::TranslateColorName(row.Name);
    EXPECT_EQ(TLwGradient::HTML2Color(TLwGradient::Color2HTML(c, true)), c) << row.Name;
  }
  EXPECT_EQ(LwHtmlColorNames().size(), 140u);
}

TEST(LwGradient, ChannelArithmetic) {
  // Halves round to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
  const std::pair<double, int> clamps[] = {{2.5, 2}, {3.5, 4}, {300, 255}, {-4, 0}, {127.5, 128}, {0.49, 0}};
  for (const auto& [v, r] : clamps) EXPECT_EQ(TLwGradient::Clamp(v), r) << v;
  EXPECT_EQ(TLwGradient::MulColor(clWhite, 0.5, 0.5, 0.5), RGB(128, 128, 128));
  EXPECT_EQ(TLwGradient::MulColor(RGB(100, 200, 50), 2, 0, 1), RGB(200, 0, 50));
  EXPECT_EQ(TLwGradient::AddColor(RGB(250, 5, 100), 10, -10, 5), RGB(255, 0, 105));
  EXPECT_EQ(TLwGradient::VectorInterpolate(RGB(10, 20, 30), RGB(10, 20, 30), 0.3), RGB(10, 20, 30));
  // The mix works on squares, weighted towards the first colour: sqrt(0.5 * 255 * 255) is about
  // 180.3, where a linear mix would give 128.
  EXPECT_EQ(TLwGradient::VectorInterpolate(clRed, clLime, 0.5), RGB(180, 180, 0));
  EXPECT_EQ(TLwGradient::VectorInterpolate(clRed, clLime, 1), clRed);
  EXPECT_EQ(TLwGradient::VectorInterpolate(clRed, clLime, 0), clLime);
  EXPECT_EQ(TLwGradient::VectorInterpolate(RGB(1, 0, 0), RGB(0, 0, 0), 0), clBlack);
  EXPECT_EQ(TLwGradient::ColorToAlphaColor(RGB(1, 2, 3)), 0xFF010203u);
  EXPECT_EQ(TLwGradient::RGBAToAlphaColor(0x80030201u), 0x80010203u);
  EXPECT_EQ(TLwGradient::Lighten(RGB(100, 100, 100), 0.5), RGB(150, 150, 150));
  EXPECT_EQ(TLwGradient::Darken(RGB(100, 100, 100), 0.5), RGB(50, 50, 50));
  EXPECT_EQ(TLwGradient::Lighten(RGB(255, 0, 0), 1), clWhite);
  // System colours resolve through the table.
  LwSetSystemColor(15, RGB(1, 2, 3));
  EXPECT_EQ(TLwGradient::MulColor(clBtnFace, 1, 1, 1), RGB(1, 2, 3));
  // The table outlives this test, so the changed entry must not stay.
  LwSetSystemColor(15, RGB(240, 240, 240));
}

struct FakeClock {
  int64_t Now = 0;
  TLwGradient::Clock Fn() {
    // The lambda holds a pointer to this object, so the clock must outlive the gradient and must
    // not move.
    return [this] { return Now; };
  }
};

TEST(LwGradientAnimator, StepsFadeIntoEachOtherAndCycle) {
  FakeClock clock;
  TLwGradient g(true, 100, true, clock.Fn());
  g.AddStep(1000, clRed);
  g.AddStep(1000, clLime);
  const TColor half = RGB(180, 180, 0);
  // A fade of 100 is centred on the border between steps: red until 950, half at 1000, lime from
  // 1050. The wrap at 2000 fades the same way, and 101050 is 1050 after fifty cycles of 2000.
  const std::pair<int64_t, TColor> times[] = {{50, clRed},    {500, clRed},    {950, clRed},   {1000, half},
                                              {1050, clLime}, {1950, clLime}, {2000, half},   {2050, clRed},
                                              {100050, clRed}, {101050, clLime}};
  for (const auto& [t, c] : times) {
    clock.Now = t;
    EXPECT_EQ(g.CurrentColor(), c) << t;
  }
}

TEST(LwGradientAnimator, NonCyclicHoldsTheLastStepAndZeroTurnsDoNotHang) {
  FakeClock clock;
  TLwGradient g(true, 100, false, clock.Fn());
  g.AddStep(1000, clRed);
  g.AddStep(1000, clLime);
  clock.Now = 5000;
  EXPECT_EQ(g.CurrentColor(), clLime);
  clock.Now = 50000;
  EXPECT_EQ(g.CurrentColor(), clLime);

  TLwGradient z(true, 100, true, clock.Fn());
  // The whole cycle has length zero here, so the elapsed time cannot be reduced by it; the first
  // step answers.
  z.AddStep(0, clRed);
  z.AddStep(0, clLime);
  clock.Now = 60000;
  EXPECT_EQ(z.CurrentColor(), clRed);

  TLwGradient one(clBlack, clock.Fn());
  EXPECT_EQ(one.CurrentColor(), clBlack);  // no steps: the last colour
  one.AddStep(10, clRed);
  EXPECT_EQ(one.CurrentColor(), clRed);
  EXPECT_EQ(one.FindStep(10), 0);
  EXPECT_EQ(one.FindStepByColor(clLime), -1);
}

TEST(LwGradientAnimator, StartUpFadeBeginsAtTheGivenColour) {
  FakeClock clock;
  TLwGradient g(false, 100, true, clock.Fn());
  g.AddStep(1000, clRed);
  g.AddStep(1000, clLime);
  g.SetCurrentColor(clLime);
  EXPECT_EQ(g.CurrentColor(), clLime);  // mix 0: the start-up colour
  clock.Now = 250;
  EXPECT_EQ(g.CurrentColor(), TLwGradient::VectorInterpolate(clRed, clLime, 0.5));
  clock.Now = 600;
  EXPECT_EQ(g.CurrentColor(), clRed);  // start-up over: the sequence from its first step
}

}  // namespace
}  // namespace lw
