// The running program: its name and id, folders, version, logger and code page.
//
// One instance for the process, VmApp(), created on first use (touch it first thing
// in main). Every part of the system logs through VmApp().Log() (see uVmLog.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "uVmCodePage.h"
#include "uVmExceptions.h"
#include "uVmLog.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmApplicationError, Exception);

class TVmRegistry;

class TVmApplication {
 public:
  TVmApplication();
  ~TVmApplication();
  TVmApplication(const TVmApplication&) = delete;
  TVmApplication& operator=(const TVmApplication&) = delete;

  const std::string& Name() const { return theName; }
  void SetName(std::string aName) { theName = std::move(aName); }
  // The program's id names the folder of its data.
  const std::string& Id() const { return theId; }
  void SetId(std::string aId) { theId = std::move(aId); }

  // The data folder, with a trailing '/': once set or computed it stays; otherwise
  // AppDataPath + "Vermio/" + Id + "/", created with its parents. Raises
  // EVmApplicationError("Application id is not set!") without an id.
  std::string GetDataPath();
  std::string DataPath() { return GetDataPath(); }
  void SetDataPath(std::string aPath);

  // The folder of the executable, with a trailing '/'.
  const std::string& AppPath() const { return theAppPath; }
  const std::string& ModuleName() const { return theModuleName; }
  uint16_t VersionMajor() const { return theVersionMajor; }
  uint16_t VersionMinor() const { return theVersionMinor; }
  uint16_t VersionRelease() const { return theVersionRelease; }
  uint16_t VersionBuild() const { return theVersionBuild; }
  const std::string& VersionSuffix() const { return theVersionSuffix; }
  void SetVersionSuffix(std::string aSuffix) { theVersionSuffix = std::move(aSuffix); }
  // "major.minor", e.g. "3.1".
  const std::string& BaseVersion() const { return theBaseVersion; }

  TVmLog& Log() { return *theLog; }
  TVmCodePage& CodePage() { return *theCodePage; }

  // Adds the file output "Log.txt" in the data folder.
  void LogToFile();
  // Adds the console output: standard output, or standard error when the program's
  // result goes to standard output.
  void LogToConsole(std::FILE* aStream = stdout);
  void LogToDebugView();
  // Adds the system-log output under the given program name.
  void LogToEventLog(const std::string& aSource);

  // The four version numbers a program file carries (zeros when it has none).
  static void GetProductVersion(const std::string& aFileName, uint16_t& aMajor, uint16_t& aMinor, uint16_t& aRelease,
                                uint16_t& aBuild);

  // Opens the registry key of this version's settings below aAppBaseRootKey, or
  // that of the newest older version that has them. aSubKey, when given, must exist
  // below the version key and is what is opened; aReqValue, when given, must exist
  // in the opened key. Version keys are named "major.minor" (parts 0..65535); other
  // names are ignored. Returns true when a key was opened; aVersion then names its
  // version (the own base version otherwise).
  bool OpenAppRootKey(TVmRegistry& aReg, std::string_view aAppBaseRootKey, std::string_view aSubKey,
                      std::string_view aReqValue, std::string& aVersion);
  bool OpenAppRootKey(TVmRegistry& aReg, std::string_view aAppBaseRootKey, std::string_view aReqValue,
                      std::string& aVersion) {
    return OpenAppRootKey(aReg, aAppBaseRootKey, {}, aReqValue, aVersion);
  }
  bool OpenAppRootKey(TVmRegistry& aReg, std::string_view aAppBaseRootKey, std::string& aVersion) {
    return OpenAppRootKey(aReg, aAppBaseRootKey, {}, {}, aVersion);
  }

  // For tests: the version the settings search compares with.
  void SetVersion(uint16_t aMajor, uint16_t aMinor, uint16_t aRelease = 0, uint16_t aBuild = 0);

 private:
  std::string theName, theId, theDataPath, theAppPath;
  uint16_t theVersionMajor = 0, theVersionMinor = 0, theVersionRelease = 0, theVersionBuild = 0;
  std::string theVersionSuffix, theModuleName, theBaseVersion;
  std::unique_ptr<TVmLog> theLog;
  std::unique_ptr<TVmCodePage> theCodePage;
};

TVmApplication& VmApp();

}  // namespace vm
