#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "uQaServiceSettings.h"
#include "uVmApplication.h"
#include "uVmFileFault.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qa;
using vm::HKEY_CURRENT_USER;
using vm::HKEY_LOCAL_MACHINE;
using vm::TVmRegistry;

namespace {

// Each test gets its own machine and user hive files; the program is version 2.5.
class ServiceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    theMachine = theFolder.File("machine.json");
    theUser = theFolder.File("user.json");
    setenv("VM_REGISTRY_HKLM", theMachine.c_str(), 1);
    setenv("VM_REGISTRY_HKCU", theUser.c_str(), 1);
    vm::VmApp().SetVersion(2, 5);
  }

  // Opens (creating) a key below the settings key of the machine hive.
  static TVmRegistry Key(const std::string& aVersion, vm::TVmRootKey aRoot = HKEY_LOCAL_MACHINE) {
    TVmRegistry reg;
    reg.SetRootKey(aRoot);
    EXPECT_TRUE(reg.OpenKey(std::string(kQaAppBaseRegistryKey) + "\\" + aVersion, true));
    return reg;
  }

  vm::TVmTempFolder theFolder{"qasettings"};
  std::string theMachine, theUser;
};

struct TValue {
  const char* Name;
  enum { Text, Number, Wide } Kind;
  std::string Str;
  int64_t Num;
};

}  // namespace

TEST_F(ServiceSettings, ValuesDefaultsAndWarnings) {
  struct Case {
    const char* What;
    std::vector<TValue> Values;
    uint16_t Port;
    std::string ConfigPath, CertPath, StorePath;
    TQaOperationMode Mode;
    size_t Warnings;
  };
  const Case cases[] = {
      {"empty key: defaults", {}, 8080, "", "", "", omUnknown, 0},
      {"all values",
       {{"Mode", TValue::Text, "service", 0},
        {"ConfigPath", TValue::Text, "/etc/q/config.json", 0},
        {"Port", TValue::Number, "", 9443},
        {"SSL Certificate Path", TValue::Text, "/etc/q/cert.pem", 0},
        {"SSL Key Path", TValue::Text, "/etc/q/key.pem", 0},
        {"Store Path", TValue::Text, "/var/lib/q/store", 0}},
       9443, "/etc/q/config.json", "/etc/q/cert.pem", "/var/lib/q/store", omService, 0},
      {"partial: only the port", {{"Port", TValue::Number, "", 1}}, 1, "", "", "", omUnknown, 0},
      {"highest port", {{"Port", TValue::Number, "", 65535}}, 65535, "", "", "", omUnknown, 0},
      {"port 0 is invalid", {{"Port", TValue::Number, "", 0}}, 8080, "", "", "", omUnknown, 1},
      {"port 70000 is invalid, not 4464", {{"Port", TValue::Number, "", 70000}}, 8080, "", "", "", omUnknown, 1},
      {"port -1 (0xFFFFFFFF) is invalid", {{"Port", TValue::Number, "", -1}}, 8080, "", "", "", omUnknown, 1},
      {"port as text has the wrong type", {{"Port", TValue::Text, "9000", 0}}, 8080, "", "", "", omUnknown, 1},
      {"port as 64-bit number has the wrong type", {{"Port", TValue::Wide, "", 9000}}, 8080, "", "", "", omUnknown, 1},
      {"paths of the wrong type keep their defaults",
       {{"ConfigPath", TValue::Number, "", 5}, {"Store Path", TValue::Number, "", 7}}, 8080, "", "", "", omUnknown, 2},
      {"mode compared exactly", {{"Mode", TValue::Text, "Service", 0}}, 8080, "", "", "", omUnknown, 0},
      {"mode standalone", {{"mode", TValue::Text, "standalone", 0}}, 8080, "", "", "", omStandalone, 0},
  };
  for (const Case& c : cases) {
    std::remove(theMachine.c_str());
    {
      TVmRegistry reg = Key("2.5");
      for (const TValue& v : c.Values) {
        if (v.Kind == TValue::Text) reg.WriteString(v.Name, v.Str);
        if (v.Kind == TValue::Number) reg.WriteInteger(v.Name, static_cast<int32_t>(v.Num));
        if (v.Kind == TValue::Wide) reg.WriteInt64(v.Name, v.Num);
      }
    }
    TQaServiceSettings s;
    std::vector<std::string> warnings;
    std::string version;
    ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings, &version)) << c.What;
    EXPECT_EQ(version, "2.5") << c.What;
    EXPECT_EQ(s.Port, c.Port) << c.What;
    EXPECT_EQ(s.ConfigPath, c.ConfigPath) << c.What;
    EXPECT_EQ(s.CertPath, c.CertPath) << c.What;
    EXPECT_EQ(s.StorePath, c.StorePath) << c.What;
    EXPECT_EQ(s.Mode, c.Mode) << c.What;
    EXPECT_EQ(warnings.size(), c.Warnings) << c.What;
  }
}

TEST_F(ServiceSettings, KeptResultsMemory) {
  struct Case {
    const char* What;
    TValue Value;
    uint32_t Expected;
    size_t Warnings;
  };
  const Case cases[] = {
      {"missing: 256", {"Other", TValue::Number, "", 1}, 256, 0},
      {"smallest", {"Kept Results MB", TValue::Number, "", 1}, 1, 0},
      {"largest", {"Kept Results MB", TValue::Number, "", 1048576}, 1048576, 0},
      {"0 is invalid", {"Kept Results MB", TValue::Number, "", 0}, 256, 1},
      {"too large", {"Kept Results MB", TValue::Number, "", 1048577}, 256, 1},
      {"-1 (0xFFFFFFFF) is invalid", {"Kept Results MB", TValue::Number, "", -1}, 256, 1},
      {"as text has the wrong type", {"Kept Results MB", TValue::Text, "64", 0}, 256, 1},
  };
  for (const Case& c : cases) {
    std::remove(theMachine.c_str());
    if (c.Value.Kind == TValue::Text)
      Key("2.5").WriteString(c.Value.Name, c.Value.Str);
    else
      Key("2.5").WriteInteger(c.Value.Name, static_cast<int32_t>(c.Value.Num));
    TQaServiceSettings s;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings)) << c.What;
    EXPECT_EQ(s.KeptResultsMB, c.Expected) << c.What;
    ASSERT_EQ(warnings.size(), c.Warnings) << c.What;
    if (c.Warnings && c.Value.Kind == TValue::Number) {
      EXPECT_EQ(warnings[0], "Invalid \"Kept Results MB\" " + std::to_string(static_cast<uint32_t>(c.Value.Num)) +
                                 " in the settings (1..1048576). Using default: 256.")
          << c.What;
    }
  }
}

TEST_F(ServiceSettings, WarningsNameTheValue) {
  Key("2.5").WriteInteger("Port", 0);
  Key("2.5").WriteInteger("SSL Key Path", 3);
  TQaServiceSettings s;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Invalid server port number 0 in the settings. Using default: 8080.");
  EXPECT_EQ(warnings[1], "The setting \"SSL Key Path\" has the wrong type and is ignored.");
}

// A hive edited by hand may give a value data that does not match its type: a number
// value holding text, a text value holding a number. Each such value is named as of the
// wrong type and its default stays, as for a value of another type.
TEST_F(ServiceSettings, DataThatDoesNotMatchItsTypeIsTheWrongType) {
  {
    TVmRegistry reg = Key("2.5");
    reg.WriteInteger("Port", 8081);
    reg.WriteInteger("Max Connections", 4000);
    reg.WriteString("ConfigPath", "/etc/quorvel/config.json");
  }
  std::string hive;
  {
    std::ifstream in(theMachine);
    hive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto replace = [&](const std::string& aFrom, const std::string& aTo) {
    const size_t at = hive.find(aFrom);
    ASSERT_NE(at, std::string::npos) << aFrom << " in " << hive;
    hive.replace(at, aFrom.size(), aTo);
  };
  replace("8081", "\"eighty\"");
  replace("4000", "\"many\"");
  replace("\"/etc/quorvel/config.json\"", "12");
  std::ofstream(theMachine) << hive;
  TQaServiceSettings s;
  const TQaServiceSettings defaults;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, defaults.Port);
  EXPECT_EQ(s.MaxConnections, defaults.MaxConnections);
  EXPECT_EQ(s.ConfigPath, defaults.ConfigPath);
  EXPECT_EQ(warnings, (std::vector<std::string>{"The setting \"ConfigPath\" has the wrong type and is ignored.",
                                                "The setting \"Port\" has the wrong type and is ignored.",
                                                "The setting \"Max Connections\" has the wrong type and is ignored."}));
}

// The browser origins and the limits the job server takes from the settings.
TEST_F(ServiceSettings, OriginsAndLimits) {
  {
    TVmRegistry reg = Key("2.5");
    reg.WriteString("Allowed Origins", " null , https://plant.example,,");
    reg.WriteInteger("Max Connections", 4000);
    reg.WriteInteger("Max Connections Per Address", 0);  // out of range: the default stays
    reg.WriteString("Message Memory MB", "512");         // wrong type: the default stays
    reg.WriteInteger("Queue Share Percent", 101);         // out of range
    reg.WriteInteger("Store Max MB", 2048);
    reg.WriteInteger("Store Max Jobs", 700);
  }
  TQaServiceSettings s;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.AllowedOrigins, (std::vector<std::string>{"null", "https://plant.example"}));
  EXPECT_EQ(s.MaxConnections, 4000u);
  EXPECT_EQ(s.MaxConnectionsPerAddress, 0u);
  EXPECT_EQ(s.MessageMemoryMB, 0u);
  EXPECT_EQ(s.QueueSharePercent, 0u);
  EXPECT_EQ(s.StoreMaxMB, 2048u);
  EXPECT_EQ(s.StoreMaxJobs, 700u);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "The setting \"Max Connections Per Address\" is 0, outside 1..100000, and is ignored.");
  EXPECT_EQ(warnings[1], "The setting \"Message Memory MB\" has the wrong type and is ignored.");
  EXPECT_EQ(warnings[2], "The setting \"Queue Share Percent\" is 101, outside 1..100, and is ignored.");
}

TEST_F(ServiceSettings, NoKeyOrNoHiveKeepsTheDefaults) {
  TQaServiceSettings s;
  s.Port = 1234;  // what the caller had stays
  std::vector<std::string> warnings;
  EXPECT_FALSE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 1234);
  // Only newer versions: none is read.
  Key("3.0").WriteInteger("Port", 9000);
  EXPECT_FALSE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 1234);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ServiceSettings, OlderVersionIsReadWhenTheOwnIsMissing) {
  Key("1.9").WriteInteger("Port", 1900);
  Key("2.4").WriteInteger("Port", 2400);
  Key("3.0").WriteInteger("Port", 3000);
  TQaServiceSettings s;
  std::vector<std::string> warnings;
  std::string version;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings, &version));
  EXPECT_EQ(version, "2.4");
  EXPECT_EQ(s.Port, 2400);
}

TEST_F(ServiceSettings, MachineAndUserHivesAreApart) {
  Key("2.5", HKEY_CURRENT_USER).WriteInteger("Port", 9999);
  TQaServiceSettings s;
  std::vector<std::string> warnings;
  EXPECT_FALSE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 8080);
  ASSERT_TRUE(LoadServiceSettings(HKEY_CURRENT_USER, s, warnings));
  EXPECT_EQ(s.Port, 9999);
}

TEST_F(ServiceSettings, DamagedHiveIsAnError) {
  // An empty or blank file is damage too: read as "no settings" it would run the
  // service on defaults nobody chose.
  for (const char* text : {"{not json", "[1,2]", "{\"keys\": 5}", "", " \n\t"}) {
    std::ofstream(theMachine, std::ios::trunc) << text;
    TQaServiceSettings s;
    std::vector<std::string> warnings;
    EXPECT_THROW(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings), vm::ERegistryException) << text;
    // A store says the file is damaged, not that a key could not be made, and leaves it.
    std::string error;
    EXPECT_FALSE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error)) << text;
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    std::ifstream in(theMachine);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

TEST_F(ServiceSettings, StoreWritesTheFourValuesOfTheOwnVersion) {
  TQaServiceSettings s;
  s.Mode = omService;  // never written
  s.ConfigPath = "/c.json";
  s.Port = 8443;
  s.CertPath = "/cert.pem";
  s.KeyPath = "/key.pem";
  s.StorePath = "/store";  // never written
  std::string error;
  ASSERT_TRUE(StoreServiceSettings(HKEY_CURRENT_USER, s, error)) << error;
  TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(QaAppRegistryKey(), false));
  EXPECT_EQ(QaAppRegistryKey(), "\\SOFTWARE\\Vermio\\QuorvelForAutomation\\2.5");
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ConfigPath", "Port", "SSL Certificate Path", "SSL Key Path"}));
  EXPECT_EQ(reg.GetDataType("Port"), vm::TRegDataType::rdInteger);
  TQaServiceSettings back;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_CURRENT_USER, back, warnings));
  EXPECT_EQ(back.Mode, omUnknown);
  EXPECT_EQ(back.ConfigPath, "/c.json");
  EXPECT_EQ(back.Port, 8443);
  EXPECT_EQ(back.CertPath, "/cert.pem");
  EXPECT_EQ(back.KeyPath, "/key.pem");
  EXPECT_EQ(back.StorePath, "");
  // The machine hive is untouched.
  EXPECT_FALSE(LoadServiceSettings(HKEY_LOCAL_MACHINE, back, warnings));
}

// The first store after an upgrade changes only what it stores: what the installation
// or an administrator set (the listening address above all) is carried over.
TEST_F(ServiceSettings, StoreAfterAnUpgradeKeepsWhatItDoesNotStore) {
  {
    TVmRegistry old = Key("2.4");
    old.WriteString("Mode", "service");
    old.WriteString("Store Path", "/var/lib/q/store");
    old.WriteInteger("Port", 2400);
    old.WriteString("Bind Address", "127.0.0.1");
    old.WriteString("Allowed Origins", "https://a.example");
    old.WriteInteger("Kept Results MB", 100);
    old.WriteInteger("Max Connections", 50);
    old.WriteInteger("Max Connections Per Address", 5);
    old.WriteInteger("Message Memory MB", 64);
  }
  TQaServiceSettings s;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, s, warnings));
  s.Port = 2500;
  std::string error;
  ASSERT_TRUE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error)) << error;
  TQaServiceSettings back;
  std::string version;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, back, warnings, &version));
  EXPECT_EQ(version, "2.5");
  EXPECT_EQ(back.Mode, omService);
  EXPECT_EQ(back.StorePath, "/var/lib/q/store");
  EXPECT_EQ(back.Port, 2500);
  EXPECT_EQ(back.BindAddress, "127.0.0.1");
  EXPECT_EQ(back.AllowedOrigins, std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(back.KeptResultsMB, 100u);
  EXPECT_EQ(back.MaxConnections, 50u);
  EXPECT_EQ(back.MaxConnectionsPerAddress, 5u);
  EXPECT_EQ(back.MessageMemoryMB, 64u);
  EXPECT_TRUE(warnings.empty());
  // The older key is left as it was.
  EXPECT_EQ(Key("2.4").ReadInteger("Port"), 2400);
}

TEST_F(ServiceSettings, StoreFailuresAreReported) {
  TQaServiceSettings s;
  s.Port = 0;
  std::string error;
  EXPECT_FALSE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error));
  EXPECT_NE(error.find("port"), std::string::npos) << error;
  EXPECT_FALSE(std::ifstream(theMachine).good());  // nothing written

  // A hive whose folder cannot exist: a plain file stands where the folder should be.
  std::ofstream(theFolder.File("plain")) << "x";
  setenv("VM_REGISTRY_HKLM", (theFolder.File("plain") + "/registry.json").c_str(), 1);
  s.Port = 8080;
  error.clear();
  EXPECT_FALSE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error));
  // With the system's reason.
  EXPECT_NE(error.find(std::strerror(ENOTDIR)), std::string::npos) << error;
}

// Settings the disk did not take are not reported stored, and the file keeps the
// settings stored before.
TEST_F(ServiceSettings, StoreThatTheDiskDidNotTakeIsAFailure) {
  TQaServiceSettings s;
  s.ConfigPath = "/old.json";
  s.Port = 8443;
  std::string error;
  ASSERT_TRUE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error)) << error;
  std::ifstream in(theMachine);
  const std::string before(std::istreambuf_iterator<char>(in), {});
  for (vm::TVmFileStep step : {vm::TVmFileStep::fsSync, vm::TVmFileStep::fsClose}) {
    s.ConfigPath = "/new.json";
    error.clear();
    {
      vm::TVmFileFault fault(step, EIO);
      EXPECT_FALSE(StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error));
    }
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    std::ifstream after(theMachine);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before);
    TQaServiceSettings back;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, back, warnings));
    EXPECT_EQ(back.ConfigPath, "/old.json");
  }
}

namespace {

std::string SettingsFileText(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A store that fails at any point leaves the file byte for byte and nothing beside
// it; one that succeeds leaves every value. The disk fails at the n-th write, sync or
// close of the hive (a store that wrote one value at a time got that far), or a value
// cannot be stored at all (a path that is not UTF-8, at each place of the set).
TEST_F(ServiceSettings, StoreIsAllOrNothing) {
  struct TBefore {
    const char* What;
    const char* OwnKey;  // the version whose key holds the old values
  };
  struct TFailure {
    std::string What;
    vm::TVmFileStep Step;
    int Errno;
    int PassFirst;           // hive steps taken before the failing one (-1: no disk fault)
    std::string Config, Cert, Key;
  };
  std::vector<TFailure> failures;
  for (vm::TVmFileStep step : {vm::TVmFileStep::fsWrite, vm::TVmFileStep::fsSync, vm::TVmFileStep::fsClose})
    for (int errnoOf : {ENOSPC, EFBIG, EIO})
      for (int pass = 0; pass <= 6; ++pass)
        failures.push_back({"step " + std::to_string(int(step)) + " errno " + std::to_string(errnoOf) + " after " +
                                std::to_string(pass),
                            step, errnoOf, pass, "/new.json", "/new-cert.pem", "/new-key.pem"});
  failures.push_back({"config not UTF-8", vm::TVmFileStep::fsWrite, 0, -1, "/n\xE9w.json", "/c.pem", "/k.pem"});
  failures.push_back({"certificate not UTF-8", vm::TVmFileStep::fsWrite, 0, -1, "/n.json", "/c\xE9.pem", "/k.pem"});
  failures.push_back({"key not UTF-8", vm::TVmFileStep::fsWrite, 0, -1, "/n.json", "/c.pem", "/k\xE9.pem"});
  for (const TBefore before : {TBefore{"own key", "2.5"}, TBefore{"older key only", "2.4"}}) {
    for (const TFailure& f : failures) {
      const std::string what = std::string(before.What) + ", " + f.What;
      std::remove(theMachine.c_str());
      {
        TVmRegistry old = Key(before.OwnKey);
        old.WriteString("Mode", "service");
        old.WriteString("Store Path", "/store");
        old.WriteString("ConfigPath", "/old.json");
        old.WriteInteger("Port", 8080);
        old.WriteString("SSL Certificate Path", "");
        old.WriteString("SSL Key Path", "");
      }
      const std::string text = SettingsFileText(theMachine);
      TQaServiceSettings s;
      s.ConfigPath = f.Config;
      s.Port = 8443;
      s.CertPath = f.Cert;
      s.KeyPath = f.Key;
      std::string error;
      bool stored;
      if (f.PassFirst >= 0) {
        vm::TVmFileFault fault(f.Step, f.Errno, f.PassFirst);
        stored = StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error);
      } else {
        stored = StoreServiceSettings(HKEY_LOCAL_MACHINE, s, error);
      }
      EXPECT_FALSE(std::ifstream(theMachine + ".tmp").good()) << what;
      if (!stored) {
        EXPECT_FALSE(error.empty()) << what;
        EXPECT_EQ(SettingsFileText(theMachine), text) << what << ": " << error;
        continue;
      }
      EXPECT_TRUE(f.PassFirst > 0) << what;
      TQaServiceSettings back;
      std::vector<std::string> warnings;
      std::string version;
      ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, back, warnings, &version)) << what;
      EXPECT_EQ(version, "2.5") << what;
      EXPECT_EQ(back.ConfigPath, s.ConfigPath) << what;
      EXPECT_EQ(back.Port, 8443) << what;
      EXPECT_EQ(back.CertPath, s.CertPath) << what;
      EXPECT_EQ(back.KeyPath, s.KeyPath) << what;
      EXPECT_EQ(back.Mode, omService) << what;
      EXPECT_EQ(back.StorePath, "/store") << what;
    }
  }
}

// Stores at the same time each leave one whole set: the file never holds one store's
// port beside another's certificate, neither while they run nor after.
TEST_F(ServiceSettings, StoresAtTheSameTimeEachLeaveAWholeSet) {
  constexpr int kWriters = 6, kRounds = 15;
  auto setOf = [](int aWriter) {
    TQaServiceSettings s;
    s.Port = uint16_t(1000 + aWriter);
    s.ConfigPath = "/config-" + std::to_string(aWriter) + ".json";
    s.CertPath = "/cert-" + std::to_string(aWriter) + ".pem";
    s.KeyPath = "/key-" + std::to_string(aWriter) + ".pem";
    return s;
  };
  auto whole = [&](const TQaServiceSettings& aRead) {
    const int writer = aRead.Port - 1000;
    const TQaServiceSettings s = setOf(writer);
    return writer >= 0 && writer < kWriters && aRead.ConfigPath == s.ConfigPath && aRead.CertPath == s.CertPath &&
           aRead.KeyPath == s.KeyPath;
  };
  {
    TVmRegistry old = Key("2.4");
    old.WriteString("Mode", "service");
  }
  std::atomic<int> broken{0}, failed{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        std::string error;
        if (!StoreServiceSettings(HKEY_LOCAL_MACHINE, setOf(w), error)) ++failed;
      }
    });
  // The file as each write left it: one snapshot of it, its own key's four values.
  std::thread reader([&] {
    const vm::TVmRegistryHive hive(theMachine);
    while (!done) {
      const auto snapshot = hive.Snapshot();
      const auto* key = snapshot->FindKey({"SOFTWARE", "Vermio", "QuorvelForAutomation", "2.5"});
      if (!key) continue;
      auto text = [&](const char* aName) {
        const auto* value = snapshot->Value(*key, aName);
        return value ? value->at("data").get<std::string>() : std::string("-");
      };
      const auto* port = snapshot->Value(*key, "Port");
      TQaServiceSettings read;
      read.Port = port ? port->at("data").get<uint16_t>() : 0;
      read.ConfigPath = text("ConfigPath");
      read.CertPath = text("SSL Certificate Path");
      read.KeyPath = text("SSL Key Path");
      if (!whole(read)) ++broken;
    }
  });
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(broken, 0);
  TQaServiceSettings read;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadServiceSettings(HKEY_LOCAL_MACHINE, read, warnings));
  EXPECT_TRUE(whole(read)) << read.Port << " " << read.ConfigPath << " " << read.CertPath << " " << read.KeyPath;
  EXPECT_EQ(read.Mode, omService);
}
