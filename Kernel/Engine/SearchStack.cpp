#include "SearchStack.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

namespace qv {

namespace {

// Room kept below the limit for the frames a step calls without checking (the piece
// search, the lists, the callbacks, logging).
constexpr size_t kMargin = 256 * 1024;

bool AskThreadStack(char*& aLow, size_t& aSize) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr && size > 0;
  pthread_attr_destroy(&attr);
  aLow = static_cast<char*>(addr);
  aSize = size;
  return ok;
}

bool ThreadStack(char*& aLow, size_t& aSize) {
  // A thread's stack never moves; asking for it can read the process's memory map,
  // so the answer is kept for the thread.
  struct TKnown {
    bool Asked = false, Ok = false;
    char* Low = nullptr;
    size_t Size = 0;
  };
  thread_local TKnown known;
  if (!known.Asked) {
    known.Asked = true;
    known.Ok = AskThreadStack(known.Low, known.Size);
  }
  aLow = known.Low;
  aSize = known.Size;
  return known.Ok;
}

struct TThreadWork {
  const std::function<void(const char*)>* Work;
  std::exception_ptr Error;
};

void* RunThread(void* aArg) {
  auto* t = static_cast<TThreadWork*>(aArg);
  try {
    (*t->Work)(SearchStackLimit());
  } catch (...) {
    t->Error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

const char* SearchStackLimit() {
  char* low = nullptr;
  size_t size = 0;
  if (!ThreadStack(low, size) || size <= 2 * kMargin) return nullptr;
  return low + kMargin;
}

size_t SearchStackPerPiece() {
#if defined(__SANITIZE_ADDRESS__)
  return 64 * 1024;  // the sanitizer's frames are several times larger
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 64 * 1024;
#else
  return 8 * 1024;
#endif
#else
  return 8 * 1024;
#endif
}

void RunWithSearchStack(size_t aBytes, const std::function<void(const char* aLimit)>& aWork) {
  char* low = nullptr;
  size_t size = 0;
  if (ThreadStack(low, size)) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (here > low && static_cast<size_t>(here - low) > aBytes + kMargin) {
      aWork(low + kMargin);
      return;
    }
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const size_t bytes = aBytes + 2 * kMargin;
  int rc = pthread_attr_setstacksize(&attr, bytes);
  TThreadWork work{&aWork, nullptr};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &RunThread, &work);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    throw EEngineDepthError("The search needs a stack of " + std::to_string(bytes / (1024 * 1024)) +
                            " MB for the pieces of this sheet and cannot get it (" + std::strerror(rc) + ")");
  pthread_join(thread, nullptr);
  if (work.Error) std::rethrow_exception(work.Error);
}

}  // namespace qv
