#include "uQaServerLoop.h"

#include <signal.h>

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
  return std::make_unique<vm::TVmSignalWatcher>(aStopFlag, std::vector<int>{SIGTERM, SIGINT},
                                                std::vector<int>{SIGHUP}, [] { RequestReload(); },
                                                std::move(aOnStop));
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
  std::unique_lock<std::mutex> lock(theReaderLock);
  std::optional<std::chrono::steady_clock::time_point> stopSeen;
  while (!theReaderStop) {
    lock.unlock();
    // A stop the loop has not carried out within kStopTakeOverMs (its job is still
    // being read, which does not look at the stop) is carried out here: the clients
    // hear of it in time, whatever the job's reading still takes.
    if (!stopSeen && theStopRequested && theStopRequested()) stopSeen = std::chrono::steady_clock::now();
    if (stopSeen && std::chrono::steady_clock::now() - *stopSeen >= std::chrono::milliseconds(kStopTakeOverMs))
      if (TQaServer* server = theServer.load()) server->BeginStop();
    aChannel.Work();
    if (gReloadRequested.exchange(false)) {
      vm::VmApp().Log().Info("Reloading the SSL certificate: a reload was requested.");
      if (TQaServer* server = theServer.load()) server->ReloadSslCertificate();
    }
    lock.lock();
    theReaderWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return theReaderStop; });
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
