#include "uVmRunLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The effective user's home: $HOME, else the user database; "" when neither names one.
std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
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

  // A folder below the user's home: nobody else can place a folder there first (a
  // shared folder such as /tmp would let any local user take the name and lock the
  // engine out). It is used only when it is this user's and nobody else may write to
  // it or to the home folder.
  const std::string home = HomeFolder();
  const std::string own = (home.empty() ? std::string("~") : WithSlash(home)) + ".vermio-run";
  auto unusable = [&](const std::string& aWhy) {
    return EVmIpcError("No usable runtime folder: \"" + own + "\" " + aWhy +
                       ". Set VM_RUNTIME_DIR (or XDG_RUNTIME_DIR) to a folder only this user may write to.");
  };
  if (home.empty()) throw unusable("cannot be made: the user has no home folder (HOME is not set)");
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw unusable("cannot be made: the home folder \"" + home + "\" does not exist");
  if ((st.st_uid != uid && st.st_uid != 0) || (st.st_mode & 022) != 0)
    throw unusable("is not private: other users may write to the home folder \"" + home + "\"");
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    throw unusable(std::string("cannot be made: ") + std::strerror(errno));
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 022) != 0)
    throw unusable("is not a private folder of this user");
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

namespace {

// An exclusive flock without waiting: 0, EWOULDBLOCK when another holder has it, or the error.
int TryLock(int aFile) {
  while (::flock(aFile, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// The holder's line of a lock file (at most one line of 1 KiB).
std::string HolderLine(int aFile) {
  char text[1024];
  const ssize_t n = ::pread(aFile, text, sizeof text, 0);
  if (n <= 0) return {};
  std::string line(text, static_cast<size_t>(n));
  return line.substr(0, line.find('\n'));
}

}  // namespace

std::string TVmRunLock::LockFilePath(const std::string& aName) {
  return VmRuntimeFolder() + VmRuntimeFileName(aName) + ".lock";
}

bool TVmRunLock::TryAcquire(const std::string& aName) {
  Release();
  const std::string path = LockFilePath(aName);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EVmIpcError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
  if (const int error = TryLock(fd)) {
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


bool TVmFolderLock::TryAcquire(const std::string& aFolder, const std::string& aName, const std::string& aHolder,
                               std::string& aOtherHolder) {
  Release();
  aOtherHolder.clear();
  const std::string path = WithSlash(aFolder) + aName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EVmIpcError("Cannot open the lock file \"" + path + "\": " + std::strerror(errno));
  if (const int error = TryLock(fd)) {
    if (error == EWOULDBLOCK) aOtherHolder = HolderLine(fd);
    ::close(fd);
    if (error == EWOULDBLOCK) return false;
    throw EVmIpcError("Cannot lock \"" + path + "\": " + std::strerror(error));
  }
  theFile = fd;
  thePath = path;
  SetHolder(aHolder);
  return true;
}

void TVmFolderLock::Release() {
  if (theFile < 0) return;
  // The file stays, as the run lock's does.
  ::close(theFile);
  theFile = -1;
  thePath.clear();
}

void TVmFolderLock::SetHolder(const std::string& aHolder) {
  if (theFile < 0) return;
  const std::string line = aHolder + "\n";
  // Only a note for whoever finds the lock taken: a failure changes nothing of the lock.
  if (::ftruncate(theFile, 0) != 0) return;
  [[maybe_unused]] const ssize_t written = ::pwrite(theFile, line.data(), line.size(), 0);
}

bool TVmFolderLock::InPlace() const {
  if (theFile < 0) return false;
  struct stat own {}, atPath {};
  return ::fstat(theFile, &own) == 0 && ::lstat(thePath.c_str(), &atPath) == 0 && own.st_dev == atPath.st_dev &&
         own.st_ino == atPath.st_ino && own.st_nlink > 0;
}

bool TVmFolderLock::IsHeld(const std::string& aFolder, const std::string& aName, std::string* aHolder) {
  const std::string path = WithSlash(aFolder) + aName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const int error = TryLock(fd);
  const bool held = error == EWOULDBLOCK;
  if (held && aHolder) *aHolder = HolderLine(fd);
  ::close(fd);
  return held;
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
  const bool held = TryLock(fd) == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace vm
