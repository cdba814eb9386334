// The libFuzzer program of one fuzz target: VM_FUZZ_ONE names the target's function
// (vm_add_fuzz_targets in Project.cmake).
#include <cstddef>
#include <cstdint>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  VM_FUZZ_ONE(aData, aSize);
  return 0;
}
