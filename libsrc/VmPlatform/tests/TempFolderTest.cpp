#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "uVmChildEnvironment.h"
#include "uVmTempFolder.h"

using namespace vm;

TEST(TempFolder, OwnFolderRemovedWithItsContent) {
  std::string path;
  {
    TVmTempFolder a("vmtest"), b("vmtest");
    path = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(std::filesystem::is_directory(a.Path()));
    EXPECT_EQ(std::filesystem::path(a.Path()).filename().string().rfind("vmtest.", 0), 0u);
    std::filesystem::create_directories(a.File("x/y"));
    std::ofstream(a.File("x/y/z.txt")) << "z";
    EXPECT_EQ(a.File("x"), a.Path() + "/x");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A variable a test sets for its child replaces the one the test's caller set: the child
// finds only the test's value, whichever entry its lookup takes.
TEST(ChildEnvironment, WhatIsSetReplacesWhatIsInherited) {
  ::setenv("VM_CHILD_ENV_TEST_A", "inherited", 1);
  ::setenv("VM_CHILD_ENV_TEST_B", "gone", 1);
  ::setenv("VM_CHILD_ENV_TEST_D", "kept", 1);
  const std::vector<std::string> env =
      VmChildEnvironment({"VM_CHILD_ENV_TEST_A=set", "VM_CHILD_ENV_TEST_C=first", "VM_CHILD_ENV_TEST_C=last"},
                         {"VM_CHILD_ENV_TEST_B"});
  ::unsetenv("VM_CHILD_ENV_TEST_A");
  ::unsetenv("VM_CHILD_ENV_TEST_B");
  ::unsetenv("VM_CHILD_ENV_TEST_D");
  std::vector<std::string> ours;
  for (const std::string& entry : env)
    if (entry.rfind("VM_CHILD_ENV_TEST_", 0) == 0) ours.push_back(entry);
  // The rest is inherited, before what is set.
  EXPECT_EQ(ours, (std::vector<std::string>{"VM_CHILD_ENV_TEST_D=kept", "VM_CHILD_ENV_TEST_A=set",
                                            "VM_CHILD_ENV_TEST_C=last"}));
}
