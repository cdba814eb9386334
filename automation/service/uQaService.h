// The service build of the engine: the job server run as a system service.
//
// ServiceStart reads the settings from the machine hive (uQaServiceSettings.h) and
// names the job-store folder of this start by its start time; ServiceExecute creates
// the global configuration, the engine data module, the worker pool and the engine,
// and runs the engine's server loop until a stop request; ServiceStop asks the
// engine to stop. A stop request is remembered: one that arrives before the engine
// exists keeps the engine from starting at all.
//
// Under systemd, SIGTERM is the stop request: the signal handler only stores into a
// process-wide atomic (RequestStop), which the loop reads between two passes and
// turns into ServiceStop on the service's own thread. SIGHUP reloads the TLS
// certificate, as "systemctl reload" does.
//
// Nothing that fails ends as a clean stop: ServiceExecute returns 0 only when the
// loop ended on a stop request, and 4 (after a fatal log line) when an exception
// ended it - a port in use, a store folder that cannot be made, a broken
// configuration file - so that the service manager's restart policy applies.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "uQaServiceSettings.h"
#include "uVmSignalWatcher.h"

namespace qa {

class TQaEngine;
class TQaServer;

class TQaService {
 public:
  TQaService() = default;
  TQaService(const TQaService&) = delete;
  TQaService& operator=(const TQaService&) = delete;

  // Logs the start banner, reads the settings and names the store folder of this
  // start. A damaged settings hive raises (vm::ERegistryException).
  void ServiceStart(bool& aStarted);
  // Runs the engine until a stop request; the process exit code (0 or 4).
  int ServiceExecute();
  // Asks the running engine to stop, or keeps the engine from starting.
  void ServiceStop(bool& aStopped);

  // The stop request of the process; safe in a signal handler.
  static void RequestStop() noexcept;
  static bool StopRequested() noexcept;
  // SIGTERM and SIGINT call RequestStop; SIGHUP asks the running job server to reload
  // its certificate (TQaServerLoop::RequestReload), also while a job runs. The watcher
  // returned takes them; it must live while the engine runs and be made before any
  // other thread.
  [[nodiscard]] static std::unique_ptr<vm::TVmSignalWatcher> InstallSignalHandlers();

  // aStorePath + "/" + the local time aStart as "yyyy-mm-dd_hh-nn-ss"; empty when
  // aStorePath is empty.
  static std::string StoreFolderOfStart(const std::string& aStorePath, std::time_t aStart);

  const std::string& ConfigPath() const { return theConfigPath; }
  uint16_t SrvPort() const { return theSrvPort; }
  const std::string& SrvCertPath() const { return theSrvCertPath; }
  const std::string& SrvKeyPath() const { return theSrvKeyPath; }
  const std::string& SrvStorePath() const { return theSrvStorePath; }
  // The job server's listening address; empty: all interfaces.
  const std::string& SrvBindAddress() const { return theSrvBindAddress; }
  // The store path of the settings (the folder of every start's store); empty: none.
  const std::string& SrvStoreRoot() const { return theSrvStoreRoot; }
  // The memory the results of kept jobs may take, in MiB.
  uint32_t SrvKeptResultsMB() const { return theSrvKeptResultsMB; }
  const TQaServiceSettings& SrvAccess() const { return theSrvAccess; }

 private:
  void ReadServiceSettings();
  void LogStartBanner();
  void RunEngine();

  std::string theConfigPath;
  uint16_t theSrvPort = kQaDefaultPort;
  std::string theSrvCertPath, theSrvKeyPath, theSrvStorePath, theSrvBindAddress;
  // The store path of the settings, below which theSrvStorePath lies.
  std::string theSrvStoreRoot;
  uint32_t theSrvKeptResultsMB = kQaDefaultKeptResultsMB;
  // The browser origins and the limits read from the settings (0: the default).
  TQaServiceSettings theSrvAccess;
  // Owned while it runs; read by ServiceStop on the same thread.
  TQaEngine* theEngine = nullptr;
  bool theStopRequested = false;
  bool theExceptionLogged = false;
};

}  // namespace qa
