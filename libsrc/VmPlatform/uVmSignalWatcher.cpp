/*
 * Blocks the given signals and reads them through signalfds in one thread, which sets the stop
 * flag and runs the callbacks. The constructor blocks first, then opens the descriptors and starts
 * the thread last. The destructor wakes that thread through an eventfd and joins it before it
 * closes the descriptors and restores the mask. A callback that takes long holds up the signals
 * after it.
 */
#include "uVmSignalWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace vm {

namespace {

sigset_t SetOf(const std::vector<int>& aSignals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : aSignals) sigaddset(&set, s);
  return set;
}

// A signalfd for aSet, which must be blocked; -1 for an empty set.
int SignalFd(const sigset_t& aSet, bool aEmpty) {
  if (aEmpty) return -1;
  const int fd = ::signalfd(-1, &aSet, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  return fd;
}

// Takes every signal waiting on aFd; the number taken.
int Drain(int aFd) {
  // The descriptor does not block, so the loop ends when read finds nothing pending. Standard
  // signals do not queue: two SIGTERM sent to the process before the read count as one.
  int taken = 0;
  signalfd_siginfo info;
  while (::read(aFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) ++taken;
  return taken;
}

}  // namespace

struct TVmSignalWatcher::TImpl {
  std::atomic<bool>& StopFlag;
  std::function<void()> OnReload;
  std::function<void()> OnStop;
  sigset_t OldMask;
  int StopFd = -1;
  int ReloadFd = -1;
  int QuitFd = -1;
  std::thread Thread;

  TImpl(std::atomic<bool>& aFlag, std::function<void()> aOnReload, std::function<void()> aOnStop)
      : StopFlag(aFlag), OnReload(std::move(aOnReload)), OnStop(std::move(aOnStop)) {}

  void CloseAll() {
    for (int* fd : {&StopFd, &ReloadFd, &QuitFd})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }

  void Run() {
    // poll skips a negative descriptor and leaves its revents at 0, so an empty signal set needs
    // no case of its own.
    pollfd fds[3] = {{QuitFd, POLLIN, 0}, {StopFd, POLLIN, 0}, {ReloadFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Quitting comes before signals seen in the same poll; those are left pending.
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        // The flag first: the signal stays pending until it is set.
        StopFlag.store(true);
        for (int n = Drain(StopFd); n > 0; --n)
          if (OnStop) OnStop();
      }
      if (fds[2].revents & POLLIN) {
        for (int n = Drain(ReloadFd); n > 0; --n)
          if (OnReload) OnReload();
      }
    }
  }
};

TVmSignalWatcher::TVmSignalWatcher(std::atomic<bool>& aStopFlag, std::vector<int> aStopSignals,
                                   std::vector<int> aReloadSignals, std::function<void()> aOnReload,
                                   std::function<void()> aOnStop)
    : theImpl(std::make_unique<TImpl>(aStopFlag, std::move(aOnReload), std::move(aOnStop))) {
  TImpl& impl = *theImpl;
  std::vector<int> all = aStopSignals;
  all.insert(all.end(), aReloadSignals.begin(), aReloadSignals.end());
  const sigset_t blocked = SetOf(all);
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &blocked, &impl.OldMask); rc != 0)
    throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
  try {
    impl.StopFd = SignalFd(SetOf(aStopSignals), aStopSignals.empty());
    impl.ReloadFd = SignalFd(SetOf(aReloadSignals), aReloadSignals.empty());
    impl.QuitFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl.QuitFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Started last: when this or an earlier step throws, no thread is using the descriptors that
    // the handler below closes.
    impl.Thread = std::thread([&impl] { impl.Run(); });
  } catch (...) {
    impl.CloseAll();
    ::pthread_sigmask(SIG_SETMASK, &impl.OldMask, nullptr);
    throw;
  }
}

TVmSignalWatcher::~TVmSignalWatcher() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(theImpl->QuitFd, &one, sizeof one);
  theImpl->Thread.join();
  // The mask goes back last. A signal still pending then takes its ordinary effect, unless the old
  // mask blocks it too.
  theImpl->CloseAll();
  ::pthread_sigmask(SIG_SETMASK, &theImpl->OldMask, nullptr);
}

bool VmSignalPending(std::initializer_list<int> aSignals) noexcept {
  sigset_t pending;
  // A failed query counts as nothing pending.
  if (::sigpending(&pending) != 0) return false;
  for (int s : aSignals)
    if (sigismember(&pending, s) == 1) return true;
  return false;
}

}  // namespace vm
