#include "uVmRegistryHive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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
// is wrong, or "" for a sound hive. Walks the tree without recursion.
std::string Malformation(const TVmRegistryHive::TJson& aRoot) {
  struct TItem {
    const TVmRegistryHive::TJson* Key;
    std::string Path;
    size_t Depth;
  };
  std::vector<TItem> stack{{&aRoot, "", 0}};
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const std::string where = item.Path.empty() ? std::string("the root key") : "key \"" + item.Path + "\"";
    if (item.Depth > kMaxKeyDepth) return where + " lies deeper than " + std::to_string(kMaxKeyDepth) + " keys";
    auto values = item.Key->find("values");
    if (values != item.Key->end()) {
      if (!values->is_object()) return "\"values\" of " + where + " is not an object";
      for (auto it = values->begin(); it != values->end(); ++it)
        if (!it->is_object()) return "value \"" + it.key() + "\" of " + where + " is not an object";
    }
    auto keys = item.Key->find("keys");
    if (keys == item.Key->end()) continue;
    if (!keys->is_object()) return "\"keys\" of " + where + " is not an object";
    for (auto it = keys->begin(); it != keys->end(); ++it) {
      std::string path = item.Path.empty() ? it.key() : item.Path + "\\" + it.key();
      if (!it->is_object()) return "key \"" + path + "\" is not an object";
      stack.push_back({&*it, std::move(path), item.Depth + 1});
    }
  }
  return {};
}

TVmRegistryHive::TJson Parse(const std::string& aText, const std::string& aFileName) {
  // Every writer leaves at least "{}": a file with nothing in it was cut short or
  // emptied, and read as "no settings" it would run a program on defaults nobody chose.
  if (aText.find_first_not_of(" \t\r\n") == std::string::npos)
    throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: it is empty");
  if (NestsTooDeep(aText))
    throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: nested deeper than " +
                       std::to_string(kMaxNesting) + " levels");
  TVmRegistryHive::TJson doc = TVmRegistryHive::TJson::parse(aText, nullptr, false);
  if (doc.is_discarded() || !IsKey(doc)) throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged");
  std::string wrong = Malformation(doc);
  if (!wrong.empty()) throw EVmHiveError("Registry file \"" + aFileName + "\" is damaged: " + wrong);
  EnsureKey(doc);
  return doc;
}

}  // namespace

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

TVmRegistryHive::TJson TVmRegistryHive::Load() const {
  const int fd = ::open(theFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EmptyKey();
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": " + std::strerror(errno));
  }
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } close{fd};
  // A folder or a device in the file's place is no hive either.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": not a regular file");
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EVmHiveError("Cannot read registry file \"" + theFileName + "\": " + std::strerror(errno));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return Parse(text, theFileName);
}

void TVmRegistryHive::Change(const std::function<bool(TJson&)>& aChange) {
  std::error_code ec;
  std::filesystem::path path(theFileName);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::string lockName = theFileName + ".lock";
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
  std::string temp = theFileName + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(temp.c_str(), theFileName.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EVmHiveError("Cannot write registry file \"" + theFileName + "\": " + std::strerror(err));
  }
}

}  // namespace vm
