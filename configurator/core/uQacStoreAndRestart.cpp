#include "uQacStoreAndRestart.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "uQaGlobalConfig.h"
#include "uQaServiceSandbox.h"
#include "uVmCodePage.h"
#include "uVmLog.h"
#include "uVmTcpServer.h"

namespace qac {

namespace {

const char* const kRestartOnly = "--restart-only";
const char* const kPortOption = "--port";
const char* const kConfigOption = "--config";
const char* const kCertOption = "--certificate";
const char* const kKeyOption = "--key";

// The longest path the step takes; longer ones are no file name of this system.
constexpr size_t kMaxPathLength = 4096;

// An absolute path without control characters that names an existing regular file.
bool UsableFile(const std::string& aPath) {
  if (aPath.empty() || aPath.size() > kMaxPathLength || aPath.front() != '/') return false;
  for (unsigned char c : aPath)
    if (c < 0x20 || c == 0x7F) return false;
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A shell word that reads back as aText.
std::string ShellQuoted(const std::string& aText) {
  bool plain = !aText.empty();
  for (unsigned char c : aText)
    if (!(std::isalnum(c) || std::string_view("_./=:,+@%-").find(char(c)) != std::string_view::npos)) plain = false;
  if (plain) return aText;
  std::string out = "'";
  for (char c : aText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string TrimmedText(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\n')) ++b;
  return s.substr(b);
}

}  // namespace

std::vector<std::string> QacStoreAndRestartArgs(const std::string& aProgram, const qa::TQaServiceSettings* aStore) {
  std::vector<std::string> args{aProgram, kQacStoreAndRestartOption};
  if (!aStore) {
    args.emplace_back(kRestartOnly);
    return args;
  }
  args.insert(args.end(), {kPortOption, std::to_string(aStore->Port), kConfigOption, aStore->ConfigPath, kCertOption,
                           aStore->CertPath, kKeyOption, aStore->KeyPath});
  return args;
}

std::string QacCheckServiceValues(const qa::TQaServiceSettings& aSettings) {
  if (aSettings.Port < 1) return "Invalid websocket port number given. Please fix it!";
  const bool cert = !aSettings.CertPath.empty(), key = !aSettings.KeyPath.empty();
  if (cert != key) return "In order for SSL to work, you need to provide both certificate and key files!";
  // The settings hold texts only: a path that is no UTF-8 text could not be stored.
  const std::pair<const char*, const std::string*> texts[] = {
      {"config file", &aSettings.ConfigPath},
      {"certificate file", &aSettings.CertPath},
      {"private key file", &aSettings.KeyPath},
  };
  for (const auto& [what, path] : texts)
    if (!vm::TVmCodePage::IsValidUtf8(*path))
      return "The " + std::string(what) + " path " + vm::VmQuoteForLog(*path, kMaxPathLength) +
             " is not UTF-8 text, which the settings cannot hold. Give it a name in UTF-8.";
  if (cert && !UsableFile(aSettings.CertPath)) return "Provided certificate file path does not seem to be valid!";
  if (key && !UsableFile(aSettings.KeyPath)) return "Provided private key file path does not seem to be valid!";
  if (!aSettings.ConfigPath.empty() && !UsableFile(aSettings.ConfigPath))
    return "Provided config file path does not seem to be valid!";
  return {};
}

std::string QacCheckServiceStart(const qa::TQaServiceSettings& aSettings, const std::string& aUnitText) {
  const qa::TQaServiceSandbox sandbox = qa::TQaServiceSandbox::OfUnit(aUnitText);
  const std::pair<const char*, const std::string*> paths[] = {
      {"config file", &aSettings.ConfigPath},
      {"certificate file", &aSettings.CertPath},
      {"private key file", &aSettings.KeyPath},
  };
  for (const auto& [what, path] : paths) {
    if (path->empty()) continue;
    if (const std::string why = sandbox.WhyHidden(*path); !why.empty())
      return "The service cannot see the " + std::string(what) + " \"" + *path + "\": " + why +
             ". Put it in a folder the service sees (e.g. below /etc or /srv).";
    if (const std::string why = sandbox.WhyUnreadable(*path); !why.empty())
      return "The service cannot read the " + std::string(what) + " \"" + *path + "\": " + why +
             ". Let the service's user read it (e.g. mode 0640 and the group the service runs as).";
  }
  if (!aSettings.CertPath.empty() || !aSettings.KeyPath.empty()) {
    try {
      vm::TVmTlsContext::Create(aSettings.CertPath, aSettings.KeyPath);
    } catch (const std::exception& e) {
      return std::string("The service could not start with this certificate and key: ") + e.what();
    }
  }
  if (!aSettings.ConfigPath.empty()) {
    try {
      qa::TQaGlobalConfig(aSettings.ConfigPath).ReadGlobalConfig();
    } catch (const std::exception& e) {
      return "The config file \"" + aSettings.ConfigPath + "\" does not read as a configuration: " + e.what();
    }
  }
  return {};
}

int QacStoreAndRestartMain(const std::vector<std::string>& aArgs, vm::TVmRootKey aRoot, TQacServiceControl& aService,
                           std::string& aMessage) {
  auto refuse = [&](const std::string& aWhy) {
    aMessage = aWhy;
    return int(scRefused);
  };
  if (aArgs.empty() || aArgs[0] != kQacStoreAndRestartOption) return refuse("Unknown call of the settings step.");
  bool restartOnly = false;
  std::optional<std::string> port, config, cert, key;
  for (size_t i = 1; i < aArgs.size(); ++i) {
    const std::string& a = aArgs[i];
    if (a == kRestartOnly) {
      if (restartOnly) return refuse("The argument " + a + " is given twice.");
      restartOnly = true;
      continue;
    }
    std::optional<std::string>* slot = a == kPortOption     ? &port
                                       : a == kConfigOption ? &config
                                       : a == kCertOption   ? &cert
                                       : a == kKeyOption    ? &key
                                                            : nullptr;
    if (!slot) return refuse("Unknown argument \"" + a + "\".");
    if (*slot) return refuse("The argument " + a + " is given twice.");
    if (i + 1 >= aArgs.size()) return refuse("The argument " + a + " has no value.");
    *slot = aArgs[++i];
  }
  const bool anyValue = port || config || cert || key;
  if (restartOnly && anyValue) return refuse("A restart alone takes no settings.");
  if (!restartOnly) {
    if (!(port && config && cert && key))
      return refuse("The settings step needs --port, --config, --certificate and --key.");
    qa::TQaServiceSettings s;
    const std::string& p = *port;
    const bool digits = !p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos;
    const long value = digits ? std::stol(p) : -1;
    if (value < 1 || value > 65535) return refuse("Invalid websocket port number given. Please fix it!");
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
      aMessage = error.empty() ? "The settings could not be stored." : error;
      return scNotStored;
    }
  }
  try {
    aService.RestartService();
  } catch (const std::exception& e) {
    aMessage = e.what();
    return scRestartFailed;
  }
  return scDone;
}

// ---------------------------------------------------------------------------------------------

TQacElevatedSave::TQacElevatedSave(std::string aProgram, std::shared_ptr<TQacProcessRunner> aRunner,
                                   std::string aPkexec)
    : theProgram(std::move(aProgram)),
      theRunner(aRunner ? std::move(aRunner) : std::make_shared<TQacSpawnRunner>()),
      thePkexec(std::move(aPkexec)) {}

std::string TQacElevatedSave::RootCommand(const qa::TQaServiceSettings* aStore) const {
  std::string out = "sudo";
  for (const std::string& a : QacStoreAndRestartArgs(theProgram, aStore)) out += " " + ShellQuoted(a);
  return out;
}

void TQacElevatedSave::Run(const qa::TQaServiceSettings* aStore) {
  std::vector<std::string> args = QacStoreAndRestartArgs(theProgram, aStore);
  args.insert(args.begin(), thePkexec);
  const std::string instead = "\n\nTo save the settings and restart the service without it, run this command in a "
                              "terminal as root:\n\n" + RootCommand(aStore);
  TQacProcessResult r;
  try {
    // The password dialog waits for the user; the step itself bounds the restart.
    r = theRunner->Run(args, TQacClock::now() + std::chrono::minutes(15), nullptr);
  } catch (const EQacServiceError&) {
    throw EQacElevatedSaveError("Saving the service settings needs administrator rights, and pkexec (polkit) is "
                                "not installed, so they were not saved. Install the package \"pkexec\" and save "
                                "again." + instead,
                                false);
  }
  const std::string output = TrimmedText(r.Output);
  if (r.TimedOut) throw EQacElevatedSaveError("The administrator step did not end in time; nothing is known to be saved." + instead, false);
  switch (r.ExitCode) {
    case scDone: return;
    case scRefused:
    case scNotStored: throw EQacElevatedSaveError(output.empty() ? "The settings were not stored." : output, false);
    case scRestartFailed:
      // Stored: the message is the restart's own reason; the wizard says that the
      // settings were saved, and where.
      throw EQacElevatedSaveError(output.empty() ? "no reason given." : output, true);
    case 126:
      throw EQacElevatedSaveError("The administrator authentication was cancelled, so the settings were not saved." +
                                      instead,
                                  false);
    case 127:
      throw EQacElevatedSaveError(
          "pkexec refused to run the settings step as administrator" + (output.empty() ? "" : " (" + output + ")") +
              ", so the settings were not saved. Either your account may not act as administrator, or no "
              "authentication agent is running." + instead,
          false);
    default:
      throw EQacElevatedSaveError("The administrator step failed with exit code " + std::to_string(r.ExitCode) +
                                      (output.empty() ? "." : ": " + output) + instead,
                                  false);
  }
}

}  // namespace qac
