#include "uVmEventLog.h"

#include <syslog.h>

#include <mutex>

namespace vm {

void VmReportEvent(const std::string& aSource, TVmEventType aType, std::string_view aMessage) noexcept {
  // openlog keeps the ident pointer, so the text must outlive every later call.
  static std::mutex lock;
  static std::string ident;
  int priority = aType == TVmEventType::etError ? LOG_ERR : aType == TVmEventType::etWarning ? LOG_WARNING : LOG_INFO;
  try {
    std::lock_guard<std::mutex> guard(lock);
    if (ident != aSource) {
      closelog();
      ident = aSource;
      openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    }
    syslog(priority, "%.*s", static_cast<int>(aMessage.size()), aMessage.data());
  } catch (...) {
  }
}

}  // namespace vm
