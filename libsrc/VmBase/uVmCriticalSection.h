// The re-entrant lock used wherever threads share data.
//
// The thread that holds it may enter again and must leave as often as it entered.
// It also satisfies Lockable, so std::lock_guard / std::unique_lock work with it.
#pragma once

#include <mutex>

namespace vm {

class TVmCriticalSection {
 public:
  void Enter() { theMutex.lock(); }
  void Leave() { theMutex.unlock(); }
  // Takes the lock only when it is free at once.
  bool TryEnter() { return theMutex.try_lock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex theMutex;
};

// Holds a critical section for the life of a scope.
class TVmLockGuard {
 public:
  explicit TVmLockGuard(TVmCriticalSection& aLock) : theLock(aLock) { theLock.Enter(); }
  ~TVmLockGuard() { theLock.Leave(); }
  TVmLockGuard(const TVmLockGuard&) = delete;
  TVmLockGuard& operator=(const TVmLockGuard&) = delete;

 private:
  TVmCriticalSection& theLock;
};

}  // namespace vm
