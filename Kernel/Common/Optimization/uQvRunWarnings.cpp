/*
 * Sends each warning either into a shared summary or straight to the application log, depending on
 * whether a summary is installed. The object that installs the summary and the callers that warn
 * meet at one shared pointer behind one mutex: a caller copies the pointer under the lock and
 * reports after letting the lock go.
 */
#include "uQvRunWarnings.h"

#include <memory>
#include <mutex>

#include "uVmApplication.h"
#include "uVmLog.h"

namespace qv {

namespace {

std::mutex& SummaryLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<vm::TVmWarningSummary>& Summary() {
  static std::shared_ptr<vm::TVmWarningSummary> summary;
  return summary;
}

void WriteWarning(const std::string& aText) { vm::VmApp().Log().Warning(aText); }

}  // namespace

void RunWarning(const std::string& aText, std::string_view aKind) {
  std::shared_ptr<vm::TVmWarningSummary> summary;
  {
    std::lock_guard<std::mutex> guard(SummaryLock());
    summary = Summary();
  }
  if (summary)
    summary->Warning(aText, aKind);
  else
    WriteWarning(aText);
}

TRunWarningSummary::TRunWarningSummary(std::function<void(const std::string&)> aWrite,
                                       std::function<void(const std::string&)> aWriteCounts) {
  std::lock_guard<std::mutex> guard(SummaryLock());
  if (Summary()) return;
  Summary() = std::make_shared<vm::TVmWarningSummary>(aWrite ? std::move(aWrite) : WriteWarning,
                                                      std::move(aWriteCounts));
  theOwner = true;
}

TRunWarningSummary::~TRunWarningSummary() {
  if (!theOwner) return;
  std::shared_ptr<vm::TVmWarningSummary> summary;
  {
    std::lock_guard<std::mutex> guard(SummaryLock());
    // Only the slot is emptied under the lock. The local pointer is declared outside this block,
    // so it lets go of the summary once the mutex is free.
    summary.swap(Summary());
  }
  // The last holder writes the counts (a warning still being given holds it a moment).
}

}  // namespace qv
