#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "uQacApplication.h"
#include "uVmApplication.h"
#include "uVmTempFolder.h"

// The configurator writes its warnings and errors to Log.txt in its data folder.
TEST(ConfiguratorApplication, LogsWarningsAndErrorsToLogTxtInTheDataFolder) {
  vm::TVmTempFolder dir("qacapp");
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
}
