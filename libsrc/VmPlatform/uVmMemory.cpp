#include "uVmMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace vm {

void VmLimitHeapArenas(int aCount) { ::mallopt(M_ARENA_MAX, aCount < 1 ? 1 : aCount); }

void VmReleaseFreeMemory() { ::malloc_trim(0); }

size_t VmResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long size = 0, resident = 0;
  const bool read = std::fscanf(file, "%lu %lu", &size, &resident) == 2;
  std::fclose(file);
  return read ? static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace vm
