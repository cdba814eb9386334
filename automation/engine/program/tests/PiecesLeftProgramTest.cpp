// End-to-end tests of the pieces a plan leaves: each is named in the plan's
// "leftPieces" with how many of it and why, and on the console (standard error under
// -q) in a warning of one kind per reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "ServerClientSupport.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kLeftTestData = QFA_TEST_DATA;

std::string LeftSuffix() { return "-l" + std::to_string(::getpid()); }

// Boards (material 1: kerf 4, one 1000 x 500 board; 2: no stock; 3: one board with the
// grain along its length) and bars (material 4: kerf 3, one bar of 401 mm), and the
// pieces of each case.
std::string LeftJobText(const std::string& aPieces) {
  return R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"title":"Panel saw","materialKind":"2d"},{"id":2,"title":"Bar saw","materialKind":"1d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":2,"title":"Board without stock","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":3,"title":"Grained board","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":4,"title":"Profile","kind":"1d","width":40,"thickness":20,"kerf":3,"deviceId":2}],
 "stock":[{"id":10,"materialId":1,"length":1000,"width":500,"quantity":1},
          {"id":11,"materialId":3,"length":1000,"width":500,"quantity":1,"structure":"byLength"},
          {"id":13,"materialId":4,"length":401,"width":40,"quantity":1}],
 "pieces":[)" + aPieces + "]}";
}

// "id xquantity reason [priorities]" of each element of the plan's "leftPieces", or
// "none" when the plan has no such member.
std::vector<std::string> PlanLeft(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* left = doc->Find("leftPieces");
  if (!left) return {"none"};
  std::vector<std::string> out;
  for (const qv::TJsonValuePtr& piece : left->Items()) {
    const TJsonValue* id = piece->Find("pieceId");
    std::string text = (id ? id->Text() : std::string("-")) + " x" + piece->Find("quantity")->Text() + " " +
                       piece->Find("reason")->Text();
    if (const TJsonValue* first = piece->Find("priorities"))
      for (size_t i = 0; i < first->Count(); ++i) text += (i ? "," : " ") + first->Item(i)->Text();
    out.push_back(text);
  }
  return out;
}

// The lines of aText that name a piece left, up to their ";".
std::vector<std::string> NamedLines(const std::string& aText) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < aText.size()) {
    size_t end = aText.find('\n', at);
    if (end == std::string::npos) end = aText.size();
    const std::string line = aText.substr(at, end - at);
    if (line.rfind("Piece left", 0) == 0 || line.find("more like this: Piece left") != std::string::npos)
      out.push_back(line.substr(0, line.find(';')));
    at = end + 1;
  }
  return out;
}

class PiecesLeftProgram : public ::testing::Test {
 protected:
  TResult Run(const std::vector<std::string>& aArgs) { return TProgram(theFolder.Path(), LeftSuffix()).Run(aArgs); }
  std::string Path(const std::string& aName) const { return (theFolder / aName).string(); }
  const std::string theQuick = kLeftTestData + "/quick.json";
  TTempFolder theFolder;
};

using TLines = std::vector<std::string>;

// One job a reason, and one with several at once: the plan names each piece left, the
// console names the same pieces after the statistics, and -q names them on standard
// error.
TEST_F(PiecesLeftProgram, EveryPieceLeftIsNamedWithItsReason) {
  struct TCase {
    const char* Name;
    std::string Pieces;
    TLines Plan, Console;
  } cases[] = {
      {"no stock of its material", R"({"id":1,"materialId":2,"length":100,"width":100,"quantity":2},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x2 noStock"}, {"Piece left, no stock item of its material: piece 1 (100x100), 2 of 2"}},
      {"too large", R"({"id":1,"materialId":1,"length":1200,"width":300,"quantity":1},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x1 tooLarge"},
       {"Piece left, too large for every stock item of its material: piece 1 (1200x300), 1 of 1"}},
      {"its grain", R"({"id":1,"materialId":3,"length":800,"width":450,"quantity":1,"structure":"byWidth"},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x1 grain"}, {"Piece left, its grain fits no stock item of its material: piece 1 (800x450), 1 of 1"}},
      {"a board's last cut", R"({"id":1,"materialId":1,"length":997,"width":300,"quantity":1},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x1 edgeCut"},
       {"Piece left, its last cut cannot be made on any stock item it fits: piece 1 (997x300), 1 of 1"}},
      {"a bar's last cut", R"({"id":1,"materialId":4,"length":400,"quantity":2},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x2 edgeCut"}, {"Piece left, its last cut cannot be made on any stock item it fits: piece 1 (400), 2 of 2"}},
      {"the stock ran out, to higher priorities first",
       R"({"id":1,"materialId":1,"length":490,"width":490,"quantity":2,"priority":"critical"},
          {"id":2,"materialId":1,"length":490,"width":490,"quantity":3})",
       {"2 x3 stockRanOut 100"}, {"Piece left, the stock of its material ran out: piece 2 (490x490), 3 of 3"}},
      {"skipped by the reader", R"({"id":1,"materialId":7,"length":100,"width":100,"quantity":3},
        {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})",
       {"1 x3 skipped"}, {}},
      {"several reasons at once", R"({"id":1,"materialId":1,"length":490,"width":490,"quantity":3},
        {"id":2,"materialId":1,"length":1200,"width":300,"quantity":1},
        {"id":3,"materialId":2,"length":100,"width":100,"quantity":2},
        {"id":4,"materialId":3,"length":800,"width":450,"quantity":1,"structure":"byWidth"},
        {"id":5,"materialId":4,"length":400,"quantity":1},
        {"id":6,"materialId":7,"length":100,"width":100,"quantity":2})",
       {"1 x1 stockRanOut 1", "2 x1 tooLarge", "3 x2 noStock", "4 x1 grain", "5 x1 edgeCut", "6 x2 skipped"},
       {"Piece left, the stock of its material ran out: piece 1 (490x490), 1 of 3",
        "Piece left, too large for every stock item of its material: piece 2 (1200x300), 1 of 1",
        "Piece left, no stock item of its material: piece 3 (100x100), 2 of 2",
        "Piece left, its grain fits no stock item of its material: piece 4 (800x450), 1 of 1",
        "Piece left, its last cut cannot be made on any stock item it fits: piece 5 (400), 1 of 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string job = Path("job.json"), plan = Path("plan.json");
    WriteText(job, LeftJobText(c.Pieces));
    const TResult loud = Run({"-c", theQuick, "-i", job, "-o", plan});
    ASSERT_EQ(loud.ExitCode, 0) << loud.Err;
    EXPECT_EQ(PlanLeft(ReadText(plan)), c.Plan);
    EXPECT_EQ(NamedLines(loud.Out), c.Console) << loud.Out;
    // After the statistics.
    if (!c.Console.empty()) {
      EXPECT_GT(loud.Out.find("Piece left"), loud.Out.find("  Left pieces      : ")) << loud.Out;
    }
    const TResult quiet = Run({"-q", "-c", theQuick, "-i", job, "-o", plan});
    ASSERT_EQ(quiet.ExitCode, 0) << quiet.Err;
    EXPECT_EQ(quiet.Out, "");
    EXPECT_EQ(NamedLines(quiet.Err), c.Console) << quiet.Err;
    EXPECT_EQ(PlanLeft(ReadText(plan)), c.Plan);
  }
}

// A material that asks for edge cuts on a saw with a narrowest strip: the reader names
// the edge cuts it does not get, and the piece whose last cut would run off the board is
// named with that cause, the stock item and the strip, also under -q; a piece whose strip
// after the kerf is too narrow is named with the saw's "minCutWidth".
TEST_F(PiecesLeftProgram, ALastCutNamesItsTrueCause) {
  const std::string job = Path("job.json"), plan = Path("plan.json");
  WriteText(job, R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"title":"Panel saw","materialKind":"2d","minCutWidth":20}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1,"allowEdgeCuts":true}],
 "stock":[{"id":10,"materialId":1,"length":1250,"width":600,"quantity":1}],
 "pieces":[{"id":1,"materialId":1,"length":1248,"width":300,"quantity":1},
           {"id":2,"materialId":1,"length":1240,"width":250,"quantity":1},
           {"id":3,"materialId":1,"length":1226,"width":250,"quantity":1}]})");
  const TResult r = Run({"-q", "-c", theQuick, "-i", job, "-o", plan});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(PlanLeft(ReadText(plan)), (TLines{"1 x1 edgeCut", "2 x1 edgeCut"}));
  for (const std::string& line :
       {std::string(R"(Member "allowEdgeCuts" is not read: the saw of material 1 (device 1) has a narrowest strip )"
                    R"(("minCutWidth" 20 mm) and makes no edge cuts)"),
        std::string("Piece left, its last cut cannot be made on any stock item it fits: piece 1 (1248x300), 1 of 1; "
                    "on stock item 10 (1250x600) it would leave a strip of 2 before the edge, narrower than the kerf "
                    "(4), so the blade would run off the stock, and the saw of material 1 (device 1) makes no edge "
                    R"(cuts, as it has a narrowest strip ("minCutWidth" 20))"),
        std::string("Piece left, its last cut cannot be made on any stock item it fits: piece 2 (1240x250), 1 of 1; "
                    "on stock item 10 (1250x600) the strip its last cut leaves would be 6, narrower than the saw's "
                    R"("minCutWidth" (20))")})
    EXPECT_NE(r.Err.find(line), std::string::npos) << line << "\n" << r.Err;
  EXPECT_EQ(r.Err.find("does not allow edge cuts"), std::string::npos) << r.Err;
}

// A piece cut on the full board and left once more, beside an offcut it fits in size but
// whose edge would leave a strip narrower than the kerf: the stock that holds it ran out,
// the offcut does not hold it.
TEST_F(PiecesLeftProgram, AnOffcutWhoseEdgeRefusesAPieceCutElsewhereDoesNotHoldIt) {
  const std::string job = Path("job.json"), plan = Path("plan.json");
  WriteText(job, R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"title":"Panel saw","materialKind":"2d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1}],
 "stock":[{"id":10,"materialId":1,"length":1000,"width":500,"quantity":1},
          {"id":11,"materialId":1,"length":1000,"width":303,"quantity":1}],
 "pieces":[{"id":1,"materialId":1,"length":990,"width":300,"quantity":2}]})");
  const TResult r = Run({"-q", "-c", theQuick, "-i", job, "-o", plan});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(PlanLeft(ReadText(plan)), (TLines{"1 x1 stockRanOut 1"}));
  EXPECT_EQ(NamedLines(r.Err), (TLines{"Piece left, the stock of its material ran out: piece 1 (990x300), 1 of 2"}))
      << r.Err;
}

// Many pieces left for one reason: the first few are named, then one count line for
// the rest of the kind, also under -q; the plan names every one of them.
TEST_F(PiecesLeftProgram, ManyOfOneReasonAreSummarised) {
  std::string pieces = R"({"id":1,"materialId":1,"length":100,"width":100,"quantity":1})";
  for (int i = 0; i < 12; ++i)
    pieces += R"(,{"id":)" + std::to_string(100 + i) + R"(,"materialId":2,"length":100,"width":100,"quantity":1})";
  const std::string job = Path("job.json"), plan = Path("plan.json");
  WriteText(job, LeftJobText(pieces));
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "not silent");
    std::vector<std::string> args{"-c", theQuick, "-i", job, "-o", plan};
    if (quiet) args.insert(args.begin(), "-q");
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TLines named = NamedLines(quiet ? r.Err : r.Out);
    ASSERT_EQ(named.size(), 6u) << (quiet ? r.Err : r.Out);
    EXPECT_EQ(named[0], "Piece left, no stock item of its material: piece 100 (100x100), 1 of 1");
    EXPECT_EQ(named[5], "... and 7 more like this: Piece left, no stock item of its material");
    EXPECT_EQ(PlanLeft(ReadText(plan)).size(), 12u);
  }
}

// A job of the server names its pieces left in its results, and in its warnings in the
// log (each line naming the job), which a quiet server also writes to standard error.
TEST_F(PiecesLeftProgram, AServerJobNamesThemInItsResultsAndItsWarnings) {
  const uint16_t port = FreePort();
  TProgram server(theFolder.Path(), LeftSuffix());
  server.Start({"-q", "-s", "-bind", "127.0.0.1", "-p", std::to_string(port), "-c", theQuick});
  qa_test::TWsTestClient client;
  ASSERT_TRUE(OpenWhenListening(client, port)) << server.ErrSoFar();
  const std::string input = LeftJobText(R"({"id":1,"materialId":1,"length":1200,"width":300,"quantity":1},
    {"id":9,"materialId":1,"length":100,"width":100,"quantity":1})");
  ASSERT_TRUE(client.SendText(R"({"id":1,"cmd":"cmdAddJob","input":)" + input + "}"));
  const qv::TJsonValuePtr results = WaitForEvent(client, "JobResults", 1);
  ASSERT_TRUE(results) << server.ErrSoFar();
  EXPECT_EQ(PlanLeft(qv::PrintJson(*results->Find("results"))), TLines{"1 x1 tooLarge"});
  const qv::TJsonValuePtr done = WaitForEvent(client, "JobState", 1);
  ASSERT_TRUE(done);
  server.Signal(SIGTERM);
  const TResult r = server.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  const std::string line =
      "Job 1 (127.0.0.1): Piece left, too large for every stock item of its material: piece 1 (1200x300), 1 of 1";
  EXPECT_NE(ReadText(theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt").find(line), std::string::npos);
  EXPECT_NE(r.Err.find(line), std::string::npos) << r.Err;
}

}  // namespace
