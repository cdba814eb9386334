// Every Ctrl+C counts: two presses at a terminal, a short and a long time apart, during
// each phase of a run (the reading of the job, the search, the server's stop, the
// closing prompt). The first press stops what runs; the second ends the closing prompt,
// whenever it comes, and nothing else is needed to end the program.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ProgramRunner.h"
#include "ServerClientSupport.h"
#include "WsTestClient.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using namespace std::chrono_literals;

const std::string kPressData = QFA_TEST_DATA;

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string PressSuffix() { return "-k" + std::to_string(::getpid()); }

// Whether a SIGINT sent to the process aPid still waits to be taken.
bool InterruptWaiting(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

// Types Ctrl+C at the terminal whose near end is aMaster.
void TypeCtrlC(int aMaster) { ASSERT_EQ(::write(aMaster, "\x03", 1), 1); }

// Waits until the terminal has echoed aPresses presses ("^C" each: it has sent SIGINT
// for them) and, with aPid, until the signal no longer waits to be taken.
void WaitForPresses(int aMaster, int aPresses, pid_t aPid = 0) {
  std::string echo;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  const auto echoed = [&] {
    int n = 0;
    for (size_t at = echo.find("^C"); at != std::string::npos; at = echo.find("^C", at + 2)) ++n;
    return n;
  };
  while (echoed() < aPresses && std::chrono::steady_clock::now() < limit) {
    pollfd ready{aMaster, POLLIN, 0};
    if (::poll(&ready, 1, 100) == 1) {
      char buffer[64];
      const ssize_t n = ::read(aMaster, buffer, sizeof buffer);
      if (n > 0) echo.append(buffer, static_cast<size_t>(n));
    }
  }
  EXPECT_GE(echoed(), aPresses) << "the terminal did not echo the presses";
  while (aPid && InterruptWaiting(aPid) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
}

// Two presses of Ctrl+C aGap apart, the second at its time whatever the program does
// meanwhile: the command line's handler may run in any of its threads at every moment,
// so each press is taken before the next comes. A server's signals wait for its signal
// watcher's thread (they are blocked everywhere else): there the second press goes
// once the first has been taken, since the system merges a signal sent while the same
// one still waits, and on a loaded machine the watcher may not run for a while.
void PressTwiceAt(int aMaster, TProgram& aProgram, std::chrono::milliseconds aGap, bool aWatcherTakesThem) {
  const auto first = std::chrono::steady_clock::now();
  TypeCtrlC(aMaster);
  if (aWatcherTakesThem) WaitForPresses(aMaster, 1, aProgram.Pid());
  std::this_thread::sleep_until(first + aGap);
  TypeCtrlC(aMaster);
  WaitForPresses(aMaster, aWatcherTakesThem ? 1 : 2);
}

class CtrlCPhases : public ::testing::TestWithParam<int> {
 protected:
  std::chrono::milliseconds Gap() const { return std::chrono::milliseconds(GetParam()); }
  // A program at a terminal: its standard input is the terminal's far end, its
  // controlling terminal, where Ctrl+C is typed.
  void AtATerminal(TProgram& aProgram) {
    ASSERT_EQ(::openpty(&theMaster, &theSlave, nullptr, nullptr, nullptr), 0);
    char name[256];
    ASSERT_EQ(::ttyname_r(theSlave, name, sizeof name), 0);
    aProgram.SetTerminal(name);
  }
  void PressTwice(TProgram& aProgram, bool aWatcherTakesThem = false) {
    PressTwiceAt(theMaster, aProgram, Gap(), aWatcherTakesThem);
  }
  void TearDown() override {
    if (theMaster >= 0) ::close(theMaster);
    if (theSlave >= 0) ::close(theSlave);
  }
  // The end after the presses: the prompt showed, and nothing but the presses ended it.
  void ExpectEndedByThePresses(TProgram& aProgram) {
    const TResult r = aProgram.Wait(std::chrono::seconds(60));
    EXPECT_EQ(r.ExitCode, 0) << "a press was not counted: the prompt still waits\n" << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Press ENTER to continue..."), std::string::npos) << r.Out;
  }
  std::string Path(const std::string& aName) const { return (theFolder / aName).string(); }

  TTempFolder theFolder;
  int theMaster = -1, theSlave = -1;
};

// The job comes through a named pipe, so its reading lasts until the test has sent the
// rest: both presses come while it is read. The search then stops at once, and the
// (empty) plan is written.
TEST_P(CtrlCPhases, DuringTheReading) {
  const std::string pipe = Path("job.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  TProgram p(theFolder.Path(), PressSuffix());
  AtATerminal(p);
  p.Start({"-c", WriteLongConfig(theFolder.Path()), "-i", pipe, "-o", Path("plan.json")});
  // Read and write: opening does not wait for the program.
  const int job = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(job, 0);
  const std::string text = ReadText(QFA_EXAMPLES "/input.json");
  ASSERT_EQ(::write(job, text.data(), 200), 200);
  // The program has taken what was sent: it reads.
  const auto end = std::chrono::steady_clock::now() + 60s;
  int waiting = 200;
  while (::ioctl(job, FIONREAD, &waiting) == 0 && waiting > 0 && !p.Ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(waiting, 0) << p.ErrSoFar();
  PressTwice(p);
  EXPECT_EQ(p.OutSoFar().find("Optimizing"), std::string::npos) << "the reading had ended";
  const std::string rest = text.substr(200);
  EXPECT_EQ(::write(job, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(job);
  ExpectEndedByThePresses(p);
  EXPECT_NO_THROW(qv::ParseJson(ReadText(Path("plan.json"))));
}

TEST_P(CtrlCPhases, DuringTheSearch) {
  TProgram p(theFolder.Path(), PressSuffix());
  AtATerminal(p);
  p.Start({"-c", WriteLongConfig(theFolder.Path()), "-i", QFA_EXAMPLES "/input.json", "-o", Path("plan.json")});
  ASSERT_TRUE(p.WaitFor("Optimizing...")) << p.ErrSoFar();
  PressTwice(p);
  ExpectEndedByThePresses(p);
  // The best plan so far, whole (on a loaded machine the search may have found none yet).
  EXPECT_NO_THROW(qv::ParseJson(ReadText(Path("plan.json"))));
}

// A server searching for a client's job: the first press stops it (the client is told),
// the second, during its stop or at the prompt, ends the prompt.
TEST_P(CtrlCPhases, DuringTheServersStop) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), PressSuffix());
  AtATerminal(server);
  server.Start({"-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kPressData + "/quick.json"});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  const std::string longProfile =
      R"({"version":2,"profiles":[{"name":"Long","active":true,"algorithms":{"grouping":true,"deduction":true,)"
      R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
      R"("limits":{"maxTimeSingle":{"enabled":true,"limit":"60s"},"maxTime":{"enabled":true,"limit":"120s"}}}]})";
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","config":)" + longProfile +
                              ",\"input\":" + ReadText(QFA_EXAMPLES "/input.json") + "}"));
  ASSERT_TRUE(WaitForEvent(client, "JobProgress", 1)) << server.ErrSoFar();
  PressTwice(server, true);
  ExpectEndedByThePresses(server);
}

TEST_P(CtrlCPhases, AtThePrompt) {
  TProgram p(theFolder.Path(), PressSuffix());
  AtATerminal(p);
  p.Start({"-c", kPressData + "/quick.json", "-i", kPressData + "/grouping.json", "-o", Path("plan.json")});
  ASSERT_TRUE(p.WaitFor("Press ENTER to continue...")) << p.ErrSoFar();
  PressTwice(p);
  ExpectEndedByThePresses(p);
  EXPECT_NO_THROW(qv::ParseJson(ReadText(Path("plan.json"))));
}

INSTANTIATE_TEST_SUITE_P(TwoPresses, CtrlCPhases, ::testing::Values(50, 600),
                         [](const ::testing::TestParamInfo<int>& aInfo) {
                           return std::to_string(aInfo.param) + "ms";
                         });

}  // namespace
