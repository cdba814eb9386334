// The fuzz corpus in the ordinary tests: every input that once showed a fault (and
// the seeds of the fuzz runs) goes through the same checks as in the fuzz programs,
// under the sanitizers in the sanitizer build. A check that fails aborts the test
// program; an exception that is not the system's own fails the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "FuzzTargets.h"
#include "uVmFuzzCorpus.h"

namespace {

std::vector<vm::TVmCorpusInput> CorpusFiles(const char* aFolder) {
  return vm::VmReadCorpus(std::filesystem::path(QV_FUZZ_CORPUS_DIR) / aFolder);
}

TEST(FuzzCorpus, JsonDocument) {
  const auto files = CorpusFiles("document");
  EXPECT_FALSE(files.empty());
  for (const auto& input : files) {
    EXPECT_NO_THROW(qv::fuzz::JsonDocumentOne(input.Data(), input.Size()))
        << input.Path.filename();
  }
}

TEST(FuzzCorpus, Loaders) {
  const auto files = CorpusFiles("loaders");
  EXPECT_FALSE(files.empty());
  for (const auto& input : files) {
    EXPECT_NO_THROW(qv::fuzz::LoadersOne(input.Data(), input.Size()))
        << input.Path.filename();
  }
}

// The binary targets. The seeds ("seed-*", what the program writes) must load, or
// the fuzz runs would start from nothing.
TEST(FuzzCorpus, ProjectFile) {
  const auto files = CorpusFiles("project");
  EXPECT_FALSE(files.empty());
  for (const auto& input : files) {
    int result = -1;
    EXPECT_NO_THROW(result = qv::fuzz::ProjectFileOne(input.Data(), input.Size()))
        << input.Path.filename();
    if (input.IsSeed()) {
      EXPECT_EQ(result, 0) << input.Path.filename();
    }
  }
}

TEST(FuzzCorpus, Records) {
  const auto files = CorpusFiles("records");
  EXPECT_FALSE(files.empty());
  for (const auto& input : files) {
    bool loaded = false;
    EXPECT_NO_THROW(loaded = qv::fuzz::RecordsOne(input.Data(), input.Size()))
        << input.Path.filename();
    if (input.IsSeed()) {
      EXPECT_TRUE(loaded) << input.Path.filename();
    }
  }
}

}  // namespace
