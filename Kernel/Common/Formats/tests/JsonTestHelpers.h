// Helpers shared by the tests of the JSON formats.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "uQvInputFile.h"
#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uVmTempFolder.h"

namespace qv::test {

// Collects the warnings of the JSON readers while it lives.
class TWarningCapture {
 public:
  TWarningCapture() {
    theOld = SetJsonWarningSink([this](const std::string& aMessage) { Messages.push_back(aMessage); });
  }
  ~TWarningCapture() { SetJsonWarningSink(theOld); }
  std::vector<std::string> Messages;

 private:
  TJsonWarningSink theOld;
};

inline TJsonValuePtr Doc(const std::string& aText) { return ParseJson(aText); }

// Loads aJson into aStores from a file of a temporary folder (named aFolder); the warnings
// given, and the file's path in aPath.
inline std::vector<std::string> LoadJobFile(TQvInputStores& aStores, const std::string& aJson, std::string& aPath,
                                            const char* aFolder = "qvjob") {
  static int files = 0;
  const vm::TVmTempFolder folder(aFolder);
  aPath = folder.File("job" + std::to_string(++files) + ".json");
  {
    std::ofstream f(aPath);
    f << aJson;
  }
  TWarningCapture warnings;
  aStores.Load(aPath);
  return warnings.Messages;
}

// Whether aText holds every one of aParts.
inline bool HasAll(const std::string& aText, const std::vector<std::string>& aParts) {
  for (const std::string& part : aParts)
    if (aText.find(part) == std::string::npos) return false;
  return true;
}

}  // namespace qv::test
