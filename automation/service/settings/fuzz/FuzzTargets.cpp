/*
 * Runs arbitrary bytes through a load, store and second load of the service settings, and aborts
 * the process when a step breaks its promise. The runs share one hive file, which each run
 * overwrites first, so they must follow one another. A registry exception in the first load ends
 * the run quietly, while one in the second load aborts, because by then the store itself has
 * written the settings.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "uQaServiceSettings.h"
#include "uVmApplication.h"
#include "uVmTempFolder.h"

namespace qa::fuzz {

namespace {

// Aborts rather than throws, so that no handler on the way can swallow a broken promise.
[[noreturn]] void QaSettingsFuzzBroken(const std::string& aWhat) {
  std::fprintf(stderr, "fuzz: %s\n", aWhat.c_str());
  std::abort();
}

// The statics are set up on the first call only: the folder first, since the initialiser of the
// file name uses it, then the environment variable that points the machine hive at that file.
const std::string& QaSettingsFuzzHive() {
  static vm::TVmTempFolder folder("qafuzz");
  static const std::string file = [] {
    std::string name = folder.File("machine.json");
    setenv("VM_REGISTRY_HKLM", name.c_str(), 1);
    return name;
  }();
  return file;
}

}  // namespace

void ServiceSettingsOne(const uint8_t* aData, std::size_t aSize) {
  const std::string& hive = QaSettingsFuzzHive();
  std::ofstream(hive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(aData),
                                                                 std::streamsize(aSize));
  TQaServiceSettings loaded;
  std::vector<std::string> warnings;
  std::string version;
  try {
    LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, loaded, warnings, &version);
  } catch (const vm::ERegistryException&) {
    return;  // a damaged hive
  }
  // Checked before the store, so a bad port is blamed on the load.
  if (loaded.Port == 0) QaSettingsFuzzBroken("settings with port 0 loaded");

  std::string error;
  if (!StoreServiceSettings(vm::HKEY_LOCAL_MACHINE, loaded, error)) {
    // A refused store is allowed, but only with a reason.
    if (error.empty()) QaSettingsFuzzBroken("settings not stored, without a reason");
    return;
  }
  TQaServiceSettings again;
  std::vector<std::string> warningsAgain;
  std::string versionAgain;
  try {
    if (!LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, again, warningsAgain, &versionAgain))
      QaSettingsFuzzBroken("stored settings are not found");
  } catch (const vm::ERegistryException& e) {
    QaSettingsFuzzBroken("stored settings do not load: " + e.Message());
  }
  if (versionAgain != vm::VmApp().BaseVersion()) QaSettingsFuzzBroken("stored settings are not the own version's");
  // What was stored, and what an older version's key carried over, reads back; the
  // bind address is the service's own and stays with the key it was read from.
  if (again.ConfigPath != loaded.ConfigPath || again.Port != loaded.Port || again.CertPath != loaded.CertPath ||
      again.KeyPath != loaded.KeyPath || again.Mode != loaded.Mode || again.StorePath != loaded.StorePath)
    QaSettingsFuzzBroken("stored settings read back differently");
  if (version == versionAgain && again.BindAddress != loaded.BindAddress)
    QaSettingsFuzzBroken("the bind address changed");
}

}  // namespace qa::fuzz
