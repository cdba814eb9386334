/*
 * Stops and starts the engine service within one time budget and reads its unit text.
 * RestartService sets the order and leaves the two steps to a subclass: TQacSystemdControl runs
 * systemctl through a process runner and then polls the unit's state, while TQacFakeServiceControl
 * plays back preset results. TQacSpawnRunner starts the child process, collects its output and
 * ends it at the deadline. A shared cancel flag is watched in the pauses and during the stop and
 * start commands.
 */
#include "uQacServiceControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "uQaServiceSandbox.h"

extern char** environ;

namespace qac {

using namespace std::chrono;

std::string QacServiceLogHint() {
  // The unit's LogsDirectory, and the journal that holds what the service wrote before
  // its log file was open.
  return "/var/log/quorvel-for-automation/Log.txt, or run: journalctl -u " + std::string(kEngineServiceName) +
         ".service";
}

// Sleeps in slices of at most 20 ms, so a cancel is noticed quickly; the last slice is cut to the
// time left.
void TQacServiceControl::Pause(milliseconds aFor) {
  const auto end = TQacClock::now() + aFor;
  while (!theCancelled && TQacClock::now() < end) {
    std::this_thread::sleep_for(std::min<TQacClock::duration>(milliseconds(20), end - TQacClock::now()));
  }
}

std::string TQacServiceControl::UnitText(TQacClock::time_point) { return qa::QaShippedServiceUnit(); }

void TQacServiceControl::RestartService(milliseconds aBudget, milliseconds aPause) {
  // One deadline covers the stop, the pause and the start. With a budget of 30 s, a stop of 12 s
  // and a pause of 2 s leave 16 s for the start.
  const auto deadline = TQacClock::now() + aBudget;
  // False means cancelled or not stopped in time, and the flag tells which. Errors raised by the
  // subclass pass through unchanged.
  if (!StopEngineService(deadline)) {
    throw EQacServiceError(theCancelled ? "The service restart was cancelled before the service stopped."
                                        : "The service did not stop, so it was not started again.");
  }
  Pause(aPause);
  // A cancel during the pause leaves the service stopped, which the message has to tell the user.
  if (theCancelled) throw EQacServiceError("The service restart was cancelled; the service is stopped.");
  if (!StartEngineService(deadline)) {
    throw EQacServiceError(theCancelled ? "The service restart was cancelled before the service started."
                                        : "The service did not start. Check its log for the reason: " + QacServiceLogHint());
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr size_t kOutputCap = 64 * 1024;

// Closes its descriptor when it goes out of scope. A value of -1 means it owns nothing, which Run
// uses after closing one end early.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

// Allows the child 50 waits of 10 ms, about half a second, to end after SIGTERM before SIGKILL
// follows. It returns after the child has been waited for, so no zombie stays behind.
void KillAndReap(pid_t aPid) {
  kill(aPid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(aPid, nullptr, WNOHANG) == aPid) return;
    std::this_thread::sleep_for(milliseconds(10));
  }
  kill(aPid, SIGKILL);
  while (waitpid(aPid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TQacProcessResult TQacSpawnRunner::Run(const std::vector<std::string>& aArgs, TQacClock::time_point aDeadline,
                                       const std::atomic<bool>* aCancel) {
  if (aArgs.empty()) throw EQacServiceError("No program to run.");
  int pipeFds[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. The copies made by dup2 below lose
  // that flag and stay open as its output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw EQacServiceError(std::string("Cannot create a pipe: ") + strerror(errno));
  TFd readEnd{pipeFds[0]};
  TFd writeEnd{pipeFds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input the child cannot hang waiting for something to be typed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Fd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.Fd, 2);
  std::vector<char*> argv;
  // These pointers lead into aArgs, which outlives the spawn call; the list must end with a null
  // pointer.
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly, so the message uses rc and not errno.
  if (rc != 0) throw EQacServiceError("Cannot run " + aArgs[0] + ": " + strerror(rc));
  // The parent must give up its write end, or read would never report the end of the output.
  // Setting -1 keeps the destructor from closing the number a second time.
  close(writeEnd.Fd);
  writeEnd.Fd = -1;

  TQacProcessResult result;
  bool eof = false;
  while (!eof) {
    // A cancel is reported as TimedOut too; callers that need the difference look at the cancel
    // flag.
    if ((aCancel && *aCancel) || TQacClock::now() >= aDeadline) {
      KillAndReap(pid);
      result.TimedOut = true;
      return result;
    }
    pollfd p{readEnd.Fd, POLLIN, 0};
    // The short wait brings the loop back to the cancel and deadline tests even when the child
    // writes nothing.
    const int n = poll(&p, 1, 50);
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      char buf[4096];
      const ssize_t got = read(readEnd.Fd, buf, sizeof buf);
      if (got > 0) {
        // Output beyond the cap is still read but dropped, so the child does not block on a full
        // pipe. With 65000 bytes stored, 536 more fit under the cap of 65536.
        const size_t room = kOutputCap - std::min(kOutputCap, result.Output.size());
        result.Output.append(buf, std::min<size_t>(room, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        eof = true;
      }
    }
  }
  // Output closed: the child is ending (or handed its pipe on); wait for it within the deadline.
  for (;;) {
    int status = 0;
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL, number
      // 9, gives 137.
      result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return result;
    }
    if (w < 0 && errno != EINTR) return result;
    if ((aCancel && *aCancel) || TQacClock::now() >= aDeadline) {
      KillAndReap(pid);
      result.TimedOut = true;
      return result;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// ---------------------------------------------------------------------------------------------

TQacSystemdControl::TQacSystemdControl(std::shared_ptr<TQacProcessRunner> aRunner, std::string aUnit)
    : theRunner(aRunner ? std::move(aRunner) : std::make_shared<TQacSpawnRunner>()), theUnit(std::move(aUnit)) {}

namespace {
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
}  // namespace

std::string TQacSystemdControl::ActiveState(TQacClock::time_point aDeadline) {
  // Queries get a short deadline of their own but never outlive the caller's.
  const auto deadline = std::min(aDeadline, TQacClock::now() + seconds(10));
  // No cancel flag is passed, so a query runs to its end or to its deadline. The "--" keeps a unit
  // name from being read as an option.
  const auto r =
      theRunner->Run({"systemctl", "show", "--property=ActiveState", "--value", "--", theUnit}, deadline, nullptr);
  if (r.TimedOut) throw EQacServiceError("The service manager did not answer in time.");
  if (r.ExitCode != 0) throw EQacServiceError(Trimmed(r.Output).empty() ? "The service manager could not be asked." : Trimmed(r.Output));
  return Trimmed(r.Output);
}

std::string TQacSystemdControl::UnitText(TQacClock::time_point aDeadline) {
  try {
    const auto deadline = std::min(aDeadline, TQacClock::now() + seconds(10));
    const auto r = theRunner->Run({"systemctl", "cat", "--", theUnit}, deadline, nullptr);
    // A timeout or a failing exit code falls through to the shipped text below, just as an
    // exception does.
    if (!r.TimedOut && r.ExitCode == 0) return r.Output;
  } catch (const std::exception&) {
    // No service manager to ask: the unit it will run is the shipped one.
  }
  return TQacServiceControl::UnitText(aDeadline);
}

bool TQacSystemdControl::WaitFor(const char* aVerb, bool aWantActive, TQacClock::time_point aDeadline) {
  // Runs the verb and then confirms the state that was reached. False means out of time, cancelled
  // or settled in the wrong state; an exception means the service manager refused or could not be
  // asked.
  const auto r = theRunner->Run({"systemctl", aVerb, "--", theUnit}, aDeadline, &CancelFlag());
  if (r.TimedOut) return false;
  if (r.ExitCode != 0) {
    const std::string text = Trimmed(r.Output);
    // A start whose unit ended at once reports a failed job: that is a "did not start",
    // not a manager error. A unit that does not exist or a refused right is an error.
    if (aWantActive && text.find("Job for") != std::string::npos && text.find("failed") != std::string::npos) {
      return false;
    }
    throw EQacServiceError(text.empty() ? std::string("systemctl ") + aVerb + " failed." : text);
  }
  // Between the job's end and the unit's settled state there can be a short pending phase.
  for (;;) {
    const std::string state = ActiveState(aDeadline);
    // These states are still moving, so they are asked for again after 100 ms until they settle or
    // time runs out.
    if (state == "activating" || state == "deactivating" || state == "reloading") {
      if (Cancelled() || TQacClock::now() >= aDeadline) return false;
      Pause(milliseconds(100));
      continue;
    }
    // A unit that ended in "failed" is no longer running, so it counts as stopped; a start is
    // satisfied by "active" alone.
    return aWantActive ? state == "active" : (state == "inactive" || state == "failed");
  }
}

bool TQacSystemdControl::StopEngineService(TQacClock::time_point aDeadline) { return WaitFor("stop", false, aDeadline); }

bool TQacSystemdControl::StartEngineService(TQacClock::time_point aDeadline) { return WaitFor("start", true, aDeadline); }

// ---------------------------------------------------------------------------------------------

bool TQacFakeServiceControl::StopEngineService(TQacClock::time_point) {
  // The call is noted before anything can raise, so tests see the order even of failing steps.
  Calls.push_back("stop");
  if (OnCall) OnCall();
  // A preset error goes before the preset result and leaves Running as it was.
  if (!StopError.empty()) throw EQacServiceError(StopError);
  if (StopResult) Running = false;
  return StopResult;
}

bool TQacFakeServiceControl::StartEngineService(TQacClock::time_point) {
  Calls.push_back("start");
  if (OnCall) OnCall();
  if (!StartError.empty()) throw EQacServiceError(StartError);
  // Running changes on success only; a start set to fail leaves the earlier state in place.
  if (StartResult) Running = true;
  return StartResult;
}

}  // namespace qac
