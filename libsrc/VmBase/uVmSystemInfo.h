// What the program knows about the machine it runs on: kernel version, processor
// architecture and count, memory, and the user's folders. One instance for the
// process, VmSystemInfo(), filled on first use.
//
// Test seams (environment variables): VM_NUMBER_OF_CPUS pins the processor count;
// VM_APPDATA and VM_LOCALAPPDATA pin the two data folders.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "uVmExceptions.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmSystemInfoError, Exception);

enum class TVmPlatform : uint8_t { cspWindows31, cspWindows95, cspWindowsNT, cspLinux };
// csaWin64: a 64-bit system.
enum class TVmArchitecture : uint8_t { csaWin32, csaWin64 };

class TVmSystemInfo {
 public:
  TVmSystemInfo();

  uint32_t MajorVersion() const { return theMajorVersion; }
  uint32_t MinorVersion() const { return theMinorVersion; }
  uint32_t BuildNumber() const { return theBuildNumber; }
  TVmPlatform Platform() const { return thePlatform; }
  TVmArchitecture Architecture() const { return theArchitecture; }
  const std::string& Description() const { return theDescription; }
  uint32_t NumberOfCPUs() const { return theNumberOfCPUs; }
  uint64_t TotalPhysicalMemory() const { return theTotalPhysicalMemory; }
  uint64_t TotalVirtualMemory() const { return theTotalVirtualMemory; }

  // The user's data folder, with a trailing '/': VM_APPDATA, else $XDG_DATA_HOME,
  // else ~/.local/share, else the executable's folder.
  std::string AppDataPath();
  // VM_LOCALAPPDATA, else $XDG_CACHE_HOME, else AppDataPath.
  std::string LocalAppDataPath();
  // The system's library folder, with a trailing '/'.
  std::string SystemPath();
  // Sum over processors of MaxClockSpeed / 100 x NumberOfCores, rounded; 0 when
  // nothing is known.
  int32_t CpuSpeedIndex();

  // True when a running process's executable is named aName (without folder,
  // case ignored).
  static bool IsProcessRunning(const std::string& aName);

 private:
  uint32_t theMajorVersion = 0, theMinorVersion = 0, theBuildNumber = 0;
  TVmPlatform thePlatform = TVmPlatform::cspLinux;
  TVmArchitecture theArchitecture = TVmArchitecture::csaWin64;
  std::string theDescription;
  uint32_t theNumberOfCPUs = 1;
  uint64_t theTotalPhysicalMemory = 0, theTotalVirtualMemory = 0;

  std::mutex theLock;
  std::string theAppDataPath, theLocalAppDataPath, theSystemPath;
  int32_t theCpuSpeedIndex = -1;
};

TVmSystemInfo& VmSystemInfo();

// The folder of the running executable, with a trailing '/'.
std::string VmExecutablePath();
// The full path of the running executable.
std::string VmModuleName();
// Creates a folder with all its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& aPath);

}  // namespace vm
