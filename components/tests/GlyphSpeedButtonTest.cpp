#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "uLwGlyphSpeedButton.h"
#include "uLwUxTheme.h"

namespace lw {
namespace {

using T = TLwSpeedButtonType;

// Restores the themed look whatever a test leaves behind.
struct ClassicLook {
  explicit ClassicLook(bool aClassic = true) { SetThemesInUse(!aClassic); }
  ~ClassicLook() { SetThemesInUse(true); }
};

const QRgb kRed = qRgb(255, 0, 0);

TEST(LwGlyphSpeedButtonWidget, ClassicSpinUpMakesABlackArrowStripAndDrawsItCentred) {
  ClassicLook classic;
  TLwGlyphSpeedButton button;
  EXPECT_EQ(button.size(), QSize(25, 25));
  EXPECT_TRUE(button.Glyph().isNull());  // btCustom: no glyph of its own
  button.SetButtonType(T::btSpinUp);
  const QImage strip = button.Glyph();
  ASSERT_EQ(strip.size(), QSize(15, 5));
  EXPECT_EQ(button.NumGlyphs(), 3);
  EXPECT_EQ(button.GlyphSize(), QSize(5, 5));
  struct Px {
    int X, Y;
    QRgb Color;
  };
  const Px pixels[] = {
      {2, 1, qRgb(0, 0, 0)},    {0, 3, qRgb(0, 0, 0)},       {4, 3, qRgb(0, 0, 0)},   {0, 0, kRed},
      {2, 4, kRed},             {7, 1, qRgb(160, 160, 160)}, {8, 4, qRgb(255, 255, 255)},  // disabled cell
      {12, 1, qRgb(0, 0, 0)},   {10, 3, qRgb(0, 0, 0)},      {14, 4, kRed},
  };
  for (const auto& p : pixels) EXPECT_EQ(strip.pixel(p.X, p.Y) | 0xFF000000u, p.Color) << p.X << "," << p.Y;

  // Inactive (third cell) centred at (10, 10) on the window colour.
  QImage shot = button.grab().toImage();
  EXPECT_EQ(shot.pixel(12, 11), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(12, 14), qRgb(255, 255, 255));

  // Disabled: the embossed second cell.
  button.setEnabled(false);
  shot = button.grab().toImage();
  EXPECT_EQ(shot.pixel(12, 11), qRgb(160, 160, 160));

  // Back to custom: the built-in glyph goes.
  button.SetButtonType(T::btCustom);
  EXPECT_TRUE(button.Glyph().isNull());
  EXPECT_EQ(button.GlyphSize(), QSize(0, 0));
}

TEST(LwGlyphSpeedButtonWidget, ThemedArrowsComeFromTheStyleAndStatesFollowTheMouse) {
  ClassicLook themed(false);
  TLwGlyphSpeedButton button;
  button.SetButtonType(T::btDropDown);
  EXPECT_TRUE(button.Glyph().isNull());
  EXPECT_EQ(button.ThemeState(), 1);
  button.setEnabled(false);
  EXPECT_EQ(button.ThemeState(), 4);
  EXPECT_NO_THROW(button.grab());
  button.setEnabled(true);

  // The ellipsis draws its own strip with or without themes, three images wide.
  button.SetButtonType(T::btEllipsis);
  ASSERT_FALSE(button.Glyph().isNull());
  EXPECT_EQ(button.NumGlyphs(), 3);
  EXPECT_EQ(button.GlyphSize().width(), button.Glyph().width() / 3);
  // Only black dots and the transparent marker: no red fringe survives.
  const QImage inactive = button.InactiveGlyph();
  int dots = 0;
  for (int y = 0; y < inactive.height(); ++y)
    for (int x = 0; x < inactive.width(); ++x) {
      const QRgb px = inactive.pixel(x, y);
      if (qAlpha(px) == 0) continue;
      EXPECT_EQ(px, qRgb(0, 0, 0)) << x << "," << y;
      ++dots;
    }
  EXPECT_GT(dots, 0);
}

TEST(LwGlyphSpeedButtonWidget, ClickOnlyWhenReleasedInside) {
  ClassicLook classic;
  QWidget window;
  window.resize(100, 100);
  auto* button = new TLwGlyphSpeedButton(&window);
  button->move(10, 10);
  int clicks = 0;
  button->OnClick = [&](TLwGlyphSpeedButton*) { ++clicks; };
  window.show();

  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(button->MouseDown());
  QTest::mouseMove(button, QPoint(60, 60));
  EXPECT_FALSE(button->MouseIn());
  EXPECT_EQ(button->ThemeState(), 2);  // held outside
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 60));
  EXPECT_FALSE(button->MouseDown());
  EXPECT_EQ(clicks, 0);

  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(button, QPoint(6, 6));
  EXPECT_TRUE(button->MouseIn());
  EXPECT_EQ(button->ThemeState(), 3);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(button, Qt::RightButton, {}, QPoint(6, 6));
  EXPECT_EQ(clicks, 1);
}

TEST(LwGlyphSpeedButtonWidget, DerivedImagesOwnerDrawingAndPaletteChanges) {
  ClassicLook classic;
  TLwGlyphSpeedButton button;
  button.SetButtonType(T::btToolbar);
  // One 4x4 image: blue ink on a red (transparent) background, one white pixel.
  QImage glyph(4, 4, QImage::Format_RGB32);
  glyph.fill(kRed);
  glyph.setPixel(1, 1, qRgb(0, 0, 200));
  glyph.setPixel(2, 1, qRgb(255, 255, 255));
  button.SetGlyph(glyph);
  EXPECT_EQ(button.NumGlyphs(), 1);
  EXPECT_EQ(button.ActiveGlyph().pixel(1, 1), qRgb(0, 0, 200));
  EXPECT_EQ(qAlpha(button.ActiveGlyph().pixel(0, 0)), 0);
  // Inactive: the palette from black through the face (240) to white has greys only.
  const QRgb inactive = button.InactiveGlyph().pixel(1, 1);
  EXPECT_EQ(qRed(inactive), qGreen(inactive));
  EXPECT_EQ(qGreen(inactive), qBlue(inactive));
  EXPECT_EQ(button.InactiveGlyph().pixel(2, 1), qRgb(255, 255, 255));
  // Disabled: ink in shadow, highlight one pixel down and right; white is no ink.
  const QImage disabled = button.DisabledGlyph();
  EXPECT_EQ(disabled.pixel(1, 1), qRgb(160, 160, 160));
  EXPECT_EQ(disabled.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_EQ(qAlpha(disabled.pixel(3, 2)), 0);

  // Hovered: the fill is 5 % lighter (white stays white); held inside 5 % darker.
  button.SetColor(RGB(100, 100, 100));
  button.show();
  QTest::mouseMove(&button, QPoint(3, 3));
  EXPECT_EQ(button.grab().toImage().pixel(3, 3), qRgb(105, 105, 105));
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(button.grab().toImage().pixel(3, 3), qRgb(95, 95, 95));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(3, 3));

  // A palette change keeps the owner's glyph.
  QPalette pal = button.palette();
  pal.setColor(QPalette::Button, Qt::green);
  button.setPalette(pal);
  EXPECT_EQ(button.Glyph().size(), QSize(4, 4));

  // The owner draws the foreground, or a custom button entirely.
  QRect foreground;
  button.OnDrawForeground = [&](TLwGlyphSpeedButton*, QPainter&, const QRect& r, bool, bool, bool) { foreground = r; };
  button.grab();
  EXPECT_EQ(foreground, QRect(3, 3, 19, 19));  // frame 2, then 1 more
  button.SetButtonType(T::btCustom);
  button.OnCustomDraw = [](TLwGlyphSpeedButton* b, QPainter& p, bool, bool, bool) {
    p.fillRect(b->rect(), Qt::blue);
  };
  EXPECT_EQ(button.grab().toImage().pixel(12, 12), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace lw
