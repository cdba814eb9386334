#include <gtest/gtest.h>

#include "uLwButtonModel.h"

namespace lw {
namespace {

TEST(LwButtonModel, PressMoveOutAndBackIn) {
  TLwButtonModel b;
  b.MouseMove(5, 5, 20, 20);
  b.MousePress(true);
  EXPECT_TRUE(b.Flags().Down);
  EXPECT_EQ(b.Flags().Index(), 32 + 16 + 8 + 1);
  b.MouseMove(30, 5, 20, 20);
  EXPECT_FALSE(b.Flags().Down);  // out: drawn up while still pressed
  EXPECT_TRUE(b.Flags().Pressed);
  EXPECT_FALSE(b.MouseRelease(false));
  EXPECT_FALSE(b.Down());
  b.MousePress(true);
  b.MouseMove(30, 5, 20, 20);
  b.MouseMove(3, 3, 20, 20);
  EXPECT_TRUE(b.Flags().Down);
  EXPECT_TRUE(b.MouseRelease(true));
  EXPECT_FALSE(b.Down());  // ungrouped buttons never latch
  b.SetDown(true);
  EXPECT_FALSE(b.Down());
  b.MousePress(false);  // right button or a modifier: nothing
  EXPECT_FALSE(b.MouseDown());
}

TEST(LwButtonModel, GroupsLatchOneButton) {
  TLwButtonGroup owner;
  TLwButtonModel a(&owner), b(&owner), c(&owner);
  for (auto* m : {&a, &b, &c}) m->SetGroupIndex(1);
  EXPECT_TRUE(a.Down());  // a group without AllowAllUp always has one down
  EXPECT_FALSE(b.Down());
  b.MousePress(true);
  b.MouseMove(1, 1, 10, 10);
  EXPECT_TRUE(b.MouseRelease(true));
  EXPECT_TRUE(b.Down());
  EXPECT_FALSE(a.Down());
  b.MousePress(true);
  EXPECT_TRUE(b.MouseRelease(true));
  EXPECT_TRUE(b.Down());  // the last down button cannot be released

  for (auto* m : {&a, &b, &c}) m->SetAllowAllUp(true);
  b.MousePress(true);
  b.MouseRelease(true);
  EXPECT_FALSE(b.Down());
  EXPECT_EQ(owner.FindDownButton(1), nullptr);

  int changes = 0;
  c.OnDownChanging = [&](bool& down) {
    ++changes;
    down = false;  // the handler may refuse
  };
  c.SetDown(true);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(c.Down());
  c.SetGroupIndex(0);
  EXPECT_FALSE(c.Down());
}

TEST(LwButtonModel, Keyboard) {
  TLwButtonModel b;
  EXPECT_TRUE(b.EnterKey());
  EXPECT_FALSE(b.SpaceKeyDown());
  EXPECT_TRUE(b.Flags().Down);
  EXPECT_FALSE(b.SpaceKeyDown());  // held: repeats change nothing
  EXPECT_TRUE(b.KeyUp(true));  // Space clicks on release
  EXPECT_FALSE(b.SpaceDown());
  b.SpaceKeyDown();
  b.OtherKeyDown();
  EXPECT_FALSE(b.KeyUp(true));  // cancelled by another key
  b.MousePress(true);
  EXPECT_FALSE(b.EnterKey());  // no keys during a mouse press
}

TEST(LwButtonModel, PictureRectangles) {
  struct Case {
    int PW, PH, CW, CH;
    bool Stretch, Proportional, Center;
    TLwRect Rect;
  };
  const Case cases[] = {
      {100, 50, 105, 105, true, true, false, {0, 0, 105, 52}},  // 52.5 to the even 52
      {100, 50, 105, 105, false, false, false, {0, 0, 100, 50}},
      {100, 50, 105, 105, true, false, false, {0, 0, 105, 105}},
      {50, 100, 105, 105, true, true, true, {26, 0, 78, 105}},
      {100, 50, 120, 120, false, false, true, {10, 35, 110, 85}},
      {0, 0, 30, 30, true, true, false, {0, 0, 30, 30}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LwPictureRect(c.PW, c.PH, c.CW, c.CH, c.Stretch, c.Proportional, c.Center), c.Rect)
        << c.PW << "x" << c.PH << " in " << c.CW << "x" << c.CH;
}

}  // namespace
}  // namespace lw
