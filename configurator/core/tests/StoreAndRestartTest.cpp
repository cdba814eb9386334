/*
 * Exercises the step that checks, stores and restarts, and the user's side that starts this step
 * through pkexec and reads its outcome. The first fixture points VM_REGISTRY_HKLM at a file in a
 * temporary folder and hands the step a fake service, whose unit text and start error a test sets
 * and whose Calls it reads. A refusal must leave both the file and Calls as they were, so the
 * tests look at code, message, file and calls together. Calls grows from step to step and has to
 * be cleared before a new comparison. The second fixture puts shell scripts in the place of pkexec
 * and the step, which write to one log. The last test gives texts straight to the functions that
 * explain a refusal and find its field.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uQaServiceSandbox.h"
#include "uQacStoreAndRestart.h"
#include "uVmFileFault.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

// A file that cannot be opened gives an empty text, the same as an empty file, so a test that
// cares about the difference asks std::filesystem::exists.
std::string ReadAll(const std::string& aFile) {
  std::ifstream in(aFile);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary and closes at the end of its statement, so the script is complete
// before its mode is set and before it is run. A second call for the same path replaces the
// script.
void WriteScript(const std::string& aFile, const std::string& aText) {
  std::ofstream(aFile) << "#!/bin/sh\n" << aText;
  chmod(aFile.c_str(), 0755);
}

// A self-signed certificate and its key, made by the openssl tool.
bool MakeStepCertificate(const std::string& aName, const std::string& aCert, const std::string& aKey) {
  // -nodes leaves the key without a passphrase and -subj gives the name, so openssl has nothing to
  // ask. The paths stand in single quotes and may hold blanks; aName is not quoted and has to be a
  // plain word. With the output thrown away, the exit status is the one sign of failure.
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=" + aName + " -keyout '" + aKey + "' -out '" + aCert + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The machine hive in a file of the test's own.
class StoreAndRestartStep : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in the order of their declaration, and
  // the paths below are built from its Path().
  vm::TVmTempFolder theDir{"qacstep"};
  // Just a path at first. SetUp does not create the file, so its absence after a step proves that
  // nothing was stored.
  std::string theHive = theDir.Path() + "/machine.json";
  std::string theCert = theDir.Path() + "/cert.pem";
  std::string theKey = theDir.Path() + "/key.pem";
  // The blank in the name would break any handling that splits a path at blanks.
  std::string theConfig = theDir.Path() + "/my config.json";
  TQacFakeServiceControl theService;

  // Runs before each test of the fixture. Where openssl is missing or fails, the ASSERT ends the
  // set-up and the test body is not run.
  void SetUp() override {
    setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);
    ASSERT_TRUE(MakeStepCertificate("step", theCert, theKey));
    std::ofstream(theConfig) << "{}";
  }
  void TearDown() override { unsetenv("VM_REGISTRY_HKLM"); }

  // Puts the option word first, where QacStoreAndRestartMain is given it in real use as well. The
  // list is taken by value, so a caller's case table stays unchanged.
  int Step(std::vector<std::string> aArgs, std::string& aMessage) {
    aArgs.insert(aArgs.begin(), kQacStoreAndRestartOption);
    return QacStoreAndRestartMain(aArgs, vm::TVmRootKey::HKEY_LOCAL_MACHINE, theService, aMessage);
  }
  // Names all four settings even when a value is empty, because the step refuses an incomplete
  // set. The values stand at places 1, 3, 5 and 7, which a test below relies on.
  std::vector<std::string> Values(std::string aPort, std::string aConfig, std::string aCert, std::string aKey) {
    return {"--port", aPort, "--config", aConfig, "--certificate", aCert, "--key", aKey};
  }
};

}  // namespace

// Gives one bad value or argument at a time and expects a refusal that names it, with no call to
// the service and no file made.
TEST_F(StoreAndRestartStep, ChecksEveryArgumentAndValueAgainAndStoresNothingOnRefusal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string missing = theDir.Path() + "/none.pem";
  const std::string folder = theDir.Path();
  // 65536 is one above the highest port. \"80a\" and \" 80\" are there because a lenient
  // conversion would read both as 80. The argument lists at the end are written out by hand, since
  // Values cannot leave out or repeat an option.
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
    // Calls is not cleared in this loop, as no case may add to it: a single call would show from
    // that case on.
    EXPECT_TRUE(theService.Calls.empty()) << c.name;
  }
  std::string message;
  // Called directly, because Step would put the right option word in front.
  EXPECT_EQ(QacStoreAndRestartMain({"--other"}, vm::TVmRootKey::HKEY_LOCAL_MACHINE, theService, message), scRefused);
  EXPECT_FALSE(std::filesystem::exists(theHive));  // nothing was stored
}

// Three steps on one file: a full store, a restart alone, and a store whose restart fails. The
// order matters, as each one is judged against what the step before it left.
TEST_F(StoreAndRestartStep, StoresTheValuesThenRestartsOrOnlyRestarts) {
  std::string message;
  ASSERT_EQ(Step(Values("8443", theConfig, theCert, theKey), message), scDone) << message;
  // The service has to be stopped and then started, once each; a second pair or the other order
  // fails the comparison.
  EXPECT_EQ(theService.Calls, (std::vector<std::string>{"stop", "start"}));
  qa::TQaServiceSettings s;
  std::vector<std::string> warnings;
  // Read back through the settings layer and not as text, so the test does not depend on how the
  // file is laid out.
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
  // A code of its own tells the caller that the new values are in the file although the service
  // did not start. The message is the service's own text without additions.
  EXPECT_EQ(Step(Values("8080", "", "", ""), message), scRestartFailed);
  EXPECT_EQ(message, "Unit not found.");
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings));
  // 8080 in place of the earlier 8443 shows that the store was finished before the restart was
  // tried.
  EXPECT_EQ(s.Port, 8080);
}

// The settings file the wizard read goes with the step ("--settings"): the step stores
// there, and only in a file that is a settings file already.
TEST_F(StoreAndRestartStep, StoresInTheSettingsFileItIsGivenAndOnlyInASettingsFile) {
  const std::string other = theDir.Path() + "/other.json";
  std::ofstream(other) << "{}";
  std::string message;
  // The option with its file goes in front of the values that Values builds.
  std::vector<std::string> args = {"--settings", other};
  for (const std::string& v : Values("8443", "", "", "")) args.push_back(v);
  ASSERT_EQ(Step(args, message), scDone) << message;
  // The variable still names theHive, so its absence shows that the file given as an argument took
  // precedence.
  EXPECT_FALSE(std::filesystem::exists(theHive));
  qa::TQaServiceSettings s;
  std::vector<std::string> warnings;
  // The loader finds its file through the variable, so it is turned to the other file for this
  // check and back to theHive below, before the refusals are tried.
  setenv("VM_REGISTRY_HKLM", other.c_str(), 1);
  ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings));
  EXPECT_EQ(s.Port, 8443);
  setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);

  const std::string text = theDir.Path() + "/notes.txt";
  std::ofstream(text) << "not settings";
  struct Case {
    const char* Name;
    std::string File;
    const char* Says;
  };
  // Each File is unfit in another way, and Says is the part of the message that tells these ways
  // apart.
  const Case cases[] = {
      {"missing", theDir.Path() + "/none.json", "does not exist"},
      {"relative", "machine.json", "no full path"},
      {"a folder", theDir.Path(), "is a folder"},
      {"no settings file", text, "stores only in a settings file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    theService.Calls.clear();
    std::vector<std::string> bad = {"--settings", c.File};
    for (const std::string& v : Values("8080", "", "", "")) bad.push_back(v);
    // The port itself is valid here, so the refusal can come from the settings file alone.
    EXPECT_EQ(Step(bad, message), scRefused);
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
    EXPECT_TRUE(theService.Calls.empty());
  }
  // The refused text file keeps its content, and the missing file is not created by the attempt.
  EXPECT_EQ(ReadAll(text), "not settings");
  EXPECT_FALSE(std::filesystem::exists(theDir.Path() + "/none.json"));
  // Null settings ask for a restart alone, so --restart-only takes the place of the values; the
  // settings file is still passed on, in front of it.
  EXPECT_EQ(QacStoreAndRestartArgs("/p", nullptr, other),
            (std::vector<std::string>{"/p", "--store-and-restart", "--settings", other, "--restart-only"}));
}

// The values are in order here and the present file is what fails, so the code is scNotStored and
// not scRefused.
TEST_F(StoreAndRestartStep, ADamagedHiveIsNotStoredAndNotRestarted) {
  std::ofstream(theHive) << "{ not json";
  std::string message;
  EXPECT_EQ(Step(Values("8080", "", "", ""), message), scNotStored);
  // Column 4 counts from 1: the brace, a blank, the n and then the o. The n could still begin the
  // word null, the o after it cannot go on with it.
  EXPECT_EQ(message.rfind("The settings were not stored: the settings file " + theHive + " cannot be read (it is no "
                          "JSON text; the first error is at line 1, column 4: no JSON value starts here), so it is not written over",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("so it is not written over"), std::string::npos) << message;
  EXPECT_TRUE(theService.Calls.empty());
}

// What the service refuses at its start is refused before anything is stored: the
// file stays byte for byte, the running service is not touched, and the message names
// the value.
TEST_F(StoreAndRestartStep, RefusesWhatTheServiceWouldRefuseAtItsStart) {
  const std::string dir = theDir.Path();
  const std::string otherCert = dir + "/other-cert.pem", otherKey = dir + "/other-key.pem";
  // A second pair gives a key that is good in itself but belongs to another certificate, so the
  // mismatch is the one thing wrong with it.
  ASSERT_TRUE(MakeStepCertificate("other", otherCert, otherKey));
  const std::string notPem = dir + "/not.pem", notJson = dir + "/not.json";
  std::ofstream(notPem) << "x";
  std::ofstream(notJson) << "{\n  \"profiles\": [\n    port: 8080\n";
  // A folder the unit hides, a file in it, and a link to it from a folder it shows.
  const std::string hidden = dir + "/hidden", shown = dir + "/shown";
  ASSERT_EQ(::mkdir(hidden.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shown.c_str(), 0755), 0);
  ASSERT_TRUE(MakeStepCertificate("hidden", hidden + "/cert.pem", hidden + "/key.pem"));
  std::ofstream(hidden + "/c.json") << "{}";
  // The path given is in the folder the service sees, its target in the hidden one: looking at the
  // path as written would not be enough, the link has to be followed.
  ASSERT_EQ(::symlink((hidden + "/c.json").c_str(), (shown + "/c.json").c_str()), 0);
  // The minus sign is systemd's mark for a path that may be missing and is no part of the path, so
  // the expected message shows the folder without it.
  theService.Unit = "[Service]\nProtectHome=yes\nInaccessiblePaths=-" + hidden + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> message;  // parts the message holds
    TQacField field;                   // the field the wizard leads to
  };
  // Nothing was started: the message says that the service would not start with them.
  const std::string tls = "This certificate and key would keep the service from starting, so nothing was stored and "
                          "the service was not restarted.\n";
  const std::vector<Case> cases = {
      {"key of another certificate", Values("8443", "", theCert, otherKey),
       {tls + "The private key file \"" + otherKey + "\" does not belong to the certificate \"" + theCert +
        "\": choose the key the certificate was made with."},
       TQacField::fKey},
      {"certificate not PEM", Values("8443", "", notPem, theKey),
       {tls + "The certificate file \"" + notPem + "\" holds no certificate in PEM form"}, TQacField::fCert},
      {"key not PEM", Values("8443", "", theCert, notPem),
       {tls + "The private key file \"" + notPem + "\" holds no private key in PEM form"}, TQacField::fKey},
      {"configuration not JSON", Values("8443", notJson, "", ""),
       {"The config file \"" + notJson + "\" does not read as a configuration.\nIt is not JSON text; its first "
        "error is at line 3, column 5: no JSON value starts here."},
       TQacField::fConfig},
      {"configuration hidden", Values("8443", hidden + "/c.json", "", ""),
       {"config file", hidden + "/c.json", "InaccessiblePaths=" + hidden}, TQacField::fConfig},
      {"certificate hidden", Values("8443", "", hidden + "/cert.pem", theKey),
       {"certificate file", hidden + "/cert.pem"}, TQacField::fCert},
      {"key hidden", Values("8443", "", theCert, hidden + "/key.pem"), {"private key file", hidden + "/key.pem"},
       TQacField::fKey},
      {"link into a hidden folder", Values("8443", shown + "/c.json", "", ""),
       {shown + "/c.json", "leads to " + hidden + "/c.json"}, TQacField::fConfig},
  };
  std::string message;
  // A store that succeeds gives the file a known content, so that the cases can compare it byte
  // for byte. It also leaves a stop and a start in Calls, which the loop clears.
  ASSERT_EQ(Step(Values("8080", theConfig, "", ""), message), scDone) << message;
  const std::string before = ReadAll(theHive);
  for (const auto& c : cases) {
    theService.Calls.clear();
    EXPECT_EQ(Step(c.args, message), scRefused) << c.name;
    for (const std::string& part : c.message)
      EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
    // The TLS library's own codes are never shown, nor the file named twice.
    EXPECT_EQ(message.find("error:"), std::string::npos) << c.name << ": " << message;
    // In a list from Values the option names have the even places, so 3 is the configuration and 7
    // the key. An empty value is passed over, because an empty text is found in every message.
    for (const std::string* file : {&c.args[3], &c.args[7]}) {
      if (!file->empty() && message.find(*file) != std::string::npos) {
        // The first and the last place found are the same when the path occurs once.
        EXPECT_EQ(message.find(*file), message.rfind(*file)) << c.name << ": " << message;
      }
    }
    // The field is worked out from the message alone, so a change of wording can lead the wizard
    // to the wrong field and shows up here.
    EXPECT_EQ(QacRefusalField(message), c.field) << c.name << ": " << message;
    EXPECT_TRUE(theService.Calls.empty()) << c.name;
    EXPECT_TRUE(theService.Running) << c.name;
    EXPECT_EQ(ReadAll(theHive), before) << c.name;
  }
  // The same paths are stored once the unit lets the service see them.
  theService.Unit = "[Service]\nInaccessiblePaths=" + hidden + "\nBindReadOnlyPaths=" + hidden + "\n";
  EXPECT_EQ(Step(Values("8443", shown + "/c.json", hidden + "/cert.pem", hidden + "/key.pem"), message), scDone)
      << message;
}

// A file the unit's user may not read would stop the service at its start: refused.
TEST_F(StoreAndRestartStep, AFileTheServicesUserCannotReadIsRefused) {
  // The owner can read a key of mode 0600, so the test needs a user nobody that exists and is not
  // the one running it.
  if (!::getpwnam("nobody") || ::geteuid() == ::getpwnam("nobody")->pw_uid) GTEST_SKIP() << "no other user nobody";
  // The temporary folder and the other two files are opened to everybody, so that the key is the
  // one file nobody cannot read and the message has to name it.
  ASSERT_EQ(::chmod(theDir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(theCert.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(theKey.c_str(), 0600), 0);  // as openssl leaves it
  ASSERT_EQ(::chmod(theConfig.c_str(), 0644), 0);
  theService.Unit = "[Service]\nUser=nobody\n";
  std::string message;
  EXPECT_EQ(Step(Values("8443", theConfig, theCert, theKey), message), scRefused);
  EXPECT_NE(message.find("The service cannot read the private key file \"" + theKey + "\""), std::string::npos)
      << message;
  EXPECT_NE(message.find("nobody"), std::string::npos) << message;
  EXPECT_TRUE(theService.Calls.empty());
  EXPECT_FALSE(std::filesystem::exists(theHive));
  // With the mode as the one change, the same call now goes through, which ties the refusal to the
  // mode.
  ASSERT_EQ(::chmod(theKey.c_str(), 0644), 0);
  EXPECT_EQ(Step(Values("8443", theConfig, theCert, theKey), message), scDone) << message;
}

// The settings hold texts only: a path whose name is no UTF-8 text is refused like the
// other values, naming it, before anything is stored or the service is touched.
TEST_F(StoreAndRestartStep, APathThatIsNoUtf8TextIsRefusedNamingIt) {
  // The bytes FF and FE do not occur in UTF-8. They are in the folder's name, so the three files
  // below share the same flaw while being usable in all other ways.
  const std::string folder = theDir.Path() + "/cfg\xff\xfe";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string config = folder + "/config.json", cert = folder + "/cert.pem", key = folder + "/key.pem";
  std::ofstream(config) << "{}";
  ASSERT_TRUE(MakeStepCertificate("latin", cert, key));
  // The doubled backslashes make this the visible characters \xFF\xFE: the message spells the
  // bytes out and so remains UTF-8 itself.
  const std::string named = theDir.Path() + "/cfg\\xFF\\xFE";
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    std::string Value;
  };
  const std::vector<Case> cases = {
      {"configuration", Values("8443", config, "", ""), "config file path \"" + named + "/config.json\""},
      {"certificate", Values("8443", "", cert, theKey), "certificate file path \"" + named + "/cert.pem\""},
      {"key", Values("8443", "", theCert, key), "private key file path \"" + named + "/key.pem\""},
  };
  std::string message;
  // Stored first so that there is a file to compare with; the refusals below must leave it byte
  // for byte.
  ASSERT_EQ(Step(Values("8080", "", "", ""), message), scDone) << message;
  const std::string before = ReadAll(theHive);
  for (const Case& c : cases) {
    theService.Calls.clear();
    EXPECT_EQ(Step(c.Args, message), scRefused) << c.What << ": " << message;
    EXPECT_NE(message.find(c.Value), std::string::npos) << c.What << ": " << message;
    EXPECT_NE(message.find("not UTF-8"), std::string::npos) << c.What << ": " << message;
    EXPECT_TRUE(theService.Calls.empty()) << c.What;
    EXPECT_EQ(ReadAll(theHive), before) << c.What;
  }
}

// The shipped unit hides home folders and the temporary folders from the service.
TEST_F(StoreAndRestartStep, TheShippedUnitsSandboxIsChecked) {
  // The unit text comes from the product's own function, so a change to the shipped sandbox is
  // felt by this test.
  theService.Unit = qa::QaShippedServiceUnit();
  std::string message;
  for (const char* path : {"/home/op/c.json", "/root/c.json", "/tmp/c.json", "/var/tmp/c.json"}) {
    qa::TQaServiceSettings s;
    s.ConfigPath = path;
    // The check is called without the step around it, as these paths need not exist on the machine
    // and the step would refuse a missing file earlier.
    const std::string why = QacCheckServiceStart(s, theService.UnitText({}));
    EXPECT_NE(why.find(path), std::string::npos) << why;
  }
  qa::TQaServiceSettings s;
  s.ConfigPath = "/etc/quorvel/c.json";  // seen (whether it exists is checked beforehand)
  // Its user quorvel is made by the installation: where it is missing, that is named.
  const std::string why = QacCheckServiceStart(s, theService.UnitText({}));
  // The expected result depends on the machine: with the user present there is no objection to the
  // path, without it the missing user is the objection.
  if (::getpwnam("quorvel")) EXPECT_EQ(why, "");
  else EXPECT_NE(why.find("the user quorvel, which does not exist on this machine"), std::string::npos) << why;
}

// A unit whose user does not exist: the service cannot start, and who may read the files
// cannot be judged. Refused, naming the user, before anything is stored or stopped.
TEST_F(StoreAndRestartStep, AUnitWhoseUserDoesNotExistIsRefusedNamingTheUser) {
  if (::getpwnam("no-such-user-of-qfa")) GTEST_SKIP() << "a user no-such-user-of-qfa exists";
  ASSERT_EQ(::chmod(theKey.c_str(), 0600), 0);  // unreadable to any other user
  theService.Unit = "[Service]\nUser=no-such-user-of-qfa\n";
  std::string message;
  // The third set names no file, so the refusal must come from the unit alone and not from a file
  // that could not be judged.
  for (const auto& args : {Values("8443", theConfig, theCert, theKey), Values("8443", "", theCert, theKey),
                           Values("8080", "", "", "")}) {
    theService.Calls.clear();
    EXPECT_EQ(Step(args, message), scRefused) << message;
    // The missing user has to come first in the message, although the key's mode would give a
    // reason of its own.
    EXPECT_EQ(message.rfind("The service cannot start: its unit runs it as the user no-such-user-of-qfa, which does "
                            "not exist on this machine. ", 0),
              0u)
        << message;
    EXPECT_TRUE(theService.Calls.empty());
    EXPECT_TRUE(theService.Running);
    EXPECT_FALSE(std::filesystem::exists(theHive));
  }
  // Once the unit names a user that exists, the same values are stored.
  theService.Unit = "[Service]\nUser=root\n";
  EXPECT_EQ(Step(Values("8443", theConfig, theCert, theKey), message), scDone) << message;
}

// A store that fails at any point of the file's write leaves the file byte for byte,
// nothing beside it, and the service running; one that gets through stores every value.
TEST_F(StoreAndRestartStep, AStoreThatFailsAnywhereLeavesTheOldFile) {
  std::string message;
  ASSERT_EQ(Step(Values("8080", "", "", ""), message), scDone) << message;
  const std::string before = ReadAll(theHive);
  // The n-th write of the file fails (a store of one value at a time got n values
  // far), or its first or third sync or close. Each store that gets through restarts.
  const std::vector<std::pair<vm::TVmFileStep, std::vector<int>>> failures = {
      {vm::TVmFileStep::fsWrite, {0, 1, 2, 3, 4}}, {vm::TVmFileStep::fsSync, {0, 2}}, {vm::TVmFileStep::fsClose, {0, 2}}};
  // pass is the number of such steps that succeed before one fails: 0 fails the first, 2 the
  // third.
  for (const auto& [step, passes] : failures) {
    for (int pass : passes) {
      const std::string what = "step " + std::to_string(int(step)) + " after " + std::to_string(pass);
      theService.Calls.clear();
      int code;
      {
        // The fault covers the step alone; the checks and the way back to the old settings use
        // files too and must not meet it.
        vm::TVmFileFault fault(step, ENOSPC, pass);
        code = Step(Values("8443", theConfig, theCert, theKey), message);
      }
      // Holds for both outcomes: neither a failed store nor a finished one may leave the .tmp file
      // behind.
      EXPECT_FALSE(std::filesystem::exists(theHive + ".tmp")) << what;
      qa::TQaServiceSettings s;
      std::vector<std::string> warnings;
      ASSERT_TRUE(qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings)) << what;
      // Both outcomes are allowed, because a fault set further on than the store gets does not
      // strike. After a failure the old file is still there, so the way back at the end of the
      // loop is left out.
      if (code == scNotStored) {
        EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << what << ": " << message;
        EXPECT_EQ(ReadAll(theHive), before) << what;
        EXPECT_TRUE(theService.Calls.empty()) << what;
        continue;
      }
      ASSERT_EQ(code, scDone) << what << ": " << message;
      EXPECT_EQ(s.Port, 8443) << what;
      EXPECT_EQ(s.ConfigPath, theConfig) << what;
      EXPECT_EQ(s.CertPath, theCert) << what;
      EXPECT_EQ(s.KeyPath, theKey) << what;
      // Back to the old settings for the next case.
      qa::TQaServiceSettings old;
      std::string error;
      // Default settings have to give the same bytes as the first store, port 8080 with three
      // empty paths. Otherwise the comparisons with before would mean nothing in the next pass,
      // hence the ASSERT below.
      ASSERT_TRUE(qa::StoreServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, old, error)) << error;
      ASSERT_EQ(ReadAll(theHive), before);
    }
  }
}

// The user's side against stand-ins: a pkexec that logs and runs its arguments, and a
// step that logs its arguments and ends as told.
class ElevatedSave : public ::testing::Test {
 protected:
  vm::TVmTempFolder theDir{"qacpkexec"};
  std::string thePkexec = theDir.Path() + "/pkexec";
  // The blank means that this path has to be quoted in a command shown to the operator.
  std::string theStep = theDir.Path() + "/step with blank";
  std::string theLog = theDir.Path() + "/calls.log";

  // Writes both scripts anew. By default pkexec replaces itself with the command it is given, so
  // the step's exit code and error text reach the caller as its own. The step logs one argument a
  // line in brackets, which makes blanks and empty arguments visible. aStepMessage ends up between
  // single quotes in the script and must not hold one itself.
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
  // Holds a blank, a command substitution, a semicolon and quotes. A shell anywhere on the way
  // would split or change it, and the log would no longer show it whole.
  s.ConfigPath = "/srv/a b/$(touch x);'q'.json";
  s.CertPath = "/c.pem";
  s.KeyPath = "/k.pem";
  Prepare(0, "");
  TQacElevatedSave save(theStep, nullptr, thePkexec, "/etc/vermio/my settings.json");
  save.Run(&s);
  // The whole log is compared, so an argument that is added, lost, split or out of order fails the
  // test.
  EXPECT_EQ(ReadAll(theLog), "pkexec\n[--store-and-restart]\n[--settings]\n[/etc/vermio/my settings.json]\n[--port]\n"
                             "[8443]\n[--config]\n[/srv/a b/$(touch x);'q'.json]\n[--certificate]\n[/c.pem]\n[--key]\n"
                             "[/k.pem]\n");
  // These words are meant for a shell, unlike the arguments passed above, so the two paths with
  // blanks are quoted and the plain words are not.
  EXPECT_EQ(save.RootCommandWords(nullptr), (std::vector<std::string>{"sudo", "'" + theStep + "'", "--store-and-restart",
                                                                       "--settings", "'/etc/vermio/my settings.json'",
                                                                       "--restart-only"}));
  EXPECT_FALSE(std::filesystem::exists(theDir.Path() + "/x"));

  // The scripts append to the log, so the first run has to be removed before the second is
  // compared.
  std::filesystem::remove(theLog);
  save.Run(nullptr);
  EXPECT_EQ(ReadAll(theLog), "pkexec\n[--store-and-restart]\n[--settings]\n[/etc/vermio/my settings.json]\n"
                             "[--restart-only]\n");

  struct Case {
    int exit;
    bool stored;
    const char* says;
  };
  // A failed restart is the one of these three codes that counts as stored, since the values are
  // in the file by then.
  for (const Case& c : {Case{scRefused, false, "Provided config file path"}, Case{scNotStored, false, "Provided config file path"},
                        Case{scRestartFailed, true, "Provided config file path"}}) {
    Prepare(c.exit, "Provided config file path does not seem to be valid!");
    try {
      save.Run(&s);
      // Reached when Run returns without throwing, which would hide the step's exit code from the
      // caller.
      ADD_FAILURE() << c.exit;
    } catch (const EQacElevatedSaveError& e) {
      EXPECT_EQ(e.Stored, c.stored) << c.exit;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Covers the ways in which the step is not started at all; the error must then carry the full
// command for a terminal and say that nothing was stored.
TEST_F(ElevatedSave, AMissingOrRefusedPkexecNamesTheCommandToRunAsRoot) {
  qa::TQaServiceSettings s;
  s.Port = 8080;
  s.ConfigPath = "/srv/it's here.json";
  struct Case {
    const char* name;
    std::string pkexecBody;  // empty: no pkexec at all
    const char* says;
  };
  // 126 is pkexec's exit code for a dismissed dialog, 127 the one for a missing authorisation; for
  // the latter its own error text has to come through.
  const std::vector<Case> cases = {
      {"not installed", "", "pkexec (polkit) is not installed"},
      {"dialog dismissed", "exit 126\n", "authentication was cancelled"},
      {"not authorised", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
       "Not authorized"},
  };
  for (const auto& c : cases) {
    Prepare(0, "");
    std::string pkexec = thePkexec;
    // Prepare has just written a working pkexec, so it is either passed over by a path that does
    // not exist or overwritten with the body of the case.
    if (c.pkexecBody.empty()) pkexec = theDir.Path() + "/no-pkexec-here";
    else WriteScript(thePkexec, c.pkexecBody);
    // No settings file is given here, so the expected command has no --settings.
    TQacElevatedSave save(theStep, nullptr, pkexec);
    try {
      save.Run(&s);
      ADD_FAILURE() << c.name;
    } catch (const EQacElevatedSaveError& e) {
      const std::string text = e.what();
      EXPECT_FALSE(e.Stored) << c.name;
      // The text must end in these 8 characters, as the command is shown right after it.
      EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
      // The command comes whole beside the text, word by word, to be shown and copied.
      EXPECT_EQ(text.substr(text.size() - 8), "as root:") << c.name << ": " << text;
      // Inside single quotes an apostrophe cannot be escaped, so the quote is closed, \\' added
      // and the quote opened again. An empty value is written as two quotes; left out, the next
      // option would be taken for the value.
      EXPECT_EQ(e.Command, (std::vector<std::string>{"sudo", "'" + theStep + "'", "--store-and-restart", "--port",
                                                     "8080", "--config", "'/srv/it'\\''s here.json'", "--certificate",
                                                     "''", "--key", "''"}))
          << c.name;
    }
    // The step logs the arguments it gets, so [--port] in the log would mean that it ran. The log
    // may be missing altogether, which is asked first.
    EXPECT_FALSE(std::filesystem::exists(theLog) && ReadAll(theLog).find("[--port]") != std::string::npos) << c.name;
  }
}

// A refusal says in a second line what is wrong with the value and what to do, and
// names the field it is about, so the wizard can lead the operator there.
TEST(QacRefusals, SayWhatIsWrongAndWhichFieldItIs) {
  // 0 and 70000 are read as numbers and then found out of range, while 99999999999999 is too large
  // for 32 bits and is reported as no whole number. 1 and 65535 are the ends of the range and give
  // no problem.
  const std::pair<const char*, const char*> ports[] = {
      {"", "The port is empty: give a whole number from 1 to 65535."},
      {"  ", "The port is empty: give a whole number from 1 to 65535."},
      {"0", "0 is outside the range of ports: give a whole number from 1 to 65535."},
      {"70000", "70000 is outside the range of ports: give a whole number from 1 to 65535."},
      {"80a", "\"80a\" is no whole number: give a whole number from 1 to 65535."},
      {"99999999999999", "\"99999999999999\" is no whole number: give a whole number from 1 to 65535."},
      {"1", ""},
      {"65535", ""},
  };
  for (const auto& [text, why] : ports) EXPECT_EQ(QacPortProblem(text), why) << text;

  vm::TVmTempFolder dir("qacwhy");
  const std::string file = dir.Path() + "/cert.pem";
  // The content is no certificate, and still no problem is expected: QacFileProblem judges the
  // path and not what the file holds.
  std::ofstream(file) << "x";
  const std::pair<std::string, std::string> files[] = {
      {file, ""},
      {dir.Path() + "/none.pem", "The file \"" + dir.Path() + "/none.pem\" does not exist"},
      {dir.Path(), "\"" + dir.Path() + "\" is a folder, not a file"},
      {file + "/x", "A part of the path \"" + file + "/x\" is a file, not a folder"},
      {"cert.pem", "\"cert.pem\" is no full path"},
      {file + "\n", "control character"},
  };
  for (const auto& [path, why] : files) {
    const std::string got = QacFileProblem(path);
    // An empty expectation needs a comparison of its own, because a search for an empty text
    // succeeds in any message.
    if (why.empty()) {
      EXPECT_EQ(got, "") << path;
    } else {
      EXPECT_NE(got.find(why), std::string::npos) << path << ": " << got;
    }
  }

  // The message about a certificate that keeps the service from starting speaks of both files in
  // its first line; the file named in its second line decides. A message about both files alike,
  // or about no value at all, leads to no field.
  const std::pair<std::string, TQacField> fields[] = {
      {"Invalid websocket port number given. Please fix it!\n" + QacPortProblem("0"), TQacField::fPort},
      {"Provided config file path does not seem to be valid!", TQacField::fConfig},
      {"Provided certificate file path does not seem to be valid!", TQacField::fCert},
      {"Provided private key file path does not seem to be valid!", TQacField::fKey},
      {"The service cannot read the private key file \"/etc/k.pem\": ...", TQacField::fKey},
      {"This certificate and key would keep the service from starting, so nothing was stored and the service was not "
       "restarted.\nThe certificate file \"/c\" holds no ...",
       TQacField::fCert},
      {"The config file path \"/x\" is not UTF-8 text", TQacField::fConfig},
      {"In order for SSL to work, you need to provide both certificate and key files!", TQacField::fNone},
      {"The administrator authentication was cancelled, so the settings were not saved.", TQacField::fNone},
  };
  for (const auto& [message, field] : fields) EXPECT_EQ(QacRefusalField(message), field) << message;
}
