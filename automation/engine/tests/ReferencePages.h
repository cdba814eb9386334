// Reads the member tables of a reference page: each table follows a line
// "<!-- members: NAME -->" (the first table after it), and the first cell of each of its
// rows holds one key in backticks, as the reader spells it ("reuseWaste.enabled").
#pragma once

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qa::reference {

struct TPageTable {
  std::set<std::string> Keys;
  std::vector<std::string> Problems;  // each with its line number
};

inline std::string Trimmed(const std::string& aText) {
  const std::size_t first = aText.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return aText.substr(first, aText.find_last_not_of(" \t\r") - first + 1);
}

inline std::map<std::string, TPageTable> MemberTablesOfPage(const std::string& aPage) {
  std::vector<std::string> lines;
  std::istringstream in(aPage);
  for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  static const std::regex kMarker(R"(^<!--\s*members:\s*([A-Za-z0-9_]+)\s*-->$)");
  static const std::regex kKey("`([^`]*)`");
  std::map<std::string, TPageTable> tables;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch marker;
    if (!std::regex_match(lines[i], marker, kMarker)) continue;
    const std::string name = marker[1];
    const std::string where = "line " + std::to_string(i + 1);
    if (tables.count(name)) {
      tables[name].Problems.push_back(where + ": members: " + name + " is given more than once on the page");
      continue;
    }
    TPageTable& table = tables[name];
    std::size_t row = i + 1;
    while (row < lines.size() && lines[row].rfind('|', 0) != 0 && !std::regex_match(lines[row], kMarker)) ++row;
    if (row >= lines.size() || lines[row].rfind('|', 0) != 0) {
      table.Problems.push_back(where + ": no table follows <!-- members: " + name + " -->");
      continue;
    }
    // The heading and the line under it; then one row per member.
    for (row += 2; row < lines.size() && lines[row].rfind('|', 0) == 0; ++row) {
      const std::string& text = lines[row];
      const std::size_t end = text.find('|', 1);
      const std::string cell = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      std::vector<std::string> keys;
      for (auto k = std::sregex_iterator(cell.begin(), cell.end(), kKey); k != std::sregex_iterator(); ++k)
        keys.push_back((*k)[1]);
      const std::string at = "line " + std::to_string(row + 1) + " (table of " + name + ")";
      if (keys.empty()) table.Problems.push_back(at + ": no key in backticks in the first cell");
      else if (keys.size() > 1) table.Problems.push_back(at + ": two keys in the first cell, one is expected");
      else if (!table.Keys.insert(keys[0]).second) table.Problems.push_back(at + ": `" + keys[0] + "` has two rows");
    }
  }
  return tables;
}

// "" when the page (aListing) lists exactly the keys read, else what is missing and what
// is extra: "not in the page: `kerf`; no reader reads: `kerff`".
inline std::string CompareKeys(const std::set<std::string>& aRead, const std::set<std::string>& aPage,
                               const std::string& aListing = "the page") {
  auto list = [](const std::set<std::string>& aFrom, const std::set<std::string>& aWithout) {
    std::string text;
    for (const std::string& key : aFrom)
      if (!aWithout.count(key)) text += (text.empty() ? "`" : ", `") + key + "`";
    return text;
  };
  const std::string missing = list(aRead, aPage), extra = list(aPage, aRead);
  std::string result;
  if (!missing.empty()) result = "not in " + aListing + ": " + missing;
  if (!extra.empty()) result += (result.empty() ? "" : "; ") + std::string("no reader reads: ") + extra;
  return result;
}

}  // namespace qa::reference
