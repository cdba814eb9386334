// End-to-end: the rests of every stock item cover it outside its pieces and kerfs exactly
// once, every cut lies on its stock item, and every figure comes from the laid layout
// (CheckPlan), over a table of bars and boards: slanted and square ends, edge cuts on and
// off, trims, and kerfs of 0, 3, 1/8 in (no whole tenth of a millimetre) and 3.2 mm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlanCheck.h"
#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

namespace planrests {

using namespace qfatest;

std::string Bool(bool aValue) { return aValue ? "true" : "false"; }

struct TBarCase {
  const char* Name;
  bool Slants, EdgeCuts;
  int Bar, Width, TrimLeft, TrimRight, MinLonger;
  // The pieces: length, quantity, left and right angle (degrees).
  std::vector<std::vector<double>> Pieces;
};

std::string BarJob(const TBarCase& aCase, const std::string& aKerf) {
  std::string job = R"({"defaultUnits":{"length":"mm","angle":"deg"},"devices":[{"id":1,"materialKind":"1d")";
  if (aCase.Slants) job += R"(,"slants":{"supported":true})";
  job += R"(}],"materials":[{"id":1,"kind":"1d","width":)" + std::to_string(aCase.Width) +
         R"(,"thickness":20,"deviceId":1,"kerf":)" + aKerf + R"(,"allowEdgeCuts":)" + Bool(aCase.EdgeCuts) +
         R"(,"reuseWaste":{"minShorterLength":10,"minLongerLength":)" + std::to_string(aCase.MinLonger) +
         R"(}}],"stock":[{"id":10,"materialId":1,"quantity":1,"length":)" + std::to_string(aCase.Bar) +
         R"(,"edging":{"left":)" + std::to_string(aCase.TrimLeft) + R"(,"right":)" + std::to_string(aCase.TrimRight) +
         R"(}}],"pieces":[)";
  for (size_t i = 0; i < aCase.Pieces.size(); ++i) {
    const std::vector<double>& p = aCase.Pieces[i];
    job += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) + R"(,"materialId":1,"length":)" +
           std::to_string(p[0]) + R"(,"quantity":)" + std::to_string(static_cast<int>(p[1]));
    if (p[2] != 0 || p[3] != 0)
      job += R"(,"shapeType":"linear","shape":{"leftAngle":)" + std::to_string(p[2]) + R"(,"rightAngle":)" +
             std::to_string(p[3]) + "}";
    job += "}";
  }
  return job + "]}";
}

std::string BoardJob(bool aEdgeCuts, int aTrim, const std::string& aKerf) {
  const std::string trim = std::to_string(aTrim);
  return R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"materialKind":"2d"}],)"
         R"("materials":[{"id":1,"kind":"2d","thickness":18,"deviceId":1,"kerf":)" +
         aKerf + R"(,"allowEdgeCuts":)" + Bool(aEdgeCuts) +
         R"(,"reuseWaste":{"minShorterLength":100,"minLongerLength":200}}],)"
         R"("stock":[{"id":10,"materialId":1,"length":2070,"width":1400,"quantity":2,"edging":{"left":)" +
         trim + R"(,"right":)" + trim + R"(,"top":)" + trim + R"(,"bottom":)" + trim +
         R"(}}],"pieces":[{"id":1,"materialId":1,"length":1108,"width":538,"quantity":1},)"
         R"({"id":2,"materialId":1,"length":271,"width":161,"quantity":3},)"
         R"({"id":3,"materialId":1,"length":679,"width":499,"quantity":6}]})";
}

const char* const kProfile =
    R"({"version":2,"profiles":[{"name":"Quick","active":true,"algorithms":{"deduction":true,"fast":true},)"
    R"("limits":{"maxCombinations":{"enabled":true,"limit":300},"maxTime":{"enabled":true,"limit":"20s"}}}]})";

const char* const kDeductionProfile =
    R"({"version":2,"profiles":[{"name":"Deduction","active":true,"algorithms":{"deduction":true},)"
    R"("limits":{"maxCombinations":{"enabled":true,"limit":300},"maxTime":{"enabled":true,"limit":"20s"}}}]})";

// Plans aJob and returns the faults CheckPlan finds in its plan.
std::vector<std::string> PlanFaults(TTempFolder& aFolder, const std::string& aJob, const std::string& aConfig) {
  const std::string input = (aFolder / "job.json").string(), output = (aFolder / "plan.json").string();
  WriteText(input, aJob);
  const TResult r =
      TProgram(aFolder.Path(), "-pr" + std::to_string(::getpid())).Run({"-q", "-c", aConfig, "-i", input, "-o", output});
  if (r.ExitCode != 0) return {"exit code " + std::to_string(r.ExitCode) + ": " + r.Err};
  const auto plan = qv::ParseJson(ReadText(output));
  if (!plan->Find("cuttings") || plan->Find("cuttings")->Count() == 0) return {"no cutting: " + r.Err};
  return CheckPlan(*plan, input);
}

TEST(PlanRests, EveryStockItemIsCoveredOnceByItsPiecesKerfsAndRestsAndItsCutsLieOnIt) {
  TTempFolder folder;
  const std::string config = (folder / "config.json").string();
  WriteText(config, kProfile);
  const TBarCase bars[] = {
      // The wedge after a slanted last piece, on bars a little longer than the piece.
      {"mitred piece, a bar 10 mm longer", true, false, 1010, 45, 0, 0, 300, {{1000, 1, 45, 45}}},
      {"mitred piece, a bar 20 mm longer", true, false, 1020, 45, 0, 0, 300, {{1000, 1, 45, -45}}},
      // A slanted first end with edge cuts: its cut on the bar, the wedge before it a rest.
      {"slanted start, edge cuts", true, true, 1000, 40, 0, 0, 300, {{500, 1, -45, 0}}},
      {"slanted ends, edge cuts, trims", true, true, 3000, 40, 5, 5, 300, {{700, 2, 45, 30}, {400, 2, -30, 0}}},
      // A rest at the bar's end is usable by its length, the right trim cut with it.
      {"square piece, right trim", true, false, 6000, 40, 0, 20, 500, {{5481, 1, 0, 0}}},
      {"square piece, right trim, edge cuts", true, true, 6000, 40, 0, 20, 500, {{5481, 1, 0, 0}}},
      {"square and slanted pieces, trims", true, false, 3000, 40, 5, 5, 300,
       {{100, 5, 0, 0}, {261.9375, 3, 0, 0}, {500, 1, 45, 0}}},
      {"mitres on a saw that cuts them square", false, false, 2006, 40, 0, 0, 300, {{1000, 2, 45, 45}}},
  };
  for (const char* kerf : {"0", "3", "\"0.125in\"", "3.2"}) {
    for (const TBarCase& c : bars) {
      SCOPED_TRACE(std::string(c.Name) + ", kerf " + kerf);
      EXPECT_EQ(PlanFaults(folder, BarJob(c, kerf), config), std::vector<std::string>{});
    }
    for (const bool edgeCuts : {false, true})
      for (const int trim : {0, 5}) {
        SCOPED_TRACE(std::string("boards, kerf ") + kerf + ", trims " + std::to_string(trim) +
                     (edgeCuts ? ", edge cuts" : ""));
        EXPECT_EQ(PlanFaults(folder, BoardJob(edgeCuts, trim, kerf), config), std::vector<std::string>{});
      }
  }
  // A board whose bottom trim strip lies below a row of pieces and beside the waste under
  // the row, with edge cuts: the strip is listed once and no cut runs through it.
  SCOPED_TRACE("the trim strip below a row");
  const std::string deduction = (folder / "deduction.json").string();
  WriteText(deduction, kDeductionProfile);
  EXPECT_EQ(PlanFaults(folder, ReadText(std::string(QFA_TEST_DATA) + "/rests-trim-strip.json"), deduction),
            std::vector<std::string>{});
}

}  // namespace planrests

}  // namespace
