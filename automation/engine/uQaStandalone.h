// The console front end of the engine program.
//
// Main creates the worker pool and the engine, binds the engine's events to console
// output and runs the chosen mode: in command-line mode it loads the input file,
// optimises and writes the result; in server mode it runs the server loop. Human
// text (progress line, "Done.", statistics) goes to the console stream, which is
// standard error whenever the result document goes to standard output.
//
// Stopping: SIGINT and SIGTERM (and SIGHUP in command-line mode, unless it was
// ignored when the program started) only set one process-wide atomic flag; the
// engine's polling loop reads it, stops the run, and the best plan found so far is
// still written whole (in server mode the job server stops: a cut-short plan is no
// job's result). In server mode SIGHUP reloads the server's certificate, as the service's does, and
// a console pipe whose reader has gone (SIGPIPE) ends nothing either; in both modes a
// write past the file-size limit (SIGXFSZ) or into a pipe without a reader only fails. Whatever happens, the run is stopped and the worker pool finished before
// Main returns or passes an exception on.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "uQaServer.h"
#include "uQvJsonCommon.h"
#include "uVmSignalWatcher.h"

namespace qv {
class TTask;
}

namespace qa {

enum TQaMode : uint8_t { mCmdLine = 0, mServer = 1 };

class TQaEngine;

class TQaStandalone {
 public:
  TQaStandalone() = delete;

  static void Main(TQaMode aMode, uint16_t aSrvPort, bool aSilent, const qv::TDefaultUnits& aOutputUnits,
                   const std::string& aOutputPath, const std::string& aInputPath, const std::string& aConfigPath,
                   const std::string& aSrvStorePath, const std::string& aSrvKeyPath, const std::string& aSrvCertPath);

  // Asks the running engine to stop (sets the process-wide stop flag); safe in a
  // signal handler.
  static void Terminate() noexcept;
  static bool StopRequested() noexcept;
  // Installs the SIGINT and SIGTERM handlers (SIGHUP too in command-line mode) that
  // call Terminate; interrupted calls are restarted. In server mode these
  // and SIGHUP (the job server's certificate reload) are taken by the watcher this
  // returns, which must live while the engine runs and be made before any other
  // thread; SIGPIPE is ignored. In both modes SIGXFSZ, and SIGPIPE in command-line
  // mode, reach a handler that does nothing: the write fails instead. Null in
  // command-line mode.
  [[nodiscard]] static std::unique_ptr<vm::TVmSignalWatcher> InstallSignalHandlers(bool aServerMode = false);

  // The stop signals taken so far: by the handlers, and by a server's signal watcher.
  static unsigned StopSignalsTaken() noexcept;
  // Those of them that were a command-line run's: 1 when one came before the search
  // ended (during the reading or the search: it stopped the run), else 0. Every one
  // taken beyond it (a second press while the search stops, one while the statistics
  // or the plan are written) is for the closing prompt.
  static unsigned StopSignalsOfTheRun() noexcept;
  // The closing prompt, for a person at a terminal (standard input): "Press ENTER to
  // continue..." on the console, then a wait for a line that a stop signal (Ctrl+C)
  // ends whenever it comes, also while the text is written; with more stop signals
  // taken than aStopSignalsSeen (StopSignalsOfTheRun, or for a server 1 when a stop
  // signal stopped it) it ends at once. Called with the handlers in place (no signal
  // watcher).
  static void ClosingPrompt(unsigned aStopSignalsSeen);

  // Network settings and limits of the job server in server mode.
  static void SetServerSettings(const TQaServerSettings& aSettings);

  // Where human text goes (standard output unless set).
  static void SetConsole(std::FILE* aStream);
  static std::FILE* Console();

  // With -q the log has no console, yet what the readers of the configuration and the
  // input pass over (members not read or given twice, values not known, elements
  // skipped, a configuration file run without) is named on standard error too (it
  // changes what runs): from now on the readers' warnings go to the log, and those lines
  // (with the count lines of their summaries, as the console would show them) to
  // standard error as well.
  static void ShowPassedOverInputWhenSilent();

  // The statistics block of a task, or "No results found!" and the pieces left.
  static void PrintStatistics(qv::TTask* aTask);
};

}  // namespace qa
