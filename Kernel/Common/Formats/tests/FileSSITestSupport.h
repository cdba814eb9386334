// Shared pieces of the project-file tests: a run module whose stores are all in
// memory, a folder of the test's own, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "uBands.h"
#include "uDevices.h"
#include "uDmMemoryCommon.h"
#include "uFileSSI.h"
#include "uFormats.h"
#include "uJobs.h"
#include "uMaterials.h"
#include "uProjects.h"
#include "uResults.h"
#include "uSettingsBase.h"
#include "uSheets.h"
#include "uTemplates.h"
#include "uTryConfig.h"

namespace qv::ssitest {

// Keeps the loads of the project-file tests apart from one another and from any stored
// configuration. A test writes bytes to a path inside a TTempDir, and TSsiStores::Load reads that
// path into stores the object created for itself, so a new object starts with new stores. FromHex
// and ToHex let expected bytes be written and compared as text. TRunSettings takes its defaults on
// construction and leaves reading and writing the global configuration empty.
class TRunSettings : public TSettingsBase {
 public:
  TRunSettings() { InitDefaults(); }
  TRunSettings(const TRunSettings& aOther) : TSettingsBase(aOther) {}
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TRunSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { AddBuiltInTryConfigs(aTryConfigs); }
};

using TRunModule = TdmMemoryCommon;

// A folder of the test's own under the temporary folder, removed at the end.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-ssi-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer. On
    // failure it returns null and thePath stays empty.
    if (char* p = ::mkdtemp(pattern.data())) thePath = p;
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, since an
    // exception leaving a destructor would end the test program.
    std::filesystem::remove_all(thePath, ec);
  }
  std::string File(const std::string& aName) const { return (std::filesystem::path(thePath) / aName).string(); }

 private:
  std::string thePath;
};

// Fresh stores to load a project file into.
struct TSsiStores {
  std::shared_ptr<TDevicesMemory> Devices = TDevicesMemory::Create();
  std::shared_ptr<TProjectsMemory> Projects = TProjectsMemory::Create();
  std::shared_ptr<TMaterialsMemory> Materials = TMaterialsMemory::Create();
  std::shared_ptr<TBandsMemory> Bands = TBandsMemory::Create();
  std::shared_ptr<TFormatsMemory> Formats = TFormatsMemory::Create();
  std::shared_ptr<TSheetsMemory> Sheets = TSheetsMemory::Create();
  TJobs Jobs;

  int Load(const std::string& aFile, bool aKeepIds) {
    return TFileSSI::Load(aFile, *Devices, *Projects, *Materials, *Bands, *Formats, *Sheets, Jobs, aKeepIds);
  }
};

inline std::vector<uint8_t> ReadBytes(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same result as an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& aFile, const std::vector<uint8_t>& aBytes) {
  std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
}

inline std::string ToHex(const std::vector<uint8_t>& aBytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : aBytes) {
    // The high half of the byte comes first, so 0xB2 becomes "B2".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::vector<uint8_t> FromHex(const std::string& aHex) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pair, or -1 between pairs. "2A" stores 2, then pushes 2 * 16 + 10 =
  // 42. Characters that are not hex digits are skipped, so blanks may group the fields, and a last
  // digit without a partner is dropped.
  int hi = -1;
  for (char c : aHex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace qv::ssitest
