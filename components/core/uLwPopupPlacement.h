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

// The popup's top-left corner on the screen, from the edit's top-left corner and size
// on the screen, the popup's size and the work area of the monitor nearest the edit.
// Below the edit, or above it when the popup would pass the monitor's bottom.
// epaRight lines the right edges up (the edit's left edge when that would start left
// of the monitor); epaLeft lines the left edges up (the right edges when the popup
// would pass the monitor's right edge). Finally kept inside the monitor horizontally.
// The flips compare with the monitor's own edges, so a monitor that lies left of or
// beside the primary one (negative or large coordinates) places like the primary.
TLwPoint LwPopupPosition(TLwPoint aEditTopLeft, int aEditWidth, int aEditHeight, int aPopupWidth, int aPopupHeight,
                         const TLwRect& aMonitor, TLwPopupAlign aAlign);

}  // namespace lw
