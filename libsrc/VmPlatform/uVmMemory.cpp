/*
 * Adjusts the C library's allocator; an arena limit below 1 becomes 1.
 */
#include "uVmMemory.h"

#include <malloc.h>

namespace vm {

void VmLimitHeapArenas(int aCount) { ::mallopt(M_ARENA_MAX, aCount < 1 ? 1 : aCount); }

void VmReleaseFreeMemory() { ::malloc_trim(0); }

}  // namespace vm
