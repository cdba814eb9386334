// The server mode's main loop around a job runner.
//
// Run: opens the control channel's server side and announces the start (code 102),
// starts the job server, then until Terminate: runs the next waiting job to its end
// (RunNextJob), calls OnProcess, and sleeps 50 ms when there was no job to run. At
// the end the job server stops and the exit is announced (code 101), also when the
// job server could not start.
//
// The control channel is read on a thread of its own while the job server runs, so
// that a command line handed over by a second start takes effect at once, also
// while a job runs. The command line is read into a list of its own; only
// "-reload-ssl-cert" does something: the job server reads its certificate again.
// Every command line gets an answer on the channel (code 103): carried out, or the
// reason it failed. RequestReload (the service's SIGHUP) does the same reload.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "uQaServer.h"
#include "uVmSignalWatcher.h"

namespace qa {

class TQaControlAPI;

// How long the loop has to carry out a stop, from the stop signal, before the reader of
// the control channel begins it on the loop's behalf (TQaServer::BeginStop).
inline constexpr int kStopTakeOverMs = 500;
// The heaps of the C library a server process keeps for its threads (uVmMemory.h).
inline constexpr int kServerHeapArenas = 8;

class TQaServerLoop {
 public:
  struct TOptions {
    uint16_t Port = 8080;
    std::string CertPath, KeyPath, StorePath;
    TQaServerSettings Settings;
  };

  TQaServerLoop(IQaJobRunner& aRunner, TOptions aOptions) : theRunner(aRunner), theOptions(std::move(aOptions)) {}

  // Once per pass of the loop, on the loop's thread.
  std::function<void()> OnProcess;
  // Once the job server listens, on the loop's thread.
  std::function<void(TQaServer&)> OnStarted;

  // Raises EQaServerError when the job server cannot start.
  void Run();
  // Any thread; final.
  void Terminate() { theTerminated.store(true); }
  bool Terminated() const { return theTerminated.load(); }

  // The handler of a command line received over the control channel: carries it out
  // and answers on aChannel, when given.
  void OnCommandLine(const std::string& aCmdLine, TQaControlAPI* aChannel = nullptr);

  // Any thread, safe in a signal handler: the running loop reloads the certificate
  // within one reading pass of its control channel. Process-wide.
  static void RequestReload() noexcept;

  // The signals of a server process: SIGTERM and SIGINT stop it (aStopFlag), SIGHUP
  // reloads the certificate (RequestReload). The watcher returned takes them (see
  // uVmSignalWatcher.h); make it before any other thread and keep it while the
  // server runs. aOnStop (when given) runs in the watcher's thread once for each stop
  // signal taken.
  static std::unique_ptr<vm::TVmSignalWatcher> WatchSignals(std::atomic<bool>& aStopFlag,
                                                            std::function<void()> aOnStop = {});
  // Whether a stop signal has been sent to a process whose signals WatchSignals takes:
  // one not taken yet is pending, one taken is in aStopFlag. Asked in that order, so
  // that a stop the watcher is just taking is never missed.
  static bool StopSignalSent(const std::atomic<bool>& aStopFlag) noexcept;

 private:
  void ReadControlChannel(TQaControlAPI& aChannel);

  IQaJobRunner& theRunner;
  TOptions theOptions;
  std::atomic<bool> theTerminated{false};
  std::atomic<TQaServer*> theServer{nullptr};
  // The job server's stop request, as the server sees it; read by the reader thread.
  std::function<bool()> theStopRequested;
  // Ends the reading of the control channel.
  std::mutex theReaderLock;
  std::condition_variable theReaderWake;
  bool theReaderStop = false;
};

}  // namespace qa
