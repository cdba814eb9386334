// The job protocol and the job store, with real clients on the loopback address and
// a job runner that stands where the engine will.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WsTestClient.h"
#include "uQaGlobalConfig.h"
#include "uQaServer.h"
#include "uQvInputFile.h"
#include "uQvJsonDocument.h"
#include "uVmCodePage.h"
#include "uVmFileFault.h"
#include "uVmLog.h"

using namespace qa;
using qa_test::TWsTestClient;
namespace fs = std::filesystem;

namespace {

std::string N(uint64_t aValue) { return std::to_string(aValue); }

std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a store folder holds besides the server's lock.
std::vector<std::string> JobEntries(const fs::path& aStore) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(aStore))
    if (entry.path().filename() != kStoreLockName) names.push_back(entry.path().filename().string());
  return names;
}

bool IsAscii(const std::string& aText) {
  for (char c : aText)
    if (static_cast<unsigned char>(c) > 127) return false;
  return true;
}

// Echoes the job's input as its result, after one progress report; a request with
// "fail" ends with ecInputParsingFailed and that text.
class TFakeRunner : public IQaJobRunner {
 public:
  std::function<bool(TQaServer&, TJobErrorCode&, std::string&)> Body;

  bool RunJob(TQaServer& aServer, TJobErrorCode& aErrorCode, std::string& aErrorDesc) override {
    if (Body) return Body(aServer, aErrorCode, aErrorDesc);
    TJsonValuePtr message = aServer.GetActiveJobMsg();
    if (const TJsonValue* fail = message->Find("fail")) {
      aErrorCode = TJobErrorCode::ecInputParsingFailed;
      aErrorDesc = fail->Text();
      return false;
    }
    aServer.UpdateJobProgress(50, 7);
    TJsonValuePtr results = TJsonValue::CreateObject();
    const TJsonValue* input = message->Find("input");
    results->Add("echo", input ? input->Clone() : TJsonValue::CreateNull());
    aServer.SendJobResults(std::move(results));
    return true;
  }
};

class JobServer : public ::testing::Test {
 protected:
  void SetUp() override { theStore = qa_test::MakeTempFolder("qastore"); }
  void TearDown() override {
    theServer.reset();
    std::error_code ignored;
    fs::remove_all(theStore, ignored);
  }
  static TQaServerSettings Settings() {
    TQaServerSettings settings;
    settings.BindAddress = "127.0.0.1";
    return settings;
  }
  void Start(bool aWithStore = true, TQaServerSettings aSettings = Settings()) {
    theServer.reset();
    theServer = std::make_unique<TQaServer>(0, "", "", aWithStore ? theStore : "", std::move(aSettings));
  }
  uint16_t Port() const { return theServer->Port(); }
  // The id the next added job gets.
  uint64_t NextId() const { return TQaServer::LastJobId() + 1; }

  // Expects exactly these texts, in this order, on the client.
  void ExpectTexts(TWsTestClient& aClient, const std::vector<std::string>& aTexts, const char* aWhere) {
    for (const std::string& text : aTexts) EXPECT_EQ(aClient.ReadText(), text) << aWhere;
  }

  // Reads as many texts as both streams hold and checks that each stream arrives in its
  // own order, whatever the interleaving between them.
  void ExpectInterleaved(TWsTestClient& aClient, const std::vector<std::string>& aFirst,
                         const std::vector<std::string>& aSecond, const char* aWhere) {
    size_t a = 0, b = 0;
    while (a < aFirst.size() || b < aSecond.size()) {
      const std::string text = aClient.ReadText();
      if (a < aFirst.size() && text == aFirst[a]) {
        ++a;
      } else if (b < aSecond.size() && text == aSecond[b]) {
        ++b;
      } else {
        ADD_FAILURE() << aWhere << ": unexpected " << text;
        return;
      }
    }
  }

  std::string theStore;
  std::unique_ptr<TQaServer> theServer;
  TFakeRunner theRunner;
};

}  // namespace

// A "jobId" that is there but no job id is logged as wrong, with the value sent; only a
// request without one is logged as missing it.
TEST_F(JobServer, AWrongJobIdIsLoggedWithItsValue) {
  Start(false);
  qa_test::TScopedLogCapture log;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":1,"cmd":"cmdGetJobInfo","jobId":"x"})", R"(Wrong `jobId` parameter! "x")"},
      {R"({"id":2,"cmd":"cmdRemoveJob","jobId":-1})", "Wrong `jobId` parameter! -1"},
      {R"({"id":3,"cmd":"cmdGetJobInfo","jobId":1.5})", "Wrong `jobId` parameter! 1.5"},
      {R"({"id":4,"cmd":"cmdRemoveJob"})", "Missing `jobId` parameter!"},
  };
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  for (const auto& [request, line] : cases) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(client.SendText(request));
    EXPECT_NE(client.ReadText().find("\"errCode\":\"ecMissingParameter\""), std::string::npos);
    EXPECT_TRUE(log->Has(line)) << line;
  }
  const std::vector<std::string> lines = log->Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& aLine) { return aLine.find("Missing `jobId`") != std::string::npos; }),
            1);
}

TEST_F(JobServer, RequestErrorsAndTheirReplies) {
  Start(false);
  qa_test::TScopedLogCapture log;
  struct TCase {
    std::string Request;
    std::string Reply;  // "" when the connection is closed instead
    int Close;          // the close frame's status then
  };
  const std::vector<TCase> cases = {
      {R"({"id":7})", R"({"id":7,"success":false,"errCode":"ecMissingParameter","errDescription":"Missing \"cmd\": one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected"})", 0},
      {R"({"id":"7","cmd":"cmdGetStatus"})", "", 1008},
      {R"({"cmd":"cmdGetStatus"})", "", 1008},
      {R"({"id":1.5,"cmd":"cmdGetStatus"})", "", 1008},
      {R"({"id":-1,"cmd":"cmdGetStatus"})", "", 1008},
      {R"({"id":18446744073709551616,"cmd":"cmdGetStatus"})", "", 1008},
      {R"([1,2])", "", 1008},
      {R"(not json)", "", 1007},
      {R"({"id":1,"cmd":"CMDGETSTATUS"})", R"({"id":1,"status":"idle","queueSize":0,"success":true})", 0},
      {R"({"id":2,"cmd":"nope\nforged line"})", R"({"id":2,"success":false,"errCode":"ecMissingParameter","errDescription":"Unknown \"cmd\": one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected"})", 0},
      {R"({"id":3,"cmd":"cmdRemoveJob"})", R"({"id":3,"success":false,"errCode":"ecMissingParameter","errDescription":"Missing \"jobId\": a whole number from 0 to 18446744073709551615 is expected"})", 0},
      {R"({"id":4,"cmd":"cmdRemoveJob","jobId":987654321})", R"({"id":4,"success":false,"errCode":"ecNotFound","errDescription":"No job with id 987654321 is listed: it was removed, was cleared out after its end, or was added before the server restarted."})", 0},
      {R"({"id":5,"cmd":"cmdGetJobInfo","jobId":"1"})", R"({"id":5,"success":false,"errCode":"ecMissingParameter","errDescription":"Wrong value for \"jobId\": a whole number from 0 to 18446744073709551615 is expected, not \"1\""})", 0},
      {R"({"id":5,"cmd":"cmdGetJobInfo","jobId":-1})", R"({"id":5,"success":false,"errCode":"ecMissingParameter","errDescription":"Wrong value for \"jobId\": a whole number from 0 to 18446744073709551615 is expected, not -1"})", 0},
      {R"({"id":5,"cmd":"cmdGetJobInfo","jobId":2.5})", R"({"id":5,"success":false,"errCode":"ecMissingParameter","errDescription":"Wrong value for \"jobId\": a whole number from 0 to 18446744073709551615 is expected, not 2.5"})", 0},
      {R"({"id":6,"cmd":"cmdGetJobInfo","jobId":987654321})", R"({"id":6,"success":false,"errCode":"ecNotFound","errDescription":"No job with id 987654321 is listed: it was removed, was cleared out after its end, or was added before the server restarted."})", 0},
      {R"({"id":18446744073709551615,"cmd":"cmdListJobs"})", R"({"id":18446744073709551615,"jobs":[],"success":true})", 0},
  };
  const std::string sentinel = R"({"id":99,"cmd":"cmdGetStatus"})";
  const std::string sentinelReply = R"({"id":99,"status":"idle","queueSize":0,"success":true})";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Request);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    ASSERT_TRUE(client.SendText(c.Request));
    ASSERT_TRUE(client.SendText(sentinel));
    if (!c.Reply.empty()) {
      EXPECT_EQ(client.ReadText(), c.Reply);
      EXPECT_EQ(client.ReadText(), sentinelReply);
      continue;
    }
    auto frame = client.ReadFrame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->Opcode, 8);
    ASSERT_GE(frame->Payload.size(), 2u);
    EXPECT_EQ((uint8_t(frame->Payload[0]) << 8) | uint8_t(frame->Payload[1]), c.Close);
    EXPECT_GT(frame->Payload.size(), 2u) << "a close without a reason";
    EXPECT_TRUE(client.ClosedByPeer());
  }
  EXPECT_TRUE(log->Has("sent a request without a usable `id`: connection closed with 1008"));
  EXPECT_TRUE(log->Has("Missing `cmd` parameter!"));
  // A "cmd" that names no command is logged as the client is answered: unknown.
  EXPECT_TRUE(log->Has(R"(Unknown `cmd` parameter! "nope\nforged line")"));
  EXPECT_FALSE(log->Has(R"(Missing `cmd` parameter! "nope)"));
  EXPECT_TRUE(log->Has("Missing `jobId` parameter!"));
  EXPECT_TRUE(log->Has("sent a request that is no JSON object: connection closed with 1008"));
  EXPECT_TRUE(log->Has("sent a message that is no JSON (Invalid JSON"));
  // Client text reaches the log escaped: no forged second line.
  EXPECT_TRUE(log->Has("nope\\nforged line"));
  for (const std::string& line : log->Lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

TEST_F(JobServer, AddJobRepliesBeforeItsEventsAndEveryClientFollowsTheRun) {
  Start(false);
  TWsTestClient a, b;
  ASSERT_TRUE(a.Open(Port()));
  ASSERT_TRUE(b.Open(Port()));
  const std::string id = N(NextId());
  ASSERT_TRUE(a.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"pieces":[1]}})"));
  ExpectTexts(a,
              {R"({"id":1,"jobId":)" + id + R"(,"success":true})", R"({"event":"JobAdd","jobId":)" + id + "}",
               R"({"event":"Status","status":"idle","queueSize":1})"},
              "requesting client");
  ExpectTexts(b, {R"({"event":"JobAdd","jobId":)" + id + "}", R"({"event":"Status","status":"idle","queueSize":1})"},
              "other client");

  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  EXPECT_FALSE(theServer->RunNextJob(theRunner));  // nothing waits any more
  const std::vector<std::string> run = {
      R"({"event":"JobState","jobId":)" + id + R"(,"state":"sPending"})",
      R"({"event":"Status","status":"working","queueSize":0})",
      R"({"event":"JobProgress","jobId":)" + id + R"(,"progress":50.0,"combinationCount":7})",
      R"({"event":"JobResults","jobId":)" + id + R"(,"results":{"echo":{"pieces":[1]}}})",
      R"({"event":"JobState","jobId":)" + id + R"(,"state":"sDone"})",
      R"({"event":"Status","status":"idle","queueSize":0})"};
  ExpectTexts(a, run, "requesting client");
  ExpectTexts(b, run, "other client");

  ASSERT_TRUE(b.SendText(R"({"id":2,"cmd":"cmdGetJobInfo","jobId":)" + id + "}"));
  TJsonValuePtr info = qv::ParseJson(b.ReadText());
  EXPECT_EQ(info->Find("state")->Text(), "sDone");
  EXPECT_EQ(info->Find("progress")->Text(), "100.0");
  EXPECT_EQ(info->Find("combinationCount")->Text(), "7");
  EXPECT_EQ(qv::PrintJson(*info->Find("results")), R"({"echo":{"pieces":[1]}})");
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
  for (const char* date : {"createDate", "startDate", "endDate"})
    EXPECT_TRUE(std::regex_match(info->Find(date)->Text(), iso)) << info->Find(date)->Text();
  EXPECT_EQ(info->Pairs().front().Name, "id");
  EXPECT_EQ(info->Pairs().back().Name, "success");
}

TEST_F(JobServer, EventsOfAnAddedJobComeBeforeItsRunWhileTheLoopRunsAlongside) {
  // The loop takes jobs the moment they are queued, as the program's loop does; every
  // client still sees a job's JobAdd and the Status of its adding before the job starts.
  // One client adds every job: on a busy machine the loop may lag and all of them wait.
  TQaServerSettings settings = Settings();
  settings.QueueSharePercent = 100;
  Start(false, settings);
  TWsTestClient adder, watcher;
  ASSERT_TRUE(adder.Open(Port()));
  ASSERT_TRUE(watcher.Open(Port()));
  std::atomic<bool> done{false};
  std::thread loop([&] {
    while (!done) theServer->RunNextJob(theRunner);
  });
  const uint64_t first = NextId();
  const int jobs = 300;
  std::string requests;
  for (int i = 0; i < jobs; ++i) requests += TWsTestClient::Frame(1, R"({"id":1,"cmd":"cmdAddJob"})");
  ASSERT_TRUE(adder.Send(requests));
  std::map<uint64_t, int> seen;  // 1 after JobAdd and its Status, 2 after sPending
  uint64_t lastAdded = 0;
  bool statusPending = false;
  int finished = 0;
  while (finished < jobs && !HasFailure()) {
    const std::string text = watcher.ReadText();
    ASSERT_FALSE(text.empty()) << "after " << finished << " jobs";
    TJsonValuePtr event = qv::ParseJson(text);
    const std::string name = event->Find("event")->Text();
    if (name == "Status") {
      if (statusPending) seen[lastAdded] = 1;
      statusPending = false;
      continue;
    }
    // The active job's progress and results may come between an add's two events.
    if (name == "JobProgress" || name == "JobResults") continue;
    const uint64_t job = std::stoull(event->Find("jobId")->Text());
    ASSERT_FALSE(statusPending) << "the Status of adding job " << lastAdded << " came after " << text;
    if (name == "JobAdd") {
      lastAdded = job;
      statusPending = true;
    } else if (name == "JobState" && event->Find("state")->Text() == "sPending") {
      EXPECT_EQ(seen[job], 1) << "job " << job << " started before its JobAdd and Status";
      seen[job] = 2;
    } else if (name == "JobState" && event->Find("state")->Text() == "sDone") {
      ++finished;
    }
  }
  done = true;
  loop.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(jobs));
  EXPECT_EQ(seen.begin()->first, first);
}

TEST_F(JobServer, FailedJobsStayListedWithTheirError) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const std::string id = N(NextId());
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","fail":"Bad \"input\"!"})"));
  ASSERT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + id + R"(,"success":true})");
  client.ReadText();
  client.ReadText();
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  ExpectTexts(client,
              {R"({"event":"JobState","jobId":)" + id + R"(,"state":"sPending"})",
               R"({"event":"Status","status":"working","queueSize":0})",
               R"({"event":"JobState","jobId":)" + id +
                   R"(,"state":"sError","errorCode":"ecInputParsingFailed","errorDescription":"Bad \"input\"!"})",
               R"({"event":"Status","status":"idle","queueSize":0})"},
              "failed job");
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdListJobs"})"));
  TJsonValuePtr list = qv::ParseJson(client.ReadText());
  ASSERT_EQ(list->Find("jobs")->Count(), 1u);
  const TJsonValue* job = list->Find("jobs")->Item(0);
  std::vector<std::string> names;
  for (const auto& pair : job->Pairs()) names.push_back(pair.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "state", "errorCode", "errorDescription", "progress",
                                             "combinationCount", "createDate", "startDate", "endDate"}));
  EXPECT_EQ(job->Find("endDate")->IsString(), true);

  // An exception out of the runner is a failed job too.
  theRunner.Body = [](TQaServer&, TJobErrorCode&, std::string&) -> bool { throw std::runtime_error("boom"); };
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdAddJob"})"));
  for (int i = 0; i < 3; ++i) client.ReadText();
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  client.ReadText();
  client.ReadText();
  EXPECT_EQ(client.ReadText(), R"({"event":"JobState","jobId":)" + N(TQaServer::LastJobId()) +
                                   R"(,"state":"sError","errorCode":"ecUnexpectedException","errorDescription":"boom"})");
}

TEST_F(JobServer, CancelledJobsPublishNothingAndGoWhateverTheirResult) {
  Start(true);
  struct TCase {
    const char* Name;
    bool Succeeds;
  };
  for (const TCase c : {TCase{"run ends well", true}, TCase{"run ends with an error", false}}) {
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    const uint64_t jobId = NextId();
    const std::string id = N(jobId);
    ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{}})"));
    for (int i = 0; i < 3; ++i) client.ReadText();

    std::atomic<bool> sawCancel{false};
    theRunner.Body = [&](TQaServer& aServer, TJobErrorCode& aCode, std::string& aDesc) {
      for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           aServer.GetActiveJobState() != TJobState::sCanceled && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sawCancel = aServer.GetActiveJobState() == TJobState::sCanceled;
      TJsonValuePtr results = TJsonValue::CreateObject();
      results->Add("late", TJsonValue::CreateBoolean(true));
      aServer.SendJobResults(std::move(results));
      aCode = TJobErrorCode::ecNoResultsFound;
      aDesc = "No results found!";
      return c.Succeeds;
    };
    std::thread loop([&] { theServer->RunNextJob(theRunner); });
    ExpectTexts(client,
                {R"({"event":"JobState","jobId":)" + id + R"(,"state":"sPending"})",
                 R"({"event":"Status","status":"working","queueSize":0})"},
                c.Name);
    ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdRemoveJob","jobId":)" + id + "}"));
    // The reply and its events come from the connection's thread, the deletion from the
    // job loop once the runner has returned: each stream keeps its order, but the two may
    // interleave.
    ExpectInterleaved(client,
                      {R"({"id":2,"success":true})", R"({"event":"JobState","jobId":)" + id + R"(,"state":"sCanceled"})",
                       R"({"event":"Status","status":"working","queueSize":0})"},
                      {R"({"event":"JobDelete","jobId":)" + id + "}",
                       R"({"event":"Status","status":"idle","queueSize":0})"},
                      c.Name);
    loop.join();
    EXPECT_TRUE(sawCancel) << c.Name;
    EXPECT_EQ(theServer->JobCount(), 0u) << c.Name;
    EXPECT_FALSE(fs::exists(fs::path(theStore) / id / "output.json")) << c.Name;
    EXPECT_TRUE(fs::exists(fs::path(theStore) / id / "input.json")) << c.Name;  // the store keeps what came in
  }
}

// The writers of a job's warnings are bound to the job when they are taken: the counts
// of its summaries written after it ended (by a run's last search) name that job,
// whether the next job runs by then or none.
TEST_F(JobServer, AJobsWarningWritersNameItsJobAfterItEnded) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  const std::string first = N(NextId()), next = N(NextId() + 1);
  for (int job = 1; job <= 2; ++job) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(job) + R"(,"cmd":"cmdAddJob"})"));
    for (int k = 0; k < 3; ++k) client.ReadText();
  }
  ASSERT_EQ(theServer->QueueSize(), 2u);
  TQaServer::TJobWarningWriters writers;
  theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
    writers = aServer.ActiveJobWarnings();
    writers.Warning("Piece skipped: element 1");
    return true;
  };
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  theRunner.Body = [&](TQaServer&, TJobErrorCode&, std::string&) {
    writers.Summary("... and 3 more like this: Piece skipped");
    return true;
  };
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  writers.Summary("... and 4 more like this: Piece skipped");
  const std::string job = "Job " + first + " (127.0.0.1): ";
  EXPECT_TRUE(log->Has(job + "Piece skipped: element 1"));
  EXPECT_TRUE(log->Has(job + "... and 3 more like this: Piece skipped"));
  EXPECT_TRUE(log->Has(job + "... and 4 more like this: Piece skipped"));
  EXPECT_FALSE(log->Has("Job " + next + " ("));
  EXPECT_FALSE(log->Has("Job 0 ("));
}

TEST_F(JobServer, RemovingAWaitingJobTakesItOutOfTheQueue) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t first = NextId();
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(i) + R"(,"cmd":"cmdAddJob"})"));
    for (int k = 0; k < 3; ++k) client.ReadText();
  }
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdRemoveJob","jobId":)" + N(first) + "}"));
  ExpectTexts(client,
              {R"({"id":3,"success":true})", R"({"event":"JobDelete","jobId":)" + N(first) + "}",
               R"({"event":"Status","status":"idle","queueSize":1})"},
              "remove");
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  EXPECT_EQ(client.ReadText(), R"({"event":"JobState","jobId":)" + N(first + 1) + R"(,"state":"sPending"})");
  EXPECT_EQ(theServer->JobCount(), 1u);
}

TEST_F(JobServer, QueueLimitRefusesJobsWithALogLine) {
  TQaServerSettings settings = Settings();
  settings.MaxQueuedJobs = 1;
  Start(false, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  for (int k = 0; k < 3; ++k) client.ReadText();
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdAddJob"})"));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"success":false,"errCode":"ecQueueFull","errDescription":"The job queue is full: 1 jobs wait, the most it holds. Add the job again once fewer wait."})");
  EXPECT_EQ(theServer->JobCount(), 1u);
  EXPECT_TRUE(log->Has("The job queue is full (1 jobs waiting)"));
}

TEST_F(JobServer, WaitingRequestsStayWithinTheirMemory) {
  // However many jobs a client may queue, what their requests hold is bounded: past the
  // limit a job is refused as when the queue is full, and taken again once the queue
  // has moved on. A job larger than the limit still fits into an empty queue.
  TQaServerSettings settings = Settings();
  settings.MaxQueuedJobBytes = 64 * 1024;
  settings.QueueSharePercent = 100;  // one client alone: the whole queue is its share
  Start(false, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  const std::string pad(40 * 1024, 'x');
  const auto addJob = [&](int aId, size_t aPadBytes) {
    return client.SendText(R"({"id":)" + N(aId) + R"(,"cmd":"cmdAddJob","pad":")" + pad.substr(0, aPadBytes) + R"("})");
  };
  ASSERT_TRUE(addJob(1, pad.size()));
  for (int k = 0; k < 3; ++k) client.ReadText();
  ASSERT_TRUE(addJob(2, pad.size()));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"success":false,"errCode":"ecQueueFull","errDescription":"The job queue is full: the 1 jobs waiting and this one would take more than the 65536 bytes the waiting jobs may hold. Add the job again once fewer wait."})");
  EXPECT_TRUE(log->Has("The job queue is full (1 jobs waiting hold"));
  ASSERT_TRUE(addJob(3, 100));
  for (int k = 0; k < 3; ++k) client.ReadText();
  EXPECT_EQ(theServer->JobCount(), 2u);

  // The first job leaves the queue when it starts: its room is free again.
  const auto readUntil = [&](const std::string& aNeedle) {
    for (std::string text = client.ReadText(); !text.empty(); text = client.ReadText())
      if (text.find(aNeedle) != std::string::npos) return text;
    return std::string();
  };
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  ASSERT_FALSE(readUntil(R"("state":"sDone")").empty());
  ASSERT_TRUE(addJob(4, pad.size()));
  EXPECT_NE(readUntil(R"("id":4)").find(R"("success":true)"), std::string::npos);

  // Alone in an empty queue, a job larger than the limit is taken.
  settings.MaxQueuedJobBytes = 1024;
  Start(false, settings);
  TWsTestClient second;
  ASSERT_TRUE(second.Open(Port()));
  ASSERT_TRUE(second.SendText(R"({"id":5,"cmd":"cmdAddJob","pad":")" + pad + R"("})"));
  EXPECT_NE(second.ReadText().find(R"("success":true)"), std::string::npos);
}

TEST_F(JobServer, OneAddressTakesNoMoreThanItsShareOfTheQueue) {
  // A flood of one address is refused at its share, in places and in bytes, while a
  // client of another address still gets its job in; the share frees as jobs start.
  struct TCase {
    const char* Name;
    size_t MaxJobs, MaxBytes, Percent, PadBytes;
    int Taken;  // jobs of the first address taken before its refusal
  };
  const TCase cases[] = {
      {"places", 8, size_t{64} << 20, 25, 10, 2},
      {"bytes", 1000, 200 * 1024, 50, 40 * 1024, 2},
      {"one job always", 3, size_t{64} << 20, 1, 10, 1},
  };
  for (const TCase& c : cases) {
    TQaServerSettings settings = Settings();
    settings.MaxQueuedJobs = c.MaxJobs;
    settings.MaxQueuedJobBytes = c.MaxBytes;
    settings.QueueSharePercent = c.Percent;
    Start(false, settings);
    TWsTestClient flood, other;
    ASSERT_TRUE(flood.Open(Port(), false, 0, "127.0.0.1")) << c.Name;
    ASSERT_TRUE(other.Open(Port(), false, 0, "127.0.0.2")) << c.Name;
    qa_test::TScopedLogCapture log;
    const std::string pad(c.PadBytes, 'x');
    const auto addJob = [&](TWsTestClient& aClient, int aId) {
      EXPECT_TRUE(aClient.SendText(R"({"id":)" + N(aId) + R"(,"cmd":"cmdAddJob","pad":")" + pad + R"("})"));
      // The reply to this request; the events of the jobs before it are passed over.
      for (std::string text = aClient.ReadText(); !text.empty(); text = aClient.ReadText())
        if (text.rfind(R"({"id":)" + N(aId) + ",", 0) == 0) return text;
      return std::string();
    };
    for (int k = 1; k <= c.Taken; ++k)
      EXPECT_NE(addJob(flood, k).find(R"("success":true)"), std::string::npos) << c.Name << " job " << k;
    const std::string refused = addJob(flood, 100);
    EXPECT_NE(refused.find(R"("errCode":"ecQueueFull","errDescription":"The job queue is full for this address: its )" +
                           N(c.Taken) + " waiting jobs hold the share one address may take (" + N(c.Percent) +
                           " % of the queue"),
              std::string::npos)
        << c.Name << ": " << refused;
    EXPECT_TRUE(log->Has("Its address holds its share of the job queue (" + N(c.Taken) + " jobs waiting")) << c.Name;
    EXPECT_NE(addJob(other, 200).find(R"("success":true)"), std::string::npos) << c.Name;
    EXPECT_EQ(theServer->QueueSize(), static_cast<size_t>(c.Taken) + 1) << c.Name;
    // The first waiting job starts: its place is the address's again.
    ASSERT_TRUE(theServer->RunNextJob(theRunner)) << c.Name;
    EXPECT_NE(addJob(flood, 101).find(R"("success":true)"), std::string::npos) << c.Name;
    EXPECT_NE(addJob(flood, 102).find(R"("errCode":"ecQueueFull")"), std::string::npos) << c.Name;
  }
}

TEST_F(JobServer, TheStoreStaysWithinItsLimitsByRemovingTheOldestFinishedJobs) {
  // Past its limits the store removes the folders of the oldest finished jobs, those of
  // an earlier start first; a waiting or running job's folder is never removed, and
  // when only those are left a new job is refused with ecStoreFailed, saying why.
  struct TCase {
    const char* Name;
    size_t MaxJobs;
    size_t MaxBytes;
  };
  const std::string pad(3000, 'x');
  const TCase cases[] = {{"jobs", 3, size_t{1} << 30}, {"bytes", 1000, 3 * 3000 + 1000}};
  for (const TCase& c : cases) {
    std::error_code ignored;
    fs::remove_all(theStore, ignored);
    fs::create_directories(fs::path(theStore) / "1");
    std::ofstream(fs::path(theStore) / "1" / "input.json") << "{\"old\":\"" << pad << "\"}";
    TQaServerSettings settings = Settings();
    settings.MaxStoreJobs = c.MaxJobs;
    settings.MaxStoreBytes = c.MaxBytes;
    Start(true, settings);
    EXPECT_EQ(theServer->StoreJobCount(), 1u) << c.Name;
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port())) << c.Name;
    qa_test::TScopedLogCapture log;
    const auto addJob = [&](int aId) {
      EXPECT_TRUE(client.SendText(R"({"id":)" + N(aId) + R"(,"cmd":"cmdAddJob","input":{"pad":")" + pad + R"("}})"));
      for (std::string text = client.ReadText(); !text.empty(); text = client.ReadText())
        if (text.rfind(R"({"id":)" + N(aId) + ",", 0) == 0) return text;
      return std::string();
    };
    const uint64_t first = NextId();
    // Three waiting jobs: the earlier start's folder makes way for the third.
    for (int k = 0; k < 3; ++k) EXPECT_NE(addJob(k).find(R"("success":true)"), std::string::npos) << c.Name;
    EXPECT_FALSE(fs::exists(fs::path(theStore) / "1")) << c.Name;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(fs::exists(fs::path(theStore) / N(first + k) / "input.json")) << c.Name;
    const std::string refused = addJob(3);
    EXPECT_NE(refused.find(R"("errCode":"ecStoreFailed","errDescription":"The job store is full: its 3 other job folders hold )"),
              std::string::npos)
        << c.Name << ": " << refused;
    EXPECT_NE(refused.find("no finished job is left to make room"), std::string::npos) << c.Name;
    // Every pruning is a warning that names the folders by their ids and says why.
    EXPECT_TRUE(log->Has("The job store removed the folders of the 1 oldest finished jobs (ids 1) for job " +
                         N(first + 2) + ": " + (c.MaxJobs == 3 ? "it would hold 4 job folders, past its limit of 3"
                                                               : "its files would take ")))
        << c.Name;
    EXPECT_FALSE(fs::exists(fs::path(theStore) / N(first + 3))) << c.Name;
    EXPECT_TRUE(log->Has("Refused a job: The job store is full")) << c.Name;
    // The first job ends: its folder is the one to go for the next job, the running
    // and waiting ones stay.
    ASSERT_TRUE(theServer->RunNextJob(theRunner)) << c.Name;
    EXPECT_NE(addJob(4).find(R"("success":true)"), std::string::npos) << c.Name;
    EXPECT_FALSE(fs::exists(fs::path(theStore) / N(first))) << c.Name;
    EXPECT_TRUE(fs::exists(fs::path(theStore) / N(first + 1))) << c.Name;
    EXPECT_TRUE(fs::exists(fs::path(theStore) / N(first + 4) / "input.json")) << c.Name;
    EXPECT_LE(theServer->StoreJobCount(), c.MaxJobs) << c.Name;
    EXPECT_LE(theServer->StoreBytes(), c.MaxBytes) << c.Name;
  }
}

TEST_F(JobServer, AJobWhoseInputIsNoObjectKeepsWhatWasSent) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t id = NextId();
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","config":[1,"zwei"],"input":"T\u00fcr"})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + N(id) + R"(,"success":true})");
  EXPECT_EQ(ReadFile(fs::path(theStore) / N(id) / "input.json"), R"("T\u00FCr")");
  EXPECT_EQ(ReadFile(fs::path(theStore) / N(id) / "config.json"), R"([1,"zwei"])");
}

TEST_F(JobServer, StoreFilesAreAsciiOnDiskWhileTheWireCarriesUtf8) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const std::string id = N(NextId());
  const fs::path folder = fs::path(theStore) / id;
  ASSERT_TRUE(client.SendText(
      "{\"id\":1,\"cmd\":\"cmdAddJob\",\"config\":\"not an object\",\"input\":{\"name\":\"T\xC3\xBCr \xF0\x9F\x98\x80\",\"n\":1}}"));
  ASSERT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + id + R"(,"success":true})");
  // What was sent is kept, also a "config" its run refuses.
  EXPECT_EQ(ReadFile(folder / "config.json"), R"("not an object")");
  EXPECT_EQ(ReadFile(folder / "input.json"), R"({"name":"T\u00FCr \uD83D\uDE00","n":1})");
  TJsonValuePtr info = qv::ParseJson(ReadFile(folder / "info.json"));
  EXPECT_EQ(info->Find("peerIP")->Text(), "127.0.0.1");
  EXPECT_TRUE(std::regex_match(info->Find("date")->Text(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(info->Pairs().front().Name, "peerIP");

  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  bool sawResults = false;
  for (int i = 0; i < 8 && !sawResults; ++i) {
    std::string text = client.ReadText();
    if (text.find("JobResults") != std::string::npos) {
      sawResults = true;
      EXPECT_NE(text.find("\"T\xC3\xBCr \xF0\x9F\x98\x80\""), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(sawResults);
  EXPECT_EQ(client.ReadText(), R"({"event":"JobState","jobId":)" + id + R"(,"state":"sDone"})");
  EXPECT_EQ(client.ReadText(), R"({"event":"Status","status":"idle","queueSize":0})");
  const std::string output = ReadFile(folder / "output.json");
  EXPECT_EQ(output, R"({"echo":{"name":"T\u00FCr \uD83D\uDE00","n":1}})");
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".tmp");
    EXPECT_TRUE(IsAscii(ReadFile(entry.path()))) << entry.path();
  }

  // With a config object it is stored too.
  const std::string next = N(NextId());
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdAddJob","config":{"profiles":[]}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"jobId":)" + next + R"(,"success":true})");
  EXPECT_EQ(ReadFile(fs::path(theStore) / next / "config.json"), R"({"profiles":[]})");
  EXPECT_FALSE(fs::exists(fs::path(theStore) / next / "input.json"));
}

// The store keeps a job's "config" and "input" as the job holds them: the example job,
// read back from the store by the engine's readers, draws no warning.
TEST_F(JobServer, TheStoredExampleJobReadsBackWithoutAWarning) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const std::string id = N(NextId());
  const std::string examples = QA_EXAMPLES_DIR;
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","config":)" + ReadFile(examples + "/config.json") +
                              R"(,"input":)" + ReadFile(examples + "/input.json") + "}"));
  ASSERT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + id + R"(,"success":true})");
  const fs::path folder = fs::path(theStore) / id;
  std::vector<std::string> warnings;
  const qv::TJsonWarningSink old = qv::SetJsonWarningSink([&](const std::string& aLine) { warnings.push_back(aLine); });
  qv::TQvInputStores input = qv::TQvInputStores::Create();
  input.Load((folder / "input.json").string());
  TQaGlobalConfig config((folder / "config.json").string());
  config.ReadGlobalConfig();
  qv::SetJsonWarningSink(old);
  EXPECT_EQ(warnings, std::vector<std::string>());
  EXPECT_EQ(input.Formats->GetCount(), 40);
  EXPECT_EQ(config.GetTryConfigs().Count(), 3);
}

TEST_F(JobServer, WithoutAStoreNothingIsWritten) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"a":1}})"));
  EXPECT_NE(client.ReadText().find("\"success\":true"), std::string::npos);
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  EXPECT_TRUE(fs::is_empty(theStore));
}

TEST_F(JobServer, RestartOverAnExistingStoreContinuesAboveItsFolders) {
  const uint64_t before = TQaServer::LastJobId();
  const uint64_t highest = before + 40;
  fs::create_directories(fs::path(theStore) / N(highest));
  std::ofstream(fs::path(theStore) / N(highest) / "input.json") << "{\"old\":1}";
  fs::create_directories(fs::path(theStore) / "notes");
  fs::create_directories(fs::path(theStore) / N(before + 3));
  Start(true);
  EXPECT_EQ(NextId(), highest + 1);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"new":1}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + N(highest + 1) + R"(,"success":true})");
  EXPECT_EQ(ReadFile(fs::path(theStore) / N(highest) / "input.json"), "{\"old\":1}");
  EXPECT_EQ(ReadFile(fs::path(theStore) / N(highest + 1) / "input.json"), "{\"new\":1}");
}

// The stores of earlier starts lie beside this start's own (the service's layout):
// ids continue above the job folders of all of them, so a client asking for a job of
// an earlier start never gets another client's job.
TEST_F(JobServer, IdsContinueAboveTheStoresOfOtherStarts) {
  const uint64_t before = TQaServer::LastJobId();
  const fs::path root = theStore;
  fs::create_directories(root / "2024-05-01_14-03-07" / N(before + 7));
  fs::create_directories(root / "2024-05-02_08-00-00" / N(before + 30));
  std::ofstream(root / "2024-05-02_08-00-00" / N(before + 30) / "input.json") << "{\"old\":1}";
  fs::create_directories(root / "2024-05-02_08-00-00" / N(before + 12));
  fs::create_directories(root / "notes");
  TQaServerSettings settings = Settings();
  settings.StoreRoot = root.string();
  theServer = std::make_unique<TQaServer>(0, "", "", (root / "2024-05-03_09-00-00").string(), settings);
  EXPECT_EQ(NextId(), before + 31);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"new":1}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"jobId":)" + N(before + 31) + R"(,"success":true})");
  EXPECT_TRUE(fs::exists(root / "2024-05-03_09-00-00" / N(before + 31) / "input.json"));
  EXPECT_EQ(ReadFile(root / "2024-05-02_08-00-00" / N(before + 30) / "input.json"), "{\"old\":1}");
}

// Every name of digits counts, however long: a name within the id range raises the
// next id, one beyond it is logged and can never be reached. A folder of the next id
// made after the scan is not taken over either.
TEST_F(JobServer, NoJobFolderIsEverReused) {
  const fs::path store = theStore;
  fs::create_directories(store / "9999999999999999999");
  fs::create_directories(store / "10000000000000000000");
  std::ofstream(store / "10000000000000000000" / "input.json") << "{\"old\":1}";
  fs::create_directories(store / "18446744073709551616");
  fs::create_directories(store / "000000000000000000000000000042");
  qa_test::TScopedLogCapture log;
  Start(true);
  EXPECT_EQ(NextId(), 10000000000000000001u);
  EXPECT_TRUE(log->Has("18446744073709551616\", a name beyond the range of job ids; it is left alone."));
  EXPECT_FALSE(log->Has("000000000000000000000000000042"));

  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"new":1}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"jobId":10000000000000000001,"success":true})");
  EXPECT_EQ(ReadFile(store / "10000000000000000000" / "input.json"), "{\"old\":1}");
  for (int k = 0; k < 2; ++k) client.ReadText();

  // Someone makes the folders of the next ids; they are skipped, not written into.
  const uint64_t taken = NextId();
  fs::create_directories(store / N(taken));
  std::ofstream(store / N(taken + 1)) << "a file of that name";
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdAddJob","input":{"new":2}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"jobId":)" + N(taken + 2) + R"(,"success":true})");
  EXPECT_TRUE(fs::is_empty(store / N(taken)));
  EXPECT_TRUE(log->Has("job id " + N(taken) + " is skipped"));
  EXPECT_TRUE(log->Has("job id " + N(taken + 1) + " is skipped"));
}

// Job inputs and results are readable by the server's user only, whatever the umask.
TEST_F(JobServer, StoreFoldersAndFilesAreTheOwnersOnly) {
  const mode_t oldMask = ::umask(022);
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const std::string id = N(NextId());
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","config":{},"input":{"a":1}})"));
  client.ReadText();
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  ::umask(oldMask);
  const fs::path folder = fs::path(theStore) / id;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name : {"config.json", "input.json", "info.json", "output.json"}) {
    ASSERT_EQ(::stat((folder / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // A store folder the server makes, with its missing parents.
  theServer.reset();
  const fs::path deep = fs::path(theStore) / "a" / "b";
  theServer = std::make_unique<TQaServer>(0, "", "", deep.string(), Settings());
  for (const fs::path& made : {fs::path(theStore) / "a", deep}) {
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

// A process killed while it wrote leaves "<file>.tmp" behind: the next start removes
// those of the files it writes from the job folders (of every start beside it), names
// them in a warning, and removes nothing else.
TEST_F(JobServer, LeftoverTemporaryFilesGoAtStart) {
  const fs::path root = theStore;
  const fs::path earlier = root / "2024-05-01_14-03-07";
  fs::create_directories(earlier / "3");
  fs::create_directories(root / "4");
  fs::create_directories(root / "notes");
  std::ofstream(earlier / "3" / "input.json") << "{}";
  std::ofstream(root / "kept.tmp") << "kept";
  struct TCase {
    fs::path File;
    bool Removed;
  } cases[] = {
      {earlier / "3" / "output.json.tmp", true}, {root / "4" / "info.json.tmp", true},
      {root / "4" / "config.json.tmp", true},     {root / "4" / "input.json.tmp", true},
      {root / "4" / "operator-notes.tmp", false}, {root / "4" / "output.tmp", false},
      {root / "4" / "output.json.tmp.tmp", false}, {root / "4" / "Output.json.tmp", false},
      {root / "notes" / "output.json.tmp", false}, {root / "output.json.tmp", false},
  };
  for (const TCase& c : cases) std::ofstream(c.File) << "{\"cut";
  fs::create_symlink(root / "kept.tmp", root / "4" / "link.tmp");
  fs::create_symlink(root / "kept.tmp", earlier / "3" / "info.json.tmp");
  TQaServerSettings settings = Settings();
  settings.StoreRoot = root.string();
  qa_test::TScopedLogCapture log;
  theServer = std::make_unique<TQaServer>(0, "", "", (root / "2024-05-03_09-00-00").string(), settings);
  std::string named;
  for (const std::string& line : log->Lines())
    if (line.find("temporary files that an earlier run left unfinished in the job store") != std::string::npos)
      named = line;
  EXPECT_NE(named.find("Removed 4 temporary files"), std::string::npos) << named;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.string());
    EXPECT_EQ(fs::exists(c.File), !c.Removed);
    EXPECT_EQ(named.find("\"" + c.File.string() + "\"") != std::string::npos, c.Removed) << named;
  }
  EXPECT_TRUE(fs::exists(earlier / "3" / "input.json"));
  EXPECT_EQ(ReadFile(root / "kept.tmp"), "kept");
  EXPECT_TRUE(fs::is_symlink(root / "4" / "link.tmp"));
  EXPECT_TRUE(fs::is_symlink(earlier / "3" / "info.json.tmp"));
}

TEST_F(JobServer, StoreWriteFailureRefusesTheJob) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  // A file where the store folder was: no job folder can be made.
  fs::remove_all(theStore);
  std::ofstream(theStore) << "in the way";
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"success":false,"errCode":"ecStoreFailed","errDescription":"The job store's folder is gone and the server cannot make it again (not a folder): the job was not added. The server's operator must make the folder its log names; then add the job again."})");
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"status":"idle","queueSize":0,"success":true})");  // no JobAdd came
  EXPECT_EQ(theServer->JobCount(), 0u);
  EXPECT_TRUE(log->Has("is gone and cannot be made again (not a folder)"));
}

// A store file the disk did not take (a write, a sync or a close that fails) refuses
// the job: nothing of it stays in the store, not even a temporary file.
TEST_F(JobServer, AStoreFileTheDiskDidNotTakeRefusesTheJob) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  const std::pair<vm::TVmFileStep, int> faults[] = {
      {vm::TVmFileStep::fsWrite, ENOSPC}, {vm::TVmFileStep::fsSync, EIO}, {vm::TVmFileStep::fsClose, EDQUOT}};
  int id = 0;
  for (const auto& [step, error] : faults) {
    SCOPED_TRACE(std::strerror(error));
    {
      const vm::TVmFileFault fault(step, error);
      ASSERT_TRUE(client.SendText(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"cmdAddJob","input":{}})"));
      EXPECT_EQ(client.ReadText(), R"({"id":)" + std::to_string(id) + R"(,"success":false,"errCode":"ecStoreFailed","errDescription":"The job store could not take the job ()" + std::strerror(error) + R"(; the server's log says more): it was not added."})");
    }
    EXPECT_TRUE(JobEntries(theStore).empty());
    EXPECT_TRUE(log->Has(std::strerror(error)));
  }
  EXPECT_EQ(theServer->JobCount(), 0u);
  // The disk takes it again: so does the store.
  ASSERT_TRUE(client.SendText(R"({"id":9,"cmd":"cmdAddJob","input":{}})"));
  const std::string reply = client.ReadText();
  EXPECT_NE(reply.find(R"("success":true)"), std::string::npos) << reply;
}

// The stop can begin while a job's files are being written: the job is refused, and
// its folder goes with it.
TEST_F(JobServer, AJobRefusedAfterItsFolderWasMadeLeavesNothingInTheStore) {
  std::atomic<int> asked{0};
  std::atomic<int> stopFrom{std::numeric_limits<int>::max()};
  TQaServerSettings settings = Settings();
  settings.StopRequested = [&] { return ++asked > stopFrom.load(); };
  Start(true, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t next = NextId();
  // Not stopping at the first look, stopping at the look just before the job is queued.
  stopFrom = asked.load() + 1;
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"a":1}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":1,"success":false,"errCode":"ecQueueFull","errDescription":")" +
                                   std::string(kStoppingRefusalText) + R"("})");
  EXPECT_EQ(theServer->JobCount(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(theStore) / N(next)));
  EXPECT_TRUE(JobEntries(theStore).empty());
}

// One server a store: a second one is refused before it looks into the store, naming
// the store and the server that runs on it, however low its limits; a server whose
// store root holds that store (the service's earlier starts) neither counts, tidies
// nor prunes it.
TEST_F(JobServer, ASecondServerOnTheStoreIsRefusedAndTouchesNothingOfIt) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t first = NextId();
  for (int k = 1; k <= 4; ++k) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(k) + R"(,"cmd":"cmdAddJob","input":{"k":)" + N(k) + "}}"));
    for (int text = 0; text < 3; ++text) client.ReadText();
  }
  ASSERT_TRUE(theServer->StartNewJob());  // one runs, three wait
  std::ofstream(fs::path(theStore) / N(first) / "output.json.tmp") << "being written";
  const std::vector<std::string> before = qa_test::TreeOf(theStore);

  TQaServerSettings low = Settings();
  low.MaxStoreJobs = 1;
  low.MaxStoreBytes = 1;
  try {
    TQaServer second(0, "", "", theStore, low);
    ADD_FAILURE() << "a second server started on the store";
  } catch (const EQaStoreInUse& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("The job store \"" + theStore + "\" is in use by another job server (pid " +
                        N(static_cast<uint64_t>(::getpid())) + ", port " + N(Port()) + ", started "),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(qa_test::TreeOf(theStore), before);

  // The store beside another one's, below the same root.
  const fs::path root = fs::path(theStore).parent_path() / (fs::path(theStore).filename().string() + "-root");
  fs::create_directories(root);
  fs::rename(theStore, root / "2024-05-01_14-03-07");
  fs::create_directories(root / "2024-05-02_08-00-00" / "3");
  std::ofstream(root / "2024-05-02_08-00-00" / "3" / "input.json") << "{}";
  // The running server's store moved with its lock, which it still holds.
  const std::string held = (root / "2024-05-01_14-03-07").string();
  const std::vector<std::string> heldBefore = qa_test::TreeOf(held);
  TQaServerSettings beside = low;
  beside.StoreRoot = root.string();
  beside.MaxStoreBytes = size_t{1} << 30;
  TQaServer third(0, "", "", (root / "2024-05-03_09-00-00").string(), beside);
  // Only the earlier start nobody runs on counts: its one folder is within the limit.
  EXPECT_EQ(third.StoreJobCount(), 1u);
  EXPECT_TRUE(fs::exists(root / "2024-05-02_08-00-00" / "3"));
  EXPECT_EQ(qa_test::TreeOf(held), heldBefore);
  // Its ids still count: the next job is above them.
  EXPECT_GE(TQaServer::LastJobId(), first + 3);
}

// A folder of a job's name that is (or holds) a job store, a server's or one a stopped
// server left, is no job's folder: the store's pruning never removes it, whether the
// store was there at the start or a server was started on the folder since.
TEST_F(JobServer, PruningNeverRemovesAFolderThatHoldsAStore) {
  struct TCase {
    const char* Name;
    const char* Below;  // where in the folder the store is
    bool Running;       // a server runs on it (else only its lock file is left)
    bool BeforeStart;   // there before this server's start
    const char* Logged;
  } cases[] = {
      {"a server on the folder", "", true, true, "a job store of its own"},
      {"a stopped server's store", "", false, true, "a job store of its own"},
      {"a server started on the folder since", "", true, false, "alone: it holds a job store"},
      {"a server on a folder below it", "jobs", true, true, "alone: it holds a job store"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    theServer.reset();
    std::error_code ignored;
    fs::remove_all(theStore, ignored);
    const fs::path folder = fs::path(theStore) / N(NextId());
    const fs::path store = folder / c.Below;
    fs::create_directories(store);
    std::ofstream(store / "input.json") << "{}";
    std::unique_ptr<TQaServer> other;
    const auto startOther = [&] {
      if (c.Running)
        other = std::make_unique<TQaServer>(0, "", "", store.string(), Settings());
      else
        std::ofstream(store / kStoreLockName) << "pid 1, port 8080, started 2026-01-05 09:07:03\n";
    };
    if (c.BeforeStart) startOther();
    qa_test::TScopedLogCapture log;
    TQaServerSettings settings = Settings();
    settings.MaxStoreJobs = 1;
    Start(true, settings);
    if (!c.BeforeStart) startOther();
    const std::vector<std::string> before = qa_test::TreeOf(folder);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    for (int k = 1; k <= 2; ++k) {
      ASSERT_TRUE(client.SendText(R"({"id":)" + N(k) + R"(,"cmd":"cmdAddJob","input":{}})"));
      std::string reply = client.ReadText();
      while (!reply.empty() && reply.rfind(R"({"id":)" + N(k) + ",", 0) != 0) reply = client.ReadText();
      EXPECT_NE(reply.find(R"("success":true)"), std::string::npos) << reply;
      ASSERT_TRUE(theServer->RunNextJob(theRunner));
    }
    EXPECT_EQ(qa_test::TreeOf(folder), before);
    if (c.Running) {
      EXPECT_TRUE(vm::TVmFolderLock::IsHeld(store.string(), std::string(kStoreLockName)));
    }
    EXPECT_TRUE(log->Has(c.Logged));
    // The store's own finished jobs are pruned as ever.
    EXPECT_TRUE(log->Has("The job store removed the folders of the 1 oldest finished jobs"));
    EXPECT_FALSE(log->Has("(ids " + folder.filename().string() + ")"));
    client.Close();
    theServer.reset();
  }
}

// A job whose plan the store could not take (the disk refused a step of its write, or
// the store's limits leave no room) ends as it would, and its clients are told in its
// "warnings": in JobResults, the final JobState and cmdGetJobInfo; the log has an error.
TEST_F(JobServer, APlanTheStoreDidNotTakeIsSaidInTheJobsWarnings) {
  struct TCase {
    const char* Name;
    std::optional<std::pair<vm::TVmFileStep, int>> Fault;
    size_t MaxBytes;
    int Waiting;  // jobs added after the one that runs
    const char* Said;
    bool TakenOver = false;  // another server made the store again, and holds it, while the job ran
  };
  // Each job's own files take 161 bytes, the plan 322.
  const TCase cases[] = {
      {"a full disk", std::make_pair(vm::TVmFileStep::fsWrite, ENOSPC), size_t{1} << 30, 0, "No space left on device"},
      {"a read-only disk", std::make_pair(vm::TVmFileStep::fsSync, EROFS), size_t{1} << 30, 0, "Read-only file system"},
      {"a failed close", std::make_pair(vm::TVmFileStep::fsClose, EIO), size_t{1} << 30, 0, "Input/output error"},
      {"the store's limits", std::nullopt, 550, 1,
       "the job store is full: its 2 job folders hold 322 bytes, and with the 322 bytes of the plan it would pass"},
      {"a plan larger than the whole store", std::nullopt, 300, 0,
       "the plan and the job's files take 483 bytes, more than the 300 bytes the whole job store may hold"},
      {"the store taken over by another server", std::nullopt, size_t{1} << 30, 0,
       "): the job store is in use by another job server, or cannot be locked; the server's log says why", true},
  };
  const std::string pad(100, 'p');
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ignored;
    fs::remove_all(theStore, ignored);
    TQaServerSettings settings = Settings();
    settings.MaxStoreBytes = c.MaxBytes;
    Start(true, settings);
    TWsTestClient client;
    ASSERT_TRUE(client.Open(Port()));
    qa_test::TScopedLogCapture log;
    const uint64_t id = NextId();
    for (int k = 0; k <= c.Waiting; ++k) {
      ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{"pad":")" + pad + R"("}})"));
      for (int text = 0; text < 3; ++text) client.ReadText();
    }
    const uint64_t stored = theServer->StoreBytes();
    // The plan is the input three times over: more than the job's own files.
    std::unique_ptr<TQaServer> other;
    theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
      aServer.GetActiveJobMsg();
      TJsonValuePtr plan = TJsonValue::CreateObject();
      for (const char* name : {"a", "b", "c"}) plan->Add(name, TJsonValue::CreateString(pad));
      if (c.TakenOver) {
        fs::remove_all(theStore);
        other = std::make_unique<TQaServer>(0, "", "", theStore, Settings());
      }
      std::optional<vm::TVmFileFault> fault;
      if (c.Fault) fault.emplace(c.Fault->first, c.Fault->second);
      aServer.SendJobResults(std::move(plan));
      return true;
    };
    ASSERT_TRUE(theServer->RunNextJob(theRunner));
    const std::string said = "The plan was not stored in the job store (the job's folder has no \\\"output.json\\\"";
    std::string results, done;
    for (std::string text = client.ReadText(); !text.empty() && done.empty(); text = client.ReadText()) {
      if (text.find(R"("event":"JobResults")") != std::string::npos) results = text;
      if (text.find(R"("state":"sDone")") != std::string::npos) done = text;
    }
    for (const std::string& event : {results, done}) {
      EXPECT_NE(event.find(said), std::string::npos) << event;
      EXPECT_NE(event.find(c.Said), std::string::npos) << event;
      // What the store's trouble means for this job: its plan, not a job, was not taken.
      EXPECT_EQ(event.find("not added"), std::string::npos) << event;
    }
    EXPECT_NE(results.find(R"("results":{"a":)"), std::string::npos) << results;
    ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdGetJobInfo","jobId":)" + N(id) + "}"));
    const std::string info = client.ReadText();
    EXPECT_NE(info.find(said), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(fs::path(theStore) / N(id) / "output.json"));
    EXPECT_FALSE(fs::exists(fs::path(theStore) / N(id) / "output.json.tmp"));
    EXPECT_TRUE(log->Has("Failed to store the plan of job " + N(id)));
    // What was not written is not counted.
    EXPECT_EQ(theServer->StoreBytes(), stored);
    theRunner.Body = nullptr;
  }
}

// A job whose files alone take more than the whole store may hold is refused with its
// own reason, the same on every try: nothing waits or runs that could make room.
TEST_F(JobServer, AJobLargerThanTheWholeStoreIsRefusedForWhatItIs) {
  TQaServerSettings settings = Settings();
  settings.MaxStoreBytes = 1000;
  Start(true, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(k) + R"(,"cmd":"cmdAddJob","input":{"pad":")" + std::string(1500, 'x') +
                                R"("}})"));
    const std::string reply = client.ReadText();
    EXPECT_NE(reply.find(R"("errCode":"ecStoreFailed","errDescription":"The job is too large for the job store: its files take )"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("bytes, more than the 1000 bytes the whole store may hold"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("Add the job again once fewer wait"), std::string::npos) << reply;
  }
  EXPECT_TRUE(JobEntries(theStore).empty());
  EXPECT_EQ(theServer->StoreBytes(), 0u);
}

// A store folder removed while the server runs is made again at the next job, with the
// server's lock in it; so is the lock alone.
TEST_F(JobServer, AStoreFolderRemovedWhileTheServerRunsIsMadeAgain) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  const auto addJob = [&](int aId) {
    EXPECT_TRUE(client.SendText(R"({"id":)" + N(aId) + R"(,"cmd":"cmdAddJob","input":{}})"));
    const std::string reply = client.ReadText();
    for (int text = 0; text < 2; ++text) client.ReadText();
    return reply;
  };
  const uint64_t firstId = NextId();
  const std::string first = addJob(1);
  fs::remove_all(theStore);
  const uint64_t id = NextId();
  EXPECT_NE(addJob(2).find(R"("success":true)"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(theStore) / N(id) / "input.json"));
  EXPECT_TRUE(vm::TVmFolderLock::IsHeld(theStore, std::string(kStoreLockName)));
  EXPECT_TRUE(log->Has("The job store folder \"" + theStore + "\" was gone: it is made again"));
  EXPECT_THROW(TQaServer(0, "", "", theStore, Settings()), EQaStoreInUse);

  fs::remove(fs::path(theStore) / kStoreLockName);
  EXPECT_NE(addJob(3).find(R"("success":true)"), std::string::npos);
  EXPECT_TRUE(vm::TVmFolderLock::IsHeld(theStore, std::string(kStoreLockName)));
  EXPECT_TRUE(log->Has("The lock file of the job store folder \"" + theStore + "\" was gone"));
  // The plans of the jobs whose folders went are stored all the same, and a job whose
  // files went with its folder says which in its warnings; one whose files stayed says
  // nothing of them.
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  EXPECT_TRUE(fs::exists(fs::path(theStore) / N(firstId) / "output.json"));
  EXPECT_TRUE(fs::exists(fs::path(theStore) / N(id) / "output.json"));
  TWsTestClient later;
  ASSERT_TRUE(later.Open(Port()));
  const std::string lost = R"(The job's folder in the job store lost its \"input.json\" and \"info.json\" while the )"
                           R"(job waited or ran (the folder, or the whole store, was removed): the plan is stored in )"
                           R"(\"output.json\" without them.)";
  ASSERT_TRUE(later.SendText(R"({"id":7,"cmd":"cmdGetJobInfo","jobId":)" + N(firstId) + "}"));
  const std::string info = later.ReadText();
  EXPECT_NE(info.find(lost), std::string::npos) << info;
  EXPECT_TRUE(log->Has("The folder of job " + N(firstId) + " in the job store lost \"input.json\" and \"info.json\""));
  ASSERT_TRUE(later.SendText(R"({"id":8,"cmd":"cmdGetJobInfo","jobId":)" + N(id) + "}"));
  const std::string kept = later.ReadText();
  EXPECT_EQ(kept.find("lost its"), std::string::npos) << kept;
}

TEST_F(JobServer, StartFailuresAreErrors) {
  const std::string file = theStore + "/plain-file";
  std::ofstream(file) << "x";
  EXPECT_THROW(TQaServer(0, "", "", file + "/store", Settings()), EQaServerError);
  EXPECT_THROW(TQaServer(0, "cert.pem", "", "", Settings()), EQaServerError);
  Start(false);
  EXPECT_THROW(TQaServer(Port(), "", "", "", Settings()), EQaServerError);  // port in use
}

// A server that cannot start after all (its port is taken, its certificate does not
// load) leaves its store as it found it: the folders it made and its lock go again, and
// nothing of an earlier run is tidied or pruned.
TEST_F(JobServer, AServerThatCannotStartLeavesItsStoreAsItFoundIt) {
  Start(false);
  const uint16_t taken = Port();
  struct TCause {
    const char* Name;
    uint16_t Port;
    std::string Cert, Key;
  } causes[] = {{"the port is taken", taken, "", ""},
                {"the certificate does not load", 0, theStore + "/none.pem", theStore + "/none.key"}};
  const fs::path existing = fs::path(theStore) / "existing";
  fs::create_directories(existing / "3");
  fs::create_directories(existing / "4");
  std::ofstream(existing / "3" / "input.json") << "{}";
  std::ofstream(existing / "3" / "output.json.tmp") << "{";
  std::ofstream(existing / "4" / "input.json") << "{}";
  const std::vector<std::string> before = qa_test::TreeOf(existing);
  TQaServerSettings low = Settings();
  low.MaxStoreJobs = 1;
  for (const TCause& c : causes) {
    SCOPED_TRACE(c.Name);
    const fs::path made = fs::path(theStore) / "new";
    EXPECT_THROW(TQaServer(c.Port, c.Cert, c.Key, (made / "store").string(), low), EQaServerError);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_THROW(TQaServer(c.Port, c.Cert, c.Key, existing.string(), low), EQaServerError);
    EXPECT_EQ(qa_test::TreeOf(existing), before);
  }
  // A lock file that was there stays (it may be an earlier run's note), unheld.
  std::ofstream(existing / kStoreLockName) << "pid 1, port 8080, started 2026-01-05 09:07:03\n";
  EXPECT_THROW(TQaServer(taken, "", "", existing.string(), low), EQaServerError);
  EXPECT_TRUE(fs::exists(existing / kStoreLockName));
  EXPECT_FALSE(vm::TVmFolderLock::IsHeld(existing.string(), std::string(kStoreLockName)));
}

TEST_F(JobServer, FinishedJobsLeaveTheListAfterTwoDays) {
  std::atomic<int64_t> hours{0};
  const auto origin = std::chrono::system_clock::now();
  TQaServerSettings settings = Settings();
  settings.Clock = [&] { return origin + std::chrono::hours(hours.load()); };
  Start(false, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const std::string id = N(NextId());
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  for (int k = 0; k < 3; ++k) client.ReadText();
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  for (int k = 0; k < 6; ++k) client.ReadText();
  qa_test::TScopedLogCapture log;
  hours = 47;
  theServer->CleanupJobs();
  EXPECT_EQ(theServer->JobCount(), 1u);
  hours = 49;
  theServer->CleanupJobs();
  EXPECT_EQ(theServer->JobCount(), 0u);
  EXPECT_EQ(client.ReadText(), R"({"event":"JobDelete","jobId":)" + id + "}");
  EXPECT_TRUE(log->Has("Removing outdated job with id: " + id + "..."));
}

TEST_F(JobServer, AStalledClientIsDroppedWhileOthersGetEveryEvent) {
  // Dropped for its queue, or for a write that makes no progress.
  struct TCase {
    size_t MaxQueued;
    int SendTimeoutMs;
    std::string LogLine;
  };
  for (const TCase& c : {TCase{8, 30000, "is too slow: more than 8 events waiting; disconnected"},
                         TCase{100000, 100, "did not take its events within 100 ms: disconnected"}}) {
    TQaServerSettings settings = Settings();
    settings.MaxQueuedNotifications = c.MaxQueued;
    settings.SendTimeoutMs = c.SendTimeoutMs;
    Start(false, settings);
    qa_test::TScopedLogCapture log;
    TWsTestClient stalled, active;
    ASSERT_TRUE(stalled.Open(Port(), false, 4096));  // connects, then never reads again
    ASSERT_TRUE(active.Open(Port()));
    const std::string blob(200 * 1024, 'x');
    theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
      TJsonValuePtr results = TJsonValue::CreateObject();
      results->Add("blob", TJsonValue::CreateString(blob));
      aServer.SendJobResults(std::move(results));
      return true;
    };
    for (int job = 0; job < 64; ++job) {
      ASSERT_TRUE(active.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
      for (int k = 0; k < 3; ++k) ASSERT_FALSE(active.ReadText().empty()) << job;
      ASSERT_TRUE(theServer->RunNextJob(theRunner));
      for (int k = 0; k < 5; ++k) ASSERT_FALSE(active.ReadText().empty()) << job << " " << k;
    }
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         theServer->ClientCount() > 1 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(theServer->ClientCount(), 1u);
    EXPECT_TRUE(log->Has(c.LogLine)) << c.LogLine;
    ASSERT_TRUE(active.SendText(R"({"id":2,"cmd":"cmdGetStatus"})"));
    EXPECT_EQ(active.ReadText(), R"({"id":2,"status":"idle","queueSize":0,"success":true})");
  }
}

TEST_F(JobServer, OnlyConnectionsPastTheHandshakeGetEvents) {
  TQaServerSettings settings = Settings();
  settings.HandshakeTimeoutMs = 10 * qa_test::kPatienceMs;  // the request is finished late
  Start(false, settings);
  TWsTestClient pending, open;
  ASSERT_TRUE(pending.Connect(Port()));
  const std::string request = pending.HandshakeRequest();
  const size_t firstLine = request.find("\r\n") + 2;
  ASSERT_TRUE(pending.Send(request.substr(0, firstLine)));  // does not finish its request yet
  ASSERT_TRUE(open.Open(Port()));
  ASSERT_TRUE(open.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(open.ReadText().empty());
  EXPECT_EQ(theServer->ClientCount(), 1u);
  // Whatever the server had sent it before its handshake would come before its answers.
  ASSERT_TRUE(pending.Send(request.substr(firstLine)));
  EXPECT_EQ(pending.ReceiveHttpHead().rfind("HTTP/1.1 101 ", 0), 0u);
  ASSERT_TRUE(pending.SendText(R"({"id":2,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(pending.ReadText(), R"({"id":2,"status":"idle","queueSize":1,"success":true})");
}

TEST_F(JobServer, IdleTimeOutDropsSilentClientsWhenSet) {
  TQaServerSettings settings = Settings();
  settings.IdleTimeoutMs = 100;
  Start(false, settings);
  qa_test::TScopedLogCapture log;
  TWsTestClient silent;
  ASSERT_TRUE(silent.Open(Port()));
  EXPECT_TRUE(silent.ClosedByPeer());
  EXPECT_TRUE(log->Has("sent nothing for 100 ms: disconnected"));
}

TEST_F(JobServer, BeyondTheKeptJobsTheOldestFinishedJobLeavesFirst) {
  TQaServerSettings settings = Settings();
  settings.MaxKeptJobs = 2;
  Start(false, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t first = NextId();
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
    for (int k = 0; k < 3; ++k) client.ReadText();
  }
  ASSERT_TRUE(theServer->RunNextJob(theRunner));  // the first job is finished, the second waits
  for (int k = 0; k < 6; ++k) client.ReadText();
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdAddJob"})"));
  ExpectTexts(client,
              {R"({"id":2,"jobId":)" + N(first + 2) + R"(,"success":true})",
               R"({"event":"JobDelete","jobId":)" + N(first) + "}",
               R"({"event":"JobAdd","jobId":)" + N(first + 2) + "}",
               R"({"event":"Status","status":"idle","queueSize":2})"},
              "third job");
  EXPECT_EQ(theServer->JobCount(), 2u);
}

// The results kept in memory are bounded: past the bound the oldest finished jobs
// leave the list, each with its JobDelete, while the newest results always stay.
TEST_F(JobServer, KeptResultsStayWithinTheirMemory) {
  TQaServerSettings settings = Settings();
  settings.MaxKeptResultBytes = 50000;
  Start(false, settings);
  size_t resultSize = 20000;
  theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
    TJsonValuePtr results = TJsonValue::CreateObject();
    results->Add("plan", TJsonValue::CreateString(std::string(resultSize, 'x')));
    aServer.SendJobResults(std::move(results));
    return true;
  };
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  // Adds a job and runs it; the JobDelete events that came meanwhile.
  auto runJob = [&] {
    std::vector<std::string> deleted;
    EXPECT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
    EXPECT_NE(client.ReadText().find("\"success\":true"), std::string::npos);
    EXPECT_TRUE(theServer->RunNextJob(theRunner));
    for (int i = 0; i < 20; ++i) {
      const std::string text = client.ReadText();
      if (text.find("JobDelete") != std::string::npos) deleted.push_back(text);
      if (text.empty() || text == R"({"event":"Status","status":"idle","queueSize":0})") break;
    }
    return deleted;
  };
  auto deleteEvent = [](uint64_t aId) { return R"({"event":"JobDelete","jobId":)" + N(aId) + "}"; };
  const uint64_t first = NextId();
  EXPECT_TRUE(runJob().empty());
  EXPECT_TRUE(runJob().empty());
  // Two results fit; the third pushes the first out.
  EXPECT_EQ(runJob(), std::vector<std::string>{deleteEvent(first)});
  EXPECT_EQ(theServer->JobCount(), 2u);
  EXPECT_GT(theServer->KeptResultBytes(), 2 * resultSize);
  EXPECT_LE(theServer->KeptResultBytes(), settings.MaxKeptResultBytes);
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdGetJobInfo","jobId":)" + N(first) + "}"));
  EXPECT_EQ(client.ReadText(), R"({"id":2,"success":false,"errCode":"ecNotFound","errDescription":"No job with id )" + N(first) +
                                   R"( is listed: it was removed, was cleared out after its end, or was added before the server restarted."})");

  // Results larger than the whole bound: every older job goes, the new one stays.
  resultSize = 80000;
  EXPECT_EQ(runJob(), (std::vector<std::string>{deleteEvent(first + 1), deleteEvent(first + 2)}));
  EXPECT_EQ(theServer->JobCount(), 1u);
  ASSERT_TRUE(client.SendText(R"({"id":4,"cmd":"cmdRemoveJob","jobId":)" + N(first + 3) + "}"));
  EXPECT_EQ(client.ReadText(), R"({"id":4,"success":true})");
  EXPECT_EQ(theServer->KeptResultBytes(), 0u);
}

TEST_F(JobServer, AFrameCutShortEndsOnlyItsOwnConnection) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  // Claims 60 MB, sends a few bytes, then the connection ends.
  ASSERT_TRUE(client.Send(std::string("\x81\x7F\x00\x00\x00\x00\x03\x93\x87\x00", 10) + "{\"id\":"));
  client.Close();
  TWsTestClient other;
  ASSERT_TRUE(other.Open(Port()));
  ASSERT_TRUE(other.SendText(R"({"id":1,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(other.ReadText(), R"({"id":1,"status":"idle","queueSize":0,"success":true})");
}

TEST_F(JobServer, AHandshakeThatNeverEndsIsCutAtItsTimeOut) {
  TQaServerSettings settings = Settings();
  settings.HandshakeTimeoutMs = 100;
  Start(false, settings);
  qa_test::TScopedLogCapture log;
  TWsTestClient slow;
  ASSERT_TRUE(slow.Connect(Port()));
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\n"));
  EXPECT_TRUE(slow.ClosedByPeer());
  EXPECT_TRUE(log->Has("WebSocket handshake failed: no complete request within the time-out"));
}

namespace {

// The status and reason of a close frame's payload.
std::pair<int, std::string> CloseStatus(const std::string& aPayload) {
  if (aPayload.size() < 2) return {0, ""};
  return {(uint8_t(aPayload[0]) << 8) | uint8_t(aPayload[1]), aPayload.substr(2)};
}

}  // namespace

// The stop of the process begins before the server goes: from then on no job is taken
// (a refusal that says why, and no store folder for it), no waiting job starts and no
// new client is served. When the server goes, every job still waiting ends with an
// error its clients are told, and each connection writes its last events, then a close
// frame with 1001, and ends when the client answers it.
TEST_F(JobServer, OnceTheStopBeginsNoJobIsTakenAndEveryClientIsToldHowItsJobsEnded) {
  std::atomic<bool> stopAsked{false};
  TQaServerSettings settings = Settings();
  settings.StopRequested = [&stopAsked] { return stopAsked.load(); };
  Start(true, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t first = NextId();
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(k) + R"(,"cmd":"cmdAddJob","input":{"a":1}})"));
    for (int text = 0; text < 3; ++text) EXPECT_FALSE(client.ReadText().empty());
  }

  stopAsked = true;
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdAddJob","input":{"a":1}})"));
  EXPECT_EQ(client.ReadText(), R"({"id":3,"success":false,"errCode":"ecQueueFull","errDescription":")" +
                                   std::string(kStoppingRefusalText) + R"("})");
  EXPECT_FALSE(fs::exists(fs::path(theStore) / N(first + 2)));
  EXPECT_FALSE(theServer->RunNextJob(theRunner));
  EXPECT_EQ(theServer->QueueSize(), 2u);
  ASSERT_TRUE(client.SendText(R"({"id":4,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(client.ReadText(), R"({"id":4,"status":"idle","queueSize":2,"success":true})");
  TWsTestClient late;
  ASSERT_TRUE(late.Connect(Port()));
  ASSERT_TRUE(late.Send(late.HandshakeRequest()));
  EXPECT_EQ(late.ReceiveHttpHead().rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_TRUE(late.ClosedByPeer());

  std::thread stop([this] { theServer.reset(); });
  const std::string stopped = R"(,"state":"sError","errorCode":"ecUnexpectedException","errorDescription":")" +
                              std::string(kStoppedBeforeStartText) + R"("})";
  ExpectTexts(client,
              {R"({"event":"JobState","jobId":)" + N(first) + stopped,
               R"({"event":"JobState","jobId":)" + N(first + 1) + stopped,
               R"({"event":"Status","status":"idle","queueSize":0})"},
              "at the stop");
  const auto close = client.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->Opcode, 8);
  EXPECT_EQ(CloseStatus(close->Payload), std::make_pair(1001, std::string("The server is stopping")));
  // A ping after the close frame gets no pong, and the client's close gets no second
  // close frame: the connection just ends.
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(9, "late ping")));
  ASSERT_TRUE(client.Send(TWsTestClient::Frame(8, std::string("\x03\xe9", 2))));
  EXPECT_FALSE(client.ReadFrame());
  EXPECT_TRUE(client.ClosedByPeer());
  stop.join();
  // The jobs' store folders stay as they were: no plan.
  EXPECT_TRUE(fs::exists(fs::path(theStore) / N(first) / "input.json"));
  EXPECT_FALSE(fs::exists(fs::path(theStore) / N(first) / "output.json"));
}

// A run's figure of progress may fall (a mean over its searches, which falls when one
// starts): the job never shows less than it showed, in its events and in the replies
// that list it. A job removed once goes when its run stops; a second removal while it
// stops is carried out and says nothing again (no second sCanceled).
TEST_F(JobServer, ProgressNeverGoesBackAndASecondRemovalSaysNothing) {
  Start(true);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  const uint64_t jobId = NextId();
  const std::string id = N(jobId);
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":{}})"));
  for (int i = 0; i < 3; ++i) client.ReadText();
  std::atomic<bool> release{false};
  theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
    aServer.UpdateJobProgress(96.19f, 10);
    aServer.UpdateJobProgress(99.56f, 20);
    aServer.UpdateJobProgress(66.67f, 30);
    aServer.UpdateJobProgress(75.73f, 30);  // nothing moved: no event
    aServer.UpdateJobProgress(75.73f, 40);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !release && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  };
  std::thread loop([&] { theServer->RunNextJob(theRunner); });
  ExpectTexts(client,
              {R"({"event":"JobState","jobId":)" + id + R"(,"state":"sPending"})",
               R"({"event":"Status","status":"working","queueSize":0})"},
              "start");
  std::vector<std::string> shown;
  for (const char* count : {"10", "20", "30", "40"}) {
    const TJsonValuePtr event = qv::ParseJson(client.ReadText());
    ASSERT_EQ(event->Find("event")->Text(), "JobProgress");
    EXPECT_EQ(event->Find("combinationCount")->Text(), count);
    shown.push_back(event->Find("progress")->Text());
  }
  EXPECT_EQ(shown[2], shown[1]);
  EXPECT_EQ(shown[3], shown[1]);
  EXPECT_NE(shown[0], shown[1]);
  ASSERT_TRUE(client.SendText(R"({"id":2,"cmd":"cmdGetStatus"})"));
  EXPECT_EQ(qv::ParseJson(client.ReadText())->Find("activeJob")->Find("progress")->Text(), shown[1]);
  ASSERT_TRUE(client.SendText(R"({"id":3,"cmd":"cmdListJobs"})"));
  EXPECT_EQ(qv::ParseJson(client.ReadText())->Find("jobs")->Item(0)->Find("progress")->Text(), shown[1]);

  ASSERT_TRUE(client.SendText(R"({"id":4,"cmd":"cmdRemoveJob","jobId":)" + id + "}"));
  ExpectTexts(client,
              {R"({"id":4,"success":true})", R"({"event":"JobState","jobId":)" + id + R"(,"state":"sCanceled"})",
               R"({"event":"Status","status":"working","queueSize":0})"},
              "first removal");
  ASSERT_TRUE(client.SendText(R"({"id":5,"cmd":"cmdRemoveJob","jobId":)" + id + "}"));
  EXPECT_EQ(client.ReadText(), R"({"id":5,"success":true})");
  release = true;
  loop.join();
  ExpectTexts(client,
              {R"({"event":"JobDelete","jobId":)" + id + "}", R"({"event":"Status","status":"idle","queueSize":0})"},
              "the run stopped");
  EXPECT_EQ(theServer->JobCount(), 0u);
}

// A job's own warnings reach its clients in its JobResults, its final JobState and
// cmdGetJobInfo, as the job's summaries let them out and whatever the log's limits left
// out; a job without warnings has exactly the messages it had without them.
TEST_F(JobServer, AJobsWarningsReachItsClientsWhateverTheLogLeftOut) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  qa_test::TScopedLogCapture log;
  // Requests that fail use up the share of the address in the log.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(100 + i) + "}"));
    client.ReadText();
  }
  const uint64_t first = NextId();
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(client.SendText(R"({"id":)" + N(k) + R"(,"cmd":"cmdAddJob","input":{}})"));
    for (int text = 0; text < 3; ++text) client.ReadText();
  }
  const std::string warned = R"(Member "colr" is not read: no member of that name is known there at "pieces" element 2)";
  const std::string count = R"(... and 3 more like this: Member "colr" is not read)";
  const std::string list = R"("warnings":["Member \"colr\" is not read: no member of that name is known there at \"pieces\" element 2","... and 3 more like this: Member \"colr\" is not read"])";
  auto warn = [&](TQaServer& aServer) {
    const TQaServer::TJobWarningWriters writers = aServer.ActiveJobWarnings();
    writers.Warning(warned);
    writers.Summary(count);
  };
  // The first job warns; the second does not; the third warns and fails.
  theRunner.Body = [&](TQaServer& aServer, TJobErrorCode&, std::string&) {
    warn(aServer);
    aServer.SendJobResults(TJsonValue::CreateObject());
    return true;
  };
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  theRunner.Body = nullptr;
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  theRunner.Body = [&](TQaServer& aServer, TJobErrorCode& aCode, std::string& aText) {
    warn(aServer);
    aCode = TJobErrorCode::ecInputParsingFailed;
    aText = "broken";
    return false;
  };
  ASSERT_TRUE(theServer->RunNextJob(theRunner));
  const std::string one = N(first), two = N(first + 1), three = N(first + 2);
  ExpectTexts(client,
              {R"({"event":"JobState","jobId":)" + one + R"(,"state":"sPending"})",
               R"({"event":"Status","status":"working","queueSize":2})",
               R"({"event":"JobResults","jobId":)" + one + R"(,"results":{},)" + list + "}",
               R"({"event":"JobState","jobId":)" + one + R"(,"state":"sDone",)" + list + "}",
               R"({"event":"Status","status":"idle","queueSize":2})",
               R"({"event":"JobState","jobId":)" + two + R"(,"state":"sPending"})",
               R"({"event":"Status","status":"working","queueSize":1})"},
              "the first job");
  EXPECT_EQ(client.ReadText(), R"({"event":"JobProgress","jobId":)" + two + R"(,"progress":50.0,"combinationCount":7})");
  ExpectTexts(client,
              {R"({"event":"JobResults","jobId":)" + two + R"(,"results":{"echo":{}}})",
               R"({"event":"JobState","jobId":)" + two + R"(,"state":"sDone"})",
               R"({"event":"Status","status":"idle","queueSize":1})",
               R"({"event":"JobState","jobId":)" + three + R"(,"state":"sPending"})",
               R"({"event":"Status","status":"working","queueSize":0})",
               R"({"event":"JobState","jobId":)" + three +
                   R"(,"state":"sError","errorCode":"ecInputParsingFailed","errorDescription":"broken",)" + list + "}"},
              "the other jobs");
  // The log left the warning out (its address used its share); the clients have it.
  EXPECT_FALSE(log->Has(warned));
  for (const std::string& id : {one, two, three}) {
    ASSERT_TRUE(client.SendText(R"({"id":9,"cmd":"cmdGetJobInfo","jobId":)" + id + "}"));
    std::string reply = client.ReadText();
    while (reply.rfind(R"({"event")", 0) == 0) reply = client.ReadText();
    const std::string end = id == two ? R"("results":{"echo":{}},"success":true})"
                                      : (id == one ? R"("results":{},)" : R"("results":null,)") + list +
                                            R"(,"success":true})";
    ASSERT_GE(reply.size(), end.size()) << reply;
    EXPECT_EQ(reply.substr(reply.size() - end.size()), end) << id;
  }
}

// A job's warnings for its clients are bounded in count and in size; the rest is counted
// in a last line, and every line is valid UTF-8 and no longer than a log line.
TEST_F(JobServer, AJobsWarningsForItsClientsAreBounded) {
  Start(false);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  struct TCase {
    const char* Name;
    size_t Lines, Bytes;
  };
  for (const TCase& c : {TCase{"many short lines", 1000, 20}, TCase{"fewer long lines", 100, 3000},
                         TCase{"lines beyond a log line", 20, 100000}}) {
    ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
    for (int text = 0; text < 3; ++text) client.ReadText();
    theRunner.Body = [&](TQaServer& aServer, TJobErrorCode& aCode, std::string& aText) {
      const TQaServer::TJobWarningWriters writers = aServer.ActiveJobWarnings();
      for (size_t i = 0; i < c.Lines; ++i) writers.Warning(std::string(c.Bytes, 'w') + "\xFF" + std::to_string(i));
      aCode = TJobErrorCode::ecNoResultsFound;
      aText = "No results found!";
      return false;
    };
    ASSERT_TRUE(theServer->RunNextJob(theRunner));
    std::string end;
    for (int text = 0; text < 4 && end.empty(); ++text) {
      const std::string m = client.ReadText();
      if (m.find(R"("state":"sError")") != std::string::npos) end = m;
    }
    ASSERT_FALSE(end.empty()) << c.Name;
    ASSERT_TRUE(vm::TVmCodePage::IsValidUtf8(end)) << c.Name;
    const TJsonValuePtr event = qv::ParseJson(end);
    const TJsonValue* warnings = event->Find("warnings");
    ASSERT_TRUE(warnings && warnings->IsArray()) << c.Name;
    const size_t kept = warnings->Items().size() - 1;
    size_t bytes = 0;
    for (size_t i = 0; i < kept; ++i) {
      const std::string& line = warnings->Item(i)->Text();
      EXPECT_LE(line.size(), vm::kVmMaxLogMessageBytes + 40) << c.Name;
      // A byte that is no UTF-8 is written as the log writes it; a line too long is cut as there.
      EXPECT_NE(line.find(c.Bytes < vm::kVmMaxLogMessageBytes ? "\\xFF" : " more bytes cut)"), std::string::npos)
          << c.Name;
      bytes += line.size();
    }
    EXPECT_LE(kept, kMaxJobWarnings) << c.Name;
    EXPECT_LE(bytes, kMaxJobWarningBytes) << c.Name;
    EXPECT_GT(kept, 0u) << c.Name;
    EXPECT_EQ(warnings->Item(kept)->Text(), QaJobWarningsLeftOutText(c.Lines - kept)) << c.Name;
  }
}

// The server's stop names every job it ends, whatever the limits of the log: one line each
// for the first of an address, then one line for the rest of that address with their ids
// in ranges; the other address's lines are its own.
TEST_F(JobServer, TheStopNamesEveryJobItEndsWhateverTheLimits) {
  Start(false);
  TWsTestClient flood, quiet;
  ASSERT_TRUE(flood.Open(Port()));
  ASSERT_TRUE(quiet.Open(Port(), false, 0, "127.0.0.2"));
  qa_test::TScopedLogCapture log;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(flood.SendText(R"({"id":)" + N(100 + i) + "}"));
    flood.ReadText();
  }
  std::vector<uint64_t> floodIds, quietIds;
  auto add = [&](TWsTestClient& aClient, std::vector<uint64_t>& aIds) {
    aIds.push_back(NextId());
    ASSERT_TRUE(aClient.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
    // The events of the other client's jobs come too.
    std::string reply = aClient.ReadText();
    while (reply.rfind(R"({"event")", 0) == 0) reply = aClient.ReadText();
    ASSERT_EQ(reply, R"({"id":1,"jobId":)" + N(aIds.back()) + R"(,"success":true})");
  };
  for (int i = 0; i < 25; ++i) add(flood, floodIds);
  add(quiet, quietIds);
  for (int i = 0; i < 3; ++i) add(flood, floodIds);
  add(quiet, quietIds);
  theServer.reset();
  const std::string reason = "sError ecUnexpectedException: " + std::string(kStoppedBeforeStartText);
  const std::string single = "ends without a plan: " + reason;
  for (size_t i = 0; i < kStopLinesPerAddress; ++i)
    EXPECT_TRUE(log->Has("Job " + N(floodIds[i]) + " (127.0.0.1) " + single)) << i;
  EXPECT_FALSE(log->Has("Job " + N(floodIds[kStopLinesPerAddress]) + " (127.0.0.1)"));
  const std::string rest = "18 more jobs of 127.0.0.1 end without a plan (ids " + N(floodIds[kStopLinesPerAddress]) +
                           "-" + N(floodIds[24]) + ", " + N(floodIds[25]) + "-" + N(floodIds[27]) + "): " + reason;
  EXPECT_TRUE(log->Has(rest)) << rest;
  for (uint64_t id : quietIds) EXPECT_TRUE(log->Has("Job " + N(id) + " (127.0.0.2) " + single)) << id;
}

TEST(JobIdRanges, RunsOfIdsAreWrittenAsRanges) {
  struct TCase {
    std::vector<uint64_t> Ids;
    size_t MaxBytes;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {{7}, 100, "7"},
      {{3, 4}, 100, "3, 4"},
      {{9, 1, 2, 3, 5, 3, 12, 13, 14, 15}, 100, "1-3, 5, 9, 12-15"},
      {{0, 18446744073709551615u, 18446744073709551614u}, 100, "0, 18446744073709551614, 18446744073709551615"},
      {{1, 3, 5, 7, 9, 11, 13}, 10, "1, 3, 5, 7 and 3 more up to 13"},
      {{}, 100, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(QaIdRanges(c.Ids, c.MaxBytes), c.Text) << c.Text;
}

// A job's warnings count among the memory of the kept results: jobs that end without a
// plan but with many warnings push the oldest finished jobs out too.
TEST_F(JobServer, AJobsWarningsCountAmongTheKeptResults) {
  TQaServerSettings settings = Settings();
  settings.MaxKeptResultBytes = 40000;
  Start(false, settings);
  TWsTestClient client;
  ASSERT_TRUE(client.Open(Port()));
  theRunner.Body = [](TQaServer& aServer, TJobErrorCode& aCode, std::string& aText) {
    const TQaServer::TJobWarningWriters writers = aServer.ActiveJobWarnings();
    for (int i = 0; i < 100; ++i) writers.Warning(std::string(200, 'w'));
    aCode = TJobErrorCode::ecNoResultsFound;
    aText = "No results found!";
    return false;
  };
  for (int job = 1; job <= 6; ++job) {
    ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob"})"));
    for (std::string text = client.ReadText(); text.rfind(R"({"id":1,)", 0) != 0; text = client.ReadText())
      ASSERT_FALSE(text.empty());
    ASSERT_TRUE(theServer->RunNextJob(theRunner));
    EXPECT_GT(theServer->KeptResultBytes(), 100u * 200u) << job;
    EXPECT_LE(theServer->KeptResultBytes(), settings.MaxKeptResultBytes) << job;
  }
  EXPECT_EQ(theServer->JobCount(), 1u);
}
