#include "uVmProcessPriority.h"

#include <sys/resource.h>

#include <cerrno>

namespace vm {

namespace {
// The nice value that stands for the high priority class.
constexpr int kHighNice = -10;
}  // namespace

bool TVmProcessPriority::RaiseToHigh() {
  if (theRaised) return true;
  errno = 0;
  const int old = ::getpriority(PRIO_PROCESS, 0);
  if (old == -1 && errno != 0) return false;
  if (old <= kHighNice) return false;  // already at least as high: nothing to undo
  if (::setpriority(PRIO_PROCESS, 0, kHighNice) != 0) return false;
  theOldNice = old;
  theRaised = true;
  return true;
}

void TVmProcessPriority::Restore() {
  if (!theRaised) return;
  theRaised = false;
  ::setpriority(PRIO_PROCESS, 0, theOldNice);
}

}  // namespace vm
