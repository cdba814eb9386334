// The fuzz corpus of this folder in the ordinary tests: every input that once showed a
// fault, and the seeds of the fuzz runs, goes through the same checks as in the fuzz
// programs (a broken promise aborts the test program).
#include <gtest/gtest.h>

#include <filesystem>

#include "FuzzTargets.h"
#include "uVmFuzzCorpus.h"

namespace {

template <typename Target>
void QaEngineRunCorpus(const char* aFolder, Target aTarget) {
  const auto inputs = vm::VmReadCorpus(std::filesystem::path(VM_FUZZ_CORPUS_DIR) / aFolder);
  EXPECT_FALSE(inputs.empty());
  for (const auto& input : inputs) EXPECT_NO_THROW(aTarget(input.Data(), input.Size())) << input.Path.filename();
}

TEST(QaFuzzCorpus, JobFolders) { QaEngineRunCorpus("job_folders", qa::fuzz::JobFoldersOne); }
TEST(QaFuzzCorpus, CommandLine) { QaEngineRunCorpus("command_line", qa::fuzz::CommandLineOne); }
TEST(QaFuzzCorpus, Options) { QaEngineRunCorpus("options", qa::fuzz::OptionsOne); }

}  // namespace
