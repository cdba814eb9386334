#include "uVmFileSync.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "uVmFileFault.h"

namespace vm {

namespace {

// The errno each step fails with while a test asks for it; 0 when it does not. The
// steps still to be taken as usual before that.
std::atomic<int> gFileFaults[3];
std::atomic<int> gFileFaultPasses[3];

int FileFaultOf(TVmFileStep aStep) {
  const int step = static_cast<int>(aStep);
  const int fault = gFileFaults[step].load(std::memory_order_relaxed);
  if (fault == 0) return 0;
  int passes = gFileFaultPasses[step].load();
  while (passes > 0)
    if (gFileFaultPasses[step].compare_exchange_weak(passes, passes - 1)) return 0;
  return fault;
}

}  // namespace

TVmFileFault::TVmFileFault(TVmFileStep aStep, int aErrno, int aPassFirst)
    : theStep(aStep),
      thePrevious(gFileFaults[static_cast<int>(aStep)].load()),
      thePreviousPasses(gFileFaultPasses[static_cast<int>(aStep)].exchange(aPassFirst)) {
  gFileFaults[static_cast<int>(aStep)].store(aErrno);
}

TVmFileFault::~TVmFileFault() {
  gFileFaults[static_cast<int>(theStep)].store(thePrevious);
  gFileFaultPasses[static_cast<int>(theStep)].store(thePreviousPasses);
}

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
