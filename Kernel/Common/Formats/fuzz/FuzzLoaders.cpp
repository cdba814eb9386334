// libFuzzer program: the input file and settings loaders.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  qv::fuzz::LoadersOne(aData, aSize);
  return 0;
}
