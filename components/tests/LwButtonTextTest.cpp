// The glyph button's caption: laid out by the caption layout in one line or several,
// placed by the alignments, and drawn per look and state (checked on pixels).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QSet>
#include <QStyle>

#include "uLwButton.h"
#include "uLwGradient.h"
#include "uLwUxTheme.h"

namespace lw {
namespace {

QColor Sys(TColor aColor) {
  const TColor c = ColorToRGB(aColor);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QColor Mul(const QColor& aColor, double aFactor) {
  const TColor c = TLwGradient::MulColor(RGB(aColor.red(), aColor.green(), aColor.blue()), aFactor, aFactor, aFactor);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Sets the look for one test and puts the themed look back.
struct Look {
  explicit Look(bool aThemed) { SetThemesInUse(aThemed); }
  ~Look() { SetThemesInUse(true); }
};

// A button with an unsmoothed font, so text pixels are exactly the pen's colour.
struct ButtonFixture {
  QWidget Window;
  TLwButton* Button = new TLwButton(QStringLiteral("HIH"), &Window);
  ButtonFixture() {
    QFont font(QStringLiteral("DejaVu Sans"), 12);
    font.setStyleStrategy(QFont::NoAntialias);
    Button->setFont(font);
    Button->resize(90, 30);
    Window.resize(200, 100);
  }
  // The picture of a state, rendered afresh.
  QImage Render(const TLwButtonFlags& aFlags) {
    QPixmap picture;
    Button->OnNeedPicture(Button, picture, aFlags);
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
  }
};

using Points = QSet<QPair<int, int>>;

Points PixelsOf(const QImage& aImage, const QColor& aColor, const QRect& aArea) {
  Points out;
  for (int y = aArea.top(); y <= aArea.bottom(); ++y)
    for (int x = aArea.left(); x <= aArea.right(); ++x)
      if (aImage.pixel(x, y) == aColor.rgb()) out.insert({x, y});
  return out;
}

TLwButtonFlags Flags(bool aEnable, bool aDown = false, bool aPressed = false, bool aHover = false) {
  TLwButtonFlags f;
  f.Enable = aEnable, f.Down = aDown, f.Pressed = aPressed, f.Hover = aHover;
  return f;
}

TEST(LwButtonText, ClassicDisabledTextIsEmbossed) {
  Look look(false);
  ButtonFixture f;
  const QRect inside = f.Button->rect().adjusted(3, 3, -3, -3);
  const Points ink = PixelsOf(f.Render(Flags(true)), Qt::black, inside);
  ASSERT_GT(ink.size(), 20);
  const QImage disabled = f.Render(Flags(false));
  EXPECT_TRUE(PixelsOf(disabled, Qt::black, inside).isEmpty());
  // Shadow exactly where the text is; highlight one pixel down and right of it,
  // where the shadow did not cover it.
  EXPECT_EQ(PixelsOf(disabled, Sys(clBtnShadow), inside), ink);
  Points light;
  for (const auto& [x, y] : ink)
    if (!ink.contains({x + 1, y + 1})) light.insert({x + 1, y + 1});
  EXPECT_EQ(PixelsOf(disabled, Sys(clBtnHighlight), inside.adjusted(0, 0, 1, 1)), light);
  // The disabled button on screen shows that picture.
  f.Window.show();
  f.Button->setEnabled(false);
  const QImage shown = f.Button->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(PixelsOf(shown, Sys(clBtnShadow), inside), ink);
  EXPECT_EQ(PixelsOf(shown, Sys(clBtnHighlight), inside.adjusted(0, 0, 1, 1)), light);
}

TEST(LwButtonText, ClassicFaceByStateAndNoPressedOffset) {
  Look look(false);
  ButtonFixture f;
  const QColor face(200, 180, 160);
  f.Button->SetColor(face);
  struct Case {
    const char* Name;
    TLwButtonFlags State;
    QColor Fill;
  };
  const Case cases[] = {
      {"idle", Flags(true), face},
      {"down", Flags(true, true), Mul(face, 0.95)},
      {"held", Flags(true, false, true), Mul(face, 1.05)},
      {"hovered", Flags(true, false, false, true), Mul(face, 1.05)},
      {"down and hovered", Flags(true, true, false, true), Mul(face, 0.95)},
  };
  const QRect inside = f.Button->rect().adjusted(3, 3, -3, -3);
  const Points idleInk = PixelsOf(f.Render(Flags(true)), Qt::black, inside);
  for (const auto& c : cases) {
    const QImage shot = f.Render(c.State);
    EXPECT_EQ(QColor(shot.pixel(3, 3)), c.Fill) << c.Name;
    EXPECT_EQ(QColor(shot.pixel(86, 26)), c.Fill) << c.Name;
    // The frame's inside is filled and the caption stays where it was.
    EXPECT_EQ(PixelsOf(shot, Qt::black, inside), idleInk) << c.Name;
  }
  // Flat: no frame unless down, held or hovered; the face reaches the edge.
  f.Button->SetFlat(true);
  EXPECT_EQ(QColor(f.Render(Flags(true)).pixel(0, 0)), face);
  EXPECT_NE(QColor(f.Render(Flags(true, false, false, true)).pixel(0, 0)), Mul(face, 1.05));
  EXPECT_EQ(QColor(f.Render(Flags(true, false, false, true)).pixel(1, 1)), Mul(face, 1.05));
}

TEST(LwButtonText, ThemedTextThroughTheStyleExceptDisabledToolButtons) {
  Look look(true);
  ButtonFixture f;
  const QRect inside = f.Button->rect().adjusted(4, 4, -4, -4);
  const QPalette pal = f.Button->palette();
  const QColor normal = pal.color(QPalette::Active, QPalette::ButtonText);
  const QColor disabled = pal.color(QPalette::Disabled, QPalette::ButtonText);
  ASSERT_NE(normal, disabled);
  struct Case {
    TLwButtonType Type;
    bool Enable;
    QColor Text;       // the caption's colour
    bool Embossed;     // highlight and shadow instead
  };
  const Case cases[] = {
      {TLwButtonType::btPushButton, true, normal, false},
      {TLwButtonType::btPushButton, false, disabled, false},
      {TLwButtonType::btToolButton, true, normal, false},
      {TLwButtonType::btToolButton, false, QColor(), true},
  };
  for (const auto& c : cases) {
    f.Button->SetButtonType(c.Type);
    const QImage shot = f.Render(Flags(c.Enable));
    const int type = int(c.Type);
    if (c.Embossed) {
      EXPECT_GT(PixelsOf(shot, Sys(clBtnShadow), inside).size(), 20) << type;
      EXPECT_GT(PixelsOf(shot, Sys(clBtnHighlight), inside).size(), 5) << type;
    } else {
      EXPECT_GT(PixelsOf(shot, c.Text, inside).size(), 20) << type << " " << c.Enable;
      EXPECT_TRUE(PixelsOf(shot, Sys(clBtnShadow), inside).isEmpty() || c.Text == Sys(clBtnShadow)) << type;
    }
  }
}

// Bounds of the pixels that differ from the face colour inside the content.
QRect InkBounds(const QImage& aImage, const QRect& aArea) {
  const QRgb face = aImage.pixel(aArea.topLeft());
  QRect out;
  for (int y = aArea.top(); y <= aArea.bottom(); ++y)
    for (int x = aArea.left(); x <= aArea.right(); ++x)
      if (aImage.pixel(x, y) != face) out = out.united(QRect(x, y, 1, 1));
  return out;
}

TEST(LwButtonText, AlignmentsAndOneLineCaptionsGoThroughTheLayout) {
  Look look(false);
  ButtonFixture f;
  f.Button->resize(160, 60);
  const QRect content = f.Button->rect().adjusted(3, 3, -3, -3);
  using V = TLwVerticalAlignment;
  using H = TLwHorizontalAlignment;
  struct Case {
    V Vertical;
    H Horizontal;
  };
  const Case cases[] = {{V::vjTop, H::hjLeft}, {V::vjCenter, H::hjCenter}, {V::vjBottom, H::hjRight}};
  for (const auto& c : cases) {
    f.Button->SetVerticalAlignment(c.Vertical);
    f.Button->SetHorizontalAlignment(c.Horizontal);
    const TLwCaptionLayout layout = f.Button->CalcLayout(content);
    const QRect text(layout.TextRect.Left, layout.TextRect.Top, layout.TextRect.Width(), layout.TextRect.Height());
    const int freeX = content.width() - text.width(), freeY = content.height() - text.height();
    EXPECT_EQ(text.left() - content.left(), c.Horizontal == H::hjLeft ? 0 : c.Horizontal == H::hjCenter ? freeX / 2 : freeX);
    EXPECT_EQ(text.top() - content.top(), c.Vertical == V::vjTop ? 0 : c.Vertical == V::vjCenter ? freeY / 2 : freeY);
    // The caption is drawn inside that rectangle.
    const QRect ink = InkBounds(f.Render(Flags(true)), content);
    EXPECT_TRUE(text.contains(ink)) << int(c.Vertical);
  }
  // A caption too wide for one line is shortened with "…" by the same rules.
  f.Button->SetCaption(QStringLiteral("A caption far too long for this button"));
  const TLwCaptionLayout layout = f.Button->CalcLayout(content);
  ASSERT_EQ(layout.Lines.size(), 1u);
  EXPECT_EQ(layout.Lines[0].back(), U'\u2026');
  EXPECT_LE(layout.TextRect.Width(), content.width());
  // Word wrap with three lines in room for two: two lines, the second with "…".
  f.Button->SetCaption(QStringLiteral("alpha beta gamma"));
  f.Button->SetWordWrap(true);
  const int lineHeight = QFontMetrics(f.Button->font()).height();
  const QRect twoLines(0, 0, QFontMetrics(f.Button->font()).horizontalAdvance(QStringLiteral("gamma")) + 2, 2 * lineHeight + 1);
  const TLwCaptionLayout wrapped = f.Button->CalcLayout(twoLines);
  ASSERT_EQ(wrapped.Lines.size(), 2u);
  EXPECT_TRUE(wrapped.Lines[0] == U"alpha");
  EXPECT_EQ(wrapped.Lines[1].back(), U'\u2026');
}

TEST(LwButtonText, FocusRectangleAroundTheContent) {
  for (bool themed : {false, true}) {
    Look look(themed);
    ButtonFixture f;
    f.Button->SetCaption(QString());  // nothing but the frame and the focus mark
    TLwButtonFlags focused = Flags(true);
    focused.Focus = true;
    const QImage plain = f.Render(Flags(true)), marked = f.Render(focused);
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x) differing += plain.pixel(x, y) != marked.pixel(x, y);
    EXPECT_GT(differing, 20) << themed;
    if (!themed) {
      // Dotted in black along the content rectangle, 3 pixels inside the bounds.
      int dots = 0;
      for (int y = 3; y < 27; ++y) dots += QColor(marked.pixel(3, y)) == QColor(Qt::black);
      EXPECT_GE(dots, 8);
      EXPECT_LE(dots, 16);
    }
  }
}

TEST(LwLabelWidget, OpaqueOnlyInTheClassicLook) {
  for (bool themed : {false, true}) {
    Look look(themed);
    TLwLabel label(QStringLiteral("Sheets"));
    EXPECT_EQ(label.autoFillBackground(), !themed);
  }
}

// A caption of any length (it may come from a language file) is laid out on at most
// the first 4096 characters and drawn shortened.
TEST(LwButtonText, HugeCaptionsAreShortened) {
  Look look(false);
  ButtonFixture f;
  QString huge;
  for (int i = 0; i < 20000; ++i) huge += QStringLiteral("word ");
  f.Button->SetCaption(huge);
  for (bool wrap : {false, true}) {
    f.Button->SetWordWrap(wrap);
    const TLwCaptionLayout layout = f.Button->CalcLayout(f.Button->rect().adjusted(3, 3, -3, -3));
    ASSERT_FALSE(layout.Lines.empty()) << wrap;
    EXPECT_EQ(layout.Lines.back().back(), U'\u2026') << wrap;
    EXPECT_LE(layout.TextRect.Width(), f.Button->width() - 6) << wrap;
    EXPECT_GT(PixelsOf(f.Render(Flags(true)), Qt::black, f.Button->rect().adjusted(3, 3, -3, -3)).size(), 10) << wrap;
  }
}

}  // namespace
}  // namespace lw
