#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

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
