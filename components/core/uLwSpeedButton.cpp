/*
 * Decides how a small button looks and reacts, leaving the drawing to its caller. The free
 * functions are lookups and arithmetic on the button kind, colour and mouse flags, and keep no
 * state. TLwSpeedButtonInput holds the pressed and inside flags that such functions take as
 * arguments, and its return values tell the caller when to repaint or click.
 */
#include "uLwSpeedButton.h"

#include <cmath>

namespace lw {

TLwSpeedThemePart LwSpeedThemePart(TLwSpeedButtonType aType) {
  switch (aType) {
    case TLwSpeedButtonType::btSpinUp: return {"SPIN", 1};
    case TLwSpeedButtonType::btSpinDown: return {"SPIN", 2};
    case TLwSpeedButtonType::btSpinLeft: return {"SPIN", 4};
    case TLwSpeedButtonType::btSpinRight: return {"SPIN", 3};
    case TLwSpeedButtonType::btDropDown: return {"COMBOBOX", 1};
    default: return {"TOOLBAR", 1};
  }
}

int LwSpeedStateIndex(bool aMouseDown, bool aMouseIn, bool aEnabled) {
  if (!aEnabled) return 0;
  if (aMouseDown && aMouseIn) return 3;
  if (aMouseDown || aMouseIn) return 1;
  return 2;
}

// Maps the result of LwSpeedStateIndex to a theme state: 0 (disabled) becomes 4, 3 (held inside)
// stays 3. An index out of range gives 1, the normal state.
int LwSpeedThemeState(int aIndex) {
  static constexpr int kStates[4] = {4, 2, 1, 3};
  return aIndex >= 0 && aIndex < 4 ? kStates[aIndex] : 1;
}

int LwSpeedThemeBackgroundGrow(TLwSpeedButtonType aType) {
  return aType == TLwSpeedButtonType::btEllipsis || aType == TLwSpeedButtonType::btCustomDropDown ? 1 : 0;
}

TLwSpeedClassicLayout LwSpeedClassicLayout(bool aFlat, bool aMouseDown, bool aMouseIn, TColor aColor,
                                           bool aDesigning) {
  TLwSpeedClassicLayout l{TLwSpeedEdge::None, false, aColor, 1};
  const bool heldInside = aMouseDown && aMouseIn;
  if (aFlat) {
    if (aMouseIn || aMouseDown || aDesigning) {
      l.Edge = heldInside ? TLwSpeedEdge::Sunken : TLwSpeedEdge::Raised;
      l.Inset = 2;
    } else {
      l.Inset = 3;
    }
  } else {
    l.Pushed = heldInside;
  }
  // Held inside must be tested first, because it also satisfies aMouseIn. A button held with the
  // mouse outside keeps the plain colour.
  if (heldInside)
    l.Fill = TLwGradient::MulColor(aColor, 0.95, 0.95, 0.95);
  else if (aMouseIn)
    l.Fill = TLwGradient::MulColor(aColor, 1.05, 1.05, 1.05);
  return l;
}

TLwSpeedGlyph LwSpeedGlyphChoice(bool aMouseDown, bool aMouseIn, bool aEnabled) {
  if (!aEnabled) return TLwSpeedGlyph::Disabled;
  return aMouseIn || aMouseDown ? TLwSpeedGlyph::Active : TLwSpeedGlyph::Inactive;
}

TLwArrowGlyph LwArrowGlyph(TLwSpeedButtonType aType) {
  switch (aType) {
    case TLwSpeedButtonType::btSpinUp: return {5, 5, {{0, 3}, {2, 1}, {4, 3}}};
    case TLwSpeedButtonType::btSpinDown: return {5, 5, {{0, 1}, {2, 3}, {4, 1}}};
    case TLwSpeedButtonType::btSpinLeft: return {5, 5, {{1, 2}, {3, 0}, {3, 4}}};
    case TLwSpeedButtonType::btSpinRight: return {5, 5, {{3, 2}, {1, 0}, {1, 4}}};
    case TLwSpeedButtonType::btDropDown: return {7, 7, {{0, 2}, {3, 5}, {6, 2}}};
    default: return {};
  }
}

std::array<TColor, 256> LwInactivePalette(TColor aFace) {
  const TColor face = ColorToRGB(aFace);
  const int c[3] = {GetRValue(face), GetGValue(face), GetBValue(face)};
  const int f = (c[0] + c[1] + c[2]) / 3;
  std::array<TColor, 256> p{};
  for (int i = 0; i < 256; ++i) {
    int v[3];
    for (int k = 0; k < 3; ++k) {
      if (i <= f)
        // A black face (f = 0) leaves only entry 0, black.
        v[k] = f > 0 ? i * c[k] / f : 0;
      else if (f < 254)
        v[k] = int(std::lround(c[k] + double(i - f - 1) * (255 - c[k]) / (254 - f)));
      else
        v[k] = c[k];  // f = 254: the one entry above is the face itself
    }
    p[i] = RGB(v[0], v[1], v[2]);
  }
  return p;
}

bool TLwSpeedButtonInput::Press() {
  if (fMouseDown) return false;
  fMouseDown = true;
  return true;
}

// Reports a repaint only when the inside flag changes, so repeated moves within the button cost
// nothing.
bool TLwSpeedButtonInput::Move(bool aInside) {
  if (aInside == fMouseIn) return false;
  fMouseIn = aInside;
  return true;
}

TLwSpeedButtonInput::TRelease TLwSpeedButtonInput::Release(bool aInside) {
  TRelease r;
  // A release without an earlier Press yields neither repaint nor click.
  if (!fMouseDown) return r;
  fMouseDown = false;
  r.Repaint = true;
  // The click depends on where the button is released, as passed in, not on fMouseIn, which stays
  // unchanged here.
  r.Click = aInside;
  return r;
}

bool TLwSpeedButtonInput::Enter() {
  fMouseIn = true;
  return true;
}

bool TLwSpeedButtonInput::Leave() {
  fMouseIn = false;
  return true;
}

}  // namespace lw
