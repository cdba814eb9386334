/*
 * Builds the child's list in two passes: first the inherited entries that are neither set nor
 * unset, then the entries to set.
 */
#include "uVmChildEnvironment.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <string_view>

namespace vm {

namespace {

// An entry without '=' is all name, since substr takes npos as the rest.
std::string_view NameOf(std::string_view aEntry) { return aEntry.substr(0, aEntry.find('=')); }

}  // namespace

std::vector<std::string> VmChildEnvironment(const std::vector<std::string>& aSet, const std::vector<std::string>& aUnset) {
  auto taken = [&](std::string_view aName) {
    return std::any_of(aSet.begin(), aSet.end(), [&](const std::string& aEntry) { return NameOf(aEntry) == aName; }) ||
           std::find(aUnset.begin(), aUnset.end(), aName) != aUnset.end();
  };
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!taken(NameOf(*entry))) env.emplace_back(*entry);
  for (size_t i = 0; i < aSet.size(); ++i) {
    const std::string_view name = NameOf(aSet[i]);
    // With A=1, B=2, A=3 the first A is skipped, which leaves B=2, A=3.
    const bool setLater = std::any_of(aSet.begin() + static_cast<std::ptrdiff_t>(i) + 1, aSet.end(),
                                      [&](const std::string& aEntry) { return NameOf(aEntry) == name; });
    // A name in both lists is left out: aUnset wins.
    if (!setLater && std::find(aUnset.begin(), aUnset.end(), name) == aUnset.end()) env.push_back(aSet[i]);
  }
  return env;
}

}  // namespace vm
