// The small speed button's rules apart from any toolkit: its kinds, the theme class,
// part and state of each, the classic frame, fill and glyph choice, the arrow
// polygons of the built-in glyphs, the inactive look's palette, and the mouse
// handling (press, move, release, enter, leave).
#pragma once

#include <array>
#include <vector>

#include "uLwGradient.h"

namespace lw {

enum class TLwSpeedButtonType {
  btToolbar,
  btSpinUp,
  btSpinDown,
  btSpinLeft,
  btSpinRight,
  btDropDown,
  btEllipsis,
  btCustomDropDown,
  btCustom
};

struct TLwSpeedThemePart {
  const char* Class;  // "TOOLBAR", "SPIN" or "COMBOBOX"
  int Part;
};
TLwSpeedThemePart LwSpeedThemePart(TLwSpeedButtonType aType);
// 0 disabled, 3 held inside, 1 held outside or inside not held, 2 otherwise.
int LwSpeedStateIndex(bool aMouseDown, bool aMouseIn, bool aEnabled);
// Theme state number of an index (the same for every kind).
int LwSpeedThemeState(int aIndex);
// The themed background is one pixel larger on each side for these kinds.
int LwSpeedThemeBackgroundGrow(TLwSpeedButtonType aType);

enum class TLwSpeedEdge { None, Raised, Sunken };
struct TLwSpeedClassicLayout {
  TLwSpeedEdge Edge;  // flat look: the one-pixel edge; otherwise None
  bool Pushed;        // not flat: the push-button frame drawn pushed
  TColor Fill;
  int Inset;          // shrink after the frame, before the foreground
};
TLwSpeedClassicLayout LwSpeedClassicLayout(bool aFlat, bool aMouseDown, bool aMouseIn, TColor aColor,
                                           bool aDesigning = false);

enum class TLwSpeedGlyph { Active, Inactive, Disabled };
TLwSpeedGlyph LwSpeedGlyphChoice(bool aMouseDown, bool aMouseIn, bool aEnabled);

struct TLwArrowGlyph {
  int CellWidth = 0, CellHeight = 0;
  std::vector<std::array<int, 2>> Points;  // empty: the kind has no arrow
};
TLwArrowGlyph LwArrowGlyph(TLwSpeedButtonType aType);

// 256 entries from black through the face colour (entry (R+G+B) div 3) to white.
std::array<TColor, 256> LwInactivePalette(TColor aFace);

// Mouse state; each call says whether the button must repaint, Release also
// whether it was clicked.
class TLwSpeedButtonInput {
 public:
  bool MouseDown() const { return fMouseDown; }
  bool MouseIn() const { return fMouseIn; }
  bool Press();
  bool Move(bool aInside);
  struct TRelease {
    bool Repaint = false, Click = false;
  };
  TRelease Release(bool aInside);
  bool Enter();
  bool Leave();

 private:
  bool fMouseDown = false, fMouseIn = false;
};

}  // namespace lw
