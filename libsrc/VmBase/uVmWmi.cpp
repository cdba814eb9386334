/*
 * Loads the instances of a management class through VmWmiQuery and keeps them as rows of values,
 * with the property names stored once beside them. LoadWmiData connects, queries, stores the rows
 * and then selects row 0 through the virtual SetCollectionIndex. In the processor class that call
 * copies the selected row into typed fields, so the typed getters follow the selection. Lookups by
 * name turn the name into a column with PropertyIndex and read that column in a row, so a row
 * needs a value for each name.
 */
#include "uVmWmi.h"

#include <algorithm>
#include <cctype>

#include "uVmFormat.h"

namespace vm {

namespace {

// Ignores case. The sizes are compared first because this form of std::equal reads as many
// characters from b as a has. The casts are needed since tolower is undefined for negative char
// values.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The field's type picks the overload. A null or a value of another type gives the default instead
// of the exception std::get would raise, and it also overwrites what an earlier row left in the
// field.
void Assign(int64_t& aField, const TVmWmiValue& aValue) {
  aField = std::holds_alternative<int64_t>(aValue) ? std::get<int64_t>(aValue) : 0;
}
void Assign(bool& aField, const TVmWmiValue& aValue) {
  aField = std::holds_alternative<bool>(aValue) && std::get<bool>(aValue);
}
void Assign(std::string& aField, const TVmWmiValue& aValue) {
  aField = std::holds_alternative<std::string>(aValue) ? std::get<std::string>(aValue) : std::string();
}
void Assign(std::vector<uint16_t>& aField, const TVmWmiValue& aValue) {
  aField = std::holds_alternative<std::vector<uint16_t>>(aValue) ? std::get<std::vector<uint16_t>>(aValue)
                                                                   : std::vector<uint16_t>();
}
void Assign(TDateTime& aField, const TVmWmiValue&) { aField = 0; }  // no install date on this platform

}  // namespace

// --- connection ---

void TVmWmiConnection::SetWmiServer(std::string aValue) {
  FWmiServer = std::move(aValue);
  FWmiIsLocal = false;
}
void TVmWmiConnection::SetWmiUser(std::string aValue) {
  FWmiUser = std::move(aValue);
  FWmiIsLocal = false;
}
void TVmWmiConnection::SetWmiPass(std::string aValue) {
  FWmiPass = std::move(aValue);
  FWmiIsLocal = false;
}

void TVmWmiConnection::WmiConnect(bool aForceConnection) {
  if (FWmiConnected && !aForceConnection) return;
  // Nothing is opened here, only the name is checked: "", "." and "LocalHost" pass, any other name
  // throws before the connected flag is set.
  bool local = FWmiServer.empty() || FWmiServer == "." || SameName(FWmiServer, "localhost");
  if (!local) throw EVmWmiError("The RPC server is unavailable: " + FWmiServer);
  FWmiConnected = true;
}

// --- class ---

TVmWmiClass::TVmWmiClass(bool aLoadData, std::string aClass, std::string aNameSpace)
    : FWmiConnection(new TVmWmiConnection()), FOwnedConnection(true), FWmiClass(std::move(aClass)) {
  FWmiConnection->SetWmiNameSpace(std::move(aNameSpace));
  if (aLoadData) LoadWmiData();
}

TVmWmiClass::~TVmWmiClass() {
  if (FOwnedConnection) delete FWmiConnection;
}

void TVmWmiClass::SetWmiConnection(TVmWmiConnection* aValue) {
  // Only a connection made by the constructor is deleted. One passed in stays the caller's and
  // must live as long as this object uses it.
  if (FOwnedConnection) delete FWmiConnection;
  FWmiConnection = aValue;
  FOwnedConnection = false;
}

bool TVmWmiClass::LoadWmiData() {
  FWmiCollection.clear();
  // The index goes back to -1 so that selecting row 0 below counts as a change; TVmWin32Processor
  // ignores a request for the row already current.
  FWmiCollectionIndex = -1;
  FWMiDataLoaded = false;
  try {
    FWmiConnection->WmiConnect(false);
    TVmWmiResult result;
    std::string error;
    if (!VmWmiQuery(FWmiConnection->WmiNameSpace(), FWmiClass, FWmiQueryCondition, result, error)) return false;
    if (FWmiPropsNames.empty()) FWmiPropsNames = result.PropertyNames;
    for (auto& row : result.Rows) FWmiCollection.push_back(TDataWmiClass{std::move(row)});
    // A query without rows still counts as loaded: the count is then 0 and the index stays -1.
    FWMiDataLoaded = true;
    if (!FWmiCollection.empty()) SetCollectionIndex(0);
  } catch (const std::exception&) {
    FWmiCollection.clear();
    FWmiCollectionIndex = -1;
    FWMiDataLoaded = false;
  }
  return FWMiDataLoaded;
}

int TVmWmiClass::GetCollectionCount() const {
  return FWMiDataLoaded ? static_cast<int>(FWmiCollection.size()) : -1;
}

// LoadWmiData calls this as soon as there are rows and turns the exception into false, so a class
// has to override it to load a result that is not empty.
void TVmWmiClass::SetCollectionIndex(int) {
  throw EVmWmiError(Format("You must override this method %s", "SetCollectionIndex"));
}

int TVmWmiClass::PropertyIndex(const std::string& aName) const {
  for (size_t i = 0; i < FWmiPropsNames.size(); ++i)
    if (SameName(FWmiPropsNames[i], aName)) return static_cast<int>(i);
  return -1;
}

int TVmWmiClass::GetCollectionIndexByPropertyValue(const std::string& aPropertyName, const TVmWmiValue& aValue) const {
  if (!FWMiDataLoaded) return -1;
  int col = PropertyIndex(aPropertyName);
  if (col < 0) return -1;
  // The first match wins. Comparing variants compares the held type too, so the number 1 does not
  // match the text "1".
  for (size_t i = 0; i < FWmiCollection.size(); ++i)
    if (FWmiCollection[i].PropsValues[col] == aValue) return static_cast<int>(i);
  return -1;
}

TVmWmiValue TVmWmiClass::GetPropertyValueByIndex(const std::string& aPropName, int aIndex) const {
  int col = PropertyIndex(aPropName);
  if (col < 0 || aIndex < 0 || aIndex >= static_cast<int>(FWmiCollection.size())) return {};
  return FWmiCollection[aIndex].PropsValues[col];
}

TVmWmiValue TVmWmiClass::GetPropertyValue(const std::string& aPropName) const {
  return GetPropertyValueByIndex(aPropName, FWmiCollectionIndex);
}

// The reference points into the loaded rows and ends with the next LoadWmiData, which clears them.
const TDataWmiClass& TVmWmiClass::GetInstanceOf() const {
  if (!FWMiDataLoaded || FWmiCollectionIndex < 0) throw Exception("WMI Data not loaded");
  return FWmiCollection[FWmiCollectionIndex];
}

TVmWmiValue TVmWmiClass::ExecMethod(const std::string& aMethodName) {
  throw EVmWmiError("Method " + FWmiClass + "." + aMethodName + " is not supported");
}

// --- processor ---

TVmWin32Processor::TVmWin32Processor(bool aLoadWmiData) : TVmWmiClass(false, "Win32_Processor", "root\\CIMV2") {
  // The load waits for this constructor body. During the base constructor the virtual call would
  // still reach the base SetCollectionIndex, which throws.
  if (aLoadWmiData) LoadWmiData();
}

void TVmWin32Processor::SetCollectionIndex(int aIndex) {
  // An index out of range is ignored and the current row stays selected.
  if (aIndex < 0 || aIndex >= static_cast<int>(FWmiCollection.size()) || aIndex == FWmiCollectionIndex) return;
  // Must come before the reads, since GetPropertyValue takes its row from this index.
  FWmiCollectionIndex = aIndex;
// One assignment for each listed property; Family, for example, becomes Assign(FFamily,
// GetPropertyValue("Family")).
#define VM_WMI_READ(aName, aType) Assign(F##aName, GetPropertyValue(#aName));
  VM_WMI_PROCESSOR_PROPERTIES(VM_WMI_READ)
#undef VM_WMI_READ
}

int TVmWin32Processor::SetPowerState(uint16_t, TDateTime) {
  // Throws, so the return below only satisfies the compiler.
  ExecMethod("SetPowerState");
  return 0;
}

int TVmWin32Processor::Reset() {
  ExecMethod("Reset");
  return 0;
}

}  // namespace vm
