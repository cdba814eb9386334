/*
 * Keeps one process-wide callback in an atomic pointer, loaded once per call so that the check and
 * the call use the same value.
 */
#include "uVmTestSeam.h"

#include <atomic>

namespace vm {

namespace {

std::atomic<TVmTestSeam> gTestSeam{nullptr};

}  // namespace

void VmSetTestSeam(TVmTestSeam aSeam) noexcept { gTestSeam.store(aSeam); }

void VmAtTestSeam(const char* aMoment) {
  if (const TVmTestSeam seam = gTestSeam.load()) seam(aMoment);
}

}  // namespace vm
