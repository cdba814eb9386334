/*
 * Checks what TQaService takes from the registry at a start and how it ends when stopped early,
 * all without opening a port. The fixture points both hives at files in a temporary folder; tests
 * fill these through TVmRegistry, or damage one by hand, before ServiceStart reads them. The
 * folder-name test needs no fixture, since StoreFolderOfStart reads no settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "uQaService.h"
#include "uVmApplication.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qa;

namespace {

std::time_t LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond) {
  std::tm t{};
  t.tm_year = aYear - 1900;
  t.tm_mon = aMonth - 1;
  t.tm_mday = aDay;
  t.tm_hour = aHour;
  t.tm_min = aMinute;
  t.tm_sec = aSecond;
  // A negative value has mktime work out whether summer time holds, so localtime_r later gives
  // back the same clock time.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before a test opens a registry or starts the service, or the settings of the
    // real machine would be used.
    setenv("VM_REGISTRY_HKLM", theFolder.File("machine.json").c_str(), 1);
    setenv("VM_REGISTRY_HKCU", theFolder.File("user.json").c_str(), 1);
    // Fixes the version that QaAppRegistryKey puts at the end of the key, so test and service meet
    // at the same one.
    vm::VmApp().SetVersion(1, 0);
  }
  vm::TVmTempFolder theFolder{"qaservice"};
};

}  // namespace

TEST(ServiceStore, FolderOfStartIsNamedByTheLocalStartTime) {
  struct Case {
    std::string Store, Expected;
  };
  const std::time_t start = LocalTime(2024, 5, 1, 14, 3, 7);
  const Case cases[] = {
      {"/srv/store", "/srv/store/2024-05-01_14-03-07"},
      {"/srv/store/", "/srv/store/2024-05-01_14-03-07"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TQaService::StoreFolderOfStart(c.Store, start), c.Expected) << c.Store;
  EXPECT_EQ(TQaService::StoreFolderOfStart("s", LocalTime(1999, 12, 31, 0, 0, 0)), "s/1999-12-31_00-00-00");
}

TEST_F(Service, StartReadsTheMachineSettingsOnly) {
  {
    vm::TVmRegistry user;
    user.SetRootKey(vm::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey(QaAppRegistryKey(), true));
    // A port unlike the default: had the user's hive been read, SrvPort would be 7000, not 8080.
    user.WriteInteger("Port", 7000);
  }
  TQaService service;
  bool started = false;
  service.ServiceStart(started);
  EXPECT_TRUE(started);
  EXPECT_EQ(service.SrvPort(), 8080);
  EXPECT_EQ(service.SrvStorePath(), "");
  EXPECT_EQ(service.ConfigPath(), "");

  vm::TVmRegistry machine;
  machine.SetRootKey(vm::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey(QaAppRegistryKey(), true));
  machine.WriteInteger("Port", 8443);
  machine.WriteString("Store Path", theFolder.Path());
  machine.WriteString("SSL Certificate Path", "/c.pem");
  const std::time_t before = std::time(nullptr);
  service.ServiceStart(started);
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(service.SrvPort(), 8443);
  EXPECT_EQ(service.SrvCertPath(), "/c.pem");
  // The store folder of this start: the store path and the start time.
  bool matches = false;
  // The clock may tick during ServiceStart, so each second from before to after is tried as the
  // start time.
  for (std::time_t t = before; t <= after; ++t)
    matches = matches || service.SrvStorePath() == TQaService::StoreFolderOfStart(theFolder.Path(), t);
  EXPECT_TRUE(matches) << service.SrvStorePath();
  // Ids continue above the job folders of every start below the store path.
  EXPECT_EQ(service.SrvStoreRoot(), theFolder.Path());

  // A later start reads afresh: a removed value goes back to its default.
  machine.DeleteValue("Port");
  service.ServiceStart(started);
  EXPECT_EQ(service.SrvPort(), 8080);
}

TEST_F(Service, DamagedSettingsStopTheStart) {
  FILE* f = std::fopen(theFolder.File("machine.json").c_str(), "w");
  std::fputs("{ broken", f);
  std::fclose(f);
  TQaService service;
  bool started = false;
  // The hive's exception passes through ServiceStart, which sets its flag only as its last step.
  EXPECT_THROW(service.ServiceStart(started), vm::ERegistryException);
  EXPECT_FALSE(started);
}

TEST_F(Service, StopBeforeTheEngineExistsIsHonoured) {
  TQaService service;
  bool started = false;
  service.ServiceStart(started);
  bool stopped = false;
  // With no engine to terminate, this only records the stop, which ServiceExecute checks before
  // RunEngine.
  service.ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  // No engine is made, no port is opened: a clean stop at once.
  EXPECT_EQ(service.ServiceExecute(), 0);
}
