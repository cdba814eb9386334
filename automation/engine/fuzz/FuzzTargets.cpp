/*
 * Three fuzz targets, each turning raw bytes into input for the program's own parsers and checking
 * the answers. The checks compare with a second reading worked out here, or with a round trip that
 * must give back what went in. A mismatch ends in QaFuzzBroken, which does not return, so later
 * checks may build on earlier ones. The targets touch shared state, a temporary folder kept for
 * the process and the process's command line, so they are meant to run one input at a time.
 */
#include "FuzzTargets.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "uQaControlAPI.h"
#include "uQaOptions.h"
#include "uQaServer.h"
#include "uVmCommandLine.h"
#include "uVmTempFolder.h"

namespace qa::fuzz {

namespace {

// It aborts rather than returning an error, because a fuzzer takes the abort as a crash and can
// keep the input that led to it.
[[noreturn]] void QaFuzzBroken(const std::string& aWhat) {
  std::fprintf(stderr, "fuzz: %s\n", aWhat.c_str());
  std::abort();
}

// The number a job folder's name stands for, worked out another way.
std::optional<uint64_t> QaFuzzFolderNumber(std::string_view aName) {
  // Digits only: a sign, a space or an empty name gives no number.
  if (aName.empty() || aName.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Drops leading zeros but leaves at least one digit: "007" becomes "7". For "000" the search
  // finds nothing, and the minimum with size - 1 leaves "0".
  aName.remove_prefix(std::min(aName.find_first_not_of('0'), aName.size() - 1));
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(aName.data(), aName.data() + aName.size(), value);
  // A number past 64 bits is no id: 18446744073709551615 is still read, one more is out of range.
  if (error != std::errc() || end != aName.data() + aName.size()) return std::nullopt;
  return value;
}

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly.
bool QaFuzzSameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Builds a small store from the input's lines and works out alongside what a scan has to report,
// then scans once and compares. The expected values grow only for entries that really came into
// being.
void JobFoldersOne(const uint8_t* aData, std::size_t aSize) {
  namespace fs = std::filesystem;
  static vm::TVmTempFolder folder("qafuzz");
  const fs::path store = fs::path(folder.Path()) / "store";
  std::error_code error;
  // The folder outlives a single input, so what an earlier run left has to go before entries are
  // counted.
  fs::remove_all(store, error);
  fs::create_directory(store, error);

  const std::string_view text(reinterpret_cast<const char*>(aData), aSize);
  std::set<std::string> entries;
  uint64_t expected = 0;
  size_t temporaries = 0, line = 0;
  // The test lets start equal the size, so "a" with a line break gives two names, "a" and an empty
  // one. The cap of 64 lines bounds the file work for one input.
  for (size_t start = 0; start <= text.size() && line < 64; ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string name(text.substr(start, end - start));
    start = end + 1;
    const std::optional<uint64_t> number = QaFuzzFolderNumber(name);
    // Checked before names are filtered, so that names the file system could not hold are still
    // read as ids.
    if (QaJobIdOfFolder(name) != number) QaFuzzBroken("a folder name reads as another job id: " + name);
    // Names the file system takes as one entry of the store.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos || entries.count(name))
      continue;
    // Folders, and every other line a file; an entry of either kind holds its id.
    if (line % 2 == 0) {
      // This is also false when the name already exists, as under another letter case on some file
      // systems; such a line must not count.
      if (!fs::create_directory(store / name, error)) continue;
      // A job folder a killed server left a temporary file in, beside a file of the
      // same ending that is no server's.
      if (number) {
        // Of these three files only output.json.tmp may be reported; info.json and notes.tmp are
        // there to catch a scan that takes too much.
        std::ofstream(store / name / "output.json.tmp") << "{";
        std::ofstream(store / name / "info.json") << "{}";
        std::ofstream(store / name / "notes.tmp") << "an operator's";
        ++temporaries;
      }
    } else {
      std::ofstream(store / name) << "not a job";
      // A stream that fails to open does not throw by default, so the file is looked for before
      // its name counts.
      if (!fs::is_regular_file(store / name, error)) continue;
    }
    entries.insert(name);
    // Folders and files both raise the expected id: a folder "7" and a file "0012" give 12.
    if (number && *number > expected) expected = *number;
  }
  uint64_t highest = 0;
  std::vector<std::string> leftovers;
  QaScanJobFolders(store.string(), highest, &leftovers);
  if (highest != expected) QaFuzzBroken("the store's highest job id is wrong");
  if (leftovers.size() != temporaries) QaFuzzBroken("temporary files of the job folders are not all found");
  for (const std::string& file : leftovers) {
    if (fs::path(file).filename() != "output.json.tmp") QaFuzzBroken("a file the server never made is taken: " + file);
    // Removes what the scan listed, as a clean-up would, so that the last check can see whether a
    // job lost its info.json.
    fs::remove(file, error);
  }
  // The bound keeps highest + 1 from wrapping round to 0.
  if (highest < UINT64_MAX && entries.count(std::to_string(highest + 1))) QaFuzzBroken("the next job's folder is taken");
  for (const std::string& name : entries)
    if (QaFuzzFolderNumber(name) && fs::is_directory(store / name, error) && !fs::exists(store / name / "info.json"))
      QaFuzzBroken("a job's own file went with the temporary files");
  fs::remove_all(store, error);
}

// Takes the input through three stages: split and quoted again, handed to a running instance, and
// set as the process's own line. In each, element 0 stands for the program and the parameters
// start at 1.
void CommandLineOne(const uint8_t* aData, std::size_t aSize) {
  const std::string line(reinterpret_cast<const char*>(aData), aSize);
  const std::vector<std::string> args = vm::TVmCommandLine::SplitCommandLine(line);
  // The lists are compared, not the texts, since quoting may write the same parameters
  // differently.
  if (vm::TVmCommandLine::SplitCommandLine(vm::TVmCommandLine::QuoteArgs(args)) != args)
    QaFuzzBroken("quoted parameters split into others");

  // A second start hands its parameters over.
  std::vector<const char*> argv{"QuorvelForAutomation"};
  // argv borrows the strings of args, so args must stay unchanged until the hand-over is done.
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].c_str());
  const std::string handed = HandOffCommandLine(int(argv.size()), argv.data());
  // The handed text has no program name. The pair of quotes fills that place and is erased again;
  // without it the erase would take the first real parameter.
  std::vector<std::string> back = vm::TVmCommandLine::SplitCommandLine("\"\" " + handed);
  back.erase(back.begin());
  // With no elements at all, begin() + 1 would lie past the end.
  if (back != std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()))
    QaFuzzBroken("a handed-over command line carries other parameters");
  for (const char* name : {"reload-ssl-cert", "c", "i", "o", "p", "bind", ""}) {
    bool present = false;
    // A switch has to be the whole parameter, letter case aside: "-BIND" is bind, "-binding" is
    // not. The size is compared first, so the first character of an empty parameter is not read.
    for (size_t i = 1; i < args.size(); ++i)
      present = present || (args[i].size() == std::string_view(name).size() + 1 && args[i][0] == '-' &&
                            QaFuzzSameIgnoringCase(std::string_view(args[i]).substr(1), name));
    if (HandedCommandLineHasSwitch(handed, name) != present) QaFuzzBroken("a handed-over switch is lost or made up");
  }

  // The line as the process's command line.
  vm::TVmCommandLine::SetCommandLine(line);
  const int count = vm::TVmCommandLine::ParamCount();
  if (count != int(args.empty() ? 0 : args.size() - 1)) QaFuzzBroken("the parameter count differs from the split");
  for (int i = 1; i <= count; ++i)
    if (vm::TVmCommandLine::ParamStr(i) != args[size_t(i)]) QaFuzzBroken("a parameter differs from the split");
  std::string value;
  for (const char* name : {"c", "i", "o", "p", "origins"}) {
    // No result is compared here; the calls only have to get through whatever the line holds.
    vm::TVmCommandLine::FindCmdLineSwitch(name, value, true);
    vm::TVmCommandLine::FindCmdLineSwitch(name, value, false, vm::clstValueAppended);
    vm::TVmCommandLine::FindCmdLineSwitch(name);
  }
}

// The first byte picks the mode and the other bytes give the parameters, one a line. They are
// checked each alone, then for the first use of each option, then as a whole list, and last as
// values written in the ways an option accepts or refuses.
void OptionsOne(const uint8_t* aData, std::size_t aSize) {
  const std::span<const TQaOptionSpec> options = EngineProgramOptions();
  if (aSize == 0) return;
  const unsigned mode = aData[0] % 2 == 0 ? kQaCmdLineMode : kQaServerMode;
  const std::string_view text(reinterpret_cast<const char*>(aData + 1), aSize - 1);
  std::vector<std::string> params;
  // Empty lines stay as empty parameters, which matter because an empty one can be an option's
  // value.
  for (size_t start = 0; start <= text.size() && params.size() < 32;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    params.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto lowered = [](std::string_view aText) {
    std::string out(aText);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  };
  // A lone "-" is no option, yet it is not taken as a value either, since it begins with a dash.
  auto isOption = [](const std::string& aParam) { return !aParam.empty() && aParam[0] == '-' && aParam != "-"; };
  // Matches are pointers into the option table, and later checks compare options by address, so a
  // copy of an entry would not do.
  auto inTable = [&](const TQaOptionSpec* aOption) {
    return aOption >= options.data() && aOption < options.data() + options.size();
  };

  // Each parameter alone.
  size_t unknown = 0;
  for (const std::string& param : params) {
    const TQaOptionMatch match = MatchOption(param, options);
    if (!isOption(param)) {
      if (match.Option || !match.Meant.empty()) QaFuzzBroken("a parameter that is no option gives one: " + param);
      continue;
    }
    // Only the parameter is lowered, so these comparisons need the table's names to be in lower
    // case.
    const std::string rest = lowered(std::string_view(param).substr(1));
    if (!match.Option) {
      // What starts with a dash is not consumed as a value further down, so this count can be set
      // against the errors for the whole list.
      ++unknown;
      if (match.Meant.size() > 3) QaFuzzBroken("more than three options are named for " + param);
      for (const TQaOptionSpec* meant : match.Meant)
        if (!inTable(meant)) QaFuzzBroken("a named option is none of the table");
      continue;
    }
    if (!inTable(match.Option) || !match.Meant.empty()) QaFuzzBroken("a matched option is named as misspelt");
    const std::string name(match.Option->Name);
    if (!match.InParameter) {
      if (rest != name) QaFuzzBroken("an option is found in a parameter that is not its name: " + param);
      if (!match.Value.empty()) QaFuzzBroken("a value comes with an option's name alone");
      continue;
    }
    // A value in the parameter: only an option's that takes one, its name the longest
    // that begins the parameter, and never a parameter cut short of another's name.
    if (!match.Option->TakesValue || rest.compare(0, name.size(), name) != 0 || rest.size() <= name.size())
      QaFuzzBroken("a value is read into the wrong option: " + param);
    // With options p and port, say, "-por" must not be read as p with the value "or", and
    // "-port80" belongs to port, not to p.
    for (const TQaOptionSpec& other : options) {
      const std::string otherName(other.Name);
      if (otherName.size() > rest.size() && otherName.compare(0, rest.size(), rest) == 0)
        QaFuzzBroken("a parameter cut short of " + otherName + " is read as " + name + ": " + param);
      if (other.TakesValue && otherName.size() > name.size() && rest.compare(0, otherName.size(), otherName) == 0)
        QaFuzzBroken("a shorter option takes the value of a longer one: " + param);
      if (rest == otherName) QaFuzzBroken("a whole option name is read as a value: " + param);
    }
    // Cut from the parameter as written, not from its lowered copy, so the value keeps its letter
    // case.
    std::string_view value = std::string_view(param).substr(1 + name.size());
    const bool colon = !value.empty() && value.front() == ':';
    // Just one colon is a separator: "-p:80" gives "80" and "-p::80" gives ":80".
    if (colon) value.remove_prefix(1);
    if (match.Value != value) QaFuzzBroken("a glued value is not the rest of the parameter: " + param);
    if (!colon) {
      // A glued text that could go on a misspelt name, or follow it after "=", is none.
      const char first = value.empty() ? '\0' : value.front();
      const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
      // Without a colon a text such as "/dir" may be glued on, but not one that starts with a
      // letter, since "-cfg" may be a misspelt name. A number's option takes digits alone, so "8x"
      // is refused.
      if (match.Option->Kind == TQaValueKind::vkText && (letter || first == '-' || first == '_' || first == '='))
        QaFuzzBroken("a text glued to an option that could go on its name is read as its value: " + param);
      if (match.Option->Kind == TQaValueKind::vkNumber && value.find_first_not_of("0123456789") != std::string::npos)
        QaFuzzBroken("a number's option takes what is no number: " + param);
    }
  }

  // The first parameter of each option is the one found, with its value.
  for (const TQaOptionSpec& option : options) {
    std::string value;
    const int at = FindOption(params, options, option.Name, value);
    int first = -1;
    // The expected position is found by matching each parameter alone. A value cannot be mistaken
    // for an option here, since a value in the next parameter does not start with a dash.
    for (size_t i = 0; i < params.size() && first < 0; ++i) {
      const TQaOptionMatch match = MatchOption(params[i], options);
      if (match.Option == &option) first = int(i);
    }
    if (at != first) QaFuzzBroken("another parameter is found for -" + std::string(option.Name));
    if (at < 0) {
      if (!value.empty()) QaFuzzBroken("an option not given has a value");
      continue;
    }
    const TQaOptionMatch match = MatchOption(params[size_t(at)], options);
    std::string expected = match.Value;
    // For "-p 80" the value is "80"; for "-p -i" the next parameter is an option of its own and p
    // stays without a value.
    if (!match.InParameter && option.TakesValue && size_t(at) + 1 < params.size() &&
        (params[size_t(at) + 1].empty() || params[size_t(at) + 1][0] != '-'))
      expected = params[size_t(at) + 1];
    if (value != expected) QaFuzzBroken("-" + std::string(option.Name) + " is found with another value");
  }

  // Every parameter is accounted for once: an error for each option given as none and
  // for each first option of the mode without its value, a warning for each parameter
  // passed over.
  const TQaParameterCheck check = CheckParameters(params, options, mode, "the mode");
  size_t unknownErrors = 0, missing = 0;
  for (const std::string& error : check.Errors) {
    // Errors are told apart by their wording, so a change to these messages has to be made here
    // too.
    if (error.rfind("Unknown option \"", 0) == 0) ++unknownErrors;
    else if (error.rfind("Option -", 0) == 0 && error.find(" is given without its value (") != std::string::npos) ++missing;
    else QaFuzzBroken("an error of no known kind: " + error);
  }
  if (unknownErrors != unknown) QaFuzzBroken("an option given as none is not refused once");
  std::set<const TQaOptionSpec*> seen;
  size_t expectedMissing = 0, stray = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    if (!isOption(params[i])) {
      ++stray;
      continue;
    }
    const TQaOptionMatch match = MatchOption(params[i], options);
    if (!match.Option) continue;
    std::string value = match.Value;
    // Stepping i past the value keeps it from being counted as a stray parameter in the next
    // round.
    if (match.Option->TakesValue && !match.InParameter && i + 1 < params.size() &&
        (params[i + 1].empty() || params[i + 1][0] != '-'))
      value = params[++i];
    // Only an option's first use can be missing its value: in "-p 80 -p" the second one adds
    // nothing. It is noted as seen whatever the mode.
    const bool first = seen.insert(match.Option).second;
    if (first && (match.Option->Modes & mode) != 0 && match.Option->TakesValue && IsBlankOptionValue(value))
      ++expectedMissing;
  }
  if (missing != expectedMissing) QaFuzzBroken("an option without its value is not refused, or one with it is");
  size_t strayWarnings = 0;
  // Only warnings that open this way are counted; others pass without a check.
  for (const std::string& warning : check.Warnings)
    if (warning.rfind("Warning: Parameter \"", 0) == 0) ++strayWarnings;
  if (strayWarnings != stray) QaFuzzBroken("a parameter passed over is not named once");

  // Any value written after a colon, or as the next parameter, is its option's; one
  // after "=" is none, and the option is named as the one meant.
  for (const TQaOptionSpec& option : options) {
    if (!option.TakesValue || params.empty()) continue;
    // The first parameter serves as a ready-made value and may hold anything, a leading dash or
    // colon included.
    const std::string& value = params.front();
    const TQaOptionMatch withEquals = MatchOption("-" + std::string(option.Name) + "=" + value, options);
    if (withEquals.Option || withEquals.Meant.size() != 1 || withEquals.Meant.front() != &option)
      QaFuzzBroken("a value after \"=\" is read, or its option is not the one named: -" + std::string(option.Name));
    std::string found;
    // The list has one element, so any result but 0 means the option was not found.
    if (FindOption({"-" + std::string(option.Name) + ":" + value}, options, option.Name, found) != 0 || found != value)
      QaFuzzBroken("a value after a colon is not its option's");
    // A value with a leading dash is left out, as it would be read as a parameter of its own; the
    // colon form above does carry it.
    if (!value.empty() && value[0] != '-' &&
        (FindOption({"-" + std::string(option.Name), value}, options, option.Name, found) != 0 || found != value))
      QaFuzzBroken("the next parameter is not its option's value");
  }
}

}  // namespace qa::fuzz
