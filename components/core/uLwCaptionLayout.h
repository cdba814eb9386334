// Where a button's glyph and caption go: glyph and text areas (the glyph optionally
// stretched), the caption broken into lines at blanks, lines that do not fit dropped
// or shortened with "…", and the block of glyph and text placed by side and
// alignment. Text widths come from the caller (the toolkit measures them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

enum class TLwGlyphSide { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TLwVJustify { vjTop, vjCenter, vjBottom };
enum class TLwHJustify { hjLeft, hjCenter, hjRight };

struct TLwLayoutRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TLwLayoutRect&) const = default;
};

struct TLwCaptionLayoutInput {
  std::u32string Caption;  // may hold '&' accelerator marks
  int GlyphWidth = 0, GlyphHeight = 0;
  int Spacing = 4;
  bool StretchGlyph = false;
  bool WordWrap = false;
  TLwGlyphSide Side = TLwGlyphSide::blGlyphLeft;
  TLwVJustify VJustify = TLwVJustify::vjCenter;
  TLwHJustify HJustify = TLwHJustify::hjCenter;
};

struct TLwCaptionLayout {
  std::vector<std::u32string> Lines;  // as drawn: accelerator marks kept, "…" added
  TLwLayoutRect TextRect, GlyphRect;
};

// The width of a display text (accelerator marks already taken out).
using TLwTextWidth = std::function<int(const std::u32string&)>;

// The text as shown: '&' removed, "&&" leaves one, a trailing single '&' is a blank.
std::u32string LwDisplayText(const std::u32string& aText);

// Captions are laid out up to this many characters; no button shows more, and the
// cap keeps the work on a huge caption (from a language file, say) bounded.
inline constexpr size_t kLwMaxLayoutChars = 4096;
// With word wrap, a line is cut from at most this many characters of the remaining
// text. When none of them is a blank and they do not fit, they become one line
// (shortened with "…" like any wide line) and the next line starts right after them;
// the character after a line is dropped only when it is the blank the line ended at.
inline constexpr size_t kLwWrapScratchChars = 512;

// Widths are taken to grow with the text, so a wide line is shortened by searching
// for the longest start that fits with "…" rather than one character at a time.
TLwCaptionLayout LwCalcCaptionLayout(const TLwCaptionLayoutInput& aIn, const TLwLayoutRect& aBounds,
                                     const TLwTextWidth& aTextWidth, int aLineHeight);

}  // namespace lw
