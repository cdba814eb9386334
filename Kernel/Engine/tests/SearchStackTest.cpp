// The search's room on the machine stack: sheets of many small pieces go as deep as
// they hold pieces, whatever stack the calling thread has.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "EngineTestUtil.h"
#include "SearchStack.h"
#include "uDividers.h"
#include "uEngine.h"
#include "uQvDomainServices.h"

using namespace qv;

namespace {

// Runs aWork on a thread with a stack of aBytes (far too small for a deep search).
void OnSmallStack(size_t aBytes, const std::function<void()>& aWork) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, aBytes), 0);
  pthread_t t;
  auto trampoline = [](void* aArg) -> void* {
    (*static_cast<const std::function<void()>*>(aArg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, trampoline, const_cast<std::function<void()>*>(&aWork)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
}

}  // namespace

TEST(SearchStack, ManyPiecesOnOneSheetFromASmallStack) {
  // 600 pieces of 5 x 5 on a sheet that holds them all: the first layout is a few
  // thousand frames deep, far more than the calling thread's 256 KB hold.
  TEngine e;
  e.SetSheetLength(150);
  e.SetSheetWidth(100);
  TRects pieces;
  pieces.Add(5, 5, 600, 25, false, true);
  e.SetAvailableForms(pieces);
  e.SetMaxCombinationCount(1);
  bool threw = false;
  OnSmallStack(256 * 1024, [&] {
    try {
      e.Start();
    } catch (...) {
      threw = true;
    }
  });
  EXPECT_FALSE(threw);
  ASSERT_NE(e.BestCombination(), nullptr);
  EXPECT_EQ(e.BestCombination()->Count(), 600);
  const qvtest::TCheckResult check =
      qvtest::CheckLayout(150, 100, qvtest::ToCheck(*e.BestCombination()), qvtest::RulesOf(e));
  EXPECT_TRUE(check.Ok) << check.Error;
}

TEST(SearchStack, DivisionBelowItsLimitEndsWithAClearError) {
  // A limit above the caller's own frame stands for a stack that is used up.
  TDivider d;
  d.theSheetLength = 100;
  d.theSheetWidth = 100;
  TRectsOnPos layout;
  layout.Add(0, 0, 50, 100, 1);
  layout.Add(50, 0, 50, 100, 1);
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  TCutDirection first = cdAny;
  // The error names the stock item the sheet is cut from in the input's unit; without
  // one, the sheet itself.
  const struct {
    TLengthUnits Units;
    int32_t StockLength, StockWidth;
    const char* Sheet;
  } cases[] = {{luDefault, 0, 0, "10x10"}, {luInches, 24384, 12192, "96x48"}, {luCentimeters, 2800, 2070, "28x20.7"}};
  for (const auto& c : cases) {
    d.theStockLength = c.StockLength;
    d.theStockWidth = c.StockWidth;
    DomainServices().InputLengthUnits = c.Units;
    d.SetStackLimit(here + 4096);
    std::string error;
    try {
      d.Divide(0, 0, 100, 100, layout, cdAny, first);
    } catch (const EEngineDepthError& e) {
      error = e.what();
    }
    DomainServices().InputLengthUnits = luDefault;
    EXPECT_EQ(error, std::string("The division of a ") + c.Sheet +
                         " sheet ran out of stack; the layout holds too many pieces");
  }
  d.SetStackLimit(nullptr);
  EXPECT_NE(d.Divide(0, 0, 100, 100, layout, cdAny, first), nullptr);
}
