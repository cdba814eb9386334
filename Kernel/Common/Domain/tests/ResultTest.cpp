/*
 * Checks the result record: its time stamp, its change events and its copies. A new record takes
 * its date from a clock shared by the whole class, which the fixture replaces with a fixed one.
 * Setters report real changes at once, while an id change has an event of its own.
 */
#include "uResult.h"

#include <gtest/gtest.h>

#include "EntityTestUtils.h"

namespace qv {
namespace {

using test::TChangeCounter;
using test::TIdChangeRecorder;

// The clock is static, so the destructor must put the system clock back, or later tests would see
// the fixed time.
struct ResultFixture : ::testing::Test {
  ResultFixture() { TResult::SetClock([] { return TDateTime{46000.5}; }); }
  ~ResultFixture() override { TResult::SetClock(nullptr); }
};

TEST_F(ResultFixture, NewRecordIsStampedWithTheClock) {
  auto r = TResult::Create();
  EXPECT_EQ(r->GetDate(), 46000.5);
  EXPECT_EQ(r->GetSheetCount(), 0u);
  EXPECT_FALSE(r->GetCancelled());
  // Generated ids are negative.
  EXPECT_LT(r->GetId(), 0);
}

TEST(Result, SystemClockIsLocalDaysSince1899) {
  TResult::SetClock(nullptr);
  const TDateTime now = TResult::Now();
  // Some day after 2020-01-01 (43831) and before 2100-01-01 (73051).
  EXPECT_GT(now, 43831.0);
  EXPECT_LT(now, 73051.0);
}

TEST_F(ResultFixture, SettersFireAtOnceAlsoInsideAnUpdate) {
  auto r = TResult::Create();
  TChangeCounter changes(r->OnChange());
  r->SetSheetCount(3);
  r->SetCutLength2d(12.5L);
  EXPECT_EQ(changes.Count(), 2);
  r->SetSheetCount(3);
  r->SetCutLength2d(12.5L);
  EXPECT_EQ(changes.Count(), 2);
  // An open update does not hold events back, and closing it adds none.
  r->BeginUpdate();
  r->SetTitle("Run");
  EXPECT_EQ(changes.Count(), 3);
  r->EndUpdate();
  EXPECT_EQ(changes.Count(), 3);

  TIdChangeRecorder ids(r->OnIdChange());
  const int64_t old = r->GetId();
  r->SetId(9);
  EXPECT_EQ(changes.Count(), 3);
  ASSERT_EQ(ids.Calls().size(), 1u);
  EXPECT_EQ(ids.Calls()[0], std::make_pair(int64_t{9}, old));
}

TEST_F(ResultFixture, CopyAndAssign) {
  auto src = std::dynamic_pointer_cast<TResult>(TResult::Create());
  src->SetTitle("Best");
  src->SetDate(45000.25);
  src->SetWasStockUpdated(true);
  // Needs more than 32 bits, so a narrowing copy would show.
  src->SetPieceField2d(123456789012LL);
  src->SetCutCount1d(-4);
  src->SetRecycledLength1d(77);

  auto copy = TResult::Copy(*src);
  EXPECT_NE(copy->GetId(), src->GetId());
  EXPECT_LT(copy->GetId(), 0);
  EXPECT_EQ(copy->GetTitle(), "Best");
  EXPECT_EQ(copy->GetDate(), 45000.25);
  EXPECT_TRUE(copy->GetWasStockUpdated());
  EXPECT_EQ(copy->GetPieceField2d(), 123456789012LL);
  EXPECT_EQ(copy->GetCutCount1d(), -4);
  EXPECT_EQ(copy->GetRecycledLength1d(), 77);

  // Assign fires once even when nothing differs, and keeps the id.
  auto dst = std::dynamic_pointer_cast<TResult>(copy);
  const int64_t id = dst->GetId();
  TChangeCounter changes(dst->OnChange());
  // Differs from the setters, which stay silent when the value is unchanged.
  dst->Assign(*src);
  EXPECT_EQ(changes.Count(), 1);
  EXPECT_EQ(dst->GetId(), id);
}

}  // namespace
}  // namespace qv
