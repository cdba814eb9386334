// The region stack: pushes carry the running totals, pops merge into the parent.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

namespace {

// Every field of every frame, bottom first.
std::vector<std::vector<int64_t>> FramesOf(TEngineStack& aStack) {
  std::vector<std::vector<int64_t>> frames;
  for (int32_t i = aStack.Count() - 1; i >= 0; --i) {
    const TStackFrame& f = *aStack.GetItem(i);
    frames.push_back({f.Left, f.Top, f.Length, f.Width, f.UsedLength, f.UsedWidth, f.UsedField, f.WasteField,
                      static_cast<int64_t>(f.UsedCutDir), f.UsedCutDepth, f.MaxDepth,
                      static_cast<int64_t>(f.ZeroDepthCut)});
  }
  return frames;
}

// Three nested regions: a sheet, a strip right of its block, a region below the strip's.
void ThreeRegions(TEngineStack& aStack) {
  aStack.Push(0, 0, 1000, 500, 5, cdAny, 200, 100, 11);
  aStack.Push(200, 0, 300, 100, 4, cdVertical, 50, 40, 3);
  aStack.Push(200, 40, 50, 60, 3, cdHorizontal, 20, 60, 2);
}

}  // namespace

// The search changes one stack in place and takes its changes back: whatever happens
// after a mark - pushes, pops down to the bottom, changed frames, growth past the
// storage - Undo brings every frame back, and marks nest.
TEST(EngineStack, UndoBringsBackTheStackOfTheMark) {
  struct TCase {
    const char* Name;
    std::function<void(TEngineStack&)> Change;
  };
  const TCase cases[] = {
      {"push", [](TEngineStack& s) { s.Push(250, 0, 250, 40, 2, cdVertical, 30, 40, 1); }},
      {"change the top", [](TEngineStack& s) {
         TStackFrame* f = s.ChangeTop();
         f->WasteField += 99;
         f->UsedLength = 50;
         f->UsedCutDir = cdVertical;
       }},
      {"pop two", [](TEngineStack& s) { s.Pop(); s.Pop(); }},
      {"pop all", [](TEngineStack& s) { while (!s.Empty()) s.Pop(); }},
      {"pop, push, change, pop", [](TEngineStack& s) {
         s.Pop();
         s.Push(250, 0, 250, 100, 3, cdVertical, 10, 100, 5);
         s.ChangeTop()->UsedLength = 250;
         s.Pop();
       }},
      {"grow past the storage", [](TEngineStack& s) {
         for (int i = 0; i < 200; ++i) {
           s.Push(250 + i, 0, 1, 40, 2, cdVertical, 1, 40, i);
           s.ChangeTop()->MaxDepth = i;
         }
       }},
      {"detached pop", [](TEngineStack& s) {
         s.Push(900, 400, 10, 10, 1, cdAny, 10, 10, 0);
         EXPECT_THROW(s.Pop(), EEngineStackError);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineStack s;
    ThreeRegions(s);
    const auto before = FramesOf(s);
    const int32_t mark = s.Mark();
    c.Change(s);
    s.Undo(mark);
    EXPECT_EQ(FramesOf(s), before);
    EXPECT_EQ(s.Mark(), mark);
  }
  // Marks nest: the inner undo keeps what came before it.
  TEngineStack s;
  const int32_t outer = s.Mark();
  ThreeRegions(s);
  const auto three = FramesOf(s);
  const int32_t inner = s.Mark();
  s.Pop();
  s.ChangeTop()->WasteField = 1234;
  s.Undo(inner);
  EXPECT_EQ(FramesOf(s), three);
  s.Undo(outer);
  EXPECT_TRUE(s.Empty());
  // A copy has the frames but starts a journal of its own; Clear empties both.
  ThreeRegions(s);
  TEngineStack copy(s);
  copy.Undo(0);
  EXPECT_EQ(FramesOf(copy), three);
  s.Clear();
  EXPECT_EQ(s.Mark(), 0);
  EXPECT_TRUE(s.Empty());
}
