// Which layout algorithm serves a material, and the one place that creates
// algorithms of every kind.
#pragma once

#include <functional>
#include <memory>

#include "uQvAlgorithm.h"

namespace qv {

class IMaterial;

// atLinear for a bar material whose device cuts slants; atRectangles otherwise.
// No material is given atAnyShapes: that algorithm is made only when asked for.
TAlgorithmType GetAlgorithmType(const IMaterial& aMaterial);

// Test seam: while set, CreateAlgorithm asks this function first; a null result
// falls through to the normal algorithms. Cleared with an empty function.
using TAlgorithmFactoryOverride = std::function<std::unique_ptr<TQvAlgorithm>(TAlgorithmType aType, void* aThread)>;
void SetAlgorithmFactoryOverride(TAlgorithmFactoryOverride aFactory);

}  // namespace qv
