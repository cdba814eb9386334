// Slots and event handlers never let an exception escape into the toolkit's event
// loop (that would end the program): they run their work through LwSafeCall, which
// catches and reports it.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace lw {

// Receives the reports; the default writes them to the log through qWarning.
using TLwErrorReporter = std::function<void(const QString& aWhere, const QString& aMessage)>;
void LwSetErrorReporter(TLwErrorReporter aReporter);
// The reporter set now (empty: the default report).
TLwErrorReporter LwErrorReporter();
void LwReportError(const QString& aWhere, const QString& aMessage);
// What happens without a reporter: a warning in the log.
void LwDefaultErrorReport(const QString& aWhere, const QString& aMessage);

template <typename F>
bool LwSafeCall(const char* aWhere, F&& aWork) noexcept {
  try {
    aWork();
    return true;
  } catch (const std::exception& e) {
    LwReportError(QString::fromUtf8(aWhere), QString::fromUtf8(e.what()));
  } catch (...) {
    LwReportError(QString::fromUtf8(aWhere), QStringLiteral("Unknown error"));
  }
  return false;
}

}  // namespace lw
