// The fuzz corpus in the ordinary tests: every input that once showed a fault (and
// the seeds of the fuzz runs) goes through the same checks as in the fuzz programs,
// under the sanitizers in the sanitizer build. A check that fails aborts the test
// program; an exception that is not the system's own fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace {

std::vector<std::filesystem::path> CorpusFiles(const char* aFolder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QV_FUZZ_CORPUS_DIR) / aFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const std::filesystem::path& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(FuzzCorpus, JsonDocument) {
  const auto files = CorpusFiles("document");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string data = Bytes(path);
    EXPECT_NO_THROW(qv::fuzz::JsonDocumentOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        << path.filename();
  }
}

TEST(FuzzCorpus, Loaders) {
  const auto files = CorpusFiles("loaders");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string data = Bytes(path);
    EXPECT_NO_THROW(qv::fuzz::LoadersOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        << path.filename();
  }
}

// The binary targets. The seeds ("seed-*", what the program writes) must load, or
// the fuzz runs would start from nothing.
TEST(FuzzCorpus, ProjectFile) {
  const auto files = CorpusFiles("project");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string data = Bytes(path);
    int result = -1;
    EXPECT_NO_THROW(result = qv::fuzz::ProjectFileOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        << path.filename();
    if (path.filename().string().rfind("seed-", 0) == 0) {
      EXPECT_EQ(result, 0) << path.filename();
    }
  }
}

TEST(FuzzCorpus, Records) {
  const auto files = CorpusFiles("records");
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    const std::string data = Bytes(path);
    bool loaded = false;
    EXPECT_NO_THROW(loaded = qv::fuzz::RecordsOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        << path.filename();
    if (path.filename().string().rfind("seed-", 0) == 0) {
      EXPECT_TRUE(loaded) << path.filename();
    }
  }
}

}  // namespace
