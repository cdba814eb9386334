// The engine object's optimisation loop and its events, on the process-wide data module.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineModuleTest.h"
#include "uDmQaCommon.h"
#include "uOptimization.h"
#include "uQvDomainServices.h"
#include "uQvRunWarnings.h"
#include "uQaEngine.h"
#include "uQaGlobalConfig.h"
#include "uQvSettingsReader.h"
#include "uTask.h"

namespace {

using qa::TQaEngine;

// Boards of 1000 x 1000 mm and pieces of 500 x 500 mm.
std::string Input(int aPieces) {
  return R"({"devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
 "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "kerf": 0, "deviceId": 1}],
 "stock": [{"id": 10, "materialId": 1, "length": 1000, "width": 1000, "quantity": 100}],
 "pieces": [{"id": 100, "materialId": 1, "length": 500, "width": 500, "quantity": )" +
         std::to_string(aPieces) + "}]}";
}

// The shipped example: boards and bars of several materials (the tests run in their
// source folder).
// Found from the source folder, whatever folder the tests run in.
const char* const kExample = QA_EXAMPLES_DIR "/input.json";

// One profile; a long one searches for minutes unless stopped.
const char* const kQuick = R"({"version":2,"profiles":[{"name":"q","active":true,
  "limits":{"maxCombinations":{"enabled":true,"limit":2000}}}]})";
const char* const kLong = R"({"version":2,"profiles":[{"name":"long","active":true,
  "algorithms":{"adaptive":{"enabled":true,"level":7}},
  "limits":{"maxTimeSingle":{"enabled":true,"limit":"1m"},"maxTime":{"enabled":true,"limit":"5m"}},
  "stockOrder":{"order":{"direction":"random","randomOrders":{"enabled":true,"count":50}}},
  "advanced":{"searchPrecision":{"firstLevel":2147483647,"nextLevels":3}}}]})";

class Engine : public TEngineModuleTest {
 protected:
  void UseProfiles(const char* aConfig) {
    qv::TQvSettingsReader::Load(*qv::ParseJson(aConfig), *theConfig, qv::kEngineConfigScope);
  }
  // Counts the events of one run.
  struct TEvents {
    int Start = 0, Process = 0, Progress = 0, Finish = 0;
    qv::TTask* Task = nullptr;
  };
  void Bind(TQaEngine& aEngine, TEvents& aEvents, bool aStopOnProgress) {
    aEngine.OnStart = [&](TQaEngine*) { ++aEvents.Start; };
    aEngine.OnProcess = [&](TQaEngine*) {
      ++aEvents.Process;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    aEngine.OnProgress = [&, aStopOnProgress](TQaEngine*, bool& aStop, float, uint64_t) {
      ++aEvents.Progress;
      if (aStopOnProgress) aStop = true;
    };
    aEngine.OnFinish = [&](TQaEngine*, qv::TTask* aTask) {
      ++aEvents.Finish;
      aEvents.Task = aTask;
    };
  }
};

TEST_F(Engine, ShortRunFinishesWithoutProgress) {
  UseProfiles(kQuick);
  TQaEngine engine(8080, "", "", "");
  TEvents events;
  Bind(engine, events, false);
  ASSERT_TRUE(engine.LoadInput(*qv::ParseJson(Input(8))));
  engine.RunOptimization(false, qv::bscSmallestWasteArea);
  EXPECT_EQ(events.Start, 1);
  EXPECT_GE(events.Process, 1);
  EXPECT_EQ(events.Progress, 0);
  EXPECT_EQ(events.Finish, 1);
  ASSERT_NE(events.Task, nullptr);
  EXPECT_EQ(events.Task->UsedSheets().Count(), 2);
  EXPECT_EQ(theConfig->GetResults()->BestSolutionCriterion, qv::bscSmallestWasteArea);
  EXPECT_FALSE(engine.RunCutShort());

  // A new input replaces the old one.
  engine.ResetInput();
  EXPECT_EQ(qa::dmQaCommon()->Formats()->GetCount(), 0);
  ASSERT_TRUE(engine.LoadInput(*qv::ParseJson(Input(4))));
  engine.RunOptimization(false, qv::bscOptimal);
  ASSERT_NE(engine.ActiveTask(), nullptr);
  EXPECT_EQ(engine.ActiveTask()->UsedSheets().Count(), 1);
}

TEST_F(Engine, StopFromProgressHandlerEndsTheRunWithTheBestSoFar) {
  UseProfiles(kLong);
  TQaEngine engine(8080, "", "", "");
  TEvents events;
  Bind(engine, events, true);
  ASSERT_TRUE(engine.LoadInput(std::string(kExample)));
  engine.RunOptimization(false, qv::bscOptimal);
  EXPECT_EQ(events.Progress, 1);
  EXPECT_EQ(events.Finish, 1);
  EXPECT_TRUE(engine.Terminated());
  EXPECT_FALSE(qa::dmQaCommon()->Optimization()->InProgress());
}

TEST_F(Engine, TerminateFromAnotherThreadStopsTheRun) {
  UseProfiles(kLong);
  TQaEngine engine(8080, "", "", "");
  TEvents events;
  Bind(engine, events, false);
  ASSERT_TRUE(engine.LoadInput(std::string(kExample)));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.Terminate();
  });
  engine.RunOptimization(false, qv::bscOptimal);
  stopper.join();
  EXPECT_EQ(events.Finish, 1);
  EXPECT_TRUE(engine.RunCutShort());
  // A terminated engine stops a new run at its first pass.
  TEvents again;
  Bind(engine, again, false);
  engine.RunOptimization(false, qv::bscOptimal);
  EXPECT_EQ(again.Finish, 1);
  EXPECT_EQ(again.Progress, 0);
  EXPECT_TRUE(engine.RunCutShort());
}

// A flag a signal handler sets (it cannot call Terminate) terminates the engine at
// once: also a run that is still making its jobs, one per profile, makes no more.
TEST_F(Engine, StopSignalTerminatesAlsoWhileTheRunMakesItsJobs) {
  std::string profiles;
  for (int i = 0; i < 200; ++i)
    profiles += std::string(i ? "," : "") + R"({"name":"p)" + std::to_string(i) + R"(","active":true,
      "limits":{"maxTimeSingle":{"enabled":true,"limit":"1m"},"maxTime":{"enabled":true,"limit":"5m"}}})";
  UseProfiles(("{\"version\":2,\"profiles\":[" + profiles + "]}").c_str());
  std::atomic<bool> signal{false};
  TQaEngine engine(8080, "", "", "");
  engine.SetStopSignal(&signal);
  EXPECT_FALSE(engine.Terminated());
  TEvents events;
  Bind(engine, events, false);
  ASSERT_TRUE(engine.LoadInput(*qv::ParseJson(Input(8))));
  int made = 0;
  qa::dmQaCommon()->Optimization()->OnNewJob = [&](qv::TOptimization*, qv::TJob*) {
    if (++made == 20) signal.store(true);
  };
  engine.RunOptimization(false, qv::bscOptimal);
  qa::dmQaCommon()->Optimization()->OnNewJob = nullptr;
  EXPECT_TRUE(engine.Terminated());
  EXPECT_EQ(made, 20);
  EXPECT_EQ(events.Finish, 1);
  EXPECT_TRUE(engine.RunCutShort());
}

TEST_F(Engine, BadInputRaisesAndLeavesNothingRunning) {
  UseProfiles(kQuick);
  TQaEngine engine(8080, "", "", "");
  EXPECT_ANY_THROW(engine.LoadInput(*qv::ParseJson(R"({"pieces": 5})")));
  EXPECT_ANY_THROW(engine.LoadInput(std::string("/no/such/input.json")));
  EXPECT_FALSE(qa::dmQaCommon()->Optimization()->InProgress());
}

// A saw of one cut level that counts the edging cannot cut the trims of a sheet trimmed
// on two sides: the run warns, naming the sheet as the job gave it, in the job's length
// unit, each job in its own.
TEST_F(Engine, RunWarningsGiveLengthsInTheUnitOfTheJobsInput) {
  UseProfiles(kQuick);
  // "length", "width", "edging" and the pieces' sizes in the job's unit.
  auto job = [](const std::string& aUnits, const std::string& aSheet, const std::string& aTrim,
                const std::string& aPiece) {
    return (aUnits.empty() ? std::string("{") : R"({"defaultUnits": {"length": ")" + aUnits + R"("},)") +
           R"("devices": [{"id": 1, "title": "Saw", "materialKind": "2d",
 "maxCutDepth": {"enabled": true, "limit": 1, "includeEdging": true}}],
 "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "kerf": "4mm", "deviceId": 1}],
 "stock": [{"id": 10, "materialId": 1, )" +
           aSheet + R"(, "quantity": 2, "edging": {"left": )" + aTrim + R"(, "top": )" + aTrim + R"(}}],
 "pieces": [{"id": 100, "materialId": 1, )" +
           aPiece + R"(, "quantity": 2}]})";
  };
  const struct {
    std::string Input;
    const char* Sheet;
  } cases[] = {
      {job("in", R"("length": 96, "width": 48)", "0.5", R"("length": 20, "width": 10)"), "96x48"},
      {job("mm", R"("length": 2800, "width": 2070)", "10", R"("length": 600, "width": 400)"), "2800x2070"},
      {job("cm", R"("length": 280, "width": 207.5)", "1", R"("length": 60, "width": 40)"), "280x207.5"},
      {job("", R"("length": 2800, "width": 2070)", "10", R"("length": 600, "width": 400)"), "2800x2070"},
      // A length with its own unit is named in the job's unit as well.
      {job("cm", R"("length": "2800mm", "width": "48in")", "1", R"("length": 60, "width": 40)"), "280x121.9"},
  };
  TQaEngine engine(8080, "", "", "");
  for (const auto& c : cases) {
    engine.ResetInput();
    ASSERT_TRUE(engine.LoadInput(*qv::ParseJson(c.Input)));
    std::vector<std::string> lines;
    {
      std::mutex lock;
      const qv::TRunWarningSummary warnings([&](const std::string& aLine) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(aLine);
      });
      engine.RunOptimization(false, qv::bscOptimal);
    }
    ASSERT_FALSE(lines.empty()) << c.Sheet;
    EXPECT_EQ(lines[0], std::string("The trim cuts of sheet ") + c.Sheet +
                            " need more cut levels than the device's 1; the layout gets none");
  }
  // Without an input messages give millimetres again.
  engine.ResetInput();
  EXPECT_EQ(qv::FormatInputLength(28000), "2800");
}

// A worker that finished a search wakes the polling loop; a wake that comes before
// the wait is kept for it, and one wake serves one wait.
TEST(EngineDataModule, WorkerFinishWakesThePollingLoop) {
  const auto module = qa::TdmQaCommon::Create();
  const auto deadline = std::chrono::seconds(30);
  auto timed = [&](const std::function<void()>& aStep) {
    const auto start = std::chrono::steady_clock::now();
    aStep();
    return std::chrono::steady_clock::now() - start;
  };
  module->ForceTaskWorkersUpdate();
  EXPECT_LT(timed([&] { module->WaitForTaskWorkers(std::chrono::minutes(10)); }), deadline);
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    module->ForceTaskWorkersUpdate();
  });
  EXPECT_LT(timed([&] { module->WaitForTaskWorkers(std::chrono::minutes(10)); }), deadline);
  worker.join();
  // Nothing finished since: the wait lasts its time.
  EXPECT_GE(timed([&] { module->WaitForTaskWorkers(std::chrono::milliseconds(5)); }),
            std::chrono::milliseconds(5));
}

}  // namespace
