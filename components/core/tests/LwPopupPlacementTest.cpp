#include <gtest/gtest.h>

#include "uLwPopupPlacement.h"

namespace lw {
namespace {

TEST(LwPopupPlacement, ButtonInsideTheEdit) {
  struct Case {
    TLwEditBorder Border;
    bool Themed;
    TLwRect Rect;
  };
  const Case cases[] = {
      {TLwEditBorder::Single3D, false, {78, 0, 96, 17}},
      {TLwEditBorder::Single3D, true, {79, -1, 97, 18}},
      {TLwEditBorder::SingleFlat, false, {81, 1, 99, 20}},
      {TLwEditBorder::None, true, {82, 0, 100, 21}},
  };
  for (const auto& c : cases) EXPECT_EQ(LwEditButtonBounds(100, 21, 18, c.Border, c.Themed), c.Rect) << int(c.Border);
}

TEST(LwPopupPlacement, BelowOrAboveAndInsideTheMonitor) {
  const TLwRect monitor{0, 0, 1920, 1040};
  struct Case {
    TLwPoint Edit;
    TLwPopupAlign Align;
    TLwPoint Popup;
  };
  const Case cases[] = {
      {{500, 300}, TLwPopupAlign::epaRight, {450, 321}},   // right edges line up
      {{500, 300}, TLwPopupAlign::epaLeft, {500, 321}},
      {{500, 900}, TLwPopupAlign::epaLeft, {500, 700}},    // would pass the bottom: above
      {{20, 300}, TLwPopupAlign::epaRight, {20, 321}},     // negative x: the edit's left
      {{1880, 300}, TLwPopupAlign::epaLeft, {1770, 321}},  // passes the screen: right-aligned, then kept inside
      {{-40, 300}, TLwPopupAlign::epaLeft, {0, 321}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LwPopupPosition(c.Edit, 100, 21, 150, 200, monitor, 1920, c.Align), c.Popup) << c.Edit.X << "," << c.Edit.Y;
}

}  // namespace
}  // namespace lw
