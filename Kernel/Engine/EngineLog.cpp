#include "EngineLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace qv {

namespace {
std::mutex gSinkLock;
TEngineLogSink gSink;
std::atomic<int> gLevel{static_cast<int>(TEngineLogLevel::Warning)};
}  // namespace

bool EngineLogEnabled(TEngineLogLevel aLevel) {
  return static_cast<int>(aLevel) <= gLevel.load(std::memory_order_relaxed);
}

void EngineLog(TEngineLogLevel aLevel, const std::string& aText) {
  if (!EngineLogEnabled(aLevel)) return;
  std::lock_guard<std::mutex> lock(gSinkLock);
  if (gSink) {
    gSink(aLevel, aText);
    return;
  }
  if (aLevel <= TEngineLogLevel::Warning) std::fprintf(stderr, "%s\n", aText.c_str());
}

void SetEngineLogSink(TEngineLogSink aSink, TEngineLogLevel aLevel) {
  std::lock_guard<std::mutex> lock(gSinkLock);
  gSink = std::move(aSink);
  gLevel.store(static_cast<int>(gSink ? aLevel : TEngineLogLevel::Warning));
}

}  // namespace qv
