#include "uVmExceptions.h"

#include <cstring>

namespace vm {

namespace {
// Returns a pointer into aPath, the whole of it when there is no slash.
const char* BaseName(const char* aPath) {
  const char* slash = std::strrchr(aPath, '/');
  return slash ? slash + 1 : aPath;
}
}  // namespace

EAssertionFailed::EAssertionFailed(const std::string& aMessage, const char* aFile, int aLine)
    : Exception(aMessage + " (" + BaseName(aFile) + ", line " + std::to_string(aLine) + ")") {}

void RaiseAssertion(const char* aMessage, const char* aFile, int aLine) {
  throw EAssertionFailed(aMessage, aFile, aLine);
}

}  // namespace vm
