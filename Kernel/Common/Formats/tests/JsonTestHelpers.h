// Helpers shared by the tests of the JSON formats.
#pragma once

#include <string>
#include <vector>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"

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

}  // namespace qv::test
