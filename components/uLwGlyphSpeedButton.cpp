/*
 * Draws and runs a small push button whose picture comes from a strip of images. Changing the
 * kind, the glyph or the glyph count ends in GlyphChanged, which works out the size of one image
 * and empties three cached pictures; ActiveGlyph, InactiveGlyph and DisabledGlyph rebuild them
 * when painting asks. paintEvent hands over to the owner, the themed or the classic drawing, and
 * the latter two finish in DrawForeground. Mouse events feed theInput, whose down and inside state
 * decides how the button looks and when OnClick is raised.
 */
#include "uLwGlyphSpeedButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>

#include "uLwGlyph.h"
#include "uLwSafeCall.h"
#include "uLwUxTheme.h"

namespace lw {

namespace {

QColor GlyphQColor(TColor aColor) {
  const TColor c = ColorToRGB(aColor);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

const QRgb kMarker = qRgb(255, 0, 0);  // the built-in strips' transparent colour

// Draws the polygon filled and outlined in one colour, moved by (aDx, aDy).
void DrawPolygon(QPainter& p, const TLwArrowGlyph& aArrow, int aDx, int aDy, const QColor& aColor) {
  QPolygon poly;
  for (const auto& pt : aArrow.Points) poly << QPoint(pt[0] + aDx, pt[1] + aDy);
  p.setPen(aColor);
  p.setBrush(aColor);
  p.drawPolygon(poly);
}

}  // namespace

// Lays three cells side by side on the marker colour: black, embossed, black. A cell width of 9
// gives a strip of 27 pixels with cells at 0, 9 and 18. Kinds without arrow points get a null
// image.
QImage LwArrowGlyphStrip(TLwSpeedButtonType aType) {
  const TLwArrowGlyph arrow = LwArrowGlyph(aType);
  if (arrow.Points.empty()) return {};
  QImage strip(arrow.CellWidth * 3, arrow.CellHeight, QImage::Format_RGB32);
  strip.fill(kMarker);
  QPainter p(&strip);
  // GlyphImage clears exact matches of the marker colour, so the edges must not be blended with
  // it.
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawPolygon(p, arrow, 0, 0, Qt::black);
  // The highlight goes down first, one pixel to the right and below, so that the shadow drawn next
  // covers it where they overlap.
  DrawPolygon(p, arrow, arrow.CellWidth + 1, 1, GlyphQColor(clBtnHighlight));
  DrawPolygon(p, arrow, arrow.CellWidth, 0, GlyphQColor(clBtnShadow));
  DrawPolygon(p, arrow, arrow.CellWidth * 2, 0, Qt::black);
  return strip;
}

QImage LwEllipsisGlyphStrip(const QFont& aFont, bool aThemed) {
  QFont font = aFont;
  font.setBold(true);
  font.setPointSize(8);
  // Plain pixels: blended edges would keep a red fringe once the marker is cleared.
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics fm(font);
  const QString dots = QString(QChar(0x2026));
  const int w = std::max(1, fm.horizontalAdvance(dots));
  QImage strip(3 * w, std::max(1, fm.height()), QImage::Format_RGB32);
  strip.fill(kMarker);
  QPainter p(&strip);
  p.setFont(font);
  auto text = [&](int x, int y, const QColor& c) {
    p.setPen(c);
    // drawText takes the baseline, so the ascent turns y into the top of the text.
    p.drawText(x, y + fm.ascent(), dots);
  };
  text(0, 0, Qt::black);
  if (!aThemed) text(w + 1, 1, Qt::white);
  text(w, 0, GlyphQColor(clBtnShadow));
  text(2 * w, 0, Qt::black);
  return strip;
}

TLwGlyphSpeedButton::TLwGlyphSpeedButton(QWidget* aParent) : QWidget(aParent) {
  resize(25, 25);
  setMouseTracking(true);
  SetTransparent(true);
  UpdateDefaultGlyph();
}

void TLwGlyphSpeedButton::SetButtonType(TLwSpeedButtonType aValue) {
  if (aValue == theButtonType) return;
  theButtonType = aValue;
  // Replaces the glyph, including one set by the owner; kinds without a built-in strip end up with
  // none.
  UpdateDefaultGlyph();
  update();
}

void TLwGlyphSpeedButton::SetFlat(bool aValue) {
  if (aValue == theFlat) return;
  theFlat = aValue;
  update();
}

void TLwGlyphSpeedButton::SetTransparent(bool aValue) {
  theTransparent = aValue;
  // An opaque widget is not erased before painting, so without transparency the drawing must cover
  // the whole rectangle, OnCustomDraw included.
  setAttribute(Qt::WA_OpaquePaintEvent, !aValue);
  update();
}

void TLwGlyphSpeedButton::SetColor(TColor aValue) {
  theColor = aValue;
  update();
}

void TLwGlyphSpeedButton::SetGlyph(const QImage& aGlyph) {
  theGlyph = aGlyph.convertToFormat(QImage::Format_ARGB32);
  // The image count is derived again from the strip's size, so a count of the caller's own has to
  // be set after the glyph.
  GlyphChanged(true);
}

void TLwGlyphSpeedButton::SetNumGlyphs(int aValue) {
  theNumGlyphs = std::clamp(aValue, 1, 4);
  GlyphChanged(false);
}

void TLwGlyphSpeedButton::GlyphChanged(bool aCalcNumGlyphs) {
  if (theGlyph.isNull() || theGlyph.width() == 0 || theGlyph.height() == 0) {
    theGlyphWidth = theGlyphHeight = 0;
  } else {
    if (aCalcNumGlyphs) theNumGlyphs = LwNumGlyphs(theGlyph.width(), theGlyph.height());
    // Whole division: a strip of 27 pixels with 3 images gives 9 each, and columns left over
    // belong to no image. A strip narrower than its count gives 0, for which no picture is built.
    theGlyphWidth = theGlyph.width() / theNumGlyphs;
    theGlyphHeight = theGlyph.height();
  }
  theActiveGlyph = theInActiveGlyph = theDisabledGlyph = QImage();
  update();
}

// Image aIndex of the strip, its transparent colour cleared.
QImage TLwGlyphSpeedButton::GlyphImage(int aIndex) const {
  QImage out(theGlyphWidth, theGlyphHeight, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  // The bottom-left pixel of the whole strip names the transparent colour. Alpha is forced to
  // opaque here and in the comparison, so the colours alone are compared.
  const QRgb key = theGlyph.pixel(0, theGlyph.height() - 1) | 0xFF000000u;
  // For images 9 wide, index 1 reads columns 9 to 17.
  const int x0 = aIndex * theGlyphWidth;
  for (int y = 0; y < theGlyphHeight; ++y)
    for (int x = 0; x < theGlyphWidth && x0 + x < theGlyph.width(); ++x) {
      const QRgb px = theGlyph.pixel(x0 + x, y);
      if ((px | 0xFF000000u) != key && qAlpha(px) != 0) out.setPixel(x, y, px);
    }
  return out;
}

QImage TLwGlyphSpeedButton::ActiveGlyph() {
  if (theActiveGlyph.isNull() && theGlyphWidth > 0) theActiveGlyph = GlyphImage(0);
  return theActiveGlyph;
}

QImage TLwGlyphSpeedButton::InactiveGlyph() {
  if (theInActiveGlyph.isNull() && theGlyphWidth > 0) {
    if (theNumGlyphs >= 3) {
      theInActiveGlyph = GlyphImage(2);
    } else {
      // The first image in the colours of a palette from black through the button face to white.
      const auto palette = LwInactivePalette(clBtnFace);
      QImage img = GlyphImage(0);
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QRgb px = img.pixel(x, y);
          // A cleared pixel stays as it is; the qRgb below would make it opaque.
          if (qAlpha(px) == 0) continue;
          int best = 0;
          long bestDist = -1;
          for (int i = 0; i < 256; ++i) {
            const long dr = qRed(px) - GetRValue(palette[i]), dg = qGreen(px) - GetGValue(palette[i]),
                       db = qBlue(px) - GetBValue(palette[i]);
            // Squared distance over the three channels: a pixel (10, 20, 30) and an entry (12, 20,
            // 27) give 4 + 0 + 9 = 13. On a tie the lower index stays.
            const long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) bestDist = d, best = i;
          }
          img.setPixel(x, y, qRgb(GetRValue(palette[best]), GetGValue(palette[best]), GetBValue(palette[best])));
        }
      theInActiveGlyph = img;
    }
  }
  return theInActiveGlyph;
}

QImage TLwGlyphSpeedButton::DisabledGlyph() {
  if (theDisabledGlyph.isNull() && theGlyphWidth > 0) {
    if (theNumGlyphs >= 2) {
      theDisabledGlyph = GlyphImage(1);
    } else {
      // Embossed: the image's dark ink in highlight one pixel down and right, then in shadow.
      const QImage src = GlyphImage(0);
      QImage img(theGlyphWidth, theGlyphHeight, QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      auto ink = [&](int x, int y) {
        const QRgb px = src.pixel(x, y);
        // Ink is whatever is neither fully transparent nor white.
        return qAlpha(px) != 0 && (px | 0xFF000000u) != 0xFFFFFFFFu;
      };
      const QRgb light = GlyphQColor(clBtnHighlight).rgb(), shadow = GlyphQColor(clBtnShadow).rgb();
      // Highlight first, shadow second, so the shadow wins where both fall: ink at (3, 4) and (4,
      // 5) leaves (4, 5) in shadow. Ink in the last row or column casts no highlight, as it would
      // lie outside the image.
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
          if (ink(x, y) && x + 1 < img.width() && y + 1 < img.height()) img.setPixel(x + 1, y + 1, light);
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
          if (ink(x, y)) img.setPixel(x, y, shadow);
      theDisabledGlyph = img;
    }
  }
  return theDisabledGlyph;
}

int TLwGlyphSpeedButton::ThemeState() const {
  return LwSpeedThemeState(LwSpeedStateIndex(MouseDown(), MouseIn(), isEnabled()));
}

void TLwGlyphSpeedButton::UpdateDefaultGlyph() {
  QImage strip;
  switch (theButtonType) {
    case TLwSpeedButtonType::btSpinUp:
    case TLwSpeedButtonType::btSpinDown:
    case TLwSpeedButtonType::btSpinLeft:
    case TLwSpeedButtonType::btSpinRight:
    case TLwSpeedButtonType::btDropDown:
      if (!ThemesInUse()) strip = LwArrowGlyphStrip(theButtonType);
      break;
    case TLwSpeedButtonType::btEllipsis: strip = LwEllipsisGlyphStrip(font(), ThemesInUse()); break;
    default: break;
  }
  SetGlyph(strip);
  // Has to follow SetGlyph, which derives a count of its own from the strip's size.
  SetNumGlyphs(3);
}

void TLwGlyphSpeedButton::paintEvent(QPaintEvent*) {
  LwSafeCall("TLwGlyphSpeedButton::paintEvent", [&] {
    QPainter p(this);
    const bool down = MouseDown(), in = MouseIn(), enabled = isEnabled();
    // OnCustomDraw replaces the whole drawing, background included, and serves btCustom alone.
    if (theButtonType == TLwSpeedButtonType::btCustom && OnCustomDraw)
      OnCustomDraw(this, p, down, in, enabled);
    else if (ThemesInUse())
      DrawThemed(p, down, in, enabled);
    else
      DrawClassic(p, down, in, enabled);
  });
}

void TLwGlyphSpeedButton::DrawClassic(QPainter& p, bool aMouseDown, bool aMouseIn, bool aEnabled) {
  const TLwSpeedClassicLayout layout = LwSpeedClassicLayout(theFlat, aMouseDown, aMouseIn, theColor);
  // r shrinks past the border that is drawn, 1 pixel for a flat edge and 2 for the standard one,
  // so the fill leaves the border intact: a standard button of 25 by 25 fills 21 by 21.
  QRect r = rect();
  if (theFlat) {
    if (layout.Edge != TLwSpeedEdge::None) {
      qDrawShadePanel(&p, r, palette(), layout.Edge == TLwSpeedEdge::Sunken, 1);
      r.adjust(1, 1, -1, -1);
    }
  } else {
    qDrawWinButton(&p, r, palette(), layout.Pushed);
    r.adjust(2, 2, -2, -2);
  }
  p.fillRect(r, GlyphQColor(layout.Fill));
  // The inset affects the rectangle given to OnDrawForeground; the button's own glyph is centred
  // on the whole widget.
  r.adjust(layout.Inset, layout.Inset, -layout.Inset, -layout.Inset);
  DrawForeground(p, r, aMouseDown, aMouseIn, aEnabled);
}

void TLwGlyphSpeedButton::DrawThemed(QPainter& p, bool aMouseDown, bool aMouseIn, bool aEnabled) {
  const int index = LwSpeedStateIndex(aMouseDown, aMouseIn, aEnabled);
  QStyleOption option;
  option.initFrom(this);
  // A positive amount pushes the panel's outer edge outside the widget, where it is clipped.
  const int grow = LwSpeedThemeBackgroundGrow(theButtonType);
  option.rect = rect().adjusted(-grow, -grow, grow, grow);
  // initFrom has filled in the widget's state; it is dropped so that the button's own down and
  // inside flags decide.
  option.state = QStyle::State_None;
  if (aEnabled) option.state |= QStyle::State_Enabled;
  // Index 3 is drawn as pressed and index 1 as hovered; the others differ by the enabled flag
  // alone.
  if (index == 3) option.state |= QStyle::State_Sunken | QStyle::State_On;
  else option.state |= QStyle::State_Raised;
  if (index == 1) option.state |= QStyle::State_MouseOver;
  if (!theTransparent) p.fillRect(rect(), GlyphQColor(theColor));
  style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &p, this);
  QStyle::PrimitiveElement arrow = QStyle::PE_CustomBase;
  switch (theButtonType) {
    case TLwSpeedButtonType::btSpinUp: arrow = QStyle::PE_IndicatorArrowUp; break;
    case TLwSpeedButtonType::btSpinDown: arrow = QStyle::PE_IndicatorArrowDown; break;
    case TLwSpeedButtonType::btSpinLeft: arrow = QStyle::PE_IndicatorArrowLeft; break;
    case TLwSpeedButtonType::btSpinRight: arrow = QStyle::PE_IndicatorArrowRight; break;
    case TLwSpeedButtonType::btDropDown: arrow = QStyle::PE_IndicatorArrowDown; break;
    default: break;
  }
  if (arrow != QStyle::PE_CustomBase) {
    option.rect = rect();
    style()->drawPrimitive(arrow, &option, &p, this);
  }
  DrawForeground(p, rect().adjusted(3, 3, -3, -3), aMouseDown, aMouseIn, aEnabled);
}

void TLwGlyphSpeedButton::DrawForeground(QPainter& p, const QRect& aRect, bool aMouseDown, bool aMouseIn,
                                         bool aEnabled) {
  if (OnDrawForeground) {
    OnDrawForeground(this, p, aRect, aMouseDown, aMouseIn, aEnabled);
    return;
  }
  QImage glyph;
  switch (LwSpeedGlyphChoice(aMouseDown, aMouseIn, aEnabled)) {
    case TLwSpeedGlyph::Disabled: glyph = DisabledGlyph(); break;
    case TLwSpeedGlyph::Active: glyph = ActiveGlyph(); break;
    case TLwSpeedGlyph::Inactive: glyph = InactiveGlyph(); break;
  }
  // Without a strip there is nothing to draw, as for the arrow kinds under a theme.
  if (glyph.isNull() || glyph.width() <= 0 || glyph.height() <= 0) return;
  // Centred on the button, as the classic control does.
  p.drawImage((width() - glyph.width()) / 2, (height() - glyph.height()) / 2, glyph);
}

void TLwGlyphSpeedButton::mousePressEvent(QMouseEvent* aEvent) {
  LwSafeCall("TLwGlyphSpeedButton::mousePressEvent", [&] {
    // Press tells whether a repaint is needed; other mouse buttons never reach theInput.
    if (aEvent->button() == Qt::LeftButton && theInput.Press()) update();
  });
}

// Qt sends this in place of the second press of a quick pair; treating it as a press lets both
// clicks count.
void TLwGlyphSpeedButton::mouseDoubleClickEvent(QMouseEvent* aEvent) { mousePressEvent(aEvent); }

void TLwGlyphSpeedButton::mouseMoveEvent(QMouseEvent* aEvent) {
  LwSafeCall("TLwGlyphSpeedButton::mouseMoveEvent", [&] {
    // While a button is held Qt keeps sending moves from outside the widget, hence the test
    // against the rectangle.
    if (theInput.Move(rect().contains(aEvent->position().toPoint()))) update();
  });
}

void TLwGlyphSpeedButton::mouseReleaseEvent(QMouseEvent* aEvent) {
  LwSafeCall("TLwGlyphSpeedButton::mouseReleaseEvent", [&] {
    if (aEvent->button() != Qt::LeftButton) return;
    const auto r = theInput.Release(rect().contains(aEvent->position().toPoint()));
    if (r.Repaint) update();
    // Raised last, once the input state is settled and the repaint requested.
    if (r.Click && OnClick) OnClick(this);
  });
}

void TLwGlyphSpeedButton::enterEvent(QEnterEvent*) {
  theInput.Enter();
  update();
}

void TLwGlyphSpeedButton::leaveEvent(QEvent*) {
  theInput.Leave();
  update();
}

void TLwGlyphSpeedButton::changeEvent(QEvent* aEvent) {
  LwSafeCall("TLwGlyphSpeedButton::changeEvent", [&] {
    switch (aEvent->type()) {
      case QEvent::EnabledChange:
      case QEvent::FontChange: update(); break;
      case QEvent::PaletteChange:
        // New colours: the arrow and ellipsis strips are drawn anew; a glyph the
        // owner gave a toolbar or custom button is kept.
        if (!LwArrowGlyph(theButtonType).Points.empty() || theButtonType == TLwSpeedButtonType::btEllipsis)
          UpdateDefaultGlyph();
        update();
        break;
      default: break;
    }
  });
  QWidget::changeEvent(aEvent);
}

}  // namespace lw
