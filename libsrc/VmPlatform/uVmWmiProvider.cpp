/*
 * Answers a query in steps: check the namespace, parse the condition into name and value terms,
 * then build the class's whole table and strike out rows. Processors groups the blocks of the
 * cpuinfo file by package and makes one row for each, with a null in every column it has no value
 * for. Each term then removes the rows that differ, so several terms act as AND. The file paths
 * sit in one shared, mutex-guarded variable that Processors copies before reading.
 */
#include "uVmWmiProvider.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace vm {

namespace {

std::mutex theRootsLock;
TVmProcRoots theRoots;

// Returns a copy, so the lock is not held while files are read and one query sees one consistent
// pair of paths.
TVmProcRoots Roots() {
  std::lock_guard<std::mutex> guard(theRootsLock);
  return theRoots;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

const std::vector<std::string>& ProcessorProperties() {
  static const std::vector<std::string> names = {
      "AddressWidth", "Architecture", "Availability", "Caption", "ConfigManagerErrorCode",
      "ConfigManagerUserConfig", "CpuStatus", "CreationClassName", "CurrentClockSpeed", "CurrentVoltage",
      "DataWidth", "Description", "DeviceID", "ErrorCleared", "ErrorDescription", "ExtClock", "Family",
      "InstallDate", "L2CacheSize", "L2CacheSpeed", "L3CacheSize", "L3CacheSpeed", "LastErrorCode", "Level",
      "LoadPercentage", "Manufacturer", "MaxClockSpeed", "Name", "NumberOfCores", "NumberOfLogicalProcessors",
      "OtherFamilyDescription", "PNPDeviceID", "PowerManagementCapabilities", "PowerManagementSupported",
      "ProcessorId", "ProcessorType", "Revision", "Role", "SocketDesignation", "Status", "StatusInfo",
      "Stepping", "SystemCreationClassName", "SystemName", "UniqueId", "UpgradeMethod", "Version",
      "VoltageCaps"};
  return names;
}

int64_t ReadNumberFile(const std::string& aPath) {
  std::ifstream f(aPath);
  int64_t v = -1;
  if (!(f >> v)) return -1;
  return v;
}

// One block of /proc/cpuinfo per logical processor.
std::vector<std::map<std::string, std::string>> ReadCpuInfo(const std::string& aPath) {
  std::vector<std::map<std::string, std::string>> blocks;
  std::ifstream f(aPath);
  std::string line;
  std::map<std::string, std::string> current;
  while (std::getline(f, line)) {
    if (Trim(line).empty()) {
      // A blank line ends a block; the test for an empty map keeps repeated blank lines from
      // adding processors with no facts.
      if (!current.empty()) blocks.push_back(std::move(current));
      // The moved-from map has no guaranteed content, so it is cleared before the next block.
      current.clear();
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    current[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  // The last block may reach the end of the file without a blank line.
  if (!current.empty()) blocks.push_back(std::move(current));
  return blocks;
}

int64_t ToInt(const std::string& s, int64_t aDefault) {
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose the base, so "0x1f" gives 31; text after the number is
    // ignored, and text without a number throws, which ends in the default.
    int64_t v = std::stoll(s, &used, 0);
    return used ? v : aDefault;
  } catch (...) {
    return aDefault;
  }
}

void Processors(TVmWmiResult& aResult) {
  TVmProcRoots roots = Roots();
  const auto& names = ProcessorProperties();
  aResult.PropertyNames = names;
  // The packages below hold pointers into this vector, so it must not change or go until the rows
  // are built.
  auto blocks = ReadCpuInfo(roots.CpuInfo);
  // Group logical processors by package.
  std::map<int64_t, std::vector<const std::map<std::string, std::string>*>> packages;
  for (const auto& b : blocks) {
    auto it = b.find("physical id");
    // A block without "physical id" falls into package 0. The map sorts by id, so ids 0 and 3
    // become DeviceID CPU0 and CPU1 but keep CPU0 and CPU3 as SocketDesignation.
    packages[it == b.end() ? 0 : ToInt(it->second, 0)].push_back(&b);
  }
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  int index = 0;
  for (const auto& [id, members] : packages) {
    // The first logical processor speaks for the package; there is always one, as an entry comes
    // into being only with a push_back.
    const auto& b = *members.front();
    auto get = [&](const char* key) {
      auto it = b.find(key);
      return it == b.end() ? std::string() : it->second;
    };
    int64_t cpu = ToInt(get("processor"), index);
    int64_t maxKHz = ReadNumberFile(roots.SysCpu + "/cpu" + std::to_string(cpu) + "/cpufreq/cpuinfo_max_freq");
    int64_t curMHz = std::llround(std::strtod(get("cpu MHz").c_str(), nullptr));
    // The file is in kHz: 3600000 gives 3600. Without it the current speed stands in, and if that
    // is 0 too the property stays null.
    int64_t maxMHz = maxKHz > 0 ? maxKHz / 1000 : curMHz;
    // Where cpuinfo gives no count, the number of logical processors seen in this package is used.
    int64_t cores = ToInt(get("cpu cores"), static_cast<int64_t>(members.size()));
    int64_t siblings = ToInt(get("siblings"), static_cast<int64_t>(members.size()));
    std::string family = get("cpu family"), model = get("model"), stepping = get("stepping");
    std::string caption = "Family " + family + " Model " + model + " Stepping " + stepping;
    std::map<std::string, TVmWmiValue> v;
    v["AddressWidth"] = int64_t{sizeof(void*) * 8};
    v["Architecture"] = int64_t{9};  // x64
    v["Availability"] = int64_t{3};  // running
    v["Caption"] = caption;
    v["CpuStatus"] = int64_t{1};     // enabled
    v["CreationClassName"] = std::string("Win32_Processor");
    if (curMHz > 0) v["CurrentClockSpeed"] = curMHz;
    v["DataWidth"] = int64_t{sizeof(void*) * 8};
    v["Description"] = caption;
    v["DeviceID"] = "CPU" + std::to_string(index);
    if (!family.empty()) v["Family"] = ToInt(family, 0);
    if (!family.empty()) v["Level"] = ToInt(family, 0);
    if (!get("vendor_id").empty()) v["Manufacturer"] = get("vendor_id");
    if (maxMHz > 0) v["MaxClockSpeed"] = maxMHz;
    v["Name"] = get("model name");
    v["NumberOfCores"] = cores;
    v["NumberOfLogicalProcessors"] = siblings;
    v["PowerManagementSupported"] = false;
    v["ProcessorType"] = int64_t{3};  // central processor
    v["Role"] = std::string("CPU");
    v["SocketDesignation"] = "CPU" + std::to_string(id);
    v["Status"] = std::string("OK");
    if (!stepping.empty()) v["Stepping"] = stepping;
    v["SystemCreationClassName"] = std::string("Win32_ComputerSystem");
    v["SystemName"] = std::string(host);
    std::vector<TVmWmiValue> row;
    for (const auto& name : names) {
      auto it = v.find(name);
      row.push_back(it == v.end() ? TVmWmiValue{} : it->second);
    }
    aResult.Rows.push_back(std::move(row));
    ++index;
  }
}

// Parses "WHERE a = 'x' AND b = 3" into (name, value) pairs.
bool ParseCondition(const std::string& aCondition, std::vector<std::pair<std::string, TVmWmiValue>>& aTerms) {
  std::string c = Trim(aCondition);
  // No condition means no terms, so all rows stay.
  if (c.empty()) return true;
  // The trimmed text must go on after the keyword, so a bare "WHERE" fails here.
  if (Lower(c.substr(0, 6)) != "where ") return false;
  size_t p = 6;
  for (;;) {
    while (p < c.size() && std::isspace(static_cast<unsigned char>(c[p]))) ++p;
    size_t nameStart = p;
    while (p < c.size() && (std::isalnum(static_cast<unsigned char>(c[p])) || c[p] == '_')) ++p;
    std::string name = c.substr(nameStart, p - nameStart);
    while (p < c.size() && std::isspace(static_cast<unsigned char>(c[p]))) ++p;
    if (name.empty() || p >= c.size() || c[p] != '=') return false;
    ++p;
    while (p < c.size() && std::isspace(static_cast<unsigned char>(c[p]))) ++p;
    if (p >= c.size()) return false;
    if (c[p] == '\'' || c[p] == '"') {
      char q = c[p++];
      size_t end = c.find(q, p);
      if (end == std::string::npos) return false;
      aTerms.emplace_back(name, c.substr(p, end - p));
      p = end + 1;
    } else {
      size_t start = p;
      while (p < c.size() && !std::isspace(static_cast<unsigned char>(c[p]))) ++p;
      std::string text = c.substr(start, p - start);
      std::string lower = Lower(text);
      if (lower == "true" || lower == "false") {
        aTerms.emplace_back(name, lower == "true");
      } else {
        size_t used = 0;
        int64_t number = 0;
        try {
          number = std::stoll(text, &used, 10);
        } catch (...) {
          return false;
        }
        // stoll stops at the first odd character: "12ab" uses 2 of 4, so the query is refused
        // rather than read as 12.
        if (used != text.size()) return false;
        aTerms.emplace_back(name, number);
      }
    }
    while (p < c.size() && std::isspace(static_cast<unsigned char>(c[p]))) ++p;
    if (p >= c.size()) return true;
    // The blank is part of the match; a dangling "AND" at the end has lost its blank to Trim and
    // fails.
    if (Lower(c.substr(p, 4)) != "and ") return false;
    p += 4;
  }
}

// Texts compare without case. Otherwise the variant compares the type first, so AddressWidth =
// '64' matches nothing while AddressWidth = 64 can, and a null property never equals a parsed
// term.
bool SameValue(const TVmWmiValue& a, const TVmWmiValue& b) {
  if (std::holds_alternative<std::string>(a) && std::holds_alternative<std::string>(b))
    return Lower(std::get<std::string>(a)) == Lower(std::get<std::string>(b));
  return a == b;
}

}  // namespace

void VmSetProcRoots(const TVmProcRoots& aRoots) {
  std::lock_guard<std::mutex> guard(theRootsLock);
  theRoots = aRoots;
}

bool VmWmiQuery(const std::string& aNameSpace, const std::string& aClass, const std::string& aCondition,
                TVmWmiResult& aResult, std::string& aError) {
  // Cleared first, so the early failures below leave no rows of an earlier query behind.
  aResult = TVmWmiResult{};
  std::string ns = Lower(aNameSpace);
  std::replace(ns.begin(), ns.end(), '/', '\\');
  if (ns != "root\\cimv2") {
    aError = "Invalid namespace";
    return false;
  }
  std::vector<std::pair<std::string, TVmWmiValue>> terms;
  if (!ParseCondition(aCondition, terms)) {
    aError = "Invalid query";
    return false;
  }
  if (Lower(aClass) == "win32_processor") {
    Processors(aResult);
  } else {
    aError = "Invalid class";
    return false;
  }
  for (const auto& term : terms) {
    // Named copies: lambdas may not capture structured bindings with every compiler (clang 14).
    const auto& name = term.first;
    const auto& value = term.second;
    // The name is looked up even when no row is left, so an unknown property is an error and not
    // an empty answer.
    auto it = std::find_if(aResult.PropertyNames.begin(), aResult.PropertyNames.end(),
                           [&](const std::string& n) { return Lower(n) == Lower(name); });
    if (it == aResult.PropertyNames.end()) {
      aError = "Invalid query";
      aResult = TVmWmiResult{};
      return false;
    }
    size_t col = static_cast<size_t>(it - aResult.PropertyNames.begin());
    // Every row has a value or null for each name, so the column index holds for all rows.
    std::erase_if(aResult.Rows, [&](const std::vector<TVmWmiValue>& row) { return !SameValue(row[col], value); });
  }
  return true;
}

}  // namespace vm
