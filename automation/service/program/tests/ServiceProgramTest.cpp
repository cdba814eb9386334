// End-to-end tests of the service program: run directly, as the service manager
// would run it, with its settings in a machine hive file of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunner.h"
#include "ServerClientSupport.h"
#include "WsTestClient.h"
#include "uQaServiceSettings.h"
#include "uQvJsonDocument.h"
#include "uVmRegistry.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kData = QFA_ENGINE_TEST_DATA;

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string Suffix() { return "-v" + std::to_string(::getpid()); }

// Holds a loopback port for the length of a test; Held() is false when it was taken.
class TPortHolder {
 public:
  explicit TPortHolder(uint16_t aPort) {
    theFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(aPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    theHeld = ::bind(theFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(theFd, 1) == 0;
  }
  ~TPortHolder() { ::close(theFd); }
  bool Held() const { return theHeld; }

 private:
  int theFd = -1;
  bool theHeld = false;
};

// A datagram socket standing in for systemd's notify socket.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& aPath) {
    theFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", aPath.c_str());
    ::bind(theFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~TNotifySocket() { ::close(theFd); }
  // Every message that came so far, each followed by a line end.
  std::string Messages() {
    char buffer[256];
    ssize_t n;
    while ((n = ::recv(theFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) theText.append(buffer, n) += '\n';
    return theText;
  }

 private:
  int theFd = -1;
  std::string theText;
};

std::string AddJob(int aId, const std::string& aInputFile) {
  return "{\"id\":" + std::to_string(aId) + ",\"cmd\":\"cmdAddJob\",\"input\":" + ReadText(aInputFile) + "}";
}

class ServiceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    theHive = (theFolder / "machine.json").string();
    setenv("VM_REGISTRY_HKLM", theHive.c_str(), 1);
    setenv("VM_REGISTRY_HKCU", (theFolder / "user.json").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VM_REGISTRY_HKLM");
    unsetenv("VM_REGISTRY_HKCU");
  }

  // The settings key of the program's version in the machine hive.
  static vm::TVmRegistry Settings() {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKey(qa::QaAppRegistryKey(), true));
    return reg;
  }

  std::string Log() const { return ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt"); }

  std::string CertPath() const { return (theFolder / "cert.pem").string(); }
  std::string KeyPath() const { return (theFolder / "key.pem").string(); }

  // Settings for jobs that search for minutes, served over TLS with a certificate for
  // aCommonName (plain without one); the port.
  uint16_t SetUpLongJobs(const std::string& aCommonName = "") {
    const std::string config = WriteLongConfig(theFolder.Path());
    const uint16_t port = FreePort();
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("ConfigPath", config);
    if (!aCommonName.empty()) {
      EXPECT_TRUE(qa_test::MakeCertificate(aCommonName, CertPath(), KeyPath()));
      reg.WriteString("SSL Certificate Path", CertPath());
      reg.WriteString("SSL Key Path", KeyPath());
    }
    return port;
  }

  TTempFolder theFolder;
  std::string theHive;
};

TEST_F(ServiceProgram, ServesJobsIntoAStoreFolderOfItsStartAndStopsOnSigterm) {
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("ConfigPath", kData + "/quick.json");
    reg.WriteString("Store Path", (theFolder / "store").string());
    reg.WriteString("Mode", "service");
  }
  // The service manager hears when the service is ready and when it stops.
  const std::string notifyPath = (theFolder / "notify.sock").string();
  TNotifySocket manager(notifyPath);
  setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  unsetenv("NOTIFY_SOCKET");
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << service.ErrSoFar() << Log();
  // Sent right after the listener opens, which the client may see first.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       manager.Messages().empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(manager.Messages(), "READY=1\n");

  ASSERT_TRUE(client.SendText(AddJob(1, kData + "/grouping.json")));
  qv::TJsonValuePtr results = WaitForEvent(client, "JobResults", 1);
  ASSERT_TRUE(results) << Log();
  const TJsonValue* cuttings = results->Find("results")->Find("cuttings");
  ASSERT_TRUE(cuttings);
  ASSERT_EQ(cuttings->Count(), 1u);
  EXPECT_EQ(cuttings->Item(0)->Find("quantity")->Text(), "3");

  // One folder for this start, named by its start time, holding the job.
  std::vector<fs::path> starts;
  for (const auto& entry : fs::directory_iterator(theFolder / "store")) starts.push_back(entry.path());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(std::regex_match(starts[0].filename().string(),
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}")))
      << starts[0];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(starts[0] / "1" / "output.json") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(starts[0] / "1" / "output.json"));

  client.Close();
  service.Signal(SIGTERM);
  const TResult r = service.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err << Log();
  EXPECT_EQ(manager.Messages(), "READY=1\nSTOPPING=1\n");
  // At the warning level the start and stop lines stay out of the log file.
  EXPECT_EQ(Log().find("is starting"), std::string::npos);
}

TEST_F(ServiceProgram, SecondStartIsRefusedWhileOneRuns) {
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
  }
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << service.ErrSoFar() << Log();

  // A second service start fails (not a clean stop): the service manager sees it.
  const TResult second = TProgram(theFolder.Path(), Suffix()).Run({});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_NE(second.Err.find("Another instance of the engine is running!"), std::string::npos) << second.Err;
  // The reload command is handed to the running service, which has no TLS: it says so,
  // and the reload fails.
  const TResult reload = TProgram(theFolder.Path(), Suffix()).Run({"-reload-ssl-cert"});
  EXPECT_EQ(reload.ExitCode, 1) << reload.Err;
  EXPECT_NE(reload.Err.find("TLS is off: the server was started without a certificate and a key"), std::string::npos)
      << reload.Err;

  // The first one still serves.
  client.Close();
  qa_test::TWsTestClient again;
  EXPECT_TRUE(OpenWhenListening(again, port));
  again.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0);

  // With nothing running, a reload start has nothing to do and says so.
  const TResult alone = TProgram(theFolder.Path(), Suffix()).Run({"-reload-ssl-cert"});
  EXPECT_EQ(alone.ExitCode, 1);
  EXPECT_FALSE(alone.Err.empty());
}

// -h prints the usage and starts nothing, also while a service runs; any other
// parameter is named in a warning and the service starts as without it.
TEST_F(ServiceProgram, UsageStartsNothingUnknownOptionsAreRefusedAndOtherParametersNamed) {
  const char* const usage = "Usage:\n  QuorvelForAutomationService [Options]\n";
  // A port held here: a start would fail at once instead of serving.
  const uint16_t held = FreePort();
  TPortHolder holder(held);
  ASSERT_TRUE(holder.Held());
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", held);
    reg.WriteString("Bind Address", "127.0.0.1");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"-H", "-reload-ssl-cert"}, {"-x", "-h", "stray"}}) {
    SCOPED_TRACE(args.front());
    const TResult r = TProgram(theFolder.Path(), Suffix()).Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind(usage, 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("  -reload-ssl-cert "), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "");
  }
  // An unknown option, a misspelt reload among them, starts nothing either: it is refused.
  for (const auto& [arg, said] : {std::pair<std::string, std::string>{"-verbose", "The options are listed with -h."},
                                  {"-reload-ssl-crt", "Did you mean -reload-ssl-cert?"}}) {
    SCOPED_TRACE(arg);
    const TResult r = TProgram(theFolder.Path(), Suffix()).Run({arg});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Err, "Unknown option \"" + arg + "\"! " + said + "\n");
  }
  EXPECT_FALSE(fs::exists(theFolder / "Vermio"));  // no log file: nothing started

  const uint16_t port = FreePort();
  Settings().WriteInteger("Port", port);
  TProgram service(theFolder.Path(), Suffix());
  service.Start({"now"});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << service.ErrSoFar() << Log();
  const std::string err = service.ErrSoFar();
  EXPECT_NE(err.find("Warning: Parameter \"now\" is not used.\n"), std::string::npos) << err;
  const TResult whileRunning = TProgram(theFolder.Path(), Suffix()).Run({"-h"});
  EXPECT_EQ(whileRunning.ExitCode, 0) << whileRunning.Err;
  EXPECT_EQ(whileRunning.Out.rfind(usage, 0), 0u) << whileRunning.Out;
  client.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0);
}

// The stop request of the service manager ends a running job and the service
// cleanly.
TEST_F(ServiceProgram, SigtermDuringAJobStopsCleanly) {
  const uint16_t port = SetUpLongJobs();
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << Log();
  ASSERT_TRUE(client.SendText(AddJob(1, QFA_EXAMPLES "/input.json")));
  // Running: the first progress report.
  ASSERT_TRUE(WaitForEvent(client, "JobProgress", 1)) << Log();
  service.Signal(SIGTERM);
  const TResult r = service.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err << Log();
  // No exception: the job's end, named in the log with the code its clients get, is the
  // stop's own.
  std::string log = Log();
  const std::string end = "ends without a plan: sError ecUnexpectedException: The server stopped before the job ended";
  EXPECT_NE(log.find(end), std::string::npos) << log;
  for (size_t at = log.find(end); at != std::string::npos; at = log.find(end)) log.erase(at, end.size());
  EXPECT_EQ(log.find("Exception"), std::string::npos) << log;
}

// TLS from the settings; "systemctl reload" runs a second start with -reload-ssl-cert,
// after which new connections see the new certificate.
TEST_F(ServiceProgram, ReloadFromASecondStartSwapsTheCertificate) {
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  ASSERT_TRUE(qa_test::MakeCertificate("first", cert, key));
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("SSL Certificate Path", cert);
    reg.WriteString("SSL Key Path", key);
  }
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  qa_test::TWsTestClient first;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!first.Open(port, true) && std::chrono::steady_clock::now() < end) {
    first.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(first.PeerCommonName(), "first") << Log();

  ASSERT_TRUE(qa_test::MakeCertificate("second", cert, key));
  const TResult reload = TProgram(theFolder.Path(), Suffix()).Run({"-reload-ssl-cert"});
  ASSERT_EQ(reload.ExitCode, 0) << reload.Err;
  std::string name;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (name != "second" && std::chrono::steady_clock::now() < until) {
    qa_test::TWsTestClient next;
    if (next.Open(port, true)) name = next.PeerCommonName();
    if (name != "second") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(name, "second");
  first.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0);
}

// The common name new TLS clients see (waits for the listener).
std::string NameSeenOn(uint16_t aPort) {
  qa_test::TWsTestClient client;
  return client.Open(aPort, true) ? client.PeerCommonName() : std::string("(no connection)");
}

bool EventuallySeenOn(uint16_t aPort, const std::string& aName) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (NameSeenOn(aPort) == aName) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// "systemctl reload" succeeds only when the certificate was reloaded: a failure
// gives a non-zero exit code and its reason, an expired certificate a warning (at
// start and at reload). SIGHUP reloads as well, and never ends the service.
TEST_F(ServiceProgram, CertificateReloadReportsItsOutcome) {
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  ASSERT_TRUE(qa_test::MakeExpiredCertificate("old", cert, key, theFolder.Path().string()));
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("SSL Certificate Path", cert);
    reg.WriteString("SSL Key Path", key);
  }
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  ASSERT_TRUE(EventuallySeenOn(port, "old")) << service.ErrSoFar() << Log();
  EXPECT_NE(Log().find("expired on Jan  2 00:00:00 2020 GMT"), std::string::npos) << Log();
  auto reload = [&] { return TProgram(theFolder.Path(), Suffix()).Run({"-reload-ssl-cert"}); };

  ASSERT_TRUE(qa_test::MakeCertificate("first", cert, key));
  TResult r = reload();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(NameSeenOn(port), "first");

  struct Case {
    const char* What;
    std::function<void()> Break;
  };
  const Case failures[] = {
      {"empty certificate", [&] { std::ofstream{cert}; }},
      {"key of another certificate",
       [&] { ASSERT_TRUE(qa_test::MakeCertificate("other", cert, (theFolder / "other-key.pem").string())); }},
      {"certificate file gone", [&] { fs::remove(cert); }},
  };
  for (const Case& c : failures) {
    c.Break();
    r = reload();
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_NE(r.Err.find("Failed to reload the SSL certificate; the one in use stays"), std::string::npos)
        << c.What << ": " << r.Err;
    EXPECT_EQ(NameSeenOn(port), "first") << c.What;
    ASSERT_TRUE(qa_test::MakeCertificate("first", cert, key));
  }

  ASSERT_TRUE(qa_test::MakeExpiredCertificate("old2", cert, key, theFolder.Path().string()));
  fs::remove(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
  r = reload();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("expired on Jan  2 00:00:00 2020 GMT"), std::string::npos) << r.Err;
  EXPECT_NE(Log().find("expired on Jan  2 00:00:00 2020 GMT"), std::string::npos) << Log();
  EXPECT_EQ(NameSeenOn(port), "old2");

  // SIGHUP: the daemon's reload.
  ASSERT_TRUE(qa_test::MakeCertificate("second", cert, key));
  service.Signal(SIGHUP);
  EXPECT_TRUE(EventuallySeenOn(port, "second"));
  service.Signal(SIGHUP);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(client.Open(port, true)) << Log();
  ASSERT_TRUE(client.SendText(AddJob(1, kData + "/grouping.json")));
  EXPECT_TRUE(WaitForEvent(client, "JobResults", 1)) << Log();
  client.Close();
  service.Signal(SIGTERM);
  r = service.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err << Log();
}

// A reload during a long job takes effect at once, by hand-off and by SIGHUP, and the
// job runs on.
TEST_F(ServiceProgram, ReloadDuringAJobTakesEffectAtOnce) {
  const std::string cert = CertPath(), key = KeyPath();
  const uint16_t port = SetUpLongJobs("first");
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  ASSERT_TRUE(EventuallySeenOn(port, "first")) << service.ErrSoFar() << Log();
  qa_test::TWsTestClient client;
  ASSERT_TRUE(client.Open(port, true));
  ASSERT_TRUE(client.SendText(AddJob(1, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobProgress", 1)) << Log();
  // The status the server answers (events skipped).
  int request = 8;
  const auto status = [&] {
    const std::string id = "\"id\":" + std::to_string(++request);
    if (!client.SendText("{" + id + R"(,"cmd":"cmdGetStatus"})")) return std::string();
    std::string text;
    for (int i = 0; i < 50 && text.find(id) == std::string::npos; ++i) text = client.ReadText();
    return text;
  };

  ASSERT_TRUE(qa_test::MakeCertificate("second", cert, key));
  const TResult r = TProgram(theFolder.Path(), Suffix()).Run({"-reload-ssl-cert"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // Answered while the job runs, not once it has ended.
  EXPECT_NE(status().find("\"status\":\"working\""), std::string::npos);
  EXPECT_EQ(NameSeenOn(port), "second");

  ASSERT_TRUE(qa_test::MakeCertificate("third", cert, key));
  service.Signal(SIGHUP);
  EXPECT_TRUE(EventuallySeenOn(port, "third"));
  // The job is still running.
  EXPECT_NE(status().find("\"status\":\"working\""), std::string::npos);
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0) << Log();
}

// The service's stop (SIGTERM, as systemctl stop sends it), over TLS: the client hears
// that the running job has no plan and that the one waiting behind it never started,
// then a close frame with 1001; a job it asks for once the stop has begun is refused.
TEST_F(ServiceProgram, TheStopTellsEveryClientHowItsJobsEnded) {
  const uint16_t port = SetUpLongJobs("engine");
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  ASSERT_TRUE(EventuallySeenOn(port, "engine")) << service.ErrSoFar() << Log();
  qa_test::TWsTestClient client;
  ASSERT_TRUE(client.Open(port, true));
  ASSERT_TRUE(client.SendText(AddJob(1, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(client.SendText(AddJob(2, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobProgress", 1)) << Log();
  service.Signal(SIGTERM);
  ASSERT_TRUE(client.SendText(AddJob(3, kData + "/grouping.json")));
  std::vector<std::string> texts;
  std::optional<qa_test::TFrame> close;
  for (auto frame = client.ReadFrame(); frame; frame = client.ReadFrame()) {
    if (frame->Opcode == 8) {
      close = frame;
      break;
    }
    if (frame->Opcode == 1 && frame->Payload.rfind(R"({"event":"JobProgress")", 0) != 0) texts.push_back(frame->Payload);
  }
  EXPECT_EQ(service.Wait().ExitCode, 0) << Log();
  const std::string ended = R"(,"state":"sError","errorCode":"ecUnexpectedException","errorDescription":"The server stopped before the job )";
  bool first = false, second = false;
  for (const std::string& text : texts) {
    first = first || text == R"({"event":"JobState","jobId":1)" + ended + R"(ended: the job has no plan."})";
    second = second || text == R"({"event":"JobState","jobId":2)" + ended + R"(started: the job has no plan."})";
    EXPECT_EQ(text.rfind(R"({"id":3,"jobId")", 0), std::string::npos) << "a job taken during the stop: " << text;
  }
  EXPECT_TRUE(first && second) << ::testing::PrintToString(texts);
  ASSERT_TRUE(close) << "no close frame";
  ASSERT_GE(close->Payload.size(), 2u);
  EXPECT_EQ((uint8_t(close->Payload[0]) << 8) | uint8_t(close->Payload[1]), 1001);
}

// Each start writes into a folder of its own, but ids continue above every start's
// job folders: a client asking for its old job after a restart never gets another
// client's job, and no earlier job's files are replaced.
TEST_F(ServiceProgram, JobIdsContinueAcrossStarts) {
  const uint16_t port = FreePort();
  const fs::path store = theFolder / "store";
  fs::create_directories(store / "2020-01-01_00-00-00" / "41");
  WriteText(store / "2020-01-01_00-00-00" / "41" / "input.json", "{\"old\":1}");
  fs::create_directories(store / "2020-01-02_00-00-00" / "7");
  WriteText(store / "2020-01-02_00-00-00" / "7" / "output.json.tmp", "{\"cut");
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("ConfigPath", kData + "/quick.json");
    reg.WriteString("Store Path", store.string());
  }
  const mode_t oldMask = ::umask(022);
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  ::umask(oldMask);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << service.ErrSoFar() << Log();
  ASSERT_TRUE(client.SendText(AddJob(1, kData + "/grouping.json")));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"jobId":42,"success":true})");
  EXPECT_TRUE(WaitForEvent(client, "JobResults", 42)) << Log();
  client.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0);

  EXPECT_EQ(ReadText(store / "2020-01-01_00-00-00" / "41" / "input.json"), "{\"old\":1}");
  EXPECT_FALSE(fs::exists(store / "2020-01-02_00-00-00" / "7" / "output.json.tmp"));
  fs::path job;
  for (const auto& start : fs::directory_iterator(store))
    if (fs::exists(start.path() / "42")) job = start.path() / "42";
  ASSERT_FALSE(job.empty());
  // Readable by the service's user only, whatever the umask.
  EXPECT_EQ(fs::status(job.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(job).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(job / "input.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Two services on one "Store Path", each with a run-lock folder of its own: the second
// one's store limits never reach into the store the first one runs on (its running and
// waiting jobs keep their folders), while an earlier start's store still makes room.
TEST_F(ServiceProgram, AServiceBesideAnotherOnTheSameStorePathLeavesItsJobsAlone) {
  const uint16_t port = SetUpLongJobs();
  const fs::path store = theFolder / "store";
  fs::create_directories(store / "2020-01-01_00-00-00" / "1");
  WriteText(store / "2020-01-01_00-00-00" / "1" / "input.json", "{\"old\":1}");
  Settings().WriteString("Store Path", store.string());
  TProgram first(theFolder.Path(), Suffix());
  first.Start({});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << first.ErrSoFar() << Log();
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(client.SendText(AddJob(id, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobAdd", 5)) << Log();
  fs::path running;
  for (const auto& start : fs::directory_iterator(store))
    if (fs::exists(start.path() / "2")) running = start.path();
  ASSERT_FALSE(running.empty());
  const std::vector<std::string> before = qa_test::TreeOf(running);

  // A start of its own second, so that its store folder is another one.
  const std::time_t started = std::time(nullptr);
  while (std::time(nullptr) == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint16_t port2 = FreePort();
  Settings().WriteInteger("Port", port2);
  Settings().WriteInteger("Store Max Jobs", 1);
  TTempFolder otherRunLock;
  TProgram second(otherRunLock.Path(), Suffix());
  second.Start({});
  qa_test::TWsTestClient client2;
  ASSERT_TRUE(OpenWhenListening(client2, port2)) << second.ErrSoFar();
  ASSERT_TRUE(client2.SendText(AddJob(1, kData + "/grouping.json")));
  EXPECT_EQ(client2.ReadText(), R"({"id":1,"jobId":6,"success":true})");
  ASSERT_TRUE(WaitForEvent(client2, "JobResults", 6));
  // The earlier start's folder went to make room; the running service's did not.
  EXPECT_FALSE(fs::exists(store / "2020-01-01_00-00-00" / "1"));
  EXPECT_EQ(qa_test::TreeOf(running), before);

  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait().ExitCode, 0);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().ExitCode, 0);
}

// "Kept Results MB" bounds the memory of the results kept in the job list: past it
// the oldest finished jobs leave the list early, each with its JobDelete.
TEST_F(ServiceProgram, KeptResultsStayWithinTheirMemorySetting) {
  const std::string config = (theFolder / "fast.json").string();
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"Fast\",\"active\":true,"
            "\"algorithms\":{\"grouping\":true,\"fast\":true},"
            "\"limits\":{\"maxCombinations\":{\"enabled\":true,\"limit\":200}},"
            "\"stockOrder\":{\"order\":{\"direction\":\"fromLarge\"}}}]}");
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("ConfigPath", config);
    reg.WriteInteger("Kept Results MB", 1);
  }
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << service.ErrSoFar() << Log();
  // Results of the example take some hundred KiB each: a few fill a MiB.
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(client.SendText(AddJob(i, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobDelete", 1)) << Log();
  ASSERT_TRUE(client.SendText(R"({"id":99,"cmd":"cmdGetJobInfo","jobId":1})"));
  std::string reply;
  for (int i = 0; i < 500 && reply.rfind(R"({"id":99,)", 0) != 0; ++i) reply = client.ReadText();
  EXPECT_EQ(reply, R"({"id":99,"success":false,"errCode":"ecNotFound","errDescription":"No job with id 1 is listed: )"
                   R"(it was removed, was cleared out after its end, or was added before the server restarted."})");
  client.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0) << Log();
}

// Settings that fail the start: each ends with a non-zero exit code and a fatal
// line in the log and on standard error, never as a clean stop.
TEST_F(ServiceProgram, FailuresEndWithANonZeroExitCode) {
  const uint16_t taken = FreePort();
  TPortHolder holder(taken);
  ASSERT_TRUE(holder.Held());
  std::ofstream(theFolder / "plain") << "x";
  struct Case {
    const char* What;
    std::function<void()> Prepare;
    const char* InLog;
  };
  const std::vector<Case> cases = {
      {"port in use",
       [&] {
         vm::TVmRegistry reg = Settings();
         reg.WriteInteger("Port", taken);
         reg.WriteString("Bind Address", "127.0.0.1");
       },
       "EQaServerError"},
      {"store folder cannot be made",
       [&] {
         vm::TVmRegistry reg = Settings();
         reg.WriteInteger("Port", FreePort());
         reg.WriteString("Bind Address", "127.0.0.1");
         reg.WriteString("Store Path", (theFolder / "plain" / "store").string());
       },
       "EQaServerError"},
      {"damaged settings hive", [&] { std::ofstream(theHive) << "{\"keys\": "; }, "ERegistryException"},
      // An empty settings file is no "no settings": the service would listen on every
      // interface without TLS.
      {"empty settings file", [&] { std::ofstream{theHive}; }, "is empty"},
      {"blank settings file", [&] { std::ofstream(theHive) << " \n\t\n"; }, "is empty"},
      {"settings file is a folder", [&] { fs::create_directory(theHive); }, "not a regular file"},
      {"broken configuration file",
       [&] {
         std::ofstream(theFolder / "config.json") << "{ not json";
         vm::TVmRegistry reg = Settings();
         reg.WriteInteger("Port", FreePort());
         reg.WriteString("Bind Address", "127.0.0.1");
         reg.WriteString("ConfigPath", (theFolder / "config.json").string());
       },
       "config.json"},
  };
  for (const Case& c : cases) {
    fs::remove_all(theHive);
    fs::remove(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
    c.Prepare();
    const TResult r = TProgram(theFolder.Path(), Suffix()).Run({});
    EXPECT_EQ(r.ExitCode, 4) << c.What << r.Err;
    const std::string log = Log();
    EXPECT_NE(log.find("Exception"), std::string::npos) << c.What << log;
    EXPECT_NE(log.find(c.InLog), std::string::npos) << c.What << log;
    // Started by hand, the reason shows on standard error too.
    EXPECT_NE(r.Err.find("Exception"), std::string::npos) << c.What << r.Err;
    EXPECT_NE(r.Err.find(c.InLog), std::string::npos) << c.What << r.Err;
  }
  fs::remove_all(theHive);
}

// Partial and invalid settings: the defaults fill in. The default port 8080 is shown
// by holding it: a start that falls back to it cannot listen. (Without any settings
// the service listens on every interface, which these tests never do; the unit
// tests of the service object cover that case.)
TEST_F(ServiceProgram, MissingOrInvalidSettingsFallBackToTheDefaults) {
  TPortHolder holder(8080);
  if (!holder.Held()) GTEST_SKIP() << "port 8080 of the loopback address is in use on this machine";
  struct Case {
    const char* What;
    std::function<void()> Prepare;
    const char* Warning;
  };
  const std::vector<Case> cases = {
      {"partial: only the address", [&] { Settings().WriteString("Bind Address", "127.0.0.1"); }, nullptr},
      {"port 0",
       [&] {
         vm::TVmRegistry reg = Settings();
         reg.WriteInteger("Port", 0);
         reg.WriteString("Bind Address", "127.0.0.1");
       },
       "Invalid server port number 0 in the settings. Using default: 8080."},
      {"port 70000",
       [&] {
         vm::TVmRegistry reg = Settings();
         reg.WriteInteger("Port", 70000);
         reg.WriteString("Bind Address", "127.0.0.1");
       },
       "Invalid server port number 70000 in the settings. Using default: 8080."},
      {"port as text",
       [&] {
         vm::TVmRegistry reg = Settings();
         reg.WriteString("Port", "9000");
         reg.WriteString("Bind Address", "127.0.0.1");
       },
       "The setting \"Port\" has the wrong type and is ignored."},
  };
  for (const Case& c : cases) {
    fs::remove(theHive);
    fs::remove(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
    c.Prepare();
    const TResult r = TProgram(theFolder.Path(), Suffix()).Run({});
    EXPECT_EQ(r.ExitCode, 4) << c.What << r.Err;
    const std::string log = Log();
    EXPECT_NE(log.find("8080"), std::string::npos) << c.What << log;
    if (c.Warning) {
      EXPECT_NE(log.find(c.Warning), std::string::npos) << c.What << log;
    }
  }
}

// The browser origins and the connection limits come from the settings.
TEST_F(ServiceProgram, SettingsGiveOriginsAndConnectionLimits) {
  const uint16_t port = FreePort();
  {
    vm::TVmRegistry reg = Settings();
    reg.WriteInteger("Port", port);
    reg.WriteString("Bind Address", "127.0.0.1");
    reg.WriteString("Allowed Origins", "null");
    reg.WriteInteger("Max Connections Per Address", 2);
  }
  TProgram service(theFolder.Path(), Suffix());
  service.Start({});
  qa_test::TWsTestClient page;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!page.Open(port, false, 0, nullptr, "Origin: null\r\n") && std::chrono::steady_clock::now() < end) {
    page.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // "null" is listed: more than the status.
  ASSERT_TRUE(page.SendText(R"({"id":1,"cmd":"cmdListJobs"})"));
  EXPECT_EQ(page.ReadText(), R"({"id":1,"jobs":[],"success":true})") << Log();
  qa_test::TWsTestClient second, third;
  ASSERT_TRUE(second.Open(port));
  ASSERT_TRUE(third.Connect(port));
  ASSERT_TRUE(third.Send(third.HandshakeRequest()));
  EXPECT_EQ(third.ReceiveHttpHead().rfind("HTTP/1.1 503 ", 0), 0u);
  page.Close();
  second.Close();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait().ExitCode, 0) << Log();
}

// A store made while a start reads its settings, between the certificate's path and
// the key's (the service stops there at a test's seam): the start runs on the set it
// began to read, whole (the first certificate with its own key, on the first port),
// and the next start on the stored set, whole.
TEST_F(ServiceProgram, AStoreDuringTheReadOfTheSettingsIsSeenWholeOrNotAtAll) {
  const std::string certA = (theFolder / "a-cert.pem").string(), keyA = (theFolder / "a-key.pem").string();
  const std::string certB = (theFolder / "b-cert.pem").string(), keyB = (theFolder / "b-key.pem").string();
  ASSERT_TRUE(qa_test::MakeCertificate("first", certA, keyA));
  ASSERT_TRUE(qa_test::MakeCertificate("second", certB, keyB));
  const uint16_t portA = FreePort();
  uint16_t portB = FreePort();
  while (portB == portA) portB = FreePort();
  Settings().WriteString("Bind Address", "127.0.0.1");
  auto store = [](uint16_t aPort, const std::string& aCert, const std::string& aKey) {
    qa::TQaServiceSettings set;
    set.Port = aPort;
    set.CertPath = aCert;
    set.KeyPath = aKey;
    std::string error;
    EXPECT_TRUE(qa::StoreServiceSettings(vm::HKEY_LOCAL_MACHINE, set, error)) << error;
  };
  store(portA, certA, keyA);
  const fs::path seam = theFolder / "seam";
  fs::create_directory(seam);
  TProgram service(theFolder.Path(), Suffix());
  service.UseTestSeams();
  service.AddEnvironment("VM_TEST_PAUSE_IN_SETTINGS_READ=" + seam.string());
  service.Start({});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(seam / "paused") && !service.Ended() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(seam / "paused")) << service.ErrSoFar() << Log();
  store(portB, certB, keyB);
  std::ofstream(seam / "resume").put('\n');
  EXPECT_TRUE(EventuallySeenOn(portA, "first")) << service.ErrSoFar() << Log();
  service.Signal(SIGTERM);
  const TResult r = service.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err << Log();
  EXPECT_EQ(Log().find("mismatch"), std::string::npos) << Log();

  TProgram next(theFolder.Path(), Suffix());
  next.Start({});
  EXPECT_TRUE(EventuallySeenOn(portB, "second")) << next.ErrSoFar() << Log();
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait().ExitCode, 0) << Log();
}

// Writes the unit as installed into aFolder (the program's path in place of the
// install folder), with the drop-in aDropIn beside it when given, and checks it with
// systemd-analyze: its exit code, and its report in aReport.
int VerifyUnit(const TTempFolder& aFolder, const std::string& aDropIn, std::string& aReport) {
  std::string unit = ReadText(QFA_SERVICE_UNIT);
  if (unit.empty()) return -1;
  const std::string program = QFA_PROGRAM;
  const std::string dir = program.substr(0, program.rfind('/'));
  for (size_t at; (at = unit.find("@LIBDIR@")) != std::string::npos;) unit.replace(at, 8, dir);
  WriteText(aFolder / "QuorvelForAutomation.service", unit);
  if (!aDropIn.empty()) {
    fs::create_directories(aFolder / "QuorvelForAutomation.service.d");
    WriteText(aFolder / "QuorvelForAutomation.service.d/low-port.conf", aDropIn);
  }
  const std::string out = (aFolder / "verify.txt").string();
  const int rc = std::system(
      ("systemd-analyze verify --man=no " + (aFolder / "QuorvelForAutomation.service").string() + " >" + out + " 2>&1")
          .c_str());
  aReport = ReadText(out);
  return rc;
}

TEST(ServiceUnit, SystemdAcceptsTheUnitFile) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "systemd-analyze is not installed: the unit file is not checked";
  TTempFolder folder;
  std::string report;
  const int rc = VerifyUnit(folder, "", report);
  // Complaints about the unit itself name it; the rest are about this machine.
  EXPECT_EQ(report.find("QuorvelForAutomation.service:"), std::string::npos) << report;
  EXPECT_EQ(rc, 0) << report;
}

// The service page's drop-in for a port below 1024, as it stands there: the unit takes every
// capability away with an empty bounding set, and an ambient capability outside the
// bounding set is not raised, so it must give the capability back in both.
TEST(ServiceUnit, TheServicePagesLowPortDropInGivesTheCapabilityBack) {
  const std::string readme = ReadText(QFA_SOURCE_DIR "/docs/service.md");
  const size_t text = readme.find("port below 1024");
  ASSERT_NE(text, std::string::npos) << "the service page says nothing about ports below 1024";
  const size_t block = readme.find("\n    [Service]\n", text);
  ASSERT_NE(block, std::string::npos) << "the service page gives no drop-in for a port below 1024";
  std::string dropIn;
  for (size_t at = block + 1; readme.compare(at, 4, "    ") == 0;) {
    const size_t end = readme.find('\n', at);
    dropIn += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  auto hasLine = [&](const std::string& aLine) { return ("\n" + dropIn).find("\n" + aLine + "\n") != std::string::npos; };
  EXPECT_TRUE(hasLine("CapabilityBoundingSet=CAP_NET_BIND_SERVICE")) << dropIn;
  EXPECT_TRUE(hasLine("AmbientCapabilities=CAP_NET_BIND_SERVICE")) << dropIn;
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "systemd-analyze is not installed: the drop-in is not checked";
  TTempFolder folder;
  std::string report;
  const int rc = VerifyUnit(folder, dropIn, report);
  EXPECT_EQ(report.find("QuorvelForAutomation.service:"), std::string::npos) << report;
  EXPECT_EQ(report.find("low-port.conf:"), std::string::npos) << report;
  EXPECT_EQ(rc, 0) << report;
}

}  // namespace
