#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "uQaServiceSettings.h"
#include "uQacStoreAndRestart.h"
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
  Script(dir.Path() + "/systemctl", "echo \"systemctl $1\" >> '" + log + "'\ncase \"$1\" in\n"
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
  EXPECT_EQ(Contents(log), std::string("pkexec ") + QAC_CONFIG_PROGRAM +
                               "\nsystemctl stop\nsystemctl show\nsystemctl start\nsystemctl show\n");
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
    EXPECT_STREQ(e.what(), "Provided config file path does not seem to be valid!");
  }
  EXPECT_EQ(Contents(hive), before);
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("VM_REGISTRY_HKLM");
}
