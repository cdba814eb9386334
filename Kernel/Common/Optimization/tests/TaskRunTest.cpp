// Tasks driven as a job drives them while the search runs on a worker thread:
// failures inside the search, pausing, time limits and the minimum-waste stop.
#include <gtest/gtest.h>

#include "EngineClock.h"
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

// Sets the task clock for one test.
class TClockGuard {
 public:
  TClockGuard() : Clock(std::make_shared<TManualEngineClock>()) {
    Clock->Set(100);
    TTask::SetClock(Clock);
  }
  ~TClockGuard() { TTask::SetClock(nullptr); }
  std::shared_ptr<TManualEngineClock> Clock;
};

TEST(TaskRunTest, FailingSearchStillEndsTheTask) {
  for (const bool inlineSearch : {true, false}) {
    TSynchronousWorkers mode(inlineSearch);
    TScriptedAlgorithm::TScript script;
    script.Throw = true;  // after reporting one layout
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx;
    fx.AddSheet(1000, 1000, 2);
    fx.AddPiece(300, 300, 2);
    auto task = fx.NewTask();
    std::vector<int64_t> deleted;
    struct TSink {
      std::vector<int64_t>* Deleted;
      void Deleted_(void*, int64_t aId) { Deleted->push_back(aId); }
    } sink{&deleted};
    task->OnSheetDeleted().Add(TOnSheetDeleted::Bind<&TSink::Deleted_>(&sink));
    task->Start();
    ASSERT_TRUE(RunToEnd(*task));
    // No layout of a broken search is kept; the error stays readable.
    EXPECT_EQ(task->UsedSheets().Count(), 0);
    EXPECT_EQ(task->LastError(), "scripted failure");
    EXPECT_GE(script.Runs->load(), 1);
    EXPECT_EQ(task->Worker(), nullptr);
  }
}

TEST(TaskRunTest, RefusedPreparationReachesTheCallerAndFreesTheWorker) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.ThrowInConfigure = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  try {
    task->Start();
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_STREQ(e.what(), "cannot lay out these pieces");
  }
  EXPECT_EQ(task->Worker(), nullptr);
  EXPECT_EQ(WorkerPool().BusyCount(), 0);
  task->Stop();
  EXPECT_EQ(task->State(), tsFinished);
}

TEST(TaskRunTest, PoolShutDownUnderARunningTaskEndsItsStockItem) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return task->ActualSheet() != nullptr;
  }));
  EXPECT_EQ(WorkerPool().Finalize(std::chrono::seconds(120)), 0);
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_FALSE(task->LastError().empty());
  EXPECT_EQ(task->UsedSheets().Count(), 0);
}

// Rejects the layout of one stock item once.
struct TRejectOnce {
  ISheetPtr Sheet;
  bool Done = false;
  void Complete(void*, TUsedSheet* aUsedSheet, bool& aReject, bool&) {
    if (!Done && aUsedSheet->Sheet() == Sheet) aReject = Done = true;
  }
};

TEST(TaskRunTest, IdenticalLayoutMovesNextToItsTwin) {
  TSynchronousWorkers mode;
  TScriptedAlgorithms algorithms({});
  TTaskFixture fx;
  const ISheetPtr s1 = fx.AddSheet(1000, 1000, 1);
  const ISheetPtr s2 = fx.AddSheet(900, 900, 1);
  const ISheetPtr s3 = fx.AddSheet(800, 800, 1);
  fx.StartSheets.push_back(s1->GetId());  // s1, s2, s3, s1
  fx.AddPiece(300, 300, 4);
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{});  // one piece per search piece
  auto task = fx.NewTask();
  TRejectOnce reject{s3};
  task->OnSheetComplete().Add(TOnSheetComplete::Bind<&TRejectOnce::Complete>(&reject));
  task->Start();
  ASSERT_TRUE(RunToEnd(*task));
  // The rejected stock item is not repeated; the second layout on s1 was searched and
  // now stands right after the first.
  ASSERT_EQ(task->UsedSheets().Count(), 3);
  EXPECT_EQ(task->UsedSheets()[0]->Sheet(), s1);
  EXPECT_EQ(task->UsedSheets()[1]->Sheet(), s1);
  EXPECT_TRUE(task->UsedSheets()[1]->Compare(*task->UsedSheets()[0]));
  EXPECT_EQ(task->UsedSheets()[2]->Sheet(), s2);
}

// A stock item listed fewer times than its quantity, one piece to a layout: when its
// copies are all laid out and pieces are left, it is offered again, up to its quantity.
// A stock item given up (no layout, greedy search included) is not offered again, so
// the task still ends.
TEST(TaskRunTest, StockItemLaidOutToItsLastCopyIsOfferedAgainUpToItsQuantity) {
  struct TCase {
    int32_t Quantity;
    int QuietRuns;
    int32_t Placed;
  };
  for (const TCase c : {TCase{5, 0, 4}, TCase{3, 0, 3}, TCase{1, 0, 1}, TCase{5, 2, 0}}) {
    SCOPED_TRACE(::testing::Message() << "quantity " << c.Quantity << ", searches without a layout " << c.QuietRuns);
    TSynchronousWorkers mode;
    TScriptedAlgorithm::TScript script;
    script.QuietRuns = c.QuietRuns;
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx;
    fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
    const ISheetPtr sheet = fx.AddSheet(1000, 1000, 1);
    sheet->SetQuantity(c.Quantity);
    fx.AddPiece(300, 300, 4);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_EQ(PlacedCount(*task), c.Placed);
    EXPECT_EQ(task->UsedSheets().Count(), c.Placed);
    // Given up after its search and the greedy one.
    if (c.QuietRuns > 0) {
      EXPECT_EQ(script.Runs->load(), c.QuietRuns);
    }
    EXPECT_LE(task->StartSheets().size(), static_cast<size_t>(c.Quantity));
  }
}

TEST(TaskRunTest, PauseAndResumeHoldAndReleaseTheSearch) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  task->Pause();
  task->Pause();  // twice, then one Resume runs it again
  EXPECT_TRUE(task->Paused());
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return task->Worker()->IsSuspended();
  }));
  task->Resume();
  EXPECT_FALSE(task->Paused());
  const int steps = script.Steps->load();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return script.Steps->load() > steps;
  }));
  task->Stop();
  ASSERT_TRUE(RunToEnd(*task));
  // Stopped: the layout found so far stays.
  EXPECT_EQ(task->UsedSheets().Count(), 1);
}

TEST(TaskRunTest, RectanglesSearchPausesResumesAndStops) {
  TSynchronousWorkers mode(false);
  WorkerPool().Finalize();
  TTaskFixture fx(mk2D, 4);
  fx.Profile.SetMaxCombsOn(false);
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
  fx.AddSheet(28000, 20700, 3);
  for (uint32_t i = 0; i < 30; ++i) fx.AddPiece(1500 + 97 * i, 900 + 61 * i, 2);
  auto task = fx.NewTask();
  task->Start();
  task->Pause();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return task->Worker() && task->Worker()->IsSuspended();
  }));
  task->Resume();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return !task->Worker() || !task->Worker()->IsSuspended();
  }));
  task->Stop();
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_TRUE(task->BreakSignaled());
}

TEST(TaskRunTest, PaneTimeLimitStopsTheSearchAndKeepsItsLayout) {
  TSynchronousWorkers mode(false);
  TClockGuard clock;
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetMaxPaneTimeOn(true);
  fx.Profile.SetMaxPaneTime(2);  // seconds
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return task->ActualSheet() != nullptr;
  }));
  clock.Clock->AdvanceSeconds(1.9);
  task->CheckTimeLimits();
  task->Update();
  EXPECT_EQ(task->State(), tsWorking);
  clock.Clock->AdvanceSeconds(0.1);
  task->CheckTimeLimits();
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_EQ(PlacedCount(*task), 1);
}

TEST(TaskRunTest, TaskTimeLimitStopsTheTask) {
  TSynchronousWorkers mode(false);
  TClockGuard clock;
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetMaxTimeOn(true);
  fx.Profile.SetMaxTime(60);
  fx.AddSheet(1000, 1000, 3);
  fx.AddPiece(300, 300, 3);
  auto task = fx.NewTask();
  task->Start();
  clock.Clock->AdvanceSeconds(59);
  task->CheckTimeLimits();
  EXPECT_FALSE(task->BreakSignaled());
  clock.Clock->AdvanceSeconds(1);
  task->CheckTimeLimits();
  EXPECT_TRUE(task->BreakSignaled());
  ASSERT_TRUE(RunToEnd(*task));
}

TEST(TaskRunTest, ZeroTimeLimitsNeverStop) {
  TSynchronousWorkers mode(false);
  TClockGuard clock;
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetMaxTimeOn(true);
  fx.Profile.SetMaxTime(0);
  fx.Profile.SetMaxPaneTimeOn(true);
  fx.Profile.SetMaxPaneTime(0);
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  clock.Clock->AdvanceSeconds(1e6);
  task->CheckTimeLimits();
  task->Update();
  EXPECT_EQ(task->State(), tsWorking);
  task->Stop();
  ASSERT_TRUE(RunToEnd(*task));
}

TEST(TaskRunTest, GoodEnoughWasteStopsTheStockItem) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetMinWastePercentOn(true);
  fx.Profile.SetMinWastePercent(95);
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  // The scripted layout leaves no waste rectangles: 0 % waste is good enough.
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_EQ(PlacedCount(*task), 1);
}

TEST(TaskRunTest, TaskThatGoesMidSearchWaitsForItsWorker) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  task->Start();
  const int busy = WorkerPool().BusyCount();
  task.reset();
  EXPECT_EQ(WorkerPool().BusyCount(), busy - 1);
}

// Haste at the end of the run's time: the stock items left are laid out greedily, each
// with the first layout of a search in the fast method, whatever budgets the task's own
// profile has (a large layout budget only bounds a search that finds none); no time
// limit cuts those searches short (the task's own MaxTime neither), Stop still does.
TEST(TaskRunTest, HasteLaysOutTheStockLeftWithFirstLayouts) {
  struct TCase {
    const char* Name;
    bool CombsOn;
    int32_t Combs;
    bool SwitchOn;
    double Switch;
    bool PaneOn;
    int32_t Pane;
  };
  const TCase cases[] = {
      {"no budgets", false, 0, false, 0, false, 0},
      {"loose budgets", true, 50000, true, 2.5, true, 120},
      {"strict budgets", true, 3, true, 0.005, true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchronousWorkers mode(false);
    TClockGuard clock;
    TScriptedAlgorithm::TScript script;
    script.WaitForCancel = true;  // a search ends only when told to
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx;
    fx.Profile.SetMaxCombsOn(c.CombsOn);
    fx.Profile.SetMaxCombs(c.Combs);
    fx.Profile.SetDynMethodSwitchOn(c.SwitchOn);
    fx.Profile.SetDynMethodSwitch(c.Switch);
    fx.Profile.SetMaxPaneTimeOn(c.PaneOn);
    fx.Profile.SetMaxPaneTime(c.Pane);
    fx.Profile.SetMaxTimeOn(true);
    fx.Profile.SetMaxTime(60);
    fx.Profile.SetOptimizationLevels(TOptimizationLevels{});  // one piece per search
    // Three different stock items, so that no layout is repeated without a search.
    const ISheetPtr first = fx.AddSheet(1000, 1000, 1);
    fx.AddSheet(900, 900, 1);
    fx.AddSheet(800, 800, 1);
    fx.AddPiece(300, 300, 3);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(Eventually([&] {
      task->Update();
      return task->ActualSheet() != nullptr;
    }));
    EXPECT_FALSE(task->InHaste());
    task->FinishInHaste();
    ASSERT_TRUE(task->InHaste());
    const TTryConfig& haste = task->SearchConfig();
    EXPECT_TRUE(haste.GetMaxCombsOn());
    EXPECT_EQ(haste.GetMaxCombs(), TTask::kGreedyCombinations);
    EXPECT_FALSE(haste.GetDynMethodSwitchOn());
    EXPECT_FALSE(haste.GetMaxPaneTimeOn());
    EXPECT_FALSE(haste.GetMaxTimeOn());
    EXPECT_TRUE(haste.GetOptimizationLevels().Contains(olOnlyFastMethod));
    // The task's own profile is left as it was.
    EXPECT_EQ(task->TryConfig().GetMaxCombsOn(), c.CombsOn);
    EXPECT_EQ(task->TryConfig().GetMaxCombs(), c.Combs);
    EXPECT_FALSE(task->TryConfig().GetOptimizationLevels().Contains(olOnlyFastMethod));
    // Far beyond every limit of the profile: nothing is stopped by the clock.
    clock.Clock->AdvanceSeconds(600);
    task->CheckTimeLimits();
    EXPECT_FALSE(task->BreakSignaled());
    // The cancelled search's layout is kept; the others end at their first layout,
    // though the script would search on until cancelled.
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_FALSE(task->BreakSignaled());
    EXPECT_EQ(script.Runs->load(), 3);
    EXPECT_EQ(*script.LastMaxCombs, TTask::kGreedyCombinations);
    ASSERT_EQ(task->UsedSheets().Count(), 3);
    EXPECT_EQ(task->UsedSheets()[0]->Sheet(), first);
    EXPECT_EQ(PlacedCount(*task), 3);
  }
}

TEST(TaskRunTest, HasteIsEndedByStop) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto task = fx.NewTask();
  *script.Hold = true;  // the first layout is slow to come
  task->Start();
  ASSERT_TRUE(Eventually([&] { return script.Runs->load() == 1; }));
  task->FinishInHaste();
  task->Update();
  EXPECT_EQ(task->State(), tsWorking);
  task->Stop();
  EXPECT_TRUE(task->BreakSignaled());
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(task->UsedSheets().Count(), 0);
}

// A search that has no layout yet when the time is up leaves its stock item to a greedy
// search. That one waits for its first layout up to its share of the haste's time left
// (kGreedyShare, here of 3 s: the haste has 4 s, its first second searching a few
// layouts), polls seeing the clock move in between; a sheet whose first layout takes
// longer (hundreds of narrow strips or small pieces) is then laid out in rows, which takes
// no search, and so are the later copies of its stock item, so the haste ends with the
// sheets' pieces placed and without waiting for each copy. Only a sheet that no row layout
// fits either is given up with every copy of it, and the task names it among the stock
// items given up for the time.
TEST(TaskRunTest, HasteWaitsForAGreedyLayoutUpToItsTimeAndThenLaysTheSheetOutInRows) {
  enum TOutcome { kWithinTheBound, kInRows, kGivenUp };
  for (const TOutcome outcome : {kWithinTheBound, kInRows, kGivenUp}) {
    SCOPED_TRACE(outcome == kWithinTheBound ? "first layout within the bound"
                 : outcome == kInRows       ? "first layout after the bound, rows"
                                            : "first layout after the bound, no rows either");
    TSynchronousWorkers mode(false);
    TClockGuard clock;
    TScriptedAlgorithm::TScript script;
    script.WaitForCancel = true;
    script.RowsFindNothing = outcome == kGivenUp;
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx;
    fx.Profile.SetMaxPaneTimeOn(true);
    fx.Profile.SetMaxPaneTime(1);
    fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
    const ISheetPtr slow = fx.AddSheet(1000, 1000, 3);  // one stock item listed three times
    const ISheetPtr other = fx.AddSheet(900, 900, 1);
    fx.AddPiece(300, 300, 4);
    auto task = fx.NewTask();
    *script.Hold = true;
    task->Start();
    ASSERT_TRUE(Eventually([&] { return script.Runs->load() == 1; }));
    constexpr double kHaste = 4.0;
    task->FinishInHaste(kHaste);
    // The haste's time of searching is over: every later stock item gets a greedy search,
    // of at most a quarter of the 3 s left.
    static_assert(TTask::kYoungShare * kHaste >= TTask::kHasteSearchSeconds);
    clock.Clock->AdvanceSeconds(TTask::kHasteSearchSeconds);
    ASSERT_TRUE(Eventually([&] {
      task->Update();
      return script.Runs->load() == 2;
    }));
    constexpr double kGreedy = TTask::kGreedyShare * (kHaste - TTask::kHasteSearchSeconds);
    static_assert(kGreedy < TTask::kGreedySearchSeconds);
    // A loaded machine: polls see time pass while the layout is not there yet.
    for (int i = 0; i < 4; ++i) {
      clock.Clock->AdvanceSeconds(kGreedy / 5);
      task->CheckTimeLimits();
      task->Update();
    }
    EXPECT_EQ(task->State(), tsWorking);
    EXPECT_EQ(script.Runs->load(), 2);
    EXPECT_TRUE(task->GreedySearch());
    if (outcome != kWithinTheBound) {
      clock.Clock->AdvanceSeconds(kGreedy / 2);
      task->CheckTimeLimits();
      // The same sheet is laid out in rows, at once.
      ASSERT_TRUE(Eventually([&] {
        task->Update();
        return script.RowRuns->load() >= 1;
      }));
    }
    *script.Hold = false;
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_FALSE(task->BreakSignaled());
    if (outcome == kGivenUp) {
      // The other stock item still gets its greedy layout.
      ASSERT_EQ(task->UsedSheets().Count(), 1);
      EXPECT_EQ(task->UsedSheets()[0]->Sheet(), other);
      EXPECT_EQ(PlacedCount(*task), 1);
      EXPECT_EQ(task->StockGivenUpForTime(), std::vector<int64_t>{slow->GetId()});
    } else {
      EXPECT_EQ(PlacedCount(*task), 4);
      EXPECT_EQ(task->UsedSheets().Count(), 4);
      EXPECT_TRUE(task->StockGivenUpForTime().empty());
      if (outcome == kInRows) {
        // The later copies of the slow stock item repeat its row layout or are laid out
        // in rows at once: the only searches are the first, its greedy one and the other
        // stock item's.
        EXPECT_GE(script.RowRuns->load(), 2);
        EXPECT_EQ(script.Runs->load(), 3 + script.RowRuns->load());
      } else {
        EXPECT_EQ(script.RowRuns->load(), 0);
      }
    }
  }
}

// On a busy machine a search waits for the processor: the wall clock runs past a greedy
// search's bound while the search has had next to nothing of it. Such a search is not
// given up for the wait (for a bar that gave up every copy of the stock item, and left
// the pieces it holds as "timeLimit" although the stock was there): on the system's
// clock, a greedy search of the haste held back (asleep, as a thread that gets no
// processor) well past its bound goes on, and lays its sheet out when it gets on.
TEST(TaskRunTest, AGreedySearchKeptWaitingByABusyMachineIsNotGivenUp) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
  fx.AddSheet(1000, 1000, 3);
  fx.AddPiece(300, 300, 3);
  auto task = fx.NewTask();
  *script.Hold = true;
  task->Start();
  ASSERT_TRUE(Eventually([&] { return script.Runs->load() == 1; }));
  // The greedy search that follows the cut-short one may take a quarter of the 0.7 s
  // the stock is laid out in.
  constexpr double kHaste = 1.0;
  task->FinishInHaste(kHaste);
  constexpr double kBound = TTask::kGreedyShare * TTask::kLayoutShare * kHaste;
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return script.Runs->load() == 2;
  }));
  EXPECT_TRUE(task->GreedySearch());
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(3 * kBound);
  while (std::chrono::steady_clock::now() < until) {
    task->CheckTimeLimits();
    task->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(task->State(), tsWorking);
  EXPECT_TRUE(task->GreedySearch());
  EXPECT_EQ(script.RowRuns->load(), 0) << "the held search was replaced by rows";
  *script.Hold = false;
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_EQ(PlacedCount(*task), 3);
  EXPECT_TRUE(task->StockGivenUpForTime().empty());
}

// Outside haste, a search cut short by its pane time before its first layout leaves the
// stock item to a greedy search of it, instead of dropping every copy of it.
TEST(TaskRunTest, SearchCutShortBeforeItsFirstLayoutIsFollowedByAGreedyOne) {
  TSynchronousWorkers mode(false);
  TClockGuard clock;
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetMaxPaneTimeOn(true);
  fx.Profile.SetMaxPaneTime(1);
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
  fx.AddSheet(1000, 1000, 2);
  fx.AddPiece(300, 300, 2);
  auto task = fx.NewTask();
  *script.Hold = true;
  task->Start();
  ASSERT_TRUE(Eventually([&] { return script.Runs->load() == 1; }));
  clock.Clock->AdvanceSeconds(1.5);
  task->CheckTimeLimits();
  ASSERT_TRUE(Eventually([&] {
    task->Update();
    return script.Runs->load() == 2;
  }));
  EXPECT_TRUE(task->GreedySearch());
  EXPECT_EQ(task->ActualSheetId(), fx.StartSheets[0]);
  // The greedy search has no pane time: the clock does not cut it short.
  clock.Clock->AdvanceSeconds(5);
  task->CheckTimeLimits();
  *script.Hold = false;
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_EQ(PlacedCount(*task), 2);
  EXPECT_EQ(task->UsedSheets().Count(), 2);
}

// The haste's time is nearly out when it begins (a loaded machine, or a haste after a
// long fill): every stock item left is laid out in rows at once, without a search, and the
// fill of each layout is held to what is left of the deadline.
TEST(TaskRunTest, HasteWithoutTimeLeftLaysEveryStockItemLeftOutInRows) {
  TSynchronousWorkers mode(false);
  TClockGuard clock;
  TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  script.WaitingRuns = 1;
  TScriptedAlgorithms algorithms(script);
  TTaskFixture fx;
  fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
  fx.AddSheet(1000, 1000, 2);
  fx.AddSheet(900, 900, 2);
  fx.AddPiece(300, 300, 4);
  auto task = fx.NewTask();
  task->Start();
  ASSERT_TRUE(Eventually([&] { return script.Runs->load() == 1; }));
  EXPECT_EQ(script.LastFillSeconds->load(), -1.0);  // no deadline before the limit
  task->FinishInHaste(TTask::kRowsOnlySeconds / 2);
  ASSERT_TRUE(RunToEnd(*task));
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_EQ(PlacedCount(*task), 4);
  // The search under way keeps its layout; every later stock item repeats a layout or is
  // laid out in rows.
  EXPECT_GE(script.RowRuns->load(), 1);
  EXPECT_EQ(script.Runs->load(), 1 + script.RowRuns->load());
  EXPECT_GE(script.LastFillSeconds->load(), 0.0);
  EXPECT_LE(script.LastFillSeconds->load(), TTask::kRowsOnlySeconds / 2);
}

TEST(TaskRunTest, HasteLaysOutEveryPieceTheStockHolds) {
  for (const bool hadLayout : {true, false}) {
    SCOPED_TRACE(hadLayout ? "the search had a layout" : "the search had no layout yet");
    TSynchronousWorkers mode(false);
    TScriptedAlgorithm::TScript script;
    script.WaitForCancel = true;
    script.WaitingRuns = 1;  // later searches end by themselves
    script.QuietRuns = hadLayout ? 0 : 1;
    TScriptedAlgorithms algorithms(script);
    TTaskFixture fx;
    fx.Profile.SetOptimizationLevels(TOptimizationLevels{});
    fx.AddSheet(1000, 1000, 2);  // one stock item listed twice
    fx.AddPiece(300, 300, 2);
    auto task = fx.NewTask();
    task->Start();
    ASSERT_TRUE(Eventually([&] {
      task->Update();
      return script.Runs->load() >= 1 && (!hadLayout || task->ActualSheet() != nullptr);
    }));
    EXPECT_EQ(task->State(), tsWorking);
    task->FinishInHaste();
    ASSERT_TRUE(RunToEnd(*task));
    EXPECT_FALSE(task->BreakSignaled());
    // Without a layout the stock item is searched again, instead of being dropped
    // together with its other copy, which would leave both pieces unplaced.
    EXPECT_EQ(PlacedCount(*task), 2);
    EXPECT_EQ(task->UsedSheets().Count(), 2);
  }
}

TEST(TaskRunTest, HasteIsOnlyForAWorkingTask) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithms algorithms({});
  TTaskFixture fx;
  fx.AddSheet(1000, 1000, 1);
  fx.AddPiece(300, 300, 1);
  auto waiting = fx.NewTask();
  waiting->FinishInHaste();
  EXPECT_FALSE(waiting->InHaste());
  auto finished = fx.NewTask();
  finished->Start();
  ASSERT_TRUE(RunToEnd(*finished));
  finished->FinishInHaste();
  EXPECT_FALSE(finished->InHaste());
}

// Boards of a few sizes, each twenty times over, on full boards with trimmed edges for a
// saw of four cut levels: the haste repeats the fullest layout found for a stock item while
// its pieces last and, while it is young, searches a few layouts where a layout is needed,
// so a plan finished in haste right after its first stock item takes at most 3 % more
// board than the unhurried one (the first layout of a greedy search took up to half as
// much again).
TEST(TaskRunTest, HurriedPlanOfRepeatedPiecesKeepsTheBoard) {
  struct TPiece {
    uint32_t Length, Width;
    int32_t Count;
    TPieceOrnament Grain;
  };
  struct TCase {
    const char* Name;
    TPieceOrnament SheetGrain;
    std::vector<TPiece> Pieces;
  };
  const TCase cases[] = {
      {"cabinet sides and shelves", oByLength,
       {{7160, 5960, 120, oByLength}, {7160, 4460, 80, oByLength}, {5960, 1760, 120, oByWidth},
        {5960, 3560, 60, oByWidth}, {7200, 5600, 40, oByLength}, {8000, 2800, 60, oByLength}}},
      {"doors and rails", oByLength,
       {{21960, 4960, 40, oByLength}, {9460, 2460, 40, oByWidth}, {9000, 3000, 40, oByLength},
        {12000, 4000, 20, oByLength}}},
      {"carcass parts", oNone,
       {{7200, 5600, 120, oNone}, {5640, 5600, 60, oNone}, {5640, 1000, 120, oNone}, {5620, 5000, 60, oNone},
        {7200, 3200, 100, oNone}, {5640, 3200, 100, oNone}, {5620, 2900, 100, oNone}}},
      {"drawer parts", oNone,
       {{5620, 5200, 80, oNone}, {5000, 1400, 120, oNone}, {5200, 1200, 60, oNone}, {5000, 3000, 60, oNone},
        {5200, 2800, 30, oNone}, {9620, 5400, 60, oNone}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchronousWorkers mode;
    TClockGuard clock;  // the haste never grows old
    TTaskFixture fx(mk2D, 44);
    fx.Device->SetFullCutsOnly(true);
    fx.Device->SetMaxCutDepthOn(true);
    fx.Device->SetMaxCutDepth(4);
    fx.Device->SetMinCutWidth(300);
    const ISheetPtr sheet = fx.AddSheet(28000, 20700, 150, c.SheetGrain);
    sheet->GetEdging()->SetNorth(100);
    sheet->GetEdging()->SetSouth(100);
    sheet->GetEdging()->SetWest(100);
    sheet->GetEdging()->SetEast(100);
    int32_t pieces = 0;
    for (const TPiece& p : c.Pieces) {
      fx.AddPiece(p.Length, p.Width, p.Count, TPieceOrnaments{p.Grain});
      pieces += p.Count;
    }
    auto unhurried = fx.NewTask();
    unhurried->Start();
    ASSERT_TRUE(RunToEnd(*unhurried));
    auto hurried = fx.NewTask();
    hurried->Start();  // the first stock item is searched at once
    hurried->FinishInHaste();
    ASSERT_TRUE(RunToEnd(*hurried));
    EXPECT_FALSE(hurried->BreakSignaled());
    EXPECT_EQ(PlacedCount(*unhurried), pieces);
    EXPECT_EQ(PlacedCount(*hurried), pieces);
    const int32_t calm = unhurried->UsedSheets().Count(), hasty = hurried->UsedSheets().Count();
    EXPECT_LE(hasty * 100, calm * 103) << hasty << " stock items against " << calm;
  }
}

}  // namespace
}  // namespace qv
