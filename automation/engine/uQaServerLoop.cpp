#include "uQaServerLoop.h"

#include <chrono>
#include <thread>

#include "uQaControlAPI.h"
#include "uVmApplication.h"

namespace qa {

namespace {

// Announces the end of the loop however it ends.
class TExitNotice {
 public:
  explicit TExitNotice(TQaControlAPI& aChannel) : theChannel(aChannel) {}
  ~TExitNotice() { theChannel.NotifyExit(); }

 private:
  TQaControlAPI& theChannel;
};

}  // namespace

void TQaServerLoop::Run() {
  TQaControlAPI channel(cmServer);
  channel.SetOnCmdLineSendCb([this](TQaControlAPI*, const std::string& aText) { OnCommandLine(aText); });
  channel.NotifyStart();
  TExitNotice exitNotice(channel);

  vm::VmApp().Log().Info("Starting server at port %d...", static_cast<int>(theOptions.Port));
  TQaServer server(theOptions.Port, theOptions.CertPath, theOptions.KeyPath, theOptions.StorePath,
                   theOptions.Settings);
  theServer = &server;
  struct TForget {
    TQaServer*& Server;
    ~TForget() { Server = nullptr; }
  } forget{theServer};
  if (OnStarted) OnStarted(server);

  while (!theTerminated.load()) {
    const bool ranJob = server.RunNextJob(theRunner);
    if (OnProcess) OnProcess();
    channel.Work();
    if (theTerminated.load()) break;
    // Idle passes wait; after a job the next waiting one starts at once.
    if (!ranJob) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TQaServerLoop::OnCommandLine(const std::string& aCmdLine) {
  if (aCmdLine.find_first_not_of(" \t") == std::string::npos) return;
  if (HandedCommandLineHasSwitch(aCmdLine, "reload-ssl-cert") && theServer) theServer->ReloadSslCertificate();
}

}  // namespace qa
