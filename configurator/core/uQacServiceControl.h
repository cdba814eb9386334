#pragma once
// Stopping, starting and restarting the engine's service. The configurator talks to the
// service manager only through TQacServiceControl, so the wizard can be driven by a fake;
// TQacSystemdControl is the real one and runs `systemctl` with an argument list.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qac {

inline constexpr const char* kEngineServiceName = "QuorvelForAutomation";

// Where the service's log is: its log file and the command that shows its system log,
// for messages that send the user there.
std::string QacServiceLogHint();

// A failure of the service manager or a service that did not reach the wanted state;
// the message is meant for the user.
class EQacServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TQacClock = std::chrono::steady_clock;

class TQacServiceControl {
 public:
  virtual ~TQacServiceControl() = default;

  // True when the service is stopped or was not running; false when it did not reach the
  // stopped state before the deadline. Errors of the service manager raise EQacServiceError.
  virtual bool StopEngineService(TQacClock::time_point aDeadline) = 0;
  // True when the service runs or already ran; false when it ended in another state.
  virtual bool StartEngineService(TQacClock::time_point aDeadline) = 0;

  // The service's unit as the service manager runs it (its file and drop-ins), for
  // what its sandbox lets the service see; the unit this build ships when the manager
  // has none (not installed yet). Never raises.
  virtual std::string UnitText(TQacClock::time_point aDeadline);

  // Stops, pauses, starts, all within aBudget. A stop or a start that fails raises
  // EQacServiceError with a message; the service is not started when it did not stop.
  void RestartService(std::chrono::milliseconds aBudget = std::chrono::seconds(90),
                      std::chrono::milliseconds aPause = std::chrono::milliseconds(1000));

  // Asks a running stop or start to give up; it then fails with a message.
  void Cancel() { theCancelled = true; }
  bool Cancelled() const { return theCancelled; }
  const std::atomic<bool>& CancelFlag() const { return theCancelled; }
  void ResetCancel() { theCancelled = false; }

 protected:
  // Sleeps in short steps until aFor has passed or the control was cancelled.
  void Pause(std::chrono::milliseconds aFor);

 private:
  std::atomic<bool> theCancelled{false};
};

// One finished child process.
struct TQacProcessResult {
  int ExitCode = -1;      // -1 when the process did not end by itself (time-out, cancel)
  bool TimedOut = false;  // killed at the deadline or on cancel
  std::string Output;     // standard output and standard error together, capped
};

// Runs a program found on PATH with an argument list (never through a shell).
class TQacProcessRunner {
 public:
  virtual ~TQacProcessRunner() = default;
  virtual TQacProcessResult Run(const std::vector<std::string>& aArgs, TQacClock::time_point aDeadline,
                                const std::atomic<bool>* aCancel) = 0;
};

// posix_spawnp with piped output; the child is killed at the deadline or on cancel.
class TQacSpawnRunner : public TQacProcessRunner {
 public:
  TQacProcessResult Run(const std::vector<std::string>& aArgs, TQacClock::time_point aDeadline,
                        const std::atomic<bool>* aCancel) override;
};

// The service as a systemd unit, through `systemctl`. `systemctl start` and `stop` wait for
// the unit's job themselves; the runner bounds that wait. The state afterwards decides.
class TQacSystemdControl : public TQacServiceControl {
 public:
  explicit TQacSystemdControl(std::shared_ptr<TQacProcessRunner> aRunner = nullptr,
                              std::string aUnit = std::string(kEngineServiceName) + ".service");

  bool StopEngineService(TQacClock::time_point aDeadline) override;
  bool StartEngineService(TQacClock::time_point aDeadline) override;

  // `systemctl cat` of the unit; the shipped unit when it fails. An answer that holds
  // no [Service] section (a stand-in, no unit installed) is read as the shipped unit too.
  std::string UnitText(TQacClock::time_point aDeadline) override;

  // The unit's ActiveState ("active", "inactive", "failed", "activating", "deactivating"...).
  std::string ActiveState(TQacClock::time_point aDeadline);

 private:
  bool WaitFor(const char* aVerb, bool aWantActive, TQacClock::time_point aDeadline);

  std::shared_ptr<TQacProcessRunner> theRunner;
  std::string theUnit;
};

// A service in memory for tests of the wizard: scripted results, recorded calls.
class TQacFakeServiceControl : public TQacServiceControl {
 public:
  bool StopEngineService(TQacClock::time_point aDeadline) override;
  bool StartEngineService(TQacClock::time_point aDeadline) override;
  std::string UnitText(TQacClock::time_point) override { return Unit; }

  std::string Unit = "[Service]\n";  // the unit's text (this one: no sandbox; one with no
                                     // [Service] section reads as the shipped unit)
  bool Running = true;
  bool StopResult = true;          // what a stop reports (false: the service hung)
  bool StartResult = true;         // what a start reports (false: the service ended again)
  std::string StopError;           // when set, a stop raises it
  std::string StartError;          // when set, a start raises it
  std::function<void()> OnCall;    // runs at the start of every call (e.g. to block a test)
  std::vector<std::string> Calls;  // "stop", "start" in the order they came
};

}  // namespace qac
