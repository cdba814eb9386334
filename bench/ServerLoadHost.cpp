// The job server on the loopback address with a stand-in job runner: every job
// "works" for a fixed time and returns a result of a fixed size. server_load.py
// drives it with many clients; the figures show what the transport, the protocol
// and the store cost, without the optimisation.
//
//   server_load_host [--port N] [--work-ms N] [--result-bytes N] [--store DIR]
//
// Prints "port N" on standard output once it listens; ends on SIGINT or SIGTERM.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "uQaServerLoop.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop.store(true); }

class TStandInRunner : public qa::IQaJobRunner {
 public:
  TStandInRunner(int aWorkMs, size_t aResultBytes) : theWorkMs(aWorkMs), theResultBytes(aResultBytes) {}
  bool RunJob(qa::TQaServer& aServer, qa::TJobErrorCode&, std::string&) override {
    qa::TJsonValuePtr message = aServer.GetActiveJobMsg();
    std::this_thread::sleep_for(std::chrono::milliseconds(theWorkMs));
    aServer.UpdateJobProgress(100, 1);
    qa::TJsonValuePtr results = qa::TJsonValue::CreateObject();
    results->Add("version", qa::TJsonValue::CreateNumber("2"));
    results->Add("padding", qa::TJsonValue::CreateString(std::string(theResultBytes, 'x')));
    aServer.SendJobResults(std::move(results));
    return true;
  }

 private:
  int theWorkMs;
  size_t theResultBytes;
};

}  // namespace

int main(int argc, char** argv) {
  qa::TQaServerLoop::TOptions options;
  options.Port = 0;
  options.Settings.BindAddress = "127.0.0.1";
  int workMs = 1;
  size_t resultBytes = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--port" && value) {
      options.Port = static_cast<uint16_t>(std::atoi(value));
      ++i;
    } else if (arg == "--work-ms" && value) {
      workMs = std::atoi(value);
      ++i;
    } else if (arg == "--result-bytes" && value) {
      resultBytes = static_cast<size_t>(std::strtoul(value, nullptr, 10));
      ++i;
    } else if (arg == "--store" && value) {
      options.StorePath = value;
      ++i;
    } else {
      std::fprintf(stderr, "usage: server_load_host [--port N] [--work-ms N] [--result-bytes N] [--store DIR]\n");
      return arg == "--help" ? 0 : 1;
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  TStandInRunner runner(workMs, resultBytes);
  qa::TQaServerLoop loop(runner, options);
  loop.OnStarted = [](qa::TQaServer& aServer) {
    std::printf("port %u\n", static_cast<unsigned>(aServer.Port()));
    std::fflush(stdout);
  };
  loop.OnProcess = [&] {
    if (gStop.load()) loop.Terminate();
  };
  try {
    loop.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 4;
  }
  return 0;
}
