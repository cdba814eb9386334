#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uVmApplication.h"
#include "uVmErrorStatus.h"
#include "uVmFileFault.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

// Each test gets its own user hive file.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    theFile = theFolder.File("registry.json");
    setenv("VM_REGISTRY_HKCU", theFile.c_str(), 1);
  }
  TVmTempFolder theFolder{"vmtest"};
  std::string theFile;
};

// Creates the keys (paths below the root) of a test.
void MakeKeys(std::initializer_list<const char*> aKeys) {
  TVmRegistry reg;
  for (const char* key : aKeys) ASSERT_TRUE(reg.CreateKey(key)) << key;
}

}  // namespace

TEST_F(Registry, ValuesRoundTripAndSurviveInTheFile) {
  {
    TVmRegistry reg;
    EXPECT_FALSE(reg.OpenKey("\\Software\\Vermio", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vermio", true));
    reg.WriteString("ConfigPath", "/etc/quorvel/config.json");
    reg.WriteInteger("Port", 8443);
    reg.WriteInteger("Negative", -5);
    reg.WriteInt64("Big", int64_t{1} << 40);
    reg.WriteBool("Flag", true);
    reg.WriteFloat("Ratio", 0.25);
    reg.WriteBinaryData("Blob", {0x0A, 0xFF});
  }
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\software\\VERMIO", false));  // names ignore case
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vermio");
  EXPECT_EQ(reg.ReadString("configpath"), "/etc/quorvel/config.json");
  EXPECT_EQ(reg.ReadInteger("Port"), 8443);
  EXPECT_EQ(reg.ReadInteger("Negative"), -5);
  EXPECT_EQ(reg.ReadInt64("Big"), int64_t{1} << 40);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadFloat("Ratio"), 0.25);
  EXPECT_EQ(reg.ReadBinaryData("Blob"), (std::vector<uint8_t>{0x0A, 0xFF}));
  EXPECT_EQ(reg.GetDataType("Port"), TRegDataType::rdInteger);
  EXPECT_EQ(reg.GetValueNames().size(), 7u);
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
  // Overwriting keeps the stored name.
  reg.WriteInteger("PORT", 1);
  EXPECT_EQ(reg.GetValueNames()[1], "Port");
  EXPECT_TRUE(reg.DeleteValue("Port"));
  EXPECT_FALSE(reg.ValueExists("Port"));
}

TEST_F(Registry, DefaultReadsNeverRaise) {
  MakeKeys({"\\K"});
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\K", false));
  reg.WriteString("Text", "12");
  reg.WriteInteger("Number", 7);
  EXPECT_EQ(reg.ReadIntegerDef("Text", 99), 99);  // a text is not an integer
  EXPECT_EQ(reg.ReadIntegerDef("Absent", 99), 99);
  EXPECT_EQ(reg.ReadIntegerDef("Number", 99), 7);
  EXPECT_EQ(reg.ReadStringDef("Number", "d"), "d");
  EXPECT_EQ(reg.ReadStringDef("Text", "d"), "12");
  EXPECT_EQ(reg.ReadFloatDef("Number", 1.5), 1.5);
  EXPECT_TRUE(reg.ReadBoolDef("Absent", true));
  EXPECT_EQ(reg.ReadInt64Def("Number", 0), 7);
  // A damaged hive file reads as defaults too.
  std::ofstream(theFile) << "{ not json";
  EXPECT_EQ(reg.ReadIntegerDef("Number", 99), 99);
  EXPECT_FALSE(reg.OpenKey("\\K", false));
  EXPECT_THROW(reg.WriteInteger("Number", 1), ERegistryException);  // never overwritten blindly
}

TEST_F(Registry, ReadOnlyAccess) {
  MakeKeys({"\\K"});
  TVmRegistry reg(TVmRegAccess::KEY_READ);
  EXPECT_FALSE(reg.OpenKey("\\New", true));
  ASSERT_TRUE(reg.OpenKey("\\K", false));
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
  EXPECT_FALSE(reg.DeleteKey("\\K"));
}

TEST_F(Registry, RelativePathsKeyNamesAndTrees) {
  MakeKeys({"\\A\\B\\C", "\\A\\D"});
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"B", "D"}));
  EXPECT_TRUE(reg.KeyExists("B\\C"));
  ASSERT_TRUE(reg.OpenKey("B", false));
  EXPECT_EQ(reg.CurrentPath(), "A\\B");
  EXPECT_FALSE(reg.DeleteTree("\\A\\Nothing"));
  EXPECT_TRUE(reg.DeleteTree("\\A\\B"));
  EXPECT_FALSE(reg.KeyExists("\\A\\B\\C"));
  EXPECT_TRUE(reg.KeyExists("\\A\\D"));
}

TEST_F(Registry, DeletingAKeyTreeBelowAnOpenKey) {
  MakeKeys({"\\A\\B\\C", "\\A\\D", "\\B"});
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  reg.WriteString("kept", "yes");
  TVmErrorStatus status;
  // A leading backslash stays below the open key: "\B" is A\B, not the root's B.
  EXPECT_TRUE(TVmWin32::SHDeleteKey(reg, "\\B", &status));
  EXPECT_FALSE(status.IsError());
  EXPECT_FALSE(reg.KeyExists("\\A\\B"));
  EXPECT_TRUE(reg.KeyExists("\\B"));
  EXPECT_TRUE(reg.KeyExists("\\A\\D"));
  EXPECT_EQ(reg.ReadString("kept"), "yes");

  struct Case {
    const char* subKey;
    TVmRegAccess access;
    bool readOnlyKey;
    uint32_t error;
  };
  const Case cases[] = {
      {"B", TVmRegAccess::KEY_ALL_ACCESS, false, ENOENT},  // gone already
      {"", TVmRegAccess::KEY_ALL_ACCESS, false, EINVAL},
      {"\\", TVmRegAccess::KEY_ALL_ACCESS, false, EINVAL},
      {"D", TVmRegAccess::KEY_READ, false, EACCES},
      {"D", TVmRegAccess::KEY_ALL_ACCESS, true, EACCES},
  };
  for (const Case& c : cases) {
    TVmRegistry key(c.access);
    ASSERT_TRUE(c.readOnlyKey ? key.OpenKeyReadOnly("\\A") : key.OpenKey("\\A", false));
    TVmErrorStatus e;
    EXPECT_FALSE(TVmWin32::SHDeleteKey(key, c.subKey, &e)) << c.subKey;
    EXPECT_EQ(e.WinErrCode(), c.error) << c.subKey;
    EXPECT_TRUE(e.IsError());
  }
  EXPECT_TRUE(reg.KeyExists("\\A\\D"));

  // A damaged settings file is a failure to read, and is left as it was.
  std::ofstream(theFile, std::ios::trunc) << "{";
  TVmErrorStatus e;
  EXPECT_FALSE(TVmWin32::SHDeleteKey(reg, "D", &e));
  EXPECT_EQ(e.WinErrCode(), uint32_t(EIO));
  EXPECT_FALSE(TVmWin32::SHDeleteKey(reg, "D"));  // no status asked for
}

TEST_F(Registry, MoveKeyCopiesOrMovesTheTree) {
  MakeKeys({"\\Old\\Sub"});
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Old\\Sub", false));
  reg.WriteInteger("V", 3);
  reg.CloseKey();
  reg.MoveKey("Old", "Copy", false);
  EXPECT_TRUE(reg.KeyExists("\\Old\\Sub"));
  ASSERT_TRUE(reg.OpenKey("\\Copy\\Sub", false));
  EXPECT_EQ(reg.ReadInteger("V"), 3);
  reg.CloseKey();
  reg.MoveKey("Old", "Copy", true);  // the target exists: nothing happens
  EXPECT_TRUE(reg.KeyExists("\\Old"));
  reg.MoveKey("Old", "Moved", true);
  EXPECT_FALSE(reg.KeyExists("\\Old"));
  EXPECT_TRUE(reg.KeyExists("\\Moved\\Sub"));
  reg.MoveKey("Moved", "Moved\\Inner", true);  // never into itself
  EXPECT_TRUE(reg.KeyExists("\\Moved\\Sub"));
  EXPECT_FALSE(reg.KeyExists("\\Moved\\Inner"));
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  MakeKeys({"\\K"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      TVmRegistry reg;
      reg.OpenKey("\\K", false);
      for (int i = 0; i < 10; ++i) reg.WriteInteger("v" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  TVmRegistry reg;
  reg.OpenKey("\\K", false);
  EXPECT_EQ(reg.GetValueNames().size(), 40u);
}

TEST_F(Registry, OpenAppRootKeySearch) {
  struct Case {
    const char* what;
    std::vector<const char*> keys;  // below \Base
    const char* sub;
    const char* required;
    const char* withValue;  // a key (below \Base) that holds the required value
    bool result;
    const char* version;
    const char* current;
  };
  const Case cases[] = {
      {"older versions", {"2.9", "3.0", "3.2"}, "", "", nullptr, true, "3.0", "Base\\3.0"},
      {"own version first", {"2.9", "3.0", "3.1", "3.2"}, "", "", nullptr, true, "3.1", "Base\\3.1"},
      {"own key lacks the value", {"3.0", "3.1"}, "", "Port", "3.0", true, "3.0", "Base\\3.0"},
      {"3.01 is the own version 3.1", {"3.01", "2.9"}, "", "", nullptr, true, "2.9", "Base\\2.9"},
      {"3.01 and 3.1 are one version", {"3.01", "3.1", "3.001"}, "", "", nullptr, true, "3.1", "Base\\3.1"},
      {"names that are no versions", {"backup", "3", "beta.1", "3.x", "2.65537", "-1.0", "2.5"}, "", "", nullptr,
       true, "2.5", "Base\\2.5"},
      {"only versions with the sub key", {"3.0\\Printers", "2.9\\Printers", "3.0x"}, "Printers", "", nullptr, true,
       "3.0", "Base\\3.0\\Printers"},
      {"sub key missing everywhere", {"3.0", "2.9"}, "Printers", "", nullptr, false, "3.1", "Base"},
      {"0.0 never wins", {"0.0"}, "", "", nullptr, false, "3.1", "Base"},
      {"newer only", {"3.2", "4.0"}, "", "", nullptr, false, "3.1", "Base"},
      {"major order is numeric", {"2.9", "10.0", "9.0"}, "", "", nullptr, true, "2.9", "Base\\2.9"},
  };
  TVmApplication app;
  app.SetVersion(3, 1);
  for (const Case& c : cases) {
    std::filesystem::remove(theFile);
    MakeKeys({"\\Base"});
    for (const char* k : c.keys) MakeKeys({("\\Base\\" + std::string(k)).c_str()});
    if (c.withValue) {
      TVmRegistry w;
      w.OpenKey("\\Base\\" + std::string(c.withValue), false);
      w.WriteInteger(c.required, 1);
    }
    TVmRegistry reg;
    std::string version = "?";
    EXPECT_EQ(app.OpenAppRootKey(reg, "\\Base", c.sub, c.required, version), c.result) << c.what;
    EXPECT_EQ(version, c.version) << c.what;
    EXPECT_EQ(reg.CurrentPath(), c.current) << c.what;
  }
  // No base key at all.
  std::filesystem::remove(theFile);
  TVmRegistry reg;
  std::string version;
  EXPECT_FALSE(app.OpenAppRootKey(reg, "\\Base", version));
  EXPECT_EQ(version, "3.1");
}

// Every failure of the registry comes as its own error, with a message that says
// what went wrong; nothing is half-written.
TEST_F(Registry, FailuresAreRegistryErrors) {
  MakeKeys({"\\K"});
  struct Case {
    const char* what;
    std::function<void(TVmRegistry&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"text not UTF-8", [](TVmRegistry& r) { r.WriteString("name", "caf\xE9"); },
       "Failed to set data for 'name': the text is not UTF-8"},
      {"expandable text not UTF-8", [](TVmRegistry& r) { r.WriteExpandString("name", "\xFF"); },
       "Failed to set data for 'name': the text is not UTF-8"},
      {"value name not UTF-8", [](TVmRegistry& r) { r.WriteInteger("caf\xE9", 1); },
       "Failed to set data for 'caf\\xE9': the name is not UTF-8 text"},
      {"moved to a name not UTF-8", [](TVmRegistry& r) { r.MoveKey("\\K", "\\K\xC3", false); },
       "Failed to move key '\\K' to '\\K\\xC3': the name is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    TVmRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    try {
      c.call(reg);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
  TVmRegistry reg;
  EXPECT_FALSE(reg.CreateKey("\\K\\caf\xE9"));
  EXPECT_FALSE(reg.OpenKey("\\K\\caf\xE9", true));
  ASSERT_TRUE(reg.OpenKey("\\K", false));
  EXPECT_TRUE(reg.GetValueNames().empty());
  EXPECT_TRUE(reg.GetKeyNames().empty());
}

// A hand-edited hive of the wrong shape is reported as a whole, never read in part.
TEST_F(Registry, MalformedHiveIsReported) {
  const char* hives[] = {
      R"({"keys":{"A":{"keys":[1,2],"values":[3]}}})",
      R"({"keys":{"A":{"values":[3]}}})",
      R"({"keys":{"A":{"values":{"v":1}}}})",
      R"({"keys":{"A":7}})",
      R"({"keys":[]})",
  };
  for (const char* hive : hives) {
    std::ofstream(theFile, std::ios::trunc) << hive;
    TVmRegistry reg;
    EXPECT_FALSE(reg.OpenKey("\\A", false)) << hive;
    try {
      reg.GetKeyNames();
      ADD_FAILURE() << hive << ": no error";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find("is damaged"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(reg.GetValueNames(), ERegistryException) << hive;
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException) << hive;
    EXPECT_EQ(reg.ReadStringDef("x", "d"), "d");
    std::ifstream f(theFile);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), hive);  // left as it was
  }
}

namespace {

// Sets a hive file's modification time a minute back, as a file that was written
// well before it is read.
void Settle(const std::string& aFile) {
  std::filesystem::last_write_time(aFile, std::filesystem::last_write_time(aFile) - std::chrono::minutes(1));
}

}  // namespace

// Reading many values, or opening a deep key level by level, parses the hive once;
// a change of the file, by this process or another, is read again.
TEST_F(Registry, AHiveIsParsedOncePerChangeOfTheFile) {
  const int kValues = 3000;
  {
    std::ofstream file(theFile);
    file << R"({"keys":{"K":{"keys":{},"values":{)";
    for (int i = 0; i < kValues; ++i)
      file << (i ? "," : "") << "\"V" << i << R"(":{"type":"dword","data":)" << i << "}";
    file << "}}}}";
  }
  Settle(theFile);
  uint64_t parses = TVmRegistryHive::ParseCount();
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\K", false));
  ASSERT_EQ(reg.GetValueNames().size(), size_t(kValues));
  for (int i = 0; i < kValues; ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_TRUE(reg.ValueExists(name));
    ASSERT_EQ(reg.GetDataType(name), TRegDataType::rdInteger);
    ASSERT_EQ(reg.ReadIntegerDef(name, -1), i);
  }
  EXPECT_EQ(TVmRegistryHive::ParseCount() - parses, 1u);

  // A change by this process is seen at once.
  reg.WriteInteger("V7", 70);
  EXPECT_EQ(reg.ReadInteger("V7"), 70);
  Settle(theFile);
  parses = TVmRegistryHive::ParseCount();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(reg.ReadInteger("V7"), 70);
  EXPECT_EQ(TVmRegistryHive::ParseCount() - parses, 1u);

  // So is a file rewritten in place with the same size and modification time.
  const auto modified = std::filesystem::last_write_time(theFile);
  std::string text;
  {
    std::ifstream in(theFile);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("\"data\": 70");
  ASSERT_NE(at, std::string::npos);
  text[at + 8] = '8';
  std::ofstream(theFile, std::ios::trunc) << text;
  std::filesystem::last_write_time(theFile, modified);
  EXPECT_EQ(reg.ReadInteger("V7"), 80);

  // A key 512 levels deep, opened one level at a time.
  {
    std::ofstream file(theFile, std::ios::trunc);
    for (int i = 0; i < 512; ++i) file << R"({"keys":{")" << std::string(200, char('a' + i % 26)) << "\":";
    file << R"({"values":{"Deep":{"type":"sz","data":"bottom"}}})";
    for (int i = 0; i < 512; ++i) file << "}}";
  }
  Settle(theFile);
  parses = TVmRegistryHive::ParseCount();
  TVmRegistry walker(TVmRegAccess::KEY_READ);
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(walker.OpenKey(std::string(200, char('A' + i % 26)), false)) << i;
  EXPECT_EQ(walker.ReadString("deep"), "bottom");
  EXPECT_EQ(TVmRegistryHive::ParseCount() - parses, 1u);
}

namespace {

// A hive of aValues dword values "V<i>" = i in the key "K".
void WriteManyValues(const std::string& aFile, int aValues) {
  std::ofstream file(aFile, std::ios::trunc);
  file << R"({"keys":{"K":{"keys":{},"values":{)";
  for (int i = 0; i < aValues; ++i)
    file << (i ? "," : "") << "\"V" << i << R"(":{"type":"dword","data":)" << i << "}";
  file << "}}}}";
}

// Sets a file's times an hour ahead of this machine's clock, as a file system whose
// clock is ahead gives them.
void SetTimesAhead(const std::string& aFile) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += 3600;
  const timespec times[2] = {now, now};
  ASSERT_EQ(::utimensat(AT_FDCWD, aFile.c_str(), times, 0), 0) << std::strerror(errno);
}

}  // namespace

// A file written just before it is read, or one whose times lie ahead of this clock,
// is parsed once however many values are read.
TEST_F(Registry, AFreshHiveIsParsedOncePerChange) {
  const int kValues = 3000;
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "times ahead of the clock" : "written just before");
    WriteManyValues(theFile, kValues);
    if (ahead) SetTimesAhead(theFile);
    const uint64_t parses = TVmRegistryHive::ParseCount();
    TVmRegistry reg(TVmRegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "V" + std::to_string(i);
      ASSERT_TRUE(reg.ValueExists(name));
      ASSERT_EQ(reg.ReadIntegerDef(name, -1), i);
    }
    EXPECT_EQ(TVmRegistryHive::ParseCount() - parses, 1u);
  }
}

// A change that leaves the file's times and size as they were - written within the
// same tick of the file's clock, here through a shared mapping whose pages are dirty
// already, which sets no time - is seen by the next read, and parsed once.
TEST_F(Registry, AChangeWithinOneTickOfTheFilesClockIsSeen) {
  const int kValues = 3000;
  WriteManyValues(theFile, kValues);
  const int fd = ::open(theFile.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  const size_t size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED) << std::strerror(errno);
  struct TUnmap {
    void* Address;
    size_t Size;
    ~TUnmap() { ::munmap(Address, Size); }
  } unmap{mapped, size};
  char* text = static_cast<char*>(mapped);
  // Every page written once: later writes through the mapping change no time.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (size_t at = 0; at < size; at += page) {
    volatile char* byte = text + at;
    *byte = *byte;
  }
  // Ahead of the clock, so that only the contents can tell the reader whether the file
  // changed since its first read.
  SetTimesAhead(theFile);

  TVmRegistry reg(TVmRegAccess::KEY_READ);
  ASSERT_TRUE(reg.OpenKey("\\K", false));  // the first read
  const std::string_view all(text, size);
  const size_t at = all.find(R"("V7":{"type":"dword","data":7})");
  ASSERT_NE(at, std::string_view::npos);
  text[at + all.substr(at).find(":7}") + 1] = '8';
  uint64_t parses = TVmRegistryHive::ParseCount();
  EXPECT_EQ(reg.ReadInteger("V7"), 8);
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(reg.ReadIntegerDef("V" + std::to_string(i), -1), i == 7 ? 8 : i);
  EXPECT_EQ(TVmRegistryHive::ParseCount() - parses, 1u);
}

// The index finds what a search through the names would: the first of names that
// differ only in case; a name written twice in the file holds the later value.
TEST_F(Registry, NamesEqualButForCase) {
  std::ofstream(theFile) << R"({"keys":{"K":{"keys":{"s":{"values":{"x":{"type":"sz","data":"first"}}},)"
                            R"("S":{"values":{"x":{"type":"sz","data":"second"}}}},)"
                            R"("values":{"a":{"type":"dword","data":1},"A":{"type":"dword","data":2},)"
                            R"("b":{"type":"dword","data":3},"b":{"type":"dword","data":4}}}}})";
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\k", false));
  EXPECT_EQ(reg.ReadInteger("A"), 1);
  EXPECT_EQ(reg.ReadInteger("B"), 4);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"a", "A", "b"}));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"s", "S"}));
  ASSERT_TRUE(reg.OpenKey("S", false));
  EXPECT_EQ(reg.CurrentPath(), "K\\s");
  EXPECT_EQ(reg.ReadString("x"), "first");
}

// A change whose file could not be stored is reported as failed by every write of
// the registry, as its own failures are: the hive stays as it was.
TEST_F(Registry, ChangesThatCannotBeStoredAreFailures) {
  struct Case {
    const char* What;
    std::function<bool(TVmRegistry&)> Stored;  // whether the change was reported stored
  };
  auto throws = [](const std::function<void()>& aWrite) {
    try {
      aWrite();
      return true;
    } catch (const ERegistryException& e) {
      EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
      return false;
    }
  };
  const std::vector<Case> cases = {
      {"WriteString", [&](TVmRegistry& r) { return throws([&] { r.WriteString("Name", "new"); }); }},
      {"WriteInteger", [&](TVmRegistry& r) { return throws([&] { r.WriteInteger("Port", 2); }); }},
      {"WriteBinaryData", [&](TVmRegistry& r) { return throws([&] { r.WriteBinaryData("Blob", {1}); }); }},
      {"MoveKey",
       [&](TVmRegistry& r) { return throws([&] { r.MoveKey("\\Software\\Vermio\\Sub", "\\Moved", true); }); }},
      {"CreateKey", [](TVmRegistry& r) { return r.CreateKey("\\Software\\New"); }},
      {"OpenKey", [](TVmRegistry& r) { return r.OpenKey("\\Software\\New", true); }},
      {"DeleteValue", [](TVmRegistry& r) { return r.DeleteValue("Port"); }},
      {"DeleteKey", [](TVmRegistry& r) { return r.DeleteKey("\\Software\\Vermio\\Sub"); }},
      {"SHDeleteKey", [](TVmRegistry& r) { return TVmWin32::SHDeleteKey(r, "Sub"); }},
  };
  {
    TVmRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vermio\\Sub", true));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vermio", false));
    reg.WriteInteger("Port", 1);
  }
  auto text = [&] {
    std::ifstream f(theFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  const std::string before = text();
  for (const Case& c : cases) {
    TVmRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vermio", false));
    {
      TVmFileFault fault(TVmFileStep::fsSync, EIO);
      EXPECT_FALSE(c.Stored(reg)) << c.What;
    }
    EXPECT_EQ(text(), before) << c.What;
    EXPECT_FALSE(std::filesystem::exists(theFile + ".tmp")) << c.What;
  }
}

// Several values of a key at once: the key made when missing, the values for a new
// key only when it is new, and one replacement of the file for all of it, so a value
// that cannot be stored leaves every other unwritten too.
TEST_F(Registry, WriteValuesSetsSeveralValuesInOneChange) {
  auto text = [&] {
    std::ifstream f(theFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  TVmRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software", true));
  const std::vector<TVmRegValue> values = {TVmRegValue::String("Name", "a"), TVmRegValue::Integer("Port", 8443),
                                           {"Big", TRegDataType::rdInt64, {}, int64_t{1} << 40, {}},
                                           {"Blob", TRegDataType::rdBinary, {}, 0, {1, 2}},
                                           {"Path", TRegDataType::rdExpandString, "%HOME%", 0, {}}};
  {
    // A second write of the file would fail: the new key and all its values are one.
    TVmFileFault fault(TVmFileStep::fsWrite, EIO, 1);
    reg.WriteValues("Vermio\\New", values, {TVmRegValue::String("Mode", "service"), TVmRegValue::String("Name", "x")});
  }
  EXPECT_EQ(reg.CurrentPath(), "Software");
  TVmRegistry read(TVmRegAccess::KEY_READ);
  ASSERT_TRUE(read.OpenKey("\\Software\\Vermio\\New", false));
  EXPECT_EQ(read.GetValueNames(), (std::vector<std::string>{"Mode", "Name", "Port", "Big", "Blob", "Path"}));
  EXPECT_EQ(read.ReadString("Name"), "a");
  EXPECT_EQ(read.ReadString("Mode"), "service");
  EXPECT_EQ(read.ReadInteger("Port"), 8443);
  EXPECT_EQ(read.ReadInt64("Big"), int64_t{1} << 40);
  EXPECT_EQ(read.ReadBinaryData("Blob"), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(read.GetDataType("Path"), TRegDataType::rdExpandString);
  // The key exists now: values for a new key are left out; names keep their case.
  reg.WriteValues("\\software\\vermio\\new", {TVmRegValue::String("name", "b")}, {TVmRegValue::String("Mode", "x")});
  EXPECT_EQ(read.ReadString("Name"), "b");
  EXPECT_EQ(read.ReadString("Mode"), "service");
  EXPECT_EQ(read.GetValueNames().front(), "Mode");

  // Nothing is written when one value cannot be stored, wherever it stands.
  const std::string before = text();
  for (size_t bad = 0; bad < 3; ++bad) {
    std::vector<TVmRegValue> set = {TVmRegValue::String("A", "1"), TVmRegValue::String("B", "2"),
                                    TVmRegValue::String("C", "3")};
    set[bad].Text = "caf\xE9";
    try {
      reg.WriteValues("\\Software\\Other", set);
      ADD_FAILURE() << bad;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to set data for '" + set[bad].Name + "': the text is not UTF-8");
    }
    EXPECT_EQ(text(), before) << bad;
  }
  {
    TVmFileFault fault(TVmFileStep::fsSync, ENOSPC);
    EXPECT_THROW(reg.WriteValues("\\Software\\Other", values), ERegistryException);
  }
  EXPECT_EQ(text(), before);
  EXPECT_FALSE(std::filesystem::exists(theFile + ".tmp"));
  TVmRegistry readOnly(TVmRegAccess::KEY_READ);
  EXPECT_THROW(readOnly.WriteValues("\\Software\\Other", values), ERegistryException);
  EXPECT_EQ(text(), before);
}

// A held view: every open and read sees the hive as it was when the view was taken,
// also a key made and values stored meanwhile; writes through it are refused; once
// let go, reads see the file again.
TEST_F(Registry, AHeldViewReadsOneStoredSet) {
  TVmRegistry writer;
  ASSERT_TRUE(writer.OpenKey("\\Software\\Vermio\\1.0", true));
  writer.WriteString("SSL Certificate Path", "a.pem");
  writer.WriteString("SSL Key Path", "a.key");
  TVmRegistry reader(TVmRegAccess::KEY_READ);
  reader.HoldView();
  EXPECT_TRUE(reader.HoldsView());
  ASSERT_TRUE(reader.OpenKey("\\Software\\Vermio\\1.0", false));
  EXPECT_EQ(reader.ReadString("SSL Certificate Path"), "a.pem");
  writer.WriteValues("\\Software\\Vermio\\1.0", {TVmRegValue::String("SSL Certificate Path", "b.pem"),
                                                 TVmRegValue::String("SSL Key Path", "b.key")});
  ASSERT_TRUE(writer.CreateKey("\\Software\\Vermio\\2.0"));
  EXPECT_EQ(reader.ReadString("SSL Key Path"), "a.key");
  EXPECT_FALSE(reader.KeyExists("\\Software\\Vermio\\2.0"));
  EXPECT_FALSE(reader.OpenKey("\\Software\\Vermio\\2.0", false));
  TVmRegistry held(TVmRegAccess::KEY_ALL_ACCESS);
  held.HoldView();
  EXPECT_FALSE(held.CreateKey("\\Software\\Other"));
  EXPECT_FALSE(held.OpenKey("\\Software\\Other", true));
  EXPECT_THROW(held.WriteValues("\\Software\\Other", {TVmRegValue::String("a", "b")}), ERegistryException);
  ASSERT_TRUE(held.OpenKey("\\Software\\Vermio\\1.0", false));
  EXPECT_THROW(held.WriteString("x", "y"), ERegistryException);
  reader.ReleaseView();
  EXPECT_EQ(reader.ReadString("SSL Key Path"), "b.key");
  EXPECT_TRUE(reader.KeyExists("\\Software\\Vermio\\2.0"));
}
