#pragma once
// The configurator's start-up of the application object: name "Quorvel for
// Automation", id "QuorvelForAutomation", the log file "Log.txt" in the data folder
// ("<data home>/Vermio/QuorvelForAutomation/"), warnings and up.

#include <string>

namespace qac {

// Returns the log file's path; empty when it could not be opened (the reason is
// written to standard error, and the program runs on without a log file).
std::string QacSetUpApplication();

}  // namespace qac
