// What the operator reads about a settings file that cannot be read or written, from the
// settings layer's own failures on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "uQaServiceSettings.h"
#include "uQacSettingsFile.h"
#include "uVmCodePage.h"
#include "uVmFileFault.h"
#include "uVmRegistryHive.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

// No term of the registry layer, nor of the file's layout, nor a byte of the file raw.
void ExpectOperatorWords(const std::string& aText) {
  for (const char* term : {"Registry file", "registry file", "\"values\"", "\"keys\"", "root key", "Failed to write key",
                           "last read", "syntax error while parsing"})
    EXPECT_EQ(aText.find(term), std::string::npos) << term << " in: " << aText;
  EXPECT_TRUE(vm::TVmCodePage::IsValidUtf8(aText)) << aText;
  // With a signed char, the bytes of a letter outside ASCII would be negative and fail c >= 0x20.
  // A tab (9) fails too, a line break (10) passes.
  for (unsigned char c : aText) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c) << " in: " << aText;
}

// The settings layer's text for reading aFile.
std::string ReadError(const std::string& aFile) {
  // The variable names the file read for the machine root. It is removed on both ways out, because
  // the catch lets the function run on to unsetenv; a load that throws nothing returns an empty
  // text.
  setenv("VM_REGISTRY_HKLM", aFile.c_str(), 1);
  std::string error;
  try {
    qa::TQaServiceSettings s;
    std::vector<std::string> warnings;
    qa::LoadServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, warnings);
  } catch (const std::exception& e) {
    error = e.what();
  }
  unsetenv("VM_REGISTRY_HKLM");
  return error;
}

}  // namespace

// Goes the whole way for each case: make the file, let the settings layer fail on it, turn its
// error into the operator's message, then check the reason in the first line and the advice after
// it.
TEST(QacSettingsFile, ADamagedOrUnreadableFileIsNamedWithItsReasonAndWhatToDo) {
  vm::TVmTempFolder dir("qacfile");
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    std::string Reason;  // how the first line goes on after "cannot be read: "
    const char* Advice;
  };
  // The returned function keeps its own copy of the text, so it can run after this call has ended.
  // The stream closes at the end of the statement, so the file is complete when it is read.
  const auto text = [](std::string aText) {
    return [aText](const std::string& aFile) { std::ofstream(aFile, std::ios::binary) << aText; };
  };
  std::vector<TCase> cases = {
      {"empty", text(""), "it is empty.", "Restore the file from a backup"},
      {"cut short", text("{\n  \"keys\": {\n    \"SOFTWARE\": {"),
       "it is no JSON text; the first error is at line 3, column 18: the text ends too early", "move it aside and run"},
      {"random bytes", text(std::string("\x01\xfe\x80zq", 5)),
       "it is no JSON text; the first error is at line 1, column 1: ", "Restore the file from a backup"},
      {"bytes that are no UTF-8 in a text", text("{\"keys\": {\"a\xff\": {}}}"),
       "it is no JSON text; the first error is at line 1, column ", "Restore the file from a backup"},
      {"a list", text("[1, 2]"), "its top level is a JSON array, not the object every settings file is.",
       "Restore the file from a backup"},
      {"another layout", text("{\"values\": 5}"), "it holds JSON, but not laid out as a settings file of this system.",
       "Restore the file from a backup"},
      {"a key of another layout", text("{\"keys\": {\"SOFTWARE\": 7}}"),
       "it holds JSON, but not laid out as a settings file of this system.", "Restore the file from a backup"},
      {"a folder", [](const std::string& aFile) { ::mkdir(aFile.c_str(), 0755); },
       "it is no ordinary file (a folder, or a device).", "Move what is there aside"},
  };
  // Root can open a file whatever its mode, so under root this case would find nothing to report.
  if (geteuid() != 0)
    cases.push_back({"unreadable",
                     [](const std::string& aFile) {
                       // The content alone would load, which leaves the mode as the one cause of
                       // the failure.
                       std::ofstream(aFile) << "{}";
                       ::chmod(aFile.c_str(), 0);
                     },
                     "you (user ", "chmod 0644"});
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A number per case keeps the paths apart: a folder left by one case would stand in the way of
    // the next file.
    const std::string file = dir.Path() + "/machine" + std::to_string(n++) + ".json";
    c.Make(file);
    const std::string error = ReadError(file);
    ASSERT_FALSE(error.empty());
    const std::string message = QacSettingsReadMessage(error, file);
    const std::string first = message.substr(0, message.find('\n'));
    // rfind with position 0 looks at the start of the text alone: 0 means that the message begins
    // this way, npos that it does not.
    EXPECT_EQ(first.rfind("The settings file " + file + " cannot be read: " + c.Reason, 0), 0u) << message;
    ExpectOperatorWords(message);
    // Has to end the test here: without a line break, npos + 1 wraps to 0 and the whole message
    // would pass for its second line.
    ASSERT_NE(message.find('\n'), std::string::npos) << message;
    const std::string second = message.substr(message.find('\n') + 1);
    EXPECT_EQ(second.rfind("The wizard goes on without these settings", 0), 0u) << message;
    EXPECT_NE(second.find(c.Advice), std::string::npos) << message;
    // The installer as it can be run on this machine: its full path, not one only the
    // source folder knows.
    if (second.find("install-service.sh") != std::string::npos) {
      EXPECT_NE(second.find(QacInstallerCommand()), std::string::npos) << message;
    }
  }
  EXPECT_EQ(QacInstallerCommand().rfind("sudo /", 0), 0u) << QacInstallerCommand();
}

// Makes the store fail at the sync with one errno after the other, then on a file that holds no
// settings object; the message has to name the file, the cause and what to do.
TEST(QacSettingsFile, AFailedWriteSaysWhatFailedAndWhatToDo) {
  vm::TVmTempFolder dir("qacfile");
  const std::string file = dir.Path() + "/machine.json";
  setenv("VM_REGISTRY_HKLM", file.c_str(), 1);
  qa::TQaServiceSettings s;
  s.Mode = qa::omService;
  struct TCase {
    int Errno;
    const char* Reason;
    const char* Advice;
  };
  const TCase cases[] = {
      {EPERM, "Operation not permitted", "chattr -i " },
      {ENOSPC, "No space left on device", "Free some room"},
      {EROFS, "Read-only file system", "mounted read-only"},
      {EIO, "Input/output error", "dmesg"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    std::string error;
    {
      // The fault is confined to this block, so that nothing after it meets the failure.
      vm::TVmFileFault fault(vm::TVmFileStep::fsSync, c.Errno);
      ASSERT_FALSE(qa::StoreServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, error));
    }
    const std::string message = QacSettingsWriteMessage(error, file);
    EXPECT_EQ(message.rfind("The settings were not stored: the settings file " + file + " cannot be written (" +
                                c.Reason + ").\n",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(c.Advice), std::string::npos) << message;
    ExpectOperatorWords(message);
  }
  // A damaged file is not written over, and says so.
  std::ofstream(file) << "[]";
  std::string error;
  ASSERT_FALSE(qa::StoreServiceSettings(vm::TVmRootKey::HKEY_LOCAL_MACHINE, s, error));
  const std::string damaged = QacSettingsWriteMessage(error, file);
  EXPECT_EQ(damaged.rfind("The settings were not stored: the settings file " + file + " cannot be read (its top level "
                          "is a JSON array",
                          0),
            0u)
      << damaged;
  EXPECT_NE(damaged.find("so it is not written over"), std::string::npos) << damaged;
  ExpectOperatorWords(damaged);
  unsetenv("VM_REGISTRY_HKLM");
  // What is about no file stays as it is.
  EXPECT_EQ(QacSettingsWriteMessage("Invalid server port number 0.", file), "Invalid server port number 0.");
}
