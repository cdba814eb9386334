// The service program: the engine's job server as a system service. Its one option
// is -reload-ssl-cert (the service manager's reload, handed to the running service);
// its settings come from the machine hive (see uQaService.h). -h prints the usage
// and ends; an unknown (or misspelt) option is refused, any other parameter is named
// in a warning and passed over.
//
// Exit codes: 0 stopped on request (SIGTERM), the usage printed, or a control command
// line handed to the running engine and carried out; 1 an unknown option, another
// engine holds the run lock (or another server the job store), or the hand-off failed
// (the running engine's reason on standard error); 4 an exception (logged at fatal
// level, and written to standard error).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uQaControlAPI.h"
#include "uQaOptions.h"
#include "uQaService.h"
#include "uVmApplication.h"
#include "uVmCommandLine.h"
#include "uVmEventLog.h"
#include "uVmLog.h"
#include "uVmRunLock.h"

namespace {

using namespace qa;

const char* const kServiceName = "QuorvelForAutomation";

// Before the logger exists: standard error (the service manager's journal) and the
// system log.
void Fail(const std::string& aText) {
  std::fputs((aText + "\n").c_str(), stderr);
  std::fflush(stderr);
  vm::VmReportEvent(kServiceName, vm::TVmEventType::etError, aText);
}

// Fatal errors also on standard error: run by hand, the reason a start failed shows
// where it was started; under systemd it lands in the unit's journal.
class TFatalErrorOutput : public vm::TVmLogOutput {
 public:
  void Print(std::string_view aMessage, vm::TVmLogLevel aLevel) override {
    if (aLevel != vm::TVmLogLevel::llFatalError) return;
    std::fwrite(aMessage.data(), 1, aMessage.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

constexpr TQaOptionSpec kServiceOptions[] = {{"reload-ssl-cert", false, 1}, {"h", false, 1}};

void PrintServiceUsage() {
  std::fputs(
      "Usage:\n"
      "  QuorvelForAutomationService [Options]\n"
      "\n"
      "Runs the job server as a system service, with the settings of the machine's settings file.\n"
      "\n"
      "Options:\n"
      "  -reload-ssl-cert - Reload the SSL certificate of the running service.\n"
      "  -h               - Print usage information.\n",
      stdout);
  std::fflush(stdout);
}

int ServiceProgramMain(int argc, char** argv) {
  vm::TVmCommandLine::SetArgs(argc, argv);
  // The usage, before anything is started or handed over.
  if (vm::TVmCommandLine::FindCmdLineSwitch("h")) {
    PrintServiceUsage();
    return 0;
  }
  {
    std::vector<std::string> params;
    for (int i = 1; i <= vm::TVmCommandLine::ParamCount(); ++i) params.push_back(vm::TVmCommandLine::ParamStr(i));
    const TQaParameterCheck check = CheckParameters(params, kServiceOptions, 1, "the service");
    // A misspelt option is refused: "-reload-ssl-crt" would start a whole service.
    for (const std::string& error : check.Errors) Fail(error);
    if (!check.Errors.empty()) return 1;
    for (const std::string& warning : check.Warnings) {
      std::fputs((warning + "\n").c_str(), stderr);
      std::fflush(stderr);
    }
  }
  const std::string text = HandOffCommandLine(argc, argv);
  const bool reload = HandedCommandLineHasSwitch(text, "reload-ssl-cert");

  // 1.-2. One engine per machine. A second start hands over a control command line
  // (the service manager's reload) and refuses anything else with a failure, so
  // that a service that could not start never looks like one that stopped.
  vm::TVmRunLock runLock;
  try {
    if (!runLock.TryAcquire(kRunLockName)) {
      if (!reload) {
        Fail("Another instance of the engine is running!");
        return 1;
      }
      // The service manager's reload succeeds only when the engine says so.
      std::string answer;
      if (!HandOverCommandLine(text, kHandOffAnswerWait, answer)) {
        Fail(answer);
        return 1;
      }
      if (!answer.empty()) {
        std::fputs((answer + "\n").c_str(), stderr);
        std::fflush(stderr);
      }
      return 0;
    }
  } catch (const std::exception& e) {
    Fail(std::string("Cannot take the run lock: ") + e.what());
    return 4;
  }
  if (reload) {
    Fail("No running engine to reload the certificate of.");
    return 1;
  }
  const auto signalWatcher = TQaService::InstallSignalHandlers();

  // 3. Application object and logger: the log file, the system log, warnings and up.
  vm::TVmApplication& app = vm::VmApp();
  app.SetName("Quorvel for Automation");
  app.SetId(kServiceName);
  // Under systemd the log file lies in the unit's log folder.
  if (const char* logs = std::getenv("LOGS_DIRECTORY"); logs && *logs) {
    std::string folder = logs;
    folder = folder.substr(0, folder.find(':'));
    app.SetDataPath(folder);
  }
  app.LogToEventLog(kServiceName);
  app.Log().AddOutput(std::make_unique<TFatalErrorOutput>());
  try {
    app.LogToFile();
  } catch (const std::exception& e) {
    app.Log().Warning(std::string("No log file: ") + e.what());
  }
  app.Log().SetLogLevel(vm::TVmLogLevel::llWarning);

  // 4. Start, then run until a stop request.
  TQaService service;
  try {
    bool started = false;
    service.ServiceStart(started);
    if (!started) return 4;
  } catch (const vm::Exception& e) {
    app.Log().FatalError(std::string("Exception ") + e.ClassName() + ": " + e.what());
    return 4;
  } catch (const std::exception& e) {
    app.Log().FatalError(std::string("Exception: ") + e.what());
    return 4;
  }
  return service.ServiceExecute();
}

}  // namespace

int main(int argc, char** argv) { return ServiceProgramMain(argc, argv); }
