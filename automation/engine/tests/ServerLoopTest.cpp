// The server loop with a stand-in job runner: start and exit notices, jobs one after
// another, and the certificate reload handed over by a second start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "WsTestClient.h"
#include "uQaControlAPI.h"
#include "uQaServerLoop.h"

using namespace qa;
using qa_test::TWsTestClient;
namespace fs = std::filesystem;

namespace {

// Finishes each job at once, or holds it until released.
class THoldingRunner : public IQaJobRunner {
 public:
  bool RunJob(TQaServer& aServer, TJobErrorCode&, std::string&) override {
    {
      std::unique_lock<std::mutex> lock(theLock);
      theRunning = true;
      theChanged.notify_all();
      theChanged.wait(lock, [&] { return !theHold; });
      theRunning = false;
    }
    TJsonValuePtr results = TJsonValue::CreateObject();
    results->Add("done", TJsonValue::CreateBoolean(true));
    aServer.SendJobResults(std::move(results));
    return true;
  }
  void Hold(bool aHold) {
    std::lock_guard<std::mutex> lock(theLock);
    theHold = aHold;
    theChanged.notify_all();
  }
  bool WaitRunning() {
    std::unique_lock<std::mutex> lock(theLock);
    return theChanged.wait_for(lock, std::chrono::seconds(60), [&] { return theRunning; });
  }

 private:
  std::mutex theLock;
  std::condition_variable theChanged;
  bool theHold = false;
  bool theRunning = false;
};

class ServerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    theFolder = qa_test::MakeTempFolder("qaloop");
    ASSERT_FALSE(theFolder.empty());
    ::setenv("VM_RUNTIME_DIR", theFolder.c_str(), 1);
    theCert = theFolder + "/cert.pem";
    theKey = theFolder + "/key.pem";
    ASSERT_TRUE(qa_test::MakeCertificate("first", theCert, theKey));
  }
  void TearDown() override {
    if (theLoop) theLoop->Terminate();
    theRunner.Hold(false);
    if (theThread.joinable()) theThread.join();
    ::unsetenv("VM_RUNTIME_DIR");
    std::error_code ignored;
    fs::remove_all(theFolder, ignored);
  }
  void StartLoop() {
    TQaServerLoop::TOptions options;
    options.Port = 0;
    options.CertPath = theCert;
    options.KeyPath = theKey;
    options.Settings.BindAddress = "127.0.0.1";
    theLoop = std::make_unique<TQaServerLoop>(theRunner, options);
    theLoop->OnStarted = [&](TQaServer& aServer) { thePort = aServer.Port(); };
    theThread = std::thread([&] { theLoop->Run(); });
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         thePort.load() == 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(thePort.load(), 0);
  }
  // The common name a new TLS client sees.
  std::string NameSeen() {
    TWsTestClient client;
    return client.Open(thePort, true) ? client.PeerCommonName() : std::string("(no connection)");
  }
  // Waits a bounded (generous) while for new clients to see aName.
  bool EventuallySeen(const std::string& aName) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end;) {
      if (NameSeen() == aName) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void ReplaceCertificate(const std::string& aName) {
    ASSERT_TRUE(qa_test::MakeCertificate(aName, theFolder + "/n-cert.pem", theFolder + "/n-key.pem"));
    fs::rename(theFolder + "/n-cert.pem", theCert);
    fs::rename(theFolder + "/n-key.pem", theKey);
  }

  std::string theFolder, theCert, theKey;
  THoldingRunner theRunner;
  std::unique_ptr<TQaServerLoop> theLoop;
  std::thread theThread;
  std::atomic<uint16_t> thePort{0};
};

}  // namespace

TEST_F(ServerLoop, AnnouncesStartAndExitAndRunsJobs) {
  TQaControlAPI watcher(cmClient);
  std::atomic<int> started{0}, exited{0};
  watcher.SetOnStartCb([&](void*) { ++started; });
  watcher.SetOnExitCb([&](void*) { ++exited; });
  StartLoop();
  watcher.Work();
  EXPECT_EQ(started.load(), 1);

  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, true));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  bool done = false;
  for (int i = 0; i < 10 && !done; ++i) done = client.ReadText().find("\"state\":\"sDone\"") != std::string::npos;
  EXPECT_TRUE(done);

  theLoop->Terminate();
  theThread.join();
  watcher.Work();
  EXPECT_EQ(exited.load(), 1);
  EXPECT_TRUE(client.ClosedByPeer());
}

// A second start hands "-reload-ssl-cert" over and waits for the answer: the reload
// takes effect at once, also while a job runs, and a failure comes back with its
// reason while the certificate in use stays.
TEST_F(ServerLoop, HandedOverReloadTakesEffectAtOnceAndIsAnswered) {
  StartLoop();
  qa_test::TScopedLogCapture log;
  ASSERT_EQ(NameSeen(), "first");

  // While a job runs.
  theRunner.Hold(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, true));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  ASSERT_TRUE(theRunner.WaitRunning());
  ReplaceCertificate("second");
  std::string answer;
  EXPECT_TRUE(HandOverCommandLine("\"-reload-ssl-cert\"", std::chrono::seconds(60), answer)) << answer;
  EXPECT_EQ(answer, "");
  EXPECT_EQ(NameSeen(), "second");
  EXPECT_TRUE(log->Has("Reloaded SSL certificate."));
  theRunner.Hold(false);

  // Other switches do nothing, and say so by a plain answer.
  ReplaceCertificate("third");
  EXPECT_TRUE(HandOverCommandLine("\"-s\" \"-c\" \"x.json\"", std::chrono::seconds(60), answer)) << answer;
  EXPECT_TRUE(HandOverCommandLine("   ", std::chrono::seconds(60), answer)) << answer;
  EXPECT_EQ(NameSeen(), "second");

  // Broken files: the one in use stays, the listener too, and the hand-off fails with
  // the reason.
  struct Case {
    const char* What;
    std::function<void()> Break;
  };
  const Case cases[] = {
      {"broken certificate", [&] { std::ofstream(theCert) << "broken"; }},
      {"empty certificate", [&] { std::ofstream{theCert}; }},
      {"key of another certificate",
       [&] { ASSERT_TRUE(qa_test::MakeCertificate("other", theCert, theFolder + "/other-key.pem")); }},
  };
  for (const Case& c : cases) {
    ReplaceCertificate("second");
    c.Break();
    EXPECT_FALSE(HandOverCommandLine("\"-reload-ssl-cert\"", std::chrono::seconds(60), answer)) << c.What;
    EXPECT_NE(answer.find("Failed to reload the SSL certificate; the one in use stays"), std::string::npos)
        << c.What << ": " << answer;
    EXPECT_EQ(NameSeen(), "second") << c.What;
  }
  // The connection made before every reload still works.
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdGetStatus"})"));
  bool replied = false;
  for (int i = 0; i < 10 && !replied; ++i) replied = client.ReadText().rfind(R"({"id":2,)", 0) == 0;
  EXPECT_TRUE(replied);
}

// The reload request of the process (the service's SIGHUP) does the same, while a job runs.
TEST_F(ServerLoop, RequestedReloadTakesEffectWhileAJobRuns) {
  StartLoop();
  ASSERT_EQ(NameSeen(), "first");
  theRunner.Hold(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, true));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  ASSERT_TRUE(theRunner.WaitRunning());
  ReplaceCertificate("second");
  TQaServerLoop::RequestReload();
  EXPECT_TRUE(EventuallySeen("second"));
  theRunner.Hold(false);
}

// A job whose reading does not look at the stop (a large job's input) holds the loop:
// the stop does not wait for it. The clients hear how their jobs ended and get their
// close frame while the run still reads; its later calls find no job.
TEST_F(ServerLoop, AStopDoesNotWaitForTheJobThatIsBeingRead) {
  StartLoop();
  theRunner.Hold(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, true));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  ASSERT_TRUE(theRunner.WaitRunning());
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdAddJob"})"));
  std::string texts;
  for (std::string text = client.ReadText(); text.find(R"("id":2)") == std::string::npos; text = client.ReadText()) {
    ASSERT_FALSE(text.empty());
  }
  theLoop->Terminate();
  std::optional<qa_test::TFrame> frame;
  for (frame = client.ReadFrame(); frame && frame->Opcode == 1; frame = client.ReadFrame()) texts += frame->Payload + "\n";
  ASSERT_TRUE(frame.has_value()) << texts;
  EXPECT_EQ(frame->Opcode, 8) << texts;
  EXPECT_EQ(frame->Payload.substr(0, 2), std::string("\x03\xE9", 2)) << "1001";
  EXPECT_NE(texts.find(R"("state":"sError","errorCode":"ecUnexpectedException","errorDescription":")" +
                       std::string(kStoppedBeforeEndText)),
            std::string::npos)
      << texts;
  EXPECT_NE(texts.find(std::string(kStoppedBeforeStartText)), std::string::npos) << texts;
  EXPECT_TRUE(theRunner.WaitRunning()) << "the run still reads";
  theRunner.Hold(false);
  theThread.join();
}

TEST_F(ServerLoop, AStartFailureStillAnnouncesTheExit) {
  TQaControlAPI watcher(cmClient);
  std::atomic<int> exited{0};
  watcher.SetOnExitCb([&](void*) { ++exited; });
  TQaServerLoop::TOptions options;
  options.Port = 0;
  options.CertPath = theFolder + "/missing.pem";
  options.KeyPath = theKey;
  options.Settings.BindAddress = "127.0.0.1";
  TQaServerLoop loop(theRunner, options);
  EXPECT_THROW(loop.Run(), EQaServerError);
  watcher.Work();
  EXPECT_EQ(exited.load(), 1);
}
