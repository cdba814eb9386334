#include "uQaOptions.h"

#include <strings.h>

#include <set>

namespace qa {

namespace {

bool SameOptionName(std::string_view aA, std::string_view aB) {
  return aA.size() == aB.size() && ::strncasecmp(aA.data(), aB.data(), aA.size()) == 0;
}

bool IsOptionParameter(std::string_view aParam) { return !aParam.empty() && aParam[0] == '-'; }

}  // namespace

std::vector<std::string> UnusedParameterWarnings(const std::vector<std::string>& aParams,
                                                 std::span<const TQaOptionSpec> aOptions, unsigned aMode,
                                                 std::string_view aModeName) {
  std::vector<std::string> warnings;
  std::set<const TQaOptionSpec*> seen;
  for (size_t i = 0; i < aParams.size(); ++i) {
    const std::string& param = aParams[i];
    if (!IsOptionParameter(param)) {
      warnings.push_back("Warning: Parameter \"" + param + "\" is not used.");
      continue;
    }
    const std::string_view rest = std::string_view(param).substr(1);
    const TQaOptionSpec* option = nullptr;
    for (const TQaOptionSpec& o : aOptions) {
      // The whole parameter, or "-name:value" for an option with a value.
      if (SameOptionName(rest, o.Name) ||
          (o.TakesValue && rest.size() > o.Name.size() && rest[o.Name.size()] == ':' &&
           SameOptionName(rest.substr(0, o.Name.size()), o.Name))) {
        option = &o;
        break;
      }
    }
    if (!option) {
      warnings.push_back("Warning: Unknown option \"" + param + "\" is not used.");
      continue;
    }
    // Its value, when it is the next parameter, belongs to it.
    if (option->TakesValue && rest.size() == option->Name.size() && i + 1 < aParams.size() &&
        !IsOptionParameter(aParams[i + 1]))
      ++i;
    const std::string name = "-" + std::string(option->Name);
    if (option->Modes == 0) {
      warnings.push_back("Warning: " + name + " is not used: no engine is running to take it.");
    } else if ((option->Modes & aMode) == 0) {
      warnings.push_back("Warning: " + name + " is not used in " + std::string(aModeName) + ".");
    } else if (!seen.insert(option).second && option->TakesValue) {
      warnings.push_back("Warning: " + name + " is given more than once: the first one counts.");
    }
  }
  return warnings;
}

}  // namespace qa
