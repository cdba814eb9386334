// layout_bench: lays out one stock sheet with the rectangles algorithm and prints the
// result as one JSON document.
//
//   layout_bench --sheet LENGTH,WIDTH [--kerf K] [--trims NORTH,EAST,SOUTH,WEST]
//                [--combinations N] [--seconds S] [--profile NAME] [--first-step-tries N]
//                [--next-step-tries N] [--levels BITS] [--max-cut-depth N] PIECES.csv
//
// PIECES.csv holds lines "length,width,quantity,rotate" in tenths of a millimetre
// (rotate 0 or 1); blank lines and lines starting with '#' are skipped. The sheet is
// cut with the default device and the profile named (a new profile's settings unless
// a built-in profile is named; the three fields given override it); every piece weighs
// what a task gives it. The material keeps waste from 200 x 200 mm. Bad arguments or
// a bad file give a message and exit code 1; a search that cannot run exits with 4.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LayoutBenchRun.h"

namespace {

// Checks a command line and a pieces file, then hands both as one job to the layout search.
// ParseArgs fills the options and the path, and ReadPieces then opens that path and appends the
// pieces to the same job, so it has to run second. Both stop the process through Fail on bad
// input, so main passes on only a job whose numbers are in range. The search and the JSON text
// come from RunBenchJob and ToJson.
struct TArgs {
  qv::bench::TBenchJob Job;
  std::string CsvPath;
};

void Usage(std::ostream& aOut) {
  aOut << "usage: layout_bench --sheet LENGTH,WIDTH [--kerf K] [--trims NORTH,EAST,SOUTH,WEST]\n"
       << "                    [--combinations N] [--seconds S] [--profile NAME] [--first-step-tries N]\n"
       << "                    [--next-step-tries N] [--levels BITS] [--max-cut-depth N] PIECES.csv\n"
       << "profiles:";
  for (const std::string& n : qv::bench::ProfileNames()) aOut << " " << n;
  aOut << "\n";
}

// Ends the process with code 1, so callers need no error path of their own. It is called only
// while input is being read, before the search starts.
[[noreturn]] void Fail(const std::string& aMessage) {
  std::cerr << "layout_bench: " << aMessage << "\n";
  Usage(std::cerr);
  std::exit(1);
}

// A whole number in [aMin, aMax]; anything else (signs, blanks, overflow) is refused.
bool ParseInt(const std::string& aText, int64_t aMin, int64_t aMax, int64_t& aValue) {
  // At most 18 characters keep v below 10^18, well inside int64_t, so the loop needs no overflow
  // test.
  if (aText.empty() || aText.size() > 18) return false;
  size_t i = 0;
  bool negative = false;
  // A leading minus is read, and the range test then decides: "-5" becomes -5 and fails wherever
  // aMin is 0 or more, which holds for the callers here. A plus sign fails as a non-digit.
  if (aText[0] == '-') {
    negative = true;
    i = 1;
  }
  // A lone "-" has no digits and would otherwise pass as 0.
  if (i >= aText.size()) return false;
  int64_t v = 0;
  for (; i < aText.size(); ++i) {
    if (aText[i] < '0' || aText[i] > '9') return false;
    v = v * 10 + (aText[i] - '0');
  }
  if (negative) v = -v;
  if (v < aMin || v > aMax) return false;
  aValue = v;
  return true;
}

std::vector<std::string> Split(const std::string& aText, char aSep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(aText);
  while (std::getline(in, part, aSep)) parts.push_back(part);
  // getline yields no empty field after a final separator, so it is added here: "10,20," gives
  // three parts and fails a count of two instead of passing as "10,20".
  if (!aText.empty() && aText.back() == aSep) parts.push_back({});
  return parts;
}

std::string Trim(const std::string& aText) {
  // Carriage returns count as blanks, so files with CRLF line ends read the same as those with LF.
  const auto b = aText.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = aText.find_last_not_of(" \t\r");
  return aText.substr(b, e - b + 1);
}

// Returns exactly aCount values or does not return at all, which is why callers index the result
// without checking its size.
std::vector<int64_t> ParseList(const std::string& aOption, const std::string& aText, size_t aCount, int64_t aMin,
                               int64_t aMax) {
  const auto parts = Split(aText, ',');
  if (parts.size() != aCount)
    Fail(aOption + " expects " + std::to_string(aCount) + " comma-separated numbers, got \"" + aText + "\"");
  std::vector<int64_t> values;
  for (const auto& p : parts) {
    int64_t v;
    if (!ParseInt(Trim(p), aMin, aMax, v))
      Fail(aOption + ": \"" + p + "\" is not a whole number from " + std::to_string(aMin) + " to " +
           std::to_string(aMax));
    values.push_back(v);
  }
  return values;
}

// Also keeps lengths, widths and trims within int32_t, so the narrowing casts below lose nothing.
constexpr int64_t kMaxLength = 1000000;  // 100 m in tenths of a millimetre
// Caps both the quantity of one line and the sum over the file.
constexpr int64_t kMaxPieces = 100000;

TArgs ParseArgs(int argc, char** argv) {
  TArgs a;
  bool haveSheet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see the value as an option
    // or a file name.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--sheet") {
      const auto v = ParseList(arg, value(), 2, 1, kMaxLength);
      a.Job.SheetLength = static_cast<int32_t>(v[0]);
      a.Job.SheetWidth = static_cast<int32_t>(v[1]);
      haveSheet = true;
    } else if (arg == "--kerf") {
      a.Job.Kerf = static_cast<int32_t>(ParseList(arg, value(), 1, 0, 1000)[0]);
    } else if (arg == "--trims") {
      const auto v = ParseList(arg, value(), 4, 0, kMaxLength);
      a.Job.North = static_cast<int32_t>(v[0]);
      a.Job.East = static_cast<int32_t>(v[1]);
      a.Job.South = static_cast<int32_t>(v[2]);
      a.Job.West = static_cast<int32_t>(v[3]);
    } else if (arg == "--combinations") {
      a.Job.Combinations = ParseList(arg, value(), 1, 1, 2147483647)[0];
    } else if (arg == "--seconds") {
      const std::string text = value();
      char* end = nullptr;
      const double s = std::strtod(text.c_str(), &end);
      // An empty text needs its own test because strtod leaves end on the terminator there too.
      // Trailing text such as "5s" fails on *end, NaN on !(s > 0), and infinity on the upper limit
      // of one day.
      if (text.empty() || *end != '\0' || !(s > 0) || s > 86400) Fail("--seconds expects a number of seconds above 0");
      a.Job.Seconds = s;
    } else if (arg == "--profile") {
      a.Job.Profile = value();
      const auto names = qv::bench::ProfileNames();
      // Checked here so that a misspelt name gets the usage text, which lists the valid profiles,
      // and exit code 1.
      if (std::find(names.begin(), names.end(), a.Job.Profile) == names.end())
        Fail("unknown profile \"" + a.Job.Profile + "\"");
    } else if (arg == "--first-step-tries") {
      a.Job.FirstStepTries = ParseList(arg, value(), 1, 1, 2147483647)[0];
    } else if (arg == "--next-step-tries") {
      a.Job.NextStepTries = ParseList(arg, value(), 1, 1, 255)[0];
    } else if (arg == "--max-cut-depth") {
      a.Job.MaxCutDepth = ParseList(arg, value(), 1, 0, 100)[0];
    } else if (arg == "--levels") {
      a.Job.Levels = ParseList(arg, value(), 1, 0, 65535)[0];
    } else if (arg == "-h" || arg == "--help") {
      Usage(std::cout);
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      Fail("unknown option " + arg);
    } else if (a.CsvPath.empty()) {
      a.CsvPath = arg;
    } else {
      Fail("more than one pieces file given");
    }
  }
  if (!haveSheet) Fail("--sheet is required");
  if (a.CsvPath.empty()) Fail("no pieces file given");
  // Tested after the loop because --sheet and --trims may come in either order. A sheet 28000 long
  // with west 27900 and east 100 leaves 0 and is refused.
  const int64_t usableL = int64_t(a.Job.SheetLength) - a.Job.West - a.Job.East;
  const int64_t usableW = int64_t(a.Job.SheetWidth) - a.Job.North - a.Job.South;
  if (usableL <= 0 || usableW <= 0) Fail("the trims leave nothing of the sheet");
  return a;
}

void ReadPieces(const std::string& aPath, qv::bench::TBenchJob& aJob) {
  std::ifstream in(aPath);
  if (!in) Fail("cannot read " + aPath);
  std::string line;
  int lineNo = 0;
  int64_t total = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so messages and the stored line number
    // match the file.
    ++lineNo;
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    const auto parts = Split(text, ',');
    const std::string where = aPath + " line " + std::to_string(lineNo) + ": ";
    if (parts.size() != 4) Fail(where + "expected length,width,quantity,rotate");
    int64_t l, w, q, r;
    if (!ParseInt(Trim(parts[0]), 1, kMaxLength, l)) Fail(where + "length must be a whole number from 1 to 1000000");
    if (!ParseInt(Trim(parts[1]), 1, kMaxLength, w)) Fail(where + "width must be a whole number from 1 to 1000000");
    if (!ParseInt(Trim(parts[2]), 1, kMaxPieces, q)) Fail(where + "quantity must be a whole number from 1 to 100000");
    if (!ParseInt(Trim(parts[3]), 0, 1, r)) Fail(where + "rotate must be 0 or 1");
    total += q;
    // Tested after each line, so the message names the line that crosses the limit: 60000 followed
    // by 50000 stops at the second.
    if (total > kMaxPieces) Fail(where + "more than 100000 pieces in all");
    // One entry per line, carrying its quantity; pieces are not expanded here.
    aJob.Pieces.push_back({lineNo, static_cast<int32_t>(l), static_cast<int32_t>(w), static_cast<int32_t>(q), r == 1});
  }
  if (aJob.Pieces.empty()) Fail(aPath + " holds no pieces");
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args = ParseArgs(argc, argv);
  ReadPieces(args.CsvPath, args.Job);
  try {
    const qv::bench::TBenchResult result = qv::bench::RunBenchJob(args.Job);
    // Standard output gets the JSON alone, and the summary goes to standard error, so the result
    // can be piped. If the search throws, nothing has been printed to standard output.
    std::cout << qv::bench::ToJson(args.Job, result) << "\n";
    std::cerr << "layout_bench: " << result.Pieces.size() << " pieces placed, fill "
              << result.FillRatio * 100 << " %, " << result.Combinations << " combinations in "
              << result.Seconds << " s\n";
  } catch (const std::exception& e) {
    std::cerr << "layout_bench: " << e.what() << "\n";
    return 4;
  }
  return 0;
}
