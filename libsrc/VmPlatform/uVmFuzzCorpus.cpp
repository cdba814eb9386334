/*
 * Lists the regular files of a folder, sorts them by path and only then loads their bytes, so the
 * replay order does not depend on the order in which the directory is read.
 */
#include "uVmFuzzCorpus.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vm {

// Subfolders are not entered; a folder that cannot be opened throws filesystem_error.
std::vector<TVmCorpusInput> VmReadCorpus(const std::filesystem::path& aFolder) {
  std::vector<TVmCorpusInput> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder))
    if (entry.is_regular_file()) inputs.push_back({entry.path(), {}});
  std::sort(inputs.begin(), inputs.end(),
            [](const TVmCorpusInput& a, const TVmCorpusInput& b) { return a.Path < b.Path; });
  for (TVmCorpusInput& input : inputs) {
    std::ifstream file(input.Path, std::ios::binary);
    input.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return inputs;
}

}  // namespace vm
