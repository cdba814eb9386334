/*
 * Places a glyph and a caption inside a rectangle in successive passes: the glyph size fixes the
 * text area, the caption is broken into lines, lines are dropped or shortened to fit, and the
 * resulting block is aligned. Widths are measured on the LwDisplayText form, so accelerator marks
 * take no room, while the returned lines keep them.
 */
#include "uLwCaptionLayout.h"

#include <algorithm>
#include <cmath>

namespace lw {

namespace {

constexpr char32_t kEllipsis = U'\u2026';

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }

// Cuts control characters as well as blanks, since everything up to U+0020 counts.
std::u32string Trim(const std::u32string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] <= U' ')) ++b;
  while (e > b && (s[e - 1] <= U' ')) --e;
  return s.substr(b, e - b);
}

int RoundEven(double v) { return int(std::nearbyint(v)); }

}  // namespace

// For example "&Save && e&xit" gives "Save & exit"; in "a&&&" the first pair gives "&" and the
// last mark a blank.
std::u32string LwDisplayText(const std::u32string& aText) {
  std::u32string out;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != U'&') {
      out += aText[i];
    } else if (i + 1 < aText.size() && aText[i + 1] == U'&') {
      out += U'&';
      ++i;
    } else if (i + 1 == aText.size()) {
      out += U' ';
    }
  }
  return out;
}

TLwCaptionLayout LwCalcCaptionLayout(const TLwCaptionLayoutInput& aIn, const TLwLayoutRect& aBounds,
                                     const TLwTextWidth& aTextWidth, int aLineHeight) {
  TLwCaptionLayout out;
  const int W = aBounds.Width(), H = aBounds.Height();
  const int lineHeight = std::max(1, aLineHeight);
  std::u32string caption = Trim(aIn.Caption);
  if (caption.size() > kLwMaxLayoutChars) caption.resize(kLwMaxLayoutChars);
  const bool hasGlyph = aIn.GlyphWidth > 0 && aIn.GlyphHeight > 0;
  const int spacing = !caption.empty() && hasGlyph ? aIn.Spacing : 0;
  const bool horizontal = aIn.Side == TLwGlyphSide::blGlyphLeft || aIn.Side == TLwGlyphSide::blGlyphRight;

  // Glyph and text areas.
  int gw = 0, gh = 0, areaW = W, areaH = H;
  if (hasGlyph) {
    gw = aIn.GlyphWidth, gh = aIn.GlyphHeight;
    // Stretching fills the side across the text and scales the other in proportion: a 32x16 glyph
    // on the left of an area 24 high becomes 48x24.
    if (aIn.StretchGlyph) {
      if (horizontal)
        gw = RoundEven(double(aIn.GlyphWidth) * H / aIn.GlyphHeight), gh = H;
      else
        gh = RoundEven(double(aIn.GlyphHeight) * W / aIn.GlyphWidth), gw = W;
    }
    if (horizontal)
      areaW = W - gw - spacing;
    else
      areaH = H - gh - spacing;
  }
  auto width = [&](const std::u32string& s) { return aTextWidth(LwDisplayText(s)); };

  // Lines; no more are made than could ever be shown plus one.
  std::vector<std::u32string>& lines = out.Lines;
  // Lines beyond the area are made so that the height check below notices the overflow and marks
  // the last line kept.
  const size_t maxLines = size_t(std::max(0, areaH) / lineHeight) + 1;
  if (!caption.empty()) {
    if (!aIn.WordWrap) {
      lines.push_back(caption);
    } else {
      std::u32string rest = caption;
      while (!rest.empty() && lines.size() <= maxLines) {
        if (width(rest) <= areaW) {
          lines.push_back(rest);
          break;
        }
        std::u32string cand = rest.substr(0, kLwWrapScratchChars);
        // Backs up blank by blank until the piece fits. With one unit per character and an area of
        // 8, "one two three" is cut to "one two", leaving "three".
        while (width(cand) > areaW) {
          size_t blank = std::u32string::npos;
          for (size_t i = cand.size(); i-- > 0;)
            if (IsBlank(cand[i])) {
              blank = i;
              break;
            }
          if (blank == std::u32string::npos) break;
          cand.resize(blank);
        }
        lines.push_back(cand);
        // The piece is empty only when the rest starts with a blank, and that blank is then
        // dropped, so each turn shortens the rest and the loop ends.
        const bool dropNext = cand.size() < rest.size() && IsBlank(rest[cand.size()]);
        rest.erase(0, cand.size() + (dropNext ? 1 : 0));
      }
    }
  }

  // Fit the area: drop lines from the end, shorten wide lines, mark with "…".
  std::vector<bool> ellipsis(lines.size(), false);
  if (int(lines.size()) * lineHeight > areaH) {
    while (!lines.empty() && int(lines.size()) * lineHeight > areaH) lines.pop_back();
    // The marks are rebuilt because they must match the lines that are left.
    ellipsis.assign(lines.size(), false);
    if (!lines.empty()) ellipsis.back() = true;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u32string& l = lines[i];
    auto shown = [&] { return ellipsis[i] ? l + kEllipsis : l; };
    if (width(shown()) <= areaW) continue;
    // The longest start of the line that fits with "…" (none may).
    size_t lo = 0, hi = l.size();
    // Binary search in which mid rounds up, so that lo = mid makes progress. Ten characters of
    // width 1 in an area of 6 with a "…" of width 1 keep 5. If not even "…" fits, lo stays 0 and
    // "…" is still shown.
    while (lo < hi) {
      const size_t mid = lo + (hi - lo + 1) / 2;
      if (width(l.substr(0, mid) + kEllipsis) <= areaW)
        lo = mid;
      else
        hi = mid - 1;
    }
    l.resize(lo);
    ellipsis[i] = true;
  }
  int tw = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The mark is appended after the search, which has to measure the bare text.
    if (ellipsis[i]) lines[i] += kEllipsis;
    tw = std::max(tw, width(lines[i]));
  }
  const int th = int(lines.size()) * lineHeight;

  // The block of glyph and text.
  int bw, bh, gx, gy, tx, ty;
  // Positions here are relative to the block's own corner; the smaller of glyph and text is
  // centred across the block.
  switch (aIn.Side) {
    case TLwGlyphSide::blGlyphLeft:
      bw = tw + gw + spacing, bh = std::max(gh, th);
      gx = 0, gy = (bh - gh) / 2, tx = gw + spacing, ty = (bh - th) / 2;
      break;
    case TLwGlyphSide::blGlyphRight:
      bw = tw + gw + spacing, bh = std::max(gh, th);
      tx = 0, ty = (bh - th) / 2, gx = tw + spacing, gy = (bh - gh) / 2;
      break;
    case TLwGlyphSide::blGlyphTop:
      bw = std::max(gw, tw), bh = th + gh + spacing;
      gx = (bw - gw) / 2, gy = 0, tx = (bw - tw) / 2, ty = gh + spacing;
      break;
    default:
      bw = std::max(gw, tw), bh = th + gh + spacing;
      tx = (bw - tw) / 2, ty = 0, gx = (bw - gw) / 2, gy = th + spacing;
      break;
  }
  // A block wider than the bounds gives a negative offset, so it sticks out on the left when
  // right-aligned and on both sides when centred.
  const int ox = aBounds.Left + (aIn.HJustify == TLwHJustify::hjLeft     ? 0
                                 : aIn.HJustify == TLwHJustify::hjCenter ? (W - bw) / 2
                                                                         : W - bw);
  const int oy = aBounds.Top + (aIn.VJustify == TLwVJustify::vjTop      ? 0
                                : aIn.VJustify == TLwVJustify::vjCenter ? (H - bh) / 2
                                                                        : H - bh);
  out.GlyphRect = {ox + gx, oy + gy, ox + gx + gw, oy + gy + gh};
  out.TextRect = {ox + tx, oy + ty, ox + tx + tw, oy + ty + th};
  return out;
}

}  // namespace lw
