// The debugger's output channel of this platform.
//
// Diagnostics that must never disturb the program (a log output that failed, a log
// file that could not be rolled over) go here. Where they end up is chosen once per
// process by the environment variable VM_DEBUG_OUTPUT:
//   "syslog" (default)  syslog(3) at LOG_DEBUG
//   "stderr"            standard error
//   "off"               nowhere
// Tests may install their own sink to see what was sent.
#pragma once

#include <functional>
#include <string_view>

namespace vm {

// Sends a text to the debug channel. Never throws.
void VmOutputDebugString(std::string_view aText) noexcept;

// Replaces the sink for this process (an empty function restores the default);
// returns the previous one.
using TVmDebugSink = std::function<void(std::string_view)>;
TVmDebugSink VmSetDebugSink(TVmDebugSink aSink);

}  // namespace vm
