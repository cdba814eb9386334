// Glyph and state bookkeeping of the glyph button, apart from any toolkit: the theme
// state of the six button flags, the number of images in a glyph strip, and the
// pixels of the derived inactive and disabled glyphs (premultiplied 0xAARRGGBB).
#pragma once

#include <cstdint>

#include "uLwButtonModel.h"

namespace lw {

enum class TLwButtonType { btPushButton, btToolButton };

// The six flags to a theme state index 0..7.
int LwThemeStateIndex(const TLwButtonFlags& aFlags);
// The theme's state number of that index for the push or the tool button (part 1).
int LwThemeStateNumber(TLwButtonType aType, int aIndex);
// Images in a strip of aWidth x aHeight: width div height, limited to 1..4.
int LwNumGlyphs(int aWidth, int aHeight);
// One pixel of the inactive look (alpha x 3/5) and of the disabled look (grey,
// alpha x 3/10); fully transparent pixels stay as they are.
uint32_t LwInactivePixel(uint32_t aPremultiplied);
uint32_t LwDisabledPixel(uint32_t aPremultiplied);

}  // namespace lw
