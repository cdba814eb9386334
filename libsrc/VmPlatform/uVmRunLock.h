// The run lock of this platform and the folder it lives in.
//
// A run lock is an exclusive flock(2) on "<runtime folder>/<name><suffix>.lock". The
// kernel drops it when the process ends, however it ends, so a crashed engine never
// leaves a stale lock behind. Locks are per open file: a second lock object of the
// same process sees the lock as taken too.
//
// The runtime folder, with a trailing '/', is the first that is set of
//   VM_RUNTIME_DIR, XDG_RUNTIME_DIR, /run/user/<uid> (when it exists),
// else "<home>/.vermio-run" ($HOME, else the user database), created with mode 0700
// and used only when it is a real folder owned by this user that nobody else may
// write to, in a home folder nobody else may write to.
//
// VM_RUN_NAME_SUFFIX, when set, is appended to every run-lock and control-channel
// name, so that test programs running side by side do not meet each other.
//
// A folder lock (TVmFolderLock) is the same kind of lock on a file inside a folder of
// any place, so that two processes that share the folder but not the runtime folder
// still meet: the file also holds a line that says who holds the lock.
#pragma once

#include <stdexcept>
#include <string>

namespace vm {

// A failure of the local inter-process layers (folder, lock file, socket).
class EVmIpcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EVmIpcError, naming the folder and the variable to set, when no usable
// folder exists.
std::string VmRuntimeFolder();
// The value of VM_RUN_NAME_SUFFIX, or "".
std::string VmRunNameSuffix();
// A name made fit for one file name of the runtime folder: every character other
// than letters, digits, '-', '_' and '.' becomes '.', and the suffix is appended.
std::string VmRuntimeFileName(const std::string& aName);

class TVmRunLock {
 public:
  TVmRunLock() = default;
  ~TVmRunLock() { Release(); }
  TVmRunLock(const TVmRunLock&) = delete;
  TVmRunLock& operator=(const TVmRunLock&) = delete;

  // Takes the lock of that name; false when another holder has it. Raises
  // EVmIpcError when the lock file cannot be opened at all.
  bool TryAcquire(const std::string& aName);
  void Release();
  bool Held() const { return theFile >= 0; }

  // True when someone holds the lock of that name (a missing lock file: false).
  static bool IsHeld(const std::string& aName);
  // The lock file of that name.
  static std::string LockFilePath(const std::string& aName);

 private:
  int theFile = -1;
};

class TVmFolderLock {
 public:
  TVmFolderLock() = default;
  ~TVmFolderLock() { Release(); }
  TVmFolderLock(const TVmFolderLock&) = delete;
  TVmFolderLock& operator=(const TVmFolderLock&) = delete;

  // Takes the lock of "<aFolder>/<aName>" (the file is made, 0600, when missing) and
  // writes aHolder into it; false, with the holder's line in aOtherHolder, when another
  // holder has it. Raises EVmIpcError when the file cannot be opened or locked at all
  // (a symbolic link is never followed).
  bool TryAcquire(const std::string& aFolder, const std::string& aName, const std::string& aHolder,
                  std::string& aOtherHolder);
  void Release();
  bool Held() const { return theFile >= 0; }
  // Replaces the holder's line.
  void SetHolder(const std::string& aHolder);
  // Whether the locked file is still the one at its path: false once the folder or the
  // file was removed (or replaced), when a new file there would let anyone take the lock.
  bool InPlace() const;

  // True when someone holds the lock of "<aFolder>/<aName>" (no such file: false);
  // aHolder, when given, receives the holder's line.
  static bool IsHeld(const std::string& aFolder, const std::string& aName, std::string* aHolder = nullptr);

 private:
  int theFile = -1;
  std::string thePath;
};

}  // namespace vm
