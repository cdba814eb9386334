// libFuzzer program: the records of the project file's job list.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  qv::fuzz::RecordsOne(aData, aSize);
  return 0;
}
