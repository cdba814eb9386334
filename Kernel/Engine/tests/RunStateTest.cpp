// The state of an engine's run: which cancels stop the search, the fill after it and a step
// inside the fill, and which better layouts are reported at once.
#include <gtest/gtest.h>

#include <thread>

#include "EngineRunState.h"

using namespace qv;

TEST(RunState, TheSearchStopsAtAnyCancelSinceReset) {
  TRunState run;
  EXPECT_FALSE(run.Stopped());
  EXPECT_TRUE(run.ReportNow());
  std::thread([&] { run.Cancel(); }).join();
  EXPECT_TRUE(run.Cancelled());
  EXPECT_TRUE(run.Stopped());
  run.Reset();
  EXPECT_FALSE(run.Cancelled());
  EXPECT_FALSE(run.Stopped());
}

// A fill begun after a cancel lets it pass and has a deadline; the next cancel stops it. A
// fill begun without one stops at the first like the search. Either way the better layouts
// it finds are held to its end, and a step that no cancel stops holds them too.
TEST(RunState, TheFillLetsTheCancelBeforeItPassAndHoldsItsReports) {
  for (const bool afterCancel : {true, false}) {
    SCOPED_TRACE(afterCancel ? "after a cancel" : "without a cancel");
    TRunState run;
    if (afterCancel) run.Cancel();
    run.BeginFill(afterCancel ? 1.0 : 0.0);
    EXPECT_EQ(run.FillAfterCancel(), afterCancel);
    EXPECT_FALSE(run.Stopped());
    EXPECT_FALSE(run.ReportNow());
    run.Cancel();
    EXPECT_TRUE(run.Stopped());
    {
      const TRunState::TUnstoppable unstoppable(run);
      EXPECT_FALSE(run.Stopped());
      EXPECT_FALSE(run.ReportNow());
    }
    EXPECT_TRUE(run.Stopped());
    EXPECT_TRUE(run.EndFill());
    // Back in the search's rules: every cancel counts, and a report goes at once.
    EXPECT_TRUE(run.Stopped());
    EXPECT_TRUE(run.ReportNow());
    EXPECT_FALSE(run.EndFill());
  }
}
