#pragma once
// Saving the service's settings as a normal user.
//
// The machine settings and the service belong to root. A configurator that runs as a
// normal user does not write them itself: it asks pkexec (polkit) to run the
// configurator program's own small step "--store-and-restart" as root, with the values
// as an argument list (no shell). The step checks every value again, and what the
// service will check at its start (QacCheckServiceStart), stores them in the machine
// hive - all of them in one replacement of the file, or none - and restarts the
// service. A value refused leaves the settings and the running service untouched. When pkexec is missing or the user is
// not allowed, the message names the command a user can run as root instead.

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "uQaServiceSettings.h"
#include "uQacServiceControl.h"

namespace qac {

inline constexpr const char* kQacStoreAndRestartOption = "--store-and-restart";

// Exit codes of the step (pkexec itself answers 126 and 127).
enum TQacStoreAndRestartCode : int {
  scDone = 0,
  scRefused = 2,         // a value failed its check; nothing was stored
  scNotStored = 3,       // the settings could not be written
  scRestartFailed = 4,   // stored, but the service did not restart
};

// The argument list of the step: aProgram, the option, "--settings" and aSettingsFile
// when one is given (the settings file the wizard read; otherwise the step takes the
// machine's), then either the four values (store, then restart) or "--restart-only"
// when aStore is null.
std::vector<std::string> QacStoreAndRestartArgs(const std::string& aProgram, const qa::TQaServiceSettings* aStore,
                                                const std::string& aSettingsFile = {});

// Where the JSON text aText first fails, as the parser says it ("line 3, column 8: syntax
// error ..."); empty when the text is JSON. aTopLevel, when given, gets the kind of its
// top-level value ("object", "array", "string", "number", "boolean", "null"; empty
// when there is none). The text is only read through, never held as a tree.
std::string QacFirstJsonError(std::istream& aText, std::string* aTopLevel = nullptr);
// A parser's error in an operator's words: where ("line 3, column 8: ") and what, without
// the parser's grammar terms and without the raw bytes it read last (any byte that is
// no UTF-8 text is shown as \xNN).
std::string QacPlainJsonError(const std::string& aParserError);

// The field of the service page a refusal is about.
enum class TQacField { fNone, fPort, fConfig, fCert, fKey };

// What is wrong with the port typed as aText and what to do, one line; empty when it is
// a port (a whole number 1..65535).
std::string QacPortProblem(const std::string& aText);

// Why aPath names no file the service can be given (an absolute path of an existing
// regular file) and what to do, one line; empty when it names one.
std::string QacFileProblem(const std::string& aPath);

// The second line of the refusal of a certificate without its key (aKeyGiven false) or
// of a key without its certificate.
std::string QacMissingHalfProblem(bool aKeyGiven);

// The field a refusal of QacCheckServiceValues, QacCheckServiceStart or the settings
// step is about (from its first line); fNone for any other message.
TQacField QacRefusalField(const std::string& aMessage);

// Checks one set of values as the wizard does (port 1..65535, the certificate and the
// key both or neither, every path UTF-8 text, absolute and an existing file); the message of the
// first failure, empty when all pass. A message of a value that is no port or names no file
// has a second line saying what is wrong and what to do.
std::string QacCheckServiceValues(const qa::TQaServiceSettings& aSettings);

// Checks beforehand what the service checks at its start: every path one its unit
// (aUnitText, see TQacServiceControl::UnitText) lets it see and its user read, the
// certificate and the key load and belong together, the configuration file reads as a
// configuration. The
// message of the first failure, naming the value, with a second line saying what is wrong
// and what to do; empty when all pass. Values that
// fail QacCheckServiceValues are not checked again here.
std::string QacCheckServiceStart(const qa::TQaServiceSettings& aSettings, const std::string& aUnitText);

// The step itself (runs as root): aArgs without the program name, starting with the
// option. Checks the arguments and the values, stores them below aRoot and restarts
// the service; aMessage says what failed. Returns a TQacStoreAndRestartCode. With
// "--settings FILE" the root's hive is FILE for the rest of the process (the variable
// that names the hive's file is set), and FILE must be an existing settings file
// already: the step never makes a file anywhere else, nor writes over one that is not
// a settings file.
int QacStoreAndRestartMain(const std::vector<std::string>& aArgs, vm::TVmRootKey aRoot, TQacServiceControl& aService,
                           std::string& aMessage);

// A failed elevated save: the text for the user, and whether the settings were stored
// before the failure (the restart is then still due, and the text is the reason the
// restart failed).
class EQacElevatedSaveError : public std::runtime_error {
 public:
  EQacElevatedSaveError(const std::string& aMessage, bool aStored, std::vector<std::string> aCommand = {})
      : std::runtime_error(aMessage), Stored(aStored), Command(std::move(aCommand)) {}
  bool Stored;
  // The command a user can run as root instead, word by word as the shell reads them
  // (quoted where they must be); empty when there is none to offer.
  std::vector<std::string> Command;
};

// The user's side: runs `pkexec <program> --store-and-restart ...` and waits for it.
class TQacElevatedSave {
 public:
  // aSettingsFile: the settings file the wizard read, which the step stores in.
  explicit TQacElevatedSave(std::string aProgram, std::shared_ptr<TQacProcessRunner> aRunner = nullptr,
                            std::string aPkexec = "pkexec", std::string aSettingsFile = {});
  // Stores aStore (when not null) and restarts the service; raises EQacElevatedSaveError.
  void Run(const qa::TQaServiceSettings* aStore);
  // The command a user can run as root instead: its words quoted for a shell, and the
  // whole line.
  std::vector<std::string> RootCommandWords(const qa::TQaServiceSettings* aStore) const;
  std::string RootCommand(const qa::TQaServiceSettings* aStore) const;

 private:
  std::string theProgram;
  std::string theSettingsFile;
  std::shared_ptr<TQacProcessRunner> theRunner;
  std::string thePkexec;
};

}  // namespace qac
