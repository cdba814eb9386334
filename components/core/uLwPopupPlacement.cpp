/*
 * Computes two placements from plain integers, without window calls or state. One puts the button
 * at the right end of the edit, inset by border style. The other settles the popup's vertical side
 * first, then its horizontal alignment, then a horizontal clamp.
 */
#include "uLwPopupPlacement.h"

#include <algorithm>

namespace lw {

TLwRect LwEditButtonBounds(int aEditWidth, int aEditHeight, int aButtonWidth, TLwEditBorder aBorder, bool aThemed) {
  auto rect = [](int l, int t, int w, int h) { return TLwRect{l, t, l + w, t + h}; };
  switch (aBorder) {
    case TLwEditBorder::Single3D:
      return aThemed ? rect(aEditWidth - aButtonWidth - 3, -1, aButtonWidth, aEditHeight - 2)
                     : rect(aEditWidth - aButtonWidth - 4, 0, aButtonWidth, aEditHeight - 4);
    case TLwEditBorder::SingleFlat:
      return rect(aEditWidth - aButtonWidth - 1, 1, aButtonWidth, aEditHeight - 2);
    case TLwEditBorder::None:
      break;
  }
  return rect(aEditWidth - aButtonWidth, 0, aButtonWidth, aEditHeight);
}

TLwPoint LwPopupPosition(TLwPoint aEditTopLeft, int aEditWidth, int aEditHeight, int aPopupWidth, int aPopupHeight,
                         const TLwRect& aMonitor, TLwPopupAlign aAlign) {
  TLwPoint p = aEditTopLeft;
  int y = p.Y + aEditHeight;
  if (y + aPopupHeight > aMonitor.Bottom) y = p.Y - aPopupHeight;
  int x;
  if (aAlign == TLwPopupAlign::epaRight) {
    x = p.X + aEditWidth - aPopupWidth;
    if (x < aMonitor.Left) x = p.X;
  } else {
    x = p.X;
    if (x + aPopupWidth > aMonitor.Right) x = p.X + aEditWidth - aPopupWidth;
  }
  // The left edge is applied last, so it wins: on a monitor from 0 to 1000 a popup 1200 wide gives
  // -200, then 0.
  x = std::max(aMonitor.Left, std::min(x, aMonitor.Right - aPopupWidth));
  return TLwPoint{x, y};
}

}  // namespace lw
