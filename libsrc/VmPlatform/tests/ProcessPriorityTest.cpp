#include <gtest/gtest.h>
#include <sys/resource.h>

#include "uVmProcessPriority.h"

// Whether or not the system grants the raise, the process ends with the priority
// it had before: a refusal changes nothing, a grant is undone by Restore and by
// the destructor.
TEST(ProcessPriority, RaiseIsUndoneOrRefused) {
  const int before = ::getpriority(PRIO_PROCESS, 0);
  {
    vm::TVmProcessPriority p;
    const bool raised = p.RaiseToHigh();
    if (raised) {
      EXPECT_LT(::getpriority(PRIO_PROCESS, 0), before);
    } else {
      EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    }
    p.Restore();
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    p.RaiseToHigh();
  }
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
}
