/*
 * Supplies the default engine clock, one shared object made on the first System call.
 */
#include "EngineClock.h"

#include <chrono>

namespace qv {

namespace {
class TSteadyClock : public TEngineClock {
 public:
  vm::TDateTime Now() const override {
    using namespace std::chrono;
    // Seconds to days: 43200 seconds read as 0.5.
    return duration<double>(steady_clock::now().time_since_epoch()).count() / 86400.0;
  }
};
}  // namespace

std::shared_ptr<TEngineClock> TEngineClock::System() {
  static const std::shared_ptr<TEngineClock> clock = std::make_shared<TSteadyClock>();
  return clock;
}

}  // namespace qv
