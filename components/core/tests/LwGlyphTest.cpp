/*
 * Checks how button flags become a theme state index and then a state number for push and tool
 * buttons, how many glyphs a strip holds, and how pixels are faded.
 */
#include <gtest/gtest.h>

#include "uLwGlyph.h"

namespace lw {
namespace {

TLwButtonFlags F(bool down, bool pressed, bool hover, bool focus, bool active, bool enable) {
  TLwButtonFlags f;
  f.Down = down, f.Pressed = pressed, f.Hover = hover, f.Focus = focus, f.Active = active, f.Enable = enable;
  return f;
}

TEST(LwGlyph, ThemeStates) {
  struct Case {
    TLwButtonFlags Flags;
    int Index, Push, Tool;
  };
  // The order of the flags matters: a button that is pressed but no longer down gets index 2, the
  // same as plain hover.
  const Case cases[] = {
      {F(0, 0, 0, 0, 0, 0), 1, 4, 4}, {F(1, 0, 1, 0, 0, 1), 3, 3, 6}, {F(1, 0, 0, 0, 0, 1), 0, 3, 5},
      {F(0, 0, 0, 1, 0, 1), 6, 5, 1}, {F(0, 0, 0, 0, 1, 1), 7, 5, 1}, {F(0, 0, 0, 0, 0, 1), 4, 1, 1},
      {F(0, 0, 1, 0, 0, 1), 2, 2, 2}, {F(1, 1, 1, 0, 0, 1), 5, 3, 3}, {F(0, 1, 0, 0, 0, 1), 2, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LwThemeStateIndex(c.Flags), c.Index) << c.Flags.Index();
    EXPECT_EQ(LwThemeStateNumber(TLwButtonType::btPushButton, c.Index), c.Push);
    EXPECT_EQ(LwThemeStateNumber(TLwButtonType::btToolButton, c.Index), c.Tool);
  }
}

TEST(LwGlyph, StripsAndDerivedPixels) {
  // The count is width / height kept within 1 to 4: 100 / 16 = 6 becomes 4, and 10 / 16 = 0
  // becomes 1.
  const int strips[][3] = {{64, 16, 4}, {100, 16, 4}, {10, 16, 1}, {32, 16, 2}, {48, 16, 3}, {0, 16, 1}};
  for (const auto& s : strips) EXPECT_EQ(LwNumGlyphs(s[0], s[1]), s[2]) << s[0];
  EXPECT_EQ(LwInactivePixel(0x00000000u), 0x00000000u);
  // The colour is scaled along with alpha, as premultiplied pixels need: 255 * 0.6 = 153 = 0x99.
  EXPECT_EQ(LwInactivePixel(0xFFFF0000u), 0x99990000u);  // alpha 153, red 153
  EXPECT_EQ(LwDisabledPixel(0xFFFF0000u), 0x4C161616u);  // grey 76, alpha 76: 76*76/255 = 22
  EXPECT_EQ(LwDisabledPixel(0xFFFFFFFFu), 0x4C4C4C4Cu);
}

}  // namespace
}  // namespace lw
