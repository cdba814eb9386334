#pragma once
// What the operator is told when the settings file (the machine hive the service reads)
// cannot be read or written: what failed in plain words - the file, and why, without the
// registry layer's terms or the file's raw bytes - and on a second line what to do.

#include <string>

namespace qac {

// The command that installs the service, its settings file and its user, ready to run:
// "sudo " and the installer's full path where this machine has it (beside the program,
// the source tree of a program run from its build tree, or the source tree it was built
// from), else the installer named within the sources.
std::string QacInstallerCommand();

// The settings could not be read (aError, the settings layer's text, about aFile):
// "The settings file <file> cannot be read: <why>." and a second line saying that the
// wizard goes on without them, never writes over the file, and what to do.
std::string QacSettingsReadMessage(const std::string& aError, const std::string& aFile);

// The settings could not be stored (aError, the settings layer's text, about aFile):
// "The settings were not stored: the settings file <file> cannot be written (<why>)."
// and a second line saying what to do. A text that is about no file (a value refused)
// stays as it is.
std::string QacSettingsWriteMessage(const std::string& aError, const std::string& aFile);

}  // namespace qac
