/*
 * Checks the geometry of an edit's drop-down button and of its popup, using plain numbers and no
 * windows. LwEditButtonBounds places the button inside the edit for each border style.
 * LwPopupPosition then picks a corner for the popup from the edit, the sizes, the monitor and the
 * alignment.
 */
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
  // The edit is 100 by 21 and the button stays 18 wide. An unthemed 3D border takes 4 from each
  // dimension, so the button ends at 96 and 17; a theme shifts it right by one and adds one above
  // and below, hence the top of -1.
  const Case cases[] = {
      {TLwEditBorder::Single3D, false, {78, 0, 96, 17}},
      {TLwEditBorder::Single3D, true, {79, -1, 97, 18}},
      {TLwEditBorder::SingleFlat, false, {81, 1, 99, 20}},
      {TLwEditBorder::None, true, {82, 0, 100, 21}},
  };
  for (const auto& c : cases) EXPECT_EQ(LwEditButtonBounds(100, 21, 18, c.Border, c.Themed), c.Rect) << int(c.Border);
}

TEST(LwPopupPlacement, BelowOrAboveAndInsideTheMonitor) {
  const TLwRect primary{0, 0, 1920, 1040};
  const TLwRect leftOfPrimary{-1280, 0, 0, 984};
  const TLwRect rightOfPrimary{1920, 0, 3200, 984};
  struct Case {
    const char* Name;
    TLwRect Monitor;
    TLwPoint Edit;
    TLwPopupAlign Align;
    TLwPoint Popup;
  };
  const Case cases[] = {
      {"right edges line up", primary, {500, 300}, TLwPopupAlign::epaRight, {450, 321}},
      {"left edges line up", primary, {500, 300}, TLwPopupAlign::epaLeft, {500, 321}},
      {"passes the bottom: above", primary, {500, 900}, TLwPopupAlign::epaLeft, {500, 700}},
      {"ends exactly at the bottom: below", primary, {500, 819}, TLwPopupAlign::epaLeft, {500, 840}},
      {"starts left of the monitor: the edit's left", primary, {20, 300}, TLwPopupAlign::epaRight, {20, 321}},
      {"passes the right edge: right edges, kept inside", primary, {1880, 300}, TLwPopupAlign::epaLeft, {1770, 321}},
      {"edit partly off the monitor: kept inside", primary, {-40, 300}, TLwPopupAlign::epaLeft, {0, 321}},
      // Monitors with negative or large coordinates place as the primary one does.
      {"left monitor, right edges", leftOfPrimary, {-700, 300}, TLwPopupAlign::epaRight, {-750, 321}},
      {"left monitor, starts left of it", leftOfPrimary, {-1270, 300}, TLwPopupAlign::epaRight, {-1270, 321}},
      {"right monitor, left edges", rightOfPrimary, {2200, 300}, TLwPopupAlign::epaLeft, {2200, 321}},
      {"right monitor, passes its right edge", rightOfPrimary, {3150, 300}, TLwPopupAlign::epaLeft, {3050, 321}},
      {"right monitor, above", rightOfPrimary, {2200, 900}, TLwPopupAlign::epaRight, {2150, 700}},
  };
  // Edit 100 by 21, popup 150 by 200. At x 1880 left alignment would end at 2030, past 1920; right
  // alignment still ends at 1980, so the popup is pushed back to 1770. At y 900 it would end at
  // 1121, so it goes above, to 700.
  for (const auto& c : cases)
    EXPECT_EQ(LwPopupPosition(c.Edit, 100, 21, 150, 200, c.Monitor, c.Align), c.Popup) << c.Name;
}

TEST(LwPopupPlacement, PopupWiderThanTheMonitorStartsAtItsLeft) {
  // Keeping the right edge inside would give 800 - 900 = -100, so the left limit has to win over
  // the right one.
  EXPECT_EQ(LwPopupPosition({100, 100}, 100, 21, 900, 50, TLwRect{0, 0, 800, 600}, TLwPopupAlign::epaLeft),
            (TLwPoint{0, 121}));
}

}  // namespace
}  // namespace lw
