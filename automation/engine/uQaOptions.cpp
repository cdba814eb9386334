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

TQaOptionMatch MatchOption(std::string_view aParam, std::span<const TQaOptionSpec> aOptions) {
  TQaOptionMatch match;
  if (!IsOptionParameter(aParam)) return match;
  const std::string_view rest = aParam.substr(1);
  for (const TQaOptionSpec& o : aOptions) {
    if (SameOptionName(rest, o.Name)) {
      match.Option = &o;
      return match;
    }
  }
  for (const TQaOptionSpec& o : aOptions) {
    if (!o.TakesValue || o.Name.empty() || rest.size() <= o.Name.size() ||
        !SameOptionName(rest.substr(0, o.Name.size()), o.Name))
      continue;
    if (!match.Option || o.Name.size() > match.Option->Name.size()) match.Option = &o;
  }
  if (match.Option) {
    std::string_view value = rest.substr(match.Option->Name.size());
    if (!value.empty() && value.front() == ':') value.remove_prefix(1);
    match.InParameter = true;
    match.Value = std::string(value);
  }
  return match;
}

int FindOption(const std::vector<std::string>& aParams, std::span<const TQaOptionSpec> aOptions,
               std::string_view aName, std::string& aValue) {
  aValue.clear();
  for (size_t i = 0; i < aParams.size(); ++i) {
    TQaOptionMatch match = MatchOption(aParams[i], aOptions);
    if (!match.Option || !SameOptionName(match.Option->Name, aName)) continue;
    if (match.InParameter) {
      aValue = std::move(match.Value);
    } else if (match.Option->TakesValue && i + 1 < aParams.size() && !IsOptionParameter(aParams[i + 1])) {
      aValue = aParams[i + 1];
    }
    return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> UnusedParameterWarnings(const std::vector<std::string>& aParams,
                                                 std::span<const TQaOptionSpec> aOptions, unsigned aMode,
                                                 std::string_view aModeName) {
  std::vector<std::string> warnings;
  std::set<const TQaOptionSpec*> seen;
  for (size_t i = 0; i < aParams.size(); ++i) {
    const std::string& param = aParams[i];
    // A lone "-" (standard input to many programs) names no option.
    if (!IsOptionParameter(param) || param == "-") {
      warnings.push_back("Warning: Parameter \"" + param + "\" is not used.");
      continue;
    }
    const TQaOptionMatch match = MatchOption(param, aOptions);
    const TQaOptionSpec* option = match.Option;
    if (!option) {
      warnings.push_back("Warning: Unknown option \"" + param + "\" is not used.");
      continue;
    }
    // Its value, when it is the next parameter, belongs to it.
    if (option->TakesValue && !match.InParameter && i + 1 < aParams.size() && !IsOptionParameter(aParams[i + 1]))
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
