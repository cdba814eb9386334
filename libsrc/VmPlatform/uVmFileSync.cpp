#include "uVmFileSync.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "uVmFileFault.h"

namespace vm {

namespace {

// The errno each step fails with while a test asks for it; 0 when it does not.
std::atomic<int> gFileFaults[3];

int FileFaultOf(TVmFileStep aStep) { return gFileFaults[static_cast<int>(aStep)].load(std::memory_order_relaxed); }

}  // namespace

TVmFileFault::TVmFileFault(TVmFileStep aStep, int aErrno)
    : theStep(aStep), thePrevious(gFileFaults[static_cast<int>(aStep)].exchange(aErrno)) {}

TVmFileFault::~TVmFileFault() { gFileFaults[static_cast<int>(theStep)].store(thePrevious); }

bool VmWriteFile(int aFile, const void* aData, size_t aSize) {
  if (const int fault = FileFaultOf(TVmFileStep::fsWrite)) {
    errno = fault;
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(aData);
  size_t done = 0;
  while (done < aSize) {
    const ssize_t n = ::write(aFile, p + done, aSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // Nothing taken and no reason given: no progress can be made.
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool VmSyncFile(int aFile) {
  const int fault = FileFaultOf(TVmFileStep::fsSync);
  if (::fsync(aFile) != 0) return false;
  if (fault) {
    errno = fault;
    return false;
  }
  return true;
}

bool VmCloseFile(int aFile) {
  const int fault = FileFaultOf(TVmFileStep::fsClose);
  // Linux releases the descriptor even when close fails (EINTR included): never again.
  if (::close(aFile) != 0) return false;
  if (fault) {
    errno = fault;
    return false;
  }
  return true;
}

}  // namespace vm
