/*
 * Turns comma-separated text into a list of sized items, one line at a time: each line is split
 * into trimmed fields, the first that isn't blank is checked as the header, and the rest must give
 * an ID and two sizes. The first bad line throws, so a caller gets the whole list or nothing. A
 * file with just a header gives an empty list.
 */
#include "PlanInstance.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace qv::bench {

namespace {

std::string Trim(const std::string& aText) {
  const auto b = aText.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = aText.find_last_not_of(" \t\r\n");
  return aText.substr(b, e - b + 1);
}

std::vector<std::string> Fields(const std::string& aLine) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(aLine);
  while (std::getline(in, part, ',')) out.push_back(Trim(part));
  // std::getline yields nothing after a final comma, so the empty last field is added here: "a,b,"
  // gives three fields.
  if (!aLine.empty() && aLine.back() == ',') out.emplace_back();
  return out;
}

std::string Upper(std::string aText) {
  for (char& c : aText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return aText;
}

bool ParseSize(const std::string& aText, int32_t& aValue) {
  // At most nine digits, so v cannot overflow. On failure aValue stays as it was.
  if (aText.empty() || aText.size() > 9) return false;
  int64_t v = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kMaxPlanSize) return false;
  aValue = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::vector<TPlanItem> ReadPlanItems(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) throw EPlanInstanceError(aPath + ": cannot be opened");
  std::vector<TPlanItem> items;
  std::string line;
  size_t lineNo = 0;
  bool header = true;
  auto fail = [&](const std::string& aWhat) {
    throw EPlanInstanceError(aPath + ":" + std::to_string(lineNo) + ": " + aWhat);
  };
  while (std::getline(in, line)) {
    // Blank lines count too, so a message gives the line's real place in the file.
    ++lineNo;
    if (lineNo > kMaxPlanLines) fail("too many lines");
    if (line.size() > 4096) fail("line too long");
    if (Trim(line).empty()) continue;
    const auto f = Fields(line);
    if (header) {
      header = false;
      if (f.size() < 3 || Upper(f[0]) != "ID" || Upper(f[1]) != "WIDTH" || Upper(f[2]) != "HEIGHT")
        fail("the header must start with ID,WIDTH,HEIGHT");
      continue;
    }
    if (f.size() < 3 || f.size() > 4) fail("expected ID,WIDTH,HEIGHT[,PROFIT]");
    TPlanItem item;
    item.Id = f[0];
    if (item.Id.empty()) fail("empty ID");
    if (!ParseSize(f[1], item.Width)) fail("WIDTH must be a whole number from 1 to 1000000");
    if (!ParseSize(f[2], item.Height)) fail("HEIGHT must be a whole number from 1 to 1000000");
    items.push_back(std::move(item));
  }
  // The loop ends alike at the end of the file and on a failed read; without this check a cut-off
  // list would pass as complete.
  if (in.bad()) throw EPlanInstanceError(aPath + ": read error");
  if (header) throw EPlanInstanceError(aPath + ": empty file");
  return items;
}

}  // namespace qv::bench
