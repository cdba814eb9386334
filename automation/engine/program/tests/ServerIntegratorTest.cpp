// The built program in server mode as an integrator meets it: the mistakes a client of
// its own makes (a message with more than one JSON value, options of the wrong type,
// an empty profile list, inputs without ids) and what each side is told of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "ServerClientSupport.h"
#include "WsTestClient.h"
#include "uQvJsonDocument.h"

namespace integrator_test {

using namespace qfatest;
using qa_test::TWsTestClient;

const std::string kIntegratorData = QFA_TEST_DATA;

// A member's text; "(none)" when the message has no such member.
std::string MemberText(const qv::TJsonValue& aMessage, const std::string& aName) {
  const qv::TJsonValue* value = aMessage.Find(aName);
  return value ? value->Text() : "(none)";
}

std::string IntegratorSuffix() { return "-i" + std::to_string(::getpid()); }

// The small grouping job with every "id" of its stock and pieces left out.
std::string JobWithoutIds() {
  std::string input = ReadText(kIntegratorData + "/grouping.json");
  for (const std::string id : {"\"id\": 10,", "\"id\": 100,"}) input.erase(input.find(id), id.size());
  return input;
}

class ServerIntegrator : public ::testing::Test {
 protected:
  void TearDown() override {
    if (theServer) {
      theServer->Signal(SIGTERM);
      EXPECT_EQ(theServer->Wait().ExitCode, 0);
    }
  }

  // Starts the server (aQuiet: with -q) on aConfig and connects theClient.
  void Start(const std::string& aConfig, bool aQuiet = true) {
    thePort = FreePort();
    theServer = std::make_unique<TProgram>(theFolder.Path(), IntegratorSuffix());
    std::vector<std::string> args{"-s", "-bind", "127.0.0.1", "-p", std::to_string(thePort), "-c", aConfig,
                                  "-store", (theFolder / "store").string()};
    if (aQuiet) args.insert(args.begin(), "-q");
    theServer->Start(args);
    ASSERT_TRUE(OpenWhenListening(theClient, thePort)) << theServer->ErrSoFar();
  }

  // The next message other than a progress event; "" when none comes.
  std::string NextMessage() {
    for (;;) {
      auto frame = theClient.ReadFrame(60000);
      if (!frame) return {};
      if (frame->Opcode != 1) continue;
      if (frame->Payload.rfind("{\"event\":\"JobProgress\"", 0) == 0) continue;
      return frame->Payload;
    }
  }

  // The reply to request aId (the events before it passed over); null when none comes.
  qv::TJsonValuePtr Reply(int aId) {
    for (std::string m = NextMessage(); !m.empty(); m = NextMessage()) {
      qv::TJsonValuePtr message = qv::ParseJson(m);
      if (const qv::TJsonValue* id = message->Find("id"); id && id->Text() == std::to_string(aId)) return message;
    }
    return nullptr;
  }

  // Adds a job and waits for its end: its last JobState event.
  qv::TJsonValuePtr RunJob(int aRequestId, const std::string& aMembers) {
    if (!theClient.SendText("{\"id\":" + std::to_string(aRequestId) + ",\"cmd\":\"cmdAddJob\"" + aMembers + "}"))
      return nullptr;
    int job = 0;
    for (std::string m = NextMessage(); !m.empty(); m = NextMessage()) {
      qv::TJsonValuePtr message = qv::ParseJson(m);
      if (const qv::TJsonValue* id = message->Find("id"); id && id->Text() == std::to_string(aRequestId)) {
        if (!message->Find("jobId")) return message;  // refused
        job = std::stoi(message->Find("jobId")->Text());
      }
      const qv::TJsonValue* event = message->Find("event");
      if (job == 0 || !event || event->Text() != "JobState" || message->Find("jobId")->Text() != std::to_string(job))
        continue;
      const std::string state = message->Find("state")->Text();
      if (state == "sDone" || state == "sError") return message;
    }
    return nullptr;
  }

  std::string Log() const { return ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt"); }

  TTempFolder theFolder;
  uint16_t thePort = 0;
  std::unique_ptr<TProgram> theServer;
  TWsTestClient theClient;
};

// Options of the run that are of the wrong type or name no criterion are refused at
// once, naming the member and what it must be; no job is made of them. Right ones
// (null counting as none) are taken.
TEST_F(ServerIntegrator, OptionsOfTheWrongTypeAreRefusedByName) {
  Start(kIntegratorData + "/quick.json");
  const std::string input = ",\"input\":" + ReadText(kIntegratorData + "/grouping.json");
  const std::string criteria =
      R"("optimal", "smallestSheetArea", "smallestWasteArea", "custom" or "productionTime" is expected, not )";
  struct TCase {
    std::string Members, Why;  // Why: "" when the job is taken
  };
  const std::vector<TCase> cases{
      {R"(,"allowOverstock":"yes")", R"(Wrong value for "allowOverstock": true or false is expected, not "yes")"},
      {R"(,"allowOverstock":"true")", R"(Wrong value for "allowOverstock": true or false is expected, not "true")"},
      {R"(,"allowOverstock":1)", R"(Wrong value for "allowOverstock": true or false is expected, not 1)"},
      {R"(,"allowOverstock":[true])", R"(Wrong value for "allowOverstock": true or false is expected, not [true])"},
      {R"(,"bestSolutionCriterion":"best")", R"(Wrong value for "bestSolutionCriterion": )" + criteria + R"("best")"},
      {R"(,"bestSolutionCriterion":3)", R"(Wrong value for "bestSolutionCriterion": )" + criteria + "3"},
      {R"(,"bestSolutionCriterion":true)", R"(Wrong value for "bestSolutionCriterion": )" + criteria + "true"},
      {R"(,"bestSolutionCriterion":"SMALLESTWASTEAREA")",
       R"(Wrong value for "bestSolutionCriterion": )" + criteria + R"("SMALLESTWASTEAREA")"},
      {R"(,"allowOverstock":true,"bestSolutionCriterion":"smallestWasteArea")", ""},
      {R"(,"allowOverstock":null,"bestSolutionCriterion":null)", ""},
  };
  int request = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Members);
    const qv::TJsonValuePtr end = RunJob(++request, c.Members + input);
    ASSERT_TRUE(end) << theServer->ErrSoFar();
    if (c.Why.empty()) {
      EXPECT_EQ(MemberText(*end, "state"), "sDone") << qv::PrintJson(*end);
      continue;
    }
    EXPECT_EQ(qv::PrintJson(*end), "{\"id\":" + std::to_string(request) +
                                       R"(,"success":false,"errCode":"ecMissingParameter","errDescription":)" +
                                       qv::QuoteJsonString(c.Why) + "}");
  }
  // Only the two jobs taken are listed.
  ASSERT_TRUE(theClient.SendText(R"({"id":99,"cmd":"cmdListJobs"})"));
  const qv::TJsonValuePtr list = Reply(99);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Find("jobs")->Count(), 2u);
}

// Each job that ends without a plan is named on the server's side too: the console and
// the log have a line with the job, the client's address and what the client was told.
// An empty profile list is no active profile (never the built-in profiles, which have
// no time limit). A piece or stock item without "id" is named with the id it is given,
// the id the plan names it by. The console's statistics name their job.
TEST_F(ServerIntegrator, AJobWithoutAPlanIsNamedOnBothSidesWithItsReason) {
  Start(kIntegratorData + "/quick.json", false);
  const std::string grouping = ReadText(kIntegratorData + "/grouping.json");
  std::string inch = grouping;
  inch.replace(inch.find("\"mm\""), 4, "\"inch\"");
  struct TCase {
    std::string Members, Code, Description;
    const char* Ends = "ends without a plan";
  };
  const std::vector<TCase> cases{
      {R"(,"config":{"version":2,"profiles":[]},"input":)" + grouping, "ecNoActiveProfilesFound",
       "No active config profiles found!"},
      {",\"input\":" + inch, "ecInputParsingFailed",
       R"(Unknown length units! (key "defaultUnits.length", value "inch"; known units: "mm", "cm", "in"))"},
      {R"(,"config":"x","input":)" + grouping, "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not a text "x")"},
      // Nothing fits: the job has its plan, every piece in it left.
      {",\"input\":" + ReadText(kIntegratorData + "/nothing-fits.json"), "ecNoResultsFound", "No results found!",
       "ends with a plan of the pieces left, none placed"},
  };
  int job = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    const qv::TJsonValuePtr end = RunJob(++job, c.Members);
    ASSERT_TRUE(end) << theServer->ErrSoFar();
    ASSERT_EQ(MemberText(*end, "state"), "sError");
    EXPECT_EQ(MemberText(*end, "errorCode"), c.Code);
    EXPECT_EQ(MemberText(*end, "errorDescription"), c.Description);
    const std::string line =
        "Job " + std::to_string(job) + " (127.0.0.1) " + c.Ends + ": sError " + c.Code + ": " + c.Description;
    EXPECT_TRUE(theServer->WaitFor(line)) << theServer->OutSoFar();
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
  }

  const qv::TJsonValuePtr end = RunJob(++job, ",\"input\":" + JobWithoutIds());
  ASSERT_TRUE(end);
  ASSERT_EQ(MemberText(*end, "state"), "sDone");
  const std::string prefix = "Job " + std::to_string(job) + " (127.0.0.1): ";
  ASSERT_TRUE(theServer->WaitFor(prefix + "Done.")) << theServer->OutSoFar();
  ASSERT_TRUE(theClient.SendText(R"({"id":98,"cmd":"cmdGetJobInfo","jobId":)" + std::to_string(job) + "}"));
  const qv::TJsonValuePtr info = Reply(98);
  ASSERT_TRUE(info && info->Find("results"));
  const std::string plan = qv::PrintJson(*info->Find("results"));
  const std::string log = Log();
  for (const std::string what : {"Piece", "Stock item"}) {
    SCOPED_TRACE(what);
    const std::string head = prefix + what + R"( without "id": it is given the id )";
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t from = at + head.size(), to = log.find(' ', from);
    ASSERT_NE(to, std::string::npos);
    const std::string given = log.substr(from, to - from);
    EXPECT_EQ(given.rfind('-', 0), 0u) << given;
    EXPECT_EQ(log.substr(to, 100).rfind(std::string(" at \"") + (what == "Piece" ? "pieces" : "stock") +
                                            R"(" element 0 in the job's "input")",
                                        0),
              0u)
        << log.substr(to, 100);
    EXPECT_NE(plan.find((what == "Piece" ? "\"pieceId\":" : "\"stockItemId\":") + given), std::string::npos)
        << plan.substr(0, 2000);
  }
}

// The built-in profiles run only where no profile list is given at all, and then the
// job's warnings say so; a server whose own configuration gives an empty list has no
// active profile for a job that gives none.
TEST_F(ServerIntegrator, BuiltInProfilesRunOnlyWhereNoListIsGivenAndSaySo) {
  WriteText(theFolder / "none.json", R"({"version":2})");
  Start((theFolder / "none.json").string());
  const std::string input = ",\"input\":" + ReadText(kIntegratorData + "/grouping.json");
  qv::TJsonValuePtr end = RunJob(1, input);
  ASSERT_TRUE(end);
  EXPECT_EQ(MemberText(*end, "state"), "sDone");
  end = RunJob(2, R"(,"config":{"version":2,"profiles":[]})" + input);
  ASSERT_TRUE(end);
  EXPECT_EQ(MemberText(*end, "errorCode"), "ecNoActiveProfilesFound");
  end = RunJob(3, R"(,"config":{"version":2})" + input);
  ASSERT_TRUE(end);
  EXPECT_EQ(MemberText(*end, "state"), "sDone");
  theServer->Signal(SIGTERM);
  EXPECT_EQ(theServer->Wait().ExitCode, 0);
  theServer.reset();
  const std::string said = "The job runs on the built-in profiles, which have no time limit";
  EXPECT_NE(Log().find("Job 1 (127.0.0.1): " + said), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Job 2 (127.0.0.1): " + said), std::string::npos) << Log();
  // A job whose "config" gives no list is told the same, and which profile has no limit.
  EXPECT_NE(Log().find("Job 3 (127.0.0.1): " + said +
                       R"(: the job's "config" gives no profile list, nor does the server's configuration)"),
            std::string::npos)
      << Log();
  for (const std::string job : {"Job 1", "Job 3"})
    EXPECT_NE(Log().find(job + R"( (127.0.0.1): Profile "ai" has no time limit ("maxTime" not enabled): the job )"
                               R"(runs until its search ends)"),
              std::string::npos)
        << Log();

  WriteText(theFolder / "empty.json", R"({"version":2,"profiles":[]})");
  theClient.Close();
  Start((theFolder / "empty.json").string());
  end = RunJob(3, input);
  ASSERT_TRUE(end);
  EXPECT_EQ(MemberText(*end, "errorCode"), "ecNoActiveProfilesFound");

  // The command line: the same list is refused before the job is read.
  TProgram line(theFolder.Path(), IntegratorSuffix() + "l");
  const TResult r = line.Run({"-q", "-c", (theFolder / "empty.json").string(), "-i",
                              kIntegratorData + "/grouping.json", "-o", (theFolder / "plan.json").string()});
  EXPECT_EQ(r.ExitCode, 4) << r.Err;
  EXPECT_NE(r.Err.find("No active config profiles found!"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(theFolder / "plan.json"));
}

// How often aText stands in aWhere.
size_t IntegratorCount(const std::string& aWhere, const std::string& aText) {
  size_t n = 0;
  for (size_t at = aWhere.find(aText); at != std::string::npos; at = aWhere.find(aText, at + 1)) ++n;
  return n;
}

// A job whose "config" gives no profile list is told which profiles it runs on; a job
// without "config" runs on the server's as ever, without a word. An active profile
// without an overall time limit is named once a job, however many there are. A quiet
// server (-q) shows these lines on standard error as well as in the log.
TEST_F(ServerIntegrator, AJobIsToldWhichProfilesRunAndWhichHaveNoTimeLimit) {
  Start(kIntegratorData + "/quick.json");
  const std::string input = ",\"input\":" + ReadText(kIntegratorData + "/grouping.json");
  const std::string serverProfiles =
      R"(The job runs on the profiles of the server's configuration (active: "Quick"): the job's "config" gives )"
      R"(no profile list)";
  const std::string unbounded =
      R"(Profile "A" has no time limit ("maxTime" not enabled): the job runs until its search ends (1 more active )"
      R"(profiles have none))";
  struct TCase {
    std::string Members, Line;  // Line: "" when the job's warnings say nothing of its profiles
  };
  const std::vector<TCase> cases{
      {R"(,"config":{"version":2})", serverProfiles},
      {R"(,"config":{})", serverProfiles},
      {R"(,"config":{"version":2,"profiles":null})", serverProfiles},
      {"", ""},
      {R"(,"config":null)", ""},
      {R"(,"config":{"version":2,"profiles":[{"name":"A","algorithms":{"fast":true}},)"
       R"({"name":"Off","active":false,"algorithms":{"fast":true}},)"
       R"({"name":"B","algorithms":{"fast":true},"limits":{"maxTime":{"enabled":false,"limit":"5s"}}},)"
       R"({"name":"C","algorithms":{"fast":true},"limits":{"maxTime":{"enabled":true,"limit":"20s"}}}]})",
       unbounded},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Members);
    const qv::TJsonValuePtr end = RunJob(static_cast<int>(i + 1), cases[i].Members + input);
    ASSERT_TRUE(end);
    EXPECT_EQ(MemberText(*end, "state"), "sDone") << qv::PrintJson(*end);
  }
  theServer->Signal(SIGTERM);
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string log = Log();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Members);
    const std::string job = "Job " + std::to_string(i + 1) + " (127.0.0.1): ";
    for (const std::string* where : {&log, &r.Err}) {
      EXPECT_EQ(IntegratorCount(*where, job + "The job runs on"), cases[i].Line == serverProfiles ? 1u : 0u) << *where;
      EXPECT_EQ(IntegratorCount(*where, job + "Profile \""), cases[i].Line == unbounded ? 1u : 0u) << *where;
      if (!cases[i].Line.empty()) {
        EXPECT_NE(where->find(job + cases[i].Line), std::string::npos) << *where;
      }
    }
  }
}

// A quiet server (-q) shows on standard error what a job's reading passed over (a
// member of its input or its message that no step reads), each line naming the job,
// through the same summary as the log: a mistake repeated on every piece does not
// flood the console.
TEST_F(ServerIntegrator, AQuietServerShowsWhatAJobsReadingPassedOver) {
  Start(kIntegratorData + "/quick.json");
  std::string pieces;
  for (int i = 0; i < 40; ++i)
    pieces += std::string(i ? "," : "") + R"({"id":)" + std::to_string(100 + i) +
              R"(,"materialId":1,"length":100,"width":100,"quantity":1,"colr":"red"})";
  std::string input = ReadText(kIntegratorData + "/grouping.json");
  const size_t from = input.find("\"pieces\"");
  ASSERT_NE(from, std::string::npos);
  input = input.substr(0, from) + "\"pieces\":[" + pieces + "]}";
  const qv::TJsonValuePtr end =
      RunJob(1, R"(,"confg":{"version":2},"config":{"version":2,"profiles":[{"name":"Q","algorithms":{"fast":true},)"
                R"("limits":{"maxTime":{"enabled":true,"limit":"20s"}}}]},"input":)" + input);
  ASSERT_TRUE(end);
  EXPECT_EQ(MemberText(*end, "state"), "sDone") << qv::PrintJson(*end);
  theServer->Signal(SIGTERM);
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(r.Out.empty()) << r.Out;
  const std::string job = "Job 1 (127.0.0.1): ";
  for (const std::string& line :
       {job + R"(Member "confg" is not read: no member of that name is known there, it is passed over in the )"
              R"(job's message)",
        job + R"(Member "colr" is not read: no member of that name is known there, it is passed over at "pieces" )"
              R"(element 0 (id 100) in the job's "input")",
        job + R"(... and 35 more like this: Member "colr" is not read)"}) {
    EXPECT_NE(r.Err.find(line), std::string::npos) << line << "\n" << r.Err;
    EXPECT_NE(Log().find(line), std::string::npos) << line;
  }
  EXPECT_EQ(IntegratorCount(r.Err, "Member \"colr\""), 6u) << r.Err;
}

// A job removed by its client while it waits ends without a plan as one removed while
// it runs does: the console and the log name it, its address and why, once; a second
// removal finds no job and says nothing more.
TEST_F(ServerIntegrator, AWaitingJobRemovedByItsClientHasItsLine) {
  Start(kIntegratorData + "/quick.json", false);
  const std::string input = ReadText(QFA_EXAMPLES "/input.json");
  const std::string longConfig =
      R"({"version":2,"profiles":[{"name":"Long","active":true,"algorithms":{"grouping":true,"deduction":true,)"
      R"("lastStockItem":true,"firstHit":true,"balance":true,"adaptive":{"enabled":true,"level":9}},)"
      R"("limits":{"maxTimeSingle":{"enabled":true,"limit":"60s"},"maxTime":{"enabled":true,"limit":"120s"}}}]})";
  const std::string add = R"(,"cmd":"cmdAddJob","config":)" + longConfig + R"(,"input":)" + input + "}";
  ASSERT_TRUE(theClient.SendText(R"({"id":1)" + add));
  // Job 1 runs: the next one waits.
  for (std::string m = NextMessage();; m = NextMessage()) {
    ASSERT_FALSE(m.empty()) << theServer->ErrSoFar();
    if (m == R"({"event":"JobState","jobId":1,"state":"sPending"})") break;
  }
  ASSERT_TRUE(theClient.SendText(R"({"id":2)" + add));
  qv::TJsonValuePtr reply = Reply(2);
  ASSERT_TRUE(reply && reply->Find("jobId"));
  EXPECT_EQ(MemberText(*reply, "jobId"), "2");
  ASSERT_TRUE(theClient.SendText(R"({"id":3,"cmd":"cmdRemoveJob","jobId":2})"));
  reply = Reply(3);
  ASSERT_TRUE(reply);
  EXPECT_EQ(qv::PrintJson(*reply), R"({"id":3,"success":true})");
  ASSERT_TRUE(theClient.SendText(R"({"id":4,"cmd":"cmdRemoveJob","jobId":2})"));
  reply = Reply(4);
  ASSERT_TRUE(reply);
  EXPECT_EQ(MemberText(*reply, "errCode"), "ecNotFound");
  ASSERT_TRUE(theClient.SendText(R"({"id":5,"cmd":"cmdRemoveJob","jobId":1})"));
  ASSERT_TRUE(Reply(5));
  ASSERT_TRUE(theServer->WaitFor("Job 1 (127.0.0.1) ends without a plan: sCanceled: it was removed while it ran"))
      << theServer->OutSoFar();
  theServer->Signal(SIGTERM);
  const TResult r = theServer->Wait();
  theServer.reset();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string line = "Job 2 (127.0.0.1) ends without a plan: sNew: it was removed before it started";
  EXPECT_EQ(IntegratorCount(r.Out, line), 1u) << r.Out;
  EXPECT_EQ(IntegratorCount(Log(), line), 1u) << Log();
  EXPECT_EQ(IntegratorCount(Log(), "Job 2 (127.0.0.1) ends without a plan"), 1u) << Log();
}

}  // namespace integrator_test
