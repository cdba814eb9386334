/*
 * Checks the application object and the system information object against the real process and
 * file system. Before the tests run, the namespace-scope constants create a temporary folder and
 * point VM_APPDATA at it, so the data paths and the log file land there. The data folder and log
 * tests use local application objects, while the version test uses the shared one from VmApp().
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VmVersion.h"
#include "uVmApplication.h"
#include "uVmSystemInfo.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

// The data folder of this test program: a folder of its own, for this process only.
const TVmTempFolder theAppDataFolder("vmtest");
// Initialised after the folder above, whose path it needs; keep that order.
const std::string theAppData = [] {
  setenv("VM_APPDATA", theAppDataFolder.Path().c_str(), 1);
  return theAppDataFolder.Path() + "/";
}();

}  // namespace

TEST(Application, DataPathNeedsAnId) {
  TVmApplication app;
  try {
    app.GetDataPath();
    FAIL() << "no error";
  } catch (const EVmApplicationError& e) {
    EXPECT_EQ(e.Message(), "Application id is not set!");
  }
  EXPECT_THROW(app.LogToFile(), EVmApplicationError);
  app.SetId("Engine");
  // Starts without the folder, so the directory check below proves that GetDataPath created it.
  std::filesystem::remove_all(theAppData + "Vermio/Engine");
  EXPECT_EQ(app.GetDataPath(), theAppData + "Vermio/Engine/");
  EXPECT_TRUE(std::filesystem::is_directory(theAppData + "Vermio/Engine"));
  // A path set explicitly replaces the one derived from the id and gains a closing slash.
  app.SetDataPath("/elsewhere");
  EXPECT_EQ(app.GetDataPath(), "/elsewhere/");
}

TEST(Application, LogToFileWritesLogTxtInTheDataFolder) {
  TVmApplication app;
  app.SetId("LogTest");
  std::filesystem::remove_all(theAppData + "Vermio/LogTest");
  app.LogToFile();
  app.Log().Warning("hello %s", "file");
  std::ifstream f(theAppData + "Vermio/LogTest/Log.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // One line: the logger's header, the message, LF.
  ASSERT_GE(text.size(), 11u);
  // "hello file" plus LF is 11 characters; the size assertion keeps the subtraction from wrapping
  // below zero.
  EXPECT_EQ(text.substr(text.size() - 11), "hello file\n");
  EXPECT_NE(text.find(" WARNING["), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(Application, VersionOfTheProgramFile) {
  TVmApplication& app = VmApp();
  EXPECT_EQ(app.ModuleName(), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(app.AppPath().back(), '/');
  EXPECT_EQ(app.VersionMajor(), kVersionMajor);
  EXPECT_EQ(app.VersionMinor(), kVersionMinor);
  EXPECT_EQ(app.VersionBuild(), kVersionBuild);
  EXPECT_EQ(app.BaseVersion(), std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor));

  // A file without version information gives zeros, and so does a missing one.
  for (const char* file : {"/bin/sh", "/no/such/file"}) {
    // Starting at 9 exposes outputs left unwritten; being unsigned, the four sum to 0 only if each
    // is 0.
    uint16_t a = 9, b = 9, c = 9, d = 9;
    TVmApplication::GetProductVersion(file, a, b, c, d);
    EXPECT_EQ(a + b + c + d, 0) << file;
  }
}

TEST(SystemInfo, Basics) {
  TVmSystemInfo& si = VmSystemInfo();
  EXPECT_GE(si.NumberOfCPUs(), 1u);
  EXPECT_GT(si.TotalPhysicalMemory(), 0u);
  EXPECT_EQ(si.Platform(), TVmPlatform::cspLinux);
  // The variable was set without a closing slash, yet the reported path has one.
  EXPECT_EQ(si.AppDataPath(), theAppData);
  EXPECT_EQ(si.SystemPath().back(), '/');
  EXPECT_GE(si.CpuSpeedIndex(), 0);
  EXPECT_FALSE(TVmSystemInfo::IsProcessRunning("no-such-program-here"));
}
