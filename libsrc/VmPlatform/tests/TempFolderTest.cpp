#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
