// The control channel between two channel objects of this process, in a runtime
// folder of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "WsTestClient.h"
#include "uQaControlAPI.h"
#include "uVmCommandLine.h"
#include "uVmLocalSlot.h"
#include "uVmRegistry.h"
#include "uVmRunLock.h"

using namespace qa;

namespace {

// True when a child of this process has ended and was not waited for.
bool HasZombieChild() {
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are no process have no readable stat line, and a process may end while
    // the folder is walked; both are passed over.
    if (!in || !std::getline(in, line)) continue;
    // The second field of a stat line is the program's name in parentheses, and the name may
    // itself hold spaces or a ")". Parsing therefore starts after the last ")": from "12 (a) b) Z
    // 7" the rest is " Z 7", which gives state Z and parent 7. Counting fields from the start
    // would go wrong on such a name.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (state == "Z" && parent == self) return true;
  }
  return false;
}

// The three variables set here lead the slots and both registry roots into a fresh folder, so that
// a test meets no engine or installation of the machine. Tests build their channels in their own
// bodies, after SetUp, because the paths depend on these variables.
class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    theFolder = qa_test::MakeTempFolder("qactl");
    ASSERT_FALSE(theFolder.empty());
    ::setenv("VM_RUNTIME_DIR", theFolder.c_str(), 1);
    ::setenv("VM_REGISTRY_HKCU", (theFolder + "/hkcu.json").c_str(), 1);
    ::setenv("VM_REGISTRY_HKLM", (theFolder + "/hklm.json").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VM_RUNTIME_DIR");
    ::unsetenv("VM_REGISTRY_HKCU");
    ::unsetenv("VM_REGISTRY_HKLM");
    // The overload with an error code reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(theFolder, ignored);
  }
  std::string theFolder;
};

// Sends raw bytes to the server slot.
bool SendRaw(const std::string& aBytes) { return vm::VmWriteSlot(kServerSlotName, aBytes.data(), aBytes.size()); }

}  // namespace

TEST_F(ControlChannel, CommandLinesAndNoticesReachTheirHandlers) {
  TQaControlAPI server(cmServer);
  TQaControlAPI client(cmClient);
  ASSERT_TRUE(server.HasSlot());
  ASSERT_TRUE(client.HasSlot());

  std::vector<std::string> lines;
  server.SetOnCmdLineSendCb([&](TQaControlAPI* aSender, const std::string& aText) {
    EXPECT_EQ(aSender, &server);
    lines.push_back(aText);
  });
  // At 5011 bytes this line checks that a long command line arrives whole and in one message.
  const std::string longLine = "\"-store\" \"" + std::string(5000, 'x') + "\"";
  ASSERT_TRUE(client.SendCmdLine("\"-reload-ssl-cert\""));
  ASSERT_TRUE(client.Stop());                      // code 2: nobody handles it
  // The two bytes are a code with its low byte first: 0x3039, or 12345.
  ASSERT_TRUE(SendRaw(std::string("\x39\x30", 2)));  // an unknown code
  // A whole message has a four-byte length word after the code, as
  // MessageBytesAreTheCodeAndTheText shows; this one ends after two bytes of it.
  ASSERT_TRUE(SendRaw(std::string("\x01\x00\x10\x27", 4)));  // code 1 with a cut-off text
  ASSERT_TRUE(client.SendCmdLine(""));
  ASSERT_TRUE(client.SendCmdLine(longLine));
  // One call to Work takes all six waiting messages. The three that carry no usable command line
  // are passed over without holding up those behind them, and the empty line still reaches the
  // handler as a line of its own.
  EXPECT_TRUE(server.Work());
  EXPECT_EQ(lines, (std::vector<std::string>{"\"-reload-ssl-cert\"", "", longLine}));
  lines.clear();
  // Messages are used up when they are read, so a second call must not deliver a line again.
  server.Work();
  EXPECT_TRUE(lines.empty());

  int started = 0, exited = 0;
  int data = 0;
  client.SetCallbackData(&data);
  client.SetOnStartCb([&](void* aData) {
    EXPECT_EQ(aData, &data);
    ++started;
  });
  client.SetOnExitCb([&](void*) { ++exited; });
  // The same class sends the other way here: notices of the server land in the client's slot and
  // are handled by the client's Work, which hands back the pointer given to SetCallbackData.
  ASSERT_TRUE(server.NotifyStart());
  ASSERT_TRUE(server.NotifyExit());
  client.Work();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(exited, 1);
}

TEST_F(ControlChannel, MessageBytesAreTheCodeAndTheText) {
  // The test holds the server's slot itself, with no server object to take the messages, so it can
  // compare the raw bytes.
  int slot = vm::VmMakeSlot(kServerSlotName);
  ASSERT_GE(slot, 0);
  {
    // The client is gone before the first read; what it sent stays in the slot.
    TQaControlAPI client(cmClient);
    ASSERT_TRUE(client.SendCmdLine("ab"));
    ASSERT_TRUE(client.NotifyStart());
  }
  char buffer[64];
  size_t size = sizeof(buffer);
  ASSERT_EQ(vm::VmReadSlot(slot, kServerSlotName, buffer, size), vm::srOk);
  // Code 1, then the length word -(2 + 100) and the UTF-8 bytes.
  EXPECT_EQ(std::string(buffer, size), std::string("\x01\x00\x9A\xFF\xFF\xFF" "ab", 8));
  // The read before set size to the length of its message, 8, so the whole buffer has to be
  // offered again.
  size = sizeof(buffer);
  ASSERT_EQ(vm::VmReadSlot(slot, kServerSlotName, buffer, size), vm::srOk);
  EXPECT_EQ(std::string(buffer, size), std::string("\x66\x00", 2));
  vm::VmCloseSlot(slot, kServerSlotName);
}

TEST_F(ControlChannel, SendingWithoutAServerFails) {
  TQaControlAPI client(cmClient);
  EXPECT_FALSE(client.SendCmdLine("\"-reload-ssl-cert\""));
}

// A second start's hand-off waits for the engine's answer and fails, with a reason,
// whenever the engine did not carry the command line out.
TEST_F(ControlChannel, HandOverWaitsForTheAnswer) {
  const std::string reload = "\"-reload-ssl-cert\"";
  std::string text;
  // With no server slot to write to, the hand-off reports that sending failed, which is a
  // different text from the one for an answer that does not come.
  EXPECT_FALSE(HandOverCommandLine(reload, std::chrono::milliseconds(300), text));
  EXPECT_EQ(text, "Failed to hand the command line over to the running engine!");

  struct Case {
    const char* What;
    // How the engine side answers a command line, on its own thread.
    std::function<void(TQaControlAPI&, const std::string&)> Answer;
    bool Done;
    std::string Text;
    // How long the hand-off waits: generous where an answer comes, so that a loaded
    // machine does not turn it into "no answer".
    std::chrono::milliseconds Wait = std::chrono::seconds(60);
  };
  const std::vector<Case> cases = {
      {"carried out", [](TQaControlAPI& s, const std::string& l) { s.SendCmdLineResult(true, "", l); }, true, ""},
      {"carried out with a warning",
       [](TQaControlAPI& s, const std::string& l) { s.SendCmdLineResult(true, "expired", l); }, true, "expired"},
      {"failed", [](TQaControlAPI& s, const std::string& l) { s.SendCmdLineResult(false, "no key", l); }, false,
       "no key"},
      {"an answer to another line first, then the own",
       [](TQaControlAPI& s, const std::string& l) {
         // An answer repeats the command line it belongs to. The hand-off must skip this success
         // for "-other" and go on waiting, or it would report true instead of the failure that
         // follows.
         s.SendCmdLineResult(true, "", "\"-other\"");
         s.SendCmdLineResult(false, "own", l);
       },
       false, "own"},
      {"the engine ends", [](TQaControlAPI& s, const std::string&) { s.NotifyExit(); }, false,
       "The running engine ended before it answered."},
      {"no answer", [](TQaControlAPI&, const std::string&) {}, false,
       "The running engine did not answer within 500 ms.", std::chrono::milliseconds(500)},
  };
  for (const Case& c : cases) {
    // Each case has a server of its own, gone at the end of the round, so no message left over
    // from one case can reach the next.
    TQaControlAPI server(cmServer);
    ASSERT_TRUE(server.HasSlot());
    std::atomic<bool> stop{false};
    // The handler runs inside Work, so on the engine thread, while this thread is blocked in
    // HandOverCommandLine.
    server.SetOnCmdLineSendCb([&](TQaControlAPI* aSender, const std::string& aLine) { c.Answer(*aSender, aLine); });
    std::thread engine([&] {
      while (!stop.load()) {
        server.Work();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const bool done = HandOverCommandLine(reload, c.Wait, text);
    stop.store(true);
    // The thread uses server and stop by reference, so it must have ended before the round
    // destroys them. For the same reason no ASSERT stands between its start and this join: leaving
    // early would destroy a thread still joinable, which ends the whole program.
    engine.join();
    EXPECT_EQ(done, c.Done) << c.What;
    // The text is compared on success too. It still holds the message of the call before, so a
    // plain success has to empty it.
    EXPECT_EQ(text, c.Text) << c.What;
  }

  // The answer channel is taken by another hand-off: wait for it, then give up.
  TQaControlAPI server(cmServer);
  TQaControlAPI other(cmClient);
  // Holding the client's slot is what blocks the hand-off below; without it the call would fail
  // merely for want of an answer.
  ASSERT_TRUE(other.HasSlot());
  EXPECT_FALSE(HandOverCommandLine(reload, std::chrono::milliseconds(200), text));
  EXPECT_NE(text.find("try again"), std::string::npos) << text;
}

TEST_F(ControlChannel, MessagesOfOtherUsersAreDroppedWithAWarning) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TQaControlAPI server(cmServer);
  int calls = 0;
  server.SetOnCmdLineSendCb([&](TQaControlAPI*, const std::string&) { ++calls; });
  ::chmod(theFolder.c_str(), 0711);
  ::chmod(vm::VmSlotPath(kServerSlotName).c_str(), 0666);
  // The folder and the slot were opened to other users just before, so that the file permissions
  // let the child's message through and the refusal has to come from the reading side.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, since a process that has given up root may no longer change it.
    // The child leaves through _exit, so that it runs none of the test program's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(SendRaw(std::string("\x01\x00\x9A\xFF\xFF\xFF" "ab", 8)) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child's exit code 0 means that its message was really written. Without this check, zero
  // calls could also mean that nothing had been sent.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  qa_test::TScopedLogCapture log;
  server.Work();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log->Has("Control channel: dropped a message of user 65534"));
}

TEST(HandedCommandLine, SwitchesAreReadFromTheTextAlone) {
  struct TCase {
    std::string Line;
    bool Reload;
  };
  // A switch counts in any case of letters and with or without quotes, but it needs the "-" and
  // the whole name: "/" does not introduce one, a longer name does not match, and neither does a
  // bare value after "-c".
  const std::vector<TCase> cases = {
      {"\"-reload-ssl-cert\"", true},
      {"-RELOAD-SSL-CERT", true},
      {"\"-s\" \"-reload-ssl-cert\"", true},
      {"\"/reload-ssl-cert\"", false},
      {"\"-reload-ssl-certificate\"", false},
      {"\"-c\" \"reload-ssl-cert\"", false},
      {"   ", false},
      {"", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(HandedCommandLineHasSwitch(c.Line, "reload-ssl-cert"), c.Reload) << c.Line;
}

TEST(HandedCommandLine, ArgumentsSplitBackAsTheyWere) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-reload-ssl-cert"},
      {"-c", "/etc/q dir/config.json", ""},
      {"say \"hi\"", "trailing\\", "back\\\"slash", "tab\tand\nline"},
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv{"program"};
    // argv only points into the strings of args, which outlive it.
    for (const std::string& a : args) argv.push_back(a.c_str());
    const std::string text = HandOffCommandLine(static_cast<int>(argv.size()), argv.data());
    // The text leaves out the program's name, while SplitCommandLine returns one as its first
    // element. The empty quoted name put in front fills that place and is erased again below, so
    // for no arguments the result is an empty list.
    std::vector<std::string> back = vm::TVmCommandLine::SplitCommandLine("\"\" " + text);
    ASSERT_FALSE(back.empty()) << text;
    back.erase(back.begin());
    EXPECT_EQ(back, args) << text;
  }
}

TEST_F(ControlChannel, InstalledEngineAndRunLock) {
  std::string path;
  EXPECT_FALSE(TQaControlAPI::GetInstalledExePath(path));
  EXPECT_FALSE(TQaControlAPI::IsInstalled());
  EXPECT_FALSE(TQaControlAPI::Run());
  EXPECT_FALSE(TQaControlAPI::IsRunning());
  // No engine process exists here: holding the lock of that name, even in this same process, is
  // what makes IsRunning true.
  vm::TVmRunLock lock;
  ASSERT_TRUE(lock.TryAcquire(kRunLockName));
  EXPECT_TRUE(TQaControlAPI::IsRunning());
  EXPECT_FALSE(TQaControlAPI::RunWithParams("-s"));
}

TEST_F(ControlChannel, RunStartsTheInstalledProgramWithAnArgumentList) {
  // The space in the folder's name checks that the program's path is not split on its way to the
  // start.
  const std::string folder = theFolder + "/install dir";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/" + kEngineProgramName;
  {
    std::ofstream script(program);
    // The script notes its working folder, then each argument in brackets on a line of its own, so
    // that joined or split arguments show. It writes to a relative path, so args.txt turns up
    // beside the program only if the start made the install folder the current one.
    script << "#!/bin/sh\npwd > args.txt\nfor a in \"$@\"; do echo \"[$a]\" >> args.txt; done\n";
  }
  ::chmod(program.c_str(), 0755);
  {
    vm::TVmRegistry registry;
    registry.SetRootKey(vm::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("Software\\Vermio\\QuorvelForAutomation\\1.0", true));
    registry.WriteString("Path", folder);
  }
  std::string path;
  ASSERT_TRUE(TQaControlAPI::GetInstalledExePath(path));
  EXPECT_EQ(path, program);
  EXPECT_TRUE(TQaControlAPI::IsInstalled());
  // The quotes keep "my config.json" together as one argument, and ";" must arrive as a plain
  // argument: a shell in between would have ended the command there.
  ASSERT_TRUE(TQaControlAPI::RunWithParams("-c \"my config.json\" ; rm -rf x"));
  const std::string output = folder + "/args.txt";
  // Until the program has written its last argument (a generous limit).
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    std::ifstream in(output);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file may be missing or half written at first, so it is read anew each round until the
    // last argument is in it.
    if (all.find("[x]") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reading once more after the loop lets a timeout show up as a comparison with whatever was
  // written so far.
  std::ifstream in(output);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, folder + "\n[-c]\n[my config.json]\n[;]\n[rm]\n[-rf]\n[x]\n");
  // The program has ended; nobody here waits for it, yet it must not stay a zombie.
  bool zombie = true;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       zombie && std::chrono::steady_clock::now() < end;) {
    // A zombie seen once is no failure, as the reaping may follow a moment after the program's
    // end; only one still there after the whole minute is.
    zombie = HasZombieChild();
    if (zombie) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(zombie) << "the started program was never reaped";
}
