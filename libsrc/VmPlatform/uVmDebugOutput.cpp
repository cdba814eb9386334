/*
 * Passes debug text to a replaceable sink or, when none is set, to syslog, standard error or
 * nowhere, as VM_DEBUG_OUTPUT chooses. One mutex guards the sink, which is shared by all threads.
 */
#include "uVmDebugOutput.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace vm {

namespace {

std::mutex theSinkLock;
TVmDebugSink theSink;

enum class TTarget { Syslog, Stderr, Off };

// The variable is read once, on first use, so later changes to it have no effect; unset or unknown
// values mean syslog.
TTarget DefaultTarget() {
  static const TTarget target = [] {
    const char* v = std::getenv("VM_DEBUG_OUTPUT");
    if (v && std::strcmp(v, "stderr") == 0) return TTarget::Stderr;
    if (v && std::strcmp(v, "off") == 0) return TTarget::Off;
    return TTarget::Syslog;
  }();
  return target;
}

void DefaultSink(std::string_view aText) {
  switch (DefaultTarget()) {
    case TTarget::Off:
      return;
    case TTarget::Stderr: {
      std::string line(aText);
      if (line.empty() || line.back() != '\n') line += '\n';
      ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
      (void)ignored;
      return;
    }
    case TTarget::Syslog: {
      // Trailing line ends mean nothing to syslog.
      while (!aText.empty() && (aText.back() == '\n' || aText.back() == '\r')) aText.remove_suffix(1);
      ::syslog(LOG_DEBUG, "%.*s", static_cast<int>(aText.size()), aText.data());
      return;
    }
  }
}

}  // namespace

void VmOutputDebugString(std::string_view aText) noexcept {
  try {
    // Called through a copy, outside the lock, so a sink may itself log or replace the sink
    // without deadlock. A sink just replaced can therefore still receive a call.
    TVmDebugSink sink;
    {
      std::lock_guard<std::mutex> lock(theSinkLock);
      sink = theSink;
    }
    if (sink)
      sink(aText);
    else
      DefaultSink(aText);
  } catch (...) {
    // The debug channel is the last resort; nothing may escape it.
  }
}

TVmDebugSink VmSetDebugSink(TVmDebugSink aSink) {
  std::lock_guard<std::mutex> lock(theSinkLock);
  TVmDebugSink old = std::move(theSink);
  theSink = std::move(aSink);
  // An empty result means the default output was in use; passing it back restores that.
  return old;
}

}  // namespace vm
