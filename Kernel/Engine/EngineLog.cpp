/*
 * Sends engine log lines to an installed sink or, without one, to the application's logger. While
 * a sink is set the level test reads atomics alone; gSink itself is used only under gSinkLock.
 */
#include "EngineLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "uVmApplication.h"

namespace qv {

namespace {
std::mutex gSinkLock;
TEngineLogSink gSink;
std::atomic<int> gLevel{static_cast<int>(TEngineLogLevel::Warning)};
}  // namespace

namespace {
vm::TVmLogLevel ToVm(TEngineLogLevel aLevel) {
  switch (aLevel) {
    case TEngineLogLevel::Error: return vm::TVmLogLevel::llError;
    case TEngineLogLevel::Warning: return vm::TVmLogLevel::llWarning;
    case TEngineLogLevel::Info: return vm::TVmLogLevel::llInfo;
    default: return vm::TVmLogLevel::llDebug;
  }
}
std::atomic<bool> gHasSink{false};
}  // namespace

bool EngineLogEnabled(TEngineLogLevel aLevel) {
  // Levels grow with detail: at Warning (2), Error (1) passes and Info (3) does not.
  if (gHasSink.load(std::memory_order_relaxed)) return static_cast<int>(aLevel) <= gLevel.load(std::memory_order_relaxed);
  return vm::VmApp().Log().IsEnabled(ToVm(aLevel));
}

void EngineLog(TEngineLogLevel aLevel, const std::string& aText) {
  if (!EngineLogEnabled(aLevel)) return;
  std::lock_guard<std::mutex> lock(gSinkLock);
  // Tested under the lock, as the sink may have changed since the level test. The lock stays held
  // during the call, so a sink must not call EngineLog.
  if (gSink) {
    gSink(aLevel, aText);
    return;
  }
  vm::VmApp().Log().Log(ToVm(aLevel), aText);
}

void SetEngineLogSink(TEngineLogSink aSink, TEngineLogLevel aLevel) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  gSink = std::move(aSink);
  gLevel.store(static_cast<int>(aLevel));
  gHasSink.store(static_cast<bool>(gSink));
}

}  // namespace qv
