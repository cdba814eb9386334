// The server mode's main loop around a job runner.
//
// Run: opens the control channel's server side and announces the start (code 102),
// starts the job server, then until Terminate: runs the next waiting job to its end
// (RunNextJob), calls OnProcess, dispatches what the control channel received, and
// sleeps 50 ms when there was no job to run. At the end the job server stops and the exit is announced (code 101),
// also when the job server could not start.
//
// A command line handed over by a second start is read into a list of its own; only
// "-reload-ssl-cert" does something: the job server reads its certificate again.
// It is handled between two jobs, never during one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "uQaServer.h"

namespace qa {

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

  // The handler of a command line received over the control channel.
  void OnCommandLine(const std::string& aCmdLine);

 private:
  IQaJobRunner& theRunner;
  TOptions theOptions;
  std::atomic<bool> theTerminated{false};
  TQaServer* theServer = nullptr;
};

}  // namespace qa
