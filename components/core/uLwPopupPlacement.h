// Placement maths of the edit with an embedded button: where the button sits inside
// the edit, and where a drop-down popup opens (below the edit, or above it when it
// would pass the monitor's bottom; kept inside the monitor).
#pragma once

#include "uLwAnimation.h"

namespace lw {

enum class TLwEditBorder { Single3D, SingleFlat, None };
enum class TLwPopupAlign { epaRight, epaLeft };

// The button's rectangle in the edit's client coordinates, as (left, top, right, bottom).
TLwRect LwEditButtonBounds(int aEditWidth, int aEditHeight, int aButtonWidth, TLwEditBorder aBorder, bool aThemed);

struct TLwPoint {
  int X = 0, Y = 0;
  bool operator==(const TLwPoint&) const = default;
};

// The popup's top-left corner on the screen: aEditTopLeft and the edit's size on the
// screen, the popup's size, the work area of the nearest monitor and the screen width.
TLwPoint LwPopupPosition(TLwPoint aEditTopLeft, int aEditWidth, int aEditHeight, int aPopupWidth, int aPopupHeight,
                         const TLwRect& aMonitor, int aScreenWidth, TLwPopupAlign aAlign);

}  // namespace lw
