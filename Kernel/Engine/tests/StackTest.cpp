// The region stack: pushes carry the running totals, pops merge into the parent.
#include <gtest/gtest.h>

#include "uStack.h"
#include "uVmExceptions.h"

using namespace qv;

TEST(EngineStack, CopyOfNothingIsAnEmptyStack) {
  TEngineStack s = TEngineStack::Copy(nullptr);
  EXPECT_TRUE(s.Empty());
  EXPECT_EQ(s.Capacity(), 73);
  EXPECT_EQ(s.FirstFrame(), nullptr);
}

TEST(EngineStack, PopMergesRightOfTheBlockAndHandsBackTheTotals) {
  TEngineStack s;
  s.Push(0, 0, 300, 100, 5, cdAny, 100, 50, 7);
  EXPECT_EQ(s.FirstFrame()->UsedField, 5000);
  s.Push(100, 0, 40, 50, 4, cdVertical, 40, 50, 3);
  EXPECT_EQ(s.GetItem(1)->UsedField, 0);  // the totals travel with the top
  EXPECT_EQ(s.FirstFrame()->WasteField, 10);
  EXPECT_EQ(s.FirstFrame()->UsedField, 7000);
  s.Pop();
  ASSERT_EQ(s.Count(), 1);
  const TStackFrame& a = *s.FirstFrame();
  EXPECT_EQ(a.UsedLength, 140);
  EXPECT_EQ(a.UsedCutDir, cdVertical);
  EXPECT_EQ(a.WasteField, 10);
  EXPECT_EQ(a.UsedField, 7000);
}

TEST(EngineStack, PopDepthRule) {
  struct TCase {
    const char* Name;
    TCutDirection ParentDir;
    int32_t ParentDepth;
    bool Below;  // the child lies below the parent's block (merge horizontal)
    TCutDirection ChildDir;
    int32_t ChildDepth;
    int32_t Expected;
  };
  const TCase cases[] = {
      {"fresh child, parent cut the same way, depth 2", cdVertical, 2, false, cdAny, 0, 2},
      {"fresh child, parent cut the same way, depth 0", cdVertical, 0, false, cdAny, 0, 1},
      {"fresh child, parent cut the other way", cdHorizontal, 2, false, cdAny, 0, 3},
      {"fresh child below, parent any", cdAny, 0, true, cdAny, 0, 1},
      {"deep child of the merge direction", cdHorizontal, 1, true, cdHorizontal, 3, 3},
      {"deep child of the other direction", cdHorizontal, 1, true, cdVertical, 3, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineStack s;
    s.Push(0, 0, 300, 300, 9, cdAny, 100, 100, 0);
    s.FirstFrame()->UsedCutDir = c.ParentDir;
    s.FirstFrame()->UsedCutDepth = c.ParentDepth;
    if (c.Below)
      s.Push(0, 100, 100, 50, 9, cdHorizontal, 10, 10, 0);
    else
      s.Push(100, 0, 50, 100, 9, cdVertical, 10, 10, 0);
    s.FirstFrame()->UsedCutDir = c.ChildDir;
    s.FirstFrame()->UsedCutDepth = c.ChildDepth;
    s.Pop();
    EXPECT_EQ(s.FirstFrame()->UsedCutDepth, c.Expected);
    EXPECT_EQ(s.FirstFrame()->UsedCutDir, c.Below ? cdHorizontal : cdVertical);
  }
}

TEST(EngineStack, PopOfADetachedRegionIsAnError) {
  TEngineStack s;
  s.Push(0, 0, 300, 300, 9, cdAny, 100, 100, 0);
  s.Push(150, 150, 10, 10, 9, cdAny, 10, 10, 0);
  EXPECT_THROW(s.Pop(), EEngineStackError);
  EXPECT_THROW(s.GetItem(5), vm::EAssertionFailed);
  TEngineStack empty;
  empty.Pop();  // nothing to do
  EXPECT_TRUE(empty.Empty());
}
