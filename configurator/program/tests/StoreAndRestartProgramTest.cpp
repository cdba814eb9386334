#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pwd.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uQaServiceSandbox.h"
#include "uQaServiceSettings.h"
#include "uQacStoreAndRestart.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

std::string Contents(const std::string& aFile) {
  std::ifstream in(aFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Script(const std::string& aFile, const std::string& aBody) {
  std::ofstream(aFile) << "#!/bin/sh\n" << aBody;
  chmod(aFile.c_str(), 0755);
}

}  // namespace

TEST(ConfiguratorProgram, NormalUsersSaveRunsTheProgramsStepThroughPkexec) {
  vm::TVmTempFolder dir("qacprog");
  const std::string log = dir.Path() + "/calls.log", state = dir.Path() + "/state";
  Script(dir.Path() + "/pkexec", "echo \"pkexec $1\" >> '" + log + "'\nexec \"$@\"\n");
  // An installed unit without a sandbox: the test's folder lies below the temporary folder.
  Script(dir.Path() + "/systemctl", "echo \"systemctl $1\" >> '" + log + "'\ncase \"$1\" in\n"
                                    "  cat) printf '[Service]\\nExecStart=/x\\n' ;;\n"
                                    "  stop) echo inactive > '" + state + "' ;;\n"
                                    "  start) echo active > '" + state + "' ;;\n"
                                    "  show) cat '" + state + "' ;;\nesac\n");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
  const std::string hive = dir.Path() + "/machine.json";
  setenv("VM_REGISTRY_HKLM", hive.c_str(), 1);
  const std::string config = dir.Path() + "/a 'b'.json";
  std::ofstream(config) << "{}";

  qa::TQaServiceSettings s;
  s.Port = 8443;
  s.ConfigPath = config;
  TQacElevatedSave save(QAC_CONFIG_PROGRAM);
  std::string error;
  try {
    save.Run(&s);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "");
  // The unit is asked for what its sandbox hides before anything is stored.
  EXPECT_EQ(Contents(log), std::string("pkexec ") + QAC_CONFIG_PROGRAM +
                               "\nsystemctl cat\nsystemctl stop\nsystemctl show\nsystemctl start\nsystemctl show\n");
  qa::TQaServiceSettings read;
  std::vector<std::string> warnings;
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, read, warnings));
  EXPECT_EQ(read.Port, 8443);
  EXPECT_EQ(read.ConfigPath, config);

  // The step checks again what it is given: a file that is gone is refused, nothing changes.
  const std::string before = Contents(hive);
  s.ConfigPath = dir.Path() + "/gone.json";
  try {
    save.Run(&s);
    ADD_FAILURE() << "stored a missing file";
  } catch (const EQacElevatedSaveError& e) {
    EXPECT_FALSE(e.Stored);
    // The step's message reaches the wizard whole, with the line that says why.
    EXPECT_EQ(std::string(e.what()), "Provided config file path does not seem to be valid!\nThe file \"" + s.ConfigPath +
                                         "\" does not exist: check the name, or choose the file with the \u2026 button.");
    EXPECT_EQ(QacRefusalField(e.what()), TQacField::fConfig);
  }
  EXPECT_EQ(Contents(hive), before);
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("VM_REGISTRY_HKLM");
}

namespace {

// The step run directly as root would run it, by a shell (for a umask or a file-size
// limit), with a stand-in systemctl and a machine hive in the test's folder.
class StoreStepProgram : public ::testing::Test {
 protected:
  // The machine hive of this process (what the test reads and writes) and of the steps.
  void SetUp() override {
    setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);
    const std::string state = theDir.Path() + "/state";
    // An installed unit without a sandbox: the test's folder lies below the temporary folder.
    Script(theDir.Path() + "/systemctl", "echo \"systemctl $1\" >> '" + theCalls + "'\ncase \"$1\" in\n"
                                         "  cat) printf '[Service]\\nExecStart=/x\\n' ;;\n"
                                         "  stop) echo inactive > '" + state + "' ;;\n"
                                         "  start) echo active > '" + state + "' ;;\n"
                                         "  show) cat '" + state + "' ;;\nesac\n");
  }
  void TearDown() override { unsetenv("VM_REGISTRY_HKLM"); }
  // Runs "<prefix> exec program --store-and-restart <values>" in sh; its exit code.
  int Step(const std::string& aPrefix, const std::string& aPort, const std::string& aConfig) {
    const std::string command = "PATH='" + theDir.Path() + "':\"$PATH\" VM_REGISTRY_HKLM='" + theHive + "' sh -c '" +
                                aPrefix + " exec \"$0\" --store-and-restart --port " + aPort + " --config \"$1\" " +
                                "--certificate \"\" --key \"\"' '" + QAC_CONFIG_PROGRAM + "' '" + aConfig + "' 2>>'" +
                                theDir.Path() + "/stderr.txt'";
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
  }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(theHive).parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  vm::TVmTempFolder theDir{"qacstepprog"};
  std::string theCalls = theDir.Path() + "/calls.log";
  std::string theHive = theDir.Path() + "/etc/registry.json";
};

}  // namespace

// A file-size limit that the new settings file would pass is a failure of the store
// (exit 3): the old file stays byte for byte, nothing beside it, the service running.
TEST_F(StoreStepProgram, AFileSizeLimitLeavesTheOldFileAndNothingBeside) {
  std::filesystem::create_directories(theDir.Path() + "/etc");
  const std::string config = theDir.Path() + "/c.json";
  std::ofstream(config) << "{}";
  ASSERT_EQ(Step("", "8080", ""), 0) << Contents(theDir.Path() + "/stderr.txt");
  {
    // A settings file of 300 KB, beyond the limit below whatever the shell's block size.
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::TVmRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Other", true));
    reg.WriteString("Large", std::string(300 * 1024, 'x'));
  }
  const std::string before = Contents(theHive);
  const std::vector<std::string> files = Left();
  std::remove(theCalls.c_str());
  EXPECT_EQ(Step("ulimit -f 100;", "8443", config), scNotStored) << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_NE(Contents(theDir.Path() + "/stderr.txt").find(std::strerror(EFBIG)), std::string::npos)
      << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_EQ(Contents(theHive), before);
  EXPECT_EQ(Left(), files);
  EXPECT_EQ(Contents(theCalls).find("systemctl stop"), std::string::npos) << Contents(theCalls);
}

// Under any umask, and run as root, the store keeps the settings file's mode, owner
// and group, so a service run as another user can still read it; a link stays a link.
TEST_F(StoreStepProgram, TheSettingsFileStaysTheOperators) {
  std::filesystem::create_directories(theDir.Path() + "/srv");
  std::filesystem::create_directories(theDir.Path() + "/etc");
  const std::string real = theDir.Path() + "/srv/registry.json";
  std::ofstream(real) << "{}";
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 0, 1), 0);
  }
  std::filesystem::create_symlink("../srv/registry.json", theHive);
  ASSERT_EQ(Step("umask 077;", "8443", ""), 0) << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(theHive));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_gid, 1u);
  }
  qa::TQaServiceSettings read;
  std::vector<std::string> warnings;
  EXPECT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, read, warnings));
  EXPECT_EQ(read.Port, 8443);
}

// Steps run at once (the wizard twice, a script) each leave one whole set.
TEST_F(StoreStepProgram, StepsRunAtOnceEachLeaveAWholeSet) {
  constexpr int kSteps = 8;
  for (int i = 0; i < kSteps; ++i) std::ofstream(theDir.Path() + "/c" + std::to_string(i) + ".json") << "{}";
  std::string command = "PATH='" + theDir.Path() + "':\"$PATH\" VM_REGISTRY_HKLM='" + theHive + "'; export PATH VM_REGISTRY_HKLM; ";
  for (int i = 0; i < kSteps; ++i)
    command += "'" + std::string(QAC_CONFIG_PROGRAM) + "' --store-and-restart --port " + std::to_string(9000 + i) +
               " --config '" + theDir.Path() + "/c" + std::to_string(i) + ".json' --certificate '' --key '' & ";
  command += "wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  qa::TQaServiceSettings read;
  std::vector<std::string> warnings;
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, read, warnings));
  const int i = read.Port - 9000;
  ASSERT_TRUE(i >= 0 && i < kSteps) << read.Port;
  EXPECT_EQ(read.ConfigPath, theDir.Path() + "/c" + std::to_string(i) + ".json");
}

// A systemctl that answers every call with "active" (a stand-in, or a machine where the
// unit is not installed) shows no unit: the step judges paths by the shipped unit's
// sandbox, and refuses one in a folder it hides (here the test's own, below /tmp).
TEST_F(StoreStepProgram, AServiceManagerThatShowsNoUnitLeavesTheShippedSandbox) {
  const std::string why = qa::TQaServiceSandbox::OfUnit(qa::QaShippedServiceUnit()).WhyHidden(theDir.Path());
  if (why.empty()) GTEST_SKIP() << "the test's folder " << theDir.Path() << " is one the shipped unit shows";
  Script(theDir.Path() + "/systemctl", "echo \"systemctl $1\" >> '" + theCalls + "'\necho active\n");
  std::filesystem::create_directories(theDir.Path() + "/etc");
  const std::string config = theDir.Path() + "/c.json";
  std::ofstream(config) << "{}";
  EXPECT_EQ(Step("", "8443", config), scRefused) << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_NE(Contents(theDir.Path() + "/stderr.txt").find("The service cannot see the config file \"" + config + "\""),
            std::string::npos)
      << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_FALSE(std::filesystem::exists(theHive));
  EXPECT_EQ(Contents(theCalls), "systemctl cat\n");
}

// The unit the service manager shows names a user that does not exist here: the step
// refuses (exit 2) naming the user, whatever the files' modes, stores nothing and leaves
// the service alone.
TEST_F(StoreStepProgram, AUnitWhoseUserDoesNotExistIsRefusedNamingTheUser) {
  if (::getpwnam("no-such-user-of-qfa")) GTEST_SKIP() << "a user no-such-user-of-qfa exists";
  Script(theDir.Path() + "/systemctl", "echo \"systemctl $1\" >> '" + theCalls + "'\ncase \"$1\" in\n"
                                       "  cat) printf '[Service]\\nUser=no-such-user-of-qfa\\n' ;;\n"
                                       "  *) echo active ;;\nesac\n");
  std::filesystem::create_directories(theDir.Path() + "/etc");
  const std::string config = theDir.Path() + "/c.json";
  std::ofstream(config) << "{}";
  ASSERT_EQ(::chmod(config.c_str(), 0600), 0);
  EXPECT_EQ(Step("", "8443", config), scRefused) << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_NE(Contents(theDir.Path() + "/stderr.txt")
                .find("The service cannot start: its unit runs it as the user no-such-user-of-qfa, which does not "
                      "exist on this machine."),
            std::string::npos)
      << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_FALSE(std::filesystem::exists(theHive));
  EXPECT_EQ(Contents(theCalls), "systemctl cat\n");
}

// A configuration path that is no UTF-8 text cannot be held by the settings: exit 2,
// the message naming it, nothing stored, the service untouched.
TEST_F(StoreStepProgram, AConfigurationPathThatIsNoUtf8TextIsRefused) {
  std::filesystem::create_directories(theDir.Path() + "/etc");
  const std::string folder = theDir.Path() + "/cfg\xff\xfe", config = folder + "/config.json";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(config) << "{}";
  ASSERT_EQ(Step("", "8080", ""), 0) << Contents(theDir.Path() + "/stderr.txt");
  const std::string before = Contents(theHive);
  std::remove(theCalls.c_str());
  EXPECT_EQ(Step("", "8443", config), scRefused) << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_NE(Contents(theDir.Path() + "/stderr.txt").find(theDir.Path() + "/cfg\\xFF\\xFE/config.json"),
            std::string::npos)
      << Contents(theDir.Path() + "/stderr.txt");
  EXPECT_EQ(Contents(theHive), before);
  EXPECT_EQ(Contents(theCalls), "");
}
