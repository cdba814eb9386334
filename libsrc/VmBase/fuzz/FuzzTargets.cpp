#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "uVmRegistry.h"
#include "uVmTempFolder.h"

namespace vm::fuzz {

namespace {

[[noreturn]] void VmFuzzBroken(const std::string& aWhat) {
  std::fprintf(stderr, "fuzz: %s\n", aWhat.c_str());
  std::abort();
}

// The hive of every input: the user's hive of this process, in a folder of its own.
const std::string& VmFuzzHiveFile() {
  static TVmTempFolder folder("vmfuzz");
  static const std::string file = [] {
    std::string name = folder.File("registry.json");
    setenv("VM_REGISTRY_HKCU", name.c_str(), 1);
    return name;
  }();
  return file;
}

std::string VmFuzzFileText(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The key this target changes; the walk leaves it out, as the change is its own.
const char* const kVmFuzzChanged = "FuzzChanged";

// Everything the registry object reads below the root: per key path, its values
// with the type and what each typed read gives.
std::map<std::string, std::string> VmFuzzWalk() {
  std::map<std::string, std::string> seen;
  std::vector<std::string> pending{""};
  size_t keys = 0;
  while (!pending.empty() && keys++ < 4096) {
    const std::string path = pending.back();
    pending.pop_back();
    TVmRegistry reg(TVmRegAccess::KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey("\\" + path, false)) VmFuzzBroken("a listed key does not open: " + path);
    std::string& out = seen[path];
    for (const std::string& name : reg.GetValueNames()) {
      out += name + "=" + std::to_string(int(reg.GetDataType(name))) + ":";
      out += reg.ReadStringDef(name, "-") + "/" + std::to_string(reg.ReadIntegerDef(name, -1)) + "/" +
             std::to_string(reg.ReadInt64Def(name, -1)) + "/" + std::to_string(reg.ReadBoolDef(name, false)) + "/" +
             std::to_string(reg.ReadFloatDef(name, -1.5)) + ";";
      try {
        out += std::to_string(reg.ReadBinaryData(name).size());
      } catch (const ERegistryException&) {
        out += "x";
      }
      if (!reg.ValueExists(name)) VmFuzzBroken("a listed value does not exist: " + name);
    }
    for (const std::string& name : reg.GetKeyNames()) {
      // Names the path syntax cannot reach, and the key of the change.
      if (name.empty() || name.find('\\') != std::string::npos) continue;
      if (path.empty() && TVmRegistryHive::SameName(name, kVmFuzzChanged)) continue;
      if (!reg.KeyExists(name)) VmFuzzBroken("a listed key does not exist: " + name);
      pending.push_back(path.empty() ? name : path + "\\" + name);
    }
  }
  return seen;
}

}  // namespace

void RegistryHiveOne(const uint8_t* aData, std::size_t aSize) {
  const std::string& file = VmFuzzHiveFile();
  const std::string bytes(reinterpret_cast<const char*>(aData), aSize);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  bool damaged = false;
  try {
    TVmRegistryHive(file).Snapshot();
  } catch (const EVmHiveError&) {
    damaged = true;
  }
  TVmRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (damaged) {
    // Refused as a whole: no key opens, no read lists anything, no change is written.
    if (reg.OpenKey("\\", false)) VmFuzzBroken("a damaged hive opens");
    try {
      reg.GetKeyNames();
      VmFuzzBroken("a damaged hive lists its keys");
    } catch (const ERegistryException&) {
    }
    if (reg.CreateKey(std::string("\\") + kVmFuzzChanged)) VmFuzzBroken("a damaged hive took a change");
    if (VmFuzzFileText(file) != bytes) VmFuzzBroken("a damaged hive was overwritten");
    return;
  }

  const std::map<std::string, std::string> before = VmFuzzWalk();
  if (!reg.OpenKey(std::string("\\") + kVmFuzzChanged + "\\Key", true)) VmFuzzBroken("a sound hive takes no key");
  reg.WriteString("Value", "written");
  try {
    TVmRegistryHive(file).Snapshot();
  } catch (const EVmHiveError& e) {
    VmFuzzBroken(std::string("a changed hive does not load: ") + e.what());
  }
  if (reg.ReadString("value") != "written") VmFuzzBroken("the change does not read back");
  if (VmFuzzWalk() != before) VmFuzzBroken("a change moved other keys or values");
}

}  // namespace vm::fuzz
