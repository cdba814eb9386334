/*
 * Picks the algorithm type for a material and builds algorithm objects by type. CreateAlgorithm
 * asks the override in the mutex-guarded global first and turns to the built-in classes when there
 * is none or it returns null.
 */
#include "uQvAlgorithmFactory.h"

#include <mutex>

#include "uIDevice.h"
#include "uIMaterial.h"
#include "uQvAnyShapeAlgorithm.h"
#include "uQvLinearAlgorithm.h"
#include "uQvRectanglesAlgorithm.h"
#include "uVmExceptions.h"

namespace qv {

namespace {
std::mutex gOverrideLock;
TAlgorithmFactoryOverride gOverride;
}  // namespace

void SetAlgorithmFactoryOverride(TAlgorithmFactoryOverride aFactory) {
  std::lock_guard<std::mutex> lock(gOverrideLock);
  gOverride = std::move(aFactory);
}

TAlgorithmType GetAlgorithmType(const IMaterial& aMaterial) {
  // A bar material without a device also ends at atRectangles.
  if (aMaterial.GetKind() == mk1D) {
    const IDevicePtr device = aMaterial.GetDevice();
    if (device && device->GetCanCutSlants()) return atLinear;
  }
  return atRectangles;
}

// Each algorithm kind is one case here; a kind whose unit is not yet part of the
// build falls to the error.
std::unique_ptr<TQvAlgorithm> CreateAlgorithm(TAlgorithmType aType, void* aThread) {
  TAlgorithmFactoryOverride factory;
  {
    // Copied under the lock but called after its release, so a factory that itself calls
    // CreateAlgorithm or SetAlgorithmFactoryOverride does not deadlock.
    std::lock_guard<std::mutex> lock(gOverrideLock);
    factory = gOverride;
  }
  if (factory)
    if (std::unique_ptr<TQvAlgorithm> algorithm = factory(aType, aThread)) return algorithm;
  switch (aType) {
    case atRectangles:
      return std::make_unique<TQvRectanglesAlgorithm>(aThread);
    case atAnyShapes:
      return std::make_unique<TQvAnyShapeAlgorithm>(aThread);
    case atLinear:
      return std::make_unique<TQvLinearAlgorithm>(aThread);
    default:
      break;
  }
  throw vm::Exception("Unknown algorithm type!");
}

}  // namespace qv
