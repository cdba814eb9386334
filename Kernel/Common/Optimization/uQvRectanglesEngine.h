// The guillotine engine as the rectangles algorithm drives it: the profile's search
// settings, the engine's settings for one sheet, and the engine's lists read back.
#pragma once

#include <vector>

#include "uQvRectanglesGeometry.h"

namespace qv {

class TEngine;
class TRects;
class TRectsOnPos;
class TTryConfig;

// The search settings of a profile that the algorithm uses.
TRectanglesProfile ProfileOf(const TTryConfig& aTryConfig);

// Hands the settings and the pieces to the engine. Every setting is written each time:
// the engine forgets its divider's settings at the end of a run.
void ApplyEngineSetup(const TEngineSetup& aSetup, const TRects& aForms, TEngine& aEngine);

// The records of a placed-rectangle list (none for a missing list).
std::vector<TEngineRect> EngineRects(const TRectsOnPos* aRects);

}  // namespace qv
