#include "uQaOptions.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace qa {

namespace {

bool SameOptionName(std::string_view aA, std::string_view aB) {
  return aA.size() == aB.size() && ::strncasecmp(aA.data(), aB.data(), aA.size()) == 0;
}

// Whether aName begins aText, without regard to case.
bool BeginsWith(std::string_view aText, std::string_view aName) {
  return aText.size() >= aName.size() && SameOptionName(aText.substr(0, aName.size()), aName);
}

bool IsOptionParameter(std::string_view aParam) { return !aParam.empty() && aParam[0] == '-'; }

// Whether a text glued to a name without a colon could go on a misspelt option's name
// ("-output.json", "-injob.json", "-store-max_mb", "-origin5") or follow it after a
// separator ("-o=plan.json"): it begins with a letter, "-", "_" or "=".
bool CouldGoOnAName(std::string_view aGlued) {
  const unsigned char c = static_cast<unsigned char>(aGlued.front());
  return std::isalpha(c) != 0 || c == '-' || c == '_' || c == '=';
}

// Whether aGlued, written right after the option's name without a colon, is a value of
// it: never a text that could be the rest of a misspelt option's name.
bool IsGluedValue(const TQaOptionSpec& aOption, std::string_view aGlued) {
  if (aGlued.empty()) return false;
  switch (aOption.Kind) {
    case TQaValueKind::vkNumber:
      return std::all_of(aGlued.begin(), aGlued.end(), [](char c) { return c >= '0' && c <= '9'; });
    case TQaValueKind::vkWord:
      return std::any_of(aOption.Words.begin(), aOption.Words.end(),
                         [&](std::string_view aWord) { return SameOptionName(aWord, aGlued); });
    case TQaValueKind::vkText:
      break;
  }
  return !CouldGoOnAName(aGlued);
}

// The edits (a letter added, left out, changed, or two swapped) from aA to aB, without
// regard to case; counted up to aLimit + 1.
size_t Edits(std::string_view aA, std::string_view aB, size_t aLimit) {
  const size_t n = aA.size(), m = aB.size();
  if ((n > m ? n - m : m - n) > aLimit) return aLimit + 1;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = lower(aA[i - 1]) == lower(aB[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && lower(aA[i - 1]) == lower(aB[j - 2]) && lower(aA[i - 2]) == lower(aB[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return std::min(d[n][m], aLimit + 1);
}

// The options a parameter that gives none most likely stands for: those whose names it
// begins (it is cut short: "-stor", "-store-max-job"), else those within an edit or two
// of it ("-stroe", "-bnid"), else the longest name it begins with (the rest glued to it
// is no value of it: "-config", "-output", "-quiet"). The first three at most.
std::vector<const TQaOptionSpec*> MeantOptions(std::string_view aRest, std::span<const TQaOptionSpec> aOptions) {
  constexpr size_t kMostNamed = 3;
  std::vector<const TQaOptionSpec*> meant;
  // The name as written before a separator ("-o=plan.json", "-store:x" of a flag).
  for (const TQaOptionSpec& o : aOptions)
    if (SameOptionName(o.Name, aRest)) return {&o};
  for (const TQaOptionSpec& o : aOptions)
    if (o.Name.size() > aRest.size() && BeginsWith(o.Name, aRest)) meant.push_back(&o);
  if (meant.empty()) {
    // One edit in a short name, two in a longer one: more would name unrelated options,
    // and so would as many edits as the parameter has characters ("-x", "-1").
    const size_t limit = std::min<size_t>(aRest.size() <= 4 ? 1 : 2, aRest.empty() ? 0 : aRest.size() - 1);
    size_t best = limit + 1;
    for (const TQaOptionSpec& o : aOptions) {
      const size_t edits = Edits(aRest, o.Name, limit);
      if (limit == 0 || edits > limit || edits > best) continue;
      if (edits < best) meant.clear();
      best = edits;
      meant.push_back(&o);
    }
  }
  if (meant.empty()) {
    const TQaOptionSpec* longest = nullptr;
    for (const TQaOptionSpec& o : aOptions)
      if (!o.Name.empty() && BeginsWith(aRest, o.Name) && (!longest || o.Name.size() > longest->Name.size()))
        longest = &o;
    if (longest) meant.push_back(longest);
  }
  std::stable_sort(meant.begin(), meant.end(),
                   [](const TQaOptionSpec* aA, const TQaOptionSpec* aB) { return aA->Name.size() < aB->Name.size(); });
  if (meant.size() > kMostNamed) meant.resize(kMostNamed);
  return meant;
}

std::string Dashed(std::string_view aName) { return "-" + std::string(aName); }

// A parameter given as a name, a separator and a value ("-output=plan.json",
// "-config:c.json"): the name as written before its first "=" or ":", and the value
// after it; the whole parameter and no value without one (or with nothing before it).
struct TQaWrittenName {
  std::string_view Name;
  std::optional<std::string_view> Value;
};
TQaWrittenName SplitWrittenName(std::string_view aRest) {
  const size_t at = aRest.find_first_of("=:");
  if (at == std::string_view::npos || at == 0) return {aRest, std::nullopt};
  return {aRest.substr(0, at), aRest.substr(at + 1)};
}

}  // namespace

bool IsBlankOptionValue(std::string_view aValue) {
  return std::all_of(aValue.begin(), aValue.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

TQaOptionMatch MatchOption(std::string_view aParam, std::span<const TQaOptionSpec> aOptions) {
  TQaOptionMatch match;
  // A lone "-" (standard input to many programs) names no option.
  if (!IsOptionParameter(aParam) || aParam == "-") return match;
  const std::string_view rest = aParam.substr(1);
  for (const TQaOptionSpec& o : aOptions) {
    if (SameOptionName(rest, o.Name)) {
      match.Option = &o;
      return match;
    }
  }
  const TQaOptionSpec* longest = nullptr;
  for (const TQaOptionSpec& o : aOptions) {
    if (!o.TakesValue || o.Name.empty() || rest.size() <= o.Name.size() || !BeginsWith(rest, o.Name)) continue;
    if (!longest || o.Name.size() > longest->Name.size()) longest = &o;
  }
  // The parameter cut short is the beginning of another option's name: it is that one
  // misspelt ("-store-max-job"), not -store with "-max-job".
  const bool cutShort = std::any_of(aOptions.begin(), aOptions.end(), [&](const TQaOptionSpec& o) {
    return o.Name.size() > rest.size() && BeginsWith(o.Name, rest);
  });
  if (longest && !cutShort) {
    std::string_view value = rest.substr(longest->Name.size());
    const bool colon = value.front() == ':';
    if (colon) value.remove_prefix(1);
    if (colon || IsGluedValue(*longest, value)) {
      match.Option = longest;
      match.InParameter = true;
      match.Value = std::string(value);
      return match;
    }
  }
  match.Meant = MeantOptions(SplitWrittenName(rest).Name, aOptions);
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

TQaParameterCheck CheckParameters(const std::vector<std::string>& aParams, std::span<const TQaOptionSpec> aOptions,
                                  unsigned aMode, std::string_view aModeName) {
  TQaParameterCheck check;
  std::set<const TQaOptionSpec*> seen;
  for (size_t i = 0; i < aParams.size(); ++i) {
    const std::string& param = aParams[i];
    if (!IsOptionParameter(param) || param == "-") {
      check.Warnings.push_back("Warning: Parameter \"" + param + "\" is not used.");
      continue;
    }
    const TQaOptionMatch match = MatchOption(param, aOptions);
    const TQaOptionSpec* option = match.Option;
    if (!option) {
      std::string text = "Unknown option \"" + param + "\"!";
      if (match.Meant.empty()) {
        text += " The options are listed with -h.";
      } else {
        text += " Did you mean ";
        for (size_t k = 0; k < match.Meant.size(); ++k)
          text += (k == 0 ? "" : k + 1 == match.Meant.size() ? " or " : ", ") + Dashed(match.Meant[k]->Name);
        text += "?";
        // How to give the one option meant the value written with it: the text after a
        // separator ("-output=plan.json"), else what follows its name ("-config").
        const TQaOptionSpec* only = match.Meant.size() == 1 ? match.Meant.front() : nullptr;
        const std::string_view rest = std::string_view(param).substr(1);
        const TQaWrittenName written = SplitWrittenName(rest);
        std::optional<std::string_view> value = written.Value;
        if (!value && only && rest.size() > only->Name.size() && BeginsWith(rest, only->Name))
          value = rest.substr(only->Name.size());
        if (only && only->TakesValue && value && !value->empty()) {
          text += " (\"" + Dashed(only->Name) + ":" + std::string(*value) + "\" gives " + Dashed(only->Name) +
                  " the value \"" + std::string(*value) + "\".)";
        }
      }
      check.Errors.push_back(text);
      continue;
    }
    // Its value, when it is the next parameter, belongs to it.
    std::string value = match.Value;
    if (option->TakesValue && !match.InParameter && i + 1 < aParams.size() && !IsOptionParameter(aParams[i + 1]))
      value = aParams[++i];
    const std::string name = Dashed(option->Name);
    if (option->Modes == 0) {
      check.Warnings.push_back("Warning: " + name + " is not used: no engine is running to take it.");
    } else if ((option->Modes & aMode) == 0) {
      check.Warnings.push_back("Warning: " + name + " is not used in " + std::string(aModeName) + ".");
    } else if (!seen.insert(option).second) {
      if (option->TakesValue)
        check.Warnings.push_back("Warning: " + name + " is given more than once: the first one counts.");
    } else if (option->TakesValue && IsBlankOptionValue(value)) {
      // Only the first counts: a later one without its value changes nothing.
      check.Errors.push_back("Option " + name + " is given without its value (" + std::string(option->Value) + ")!");
    }
  }
  return check;
}

namespace {

// The values the unit options take.
constexpr std::string_view kLengthUnitWords[] = {"mm", "cm", "in"};
constexpr std::string_view kFieldUnitWords[] = {"sqmm", "sqcm", "sqm", "sqin", "sqft"};
constexpr std::string_view kAngleUnitWords[] = {"deg", "rad"};
constexpr auto kText = TQaValueKind::vkText, kNumber = TQaValueKind::vkNumber, kWord = TQaValueKind::vkWord;
constexpr unsigned kBothModes = kQaCmdLineMode | kQaServerMode;

constexpr TQaOptionSpec kEngineOptions[] = {
    {"q", false, kBothModes},
    {"h", false, kBothModes},
    {"s", false, kBothModes},
    {"c", true, kBothModes, kText, "a configuration file"},
    {"i", true, kQaCmdLineMode, kText, "a job file"},
    {"o", true, kQaCmdLineMode, kText, "a plan file"},
    // A server's plans are always in millimetres and radians.
    {"lu", true, kQaCmdLineMode, kWord, "mm, cm or in", kLengthUnitWords},
    {"fu", true, kQaCmdLineMode, kWord, "sqmm, sqcm, sqm, sqin or sqft", kFieldUnitWords},
    {"au", true, kQaCmdLineMode, kWord, "deg or rad", kAngleUnitWords},
    {"p", true, kQaServerMode, kNumber, "a port, 1 to 65535"},
    {"cert", true, kQaServerMode, kText, "a certificate file"},
    {"key", true, kQaServerMode, kText, "a key file"},
    {"store", true, kQaServerMode, kText, "a folder"},
    {"bind", true, kQaServerMode, kText, "an address"},
    {"origins", true, kQaServerMode, kText, "origins separated by commas"},
    {"max-connections", true, kQaServerMode, kNumber, "a whole number"},
    {"max-connections-per-address", true, kQaServerMode, kNumber, "a whole number"},
    {"message-memory", true, kQaServerMode, kNumber, "MiB"},
    {"queue-share", true, kQaServerMode, kNumber, "a percentage"},
    {"store-max-mb", true, kQaServerMode, kNumber, "MiB"},
    {"store-max-jobs", true, kQaServerMode, kNumber, "a whole number"},
    // Read by a running server from the command line a second start hands over.
    {"reload-ssl-cert", false, 0},
};

}  // namespace

std::span<const TQaOptionSpec> EngineProgramOptions() { return kEngineOptions; }

}  // namespace qa
