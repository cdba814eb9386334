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
#include "uQaServer.h"
#include "uVmCommandLine.h"
#include "uVmTempFolder.h"

namespace qa::fuzz {

namespace {

[[noreturn]] void QaFuzzBroken(const std::string& aWhat) {
  std::fprintf(stderr, "fuzz: %s\n", aWhat.c_str());
  std::abort();
}

// The number a job folder's name stands for, worked out another way.
std::optional<uint64_t> QaFuzzFolderNumber(std::string_view aName) {
  if (aName.empty() || aName.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  aName.remove_prefix(std::min(aName.find_first_not_of('0'), aName.size() - 1));
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(aName.data(), aName.data() + aName.size(), value);
  if (error != std::errc() || end != aName.data() + aName.size()) return std::nullopt;
  return value;
}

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

void JobFoldersOne(const uint8_t* aData, std::size_t aSize) {
  namespace fs = std::filesystem;
  static vm::TVmTempFolder folder("qafuzz");
  const fs::path store = fs::path(folder.Path()) / "store";
  std::error_code error;
  fs::remove_all(store, error);
  fs::create_directory(store, error);

  const std::string_view text(reinterpret_cast<const char*>(aData), aSize);
  std::set<std::string> entries;
  uint64_t expected = 0;
  size_t temporaries = 0, line = 0;
  for (size_t start = 0; start <= text.size() && line < 64; ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string name(text.substr(start, end - start));
    start = end + 1;
    const std::optional<uint64_t> number = QaFuzzFolderNumber(name);
    if (QaJobIdOfFolder(name) != number) QaFuzzBroken("a folder name reads as another job id: " + name);
    // Names the file system takes as one entry of the store.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos || entries.count(name))
      continue;
    // Folders, and every other line a file; an entry of either kind holds its id.
    if (line % 2 == 0) {
      if (!fs::create_directory(store / name, error)) continue;
      // A job folder a killed server left a temporary file in.
      if (number) {
        std::ofstream(store / name / "output.json.tmp") << "{";
        std::ofstream(store / name / "info.json") << "{}";
        ++temporaries;
      }
    } else {
      std::ofstream(store / name) << "not a job";
      if (!fs::is_regular_file(store / name, error)) continue;
    }
    entries.insert(name);
    if (number && *number > expected) expected = *number;
  }
  uint64_t highest = 0;
  size_t removed = 0;
  QaScanJobFolders(store.string(), highest, removed);
  if (highest != expected) QaFuzzBroken("the store's highest job id is wrong");
  if (removed != temporaries) QaFuzzBroken("temporary files of the job folders are not all removed");
  if (highest < UINT64_MAX && entries.count(std::to_string(highest + 1))) QaFuzzBroken("the next job's folder is taken");
  for (const std::string& name : entries)
    if (QaFuzzFolderNumber(name) && fs::is_directory(store / name, error) && !fs::exists(store / name / "info.json"))
      QaFuzzBroken("a job's own file went with the temporary files");
  fs::remove_all(store, error);
}

void CommandLineOne(const uint8_t* aData, std::size_t aSize) {
  const std::string line(reinterpret_cast<const char*>(aData), aSize);
  const std::vector<std::string> args = vm::TVmCommandLine::SplitCommandLine(line);
  if (vm::TVmCommandLine::SplitCommandLine(vm::TVmCommandLine::QuoteArgs(args)) != args)
    QaFuzzBroken("quoted parameters split into others");

  // A second start hands its parameters over.
  std::vector<const char*> argv{"QuorvelForAutomation"};
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].c_str());
  const std::string handed = HandOffCommandLine(int(argv.size()), argv.data());
  std::vector<std::string> back = vm::TVmCommandLine::SplitCommandLine("\"\" " + handed);
  back.erase(back.begin());
  if (back != std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()))
    QaFuzzBroken("a handed-over command line carries other parameters");
  for (const char* name : {"reload-ssl-cert", "c", "i", "o", "p", "bind", ""}) {
    bool present = false;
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
    vm::TVmCommandLine::FindCmdLineSwitch(name, value, true);
    vm::TVmCommandLine::FindCmdLineSwitch(name, value, false, vm::clstValueAppended);
    vm::TVmCommandLine::FindCmdLineSwitch(name);
  }
}

}  // namespace qa::fuzz
