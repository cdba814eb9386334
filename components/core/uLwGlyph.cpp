/*
 * Maps button flags to theme state numbers, counts strip images and fades premultiplied pixels.
 * The pixel functions undo the premultiplication, work on the plain colour and multiply by the
 * reduced alpha again.
 */
#include "uLwGlyph.h"

#include <cmath>

namespace lw {

// Disabled outranks the other flags. A press held over the button also sets Down, giving 5; an
// unlatched press dragged off gives 2.
int LwThemeStateIndex(const TLwButtonFlags& f) {
  if (!f.Enable) return 1;
  if (!f.Pressed) {
    if (f.Down) return f.Hover ? 3 : 0;
    if (!f.Hover) return f.Focus ? 6 : (f.Active ? 7 : 4);
    return 2;
  }
  return f.Down ? 5 : 2;
}

int LwThemeStateNumber(TLwButtonType aType, int aIndex) {
  static const int push[8] = {3, 4, 2, 3, 1, 3, 5, 5};
  static const int tool[8] = {5, 4, 2, 6, 1, 3, 1, 1};
  if (aIndex < 0 || aIndex > 7) return 1;
  return aType == TLwButtonType::btPushButton ? push[aIndex] : tool[aIndex];
}

int LwNumGlyphs(int aWidth, int aHeight) {
  if (aWidth <= 0 || aHeight <= 0) return 1;
  int n = aWidth / aHeight;
  if (n > 4) return 4;
  return n < 1 ? 1 : n;
}

namespace {
uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
}  // namespace

// Divisions truncate: alpha 128 becomes 76, and a channel of 64 goes to 127 unmultiplied, then to
// 37.
uint32_t LwInactivePixel(uint32_t p) {
  uint32_t a = Channel(p, 24);
  if (a == 0) return p;
  uint32_t na = a * 3 / 5;
  uint32_t out = na << 24;
  for (int shift : {16, 8, 0}) {
    uint32_t c = Channel(p, shift) * 255 / a;
    out |= (c * na / 255) << shift;
  }
  return out;
}

uint32_t LwDisabledPixel(uint32_t p) {
  uint32_t a = Channel(p, 24);
  if (a == 0) return p;
  double r = Channel(p, 16) * 255 / a, g = Channel(p, 8) * 255 / a, b = Channel(p, 0) * 255 / a;
  uint32_t grey = uint32_t(std::nearbyint(0.2989 * r + 0.587 * g + 0.114 * b));
  uint32_t na = a * 3 / 10;
  uint32_t c = na * grey / 255;
  return na << 24 | c << 16 | c << 8 | c;
}

}  // namespace lw
