// The engine program: takes the run lock, reads the options, creates the global
// configuration and the engine data module, and runs the chosen mode through the
// console front end.
//
// Exit codes: 0 normal end (also after -h, and after handing a control command line
// to the running engine), 1 a required option is missing, another engine is running
// (or another server on the job store), or the hand-off failed; 4 an exception (its
// class and message on standard error).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "uDmQaCommon.h"
#include "uQaControlAPI.h"
#include "uQaGlobalConfig.h"
#include "uQaOptions.h"
#include "uQaResultFile.h"
#include "uQaStandalone.h"
#include "uQvSettingsReader.h"
#include "uVmApplication.h"
#include "uVmCommandLine.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmRunLock.h"

namespace {

using namespace qa;

void Err(const std::string& aText) {
  std::fputs((aText + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void PrintUsage() {
  static const char* const kLines[] = {
      "Usage:",
      "  QuorvelForAutomation [Options]",
      "",
      "Options:",
      "  -c <config.json> - Configuration file.",
      "  -i <input.json>  - Input data for command line mode (excludes -s).",
      "  -o <output.json> - Write results to specified output JSON file (used only in command line mode).",
      "  -s               - Server mode (excludes -i and -o).",
      "",
      "  -lu {mm|cm|in}                - Selects length units for results.",
      "  -fu {sqmm|sqcm|sqm|sqin|sqft} - Selects field units for results.",
      "  -au {deg|rad}                 - Selects angle units for results.",
      "",
      "  -p PORT          - HTTP port to listen on.",
      "  -cert PATH       - Path to SSL certificate file.",
      "  -key PATH        - Path to SSL private key file.",
      "  -reload-ssl-cert - Reload SSL certificate.",
      "  -store PATH      - Job store folder of server mode (a sub-folder per job).",
      "  -bind ADDRESS    - Address the server listens on (default: every interface).",
      "  -origins LIST    - Browser origins, separated by commas, given every command (* for every origin).",
      "",
  };
  for (const char* line : kLines) std::printf("%s\n", line);
  // The limits' defaults are the server's own.
  const TQaServerSettings defaults;
  std::printf("  -max-connections N             - Open connections of the server in all (default: %zu).\n",
              defaults.MaxConnections);
  std::printf("  -max-connections-per-address N - Open connections from one address (default: %zu).\n",
              defaults.MaxConnectionsPerAddress);
  std::printf("  -message-memory MIB            - MiB the messages being read at once may take (default: %zu).\n",
              defaults.MessageMemoryBudget >> 20);
  std::printf("  -queue-share PERCENT           - Share of the job queue one address may take (default: %zu).\n",
              defaults.QueueSharePercent);
  std::printf("  -store-max-mb MIB              - MiB the job store may hold (default: %zu).\n",
              defaults.MaxStoreBytes >> 20);
  std::printf("  -store-max-jobs N              - Job folders the job store may hold (default: %zu).\n",
              defaults.MaxStoreJobs);
  std::printf("\n  -q               - Silent mode.\n  -h               - Print usage information.\n");
  std::fflush(stdout);
}

void PrintBanner(bool aSilent) {
  vm::TVmApplication& app = vm::VmApp();
  const std::string version = vm::Format("Quorvel for Automation (version %d.%d.%d.%d)", int{app.VersionMajor()},
                                         int{app.VersionMinor()}, int{app.VersionRelease()}, int{app.VersionBuild()});
  if (!aSilent) {
    std::FILE* out = TQaStandalone::Console();
    std::fputs((version + "\n").c_str(), out);
    std::fflush(out);
  }
  app.Log().Info(std::string(86, '-'));
  app.Log().Info(version);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  app.Log().Info(vm::Format("Start date: %.4d/%.2d/%.2d %d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1,
                            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
}

// The modes of the program, as bits of TQaOptionSpec::Modes, and its options.
constexpr unsigned kCmdLineMode = kQaCmdLineMode, kServerMode = kQaServerMode;
const std::span<const TQaOptionSpec> kOptions = EngineProgramOptions();

// The parameters after the program's path.
std::vector<std::string> Parameters() {
  std::vector<std::string> params;
  for (int i = 1; i <= vm::TVmCommandLine::ParamCount(); ++i) params.push_back(vm::TVmCommandLine::ParamStr(i));
  return params;
}

// Whether the option aName is given (the first one counts), its value in aValue.
bool FindOption(const char* aName, std::string& aValue) {
  return qa::FindOption(Parameters(), kOptions, aName, aValue) >= 0;
}

std::string Option(const char* aName) {
  std::string value;
  FindOption(aName, value);
  return value;
}

bool Flag(const char* aName) {
  std::string ignored;
  return FindOption(aName, ignored);
}

// Whether the value of -i is a lone "-" (standard input to many programs). Only the
// first -i counts: "-i:job.json -i -" reads job.json.
bool JobFromStandardInput() {
  const std::vector<std::string> params = Parameters();
  std::string value;
  const int at = qa::FindOption(params, kOptions, "i", value);
  if (at < 0) return false;
  if (MatchOption(params[static_cast<size_t>(at)], kOptions).InParameter) return value == "-";
  return static_cast<size_t>(at) + 1 < params.size() && params[static_cast<size_t>(at) + 1] == "-";
}

// Names on standard error every parameter the chosen mode passes over; false, after
// naming them, when a parameter is no option as written or an option lacks its value.
bool CheckTheParameters(bool aServer) {
  const TQaParameterCheck check = CheckParameters(Parameters(), kOptions, aServer ? kServerMode : kCmdLineMode,
                                                  aServer ? "server mode" : "command line mode");
  for (const std::string& error : check.Errors) Err(error);
  if (!check.Errors.empty()) return false;
  for (const std::string& warning : check.Warnings) Err(warning);
  return true;
}

// The units of the plan and the statistics; a server's plans keep the defaults.
qv::TDefaultUnits ReadUnits(qv::TSettingsBase& aConfig, bool aServer) {
  qv::TDefaultUnits units;
  std::string lu, fu, au;
  if (!aServer) {
    lu = Option("lu");
    fu = Option("fu");
    au = Option("au");
  }
  aConfig.GetConfig()->Units = qv::uMillimeters;
  units.Length = qv::luMillimeters;
  if (lu == "cm") {
    aConfig.GetConfig()->Units = qv::uCentimeters;
    units.Length = qv::luCentimeters;
  } else if (lu == "in") {
    aConfig.GetConfig()->Units = qv::uInches;
    units.Length = qv::luInches;
  } else if (!lu.empty() && lu != "mm") {
    Err("Warning: Unknown length units \"" + lu + "\" of -lu (mm, cm or in)! Using mm.");
  }
  static const struct {
    const char* Text;
    qv::TFieldUnits Value;
  } kFields[] = {{"sqmm", qv::fuSquareMillimeters},
                 {"sqcm", qv::fuSquareCentimeters},
                 {"sqm", qv::fuSquareMeters},
                 {"sqin", qv::fuSquareInches},
                 {"sqft", qv::fuSquareFeet}};
  units.Field = qv::fuSquareMillimeters;
  bool known = fu.empty();
  for (const auto& f : kFields) {
    if (fu == f.Text) {
      units.Field = f.Value;
      known = true;
    }
  }
  if (!known) Err("Warning: Unknown field units \"" + fu + "\" of -fu (sqmm, sqcm, sqm, sqin or sqft)! Using mm\u00B2.");
  units.Angle = qv::auRadians;
  if (au == "deg") {
    units.Angle = qv::auDegrees;
  } else if (!au.empty() && au != "rad") {
    Err("Warning: Unknown angle units \"" + au + "\" of -au (deg or rad)! Using radians.");
  }
  return units;
}

uint16_t ReadPort() {
  std::string text;
  if (!FindOption("p", text)) {
    Err("Server port not specified. Using default: 8080.");
    return 8080;
  }
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 65535) {
    Err("Failed to parse server port number \"" + text + "\" of -p (1 to 65535). Using default: 8080.");
    return 8080;
  }
  return static_cast<uint16_t>(value);
}

// A limit given as a whole number from 1 to aMax (in units of aUnit bytes for
// memory); anything else keeps aValue with a warning on standard error.
void ReadLimit(const char* aName, size_t& aValue, size_t aMax, size_t aUnit = 1) {
  std::string text;
  if (!FindOption(aName, text)) return;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value < 1 || value > aMax) {
    Err("Invalid value \"" + text + "\" of -" + aName + ". Using default: " + std::to_string(aValue / aUnit) + ".");
    return;
  }
  aValue = static_cast<size_t>(value) * aUnit;
}

// A standard stream the caller closed (">&-") is held by /dev/null opened for reading
// only: writing to it still fails, and no file the program opens later takes its
// number (the plan or a message would go into that file).
void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

int ProgramMain(int argc, char** argv) {
  HoldClosedStandardStreams();
  vm::TVmCommandLine::SetArgs(argc, argv);

  // 1. The run lock; a second engine hands over only a control command line.
  vm::TVmRunLock runLock;
  try {
    if (!runLock.TryAcquire(kRunLockName)) {
      // The usage is printed whatever runs.
      if (Flag("h")) {
        PrintUsage();
        return 0;
      }
      const std::string text = HandOffCommandLine(argc, argv);
      if (!HandedCommandLineHasSwitch(text, "reload-ssl-cert")) {
        Err("Another instance of the engine is running!");
        return 1;
      }
      std::string answer;
      if (!HandOverCommandLine(text, kHandOffAnswerWait, answer)) {
        Err(answer);
        return 1;
      }
      if (!answer.empty()) Err(answer);
      return 0;
    }
  } catch (const std::exception& e) {
    Err(std::string("Cannot take the run lock: ") + e.what());
    return 4;
  }
  // 2.-5. Silent flag, mode, where human text goes, logger, banner.
  const bool silent = Flag("q");
  const bool server = Flag("s");
  auto signalWatcher = TQaStandalone::InstallSignalHandlers(server);
  std::string outputPath, ignored;
  if (!server) outputPath = Option("o");
  // A path that leads to the program's own standard output (/dev/stdout) is the plan on
  // standard output: the console's text goes to standard error then.
  const bool resultToStdout = !server && PlanGoesToStandardOutput(outputPath);
  if (resultToStdout) outputPath.clear();
  TQaStandalone::SetConsole(resultToStdout ? stderr : stdout);
  // Nothing of the run goes into the job or the configuration through standard output,
  // not even the banner.
  if (!server) {
    try {
      CheckStandardOutputKeeps(
          {{Option("i"), "the job file given with -i"}, {Option("c"), "the configuration file given with -c"}});
    } catch (const vm::Exception& e) {
      Err(std::string(e.ClassName()) + ": " + e.what());
      return 4;
    }
  }
  vm::TVmApplication& app = vm::VmApp();
  app.SetName("Quorvel for Automation");
  app.SetId("QuorvelForAutomation");
  try {
    app.LogToFile();
  } catch (const std::exception& e) {
    Err(std::string("Warning: no log file: ") + e.what());
  }
  if (!silent) app.LogToConsole(TQaStandalone::Console());
  else TQaStandalone::ShowPassedOverInputWhenSilent();
  app.Log().SetLogLevel(vm::TVmLogLevel::llWarning);
  PrintBanner(silent);

  // 6.-10. Options.
  if (Flag("h")) {
    PrintUsage();
    return 0;
  }
  // "-i -" asks for standard input, which the engine does not read: one message, not a
  // stray option and a missing file.
  if (!server && JobFromStandardInput()) {
    Err("Input file \"-\" is not read: the job is read from a file named with -i, not from standard input!");
    return 1;
  }
  if (!CheckTheParameters(server)) return 1;
  const std::string configPath = Option("c");
  if (!server && !FindOption("c", ignored)) {
    Err("No config file specified!");
    PrintUsage();
    return 1;
  }
  std::string inputPath;
  if (!server) {
    if (!FindOption("i", inputPath)) {
      Err("Input file must be specified in command line mode!");
      PrintUsage();
      return 1;
    }
  }
  uint16_t port = 8080;
  std::string certPath, keyPath, storePath;
  if (server) {
    port = ReadPort();
    certPath = Option("cert");
    keyPath = Option("key");
    storePath = Option("store");
    // The listener's address, the browser origins given every command, and the limits
    // of connections and of the memory of messages.
    TQaServerSettings settings;
    std::string value;
    if (FindOption("bind", value) && !value.empty()) settings.BindAddress = value;
    if (FindOption("origins", value)) {
      settings.AllowedOrigins.clear();
      size_t start = 0;
      while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) settings.AllowedOrigins.push_back(value.substr(start, comma - start));
        start = comma + 1;
      }
    }
    ReadLimit("max-connections", settings.MaxConnections, 100000);
    ReadLimit("max-connections-per-address", settings.MaxConnectionsPerAddress, 100000);
    ReadLimit("message-memory", settings.MessageMemoryBudget, 1u << 20, 1u << 20);
    ReadLimit("queue-share", settings.QueueSharePercent, 100);
    ReadLimit("store-max-mb", settings.MaxStoreBytes, size_t{1} << 30, size_t{1} << 20);
    ReadLimit("store-max-jobs", settings.MaxStoreJobs, 100000000);
    TQaStandalone::SetServerSettings(settings);
  }

  // 12.-15. Configuration, data module, the run.
  int exitCode = 0;
  std::shared_ptr<TQaGlobalConfig> config;
  try {
    config = std::make_shared<TQaGlobalConfig>(configPath);
    qv::SetGlobalConfig(config);
    config->ReadGlobalConfig();
    // A run from the command line needs a profile of its own configuration; a server
    // may take its jobs' profiles.
    if (!server && config->GetTryConfigs().GetActiveCount() == 0)
      throw qv::EQvConfigError("No active config profiles found! (configuration \"" + configPath + "\")");
    const qv::TDefaultUnits units = ReadUnits(*config, server);
    std::shared_ptr<TdmQaCommon> module = TdmQaCommon::Create();
    SetDmQaCommon(module);
    struct TRelease {
      std::shared_ptr<TdmQaCommon>& Module;
      bool KeepToTheEnd;
      ~TRelease() {
        SetDmQaCommon(nullptr);
        qv::SetGlobalConfig(nullptr);
        // A command-line run ends the program: the job it read (a million pieces take
        // seconds to free one by one, and a stopped run would keep the user waiting for
        // that after the prompt) goes back to the system with the process.
        if (KeepToTheEnd) {
          static auto* const kept = new std::shared_ptr<TdmQaCommon>();
          *kept = std::move(Module);
        }
      }
    } release{module, !server};
    TQaStandalone::Main(server ? mServer : mCmdLine, port, silent, units, outputPath, inputPath, configPath, storePath,
                        keyPath, certPath);
  } catch (const vm::Exception& e) {
    Err(std::string(e.ClassName()) + ": " + e.what());
    // Another server on the store is refused as another engine is.
    exitCode = dynamic_cast<const EQaStoreInUse*>(&e) ? 1 : 4;
  } catch (const std::exception& e) {
    Err(std::string("Exception: ") + e.what());
    exitCode = 4;
  }
  // The handlers again: Ctrl+C ends the wait at the prompt, also one that came after
  // the command-line run's search or after the server's stop. Of a server's stop
  // signals the first stopped it, and every later one (during its stop) is the
  // prompt's: counted once the watcher has gone, which hands a signal still waiting
  // to the handler.
  signalWatcher.reset();
  const unsigned stopSignalsSeen =
      server ? std::min(TQaStandalone::StopSignalsTaken(), 1u) : TQaStandalone::StopSignalsOfTheRun();
  if (!silent) TQaStandalone::ClosingPrompt(stopSignalsSeen);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
