/*
 * Builds the one application object of the process, reads version numbers out of ELF files, and
 * finds the registry key that holds the settings for a version. The constructor takes the version
 * from the running module's own file and derives the base version text from it. The settings
 * search relies on both the numbers and that text, so they must change together. The data folder
 * is worked out on first request and then kept, and the file log depends on it.
 */
#include "uVmApplication.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "VmVersion.h"
#include "uVmFormat.h"
#include "uVmRegistry.h"
#include "uVmSystemInfo.h"

namespace vm {

namespace {

// The version every program built with this library carries, where
// GetProductVersion finds it again: four 16-bit numbers in the ELF section ".vm_version".
__attribute__((section(".vm_version"), used)) const uint16_t theVersionSection[4] = {
    static_cast<uint16_t>(kVersionMajor), static_cast<uint16_t>(kVersionMinor),
    static_cast<uint16_t>(kVersionRelease), static_cast<uint16_t>(kVersionBuild)};

// Goes from the ELF header to the section table, from there to the section names, and then to the
// section itself. aVersion is meaningful only when true is returned, as a read that breaks off may
// have filled part of it.
bool ReadVersionSection(const std::string& aFileName, uint16_t aVersion[4]) {
  std::ifstream file(aFileName, std::ios::binary);
  if (!file) return false;
  Elf64_Ehdr eh{};
  if (!file.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  // The table is read straight into an array of Elf64_Shdr, so the entry size must match exactly.
  // The cap of 4096 entries bounds the allocation at 256 KiB, and the last test keeps the index of
  // the name section inside the array.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096 || eh.e_shstrndx >= eh.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  file.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()), sections.size() * sizeof(Elf64_Shdr))) return false;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  if (names.sh_size == 0 || names.sh_size > (1u << 24)) return false;
  std::string strtab(names.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!file.read(strtab.data(), strtab.size())) return false;
  for (const Elf64_Shdr& s : sections) {
    // The offset is checked before it is used. A name that lacks its NUL at the end of the table
    // still stops at the terminator std::string keeps after its data.
    if (s.sh_name >= strtab.size() || std::strcmp(strtab.c_str() + s.sh_name, ".vm_version") != 0) continue;
    // A NOBITS section takes up no bytes in the file, so there would be nothing of its own to read
    // at its offset.
    if (s.sh_size < 8 || s.sh_type == SHT_NOBITS) return false;
    file.seekg(static_cast<std::streamoff>(s.sh_offset));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(aVersion), 8));
  }
  return false;
}

// Reads a version key name "major.minor": both parts decimal digits within 0..65535.
bool ParseVersionKey(const std::string& aName, uint16_t& aMajor, uint16_t& aMinor) {
  // Splits at the first dot, so "3.1.2" is refused because its second part "1.2" is not all
  // digits.
  size_t dot = aName.find('.');
  if (dot == std::string::npos) return false;
  auto part = [](std::string_view s, uint16_t& v) {
    // At most nine digits reach stoul, which therefore cannot overflow and throw; 65536 is then
    // refused by the range check below.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    unsigned long n = std::stoul(std::string(s));
    if (n > 65535) return false;
    v = static_cast<uint16_t>(n);
    return true;
  };
  std::string_view name(aName);
  return part(name.substr(0, dot), aMajor) && part(name.substr(dot + 1), aMinor);
}

std::string CaseFolded(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

// Tries the own version first, then the older ones. On failure aReg is put back on the base key,
// so the caller must not take the key open afterwards for a version key.
bool TVmApplication::OpenAppRootKey(TVmRegistry& aReg, std::string_view aAppBaseRootKey, std::string_view aSubKey,
                                    std::string_view aReqValue, std::string& aVersion) {
  aVersion = theBaseVersion;
  // Every open below is absolute, so a relative base key means the same key throughout.
  std::string base;
  // Names A and B give "\A\B". An empty result stands for the root, which is opened as "\" while
  // the paths below are still built from the empty text, to avoid a doubled separator.
  for (const std::string& name : aReg.Resolve(aAppBaseRootKey)) base += "\\" + name;
  std::string sub = aSubKey.empty() ? std::string() : "\\" + std::string(aSubKey);
  const std::string baseKey = base.empty() ? std::string("\\") : base;
  if (!aReg.OpenKey(baseKey, false)) return false;

  auto hasRequired = [&] { return aReqValue.empty() || aReg.ValueExists(aReqValue); };
  if (aReg.OpenKey(base + "\\" + theBaseVersion + sub, false) && hasRequired()) return true;

  // The attempt above may have left aReg on the own version key, when only the required value was
  // absent. The names must be listed from the base key.
  aReg.OpenKey(baseKey, false);
  std::vector<std::string> names = aReg.GetKeyNames();
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CaseFolded(a) < CaseFolded(b); });
  bool found = false;
  uint16_t bestMajor = 0, bestMinor = 0;
  std::string bestName;
  // The text order does not decide which version wins, only which of two equal ones is met first.
  // With own version 3.0 and keys "2.10" and "2.9", "2.9" comes first and is taken, then "2.10"
  // replaces it because 10 > 9 as numbers.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    uint16_t major, minor;
    if (!ParseVersionKey(*it, major, minor)) continue;
    bool older = major < theVersionMajor || (major == theVersionMajor && minor < theVersionMinor);
    bool newer = major > bestMajor || (major == bestMajor && minor > bestMinor);
    if (!older || !newer) continue;
    // The best version moves up only after the sub key and the required value are found, so an
    // incomplete newer key does not hide a complete older one.
    if (!aReg.OpenKey(base + "\\" + *it + sub, false) || !hasRequired()) continue;
    bestMajor = major;
    bestMinor = minor;
    bestName = *it;
    found = true;
  }
  // The loop leaves aReg on whichever key it tried last, so the chosen one is opened again. If
  // that fails, the block below resets the result as if nothing had been found.
  if (found) {
    aVersion = bestName;
    found = aReg.OpenKey(base + "\\" + bestName + sub, false);
  }
  if (!found) {
    aVersion = theBaseVersion;
    aReg.OpenKey(baseKey, false);
  }
  return found;
}

TVmApplication::TVmApplication()
    : theLog(std::make_unique<TVmLog>()), theCodePage(std::make_unique<TVmCodePage>()) {
  theModuleName = VmModuleName();
  theAppPath = VmExecutablePath();
  // The numbers must be in place before the base version is formatted. A module without the
  // version section yields "0.0".
  GetProductVersion(theModuleName, theVersionMajor, theVersionMinor, theVersionRelease, theVersionBuild);
  theBaseVersion = Format("%d.%d", theVersionMajor, theVersionMinor);
}

// Destroys the log before the code page. Left to themselves, the members would go in reverse order
// of declaration, the code page first.
TVmApplication::~TVmApplication() {
  theLog.reset();
  theCodePage.reset();
}

void TVmApplication::SetVersion(uint16_t aMajor, uint16_t aMinor, uint16_t aRelease, uint16_t aBuild) {
  theVersionMajor = aMajor;
  theVersionMinor = aMinor;
  theVersionRelease = aRelease;
  theVersionBuild = aBuild;
  theBaseVersion = Format("%d.%d", theVersionMajor, theVersionMinor);
}

// The outputs are cleared first and filled only after a complete read, so a failure or an
// exception leaves four zeros and never a partial version.
void TVmApplication::GetProductVersion(const std::string& aFileName, uint16_t& aMajor, uint16_t& aMinor,
                                       uint16_t& aRelease, uint16_t& aBuild) {
  aMajor = aMinor = aRelease = aBuild = 0;
  uint16_t v[4] = {0, 0, 0, 0};
  try {
    if (!ReadVersionSection(aFileName, v)) return;
  } catch (...) {
    return;
  }
  aMajor = v[0];
  aMinor = v[1];
  aRelease = v[2];
  aBuild = v[3];
}

// The first result is kept, so a later SetId does not move the folder.
std::string TVmApplication::GetDataPath() {
  if (!theDataPath.empty()) return theDataPath;
  if (theId.empty()) throw EVmApplicationError("Application id is not set!");
  theDataPath = VmSystemInfo().AppDataPath() + "Vermio/" + theId + "/";
  ForceDirectories(theDataPath);
  return theDataPath;
}

// An empty path stays empty and thereby drops the kept folder: the next GetDataPath computes it
// from the id again.
void TVmApplication::SetDataPath(std::string aPath) {
  if (!aPath.empty() && aPath.back() != '/') aPath += '/';
  theDataPath = std::move(aPath);
}

// Needs an id or a data path to be set beforehand; otherwise GetDataPath raises
// EVmApplicationError and no output is added.
void TVmApplication::LogToFile() { theLog->AddOutput(std::make_unique<TVmFileLogOutput>(GetDataPath() + "Log.txt")); }

void TVmApplication::LogToConsole(std::FILE* aStream) {
  theLog->AddOutput(std::make_unique<TVmConsoleLogOutput>(aStream));
}

void TVmApplication::LogToDebugView() { theLog->AddOutput(std::make_unique<TVmDebugViewLogOutput>()); }

void TVmApplication::LogToEventLog(const std::string& aSource) {
  theLog->AddOutput(std::make_unique<TVmEventLogOutput>(aSource));
}

// The first caller builds the instance and other threads wait for it. Nothing the constructor runs
// may call VmApp(), since re-entering the initialisation of a local static is undefined.
TVmApplication& VmApp() {
  // Never destroyed: threads and static objects may still log while the process ends.
  static TVmApplication* const theInstance = new TVmApplication();
  return *theInstance;
}

}  // namespace vm
