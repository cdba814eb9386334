/*
 * Keeps what the layout algorithms share: Reset zeroes the counters, drops the callbacks and
 * empties the scratch used sheet between runs.
 */
#include "uQvAlgorithm.h"

#include "uUsedSheets.h"
#include "uVmExceptions.h"

namespace qv {

TQvAlgorithm::TQvAlgorithm(void* aThread)
    : theThread(aThread), theUsedSheet(std::make_unique<TUsedSheet>(-1)) {}

TQvAlgorithm::~TQvAlgorithm() { ClearCallbacks(); }

void TQvAlgorithm::Reset() {
  theCombinationCount = 0;
  theSteps = 0;
  theCurrentStep = 0;
  ClearCallbacks();
  theUsedSheet->Clear();
}

Extended TQvAlgorithm::Progress() const {
  if (theSteps == 0) return 0;
  // Converted before dividing, so step 1 of 4 gives 25, not an integer 0.
  return Extended(theCurrentStep) * 100 / Extended(theSteps);
}

void TQvAlgorithm::ClearCallbacks() {
  theOnFinished = nullptr;
  theOnFoundBetter = nullptr;
  theOnProgress = nullptr;
  theOnReadyForSuspend = nullptr;
}

}  // namespace qv
