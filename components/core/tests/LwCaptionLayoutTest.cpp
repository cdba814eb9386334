#include <gtest/gtest.h>

#include "uLwCaptionLayout.h"

namespace lw {
namespace {

// Every character 10 wide, lines 10 high.
int Mono(const std::u32string& s) { return int(s.size()) * 10; }

TLwCaptionLayout Lay(TLwCaptionLayoutInput in, TLwLayoutRect bounds) { return LwCalcCaptionLayout(in, bounds, Mono, 10); }

TEST(LwCaptionLayout, DisplayTextOfAcceleratorMarks) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"&Save", U"Save"}, {U"Fish && Chips", U"Fish & Chips"}, {U"End&", U"End "}, {U"&&&A", U"&A"}, {U"", U""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(LwDisplayText(in), out);
}

TEST(LwCaptionLayout, WordWrapDropsAndShortensLines) {
  struct Case {
    const char32_t* Caption;
    int Width, Height;
    bool Wrap;
    std::vector<std::u32string> Lines;
  };
  const Case cases[] = {
      {U"  one two three ", 200, 100, true, {U"one two three"}},           // trimmed, fits
      {U"one two three", 80, 100, true, {U"one two", U"three"}},          // cut at the last blank that fits
      {U"one two three", 40, 100, true, {U"one", U"two", U"thr\u2026"}},   // "three" 50 > 40: shortened
      {U"abcdefgh", 50, 100, true, {U"abcd\u2026"}},                      // no blank: shortened with "…"
      {U"one two three", 40, 20, true, {U"one", U"two\u2026"}},          // third line dropped
      {U"one two three", 40, 5, true, {}},                               // not even one line fits
      {U"one two three", 80, 100, false, {U"one two\u2026"}},            // one line without wrapping
      {U"one two three", 70, 100, false, {U"one tw\u2026"}},
      {U"&Save all", 70, 100, true, {U"&Save", U"all"}},                 // marks do not count
      {U"", 80, 100, true, {}},
  };
  for (const auto& c : cases) {
    TLwCaptionLayoutInput in;
    in.Caption = c.Caption;
    in.WordWrap = c.Wrap;
    in.Side = TLwGlyphSide::blGlyphLeft;
    const auto out = Lay(in, {0, 0, c.Width, c.Height});
    EXPECT_EQ(out.Lines, c.Lines) << std::string(c.Caption, c.Caption + std::char_traits<char32_t>::length(c.Caption)).size();
  }
  // An endless caption is bounded by what the area could show.
  TLwCaptionLayoutInput in;
  in.Caption = std::u32string(100000, U'x');
  for (size_t i = 1; i < in.Caption.size(); i += 2) in.Caption[i] = U' ';
  in.WordWrap = true;
  const auto out = Lay(in, {0, 0, 30, 30});
  EXPECT_EQ(out.Lines.size(), 3u);
  EXPECT_EQ(out.Lines.back(), U"x \u2026");  // "x x" plus "…" is too wide
}

std::u32string Repeat(char32_t c, size_t n) { return std::u32string(n, c); }

// A line is cut from at most 512 characters of the remaining text; the fit test of
// the whole remaining text is not limited, and no character is lost at a cut.
TEST(LwCaptionLayout, WrapScratchOf512Characters) {
  struct Case {
    const char* Name;
    std::u32string Caption;
    int Width;  // characters are 10 wide
    std::vector<std::u32string> Lines;
  };
  const std::u32string a511 = Repeat(U'a', 511), a512 = Repeat(U'a', 512), a513 = Repeat(U'a', 513);
  const Case cases[] = {
      {"513 without a blank that fit whole", a513, 5130, {a513}},
      {"511 and a blank fit the scratch: cut at the blank", a511 + U" bbbb", 5115, {a511, U"bbbb"}},
      {"512 fit, the blank after them is dropped", a512 + U" bbbb", 5125, {a512, U"bbbb"}},
      {"512 fit, the 513th is kept for the next line", a513 + U" b", 5125, {a512, U"a b"}},
      {"blank only beyond the scratch: 512 become a line", a513 + U" b", 5000,
       {Repeat(U'a', 499) + U"\u2026", U"a b"}},
      {"blank inside the scratch is used", Repeat(U'a', 300) + U" " + Repeat(U'b', 300), 5000,
       {Repeat(U'a', 300), Repeat(U'b', 300)}},
      {"several scratch pieces", Repeat(U'c', 1100), 5130,
       {Repeat(U'c', 512), Repeat(U'c', 512), Repeat(U'c', 76)}},
  };
  for (const auto& c : cases) {
    TLwCaptionLayoutInput in;
    in.Caption = c.Caption;
    in.WordWrap = true;
    const auto out = Lay(in, {0, 0, c.Width, 100});
    ASSERT_EQ(out.Lines.size(), c.Lines.size()) << c.Name;
    for (size_t i = 0; i < c.Lines.size(); ++i) EXPECT_TRUE(out.Lines[i] == c.Lines[i]) << c.Name << " line " << i;
  }
}

// Shortening keeps the longest start that fits with the ellipsis, also with
// characters of different widths.
TEST(LwCaptionLayout, ShorteningWithUnevenWidths) {
  // 'i' 3 wide, 'W' 15, the ellipsis 9, everything else 8.
  auto uneven = [](const std::u32string& s) {
    int w = 0;
    for (char32_t c : s) w += c == U'i' ? 3 : c == U'W' ? 15 : c == U'\u2026' ? 9 : 8;
    return w;
  };
  struct Case {
    const char32_t* Caption;
    int Width;
    const char32_t* Line;
  };
  const Case cases[] = {
      {U"iiiiWWWW", 60, U"iiiiWW\u2026"},  // 12 + 30 + 9 = 51; one more W is 66
      {U"iiiiWWWW", 72, U"iiiiWWWW"},        // 72 fits exactly
      {U"iiiiWWWW", 71, U"iiiiWWW\u2026"},   // 12 + 45 + 9 = 66
      {U"WWWW", 8, U"\u2026"},               // not even the ellipsis: an empty start
      {U"&Wii", 21, U"&Wii"},                 // the mark does not count: 21 fits
      {U"&WiiWW", 30, U"&Wii\u2026"},          // 21 + 9 = 30
  };
  for (const auto& c : cases) {
    TLwCaptionLayoutInput in;
    in.Caption = c.Caption;
    const auto out = LwCalcCaptionLayout(in, {0, 0, c.Width, 20}, uneven, 10);
    ASSERT_EQ(out.Lines.size(), 1u) << c.Width;
    EXPECT_TRUE(out.Lines[0] == std::u32string(c.Line)) << c.Width;
  }
}

TEST(LwCaptionLayout, BlockPlacementBySideAndAlignment) {
  struct Case {
    TLwGlyphSide Side;
    TLwHJustify H;
    TLwVJustify V;
    bool Stretch;
    TLwLayoutRect Glyph, Text;
  };
  using S = TLwGlyphSide;
  const TLwHJustify hc = TLwHJustify::hjCenter, hl = TLwHJustify::hjLeft, hr = TLwHJustify::hjRight;
  const TLwVJustify vc = TLwVJustify::vjCenter, vt = TLwVJustify::vjTop, vb = TLwVJustify::vjBottom;
  // Bounds (10,20)-(110,80): 100 x 60; glyph 16 x 16; caption "ab" (20 x 10); spacing 4.
  const Case cases[] = {
      {S::blGlyphLeft, hc, vc, false, {10 + 30, 20 + 22, 56, 58}, {60, 20 + 25, 80, 55}},
      {S::blGlyphRight, hl, vt, false, {34, 20, 50, 36}, {10, 23, 30, 33}},
      {S::blGlyphTop, hc, vc, false, {52, 35, 68, 51}, {50, 55, 70, 65}},
      {S::blGlyphBottom, hr, vb, false, {92, 64, 108, 80}, {90, 50, 110, 60}},
      // Stretched on the left: 60 high, 60 wide.
      {S::blGlyphLeft, hl, vt, true, {10, 20, 70, 80}, {74, 45, 94, 55}},
  };
  for (const auto& c : cases) {
    TLwCaptionLayoutInput in;
    in.Caption = U"ab";
    in.GlyphWidth = in.GlyphHeight = 16;
    in.Spacing = 4;
    in.Side = c.Side, in.HJustify = c.H, in.VJustify = c.V, in.StretchGlyph = c.Stretch;
    const auto out = Lay(in, {10, 20, 110, 80});
    EXPECT_EQ(out.GlyphRect, c.Glyph) << int(c.Side) << " " << out.GlyphRect.Left << "," << out.GlyphRect.Top;
    EXPECT_EQ(out.TextRect, c.Text) << int(c.Side) << " " << out.TextRect.Left << "," << out.TextRect.Top;
  }
  // Without a caption there is no spacing: the glyph alone is centred.
  TLwCaptionLayoutInput in;
  in.GlyphWidth = in.GlyphHeight = 16;
  const auto out = Lay(in, {0, 0, 100, 60});
  EXPECT_EQ(out.GlyphRect, (TLwLayoutRect{42, 22, 58, 38}));
}

}  // namespace
}  // namespace lw
