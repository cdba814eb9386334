// The pieces a plan leaves and why: the reasons of hand-made plans, the reason the run's
// end gives, the warnings that name them, and what a run of the engine leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EngineModuleTest.h"
#include "uDmQaCommon.h"
#include "uOptimization.h"
#include "uQaCommon.h"
#include "uQaEngine.h"
#include "uQaGlobalConfig.h"
#include "uQvInputFile.h"
#include "uQvPiecesLeft.h"
#include "uQvRunWarnings.h"
#include "uQvSettingsReader.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmLog.h"

namespace {

using qv::TPieceLeft;
using qv::TRunEnd;

// Boards (material 1: kerf 4, no trims, no edge cuts; 2: no stock; 3: grain along the
// length; 4: as 1 with edge cuts; 6: trims of 10 mm; 8: as 1 on a saw that cuts in one
// stage) and bars (material 5: kerf 3, on a saw that cuts slants; 7: the same on a saw
// that does not), with the pieces of each test after them.
std::string LeftJob(const std::string& aPieces) {
  return R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"title":"Panel saw","materialKind":"2d"},
            {"id":2,"title":"Bar saw","materialKind":"1d","slants":{"supported":true}},
            {"id":3,"title":"Plain bar saw","materialKind":"1d"},
            {"id":4,"title":"One-stage saw","materialKind":"2d","maxCutDepth":{"enabled":true,"limit":1}}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":2,"title":"Board without stock","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":3,"title":"Grained board","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":4,"title":"Board cut to the edge","kind":"2d","thickness":18,"kerf":4,"deviceId":1,"allowEdgeCuts":true},
   {"id":5,"title":"Profile","kind":"1d","width":40,"thickness":20,"kerf":3,"deviceId":2},
   {"id":6,"title":"Trimmed board","kind":"2d","thickness":18,"kerf":4,"deviceId":1},
   {"id":7,"title":"Plain profile","kind":"1d","width":40,"thickness":20,"kerf":3,"deviceId":3},
   {"id":8,"title":"Board of the one-stage saw","kind":"2d","thickness":18,"kerf":4,"deviceId":4}],
 "stock":[{"id":10,"materialId":1,"length":1000,"width":500,"quantity":1},
          {"id":11,"materialId":3,"length":1000,"width":500,"quantity":1,"structure":"byLength"},
          {"id":12,"materialId":4,"length":1000,"width":500,"quantity":1},
          {"id":13,"materialId":5,"length":401,"width":40,"quantity":1},
          {"id":14,"materialId":6,"length":1000,"width":500,"quantity":1,
           "edging":{"left":10,"right":10,"top":10,"bottom":10}},
          {"id":15,"materialId":7,"length":401,"width":40,"quantity":1},
          {"id":16,"materialId":8,"length":1000,"width":500,"quantity":1}],
 "pieces":[)" + aPieces + "]}";
}

// A used sheet of stock aStock holding the pieces aPieces.
struct TLeftSheet {
  int64_t Stock;
  std::vector<int64_t> Pieces;
};

// "id xquantity reason [priorities]" of each piece left.
std::vector<std::string> LeftTexts(const std::vector<TPieceLeft>& aLeft) {
  std::vector<std::string> out;
  for (const TPieceLeft& p : aLeft) {
    std::string text = (p.HasId ? std::to_string(p.PieceId) : std::string("-")) + " x" +
                       std::to_string(p.Quantity) + " " + qv::PieceLeftReasonName(p.Reason);
    for (size_t i = 0; i < p.Priorities.size(); ++i) text += (i ? "," : " ") + std::to_string(p.Priorities[i]);
    out.push_back(text);
  }
  return out;
}

class PiecesLeft : public TEngineModuleTest {
 protected:
  // The pieces left of the job aJob by a plan that places nothing.
  std::vector<TPieceLeft> LeftOfJob(const std::string& aJob) {
    qv::TQvInputStores input = qv::TQvInputStores::Create();
    input.Load(*qv::ParseJson(aJob));
    qv::TUsedSheets sheets;
    qv::TTryConfig profile("test");
    qv::TTask task(0, nullptr, profile, sheets, nullptr, nullptr, nullptr, true);
    return qv::FindPiecesLeft(&task, *input.Formats, *input.Sheets, TRunEnd{});
  }

  // The lines naming pieces left (and their count lines) of a run of the engine on the
  // pieces aPieces of LeftJob, once the run's warning summary has ended; aLeft: the
  // pieces left of its plan.
  std::vector<std::string> LinesOfARun(const std::string& aPieces, std::vector<std::string>& aLeft) {
    qv::TQvSettingsReader::Load(*qv::ParseJson(R"({"version":2,"profiles":[{"name":"q","active":true,
      "limits":{"maxCombinations":{"enabled":true,"limit":2000}}}]})"),
                                *theConfig, qv::kEngineConfigScope);
    std::vector<std::string> lines;
    std::mutex lock;
    {
      const qv::TRunWarningSummary summary([&](const std::string& aLine) {
        std::lock_guard<std::mutex> guard(lock);
        if (qv::IsPieceLeftLine(aLine)) lines.push_back(aLine);
      });
      qa::TQaEngine engine(8080, "", "", "");
      EXPECT_TRUE(engine.LoadInput(*qv::ParseJson(LeftJob(aPieces))));
      engine.RunOptimization(false, qv::bscOptimal);
      aLeft = LeftTexts(qa::dmQaCommon()->PiecesLeft(engine.ActiveTask()));
    }
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }

  // The pieces left of aPieces by a plan of aPlan, as the run ended by aEnd.
  std::vector<std::string> Left(const std::string& aPieces, const std::vector<TLeftSheet>& aPlan,
                                const TRunEnd& aEnd = {}) {
    qv::TQvInputStores input = qv::TQvInputStores::Create();
    input.Load(*qv::ParseJson(LeftJob(aPieces)));
    qv::TUsedSheets sheets;
    for (const TLeftSheet& s : aPlan) {
      qv::TUsedSheet* used = sheets.Add(-1);
      used->SetSheet(input.Sheets->Find(s.Stock));
      int32_t x = 0;
      for (const int64_t id : s.Pieces) used->UsedFormats().Add(input.Formats->Find(id), x++, 0, false, false);
    }
    qv::TTryConfig profile("test");
    qv::TTask task(0, nullptr, profile, sheets, nullptr, nullptr, nullptr, true);
    return LeftTexts(qv::FindPiecesLeft(&task, *input.Formats, *input.Sheets, aEnd, input.SkippedPieceList()));
  }

};

using TLeftList = std::vector<std::string>;

// One reason a job, and what tells it from its neighbour: a piece a size smaller, a
// material that allows edge cuts, stock left or not.
TEST_F(PiecesLeft, EachReasonOfAHandMadePlan) {
  const TRunEnd none, time{true, false, false}, stopped{false, true, false};
  struct TCase {
    const char* Name;
    std::string Pieces;
    std::vector<TLeftSheet> Plan;
    TRunEnd End;
    TLeftList Expected;
  } cases[] = {
      {"no stock of its material", R"({"id":1,"materialId":2,"length":100,"width":100,"quantity":2})", {}, none,
       {"1 x2 noStock"}},
      {"too large either way", R"({"id":1,"materialId":1,"length":1001,"width":300,"quantity":1})", {}, none,
       {"1 x1 tooLarge"}},
      {"too wide", R"({"id":1,"materialId":1,"length":600,"width":600,"quantity":1})", {}, none, {"1 x1 tooLarge"}},
      {"turned it fits", R"({"id":1,"materialId":1,"length":400,"width":900,"quantity":1})", {}, none,
       {"1 x1 notPlaced"}},
      {"its grain fits only turned", R"({"id":1,"materialId":3,"length":800,"width":450,"quantity":1,
        "structure":"byWidth"})", {}, none, {"1 x1 grain"}},
      {"grain and too large", R"({"id":1,"materialId":3,"length":1200,"width":450,"quantity":1,
        "structure":"byWidth"})", {}, none, {"1 x1 tooLarge"}},
      {"its grain allows it", R"({"id":1,"materialId":3,"length":800,"width":450,"quantity":1,
        "structure":"byLength"})", {}, none, {"1 x1 notPlaced"}},
      {"the last cut runs off the board", R"({"id":1,"materialId":1,"length":997,"width":300,"quantity":1})", {}, none,
       {"1 x1 edgeCut"}},
      {"the board's whole length needs no cut", R"({"id":1,"materialId":1,"length":1000,"width":300,"quantity":1})",
       {}, none, {"1 x1 notPlaced"}},
      {"a kerf before the edge", R"({"id":1,"materialId":1,"length":996,"width":300,"quantity":1})", {}, none,
       {"1 x1 notPlaced"}},
      {"edge cuts allowed", R"({"id":1,"materialId":4,"length":997,"width":300,"quantity":1})", {}, none,
       {"1 x1 notPlaced"}},
      {"inside the trims", R"({"id":1,"materialId":6,"length":972,"width":300,"quantity":1})", {}, none,
       {"1 x1 notPlaced"}},
      {"beyond the trims", R"({"id":1,"materialId":6,"length":981,"width":300,"quantity":1})", {}, none,
       {"1 x1 tooLarge"}},
      {"a bar too short", R"({"id":1,"materialId":5,"length":402,"quantity":1})", {}, none, {"1 x1 tooLarge"}},
      {"the bar's end cut runs off", R"({"id":1,"materialId":5,"length":400,"quantity":1})", {}, none,
       {"1 x1 edgeCut"}},
      {"the plain bar's end cut runs off", R"({"id":1,"materialId":7,"length":400,"quantity":1})", {}, none,
       {"1 x1 edgeCut"}},
      {"a bar piece with room for its cut", R"({"id":1,"materialId":5,"length":390,"quantity":1})", {}, none,
       {"1 x1 notPlaced"}},
      {"one cut stage cuts out no piece shorter and narrower than the board",
       R"({"id":1,"materialId":8,"length":400,"width":300,"quantity":1})", {}, none, {"1 x1 cutDepth"}},
      {"one cut stage cuts a strip as long as the board",
       R"({"id":1,"materialId":8,"length":1000,"width":300,"quantity":1})", {}, none, {"1 x1 notPlaced"}},
      {"the stock ran out", R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":3})", {{10, {1, 1}}}, none,
       {"1 x1 stockRanOut 1"}},
      {"the stock went to higher priorities",
       R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":2,"priority":"critical"},
          {"id":2,"materialId":1,"length":400,"width":400,"quantity":1,"priority":"high"},
          {"id":3,"materialId":1,"length":300,"width":300,"quantity":2})",
       {{10, {1, 2}}}, none, {"1 x1 stockRanOut 100,10", "3 x2 stockRanOut 100,10"}},
      {"the time limit", R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":1})", {}, time,
       {"1 x1 timeLimit"}},
      {"the time limit after the stock ran out", R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":3})",
       {{10, {1, 1}}}, time, {"1 x1 stockRanOut 1"}},
      {"stopped", R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":1})", {}, stopped, {"1 x1 stopped"}},
      {"every piece placed", R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":2})", {{10, {1, 1}}}, none,
       {}},
      {"skipped by the reader", R"({"id":1,"materialId":9,"length":100,"width":100,"quantity":4},
        {"materialId":9,"length":100,"width":100,"quantity":2})", {}, none, {"1 x4 skipped", "- x2 skipped"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Left(c.Pieces, c.Plan, c.End), c.Expected);
  }
}

// One job holds every reason at once, each piece with its own, in the store's order and
// the skipped pieces last.
TEST_F(PiecesLeft, SeveralReasonsAtOnce) {
  const std::string pieces = R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":4},
    {"id":2,"materialId":1,"length":1200,"width":300,"quantity":1},
    {"id":3,"materialId":1,"length":997,"width":300,"quantity":1},
    {"id":4,"materialId":2,"length":100,"width":100,"quantity":2},
    {"id":5,"materialId":3,"length":800,"width":450,"quantity":1,"structure":"byWidth"},
    {"id":6,"materialId":9,"length":100,"width":100,"quantity":2},
    {"id":7,"materialId":5,"length":400,"quantity":2},
    {"id":8,"materialId":4,"length":300,"width":300,"quantity":1})";
  EXPECT_EQ(Left(pieces, {{10, {1, 1}}}, TRunEnd{true, false, false}),
            (TLeftList{"1 x2 stockRanOut 1", "2 x1 tooLarge", "3 x1 edgeCut", "4 x2 noStock", "5 x1 grain",
                   "7 x2 edgeCut", "8 x1 timeLimit", "6 x2 skipped"}));
}

// A piece whose last cut cannot be made is named with the true cause, on a board and on
// bars of the bar search: the strip before the edge is narrower than the kerf and no
// edge cuts are made (the material's own "allowEdgeCuts" false, or a saw with a
// narrowest strip, which makes none whatever the material says), or the strip the kerf
// leaves is narrower than the saw's "minCutWidth". A material that allows edge cuts on a
// saw without a narrowest strip has the piece placed.
TEST_F(PiecesLeft, TheLastCutNamesWhyItCannotBeMade) {
  struct TCase {
    const char* Name;
    int MinCutWidth;
    bool EdgeCuts;
    int Length;
    std::vector<std::string> Parts, Absent;  // of the warning of each piece (board, bar)
  } cases[] = {
      {"a saw with a narrowest strip makes no edge cuts", 20, true, 1248,
       {"its last cut cannot be made on any stock item it fits", "it would leave a strip of 2 before the edge",
        "narrower than the kerf (4)", "blade would run off the stock",
        "makes no edge cuts, as it has a narrowest strip (\"minCutWidth\" 20)"},
       {"does not allow edge cuts"}},
      {"the material allows no edge cuts", 0, false, 1248,
       {"it would leave a strip of 2 before the edge", "narrower than the kerf (4)",
        "does not allow edge cuts (\"allowEdgeCuts\")"},
       {"minCutWidth"}},
      {"the strip after the kerf is narrower than the saw cuts", 20, false, 1240,
       {"its last cut cannot be made on any stock item it fits", "the strip its last cut leaves would be 6",
        "narrower than the saw's \"minCutWidth\" (20)"},
       {"edge cuts", "run off"}},
      {"the same with edge cuts asked for", 20, true, 1230,
       {"the strip its last cut leaves would be 16", "narrower than the saw's \"minCutWidth\" (20)"},
       {"edge cuts", "run off"}},
      {"edge cuts on a saw without a narrowest strip", 0, true, 1248, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string device = std::to_string(c.MinCutWidth), edgeCuts = c.EdgeCuts ? "true" : "false",
                      length = std::to_string(c.Length);
    const std::vector<TPieceLeft> left = LeftOfJob(R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"materialKind":"2d","minCutWidth":)" + device + R"(},
            {"id":2,"materialKind":"1d","slants":{"supported":true},"minCutWidth":)" + device + R"(}],
 "materials":[{"id":1,"kind":"2d","thickness":18,"kerf":4,"deviceId":1,"allowEdgeCuts":)" + edgeCuts + R"(},
   {"id":2,"kind":"1d","width":40,"thickness":20,"kerf":4,"deviceId":2,"allowEdgeCuts":)" + edgeCuts + R"(}],
 "stock":[{"id":10,"materialId":1,"length":1250,"width":600,"quantity":1},
          {"id":11,"materialId":2,"length":1250,"quantity":1}],
 "pieces":[{"id":1,"materialId":1,"length":)" + length + R"(,"width":300,"quantity":1},
           {"id":2,"materialId":2,"length":)" + length + R"(,"quantity":1}]})");
    if (c.Parts.empty()) {
      for (const TPieceLeft& piece : left) EXPECT_NE(piece.Reason, qv::plEdgeCut) << qv::PieceLeftWarning(piece);
      continue;
    }
    ASSERT_EQ(LeftTexts(left), (TLeftList{"1 x1 edgeCut", "2 x1 edgeCut"}));
    for (const TPieceLeft& piece : left) {
      const std::string line = qv::PieceLeftWarning(piece);
      const std::string stock = piece.PieceId == 1 ? "on stock item 10 (1250x600)" : "on stock item 11 (1250)";
      EXPECT_NE(line.find(stock), std::string::npos) << line;
      for (const std::string& part : c.Parts) EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
      for (const std::string& part : c.Absent) EXPECT_EQ(line.find(part), std::string::npos) << part << "\n" << line;
    }
  }
}

// A piece left for its grain: the line tells a piece that fits only the way its grain
// forbids from one whose "structure" lets it lie on none of the stock that is large
// enough (the grained stock of material 3 runs along its length).
TEST_F(PiecesLeft, TheGrainLineSaysWhetherThePieceFitsOnlyTurnedOrLiesOnNoStock) {
  struct TCase {
    const char* Name;
    std::string Structure;
    int Length;
    bool NoWay;
  } cases[] = {
      {"fits only turned against its grain", R"("byWidth")", 600, false},
      {"a grain the stock has not", R"("none")", 300, true},
      {"an empty set", "[]", 300, true},
  };
  const std::string turned = "holds it only turned against its grain",
                    noWay = "its \"structure\" lets it lie on no stock item of material 3 that is large enough "
                            "(their grain: \"byLength\"): give it the grains it may lie in";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TPieceLeft> left =
        LeftOfJob(LeftJob(R"({"id":1,"materialId":3,"length":)" + std::to_string(c.Length) +
                          R"(,"width":200,"quantity":1,"structure":)" + c.Structure + "}"));
    ASSERT_EQ(LeftTexts(left), TLeftList{"1 x1 grain"});
    const std::string line = qv::PieceLeftWarning(left[0]);
    EXPECT_EQ(line.find(c.NoWay ? noWay : turned) != std::string::npos, true) << line;
    EXPECT_EQ(line.find(c.NoWay ? turned : noWay), std::string::npos) << line;
  }
}

// A piece too large for every stock item: the line gives the largest room its pieces get,
// inside the trims and the trims' own cuts (10 mm trims and a kerf of 4 on 1000 x 500).
TEST_F(PiecesLeft, TheTooLargeLineGivesTheRoomInsideTheTrimsAndTheirCuts) {
  const std::vector<TPieceLeft> left =
      LeftOfJob(LeftJob(R"({"id":1,"materialId":6,"length":980,"width":300,"quantity":1},
                           {"id":2,"materialId":5,"length":402,"quantity":1})"));
  ASSERT_EQ(LeftTexts(left), (TLeftList{"1 x1 tooLarge", "2 x1 tooLarge"}));
  EXPECT_NE(qv::PieceLeftWarning(left[0]).find("holds it in the room inside its trims and their cuts (the largest: "
                                               "972x472), either way round"),
            std::string::npos)
      << qv::PieceLeftWarning(left[0]);
  EXPECT_NE(qv::PieceLeftWarning(left[1]).find("(the largest: 401)"), std::string::npos)
      << qv::PieceLeftWarning(left[1]);
}

// The room inside the trims, one rule for boards and bars: the stock less its trims and
// a kerf for each trim's cut; with edge cuts, where the saw cuts the trims with the
// layout, the last cut before the right (bottom) trim runs its kerf into the trim and
// that kerf is room. A piece as large as the room is cut out of the stock alone, one a
// tenth larger is too large (so no piece between the two rules is left for its last
// cut). Boards of 1000 x 500 with 10 mm trims and a 4 mm kerf, bars of 3000 with trims
// of 3 and 5 and a 3 mm kerf.
TEST_F(PiecesLeft, TheRoomInsideTheTrimsWithAndWithoutEdgeCuts) {
  struct TCase {
    const char* Name;
    std::string Kind, Saw, EdgingCuts;
    bool EdgeCuts;
    const char* Room;  // the piece as large as the room
    const char* Beyond;
  } cases[] = {
      {"board", "2d", "", "optimal", false, R"("length":972,"width":472)", R"("length":972.1,"width":472)"},
      {"board, across", "2d", "", "optimal", false, R"("length":900,"width":472)", R"("length":900,"width":472.1)"},
      {"board with edge cuts", "2d", "", "optimal", true, R"("length":976,"width":476)",
       R"("length":976.1,"width":476)"},
      {"board with edge cuts, across", "2d", "", "optimal", true, R"("length":900,"width":476)",
       R"("length":900,"width":476.1)"},
      {"trims cut first, edge cuts", "2d", "", "horizontalFirst", true, R"("length":972,"width":472)",
       R"("length":972.1,"width":472)"},
      {"bar", "1d", R"(,"slants":{"supported":true})", "optimal", false, R"("length":2986)", R"("length":2986.1)"},
      {"bar with edge cuts", "1d", R"(,"slants":{"supported":true})", "optimal", true, R"("length":2989)",
       R"("length":2989.1)"},
      {"bar, trims cut first, edge cuts", "1d", R"(,"slants":{"supported":true})", "horizontalFirst", true,
       R"("length":2986)", R"("length":2986.1)"},
      {"plain bar", "1d", "", "optimal", false, R"("length":2986)", R"("length":2986.1)"},
      {"plain bar with edge cuts", "1d", "", "optimal", true, R"("length":2989)", R"("length":2989.1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool board = c.Kind == "2d";
    const std::string stock =
        board ? R"("length":1000,"width":500,"edging":{"left":10,"right":10,"top":10,"bottom":10})"
              : R"("length":3000,"edging":{"left":3,"right":5})";
    const std::string job = std::string(R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"materialKind":")") + c.Kind + R"(","edgingCuts":")" + c.EdgingCuts + "\"" + c.Saw + R"(}],
 "materials":[{"id":1,"kind":")" + c.Kind + R"(","thickness":18,)" + (board ? "" : R"("width":40,)") + R"("kerf":)" + (board ? "4" : "3") +
                            R"(,"deviceId":1,"allowEdgeCuts":)" + (c.EdgeCuts ? "true" : "false") + R"(}],
 "stock":[{"id":10,"materialId":1,"quantity":1,)" + stock + R"(}],
 "pieces":[{"id":1,"materialId":1,"quantity":1,)" + c.Room + R"(},
           {"id":2,"materialId":1,"quantity":1,)" + c.Beyond + "}]}";
    EXPECT_EQ(LeftTexts(LeftOfJob(job)), (TLeftList{"1 x1 notPlaced", "2 x1 tooLarge"}));
  }
}

// A bar piece as long as a bar without trims: the bar search still cuts its end, which
// would run off the bar; the line says so, not that it leaves a strip.
TEST_F(PiecesLeft, ABarPieceThatReachesTheBarsEndIsNamedSo) {
  const std::vector<TPieceLeft> left = LeftOfJob(R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":2,"materialKind":"1d","slants":{"supported":true}}],
 "materials":[{"id":2,"kind":"1d","width":40,"thickness":20,"kerf":3,"deviceId":2}],
 "stock":[{"id":11,"materialId":2,"length":1250,"quantity":1}],
 "pieces":[{"id":2,"materialId":2,"length":1250,"quantity":1}]})");
  ASSERT_EQ(LeftTexts(left), TLeftList{"2 x1 edgeCut"});
  const std::string line = qv::PieceLeftWarning(left[0]);
  EXPECT_NE(line.find("on stock item 11 (1250) it would end at the edge, where its end cut (the kerf, 3) would run off "
                      "the stock, and material 2 does not allow edge cuts"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("strip"), std::string::npos) << line;
}

// A piece that only the saw's limit of cut stages keeps off: the line names the stock
// item, the saw and its stages, and whether the trims' cuts count among them.
TEST_F(PiecesLeft, TheCutDepthLineNamesTheSawAndItsStages) {
  const std::vector<TPieceLeft> left =
      LeftOfJob(LeftJob(R"({"id":1,"materialId":8,"length":400,"width":300,"quantity":2})"));
  ASSERT_EQ(LeftTexts(left), TLeftList{"1 x2 cutDepth"});
  EXPECT_EQ(qv::PieceLeftWarning(left[0]),
            "Piece left, the saw's cut stages cannot cut it out of any stock item it fits: piece 1 (400x300), 2 of 2; "
            "on stock item 16 (1000x500) the saw of material 8 (device 4) cuts in at most 1 stage (\"maxCutDepth\"), "
            "too few to cut it out there");
}

// The run's share of the reasons: the stock first, then a stop, then a time limit.
TEST(PiecesLeftRunReason, StockThenStopThenTimeLimit) {
  struct TCase {
    bool StockLeft;
    TRunEnd End;
    qv::TPieceLeftReason Expected;
  } cases[] = {
      {false, {}, qv::plStockRanOut},
      {false, {true, true, false}, qv::plStockRanOut},
      {true, {false, true, false}, qv::plStopped},
      {true, {true, true, false}, qv::plStopped},
      {true, {true, false, false}, qv::plTimeLimit},
      {true, {}, qv::plNotPlaced},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(qv::RunReason(c.StockLeft, c.End), c.Expected)
        << c.StockLeft << c.End.TimeLimit << c.End.Stopped;
  // Without a task only the stop and whether a time limit of the run came up are known.
  EXPECT_FALSE(qv::RunEndOf(nullptr, false, false).TimeLimit);
  EXPECT_TRUE(qv::RunEndOf(nullptr, true, false).Stopped);
  EXPECT_TRUE(qv::RunEndOf(nullptr, false, false, true).TimeLimit);
  EXPECT_EQ(qv::RunReason(true, qv::RunEndOf(nullptr, false, false, true)), qv::plTimeLimit);
}

// Each reason is a kind of its own for the warning summaries, whatever the piece, and
// its lines (and their count lines) are the ones a quiet console shows.
TEST(PiecesLeftWarning, EachReasonIsAKindOfItsOwn) {
  std::set<std::string> kinds;
  for (int r = qv::plSkipped; r <= qv::plCutDepth; ++r) {
    TPieceLeft piece;
    piece.Reason = static_cast<qv::TPieceLeftReason>(r);
    piece.Priorities = {100, 10};
    std::string kind;
    for (const int64_t id : {7, 123456}) {
      piece.PieceId = id;
      piece.Quantity = id;
      piece.Asked = id * 2;
      piece.MaterialId = id + 1;
      piece.Length = id * 10;
      piece.Width = id * 5;
      const std::string line = qv::PieceLeftWarning(piece);
      const std::string heading = qv::PieceLeftHeading(piece.Reason);
      EXPECT_TRUE(qv::IsPieceLeftLine(line)) << line;
      EXPECT_TRUE(qv::IsPieceLeftLine("... and 3 more like this: " + heading)) << line;
      EXPECT_TRUE(qa::IsJobWarningShownWhenQuiet("Job 4 (127.0.0.1): " + line)) << line;
      EXPECT_NE(line.find("piece " + std::to_string(id)), std::string::npos) << line;
      EXPECT_EQ(line.rfind(heading + ": ", 0), 0u) << line;
      if (kind.empty()) kind = heading;
      EXPECT_EQ(heading, kind);
    }
    kinds.insert(kind);
  }
  EXPECT_EQ(kinds.size(), size_t{qv::plCutDepth} + 1);
  EXPECT_FALSE(qv::IsPieceLeftLine("Piece skipped: \"materialId\" 9 names no loaded material"));
  EXPECT_FALSE(qv::IsPieceLeftLine("Pieces leftover"));
  EXPECT_FALSE(qv::IsPieceLeftLine("... and 3 more like this: Member \"a\" is not read"));
}

// Every reason a plan can give is a row of the table of reasons on the plan's page.
TEST(PiecesLeftWarning, EveryReasonIsNamedOnThePlansPage) {
  std::ifstream page(std::string(QA_DOCS_DIR) + "/plan.md");
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  for (int r = qv::plSkipped; r <= qv::plCutDepth; ++r) {
    const std::string row = std::string("\n| `") + qv::PieceLeftReasonName(static_cast<qv::TPieceLeftReason>(r)) + "` |";
    EXPECT_NE(text.find(row), std::string::npos) << row;
  }
}

// A run of the engine names the pieces its plan leaves through the run's warnings, once
// each, after the plan; the plan's pieces left are those the warnings name.
TEST_F(PiecesLeft, TheEngineNamesThemThroughTheRunWarnings) {
  std::vector<std::string> left;
  const std::vector<std::string> lines = LinesOfARun(R"({"id":1,"materialId":1,"length":400,"width":400,"quantity":4},
    {"id":2,"materialId":1,"length":1200,"width":300,"quantity":1},
    {"id":4,"materialId":2,"length":100,"width":100,"quantity":2},
    {"id":6,"materialId":9,"length":100,"width":100,"quantity":2})",
                                                     left);
  EXPECT_EQ(left, (TLeftList{"1 x2 stockRanOut 1", "2 x1 tooLarge", "4 x2 noStock", "6 x2 skipped"}));
  std::vector<std::string> named;
  for (const std::string& line : lines) named.push_back(line.substr(0, line.find(';')));
  // The reader's own warning names the piece it left out.
  EXPECT_EQ(named, (TLeftList{"Piece left, the stock of its material ran out: piece 1 (400x400), 2 of 4",
                          "Piece left, too large for every stock item of its material: piece 2 (1200x300), 1 of 1",
                          "Piece left, no stock item of its material: piece 4 (100x100), 2 of 2"}));
}

// The console names the pieces of a reason up to the summary's bound and counts the
// rest in one line, also when the lines of the reason quote a name after their colon
// (the material's "allowEdgeCuts"): no line names no piece.
TEST_F(PiecesLeft, TheConsoleNamesEveryPieceUpToItsBoundAndCountsTheRest) {
  std::string pieces;
  for (int i = 0; i < 8; ++i)
    pieces += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(100 + i) +
              R"(,"materialId":1,"length":997,"width":)" + std::to_string(20 + i) + R"(,"quantity":1})";
  std::vector<std::string> left;
  const std::string heading = qv::PieceLeftHeading(qv::plEdgeCut);
  TLeftList named;
  for (const std::string& line : LinesOfARun(pieces, left)) named.push_back(line.substr(0, line.find(" (")));
  EXPECT_EQ(named, (TLeftList{heading + ": piece 100", heading + ": piece 101", heading + ": piece 102",
                              heading + ": piece 103", heading + ": piece 104",
                              "... and 3 more like this: " + heading}));
}

}  // namespace
