#include "uVmRegistryHive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "uVmFileSync.h"

namespace vm {

namespace {

std::string Env(const char* aName) {
  const char* v = std::getenv(aName);
  return v ? std::string(v) : std::string();
}

bool IsKey(const TVmRegistryHive::TJson& aKey) { return aKey.is_object(); }

TVmRegistryHive::TJson EmptyKey() {
  TVmRegistryHive::TJson key = TVmRegistryHive::TJson::object();
  key["keys"] = TVmRegistryHive::TJson::object();
  key["values"] = TVmRegistryHive::TJson::object();
  return key;
}

void EnsureKey(TVmRegistryHive::TJson& aKey) {
  if (!aKey.is_object()) aKey = EmptyKey();
  if (!aKey.contains("keys") || !aKey["keys"].is_object()) aKey["keys"] = TVmRegistryHive::TJson::object();
  if (!aKey.contains("values") || !aKey["values"].is_object()) aKey["values"] = TVmRegistryHive::TJson::object();
}

// Deeper key trees than this are taken for damage.
constexpr size_t kMaxKeyDepth = 512;
// Nesting of the file's text: room for the deepest key tree and its values. It
// also bounds the recursion of the JSON printer and copies.
constexpr size_t kMaxNesting = 2 * kMaxKeyDepth + 16;

bool NestsTooDeep(const std::string& aText) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Checks the shape of the whole tree: every key an object whose "keys" and
// "values", when present, are objects of keys and of value objects. Returns what
// is wrong, or "" for a sound hive. Walks the tree once, without recursion; the path
// of a key is spelt out only for the message.
std::string Malformation(const TVmRegistryHive::TJson& aRoot) {
  struct TItem {
    const TVmRegistryHive::TJson* Key;
    const std::string* Name;  // nullptr for the root
    size_t Parent;            // index in visited
    size_t Depth;
  };
  std::vector<TItem> visited;
  std::vector<size_t> stack;
  visited.push_back({&aRoot, nullptr, 0, 0});
  stack.push_back(0);
  auto pathOf = [&](size_t aIndex, const std::string* aLast) {
    std::vector<const std::string*> names;
    if (aLast) names.push_back(aLast);
    for (size_t i = aIndex; visited[i].Name; i = visited[i].Parent) names.push_back(visited[i].Name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!path.empty()) path += "\\";
      path += **it;
    }
    return path;
  };
  auto whereOf = [&](size_t aIndex) {
    return visited[aIndex].Name ? "key \"" + pathOf(aIndex, nullptr) + "\"" : std::string("the root key");
  };
  while (!stack.empty()) {
    const size_t index = stack.back();
    stack.pop_back();
    const TItem item = visited[index];
    if (item.Depth > kMaxKeyDepth)
      return whereOf(index) + " lies deeper than " + std::to_string(kMaxKeyDepth) + " keys";
    auto values = item.Key->find("values");
    if (values != item.Key->end()) {
      if (!values->is_object()) return "\"values\" of " + whereOf(index) + " is not an object";
      for (auto it = values->begin(); it != values->end(); ++it)
        if (!it->is_object()) return "value \"" + it.key() + "\" of " + whereOf(index) + " is not an object";
    }
    auto keys = item.Key->find("keys");
    if (keys == item.Key->end()) continue;
    if (!keys->is_object()) return "\"keys\" of " + whereOf(index) + " is not an object";
    for (auto it = keys->begin(); it != keys->end(); ++it) {
      if (!it->is_object()) return "key \"" + pathOf(index, &it.key()) + "\" is not an object";
      visited.push_back({&*it, &it.key(), index, item.Depth + 1});
      stack.push_back(visited.size() - 1);
    }
  }
  return {};
}

// Builds the document from the parser's events. The library's own builder looks for
// an earlier member of the same name before it adds one, which makes an object of n
// members cost n * n; here each object keeps the names it holds in a hash map while
// it is read. A repeated name takes the later value in the place of the first, as
// the library's builder does.
class THiveBuilder {
 public:
  using TJson = TVmRegistryHive::TJson;

  bool null() { return Add(TJson(nullptr)); }
  bool boolean(bool aValue) { return Add(TJson(aValue)); }
  bool number_integer(TJson::number_integer_t aValue) { return Add(TJson(aValue)); }
  bool number_unsigned(TJson::number_unsigned_t aValue) { return Add(TJson(aValue)); }
  bool number_float(TJson::number_float_t aValue, const TJson::string_t&) { return Add(TJson(aValue)); }
  bool string(TJson::string_t& aValue) { return Add(TJson(std::move(aValue))); }
  bool binary(TJson::binary_t& aValue) { return Add(TJson::binary(std::move(aValue))); }
  bool start_object(std::size_t) {
    TJson* object = Place(TJson::object());
    if (!object) return false;
    theOpen.push_back({object, {}, {}});
    return true;
  }
  bool key(TJson::string_t& aName) {
    theOpen.back().Pending = std::move(aName);
    return true;
  }
  bool end_object() {
    theOpen.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    TJson* array = Place(TJson::array());
    if (!array) return false;
    theOpen.push_back({array, {}, {}});
    return true;
  }
  bool end_array() {
    theOpen.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  TJson& Result() { return theRoot; }

 private:
  struct TOpen {
    TJson* Container;
    std::unordered_map<std::string, size_t> Names;
    std::string Pending;
  };

  bool Add(TJson aValue) { return Place(std::move(aValue)) != nullptr; }

  TJson* Place(TJson aValue) {
    if (theOpen.empty()) {
      theRoot = std::move(aValue);
      return &theRoot;
    }
    TOpen& open = theOpen.back();
    if (open.Container->is_array()) {
      open.Container->push_back(std::move(aValue));
      return &open.Container->back();
    }
    auto& members = static_cast<std::vector<std::pair<const std::string, TJson>>&>(
        open.Container->get_ref<TJson::object_t&>());
    auto [it, added] = open.Names.emplace(open.Pending, members.size());
    if (!added) {
      members[it->second].second = std::move(aValue);
      return &members[it->second].second;
    }
    members.emplace_back(std::move(open.Pending), std::move(aValue));
    return &members.back().second;
  }

  TJson theRoot;
  std::vector<TOpen> theOpen;
};

std::atomic<uint64_t> gParseCount{0};

TVmRegistryHive::TJson Parse(const std::string& aText, const std::string& aFileName) {
  ++gParseCount;
  // Every writer leaves at least "{}": a file with nothing in it was cut short or
  // emptied, and read as "no settings" it would run a program on defaults nobody chose.
  if (aText.find_first_not_of(" \t\r\n") == std::string::npos)
    throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: it is empty");
  if (NestsTooDeep(aText))
    throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: nested deeper than " +
                       std::to_string(kMaxNesting) + " levels");
  THiveBuilder builder;
  if (!TVmRegistryHive::TJson::sax_parse(aText, &builder) || !IsKey(builder.Result()))
    throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged");
  TVmRegistryHive::TJson doc = std::move(builder.Result());
  std::string wrong = Malformation(doc);
  if (!wrong.empty()) throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: " + wrong);
  EnsureKey(doc);
  return doc;
}

std::string FoldedName(std::string_view aName) {
  std::string folded(aName);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

// What the snapshot of a file was taken from. The file stays open with the snapshot,
// so no later file can take its inode number while the snapshot is kept.
struct THiveFileState {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{}, Changed{};

  static THiveFileState Of(const struct stat& aStat) {
    return {aStat.st_dev, aStat.st_ino, aStat.st_size, aStat.st_mtim, aStat.st_ctim};
  }
  bool operator==(const THiveFileState& a) const {
    return Device == a.Device && Inode == a.Inode && Size == a.Size && Modified.tv_sec == a.Modified.tv_sec &&
           Modified.tv_nsec == a.Modified.tv_nsec && Changed.tv_sec == a.Changed.tv_sec &&
           Changed.tv_nsec == a.Changed.tv_nsec;
  }
};

struct THiveCacheEntry {
  std::string FileName;
  int File = -1;
  THiveFileState State;
  std::shared_ptr<const TVmHiveSnapshot> Snapshot;  // or, for a damaged file:
  std::string Damage;
  uint64_t LastUse = 0;
  // Until the file's times are known to show every later change: the contents the
  // snapshot was parsed from, which every read compares with the file, and when
  // (monotonic clock) they were first read in full.
  bool Trusted = false;
  std::shared_ptr<const std::string> Text;
  int64_t FirstReadNs = 0;
};

// The hives of a process are few (the machine's and the user's); a test program may
// use many files, so the least used entry makes room.
constexpr size_t kHiveCacheSize = 8;
// A file written less than this before it was read may be written again within the
// same tick of the file system's clock without its times showing it. Its snapshot is
// kept with its contents, and reads compare the contents until this much time has
// passed since the file's modification time, or (should the file's clock be ahead of
// this one) since the contents were first read. After that every change shows in the
// file's status (whatever changes a file, its times included, changes its status
// time, which is compared too).
constexpr int64_t kSettledNs = 100'000'000;

std::mutex gHiveCacheLock;
std::vector<THiveCacheEntry> gHiveCache;
uint64_t gHiveCacheUse = 0;

std::shared_ptr<const TVmHiveSnapshot> SnapshotOf(const THiveCacheEntry& aEntry) {
  if (!aEntry.Snapshot) throw EVmHiveError(aEntry.Damage);
  return aEntry.Snapshot;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t NsOf(const timespec& aTime) { return int64_t(aTime.tv_sec) * 1'000'000'000 + aTime.tv_nsec; }

}  // namespace

TVmHiveSnapshot::TVmHiveSnapshot(TJson aRoot) : theRoot(std::move(aRoot)) {
  // Every key of the tree, once; the first of names equal but for case is the one found.
  std::vector<const TJson*> stack{&theRoot};
  while (!stack.empty()) {
    const TJson* key = stack.back();
    stack.pop_back();
    for (bool isValue : {false, true}) {
      auto members = key->find(isValue ? "values" : "keys");
      if (members == key->end() || !members->is_object()) continue;
      for (auto it = members->begin(); it != members->end(); ++it) {
        if (!it->is_object()) continue;
        theIndex.emplace(TName{key, isValue, FoldedName(it.key())}, TEntry{&it.key(), &*it});
        if (!isValue) stack.push_back(&*it);
      }
    }
  }
}

size_t TVmHiveSnapshot::TNameHash::operator()(const TName& a) const {
  const size_t h = std::hash<std::string>()(a.Folded);
  return h ^ (std::hash<const void*>()(a.Key) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)) ^ size_t(a.IsValue);
}

const TVmHiveSnapshot::TEntry* TVmHiveSnapshot::Find(const TJson& aKey, bool aIsValue, std::string_view aName) const {
  auto it = theIndex.find(TName{&aKey, aIsValue, FoldedName(aName)});
  return it == theIndex.end() ? nullptr : &it->second;
}

const TVmHiveSnapshot::TJson* TVmHiveSnapshot::SubKey(const TJson& aKey, std::string_view aName,
                                                      std::string* aStoredName) const {
  const TEntry* entry = Find(aKey, false, aName);
  if (!entry) return nullptr;
  if (aStoredName) *aStoredName = *entry->Name;
  return entry->Item;
}

const TVmHiveSnapshot::TJson* TVmHiveSnapshot::FindKey(const std::vector<std::string>& aPath) const {
  const TJson* key = &theRoot;
  for (const std::string& name : aPath)
    if (!(key = SubKey(*key, name))) return nullptr;
  return key;
}

const TVmHiveSnapshot::TJson* TVmHiveSnapshot::Value(const TJson& aKey, std::string_view aName) const {
  const TEntry* entry = Find(aKey, true, aName);
  return entry ? entry->Item : nullptr;
}

std::string TVmRegistryHive::FileNameOf(TVmRootKey aRoot) {
  if (aRoot == TVmRootKey::HKEY_LOCAL_MACHINE) {
    std::string file = Env("VM_REGISTRY_HKLM");
    return file.empty() ? "/etc/vermio/registry.json" : file;
  }
  std::string file = Env("VM_REGISTRY_HKCU");
  if (!file.empty()) return file;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Env("HOME").empty() ? std::string("/tmp") : Env("HOME") + "/.config";
  return config + "/vermio/registry.json";
}

bool TVmRegistryHive::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

TVmRegistryHive::TJson::iterator TVmRegistryHive::FindName(TJson& aObject, std::string_view aName) {
  for (auto it = aObject.begin(); it != aObject.end(); ++it)
    if (SameName(it.key(), aName)) return it;
  return aObject.end();
}

TVmRegistryHive::TJson::const_iterator TVmRegistryHive::FindName(const TJson& aObject, std::string_view aName) {
  for (auto it = aObject.begin(); it != aObject.end(); ++it)
    if (SameName(it.key(), aName)) return it;
  return aObject.end();
}

const TVmRegistryHive::TJson* TVmRegistryHive::FindKey(const TJson& aRoot, const std::vector<std::string>& aPath) {
  const TJson* key = &aRoot;
  for (const std::string& name : aPath) {
    auto keys = key->find("keys");
    if (keys == key->end() || !keys->is_object()) return nullptr;
    auto it = FindName(*keys, name);
    if (it == keys->end() || !IsKey(*it)) return nullptr;
    key = &*it;
  }
  return key;
}

TVmRegistryHive::TJson* TVmRegistryHive::FindKey(TJson& aRoot, const std::vector<std::string>& aPath, bool aCreate) {
  if (aCreate && aPath.size() > kMaxKeyDepth) return nullptr;
  TJson* key = &aRoot;
  if (aCreate) EnsureKey(*key);
  for (const std::string& name : aPath) {
    if (!key->contains("keys") || !(*key)["keys"].is_object()) {
      if (!aCreate) return nullptr;
      EnsureKey(*key);
    }
    TJson& keys = (*key)["keys"];
    auto it = FindName(keys, name);
    if (it == keys.end()) {
      if (!aCreate) return nullptr;
      keys[name] = EmptyKey();
      it = FindName(keys, name);
    }
    if (!IsKey(*it)) return nullptr;
    key = &*it;
    if (aCreate) EnsureKey(*key);
  }
  return key;
}

TVmRegistryHive::TJson TVmRegistryHive::Load() const { return Snapshot()->Root(); }

uint64_t TVmRegistryHive::ParseCount() { return gParseCount.load(); }

std::shared_ptr<const TVmHiveSnapshot> TVmRegistryHive::Snapshot() const {
  struct stat now;
  if (::stat(theFileName.c_str(), &now) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::make_shared<const TVmHiveSnapshot>(EmptyKey());
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": " + std::strerror(errno));
  }
  if (!S_ISREG(now.st_mode))
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": not a regular file");
  // The kept snapshot of the file as it stands, when its contents are still to be compared.
  std::shared_ptr<const std::string> keptText;
  THiveFileState keptState;
  {
    std::lock_guard<std::mutex> lock(gHiveCacheLock);
    for (THiveCacheEntry& entry : gHiveCache) {
      if (entry.FileName != theFileName) continue;
      if (!(entry.State == THiveFileState::Of(now))) break;
      if (!entry.Trusted) {
        keptText = entry.Text;
        keptState = entry.State;
        break;
      }
      entry.LastUse = ++gHiveCacheUse;
      return SnapshotOf(entry);
    }
  }

  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  const int64_t readAtSteady = SteadyNs();
  int fd = ::open(theFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::make_shared<const TVmHiveSnapshot>(EmptyKey());
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": " + std::strerror(errno));
  }
  struct TCloser {
    int& Fd;
    ~TCloser() {
      if (Fd >= 0) ::close(Fd);
    }
  } closer{fd};
  // A folder or a device in the file's place is no hive either.
  struct stat read;
  if (::fstat(fd, &read) != 0 || !S_ISREG(read.st_mode))
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": not a regular file");
  std::string text;
  text.reserve(static_cast<size_t>(read.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": " + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // What was read is all of the file as it stood only when nothing changed meanwhile.
  const THiveFileState state = THiveFileState::Of(read);
  struct stat after;
  const bool whole = ::fstat(fd, &after) == 0 && THiveFileState::Of(after) == state &&
                     text.size() == static_cast<size_t>(read.st_size);
  const int64_t readDoneSteady = SteadyNs();
  const bool settled = whole && NsOf(readAt) - NsOf(read.st_mtim) >= kSettledNs;

  // The same contents as the kept snapshot's: it stands, and once enough time has
  // passed since they were first read, the file's status alone tells a change.
  if (keptText && whole && state == keptState && text == *keptText) {
    std::lock_guard<std::mutex> lock(gHiveCacheLock);
    for (THiveCacheEntry& entry : gHiveCache) {
      if (entry.FileName != theFileName || entry.Text != keptText) continue;
      if (settled || readAtSteady - entry.FirstReadNs >= kSettledNs) {
        entry.Trusted = true;
        entry.Text.reset();
      }
      entry.LastUse = ++gHiveCacheUse;
      return SnapshotOf(entry);
    }
  }

  THiveCacheEntry entry;
  entry.FileName = theFileName;
  entry.State = state;
  try {
    entry.Snapshot = std::make_shared<const TVmHiveSnapshot>(Parse(text, theFileName));
  } catch (const EVmHiveError& e) {
    entry.Damage = e.what();
  }
  // Kept only when what was read is all of the file as it stood.
  if (whole) {
    entry.Trusted = settled;
    if (!settled) {
      entry.Text = std::make_shared<const std::string>(std::move(text));
      entry.FirstReadNs = readDoneSteady;
    }
    std::lock_guard<std::mutex> lock(gHiveCacheLock);
    auto same = std::find_if(gHiveCache.begin(), gHiveCache.end(),
                             [&](const THiveCacheEntry& e) { return e.FileName == theFileName; });
    if (same == gHiveCache.end() && gHiveCache.size() >= kHiveCacheSize)
      same = std::min_element(gHiveCache.begin(), gHiveCache.end(),
                              [](const THiveCacheEntry& a, const THiveCacheEntry& b) { return a.LastUse < b.LastUse; });
    if (same != gHiveCache.end()) {
      ::close(same->File);
      gHiveCache.erase(same);
    }
    entry.File = fd;
    fd = -1;  // the entry keeps it
    entry.LastUse = ++gHiveCacheUse;
    gHiveCache.push_back(entry);
  }
  return SnapshotOf(entry);
}

namespace {

// The file a change of aFileName replaces: aFileName itself, or the file its symbolic
// links lead to (which need not exist yet), so that a link stays a link. Raises
// EVmHiveError for a chain of links that never ends.
std::string HiveFileBehindLinks(const std::string& aFileName) {
  std::filesystem::path file(aFileName);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file.string();
    std::error_code ec;
    const std::filesystem::path to = std::filesystem::read_symlink(file, ec);
    if (ec)
      throw EVmHiveError("Cannot write registry file \"" + aFileName + "\": its link cannot be read: " + ec.message());
    file = to.is_absolute() ? to : file.parent_path() / to;
  }
  throw EVmHiveError("Cannot write registry file \"" + aFileName + "\": " + std::strerror(ELOOP));
}

}  // namespace

void TVmRegistryHive::Change(const std::function<bool(TJson&)>& aChange) {
  // Written where the links lead, locked there too, so writers through any name of
  // the file take the same lock.
  const std::string target = HiveFileBehindLinks(theFileName);
  std::error_code ec;
  std::filesystem::path path(target);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::string lockName = target + ".lock";
  int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) throw EVmHiveError("Cannot lock registry file \"" + theFileName + "\": " + std::strerror(errno));
  struct TUnlock {
    int fd;
    ~TUnlock() { ::close(fd); }  // closing releases the lock
  } unlock{lock};
  while (::flock(lock, LOCK_EX) != 0)
    if (errno != EINTR) throw EVmHiveError("Cannot lock registry file \"" + theFileName + "\": " + std::strerror(errno));

  TJson doc = Load();
  if (!aChange(doc)) return;
  std::string text;
  try {
    text = doc.dump(2);
  } catch (const TJson::exception& e) {
    // Names and texts that are not UTF-8 cannot be stored.
    throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + e.what());
  }
  text += '\n';
  // The new file takes the old one's mode, owner and group, so whoever could read the
  // settings (a service run as another user) still can; a new hive is readable by all
  // (it holds no secrets), whatever the umask.
  struct stat old;
  const bool hadFile = ::stat(target.c_str(), &old) == 0;
  const mode_t mode = hadFile ? (old.st_mode & 07777) : 0644;
  std::string temp = target + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + std::strerror(errno));
  // Stored only when the disk took every step; otherwise the temporary file goes and
  // the hive stays as it was.
  int err = 0;
  std::string step;
  struct stat made;
  if (::fstat(fd, &made) != 0) {
    err = errno;
  } else if (hadFile && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
             ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    err = errno;
    step = "cannot give the new file the owner and group of the old one: ";
  } else if (::fchmod(fd, mode) != 0) {
    err = errno;
    step = "cannot give the new file the mode of the old one: ";
  }
  if (err != 0) {
    VmCloseFile(fd);
  } else if (!VmWriteFile(fd, text.data(), text.size()) || !VmSyncFile(fd)) {
    err = errno;
    VmCloseFile(fd);
  } else if (!VmCloseFile(fd)) {
    err = errno;
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + step + std::strerror(err));
  }
}

}  // namespace vm
