/*
 * Gives registry-style access to a tree of keys and typed values held as JSON. Reads go through an
 * immutable snapshot, either a fresh one from the hive or the view held by HoldView, and cache the
 * current key's node in it. Changes run as callbacks inside Hive().Change, which look their key up
 * again by path rather than use the cached node. OpenKey sets the current path that relative names
 * and the value methods build on; with no key opened, that path is the root.
 */
#include "uVmRegistry.h"

#include <cerrno>
#include <cstring>

#include "uVmApplication.h"
#include "uVmCodePage.h"
#include "uVmErrorStatus.h"

namespace vm {

namespace {

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference:
// "\A\\B\" gives A and B. An empty path or a lone backslash gives no parts.
std::vector<std::string> Split(std::string_view aPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= aPath.size()) {
    size_t end = aPath.find('\\', start);
    if (end == std::string_view::npos) end = aPath.size();
    if (end > start) parts.emplace_back(aPath.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Being noreturn, it lets the typed reads use their pointers after a failed check without a
// further branch.
[[noreturn]] void InvalidType(std::string_view aName) {
  throw ERegistryException("Invalid data type for '" + std::string(aName) + "'");
}

std::string HexOf(const std::vector<uint8_t>& aData) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : aData) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The reverse of HexOf, also taking lower-case digits: "0fA0" gives the bytes 15 and 160. An empty
// text succeeds with no bytes. On false, aData may already hold the bytes before the bad digit, so
// callers must not use it then.
bool BytesOf(const std::string& aHex, std::vector<uint8_t>& aData) {
  if (aHex.size() % 2) return false;
  aData.clear();
  for (size_t i = 0; i < aHex.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = nibble(aHex[i]), lo = nibble(aHex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    aData.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// A name for a message: bytes that are not UTF-8 are shown as \xNN.
std::string Printable(std::string_view aText) {
  if (TVmCodePage::IsValidUtf8(aText)) return std::string(aText);
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : aText) {
    const auto c = static_cast<unsigned char>(ch);
    // Once the text as a whole is invalid, every byte from 0x80 up is escaped, including those of
    // well-formed characters in it; a byte 0xE9 becomes \xE9.
    if (c < 0x80) {
      out += ch;
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

bool AllUtf8(const std::vector<std::string>& aNames) {
  for (const std::string& name : aNames)
    if (!TVmCodePage::IsValidUtf8(name)) return false;
  return true;
}

// A missing type or one that is no string gives an empty text, which matches none of the known
// type names, so a malformed entry is treated as a value of unknown type.
std::string TypeOf(const TVmRegistryHive::TJson& aValue) {
  auto it = aValue.find("type");
  return it != aValue.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

TVmRegistry::TVmRegistry(TVmRegAccess aAccess) : theAccess(aAccess) {}

// The held view and the cached node belong to the previous root, so both are dropped along with
// the current path.
void TVmRegistry::SetRootKey(TVmRootKey aRootKey) {
  theRootKey = aRootKey;
  theHeldView.reset();
  CloseKey();
}

void TVmRegistry::HoldView() {
  // The old view must go first: Snapshot returns a held view when there is one, and a second
  // HoldView would otherwise just keep the old state.
  theHeldView.reset();
  theHeldView = Snapshot();
}

void TVmRegistry::ReleaseView() { theHeldView.reset(); }

// The result has no leading backslash, so passing it back to OpenKey is taken as relative to the
// current key. At the root it is empty.
std::string TVmRegistry::CurrentPath() const {
  std::string path;
  for (const std::string& name : theCurrentPath) {
    if (!path.empty()) path += '\\';
    path += name;
  }
  return path;
}

// Gives the full path from the root. With the current path A\B, "C" gives A, B, C, while "\C"
// gives C alone; an empty key gives the current path itself.
std::vector<std::string> TVmRegistry::Resolve(std::string_view aKey) const {
  std::vector<std::string> path;
  if (aKey.empty() || aKey.front() != '\\') path = theCurrentPath;
  for (std::string& name : Split(aKey)) path.push_back(std::move(name));
  return path;
}

// Callers must keep the returned pointer for as long as they use nodes found in it. Failures to
// get a snapshot from the hive come out as ERegistryException, whatever standard exception was
// raised underneath.
std::shared_ptr<const TVmHiveSnapshot> TVmRegistry::Snapshot() const {
  if (theHeldView) return theHeldView;
  try {
    return Hive().Snapshot();
  } catch (const std::exception& e) {
    throw ERegistryException(e.what());
  }
}

// theCurrentKey points into theSnapshot, so the two are always replaced together. The lookup by
// path is repeated when the snapshot is another one, and also while the key is not found. A null
// result means the current key does not exist in this snapshot, for instance because it was
// deleted. Though const, this method updates the cached members.
const TVmRegistry::TJson* TVmRegistry::CurrentKeyIn(const std::shared_ptr<const TVmHiveSnapshot>& aSnapshot) const {
  if (aSnapshot != theSnapshot || !theCurrentKey) {
    theSnapshot = aSnapshot;
    theCurrentKey = aSnapshot->FindKey(theCurrentPath);
  }
  return theCurrentKey;
}

// Goes down from the root for an absolute key, otherwise from the current key; an empty key gives
// the current key itself. aStored receives the names as the hive spells them, but just for the
// part walked here, so a relative result has to be appended to the current path. When a name is
// missing the result is null and aStored may hold the names found before it.
const TVmRegistry::TJson* TVmRegistry::Walk(const std::shared_ptr<const TVmHiveSnapshot>& aSnapshot,
                                            std::string_view aKey, bool& aAbsolute,
                                            std::vector<std::string>* aStored) const {
  aAbsolute = !aKey.empty() && aKey.front() == '\\';
  const TJson* key = aAbsolute ? &aSnapshot->Root() : CurrentKeyIn(aSnapshot);
  std::string stored;
  for (const std::string& name : Split(aKey)) {
    if (!key) return nullptr;
    key = aSnapshot->SubKey(*key, name, aStored ? &stored : nullptr);
    if (aStored && key) aStored->push_back(stored);
  }
  return key;
}

// Returns to the root with write access to values restored. A view taken by HoldView stays in
// force.
void TVmRegistry::CloseKey() {
  theCurrentPath.clear();
  theKeyReadOnly = false;
  theSnapshot.reset();
  theCurrentKey = nullptr;
}

// The current key changes only after all lookups have succeeded; on false, the path and its
// read-only flag are as they were before the call.
bool TVmRegistry::OpenKey(std::string_view aKey, bool aCanCreate) {
  try {
    std::shared_ptr<const TVmHiveSnapshot> hive = Snapshot();
    bool absolute = false;
    // Keep the names as they are stored.
    std::vector<std::string> stored;
    const TJson* key = Walk(hive, aKey, absolute, &stored);
    if (!key) {
      std::vector<std::string> path = Resolve(aKey);
      // Names that are not UTF-8 are refused before the hive is touched, as it stores UTF-8 text
      // only.
      if (!aCanCreate || ReadOnly() || !AllUtf8(path)) return false;
      Hive().Change([&](TJson& h) { return TVmRegistryHive::FindKey(h, path, true) != nullptr; });
      // The first snapshot was taken before the key existed, so the new node has to be looked up
      // in a later one. The walk starts at the root and collects the stored spelling of every
      // name.
      hive = Snapshot();
      stored.clear();
      key = &hive->Root();
      for (const std::string& name : path) {
        std::string name2;
        if (!(key = hive->SubKey(*key, name, &name2))) return false;
        stored.push_back(std::move(name2));
      }
      // The names collected now run from the root, so they must replace the current path even if
      // aKey was relative; appending them would repeat its first part.
      absolute = true;
    }
    if (absolute) theCurrentPath = std::move(stored);
    else theCurrentPath.insert(theCurrentPath.end(), std::make_move_iterator(stored.begin()),
                               std::make_move_iterator(stored.end()));
    // Path, snapshot and node are set together, which saves the next read a lookup if it gets the
    // same snapshot.
    theSnapshot = std::move(hive);
    theCurrentKey = key;
    theKeyReadOnly = theAccess == TVmRegAccess::KEY_READ;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// OpenKey derives theKeyReadOnly from theAccess, so the access is lowered for the one call. The
// flag outlasts the restored access and makes WriteValue and DeleteValue refuse on this key.
bool TVmRegistry::OpenKeyReadOnly(std::string_view aKey) {
  TVmRegAccess access = theAccess;
  theAccess = TVmRegAccess::KEY_READ;
  bool ok = OpenKey(aKey, false);
  theAccess = access;
  return ok;
}

// Also true when the key was there before. The current key does not move.
bool TVmRegistry::CreateKey(std::string_view aKey) {
  if (ReadOnly()) return false;
  std::vector<std::string> path = Resolve(aKey);
  if (!AllUtf8(path)) return false;
  bool created = false;
  try {
    Hive().Change([&](TJson& h) { return created = TVmRegistryHive::FindKey(h, path, true) != nullptr; });
    return created;
  } catch (const std::exception&) {
    return false;
  }
}

// An unreadable hive counts as a missing key here, whereas GetKeyNames and GetValueNames raise.
bool TVmRegistry::KeyExists(std::string_view aKey) const {
  try {
    bool absolute = false;
    return Walk(Snapshot(), aKey, absolute, nullptr) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// The snapshot is handed out through aSnapshot because the returned node lives inside it; the
// caller's copy keeps the node valid. Null means that the value or the current key itself is
// missing.
const TVmRegistry::TJson* TVmRegistry::Value(std::shared_ptr<const TVmHiveSnapshot>& aSnapshot,
                                             std::string_view aName) const {
  aSnapshot = Snapshot();
  const TJson* key = CurrentKeyIn(aSnapshot);
  return key ? aSnapshot->Value(*key, aName) : nullptr;
}

bool TVmRegistry::ValueExists(std::string_view aName) const {
  try {
    std::shared_ptr<const TVmHiveSnapshot> hive;
    return Value(hive, aName) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// A missing key, or one without an object of that kind, gives an empty list. The names are copied,
// so they outlast the snapshot.
std::vector<std::string> MemberNames(const TVmRegistryHive::TJson* aKey, const char* aKind) {
  std::vector<std::string> names;
  if (!aKey) return names;
  auto members = aKey->find(aKind);
  if (members == aKey->end() || !members->is_object()) return names;
  names.reserve(members->size());
  for (auto it = members->begin(); it != members->end(); ++it) names.push_back(it.key());
  return names;
}

}  // namespace

std::vector<std::string> TVmRegistry::GetKeyNames() const {
  std::shared_ptr<const TVmHiveSnapshot> hive = Snapshot();
  return MemberNames(CurrentKeyIn(hive), "keys");
}

std::vector<std::string> TVmRegistry::GetValueNames() const {
  std::shared_ptr<const TVmHiveSnapshot> hive = Snapshot();
  return MemberNames(CurrentKeyIn(hive), "values");
}

bool TVmRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

TRegDataType TVmRegistry::GetDataType(std::string_view aName) const {
  std::shared_ptr<const TVmHiveSnapshot> hive;
  const TJson* value = Value(hive, aName);
  if (!value) return TRegDataType::rdUnknown;
  std::string type = TypeOf(*value);
  if (type == "sz") return TRegDataType::rdString;
  if (type == "expand_sz") return TRegDataType::rdExpandString;
  if (type == "dword") return TRegDataType::rdInteger;
  if (type == "qword") return TRegDataType::rdInt64;
  if (type == "binary") return TRegDataType::rdBinary;
  return TRegDataType::rdUnknown;
}

bool TVmRegistry::DeleteValue(std::string_view aName) {
  if (theKeyReadOnly || ReadOnly()) return false;
  bool deleted = false;
  try {
    Hive().Change([&](TJson& h) {
      TJson* key = TVmRegistryHive::FindKey(h, theCurrentPath, false);
      if (!key || !key->contains("values")) return false;
      TJson& values = (*key)["values"];
      auto it = TVmRegistryHive::FindName(values, aName);
      if (it == values.end()) return false;
      // Erased under the name as stored, which need not be spelled like aName.
      values.erase(it.key());
      deleted = true;
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
  // An exception from Change has already returned false above, so true means that the entry was
  // erased and Change completed.
  return deleted;
}

bool TVmRegistry::DeleteKey(std::string_view aKey) {
  if (ReadOnly()) return false;
  std::vector<std::string> path = Resolve(aKey);
  if (path.empty()) return false;  // the root itself cannot go
  bool deleted = false;
  try {
    Hive().Change([&](TJson& h) {
      // A key is an entry in its parent's "keys" object, so the parent is looked up and the entry
      // erased from it. The subkeys and values nested in the entry go with it.
      std::vector<std::string> parent(path.begin(), path.end() - 1);
      TJson* key = TVmRegistryHive::FindKey(h, parent, false);
      if (!key || !key->contains("keys")) return false;
      TJson& keys = (*key)["keys"];
      auto it = TVmRegistryHive::FindName(keys, path.back());
      if (it == keys.end()) return false;
      keys.erase(it.key());
      deleted = true;
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
  return deleted;
}

// Copies the whole subtree to the new path and, with aDelete, removes the old one in the same
// change. A read-only registry, a missing source or an existing target makes it return silently
// with nothing moved, so a caller that needs to know must check for itself.
void TVmRegistry::MoveKey(std::string_view aOldName, std::string_view aNewName, bool aDelete) {
  if (ReadOnly()) return;
  std::vector<std::string> oldPath = Resolve(aOldName), newPath = Resolve(aNewName);
  // The root can be neither source nor target.
  if (oldPath.empty() || newPath.empty()) return;
  // A key cannot move into itself.
  if (newPath.size() >= oldPath.size() &&
      std::equal(oldPath.begin(), oldPath.end(), newPath.begin(), TVmRegistryHive::SameName))
    return;
  if (!AllUtf8(newPath))
    throw ERegistryException("Failed to move key '" + Printable(aOldName) + "' to '" + Printable(aNewName) +
                             "': the name is not UTF-8 text");
  try {
    Hive().Change([&](TJson& h) {
      const TJson* source = TVmRegistryHive::FindKey(static_cast<const TJson&>(h), oldPath);
      if (!source || TVmRegistryHive::FindKey(static_cast<const TJson&>(h), newPath)) return false;
      // Copied before the target is created, since creating keys changes the tree that source
      // points into and could leave the pointer dangling.
      TJson copy = *source;
      TJson* target = TVmRegistryHive::FindKey(h, newPath, true);
      if (!target) return false;  // a path deeper than a hive holds
      *target = std::move(copy);
      if (aDelete) {
        std::vector<std::string> parent(oldPath.begin(), oldPath.end() - 1);
        // The parent is looked up afresh because the tree has changed since source was found. It
        // must still exist: the source was found under it and nothing has been removed.
        TJson& keys = (*TVmRegistryHive::FindKey(h, parent, false))["keys"];
        keys.erase(TVmRegistryHive::FindName(keys, oldPath.back()).key());
      }
      return true;
    });
  } catch (const std::exception& e) {
    throw ERegistryException(e.what());
  }
}

// --- typed reads ---

std::string TVmRegistry::ReadString(std::string_view aName) const {
  std::shared_ptr<const TVmHiveSnapshot> hive;
  const TJson* value = Value(hive, aName);
  // A missing value reads as an empty text; the other typed reads raise for it. Callers that must
  // tell the two apart ask ValueExists first.
  if (!value) return {};
  std::string type = TypeOf(*value);
  auto data = value->find("data");
  if ((type != "sz" && type != "expand_sz") || data == value->end() || !data->is_string()) InvalidType(aName);
  return data->get<std::string>();
}

// Accepts a dword and an 8-byte binary value besides a qword. A dword is taken as the unsigned
// number stored: -1 written by WriteInteger comes back here as 4294967295.
int64_t TVmRegistry::ReadInt64(std::string_view aName) const {
  std::shared_ptr<const TVmHiveSnapshot> hive;
  const TJson* value = Value(hive, aName);
  if (!value) InvalidType(aName);
  std::string type = TypeOf(*value);
  auto data = value->find("data");
  if (data == value->end()) InvalidType(aName);
  if ((type == "qword" || type == "dword") && data->is_number_integer()) return data->get<int64_t>();
  if (type == "binary" && data->is_string()) {
    std::vector<uint8_t> bytes;
    if (BytesOf(data->get<std::string>(), bytes) && bytes.size() == 8) {
      int64_t v;
      // The bytes are taken in the machine's own order, and memcpy avoids a misaligned read.
      std::memcpy(&v, bytes.data(), 8);
      return v;
    }
  }
  InvalidType(aName);
}

int32_t TVmRegistry::ReadInteger(std::string_view aName) const {
  std::shared_ptr<const TVmHiveSnapshot> hive;
  const TJson* value = Value(hive, aName);
  if (!value || TypeOf(*value) != "dword") InvalidType(aName);
  auto data = value->find("data");
  if (data == value->end() || !data->is_number_integer()) InvalidType(aName);
  int64_t v = data->get<int64_t>();
  // Both signed and unsigned spellings of 32 bits are accepted. WriteInteger stores -1 as
  // 4294967295, and the casts below turn that back into -1; a stored -1 gives the same result.
  if (v < INT32_MIN || v > UINT32_MAX) InvalidType(aName);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::vector<uint8_t> TVmRegistry::ReadBinaryData(std::string_view aName) const {
  std::shared_ptr<const TVmHiveSnapshot> hive;
  const TJson* value = Value(hive, aName);
  if (!value || TypeOf(*value) != "binary") InvalidType(aName);
  auto data = value->find("data");
  std::vector<uint8_t> bytes;
  if (data == value->end() || !data->is_string() || !BytesOf(data->get<std::string>(), bytes)) InvalidType(aName);
  return bytes;
}

double TVmRegistry::ReadFloat(std::string_view aName) const {
  std::vector<uint8_t> bytes = ReadBinaryData(aName);
  // A float is stored as the raw bytes of a double, so any other length cannot be one.
  if (bytes.size() != sizeof(double)) InvalidType(aName);
  double v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

TDateTime TVmRegistry::ReadDateTime(std::string_view aName) const { return ReadFloat(aName); }

bool TVmRegistry::ReadBool(std::string_view aName) const { return ReadInteger(aName) != 0; }

// The existence check is what brings in the default, because ReadString does not raise for a
// missing value. A stored empty text is returned as it is, and a value of another type gives the
// default.
std::string TVmRegistry::ReadStringDef(std::string_view aName, std::string_view aDefault) const noexcept {
  try {
    if (ValueExists(aName)) return ReadString(aName);
  } catch (...) {
  }
  try {
    // Building the string can itself run out of memory, and an exception leaving a noexcept method
    // would end the program.
    return std::string(aDefault);
  } catch (...) {
    return {};
  }
}

int32_t TVmRegistry::ReadIntegerDef(std::string_view aName, int32_t aDefault) const noexcept {
  try {
    // ValueExists spares the usual missing-value case an exception. The handler covers a wrong
    // type, and a value that disappears between the two calls, as each takes its own snapshot.
    if (ValueExists(aName)) return ReadInteger(aName);
  } catch (...) {
  }
  return aDefault;
}

int64_t TVmRegistry::ReadInt64Def(std::string_view aName, int64_t aDefault) const noexcept {
  try {
    if (ValueExists(aName)) return ReadInt64(aName);
  } catch (...) {
  }
  return aDefault;
}

double TVmRegistry::ReadFloatDef(std::string_view aName, double aDefault) const noexcept {
  try {
    if (ValueExists(aName)) return ReadFloat(aName);
  } catch (...) {
  }
  return aDefault;
}

bool TVmRegistry::ReadBoolDef(std::string_view aName, bool aDefault) const noexcept {
  try {
    if (ValueExists(aName)) return ReadBool(aName);
  } catch (...) {
  }
  return aDefault;
}

// --- typed writes ---

namespace {

// The type name and the data of a value as the hive file holds them; false for a
// value that has no type.
bool StoredFormOf(const TVmRegValue& aValue, const char*& aType, TVmRegistryHive::TJson& aData) {
  switch (aValue.Type) {
    case TRegDataType::rdString: aType = "sz"; aData = aValue.Text; return true;
    case TRegDataType::rdExpandString: aType = "expand_sz"; aData = aValue.Text; return true;
    // Kept as the unsigned low 32 bits, the same form WriteInteger uses: -1 is stored as
    // 4294967295.
    case TRegDataType::rdInteger: aType = "dword"; aData = static_cast<uint32_t>(aValue.Number); return true;
    case TRegDataType::rdInt64: aType = "qword"; aData = aValue.Number; return true;
    case TRegDataType::rdBinary: aType = "binary"; aData = HexOf(aValue.Data); return true;
    case TRegDataType::rdUnknown: break;
  }
  return false;
}

// Sets a value of a key of a loaded hive, keeping the stored name's case.
void SetValueOf(TVmRegistryHive::TJson& aKey, std::string_view aName, const char* aType,
                TVmRegistryHive::TJson aData) {
  // A "values" member that is missing or no object is replaced by an empty one, so the lookup
  // below has an object to search.
  if (!aKey.contains("values") || !aKey["values"].is_object()) aKey["values"] = TVmRegistryHive::TJson::object();
  TVmRegistryHive::TJson& values = aKey["values"];
  auto it = TVmRegistryHive::FindName(values, aName);
  // Reusing the stored name replaces the existing entry instead of adding a second one under
  // another spelling. The old type is replaced with the data.
  const std::string name = it == values.end() ? std::string(aName) : it.key();
  values[name] = TVmRegistryHive::TJson{{"type", aType}, {"data", std::move(aData)}};
}

}  // namespace

// The single-value writes all end here. The current key must exist, as it is not created again,
// and every failure raises ERegistryException naming the value.
void TVmRegistry::WriteValue(std::string_view aName, const char* aType, const TJson& aData) {
  const std::string failed = "Failed to set data for '" + Printable(aName) + "'";
  if (theKeyReadOnly || ReadOnly()) throw ERegistryException(failed);
  // The hive stores UTF-8 text only; other bytes would be lost or changed.
  if (!TVmCodePage::IsValidUtf8(aName)) throw ERegistryException(failed + ": the name is not UTF-8 text");
  if (aData.is_string() && !TVmCodePage::IsValidUtf8(aData.get_ref<const std::string&>()))
    throw ERegistryException(failed + ": the text is not UTF-8");
  // Set inside the callback, so that a current key that has gone is reported as a failure rather
  // than passing for a write.
  bool written = false;
  try {
    Hive().Change([&](TJson& h) {
      TJson* key = TVmRegistryHive::FindKey(h, theCurrentPath, false);
      if (!key) return false;  // the current key was deleted meanwhile
      SetValueOf(*key, aName, aType, aData);
      written = true;
      return true;
    });
  } catch (const std::exception& e) {
    throw ERegistryException(failed + ": " + e.what());
  }
  if (!written) throw ERegistryException(failed);
}


// Writes all values in one change, creating the key when needed; aKey is resolved against the
// current key, which does not move. aNewKeyValues are defaults for a key created by this call, and
// an existing key does not receive them.
void TVmRegistry::WriteValues(std::string_view aKey, const std::vector<TVmRegValue>& aValues,
                              const std::vector<TVmRegValue>& aNewKeyValues) {
  const std::string failed = "Failed to write key '" + Printable(aKey) + "'";
  if (ReadOnly()) throw ERegistryException(failed + ": the registry is open for reading");
  const std::vector<std::string> path = Resolve(aKey);
  if (!AllUtf8(path)) throw ERegistryException(failed + ": the name is not UTF-8 text");
  // Every value is checked before the file is touched.
  struct TStored {
    // Points into the caller's lists, which outlive this call.
    const std::string* Name;
    const char* Type;
    TJson Data;
  };
  // Turns a list into its stored form and raises at the first bad value. The defaults are checked
  // even when the key turns out to exist, so a bad one always raises.
  auto check = [&](const std::vector<TVmRegValue>& aList) {
    std::vector<TStored> stored;
    for (const TVmRegValue& v : aList) {
      const std::string failedValue = "Failed to set data for '" + Printable(v.Name) + "'";
      if (!TVmCodePage::IsValidUtf8(v.Name)) throw ERegistryException(failedValue + ": the name is not UTF-8 text");
      TStored s{&v.Name, nullptr, {}};
      if (!StoredFormOf(v, s.Type, s.Data)) throw ERegistryException(failedValue + ": the value has no type");
      if (s.Data.is_string() && !TVmCodePage::IsValidUtf8(s.Data.get_ref<const std::string&>()))
        throw ERegistryException(failedValue + ": the text is not UTF-8");
      stored.push_back(std::move(s));
    }
    return stored;
  };
  const std::vector<TStored> values = check(aValues), newKeyValues = check(aNewKeyValues);
  bool written = false;
  try {
    Hive().Change([&](TJson& h) {
      // Must be asked before the next lookup, which creates the key and would make it look as if
      // it had always existed.
      const bool isNew = TVmRegistryHive::FindKey(static_cast<const TJson&>(h), path) == nullptr;
      TJson* key = TVmRegistryHive::FindKey(h, path, true);
      if (!key) return false;  // a path deeper than a hive holds
      if (isNew)
        for (const TStored& v : newKeyValues) SetValueOf(*key, *v.Name, v.Type, v.Data);
      // Written after the defaults, so that for a name in both lists the value from aValues wins.
      for (const TStored& v : values) SetValueOf(*key, *v.Name, v.Type, v.Data);
      written = true;
      return true;
    });
  } catch (const std::exception& e) {
    throw ERegistryException(failed + ": " + e.what());
  }
  if (!written) throw ERegistryException(failed + ": the key lies deeper than a hive holds");
}

void TVmRegistry::WriteString(std::string_view aName, std::string_view aValue) {
  WriteValue(aName, "sz", std::string(aValue));
}
void TVmRegistry::WriteExpandString(std::string_view aName, std::string_view aValue) {
  WriteValue(aName, "expand_sz", std::string(aValue));
}
void TVmRegistry::WriteInteger(std::string_view aName, int32_t aValue) {
  WriteValue(aName, "dword", static_cast<uint32_t>(aValue));
}
void TVmRegistry::WriteInt64(std::string_view aName, int64_t aValue) { WriteValue(aName, "qword", aValue); }
void TVmRegistry::WriteBool(std::string_view aName, bool aValue) { WriteInteger(aName, aValue ? 1 : 0); }
void TVmRegistry::WriteBinaryData(std::string_view aName, const std::vector<uint8_t>& aData) {
  WriteValue(aName, "binary", HexOf(aData));
}
// Stores the eight raw bytes as hex text, so the double comes back bit for bit, with no rounding
// through decimal digits.
void TVmRegistry::WriteFloat(std::string_view aName, double aValue) {
  std::vector<uint8_t> bytes(sizeof aValue);
  std::memcpy(bytes.data(), &aValue, sizeof aValue);
  WriteBinaryData(aName, bytes);
}
void TVmRegistry::WriteDateTime(std::string_view aName, TDateTime aValue) { WriteFloat(aName, aValue); }

bool TVmRegistry::OpenAppRootKey(std::string_view aAppBaseRootKey, std::string& aVersion) {
  return VmApp().OpenAppRootKey(*this, aAppBaseRootKey, aVersion);
}

// Deletes aSubKey and everything below it, reporting failures as errno codes through aError, which
// may be null. Exceptions do not leave it; those not handled earlier become EIO.
bool TVmWin32::SHDeleteKey(const TVmRegistry& aKey, std::string_view aSubKey, TVmErrorStatus* aError) {
  auto fail = [&](int aErrno) {
    if (aError) aError->SetWindowsError(static_cast<uint32_t>(aErrno));
    return false;
  };
  try {
    while (!aSubKey.empty() && aSubKey.front() == '\\') aSubKey.remove_prefix(1);
    // An empty name would resolve to the key aKey stands on and delete that. Leading backslashes
    // were stripped above, so the name is always taken below aKey and never from the root.
    if (aSubKey.empty()) return fail(EINVAL);
    // DeleteKey tests ReadOnly() alone, so the flag of a key opened for reading is checked here.
    if (aKey.ReadOnly() || aKey.theKeyReadOnly) return fail(EACCES);
    // aKey is const and DeleteKey is not, so the work is done on a copy, which has the same root,
    // current path and access.
    TVmRegistry key(aKey);
    try {
      // Looked up separately because DeleteKey returns a bare false, which could not tell a
      // missing key (ENOENT) from a failed change (EIO).
      if (!key.Snapshot()->FindKey(key.Resolve(aSubKey))) return fail(ENOENT);
    } catch (const std::exception&) {
      return fail(EIO);
    }
    if (!key.DeleteKey(aSubKey)) return fail(EIO);
    if (aError) aError->SetOK();
    return true;
  } catch (...) {
    return fail(EIO);
  }
}

}  // namespace vm
