// The install script, run into a folder of the test's own that stands for "/"
// (--root): files, folders, the default settings and the unit; a second install
// keeps edited settings; --uninstall keeps the job store and the settings, --purge
// removes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQaServiceSettings.h"
#include "uVmApplication.h"
#include "uVmRegistry.h"

namespace {

using namespace qfatest;

class InstallScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the install script runs as root only";
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    theHive = (theFolder / "etc/vermio/registry.json").string();
    setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);
  }
  void TearDown() override { unsetenv("VM_REGISTRY_HKLM"); }

  // Runs the script with these arguments; its exit code.
  int Run(const std::string& aArgs) {
    const fs::path program = QFA_PROGRAM;
    const std::string build = program.parent_path().parent_path().string();
    const std::string command = "env -u VM_REGISTRY_HKLM bash " QFA_SOURCE_DIR "/scripts/install-service.sh --root " +
                                theFolder.Path().string() + " --user root --build " + build + " " + aArgs + " >" +
                                (theFolder / "out.txt").string() + " 2>&1";
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Output() const { return ReadText(theFolder / "out.txt"); }

  bool Load(qa::TQaServiceSettings& aSettings) {
    std::vector<std::string> warnings;
    const bool found = qa::LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, aSettings, warnings);
    EXPECT_TRUE(warnings.empty());
    return found;
  }

  TTempFolder theFolder;
  std::string theHive;
};

const char* const kLib = "usr/local/lib/vermio/QuorvelForAutomation";
const char* const kUnit = "etc/systemd/system/QuorvelForAutomation.service";

TEST_F(InstallScript, InstallsReinstallsAndRemoves) {
  ASSERT_EQ(Run(""), 0) << Output();
  EXPECT_EQ(::access((theFolder / kLib / "QuorvelForAutomationService").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_directory(theFolder / "var/lib/quorvel-for-automation/store"));
  EXPECT_TRUE(fs::is_directory(theFolder / "var/log/quorvel-for-automation"));
  // The examples, where the configurator's "Explore the examples" looks for them.
  EXPECT_TRUE(fs::is_regular_file(theFolder / kLib / "Examples/input.json"));
  const std::string unit = ReadText(theFolder / kUnit);
  EXPECT_NE(unit.find("ExecStart=/usr/local/lib/vermio/QuorvelForAutomation/QuorvelForAutomationService\n"),
            std::string::npos)
      << unit;
  EXPECT_EQ(unit.find("@LIBDIR@"), std::string::npos);

  qa::TQaServiceSettings s;
  ASSERT_TRUE(Load(s)) << ReadText(theHive);
  EXPECT_EQ(s.Mode, qa::omService);
  EXPECT_EQ(s.Port, 8080);
  EXPECT_EQ(s.StorePath, "/var/lib/quorvel-for-automation/store");
  EXPECT_EQ(s.ConfigPath, "");
  EXPECT_EQ(s.BindAddress, "127.0.0.1");

  // Edited settings survive a second install.
  {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(qa::QaAppRegistryKey(), false));
    reg.WriteInteger("Port", 9000);
  }
  ASSERT_EQ(Run(""), 0) << Output();
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(s.Port, 9000);

  // Uninstall keeps the jobs and the settings.
  fs::create_directories(theFolder / "var/lib/quorvel-for-automation/store/2024-05-01_14-03-07/1");
  ASSERT_EQ(Run("--uninstall"), 0) << Output();
  EXPECT_FALSE(fs::exists(theFolder / kUnit));
  EXPECT_FALSE(fs::exists(theFolder / kLib));
  EXPECT_TRUE(fs::exists(theFolder / "var/lib/quorvel-for-automation/store/2024-05-01_14-03-07/1"));
  EXPECT_TRUE(Load(s));
  ASSERT_EQ(Run("--uninstall --purge"), 0) << Output();
  EXPECT_FALSE(fs::exists(theFolder / "var/lib/quorvel-for-automation"));
  EXPECT_FALSE(Load(s));
}

TEST_F(InstallScript, DefaultsAreAddedToAHiveWithOtherSettings) {
  {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vermio\\Other", true));
    reg.WriteString("Keep", "me");
  }
  ASSERT_EQ(Run("--no-start"), 0) << Output();
  qa::TQaServiceSettings s;
  ASSERT_TRUE(Load(s)) << ReadText(theHive);
  EXPECT_EQ(s.Mode, qa::omService);
  EXPECT_EQ(s.StorePath, "/var/lib/quorvel-for-automation/store");
  EXPECT_EQ(s.BindAddress, "127.0.0.1");
  ASSERT_EQ(Run("--uninstall --purge"), 0) << Output();
  EXPECT_FALSE(Load(s));
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vermio\\Other", false));
  EXPECT_EQ(reg.ReadString("Keep"), "me");
}

// The settings merge holds the hive's lock from its read to its write: a change another
// writer makes while the script waits for the lock is in the file the script leaves.
TEST_F(InstallScript, TheSettingsMergeHoldsTheLockFromItsReadToItsWrite) {
  {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vermio\\Other", true));
    reg.WriteString("Before", "1");
  }
  const std::string lockPath = theHive + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat lockFile {};
  ASSERT_EQ(::stat(lockPath.c_str(), &lockFile), 0);
  int rc = -1;
  std::thread script([&] { rc = Run("--no-start"); });
  // The script waits for the lock: a waiter on the lock file's inode.
  const std::string inode = ":" + std::to_string(lockFile.st_ino) + " ";
  bool waiting = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!waiting && std::chrono::steady_clock::now() < end) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) waiting = true;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waiting) << "the script never waited for the lock";
  // Another writer's change, made as the lock's holder would: the whole file replaced.
  nlohmann::ordered_json hive = nlohmann::ordered_json::parse(ReadText(theHive));
  hive["keys"]["SOFTWARE"]["keys"]["Vermio"]["keys"]["Other"]["values"]["Keep"] = {{"type", "sz"}, {"data", "me"}};
  WriteText(theHive + ".new", hive.dump(2));
  ASSERT_EQ(::rename((theHive + ".new").c_str(), theHive.c_str()), 0);
  ::flock(lock, LOCK_UN);
  ::close(lock);
  script.join();
  ASSERT_EQ(rc, 0) << Output();
  qa::TQaServiceSettings s;
  ASSERT_TRUE(Load(s)) << ReadText(theHive);
  EXPECT_EQ(s.Mode, qa::omService);
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vermio\\Other", false));
  EXPECT_EQ(reg.ReadString("Keep"), "me") << ReadText(theHive);
  EXPECT_EQ(reg.ReadString("Before"), "1");
}

// An upgrade finds the settings under an older version's key: the programs would read
// that key, so the new version's key gets its values, never the defaults.
TEST_F(InstallScript, AnUpgradeCarriesTheNewestOlderKeyOver) {
  {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(qa::kQaAppBaseRegistryKey) + "\\0.8", true));
    reg.WriteInteger("Port", 8800);
    ASSERT_TRUE(reg.OpenKey(std::string(qa::kQaAppBaseRegistryKey) + "\\0.9", true));
    reg.WriteString("Mode", "service");
    reg.WriteString("ConfigPath", "/etc/quorvel/config.json");
    reg.WriteInteger("Port", 9443);
    reg.WriteString("SSL Certificate Path", "/etc/quorvel/cert.pem");
    reg.WriteString("SSL Key Path", "/etc/quorvel/key.pem");
    reg.WriteString("Store Path", "/srv/quorvel/store");
    reg.WriteString("Bind Address", "0.0.0.0");
    reg.WriteInteger("Max Connections", 40);
  }
  qa::TQaServiceSettings before;
  ASSERT_TRUE(Load(before));
  ASSERT_EQ(Run("--no-start"), 0) << Output();
  EXPECT_NE(Output().find("Carried the settings of version 0.9 over to version " + vm::VmApp().BaseVersion()),
            std::string::npos)
      << Output();
  // The new version's own key, with every value the older one held.
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(qa::QaAppRegistryKey(), false)) << ReadText(theHive);
  EXPECT_EQ(reg.ReadInteger("Port"), 9443);
  qa::TQaServiceSettings s;
  std::vector<std::string> warnings;
  std::string version;
  ASSERT_TRUE(qa::LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, s, warnings, &version));
  EXPECT_EQ(version, vm::VmApp().BaseVersion());
  EXPECT_EQ(s.Mode, qa::omService);
  EXPECT_EQ(s.ConfigPath, before.ConfigPath);
  EXPECT_EQ(s.Port, 9443);
  EXPECT_EQ(s.CertPath, before.CertPath);
  EXPECT_EQ(s.KeyPath, before.KeyPath);
  EXPECT_EQ(s.StorePath, "/srv/quorvel/store");
  EXPECT_EQ(s.BindAddress, "0.0.0.0");
  EXPECT_EQ(s.MaxConnections, 40u);
}

// The installer keeps the settings file the operator's: its mode, owner and group, and
// a link stays a link.
TEST_F(InstallScript, TheSettingsFileKeepsItsModeOwnerAndLink) {
  const fs::path real = theFolder / "srv/settings/registry.json";
  fs::create_directories(real.parent_path());
  WriteText(real, "{\"keys\": {\"SOFTWARE\": {\"keys\": {\"Other\": {}}}}}");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::chown(real.c_str(), 0, 1), 0);
  fs::create_directories(fs::path(theHive).parent_path());
  fs::create_symlink("../../srv/settings/registry.json", theHive);
  ASSERT_EQ(Run("--no-start"), 0) << Output();
  EXPECT_TRUE(fs::is_symlink(theHive));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 1u);
  qa::TQaServiceSettings s;
  ASSERT_TRUE(Load(s)) << ReadText(real);
  EXPECT_EQ(s.BindAddress, "127.0.0.1");
  // So does removing the settings.
  ASSERT_EQ(Run("--uninstall --purge"), 0) << Output();
  EXPECT_TRUE(fs::is_symlink(theHive));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, 1u);
  EXPECT_FALSE(Load(s));
}

// The service page's staging command, as it stands there (the part before its comment), with
// DIR replaced by aRoot and this build folder added.
std::string PageStagingCommand(const std::string& aRoot) {
  const std::string readme = ReadText(QFA_SOURCE_DIR "/docs/service.md");
  const size_t at = readme.find("install-service.sh --root DIR --no-start");
  if (at == std::string::npos) return {};
  const size_t begin = readme.rfind('\n', at) + 1;
  std::string line = readme.substr(begin, readme.find('\n', at) - begin);
  line = line.substr(0, line.find('#'));
  line = line.substr(line.find_first_not_of(' '));
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  line.replace(line.find("DIR"), 3, "'" + aRoot + "'");
  const std::string build = fs::path(QFA_PROGRAM).parent_path().parent_path().string();
  return line + " --build '" + build + "'";
}

// Runs aCommand in the source folder, as the pages' commands are run; its exit code,
// with standard output and error in aOutput.
int RunInSources(const std::string& aCommand, const fs::path& aOutput) {
  const std::string command =
      "cd " QFA_SOURCE_DIR " && env -u VM_REGISTRY_HKLM " + aCommand + " >'" + aOutput.string() + "' 2>&1";
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The service page's staging command works as written (by root or by anyone): it stages the
// whole tree below the folder, makes no user, and names the files it wrote where it
// wrote them.
TEST(InstallScriptStaging, TheServicePagesCommandStagesTheTreeAndNamesWhatItWrote) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  TTempFolder out;
  TTempFolder stage;
  const std::string root = stage.Path().string();
  const std::string command = PageStagingCommand(root);
  ASSERT_FALSE(command.empty()) << "the service page shows no staging command";
  EXPECT_EQ(command.find("sudo"), std::string::npos) << command;
  ASSERT_EQ(RunInSources(command, out / "out.txt"), 0) << command << "\n" << ReadText(out / "out.txt");
  const std::string output = ReadText(out / "out.txt");

  EXPECT_EQ(::access((stage / kLib / "QuorvelForAutomationService").c_str(), X_OK), 0);
  EXPECT_EQ(::access((stage / kLib / "QuorvelForAutomation").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(stage / kLib / "Examples/input.json"));
  EXPECT_TRUE(fs::is_directory(stage / "var/lib/quorvel-for-automation/store"));
  EXPECT_TRUE(fs::is_directory(stage / "var/log/quorvel-for-automation"));
  EXPECT_TRUE(fs::is_regular_file(stage / kUnit));
  const fs::path hive = stage / "etc/vermio/registry.json";
  ASSERT_TRUE(fs::is_regular_file(hive));
  // Each file it wrote is named where it wrote it, nothing else is left in the tree (a
  // package built from it ships every file), and nothing outside the folder: every path
  // it names lies below it. A second staging, which merges into the settings it finds,
  // leaves nothing more.
  const auto namedOnly = [&](const std::string& aOutput) {
    EXPECT_NE(aOutput.find(hive.string()), std::string::npos) << aOutput;
    for (const auto& entry : fs::recursive_directory_iterator(stage.Path())) {
      if (entry.is_directory() || entry.path() == hive) continue;
      EXPECT_NE(aOutput.find("Installed " + entry.path().string() + "\n"), std::string::npos)
          << entry.path() << " is left unnamed";
    }
    for (size_t at = aOutput.find(" /"); at != std::string::npos; at = aOutput.find(" /", at + 1))
      EXPECT_EQ(aOutput.compare(at + 1, root.size(), root), 0) << aOutput;
  };
  EXPECT_NE(output.find("Wrote the default settings to " + hive.string() + " "), std::string::npos) << output;
  namedOnly(output);
  ASSERT_EQ(RunInSources(command, out / "again.txt"), 0) << ReadText(out / "again.txt");
  EXPECT_NE(ReadText(out / "again.txt").find("Kept the settings in " + hive.string()), std::string::npos)
      << ReadText(out / "again.txt");
  namedOnly(ReadText(out / "again.txt"));

  setenv("VM_REGISTRY_HKLM", hive.c_str(), 1);
  qa::TQaServiceSettings settings;
  std::vector<std::string> warnings;
  EXPECT_TRUE(qa::LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, settings, warnings)) << ReadText(hive);
  unsetenv("VM_REGISTRY_HKLM");
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(settings.StorePath, "/var/lib/quorvel-for-automation/store");
  // The installed service serves this machine only (the job server has no
  // authentication and listens without TLS until a certificate is given).
  EXPECT_EQ(settings.BindAddress, "127.0.0.1");
  EXPECT_EQ(settings.CertPath, "");
}

// The service page's settings file "as the installer writes them" is the one it writes, value
// for value ("Bind Address" among them: a copy without it serves on every interface).
TEST(InstallScriptStaging, TheServicePagesSettingsSampleIsWhatTheScriptWrites) {
  const std::string readme = ReadText(QFA_SOURCE_DIR "/docs/service.md");
  const size_t said = readme.find("as the installer writes");
  ASSERT_NE(said, std::string::npos) << "the service page shows no settings sample";
  // The indented block that follows.
  std::istringstream lines(readme.substr(readme.find("\n\n    ", said) + 2));
  std::string sample, line;
  while (std::getline(lines, line) && line.rfind("    ", 0) == 0) sample += line + "\n";
  nlohmann::json shown;
  ASSERT_NO_THROW(shown = nlohmann::json::parse(sample)) << sample;

  TTempFolder out;
  TTempFolder stage;
  const std::string build = fs::path(QFA_PROGRAM).parent_path().parent_path().string();
  const std::string command =
      "scripts/install-service.sh --root '" + stage.Path().string() + "' --no-start --build '" + build + "'";
  ASSERT_EQ(RunInSources(command, out / "out.txt"), 0) << ReadText(out / "out.txt");
  EXPECT_EQ(nlohmann::json::parse(ReadText(stage / "etc/vermio/registry.json")), shown) << sample;
}

// The files below aRoot that aOutput does not name as installed or written (the settings
// file is named as written, a lock that was there before as left).
std::vector<std::string> UnnamedFiles(const fs::path& aRoot, const std::string& aOutput) {
  std::vector<std::string> unnamed;
  for (const auto& entry : fs::recursive_directory_iterator(aRoot)) {
    if (entry.is_directory()) continue;
    const std::string path = entry.path().string();
    if (aOutput.find("Installed " + path + "\n") == std::string::npos &&
        aOutput.find("default settings to " + path + " ") == std::string::npos &&
        aOutput.find("Left " + path + " as it was") == std::string::npos)
      unnamed.push_back(fs::relative(entry.path(), aRoot).string());
  }
  return unnamed;
}

// A staging that stops while it writes (a full disk, a file-size limit) removes the file it
// was writing, says at which step it stopped and exits non-zero: every file left is one it
// named, none is half-written. The steps are made to fail as a full disk makes them: the
// program cut by a file-size limit, and the unit's and the settings' text cut short by a
// stand-in for sed or cat that writes part of it and fails.
TEST(InstallScriptStaging, AStagingThatStopsEarlyLeavesOnlyWhatItNamed) {
  const std::string build = fs::path(QFA_PROGRAM).parent_path().parent_path().string();
  // A stand-in for aTool in a folder of its own that fails, having written part of its
  // output, where that output is a file aTarget matches, and is the real tool elsewhere;
  // the words that put the folder first in the script's PATH.
  TTempFolder tools;
  const std::string plainPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  const auto standIn = [&](const std::string& aTool, const std::string& aTarget, const std::string& aCut,
                           int aExitCode) {
    const fs::path folder = tools / aTool;
    fs::create_directories(folder);
    WriteText(folder / aTool,
              "#!/bin/bash\n"
              "case \"$(readlink -f /proc/$$/fd/1)\" in\n"
              "  " + aTarget + ") " + aCut + "; echo \"" + aTool + ": write error: No space left on device\" >&2; exit " +
                  std::to_string(aExitCode) + " ;;\n"
              "esac\n"
              "PATH=\"${PATH#*:}\" exec " + aTool + " \"$@\"\n");
    fs::permissions(folder / aTool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    return "env PATH='" + folder.string() + ":" + plainPath.substr(5) + "' bash";
  };
  struct TCase {
    const char* Name;
    std::string Before;  // the shell's words before the script
    std::string Step;    // what the message says it was doing
    const char* Unwritten;
  } cases[] = {
      {"the service program past a file-size limit",
       "env " + plainPath + " bash -c \"trap '' XFSZ; ulimit -f 64; exec \\\"\\$0\\\" \\\"\\$@\\\"\" bash",
       "installing @/" + std::string(kLib) + "/QuorvelForAutomationService",
       "usr/local/lib/vermio/QuorvelForAutomation/QuorvelForAutomationService"},
      {"the unit cut short",
       standIn("sed", "*/etc/systemd/system/QuorvelForAutomation.service.*",
               "PATH=\"${PATH#*:}\" sed \"$@\" | head -c 100", 4),
       "installing @/" + std::string(kUnit), kUnit},
      {"the default settings cut short", standIn("cat", "*/etc/vermio/registry.json.*", "head -c 10", 1),
       "writing the default settings to @/etc/vermio/registry.json", "etc/vermio/registry.json"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder out;
    TTempFolder stage;
    const std::string root = stage.Path().string();
    const std::string command =
        c.Before + " scripts/install-service.sh --root '" + root + "' --no-start --build '" + build + "'";
    EXPECT_NE(RunInSources(command, out / "out.txt"), 0) << command;
    const std::string said = ReadText(out / "out.txt");
    std::string step = c.Step;
    step.replace(step.find('@'), 1, root);
    EXPECT_NE(said.find("install-service.sh: stopped while " + step + " (exit code "), std::string::npos) << said;
    EXPECT_EQ(UnnamedFiles(stage.Path(), said), std::vector<std::string>()) << said;
    EXPECT_FALSE(fs::exists(stage / c.Unwritten));
  }
}

// The staged tree is the one the staged unit reads, whatever the caller's environment: a
// VM_REGISTRY_HKLM of the caller is said not to be used, and nothing is written where it
// points. A settings lock that was in the tree before is left as it was and named.
TEST(InstallScriptStaging, TheCallersSettingsFileAndAnOldLockChangeNothingOfTheTree) {
  const std::string build = fs::path(QFA_PROGRAM).parent_path().parent_path().string();
  TTempFolder out;
  TTempFolder stage;
  TTempFolder elsewhere;
  const fs::path lock = stage / "etc/vermio/registry.json.lock";
  fs::create_directories(lock.parent_path());
  WriteText(lock, "");
  const std::string command = "env VM_REGISTRY_HKLM='" + (elsewhere / "registry.json").string() +
                              "' scripts/install-service.sh --root '" + stage.Path().string() +
                              "' --no-start --build '" + build + "'";
  // RunInSources removes the variable from the script's environment: this command sets it again.
  ASSERT_EQ(RunInSources(command, out / "out.txt"), 0) << ReadText(out / "out.txt");
  const std::string said = ReadText(out / "out.txt");
  EXPECT_NE(said.find("VM_REGISTRY_HKLM is not used: the service reads its settings from /etc/vermio/registry.json"),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::is_regular_file(stage / "etc/vermio/registry.json"));
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_NE(said.find("Left " + lock.string() + " as it was"), std::string::npos) << said;
  EXPECT_EQ(UnnamedFiles(stage.Path(), said), std::vector<std::string>()) << said;
  const std::string unit = ReadText(stage / kUnit);
  EXPECT_NE(unit.find("/etc/vermio/registry.json"), std::string::npos);
}

// What the script cannot do is found before it writes anything.
TEST(InstallScriptStaging, AFailedCheckLeavesTheFolderAsItWas) {
  const std::string build = fs::path(QFA_PROGRAM).parent_path().parent_path().string();
  struct TCase {
    const char* Name;
    std::string Args;
    const char* Hive;  // a settings file already there, or nullptr
    const char* Says;
  } cases[] = {
      {"a user that does not exist", "--user no-such-user-of-qfa", nullptr, "no such user"},
      {"a damaged settings file", "", "{\"keys\": {", "no valid settings file"},
      // JSON, but not of the settings layout.
      {"keys that are a list", "", "{\"keys\": []}", "\"keys\" of the root key is not an object"},
      {"a list", "", "[]", "it is not a key"},
      {"a key that is a number", "", "{\"keys\": {\"SOFTWARE\": 5}}", "key \"SOFTWARE\" is not an object"},
      {"a value that is a number", "", "{\"keys\": {\"SOFTWARE\": {\"values\": {\"Port\": 8080}}}}",
       "value \"Port\" of key \"SOFTWARE\" is not an object"},
      {"text that is not UTF-8", "", "{\"keys\": {\"caf\xE9\": {}}}", "no valid settings file"},
      {"no service program", "--build /nonexistent", nullptr, "No service program"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder out;
    TTempFolder stage;
    if (c.Hive) {
      fs::create_directories(stage / "etc/vermio");
      WriteText(stage / "etc/vermio/registry.json", c.Hive);
    }
    const std::string command = "scripts/install-service.sh --root '" + stage.Path().string() +
                                "' --no-start --build '" + build + "' " + c.Args;
    EXPECT_NE(RunInSources(command, out / "out.txt"), 0);
    const std::string said = ReadText(out / "out.txt");
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    // One line with the reason, never a traceback.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("Traceback"), std::string::npos) << said;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(stage.Path()))
      if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), stage.Path()).string());
    EXPECT_EQ(left, c.Hive ? std::vector<std::string>{"etc/vermio/registry.json"} : std::vector<std::string>{});
    if (c.Hive) {
      EXPECT_EQ(ReadText(stage / "etc/vermio/registry.json"), c.Hive);
    }
  }
}

}  // namespace
