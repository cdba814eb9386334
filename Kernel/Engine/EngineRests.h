// The rule for the rest a piece or a cut line leaves before the far border of its region
// (in the engine's frame, where every piece is enlarged by the kerf): none at all, at
// least the narrowest strip the saw cuts (MinCutSize, kerf included), or no more than an
// allowance. Along a region's inner border the allowance is the edge-cut one (the kerf
// when the blade may leave the material, else 0); where the region ends at a sheet edge
// that is trimmed with the layout, a rest narrower than the narrowest strip goes with the
// trim (the last cut is the trim cut and the trim grows by the rest), so the allowance
// there is one below MinCutSize.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qv {

inline bool RestAllowed(int64_t aRest, int32_t aMinCutSize, int32_t aAllowance) {
  return aRest <= aAllowance || aRest >= aMinCutSize;
}

// The allowance for a rest before the far border of a region: aAtSheetEdge when that
// border is the sheet's (usable) edge; aTrimmedEdge is the allowance there (0: none).
inline int32_t BorderAllowance(bool aAtSheetEdge, int32_t aEdgeCut, int32_t aTrimmedEdge) {
  return aAtSheetEdge ? std::max(aEdgeCut, aTrimmedEdge) : aEdgeCut;
}

}  // namespace qv
