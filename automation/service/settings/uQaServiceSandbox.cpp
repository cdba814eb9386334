#include "uQaServiceSandbox.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "uQaServiceUnitText.h"

namespace qa {

namespace {

std::string SandboxTrimmed(const std::string& aText) {
  const size_t b = aText.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return aText.substr(b, aText.find_last_not_of(" \t\r") - b + 1);
}

bool SandboxYes(const std::string& aValue) {
  return aValue == "yes" || aValue == "true" || aValue == "on" || aValue == "1";
}

// The words of a list option; a leading "-" or "+" (ignore a missing path, no
// sandbox for the path) is not part of the path.
std::vector<std::string> SandboxWords(const std::string& aValue) {
  std::vector<std::string> words;
  std::istringstream in(aValue);
  std::string word;
  while (in >> word) {
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    while (!word.empty() && (word.front() == '-' || word.front() == '+')) word.erase(0, 1);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string SandboxNormal(const std::string& aPath) {
  std::string path = std::filesystem::path(aPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool SandboxWithin(const std::string& aPath, const std::string& aFolder) {
  if (aFolder == "/") return true;
  return aPath == aFolder || (aPath.size() > aFolder.size() && aPath.compare(0, aFolder.size(), aFolder) == 0 &&
                              aPath[aFolder.size()] == '/');
}

}  // namespace

TQaServiceSandbox TQaServiceSandbox::OfUnit(const std::string& aUnitText) {
  std::string protectHome, privateTmp, dynamicUser;
  std::vector<std::pair<std::string, std::string>> inaccessible, temporary;
  std::vector<std::string> bound;
  bool inService = false;
  std::istringstream in(aUnitText);
  std::string line, pending;
  while (std::getline(in, line)) {
    // A line that ends in a backslash goes on in the next.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    line = SandboxTrimmed(pending + line);
    pending.clear();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      inService = line == "[Service]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inService || eq == std::string::npos) continue;
    const std::string name = SandboxTrimmed(line.substr(0, eq)), value = SandboxTrimmed(line.substr(eq + 1));
    // An empty list option empties the list.
    auto addTo = [&](std::vector<std::pair<std::string, std::string>>& aList) {
      if (value.empty()) aList.clear();
      for (std::string word : SandboxWords(value)) {
        if (name == "TemporaryFileSystem") word = word.substr(0, word.find(':'));
        aList.emplace_back(word, name + "=" + word);
      }
    };
    if (name == "ProtectHome") protectHome = value;
    else if (name == "PrivateTmp") privateTmp = value;
    else if (name == "DynamicUser") dynamicUser = value;
    else if (name == "InaccessiblePaths") addTo(inaccessible);
    else if (name == "TemporaryFileSystem") addTo(temporary);
    else if (name == "BindPaths" || name == "BindReadOnlyPaths") {
      if (value.empty()) bound.clear();
      // "source[:destination[:options]]": the service sees the destination.
      for (const std::string& word : SandboxWords(value)) {
        const size_t colon = word.find(':');
        std::string to = colon == std::string::npos ? word : word.substr(colon + 1);
        to = to.substr(0, to.find(':'));
        if (!to.empty()) bound.push_back(SandboxNormal(to));
      }
    }
  }
  TQaServiceSandbox sandbox;
  if (SandboxYes(protectHome) || protectHome == "tmpfs")
    for (const char* folder : {"/home", "/root", "/run/user"})
      sandbox.theHidden.push_back({folder, "ProtectHome=" + protectHome});
  if (SandboxYes(privateTmp) || privateTmp == "disconnected" || (privateTmp.empty() && SandboxYes(dynamicUser)))
    for (const char* folder : {"/tmp", "/var/tmp"})
      sandbox.theHidden.push_back(
          {folder, privateTmp.empty() ? "DynamicUser=" + dynamicUser : "PrivateTmp=" + privateTmp});
  for (const auto* list : {&inaccessible, &temporary})
    for (const auto& [folder, option] : *list)
      if (!folder.empty() && folder[0] == '/') sandbox.theHidden.push_back({SandboxNormal(folder), option});
  sandbox.theBound = std::move(bound);
  return sandbox;
}

std::string TQaServiceSandbox::WhyHiddenAsIs(const std::string& aPath) const {
  const std::string path = SandboxNormal(aPath);
  for (const std::string& folder : theBound)
    if (SandboxWithin(path, folder)) return {};
  for (const THidden& h : theHidden)
    if (SandboxWithin(path, h.Folder)) return "its unit hides " + h.Folder + " (" + h.Option + ")";
  return {};
}

std::string TQaServiceSandbox::WhyHidden(const std::string& aPath) const {
  if (std::string why = WhyHiddenAsIs(aPath); !why.empty()) return why;
  // A link in a folder the service sees may still lead into one it does not.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(aPath, ec);
  if (ec || real.string() == aPath) return {};
  if (std::string why = WhyHiddenAsIs(real.string()); !why.empty())
    return "it leads to " + real.string() + ", and " + why;
  return {};
}

const std::string& QaShippedServiceUnit() {
  static const std::string unit = kQaShippedServiceUnitText;
  return unit;
}

}  // namespace qa
