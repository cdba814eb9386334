/*
 * Keeps one process-wide error reporter behind a mutex and hands it each reported error, falling
 * back to the log when none is set or it throws.
 */
#include "uLwSafeCall.h"

#include <QDebug>
#include <mutex>

namespace lw {

namespace {
std::mutex theLock;
TLwErrorReporter& Reporter() {
  static TLwErrorReporter reporter;
  return reporter;
}
}  // namespace

void LwSetErrorReporter(TLwErrorReporter aReporter) {
  std::lock_guard<std::mutex> guard(theLock);
  Reporter() = std::move(aReporter);
}

TLwErrorReporter LwErrorReporter() {
  std::lock_guard<std::mutex> guard(theLock);
  return Reporter();
}

void LwDefaultErrorReport(const QString& aWhere, const QString& aMessage) {
  qWarning().noquote() << aWhere << ":" << aMessage;
}

void LwReportError(const QString& aWhere, const QString& aMessage) {
  // Called as a copy outside the lock: a reporter that itself reads or sets the reporter would
  // otherwise deadlock.
  TLwErrorReporter reporter;
  {
    std::lock_guard<std::mutex> guard(theLock);
    reporter = Reporter();
  }
  try {
    if (reporter) {
      reporter(aWhere, aMessage);
      return;
    }
  } catch (...) {
  }
  LwDefaultErrorReport(aWhere, aMessage);
}

}  // namespace lw
