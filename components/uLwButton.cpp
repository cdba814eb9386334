#include "uLwButton.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>
#include <qdrawutil.h>

#include "uLwCaptionLayout.h"
#include "uLwSafeCall.h"
#include "uLwUxTheme.h"

namespace lw {

TLwButton::TLwButton(const QString& aCaption, QWidget* aParent, TLwButtonGroup* aGroup)
    : TLwPictureButton(aParent, aGroup), theCaption(aCaption) {
  resize(75, 25);
  OnNeedPicture = [this](TLwPictureButton*, QPixmap& picture, const TLwButtonFlags& flags) { Render(picture, flags); };
}

void TLwButton::Clicked() {
  if (auto* dialog = qobject_cast<QDialog*>(window())) {
    dialog->setResult(theModalResult);
    if (theModalResult != 0) dialog->done(theModalResult);
  }
}

void TLwButton::SetCaption(const QString& aCaption) {
  if (aCaption == theCaption) return;
  theCaption = aCaption;
  LookChanged();
}

void TLwButton::SetGlyph(const QImage& aGlyph) {
  theGlyph = aGlyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  theNumGlyphs = LwNumGlyphs(theGlyph.width(), theGlyph.height());
  LookChanged();
}

void TLwButton::SetNumGlyphs(int aCount) {
  theNumGlyphs = aCount < 1 ? 1 : (aCount > 4 ? 4 : aCount);
  LookChanged();
}

QSize TLwButton::GlyphSize() const {
  if (theGlyph.isNull()) return QSize(0, 0);
  return QSize(std::max(1, theGlyph.width() / theNumGlyphs), theGlyph.height());
}

void TLwButton::SetButtonType(TLwButtonType aType) {
  theButtonType = aType;
  LookChanged();
}

void TLwButton::SetLayout(TLwButtonLayout aLayout) {
  theLayout = aLayout;
  LookChanged();
}

void TLwButton::SetFlat(bool aValue) {
  theFlat = aValue;
  LookChanged();
}

void TLwButton::SetSpacing(int aValue) {
  theSpacing = aValue;
  LookChanged();
}

void TLwButton::SetWordWrap(bool aValue) {
  theWordWrap = aValue;
  LookChanged();
}

void TLwButton::SetMargin(int aValue) {
  theMargin = aValue;
  LookChanged();
}

void TLwButton::resizeEvent(QResizeEvent* aEvent) {
  LookChanged();
  TLwPictureButton::resizeEvent(aEvent);
}

void TLwButton::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::FontChange || aEvent->type() == QEvent::PaletteChange) LookChanged();
  TLwPictureButton::changeEvent(aEvent);
}

QImage TLwButton::GlyphFor(const TLwButtonFlags& aFlags) const {
  QSize size = GlyphSize();
  if (size.isEmpty()) return QImage();
  auto image = [&](int index) { return theGlyph.copy(index * size.width(), 0, size.width(), size.height()); };
  auto derive = [&](uint32_t (*pixel)(uint32_t)) {
    QImage out = image(0);
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) line[x] = pixel(line[x]);
    }
    return out;
  };
  if (!aFlags.Enable) return theNumGlyphs >= 2 ? image(1) : derive(LwDisabledPixel);
  if (aFlags.Hover || aFlags.Focus) return image(0);
  return theNumGlyphs >= 3 ? image(2) : derive(LwInactivePixel);
}

void TLwButton::Render(QPixmap& aPicture, const TLwButtonFlags& aFlags) {
  QPixmap picture(size());
  picture.fill(palette().color(QPalette::Button));
  QPainter p(&picture);
  QRect content = rect();
  if (ThemesInUse()) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect();
    option.state = QStyle::State_None;
    if (aFlags.Enable) option.state |= QStyle::State_Enabled;
    if (aFlags.Down) option.state |= QStyle::State_Sunken;
    else option.state |= QStyle::State_Raised;
    if (aFlags.Hover) option.state |= QStyle::State_MouseOver;
    if (aFlags.Focus) option.state |= QStyle::State_HasFocus;
    if (aFlags.Active) option.features |= QStyleOptionButton::DefaultButton;
    if (theButtonType == TLwButtonType::btToolButton) {
      style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &p, this);
      content = rect().adjusted(3, 3, -3, -3);
    } else {
      style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
      content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    }
  } else {
    QBrush fill = palette().brush(QPalette::Button);
    if (!theFlat || aFlags.Hover || aFlags.Down) qDrawWinButton(&p, rect(), palette(), aFlags.Down, &fill);
    content = rect().adjusted(2, 2, -2, -2);
    if (aFlags.Down) content.translate(1, 1);
  }
  content.adjust(theMargin, theMargin, -theMargin, -theMargin);

  // Glyph and text as one block, centred; the spacing only between the two.
  QImage glyph = GlyphFor(aFlags);
  QFontMetrics fm(font());
  QString text = theCaption;
  bool vertical = theLayout == TLwButtonLayout::blGlyphTop || theLayout == TLwButtonLayout::blGlyphBottom;
  int gap = (!glyph.isNull() && !text.isEmpty()) ? theSpacing : 0;
  int room = vertical ? content.width() : content.width() - glyph.width() - gap;
  text = fm.elidedText(text, Qt::ElideRight, std::max(0, room), Qt::TextShowMnemonic);
  QSize ts = text.isEmpty() ? QSize(0, 0) : fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine, text);
  QSize block = vertical ? QSize(std::max(ts.width(), glyph.width()), ts.height() + gap + glyph.height())
                         : QSize(ts.width() + gap + glyph.width(), std::max(ts.height(), glyph.height()));
  QPoint origin(content.left() + (content.width() - block.width()) / 2, content.top() + (content.height() - block.height()) / 2);
  QRect glyphRect, textRect;
  switch (theLayout) {
    case TLwButtonLayout::blGlyphTop:
      glyphRect = QRect(origin.x() + (block.width() - glyph.width()) / 2, origin.y(), glyph.width(), glyph.height());
      textRect = QRect(origin.x(), origin.y() + glyph.height() + gap, block.width(), ts.height());
      break;
    case TLwButtonLayout::blGlyphBottom:
      textRect = QRect(origin.x(), origin.y(), block.width(), ts.height());
      glyphRect = QRect(origin.x() + (block.width() - glyph.width()) / 2, origin.y() + ts.height() + gap, glyph.width(), glyph.height());
      break;
    case TLwButtonLayout::blGlyphLeft:
      glyphRect = QRect(origin.x(), origin.y() + (block.height() - glyph.height()) / 2, glyph.width(), glyph.height());
      textRect = QRect(origin.x() + glyph.width() + gap, origin.y(), ts.width(), block.height());
      break;
    case TLwButtonLayout::blGlyphRight:
      textRect = QRect(origin.x(), origin.y(), ts.width(), block.height());
      glyphRect = QRect(origin.x() + ts.width() + gap, origin.y() + (block.height() - glyph.height()) / 2, glyph.width(), glyph.height());
      break;
  }
  int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
  if (theWordWrap) {
    // Several lines: the caption layout places glyph and text block.
    TLwCaptionLayoutInput in;
    in.Caption = theCaption.toStdU32String();
    in.GlyphWidth = glyph.width(), in.GlyphHeight = glyph.height();
    in.Spacing = theSpacing;
    in.WordWrap = true;
    in.Side = TLwGlyphSide(int(theLayout));
    const auto out = LwCalcCaptionLayout(
        in, {content.left(), content.top(), content.right() + 1, content.bottom() + 1},
        [&](const std::u32string& s) { return fm.horizontalAdvance(QString::fromStdU32String(s)); }, fm.height());
    QStringList lines;
    for (const auto& l : out.Lines) lines << QString::fromStdU32String(l);
    text = lines.join(QChar('\n'));
    glyphRect = QRect(out.GlyphRect.Left, out.GlyphRect.Top, out.GlyphRect.Width(), out.GlyphRect.Height());
    textRect = QRect(out.TextRect.Left, out.TextRect.Top, out.TextRect.Width(), out.TextRect.Height());
    flags = Qt::AlignCenter | Qt::TextShowMnemonic;
  }
  if (!glyph.isNull()) p.drawImage(glyphRect, glyph);
  if (aFlags.Enable) {
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(textRect, flags, text);
  } else {
    p.setPen(palette().color(QPalette::Light));
    p.drawText(textRect.translated(1, 1), flags, text);
    p.setPen(palette().color(QPalette::Dark));
    p.drawText(textRect, flags, text);
  }
  p.end();
  aPicture = picture;
}

}  // namespace lw
