// The settings of the service and of the configurator in the registry.
//
// Key layout: "\SOFTWARE\Vermio\QuorvelForAutomation\<major.minor>" below a root key,
// one sub key per program version, holding
//   "Mode"                  text "standalone" or "service" (set at installation)
//   "ConfigPath"            text, empty: built-in configuration
//   "Port"                  32-bit number, 1..65535, default 8080
//   "SSL Certificate Path"  text, empty: no TLS
//   "SSL Key Path"          text, empty: no TLS
//   "Store Path"            text, empty: no job store (set at installation)
//   "Bind Address"          text, the job server's listening address; empty: all
//                           interfaces (read by the service only)
//   "Kept Results MB"       32-bit number, 1..1048576, default 256: the memory the
//                           results of the jobs kept in the list may take, in MiB
//                           (read by the service only)
//   "Allowed Origins"       text, browser origins given every command, separated by
//                           commas ("*": every origin); empty: none (read by the
//                           service only, as are the three limits below)
//   "Max Connections"       32-bit number, 1..100000: open connections in all
//   "Max Connections Per Address"  32-bit number, 1..100000: from one address
//   "Message Memory MB"     32-bit number, 1..1048576: MiB that the messages being
//                           read at once may take
//   "Queue Share Percent"   32-bit number, 1..100: the share of the job queue one
//                           client address may take
//   "Store Max MB", "Store Max Jobs"  32-bit numbers, 1..1073741824 and 1..100000000:
//                           what the job store may hold, in MB and in job folders
// A limit that is missing keeps the job server's default (0 here); one out of range
// or of the wrong type keeps it too, with a warning.
// A program finds the key of its own version or, failing that, of the newest older
// version (TVmApplication::OpenAppRootKey); it writes only the key of its own version.
//
// The service reads below the machine hive (HKEY_LOCAL_MACHINE) and nowhere else; the
// configurator reads and writes below the root of its build. Nothing here needs a
// window system, so the service and the configurator share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uVmRegistry.h"

namespace qa {

// "\SOFTWARE\Vermio\QuorvelForAutomation"
extern const char* const kQaAppBaseRegistryKey;
inline constexpr uint16_t kQaDefaultPort = 8080;
inline constexpr uint32_t kQaDefaultKeptResultsMB = 256;
inline constexpr uint32_t kQaMaxKeptResultsMB = 1048576;

enum TQaOperationMode : uint8_t { omUnknown = 0, omStandalone = 1, omService = 2 };

struct TQaServiceSettings {
  TQaOperationMode Mode = omUnknown;
  std::string ConfigPath;
  uint16_t Port = kQaDefaultPort;
  std::string CertPath;
  std::string KeyPath;
  std::string StorePath;
  std::string BindAddress;
  uint32_t KeptResultsMB = kQaDefaultKeptResultsMB;
  std::vector<std::string> AllowedOrigins;
  uint32_t MaxConnections = 0;
  uint32_t MaxConnectionsPerAddress = 0;
  uint32_t MessageMemoryMB = 0;
  uint32_t QueueSharePercent = 0;
  uint32_t StoreMaxMB = 0;
  uint32_t StoreMaxJobs = 0;
};

// The key of the running version's settings: kQaAppBaseRegistryKey + "\" + the
// application object's base version.
std::string QaAppRegistryKey();

// Reads the values of the registry's current key into aSettings. A value that is
// missing keeps its default; one of the wrong type keeps it too and adds a warning;
// a port outside 1..65535 adds a warning and gives 8080, a "Kept Results MB" outside
// 1..1048576 one and gives 256. Warnings are texts for the log, one per value.
void ReadServiceValues(const vm::TVmRegistry& aReg, TQaServiceSettings& aSettings,
                       std::vector<std::string>& aWarnings);

// Finds the settings key below aRoot (own version, else the newest older one) and
// reads it. False when there is no settings key (aSettings keeps its defaults).
// aVersion names the version key read. A damaged hive file raises
// vm::ERegistryException naming the file.
bool LoadServiceSettings(vm::TVmRootKey aRoot, TQaServiceSettings& aSettings, std::vector<std::string>& aWarnings,
                         std::string* aVersion = nullptr);

// Writes "ConfigPath", "Port", "SSL Certificate Path" and "SSL Key Path" to the key
// of the running version below aRoot, creating it when missing. When that key is
// new, every other value of the list above that an older version's key holds
// ("Mode", "Store Path", "Bind Address", ...) is carried over, so an upgrade keeps
// the installation's choices and what was set by hand. All of it is one replacement
// of the hive file under its lock: every value is stored, or none is and the file
// stays as it was. Returns false, with the reason in aError, when the port is 0 or
// the key cannot be created or written.
bool StoreServiceSettings(vm::TVmRootKey aRoot, const TQaServiceSettings& aSettings, std::string& aError);

}  // namespace qa
