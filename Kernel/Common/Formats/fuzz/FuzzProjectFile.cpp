// libFuzzer program: the project file, loaded, saved and loaded again.
#include "FuzzTargets.h"
#include "uVmApplication.h"
#include "uVmLog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refused file is logged as an error: not worth formatting here.
  vm::VmApp().Log().SetLogLevel(vm::TVmLogLevel::llFatalError);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  qv::fuzz::ProjectFileOne(aData, aSize);
  return 0;
}
