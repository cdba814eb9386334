// One wizard a user session: a second start asks the running one to come to the front.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <cstdlib>

#include "uQacSingleInstance.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

// The lock and the slot in a runtime folder of the test's own.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VM_RUNTIME_DIR", theDir.Path().c_str(), 1); }
  void TearDown() override { unsetenv("VM_RUNTIME_DIR"); }
  vm::TVmTempFolder theDir{"qacone"};
};

TEST_F(SingleInstance, ASecondStartBringsTheRunningWindowToTheFront) {
  TQacSingleInstance first("QacOneWizard");
  ASSERT_TRUE(first.Acquire());
  // Asked before the window is served (the first start is still setting up): the
  // request waits and is served with the window.
  ASSERT_TRUE(TQacSingleInstance::AskRunningToShow("QacOneWizard"));
  QWidget window;
  window.setWindowTitle("wizard");
  window.resize(200, 100);
  first.ServeWindow(&window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 60000));

  // Minimised (or hidden) later: the next start brings it back.
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  TQacSingleInstance second("QacOneWizard");
  EXPECT_FALSE(second.Acquire());
  ASSERT_TRUE(TQacSingleInstance::AskRunningToShow("QacOneWizard"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized() && window.isVisible(); }, 60000));
}

// Nobody runs: nothing to ask, and no wait for a lock nobody holds.
TEST_F(SingleInstance, WithoutARunningStartThereIsNobodyToAsk) {
  EXPECT_FALSE(TQacSingleInstance::AskRunningToShow("QacNobody", std::chrono::minutes(5)));
  // The lock held but no slot served (a start that has not made it yet): asked until
  // the wait ends.
  vm::TVmRunLock lock;
  ASSERT_TRUE(lock.TryAcquire("QacHalfway"));
  EXPECT_FALSE(TQacSingleInstance::AskRunningToShow("QacHalfway", std::chrono::milliseconds(100)));
}

}  // namespace
