// Management queries: a connection to a namespace, a class whose instances a query
// "SELECT * FROM <class> <condition>" loads with all their property values, and
// the processor class with its properties as typed fields. The answers come from
// the platform layer (uVmWmiProvider.h); only the local computer can be asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uVmExceptions.h"
#include "uVmTypes.h"
#include "uVmWmiProvider.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmWmiError, Exception);

class TVmWmiConnection {
 public:
  const std::string& WmiNameSpace() const { return FWmiNameSpace; }
  void SetWmiNameSpace(std::string aValue) { FWmiNameSpace = std::move(aValue); }
  const std::string& WmiServer() const { return FWmiServer; }
  // Setting the server, user or password marks the connection as not local.
  void SetWmiServer(std::string aValue);
  const std::string& WmiUser() const { return FWmiUser; }
  void SetWmiUser(std::string aValue);
  void SetWmiPass(std::string aValue);
  bool WmiConnected() const { return FWmiConnected; }
  bool WmiIsLocal() const { return FWmiIsLocal; }
  // Connects when forced or not yet connected; raises EVmWmiError for a computer
  // other than this one.
  void WmiConnect(bool aForceConnection);

 private:
  std::string FWmiServer = "localhost";
  std::string FWmiUser, FWmiPass, FWmiNameSpace;
  bool FWmiConnected = false;
  bool FWmiIsLocal = true;
};

// One returned instance: its property values in the order of the class's names.
struct TDataWmiClass {
  std::vector<TVmWmiValue> PropsValues;
};

class TVmWmiClass {
 public:
  // A class with a connection of its own; loads at once with aLoadData.
  TVmWmiClass(bool aLoadData, std::string aClass, std::string aNameSpace);
  virtual ~TVmWmiClass();

  // Runs the query and keeps every instance; false (and no data) on any error.
  bool LoadWmiData();
  bool WmiDataLoaded() const { return FWMiDataLoaded; }
  // The number of instances, -1 when no data is loaded.
  int GetCollectionCount() const;
  int WmiCollectionIndex() const { return FWmiCollectionIndex; }
  // Selects an instance; the base class raises "You must override this method SetCollectionIndex".
  virtual void SetCollectionIndex(int aIndex);
  int GetCollectionIndexByPropertyValue(const std::string& aPropertyName, const TVmWmiValue& aValue) const;
  // The property of the current instance; null for a name the class does not have.
  TVmWmiValue GetPropertyValue(const std::string& aPropName) const;
  TVmWmiValue GetPropValue(const std::string& aPropName) const { return GetPropertyValue(aPropName); }
  TVmWmiValue GetPropertyValueByIndex(const std::string& aPropName, int aIndex) const;
  // The current instance; raises "WMI Data not loaded" without data.
  const TDataWmiClass& GetInstanceOf() const;
  const std::vector<std::string>& WmiProperties() const { return FWmiPropsNames; }
  const std::string& WmiClass() const { return FWmiClass; }
  const std::string& WmiQueryCondition() const { return FWmiQueryCondition; }
  void SetWmiQueryCondition(std::string aValue) { FWmiQueryCondition = std::move(aValue); }
  TVmWmiConnection& WmiConnection() { return *FWmiConnection; }
  // Uses the given connection (not owned) from now on.
  void SetWmiConnection(TVmWmiConnection* aValue);
  // Methods of management classes cannot be run on this platform: raises EVmWmiError.
  TVmWmiValue ExecMethod(const std::string& aMethodName);

 protected:
  int FWmiCollectionIndex = -1;
  std::vector<TDataWmiClass> FWmiCollection;

 private:
  TVmWmiConnection* FWmiConnection = nullptr;
  bool FOwnedConnection = false;
  std::string FWmiClass;
  std::string FWmiQueryCondition;
  bool FWMiDataLoaded = false;
  std::vector<std::string> FWmiPropsNames;
  int PropertyIndex(const std::string& aName) const;
};

#define VM_WMI_PROCESSOR_PROPERTIES(X)                                                                        \
  X(AddressWidth, int64_t) X(Architecture, int64_t) X(Availability, int64_t) X(Caption, std::string)         \
  X(ConfigManagerErrorCode, int64_t) X(ConfigManagerUserConfig, bool) X(CpuStatus, int64_t)                 \
  X(CreationClassName, std::string) X(CurrentClockSpeed, int64_t) X(CurrentVoltage, int64_t)                \
  X(DataWidth, int64_t) X(Description, std::string) X(DeviceID, std::string) X(ErrorCleared, bool)          \
  X(ErrorDescription, std::string) X(ExtClock, int64_t) X(Family, int64_t) X(InstallDate, TDateTime)        \
  X(L2CacheSize, int64_t) X(L2CacheSpeed, int64_t) X(L3CacheSize, int64_t) X(L3CacheSpeed, int64_t)         \
  X(LastErrorCode, int64_t) X(Level, int64_t) X(LoadPercentage, int64_t) X(Manufacturer, std::string)       \
  X(MaxClockSpeed, int64_t) X(Name, std::string) X(NumberOfCores, int64_t)                                  \
  X(NumberOfLogicalProcessors, int64_t) X(OtherFamilyDescription, std::string) X(PNPDeviceID, std::string)  \
  X(PowerManagementCapabilities, std::vector<uint16_t>) X(PowerManagementSupported, bool)                   \
  X(ProcessorId, std::string) X(ProcessorType, int64_t) X(Revision, int64_t) X(Role, std::string)           \
  X(SocketDesignation, std::string) X(Status, std::string) X(StatusInfo, int64_t) X(Stepping, std::string)  \
  X(SystemCreationClassName, std::string) X(SystemName, std::string) X(UniqueId, std::string)              \
  X(UpgradeMethod, int64_t) X(Version, std::string) X(VoltageCaps, int64_t)

// The processor class ("Win32_Processor" in "root\CIMV2"): one instance per package.
class TVmWin32Processor : public TVmWmiClass {
 public:
  explicit TVmWin32Processor(bool aLoadWmiData);
  // Makes an instance current and reads its properties into the fields (null gives
  // 0, false or the empty text).
  void SetCollectionIndex(int aIndex) override;
  // Not available on this platform: raise EVmWmiError.
  int SetPowerState(uint16_t aPowerState, TDateTime aTime);
  int Reset();

#define VM_WMI_GETTER(aName, aType) \
  const aType& aName() const { return F##aName; }
  VM_WMI_PROCESSOR_PROPERTIES(VM_WMI_GETTER)
#undef VM_WMI_GETTER

 private:
#define VM_WMI_FIELD(aName, aType) aType F##aName{};
  VM_WMI_PROCESSOR_PROPERTIES(VM_WMI_FIELD)
#undef VM_WMI_FIELD
};

}  // namespace vm
