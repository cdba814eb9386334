// Moments a program built for tests may be made to act at (stop halfway, send itself a
// signal), so that a test can reach a state that timing alone would reach only by
// chance. The shipped programs set no seam: their start path reads no variable and
// waits for nothing of a test's. A test build of a program links a unit that sets one
// (automation/engine/program/tests/seams).
#pragma once

namespace vm {

// Called with the name of the moment ("settings-read", "after-text", ...), on the thread
// that reaches it.
using TVmTestSeam = void (*)(const char* aMoment);

// Process-wide; set before the program's main runs (a static object of the test build).
void VmSetTestSeam(TVmTestSeam aSeam) noexcept;
// Calls the seam at aMoment; nothing when none is set.
void VmAtTestSeam(const char* aMoment);

}  // namespace vm
