// The inputs of one fuzz corpus folder, for the ordinary tests that replay them: every
// regular file of the folder with its bytes, in name order.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vm {

struct TVmCorpusInput {
  std::filesystem::path Path;
  std::string Bytes;

  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(Bytes.data()); }
  size_t Size() const { return Bytes.size(); }
  // What the fuzz programs wrote themselves ("seed-*"), as opposed to inputs that once
  // showed a fault.
  bool IsSeed() const { return Path.filename().string().rfind("seed-", 0) == 0; }
};

std::vector<TVmCorpusInput> VmReadCorpus(const std::filesystem::path& aFolder);

}  // namespace vm
