// Which layout algorithm serves a material, and the one place that creates
// algorithms of every kind.
#pragma once

#include <memory>

#include "uQvAlgorithm.h"

namespace qv {

class IMaterial;

// atLinear for a bar material whose device cuts slants; atRectangles otherwise.
// No material is given atAnyShapes: that algorithm is made only when asked for.
TAlgorithmType GetAlgorithmType(const IMaterial& aMaterial);

}  // namespace qv
