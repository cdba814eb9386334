// The install script, run into a folder of the test's own that stands for "/"
// (--root): files, folders, the default settings and the unit; a second install
// keeps edited settings; --uninstall keeps the job store and the settings, --purge
// removes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQaServiceSettings.h"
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
  ASSERT_EQ(Run("--uninstall --purge"), 0) << Output();
  EXPECT_FALSE(Load(s));
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vermio\\Other", false));
  EXPECT_EQ(reg.ReadString("Keep"), "me");
}

}  // namespace
