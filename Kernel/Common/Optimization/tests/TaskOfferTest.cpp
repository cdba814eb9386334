// The pieces a task offers the search of one stock item: only pieces that can lie on
// it count toward the offer's bound, and an offer cut short keeps the pieces of a
// higher priority before those of a lower one, in list order within each.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "TaskTestSupport.h"

namespace qv {
namespace {

using test::Eventually;
using test::TScriptedAlgorithm;
using test::TScriptedAlgorithms;
using test::TSynchronousWorkers;
using test::TTaskFixture;

struct TOfferGroup {
  uint32_t Length, Width;
  int32_t Count;
  int32_t Priority;  // 0: the project's (normal)
  int32_t Offered;   // pieces of the group the first search is offered
};

struct TOfferCase {
  const char* Name;
  TMaterialKind Kind;
  uint32_t StockLength, StockWidth;
  std::vector<TOfferGroup> Groups;
};

// The search pieces of the first stock item, per group.
std::vector<int32_t> FirstOffer(const TOfferCase& aCase) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  script.WaitingRuns = 1;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx(aCase.Kind, 0, aCase.Kind == mk1D ? aCase.StockWidth : 0);
  // Without grouping the search pieces are the pieces offered.
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{olPredict});
  fx.AddSheet(aCase.StockLength, aCase.StockWidth, 1);
  std::map<int64_t, size_t> group;
  for (size_t g = 0; g < aCase.Groups.size(); ++g) {
    const TOfferGroup& kind = aCase.Groups[g];
    const IFormatPtr piece = fx.AddPiece(kind.Length, kind.Width, kind.Count);
    if (kind.Priority) piece->SetPriority(kind.Priority);
    group[piece->GetId()] = g;
  }
  auto task = fx.NewTask();
  task->Start();
  std::vector<int32_t> offered(aCase.Groups.size(), 0);
  const bool searched = Eventually([&] {
    task->Update();
    return script.Runs->load() >= 1;
  });
  EXPECT_TRUE(searched);
  const TQvAlgorithmPieces& pieces = task->SearchPieces();
  int32_t lastGroup = -1;
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    const auto known = group.find(pieces[i].Format()->GetId());
    if (known == group.end()) {
      ADD_FAILURE() << "search piece " << i << " is no piece of the job";
      continue;
    }
    const int32_t g = static_cast<int32_t>(known->second);
    // The offer keeps the list order.
    EXPECT_GE(g, lastGroup) << "search piece " << i;
    lastGroup = g;
    ++offered[static_cast<size_t>(g)];
  }
  task->Stop();
  return offered;
}

TEST(TaskOffer, OnlyPiecesThatLieOnTheStockItemCountAndHigherPrioritiesComeFirst) {
  // On a board of 1000 x 1000 the offer is full at 1,000 pieces and 4,000,000 mm2. The
  // kinds of squares below cover about 1,000,000 mm2 each with the copies the board can
  // hold (40: 625 copies, 50: 400, 60: 277, 70: 204).
  const auto squares = [](int32_t a40, int32_t a50, int32_t a60, int32_t a70, int32_t a80) {
    return std::vector<TOfferGroup>{{40, 40, 2000, 0, a40}, {50, 50, 2000, 0, a50}, {60, 60, 2000, 0, a60},
                                    {70, 70, 2000, 0, a70}, {80, 80, 2000, 0, a80}};
  };
  const auto with = [](std::vector<TOfferGroup> aGroups, const TOfferGroup& aLast) {
    aGroups.push_back(aLast);
    return aGroups;
  };
  const TOfferCase cases[] = {
      {"pieces larger than the board before four that fit", mk2D, 1000, 1000,
       {{2000, 2000, 1000, 0, 0}, {400, 400, 4, 0, 4}}},
      {"pieces too long one way only", mk2D, 1000, 600, {{1200, 100, 1500, 0, 0}, {100, 100, 3, 0, 3}}},
      {"copies beyond what the board holds", mk2D, 3000, 3000,
       {{2000, 2000, 1000, 0, 2}, {400, 400, 4, 0, 4}}},
      {"the bound holds for pieces that fit", mk2D, 1000, 1000,
       with(squares(625, 400, 277, 204, 1), {10, 10, 5, 0, 0})},
      {"high pieces behind the bound go first", mk2D, 1000, 1000,
       with(squares(625, 400, 277, 172, 0), {202, 202, 4, 10, 4})},
      {"critical before high before normal", mk2D, 1000, 1000,
       with(with(squares(625, 400, 277, 186, 0), {120, 120, 5, 10, 5}), {110, 110, 2, 100, 2})},
      {"a high piece that does not fit takes no place", mk2D, 1000, 1000,
       with(squares(625, 400, 277, 204, 1), {1500, 1500, 4, 10, 0})},
      {"normal pieces before the high ones stay while there is room", mk2D, 1000, 1000,
       {{100, 100, 10, 0, 10}, {150, 150, 20, 10, 20}}},
      {"bar pieces longer than the bar before short ones", mk1D, 3000, 50,
       {{4000, 50, 1000, 0, 0}, {500, 50, 4, 0, 4}}},
  };
  for (const TOfferCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int32_t> offered = FirstOffer(c);
    for (size_t g = 0; g < c.Groups.size(); ++g) EXPECT_EQ(offered[g], c.Groups[g].Offered) << "group " << g;
  }
}

}  // namespace
}  // namespace qv
