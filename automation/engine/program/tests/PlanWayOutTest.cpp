// Three promises of where the plan goes, each shown by what the program does: -o on
// another descriptor of standard output, SIGHUP left ignored under nohup, and the
// temporary name of a long plan name cut at a character's start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQvJsonDocument.h"
#include "uVmCodePage.h"

namespace {

using namespace qfatest;

const std::string kWayOutData = QFA_TEST_DATA;

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string WayOutSuffix() { return "-w" + std::to_string(::getpid()); }

class PlanWayOut : public ::testing::Test {
 protected:
  TTempFolder theFolder;
};

// "-o /dev/fd/3 3>&1": descriptor 3 is standard output under another number, so the
// plan goes there alone, and the console's text to standard error.
TEST_F(PlanWayOut, AnotherDescriptorOfStandardOutputIsStandardOutput) {
  const fs::path out = theFolder / "out.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  TProgram p(theFolder.Path(), WayOutSuffix());
  p.SetOutput(fd);
  p.SetDescriptor(3, fd);
  p.Start({"-c", kWayOutData + "/quick.json", "-i", kWayOutData + "/grouping.json", "-o", "/dev/fd/3"});
  ::close(fd);
  const TResult r = p.Wait();
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string plan = ReadText(out);
  EXPECT_NO_THROW(qv::ParseJson(plan)) << plan;
  EXPECT_EQ(plan.find("Quorvel for Automation (version"), std::string::npos) << plan;
  EXPECT_NE(r.Err.find("Quorvel for Automation (version"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\rDone."), std::string::npos) << r.Err;
}

// Whether the process aPid ignores SIGHUP, and whether it has a handler for it.
void HangupDisposition(pid_t aPid, bool& aIgnored, bool& aCaught) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
  const unsigned long long bit = 1ull << (SIGHUP - 1);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigIgn:", 0) == 0) aIgnored = std::stoull(line.substr(7), nullptr, 16) & bit;
    if (line.rfind("SigCgt:", 0) == 0) aCaught = std::stoull(line.substr(7), nullptr, 16) & bit;
  }
}

// A run started with SIGHUP ignored (nohup) leaves it so: the hang-up of its terminal
// does not stop it. Started without, SIGHUP reaches the stop handler.
TEST_F(PlanWayOut, SighupIgnoredAtTheStartStaysIgnored) {
  for (const bool nohup : {true, false}) {
    SCOPED_TRACE(nohup ? "under nohup" : "at a terminal");
    TProgram p(theFolder.Path(), WayOutSuffix());
    if (nohup) p.IgnoreHangup();
    p.Start({"-c", WriteLongConfig(theFolder.Path()), "-i", QFA_EXAMPLES "/input.json", "-o",
             (theFolder / "plan.json").string()});
    // The handlers are in place once the search runs.
    ASSERT_TRUE(p.WaitFor("Optimizing...")) << p.ErrSoFar();
    bool ignored = false, caught = false;
    HangupDisposition(p.Pid(), ignored, caught);
    EXPECT_EQ(ignored, nohup);
    EXPECT_EQ(caught, !nohup);
    p.Signal(SIGHUP);
    if (nohup) p.Signal(SIGTERM);
    const TResult r = p.Wait();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NO_THROW(qv::ParseJson(ReadText(theFolder / "plan.json")));
  }
}

// The temporary file beside a plan whose name takes nearly the folder's longest name is
// cut short at a character's start: every name the program makes in the folder is UTF-8.
TEST_F(PlanWayOut, TheTemporaryNameIsCutAtACharactersStart) {
  const long longest = ::pathconf(theFolder.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  // The cut (eight bytes short of the longest name) falls inside the second "é".
  const std::string name = std::string(static_cast<size_t>(longest) - 11, 's') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, theFolder.Path().c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  const TResult r = TProgram(theFolder.Path(), WayOutSuffix())
                        .Run({"-q", "-c", kWayOutData + "/quick.json", "-i", kWayOutData + "/grouping.json", "-o",
                              (theFolder / name).string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NO_THROW(qv::ParseJson(ReadText(theFolder / name)));
  std::vector<std::string> temporary;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      const std::string made = event->len ? std::string(event->name) : std::string();
      if (!made.empty() && made[0] == '.') temporary.push_back(made);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_FALSE(temporary.empty()) << "no temporary file was seen";
  for (const std::string& made : temporary) {
    EXPECT_TRUE(vm::TVmCodePage::IsValidUtf8(made)) << made;
    EXPECT_LE(made.size(), static_cast<size_t>(longest));
  }
}

}  // namespace
