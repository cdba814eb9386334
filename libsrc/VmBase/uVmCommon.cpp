/*
 * Releases malloc blocks, reverses bytes in place and builds character sets.
 */
#include "uVmCommon.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vm {

void VmFreeMemAndNil(void*& aMemory) {
  void* memory = aMemory;
  aMemory = nullptr;
  std::free(memory);
}

void VmReverseBytes(void* aData, size_t aLength) {
  auto* p = static_cast<unsigned char*>(aData);
  std::reverse(p, p + aLength);
}

TVmAnsiCharSet VmMakeCharSet(std::string_view aChars) {
  TVmAnsiCharSet set;
  // The cast keeps characters above 127 from becoming negative indexes where char is signed.
  for (char c : aChars) set.set(static_cast<unsigned char>(c));
  return set;
}

}  // namespace vm
