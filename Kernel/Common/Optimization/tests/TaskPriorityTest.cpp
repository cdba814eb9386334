// Pieces of several priorities on stock that cannot hold them all: a task places the
// higher priorities first, on boards and on bars; on stock that holds every piece it
// searches as it does without priorities.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"

namespace qv {
namespace {

using test::Eventually;
using test::PlacedCount;
using test::RunToEnd;
using test::TScriptedAlgorithm;
using test::TScriptedAlgorithms;
using test::TSynchronousWorkers;
using test::TTaskFixture;

// The placed pieces of aPiece in a finished task.
int32_t PlacedOfPiece(const TTask& aTask, const IFormatPtr& aPiece) {
  int32_t n = 0;
  for (int32_t i = 0; i < aTask.UsedSheets().Count(); ++i) {
    const TUsedFormats& placed = aTask.UsedSheets()[i]->UsedFormats();
    for (int32_t k = 0; k < placed.Count(); ++k) n += placed.GetItem(k)->theFormat == aPiece ? 1 : 0;
  }
  return n;
}

// One board holds four pieces of 500 x 500 without waste, or a small high piece and
// three of them; one bar of 3000 holds two pieces of 1450 or four high ones of 700.
// The high pieces are placed whatever the search's own preference.
TEST(TaskPriority, TheStockThatRunsShortTakesTheHigherPrioritiesFirst) {
  struct TCase {
    const char* Name;
    TMaterialKind Kind;
    bool Slants;  // bars on a saw that cuts slants: the bar search
    TOptimizationLevels Levels;
    uint32_t LowLength, LowWidth, HighLength, HighWidth;
    int32_t Low, High, HighPlaced;
  };
  const TCase cases[] = {
      {"board, by size", mk2D, false, TOptimizationLevels{olPredict, olFirstFullFit}, 500, 500, 150, 150, 4, 1, 1},
      {"board, by weight", mk2D, false, TOptimizationLevels{olAI}, 500, 500, 150, 150, 4, 1, 1},
      {"bar as rectangles", mk1D, false, TOptimizationLevels{olPredict}, 1450, 40, 700, 40, 6, 4, 4},
      {"bar search, by length", mk1D, true, TOptimizationLevels{}, 1450, 40, 700, 40, 6, 4, 4},
      {"bar search, by weight", mk1D, true, TOptimizationLevels{olAdaptive}, 1450, 40, 700, 40, 6, 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchronousWorkers mode;
    TTaskFixture fx(c.Kind, c.Kind == mk1D ? 3 : 0, c.Kind == mk1D ? 40 : 0);
    fx.Device->SetCanCutSlants(c.Slants);
    fx.Profile.SetOptimizationLevels(c.Levels);
    fx.AddSheet(c.Kind == mk1D ? 3000 : 1000, c.Kind == mk1D ? 40 : 1000, 1);
    fx.AddPiece(c.LowLength, c.LowWidth, c.Low);
    const IFormatPtr high = fx.AddPiece(c.HighLength, c.HighWidth, c.High);
    high->SetPriority(10);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_EQ(PlacedOfPiece(*task, high), c.HighPlaced);
  }
}

// Pieces that one board holds by area but not by size: a normal piece of 700 x 700 and
// three high ones of 400 x 400 cover 97 % of a 1000 x 1000 board, but beside the normal
// piece none of the high ones fits. The fast method lays the largest piece first, so its
// search without priorities leaves every high piece; the layout leaves pieces the stock
// left cannot hold, and the board is searched again with the priorities. With a second
// board the stock holds them all: the first layout stands.
TEST(TaskPriority, AStockItemThatHoldsItsPiecesByAreaOnlyIsSearchedAgainByPriority) {
  struct TCase {
    const char* Name;
    int32_t Boards;
    int32_t HighPlaced;
  };
  const TCase cases[] = {
      {"one board", 1, 3},
      {"two boards", 2, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchronousWorkers mode;
    TTaskFixture fx(mk2D, 0);
    fx.Profile.SetOptimizationLevels(TOptimizationLevels{olPredict, olOnlyFastMethod});
    fx.AddSheet(1000, 1000, c.Boards);
    const IFormatPtr normal = fx.AddPiece(700, 700, 1);
    const IFormatPtr high = fx.AddPiece(400, 400, 3);
    high->SetPriority(10);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_EQ(PlacedOfPiece(*task, high), c.HighPlaced);
    EXPECT_EQ(task->UsedSheets().Count(), c.Boards);
    EXPECT_EQ(task->MaterialsShortByPriority().size(), c.Boards == 1 ? 1u : 0u);
  }
}

// A bar laid out as rectangles takes its pieces longest first; with priorities the
// highest priority first, and the longer pieces of the next priority still follow the
// short critical ones: three critical pieces of 831 and high ones of 2071 and 954 fill
// 5533 mm of the 6000 mm bar before the normal ones (the fast method: one candidate a
// step).
TEST(TaskPriority, LongerHighPiecesFollowShortCriticalOnesOnABar) {
  TSynchronousWorkers mode;
  TTaskFixture fx(mk1D, 3, 40);
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{olPredict, olOnlyFastMethod});
  fx.AddSheet(6000, 40, 1);
  fx.AddPiece(526, 40, 5);
  const IFormatPtr critical = fx.AddPiece(831, 40, 3);
  critical->SetPriority(100);
  const IFormatPtr longHigh = fx.AddPiece(2071, 40, 1);
  const IFormatPtr shortHigh = fx.AddPiece(954, 40, 1);
  longHigh->SetPriority(10);
  shortHigh->SetPriority(10);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedOfPiece(*task, critical), 3);
  EXPECT_EQ(PlacedOfPiece(*task, longHigh), 1);
  EXPECT_EQ(PlacedOfPiece(*task, shortHigh), 1);
}

// The search gets the pieces' priorities only when the stock of their material cannot
// hold them by area (a kerf around each piece and each stock item); pieces of one
// priority never carry them.
TEST(TaskPriority, PrioritiesReachTheSearchOnlyWhenTheStockRunsShort) {
  struct TCase {
    const char* Name;
    int32_t Sheets;
    uint32_t Kerf, Side;  // four pieces of Side x Side and a small one
    bool SeveralPriorities;
    bool Ranked;
  };
  const TCase cases[] = {
      {"more than the sheet's area", 1, 0, 495, true, true},
      {"two sheets hold them", 2, 0, 495, true, false},
      {"within the sheet's area", 1, 0, 490, true, false},
      {"more than the sheet's area with the kerf", 1, 10, 490, true, true},
      {"one priority", 1, 0, 495, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchronousWorkers mode(false);
    TScriptedAlgorithm::TScript script;
    script.WaitForCancel = true;
    script.WaitingRuns = 1;
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx(mk2D, c.Kerf);
    fx.AddSheet(1000, 1000, c.Sheets);
    fx.AddPiece(c.Side, c.Side, 4);
    const IFormatPtr high = fx.AddPiece(150, 150, 1);
    if (c.SeveralPriorities) high->SetPriority(10);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(Eventually([&] {
      task->Update();
      return script.Runs->load() >= 1;
    }));
    const TQvAlgorithmPieces& pieces = task->SearchPieces();
    ASSERT_EQ(pieces.Count(), 5);
    for (int32_t i = 0; i < pieces.Count(); ++i)
      EXPECT_EQ(pieces[i].Priority(), c.Ranked ? pieces[i].Format()->GetEffectivePriority() : 0);
    // The task names the material whose stock ran short under priorities.
    EXPECT_EQ(task->MaterialsShortByPriority().size(), c.Ranked ? 1u : 0u);
    task->FinishInHaste();
    ASSERT_TRUE(RunToEnd(*task));
  }
}

}  // namespace
}  // namespace qv
