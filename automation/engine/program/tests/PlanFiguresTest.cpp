// End-to-end: generated jobs of every kind of stock - boards with and without trims,
// edge cuts and usable rests, bars whose saw cuts slants and bars whose saw cuts them
// square, stacks, and jobs large enough to be finished in haste - planned by the built
// program; every figure of each plan is computed from its layout and compared
// (CheckPlan: each element's statistics are those of its layout for every sheet it stands
// for, the plan's are the sums of its elements', and every sheet and bar can be cut).
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PlanCheck.h"
#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

namespace planfigures {

using namespace qfatest;

#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kSeeds = 2;
constexpr int kHastePieces = 1000;
#else
constexpr unsigned kSeeds = 5;
constexpr int kHastePieces = 4000;
#endif

using TDraw = std::mt19937;

int Draw(TDraw& aRng, int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(aRng); }

template <class T>
const T& Pick(TDraw& aRng, const std::vector<T>& aChoices) {
  return aChoices[static_cast<size_t>(Draw(aRng, 0, static_cast<int>(aChoices.size()) - 1))];
}

std::string Bool(bool aValue) { return aValue ? "true" : "false"; }

// Boards of two or three sizes, with or without trims, kerf and edge cuts, rests worth
// keeping, and pieces of four to eight kinds that more or less fill them; with aStacks
// the material cuts its standard boards in stacks of two or three.
std::string BoardJob(unsigned aSeed, bool aStacks) {
  TDraw rng(aSeed);
  const std::string kerf = Pick(rng, std::vector<std::string>{"0", "3", "4.4"});
  const int trim = Pick(rng, std::vector<int>{0, 5, 10});
  const bool edgeCuts = Draw(rng, 0, 1) == 1;
  const int stackSize = Draw(rng, 2, 3);
  std::ostringstream job;
  job << R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"title":"Panel saw","materialKind":"2d","edgingCuts":")"
      << Pick(rng, std::vector<std::string>{"optimal", "horizontalFirst"}) << R"("}],)"
      << R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1,"kerf":)" << kerf
      << R"(,"allowEdgeCuts":)" << Bool(edgeCuts)
      << R"(,"reuseWaste":{"enabled":true,"minShorterLength":150,"minLongerLength":300})";
  if (aStacks)
    job << R"(,"stackCutting":{"enabled":true,"defStackSize":)" << stackSize << R"(,"allowPartial":)"
        << Bool(Draw(rng, 0, 1) == 1) << R"(},"standardStockItems":[{"id":1001,"title":"Full board","length":2800,)"
        << R"("width":2070,"edging":{"left":)" << trim << R"(,"right":)" << trim << R"(,"top":)" << trim
        << R"(,"bottom":)" << trim << "}}]";
  job << R"(}],"stock":[)";
  const int sizes[][2] = {{2800, 2070}, {2440, 1220}, {1800, 900}};
  const int stockKinds = aStacks ? 1 : Draw(rng, 2, 3);
  for (int k = 0; k < stockKinds; ++k)
    job << (k ? "," : "") << R"({"id":)" << 10 + k << R"(,"materialId":1,"length":)" << sizes[k][0]
        << R"(,"width":)" << sizes[k][1] << R"(,"quantity":)" << (aStacks ? 4 : Draw(rng, 1, 3))
        << (aStacks ? R"(,"stackSize":)" + std::to_string(stackSize) : std::string()) << R"(,"edging":{"left":)"
        << trim << R"(,"right":)" << trim << R"(,"top":)" << trim << R"(,"bottom":)" << trim << "}}";
  job << R"(],"pieces":[)";
  const int kinds = Draw(rng, 4, 8);
  for (int k = 0; k < kinds; ++k)
    job << (k ? "," : "") << R"({"id":)" << 100 + k << R"(,"materialId":1,"length":)" << Draw(rng, 100, 1200)
        << R"(,"width":)" << Draw(rng, 60, 800) << R"(,"quantity":)"
        << (aStacks ? stackSize * Draw(rng, 1, 3) : Draw(rng, 1, 6)) << "}";
  job << "]}";
  return job.str();
}

// Bars of one or two lengths, with or without trims, pieces of four to eight kinds with
// square or slanted ends; aSlants: the saw cuts the slants, else it cuts every end square.
std::string BarJob(unsigned aSeed, bool aSlants) {
  TDraw rng(aSeed * 7919u);
  const std::vector<int> angles = {0, 0, 15, -15, 30, -30, 45, -45};
  std::ostringstream job;
  job << R"({"defaultUnits":{"length":"mm","angle":"deg"},"devices":[{"id":1,"title":"Bar saw","materialKind":"1d")"
      << (aSlants ? R"(,"slants":{"supported":true})" : "") << R"(,"edgingCuts":")"
      << Pick(rng, std::vector<std::string>{"optimal", "optimal", "horizontalFirst"}) << R"("}],)"
      << R"("materials":[{"id":1,"title":"Profile","kind":"1d","width":)" << Pick(rng, std::vector<int>{40, 68})
      << R"(,"thickness":20,"deviceId":1,"kerf":)" << Pick(rng, std::vector<std::string>{"3", "4", "3.2"})
      << R"(,"allowEdgeCuts":)" << Bool(Draw(rng, 0, 2) == 0) << R"(,"canRotate":)" << Bool(Draw(rng, 0, 1) == 1)
      << R"(,"canMirror":)" << Bool(Draw(rng, 0, 1) == 1)
      << R"(,"reuseWaste":{"enabled":true,"minLongerLength":500}}],"stock":[)";
  const bool trims = Draw(rng, 0, 1) == 1;
  job << R"({"id":10,"materialId":1,"length":6000,"quantity":6)"
      << (trims ? R"(,"edging":{"left":5,"right":10})" : "") << R"(},)"
      << R"({"id":11,"materialId":1,"length":)" << Draw(rng, 1500, 3000) << R"(,"quantity":2}],"pieces":[)";
  const int kinds = Draw(rng, 4, 8);
  for (int k = 0; k < kinds; ++k) {
    const int left = Pick(rng, angles), right = Pick(rng, angles);
    job << (k ? "," : "") << R"({"id":)" << 100 + k << R"(,"materialId":1,"length":)" << Draw(rng, 300, 2000)
        << R"(,"quantity":)" << Draw(rng, 1, 5);
    if (left != 0 || right != 0)
      job << R"(,"shapeType":"linear","shape":{"leftAngle":)" << left << R"(,"rightAngle":)" << right << "}";
    job << "}";
  }
  job << "]}";
  return job.str();
}

// Many equal pieces on trimmed boards, planned under a limit of one second: the search
// ends in haste, which lays out the boards left one after the other.
std::string HasteJob() {
  return R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],)"
         R"("materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1,"kerf":3}],)"
         R"("stock":[{"id":10,"materialId":1,"length":2800,"width":2070,"quantity":40,)"
         R"("edging":{"left":10,"right":10,"top":10,"bottom":10}}],)"
         R"("pieces":[{"id":100,"materialId":1,"length":120,"width":80,"quantity":)" +
         std::to_string(kHastePieces) + "}]}";
}

// The quick profile, bound by combinations (what it reaches does not hang on how busy
// the machine is), for the generated jobs; three profiles of a second for the haste.
const char* const kQuickProfile =
    R"({"version":2,"profiles":[{"name":"Quick","active":true,"algorithms":{"deduction":true,"fast":true},)"
    R"("limits":{"maxCombinations":{"enabled":true,"limit":20000},"maxTime":{"enabled":true,"limit":"20s"}}}]})";
const char* const kHasteProfiles =
    R"({"version":2,"profiles":[{"name":"Fast","active":true,"algorithms":{"fast":true},)"
    R"("limits":{"maxTime":{"enabled":true,"limit":"1s"}}},)"
    R"({"name":"Adaptive","active":true,"algorithms":{"adaptive":{"enabled":true,"level":5}},)"
    R"("limits":{"maxTime":{"enabled":true,"limit":"1s"}}}]})";

// The kinds of job, each a test of its own.
enum class TKind { Boards, Stacks, BarsWithSlants, BarsCutSquare, Haste };

struct TKindCase {
  const char* Name;
  TKind Kind;
};

void PrintTo(const TKindCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class PlanFigures : public ::testing::TestWithParam<TKindCase> {};

TEST_P(PlanFigures, EveryFigureOfAGeneratedPlanComesFromItsLayout) {
  TTempFolder folder;
  const TKind kind = GetParam().Kind;
  const std::string config = (folder / "config.json").string();
  WriteText(config, kind == TKind::Haste ? kHasteProfiles : kQuickProfile);
  std::vector<std::string> jobs;
  for (unsigned seed = 1; seed <= (kind == TKind::Haste ? 1 : kSeeds); ++seed) {
    switch (kind) {
      case TKind::Boards: jobs.push_back(BoardJob(seed, false)); break;
      case TKind::Stacks: jobs.push_back(BoardJob(seed, true)); break;
      case TKind::BarsWithSlants: jobs.push_back(BarJob(seed, true)); break;
      case TKind::BarsCutSquare: jobs.push_back(BarJob(seed, false)); break;
      case TKind::Haste: jobs.push_back(HasteJob()); break;
    }
  }
  for (size_t j = 0; j < jobs.size(); ++j) {
    SCOPED_TRACE("seed " + std::to_string(j + 1));
    const std::string input = (folder / ("job-" + std::to_string(j) + ".json")).string();
    const std::string output = (folder / "out.json").string();
    WriteText(input, jobs[j]);
    const TResult r = TProgram(folder.Path(), "-pf" + std::to_string(::getpid()))
                          .Run({"-q", "-c", config, "-i", input, "-o", output});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto plan = qv::ParseJson(ReadText(output));
    ASSERT_NE(plan->Find("cuttings"), nullptr) << r.Err;
    EXPECT_GT(plan->Find("cuttings")->Count(), 0u);
    EXPECT_EQ(CheckPlan(*plan, input), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlanFigures,
                         ::testing::Values(TKindCase{"boards", TKind::Boards}, TKindCase{"stacks", TKind::Stacks},
                                           TKindCase{"bars_with_slants", TKind::BarsWithSlants},
                                           TKindCase{"bars_cut_square", TKind::BarsCutSquare},
                                           TKindCase{"haste", TKind::Haste}),
                         [](const ::testing::TestParamInfo<TKindCase>& aInfo) { return aInfo.param.Name; });

}  // namespace planfigures

}  // namespace
