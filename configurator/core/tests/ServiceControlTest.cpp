#include <gtest/gtest.h>

#include <deque>

#include "uQaServiceSandbox.h"
#include "uQacServiceControl.h"

using namespace qac;
using namespace std::chrono;

namespace {

// Answers systemctl calls from a script and records their argument lists.
class TScriptRunner : public TQacProcessRunner {
 public:
  std::deque<TQacProcessResult> Answers;
  std::vector<std::vector<std::string>> Seen;
  TQacProcessResult Run(const std::vector<std::string>& aArgs, TQacClock::time_point,
                        const std::atomic<bool>*) override {
    Seen.push_back(aArgs);
    if (Answers.empty()) return {0, false, "inactive\n"};
    auto r = Answers.front();
    Answers.pop_front();
    return r;
  }
};

TQacProcessResult Ok(std::string aOut = "") { return {0, false, std::move(aOut)}; }
TQacProcessResult Fail(int aCode, std::string aOut) { return {aCode, false, std::move(aOut)}; }
TQacProcessResult Hung() { return {-1, true, ""}; }

// A deadline that only a hung program meets, however loaded the machine.
auto Soon() { return TQacClock::now() + seconds(60); }

}  // namespace

TEST(SystemdControl, RunsSystemctlWithArgumentListsOnTheEngineUnit) {
  auto runner = std::make_shared<TScriptRunner>();
  runner->Answers = {Ok(), Ok("inactive\n")};
  TQacSystemdControl control(runner);
  EXPECT_TRUE(control.StopEngineService(Soon()));
  ASSERT_EQ(runner->Seen.size(), 2u);
  EXPECT_EQ(runner->Seen[0], (std::vector<std::string>{"systemctl", "stop", "--", "QuorvelForAutomation.service"}));
  EXPECT_EQ(runner->Seen[1], (std::vector<std::string>{"systemctl", "show", "--property=ActiveState", "--value", "--",
                                                       "QuorvelForAutomation.service"}));
}

TEST(SystemdControl, OutcomesOfStopAndStart) {
  struct Case {
    const char* name;
    bool start;
    std::deque<TQacProcessResult> answers;
    int expect;  // 1 true, 0 false, -1 error
  };
  const std::vector<Case> cases = {
      // A service that is not running counts as stopped; a running one as started.
      {"stop not running", false, {Ok(), Ok("inactive")}, 1},
      {"stop ends failed", false, {Ok(), Ok("failed")}, 1},
      {"stop still active", false, {Ok(), Ok("active")}, 0},
      {"stop pending then stopped", false, {Ok(), Ok("deactivating"), Ok("inactive")}, 1},
      {"stop hangs past deadline", false, {Hung()}, 0},
      {"stop unknown unit", false, {Fail(5, "Failed to stop X.service: Unit X.service not loaded.")}, -1},
      {"stop refused right", false, {Fail(1, "Failed to stop X.service: Access denied")}, -1},
      {"start already running", true, {Ok(), Ok("active")}, 1},
      {"start pending then running", true, {Ok(), Ok("activating"), Ok("active")}, 1},
      {"start ends inactive", true, {Ok(), Ok("inactive")}, 0},
      {"start job failed", true,
       {Fail(1, "Job for X.service failed because the control process exited with error code.")}, 0},
      {"start hangs past deadline", true, {Hung()}, 0},
      {"start query fails", true, {Ok(), Fail(1, "Failed to connect to bus")}, -1},
  };
  for (const auto& c : cases) {
    auto runner = std::make_shared<TScriptRunner>();
    runner->Answers = c.answers;
    TQacSystemdControl control(runner);
    if (c.expect < 0) {
      EXPECT_THROW(c.start ? control.StartEngineService(Soon()) : control.StopEngineService(Soon()), EQacServiceError)
          << c.name;
    } else {
      EXPECT_EQ(c.start ? control.StartEngineService(Soon()) : control.StopEngineService(Soon()), c.expect == 1)
          << c.name;
    }
  }
}

TEST(SystemdControl, ErrorMessageIsTheManagersText) {
  auto runner = std::make_shared<TScriptRunner>();
  runner->Answers = {Fail(5, "Unit QuorvelForAutomation.service not loaded.\n")};
  TQacSystemdControl control(runner);
  try {
    control.StopEngineService(Soon());
    FAIL();
  } catch (const EQacServiceError& e) {
    EXPECT_STREQ(e.what(), "Unit QuorvelForAutomation.service not loaded.");
  }
}

TEST(SystemdControl, PendingStateEndsAtTheDeadline) {
  auto runner = std::make_shared<TScriptRunner>();
  runner->Answers = {Ok()};
  for (int i = 0; i < 1000; ++i) runner->Answers.push_back(Ok("deactivating"));
  TQacSystemdControl control(runner);
  EXPECT_FALSE(control.StopEngineService(TQacClock::now() + milliseconds(300)));
}

TEST(RestartService, StopPauseStartAndFailures) {
  {
    // A service that is not running: the stop counts as done, then it is started.
    TQacFakeServiceControl fake;
    fake.Running = false;
    fake.RestartService(seconds(5), milliseconds(0));
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"stop", "start"}));
    EXPECT_TRUE(fake.Running);
  }
  {
    // A stop that does not reach the stopped state: no start, a failure with a message.
    TQacFakeServiceControl fake;
    fake.StopResult = false;
    EXPECT_THROW(fake.RestartService(seconds(5), milliseconds(0)), EQacServiceError);
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"stop"}));
  }
  {
    // A start whose service ends again is a failure, not a success; the message says
    // where the service's log is.
    TQacFakeServiceControl fake;
    fake.StartResult = false;
    try {
      fake.RestartService(seconds(5), milliseconds(0));
      FAIL();
    } catch (const EQacServiceError& e) {
      EXPECT_STREQ(e.what(), "The service did not start. Check its log for the reason: "
                             "/var/log/quorvel-for-automation/Log.txt, or run: journalctl -u "
                             "QuorvelForAutomation.service");
    }
  }
  {
    TQacFakeServiceControl fake;
    fake.StopError = "Access denied";
    try {
      fake.RestartService(seconds(5), milliseconds(0));
      FAIL();
    } catch (const EQacServiceError& e) {
      EXPECT_STREQ(e.what(), "Access denied");
    }
  }
  {
    // Cancelled during the pause: the start is not attempted.
    TQacFakeServiceControl fake;
    fake.OnCall = [&] { fake.Cancel(); };
    EXPECT_THROW(fake.RestartService(seconds(5), seconds(30)), EQacServiceError);
    EXPECT_EQ(fake.Calls, (std::vector<std::string>{"stop"}));
  }
}

TEST(SpawnRunner, RunsProgramsWithoutAShellAndBoundsTheWait) {
  TQacSpawnRunner runner;
  auto r = runner.Run({"echo", "a b;$(x)", "c"}, Soon(), nullptr);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "a b;$(x) c\n");  // the arguments reach the program as they are
  EXPECT_EQ(runner.Run({"false"}, Soon(), nullptr).ExitCode, 1);
  EXPECT_THROW(runner.Run({"no-such-program-qac"}, Soon(), nullptr), EQacServiceError);
  r = runner.Run({"sleep", "30"}, TQacClock::now() + milliseconds(100), nullptr);
  EXPECT_TRUE(r.TimedOut);
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(runner.Run({"sleep", "30"}, Soon(), &cancel).TimedOut);
}

// What the service manager shows of the unit decides what its sandbox hides; an answer
// that is no unit (a stand-in answering every call alike, a failed or hung call, no
// unit installed) leaves the shipped unit's sandbox, never none.
TEST(SystemdControl, AnAnswerThatIsNoUnitLeavesTheShippedSandbox) {
  struct Case {
    const char* What;
    TQacProcessResult Answer;
    std::string Hidden;  // why /tmp/c.json is hidden
  };
  const std::vector<Case> cases = {
      {"a stand-in answering active", Ok("active\n"), "its unit hides /tmp (PrivateTmp=yes)"},
      {"an empty answer", Ok(), "its unit hides /tmp (PrivateTmp=yes)"},
      {"no unit installed", Fail(1, "No files found for QuorvelForAutomation.service.\n"),
       "its unit hides /tmp (PrivateTmp=yes)"},
      {"a hung call", Hung(), "its unit hides /tmp (PrivateTmp=yes)"},
      {"the unit with a drop-in",
       Ok("# /etc/systemd/system/QuorvelForAutomation.service\n[Service]\nPrivateTmp=yes\n\n"
          "# /etc/systemd/system/QuorvelForAutomation.service.d/tmp.conf\n[Service]\nPrivateTmp=no\n"),
       ""},
  };
  for (const Case& c : cases) {
    auto runner = std::make_shared<TScriptRunner>();
    runner->Answers = {c.Answer};
    TQacSystemdControl control(runner);
    const std::string unit = control.UnitText(Soon());
    EXPECT_EQ(runner->Seen.at(0), (std::vector<std::string>{"systemctl", "cat", "--", "QuorvelForAutomation.service"}));
    EXPECT_EQ(qa::TQaServiceSandbox::OfUnit(unit).WhyHidden("/tmp/c.json"), c.Hidden) << c.What;
  }
}
