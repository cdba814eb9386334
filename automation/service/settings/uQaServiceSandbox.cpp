#include "uQaServiceSandbox.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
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

// A true boolean as the service manager reads it: any case of yes, y, true, t, on, 1.
bool SandboxYes(const std::string& aValue) {
  std::string value = aValue;
  for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
  return value == "yes" || value == "y" || value == "true" || value == "t" || value == "on" || value == "1";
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
  std::string protectHome, privateTmp, dynamicUser, user, group;
  std::vector<std::string> supplementary;
  std::vector<std::pair<std::string, std::string>> inaccessible, temporary;
  std::vector<std::string> bound;
  bool inService = false, anyService = false;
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
      anyService = anyService || inService;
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
    if (name == "User") user = value;
    else if (name == "Group") group = value;
    else if (name == "SupplementaryGroups") {
      if (value.empty()) supplementary.clear();
      for (const std::string& word : SandboxWords(value)) supplementary.push_back(word);
    } else if (name == "ProtectHome") protectHome = value;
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
  // No unit of a service at all (the manager has none, or answered with something
  // else): the service will run under the unit this build ships, never under none.
  if (!anyService && aUnitText != QaShippedServiceUnit()) return OfUnit(QaShippedServiceUnit());
  TQaServiceSandbox sandbox;
  if (SandboxYes(protectHome) || protectHome == "tmpfs")
    for (const char* folder : {"/home", "/root", "/run/user"})
      sandbox.theHidden.push_back({folder, "ProtectHome=" + protectHome});
  // A user made at each start gets temporary folders of its own, whatever PrivateTmp= says.
  const bool privateTmpOn = SandboxYes(privateTmp) || privateTmp == "disconnected";
  if (privateTmpOn || SandboxYes(dynamicUser))
    for (const char* folder : {"/tmp", "/var/tmp"})
      sandbox.theHidden.push_back({folder, privateTmpOn ? "PrivateTmp=" + privateTmp : "DynamicUser=" + dynamicUser});
  for (const auto* list : {&inaccessible, &temporary})
    for (const auto& [folder, option] : *list)
      if (!folder.empty() && folder[0] == '/') sandbox.theHidden.push_back({SandboxNormal(folder), option});
  sandbox.theBound = std::move(bound);
  // A user the manager makes at each start has no files of its own to read with.
  if (!SandboxYes(dynamicUser)) {
    sandbox.theUser = user;
    sandbox.theGroup = group;
    sandbox.theSupplementaryGroups = std::move(supplementary);
  }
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

namespace {

// A number as systemd takes one for User= and Group=: decimal digits only, below the
// invalid id (uid_t -1) and its 16-bit form.
bool NumericId(const std::string& aText, uint32_t& aId) {
  if (aText.empty() || aText.size() > 10 || aText.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long value = std::stoull(aText);
  if (value >= 0xFFFFFFFFull || value == 0xFFFFull) return false;
  aId = static_cast<uint32_t>(value);
  return true;
}

// A user of the unit, by name or by number. A number without an entry in the user
// database is that user all the same, with no group of its own (aLogin empty).
bool SandboxUserId(const std::string& aName, uid_t& aUid, gid_t& aGid, std::string& aLogin) {
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  uint32_t number = 0;
  const bool numeric = NumericId(aName, number);
  const int rc = numeric ? ::getpwuid_r(static_cast<uid_t>(number), &entry, buffer.data(), buffer.size(), &found)
                         : ::getpwnam_r(aName.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc == 0 && found) {
    aUid = found->pw_uid;
    aGid = found->pw_gid;
    aLogin = found->pw_name;
    return true;
  }
  if (!numeric) return false;
  aUid = static_cast<uid_t>(number);
  aGid = static_cast<gid_t>(-1);
  aLogin.clear();
  return true;
}

// A group of the unit, by name or by number.
bool SandboxGroupId(const std::string& aName, gid_t& aGid) {
  if (uint32_t number = 0; NumericId(aName, number)) {
    aGid = static_cast<gid_t>(number);
    return true;
  }
  std::vector<char> buffer(16384);
  group entry{}, *found = nullptr;
  if (::getgrnam_r(aName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  aGid = found->gr_gid;
  return true;
}

std::string SandboxOwnerName(uid_t aUid) {
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(aUid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(aUid);
}

}  // namespace

std::string TQaServiceSandbox::WhyUnreadable(const std::string& aPath) const {
  if (theUser.empty()) return {};
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  if (!SandboxUserId(theUser, uid, gid, name) || uid == 0) return {};
  if (!theGroup.empty() && !SandboxGroupId(theGroup, gid)) return {};
  // The groups the service holds: its group, the user's groups, the supplementary ones
  // (a number that no user entry names has only those the unit gives it).
  std::vector<gid_t> groups;
  if (!name.empty()) {
    groups.resize(64);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<size_t>(count));
      if (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) return {};
    }
    groups.resize(static_cast<size_t>(count));
  }
  if (gid != static_cast<gid_t>(-1)) groups.push_back(gid);
  for (const std::string& extra : theSupplementaryGroups) {
    gid_t g;
    if (SandboxGroupId(extra, g)) groups.push_back(g);
  }
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(aPath, ec);
  if (ec) return {};  // whether it exists is checked elsewhere
  // The permission bits that apply to the service's user, as the kernel picks them.
  auto allowed = [&](const struct stat& aStat, mode_t aWant) {
    int shift = 0;
    if (aStat.st_uid == uid) shift = 6;
    else if (std::find(groups.begin(), groups.end(), aStat.st_gid) != groups.end()) shift = 3;
    return ((aStat.st_mode >> shift) & aWant) == aWant;
  };
  // An access control list decides beyond the mode bits: not judged here.
  auto hasAcl = [](const std::filesystem::path& aFile) {
    return ::getxattr(aFile.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
  };
  auto describe = [&](const std::filesystem::path& aFile, const struct stat& aStat) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(aStat.st_mode & 07777));
    return std::string("mode ") + mode + ", owner " + SandboxOwnerName(aStat.st_uid) + " of " + aFile.string();
  };
  std::filesystem::path folder = "/";
  for (auto it = real.begin(); it != real.end(); ++it) {
    if (*it == "/") continue;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || hasAcl(folder)) return {};
    if (!allowed(st, S_IXOTH))
      return "the service's user " + theUser + " may not enter the folder on its way (" + describe(folder, st) + ")";
    folder /= *it;
  }
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || hasAcl(real)) return {};
  if (!allowed(st, S_IROTH))
    return "the service's user " + theUser + " may not read it (" + describe(real, st) + ")";
  return {};
}

std::string TQaServiceSandbox::WhyNoUser() const {
  if (theUser.empty()) return {};
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  if (SandboxUserId(theUser, uid, gid, name)) return {};
  return "its unit runs it as the user " + theUser + ", which does not exist on this machine";
}

const std::string& QaShippedServiceUnit() {
  static const std::string unit = kQaShippedServiceUnitText;
  return unit;
}

}  // namespace qa
