// End-to-end tests of the server mode: the built program serves jobs over WebSocket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunner.h"
#include "ServerClientSupport.h"
#include "WsTestClient.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kServerData = QFA_TEST_DATA;

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string ServerSuffix() { return "-s" + std::to_string(::getpid()); }

std::string AddServerJob(int aId, const std::string& aConfig, const std::string& aInputFile) {
  return "{\"id\":" + std::to_string(aId) + ",\"cmd\":\"cmdAddJob\"" +
         (aConfig.empty() ? std::string() : ",\"config\":" + aConfig) + ",\"input\":" + ReadText(aInputFile) + "}";
}

class ServerMode : public ::testing::Test {
 protected:
  // Starts a server over TLS with the certificate of aCommonName and connects aClient
  // once it listens; false when it does not.
  bool StartTlsServer(TProgram& aProgram, uint16_t aPort, const std::string& aCommonName,
                      qa_test::TWsTestClient& aClient) {
    const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
    if (!qa_test::MakeCertificate(aCommonName, cert, key)) return false;
    aProgram.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(aPort), "-c", kServerData + "/quick.json",
                    "-cert", cert, "-key", key});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!aClient.Open(aPort, true)) {
      aClient.Close();
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  void StartServer(TProgram& aProgram, uint16_t aPort) {
    aProgram.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(aPort), "-c", kServerData + "/quick.json",
                    "-store", (theFolder / "store").string()});
  }
  TTempFolder theFolder;
};

TEST_F(ServerMode, RunsJobsAndStopsOnSigterm) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  StartServer(server, port);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();

  // A job with the start-up configuration: grouped result.
  ASSERT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
  qv::TJsonValuePtr results = WaitForEvent(client, "JobResults", 1);
  ASSERT_TRUE(results) << server.ErrSoFar();
  const TJsonValue* cuttings = results->Find("results")->Find("cuttings");
  ASSERT_TRUE(cuttings);
  ASSERT_EQ(cuttings->Count(), 1u);
  EXPECT_EQ(cuttings->Item(0)->Find("quantity")->Text(), "3");
  // Job results are always in millimetres.
  EXPECT_EQ(qv::PrintJson(*results->Find("results")->Find("defaultUnits")),
            "{\"length\":\"mm\",\"field\":\"sqmm\",\"angle\":\"rad\"}");
  qv::TJsonValuePtr done = WaitForEvent(client, "JobState", 1);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->Find("state")->Text(), "sDone");

  // A job whose profiles are all inactive fails before its input is read; its
  // configuration stays its own: the next job runs with the start-up profiles again.
  const std::string inactive =
      "{\"version\":2,\"profiles\":[{\"name\":\"off\",\"active\":false}]}";
  ASSERT_TRUE(client.SendText(AddServerJob(2, inactive, kServerData + "/grouping.json")));
  qv::TJsonValuePtr failed = WaitForEvent(client, "JobState", 2);
  ASSERT_TRUE(failed);
  // The first JobState is sPending; wait for the end.
  while (failed && failed->Find("state")->Text() == "sPending") failed = WaitForEvent(client, "JobState", 2);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Find("state")->Text(), "sError");
  EXPECT_EQ(failed->Find("errorCode")->Text(), "ecNoActiveProfilesFound");
  EXPECT_EQ(failed->Find("errorDescription")->Text(), "No active config profiles found!");

  // A job where nothing fits keeps its error code, and its clients get its plan first,
  // as the command line writes it: every piece left, with why.
  ASSERT_TRUE(client.SendText(AddServerJob(3, "", kServerData + "/nothing-fits.json")));
  const qv::TJsonValuePtr leftOnly = WaitForEvent(client, "JobResults", 3);
  ASSERT_TRUE(leftOnly) << server.ErrSoFar();
  const TJsonValue* left = leftOnly->Find("results")->Find("leftPieces");
  ASSERT_TRUE(left && left->IsArray() && left->Count() > 0) << qv::PrintJson(*leftOnly);
  EXPECT_FALSE(leftOnly->Find("results")->Find("cuttings"));
  qv::TJsonValuePtr none = WaitForEvent(client, "JobState", 3);
  while (none && none->Find("state")->Text() == "sPending") none = WaitForEvent(client, "JobState", 3);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Find("state")->Text(), "sError");
  EXPECT_EQ(none->Find("errorCode")->Text(), "ecNoResultsFound");
  ASSERT_TRUE(client.SendText(R"({"id":30,"cmd":"cmdGetJobInfo","jobId":3})"));
  std::string info;
  for (int i = 0; i < 20 && info.rfind(R"({"id":30,)", 0) != 0; ++i) info = client.ReadText();
  EXPECT_NE(info.find(R"("results":{"version":2,)"), std::string::npos) << info;
  EXPECT_NE(info.find(R"("leftPieces":[)"), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(theFolder / "store" / "3" / "output.json"));

  ASSERT_TRUE(client.SendText(AddServerJob(4, "", kServerData + "/stack.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobResults", 4));

  // The job store keeps the result of the first job.
  EXPECT_TRUE(fs::exists(theFolder / "store" / "1" / "output.json"));
  EXPECT_TRUE(fs::exists(theFolder / "store" / "4" / "output.json"));

  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

TEST_F(ServerMode, SecondStartHandsOverOnlyTheReloadCommand) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  StartServer(server, port);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();

  // A server without TLS has no certificate to reload: the hand-off says so and fails.
  const TResult reload = TProgram(theFolder.Path(), ServerSuffix()).Run({"-reload-ssl-cert"});
  EXPECT_EQ(reload.ExitCode, 1) << reload.Err;
  EXPECT_EQ(reload.Out, "");
  EXPECT_EQ(reload.Err,
            "TLS is off: the server was started without a certificate and a key, so there is none to reload.\n");

  const TResult other =
      TProgram(theFolder.Path(), ServerSuffix()).Run({"-s", "-bind", "127.0.0.1", "-p", std::to_string(FreePort())});
  EXPECT_EQ(other.ExitCode, 1);
  EXPECT_NE(other.Err.find("Another instance of the engine is running!"), std::string::npos) << other.Err;

  // The server still serves.
  ASSERT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
  EXPECT_TRUE(WaitForEvent(client, "JobResults", 1));
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait().ExitCode, 0);
}

TEST_F(ServerMode, ReloadHandedOverBySecondStartSwapsTheCertificate) {
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  qa_test::TWsTestClient first;
  ASSERT_TRUE(StartTlsServer(server, port, "first", first)) << server.ErrSoFar();
  ASSERT_EQ(first.PeerCommonName(), "first") << server.ErrSoFar();

  // New files, then the hand-off: connections made afterwards see the new certificate.
  ASSERT_TRUE(qa_test::MakeCertificate("second", cert, key));
  const TResult reload = TProgram(theFolder.Path(), ServerSuffix()).Run({"-reload-ssl-cert"});
  ASSERT_EQ(reload.ExitCode, 0) << reload.Err;
  std::string name;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (name != "second" && std::chrono::steady_clock::now() < until) {
    qa_test::TWsTestClient next;
    if (next.Open(port, true)) name = next.PeerCommonName();
    if (name != "second") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(name, "second");
  // The connection made before the reload still works.
  ASSERT_TRUE(first.SendText(R"({"id":7,"cmd":"cmdGetStatus"})"));
  EXPECT_NE(first.ReadText().find("\"id\":7"), std::string::npos);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait().ExitCode, 0);
}

// A job profile that searches far longer than any test waits.
const std::string kLongConfig =
    R"({"version":2,"profiles":[{"name":"Long","active":true,"algorithms":{"grouping":true,"deduction":true,)"
    R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
    R"("limits":{"maxTimeSingle":{"enabled":true,"limit":"60s"},"maxTime":{"enabled":true,"limit":"120s"}}}]})";

// Waits for the job's first progress report: its search is under way.
bool WaitUntilSearching(qa_test::TWsTestClient& aClient, int aJobId) {
  return bool(WaitForEvent(aClient, "JobProgress", aJobId));
}

// SIGHUP reloads the certificate of a running server, as the service's does, and ends
// nothing: the job under way goes on to its plan and the clients stay connected.
TEST_F(ServerMode, SighupReloadsTheCertificateAndEndsNothing) {
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  qa_test::TWsTestClient first;
  ASSERT_TRUE(StartTlsServer(server, port, "first", first)) << server.ErrSoFar();
  ASSERT_EQ(first.PeerCommonName(), "first") << server.ErrSoFar();
  const std::string threeSeconds =
      R"({"version":2,"profiles":[{"name":"Three","active":true,"algorithms":{"grouping":true,"deduction":true,)"
      R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
      R"("limits":{"maxTime":{"enabled":true,"limit":"3s"}}}]})";
  ASSERT_TRUE(first.SendText(AddServerJob(1, threeSeconds, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitUntilSearching(first, 1)) << server.ErrSoFar();

  ASSERT_TRUE(qa_test::MakeCertificate("second", cert, key));
  server.Signal(SIGHUP);
  std::string name;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (name != "second" && server.Pid() != 0 && std::chrono::steady_clock::now() < until) {
    qa_test::TWsTestClient next;
    if (next.Open(port, true)) name = next.PeerCommonName();
    if (name != "second") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(name, "second") << server.ErrSoFar();
  // The job searched on and has its plan; the connection made before is still served.
  qv::TJsonValuePtr state = WaitForEvent(first, "JobState", 1);
  while (state && state->Find("state")->Text() == "sPending") state = WaitForEvent(first, "JobState", 1);
  ASSERT_TRUE(state) << server.ErrSoFar();
  EXPECT_EQ(state->Find("state")->Text(), "sDone");
  ASSERT_TRUE(first.SendText(R"({"id":7,"cmd":"cmdGetStatus"})"));
  std::string reply = first.ReadText();
  while (!reply.empty() && reply.rfind(R"({"id":7,)", 0) != 0) reply = first.ReadText();
  EXPECT_EQ(reply, R"({"id":7,"status":"idle","queueSize":0,"success":true})");
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// A console whose reader has gone (standard output a pipe that nobody reads any more,
// as when the program that took it has ended) ends nothing: the server serves its jobs.
TEST_F(ServerMode, AConsoleWithoutAReaderEndsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  server.SetOutput(fds[1]);
  server.Start({"-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kServerData + "/quick.json"});
  ::close(fds[1]);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
  EXPECT_TRUE(WaitForEvent(client, "JobResults", 1)) << server.ErrSoFar();
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// The console of a server (without -q) says of each job what its clients are told: a
// job whose run ends normally shows "Done." and its plan's statistics; one a client
// removed while it ran, and one the server's stop cut short, have no plan and say so.
TEST_F(ServerMode, TheConsoleSaysWhatTheClientsAreTold) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  server.Start({"-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kServerData + "/quick.json"});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
  ASSERT_TRUE(WaitForEvent(client, "JobResults", 1)) << server.ErrSoFar();
  ASSERT_TRUE(server.WaitFor("Left pieces")) << server.OutSoFar();

  ASSERT_TRUE(client.SendText(AddServerJob(2, kLongConfig, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitUntilSearching(client, 2)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdRemoveJob","jobId":2})"));
  ASSERT_TRUE(WaitForEvent(client, "JobDelete", 2)) << server.ErrSoFar();
  ASSERT_TRUE(server.WaitFor("Job 2 (127.0.0.1) ends without a plan: sCanceled: it was removed while it ran"))
      << server.OutSoFar();

  ASSERT_TRUE(client.SendText(AddServerJob(4, kLongConfig, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitUntilSearching(client, 3)) << server.ErrSoFar();
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const auto count = [&](const std::string& aText) {
    size_t n = 0;
    for (size_t at = r.Out.find(aText); at != std::string::npos; at = r.Out.find(aText, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Job 1 (127.0.0.1): Done."), 1u) << r.Out;
  EXPECT_EQ(count("Done."), 1u) << r.Out;
  EXPECT_EQ(count("2D Statistics:"), 1u) << r.Out;
  EXPECT_EQ(count("The server stopped before the job ended: the job has no plan."), 1u) << r.Out;
}

// One address that floods the queue while a job runs takes its share and no more: the
// rest of its flood is refused, and a client of another address still gets its job in.
TEST_F(ServerMode, AFloodOfOneAddressLeavesTheQueueOpenToOthers) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  server.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kServerData + "/quick.json",
                "-queue-share", "5"});
  qa_test::TWsTestClient flood;
  ASSERT_TRUE(OpenWhenListening(flood, port)) << server.ErrSoFar();
  ASSERT_TRUE(flood.SendText(AddServerJob(1, kLongConfig, QFA_EXAMPLES "/input.json")));
  ASSERT_TRUE(WaitUntilSearching(flood, 1)) << server.ErrSoFar();
  // 5 % of the 1,000 places: 50 of 70 jobs sent at once wait, 20 are refused.
  std::string frames;
  const std::string small = AddServerJob(0, "", kServerData + "/grouping.json");
  for (int id = 2; id <= 71; ++id)
    frames += qa_test::TWsTestClient::Frame(1, "{\"id\":" + std::to_string(id) + small.substr(small.find(',')));
  ASSERT_TRUE(flood.Send(frames));
  int taken = 0, refused = 0;
  while (taken + refused < 70) {
    const std::string text = flood.ReadText();
    ASSERT_FALSE(text.empty()) << server.ErrSoFar();
    if (text.rfind("{\"id\":", 0) != 0) continue;
    if (text.find("\"success\":true") != std::string::npos) ++taken;
    if (text.find("\"errCode\":\"ecQueueFull\",\"errDescription\":\"The job queue is full for this address") !=
        std::string::npos)
      ++refused;
  }
  EXPECT_EQ(taken, 50);
  EXPECT_EQ(refused, 20);
  qa_test::TWsTestClient second;
  ASSERT_TRUE(second.Open(port, false, 0, "127.0.0.2"));
  ASSERT_TRUE(second.SendText(AddServerJob(100, "", kServerData + "/grouping.json")));
  std::string reply = second.ReadText();
  while (!reply.empty() && reply.rfind("{\"id\":100,", 0) != 0) reply = second.ReadText();
  EXPECT_NE(reply.find("\"success\":true"), std::string::npos) << reply;
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// Ids of 20 digits are job ids like any other: a restart continues above them, never
// reusing a folder; once the last id has been given out, jobs are refused.
// At a terminal: Ctrl+C stops the server, and a second Ctrl+C ends the closing prompt
// as it does after a command-line run, whenever it comes: after the text has appeared,
// or between the text and the wait (the program sends it to itself there, as a test
// asks).
TEST_F(ServerMode, CtrlCAtATerminalStopsTheServerThenEndsThePrompt) {
  for (const bool betweenTextAndWait : {false, true}) {
    SCOPED_TRACE(betweenTextAndWait ? "between the text and the wait" : "after the text");
    const uint16_t port = FreePort();
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TProgram server(theFolder.Path(), ServerSuffix());
    server.SetInput(slave);
    if (betweenTextAndWait) {
      server.UseTestSeams();
      server.AddEnvironment("VM_TEST_SIGNAL_AT_PROMPT=after-text");
    }
    server.Start({"-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kServerData + "/quick.json"});
    ::close(slave);
    qa_test::TWsTestClient client;
    ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
    client.Close();
    server.Signal(SIGINT);
    ASSERT_TRUE(server.WaitFor("Press ENTER to continue...")) << server.OutSoFar();
    if (!betweenTextAndWait) server.Signal(SIGINT);
    const TResult r = server.Wait(std::chrono::seconds(60));
    ::close(master);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
}

TEST_F(ServerMode, JobIdsNeverRepeatUpToTheLastOne) {
  const fs::path store = theFolder / "store";
  fs::create_directories(store / "9999999999999999999");
  auto addJob = [&](const std::string& aExpected) {
    const uint16_t port = FreePort();
    TProgram server(theFolder.Path(), ServerSuffix());
    StartServer(server, port);
    qa_test::TWsTestClient client;
    EXPECT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
    EXPECT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
    EXPECT_EQ(client.ReadText(), aExpected);
    client.Close();
    server.Signal(SIGTERM);
    const TResult r = server.Wait();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r;
  };
  addJob(R"({"id":1,"jobId":10000000000000000000,"success":true})");
  const std::string first = ReadText(store / "10000000000000000000" / "input.json");
  EXPECT_FALSE(first.empty());
  addJob(R"({"id":1,"jobId":10000000000000000001,"success":true})");
  EXPECT_EQ(ReadText(store / "10000000000000000000" / "input.json"), first);

  fs::create_directories(store / "18446744073709551615");
  addJob(R"({"id":1,"success":false,"errCode":"ecIdsExhausted","errDescription":"No job id is left: the last one, )"
         R"(18446744073709551615, has been given out."})");
  const std::string log = ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
  EXPECT_NE(log.find("No job id is left"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(store / "18446744073709551615"));
}

// A server names the options of the command-line mode it passes over (its plans keep
// their units), and -h prints the usage while it runs.
TEST_F(ServerMode, OptionsOfTheCommandLineModeAreNamedAndPassedOver) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  server.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", kServerData + "/quick.json", "-i",
                kServerData + "/grouping.json", "-o", (theFolder / "out.json").string(), "-lu", "in", "-au:deg"});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  const std::string err = server.ErrSoFar();
  for (const char* option : {"-i", "-o", "-lu", "-au"})
    EXPECT_NE(err.find(std::string("Warning: ") + option + " is not used in server mode.\n"), std::string::npos)
        << err;

  const TResult usage = TProgram(theFolder.Path(), ServerSuffix()).Run({"-h"});
  EXPECT_EQ(usage.ExitCode, 0) << usage.Err;
  EXPECT_EQ(usage.Out.rfind("Usage:\n  QuorvelForAutomation [Options]\n", 0), 0u) << usage.Out;

  ASSERT_TRUE(client.SendText(AddServerJob(1, "", kServerData + "/grouping.json")));
  qv::TJsonValuePtr results = WaitForEvent(client, "JobResults", 1);
  ASSERT_TRUE(results) << server.ErrSoFar();
  EXPECT_EQ(qv::PrintJson(*results->Find("results")->Find("defaultUnits")),
            "{\"length\":\"mm\",\"field\":\"sqmm\",\"angle\":\"rad\"}");
  EXPECT_FALSE(fs::exists(theFolder / "out.json"));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait().ExitCode, 0);
}

// A saw of one cut level that counts the edging cannot cut the trims of a sheet trimmed
// on two sides. The warning names the sheet in the unit of the job's own input: a job in
// inches and after it one in millimetres on the same server.
TEST_F(ServerMode, WarningsGiveLengthsInTheUnitOfEachJobsInput) {
  auto job = [](int aId, const std::string& aUnits, const std::string& aLength, const std::string& aWidth,
                const std::string& aTrim) {
    return R"({"id":)" + std::to_string(aId) + R"(,"cmd":"cmdAddJob","input":{"defaultUnits":{"length":")" + aUnits +
           R"("},
 "devices":[{"id":1,"title":"Saw","materialKind":"2d","maxCutDepth":{"enabled":true,"limit":1,"includeEdging":true}}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":"18mm","deviceId":1,"kerf":"4mm"}],
 "stock":[{"id":10,"materialId":1,"length":)" +
           aLength + R"(,"width":)" + aWidth + R"(,"quantity":1,"edging":{"left":)" + aTrim + R"(,"top":)" + aTrim +
           R"(}}],
 "pieces":[{"id":1,"materialId":1,"length":"600mm","width":"400mm","quantity":2}]}})";
  };
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  StartServer(server, port);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  auto ended = [&](int aJobId) {
    for (;;) {
      const qv::TJsonValuePtr state = WaitForEvent(client, "JobState", aJobId);
      if (!state) return false;
      const std::string s = state->Find("state")->Text();
      if (s == "sDone" || s == "sError" || s == "sCanceled") return true;
    }
  };
  ASSERT_TRUE(client.SendText(job(1, "in", "96", "48", "0.5")));
  ASSERT_TRUE(ended(1)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(job(2, "mm", "2800", "2070", "10")));
  ASSERT_TRUE(ended(2)) << server.ErrSoFar();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait().ExitCode, 0);
  const std::string log = ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
  for (const char* sheet : {"96x48", "2800x2070"})
    EXPECT_NE(log.find(std::string("The trim cuts of sheet ") + sheet +
                       " need more cut levels than the device's 1; the layout gets none"),
              std::string::npos)
        << log;
}

// A job is read by the same readers as a file: the members they do not read in its
// "config" and its "input", and in the job's message itself, and the members given
// twice, are named where the job's other reader warnings go (the log, each line naming
// the job), with where they stand in the job. A name that follows many warnings of
// another is named too.
TEST_F(ServerMode, MembersAJobDoesNotReadAreNamedWithItsOtherWarnings) {
  std::string notes;
  for (int i = 3; i < 9; ++i)
    notes += R"({"id":)" + std::to_string(i) + R"(,"materialId":1,"length":100,"width":100,"quantity":1,"note":"x"},)";
  const std::string job =
      R"({"id":1,"cmd":"cmdAddJob","config":{"version":2,"profiles":[{"name":"Quick","algorithms":{"fast":true},)"
      R"("limits":{"maxTme":{"enabled":true,"limit":1}}}]},)"
      R"("input":{"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],)"
      R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1}],)"
      R"("stock":[{"id":10,"materialId":1,"length":1000,"width":1000,"quantity":1}],)"
      R"("pieces":[{"id":1,"materialId":1,"length":300,"width":300,"quantity":1,"grain":"byLength"},)" + notes +
      R"({"id":9,"materialId":1,"length":100,"width":50,"quantity":1,"structur":"byLength"},)"
      R"({"id":2,"materialId":9,"length":300,"width":300,"quantity":1}],"pieces":[]},)"
      R"("allowOverStock":true,"cmd":"cmdListJobs"})";
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  StartServer(server, port);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(job));
  for (;;) {
    const qv::TJsonValuePtr state = WaitForEvent(client, "JobState", 1);
    ASSERT_TRUE(state) << server.ErrSoFar();
    const std::string s = state->Find("state")->Text();
    ASSERT_NE(s, "sError");
    if (s == "sDone") break;
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait().ExitCode, 0);
  const std::string log = ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt");
  for (const std::string line :
       {R"(Job 1 (127.0.0.1): Member "limits.maxTme" is not read: no member of that name is known there, it is )"
        R"(passed over at "profiles" element 0 in the job's "config")",
        R"(Job 1 (127.0.0.1): Member "grain" is not read: no member of that name is known there, it is passed over )"
        R"(at "pieces" element 0 (id 1) in the job's "input")",
        R"(Job 1 (127.0.0.1): Piece skipped: "materialId" 9 names no loaded material at "pieces" element 8 (id 2))",
        R"(Job 1 (127.0.0.1): Member "allowOverStock" is not read: no member of that name is known there, it is )"
        R"(passed over in the job's message)",
        R"(Job 1 (127.0.0.1): Member "cmd" is given more than once: the first one is read, this one is passed over )"
        R"(in the job's message)",
        R"(Job 1 (127.0.0.1): Member "pieces" is given more than once: the first one is read, this one is passed )"
        R"(over in the job's "input")",
        R"(Job 1 (127.0.0.1): Member "structur" is not read: no member of that name is known there, it is passed )"
        R"(over at "pieces" element 7 (id 9) in the job's "input")",
        R"(Job 1 (127.0.0.1): ... and 1 more like this: Member "note" is not read)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ServerMode, PortTakenIsAnError) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  TProgram server(theFolder.Path(), ServerSuffix());
  StartServer(server, ntohs(a.sin_port));
  const TResult r = server.Wait();
  ::close(fd);
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("EQaServerError: "), std::string::npos) << r.Err;
}

// Two servers, each with a run-lock folder of its own, on one job store: the second is
// refused at its start, as another engine is, and leaves every folder of the first's
// running and waiting jobs as it was, however low its own limits.
TEST_F(ServerMode, ASecondServerOnTheSameStoreIsRefusedAndTouchesNothing) {
  const uint16_t port = FreePort();
  const std::string store = (theFolder / "store").string();
  TProgram first(theFolder.Path(), ServerSuffix());
  first.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", WriteLongConfig(theFolder.Path()),
               "-store", store});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << first.ErrSoFar();
  for (int id = 1; id <= 5; ++id) ASSERT_TRUE(client.SendText(AddServerJob(id, "", QFA_EXAMPLES "/input.json")));
  // Their files are written before their JobAdd goes out.
  ASSERT_TRUE(WaitForEvent(client, "JobAdd", 5)) << first.ErrSoFar();
  const std::vector<std::string> before = qa_test::TreeOf(store);
  ASSERT_EQ(before.size(), 5u + 5 * 2 + 1) << "five folders of two files each, and the lock";

  TTempFolder otherRunLock;
  TProgram second(otherRunLock.Path(), ServerSuffix());
  second.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(FreePort()), "-c", kServerData + "/quick.json",
                "-store", store, "-store-max-jobs", "3"});
  const TResult refused = second.Wait();
  EXPECT_EQ(refused.ExitCode, 1) << refused.Err;
  EXPECT_NE(refused.Err.find("The job store \"" + store + "\" is in use by another job server (pid " +
                             std::to_string(first.Pid()) + ", port " + std::to_string(port) + ", started "),
            std::string::npos)
      << refused.Err;
  EXPECT_EQ(qa_test::TreeOf(store), before);

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().ExitCode, 0);
}

// A plan the disk does not take (here past the file-size limit, as a full disk would
// refuse it) is not reported stored: its job's clients read why in its "warnings", and
// the next job whose plan fits is stored as usual.
TEST_F(ServerMode, APlanTheDiskDidNotTakeIsSaidToTheJobsClients) {
  // A few hundred bytes of job, tens of kilobytes of plan.
  const std::string job = (theFolder / "many.json").string();
  WriteText(job, R"({"devices":[{"id":1,"materialKind":"2d"}],"materials":[{"id":1,"kind":"2d","thickness":18,"kerf":0,"deviceId":1}],)"
                 R"("stock":[{"id":10,"materialId":1,"length":1000,"width":1000,"quantity":1}],)"
                 R"("pieces":[{"id":100,"materialId":1,"length":40,"width":40,"quantity":400}]})");
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), ServerSuffix());
  server.SetFileSizeLimit(16384);
  StartServer(server, port);
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  ASSERT_TRUE(client.SendText(AddServerJob(1, "", job)));
  const qv::TJsonValuePtr results = WaitForEvent(client, "JobResults", 1);
  ASSERT_TRUE(results) << server.ErrSoFar();
  ASSERT_TRUE(results->Find("results")->Find("cuttings"));
  qv::TJsonValuePtr done = WaitForEvent(client, "JobState", 1);
  while (done && done->Find("state")->Text() == "sPending") done = WaitForEvent(client, "JobState", 1);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->Find("state")->Text(), "sDone");
  for (const TJsonValue* event : {results.get(), done.get()}) {
    const TJsonValue* warnings = event->Find("warnings");
    ASSERT_TRUE(warnings && warnings->IsArray()) << qv::PrintJson(*event);
    const std::string said = warnings->Item(warnings->Count() - 1)->Text();
    EXPECT_EQ(said.rfind("The plan was not stored in the job store", 0), 0u) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
  }
  EXPECT_TRUE(fs::exists(theFolder / "store" / "1" / "input.json"));
  EXPECT_FALSE(fs::exists(theFolder / "store" / "1" / "output.json"));
  EXPECT_FALSE(fs::exists(theFolder / "store" / "1" / "output.json.tmp"));

  ASSERT_TRUE(client.SendText(AddServerJob(2, "", kServerData + "/grouping.json")));
  const qv::TJsonValuePtr second = WaitForEvent(client, "JobResults", 2);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Find("warnings")) << qv::PrintJson(*second);
  EXPECT_TRUE(fs::exists(theFolder / "store" / "2" / "output.json"));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait().ExitCode, 0);
}

TEST_F(ServerMode, BadPortTextFallsBackWithAMessage) {
  // The fallback port may be taken on a shared machine; the message comes first.
  TProgram server(theFolder.Path(), ServerSuffix());
  server.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", "abc", "-c", kServerData + "/quick.json"});
  EXPECT_TRUE(server.WaitFor("Failed to parse server port number \"abc\" of -p (1 to 65535). Using default: 8080.", true));
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 4) << r.ExitCode;
}

}  // namespace
