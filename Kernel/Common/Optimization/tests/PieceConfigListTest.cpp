// The piece configuration list and the preparation-step state.
#include <gtest/gtest.h>

#include <climits>

#include "uQvPieceConfigList.h"
#include "uQvTypes.h"
#include "uVmExceptions.h"
#include "uVmUiProcess.h"

using namespace qv;

// Checks a list of piece records that keeps a running total of their counts, and a progress state
// reached through static calls. The list tests add records, then compare the records with the
// totals after copying, deleting, sorting or a refused call. The progress test walks one process
// from idle through begin, steps and end, so its calls depend on their order.
TEST(PieceConfigList, EqualIdsStayApartAndAreSummed) {
  TQvPieceConfigList l;
  EXPECT_EQ(l.Add(7, 2, 900, false, 1, 0), 0);
  EXPECT_EQ(l.Add(7, 2, 0, true, 1, 0), 1);
  l.Add(8, 5, 0, false, 1, 0);
  EXPECT_EQ(l.GetPieceCountById(7), 4);
  EXPECT_EQ(l.PieceCount(), 9);
  TQvPieceConfigList c = TQvPieceConfigList::Copy(l);
  EXPECT_EQ(c.PieceCount(), 9);
  EXPECT_EQ(c.Count(), 3);
}

TEST(PieceConfigList, DeleteByIdTakesFromTheFirstRecordsFirst) {
  TQvPieceConfigList l;
  l.Add(7, 2, 0, false, 1, 0);
  l.Add(7, 2, 0, false, 1, 0);
  l.DeleteById(7, 3);
  ASSERT_EQ(l.Count(), 2);
  // The three pieces come off as 2 + 1, and the emptied record stays in the list with count 0, so
  // indexes do not shift.
  EXPECT_EQ(l.Items(0)->Count, 0);
  EXPECT_EQ(l.Items(1)->Count, 1);
  EXPECT_EQ(l.PieceCount(), 1);

  TQvPieceConfigList m;
  m.Add(7, 2, 0, false, 1, 0);
  m.Add(7, 2, 0, false, 1, 0);
  // Only 4 pieces carry the id, so asking for 5 must fail before either record is reduced.
  EXPECT_THROW(m.DeleteById(7, 5), vm::EAssertionFailed);
  EXPECT_EQ(m.PieceCount(), 4);  // unchanged
  EXPECT_EQ(m.GetPieceCountById(7), 4);
  EXPECT_THROW(m.GetItem(2), vm::EAssertionFailed);
}

TEST(PieceConfigList, SortByOrder) {
  TQvPieceConfigList l;
  l.Add(1, 1, 0, false, 10, 1);
  l.Add(2, 1, 0, false, 10, 3);
  l.Add(3, 1, 0, false, 10, 2);
  l.Add(7, 1, 0, false, 5, 0);
  l.Add(5, 1, 0, false, 5, 0);
  l.Add(9, 1, 0, false, 20, 0);
  l.SortByOrder();
  std::vector<int64_t> ids;
  for (int32_t i = 0; i < l.Count(); ++i) ids.push_back(l.Items(i)->Id);
  // The last argument sorts first, descending (3, 2, 1), then the fifth, descending (20 before 5).
  // Full ties go by ascending id, so 5 precedes 7 although it was added later.
  const std::vector<int64_t> expected = {2, 3, 1, 9, 5, 7};
  EXPECT_EQ(ids, expected);
}

// The running total stays a 32-bit count: an entry that would take it out of range
// is refused and the list stays as it was.
TEST(PieceConfigList, RefusesCountsWhoseTotalDoesNotFit) {
  struct TCase {
    int32_t First, Second;
    bool Refused;
  };
  const TCase cases[] = {
      {1, INT32_MAX - 1, false},
      {1, INT32_MAX, true},
      {INT32_MAX, INT32_MAX, true},
      {-1, INT32_MIN + 1, false},
      {-1, INT32_MIN, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.First << " + " << c.Second);
    TQvPieceConfigList l;
    l.Add(1, c.First, 0, false, 0, 0);
    if (c.Refused) {
      EXPECT_THROW(l.Add(2, c.Second, 0, false, 0, 0), EIntOverflow);
      EXPECT_EQ(l.Count(), 1);
      EXPECT_EQ(l.PieceCount(), c.First);
    } else {
      l.Add(2, c.Second, 0, false, 0, 0);
      // The sum is widened to 64 bits so that the expectation itself cannot overflow.
      EXPECT_EQ(l.PieceCount(), int64_t{c.First} + c.Second);
    }
  }
}

TEST(UiProcess, Lifecycle) {
  EXPECT_FALSE(TVmUiProcess::InProgress());
  TVmUiProcess::Progress(4, "ignored while idle", 0);
  EXPECT_THROW(TVmUiProcess::EndProcess(), vm::Exception);
  TVmUiProcess::BeginProcess("Preparing", 10, "Please wait");
  EXPECT_THROW(TVmUiProcess::BeginProcess("Other", 1, ""), vm::Exception);
  EXPECT_EQ(TVmUiProcess::Title(), "Preparing");
  for (int i = 0; i < 3; ++i) TVmUiProcess::IncProgress("step");
  EXPECT_EQ(TVmUiProcess::StepNumber(), 3);
  // A step total of 0 keeps the current 10, while the 20 below replaces it.
  TVmUiProcess::Progress(5, "", 0);
  EXPECT_EQ(TVmUiProcess::Steps(), 10);
  TVmUiProcess::Progress(5, "", 20);
  EXPECT_EQ(TVmUiProcess::Steps(), 20);
  TVmUiProcess::EndProcess();
  EXPECT_FALSE(TVmUiProcess::InProgress());
  // The step number outlives the process; only the in-progress state is cleared.
  EXPECT_EQ(TVmUiProcess::StepNumber(), 5);
  try {
    TVmUiProcess::EndProcess();
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), "No process is started.");
  }
}
