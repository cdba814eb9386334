// The built program in server mode, talked to as a client would over loopback: raw
// bytes for the handshake and frames, then the job protocol with real jobs, the job
// store on disk, a client that never reads, a restart over a store, and TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunner.h"
#include "WsTestClient.h"
#include "uQvJsonDocument.h"
#include "uVmCodePage.h"

namespace {

using namespace qfatest;
using qa_test::TWsTestClient;

const std::string kClientData = QFA_TEST_DATA;
const std::string kClientExamples = QFA_EXAMPLES;

std::string ClientSuffix() { return "-c" + std::to_string(::getpid()); }

// A job profile that searches far longer than any test waits: the job stays active
// until it is cancelled.
const std::string kSlowConfig =
    R"({"version":2,"profiles":[{"name":"Slow","active":true,"algorithms":{"grouping":true,"deduction":true,)"
    R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
    R"("limits":{"maxTimeSingle":{"enabled":true,"limit":"60s"},"maxTime":{"enabled":true,"limit":"120s"}}}]})";

std::string AddJob(int aId, const std::string& aInput, const std::string& aConfig = "") {
  return "{\"id\":" + std::to_string(aId) + ",\"cmd\":\"cmdAddJob\"" +
         (aConfig.empty() ? std::string() : ",\"config\":" + aConfig) + ",\"input\":" + aInput + "}";
}

// The small grouping job with the piece length replaced by aLength.
std::string PieceLength(const std::string& aLength) {
  std::string input = ReadText(kClientData + "/grouping.json");
  input.replace(input.find("\"length\": 500"), 13, "\"length\": " + aLength);
  return input;
}

std::string Repeat(const std::string& aText, size_t aCount) {
  std::string out;
  for (size_t i = 0; i < aCount; ++i) out += aText;
  return out;
}

std::string Field(const std::string& aMessage, const std::string& aName) {
  qv::TJsonValuePtr m = qv::ParseJson(aMessage);
  const qv::TJsonValue* v = m->Find(aName);
  return v ? v->Text() : std::string();
}

// The server program with its own folder, port and store.
class ServerClient : public ::testing::Test {
 protected:
  void TearDown() override {
    if (theServer) {
      theServer->Signal(SIGTERM);
      const TResult r = theServer->Wait();
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
  }

  void Start(std::vector<std::string> aExtra = {}) {
    thePort = FreePort();
    theServer = std::make_unique<TProgram>(theFolder.Path(), ClientSuffix());
    std::vector<std::string> args{"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(thePort),
                                  "-c", kClientData + "/quick.json", "-store", Store().string()};
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    theServer->Start(args);
  }

  void Stop() {
    theServer->Signal(SIGTERM);
    const TResult r = theServer->Wait();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    theServer.reset();
  }

  // Waits until the server listens, then connects (and completes the handshake
  // unless aRaw).
  bool Connect(TWsTestClient& aClient, bool aRaw = false, bool aTls = false, int aReceiveBuffer = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool listening = false;
    while (!listening && std::chrono::steady_clock::now() < end) {
      TWsTestClient probe;
      listening = probe.Connect(thePort);
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!listening) return false;
    return aRaw ? aClient.Connect(thePort) : aClient.Open(thePort, aTls, aReceiveBuffer);
  }

  // The next text message other than a progress event (those come only when the
  // run takes long enough); "" when none comes within a generous limit.
  static std::string Next(TWsTestClient& aClient) {
    for (;;) {
      // One long wait: a frame is never cut short by the limit under load.
      auto frame = aClient.ReadFrame(60000);
      if (!frame) return {};
      if (frame->Opcode != 1) continue;
      if (frame->Payload.rfind("{\"event\":\"JobProgress\"", 0) == 0) continue;
      return frame->Payload;
    }
  }

  // Reads until a message starting with aStart comes; false when none does.
  static bool SkipTo(TWsTestClient& aClient, const std::string& aStart, std::string* aMessage = nullptr) {
    for (;;) {
      const std::string m = Next(aClient);
      if (m.empty()) return false;
      if (m.rfind(aStart, 0) == 0) {
        if (aMessage) *aMessage = m;
        return true;
      }
    }
  }

  fs::path Store() const { return theFolder / "store"; }

  TTempFolder theFolder;
  uint16_t thePort = 0;
  std::unique_ptr<TProgram> theServer;
};

TEST_F(ServerClient, HandshakeAnswersTheSampleKeyAndRefusesMalformedRequests) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client, true)) << theServer->ErrSoFar();
  ASSERT_TRUE(client.Send(client.HandshakeRequest()));
  EXPECT_EQ(client.ReceiveHttpHead(),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");

  const std::vector<std::string> malformed{
      "GET /chat HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",  // no key
      "POST / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
      "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",  // no upgrade
      "hello\r\n\r\n",
  };
  for (const std::string& request : malformed) {
    SCOPED_TRACE(request);
    TWsTestClient bad;
    ASSERT_TRUE(bad.Connect(thePort));
    ASSERT_TRUE(bad.Send(request));
    EXPECT_EQ(bad.ReceiveHttpHead().rfind("HTTP/1.1 400 ", 0), 0u);
    EXPECT_TRUE(bad.ClosedByPeer());
  }
  // The good connection still answers.
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(Next(client), R"({"id":1,"status":"idle","queueSize":0,"success":true})");
}

TEST_F(ServerClient, FramesPingsAndTheSizeCap) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();

  // Ping -> pong with the same bytes, unmasked with FIN.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, "abc")));
  auto pong = client.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->Header, std::string("\x8A\x03", 2));
  EXPECT_EQ(pong->Payload, "abc");

  // The largest control payload still has the short header.
  const std::string longest(125, 'p');
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, longest)));
  pong = client.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->Header, std::string("\x8A\x7D", 2));
  EXPECT_EQ(pong->Payload, longest);

  // Requests in frames with 7-, 16- and 64-bit lengths.
  int id = 10;
  for (const size_t size : {size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(size);
    std::string text = "{\"id\":" + std::to_string(++id) + ",\"cmd\":\"cmdGetStatus\"}";
    text.insert(text.size() - 1, size - text.size(), ' ');
    ASSERT_EQ(text.size(), size);
    ASSERT_TRUE(client.SendText(text));
    EXPECT_EQ(Next(client), "{\"id\":" + std::to_string(id) + ",\"status\":\"idle\",\"queueSize\":0,\"success\":true}");
  }

  // A request in two fragments with a ping between them: pong first, then the reply.
  const std::string request = R"({"id":2,"cmd":"cmdGetStatus"})";
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(1, request.substr(0, 10), false) + TWsTestClient::Frame(9, "mid") +
                          TWsTestClient::Frame(0, request.substr(10))));
  pong = client.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->Opcode, 10);
  EXPECT_EQ(pong->Payload, "mid");
  EXPECT_EQ(Next(client), R"({"id":2,"status":"idle","queueSize":0,"success":true})");

  // A frame that claims more than the message cap (64 MiB) is closed with 1009 at
  // its header, without waiting for the payload.
  std::string huge("\x81\xFF", 2);
  const uint64_t n = (64ull << 20) + 1;
  for (int s = 56; s >= 0; s -= 8) huge += static_cast<char>((n >> s) & 0xFF);
  huge += std::string("\x01\x02\x03\x04", 4);
  ASSERT_TRUE(client.Send(huge));
  auto close = client.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->Opcode, 8);
  EXPECT_EQ(close->Payload.substr(0, 2), std::string("\x03\xF1", 2));
  EXPECT_TRUE(client.ClosedByPeer());
}

// Every request is answered: when its id can be read, by one reply with that id (and
// the connection goes on serving); otherwise by a close frame with 1007 (no JSON) or
// 1008 (no object, no usable id) and a reason.
TEST_F(ServerClient, EveryRequestGetsItsReplyOrAClose) {
  Start();
  {
    TWsTestClient probe;
    ASSERT_TRUE(Connect(probe)) << theServer->ErrSoFar();
  }
  const std::string nested = std::string(600, '[') + std::string(600, ']');
  const std::string digits(5000, '7');
  const std::string status = R"("status":"idle","queueSize":0,"success":true})";
  // Each refusal says why: which member, and what it must be.
  auto refused = [](int aId, const std::string& aCode, const std::string& aWhy) {
    return "{\"id\":" + std::to_string(aId) + R"(,"success":false,"errCode":")" + aCode + R"(","errDescription":)" +
           qv::QuoteJsonString(aWhy) + "}";
  };
  const std::string commands = "one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected";
  auto noCmd = [&](int aId, bool aGiven) {
    return refused(aId, "ecMissingParameter", (aGiven ? "Unknown \"cmd\": " : "Missing \"cmd\": ") + commands);
  };
  auto badJobId = [&](int aId, const std::string& aValue) {
    return refused(aId, "ecMissingParameter",
                   (aValue.empty() ? "Missing \"jobId\"" : "Wrong value for \"jobId\"") +
                       std::string(": a whole number from 0 to 18446744073709551615 is expected") +
                       (aValue.empty() ? "" : ", not " + aValue));
  };
  auto notFound = [&](int aId, const std::string& aJob) {
    return refused(aId, "ecNotFound",
                   "No job with id " + aJob +
                       " is listed: it was removed, was cleared out after its end, or was added before the server "
                       "restarted.");
  };
  struct TCase {
    std::string Name, Frame;
    std::string Reply;  // "" when the connection is to be closed
    int Close = 0;
  };
  auto text = [](const std::string& aText) { return TWsTestClient::Frame(1, aText); };
  const std::vector<TCase> cases{
      // The id can be read: a reply.
      {"no cmd", text(R"({"id":7})"), noCmd(7, false)},
      {"unknown cmd", text(R"({"id":8,"cmd":"cmdNoSuchThing"})"), noCmd(8, true)},
      {"cmd a number", text(R"({"id":8,"cmd":3})"), noCmd(8, true)},
      {"cmd an object", text(R"({"id":8,"cmd":{"a":1}})"), noCmd(8, true)},
      {"cmd in any case", text(R"({"id":1,"cmd":"CMDGETSTATUS"})"), R"({"id":1,)" + status},
      {"no jobId", text(R"({"id":3,"cmd":"cmdRemoveJob"})"), badJobId(3, "")},
      {"unknown jobId", text(R"({"id":4,"cmd":"cmdRemoveJob","jobId":99})"), notFound(4, "99")},
      {"jobId -1", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":-1})"), badJobId(1, "-1")},
      {"jobId 2.5", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":2.5})"), badJobId(1, "2.5")},
      {"jobId 1e2 (a whole number)", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":1e2})"), notFound(1, "100")},
      {"jobId 2^64", text(R"({"id":1,"cmd":"cmdRemoveJob","jobId":18446744073709551616})"), badJobId(1, "18446744073709551616")},
      {"jobId of 300 digits", text(R"({"id":1,"cmd":"cmdRemoveJob","jobId":)" + digits.substr(0, 300) + "}"), badJobId(1, digits.substr(0, 100))},
      {"jobId a text", text(R"({"id":5,"cmd":"cmdGetJobInfo","jobId":"1"})"), badJobId(5, "\"1\"")},
      {"jobId null", text(R"({"id":5,"cmd":"cmdGetJobInfo","jobId":null})"), badJobId(5, "null")},
      {"jobId an array", text(R"({"id":5,"cmd":"cmdGetJobInfo","jobId":[1]})"), badJobId(5, "[1]")},
      {"a deep member that still parses", text(R"({"id":6,"x":)" + std::string(500, '[') + std::string(500, ']') + R"(,"cmd":"cmdGetStatus"})"), R"({"id":6,)" + status},
      {"id 1.0 (a whole number)", text(R"({"id":1.0,"cmd":"cmdGetStatus"})"), R"({"id":1,)" + status},
      {"id 0.7e1", text(R"({"id":0.7e1,"cmd":"cmdGetStatus"})"), R"({"id":7,)" + status},
      {"id 18446744073709551615.000", text(R"({"id":18446744073709551615.000,"cmd":"cmdGetStatus"})"), R"({"id":18446744073709551615,)" + status},
      {"the largest id", text(R"({"id":18446744073709551615,"cmd":"cmdListJobs"})"), R"({"id":18446744073709551615,"jobs":[],"success":true})"},
      {"JSON in a binary frame", TWsTestClient::Frame(2, R"({"id":2,"cmd":"cmdGetStatus"})"), R"({"id":2,)" + status},
      // No JSON: 1007.
      {"not JSON", text("not json at all"), "", 1007},
      {"empty message", text(""), "", 1007},
      {"truncated", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":)"), "", 1007},
      {"truncated string", text(R"({"id":1,"cmd":"cmdGetSta)"), "", 1007},
      {"a member nested 600 deep", text(R"({"id":1,"cmd":"cmdGetStatus","x":)" + nested + "}"), "", 1007},
      {"jobId 1e400 (no finite number)", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":1e400})"), "", 1007},
      {"a number of 5,000 digits", text(R"({"id":1,"cmd":"cmdGetJobInfo","jobId":)" + digits + "}"), "", 1007},
      {"NaN in a job", text(R"({"id":1,"cmd":"cmdAddJob","input":{"pieces":[{"length": NaN}]}})"), "", 1007},
      {"two documents", text(R"({"id":1,"cmd":"cmdGetStatus"} {})"), "", 1007},
      {"NUL and a second request", text(std::string(R"({"id":1,"cmd":"cmdGetStatus"})") + '\0' + R"({"id":2,"cmd":"cmdAddJob","input":{}})"), "", 1007},
      {"NUL at the end", text(std::string(R"({"id":1,"cmd":"cmdGetStatus"})") + '\0'), "", 1007},
      {"NUL and bytes that are no UTF-8", TWsTestClient::Frame(2, std::string(R"({"id":1,"cmd":"cmdGetStatus"})") + '\0' + "\xFF\xFE junk"), "", 1007},
      {"a comma after the object", text(R"({"id":1,"cmd":"cmdGetStatus"},)"), "", 1007},
      {"binary that is no UTF-8", TWsTestClient::Frame(2, "{\"id\":1,\"cmd\":\"\xC3\x28\"}"), "", 1007},
      {"a reason cut inside its text", text("{\"id\":1,\"cmd\":\"" + Repeat("\xC3\xA9", 200)), "", 1007},
      // JSON without a usable id: 1008.
      {"an array", text("[1,2]"), "", 1008},
      {"a number", text("1"), "", 1008},
      {"a text", text(R"("cmdGetStatus")"), "", 1008},
      {"no id", text(R"({"cmd":"cmdGetStatus"})"), "", 1008},
      {"id a text", text(R"({"id":"7","cmd":"cmdGetStatus"})"), "", 1008},
      {"id null", text(R"({"id":null,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id true", text(R"({"id":true,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id -1", text(R"({"id":-1,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id 1.5", text(R"({"id":1.5,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id 15e-1", text(R"({"id":15e-1,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id 1.8446744073709551616e19", text(R"({"id":1.8446744073709551616e19,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id 2^64", text(R"({"id":18446744073709551616,"cmd":"cmdGetStatus"})"), "", 1008},
      {"id an object", text(R"({"id":{"id":1},"cmd":"cmdGetStatus"})"), "", 1008},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort));
    ASSERT_TRUE(client.Send(c.Frame));
    if (!c.Reply.empty()) {
      EXPECT_EQ(Next(client), c.Reply);
      // Still served.
      ASSERT_TRUE(client.SendText(R"({"id":9,"cmd":"cmdGetStatus"})"));
      EXPECT_EQ(Next(client), R"({"id":9,)" + status);
      continue;
    }
    auto frame = client.ReadFrame(60000);
    ASSERT_TRUE(frame) << "neither a reply nor a close";
    ASSERT_EQ(frame->Opcode, 8) << frame->Payload.substr(0, 200);
    ASSERT_GT(frame->Payload.size(), 2u) << "a close without a reason";
    EXPECT_EQ((uint8_t(frame->Payload[0]) << 8) | uint8_t(frame->Payload[1]), c.Close) << frame->Payload.substr(2);
    EXPECT_TRUE(vm::TVmCodePage::IsValidUtf8(frame->Payload.substr(2))) << frame->Payload.substr(2);
    EXPECT_TRUE(client.ClosedByPeer(10000));
  }
}

TEST_F(ServerClient, AddJobEventsReachTheRequesterAndAnotherClientInOrder) {
  Start();
  TWsTestClient requester, watcher;
  ASSERT_TRUE(Connect(requester)) << theServer->ErrSoFar();
  ASSERT_TRUE(Connect(watcher));
  // The watcher is registered once it has an answer.
  ASSERT_TRUE(watcher.SendText(R"({"id":1,"cmd":"cmdGetStatus"})"));
  ASSERT_FALSE(Next(watcher).empty());

  ASSERT_TRUE(requester.SendText(AddJob(1, ReadText(kClientData + "/grouping.json"))));
  EXPECT_EQ(Next(requester), R"({"id":1,"jobId":1,"success":true})");
  for (TWsTestClient* c : {&requester, &watcher}) {
    SCOPED_TRACE(c == &requester ? "requester" : "watcher");
    EXPECT_EQ(Next(*c), R"({"event":"JobAdd","jobId":1})");
    EXPECT_EQ(Next(*c), R"({"event":"Status","status":"idle","queueSize":1})");
    EXPECT_EQ(Next(*c), R"({"event":"JobState","jobId":1,"state":"sPending"})");
    EXPECT_EQ(Next(*c), R"({"event":"Status","status":"working","queueSize":0})");
    const std::string results = Next(*c);
    EXPECT_EQ(results.rfind(R"({"event":"JobResults","jobId":1,"results":{"version":2,)", 0), 0u) << results;
    EXPECT_NE(results.find("\"cuttings\":[{"), std::string::npos) << results;
    EXPECT_EQ(Next(*c), R"({"event":"JobState","jobId":1,"state":"sDone"})");
    EXPECT_EQ(Next(*c), R"({"event":"Status","status":"idle","queueSize":0})");
  }
  ASSERT_TRUE(watcher.SendText(R"({"id":2,"cmd":"cmdGetJobInfo","jobId":1})"));
  const std::string info = Next(watcher);
  EXPECT_EQ(info.rfind(R"({"id":2,"state":"sDone","progress":100)", 0), 0u) << info;
  EXPECT_NE(info.find("\"results\":{\"version\":2"), std::string::npos) << info;
}

TEST_F(ServerClient, JobErrorsAndCancel) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  const std::string input = ReadText(kClientExamples + "/input.json");

  // Job 1 runs (far) longer than the test: cancelled while active.
  ASSERT_TRUE(client.SendText(AddJob(1, input, kSlowConfig)));
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sPending"})"));
  // Job 2 waits in the queue: removed without ever running.
  ASSERT_TRUE(client.SendText(AddJob(2, input, kSlowConfig)));
  ASSERT_TRUE(SkipTo(client, R"({"id":2,"jobId":2,"success":true})"));
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdRemoveJob","jobId":2})"));
  ASSERT_TRUE(SkipTo(client, R"({"id":3,"success":true})"));
  EXPECT_EQ(Next(client), R"({"event":"JobDelete","jobId":2})");

  ASSERT_TRUE(client.SendText(R"({"id":4,"cmd":"cmdRemoveJob","jobId":1})"));
  EXPECT_TRUE(SkipTo(client, R"({"id":4,"success":true})"));
  EXPECT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sCanceled"})"));
  // The run stops; the cancelled job is removed and publishes nothing.
  std::string m;
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobDelete","jobId":1})", &m));
  ASSERT_TRUE(client.SendText(R"({"id":5,"cmd":"cmdListJobs"})"));
  EXPECT_TRUE(SkipTo(client, R"({"id":5,"jobs":[],"success":true})"));
  EXPECT_FALSE(fs::exists(Store() / "1" / "output.json"));

  // Errors of a job: no active profile, input that does not parse, nothing fits. Ids
  // go on from 3: removed jobs keep theirs.
  struct TCase {
    std::string Config, Input, Code, Description;
  };
  const std::vector<TCase> cases{
      {R"({"version":2,"profiles":[{"name":"off","active":false}]})", ReadText(kClientData + "/grouping.json"),
       "ecNoActiveProfilesFound", "No active config profiles found!"},
      {"", ReadText(kClientData + "/nothing-fits.json"), "ecNoResultsFound", "No results found!"},
      {"", PieceLength("\"long\""), "ecInputParsingFailed", "\"long\""},
      // A profile the run cannot start with is named, with where it was given.
      {R"({"version":2,"profiles":[{"name":"Listed","limits":{"maxTime":{"enabled":true,"limit":5}},
           "stockOrder":{"order":{"direction":"custom"}}}]})",
       ReadText(kClientData + "/grouping.json"), "ecUnexpectedException",
       R"(Custom sheet order selected, but no list of sheets available! A run is given no list of stock to follow: )"
       R"(choose another "stockOrder.order.direction" in profile "Listed" in the job's "config")"},
  };
  int job = 3;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    ASSERT_TRUE(client.SendText(AddJob(10 + job, c.Input, c.Config)));
    ASSERT_TRUE(SkipTo(client, "{\"id\":" + std::to_string(10 + job) + ",\"jobId\":" + std::to_string(job) +
                                   ",\"success\":true}"));
    std::string state;
    ASSERT_TRUE(SkipTo(client, "{\"event\":\"JobState\",\"jobId\":" + std::to_string(job) + ",\"state\":\"sError\"",
                       &state));
    EXPECT_EQ(Field(state, "errorCode"), c.Code);
    EXPECT_NE(Field(state, "errorDescription").find(c.Description), std::string::npos) << state;
    // Only a job that ran has a plan: where nothing fits, the pieces left with why.
    EXPECT_EQ(fs::exists(Store() / std::to_string(job) / "output.json"), c.Code == "ecNoResultsFound");
    ++job;
  }
}

// A job's "input" must be an object, and so must its "config" when it has one (null
// is none): anything else is refused naming the member, never run as an empty job or
// on the server's own configuration.
TEST_F(ServerClient, JobMembersThatAreNoObjectsAreRefused) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  const std::string input = ReadText(kClientData + "/grouping.json");
  struct TCase {
    std::string Members, Code, Description;
  };
  const std::vector<TCase> cases{
      {"", "ecInputParsingFailed", R"(Missing "input": an object is expected)"},
      {R"(,"input":"x")", "ecInputParsingFailed", R"(Wrong type for "input": an object is expected, not a text "x")"},
      {R"(,"input":[1,2])", "ecInputParsingFailed", R"(Wrong type for "input": an object is expected, not an array [1,2])"},
      {R"(,"input":null)", "ecInputParsingFailed", R"(Wrong type for "input": an object is expected, not null)"},
      {R"(,"input":5)", "ecInputParsingFailed", R"(Wrong type for "input": an object is expected, not a number 5)"},
      {R"(,"config":{},"input":true)", "ecInputParsingFailed",
       R"(Wrong type for "input": an object is expected, not a Boolean true)"},
      {R"(,"config":"x","input":)" + input, "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not a text "x")"},
      {R"(,"config":[],"input":)" + input, "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not an array [])"},
      {R"(,"config":5,"input":)" + input, "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not a number 5)"},
      // A bad "config" is refused before the input is looked at.
      {R"(,"config":false)", "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not a Boolean false)"},
      // So is a member of it that must be an object, null too.
      {R"(,"config":{"version":2,"profiles":[{"name":"p","limits":5}]},"input":)" + input, "ecConfigParsingFailed",
       R"(Wrong type for "limits": an object is expected, not a number 5 in profile "p" at "profiles" element 0 in the job's "config")"},
      {R"(,"config":{"version":2,"internals":null},"input":)" + input, "ecConfigParsingFailed",
       R"(Wrong type for "internals": an object is expected, not null in the job's "config")"},
      {R"(,"config":null,"input":)" + input, "", ""},
  };
  int job = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Members.substr(0, 40));
    ASSERT_TRUE(client.SendText("{\"id\":" + std::to_string(100 + job) + ",\"cmd\":\"cmdAddJob\"" + c.Members + "}"));
    ASSERT_TRUE(SkipTo(client, "{\"id\":" + std::to_string(100 + job) + ",\"jobId\":" + std::to_string(job) +
                                   ",\"success\":true}"));
    std::string state;
    do {
      ASSERT_TRUE(SkipTo(client, "{\"event\":\"JobState\",\"jobId\":" + std::to_string(job) + ",", &state));
    } while (Field(state, "state") != "sDone" && Field(state, "state") != "sError");
    if (c.Code.empty()) {
      EXPECT_EQ(Field(state, "state"), "sDone") << state;
    } else {
      EXPECT_EQ(Field(state, "state"), "sError") << state;
      EXPECT_EQ(Field(state, "errorCode"), c.Code) << state;
      EXPECT_EQ(Field(state, "errorDescription"), c.Description) << state;
    }
    ++job;
  }
}

// The server stops (SIGTERM, as systemctl stop sends it) while a job searches, one job
// waits behind it, and a client that stopped reading holds the stop open (the stop lets
// it have its last events for up to 5 s). The running job ends with an error that says
// it has no plan, the waiting one with an error that says it never started; no results
// go out and the store keeps no plan; each client hears it before its connection ends
// with a close frame of 1001. A client that comes while the stop is held is refused:
// the server takes no job that it would never run.
TEST_F(ServerClient, TheStopEndsEveryJobTellsEveryClientAndTakesNoNewJob) {
  Start();
  TWsTestClient client, stalled;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  // A small receive buffer that is never read.
  ASSERT_TRUE(Connect(stalled, false, false, 4096));
  const std::string input = ReadText(kClientExamples + "/input.json");
  // A plan for the stalled client to ask for again and again: far more bytes than its
  // socket buffers hold, so that its connection is still writing when the stop comes.
  ASSERT_TRUE(client.SendText(AddJob(1, input)));
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sDone"})"));
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(stalled.SendText(R"({"id":)" + std::to_string(i) + R"(,"cmd":"cmdGetJobInfo","jobId":1})"));
  ASSERT_TRUE(client.SendText(AddJob(2, input, kSlowConfig)));
  ASSERT_TRUE(client.SendText(AddJob(3, input, kSlowConfig)));
  // Stopped once the search is under way: its first progress report (a second in).
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":2,"state":"sPending"})"));
  bool searching = false;
  while (!searching) {
    const auto frame = client.ReadFrame(60000);
    ASSERT_TRUE(frame) << theServer->ErrSoFar();
    searching = frame->Payload.rfind(R"({"event":"JobProgress","jobId":2,)", 0) == 0;
  }
  theServer->Signal(SIGTERM);
  std::vector<std::string> messages;
  std::optional<qa_test::TFrame> close;
  for (auto frame = client.ReadFrame(60000); frame; frame = client.ReadFrame(60000)) {
    if (frame->Opcode == 8) {
      close = frame;
      break;
    }
    if (frame->Opcode == 1) messages.push_back(frame->Payload);
  }
  // The stalled client still holds the stop: a new client is refused, not served.
  TWsTestClient late;
  if (late.Connect(thePort)) {
    ASSERT_TRUE(late.Send(late.HandshakeRequest()));
    EXPECT_EQ(late.ReceiveHttpHead().rfind("HTTP/1.1 503 ", 0), 0u) << "a client served during the stop";
  }
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;

  std::string end2, end3;
  for (const std::string& m : messages) {
    EXPECT_EQ(m.rfind(R"({"event":"JobResults")", 0), std::string::npos) << m.substr(0, 200);
    if (m.rfind(R"({"event":"JobState","jobId":2,"state":"s)", 0) == 0 && m.find("sPending") == std::string::npos)
      end2 = m;
    if (m.rfind(R"({"event":"JobState","jobId":3,)", 0) == 0) end3 = m;
  }
  ASSERT_FALSE(end2.empty()) << "no end of job 2 before the connection closed";
  EXPECT_EQ(Field(end2, "state"), "sError") << end2;
  EXPECT_EQ(Field(end2, "errorCode"), "ecUnexpectedException") << end2;
  EXPECT_EQ(Field(end2, "errorDescription"), "The server stopped before the job ended: the job has no plan.");
  ASSERT_FALSE(end3.empty()) << "no end of the waiting job 3 before the connection closed";
  EXPECT_EQ(Field(end3, "state"), "sError") << end3;
  EXPECT_EQ(Field(end3, "errorCode"), "ecUnexpectedException") << end3;
  EXPECT_EQ(Field(end3, "errorDescription"), "The server stopped before the job started: the job has no plan.");
  ASSERT_TRUE(close) << "the connection ended without a close frame";
  ASSERT_GE(close->Payload.size(), 2u);
  EXPECT_EQ((uint8_t(close->Payload[0]) << 8) | uint8_t(close->Payload[1]), 1001);
  for (const char* job : {"2", "3"}) {
    EXPECT_TRUE(fs::exists(Store() / job / "input.json")) << job;
    EXPECT_FALSE(fs::exists(Store() / job / "output.json")) << job;
  }
}

TEST_F(ServerClient, StoreFilesAreAsciiAndTheWireCarriesUtf8) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  const std::string text = "T\xC3\xBCr \xF0\x9F\x98\x80";  // "Tür" and a grinning face
  const std::string config =
      R"({"version":2,"profiles":[{"name":")" + text + R"(","active":true,"algorithms":{"fast":true}}]})";
  std::string input = ReadText(kClientData + "/grouping.json");
  input.replace(input.find("\"Board\""), 7, "\"" + text + "\"");
  ASSERT_TRUE(client.SendText(AddJob(1, input, config)));
  // Its profile has no time limit: its end carries that warning, with the name as it is.
  std::string done;
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sDone","warnings":[)", &done));
  EXPECT_NE(done.find("Profile \\\"" + text + "\\\" has no time limit"), std::string::npos) << done;
  // A second job whose input names the text in an error: raw UTF-8 on the wire.
  ASSERT_TRUE(client.SendText(AddJob(2, PieceLength("\"" + text + "\""))));
  std::string state;
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":2,"state":"sError")", &state));
  EXPECT_NE(state.find(text), std::string::npos) << state;

  const fs::path job = Store() / "1";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(job)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "info.json", "input.json", "output.json"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string file = ReadText(job / name);
    ASSERT_FALSE(file.empty());
    for (unsigned char ch : file) ASSERT_LT(ch, 0x80);
    qv::ParseJson(file);  // parses
  }
  EXPECT_NE(ReadText(job / "input.json").find(R"("T\u00FCr \uD83D\uDE00")"), std::string::npos);
  EXPECT_NE(ReadText(job / "config.json").find(R"("T\u00FCr \uD83D\uDE00")"), std::string::npos);
  const std::string info = ReadText(job / "info.json");
  EXPECT_EQ(Field(info, "peerIP"), "127.0.0.1");
  EXPECT_EQ(Field(info, "date").size(), 19u) << info;  // yyyy-mm-dd hh:nn:ss
  // No config member: no config.json.
  EXPECT_TRUE(fs::exists(Store() / "2" / "input.json"));
  EXPECT_FALSE(fs::exists(Store() / "2" / "config.json"));
}

TEST_F(ServerClient, AClientThatStopsReadingDelaysNobody) {
  Start();
  TWsTestClient stalled, client;
  // A small receive buffer that is never read.
  ASSERT_TRUE(Connect(stalled, false, false, 4096)) << theServer->ErrSoFar();
  ASSERT_TRUE(Connect(client));
  // Small jobs, then two with large plans: far more bytes than the stalled client's
  // socket buffers hold.
  const std::string small = ReadText(kClientData + "/grouping.json"), large = ReadText(kClientExamples + "/input.json");
  const int jobs = 12;
  for (int i = 1; i <= jobs; ++i) ASSERT_TRUE(client.SendText(AddJob(i, i > jobs - 2 ? large : small)));
  size_t bytes = 0;
  int results = 0;
  for (;;) {
    const std::string m = Next(client);
    ASSERT_FALSE(m.empty()) << "after the results of " << results << " jobs";
    bytes += m.size();
    if (m.rfind("{\"event\":\"JobResults\",", 0) == 0) ++results;
    if (m.rfind("{\"event\":\"JobState\",\"jobId\":" + std::to_string(jobs) + ",\"state\":\"s", 0) == 0 &&
        m.find("sPending") == std::string::npos)
      break;
  }
  EXPECT_EQ(results, jobs);
  EXPECT_GT(bytes, 64u * 1024);
  // A client that connects now is served at once.
  TWsTestClient late;
  ASSERT_TRUE(Connect(late));
  ASSERT_TRUE(late.SendText(R"({"id":1,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(Next(late), R"({"id":1,"status":"idle","queueSize":0,"success":true})");
}

TEST_F(ServerClient, RestartOverAnExistingStoreContinuesTheJobIds) {
  Start();
  {
    TWsTestClient client;
    ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
    ASSERT_TRUE(client.SendText(AddJob(1, ReadText(kClientData + "/grouping.json"))));
    ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sDone"})"));
  }
  Stop();
  // A folder left by an older run, with a higher id.
  fs::create_directories(Store() / "7");
  WriteText(Store() / "7" / "input.json", "{\"old\":true}");
  const std::string before = ReadText(Store() / "1" / "output.json");
  ASSERT_FALSE(before.empty());

  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  ASSERT_TRUE(client.SendText(AddJob(1, ReadText(kClientData + "/stack.json"))));
  EXPECT_EQ(Next(client), R"({"id":1,"jobId":8,"success":true})");
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":8,"state":"sDone"})"));
  EXPECT_TRUE(fs::exists(Store() / "8" / "output.json"));
  EXPECT_EQ(ReadText(Store() / "1" / "output.json"), before);
  EXPECT_EQ(ReadText(Store() / "7" / "input.json"), "{\"old\":true}");
}

TEST_F(ServerClient, TlsServesJobsAndRefusesPlainClients) {
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  ASSERT_TRUE(qa_test::MakeCertificate("engine", cert, key));
  Start({"-cert", cert, "-key", key});
  TWsTestClient client;
  ASSERT_TRUE(Connect(client, false, true)) << theServer->ErrSoFar();
  EXPECT_EQ(client.PeerCommonName(), "engine");
  ASSERT_TRUE(client.SendText(AddJob(1, ReadText(kClientData + "/grouping.json"))));
  EXPECT_EQ(Next(client), R"({"id":1,"jobId":1,"success":true})");
  EXPECT_TRUE(SkipTo(client, R"({"event":"JobResults","jobId":1,)"));

  // A plain handshake on the TLS port gets no upgrade.
  TWsTestClient plain;
  ASSERT_TRUE(plain.Connect(thePort));
  ASSERT_TRUE(plain.Send(plain.HandshakeRequest()));
  EXPECT_EQ(plain.ReceiveHttpHead().find("101"), std::string::npos);
  EXPECT_TRUE(plain.ClosedByPeer());
}

// A standard client library (the Debian python3-websockets package, under the system
// interpreter) runs a job against the program, plain and over TLS with the server
// certificate checked for the loopback address.
TEST_F(ServerClient, AStandardClientLibraryRunsAJob) {
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-websockets missing";
  const std::string cert = (theFolder / "cert.pem").string(), key = (theFolder / "key.pem").string();
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                           " -subj /CN=engine -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" +
                           cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string script = kClientData + "/../real_client.py";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    if (tls) Start({"-cert", cert, "-key", key});
    else Start();
    TWsTestClient probe;
    ASSERT_TRUE(Connect(probe, true)) << theServer->ErrSoFar();
    const fs::path out = theFolder / "client.txt";
    const std::string command = "/usr/bin/python3 '" + script + "' " + std::to_string(thePort) + " '" + kClientData +
                                "/grouping.json'" + (tls ? " --ca '" + cert + "'" : std::string()) + " >'" +
                                out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadText(out);
    Stop();
  }
}

// A standard client library at the server's stop: it hears how its running job and
// the one waiting behind it ended, and a close of 1001 (going away) with the reason,
// not a connection that broke (1006).
TEST_F(ServerClient, AStandardClientLibraryHearsTheStop) {
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-websockets missing";
  Start();
  TWsTestClient probe;
  ASSERT_TRUE(Connect(probe, true)) << theServer->ErrSoFar();
  probe.Close();
  const fs::path config = theFolder / "slow.json", out = theFolder / "client.txt";
  WriteText(config, kSlowConfig);
  const std::string command = "/usr/bin/python3 '" + kClientData + "/../stop_client.py' " + std::to_string(thePort) +
                              " " + std::to_string(theServer->Pid()) + " '" + kClientExamples + "/input.json' '" +
                              config.string() + "' >'" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(out);
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadText(out),
            "job 1 sError ecUnexpectedException The server stopped before the job ended: the job has no plan.\n"
            "job 2 sError ecUnexpectedException The server stopped before the job started: the job has no plan.\n"
            "closed 1001 The server is stopping\n");
}

// The protocol page's exchange, as it stands there, run with Debian's interpreter and
// websockets package against the program: it adds a job, watches it, fetches its plan
// and removes it, and prints what the page says it prints.
TEST_F(ServerClient, TheProtocolPagesExchangeRunsAsWritten) {
  if (std::system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-websockets missing";
  const std::string readme = ReadText(QFA_DOCS "/protocol.md");
  const size_t begin = readme.find("```python\n");
  ASSERT_NE(begin, std::string::npos) << "the protocol page shows no exchange";
  const size_t end = readme.find("\n```\n", begin);
  ASSERT_NE(end, std::string::npos);
  WriteText(theFolder / "exchange.py", readme.substr(begin + 10, end + 1 - (begin + 10)));
  // What it prints, as the page shows it after the script.
  const size_t shown = readme.find("It prints, for instance:\n\n", end);
  ASSERT_NE(shown, std::string::npos);
  std::vector<std::string> expected;
  for (size_t at = shown + 26; readme.compare(at, 4, "    ") == 0;) {
    const size_t eol = readme.find('\n', at);
    expected.push_back(readme.substr(at + 4, eol - at - 4));
    at = eol + 1;
  }
  ASSERT_FALSE(expected.empty());

  Start();
  TWsTestClient probe;
  ASSERT_TRUE(Connect(probe, true)) << theServer->ErrSoFar();
  const fs::path out = theFolder / "exchange.txt";
  const std::string command = "cd '" + theFolder.Path().string() + "' && /usr/bin/python3 exchange.py " +
                              std::to_string(thePort) + " >'" + out.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(out);
  // Progress lines come only when the run lasts long enough.
  std::vector<std::string> printed;
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("progress ", 0) != 0) printed.push_back(line);
  EXPECT_EQ(printed, expected) << ReadText(out);

  // The job is gone.
  TWsTestClient client;
  ASSERT_TRUE(Connect(client));
  ASSERT_TRUE(client.SendText(R"({"id":7,"cmd":"cmdListJobs"})"));
  EXPECT_EQ(Next(client), R"({"id":7,"jobs":[],"success":true})");
}

// A piece the plan leaves is named to the client that added the job, with why, in the
// warnings of its results and of its end, as the console names it.
TEST_F(ServerClient, APieceLeftIsNamedInTheJobsWarnings) {
  Start();
  TWsTestClient client;
  ASSERT_TRUE(Connect(client)) << theServer->ErrSoFar();
  std::string input = ReadText(kClientData + "/grouping.json");
  const size_t pieces = input.find("\"pieces\"");
  ASSERT_NE(pieces, std::string::npos);
  const size_t open = input.find('[', pieces);
  input.insert(open + 1, R"({"id": 999, "materialId": 1, "length": 30000, "width": 100, "quantity": 1},)");
  ASSERT_TRUE(client.SendText(AddJob(1, input)));
  std::string results, done;
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobResults","jobId":1,)", &results));
  ASSERT_TRUE(SkipTo(client, R"({"event":"JobState","jobId":1,"state":"sDone",)", &done));
  for (const std::string* message : {&results, &done}) {
    const qv::TJsonValuePtr m = qv::ParseJson(*message);
    const qv::TJsonValue* warnings = m->Find("warnings");
    ASSERT_TRUE(warnings && warnings->IsArray()) << message->substr(0, 300);
    bool named = false;
    for (const qv::TJsonValuePtr& line : warnings->Items())
      named = named || line->Text().rfind("Piece left, too large for every stock item of its material: piece 999 ", 0) == 0;
    EXPECT_TRUE(named) << qv::PrintJson(*warnings);
  }
}

}  // namespace
