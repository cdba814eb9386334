#include "uQaStandalone.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "uDmQaCommon.h"
#include "uISheet.h"
#include "uIFormat.h"
#include "uOptimization.h"
#include "uQaEngine.h"
#include "uQaResultFile.h"
#include "uQaServerLoop.h"
#include "uSettingsBase.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmFormat.h"
#include "uVmTestSeam.h"

namespace qa {

namespace {

// The one process-wide stop request; the signal handler only stores into it.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::FILE* gConsole = stdout;
TQaServerSettings gServerSettings;
bool gSilent = false;
bool gCommandLine = false;

// Stop signals taken (by the handler, or by a server's signal watcher), and the pipe
// end the closing prompt waits on (-1 while there is no prompt): the handler wakes the
// prompt whichever thread it runs in. The handlers that may be writing to that pipe end
// are counted, so that the prompt closes it only once none is.
std::atomic<unsigned> gStopSignalsTaken{0};
std::atomic<int> gPromptWakeFd{-1};
std::atomic<int> gPromptWakeWriters{0};
// The stop signals taken when the last search ended, and those of them that were the
// command-line run's (the first, when one came before the search ended; 0 otherwise):
// one taken beyond these ends the closing prompt.
std::atomic<unsigned> gStopSignalsAtSearchEnd{0};
std::atomic<unsigned> gStopSignalsOfTheRun{0};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStandaloneStopSignal(int) {
  const int savedErrno = errno;
  gStopRequested.store(true);
  gStopSignalsTaken.fetch_add(1);
  gPromptWakeWriters.fetch_add(1);
  const int wake = gPromptWakeFd.load();
  if (wake >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &byte, 1);
  }
  gPromptWakeWriters.fetch_sub(1);
  errno = savedErrno;
}
// A write past the file-size limit or into a pipe without a reader fails with EFBIG or
// EPIPE instead of ending the process. A handler, not SIG_IGN: a program started from
// here gets the default back.
extern "C" void OnStandaloneWriteSignal(int) {}
extern "C" void OnStandaloneReloadSignal(int) { TQaServerLoop::RequestReload(); }

void Write(const std::string& aText) {
  std::fwrite(aText.data(), 1, aText.size(), gConsole);
}

void Line(const std::string& aText) { Write(aText + "\n"); }

// The pieces the job asks for that aTask leaves (all of them without a task).
int64_t LeftPieces(qv::TTask* aTask) {
  const TdmQaCommon* module = dmQaCommon();
  return (module ? module->DemandedPieces() : 0) - TdmQaCommon::PlacedPieces(aTask);
}

// A run that places no piece, on standard error under -q: lost pieces are never hidden
// (without -q the statistics have said so).
void ReportNothingPlaced(qv::TTask* aTask) {
  if (TdmQaCommon::PlacedPieces(aTask) > 0) return;
  std::fprintf(stderr, "No results found!\n  Left pieces      : %lld\n", static_cast<long long>(LeftPieces(aTask)));
  std::fflush(stderr);
}

void BindEvents(TQaEngine& aEngine) {
  aEngine.OnStart = [](TQaEngine*) {
    if (gSilent) return;
    Write("Optimizing...");
    std::fflush(gConsole);
  };
  aEngine.OnProcess = [](TQaEngine* aSender) {
    if (gStopRequested.load()) aSender->Terminate();
    PauseForTaskWorkers(std::chrono::milliseconds(1));
  };
  aEngine.OnProgress = [](TQaEngine*, bool&, float aProgress, uint64_t) {
    if (gSilent) return;
    Write("\rOptimizing... " + vm::FormatFloat("0.00", aProgress) + "%    ");
    std::fflush(gConsole);
  };
  aEngine.OnIdle = [](TQaEngine*, bool&) {};
  aEngine.OnFinish = [](TQaEngine* aSender, qv::TTask*) {
    gStopSignalsAtSearchEnd.store(gStopSignalsTaken.load());
    if (gSilent) {
      // Before the warnings that name the pieces left, as the statistics come first
      // without -q.
      if (gCommandLine) ReportNothingPlaced(aSender->ActiveTask());
      return;
    }
    // A server's job whose plan its clients do not get: the log's line of its end (on
    // the console too) says what they are told; the progress shown goes.
    if (!aSender->DroppedPlanReason().empty()) {
      Write("\r" + std::string(40, ' ') + "\r");
      std::fflush(gConsole);
      return;
    }
    // A server's console shows the plans of many jobs: each names its job.
    const std::string& job = aSender->JobLabel();
    Line("\r" + (job.empty() ? std::string() : job + ": ") + "Done." + std::string(30, ' '));
    TdmQaCommon* module = dmQaCommon();
    TQaStandalone::PrintStatistics(module ? module->Optimization()->ActiveTask() : nullptr);
    std::fflush(gConsole);
    vm::VmAtTestSeam("after-statistics");
  };
  // The main procedure prints the exception; the log keeps it too.
  aEngine.OnException = [](TQaEngine*, const std::exception& aError, bool&) {
    const auto* e = dynamic_cast<const vm::Exception*>(&aError);
    vm::VmApp().Log().Error(std::string(e ? e->ClassName() : "Exception") + ": " + aError.what());
  };
}

}  // namespace

void TQaStandalone::Terminate() noexcept { gStopRequested.store(true); }
bool TQaStandalone::StopRequested() noexcept { return TQaServerLoop::StopSignalSent(gStopRequested); }

std::unique_ptr<vm::TVmSignalWatcher> TQaStandalone::InstallSignalHandlers(bool aServerMode) {
  struct sigaction sa {};
  sa.sa_handler = OnStandaloneStopSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted: a stop never cuts a write short (of the plan, the console, the log); the
  // closing prompt's wait ends all the same (ppoll is never restarted, and the handler
  // wakes it through its pipe).
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (!aServerMode) {
    // The terminal or the shell that started the run went away: the run stops as for
    // SIGTERM and its plan is written. A run started to outlive its terminal (nohup,
    // SIGHUP ignored) keeps going.
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
  }
  struct sigaction pass {};
  pass.sa_handler = OnStandaloneWriteSignal;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &pass, nullptr);
  if (!aServerMode) sigaction(SIGPIPE, &pass, nullptr);
  if (aServerMode) {
    // A server keeps serving: SIGHUP reloads its certificate, as the service's does.
    struct sigaction reload {};
    reload.sa_handler = OnStandaloneReloadSignal;
    sigemptyset(&reload.sa_mask);
    reload.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &reload, nullptr);
    // Nor does a console whose reader has gone (a pipe): its writes just fail.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // The job server asks whether a stop has come before it takes a job: the watcher
    // makes the answer right from the moment the signal is sent. Each stop signal it
    // takes counts, as the handler's do: one during the server's stop is for the prompt.
    return TQaServerLoop::WatchSignals(gStopRequested, [] { gStopSignalsTaken.fetch_add(1); });
  }
  return nullptr;
}

unsigned TQaStandalone::StopSignalsTaken() noexcept { return gStopSignalsTaken.load(); }
unsigned TQaStandalone::StopSignalsOfTheRun() noexcept { return gStopSignalsOfTheRun.load(); }

void TQaStandalone::ClosingPrompt(unsigned aStopSignalsSeen) {
  if (!::isatty(STDIN_FILENO)) return;
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  gPromptWakeFd.store(wake[1]);
  // From here every stop signal wakes the wait below through the pipe, also one that
  // comes while the text is written. None is held back (blocked) meanwhile: a signal
  // held back merges with the next one of its kind, and a press would be lost.
  // A stop signal since the run ended ends the prompt as soon as it shows.
  bool done = gStopSignalsTaken.load() != aStopSignalsSeen;
  Write("Press ENTER to continue...");
  std::fflush(gConsole);
  vm::VmAtTestSeam("after-text");
  char c = 0;
  while (!done) {
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
    const int n = ::poll(ready, wake[0] >= 0 ? 2 : 1, -1);
    if (n < 0) {
      done = errno != EINTR || gStopSignalsTaken.load() != aStopSignalsSeen;
    } else if (ready[1].revents != 0) {
      done = true;
    } else if (ready[0].revents & POLLIN) {
      // A line (or the end of the input) ends the wait.
      done = ::read(STDIN_FILENO, &c, 1) != 1 || c == '\n';
    } else {
      done = ready[0].revents != 0;  // the terminal hung up
    }
  }
  // No handler writes to the pipe once it is closed (its number may be a file's by
  // then): the end is taken away first, and a handler that has it still is waited for.
  gPromptWakeFd.store(-1);
  while (gPromptWakeWriters.load() != 0) std::this_thread::yield();
  if (wake[0] >= 0) {
    ::close(wake[0]);
    ::close(wake[1]);
  }
}

void TQaStandalone::SetServerSettings(const TQaServerSettings& aSettings) { gServerSettings = aSettings; }

void TQaStandalone::SetConsole(std::FILE* aStream) { gConsole = aStream ? aStream : stdout; }
std::FILE* TQaStandalone::Console() { return gConsole; }

void TQaStandalone::Main(TQaMode aMode, uint16_t aSrvPort, bool aSilent, const qv::TDefaultUnits& aOutputUnits,
                         const std::string& aOutputPath, const std::string& aInputPath,
                         const std::string& aConfigPath, const std::string& aSrvStorePath,
                         const std::string& aSrvKeyPath, const std::string& aSrvCertPath) {
  gSilent = aSilent;
  gCommandLine = aMode == mCmdLine;
  qv::TTask::InitializeWorkerManager();
  try {
    TQaEngine engine(aSrvPort, aSrvCertPath, aSrvKeyPath, aSrvStorePath);
    BindEvents(engine);
    engine.SetStopSignal(&gStopRequested);
    engine.ServerSettings = gServerSettings;
    engine.ServerSettings.StopRequested = &TQaStandalone::StopRequested;
    // Under -q the console has no log: a job's warnings of what its reading passed over
    // go to standard error, as the command line's do.
    if (gSilent) {
      engine.ServerSettings.QuietJobWarning = [](const std::string& aLine) {
        std::fprintf(stderr, "%s\n", aLine.c_str());
        std::fflush(stderr);
      };
      engine.QuietRunWarning = engine.ServerSettings.QuietJobWarning;
    }
    if (gStopRequested.load()) engine.Terminate();
    if (aMode == mServer) {
      engine.Run();
    } else {
      // A plan that cannot be written is found before the job is read, not after the
      // search; so is one that would replace the job or the configuration.
      CheckResultFileWritable(aOutputPath, {{aInputPath, "the job file given with -i"},
                                            {aConfigPath, "the configuration file given with -c"}});
      // The first stop signal before the search's end (during the reading or the
      // search) stops the run; every later one, whenever it comes (a second press
      // while the search stops, the plan is written or the prompt shows), is for the
      // closing prompt.
      try {
        if (engine.LoadInput(aInputPath)) {
          try {
            engine.RunOptimization(false, qv::bscOptimal);
          } catch (const qv::EQvProfileError& e) {
            // The profiles of a command-line run are those of its -c file.
            throw qv::EQvProfileError(e.Message() + " in file " + qv::QuoteForMessage(aConfigPath));
          }
          gStopSignalsOfTheRun.store(std::min(gStopSignalsAtSearchEnd.load(), 1u));
        }
      } catch (...) {
        gStopSignalsOfTheRun.store(std::min(gStopSignalsTaken.load(), 1u));
        throw;
      }
      SaveOutput(engine.ActiveTask(), aOutputPath, aOutputUnits);
    }
  } catch (...) {
    FinishDmQaCommonRun();
    throw;
  }
  FinishDmQaCommonRun();
}

void TQaStandalone::ShowPassedOverInputWhenSilent() {
  qv::SetJsonWarningSink([](const std::string& aLine) {
    vm::VmApp().Log().Warning(aLine);
    if (!qv::IsPassedOverInputLine(aLine)) return;
    std::fprintf(stderr, "%s\n", aLine.c_str());
    std::fflush(stderr);
  });
}

void TQaStandalone::PrintStatistics(qv::TTask* aTask) {
  if (!aTask) {
    Line("No results found!");
    Line("  Left pieces      : " + std::to_string(LeftPieces(nullptr)));
    return;
  }
  const qv::TSettingsBase& settings = *qv::GlobalConfig();
  std::string lengthUnit, fieldUnit;
  switch (settings.GetConfig()->Units) {
    case qv::uMillimeters:
      lengthUnit = "mm";
      fieldUnit = "mm\u00B2";
      break;
    case qv::uCentimeters:
      lengthUnit = "cm";
      fieldUnit = "cm\u00B2";
      break;
    case qv::uInches:
      lengthUnit = "in";
      fieldUnit = "in\u00B2";
      break;
    default:
      throw vm::Exception("Unknown unit type!");
  }
  auto field = [&](const char* aLabel, qv::TFieldSum aValue) {
    Line(std::string(aLabel) + settings.FormatField(aValue) + " " + fieldUnit);
  };
  auto length = [&](const char* aLabel, vm::Extended aValue) {
    Line(std::string(aLabel) + settings.FormatLength(aValue) + " " + lengthUnit);
  };
  // The figures the plan writes: the sums of its elements'.
  const TQaPlanFigures plan = PlanFigures(*aTask);
  Line("2D Statistics:");
  field("  Total field      : ", plan.Boards.Total);
  field("  Used field       : ", plan.Boards.Used);
  field("  Wasted field     : ", plan.Boards.Wasted);
  field("  Reusable field   : ", plan.Boards.Recyclable);
  Line("  Number of cuts   : " + std::to_string(plan.Boards.CutCount));
  length("  Length of cuts   : ", plan.Boards.CutsLength);
  Line("");

  Line("1D Statistics:");
  length("  Total length     : ", static_cast<vm::Extended>(plan.Bars.Total));
  length("  Used length      : ", static_cast<vm::Extended>(plan.Bars.Used));
  length("  Wasted length    : ", static_cast<vm::Extended>(plan.Bars.Wasted));
  length("  Reusable length  : ", static_cast<vm::Extended>(plan.Bars.Recyclable));
  Line("  Number of cuts   : " + std::to_string(plan.Bars.CutCount));
  length("  Length of cuts   : ", plan.Bars.CutsLength);
  Line("");

  int64_t available = 0, wanted = 0;
  if (TdmQaCommon* module = dmQaCommon()) {
    const auto& sheets = module->Sheets();
    for (int32_t i = 0; i < sheets->GetCount(); ++i) available += sheets->GetItem(i)->GetQuantity();
    wanted = module->DemandedPieces();
  }
  const int64_t placed = TdmQaCommon::PlacedPieces(aTask);
  const qv::TUsedSheets& usedSheets = aTask->UsedSheets();
  Line("  Used stock items : " + std::to_string(usedSheets.Count()));
  Line("  Left stock items : " + std::to_string(available - usedSheets.Count()));
  Line("  Used pieces      : " + std::to_string(placed));
  Line("  Left pieces      : " + std::to_string(wanted - placed));
}

}  // namespace qa
