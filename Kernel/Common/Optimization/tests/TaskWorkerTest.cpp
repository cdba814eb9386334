// The task worker on its own thread and inline, and the worker pool: the status block
// and queue, pausing, failures inside a search, and shutdown.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"

namespace qv {
namespace {

using test::Eventually;
using test::TScriptedAlgorithm;
using test::TScriptedAlgorithms;
using test::TSynchronousWorkers;
using test::TTaskFixture;

// Stock of one 1000 by 1000 sheet and a single 200 by 100 piece, ready to hand to a worker. The
// scripted algorithm keeps a pointer to the pieces it is configured with, so the tests declare the
// fixture before the worker or pool and it outlives them.
struct TWorkerFixture : TTaskFixture {
  ISheetPtr Sheet;
  TQvAlgorithmPieces Pieces;
  TWorkerFixture() {
    Sheet = AddSheet(1000, 1000, 1);
    Pieces.Add(std::make_shared<TQvAlgorithmPiece>(AddPiece(200, 100, 1), false, 0, TAllowedTransformations{}, 900, 1));
  }
};

TEST(TaskWorkerTest, QueueBoundOneKeepsTheNewestLayout) {
  for (const bool inlineSearch : {true, false}) {
    // The mode applies to workers created while it lives, so it has to stand before the worker.
    // The scripted factory likewise has to be in place before Prepare.
    TSynchronousWorkers mode(inlineSearch);
    TScriptedAlgorithm::TScript script;
    script.Layouts = 3;
    TScriptedAlgorithms algorithms(script);
    TWorkerFixture fx;
    TQvTaskWorker worker;
    worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
    worker.Start();
    int32_t count = 0;
    float progress = 0;
    uint64_t combinations = 0;
    bool finished = false;
    // An inline search is already over at the first poll; a threaded one needs the wait.
    ASSERT_TRUE(Eventually([&] {
      worker.SafeGetStatus(count, progress, combinations, finished);
      return finished;
    }));
    // The script reports three layouts and counts a combination for each, but a queue bound of 1
    // leaves one to fetch: count is 1 while combinations is 3.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(combinations, 3u);
    TUsedSheet copy(7);
    ASSERT_TRUE(worker.SafeCopySolution(copy));
    EXPECT_EQ(copy.Id(), 7);  // the id stays
    EXPECT_EQ(copy.UsedFormats().Count(), 1);
    // The first copy emptied the queue. A refused copy must leave the target as it was, so the one
    // placed piece is still there.
    EXPECT_FALSE(worker.SafeCopySolution(copy));
    EXPECT_EQ(copy.UsedFormats().Count(), 1);
    worker.Done();
    EXPECT_EQ(worker.State(), sIdle);
  }
}

TEST(TaskWorkerTest, PreconditionsAreAsserted) {
  TSynchronousWorkers mode;
  // The default script reports one layout. Nothing here fetches it, which is what the last
  // expectation relies on.
  TScriptedAlgorithms algorithms({});
  TWorkerFixture fx;
  TQvTaskWorker worker;
  EXPECT_THROW(worker.Done(), vm::EAssertionFailed);
  worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  worker.Start();
  // Inline, Start returns only after the search has ended, so no polling is needed.
  EXPECT_EQ(worker.State(), sFinished);
  EXPECT_THROW(worker.Start(), vm::EAssertionFailed);
  // A solution still queued refuses the next preparation.
  EXPECT_THROW(worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1), vm::EAssertionFailed);
}

// No scripted factory is installed here, so the worker gets an algorithm from the regular one.
TEST(TaskWorkerTest, CachedAlgorithmIsReusedPerType) {
  TSynchronousWorkers mode;
  TWorkerFixture fx;
  TQvTaskWorker worker;
  worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  TQvAlgorithm* first = worker.Algorithm();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Thread(), &worker);
  worker.Start();
  TUsedSheet scratch(-1);
  // Empties the queue, since a solution left in it would make the second Prepare assert.
  while (worker.SafeCopySolution(scratch)) {
  }
  worker.Done();
  worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  EXPECT_EQ(worker.Algorithm(), first);
  EXPECT_EQ(worker.CachedAlgorithm(atRectangles), first);
  EXPECT_EQ(worker.CachedAlgorithm(atLinear), nullptr);
}

// The script ends only on Cancel, so a cancel lost between Prepare and Start would show as a
// timeout in the wait below.
TEST(TaskWorkerTest, CancelledBeforeItsSearchStillFinishesOnce) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.Layouts = 0;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TWorkerFixture fx;
  TQvTaskWorker worker;
  // Atomic because the callback may run on the worker's thread while the test polls.
  std::atomic<int> finishes{0};
  worker.SetOnFinish([&](TQvTaskWorker*) { ++finishes; });
  worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  worker.Cancel();
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return worker.State() == sFinished; }));
  // Waited for separately from the state, so the test doesn't assume that the callback has run
  // once sFinished is visible.
  ASSERT_TRUE(Eventually([&] { return finishes.load() == 1; }));
  EXPECT_FALSE(worker.Failed());
}

TEST(TaskWorkerTest, FailingSearchEndsLikeAnyOtherWithItsMessage) {
  for (const bool inlineSearch : {true, false}) {
    TSynchronousWorkers mode(inlineSearch);
    TScriptedAlgorithm::TScript script;
    script.Throw = true;
    TScriptedAlgorithms algorithms(script);
    TWorkerFixture fx;
    TQvTaskWorker worker;
    worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return worker.State() == sFinished; }));
    EXPECT_TRUE(worker.Failed());
    EXPECT_EQ(worker.ErrorMessage(), "scripted failure");
    worker.Done();
    TUsedSheet scratch(-1);
    // The script reports its one layout before it throws, so that layout is still queued and must
    // be taken out before the next Prepare.
    while (worker.SafeCopySolution(scratch)) {
    }
    // The worker serves the next search.
    worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
    // Preparing again clears the failure of the previous search.
    EXPECT_FALSE(worker.Failed());
  }
}

TEST(TaskWorkerTest, PauseHoldsTheSearchAtItsSafePointUntilResumed) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.Layouts = 0;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TWorkerFixture fx;
  TQvTaskWorker worker;
  worker.Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  worker.Start();
  worker.Pause();
  ASSERT_TRUE(Eventually([&] { return worker.IsSuspended(); }));
  // The script copies share their counters through pointers, so this reads the running search's
  // own count. A waiting run adds a step about every 200 microseconds; the 20 milliseconds below
  // would let many through if the search were not held.
  const int steps = script.Steps->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(script.Steps->load(), steps);  // held
  worker.Resume();
  ASSERT_TRUE(Eventually([&] { return script.Steps->load() > steps; }));
  EXPECT_FALSE(worker.IsSuspended());
  // The script would otherwise wait forever, as resuming only lets it go on stepping.
  worker.Cancel();
  ASSERT_TRUE(Eventually([&] { return worker.State() == sFinished; }));
}

TEST(TaskWorkerTest, DyingWorkerLeavesItsSafePoint) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.Layouts = 0;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TWorkerFixture fx;
  auto worker = std::make_unique<TQvTaskWorker>();
  worker->Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  worker->Start();
  worker->Pause();
  ASSERT_TRUE(Eventually([&] { return worker->IsSuspended(); }));
  // Neither Resume nor Cancel is called first: Die alone has to release the held search and end
  // the thread.
  worker->Die();
  EXPECT_TRUE(worker->WaitForExit(std::chrono::seconds(120)));
  EXPECT_EQ(worker->State(), sDead);
  worker.reset();
}

TEST(TaskWorkerTest, PoolReusesWorkersAndShutsDown) {
  TQvWorkerPool pool;
  TQvTaskWorker* a = pool.Allocate();
  TQvTaskWorker* b = pool.Allocate();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.BusyCount(), 2);
  pool.Release(a);
  pool.Release(a);  // twice: ignored
  // Had the second release been counted, two idle entries would stand for one worker, and it could
  // be handed out twice.
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(pool.Allocate(), a);
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Finalize(std::chrono::seconds(120)), 0);
  EXPECT_EQ(pool.IdleCount() + pool.BusyCount(), 0);
}

// Covers the hardest case for shutdown: the worker is never released, its search is held at the
// safe point and ends only on cancel, and its one layout is never fetched.
TEST(TaskWorkerTest, ShutdownEndsBusySearches) {
  TSynchronousWorkers mode(false);
  TScriptedAlgorithm::TScript script;
  script.Layouts = 1;
  script.WaitForCancel = true;
  TScriptedAlgorithms algorithms(script);
  TWorkerFixture fx;
  TQvWorkerPool pool;
  TQvTaskWorker* worker = pool.Allocate();
  worker->Prepare(fx.Sheet, fx.Profile, fx.Pieces, 1);
  worker->Start();
  worker->Pause();
  ASSERT_TRUE(Eventually([&] { return worker->IsSuspended(); }));
  EXPECT_EQ(pool.Finalize(std::chrono::seconds(120)), 0);
}

}  // namespace
}  // namespace qv
