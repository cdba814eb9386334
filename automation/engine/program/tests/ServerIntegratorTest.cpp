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
  };
  const std::vector<TCase> cases{
      {R"(,"config":{"version":2,"profiles":[]},"input":)" + grouping, "ecNoActiveProfilesFound",
       "No active config profiles found!"},
      {",\"input\":" + inch, "ecInputParsingFailed",
       R"(Unknown length units! (key "defaultUnits.length", value "inch"; known units: "mm", "cm", "in"))"},
      {R"(,"config":"x","input":)" + grouping, "ecConfigParsingFailed",
       R"(Wrong type for "config": an object is expected, not a text "x")"},
      {",\"input\":" + ReadText(kIntegratorData + "/nothing-fits.json"), "ecNoResultsFound", "No results found!"},
  };
  int job = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    const qv::TJsonValuePtr end = RunJob(++job, c.Members);
    ASSERT_TRUE(end) << theServer->ErrSoFar();
    ASSERT_EQ(MemberText(*end, "state"), "sError");
    EXPECT_EQ(MemberText(*end, "errorCode"), c.Code);
    EXPECT_EQ(MemberText(*end, "errorDescription"), c.Description);
    const std::string line = "Job " + std::to_string(job) + " (127.0.0.1) ends without a plan: sError " + c.Code +
                             ": " + c.Description;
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
  theServer->Signal(SIGTERM);
  EXPECT_EQ(theServer->Wait().ExitCode, 0);
  theServer.reset();
  const std::string said = "The job runs on the built-in profiles, which have no time limit";
  EXPECT_NE(Log().find("Job 1 (127.0.0.1): " + said), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Job 2 (127.0.0.1): " + said), std::string::npos) << Log();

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

}  // namespace integrator_test
