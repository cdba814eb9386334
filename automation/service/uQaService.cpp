#include "uQaService.h"

#include <signal.h>

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "uDmQaCommon.h"
#include "uQaEngine.h"
#include "uOptimization.h"
#include "uQaGlobalConfig.h"
#include "uQaServerLoop.h"
#include "uTask.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmServiceNotify.h"

namespace qa {

namespace {

// The one process-wide stop request; the signal handler only stores into it.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnServiceStopSignal(int) { gStopRequested.store(true); }
// The daemon convention: SIGHUP reloads, here the certificate, as "systemctl reload" does.
extern "C" void OnServiceReloadSignal(int) { TQaServerLoop::RequestReload(); }
// A write past the file-size limit (the unit's LimitFSIZE=) fails with EFBIG, as a write
// to a full disk does, instead of ending the service and its jobs. A handler, not
// SIG_IGN: a program started from here gets the default back.
extern "C" void OnServiceWriteSignal(int) {}

std::string Describe(const std::exception& aError) {
  const auto* e = dynamic_cast<const vm::Exception*>(&aError);
  return std::string("Exception ") + (e ? e->ClassName() : "Exception") + ": " + aError.what();
}

}  // namespace

void TQaService::RequestStop() noexcept { gStopRequested.store(true); }
bool TQaService::StopRequested() noexcept { return TQaServerLoop::StopSignalSent(gStopRequested); }

std::unique_ptr<vm::TVmSignalWatcher> TQaService::InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnServiceStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction reload {};
  reload.sa_handler = OnServiceReloadSignal;
  sigemptyset(&reload.sa_mask);
  reload.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &reload, nullptr);
  struct sigaction pass {};
  pass.sa_handler = OnServiceWriteSignal;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &pass, nullptr);
  // The job server asks whether a stop has come before it takes a job: the watcher
  // makes the answer right from the moment the signal is sent.
  return TQaServerLoop::WatchSignals(gStopRequested);
}

std::string TQaService::StoreFolderOfStart(const std::string& aStorePath, std::time_t aStart) {
  if (aStorePath.empty()) return {};
  std::tm local{};
  ::localtime_r(&aStart, &local);
  std::string folder = aStorePath;
  if (folder.back() != '/') folder += '/';
  return folder + vm::Format("%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour, local.tm_min, local.tm_sec);
}

void TQaService::LogStartBanner() {
  vm::TVmApplication& app = vm::VmApp();
  app.Log().Info(vm::Format("Quorvel for Automation (version %d.%d.%d.%d) is starting...", int{app.VersionMajor()},
                            int{app.VersionMinor()}, int{app.VersionRelease()}, int{app.VersionBuild()}));
}

void TQaService::ReadServiceSettings() {
  TQaServiceSettings settings;
  std::vector<std::string> warnings;
  std::string version;
  // Only the machine's settings: the service never reads a user's.
  const bool found = LoadServiceSettings(vm::HKEY_LOCAL_MACHINE, settings, warnings, &version);
  for (const std::string& w : warnings) vm::VmApp().Log().Warning(w);
  if (!found) {
    vm::VmApp().Log().Info("No service settings found in " +
                           vm::TVmRegistryHive::FileNameOf(vm::HKEY_LOCAL_MACHINE) + ". Using defaults.");
    return;
  }
  theConfigPath = settings.ConfigPath;
  theSrvPort = settings.Port;
  theSrvCertPath = settings.CertPath;
  theSrvKeyPath = settings.KeyPath;
  theSrvStorePath = settings.StorePath;
  theSrvBindAddress = settings.BindAddress;
  theSrvKeptResultsMB = settings.KeptResultsMB;
  theSrvAccess = settings;
}

void TQaService::ServiceStart(bool& aStarted) {
  LogStartBanner();
  theConfigPath.clear();
  theSrvCertPath.clear();
  theSrvKeyPath.clear();
  theSrvStorePath.clear();
  theSrvStoreRoot.clear();
  theSrvBindAddress.clear();
  theSrvAccess = {};
  theSrvPort = kQaDefaultPort;
  theSrvKeptResultsMB = kQaDefaultKeptResultsMB;
  ReadServiceSettings();
  // Each start gets a folder of its own, so the files of two starts never meet; the
  // job ids continue above those of every start (TQaServerSettings::StoreRoot), so a
  // client that asks for a job of an earlier start never gets another client's job.
  theSrvStoreRoot = theSrvStorePath;
  theSrvStorePath = StoreFolderOfStart(theSrvStorePath, std::time(nullptr));
  aStarted = true;
}

void TQaService::ServiceStop(bool& aStopped) {
  theStopRequested = true;
  if (theEngine) theEngine->Terminate();
  aStopped = true;
}

void TQaService::RunEngine() {
  qv::TTask::InitializeWorkerManager();
  try {
    TQaEngine engine(theSrvPort, theSrvCertPath, theSrvKeyPath, theSrvStorePath);
    // The job server hears of SIGTERM at once (it takes no job from then on); the loop
    // reports the stop to the service manager between two passes.
    engine.SetStopSignal(&gStopRequested);
    TQaServerSettings& server = engine.ServerSettings;
    server.StopRequested = &TQaService::StopRequested;
    if (!theSrvBindAddress.empty()) server.BindAddress = theSrvBindAddress;
    server.StoreRoot = theSrvStoreRoot;
    server.MaxKeptResultBytes = static_cast<size_t>(theSrvKeptResultsMB) << 20;
    server.AllowedOrigins = theSrvAccess.AllowedOrigins;
    if (theSrvAccess.MaxConnections) server.MaxConnections = theSrvAccess.MaxConnections;
    if (theSrvAccess.MaxConnectionsPerAddress) server.MaxConnectionsPerAddress = theSrvAccess.MaxConnectionsPerAddress;
    if (theSrvAccess.MessageMemoryMB) server.MessageMemoryBudget = size_t{theSrvAccess.MessageMemoryMB} << 20;
    if (theSrvAccess.QueueSharePercent) server.QueueSharePercent = theSrvAccess.QueueSharePercent;
    if (theSrvAccess.StoreMaxMB) server.MaxStoreBytes = size_t{theSrvAccess.StoreMaxMB} << 20;
    if (theSrvAccess.StoreMaxJobs) server.MaxStoreJobs = theSrvAccess.StoreMaxJobs;
    engine.OnStart = [](TQaEngine*) {};
    engine.OnProgress = [](TQaEngine*, bool&, float, uint64_t) {};
    engine.OnIdle = [](TQaEngine*, bool&) {};
    engine.OnFinish = [](TQaEngine*, qv::TTask*) {};
    // The control requests that wait are handled between two passes of the loop.
    const auto noticeStop = [this] {
      if (gStopRequested.load() && !theStopRequested) {
        vm::VmNotifyServiceManager("STOPPING=1");
        bool stopped = true;
        ServiceStop(stopped);
      }
    };
    engine.OnProcess = [noticeStop](TQaEngine*) {
      noticeStop();
      PauseForTaskWorkers(std::chrono::milliseconds(1));
    };
    engine.OnException = [this](TQaEngine* aSender, const std::exception& aError, bool& aStop) {
      vm::VmApp().Log().FatalError(Describe(aError));
      theExceptionLogged = true;
      aStop = true;
      aSender->Terminate();
    };
    engine.OnServerStarted = [this](TQaServer&) {
      vm::VmApp().Log().Info(vm::Format("Listening on port %d.", int{theSrvPort}));
      // The unit's start is complete once the job server listens.
      vm::VmNotifyServiceManager("READY=1");
    };
    theEngine = &engine;
    struct TClear {
      TQaEngine*& Engine;
      ~TClear() { Engine = nullptr; }
    } clear{theEngine};
    // A stop request that came while the engine was being made.
    if (gStopRequested.load()) {
      bool stopped = true;
      ServiceStop(stopped);
    }
    engine.Run();
    // The engine hears SIGTERM itself and may end between two passes of the loop.
    noticeStop();
  } catch (...) {
    FinishDmQaCommonRun();
    throw;
  }
  FinishDmQaCommonRun();
}

int TQaService::ServiceExecute() {
  int exitCode = 0;
  theExceptionLogged = false;
  try {
    auto config = std::make_shared<TQaGlobalConfig>(theConfigPath);
    qv::SetGlobalConfig(config);
    struct TRelease {
      ~TRelease() {
        SetDmQaCommon(nullptr);
        qv::SetGlobalConfig(nullptr);
      }
    } release;
    config->ReadGlobalConfig();
    config->GetConfig()->Units = qv::uMillimeters;
    SetDmQaCommon(TdmQaCommon::Create());
    if (gStopRequested.load()) theStopRequested = true;
    if (!theStopRequested) RunEngine();
  } catch (const std::exception& e) {
    if (!theExceptionLogged) vm::VmApp().Log().FatalError(Describe(e));
    // Another server on the store is refused as another engine is.
    exitCode = dynamic_cast<const EQaStoreInUse*>(&e) ? 1 : 4;
  } catch (...) {
    if (!theExceptionLogged) vm::VmApp().Log().FatalError("Exception: unknown");
    exitCode = 4;
  }
  vm::VmApp().Log().Info("Quorvel for Automation is stopped.");
  return exitCode;
}

}  // namespace qa
