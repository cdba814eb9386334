/*
 * Stores the service's settings and restarts the service in a separate process that has
 * administrator rights. TQacElevatedSave turns the settings into an argument list, runs the
 * program through pkexec and maps the exit code to a plain return or an exception.
 * QacStoreAndRestartMain is the other end: it parses that list, checks the values, stores them and
 * restarts. Its checks come before the store and the stop, so a refusal leaves the stored settings
 * and the running service as they were. The functions that look for a problem return its text, or
 * an empty string when there is none.
 */
#include "uQacStoreAndRestart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "uQaGlobalConfig.h"
#include "uQaServiceSandbox.h"
#include "uQacSettingsFile.h"
#include "uVmRegistryHive.h"
#include "uVmCodePage.h"
#include "uVmLog.h"
#include "uVmTcpServer.h"

namespace qac {

namespace {

// QacStoreAndRestartArgs writes these options and QacStoreAndRestartMain reads them; sharing the
// constants keeps both sides in step.
const char* const kRestartOnly = "--restart-only";
const char* const kPortOption = "--port";
const char* const kConfigOption = "--config";
const char* const kCertOption = "--certificate";
const char* const kKeyOption = "--key";
const char* const kSettingsOption = "--settings";

// The longest path the step takes; longer ones are no file name of this system.
constexpr size_t kMaxPathLength = 4096;

// An absolute path without control characters that names an existing regular file.
bool UsableFile(const std::string& aPath) { return QacFileProblem(aPath).empty(); }

// The name of the user this process runs as, for "you (user ...)".
std::string OwnUserName() {
  // getpwuid returns null for a user id that has no entry; the bare number is the fallback.
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return "uid " + std::to_string(geteuid());
}

}  // namespace

// Parses through SAX events and builds no document, so a large file needs little memory. Returns
// an empty text for valid JSON. aTopLevel may be null; it receives the kind of the outermost
// value, or an empty string when the error came before any value.
std::string QacFirstJsonError(std::istream& aText, std::string* aTopLevel) {
  struct TSax {
    std::string Error, Top;
    bool Value(const char* aKind) {
      // Only the first event counts. {"a":[1]} reports an object, an array and a number in that
      // order, and Top stays "object".
      if (Top.empty()) Top = aKind;
      return true;
    }
    bool null() { return Value("null"); }
    bool boolean(bool) { return Value("boolean"); }
    bool number_integer(nlohmann::json::number_integer_t) { return Value("number"); }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return Value("number"); }
    bool number_float(nlohmann::json::number_float_t, const std::string&) { return Value("number"); }
    bool string(std::string&) { return Value("string"); }
    bool binary(nlohmann::json::binary_t&) { return Value("binary"); }
    bool start_object(std::size_t) { return Value("object"); }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return Value("array"); }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& aError) {
      Error = aError.what();
      // Returning false ends the parse, so Error keeps the first error and no later one.
      return false;
    }
  } sax;
  try {
    nlohmann::json::sax_parse(aText, &sax);
  } catch (const std::exception& e) {
    // An exception that did not pass through parse_error still counts as an error, but does not
    // replace one already recorded.
    if (sax.Error.empty()) sax.Error = e.what();
  }
  if (aTopLevel) *aTopLevel = sax.Top;
  return QacPlainJsonError(sax.Error);
}

// An empty input passes through every step unchanged, which is how QacFirstJsonError reports valid
// text.
std::string QacPlainJsonError(const std::string& aParserError) {
  // "[json.exception.parse_error.101] parse error at line 3, column 8: syntax error while
  // parsing value - invalid literal; last read: '<bytes>'; expected ..."
  std::string text = aParserError;
  const size_t at = text.find(" at line ");
  if (at != std::string::npos) {
    text = text.substr(at + 4);
  } else if (const size_t bracket = text.find("] "); bracket != std::string::npos) {
    text = text.substr(bracket + 2);
  }
  // The parser's own terms go: what it read last (raw bytes of the file), the token it
  // expected and the part of the grammar it was in.
  if (const size_t read = text.find("; last read: '"); read != std::string::npos) text.erase(read);
  // This follows the cut of the last-read part, which removes everything behind it; it matters for
  // messages that have an expected token but no last-read part.
  if (const size_t expected = text.find("; expected "); expected != std::string::npos) text.erase(expected);
  if (const size_t syntax = text.find("syntax error "); syntax != std::string::npos) {
    const size_t dash = text.find("- ", syntax);
    // Cuts from "syntax error" through the dash and its space, so "column 8: syntax error while
    // parsing value - invalid literal" becomes "column 8: invalid literal".
    if (dash != std::string::npos) text.erase(syntax, dash + 2 - syntax);
  }
  const std::pair<const char*, const char*> plain[] = {
      {"invalid literal", "no JSON value starts here"},
      {"unexpected end of input", "the text ends too early"},
      {"invalid string: ill-formed UTF-8 byte", "a byte that is no UTF-8 text"},
      {"invalid string: missing closing quote", "a text without its closing quote"},
      {"invalid string: control character", "a line break or another control character inside a text"},
      {"invalid number", "a number that is cut short"},
  };
  for (const auto& [term, words] : plain) {
    const size_t found = text.find(term);
    if (found == std::string::npos) continue;
    // The rest of a control character's note ("... must be escaped to \u000A") goes too.
    size_t end = found + std::strlen(term);
    // For these two terms the whole clause goes, up to the next semicolon. Without one, find gives
    // npos, the largest value, and min turns it into the end of the text.
    if (std::string_view(term).rfind("invalid string: control", 0) == 0 || std::string_view(term) == "invalid number")
      end = std::min(text.size(), text.find(';', found));
    text.replace(found, end - found, words);
  }
  // Whatever bytes are left that are no UTF-8 text are shown as \xNN, never raw.
  return vm::VmEscapeForLog(text);
}

namespace {

// A shell word that reads back as aText.
std::string ShellQuoted(const std::string& aText) {
  // An empty text must be quoted, or it would vanish from the command line and shift the arguments
  // after it.
  bool plain = !aText.empty();
  for (unsigned char c : aText)
    if (!(std::isalnum(c) || std::string_view("_./=:,+@%-").find(char(c)) != std::string_view::npos)) plain = false;
  if (plain) return aText;
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds \'
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Strips line ends and blanks around a child's output, so that output of blanks alone counts as
// empty in the callers' tests.
std::string TrimmedText(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\n')) ++b;
  return s.substr(b);
}

}  // namespace

// Returns an empty text for a usable port. "0" and "70000" are whole numbers outside the range;
// "80a" and "-1" are refused as no whole number.
std::string QacPortProblem(const std::string& aText) {
  const char* const range = "give a whole number from 1 to 65535.";
  if (aText.find_first_not_of(" \t") == std::string::npos) return std::string("The port is empty: ") + range;
  // At most nine digits are let through, so stol below cannot overflow: 999999999 fits a 32-bit
  // long.
  const bool digits = aText.size() <= 9 && aText.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return vm::VmQuoteForLog(aText, 40) + " is no whole number: " + range;
  const long value = std::stol(aText);
  if (value >= 1 && value <= 65535) return {};
  return std::to_string(value) + " is outside the range of ports: " + range;
}

// The checks go from the cheapest to those that touch the file system, and the first problem found
// is the one reported. An empty result means an existing regular file; whether it can be read is
// not tested here.
std::string QacFileProblem(const std::string& aPath) {
  if (aPath.empty()) return "No file is given: choose one with the \u2026 button.";
  if (aPath.size() > kMaxPathLength) return "The path is longer than " + std::to_string(kMaxPathLength) + " bytes: choose a file with a shorter path.";
  // The bytes are taken as unsigned: with a signed char, the bytes of UTF-8 letters would be
  // negative and pass for control characters.
  for (unsigned char c : aPath)
    if (c < 0x20 || c == 0x7F) return "The path holds a control character: choose the file with the \u2026 button.";
  const std::string quoted = "\"" + aPath + "\"";
  // A relative path would depend on the working folder of whichever process opens it, and the
  // service is a different process.
  if (aPath.front() != '/') return quoted + " is no full path: give the path from the root folder, starting with \"/\".";
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted and a dangling one is
  // reported as not existing.
  if (stat(aPath.c_str(), &st) != 0) {
    // errno is copied at once, because building the message may change it.
    const int error = errno;
    if (error == ENOENT) return "The file " + quoted + " does not exist: check the name, or choose the file with the \u2026 button.";
    if (error == ENOTDIR) return "A part of the path " + quoted + " is a file, not a folder: check the path.";
    if (error == EACCES)
      return "The file " + quoted + " cannot be reached: you (user " + OwnUserName() +
             ") may not open a folder on its path. Give that folder's search right, or choose a file elsewhere.";
    return "The file " + quoted + " cannot be looked up (" + std::strerror(error) + "): check the path.";
  }
  if (S_ISDIR(st.st_mode)) return quoted + " is a folder, not a file: choose the file inside it.";
  if (!S_ISREG(st.st_mode)) return quoted + " is no ordinary file: choose the file itself.";
  return {};
}

std::string QacMissingHalfProblem(bool aKeyGiven) {
  return aKeyGiven ? "The certificate is empty: choose the certificate the key belongs to, or empty the key to run "
                     "without SSL."
                   : "The key is empty: choose the private key of the certificate, or empty the certificate to run "
                     "without SSL.";
}

// Links a refusal to the input field it is about. The match is on wording, so the messages of the
// checks below and these names must be changed together.
TQacField QacRefusalField(const std::string& aMessage) {
  // The first of the fields' names in the message: the refusals name the value they are
  // about before anything else.
  const std::pair<const char*, TQacField> names[] = {{"websocket port", TQacField::fPort},
                                                     {"config file", TQacField::fConfig},
                                                     {"certificate file", TQacField::fCert},
                                                     {"private key file", TQacField::fKey},
                                                     {"key file \"", TQacField::fKey}};
  // npos is the largest value, so a name that is not found never passes the comparison, and fNone
  // remains when none is found. In "private key file", the longer name starts earlier than "key
  // file" and both lead to fKey.
  size_t best = std::string::npos;
  TQacField field = TQacField::fNone;
  for (const auto& [name, f] : names) {
    const size_t at = aMessage.find(name);
    if (at < best) {
      best = at;
      field = f;
    }
  }
  return field;
}

// A null aStore asks for a restart alone. The result starts with the program, whereas
// QacStoreAndRestartMain expects the step's option as its first argument, so the program name has
// to be dropped before that call.
std::vector<std::string> QacStoreAndRestartArgs(const std::string& aProgram, const qa::TQaServiceSettings* aStore,
                                                const std::string& aSettingsFile) {
  std::vector<std::string> args{aProgram, kQacStoreAndRestartOption};
  if (!aSettingsFile.empty()) args.insert(args.end(), {kSettingsOption, aSettingsFile});
  if (!aStore) {
    args.emplace_back(kRestartOnly);
    return args;
  }
  // Empty paths are passed as empty arguments and not left out, because the step demands all four
  // options; an empty value is how a setting is cleared.
  args.insert(args.end(), {kPortOption, std::to_string(aStore->Port), kConfigOption, aStore->ConfigPath, kCertOption,
                           aStore->CertPath, kKeyOption, aStore->KeyPath});
  return args;
}

// Checks the values by themselves, without the service's unit. Where a message has two lines, the
// first names the failed rule and the second says what to do.
std::string QacCheckServiceValues(const qa::TQaServiceSettings& aSettings) {
  if (aSettings.Port < 1) return "Invalid websocket port number given. Please fix it!\n" + QacPortProblem("0");
  const bool cert = !aSettings.CertPath.empty(), key = !aSettings.KeyPath.empty();
  // Certificate and key go together: both set means SSL, both empty means none. Past this test,
  // either one stands for both.
  if (cert != key)
    return "In order for SSL to work, you need to provide both certificate and key files!\n" +
           QacMissingHalfProblem(key);
  // The settings hold texts only: a path that is no UTF-8 text could not be stored.
  const std::pair<const char*, const std::string*> texts[] = {
      {"config file", &aSettings.ConfigPath},
      {"certificate file", &aSettings.CertPath},
      {"private key file", &aSettings.KeyPath},
  };
  // This comes before the file checks, since a file whose name is not UTF-8 may well exist and
  // would otherwise pass them.
  for (const auto& [what, path] : texts)
    if (!vm::TVmCodePage::IsValidUtf8(*path))
      return "The " + std::string(what) + " path " + vm::VmQuoteForLog(*path, kMaxPathLength) +
             " is not UTF-8 text, which the settings cannot hold. Give it a name in UTF-8.";
  if (cert && !UsableFile(aSettings.CertPath))
    return "Provided certificate file path does not seem to be valid!\n" + QacFileProblem(aSettings.CertPath);
  if (key && !UsableFile(aSettings.KeyPath))
    return "Provided private key file path does not seem to be valid!\n" + QacFileProblem(aSettings.KeyPath);
  if (!aSettings.ConfigPath.empty() && !UsableFile(aSettings.ConfigPath))
    return "Provided config file path does not seem to be valid!\n" + QacFileProblem(aSettings.ConfigPath);
  return {};
}

// Tries out what the service itself will need at its start, with aUnitText telling what its
// sandbox shows and which user it runs as. QacStoreAndRestartMain calls it after
// QacCheckServiceValues, so certificate and key are then both set or both empty.
std::string QacCheckServiceStart(const qa::TQaServiceSettings& aSettings, const std::string& aUnitText) {
  const qa::TQaServiceSandbox sandbox = qa::TQaServiceSandbox::OfUnit(aUnitText);
  const std::pair<const char*, const std::string*> paths[] = {
      {"config file", &aSettings.ConfigPath},
      {"certificate file", &aSettings.CertPath},
      {"private key file", &aSettings.KeyPath},
  };
  // Visibility is judged for all three paths before anything about the user, as it holds whoever
  // the service runs as.
  for (const auto& [what, path] : paths) {
    if (path->empty()) continue;
    if (const std::string why = sandbox.WhyHidden(*path); !why.empty())
      return "The service cannot see the " + std::string(what) + " \"" + *path + "\": " + why +
             ". Put it in a folder the service sees (e.g. below /etc or /srv).";
  }
  // A user that does not exist: the service cannot start at all (nor could it be judged
  // who may read the files), and a restart would stop the running one for nothing.
  if (const std::string why = sandbox.WhyNoUser(); !why.empty())
    return "The service cannot start: " + why + ". Make that user, or name an existing one with User= in the unit "
           "(\"" + QacInstallerCommand() + "\" installs the unit and makes its user quorvel); then save again.";
  // A second pass over the same paths: read rights can only be judged once the user is known to
  // exist. This process may be root and able to read files that the service's user cannot.
  for (const auto& [what, path] : paths) {
    if (path->empty()) continue;
    if (const std::string why = sandbox.WhyUnreadable(*path); !why.empty())
      return "The service cannot read the " + std::string(what) + " \"" + *path + "\": " + why +
             ". Let the service's user read it (e.g. mode 0640 and the group the service runs as).";
  }
  if (!aSettings.CertPath.empty() || !aSettings.KeyPath.empty()) {
    try {
      // The context is built only to see whether it throws, and is dropped at once.
      vm::TVmTlsContext::Create(aSettings.CertPath, aSettings.KeyPath);
    } catch (const std::exception& e) {
      // The reason in the operator's words; the TLS library's own codes tell them nothing.
      const std::string what = e.what();
      const std::string cert = "\"" + aSettings.CertPath + "\"", key = "\"" + aSettings.KeyPath + "\"";
      std::string why;
      // The exception's text is the only thing that tells the cases apart, so these phrases must
      // follow the wording of the TLS layer. An unknown text is shown as it is.
      if (what.find("mismatch") != std::string::npos || what.find("does not match the certificate") != std::string::npos)
        why = "The private key file " + key + " does not belong to the certificate " + cert +
              ": choose the key the certificate was made with.";
      else if (what.rfind("Cannot use the certificate file", 0) == 0)
        why = "The certificate file " + cert + " holds no certificate in PEM form (text between \"-----BEGIN "
              "CERTIFICATE-----\" and \"-----END CERTIFICATE-----\"): choose the certificate file.";
      else if (what.rfind("Cannot use the key file", 0) == 0)
        why = "The private key file " + key + " holds no private key in PEM form without a passphrase: choose the "
              "key file.";
      else
        why = what;
      // Nothing was started: the check stands for the service's own at its start.
      return "This certificate and key would keep the service from starting, so nothing was stored and the service "
             "was not restarted.\n" + why;
    }
  }
  if (!aSettings.ConfigPath.empty()) {
    try {
      // The configuration is read by its own reader and the result discarded; only an exception
      // matters.
      qa::TQaGlobalConfig(aSettings.ConfigPath).ReadGlobalConfig();
    } catch (const std::exception& e) {
      const std::string first = "The config file \"" + aSettings.ConfigPath + "\" does not read as a configuration.\n";
      const std::string what = e.what();
      if (what.find("is not valid JSON") != std::string::npos) {
        // The file is parsed a second time to give line and column in plain words. If this pass
        // finds no error, for instance because the file was changed in between, the reader's own
        // text is used.
        std::ifstream in(aSettings.ConfigPath, std::ios::binary);
        const std::string where = QacFirstJsonError(in);
        if (!where.empty())
          return first + "It is not JSON text; its first error is at " + where + ". Mend the file there, or choose another.";
      }
      return first + what;
    }
  }
  return {};
}

namespace {

// Why the step will not store in aFile: only an existing settings file of the step's
// own user (root's, when elevated) is taken, so the step never makes a file elsewhere
// nor writes over one that holds something else.
std::string SettingsFileProblem(const std::string& aFile) {
  const std::string what = "The settings file given to the settings step cannot be used: ";
  if (const std::string why = QacFileProblem(aFile); !why.empty()) return what + why;
  struct stat st {};
  // The effective user is the one compared, so under pkexec or sudo only a file owned by root is
  // accepted.
  if (::stat(aFile.c_str(), &st) != 0 || st.st_uid != geteuid())
    return what + "\"" + aFile + "\" belongs to another user than " + OwnUserName() + ".";
  try {
    // Loading is the test for content: a file that does not read as a hive throws here, before it
    // could be written over.
    vm::TVmRegistryHive(aFile).Load();
  } catch (const std::exception& e) {
    const std::string read = QacSettingsReadMessage(e.what(), aFile);
    // Only the first line is kept, as the second one talks about the wizard going on, which makes
    // no sense in this step. Without a line break, find returns npos and substr keeps the whole
    // text.
    return read.substr(0, read.find('\n')) + " The settings step stores only in a settings file that reads as one.";
  }
  return {};
}

}  // namespace

// The step's whole run. The return value becomes the exit code that TQacElevatedSave::Run switches
// on: scRefused and scNotStored mean no restart was tried, scRestartFailed that it was tried and
// failed. aMessage is set on each failure and left alone on success.
int QacStoreAndRestartMain(const std::vector<std::string>& aArgs, vm::TVmRootKey aRoot, TQacServiceControl& aService,
                           std::string& aMessage) {
  auto refuse = [&](const std::string& aWhy) {
    aMessage = aWhy;
    return int(scRefused);
  };
  if (aArgs.empty() || aArgs[0] != kQacStoreAndRestartOption) return refuse("Unknown call of the settings step.");
  bool restartOnly = false;
  // An optional tells an option that was not given from one given with an empty value, which is
  // legal for the paths.
  std::optional<std::string> port, config, cert, key, settings;
  for (size_t i = 1; i < aArgs.size(); ++i) {
    const std::string& a = aArgs[i];
    if (a == kRestartOnly) {
      if (restartOnly) return refuse("The argument " + a + " is given twice.");
      restartOnly = true;
      continue;
    }
    // Each option maps to its own slot; a null slot marks an unknown argument, which is refused
    // rather than skipped.
    std::optional<std::string>* slot = a == kPortOption       ? &port
                                       : a == kConfigOption   ? &config
                                       : a == kCertOption     ? &cert
                                       : a == kKeyOption      ? &key
                                       : a == kSettingsOption ? &settings
                                                              : nullptr;
    if (!slot) return refuse("Unknown argument \"" + a + "\".");
    if (*slot) return refuse("The argument " + a + " is given twice.");
    // The argument after an option is taken as its value whatever it looks like, so "--key --port"
    // makes the key "--port" and leaves the port unset.
    if (i + 1 >= aArgs.size()) return refuse("The argument " + a + " has no value.");
    *slot = aArgs[++i];
  }
  // This tests presence and not content: even an empty --config clashes with --restart-only.
  const bool anyValue = port || config || cert || key;
  if (restartOnly && anyValue) return refuse("A restart alone takes no settings.");
  if (settings) {
    if (std::string why = SettingsFileProblem(*settings); !why.empty()) return refuse(why);
    // Set before the store and the lookup of the file name below, so that both run with it. The
    // final 1 replaces a value the variable already has.
    setenv(aRoot == vm::TVmRootKey::HKEY_LOCAL_MACHINE ? "VM_REGISTRY_HKLM" : "VM_REGISTRY_HKCU", settings->c_str(), 1);
  }
  if (!restartOnly) {
    if (!(port && config && cert && key))
      return refuse("The settings step needs --port, --config, --certificate and --key.");
    qa::TQaServiceSettings s;
    const std::string& p = *port;
    const bool digits = !p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos;
    const long value = digits ? std::stol(p) : -1;
    if (value < 1 || value > 65535)
      return refuse("Invalid websocket port number given. Please fix it!\n" + QacPortProblem(p));
    // The range was tested just above, so the narrowing to 16 bits loses nothing.
    s.Port = uint16_t(value);
    s.ConfigPath = *config;
    s.CertPath = *cert;
    s.KeyPath = *key;
    if (std::string why = QacCheckServiceValues(s); !why.empty()) return refuse(why);
    // What the service would refuse at its start is refused here, before anything is
    // stored or the running service is stopped.
    if (std::string why = QacCheckServiceStart(s, aService.UnitText(TQacClock::now() + std::chrono::seconds(10)));
        !why.empty())
      return refuse(why);
    std::string error;
    if (!qa::StoreServiceSettings(aRoot, s, error)) {
      // A failed store ends the step before the restart, so the service keeps running as it was.
      aMessage = error.empty() ? "The settings could not be stored."
                               : QacSettingsWriteMessage(error, vm::TVmRegistryHive::FileNameOf(aRoot));
      return scNotStored;
    }
  }
  try {
    // Called with its defaults, a budget of 90 seconds with a pause of one second between stop and
    // start. A failure here does not undo the store, which is why it has its own code.
    aService.RestartService();
  } catch (const std::exception& e) {
    aMessage = e.what();
    return scRestartFailed;
  }
  return scDone;
}

// ---------------------------------------------------------------------------------------------

TQacElevatedSave::TQacElevatedSave(std::string aProgram, std::shared_ptr<TQacProcessRunner> aRunner,
                                   std::string aPkexec, std::string aSettingsFile)
    : theProgram(std::move(aProgram)),
      theSettingsFile(std::move(aSettingsFile)),
      theRunner(aRunner ? std::move(aRunner) : std::make_shared<TQacSpawnRunner>()),
      thePkexec(std::move(aPkexec)) {}

// The same arguments that Run hands to pkexec, but behind sudo and quoted one by one, because this
// form is meant to be typed into a shell.
std::vector<std::string> TQacElevatedSave::RootCommandWords(const qa::TQaServiceSettings* aStore) const {
  std::vector<std::string> words{"sudo"};
  for (const std::string& a : QacStoreAndRestartArgs(theProgram, aStore, theSettingsFile)) words.push_back(ShellQuoted(a));
  return words;
}

std::string TQacElevatedSave::RootCommand(const qa::TQaServiceSettings* aStore) const {
  std::string out;
  // The words are already quoted, so joining them with single spaces gives a line that can be
  // pasted as it is.
  for (const std::string& w : RootCommandWords(aStore)) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Returns normally only when the step reports scDone; every other outcome raises
// EQacElevatedSaveError. Its flag says whether the settings were stored, and the command is added
// where running it by hand could help. The call blocks until the step ends, the password dialog
// included.
void TQacElevatedSave::Run(const qa::TQaServiceSettings* aStore) {
  // These arguments stay unquoted: the runner passes them as a list without a shell, so quotes
  // would become part of the values.
  std::vector<std::string> args = QacStoreAndRestartArgs(theProgram, aStore, theSettingsFile);
  args.insert(args.begin(), thePkexec);
  // The command itself goes with the message, to be shown whole and copied.
  const std::string instead = "\n\nTo save the settings and restart the service without it, run this command in a "
                              "terminal as root:";
  const std::vector<std::string> command = RootCommandWords(aStore);
  TQacProcessResult r;
  try {
    // The password dialog waits for the user; the step itself bounds the restart.
    r = theRunner->Run(args, TQacClock::now() + std::chrono::minutes(15), nullptr);
  } catch (const EQacServiceError&) {
    // The runner's own exception is taken to mean that pkexec could not be started at all.
    // Failures of the step itself arrive as exit codes below.
    throw EQacElevatedSaveError("Saving the service settings needs administrator rights, and pkexec (polkit) is "
                                "not installed, so they were not saved. Install the package \"pkexec\" and save "
                                "again." + instead,
                                false, command);
  }
  const std::string output = TrimmedText(r.Output);
  // Tested before the exit code, which is -1 for a process killed at the deadline. How far the
  // step had got is unknown then, so the message does not claim that nothing was changed.
  if (r.TimedOut)
    throw EQacElevatedSaveError("The administrator step did not end in time; nothing is known to be saved." + instead,
                                false, command);
  switch (r.ExitCode) {
    case scDone: return;
    // The step did run as administrator and turned the values down, so no command is offered:
    // running it by hand would meet the same checks.
    case scRefused:
    case scNotStored: throw EQacElevatedSaveError(output.empty() ? "The settings were not stored." : output, false);
    case scRestartFailed:
      // Stored: the message is the restart's own reason; the wizard says that the
      // settings were saved, and where.
      throw EQacElevatedSaveError(output.empty() ? "no reason given." : output, true);
    // 126 is pkexec's own code for a dismissed authentication dialog; the step was never started.
    case 126:
      throw EQacElevatedSaveError("The administrator authentication was cancelled, so the settings were not saved." +
                                      instead,
                                  false, command);
    // 127 is pkexec's code for an authorization that was not given or another error of its own,
    // with details in the output if it printed some.
    case 127:
      throw EQacElevatedSaveError(
          "pkexec refused to run the settings step as administrator" + (output.empty() ? "" : " (" + output + ")") +
              ", so the settings were not saved. Either your account may not act as administrator, or no "
              "authentication agent is running." + instead,
          false, command);
    // Codes that belong neither to the step nor to pkexec are shown with their number, since
    // nothing better is known about them.
    default:
      throw EQacElevatedSaveError("The administrator step failed with exit code " + std::to_string(r.ExitCode) +
                                      (output.empty() ? "." : ": " + output) + instead,
                                  false, command);
  }
}

}  // namespace qac
