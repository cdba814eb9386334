#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uVmFileFault.h"
#include "uVmRegistryHive.h"
#include "uVmTempFolder.h"

using namespace vm;

TEST(RegistryHive, FilesOfTheHives) {
  TVmTempFolder folder("vmtest");
  setenv("VM_REGISTRY_HKLM", folder.File("machine.json").c_str(), 1);
  EXPECT_EQ(TVmRegistryHive::FileNameOf(TVmRootKey::HKEY_LOCAL_MACHINE), folder.File("machine.json"));
  unsetenv("VM_REGISTRY_HKLM");
  EXPECT_EQ(TVmRegistryHive::FileNameOf(TVmRootKey::HKEY_LOCAL_MACHINE), "/etc/vermio/registry.json");
  unsetenv("VM_REGISTRY_HKCU");
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(TVmRegistryHive::FileNameOf(TVmRootKey::HKEY_CURRENT_USER), "/home/u/.cfg/vermio/registry.json");
}

TEST(RegistryHive, ChangesAreWholeAndDamageIsNeverOverwritten) {
  TVmTempFolder folder("vmtest");
  std::string dir = folder.Path() + "/";
  TVmRegistryHive hive(dir + "sub/registry.json");
  EXPECT_TRUE(hive.Load()["keys"].empty());  // a missing file is an empty hive
  hive.Change([](TVmRegistryHive::TJson& h) {
    TVmRegistryHive::FindKey(h, {"Software", "Vermio"}, true);
    return true;
  });
  auto loaded = hive.Load();
  EXPECT_NE(TVmRegistryHive::FindKey(static_cast<const TVmRegistryHive::TJson&>(loaded), {"SOFTWARE", "vermio"}),
            nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir + "sub/registry.json.tmp"));

  std::ofstream(dir + "sub/registry.json") << "[1, 2";
  EXPECT_THROW(hive.Load(), EVmHiveError);
  bool called = false;
  EXPECT_THROW(hive.Change([&](TVmRegistryHive::TJson&) { return called = true; }), EVmHiveError);
  EXPECT_FALSE(called);
  std::ifstream f(dir + "sub/registry.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), "[1, 2");
}

// A file that exists but yields nothing is damage, never "no settings": an empty or
// blank file, a folder in its place, a file the program may not read.
TEST(RegistryHive, FilesThatHoldNothingAreDamaged) {
  TVmTempFolder folder("vmtest");
  TVmRegistryHive hive(folder.File("registry.json"));
  for (const char* text : {"", " ", "\n", " \t\r\n \n"}) {
    std::ofstream(hive.FileName(), std::ios::trunc) << text;
    EXPECT_THROW(hive.Load(), EVmHiveError) << '"' << text << '"';
    EXPECT_THROW(hive.Change([](TVmRegistryHive::TJson&) { return true; }), EVmHiveError);
    std::ifstream f(hive.FileName());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), text);  // never overwritten
  }
  std::filesystem::remove(hive.FileName());
  std::filesystem::create_directory(hive.FileName());
  EXPECT_THROW(hive.Load(), EVmHiveError);
  std::filesystem::remove(hive.FileName());
  std::ofstream(hive.FileName()) << "{}";
  EXPECT_NO_THROW(hive.Load());
  if (::geteuid() != 0) {
    std::filesystem::permissions(hive.FileName(), std::filesystem::perms::none);
    EXPECT_THROW(hive.Load(), EVmHiveError);
  }
}

// Trees deeper than a hive holds are damage (reading them must not recurse without
// bound), and no change makes one.
TEST(RegistryHive, DepthIsBounded) {
  TVmTempFolder folder("vmtest");
  TVmRegistryHive hive(folder.File("registry.json"));
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "{\"keys\":{\"k\":";
  std::ofstream(hive.FileName()) << deep;
  EXPECT_THROW(hive.Load(), EVmHiveError);
  std::ofstream(hive.FileName(), std::ios::trunc)
      << "{\"values\":{\"v\":{\"data\":" << std::string(100000, '[') << "}}}";
  EXPECT_THROW(hive.Load(), EVmHiveError);

  std::ofstream(hive.FileName(), std::ios::trunc) << "{}";
  TVmRegistryHive::TJson root = hive.Load();
  EXPECT_NE(TVmRegistryHive::FindKey(root, std::vector<std::string>(512, "k"), true), nullptr);
  EXPECT_EQ(TVmRegistryHive::FindKey(root, std::vector<std::string>(513, "k"), true), nullptr);
  // 512 levels still read back.
  hive.Change([](TVmRegistryHive::TJson& h) {
    return TVmRegistryHive::FindKey(h, std::vector<std::string>(512, "k"), true) != nullptr;
  });
  EXPECT_NE(TVmRegistryHive::FindKey(hive.Load(), std::vector<std::string>(512, "K")), nullptr);
}

namespace {

std::string HiveFileText(const std::string& aFile) {
  std::ifstream f(aFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The names in a folder besides the hive and its lock file.
std::vector<std::string> HiveFolderLeftovers(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder)) {
    const std::string name = entry.path().filename().string();
    if (name != "registry.json" && name != "registry.json.lock") names.push_back(name);
  }
  return names;
}

bool AddHiveKey(TVmRegistryHive::TJson& aRoot, const std::string& aName) {
  return TVmRegistryHive::FindKey(aRoot, {"Software", aName}, true) != nullptr;
}

struct THiveFaultCase {
  const char* Name;
  TVmFileStep Step;
  int Errno;
};

void PrintTo(const THiveFaultCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class RegistryHiveFault : public ::testing::TestWithParam<THiveFaultCase> {};

}  // namespace

// A change is stored only when every step of the write says so: a write, sync or
// close that fails is an error, the hive stays as it was and no temporary file stays.
TEST_P(RegistryHiveFault, AFailedStepIsAFailedChange) {
  const THiveFaultCase& c = GetParam();
  TVmTempFolder folder("vmtest");
  TVmRegistryHive hive(folder.File("registry.json"));
  hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "Old"); });
  const std::string before = HiveFileText(hive.FileName());
  {
    TVmFileFault fault(c.Step, c.Errno);
    try {
      hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "New"); });
      ADD_FAILURE() << "the change was reported stored";
    } catch (const EVmHiveError& e) {
      EXPECT_NE(std::string(e.what()).find(std::strerror(c.Errno)), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(HiveFileText(hive.FileName()), before);
  EXPECT_EQ(HiveFolderLeftovers(folder.Path()), std::vector<std::string>{});
  const TVmRegistryHive::TJson root = hive.Load();
  EXPECT_NE(TVmRegistryHive::FindKey(root, {"Software", "Old"}), nullptr);
  EXPECT_EQ(TVmRegistryHive::FindKey(root, {"Software", "New"}), nullptr);
  // With the disk well again the same change is stored.
  hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "New"); });
  EXPECT_NE(TVmRegistryHive::FindKey(hive.Load(), {"Software", "New"}), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, RegistryHiveFault,
                         ::testing::Values(THiveFaultCase{"WriteNoSpace", TVmFileStep::fsWrite, ENOSPC},
                                           THiveFaultCase{"WriteIo", TVmFileStep::fsWrite, EIO},
                                           THiveFaultCase{"SyncIo", TVmFileStep::fsSync, EIO},
                                           THiveFaultCase{"SyncNoSpace", TVmFileStep::fsSync, ENOSPC},
                                           THiveFaultCase{"CloseIo", TVmFileStep::fsClose, EIO},
                                           THiveFaultCase{"CloseQuota", TVmFileStep::fsClose, EDQUOT}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A real sync that fails: a named pipe where the temporary file goes takes the text,
// but cannot be synced. It must never be renamed over the hive.
TEST(RegistryHive, ATemporaryFileThatCannotBeSyncedNeverReplacesTheHive) {
  TVmTempFolder folder("vmtest");
  TVmRegistryHive hive(folder.File("registry.json"));
  hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "Old"); });
  const std::string before = HiveFileText(hive.FileName());
  const std::string temp = hive.FileName() + ".tmp";
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0) << std::strerror(errno);
  // A reader, so that the writer's open does not wait for one.
  const int reader = ::open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  EXPECT_THROW(hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "New"); }), EVmHiveError);
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::stat(hive.FileName().c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));  // a pipe there could not be read without a writer
  EXPECT_EQ(HiveFileText(hive.FileName()), before);
  EXPECT_EQ(HiveFolderLeftovers(folder.Path()), std::vector<std::string>{});
}

// A change keeps the file the operator's: its mode, owner and group stay, whatever
// the umask of the writer; a hive file that is a symbolic link stays a link, and the
// file it leads to is what changes.
TEST(RegistryHive, AChangeKeepsTheFilesModeOwnerAndLink) {
  TVmTempFolder folder("vmtest");
  const mode_t oldMask = ::umask(077);
  struct TUmaskBack {
    mode_t Mask;
    ~TUmaskBack() { ::umask(Mask); }
  } back{oldMask};
  auto statOf = [](const std::string& aFile, bool aFollow = true) {
    struct stat st {};
    EXPECT_EQ(aFollow ? ::stat(aFile.c_str(), &st) : ::lstat(aFile.c_str(), &st), 0) << aFile;
    return st;
  };
  // A new hive is readable by all, whatever the umask.
  TVmRegistryHive hive(folder.File("registry.json"));
  hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "First"); });
  EXPECT_EQ(statOf(hive.FileName()).st_mode & 07777, 0644u);
  // An operator's mode, owner and group (another user's only when this runs as root).
  ASSERT_EQ(::chmod(hive.FileName().c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(hive.FileName().c_str(), 1, 2), 0) << std::strerror(errno);
  }
  const struct stat before = statOf(hive.FileName());
  hive.Change([](TVmRegistryHive::TJson& h) { return AddHiveKey(h, "Second"); });
  const struct stat after = statOf(hive.FileName());
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (root) {
    EXPECT_EQ(after.st_uid, 1u);
  }

  // Links, absolute and relative, one to a file still to be made, and a chain.
  ::mkdir(folder.File("real").c_str(), 0755);
  struct TLinkCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Links;  // link, what it holds
    std::string Target;
  };
  const std::vector<TLinkCase> cases = {
      {"absolute", {{"abs.json", folder.File("real/abs-target.json")}}, folder.File("real/abs-target.json")},
      {"relative", {{"rel.json", "real/rel-target.json"}}, folder.File("real/rel-target.json")},
      {"chain", {{"chain.json", "chain2.json"}, {"chain2.json", "real/chain-target.json"}},
       folder.File("real/chain-target.json")},
  };
  for (const TLinkCase& c : cases) {
    for (const auto& [link, to] : c.Links) ASSERT_EQ(::symlink(to.c_str(), folder.File(link).c_str()), 0) << c.What;
    TVmRegistryHive linked(folder.File(c.Links.front().first));
    // First to a file that is not there yet, then over it.
    for (const char* key : {"One", "Two"}) {
      linked.Change([&](TVmRegistryHive::TJson& h) { return AddHiveKey(h, key); });
      for (const auto& [link, to] : c.Links)
        EXPECT_TRUE(S_ISLNK(statOf(folder.File(link), false).st_mode)) << c.What << " " << link;
      EXPECT_TRUE(S_ISREG(statOf(c.Target, false).st_mode)) << c.What;
      EXPECT_NE(TVmRegistryHive::FindKey(TVmRegistryHive(c.Target).Load(), {"Software", key}), nullptr) << c.What;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File(c.Links.front().first) + ".tmp")) << c.What;
    EXPECT_FALSE(std::filesystem::exists(c.Target + ".tmp")) << c.What;
  }
}
