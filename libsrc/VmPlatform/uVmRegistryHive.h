// The registry of this platform: one JSON file per hive.
//
//   HKEY_LOCAL_MACHINE  /etc/vermio/registry.json                 (VM_REGISTRY_HKLM overrides)
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/vermio/registry.json     (VM_REGISTRY_HKCU overrides;
//                       ~/.config when XDG_CONFIG_HOME is unset)
//
// A key is {"keys": {name: key, ...}, "values": {name: {"type": t, "data": d}, ...}}
// with t one of "sz", "expand_sz", "dword", "qword", "binary" (data as hex text).
// Names of keys and values compare without regard to ASCII case and keep the case
// they were created with. Every change takes an exclusive lock on "<file>.lock",
// loads, changes, writes "<file>.tmp" and renames it over the file, so readers never
// see half a file and writers never lose each other's changes. The new file keeps
// the old one's mode, owner and group (a new hive is 0644); a hive file that is a
// symbolic link stays one: the file it leads to is replaced, and locked, instead.
//
// Reads share one parsed snapshot of a file for as long as the file stays as it was
// (the same file, size and times; while a change could still hide within one tick of
// the file's clock, the same contents too), so a program that reads many values
// parses the hive once per change, not once per value, however fresh the file. Names
// are looked up through an index of the snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vm {

enum class TVmRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// A hive file that cannot be read or written.
class EVmHiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One parsed hive that never changes, with an index of the names of every key's sub
// keys and values (ignoring ASCII case; the first of equal names wins).
class TVmHiveSnapshot {
 public:
  using TJson = nlohmann::ordered_json;

  explicit TVmHiveSnapshot(TJson aRoot);
  TVmHiveSnapshot(const TVmHiveSnapshot&) = delete;
  TVmHiveSnapshot& operator=(const TVmHiveSnapshot&) = delete;

  const TJson& Root() const { return theRoot; }
  // The sub key aName of aKey (a key of this snapshot), or nullptr; aStoredName
  // (when given) receives the name as it is stored.
  const TJson* SubKey(const TJson& aKey, std::string_view aName, std::string* aStoredName = nullptr) const;
  // The key at aPath from the root, or nullptr.
  const TJson* FindKey(const std::vector<std::string>& aPath) const;
  // The value object aName of aKey, or nullptr.
  const TJson* Value(const TJson& aKey, std::string_view aName) const;

 private:
  struct TName {
    const TJson* Key;
    bool IsValue;
    std::string Folded;
    bool operator==(const TName&) const = default;
  };
  struct TNameHash {
    size_t operator()(const TName& a) const;
  };
  struct TEntry {
    const std::string* Name;
    const TJson* Item;
  };
  const TEntry* Find(const TJson& aKey, bool aIsValue, std::string_view aName) const;

  TJson theRoot;
  std::unordered_map<TName, TEntry, TNameHash> theIndex;
};

class TVmRegistryHive {
 public:
  using TJson = nlohmann::ordered_json;

  explicit TVmRegistryHive(std::string aFileName) : theFileName(std::move(aFileName)) {}
  static std::string FileNameOf(TVmRootKey aRoot);

  const std::string& FileName() const { return theFileName; }
  // The whole hive; a missing file is an empty hive. Raises EVmHiveError for a
  // file that cannot be read, one that holds nothing (empty or blank: every writer
  // leaves at least an empty key), one that is not a hive, or one whose keys or
  // values are not shaped as above (a malformed hive is never read in part).
  TJson Load() const;
  // The same, shared: the snapshot of the file as it is now, parsed only when the file
  // changed since it was last parsed.
  std::shared_ptr<const TVmHiveSnapshot> Snapshot() const;
  // How often a hive file has been parsed in this process (every hive together).
  static uint64_t ParseCount();
  // Runs aChange on the hive under the lock and writes the result when aChange
  // returns true. Raises EVmHiveError when the file cannot be read or written (a
  // write, sync or close of the new file that fails: the file stays as it was), and
  // when the changed hive holds a name or text that is not UTF-8 (nothing is written).
  void Change(const std::function<bool(TJson&)>& aChange);

  // Helpers on a loaded hive. Paths are lists of key names from the root.
  static const TJson* FindKey(const TJson& aRoot, const std::vector<std::string>& aPath);
  // With aCreate, missing keys are made on the way; nullptr when a key cannot be
  // made (a path deeper than the 512 levels a hive holds).
  static TJson* FindKey(TJson& aRoot, const std::vector<std::string>& aPath, bool aCreate);
  // The member of an object whose name equals aName ignoring case; the end when none.
  static TJson::iterator FindName(TJson& aObject, std::string_view aName);
  static TJson::const_iterator FindName(const TJson& aObject, std::string_view aName);
  static bool SameName(std::string_view a, std::string_view b);

 private:
  std::string theFileName;
};

}  // namespace vm
