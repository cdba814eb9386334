#include "uVmRunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vm {

namespace {

std::string EnvText(const char* aName) {
  const char* v = std::getenv(aName);
  return v ? std::string(v) : std::string();
}

std::string WithSlash(std::string aPath) {
  if (aPath.empty() || aPath.back() != '/') aPath += '/';
  return aPath;
}

bool IsFolder(const std::string& aPath) {
  struct stat st {};
  return ::stat(aPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string VmRuntimeFolder() {
  for (const char* name : {"VM_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    std::string value = EnvText(name);
    if (!value.empty()) return WithSlash(value);
  }
  const uid_t uid = ::geteuid();
  std::string user = "/run/user/" + std::to_string(uid);
  if (IsFolder(user)) return WithSlash(user);

  // A private folder below /tmp: made by us, and refused when someone else could
  // have placed it there or may write to it.
  std::string own = "/tmp/vermio-" + std::to_string(uid);
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    throw EVmIpcError("Cannot create the runtime folder \"" + own + "\": " + std::strerror(errno));
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 022) != 0)
    throw EVmIpcError("The runtime folder \"" + own + "\" is not a private folder of this user");
  return WithSlash(own);
}

std::string VmRunNameSuffix() { return EnvText("VM_RUN_NAME_SUFFIX"); }

std::string VmRuntimeFileName(const std::string& aName) {
  std::string result;
  for (char c : aName + VmRunNameSuffix()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    result += plain ? c : '.';
  }
  // "." and ".." would name folders.
  if (result.find_first_not_of('.') == std::string::npos) result = "_" + result;
  return result;
}

std::string TVmRunLock::LockFilePath(const std::string& aName) {
  return VmRuntimeFolder() + VmRuntimeFileName(aName) + ".lock";
}

bool TVmRunLock::TryAcquire(const std::string& aName) {
  Release();
  const std::string path = LockFilePath(aName);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EVmIpcError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    throw EVmIpcError("Cannot lock \"" + path + "\": " + std::strerror(error));
  }
  theFile = fd;
  return true;
}

void TVmRunLock::Release() {
  if (theFile < 0) return;
  // The file stays: removing it would let a second process lock a new file while a
  // third still waits on the old one.
  ::close(theFile);
  theFile = -1;
}

bool TVmRunLock::IsHeld(const std::string& aName) {
  std::string path;
  try {
    path = LockFilePath(aName);
  } catch (const EVmIpcError&) {
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace vm
