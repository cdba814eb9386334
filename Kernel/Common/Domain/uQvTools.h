// Shared tool functions of the engine and the entity stores: the quality curve of a
// waste dimension, the grain swap of an ornament set, the 64-bit to Extended
// conversion, and the numbering record of the pieces of a project.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "uQvTypes.h"

namespace qv {

class IFormats;
class IProject;

// The number given to a project and the number of each of its pieces (by piece id),
// filled when placed pieces are numbered per project for output.
struct TProjectNo {
  uint32_t theNumber = 0;
  std::map<int64_t, uint32_t> theFormatNoMap;
};

// Rates one side of a waste rectangle against the recycle sizes of its material:
// 1 is best, 0.65 at the preferred size, 0.3 at the minimum size, 0 at half the
// minimum, rising again towards 1 for slivers close to 0 (they cost nothing to
// drop). A minimum of 2147483647 means the material keeps no rests. All lengths in
// tenths of a millimetre; aReference (a sheet side) must be above 0.
Extended CalcRecycleSizeQuality(uint32_t aSize, uint32_t aMinimum, uint32_t aPreferred, uint32_t aReference);

// The ornament set of a piece seen after a quarter turn: by-width and by-length swap.
TPieceOrnaments SwapOrnamentDirections(TPieceOrnaments aOrnaments);

// The value exactly as the floating-point unit loads a signed 64-bit integer.
inline Extended Int64ToExtended(int64_t aValue) { return static_cast<Extended>(aValue); }

// Appends to aProjects every project that owns a piece of aFormats, once each, in
// the order in which the store first reaches it (pieces without a project are skipped).
void CollectFormatProjects(const IFormats& aFormats, std::vector<std::shared_ptr<IProject>>& aProjects);

}  // namespace qv
