/*
 * Checks that an enum set keeps each member as one bit, the first being 1 and mVertical 2.
 */
#include <gtest/gtest.h>

#include "uQvTypes.h"

using namespace qv;

TEST(QvTypes, EnumSetBits) {
  TPieceOrnaments all{oNone, oByWidth, oByLength};
  EXPECT_EQ(all.Bits(), 7);
  TMirrorModes m{mVertical};
  EXPECT_EQ(m.Bits(), 2);
  EXPECT_TRUE(m.Contains(mVertical));
  EXPECT_FALSE(m.Contains(mHorizontal));
  m.Exclude(mVertical).Include(mHorizontal);
  EXPECT_EQ(m, TMirrorModes::FromBits(1));
}
