// The built program in server mode against hostile and careless clients over
// loopback: messages built to take memory, log lines built to flush the log, idle
// and dribbling connections, a sandboxed page's "null" origin, and frames that break
// RFC 6455. Other loopback addresses (127.0.0.2 ...) stand for other hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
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

const std::string kAbuseData = QFA_TEST_DATA;

// The sanitizer's shadow memory and quarantine multiply what a program holds: the
// memory bounds are checked in the release build only. There, the messages built to
// take memory and the budgets they meet are an eighth of their size: the same bounds
// are met, in a part of the time the sanitizer takes to parse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAbuseMemoryMeasured = false;
constexpr size_t kAbuseScale = 8;
#else
constexpr bool kAbuseMemoryMeasured = true;
constexpr size_t kAbuseScale = 1;
#endif

// A message budget of aMiB (the default is 768), scaled as the messages are.
std::vector<std::string> AbuseBudget(size_t aMiB) { return {"-message-memory", std::to_string(aMiB / kAbuseScale)}; }

// How long a client waits for the server to refuse a message built to take memory: the
// sanitizer build parses it slowly, all the more on a loaded machine.
constexpr int kRefusalWaitMs = 5 * qa_test::kPatienceMs;

// The peak resident memory of a process in MiB (VmHWM), 0 when unknown.
size_t PeakMemoryMiB(pid_t aPid) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) / 1024;
  return 0;
}

// The lines of aText that hold aPart.
size_t LinesWith(const std::string& aText, std::string_view aPart) {
  size_t count = 0;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) count += line.find(aPart) != std::string::npos;
  return count;
}

std::string AbuseAddJob(int aId, const std::string& aInput) {
  return "{\"id\":" + std::to_string(aId) + ",\"cmd\":\"cmdAddJob\",\"input\":" + aInput + "}";
}

// A close frame's status, or -1 for a close frame without one.
int CloseStatus(const qa_test::TFrame& aFrame) {
  if (aFrame.Payload.size() < 2) return -1;
  return (uint8_t(aFrame.Payload[0]) << 8) | uint8_t(aFrame.Payload[1]);
}

// The next frame that is no event; nullopt when none comes.
std::optional<qa_test::TFrame> NextNonEvent(TWsTestClient& aClient, int aTimeoutMs = qa_test::kPatienceMs) {
  for (;;) {
    auto frame = aClient.ReadFrame(aTimeoutMs);
    if (!frame || frame->Opcode != 1 || frame->Payload.rfind("{\"event\":", 0) != 0) return frame;
  }
}

class ServerAbuse : public ::testing::Test {
 protected:
  void TearDown() override {
    if (theServer) {
      theServer->Signal(SIGTERM);
      const TResult r = theServer->Wait();
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
  }

  void Start(std::vector<std::string> aExtra = {}) {
    if (theServer) {
      theServer->Signal(SIGTERM);
      theServer->Wait();
    }
    thePort = FreePort();
    theServer = std::make_unique<TProgram>(theFolder.Path(), "-a" + std::to_string(::getpid()));
    std::vector<std::string> args{"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(thePort),
                                  "-c", kAbuseData + "/quick.json"};
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    theServer->Start(args);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qa_test::kPatienceMs);
    for (;;) {
      TWsTestClient probe;
      if (probe.Connect(thePort)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), end) << theServer->ErrSoFar();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string Log() const { return ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt"); }

  // Waits until the log holds aText.
  bool LogShows(const std::string& aText) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qa_test::kPatienceMs);
    while (Log().find(aText) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The reply to a request (events skipped); "" when none comes.
  static std::string Ask(TWsTestClient& aClient, const std::string& aRequest) {
    if (!aClient.SendText(aRequest)) return {};
    auto frame = NextNonEvent(aClient);
    return frame && frame->Opcode == 1 ? frame->Payload : std::string();
  }

  // A client that sends aMessage as one text frame and then sees its connection
  // closed with 1009; false (with the reason) otherwise.
  static ::testing::AssertionResult ClosedWith1009(TWsTestClient& aClient) {
    for (;;) {
      auto frame = aClient.ReadFrame(kRefusalWaitMs);
      if (!frame) return ::testing::AssertionFailure() << "no close frame";
      if (frame->Opcode != 8) continue;
      if (CloseStatus(*frame) != 1009) return ::testing::AssertionFailure() << "status " << CloseStatus(*frame);
      if (!aClient.ClosedByPeer()) return ::testing::AssertionFailure() << "still open";
      return ::testing::AssertionSuccess();
    }
  }

  TTempFolder theFolder;
  uint16_t thePort = 0;
  std::unique_ptr<TProgram> theServer;
};

// {"id":61,"cmd":"cmdGetStatus","pad":[0,0,...]} of about 54 MB (scaled): each 0
// would take about 120 bytes in the document.
std::string SmallNumbersMessage() {
  const std::string head = R"({"id":61,"cmd":"cmdGetStatus","pad":[0)";
  const size_t zeros = (27u << 20) / kAbuseScale;  // ",0" each
  std::string message(head.size() + 2 * zeros + 2, '0');
  message.replace(0, head.size(), head);
  for (size_t i = 0; i < zeros; ++i) message[head.size() + 2 * i] = ',';
  message.replace(message.size() - 2, 2, "]}");
  return message;
}

TEST_F(ServerAbuse, AMessageOfSmallNumbersIsRefusedWith1009InBoundedMemory) {
  Start(AbuseBudget(256));
  const std::string message = SmallNumbersMessage();
  {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort));
    ASSERT_TRUE(client.SendText(message));
    EXPECT_TRUE(ClosedWith1009(client));
  }
  // Stopped as its start was read: its document outgrew ten times the text read.
  EXPECT_TRUE(LogShows("would take more than 10 times its size: connection closed with 1009")) << Log();
  // The message itself and a part of its document, not 2.8 GB.
  if (kAbuseMemoryMeasured) {
    EXPECT_LT(PeakMemoryMiB(theServer->Pid()), 400u);
  }
  // Still serving, a real job included.
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  const std::string reply = Ask(client, AbuseAddJob(1, ReadText(kAbuseData + "/grouping.json")));
  EXPECT_EQ(reply, R"({"id":1,"jobId":1,"success":true})");
}

// The resident memory of a process in MiB (VmRSS), 0 when unknown.
size_t ResidentMemoryMiB(pid_t aPid) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) / 1024;
  return 0;
}

// Large messages read on many connections, each on a thread of its own, leave their
// freed memory in many heaps: it goes back to the system, and the server's resident
// memory comes down again while every connection stays open.
TEST_F(ServerAbuse, ResidentMemoryComesBackAfterLargeMessagesOnManyConnections) {
  if (!kAbuseMemoryMeasured) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in its quarantine";
  Start();
  std::string pad;
  for (int i = 0; pad.size() < (size_t{4} << 20); ++i)
    pad += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
           R"(,"description":"Side panel of the tall cupboard, left","material":"Oak veneer 19 mm"})";
  std::vector<std::unique_ptr<TWsTestClient>> clients;
  std::vector<std::thread> senders;
  for (int i = 0; i < 24; ++i) {
    clients.push_back(std::make_unique<TWsTestClient>());
    ASSERT_TRUE(clients.back()->Open(thePort));
  }
  // Four at a time, so that their documents are built on different threads at once.
  for (size_t i = 0; i < clients.size(); i += 4) {
    for (size_t k = i; k < i + 4; ++k)
      senders.emplace_back([&, k] {
        const std::string reply =
            Ask(*clients[k], R"({"id":)" + std::to_string(k) + R"(,"cmd":"cmdGetStatus","pad":[)" + pad + "]}");
        EXPECT_NE(reply.find(R"("success":true)"), std::string::npos) << reply.substr(0, 200);
      });
    for (auto& t : senders) t.join();
    senders.clear();
  }
  const size_t peak = PeakMemoryMiB(theServer->Pid());
  size_t resident = ResidentMemoryMiB(theServer->Pid());
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qa_test::kPatienceMs);
       resident > 100 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    resident = ResidentMemoryMiB(theServer->Pid());
  }
  EXPECT_LE(resident, 100u) << "peak " << peak << " MiB";
  EXPECT_GT(peak, 150u) << "the documents were built";
}

// Four such messages at once share one budget: all four are refused, and the memory
// stays within the budget given (64 MiB, scaled) and what the program needs anyway.
TEST_F(ServerAbuse, MessagesReadAtOnceShareOneMemoryBudget) {
  Start(AbuseBudget(64));
  const std::string message = SmallNumbersMessage();
  std::vector<std::unique_ptr<TWsTestClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<TWsTestClient>());
    ASSERT_TRUE(clients.back()->Open(thePort));
  }
  std::vector<std::thread> senders;
  for (auto& c : clients) senders.emplace_back([&c, &message] { c->SendText(message); });
  for (auto& t : senders) t.join();
  for (auto& c : clients) EXPECT_TRUE(ClosedWith1009(*c));
  if (kAbuseMemoryMeasured) {
    EXPECT_LT(PeakMemoryMiB(theServer->Pid()), 200u);
  }
  // A job of the usual size fits the small budget.
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  EXPECT_EQ(Ask(client, AbuseAddJob(1, ReadText(QFA_EXAMPLES "/input.json"))), R"({"id":1,"jobId":1,"success":true})");
}

// The text of a job of aPieces pieces with all its profiles off (it ends at once with
// ecNoActiveProfilesFound): compact JSON, "rich" pieces with a description and more of
// about 125 bytes each, or plain ones of about 65.
std::string PiecesJob(int aId, size_t aPieces, bool aRich, const std::string& aCommand = "cmdAddJob") {
  std::string text = "{\"id\":" + std::to_string(aId) + ",\"cmd\":\"" + aCommand +
                     R"(","config":{"version":2,"profiles":[{"name":"Off","active":false}]},)"
                     R"("input":{"defaultUnits":{"length":"mm"},"devices":[{"id":1,"title":"Panel saw","materialKind":"2d"}],)"
                     R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":0,"deviceId":1}],)"
                     R"("stock":[{"id":10,"materialId":1,"length":2800,"width":2070,"quantity":100000}],"pieces":[)";
  for (size_t i = 1; i <= aPieces; ++i) {
    if (i > 1) text += ',';
    text += "{\"id\":" + std::to_string(i) + ",\"materialId\":1,";
    if (aRich) text += "\"description\":\"Side panel " + std::to_string(100000 + i) + "\",";
    text += "\"length\":" + std::to_string(200 + i % 500) + ",\"width\":" + std::to_string(100 + i % 300) +
            ",\"quantity\":1";
    text += aRich ? ",\"identifier\":\"P-" + std::to_string(i) + "\",\"structure\":\"none\"}" : "}";
  }
  return text + "]}}";
}

// A document counts in the budget of the messages being read: a job whose text and
// document pass a small budget is refused with 1009, a smaller one fits.
TEST_F(ServerAbuse, ADocumentCountsInTheBudgetOfMessages) {
  Start(AbuseBudget(64));
  {
    // About 10 MB of text (scaled), its document about 8 times that.
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort));
    ASSERT_TRUE(client.SendText(PiecesJob(1, 150000 / kAbuseScale, false)));
    EXPECT_TRUE(ClosedWith1009(client));
  }
  EXPECT_TRUE(LogShows("that the messages being read at once may take: connection closed with 1009")) << Log();
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  EXPECT_EQ(Ask(client, PiecesJob(2, 20000 / kAbuseScale, false)), R"({"id":2,"jobId":1,"success":true})");
}

// With the default settings, a server with nothing else to read accepts every message
// up to the stated 64 MiB: a job of 200,000 pieces, a request of plain pieces (the
// densest JSON a job is written in) that fills the limit, and one whose single string
// fills it. The sanitizer build sends an eighth of each.
TEST_F(ServerAbuse, MessagesUpToTheStatedLimitAreAcceptedOnAnIdleServer) {
  Start();
  const size_t scale = kAbuseMemoryMeasured ? 1 : 8;
  const size_t limit = (64u << 20) / scale - 64;
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));

  const std::string job = PiecesJob(1, 200000 / scale, true);
  ASSERT_TRUE(client.SendText(job));
  EXPECT_EQ(NextNonEvent(client, 120000)->Payload, R"({"id":1,"jobId":1,"success":true})");
  bool ended = false;
  for (int i = 0; i < 10 && !ended; ++i) {
    auto frame = client.ReadFrame(120000);
    ASSERT_TRUE(frame);
    ended = frame->Payload.rfind(R"({"event":"JobState","jobId":1,"state":"sError","errorCode":"ecNoActiveProfilesFound")", 0) == 0;
  }
  EXPECT_TRUE(ended);

  // Plain pieces, as many as fit the limit, padded with blanks to exactly its size.
  size_t pieces = limit / 66;
  std::string dense = PiecesJob(2, pieces, false, "cmdGetStatus");
  while (dense.size() > limit) dense = PiecesJob(2, pieces -= pieces / 50, false, "cmdGetStatus");
  dense.insert(dense.size() - 1, limit - dense.size(), ' ');
  ASSERT_TRUE(client.SendText(dense));
  std::string().swap(dense);
  auto reply = NextNonEvent(client, 120000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Payload.rfind(R"({"id":2,"status":"idle","queueSize":0,"success":true})", 0), 0u) << reply->Payload;

  std::string text = R"({"id":3,"cmd":"cmdGetStatus","note":")";
  text += std::string(limit - text.size() - 2, 'n') + "\"}";
  ASSERT_TRUE(client.SendText(text));
  std::string().swap(text);
  reply = NextNonEvent(client, 120000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Payload, R"({"id":3,"status":"idle","queueSize":0,"success":true})");
  if (kAbuseMemoryMeasured) {
    // Within the default memory of the messages (768 MiB) and what the program holds anyway.
    EXPECT_LT(PeakMemoryMiB(theServer->Pid()), 900u);
  }
}

// What a client sends reaches the log cut, escaped and as valid UTF-8: a text that
// never ends neither becomes a line of megabytes nor pushes the earlier lines out
// at the roll-over.
TEST_F(ServerAbuse, LogLinesCarryOutsideTextCutAndEscaped) {
  Start();
  // Each of them closes its connection: the text is no JSON.
  auto sendAndSeeClosed = [&](const std::string& aFrame) {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort));
    ASSERT_TRUE(client.Send(aFrame));
    auto frame = NextNonEvent(client);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Opcode, 8);
    EXPECT_EQ(CloseStatus(*frame), 1007);
  };
  sendAndSeeClosed(TWsTestClient::Frame(1, "not json at all"));
  ASSERT_TRUE(LogShows("sent a message that is no JSON (Invalid JSON"));
  // A string that never ends, and bytes that are no UTF-8 (in a binary frame, which
  // the transport does not check), both in parse errors.
  sendAndSeeClosed(TWsTestClient::Frame(1, R"({"id":1,"cmd":")" + std::string(5u << 20, 'a')));
  sendAndSeeClosed(TWsTestClient::Frame(2, "{\"id\":1,\"cmd\":\"\xC3\x28\xFF\xFE\"}"));
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  EXPECT_EQ(Ask(client, R"({"id":2,"cmd":"cmdGetStatus"})"), R"({"id":2,"status":"idle","queueSize":0,"success":true})");
  // One of 50 MB: no JSON either, its line as short.
  sendAndSeeClosed(TWsTestClient::Frame(1, R"({"id":1,"cmd":")" + std::string(50u << 20, 'b')));

  const std::string log = Log();
  EXPECT_FALSE(fs::exists(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.old.txt"));
  EXPECT_LT(log.size(), 64u * 1024) << log.substr(0, 2000);
  EXPECT_NE(log.find("sent a message that is no JSON (Invalid JSON"), std::string::npos) << log;
  EXPECT_TRUE(vm::TVmCodePage::IsValidUtf8(log));
  EXPECT_NE(log.find("\\xC3"), std::string::npos) << log;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LT(line.size(), 9000u) << line.substr(0, 200);
}

// A client cannot push the log's history out with requests that fail: the warnings
// about the clients of one address are limited (a count of those left out follows),
// a connection whose requests keep failing is closed with 1008, and many connections
// of one address that each send something that is no JSON share the same limit. A
// line written before the flood is still in the log afterwards.
TEST_F(ServerAbuse, AFloodOfFailingRequestsKeepsTheLogsHistory) {
  Start();
  // Another host, quiet after its one request: its connection's idle passes write
  // the counts of the lines left out.
  TWsTestClient watcher;
  ASSERT_TRUE(watcher.Open(thePort, false, 0, "127.0.0.2"));
  const std::string marker = "marker" + std::to_string(::getpid());
  EXPECT_EQ(Ask(watcher, R"({"id":1,"cmd":")" + marker + R"("})"),
            R"({"id":1,"success":false,"errCode":"ecMissingParameter","errDescription":"Unknown \"cmd\": one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected"})");
  ASSERT_TRUE(LogShows(marker));

  // One connection, 60,000 requests with an unknown command of 120 characters: each
  // would write a warning of about 170 bytes, 10 MB in all.
  const auto floodStart = std::chrono::steady_clock::now();
  {
    TWsTestClient flood;
    ASSERT_TRUE(flood.Open(thePort));
    std::string frames;
    for (int i = 0; i < 60000; ++i)
      frames += TWsTestClient::Frame(1, R"({"id":)" + std::to_string(i) + R"(,"cmd":")" + std::string(120, 'x') + "\"}");
    flood.Send(frames);  // the server closes before it has read them all
    int replies = 0;
    std::optional<qa_test::TFrame> close;
    while (auto frame = flood.ReadFrame(60000)) {
      if (frame->Opcode == 8) {
        close = frame;
        break;
      }
      ++replies;
    }
    ASSERT_TRUE(close) << replies << " replies and no close";
    EXPECT_EQ(CloseStatus(*close), 1008);
    EXPECT_EQ(replies, 100);
  }
  const auto floodSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - floodStart);
  // 300 connections of one address, each with a text that is no JSON.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.3"));
    ASSERT_TRUE(client.SendText(std::string(200, '#')));
    auto frame = NextNonEvent(client);
    ASSERT_TRUE(frame);
    EXPECT_EQ(CloseStatus(*frame), 1007);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(LogShows(" more like this from 127.0.0.1 were left out")) << Log().substr(0, 4000);
  EXPECT_TRUE(LogShows(" more like this from 127.0.0.3 were left out")) << Log().substr(0, 4000);

  const fs::path folder = theFolder / "Vermio" / "QuorvelForAutomation";
  EXPECT_FALSE(fs::exists(folder / "Log.old.txt"));
  const std::string log = Log() + ReadText(folder / "Log.old.txt");
  EXPECT_NE(log.find(marker), std::string::npos);
  // A burst of lines per address, then one a second (and the counts).
  const size_t lines127001 = LinesWith(log, "(127.0.0.1)"), lines127003 = LinesWith(log, "(127.0.0.3)");
  EXPECT_LE(lines127001, 20u + 2 * static_cast<size_t>(floodSeconds.count())) << log.substr(0, 4000);
  EXPECT_LE(lines127003, 20u + 2 * static_cast<size_t>(seconds.count())) << log.substr(0, 4000);
}

// The warnings written while one job is read are summarised per kind: a configuration
// with 40,000 members that its layout does not read, and an input with 80,000 pieces of
// a material that is not loaded, name a few each and count the rest (each would write
// 10 MB and more one line each). A line written before them is still in the log.
TEST_F(ServerAbuse, OneJobsWarningsKeepTheLogsHistory) {
  Start();
  TWsTestClient watcher;
  ASSERT_TRUE(watcher.Open(thePort, false, 0, "127.0.0.2"));
  const std::string marker = "marker" + std::to_string(::getpid());
  EXPECT_EQ(Ask(watcher, R"({"id":1,"cmd":")" + marker + R"("})"),
            R"({"id":1,"success":false,"errCode":"ecMissingParameter","errDescription":"Unknown \"cmd\": one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected"})");
  ASSERT_TRUE(LogShows(marker));

  const std::string input = ReadText(kAbuseData + "/grouping.json");
  std::string config = "{";
  for (int i = 0; i < 40000; ++i) config += (i ? ",\"" : "\"") + std::string(200, 'u') + std::to_string(i) + "\":0";
  config += "}";
  std::string skipped = input;
  std::string pieces;
  for (int i = 0; i < 80000; ++i) pieces += R"({"materialId":2,"length":10,"width":10,"quantity":1},)";
  skipped.insert(skipped.find("\"pieces\": [") + 11, pieces);

  // Each job from an address of its own: the warnings of one address are limited too.
  int job = 0;
  for (const std::string& members : {R"("config":)" + config + R"(,"input":)" + input, R"("input":)" + skipped}) {
    ++job;
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort, false, 0, job == 1 ? "127.0.0.1" : "127.0.0.3"));
    ASSERT_TRUE(client.SendText(R"({"id":)" + std::to_string(job) + R"(,"cmd":"cmdAddJob",)" + members + "}"));
    const std::string state = R"({"event":"JobState","jobId":)" + std::to_string(job) + R"(,"state":"sDone")";
    for (;;) {
      auto frame = client.ReadFrame(qa_test::kPatienceMs);
      ASSERT_TRUE(frame) << "job " << job;
      ASSERT_EQ(frame->Payload.find(R"("state":"sError")"), std::string::npos) << frame->Payload.substr(0, 400);
      if (frame->Payload.rfind(state, 0) == 0) break;
    }
  }
  // The names differ only beyond the 100 characters a message quotes: one kind.
  EXPECT_TRUE(LogShows("... and 39995 more like this: Member \"" + std::string(100, 'u') + "\"... is not"))
      << Log().substr(0, 4000);
  EXPECT_TRUE(LogShows("... and 79995 more like this: Piece skipped")) << Log().substr(0, 4000);

  const fs::path folder = theFolder / "Vermio" / "QuorvelForAutomation";
  EXPECT_FALSE(fs::exists(folder / "Log.old.txt"));
  const std::string log = Log() + ReadText(folder / "Log.old.txt");
  EXPECT_NE(log.find(marker), std::string::npos);
  EXPECT_EQ(LinesWith(log, " is not read: "), 5u) << log.substr(0, 4000);
  EXPECT_EQ(LinesWith(log, "): Piece skipped: "), 5u) << log.substr(0, 4000);
}

// A job whose own warnings use most of the burst of its address: seven members that its
// configuration does not read (whose names differ only beyond the 100 characters a
// message quotes: one kind) and six pieces of a material that is not loaded write five
// lines of each kind, and its summary's count lines still get through. (The configuration
// gives its profile list, with a time limit: no note on the profiles takes a line.)
TEST_F(ServerAbuse, OneJobsSummaryGetsThroughAfterItsWarningsUsedTheBurstOfItsAddress) {
  Start();
  std::string pieces = R"([{"id":100,"materialId":1,"length":720,"width":560,"quantity":12})";
  for (int i = 0; i < 6; ++i)
    pieces += R"(,{"id":)" + std::to_string(500 + i) + R"(,"materialId":999,"length":100,"width":100,"quantity":1})";
  const std::string input =
      R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],)"
      R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1}],)"
      R"("stock":[{"id":10,"materialId":1,"length":2800,"width":2070,"quantity":10}],"pieces":)" +
      pieces + "]}";
  std::string config =
      R"({"version":2,"profiles":[{"name":"Quick","algorithms":{"grouping":true,"deduction":true,"fast":true},)"
      R"("limits":{"maxTime":{"enabled":true,"limit":"20s"}}}])";
  for (int i = 0; i < 7; ++i) config += ",\"" + std::string(200, 'u') + std::to_string(i) + "\":0";
  config += "}";
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.6"));
  EXPECT_EQ(Ask(client, R"({"id":1,"cmd":"cmdAddJob","config":)" + config + R"(,"input":)" + input + "}"),
            R"({"id":1,"jobId":1,"success":true})");
  for (;;) {
    auto frame = client.ReadFrame(qa_test::kPatienceMs);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Payload.find(R"("state":"sError")"), std::string::npos) << frame->Payload.substr(0, 400);
    if (frame->Payload.rfind(R"({"event":"JobState","jobId":1,"state":"sDone")", 0) == 0) break;
  }
  EXPECT_TRUE(LogShows("Job 1 (127.0.0.6): ... and 2 more like this: Member \"" + std::string(100, 'u') +
                       "\"... is not"))
      << Log().substr(0, 4000);
  EXPECT_TRUE(LogShows("Job 1 (127.0.0.6): ... and 1 more like this: Piece skipped")) << Log().substr(0, 4000);
  const std::string log = Log();
  EXPECT_EQ(LinesWith(log, "Job 1 (127.0.0.6): Member \""), 5u) << log.substr(0, 4000);
  EXPECT_EQ(LinesWith(log, "Job 1 (127.0.0.6): Piece skipped: "), 5u) << log.substr(0, 4000);
  EXPECT_EQ(log.find(" more like this from 127.0.0.6 were left out"), std::string::npos) << log.substr(0, 4000);
}

// The lines of a job's warnings, with each count line (a summary's "... and N more like
// this", the limits' "N more like this from ADDRESS were left out") for what it counts:
// lines of other jobs and addresses are passed over.
int WarningsAccountedFor(const std::vector<std::string>& aLines, const std::string& aJob, const std::string& aAddress) {
  int count = 0;
  const std::string leftOut = " more like this from " + aAddress + " were left out";
  // A line of Log.txt starts with its time and level.
  for (std::string line : aLines) {
    const size_t job = aJob.empty() ? 0 : line.find(aJob);
    const size_t from = line.find(leftOut);
    if (job != std::string::npos) {
      line = line.substr(job + aJob.size());
      count += line.rfind("... and ", 0) == 0 ? std::stoi(line.substr(8)) : 1;
    } else if (from != std::string::npos && from + leftOut.size() == line.size()) {
      size_t digits = from;
      while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
      count += std::stoi(line.substr(digits, from - digits));
    }
  }
  return count;
}

std::vector<std::string> SplitLines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 200 warnings of 20 kinds in one job (20 members its pieces do not read, on each of 10
// pieces) reach the client that added it, in its final JobState and in cmdGetJobInfo,
// as its summary lets them out: the first 5 of each kind and a count of the rest. A
// quiet server's standard error shows them through the limits of the address, and its
// lines and counts add up to every one of the 200.
TEST_F(ServerAbuse, AJobsWarningsReachItsClientAndTheQuietConsoleCountsEveryOne) {
  Start();
  std::string pieces;
  for (int p = 0; p < 10; ++p) {
    pieces += std::string(p ? "," : "") + R"({"id":)" + std::to_string(100 + p) +
              R"(,"materialId":1,"length":300,"width":200,"quantity":1)";
    for (int m = 0; m < 20; ++m) pieces += ",\"m" + std::to_string(m) + "\":0";
    pieces += "}";
  }
  const std::string input =
      R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],)"
      R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1}],)"
      R"("stock":[{"id":10,"materialId":1,"length":2800,"width":2070,"quantity":10}],"pieces":[)" +
      pieces + "]}";
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.8"));
  EXPECT_EQ(Ask(client, AbuseAddJob(1, input)), R"({"id":1,"jobId":1,"success":true})");
  std::string done;
  while (done.empty()) {
    auto frame = client.ReadFrame(qa_test::kPatienceMs);
    ASSERT_TRUE(frame);
    if (frame->Payload.rfind(R"({"event":"JobState","jobId":1,"state":"s)", 0) == 0 &&
        frame->Payload.find("sPending") == std::string::npos)
      done = frame->Payload;
  }
  auto warningsOf = [](const std::string& aMessage) {
    std::vector<std::string> lines;
    const qv::TJsonValuePtr message = qv::ParseJson(aMessage);
    if (const qv::TJsonValue* list = message->Find("warnings"))
      for (const qv::TJsonValuePtr& item : list->Items()) lines.push_back(item->Text());
    return lines;
  };
  const std::vector<std::string> warnings = warningsOf(done);
  EXPECT_EQ(done.rfind(R"({"event":"JobState","jobId":1,"state":"sDone","warnings":[)", 0), 0u) << done.substr(0, 400);
  EXPECT_EQ(warnings.size(), 20u * 5 + 20) << done.substr(0, 4000);
  EXPECT_EQ(WarningsAccountedFor(warnings, "", "127.0.0.8"), 200) << done.substr(0, 4000);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.front().rfind("Member \"m0\" is not read", 0), 0u) << warnings.front();
  EXPECT_EQ(warnings.back(), "... and 5 more like this: Member \"m19\" is not read");
  EXPECT_EQ(warningsOf(Ask(client, R"({"id":2,"cmd":"cmdGetJobInfo","jobId":1})")), warnings);

  // Standard error: the first of each kind, the counts of the summary and the count of
  // what the limits of the address left out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qa_test::kPatienceMs);
  while (WarningsAccountedFor(SplitLines(theServer->ErrSoFar()), "Job 1 (127.0.0.8): ", "127.0.0.8") < 200 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string err = theServer->ErrSoFar();
  EXPECT_EQ(WarningsAccountedFor(SplitLines(err), "Job 1 (127.0.0.8): ", "127.0.0.8"), 200) << err.substr(0, 6000);
  EXPECT_LE(LinesWith(err, "127.0.0.8"), 45u) << err.substr(0, 6000);
  EXPECT_EQ(WarningsAccountedFor(SplitLines(Log()), "Job 1 (127.0.0.8): ", "127.0.0.8"), 200);
}

// While ten other addresses flood the log with requests that fail, a client that stays
// within the limits of its own address has every line written: the ends of its jobs
// without a plan.
TEST_F(ServerAbuse, AClientWithinItsLimitsKeepsEveryLineWhileOtherAddressesFlood) {
  Start();
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> floods;
  // The floods end with the test, also when a check fails on the way.
  struct TJoin {
    std::atomic<bool>& Stop;
    std::vector<std::thread>& Threads;
    ~TJoin() {
      Stop = true;
      for (std::thread& t : Threads)
        if (t.joinable()) t.join();
    }
  } join{stop, floods};
  for (int a = 1; a <= 10; ++a)
    floods.emplace_back([&, a] {
      const std::string address = "127.0.1." + std::to_string(a);
      while (!stop) {
        TWsTestClient flood;
        if (!flood.Open(thePort, false, 0, address.c_str())) return;
        std::string frames;
        for (int i = 0; i < 99; ++i) frames += TWsTestClient::Frame(1, R"({"id":)" + std::to_string(i) + "}");
        flood.Send(frames);
        for (int i = 0; i < 99 && !stop; ++i)
          if (!flood.ReadFrame(qa_test::kPatienceMs)) break;
        ++rounds;
      }
    });
  // The floods are under way: other addresses' lines are being left out.
  ASSERT_TRUE(LogShows(" more like this from 127.0.1.")) << Log().substr(0, 4000);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.2.1"));
  const int jobs = 8;
  std::vector<int> ids;
  for (int i = 1; i <= jobs; ++i) {
    const std::string reply = Ask(client, AbuseAddJob(i, "5"));
    ASSERT_EQ(reply.rfind(R"({"id":)" + std::to_string(i) + R"(,"jobId":)", 0), 0u) << reply;
    ids.push_back(std::stoi(reply.substr(reply.find("\"jobId\":") + 8)));
  }
  for (int seen = 0; seen < jobs;) {
    auto frame = client.ReadFrame(qa_test::kPatienceMs);
    ASSERT_TRUE(frame);
    seen += frame->Payload.find(R"("state":"sError")") != std::string::npos;
  }
  for (int id : ids)
    EXPECT_TRUE(LogShows("Job " + std::to_string(id) + " (127.0.2.1) ends without a plan: sError ecInputParsingFailed"))
        << id;
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(Log().find(" more like this from 127.0.2.1 were left out"), std::string::npos);
}

// SIGTERM while a client's job runs and 24 more of it wait, after its requests used up the
// limits of its address: every job has its line, the running one and the first 10 waiting
// one each, the other 14 in one line with their ids.
TEST_F(ServerAbuse, TheStopNamesEveryJobItEndsThoughItsAddressUsedItsLimits) {
  Start();
  const std::string slow =
      R"({"version":2,"profiles":[{"name":"Slow","active":true,"algorithms":{"grouping":true,"deduction":true,)"
      R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
      R"("limits":{"maxTimeSingle":{"enabled":true,"limit":"60s"},"maxTime":{"enabled":true,"limit":"120s"}}}]})";
  const std::string input = ReadText(fs::path(QFA_EXAMPLES) / "input.json");
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.10"));
  for (int i = 1; i <= 30; ++i) Ask(client, R"({"id":)" + std::to_string(i) + "}");
  for (int job = 1; job <= 25; ++job) {
    const std::string reply = Ask(client, R"({"id":)" + std::to_string(job) + R"(,"cmd":"cmdAddJob","config":)" +
                                              slow + R"(,"input":)" + input + "}");
    ASSERT_EQ(reply, R"({"id":)" + std::to_string(job) + R"(,"jobId":)" + std::to_string(job) + R"(,"success":true})");
    // The first one runs before the others come.
    while (job == 1) {
      auto frame = client.ReadFrame(qa_test::kPatienceMs);
      ASSERT_TRUE(frame);
      if (frame->Payload == R"({"event":"JobState","jobId":1,"state":"sPending"})") break;
    }
  }
  theServer->Signal(SIGTERM);
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string log = Log();
  EXPECT_NE(log.find("Job 1 (127.0.0.10) ends without a plan: sError ecUnexpectedException: The server stopped "
                     "before the job ended"),
            std::string::npos)
      << log.substr(0, 6000);
  for (int job = 2; job <= 11; ++job)
    EXPECT_NE(log.find("Job " + std::to_string(job) + " (127.0.0.10) ends without a plan: sError "
                       "ecUnexpectedException: The server stopped before the job started"),
              std::string::npos)
        << job;
  EXPECT_NE(log.find("14 more jobs of 127.0.0.10 end without a plan (ids 12-25): sError ecUnexpectedException: The "
                     "server stopped before the job started: the job has no plan."),
            std::string::npos)
      << log.substr(0, 6000);
}

// The count of the lines left out of an address that went quiet is written while the
// server runs, though no client is connected and no other address warns.
TEST_F(ServerAbuse, TheCountOfAQuietAddressIsWrittenWithoutWaitingForOthers) {
  Start();
  {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.7"));
    const int requests = 15;
    for (int i = 1; i <= requests; ++i)
      EXPECT_EQ(Ask(client, R"({"id":)" + std::to_string(i) + "}"),
                R"({"id":)" + std::to_string(i) +
                    R"(,"success":false,"errCode":"ecMissingParameter","errDescription":"Missing \"cmd\": one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected"})");
  }
  EXPECT_TRUE(LogShows("5 more like this from 127.0.0.7 were left out")) << Log().substr(0, 4000);
}

// A stream of jobs whose reading warns is limited with the other warnings about the
// address that sent them: a burst, then one a second, and the count of what was left out.
TEST_F(ServerAbuse, TheReadingWarningsOfManyJobsAreLimitedPerAddress) {
  Start({"-queue-share", "100"});  // one address may queue all 300
  std::string config = "{";
  for (int i = 0; i < 6; ++i) config += (i ? ",\"" : "\"") + std::string(200, 'u') + std::to_string(i) + "\":0";
  config += "}";
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort, false, 0, "127.0.0.4"));
  const int jobs = 300;
  const auto start = std::chrono::steady_clock::now();
  std::string frames;
  for (int i = 1; i <= jobs; ++i)
    frames += TWsTestClient::Frame(1, R"({"id":)" + std::to_string(i) + R"(,"cmd":"cmdAddJob","config":)" + config +
                                          R"(,"input":5})");
  ASSERT_TRUE(client.Send(frames));
  const std::string last = R"({"event":"JobState","jobId":)" + std::to_string(jobs) + R"(,"state":"sError")";
  for (;;) {
    auto frame = client.ReadFrame(qa_test::kPatienceMs);
    ASSERT_TRUE(frame);
    if (frame->Payload.rfind(last, 0) == 0) break;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_TRUE(LogShows(" more like this from 127.0.0.4 were left out")) << Log().substr(0, 4000);
  const std::string log = Log();
  // Without the limit: 300 jobs of 5 lines and a count each. With it: the burst, what the
  // first summary may borrow (130 lines: the first line and the count of each of its
  // kinds), and the lines of each second.
  EXPECT_LE(LinesWith(log, "uuuuuuuu"), 150u + 2 * static_cast<size_t>(seconds.count())) << log.substr(0, 4000);
}

// One host that holds the per-address limit of idle, handshaken connections (256 by
// default) locks nobody else out: its next connection is answered 503, and a client
// from another address is served, its job included.
TEST_F(ServerAbuse, IdleConnectionsOfOneAddressLockNobodyOut) {
  Start();
  std::vector<std::unique_ptr<TWsTestClient>> idle;
  for (int i = 0; i < 256; ++i) {
    idle.push_back(std::make_unique<TWsTestClient>());
    ASSERT_TRUE(idle.back()->Open(thePort, false, 0, "127.0.0.2")) << i;
  }
  TWsTestClient refused;
  ASSERT_TRUE(refused.Connect(thePort, 0, "127.0.0.2"));
  ASSERT_TRUE(refused.Send(refused.HandshakeRequest()));
  EXPECT_EQ(refused.ReceiveHttpHead().rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_TRUE(refused.ClosedByPeer());
  EXPECT_TRUE(LogShows("Refused a connection from 127.0.0.2: 256 connections from that address are open"))
      << Log();

  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  ASSERT_TRUE(client.SendText(AbuseAddJob(1, ReadText(kAbuseData + "/grouping.json"))));
  bool results = false;
  for (int i = 0; i < 20 && !results; ++i) {
    const std::string m = client.ReadText();
    results = m.rfind(R"({"event":"JobResults","jobId":1,)", 0) == 0;
  }
  EXPECT_TRUE(results);
}

// Connections that dribble their handshake cannot keep out a client of the same
// address once they have had their time; a client that waits quietly for results
// keeps its place throughout and is served.
TEST_F(ServerAbuse, DribbledHandshakesGiveWayAndWaitingClientsStay) {
  Start();
  TWsTestClient waiting;
  ASSERT_TRUE(waiting.Open(thePort, false, 0, "127.0.0.3"));
  std::vector<std::unique_ptr<TWsTestClient>> dribbling;
  for (int i = 0; i < 255; ++i) {
    dribbling.push_back(std::make_unique<TWsTestClient>());
    ASSERT_TRUE(dribbling.back()->Connect(thePort, 0, "127.0.0.3"));
    ASSERT_TRUE(dribbling.back()->Send("GET / HT"));
  }
  // A new client of the address is refused until the oldest of them has had its time
  // (2 s, however long a loaded machine takes to get there), while each dribbles a
  // byte now and then.
  std::unique_ptr<TWsTestClient> client;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qa_test::kPatienceMs);;) {
    for (auto& d : dribbling) ASSERT_TRUE(d->Send("T"));
    client = std::make_unique<TWsTestClient>();
    if (client->Open(thePort, false, 0, "127.0.0.3")) break;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no place came free";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(client->SendText(AbuseAddJob(1, ReadText(kAbuseData + "/grouping.json"))));
  // The waiting client, silent all along, sees the job's results.
  bool results = false;
  for (int i = 0; i < 20 && !results; ++i)
    results = waiting.ReadText().rfind(R"({"event":"JobResults","jobId":1,)", 0) == 0;
  EXPECT_TRUE(results);
  EXPECT_TRUE(dribbling.front()->ClosedByPeer());
  EXPECT_TRUE(LogShows("Dropped a connection from 127.0.0.3 that had not completed its handshake")) << Log();
}

// A page of origin "null" (a local file, or any site's sandboxed frame) may ask the
// status and nothing else, unless "null" is among the origins given; clients without
// an Origin header are served in full.
TEST_F(ServerAbuse, OriginNullMayOnlyAskTheStatus) {
  Start();
  TWsTestClient owner;
  ASSERT_TRUE(owner.Open(thePort));
  EXPECT_EQ(Ask(owner, AbuseAddJob(1, ReadText(kAbuseData + "/grouping.json"))), R"({"id":1,"jobId":1,"success":true})");

  TWsTestClient page;
  ASSERT_TRUE(page.Open(thePort, false, 0, nullptr, "Origin: null\r\n"));
  EXPECT_EQ(Ask(page, R"({"id":1,"cmd":"cmdGetStatus"})").rfind(R"({"id":1,)", 0), 0u);
  const std::vector<std::string> refused{
      R"({"id":2,"cmd":"cmdListJobs"})",
      R"({"id":2,"cmd":"cmdGetJobInfo","jobId":1})",
      R"({"id":2,"cmd":"cmdRemoveJob","jobId":1})",
      AbuseAddJob(2, ReadText(kAbuseData + "/grouping.json")),
  };
  for (const std::string& request : refused) {
    SCOPED_TRACE(request.substr(0, 60));
    EXPECT_EQ(Ask(page, request),
              R"({"id":2,"success":false,"errCode":"ecUnknownCommand","errDescription":"A page of origin null may only )"
              R"(ask the status (cmdGetStatus), unless the server lists that origin"})");
  }
  // Nothing was removed or added.
  const std::string jobs = Ask(owner, R"({"id":3,"cmd":"cmdListJobs"})");
  EXPECT_NE(jobs.find(R"("jobs":[{"id":1,)"), std::string::npos) << jobs;
  EXPECT_EQ(jobs.find(R"("id":2,)"), std::string::npos) << jobs;
  // Another site's origin is refused at the handshake, as before.
  TWsTestClient other;
  ASSERT_TRUE(other.Connect(thePort));
  ASSERT_TRUE(other.Send(other.HandshakeRequest("dGhlIHNhbXBsZSBub25jZQ==", "Origin: https://evil.example\r\n")));
  EXPECT_EQ(other.ReceiveHttpHead().rfind("HTTP/1.1 403 ", 0), 0u);

  // Given with -origins, "null" gets everything.
  Start({"-origins", "null"});
  TWsTestClient local;
  ASSERT_TRUE(local.Open(thePort, false, 0, nullptr, "Origin: null\r\n"));
  EXPECT_EQ(Ask(local, R"({"id":4,"cmd":"cmdListJobs"})"), R"({"id":4,"jobs":[],"success":true})");
}

// Frames that break RFC 6455 end the connection with the status of its section 7.4,
// and every close frame the server sends carries a status a server may send.
TEST_F(ServerAbuse, ProtocolErrorsCloseWithTheirStatus) {
  Start();
  const std::string request = R"({"id":1,"cmd":"cmdGetStatus"})";
  auto withFirstByte = [&](uint8_t aOr) {
    std::string frame = TWsTestClient::Frame(1, request);
    frame[0] = static_cast<char>(uint8_t(frame[0]) | aOr);
    return frame;
  };
  auto close = [](const std::string& aPayload) { return TWsTestClient::Frame(8, aPayload); };
  auto status = [](int aCode) { return std::string{char(aCode >> 8), char(aCode & 0xFF)}; };
  struct TCase {
    std::string Name, Bytes;
    int Status;  // of the close frame the server sends; -1: one without status
  };
  std::vector<TCase> cases{
      {"reserved bit 1", withFirstByte(0x40), 1002},
      {"reserved bit 2", withFirstByte(0x20), 1002},
      {"reserved bit 3", withFirstByte(0x10), 1002},
      {"reserved data opcode", TWsTestClient::Frame(3, request), 1002},
      {"reserved control opcode", TWsTestClient::Frame(11, ""), 1002},
      {"unmasked frame", TWsTestClient::Frame(1, request, true, false), 1002},
      {"continuation without a message", TWsTestClient::Frame(0, request), 1002},
      {"text that is no UTF-8", TWsTestClient::Frame(1, "{\"id\":1,\"cmd\":\"\xFF\"}"), 1007},
      {"overlong form", TWsTestClient::Frame(1, "\"\xC0\xAF\""), 1007},
      {"surrogate", TWsTestClient::Frame(1, "\"\xED\xA0\x80\""), 1007},
      {"character cut between fragments, never completed",
       TWsTestClient::Frame(1, "\"\xE2\x82", false) + TWsTestClient::Frame(0, "\"", true), 1007},
      {"close with one byte", close("\x03"), 1002},
      {"close reason that is no UTF-8", close(status(1000) + "\xFF"), 1007},
      {"close without status", close(""), -1},
      {"close 1000", close(status(1000) + "bye"), 1000},
      {"close 1001", close(status(1001)), 1001},
      {"close 3000", close(status(3000)), 3000},
      {"close 4999", close(status(4999)), 4999},
  };
  for (int invalid : {0, 999, 1004, 1005, 1006, 1015, 2999, 5000, 65535})
    cases.push_back({"close " + std::to_string(invalid), close(status(invalid)), 1002});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(thePort));
    ASSERT_TRUE(client.Send(c.Bytes));
    auto frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Opcode, 8);
    EXPECT_EQ(CloseStatus(*frame), c.Status);
    EXPECT_TRUE(client.ClosedByPeer());
  }
  // A character split between two fragments is whole in the message.
  TWsTestClient client;
  ASSERT_TRUE(client.Open(thePort));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(1, "{\"id\":5,\"x\":\"\xE2\x82", false) +
                          TWsTestClient::Frame(0, "\xAC\",\"cmd\":\"cmdGetStatus\"}")));
  EXPECT_EQ(NextNonEvent(client)->Payload, R"({"id":5,"status":"idle","queueSize":0,"success":true})");
  EXPECT_TRUE(LogShows("broke the WebSocket protocol (Reserved bits set): connection closed with 1002")) << Log();
}

}  // namespace
