#include "uQaServerLoop.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "uQaControlAPI.h"
#include "uVmApplication.h"
#include "uVmMemory.h"

namespace qa {

namespace {

// The reload request of the process; the signal handler only stores into it.
std::atomic<bool> gReloadRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// When the signal watcher took the first stop signal (steady clock; 0: none): the stop's
// take-over counts from it.
std::atomic<std::chrono::steady_clock::rep> gStopSignalTakenAt{0};

std::chrono::steady_clock::rep SteadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Announces the end of the loop however it ends.
class TExitNotice {
 public:
  explicit TExitNotice(TQaControlAPI& aChannel) : theChannel(aChannel) {}
  ~TExitNotice() { theChannel.NotifyExit(); }

 private:
  TQaControlAPI& theChannel;
};

}  // namespace

void TQaServerLoop::RequestReload() noexcept { gReloadRequested.store(true); }

std::unique_ptr<vm::TVmSignalWatcher> TQaServerLoop::WatchSignals(std::atomic<bool>& aStopFlag,
                                                                  std::function<void()> aOnStop) {
  auto onStop = [aOnStop = std::move(aOnStop)] {
    std::chrono::steady_clock::rep none = 0;
    gStopSignalTakenAt.compare_exchange_strong(none, SteadyNow());
    if (aOnStop) aOnStop();
  };
  return std::make_unique<vm::TVmSignalWatcher>(aStopFlag, std::vector<int>{SIGTERM, SIGINT},
                                                std::vector<int>{SIGHUP}, [] { RequestReload(); }, std::move(onStop));
}

bool TQaServerLoop::StopSignalSent(const std::atomic<bool>& aStopFlag) noexcept {
  return vm::VmSignalPending({SIGTERM, SIGINT}) || aStopFlag.load();
}

void TQaServerLoop::Run() {
  TQaControlAPI channel(cmServer);
  channel.SetOnCmdLineSendCb([this](TQaControlAPI* aSender, const std::string& aText) { OnCommandLine(aText, aSender); });
  channel.NotifyStart();
  TExitNotice exitNotice(channel);

  vm::VmApp().Log().Info("Starting server at port %d...", static_cast<int>(theOptions.Port));
  // A reload asked for before now is served by the certificate read just below.
  gReloadRequested.store(false);
  // The job server hears of the stop at once, not only when the loop ends: from then
  // on it takes no job.
  TQaServerSettings settings = theOptions.Settings;
  settings.StopRequested = [this, outer = settings.StopRequested] {
    return theTerminated.load() || (outer && outer());
  };
  theStopRequested = settings.StopRequested;
  // Many heaps keep much freed memory: the connection threads share a few.
  vm::VmLimitHeapArenas(kServerHeapArenas);
  TQaServer server(theOptions.Port, theOptions.CertPath, theOptions.KeyPath, theOptions.StorePath,
                   std::move(settings));
  theServer.store(&server);
  {
    std::lock_guard<std::mutex> lock(theReaderLock);
    theReaderStop = false;
  }
  std::thread reader([this, &channel] { ReadControlChannel(channel); });
  // Ends the reader before the server goes and before the exit notice.
  struct TStopReader {
    TQaServerLoop& Loop;
    std::thread& Reader;
    ~TStopReader() {
      {
        std::lock_guard<std::mutex> lock(Loop.theReaderLock);
        Loop.theReaderStop = true;
      }
      Loop.theReaderWake.notify_all();
      Reader.join();
      Loop.theServer.store(nullptr);
    }
  } stopReader{*this, reader};
  if (OnStarted) OnStarted(server);

  while (!theTerminated.load()) {
    const bool ranJob = server.RunNextJob(theRunner);
    if (OnProcess) OnProcess();
    if (theTerminated.load()) break;
    // Idle passes wait; after a job the next waiting one starts at once.
    if (!ranJob) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TQaServerLoop::ReadControlChannel(TQaControlAPI& aChannel) {
  using Clock = std::chrono::steady_clock;
  const Clock::rep started = SteadyNow();
  std::unique_lock<std::mutex> lock(theReaderLock);
  std::optional<Clock::time_point> takeOver;
  bool tookOver = false;
  while (!theReaderStop) {
    lock.unlock();
    // A stop the loop has not carried out within kStopTakeOverMs of the stop signal
    // (its job is still being read, which does not look at the stop) is carried out
    // here: the clients hear of it in time, whatever the job's reading still takes. The
    // time counts from when the signal was taken, not from this thread's next look; a
    // stop without a signal (or one from before this loop) counts from that look.
    if (!takeOver && theStopRequested && theStopRequested()) {
      const Clock::rep signal = gStopSignalTakenAt.load();
      const Clock::time_point from =
          signal >= started ? Clock::time_point(Clock::duration(signal)) : Clock::now();
      takeOver = from + std::chrono::milliseconds(kStopTakeOverMs);
    }
    if (takeOver && !tookOver && Clock::now() >= *takeOver) {
      if (TQaServer* server = theServer.load()) server->BeginStop();
      tookOver = true;
    }
    aChannel.Work();
    if (gReloadRequested.exchange(false)) {
      vm::VmApp().Log().Info("Reloading the SSL certificate: a reload was requested.");
      if (TQaServer* server = theServer.load()) server->ReloadSslCertificate();
    }
    lock.lock();
    // The control channel is looked at every 50 ms; a take-over due sooner is not late.
    auto wait = std::chrono::milliseconds(50);
    if (takeOver && !tookOver)
      wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*takeOver - Clock::now()),
                        std::chrono::milliseconds(1), wait);
    theReaderWake.wait_for(lock, wait, [this] { return theReaderStop; });
  }
}

void TQaServerLoop::OnCommandLine(const std::string& aCmdLine, TQaControlAPI* aChannel) {
  bool done = true;
  std::string text;
  if (HandedCommandLineHasSwitch(aCmdLine, "reload-ssl-cert")) {
    if (TQaServer* server = theServer.load()) {
      done = server->ReloadSslCertificate(&text);
    } else {
      done = false;
      text = "The job server is not running.";
    }
  }
  if (aChannel) aChannel->SendCmdLineResult(done, text, aCmdLine);
}

}  // namespace qa
