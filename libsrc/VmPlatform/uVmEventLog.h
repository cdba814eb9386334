// The system event log of this platform: syslog(3), which journald collects.
#pragma once

#include <string>
#include <string_view>

namespace vm {

enum class TVmEventType { etError, etWarning, etInformation };

// Writes one entry under the program name aSource (the syslog ident). Never throws.
void VmReportEvent(const std::string& aSource, TVmEventType aType, std::string_view aMessage) noexcept;

}  // namespace vm
