#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "uQacStoreAndRestart.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

std::string ReadAll(const std::string& aFile) {
  std::ifstream in(aFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteScript(const std::string& aFile, const std::string& aText) {
  std::ofstream(aFile) << "#!/bin/sh\n" << aText;
  chmod(aFile.c_str(), 0755);
}

// The machine hive in a file of the test's own.
class StoreAndRestartStep : public ::testing::Test {
 protected:
  vm::TVmTempFolder theDir{"qacstep"};
  std::string theHive = theDir.Path() + "/machine.json";
  std::string theCert = theDir.Path() + "/cert.pem";
  std::string theKey = theDir.Path() + "/key.pem";
  std::string theConfig = theDir.Path() + "/my config.json";
  TQacFakeServiceControl theService;

  void SetUp() override {
    setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);
    for (const auto& f : {theCert, theKey, theConfig}) std::ofstream(f) << "x";
  }
  void TearDown() override { unsetenv("VM_REGISTRY_HKLM"); }

  int Step(std::vector<std::string> aArgs, std::string& aMessage) {
    aArgs.insert(aArgs.begin(), kQacStoreAndRestartOption);
    return QacStoreAndRestartMain(aArgs, vm::TVmRootKey::HKEY_LOCAL_MACHINE, theService, aMessage);
  }
  std::vector<std::string> Values(std::string aPort, std::string aConfig, std::string aCert, std::string aKey) {
    return {"--port", aPort, "--config", aConfig, "--certificate", aCert, "--key", aKey};
  }
};

}  // namespace

TEST_F(StoreAndRestartStep, ChecksEveryArgumentAndValueAgainAndStoresNothingOnRefusal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string missing = theDir.Path() + "/none.pem";
  const std::string folder = theDir.Path();
  const std::vector<Case> cases = {
      {"port 0", Values("0", "", "", ""), "Invalid websocket port number"},
      {"port too big", Values("65536", "", "", ""), "Invalid websocket port number"},
      {"port not a number", Values("80a", "", "", ""), "Invalid websocket port number"},
      {"port negative", Values("-1", "", "", ""), "Invalid websocket port number"},
      {"port with blank", Values(" 80", "", "", ""), "Invalid websocket port number"},
      {"certificate alone", Values("8080", "", theCert, ""), "both certificate and key"},
      {"missing certificate", Values("8080", "", missing, theKey), "certificate file path"},
      {"certificate is a folder", Values("8080", "", folder, theKey), "certificate file path"},
      {"relative key", Values("8080", "", theCert, "key.pem"), "private key file path"},
      {"key with a line break", Values("8080", "", theCert, theKey + "\nx"), "private key file path"},
      {"missing configuration", Values("8080", missing, "", ""), "config file path"},
      {"unknown argument", {"--port", "8080", "--shell", "x"}, "Unknown argument"},
      {"value missing", {"--port"}, "has no value"},
      {"port twice", {"--port", "1", "--port", "2", "--config", "", "--certificate", "", "--key", ""}, "twice"},
      {"values incomplete", {"--port", "8080"}, "needs --port"},
      {"restart with values", {"--restart-only", "--port", "8080"}, "takes no settings"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(Step(c.args, message), scRefused) << c.name;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_TRUE(theService.Calls.empty()) << c.name;
  }
  std::string message;
  EXPECT_EQ(QacStoreAndRestartMain({"--other"}, vm::TVmRootKey::HKEY_LOCAL_MACHINE, theService, message), scRefused);
  EXPECT_FALSE(std::filesystem::exists(theHive));  // nothing was stored
}

TEST_F(StoreAndRestartStep, StoresTheValuesThenRestartsOrOnlyRestarts) {
  std::string message;
  ASSERT_EQ(Step(Values("8443", theConfig, theCert, theKey), message), scDone) << message;
  EXPECT_EQ(theService.Calls, (std::vector<std::string>{"stop", "start"}));
  qa::TQaServiceSettings s;
  std::vector<std::string> warnings;
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 8443);
  EXPECT_EQ(s.ConfigPath, theConfig);
  EXPECT_EQ(s.CertPath, theCert);
  EXPECT_EQ(s.KeyPath, theKey);

  // A restart alone leaves the settings as they are.
  const std::string before = ReadAll(theHive);
  theService.Calls.clear();
  ASSERT_EQ(Step({"--restart-only"}, message), scDone);
  EXPECT_EQ(theService.Calls, (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(ReadAll(theHive), before);

  // A restart that fails after the store says so with its own code.
  theService.StartError = "Unit not found.";
  EXPECT_EQ(Step(Values("8080", "", "", ""), message), scRestartFailed);
  EXPECT_EQ(message, "Unit not found.");
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 8080);
}

TEST_F(StoreAndRestartStep, ADamagedHiveIsNotStoredAndNotRestarted) {
  std::ofstream(theHive) << "{ not json";
  std::string message;
  EXPECT_EQ(Step(Values("8080", "", "", ""), message), scNotStored);
  EXPECT_NE(message.find("damaged"), std::string::npos) << message;
  EXPECT_TRUE(theService.Calls.empty());
}

// The user's side against stand-ins: a pkexec that logs and runs its arguments, and a
// step that logs its arguments and ends as told.
class ElevatedSave : public ::testing::Test {
 protected:
  vm::TVmTempFolder theDir{"qacpkexec"};
  std::string thePkexec = theDir.Path() + "/pkexec";
  std::string theStep = theDir.Path() + "/step with blank";
  std::string theLog = theDir.Path() + "/calls.log";

  void Prepare(int aStepExit, const std::string& aStepMessage, const std::string& aPkexecBody = "") {
    WriteScript(thePkexec, "printf 'pkexec\\n' >> '" + theLog + "'\n" +
                               (aPkexecBody.empty() ? "exec \"$@\"\n" : aPkexecBody));
    WriteScript(theStep, "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + theLog + "'; done\n" +
                             "printf '%s\\n' '" + aStepMessage + "' >&2\nexit " + std::to_string(aStepExit) + "\n");
  }
};

TEST_F(ElevatedSave, PassesTheValuesAsAnArgumentListAndReadsTheOutcome) {
  qa::TQaServiceSettings s;
  s.Port = 8443;
  s.ConfigPath = "/srv/a b/$(touch x);'q'.json";
  s.CertPath = "/c.pem";
  s.KeyPath = "/k.pem";
  Prepare(0, "");
  TQacElevatedSave save(theStep, nullptr, thePkexec);
  save.Run(&s);
  EXPECT_EQ(ReadAll(theLog), "pkexec\n[--store-and-restart]\n[--port]\n[8443]\n[--config]\n[/srv/a b/$(touch x);'q'.json]\n"
                             "[--certificate]\n[/c.pem]\n[--key]\n[/k.pem]\n");
  EXPECT_FALSE(std::filesystem::exists(theDir.Path() + "/x"));

  std::filesystem::remove(theLog);
  save.Run(nullptr);
  EXPECT_EQ(ReadAll(theLog), "pkexec\n[--store-and-restart]\n[--restart-only]\n");

  struct Case {
    int exit;
    bool stored;
    const char* says;
  };
  for (const Case& c : {Case{scRefused, false, "Provided config file path"}, Case{scNotStored, false, "Provided config file path"},
                        Case{scRestartFailed, true, "Provided config file path"}}) {
    Prepare(c.exit, "Provided config file path does not seem to be valid!");
    try {
      save.Run(&s);
      ADD_FAILURE() << c.exit;
    } catch (const EQacElevatedSaveError& e) {
      EXPECT_EQ(e.Stored, c.stored) << c.exit;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST_F(ElevatedSave, AMissingOrRefusedPkexecNamesTheCommandToRunAsRoot) {
  qa::TQaServiceSettings s;
  s.Port = 8080;
  s.ConfigPath = "/srv/it's here.json";
  struct Case {
    const char* name;
    std::string pkexecBody;  // empty: no pkexec at all
    const char* says;
  };
  const std::vector<Case> cases = {
      {"not installed", "", "pkexec (polkit) is not installed"},
      {"dialog dismissed", "exit 126\n", "authentication was cancelled"},
      {"not authorised", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
       "Not authorized"},
  };
  for (const auto& c : cases) {
    Prepare(0, "");
    std::string pkexec = thePkexec;
    if (c.pkexecBody.empty()) pkexec = theDir.Path() + "/no-pkexec-here";
    else WriteScript(thePkexec, c.pkexecBody);
    TQacElevatedSave save(theStep, nullptr, pkexec);
    try {
      save.Run(&s);
      ADD_FAILURE() << c.name;
    } catch (const EQacElevatedSaveError& e) {
      const std::string text = e.what();
      EXPECT_FALSE(e.Stored) << c.name;
      EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
      EXPECT_NE(text.find("sudo '" + theStep + "' --store-and-restart --port 8080 --config '/srv/it'\\''s here.json' "
                          "--certificate '' --key ''"),
                std::string::npos)
          << c.name << ": " << text;
    }
    EXPECT_FALSE(std::filesystem::exists(theLog) && ReadAll(theLog).find("[--port]") != std::string::npos) << c.name;
  }
}
