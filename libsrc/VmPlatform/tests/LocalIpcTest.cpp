// The run lock and the message slots, each test in a runtime folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "uVmDebugOutput.h"
#include "uVmLocalSlot.h"
#include "uVmRunLock.h"

using namespace vm;

namespace {

// Points VM_RUNTIME_DIR at a new temporary folder for each test, so that locks and slots of other
// tests or of running programs cannot meet those made here.
class LocalIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vmipc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    theFolder = pattern;
    const char* old = std::getenv("VM_RUNTIME_DIR");
    // Copied because the pointer from getenv may not survive the setenv below. The separate flag
    // tells a variable that was unset from one that was empty.
    theOldFolder = old ? old : "";
    theHadFolder = old != nullptr;
    ::setenv("VM_RUNTIME_DIR", theFolder.c_str(), 1);
  }
  void TearDown() override {
    if (theHadFolder)
      ::setenv("VM_RUNTIME_DIR", theOldFolder.c_str(), 1);
    else
      ::unsetenv("VM_RUNTIME_DIR");
    // With an error code remove_all reports a failure instead of throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(theFolder, ignored);
  }
  std::string theFolder, theOldFolder;
  bool theHadFolder = false;
};

}  // namespace

TEST_F(LocalIpc, RuntimeFileNamesAreSingleFileNames) {
  ::unsetenv("VM_RUN_NAME_SUFFIX");
  // Separators, blanks and line breaks each become a dot, so "../../etc/passwd" turns into six
  // dots and "etc.passwd" and can't leave the folder. A bare ".." would still name the parent
  // folder, hence its underscore.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VermioQuorvelForAutomationRunLock", "VermioQuorvelForAutomationRunLock"},
      {"Vermio\\Quorvel\\ControlAPI\\Server", "Vermio.Quorvel.ControlAPI.Server"},
      {"../../etc/passwd", "......etc.passwd"},
      {"..", "_.."},
      {"a b\nc", "a.b.c"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(VmRuntimeFileName(name), expected) << name;
  ::setenv("VM_RUN_NAME_SUFFIX", "-t1", 1);
  EXPECT_EQ(VmRuntimeFileName("Lock"), "Lock-t1");
  ::unsetenv("VM_RUN_NAME_SUFFIX");
  EXPECT_EQ(VmRuntimeFolder(), theFolder + "/");
}

TEST_F(LocalIpc, RunLockIsExclusiveUntilReleased) {
  EXPECT_FALSE(TVmRunLock::IsHeld("Engine"));
  // Both objects live in one process, so the lock has to exclude by object and not merely by
  // process.
  TVmRunLock first, second;
  ASSERT_TRUE(first.TryAcquire("Engine"));
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(TVmRunLock::IsHeld("Engine"));
  EXPECT_FALSE(second.TryAcquire("Engine"));
  EXPECT_FALSE(second.Held());
  // A refused attempt leaves the object usable for another name.
  EXPECT_TRUE(second.TryAcquire("Other"));
  first.Release();
  EXPECT_FALSE(TVmRunLock::IsHeld("Engine"));
  EXPECT_TRUE(second.TryAcquire("Engine"));
}

// Two holders of one folder meet whatever runtime folder each has; the one refused
// learns who holds it, and a folder made anew (the old one removed) is no longer held.
TEST_F(LocalIpc, AFolderLockNamesItsHolderAndKnowsWhenItsFileIsGone) {
  const std::string folder = theFolder + "/store";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_FALSE(TVmFolderLock::IsHeld(folder, "server.lock"));
  TVmFolderLock first, second;
  // Starts with some text to show that a successful attempt empties it.
  std::string other = "left";
  ASSERT_TRUE(first.TryAcquire(folder, "server.lock", "pid 1, port 80", other));
  EXPECT_EQ(other, "");
  // The new text replaces the one given to TryAcquire, and both IsHeld and a refused TryAcquire
  // report it.
  first.SetHolder("pid 1, port 8080");
  std::string holder;
  EXPECT_TRUE(TVmFolderLock::IsHeld(folder, "server.lock", &holder));
  EXPECT_EQ(holder, "pid 1, port 8080");
  EXPECT_FALSE(second.TryAcquire(folder, "server.lock", "pid 2", other));
  EXPECT_EQ(other, "pid 1, port 8080");
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(first.InPlace());

  // first still holds its lock, but on a file the path no longer leads to. A second holder can
  // therefore lock a new file of the same name, and InPlace is how the first one finds out.
  ASSERT_EQ(::unlink((folder + "/server.lock").c_str()), 0);
  EXPECT_FALSE(first.InPlace());
  EXPECT_FALSE(TVmFolderLock::IsHeld(folder, "server.lock"));
  EXPECT_TRUE(second.TryAcquire(folder, "server.lock", "pid 2", other));

  // A link in its place is never followed.
  ASSERT_EQ(::symlink("/dev/null", (folder + "/link.lock").c_str()), 0);
  EXPECT_THROW(first.TryAcquire(folder, "link.lock", "pid 1", other), EVmIpcError);
}

TEST_F(LocalIpc, RunLockEndsWithTheProcess) {
  // The child sends one byte through this pipe after its attempt, so the parent doesn't look at
  // the lock too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child keeps the lock until it is killed. SIGKILL runs no destructor, so only the end of
    // the process can free the lock, and the parent waits for that end before it checks again.
    TVmRunLock lock;
    char ok = lock.TryAcquire("Engine") ? '1' : '0';
    [[maybe_unused]] ssize_t rc = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, '1');
  EXPECT_TRUE(TVmRunLock::IsHeld("Engine"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(TVmRunLock::IsHeld("Engine"));
}

TEST_F(LocalIpc, SlotKeepsMessagesInOrderAndReportsTheirSize) {
  int slot = VmMakeSlot("Test\\Server");
  ASSERT_GE(slot, 0);
  struct stat st {};
  ASSERT_EQ(::stat(VmSlotPath("Test\\Server").c_str(), &st), 0);
  // Only the owner may reach the socket file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<char> buffer;
  // The size goes in as the room in the buffer and comes out as the length of the message, so it
  // has to be set again before a read that follows another.
  size_t size = 0;
  EXPECT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srEmpty);
  ASSERT_TRUE(VmWriteSlot("Test\\Server", "first", 5));
  // An empty message counts as a message: it is read back below as srOk with size 0, not as
  // srEmpty.
  ASSERT_TRUE(VmWriteSlot("Test\\Server", "", 0));
  ASSERT_TRUE(VmWriteSlot("Test\\Server", "second!", 7));

  size = 0;
  // Too little room leaves the message in the slot and reports the 5 bytes it needs; the next
  // read, with a buffer of that size, gets the same message.
  EXPECT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srBufferSmall);
  EXPECT_EQ(size, 5u);
  buffer.resize(size);
  uint32_t uid = 0;
  ASSERT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size, &uid), srOk);
  EXPECT_EQ(std::string(buffer.data(), size), "first");
  EXPECT_EQ(uid, ::geteuid());
  size = buffer.size();
  ASSERT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srOk);
  EXPECT_EQ(size, 0u);
  size = buffer.size();
  // The buffer still has 5 bytes and "second!" needs 7, so the read asks for more room once again.
  ASSERT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srBufferSmall);
  buffer.resize(size);
  ASSERT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srOk);
  EXPECT_EQ(std::string(buffer.data(), size), "second!");
  EXPECT_EQ(VmReadSlot(slot, "Test\\Server", buffer.data(), size), srEmpty);

  // Closing removes the socket file as well, which is why the write after it finds no slot.
  VmCloseSlot(slot, "Test\\Server");
  EXPECT_FALSE(std::filesystem::exists(VmSlotPath("Test\\Server")));
  EXPECT_FALSE(VmWriteSlot("Test\\Server", "x", 1));
  EXPECT_EQ(VmReadSlot(-1, "Test\\Server", buffer.data(), size), srFailed);
}

TEST_F(LocalIpc, SlotLeftByAnEndedProcessIsReplacedOneInUseIsNot) {
  // The file alone doesn't decide whether a name is taken: a second VmMakeSlot fails while the
  // socket is open and succeeds once only the file is left. The plain close is used because
  // VmCloseSlot would remove the file too.
  int slot = VmMakeSlot("Slot");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(VmMakeSlot("Slot"), -1);  // served by a living socket
  ::close(slot);                      // as if the process had died: the file stays
  ASSERT_TRUE(std::filesystem::exists(VmSlotPath("Slot")));
  slot = VmMakeSlot("Slot");
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(VmWriteSlot("Slot", "x", 1));
  VmCloseSlot(slot, "Slot");
}

TEST_F(LocalIpc, WritingToASlotNobodyServesIsNoFault) {
  std::vector<std::string> lines;
  // The sink collects the reported lines in a local vector, so the old sink must be back in place
  // before that vector goes away.
  TVmDebugSink old = VmSetDebugSink([&](std::string_view s) { lines.emplace_back(s); });
  // No socket file, and one left by a process that ended: the peer is not there.
  EXPECT_FALSE(VmWriteSlot("Nobody", "x", 1));
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
  int slot = VmMakeSlot("Left");
  ASSERT_GE(slot, 0);
  ::close(slot);
  lines.clear();
  EXPECT_FALSE(VmWriteSlot("Left", "x", 1));
  EXPECT_TRUE(lines.empty()) << lines.front();
  // A send the served slot cannot take is still reported.
  slot = VmMakeSlot("Served");
  ASSERT_GE(slot, 0);
  lines.clear();
  // 64 MiB in a single message is more than the socket takes, so the write fails although the slot
  // is served.
  const std::string huge(64 * 1024 * 1024, 'x');
  EXPECT_FALSE(VmWriteSlot("Served", huge.data(), huge.size()));
  // Restored before the ASSERT below, which leaves the function when it fails.
  VmSetDebugSink(old);
  VmCloseSlot(slot, "Served");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Failed to write to mailslot Served"), std::string::npos) << lines[0];
}

TEST_F(LocalIpc, SlotDropsMessagesOfOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  int slot = VmMakeSlot("Guarded");
  ASSERT_GE(slot, 0);
  // Open the way for the other user, so that only the credential check stands.
  ::chmod(theFolder.c_str(), 0711);
  ::chmod(VmSlotPath("Guarded").c_str(), 0666);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group changes first, because after setuid the process no longer has the right to change
    // it. Exit code 2 means the switch failed, 1 that the send was refused and 0 that it went
    // through.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(VmWriteSlot("Guarded", "-reload-ssl-cert", 16) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The sender is told of success; it is the reading side that turns the message away.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  char buffer[64];
  size_t size = sizeof(buffer);
  uint32_t uid = 0;
  // A dropped message is taken out of the slot, so the next read finds it empty. The sender's user
  // id is still reported, here 65534.
  EXPECT_EQ(VmReadSlot(slot, "Guarded", buffer, size, &uid), srDropped);
  EXPECT_EQ(uid, 65534u);
  size = sizeof(buffer);
  EXPECT_EQ(VmReadSlot(slot, "Guarded", buffer, size), srEmpty);
  VmCloseSlot(slot, "Guarded");
}

namespace {

// Sets an environment variable (or unsets it, given nullptr) for one scope.
class TScopedVar {
 public:
  TScopedVar(const char* aName, const char* aValue) : theName(aName) {
    const char* old = std::getenv(aName);
    theHad = old != nullptr;
    if (old) theOld = old;
    if (aValue)
      ::setenv(aName, aValue, 1);
    else
      ::unsetenv(aName);
  }
  ~TScopedVar() {
    if (theHad)
      ::setenv(theName.c_str(), theOld.c_str(), 1);
    else
      ::unsetenv(theName.c_str());
  }

 private:
  std::string theName, theOld;
  bool theHad = false;
};

}  // namespace

// Without any runtime variable the folder lies below the user's home, where no other
// user can create it first; a shared folder someone else made does not matter.
TEST_F(LocalIpc, RuntimeFolderFallsBackBelowTheHomeFolder) {
  if (std::filesystem::exists("/run/user/" + std::to_string(::geteuid())))
    GTEST_SKIP() << "/run/user/" << ::geteuid() << " exists: the fallback is never reached on this machine";
  // The fixture has set VM_RUNTIME_DIR, and either variable would be used ahead of the home
  // folder, so both are unset here.
  TScopedVar noOwn("VM_RUNTIME_DIR", nullptr), noXdg("XDG_RUNTIME_DIR", nullptr);
  const std::string home = theFolder + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  TScopedVar homeVar("HOME", home.c_str());

  EXPECT_EQ(VmRuntimeFolder(), home + "/.vermio-run/");
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.vermio-run").c_str(), &st), 0);
  // The call above created the folder, with access for its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TVmRunLock lock;
  EXPECT_TRUE(lock.TryAcquire("Engine"));
  lock.Release();

  // Folders others may write to are refused, naming the folder and the variable.
  struct Case {
    const char* What;
    std::string Path;
    mode_t Mode;
  };
  // Each round opens one folder to all, expects the refusal and then sets its mode back, so the
  // second case meets a proper home folder. ADD_FAILURE doesn't leave the function, so the mode is
  // set back even when the folder was accepted.
  for (const Case& c : {Case{"home writable by all", home, 0777}, Case{"own folder writable by all", home + "/.vermio-run", 0777}}) {
    ::chmod(c.Path.c_str(), c.Mode);
    try {
      VmRuntimeFolder();
      ADD_FAILURE() << c.What << ": accepted";
    } catch (const EVmIpcError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(home + "/.vermio-run"), std::string::npos) << c.What << ": " << text;
      EXPECT_NE(text.find("VM_RUNTIME_DIR"), std::string::npos) << c.What << ": " << text;
    }
    ::chmod(c.Path.c_str(), c.Path == home ? 0755 : 0700);
  }
  EXPECT_EQ(VmRuntimeFolder(), home + "/.vermio-run/");

  // Another user takes the name a shared temporary folder would give: it changes nothing.
  if (::geteuid() != 0) {
    // A plain return instead of GTEST_SKIP, which would mark the whole test as skipped although
    // the checks above have run.
    std::cout << "[ SKIPPED  ] the squatting user: needs root to act as a second user\n";
    return;
  }
  const std::string squat = "/tmp/vermio-65534";
  // This path lies outside the fixture's folder, so an existing one is left alone.
  if (std::filesystem::exists(squat)) {
    std::cout << "[ SKIPPED  ] the squatting user: " << squat << " exists already\n";
    return;
  }
  ASSERT_EQ(::mkdir(squat.c_str(), 0755), 0);  // root's: as if another user made it
  // The child runs as user 65534 and has to own its home folder. The run folder root made there is
  // removed below, so that the child must create its own.
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ::chmod(theFolder.c_str(), 0711);
  std::filesystem::remove_all(home + "/.vermio-run");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes tell the outcomes apart: 0 for the expected folder, 2 for a failed switch of
    // user, 3 for another folder and 4 for an exception. Using _exit keeps the child from
    // returning into the test runner.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    try {
      ::_exit(VmRuntimeFolder() == home + "/.vermio-run/" ? 0 : 3);
    } catch (...) {
      ::_exit(4);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::rmdir(squat.c_str());
  // Checked only after the folder under /tmp is gone, so a failure doesn't leave it behind.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
