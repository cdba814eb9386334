// The clock of the engine's time-driven rules (the search's switches, the
// divider's 25 ms and one-second rules). Only differences of its readings matter,
// so the default reads a monotonic clock; tests inject a manual one.
#pragma once

#include <memory>

#include "uVmTypes.h"

namespace qv {

class TEngineClock {
 public:
  virtual ~TEngineClock() = default;
  // Days (1.0 = one day).
  virtual vm::TDateTime Now() const = 0;

  // The process-wide monotonic clock.
  static std::shared_ptr<TEngineClock> System();
};

// A clock that moves only when told to; for tests.
class TManualEngineClock : public TEngineClock {
 public:
  vm::TDateTime Now() const override { return theNow; }
  void Set(vm::TDateTime aNow) { theNow = aNow; }
  void AdvanceSeconds(double aSeconds) { theNow += aSeconds / 86400.0; }

 private:
  vm::TDateTime theNow = 0;
};

}  // namespace qv
