/*
 * Checks the decisions behind drawing and clicking a speed button, without a window or a device
 * context. Kind selects the theme part, background growth and arrow polygon; the down, inside and
 * enabled flags select state, glyph and classic layout. A palette test covers the colours of
 * inactive glyphs. The last test feeds one input object a sequence of mouse events, where each
 * answer depends on the events before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "uLwSpeedButton.h"

namespace lw {
namespace {

using T = TLwSpeedButtonType;

TEST(LwSpeedButton, ThemeClassPartAndBackgroundByKind) {
  struct Case {
    T Type;
    const char* Class;
    int Part, Grow;
  };
  // Part numbers follow the Windows theme parts, where the horizontal spin pair has up before
  // down: right is 3 and left is 4.
  const Case cases[] = {
      {T::btToolbar, "TOOLBAR", 1, 0},   {T::btSpinUp, "SPIN", 1, 0},          {T::btSpinDown, "SPIN", 2, 0},
      {T::btSpinLeft, "SPIN", 4, 0},     {T::btSpinRight, "SPIN", 3, 0},       {T::btDropDown, "COMBOBOX", 1, 0},
      {T::btEllipsis, "TOOLBAR", 1, 1},  {T::btCustomDropDown, "TOOLBAR", 1, 1}, {T::btCustom, "TOOLBAR", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(LwSpeedThemePart(c.Type).Class), c.Class) << int(c.Type);
    EXPECT_EQ(LwSpeedThemePart(c.Type).Part, c.Part) << int(c.Type);
    EXPECT_EQ(LwSpeedThemeBackgroundGrow(c.Type), c.Grow) << int(c.Type);
  }
}

TEST(LwSpeedButton, StatesFillsAndGlyphChoice) {
  struct Case {
    bool Down, In, Enabled;
    int Index, ThemeState;
    TLwSpeedGlyph Glyph;
  };
  // Disabled wins over everything. Otherwise held and inside together give index 3, just one of
  // them gives 1 and neither gives 2. The theme state is a separate numbering: index 1 maps to
  // state 2 and index 2 to state 1.
  const Case cases[] = {
      {false, false, false, 0, 4, TLwSpeedGlyph::Disabled}, {true, true, false, 0, 4, TLwSpeedGlyph::Disabled},
      {true, true, true, 3, 3, TLwSpeedGlyph::Active},      {true, false, true, 1, 2, TLwSpeedGlyph::Active},
      {false, true, true, 1, 2, TLwSpeedGlyph::Active},     {false, false, true, 2, 1, TLwSpeedGlyph::Inactive},
  };
  for (const auto& c : cases) {
    const int index = LwSpeedStateIndex(c.Down, c.In, c.Enabled);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(LwSpeedThemeState(index), c.ThemeState);
    EXPECT_EQ(LwSpeedGlyphChoice(c.Down, c.In, c.Enabled), c.Glyph);
  }

  const TColor color = RGB(200, 100, 20);
  struct Layout {
    bool Flat, Down, In, Designing;
    TLwSpeedEdge Edge;
    bool Pushed;
    TColor Fill;
    int Inset;
  };
  // The fill is 5 percent lighter under the pointer and 5 percent darker when pressed inside: 200
  // becomes 210 or 190. A flat button without an edge insets by 3, with an edge by 2, and a button
  // that is not flat by 1. Design mode raises the edge even without the pointer.
  const Layout layouts[] = {
      {true, false, false, false, TLwSpeedEdge::None, false, color, 3},
      {true, false, false, true, TLwSpeedEdge::Raised, false, color, 2},
      {true, false, true, false, TLwSpeedEdge::Raised, false, RGB(210, 105, 21), 2},
      {true, true, true, false, TLwSpeedEdge::Sunken, false, RGB(190, 95, 19), 2},
      {true, true, false, false, TLwSpeedEdge::Raised, false, color, 2},  // held, pointer outside
      {false, true, true, false, TLwSpeedEdge::None, true, RGB(190, 95, 19), 1},
      {false, true, false, false, TLwSpeedEdge::None, false, color, 1},
      {false, false, false, false, TLwSpeedEdge::None, false, color, 1},
  };
  for (const auto& l : layouts) {
    const auto got = LwSpeedClassicLayout(l.Flat, l.Down, l.In, color, l.Designing);
    EXPECT_EQ(got.Edge, l.Edge) << l.Flat << l.Down << l.In;
    EXPECT_EQ(got.Pushed, l.Pushed) << l.Flat << l.Down << l.In;
    EXPECT_EQ(got.Fill, l.Fill) << l.Flat << l.Down << l.In;
    EXPECT_EQ(got.Inset, l.Inset) << l.Flat << l.Down << l.In;
  }
}

TEST(LwSpeedButton, ArrowPolygons) {
  EXPECT_TRUE(LwArrowGlyph(T::btToolbar).Points.empty());
  EXPECT_TRUE(LwArrowGlyph(T::btEllipsis).Points.empty());
  EXPECT_TRUE(LwArrowGlyph(T::btCustom).Points.empty());
  const auto up = LwArrowGlyph(T::btSpinUp);
  EXPECT_EQ(up.CellWidth, 5);
  EXPECT_EQ(up.CellHeight, 5);
  // Points are pixel positions inside the cell, so width 5 means 0 to 4. The vectors compare in
  // order, so a reordered polygon fails even if it draws the same arrow.
  EXPECT_EQ(up.Points, (std::vector<std::array<int, 2>>{{0, 3}, {2, 1}, {4, 3}}));
  const auto drop = LwArrowGlyph(T::btDropDown);
  EXPECT_EQ(drop.CellWidth, 7);
  EXPECT_EQ(drop.Points, (std::vector<std::array<int, 2>>{{0, 2}, {3, 5}, {6, 2}}));
  EXPECT_EQ(LwArrowGlyph(T::btSpinRight).Points, (std::vector<std::array<int, 2>>{{3, 2}, {1, 0}, {1, 4}}));
}

TEST(LwSpeedButton, InactivePaletteRunsThroughTheFace) {
  struct Case {
    TColor Face;
    int Entry;
    TColor Expected;
  };
  // Entries up to the face's average run from black to the face, later ones from the face to
  // white. For 212, 208, 200 the average is 206, so entry 103 is half the face. For 192, entry 224
  // is 192 + 31 * 63 / 62 = 223.5. Averages 0 and 254 would make one of those divisors zero.
  const Case cases[] = {
      {RGB(192, 192, 192), 0, RGB(0, 0, 0)},       {RGB(192, 192, 192), 96, RGB(96, 96, 96)},
      {RGB(192, 192, 192), 192, RGB(192, 192, 192)}, {RGB(192, 192, 192), 193, RGB(192, 192, 192)},
      {RGB(192, 192, 192), 224, RGB(224, 224, 224)},  // 223.5 to the nearest
      {RGB(192, 192, 192), 255, RGB(255, 255, 255)}, {RGB(212, 208, 200), 103, RGB(106, 104, 100)},
      {RGB(212, 208, 200), 255, RGB(255, 255, 255)},
      // The averages the formulas cannot divide by: no crash, sensible entries.
      {RGB(0, 0, 0), 0, RGB(0, 0, 0)},               {RGB(0, 0, 0), 255, RGB(255, 255, 255)},
      {RGB(254, 254, 254), 255, RGB(254, 254, 254)}, {RGB(255, 255, 255), 255, RGB(255, 255, 255)},
      {RGB(255, 255, 255), 128, RGB(128, 128, 128)},
  };
  for (const auto& c : cases) EXPECT_EQ(LwInactivePalette(c.Face)[c.Entry], c.Expected) << c.Face << " " << c.Entry;
}

TEST(LwSpeedButton, MouseClicksOnlyWhenReleasedInside) {
  TLwSpeedButtonInput in;
  // The boolean answers tell whether the state changed, which is when a repaint is due.
  EXPECT_TRUE(in.Enter());
  EXPECT_TRUE(in.Press());
  EXPECT_FALSE(in.Press());  // already held
  EXPECT_FALSE(in.Move(true));
  EXPECT_TRUE(in.Move(false));  // left the bounds
  EXPECT_FALSE(in.Move(false));
  auto r = in.Release(false);
  EXPECT_TRUE(r.Repaint);
  EXPECT_FALSE(r.Click);
  EXPECT_FALSE(in.MouseDown());

  // Pressing is accepted although the last move left the pointer outside; the next move then
  // reports a change.
  EXPECT_TRUE(in.Press());
  EXPECT_TRUE(in.Move(true));
  r = in.Release(true);
  EXPECT_TRUE(r.Click);
  r = in.Release(true);  // no press in progress
  EXPECT_FALSE(r.Repaint);
  EXPECT_FALSE(r.Click);
  EXPECT_TRUE(in.Leave());
  EXPECT_FALSE(in.MouseIn());
}

}  // namespace
}  // namespace lw
