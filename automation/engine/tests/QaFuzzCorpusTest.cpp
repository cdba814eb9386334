// The fuzz corpus of this folder in the ordinary tests: every input that once showed a
// fault, and the seeds of the fuzz runs, goes through the same checks as in the fuzz
// programs (a broken promise aborts the test program).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace {

template <typename Target>
void QaEngineRunCorpus(const char* aFolder, Target aTarget) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VM_FUZZ_CORPUS_DIR) / aFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty());
  for (const auto& path : files) {
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NO_THROW(aTarget(reinterpret_cast<const uint8_t*>(data.data()), data.size())) << path.filename();
  }
}

TEST(QaFuzzCorpus, JobFolders) { QaEngineRunCorpus("job_folders", qa::fuzz::JobFoldersOne); }
TEST(QaFuzzCorpus, CommandLine) { QaEngineRunCorpus("command_line", qa::fuzz::CommandLineOne); }

}  // namespace
