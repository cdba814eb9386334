/*
 * Holds one command line for the whole process, either set explicitly or read from the system when
 * first needed, and answers lookups of parameters and switches. Arguments given as a list are
 * first quoted into a single line, and lookups work on that line split again, so QuoteArgs and
 * SplitCommandLine must stay exact inverses. The split list is cached until the line changes and
 * shared with readers by pointer. Element 0 is the program, so switch searches begin at 1.
 */
#include "uVmCommandLine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "uVmSystemInfo.h"

namespace vm {

namespace {

// Guards theCommandLine and theParams. It is not recursive, so code that runs while it is held,
// such as OwnCommandLine, must not call the public functions that lock it.
std::mutex theLock;
// No value means "not known yet", which differs from a line deliberately set to empty.
std::optional<std::string> theCommandLine;
// The stored command line split into its parameters, made at the first lookup after
// each change, so that a lookup costs no split of the whole line.
std::shared_ptr<const std::vector<std::string>> theParams;
std::atomic<uint64_t> theSplitCount{0};

// The process's own command line from /proc, quoted back into one line.
std::string OwnCommandLine() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), {});
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    // The kernel ends each argument with a NUL. Empty arguments are kept, and a last one without
    // its NUL runs to the end of the data.
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return TVmCommandLine::QuoteArgs(args);
}

// Hands out shared ownership, so a caller can go on reading its list after SetCommandLine has
// dropped the cached one.
std::shared_ptr<const std::vector<std::string>> Params() {
  std::lock_guard<std::mutex> guard(theLock);
  if (!theParams) {
    if (!theCommandLine) theCommandLine = OwnCommandLine();
    theParams = std::make_shared<const std::vector<std::string>>(TVmCommandLine::SplitCommandLine(*theCommandLine));
    ++theSplitCount;
  }
  return theParams;
}

// Folds A to Z only, so switch matching does not depend on the locale and other bytes must be
// equal.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Same(std::string_view a, std::string_view b, bool aIgnoreCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (aIgnoreCase ? Lower(a[i]) != Lower(b[i]) : a[i] != b[i]) return false;
  return true;
}

// NUL is left out because it ends the line and does not separate parameters.
bool IsBlank(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }

}  // namespace

const TVmAnsiCharSet& TVmCommandLine::SwitchChars() {
  static const TVmAnsiCharSet chars = VmMakeCharSet("-");
  return chars;
}

void TVmCommandLine::SetCommandLine(std::string aCommandLine) {
  std::lock_guard<std::mutex> guard(theLock);
  theCommandLine = std::move(aCommandLine);
  // Dropped under the same lock as the new line is stored, so no reader can pair the new line with
  // the old split.
  theParams.reset();
}

void TVmCommandLine::SetArgs(int aArgc, const char* const* aArgv) {
  std::vector<std::string> args;
  // A null entry becomes an empty argument, which keeps the positions of those after it.
  for (int i = 0; i < aArgc; ++i) args.emplace_back(aArgv[i] ? aArgv[i] : "");
  SetCommandLine(QuoteArgs(args));
}

std::string TVmCommandLine::CommandLine() {
  std::lock_guard<std::mutex> guard(theLock);
  if (!theCommandLine) theCommandLine = OwnCommandLine();
  return *theCommandLine;
}

// Follows the Windows quoting rules: quotes group blanks, and backslashes are special only right
// before a quote. A quote left open runs to the end of the line, and "" yields an empty parameter.
std::vector<std::string> TVmCommandLine::SplitCommandLine(std::string_view aLine) {
  std::vector<std::string> params;
  size_t p = 0;
  for (;;) {
    while (p < aLine.size() && IsBlank(aLine[p])) ++p;
    if (p >= aLine.size() || aLine[p] == '\0') break;
    std::string param;
    bool quoted = false;
    while (p < aLine.size() && aLine[p] != '\0' && (quoted || !IsBlank(aLine[p]))) {
      char c = aLine[p];
      if (c == '\\') {
        size_t n = 0;
        while (p < aLine.size() && aLine[p] == '\\') {
          ++n;
          ++p;
        }
        if (p < aLine.size() && aLine[p] == '"') {
          // Each pair of backslashes stands for one. An odd one left over makes the quote literal;
          // with an even number the quote stays unread, and the next turn treats it as a
          // delimiter. Three backslashes and a quote give one backslash and a quote.
          param.append(n / 2, '\\');
          if (n % 2) {
            param += '"';
            ++p;
          }
        } else {
          param.append(n, '\\');
        }
      } else if (c == '"') {
        quoted = !quoted;
        ++p;
      } else {
        param += c;
        ++p;
      }
    }
    params.push_back(std::move(param));
  }
  return params;
}

std::string TVmCommandLine::QuoteArgs(const std::vector<std::string>& aArgs) {
  std::string line;
  for (const std::string& arg : aArgs) {
    if (!line.empty()) line += ' ';
    // Without quotes an empty argument would vanish in the split and shift the later ones.
    bool needQuotes = arg.empty();
    for (char c : arg)
      if (IsBlank(c) || c == '"') needQuotes = true;
    if (!needQuotes) {
      // Backslashes are literal unless a quote follows, and none does here.
      line += arg;
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Doubles the pending backslashes and adds one to escape the quote, so one backslash and a
        // quote become three backslashes and a quote.
        line.append(2 * backslashes + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    // Before the closing quote every backslash must be doubled.
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

// Goes up only when Params has to rebuild the list, so repeated lookups on an unchanged line leave
// it alone.
uint64_t TVmCommandLine::SplitCount() { return theSplitCount.load(); }

int TVmCommandLine::ParamCount() {
  const auto params = Params();
  // The program itself is not counted.
  return params->empty() ? 0 : static_cast<int>(std::min<size_t>(params->size() - 1, INT_MAX));
}

std::string TVmCommandLine::ParamStr(int aIndex) {
  // Index 0 and negative ones give the module name and not element 0 of the line; an index past
  // the end gives an empty text.
  if (aIndex <= 0) return VmModuleName();
  const auto params = Params();
  return static_cast<size_t>(aIndex) < params->size() ? (*params)[static_cast<size_t>(aIndex)] : std::string();
}

bool TVmCommandLine::FindCmdLineSwitch(std::string_view aSwitch, const TVmAnsiCharSet& aChars, bool aIgnoreCase) {
  // Holding the pointer keeps the strings alive while the views below refer to them.
  const auto paramsHeld = Params();
  const std::vector<std::string>& params = *paramsHeld;
  // With an empty set the whole parameter is compared; otherwise its first character must be in
  // the set and is left out of the comparison.
  bool noChars = aChars.none();
  for (size_t i = 1; i < params.size(); ++i) {
    std::string_view p = params[i];
    if (noChars) {
      if (Same(p, aSwitch, aIgnoreCase)) return true;
      continue;
    }
    if (p.empty() || !aChars.test(static_cast<unsigned char>(p[0]))) continue;
    if (Same(p.substr(1), aSwitch, aIgnoreCase)) return true;
  }
  return false;
}

bool TVmCommandLine::FindCmdLineSwitch(std::string_view aSwitch, std::string& aValue, bool aIgnoreCase,
                                       TVmCmdLineSwitchTypes aSwitchTypes) {
  aValue.clear();
  const auto paramsHeld = Params();
  const std::vector<std::string>& params = *paramsHeld;
  const TVmAnsiCharSet& chars = SwitchChars();
  auto isSwitch = [&](std::string_view p) { return !p.empty() && chars.test(static_cast<unsigned char>(p[0])); };
  for (size_t i = 1; i < params.size(); ++i) {
    std::string_view p = params[i];
    if (!isSwitch(p)) continue;
    std::string_view rest = p.substr(1);
    if (Same(rest, aSwitch, aIgnoreCase)) {
      // The next parameter is taken only if it is not a switch itself: "-port 80" gives "80",
      // while "-port -v" is found with an empty value. True therefore does not imply that there is
      // a value.
      if ((aSwitchTypes & clstValueNextParam) && i + 1 < params.size() && !isSwitch(params[i + 1]))
        aValue = params[i + 1];
      return true;
    }
    // "-name:value": the name must end at the colon, so "-c" never takes "-cert".
    if ((aSwitchTypes & clstValueAppended) && rest.size() > aSwitch.size() && rest[aSwitch.size()] == ':' &&
        Same(rest.substr(0, aSwitch.size()), aSwitch, aIgnoreCase)) {
      // Everything after the first colon is the value, further colons included; "-name:" gives an
      // empty one.
      aValue = std::string(rest.substr(aSwitch.size() + 1));
      return true;
    }
  }
  return false;
}

}  // namespace vm
