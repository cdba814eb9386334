// The optimisation run over real tasks: jobs, the job list, marking and the
// reduction to the result, on small jobs of the rectangles algorithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineClock.h"
#include "TaskTestSupport.h"
#include "uBands.h"
#include "uDevices.h"
#include "uDmMemoryCommon.h"
#include "uFormats.h"
#include "uJob.h"
#include "uJobs.h"
#include "uMaterials.h"
#include "uOptimization.h"
#include "uProjects.h"
#include "uQvTypes.h"
#include "uResults.h"
#include "uSettingsBase.h"
#include "uSheets.h"
#include "uTask.h"
#include "uTemplates.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmRandom.h"
#include "uVmUiProcess.h"

namespace qv {
namespace {

class TRunSettings : public TSettingsBase {
 public:
  TRunSettings() { InitDefaults(); }
  TRunSettings(const TRunSettings& aOther) : TSettingsBase(aOther) {}
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TRunSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { AddBuiltInTryConfigs(aTryConfigs); }
};

using TRunModule = TdmMemoryCommon;

// A profile that is quick and repeatable: a small combination budget, no switch
// to the fast method by the clock.
void MakeQuick(TTryConfig& c) {
  c.SetMaxCombsOn(true);
  c.SetMaxCombs(300);
  c.SetDynMethodSwitchOn(false);
  c.SetFirstStepTries(3);
}

class OptimizationRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      vm::VmApp().Log().AddOutput(std::make_unique<vm::TVmConsoleLogOutput>(stderr));
      return true;
    }();
    (void)once;
    TTryConfig::SetCpuBenchmarkMs(300);
    vm::RandSeed(1);
    theSettings = std::make_shared<TRunSettings>();
    SetGlobalConfig(theSettings);
    theModule = TdmCommonBase::Create<TRunModule>();
    SetDmCommon(theModule);
    TTask::InitializeWorkerManager();
    theMaterial = theModule->Materials()->CreateMaterial();
    theMaterial->SetKind(mk2D);
    theMaterial->SetKerf(0);
    const IDevicePtr device = theModule->Devices()->CreateDevice();
    theModule->Devices()->Add(device);
    theMaterial->SetDevice(device);
    theModule->Materials()->Add(theMaterial);
    theProject = theModule->Projects()->CreateProject();
    theModule->Projects()->Add(theProject);
  }
  void TearDown() override {
    if (theModule && theModule->Optimization()) theModule->Optimization()->Clear();
    TTask::FinalizeWorkerManager();
    SetDmCommon(nullptr);
    SetGlobalConfig(nullptr);
  }

  ISheetPtr AddSheet(uint32_t aLength, uint32_t aWidth, int32_t aQuantity) {
    ISheetPtr s = theModule->Sheets()->CreateSheet();
    s->SetMaterial(theMaterial);
    s->SetLength(aLength);
    s->SetWidth(aWidth);
    s->SetQuantity(aQuantity);
    theModule->Sheets()->Add(s);
    return s;
  }
  IFormatPtr AddPiece(uint32_t aLength, uint32_t aWidth, uint32_t aQuantity) {
    IFormatPtr f = theModule->Formats()->CreateFormat();
    f->SetMaterial(theMaterial);
    f->SetProject(theProject);
    f->SetLength(aLength);
    f->SetWidth(aWidth);
    f->SetQuantity(aQuantity);
    theModule->Formats()->Add(f);
    return f;
  }
  // A small job: one stock size, a few piece sizes.
  void SmallJob() {
    AddSheet(10000, 5000, 10);
    AddPiece(4000, 2000, 2);
    AddPiece(3000, 2500, 1);
    AddPiece(2000, 1000, 2);
  }
  TTryConfigs& Profiles() { return theSettings->GetTryConfigs(); }
  TOptimization& Run() { return *theModule->Optimization(); }

  // Polls the run to its end; false when it did not end within the time.
  bool Drive(double aSeconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(aSeconds);
    while (Run().InProgress()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Run().Update();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // One job of a profile with a time limit of 1 s over three stock items of different
  // sizes (no layout repeats) and a piece for each, two tasks running at once, searched by
  // scripted algorithms whose first search ends by itself and the later ones wait: the
  // task ahead has laid out two stock items, the one behind at most one. Null when the
  // run does not get there.
  std::pair<TTask*, TTask*> StartTwoTasksOneAhead() {
    const std::vector<int64_t> stock{AddSheet(10000, 5000, 1)->GetId(), AddSheet(9900, 5000, 1)->GetId(),
                                     AddSheet(9800, 5000, 1)->GetId()};
    AddPiece(9000, 4000, 3);
    TTryConfig& c = *Profiles().GetItem(Profiles().Add("custom"));
    c.SetSheetOrder(soCustom);
    c.SetOptimizationLevels(TOptimizationLevels{});
    c.SetMaxTimeOn(true);
    c.SetMaxTime(1);
    Run().SetMaxRunningTasks(2);
    Run().SheetOrder() = stock;
    Run().ConfigureInput(false);
    Run().Start();
    TJob& job = *Run().Jobs().Job(0);
    if (job.TaskCount() != 1) return {nullptr, nullptr};
    TTask* ahead = job.Task(0);
    const bool twoLaidOut = test::Eventually([&] {
      Run().Update();
      return ahead->UsedSheets().Count() == 2;
    });
    if (!twoLaidOut) return {nullptr, nullptr};
    // The job has started a second task meanwhile, which has laid out one stock item at
    // most.
    TTask* behind = nullptr;
    const bool secondStarted = test::Eventually([&] {
      Run().Update();
      for (int32_t i = 0; i < job.TaskCount(); ++i)
        if (job.Task(i) != ahead && job.Task(i)->State() == tsWorking && job.Task(i)->UsedSheets().Count() <= 1)
          behind = job.Task(i);
      return behind != nullptr;
    });
    if (!secondStarted) return {nullptr, nullptr};
    return {ahead, behind};
  }
  int32_t PlacedPieces(const TTask& aTask) const {
    int32_t n = 0;
    for (int32_t i = 0; i < aTask.UsedSheets().Count(); ++i) n += aTask.UsedSheets()[i]->UsedFormats().Count();
    return n;
  }

  std::shared_ptr<TRunSettings> theSettings;
  std::shared_ptr<TRunModule> theModule;
  IMaterialPtr theMaterial;
  IProjectPtr theProject;
};

TEST_F(OptimizationRun, BuiltInProfilesEndWithOneActiveJobAndItsBestTask) {
  SmallJob();
  AddBuiltInTryConfigs(Profiles());
  for (int32_t i = 0; i < Profiles().Count(); ++i) MakeQuick(*Profiles().GetItem(i));
  Profiles().GetItem(Profiles().IndexOf("ai"))->SetAiLevel(0);
  Run().ConfigureInput(false);
  int finished = 0;
  Run().OnFinish = [&](TOptimization*) { ++finished; };
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(finished, 1);
  Run().SelectBestTask();
  Run().DeleteNotActiveTasks();
  Run().RemoveEmptyJobs();
  ASSERT_EQ(Run().Jobs().Count(), 1);
  TTask* best = Run().ActiveTask();
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(Run().ActiveJob()->TaskCount(), 1);
  EXPECT_EQ(best->Note(), 3.0f);
  EXPECT_EQ(PlacedPieces(*best), 5);
  EXPECT_GT(Run().CombinationCount(), 0u);
}

TEST_F(OptimizationRun, MarksFollowThePlainNoteWithTiesByTaskNumber) {
  TTryConfig profile;
  std::vector<std::unique_ptr<TTask>> tasks;
  std::vector<std::unique_ptr<TTaskNote>> notes;
  const Extended values[] = {6.0L, 7.5L, 4.0L, 7.5L, 5.0L};
  const int32_t numbers[] = {1, 5, 2, 3, 4};
  std::vector<TTaskNote*> raw;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(std::make_unique<TTask>(0, nullptr, profile, nullptr, nullptr, nullptr));
    tasks.back()->SetNumber(numbers[i]);
    notes.push_back(std::make_unique<TTaskNote>(tasks.back().get(), TTaskNoteFigures{}));
    notes.back()->SetNote(values[i]);
    raw.push_back(notes.back().get());
  }
  TOptimization::AssignMarks(raw);
  // Sorted: 7.5 (task 3), 7.5 (task 5), 6, 5, 4.
  EXPECT_EQ(raw[0]->Task()->Number(), 3);
  EXPECT_EQ(raw[1]->Task()->Number(), 5);
  const float expected[] = {2, 3, 0, 3, 1};  // in the order the tasks were made
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tasks[i]->Note(), expected[i]) << i;

  TTaskNote single(tasks[0].get(), TTaskNoteFigures{});
  std::vector<TTaskNote*> one{&single};
  TOptimization::AssignMarks(one);
  EXPECT_EQ(tasks[0]->Note(), 3.0f);
}

TEST_F(OptimizationRun, BadProfilesStopTheStartBeforeAnythingRuns) {
  SmallJob();
  struct Case {
    const char* Name;
    std::function<void(TTryConfig&)> Spoil;
    const char* Message;
  };
  const Case cases[] = {
      {"AI level 5",
       [](TTryConfig& c) {
         c.SetOptimizationLevels(TOptimizationLevels{olAI});
         c.SetAiLevel(5);
       },
       "Unknown AI level!"},
      {"custom order without a list", [](TTryConfig& c) { c.SetSheetOrder(soCustom); },
       "Custom sheet order selected, but no list of sheets available! A run is given no list of stock to follow: "
       "choose another \"stockOrder.order.direction\" in profile \"bad\""},
      {"genetic search on a custom order without a list",
       [](TTryConfig& c) {
         c.SetOptimizationLevels(TOptimizationLevels{olAI});
         c.SetSheetOrder(soCustom);
       },
       "Custom sheet order selected, but no list of sheets available! A run is given no list of stock to follow: "
       "choose another \"stockOrder.order.direction\" in profile \"bad\""},
      {"sheet order 7", [](TTryConfig& c) { c.SetSheetOrder(static_cast<TSheetOrder>(7)); }, "Unknown sheet order!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Profiles().Clear();
    MakeQuick(*Profiles().GetItem(Profiles().Add("good")));
    k.Spoil(*Profiles().GetItem(Profiles().Add("bad")));
    Run().ConfigureInput(false);
    try {
      Run().Start();
      FAIL() << "started";
    } catch (const vm::Exception& e) {
      EXPECT_STREQ(e.what(), k.Message);
    }
    EXPECT_FALSE(Run().InProgress());
    EXPECT_EQ(Run().Jobs().Count(), 0);
    EXPECT_EQ(Run().Jobs().RunningTasks(), 0);
    EXPECT_FALSE(TVmUiProcess::InProgress());
  }
}

// Collects the errors of the process's logger while it lives (every output goes with it).
class TRunErrorCapture : public vm::TVmLogOutput {
 public:
  struct TLines {
    std::mutex Lock;
    std::vector<std::string> Errors;
  };
  explicit TRunErrorCapture(std::shared_ptr<TLines> aLines) : theLines(std::move(aLines)) {}
  void Print(std::string_view aMessage, vm::TVmLogLevel aLevel) override {
    if (aLevel > vm::TVmLogLevel::llError) return;
    std::lock_guard<std::mutex> lock(theLines->Lock);
    theLines->Errors.emplace_back(aMessage);
  }

 private:
  std::shared_ptr<TLines> theLines;
};

// A job whose start fails leaves nothing running: the failure ends the run at once with
// its message, with no wait for searches that never started.
TEST_F(OptimizationRun, AFailedJobStartEndsTheRunAtOnce) {
  auto lines = std::make_shared<TRunErrorCapture::TLines>();
  vm::VmApp().Log().AddOutput(std::make_unique<TRunErrorCapture>(lines));
  SmallJob();
  // More pieces than a piece list can count (outside a project, whose totals would
  // refuse them).
  IFormatPtr many = theModule->Formats()->CreateFormat();
  many->SetMaterial(theMaterial);
  many->SetLength(100);
  many->SetWidth(100);
  many->SetQuantity(2147483647);
  theModule->Formats()->Add(many);
  MakeQuick(*Profiles().GetItem(Profiles().Add("quick")));
  Run().ConfigureInput(false);
  EXPECT_THROW(Run().Start(), EIntOverflow);
  EXPECT_FALSE(Run().InProgress());
  EXPECT_EQ(Run().Jobs().RunningTasks(), 0);
  vm::VmApp().Log().ClearOutputs();
  std::lock_guard<std::mutex> lock(lines->Lock);
  EXPECT_TRUE(lines->Errors.empty()) << lines->Errors.front();
}

// Counts of sheet orders far beyond the tasks a job may make draw no more orders than
// that (random orders of one stock size are all the same task): the start ends at once.
TEST_F(OptimizationRun, HugeCountsOfOrdersDrawOnlyWhatAJobMayRun) {
  SmallJob();
  TTryConfig& random = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(random);
  random.SetSheetOrder(soRandom);
  random.SetRandomTries(2147483647);
  TTryConfig& small = *Profiles().GetItem(Profiles().Add("from small"));
  MakeQuick(small);
  small.SetSheetOrder(soFromSmall);
  small.SetSmallSheetTriesOn(true);
  small.SetSmallSheetTries(2147483647);
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_EQ(Run().Jobs().Count(), 2);
  EXPECT_EQ(Run().Jobs().Job(0)->TaskCount(), 1);
  // One stock size: no two small sheets to shuffle, one order.
  EXPECT_EQ(Run().Jobs().Job(1)->TaskCount(), 1);
  Run().Clear();
}

TEST_F(OptimizationRun, JobWithoutTasksBesideAGeneticJobEnds) {
  SmallJob();
  TTryConfig& empty = *Profiles().GetItem(Profiles().Add("no tries"));
  empty.SetSheetOrder(soRandom);
  empty.SetRandomTries(0);
  TTryConfig& ai = *Profiles().GetItem(Profiles().Add("ai"));
  MakeQuick(ai);
  ai.SetOptimizationLevels(TOptimizationLevels{olAI});
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_EQ(Run().Jobs().Count(), 2);
  EXPECT_EQ(Run().Jobs().Job(0)->State(), jsFinished);
  ASSERT_TRUE(Drive());
  EXPECT_EQ(Run().Jobs().Job(1)->State(), jsFinished);
}

TEST_F(OptimizationRun, StartWithoutAnyTaskFinishesAtOnce) {
  SmallJob();
  TTryConfig& empty = *Profiles().GetItem(Profiles().Add("no tries"));
  empty.SetSheetOrder(soRandom);
  empty.SetRandomTries(0);
  int finished = 0;
  Run().OnFinish = [&](TOptimization*) { ++finished; };
  Run().ConfigureInput(false);
  Run().Start();
  EXPECT_FALSE(Run().InProgress());
  EXPECT_EQ(finished, 1);
}

TEST_F(OptimizationRun, OverallTimeLimitBeforeAnyPlanEndsWithEveryPieceLaidOut) {
  // Many pieces and a search budget far beyond the limit; the run's clock is
  // moved by hand.
  AddSheet(20000, 10000, 40);
  // Enough pieces that no task can lay them all out before the limit, even on a fast machine.
  for (uint32_t i = 0; i < 12; ++i) AddPiece(1500 + 97 * i, 900 + 61 * i, 80);
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("random"));
  c.SetSheetOrder(soRandom);
  c.SetRandomTries(40);
  c.SetDynMethodSwitchOn(false);
  c.SetMaxTimeOn(true);
  c.SetMaxTime(1);
  auto clock = std::make_shared<TManualEngineClock>();
  Run().SetClock(clock);
  Run().SetMaxRunningTasks(2);
  Run().ConfigureInput(false);
  Run().Start();
  // Let the search find a layout first.
  auto anyLayout = [&] {
    for (int32_t t = 0; t < Run().Jobs().Job(0)->TaskCount(); ++t)
      if (Run().Jobs().Job(0)->Task(t)->UsedSheets().Count() > 0) return true;
    return false;
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Run().InProgress() && !anyLayout() && std::chrono::steady_clock::now() < giveUp) {
    Run().Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Run().InProgress()) << "the search ended before its time limit";
  clock->AdvanceSeconds(1.0);
  // The limit has passed on the run's clock before any task finished its plan: the
  // running tasks finish theirs in haste, and the run ends by itself and marks them.
  ASSERT_TRUE(Drive());
  Run().SelectBestTask();
  TTask* best = Run().ActiveTask();
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->Note(), 3.0f);
  EXPECT_TRUE(best->InHaste());
  EXPECT_EQ(PlacedPieces(*best), 12 * 80);
}

// The run's clock and the tasks' clock, one manual clock for both.
class TSharedManualClock {
 public:
  explicit TSharedManualClock(TOptimization& aRun) : Clock(std::make_shared<TManualEngineClock>()) {
    Clock->Set(100);
    aRun.SetClock(Clock);
    TTask::SetClock(Clock);
  }
  ~TSharedManualClock() { TTask::SetClock(nullptr); }
  std::shared_ptr<TManualEngineClock> Clock;
};

// The profile's time is counted from the start of the run; a task that started with
// the run reaches the same limit at the same moment, and must not stop on its own a
// fraction of a millisecond before the run lets it finish its plan in haste.
TEST_F(OptimizationRun, TaskStartedWithTheRunIsNotStoppedBeforeTheRunsLimit) {
  test::TSynchronousWorkers mode(false);
  test::TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  *script.Hold = true;  // no layout before the time is up
  test::TScriptedAlgorithms algorithms(script);
  AddSheet(10000, 5000, 2);
  AddPiece(9000, 4000, 2);  // a stock item each
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("custom"));
  c.SetSheetOrder(soFromLarge);
  c.SetOptimizationLevels(TOptimizationLevels{});
  c.SetMaxTimeOn(true);
  c.SetMaxTime(1);
  TSharedManualClock clock(Run());
  Run().SetMaxRunningTasks(1);
  Run().ConfigureInput(false);
  Run().Start();
  TJob& job = *Run().Jobs().Job(0);
  ASSERT_EQ(job.TaskCount(), 1);
  TTask* task = job.Task(0);
  ASSERT_EQ(task->State(), tsWorking);
  clock.Clock->AdvanceSeconds(0.9996);
  Run().Update();
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_FALSE(task->InHaste());
  clock.Clock->AdvanceSeconds(0.0005);
  Run().Update();
  EXPECT_FALSE(task->BreakSignaled());
  EXPECT_TRUE(task->InHaste());
  *script.Hold = false;
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(*task), 2);
}

// The time is up before any search has found a layout, and the machine is so busy that
// every poll sees seconds pass: the run still ends with a plan of every piece.
TEST_F(OptimizationRun, TimeUpBeforeTheFirstLayoutStillGivesAPlan) {
  test::TSynchronousWorkers mode(false);
  test::TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  *script.Hold = true;
  test::TScriptedAlgorithms algorithms(script);
  AddSheet(10000, 5000, 3);
  AddPiece(9000, 4000, 3);  // a stock item each
  for (const char* name : {"large first", "random"}) {
    TTryConfig& c = *Profiles().GetItem(Profiles().Add(name));
    c.SetSheetOrder(std::string(name) == "random" ? soRandom : soFromLarge);
    c.SetRandomTries(3);
    c.SetOptimizationLevels(TOptimizationLevels{});
    c.SetMaxTimeOn(true);
    c.SetMaxTime(1);
    c.SetMaxPaneTimeOn(true);
    c.SetMaxPaneTime(1);
  }
  TSharedManualClock clock(Run());
  Run().SetMaxRunningTasks(2);  // two tasks run, the others wait
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_TRUE(test::Eventually([&] { return script.Runs->load() >= 2; }));
  for (int i = 0; i < 5; ++i) {
    clock.Clock->AdvanceSeconds(2);
    Run().Update();
  }
  *script.Hold = false;
  ASSERT_TRUE(Drive());
  Run().SelectBestTask();
  Run().DeleteNotActiveTasks();
  Run().RemoveEmptyJobs();
  TTask* best = Run().ActiveTask();
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(PlacedPieces(*best), 3);
}

// At the end of the time, a job whose plan is done already stops its other tasks; a job
// without one lets its running tasks finish in haste and finishes its waiting ones.
class OptimizationRunTimeUp : public OptimizationRun, public ::testing::WithParamInterface<bool> {};

TEST_P(OptimizationRunTimeUp, HastensTasksOnlyWithoutAFinishedPlan) {
  const bool planDone = GetParam();
  test::TSynchronousWorkers mode(false);
  test::TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  script.QuickRuns = planDone ? 1 : 0;  // the first task's only search ends by itself
  test::TScriptedAlgorithms algorithms(script);
  const ISheetPtr sheet = AddSheet(10000, 5000, 2);
  AddPiece(2000, 1000, 1);
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("custom"));
  c.SetSheetOrder(soCustom);
  c.SetOptimizationLevels(TOptimizationLevels{});
  c.SetMaxTimeOn(true);
  c.SetMaxTime(1);
  auto clock = std::make_shared<TManualEngineClock>();
  Run().SetClock(clock);
  Run().SetMaxRunningTasks(1);
  Run().SheetOrder() = {sheet->GetId()};
  Run().ConfigureInput(false);
  Run().Start();
  TJob& job = *Run().Jobs().Job(0);
  ASSERT_EQ(job.TaskCount(), 1);
  TTask* first = job.Task(0);
  // A second task on both copies of the stock item; it waits for the first.
  const std::vector<int64_t> both{sheet->GetId(), sheet->GetId()};
  TTask* second = job.CreateTask(0, &both, &first->StartFormats(), nullptr);
  ASSERT_NE(second, nullptr);
  TTask* running = planDone ? second : first;
  ASSERT_TRUE(test::Eventually([&] {
    Run().Update();
    return running->State() == tsWorking && script.Runs->load() == (planDone ? 2 : 1);
  }));
  clock->AdvanceSeconds(1.0);
  ASSERT_TRUE(Drive());
  EXPECT_EQ(running->InHaste(), !planDone);
  EXPECT_EQ(running->BreakSignaled(), planDone);
  // The finished plan, or the one finished in haste, holds the piece.
  EXPECT_EQ(PlacedPieces(*first), 1);
  if (!planDone) {
    EXPECT_EQ(second->State(), tsFinished);
    EXPECT_EQ(second->UsedSheets().Count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheLimit, OptimizationRunTimeUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) {
                           return aInfo.param ? std::string("PlanDone") : std::string("NoPlanDone");
                         });

// Without a complete plan at the end of the time, only the running task furthest on
// finishes its plan in haste: each haste lays out every stock item left, so one gives
// the plan and more would only make the run longer. The other running tasks stop.
TEST_F(OptimizationRun, OnlyTheRunningTaskFurthestOnFinishesInHaste) {
  test::TSynchronousWorkers mode(false);
  test::TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  script.QuickRuns = 1;
  test::TScriptedAlgorithms algorithms(script);
  TSharedManualClock clock(Run());
  const auto [ahead, behind] = StartTwoTasksOneAhead();
  ASSERT_TRUE(ahead && behind);
  ASSERT_GT(ahead->Progress(), behind->Progress());
  clock.Clock->AdvanceSeconds(1.0);
  Run().CheckTimeLimits();
  // The haste's searches end by the clock of the run, like every other of its rules.
  clock.Clock->AdvanceSeconds(TTask::kHasteSearchSeconds);
  ASSERT_TRUE(Drive());
  EXPECT_TRUE(ahead->InHaste());
  EXPECT_FALSE(behind->InHaste());
  EXPECT_TRUE(behind->BreakSignaled());
  EXPECT_EQ(PlacedPieces(*ahead), 3);
}

// A run of many profiles (a job each) costs the job list about as much per job however
// many jobs there are: no event, poll, time check or task start walks over every job.
// The list counts how often it looks at a job; the run's end comes three ways: every
// job's time is up at once, a stop, or the jobs run one after another to their ends.
TEST_F(OptimizationRun, ManyProfilesCostTheJobListAboutAsMuchPerJob) {
  test::TScriptedAlgorithm::TScript script;  // one layout, then the search ends
  test::TScriptedAlgorithms algorithms(script);
  AddSheet(10000, 5000, 2);
  AddPiece(2000, 1000, 3);
  enum TEnd { eTimeUp, eStop, eOneAfterAnother };
  struct TCase {
    const char* Name;
    TEnd End;
  };
  const TCase cases[] = {{"time up for every job at once", eTimeUp},
                         {"stopped", eStop},
                         {"one after another", eOneAfterAnother}};
  constexpr int32_t kProfiles = 300;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Profiles().Clear();
    for (int32_t i = 0; i < kProfiles; ++i) {
      TTryConfig& p = *Profiles().GetItem(Profiles().Add("p" + std::to_string(i)));
      MakeQuick(p);
      p.SetSheetOrder(soFromLarge);
      p.SetOptimizationLevels(TOptimizationLevels{});
      p.SetMaxTimeOn(true);
      p.SetMaxTime(c.End == eOneAfterAnother ? 3600 : 1);
    }
    TSharedManualClock clock(Run());
    Run().SetMaxRunningTasks(1);  // the others wait their turn
    Run().ConfigureInput(false);
    const uint64_t before = Run().Jobs().JobVisits();
    Run().Start();
    ASSERT_EQ(Run().Jobs().Count(), kProfiles);
    if (c.End == eTimeUp) clock.Clock->AdvanceSeconds(2);
    if (c.End == eStop) Run().Stop();
    int64_t passes = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Run().InProgress() && std::chrono::steady_clock::now() < giveUp) {
      Run().Update();
      // The engine stops a stopped run again at every pass until it has ended.
      if (c.End == eStop && Run().InProgress()) Run().Stop();
      ++passes;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(Run().InProgress());
    EXPECT_TRUE(Run().Jobs().AllFinished());
    const uint64_t visits = Run().Jobs().JobVisits() - before;
    // A walk over every job for each job (or each pass, each job taking one at least)
    // would look at a job kProfiles * kProfiles times.
    EXPECT_LE(visits, uint64_t{10} * kProfiles + uint64_t{6} * static_cast<uint64_t>(passes))
        << passes << " passes";
    Run().Clear();
  }
}

// A task told to stop runs on until its search has ended, but it can no longer finish a
// plan: when the time is up meanwhile, the running task furthest on among the others
// finishes its plan in haste.
TEST_F(OptimizationRun, ATaskToldToStopIsNotTheOneThatFinishesInHaste) {
  test::TSynchronousWorkers mode(false);
  test::TScriptedAlgorithm::TScript script;
  script.WaitForCancel = true;
  script.QuickRuns = 1;
  test::TScriptedAlgorithms algorithms(script);
  TSharedManualClock clock(Run());
  const auto [ahead, behind] = StartTwoTasksOneAhead();
  ASSERT_TRUE(ahead && behind);
  ASSERT_GT(ahead->Progress(), behind->Progress());
  ahead->Stop();
  ASSERT_EQ(ahead->State(), tsWorking);
  clock.Clock->AdvanceSeconds(1.0);
  Run().CheckTimeLimits();
  EXPECT_TRUE(behind->InHaste());
  EXPECT_FALSE(behind->BreakSignaled());
  EXPECT_FALSE(ahead->InHaste());
  // The haste's searches end by the clock of the run, like every other of its rules.
  clock.Clock->AdvanceSeconds(TTask::kHasteSearchSeconds);
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(*behind), 3);
  EXPECT_TRUE(Run().Jobs().Job(0)->HasFinishedPlan());
}

TEST_F(OptimizationRun, RunningTasksNeverExceedTheLimit) {
  SmallJob();
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(c);
  c.SetSheetOrder(soRandom);
  c.SetRandomTries(8);
  Run().SetMaxRunningTasks(2);
  Run().ConfigureInput(false);
  Run().Start();
  int32_t most = 0;
  while (Run().InProgress()) {
    int32_t working = 0;
    for (int32_t j = 0; j < Run().Jobs().Count(); ++j) working += Run().Jobs().Job(j)->TaskStateCount(tsWorking);
    most = std::max(most, working);
    EXPECT_LE(Run().Jobs().RunningTasks(), 2);
    Run().Update();
  }
  EXPECT_LE(most, 2);
  EXPECT_GE(most, 1);
  EXPECT_EQ(Run().Jobs().RunningTasks(), 0);
}

TEST_F(OptimizationRun, StartWhileRunningIsRefusedAndClearDrains) {
  SmallJob();
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(c);
  c.SetSheetOrder(soRandom);
  c.SetRandomTries(6);
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_TRUE(Run().InProgress());
  EXPECT_THROW(Run().Start(), vm::Exception);
  Run().Clear();
  EXPECT_FALSE(Run().InProgress());
  EXPECT_EQ(Run().Jobs().Count(), 0);
}

TEST_F(OptimizationRun, GeneticSearchWithOneProcessorRepeatsItself) {
  AddSheet(6000, 4000, 6);
  AddPiece(2500, 1500, 2);
  AddPiece(1800, 1200, 2);
  AddPiece(3100, 900, 1);
  TTryConfig& ai = *Profiles().GetItem(Profiles().Add("ai"));
  MakeQuick(ai);
  ai.SetMaxCombs(50);
  ai.SetOptimizationLevels(TOptimizationLevels{olAI});
  auto plan = [&] {
    vm::RandSeed(42);
    Run().SetMaxRunningTasks(1);
    Run().ConfigureInput(false);
    Run().Start();
    EXPECT_TRUE(Drive(120));
    Run().SelectBestTask();
    std::vector<int64_t> out;
    TTask* best = Run().ActiveTask();
    if (!best) return out;
    const TUsedSheets& us = best->UsedSheets();
    for (int32_t i = 0; i < us.Count(); ++i) {
      out.push_back(-1);
      for (int32_t k = 0; k < us[i]->UsedFormats().Count(); ++k) {
        const TUsedFormat& p = *us[i]->UsedFormats().GetItem(k);
        out.insert(out.end(), {p.theFormat->GetId(), p.thePosX, p.thePosY, p.theRotated});
      }
    }
    out.push_back(Run().Jobs().Job(0)->PopulationCount());
    return out;
  };
  const auto first = plan();
  const auto second = plan();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

// Stock beyond what a run can use is not offered: the offer ends at kMaxStartSheets
// copies in all, the earlier stock first, instead of failing the run.
TEST_F(OptimizationRun, StockOfferIsHeldToWhatARunCanUse) {
  const ISheetPtr first = AddSheet(100, 100, 900000);
  const ISheetPtr second = AddSheet(100, 110, 900000);
  // Demand: 2,500 x 999,000 square tenths, three times over 10,000 a sheet.
  AddPiece(50, 50, 999000);
  Run().ConfigureInput(false);
  const std::vector<int64_t> start = Run().CreateStartSheets(*theModule->Sheets());
  ASSERT_EQ(static_cast<int64_t>(start.size()), TOptimization::kMaxStartSheets);
  EXPECT_EQ(std::count(start.begin(), start.end(), first->GetId()), 749250);
  EXPECT_EQ(std::count(start.begin(), start.end(), second->GetId()), 250750);
}

TEST_F(OptimizationRun, StockOfferedPerSheet) {
  // Demand of the material: (5 + 2) x 400,000 = 2,800,000; a sheet of 3,000,000.
  const ISheetPtr sheet = AddSheet(2000, 1500, 2);
  AddPiece(800, 500, 5);
  AddPiece(500, 800, 2);
  Run().ConfigureInput(false);
  EXPECT_EQ(Run().GetSheetQuantityToUse(*sheet), 2);  // 3 needed, 2 in stock
  sheet->SetQuantity(9);
  EXPECT_EQ(Run().GetSheetQuantityToUse(*sheet), 3);
  const std::vector<int64_t> start = Run().CreateStartSheets(*theModule->Sheets());
  EXPECT_EQ(start, (std::vector<int64_t>{sheet->GetId(), sheet->GetId(), sheet->GetId()}));

  // Waste-only runs use no standard sheet, standard-only runs nothing else.
  Run().ConfigureInput(std::vector<IMaterialPtr>{theMaterial}, usStandardOnly, false);
  EXPECT_EQ(Run().GetSheetQuantityToUse(*sheet), 0);
  Run().ConfigureInput(std::vector<IMaterialPtr>{theMaterial}, usWasteOnly, false);
  EXPECT_EQ(Run().GetSheetQuantityToUse(*sheet), 3);
}

// Lengths of 10 km are 1e8 tenths of a millimetre, so one area is up to 1e16 hundredths
// of mm²: the demand of a material passes 2^63 long before its pieces or its stock do.
TEST_F(OptimizationRun, StockOfferedPerSheetPastThe64BitRange) {
  struct TCase {
    const char* Name;
    uint32_t Side;   // of the pieces, square
    uint32_t Count;  // pieces of each of Kinds kinds
    int Kinds;
    int32_t Stock;  // sheets of 10 km x 10 km
    int32_t Expected;
  } cases[] = {
      {"923 pieces of 9,999 m: one quantity times its area past 2^63", 99990000, 923, 1, 923, 923},
      {"two kinds below 2^63 each, past it together", 100000000, 500, 2, 1000, 1000},
      {"4,000 pieces of 5 km: three times their area in 3,000 sheets", 50000000, 4000, 1, 5000, 3000},
      {"a million pieces of 10 km: held to what a run lists", 100000000, 1000000, 1, 2000000,
       static_cast<int32_t>(TOptimization::kMaxStartSheets)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A material of its own, so the other cases' pieces are no demand of it.
    theMaterial = theModule->Materials()->CreateMaterial();
    theMaterial->SetKind(mk2D);
    theMaterial->SetDevice(theModule->Devices()->GetItem(0));
    theModule->Materials()->Add(theMaterial);
    const ISheetPtr sheet = AddSheet(100000000, 100000000, c.Stock);
    for (int k = 0; k < c.Kinds; ++k) {
      IFormatPtr f = theModule->Formats()->CreateFormat();
      f->SetMaterial(theMaterial);
      f->SetLength(c.Side);
      f->SetWidth(c.Side);
      f->SetQuantity(c.Count);
      theModule->Formats()->Add(f);
    }
    Run().ConfigureInput(false);
    EXPECT_EQ(Run().GetSheetQuantityToUse(*sheet), c.Expected);
  }
}

TEST_F(OptimizationRun, PruningKeepsTheTwentyBestFinishedTasks) {
  SmallJob();
  TTryConfig profile;
  MakeQuick(profile);
  TJobs jobs(&Run());
  TJob* job = jobs.CreateJob(&profile);
  // Finished tasks with one, two, ... used sheets: fewer sheets score better.
  for (int32_t n = 1; n <= 25; ++n) {
    TUsedSheets used;
    for (int32_t k = 0; k < n; ++k) used.Add(-1)->SetSheet(theModule->Sheets()->GetItem(0));
    std::vector<int64_t> order(static_cast<size_t>(n), theModule->Sheets()->GetItem(0)->GetId());
    ASSERT_NE(job->CreateTask(0, used, &order, nullptr, nullptr, true), nullptr);
  }
  // The same inputs again: a duplicate, skipped.
  TUsedSheets one;
  std::vector<int64_t> order1{theModule->Sheets()->GetItem(0)->GetId()};
  one.Add(-1)->SetSheet(theModule->Sheets()->GetItem(0));
  EXPECT_EQ(job->CreateTask(0, one, &order1, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(job->SkippedTasks(), 1);
  EXPECT_EQ(job->TaskCount(), 25);
  EXPECT_EQ(job->State(), jsFinished);

  auto clock = std::make_shared<TManualEngineClock>();
  Run().SetClock(clock);
  TJob* pruned = jobs.CreateJob(&profile);  // takes the clock's time as its last pruning
  for (int32_t i = 0; i < job->TaskCount(); ++i) pruned->CopyTask(0, *job->Task(i), nullptr, nullptr, nullptr);
  ASSERT_EQ(pruned->TaskCount(), 25);
  clock->AdvanceSeconds(15);
  // Update prunes only working jobs' lists, so call it directly.
  pruned->Update();
  EXPECT_EQ(pruned->TaskCount(), 20);
  EXPECT_EQ(pruned->RemovedFinishedTaskCount(), 5);
  for (int32_t i = 0; i < pruned->TaskCount(); ++i) EXPECT_LE(pruned->Task(i)->UsedSheets().Count(), 20);
}

TEST_F(OptimizationRun, RemovingTheActiveTaskOrJob) {
  SmallJob();
  TTryConfig profile;
  TJobs jobs(&Run());
  TJob* job = jobs.CreateJob(&profile);
  std::vector<TTask*> tasks;
  for (int32_t n = 1; n <= 3; ++n) {
    std::vector<int64_t> order(static_cast<size_t>(n), theModule->Sheets()->GetItem(0)->GetId());
    tasks.push_back(job->CreateTask(0, &order, nullptr, nullptr));
  }
  EXPECT_EQ(job->ActiveTask(), tasks[0]);
  tasks[1]->Activate();
  job->DeleteTask(1);
  EXPECT_EQ(job->ActiveTask(), tasks[2]);  // moved into its place
  job->DeleteTask(1);
  EXPECT_EQ(job->ActiveTask(), tasks[0]);  // it was the last: the one before
  EXPECT_EQ(job->Task(0)->Index(), 0);

  TJob* second = jobs.CreateJob(&profile);
  TJob* third = jobs.CreateJob(&profile);
  EXPECT_EQ(jobs.ActiveJob(), job);
  second->Activate();
  jobs.Delete(1);
  EXPECT_EQ(jobs.ActiveJob(), third);
  EXPECT_EQ(third->Index(), 1);
  jobs.Delete(1);
  EXPECT_EQ(jobs.ActiveJob(), job);
}

TEST_F(OptimizationRun, PreparationStepsAreCountedOverActiveProfiles) {
  SmallJob();
  TTryConfig& random = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(random);
  random.SetSheetOrder(soRandom);
  random.SetRandomTries(10);
  TTryConfig& ai = *Profiles().GetItem(Profiles().Add("ai"));
  MakeQuick(ai);
  ai.SetOptimizationLevels(TOptimizationLevels{olAI});
  ai.SetAiLevel(2);
  Profiles().GetItem(Profiles().Add("off"))->SetActive(false);
  Run().ConfigureInput(false);
  Run().Start();
  EXPECT_EQ(TVmUiProcess::Steps(), 35);
  Run().Stop();
  ASSERT_TRUE(Drive());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(OptimizationRun, UpdateDuringAPreparationStepDoesNothing) {
  SmallJob();
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(c);
  c.SetSheetOrder(soRandom);
  c.SetRandomTries(3);
  Run().ConfigureInput(false);
  Run().Start();
  const uint64_t before = Run().CombinationCount();
  TVmUiProcess::BeginProcess("busy", 1, "");
  for (int i = 0; i < 50; ++i) Run().Update();  // no poll reaches the tasks
  EXPECT_EQ(Run().CombinationCount(), before);
  TVmUiProcess::EndProcess();
  ASSERT_TRUE(Drive());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Every individual lays the one piece out alike, so no population ever improves
// on the first: six populations without progress make a restart, and once eleven
// restarts brought nothing, the next six populations end the search - after
// 1 + 6 x 12 = 73 populations, before the 80 of AI level 2.
TEST_F(OptimizationRun, GeneticSearchRestartsAndGivesUp) {
  AddSheet(3000, 2000, 2);
  AddPiece(1000, 500, 1);
  TTryConfig& ai = *Profiles().GetItem(Profiles().Add("ai"));
  MakeQuick(ai);
  ai.SetOptimizationLevels(TOptimizationLevels{olAI});
  ai.SetAiLevel(2);
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_TRUE(Drive(120));
  TJob& job = *Run().Jobs().Job(0);
  EXPECT_EQ(job.PopulationCount(), 73);
  EXPECT_FALSE(job.GeneticSearchRunning());
  Run().SelectBestTask();
  ASSERT_NE(Run().ActiveTask(), nullptr);
  EXPECT_EQ(PlacedPieces(*Run().ActiveTask()), 1);
}

TEST_F(OptimizationRun, TaskLimitOutsideTheGeneticSearch) {
  SmallJob();
  TTryConfig profile;
  TJobs jobs(&Run());
  TJob* job = jobs.CreateJob(&profile);
  const int64_t id = theModule->Sheets()->GetItem(0)->GetId();
  std::vector<int64_t> order;
  for (int32_t n = 1; n <= TJob::kMaxTasks; ++n) {
    order.push_back(id);
    ASSERT_NE(job->CreateTask(0, &order, nullptr, nullptr), nullptr) << n;
  }
  order.push_back(id);
  EXPECT_EQ(job->CreateTask(0, &order, nullptr, nullptr), nullptr);
  job->DeleteTask(0);  // removed tasks still count
  EXPECT_EQ(job->CreateTask(0, &order, nullptr, nullptr), nullptr);
  int32_t total = 0, finished = 0;
  job->GetJobInfo(total, finished);
  EXPECT_EQ(total, TJob::kMaxTasks);

  TTryConfig genetic;
  genetic.SetOptimizationLevels(TOptimizationLevels{olAI});
  TJob* ga = jobs.CreateJob(&genetic);
  for (int32_t n = 0; n <= TJob::kMaxTasks; ++n) ASSERT_NE(ga->CreateTask(0, genetic, &order, nullptr, nullptr), nullptr);
}

TEST_F(OptimizationRun, CopiedJobKeepsItsTasksAndActiveTask) {
  SmallJob();
  TTryConfig profile("copied");
  TJobs jobs(&Run());
  TJob* job = jobs.CreateJob(&profile);
  const int64_t id = theModule->Sheets()->GetItem(0)->GetId();
  for (int32_t n = 1; n <= 3; ++n) {
    std::vector<int64_t> order(static_cast<size_t>(n), id);
    job->CreateTask(0, &order, nullptr, nullptr);
  }
  job->Task(2)->Activate();
  TJob* copy = jobs.CopyJob(*job);
  ASSERT_EQ(copy->TaskCount(), 3);
  EXPECT_EQ(copy->TryConfig().GetName(), "copied");
  EXPECT_EQ(copy->ActiveTask(), copy->Task(2));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy->Task(i)->ConfigHash(), job->Task(i)->ConfigHash());
  EXPECT_EQ(copy->Index(), 1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(OptimizationRun, ForwardsJobAndTaskEvents) {
  SmallJob();
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("random"));
  MakeQuick(c);
  c.SetSheetOrder(soRandom);
  c.SetRandomTries(4);
  c.SetAdaptiveSheetOrderChangeOn(false);
  c.SetOptimizationLevels(TOptimizationLevels{olPredict, olGrouping});
  int starts = 0, finishes = 0, newJobs = 0, deletedJobs = 0, newTasks = 0, deletedTasks = 0, progress = 0;
  Run().OnStart = [&](TOptimization*) { ++starts; };
  Run().OnFinish = [&](TOptimization*) { ++finishes; };
  Run().OnNewJob = [&](TOptimization*, TJob*) { ++newJobs; };
  Run().OnDeleteJob = [&](TOptimization*, TJob*) { ++deletedJobs; };
  Run().OnNewTask = [&](TOptimization*, TTask*) { ++newTasks; };
  Run().OnDeleteTask = [&](TOptimization*, TTask*) { ++deletedTasks; };
  Run().OnProgress = [&](TOptimization*, float) { ++progress; };
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(newJobs, 1);
  const int32_t tasks = Run().Jobs().Job(0)->TaskCount() + Run().Jobs().Job(0)->RemovedFinishedTaskCount();
  EXPECT_EQ(newTasks, tasks);
  EXPECT_GT(progress, 0);
  EXPECT_FLOAT_EQ(Run().Progress(), 100.0f);
  Run().SelectBestTask();
  Run().DeleteNotActiveTasks();
  EXPECT_EQ(deletedTasks, tasks - 1);
  EXPECT_EQ(deletedJobs, 0);
  Run().Clear();
  EXPECT_EQ(deletedJobs, 1);
  EXPECT_EQ(deletedTasks, tasks);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(OptimizationRun, CustomOrderTakesTheRunsList) {
  SmallJob();
  const ISheetPtr small = AddSheet(5000, 4000, 3);
  TTryConfig& c = *Profiles().GetItem(Profiles().Add("custom"));
  MakeQuick(c);
  c.SetSheetOrder(soCustom);
  c.SetAdaptiveSheetOrderChangeOn(false);
  c.SetOptimizationLevels(TOptimizationLevels{olPredict, olGrouping});
  Run().SheetOrder() = {small->GetId(), small->GetId(), small->GetId()};
  Run().ConfigureInput(false);
  Run().Start();
  ASSERT_EQ(Run().Jobs().Job(0)->TaskCount(), 1);
  EXPECT_EQ(Run().Jobs().Job(0)->StartSheets(), Run().SheetOrder());
  ASSERT_TRUE(Drive());
  Run().SelectBestTask();
  const TTask& best = *Run().ActiveTask();
  for (int32_t i = 0; i < best.UsedSheets().Count(); ++i) EXPECT_EQ(best.UsedSheets()[i]->Sheet()->GetId(), small->GetId());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(OptimizationRun, SelectBestTaskTakesTheLastMarkedTask) {
  SmallJob();
  TTryConfig profile;
  TJobs jobs(&Run());
  const int64_t id = theModule->Sheets()->GetItem(0)->GetId();
  std::vector<TTask*> tasks;
  for (int32_t j = 0; j < 2; ++j) {
    TJob* job = jobs.CreateJob(&profile);
    for (int32_t n = 1; n <= 3; ++n) {
      std::vector<int64_t> order(static_cast<size_t>(n), id);
      tasks.push_back(job->CreateTask(0, TUsedSheets(), &order, nullptr, nullptr, true));
    }
  }
  const float marks[] = {3, 3, 1, 2, 3, 0};
  for (size_t i = 0; i < tasks.size(); ++i) tasks[i]->SetNote(marks[i]);
  jobs.SelectBestTask();
  EXPECT_EQ(jobs.ActiveJob(), jobs.Job(1));
  EXPECT_EQ(jobs.ActiveTask(), tasks[4]);  // the later job, its later marked task
  jobs.DeleteNotActiveTasks();
  ASSERT_EQ(jobs.Count(), 1);
  ASSERT_EQ(jobs.Job(0)->TaskCount(), 1);
  EXPECT_EQ(jobs.ActiveTask(), tasks[4]);
  EXPECT_EQ(jobs.Job(0)->Index(), 0);
  // Nothing marked: nothing changes.
  tasks[4]->SetNote(2);
  jobs.SelectBestTask();
  EXPECT_EQ(jobs.ActiveTask(), tasks[4]);
  // An empty plan leaves with its job.
  jobs.RemoveEmptyJobs();
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_EQ(jobs.ActiveJob(), nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The job list and its jobs hand an operation on to every job and task, in list order.
TEST_F(OptimizationRun, JobListAndJobsEnumerateAndForwardToEveryTask) {
  SmallJob();
  const ISheetPtr first = theModule->Sheets()->GetItem(0);
  const ISheetPtr second = AddSheet(6000, 3000, 2);
  TTryConfig profile;
  TJobs jobs(&Run());
  std::vector<TTask*> created;
  for (int32_t j = 0; j < 2; ++j) {
    TJob* job = jobs.CreateJob(&profile);
    for (int32_t n = 1; n <= 2; ++n) {
      TUsedSheets used;
      used.Add(-1)->SetSheet(first);        // remapped below
      used.Add(-1)->Cuts().Add(1, 0, 0, 1000 * n, 0);  // no sheet: the cut stays as given
      std::vector<int64_t> order(static_cast<size_t>(n + 2 * j), first->GetId());
      created.push_back(job->CreateTask(0, used, &order, nullptr, nullptr, true));
      ASSERT_NE(created.back(), nullptr);
    }
  }
  std::vector<TJob*> seenJobs;
  jobs.EnumJobs([&](TJobs* aSender, TJob* aJob) {
    EXPECT_EQ(aSender, &jobs);
    seenJobs.push_back(aJob);
  });
  EXPECT_EQ(seenJobs, (std::vector<TJob*>{jobs.Job(0), jobs.Job(1)}));
  std::vector<TTask*> seenTasks;
  for (TJob* job : seenJobs)
    job->EnumTasks([&](TJob* aSender, TTask* aTask) {
      EXPECT_EQ(aSender, job);
      seenTasks.push_back(aTask);
    });
  EXPECT_EQ(seenTasks, created);

  for (TTask* t : created) ASSERT_EQ(t->UsedSheets()[1]->StoredCuts().Count(), 1);
  jobs.ResetCuts();
  for (TTask* t : created) EXPECT_EQ(t->UsedSheets()[1]->StoredCuts().Count(), 0);

  jobs.RemapFormatsAndSheets({}, {{first->GetId(), second}});
  for (TTask* t : created) {
    EXPECT_EQ(t->UsedSheets()[0]->Sheet(), second);
    EXPECT_EQ(t->UsedSheets()[1]->Sheet(), nullptr);
  }
}

// A task made from a sheet store and a piece store takes the run's start lists of
// them; without a run there are no start lists to take.
TEST_F(OptimizationRun, TaskFromStoresTakesTheRunsStartLists) {
  SmallJob();
  AddSheet(6000, 3000, 1);
  Run().ConfigureInput(false);
  TTryConfig profile;
  TJobs jobs(&Run());
  TJob* job = jobs.CreateJob(&profile);
  TTask* task = job->CreateTask(0, TUsedSheets(), *theModule->Sheets(), *theModule->Formats(), nullptr, false);
  ASSERT_NE(task, nullptr);
  std::vector<int64_t> expected = Run().CreateStartSheets(*theModule->Sheets());
  TTask::SortSheets(expected, profile, theModule->Sheets().get());
  EXPECT_EQ(task->StartSheets(), expected);
  EXPECT_EQ(task->StartFormats().Count(), Run().CreateStartFormats(*theModule->Formats()).Count());
  EXPECT_EQ(task->State(), tsWaiting);
  // The same lists again: the same task, dropped as a duplicate.
  EXPECT_EQ(job->CreateTask(0, TUsedSheets(), *theModule->Sheets(), *theModule->Formats(), nullptr, false), nullptr);
  EXPECT_EQ(job->SkippedTasks(), 1);

  TJob alone(&profile);
  EXPECT_THROW(alone.CreateTask(0, TUsedSheets(), *theModule->Sheets(), *theModule->Formats(), nullptr, false),
               vm::Exception);
}

// A job list the run no longer listens to reports nothing to it; bound again, it does.
TEST_F(OptimizationRun, UnboundJobListReportsNothingToTheRun) {
  int newJobs = 0, deletedJobs = 0;
  Run().OnNewJob = [&](TOptimization*, TJob*) { ++newJobs; };
  Run().OnDeleteJob = [&](TOptimization*, TJob*) { ++deletedJobs; };
  TTryConfig profile;
  // A list made by the run comes bound to it.
  const std::unique_ptr<TJobs> owned = Run().CreateJobs();
  TJobs& jobs = *owned;
  jobs.CreateJob(&profile);
  EXPECT_EQ(newJobs, 1);
  Run().UnbindJobs(jobs);
  EXPECT_FALSE(jobs.OnNewJob || jobs.OnDeleteJob || jobs.OnNewTask || jobs.OnDeleteTask || jobs.OnProgress ||
               jobs.OnFinish);
  jobs.CreateJob(&profile);
  jobs.Delete(0);
  EXPECT_EQ(newJobs, 1);
  EXPECT_EQ(deletedJobs, 0);
  Run().BindJobs(jobs);
  jobs.Delete(0);
  EXPECT_EQ(deletedJobs, 1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Jobs whose layouts take more stock than their area: a saw that cuts in few stages,
// pieces that leave most of a sheet unused. The copies listed at the start are only a
// guess from the area; a piece that a stock item can hold is never left while the
// stock has more.
class StockBeyondTheArea : public OptimizationRun {
 protected:
  // The saw of the material: a cut-depth limit, counting the trims or not, and the
  // direction of the first cuts.
  void Saw(uint32_t aDepth, TCutDirection aFirst, bool aTrimsCount) {
    const IDevicePtr device = theMaterial->GetDevice();
    device->SetMaxCutDepthOn(true);
    device->SetMaxCutDepth(aDepth);
    device->SetMaxCutDepthIncludeSheetEdging(aTrimsCount);
    device->SetFirstCutDirection(aFirst);
  }
  // A 2800 x 2070 mm board with 10 mm trims all round, kerf 4.4 mm.
  ISheetPtr Board(int32_t aQuantity) {
    theMaterial->SetKerf(44);
    const ISheetPtr sheet = AddSheet(28000, 20700, aQuantity);
    const auto edging = sheet->GetEdging();
    edging->SetNorth(100);
    edging->SetEast(100);
    edging->SetSouth(100);
    edging->SetWest(100);
    return sheet;
  }
  // Four pieces that one board holds by area several times over.
  void FourPieces() {
    AddPiece(3960, 2120, 1);
    AddPiece(8740, 950, 1);
    AddPiece(8420, 4720, 1);
    AddPiece(2850, 5770, 1);
  }
  // Nine kinds, thirteen pieces, again within one board by area.
  void ThirteenPieces() {
    AddPiece(6680, 1210, 2);
    AddPiece(10450, 3580, 1);
    AddPiece(2430, 6010, 2);
    AddPiece(12110, 2470, 1);
    AddPiece(3590, 1900, 2);
    AddPiece(7960, 4270, 1);
    AddPiece(1500, 9140, 2);
    AddPiece(5200, 2980, 1);
    AddPiece(9970, 1030, 1);
  }
  // One quick profile, from large, as the only one.
  TTryConfig& QuickProfile() {
    TTryConfig& c = *Profiles().GetItem(Profiles().Add("quick"));
    MakeQuick(c);
    c.SetSheetOrder(soFromLarge);
    return c;
  }
  // The best plan of a finished run.
  const TTask& Plan() {
    Run().SelectBestTask();
    const TTask* best = Run().ActiveTask();
    if (!best) throw vm::Exception("the run has no plan");
    return *best;
  }
};

// The outside job of the fault: a two-stage saw cutting across first, the trims not
// counted, four pieces and ten boards. The board listed at the start took three
// pieces, and the fourth was left beside nine unused boards.
TEST_F(StockBeyondTheArea, TwoStageSawCuttingAcrossFirstLaysOutEveryPiece) {
  Saw(2, cdHorizontal, false);
  const ISheetPtr board = Board(10);
  FourPieces();
  QuickProfile();
  Run().ConfigureInput(false);
  // The area asks for one board.
  ASSERT_EQ(Run().GetSheetQuantityToUse(*board), 1);
  Run().Start();
  ASSERT_TRUE(Drive());
  const TTask& plan = Plan();
  EXPECT_EQ(PlacedPieces(plan), 4);
  EXPECT_LE(plan.UsedSheets().Count(), 4);
}

struct TSawCase {
  uint32_t Depth;
  TCutDirection First;
  bool TrimsCount;
};

void PrintTo(const TSawCase& aCase, std::ostream* aOut) {
  *aOut << "depth " << aCase.Depth
        << (aCase.First == cdHorizontal ? " across" : aCase.First == cdVertical ? " along" : " either way")
        << (aCase.TrimsCount ? " with trims" : "");
}

class StockBeyondTheAreaPerSaw : public StockBeyondTheArea, public ::testing::WithParamInterface<TSawCase> {
 protected:
  // A piece smaller than the board both ways takes two stages of cuts on its own; the
  // trims, when counted, take one more. No piece of these jobs spans the board, so
  // with fewer stages nothing can be cut, and with enough every piece is.
  int32_t Expected(int32_t aPieces) const {
    const TSawCase& c = GetParam();
    const int64_t stagesForPieces = int64_t(c.Depth) - (c.TrimsCount ? 1 : 0);
    return stagesForPieces >= 2 ? aPieces : 0;
  }
  int32_t PlacedBy(const std::function<void()>& aJob) {
    Saw(GetParam().Depth, GetParam().First, GetParam().TrimsCount);
    // More boards than pieces: each could go on a board of its own.
    Board(16);
    aJob();
    QuickProfile();
    Run().ConfigureInput(false);
    Run().Start();
    if (!Drive()) throw vm::Exception("the run did not end");
    Run().SelectBestTask();
    return Run().ActiveTask() ? PlacedPieces(*Run().ActiveTask()) : 0;
  }
};

TEST_P(StockBeyondTheAreaPerSaw, FourPieces) {
  const int32_t placed = PlacedBy([&] { FourPieces(); });
  EXPECT_EQ(placed, Expected(4));
}

TEST_P(StockBeyondTheAreaPerSaw, ThirteenPieces) {
  const int32_t placed = PlacedBy([&] { ThirteenPieces(); });
  EXPECT_EQ(placed, Expected(13));
}

INSTANTIATE_TEST_SUITE_P(
    Saws, StockBeyondTheAreaPerSaw,
    ::testing::Values(TSawCase{1, cdHorizontal, false}, TSawCase{1, cdVertical, false}, TSawCase{1, cdAny, false},
                      TSawCase{2, cdHorizontal, false}, TSawCase{2, cdVertical, false}, TSawCase{2, cdAny, false},
                      TSawCase{3, cdHorizontal, false}, TSawCase{3, cdVertical, false}, TSawCase{3, cdAny, false},
                      TSawCase{4, cdHorizontal, false}, TSawCase{4, cdVertical, false}, TSawCase{4, cdAny, false},
                      TSawCase{2, cdHorizontal, true}, TSawCase{2, cdVertical, true}, TSawCase{2, cdAny, true},
                      TSawCase{3, cdHorizontal, true}, TSawCase{3, cdVertical, true}, TSawCase{3, cdAny, true},
                      TSawCase{4, cdHorizontal, true}, TSawCase{4, cdVertical, true}, TSawCase{4, cdAny, true}));

// Without any saw limit: pieces with the grain of the board, each a little over half
// of it both ways and a quarter of its area, one to a board. More boards are taken up
// to the stock's quantity, and beyond it where the run may use more of a standard
// size; a job with a list of its own keeps to the list.
TEST_F(StockBeyondTheArea, OnePieceToABoardTakesTheBoardsAvailable) {
  theMaterial->SetKerf(44);
  const ISheetPtr board = AddSheet(28000, 20700, 12);
  board->SetOrnament(oByLength);
  const IFormatPtr piece = AddPiece(14100, 10400, 10);
  piece->SetOrnament(TPieceOrnaments{oByLength});
  TTryConfig& profile = QuickProfile();
  Run().ConfigureInput(false);
  ASSERT_EQ(Run().GetSheetQuantityToUse(*board), 8);
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(Plan()), 10);
  EXPECT_EQ(Plan().UsedSheets().Count(), 10);

  board->SetQuantity(9);
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(Plan()), 9);
  EXPECT_EQ(Plan().UsedSheets().Count(), 9);

  // A standard size, of which the run may use more than the stock.
  auto standard = TStandardSheet::Create();
  standard->SetLength(board->GetLength());
  standard->SetWidth(board->GetWidth());
  standard->SetOrnament(board->GetOrnament());
  theMaterial->GetStandardSheets()->Add(standard);
  board->SetQuantity(2);
  ASSERT_TRUE(board->IsStandard());
  Run().ConfigureInput(true);
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(Plan()), 10);

  profile.SetSheetOrder(soCustom);
  Run().SheetOrder() = {board->GetId(), board->GetId(), board->GetId()};
  Run().Start();
  ASSERT_TRUE(Drive());
  EXPECT_EQ(PlacedPieces(Plan()), 3);
}

}  // namespace
}  // namespace qv
