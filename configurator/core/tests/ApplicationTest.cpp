/*
 * Sets up the configurator's application object against a temporary data folder, logs entries at
 * three levels and reads the file back to check where it lies, which levels it keeps and how an
 * entry is laid out.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "uQacApplication.h"
#include "uVmApplication.h"
#include "uVmTempFolder.h"

// The configurator writes its warnings and errors to Log.txt in its data folder.
TEST(ConfiguratorApplication, LogsWarningsAndErrorsToLogTxtInTheDataFolder) {
  vm::TVmTempFolder dir("qacapp");
  // Set before the set-up call, because the log path follows from it, and unset afterwards so that
  // other code in this process does not pick it up.
  setenv("VM_APPDATA", dir.Path().c_str(), 1);
  const std::string log = qac::QacSetUpApplication();
  unsetenv("VM_APPDATA");
  EXPECT_EQ(log, dir.Path() + "/Vermio/QuorvelForAutomation/Log.txt");
  EXPECT_EQ(vm::VmApp().Name(), "Quorvel for Automation");
  vm::VmApp().Log().Info("an info line");
  vm::VmApp().Log().Error("Storing the service settings failed: disk full");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Storing the service settings failed: disk full"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("an info line"), std::string::npos);
  // Each entry is one line that says when and how grave, ended by LF alone.
  vm::VmApp().Log().Warning("Service: Restart failed:\nHost is down");
  std::ifstream again(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(again, line);) lines.push_back(line);
  // Three entries were logged, yet two lines result: the info entry is dropped, and the break
  // inside the warning starts no third line.
  ASSERT_EQ(lines.size(), 2u);
  const std::regex header(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (ERROR|WARNING)\[[0-9A-F]{8}\]: .*)");
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, header)) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  // A backslash and an n stand where the break was.
  EXPECT_NE(lines[1].find("Restart failed:\\nHost is down"), std::string::npos) << lines[1];
}
