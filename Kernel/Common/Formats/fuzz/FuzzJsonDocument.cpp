// libFuzzer program: the JSON document (parser, tree and printer).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  qv::fuzz::JsonDocumentOne(aData, aSize);
  return 0;
}
