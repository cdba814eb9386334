#include "uQaServiceSettings.h"

#include <algorithm>
#include <exception>

#include "uVmApplication.h"
#include "uVmFormat.h"
#include "uVmTestSeam.h"

namespace qa {

const char* const kQaAppBaseRegistryKey = "\\SOFTWARE\\Vermio\\QuorvelForAutomation";

namespace {

const char* const kMode = "Mode";
const char* const kConfigPath = "ConfigPath";
const char* const kPort = "Port";
const char* const kCertPath = "SSL Certificate Path";
const char* const kKeyPath = "SSL Key Path";
const char* const kStorePath = "Store Path";
const char* const kBindAddress = "Bind Address";
const char* const kKeptResultsMB = "Kept Results MB";
const char* const kAllowedOrigins = "Allowed Origins";
const char* const kMaxConnections = "Max Connections";
const char* const kMaxConnectionsPerAddress = "Max Connections Per Address";
const char* const kMessageMemoryMB = "Message Memory MB";
const char* const kQueueSharePercent = "Queue Share Percent";
const char* const kStoreMaxMB = "Store Max MB";
const char* const kStoreMaxJobs = "Store Max Jobs";

std::string WrongType(const char* aName) {
  return vm::Format("The setting \"%s\" has the wrong type and is ignored.", aName);
}

// Reads a value whose type has been checked; data that does not match its type (a
// number value holding text, written by hand into the hive) counts as the wrong type too.
template <typename TRead>
bool ReadChecked(const char* aName, std::vector<std::string>& aWarnings, TRead&& aRead) {
  try {
    aRead();
    return true;
  } catch (const vm::ERegistryException&) {
    aWarnings.push_back(WrongType(aName));
    return false;
  }
}

// A text value; missing or of another type keeps aValue.
void ReadText(const vm::TVmRegistry& aReg, const char* aName, std::string& aValue,
              std::vector<std::string>& aWarnings) {
  if (!aReg.ValueExists(aName)) return;
  if (aReg.GetDataType(aName) != vm::TRegDataType::rdString) {
    aWarnings.push_back(WrongType(aName));
    return;
  }
  ReadChecked(aName, aWarnings, [&] { aValue = aReg.ReadString(aName); });
}

// A 32-bit number within aMin..aMax; missing keeps aValue, anything else keeps it
// with a warning.
void ReadLimit(const vm::TVmRegistry& aReg, const char* aName, uint32_t aMin, uint32_t aMax, uint32_t& aValue,
               std::vector<std::string>& aWarnings) {
  if (!aReg.ValueExists(aName)) return;
  if (aReg.GetDataType(aName) != vm::TRegDataType::rdInteger) {
    aWarnings.push_back(WrongType(aName));
    return;
  }
  uint32_t value = 0;
  if (!ReadChecked(aName, aWarnings, [&] { value = static_cast<uint32_t>(aReg.ReadInteger(aName)); })) return;
  if (value < aMin || value > aMax) {
    aWarnings.push_back(vm::Format("The setting \"%s\" is %u, outside %u..%u, and is ignored.", aName,
                                   uint64_t{value}, uint64_t{aMin}, uint64_t{aMax}));
    return;
  }
  aValue = value;
}

}  // namespace

std::string QaAppRegistryKey() { return std::string(kQaAppBaseRegistryKey) + "\\" + vm::VmApp().BaseVersion(); }

void ReadServiceValues(const vm::TVmRegistry& aReg, TQaServiceSettings& aSettings,
                       std::vector<std::string>& aWarnings) {
  // "Mode" is compared exactly; anything else, a missing value included, is unknown.
  aSettings.Mode = omUnknown;
  std::string mode;
  if (aReg.GetDataType(kMode) == vm::TRegDataType::rdString &&
      ReadChecked(kMode, aWarnings, [&] { mode = aReg.ReadString(kMode); })) {
    if (mode == "standalone") aSettings.Mode = omStandalone;
    if (mode == "service") aSettings.Mode = omService;
  }
  ReadText(aReg, kConfigPath, aSettings.ConfigPath, aWarnings);
  if (aReg.ValueExists(kPort)) {
    if (aReg.GetDataType(kPort) != vm::TRegDataType::rdInteger) {
      aWarnings.push_back(WrongType(kPort));
    } else if (uint32_t port = 0;
               ReadChecked(kPort, aWarnings, [&] { port = static_cast<uint32_t>(aReg.ReadInteger(kPort)); })) {
      // A 32-bit registry number; 0 would give a port no client knows, and the low
      // 16 bits of a larger number would give a port nobody chose.
      if (port < 1 || port > 65535) {
        aWarnings.push_back("Invalid server port number " + std::to_string(port) +
                            " in the settings. Using default: " + std::to_string(kQaDefaultPort) + ".");
        aSettings.Port = kQaDefaultPort;
      } else {
        aSettings.Port = static_cast<uint16_t>(port);
      }
    }
  }
  ReadText(aReg, kCertPath, aSettings.CertPath, aWarnings);
  // A test build may stop here, between two values, to store other settings meanwhile.
  vm::VmAtTestSeam("settings-read");
  ReadText(aReg, kKeyPath, aSettings.KeyPath, aWarnings);
  ReadText(aReg, kStorePath, aSettings.StorePath, aWarnings);
  ReadText(aReg, kBindAddress, aSettings.BindAddress, aWarnings);
  if (aReg.ValueExists(kKeptResultsMB)) {
    if (aReg.GetDataType(kKeptResultsMB) != vm::TRegDataType::rdInteger) {
      aWarnings.push_back(WrongType(kKeptResultsMB));
    } else if (uint32_t mb = 0; ReadChecked(kKeptResultsMB, aWarnings, [&] {
                 mb = static_cast<uint32_t>(aReg.ReadInteger(kKeptResultsMB));
               })) {
      if (mb < 1 || mb > kQaMaxKeptResultsMB) {
        aWarnings.push_back(vm::Format("Invalid \"%s\" %u in the settings (1..%u). Using default: %u.",
                                       kKeptResultsMB, uint64_t{mb}, uint64_t{kQaMaxKeptResultsMB},
                                       uint64_t{kQaDefaultKeptResultsMB}));
        aSettings.KeptResultsMB = kQaDefaultKeptResultsMB;
      } else {
        aSettings.KeptResultsMB = mb;
      }
    }
  }
  std::string origins;
  ReadText(aReg, kAllowedOrigins, origins, aWarnings);
  aSettings.AllowedOrigins.clear();
  for (size_t start = 0; start < origins.size();) {
    const size_t comma = std::min(origins.find(',', start), origins.size());
    std::string origin = origins.substr(start, comma - start);
    origin.erase(0, origin.find_first_not_of(" \t"));
    origin.erase(origin.find_last_not_of(" \t") + 1);
    if (!origin.empty()) aSettings.AllowedOrigins.push_back(origin);
    start = comma + 1;
  }
  ReadLimit(aReg, kMaxConnections, 1, 100000, aSettings.MaxConnections, aWarnings);
  ReadLimit(aReg, kMaxConnectionsPerAddress, 1, 100000, aSettings.MaxConnectionsPerAddress, aWarnings);
  ReadLimit(aReg, kMessageMemoryMB, 1, 1u << 20, aSettings.MessageMemoryMB, aWarnings);
  ReadLimit(aReg, kQueueSharePercent, 1, 100, aSettings.QueueSharePercent, aWarnings);
  ReadLimit(aReg, kStoreMaxMB, 1, 1u << 30, aSettings.StoreMaxMB, aWarnings);
  ReadLimit(aReg, kStoreMaxJobs, 1, 100000000, aSettings.StoreMaxJobs, aWarnings);
}

bool LoadServiceSettings(vm::TVmRootKey aRoot, TQaServiceSettings& aSettings, std::vector<std::string>& aWarnings,
                         std::string* aVersion) {
  vm::TVmRegistry reg(vm::TVmRegAccess::KEY_READ);
  reg.SetRootKey(aRoot);
  // Every value from one view of the file: a store made while they are read (a start
  // during the configurator's save, a restart while a second save runs) is seen whole
  // at the next read or not at all, never a certificate of one set with the key of
  // the other. A damaged hive raises here, and must not pass for "no settings": the
  // program would run on defaults nobody chose.
  reg.HoldView();
  std::string version;
  if (!vm::VmApp().OpenAppRootKey(reg, kQaAppBaseRegistryKey, version)) return false;
  if (aVersion) *aVersion = version;
  ReadServiceValues(reg, aSettings, aWarnings);
  return true;
}

bool StoreServiceSettings(vm::TVmRootKey aRoot, const TQaServiceSettings& aSettings, std::string& aError) {
  if (aSettings.Port == 0) {
    aError = "Invalid server port number 0.";
    return false;
  }
  try {
    // A hive that cannot be read is reported as it is (damaged, unreadable), not as a
    // key that could not be made.
    vm::TVmRegistryHive(vm::TVmRegistryHive::FileNameOf(aRoot)).Load();
    vm::TVmRegistry reg(vm::TVmRegAccess::KEY_ALL_ACCESS);
    reg.SetRootKey(aRoot);
    const std::string ownKey = QaAppRegistryKey();
    // The values this store does not write - the installation's, and those set by
    // hand - carried over from an older version's key, so that the first store after
    // an upgrade changes only what it stores (a lost "Bind Address" would have the
    // server listen on every interface).
    std::vector<vm::TVmRegValue> carried;
    if (!reg.KeyExists(ownKey)) {
      // The values carried over come from one view of the file too.
      vm::TVmRegistry older(vm::TVmRegAccess::KEY_READ);
      older.SetRootKey(aRoot);
      older.HoldView();
      std::string version;
      if (vm::VmApp().OpenAppRootKey(older, kQaAppBaseRegistryKey, version)) {
        for (const char* name : {kMode, kStorePath, kBindAddress, kAllowedOrigins, kKeptResultsMB, kMaxConnections,
                                 kMaxConnectionsPerAddress, kMessageMemoryMB, kQueueSharePercent, kStoreMaxMB,
                                 kStoreMaxJobs}) {
          try {
            if (older.GetDataType(name) == vm::TRegDataType::rdString)
              carried.push_back(vm::TVmRegValue::String(name, older.ReadString(name)));
            else if (older.GetDataType(name) == vm::TRegDataType::rdInteger)
              carried.push_back(vm::TVmRegValue::Integer(name, older.ReadInteger(name)));
          } catch (const vm::ERegistryException&) {
            // Data that does not match its type is read as missing: nothing to carry.
          }
        }
      }
    }
    // The key, what it carries over and the four values: one replacement of the file,
    // so a failure at any point leaves the file as it was, and two stores at the same
    // time each leave a whole set.
    try {
      reg.WriteValues(ownKey,
                      {vm::TVmRegValue::String(kConfigPath, aSettings.ConfigPath),
                       vm::TVmRegValue::Integer(kPort, aSettings.Port),
                       vm::TVmRegValue::String(kCertPath, aSettings.CertPath),
                       vm::TVmRegValue::String(kKeyPath, aSettings.KeyPath)},
                      carried);
    } catch (const vm::ERegistryException& e) {
      aError = std::string("The settings were not stored: ") + e.what();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    aError = e.what();
    return false;
  }
}

}  // namespace qa
