// Registry access: keys and typed values below a root key, with reads that fall
// back to a default, key-tree deletion and moving, and the search for the settings
// key of this (or the newest older) version of the program.
//
// The registry itself is the platform's (uVmRegistryHive.h: one JSON file per
// hive). Paths use "\" between key names; a path that begins with "\" is taken from
// the root key, any other from the current key. Names ignore ASCII case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uVmExceptions.h"
#include "uVmRegistryHive.h"
#include "uVmTypes.h"

namespace vm {

VM_DECLARE_EXCEPTION(ERegistryException, Exception);

using TVmRootKey = vm::TVmRootKey;
inline constexpr TVmRootKey HKEY_CURRENT_USER = TVmRootKey::HKEY_CURRENT_USER;
inline constexpr TVmRootKey HKEY_LOCAL_MACHINE = TVmRootKey::HKEY_LOCAL_MACHINE;

enum class TVmRegAccess { KEY_READ, KEY_ALL_ACCESS };
enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdInt64, rdBinary };

// One value of a key for TVmRegistry::WriteValues, typed as the single writes type it.
struct TVmRegValue {
  std::string Name;
  TRegDataType Type = TRegDataType::rdString;  // every type but rdUnknown
  std::string Text;                            // rdString, rdExpandString
  int64_t Number = 0;                          // rdInteger (32 bits), rdInt64
  std::vector<uint8_t> Data;                   // rdBinary

  static TVmRegValue String(std::string aName, std::string aText) {
    return {std::move(aName), TRegDataType::rdString, std::move(aText), 0, {}};
  }
  static TVmRegValue Integer(std::string aName, int32_t aNumber) {
    return {std::move(aName), TRegDataType::rdInteger, {}, aNumber, {}};
  }
};

class TVmRegistry {
 public:
  explicit TVmRegistry(TVmRegAccess aAccess = TVmRegAccess::KEY_ALL_ACCESS);

  TVmRootKey RootKey() const { return theRootKey; }
  // Also closes the current key and lets a held view go.
  void SetRootKey(TVmRootKey aRootKey);

  // One view of the hive for every read from here on: each open, look-up and read of
  // this object sees the hive as it is at this call, whatever is stored meanwhile, so
  // values read one by one belong to one stored set. Writes through the object are
  // refused while the view is held (they would not be seen). Raises
  // ERegistryException when the hive file is damaged.
  void HoldView();
  void ReleaseView();
  bool HoldsView() const { return theHeldView != nullptr; }
  TVmRegAccess Access() const { return theAccess; }
  // The current key's path from the root ("" for the root itself), names as stored.
  std::string CurrentPath() const;

  // Opens a key (creating it and its parents with aCanCreate); false when it does
  // not exist or cannot be created. The current key stays on failure.
  bool OpenKey(std::string_view aKey, bool aCanCreate);
  bool OpenKeyReadOnly(std::string_view aKey);
  // Back to the root key.
  void CloseKey();
  bool CreateKey(std::string_view aKey);
  bool KeyExists(std::string_view aKey) const;
  bool ValueExists(std::string_view aName) const;
  // Names of the current key's sub keys and values, in the order they were created.
  // Raise ERegistryException when the hive file is damaged.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;
  bool HasSubKeys() const;
  TRegDataType GetDataType(std::string_view aName) const;
  bool DeleteValue(std::string_view aName);
  // Deletes a key with all its sub keys and values; false when it does not exist.
  bool DeleteKey(std::string_view aKey);
  bool DeleteTree(std::string_view aKey) { return DeleteKey(aKey); }
  // Copies the key aOldName (relative to the current key, or absolute) with all its
  // values and sub keys to aNewName, and deletes the old one when aDelete is true.
  // Nothing happens when the old key does not exist or the new one already does.
  // Raises ERegistryException when the hive cannot be changed or the new name is
  // not UTF-8.
  void MoveKey(std::string_view aOldName, std::string_view aNewName, bool aDelete);

  // Typed reads of the current key. A missing value reads as "" for texts; any
  // other missing or mistyped value raises ERegistryException
  // ("Invalid data type for '<name>'").
  std::string ReadString(std::string_view aName) const;
  int32_t ReadInteger(std::string_view aName) const;
  int64_t ReadInt64(std::string_view aName) const;
  double ReadFloat(std::string_view aName) const;
  bool ReadBool(std::string_view aName) const;
  TDateTime ReadDateTime(std::string_view aName) const;
  std::vector<uint8_t> ReadBinaryData(std::string_view aName) const;

  // Reads that give the default when the value is missing or cannot be read as that
  // type. They never raise.
  std::string ReadStringDef(std::string_view aName, std::string_view aDefault) const noexcept;
  int32_t ReadIntegerDef(std::string_view aName, int32_t aDefault) const noexcept;
  int64_t ReadInt64Def(std::string_view aName, int64_t aDefault) const noexcept;
  double ReadFloatDef(std::string_view aName, double aDefault) const noexcept;
  bool ReadBoolDef(std::string_view aName, bool aDefault) const noexcept;

  // Typed writes to the current key; raise ERegistryException
  // ("Failed to set data for '<name>'", with the reason when there is one) when the
  // key is read-only, the hive cannot be written, or the name or text is not UTF-8.
  void WriteString(std::string_view aName, std::string_view aValue);
  void WriteExpandString(std::string_view aName, std::string_view aValue);
  void WriteInteger(std::string_view aName, int32_t aValue);  // a 32-bit number (dword)
  void WriteInt64(std::string_view aName, int64_t aValue);    // a 64-bit number (qword)
  void WriteFloat(std::string_view aName, double aValue);     // 8 bytes of binary
  void WriteBool(std::string_view aName, bool aValue);        // 0 or 1 as a dword
  void WriteDateTime(std::string_view aName, TDateTime aValue);
  void WriteBinaryData(std::string_view aName, const std::vector<uint8_t>& aData);

  // Sets several values of the key aKey (relative to the current key, or absolute)
  // at once, creating the key and its parents when missing: aNewKeyValues first, and
  // only when the key does not exist yet, then aValues. One replacement of the hive
  // file under its lock, so either every value is stored or none is and the file
  // stays as it was; a writer at the same time sees all of them or none. Raises
  // ERegistryException ("Failed to set data for '<name>'" for a name or text that is
  // not UTF-8, before anything is written; "Failed to write key '<key>'" with the
  // reason when the hive cannot be written). The current key does not change.
  void WriteValues(std::string_view aKey, const std::vector<TVmRegValue>& aValues,
                   const std::vector<TVmRegValue>& aNewKeyValues = {});

  // The settings-key search of the application object (VmApp().OpenAppRootKey) for
  // this registry object, without a sub key or a required value.
  bool OpenAppRootKey(std::string_view aAppBaseRootKey, std::string& aVersion);

  // Splits a path into key names, resolved against the current key unless it is absolute.
  std::vector<std::string> Resolve(std::string_view aKey) const;

 private:
  friend class TVmWin32;
  using TJson = TVmRegistryHive::TJson;
  // The hive as it is now; raises ERegistryException when it is damaged.
  std::shared_ptr<const TVmHiveSnapshot> Snapshot() const;
  // The current key in aSnapshot (nullptr when it is not there).
  const TJson* CurrentKeyIn(const std::shared_ptr<const TVmHiveSnapshot>& aSnapshot) const;
  // The key aKey (relative to the current key, or absolute) in aSnapshot; aStored
  // (when given) receives the names of the keys walked, as stored.
  const TJson* Walk(const std::shared_ptr<const TVmHiveSnapshot>& aSnapshot, std::string_view aKey,
                    bool& aAbsolute, std::vector<std::string>* aStored) const;
  // The value aName of the current key in the hive as it is now; aSnapshot receives
  // the hive, which holds the value.
  const TJson* Value(std::shared_ptr<const TVmHiveSnapshot>& aSnapshot, std::string_view aName) const;
  void WriteValue(std::string_view aName, const char* aType, const TJson& aData);

  TVmRegistryHive Hive() const { return TVmRegistryHive(TVmRegistryHive::FileNameOf(theRootKey)); }
  // Open for reading only, or reading one held view.
  bool ReadOnly() const { return theAccess == TVmRegAccess::KEY_READ || theHeldView; }

  TVmRootKey theRootKey = TVmRootKey::HKEY_CURRENT_USER;
  TVmRegAccess theAccess;
  bool theKeyReadOnly = false;
  std::vector<std::string> theCurrentPath;
  // The current key found in the last snapshot read, so that reads of one key and
  // opens relative to it do not walk from the root each time.
  mutable std::shared_ptr<const TVmHiveSnapshot> theSnapshot;
  mutable const TJson* theCurrentKey = nullptr;
  // The view HoldView took; null: every read looks at the hive as it is then.
  std::shared_ptr<const TVmHiveSnapshot> theHeldView;
};

}  // namespace vm
