#include "uLwButtonEdit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>

#include "uLwSafeCall.h"
#include "uLwUxTheme.h"
#include "uLwqControls.h"

namespace lw {

TLwButtonEdit::TLwButtonEdit(QWidget* aParent) : TLwEdit(aParent), theButton(new TLwGlyphSpeedButton(this)) {
  theButton->setFocusPolicy(Qt::NoFocus);
  theButton->setCursor(Qt::ArrowCursor);
  theButton->OnClick = [this](TLwGlyphSpeedButton*) { EditButtonClick(); };
  resize(121, 21);
  RecreateGlyph();
  UpdateBtnBounds();
}

void TLwButtonEdit::SetGlyphKind(TLwGlyphKind aKind) {
  if (aKind != theGlyphKind) {
    theGlyphKind = aKind;
    RecreateGlyph();
  }
  if (aKind == TLwGlyphKind::gkDefault && theButton->GlyphSize().width() > 0) {
    SetButtonWidth(std::max(theButton->GlyphSize().width() + 6, theButtonWidth));
  } else if (aKind == TLwGlyphKind::gkDropDown) {
    SetButtonWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  }
}

void TLwButtonEdit::SetGlyph(const QImage& aGlyph) {
  theGlyphKind = TLwGlyphKind::gkCustom;
  theButton->SetButtonType(TLwSpeedButtonType::btCustom);
  theButton->SetGlyph(aGlyph);
}

void TLwButtonEdit::RecreateGlyph() {
  switch (theGlyphKind) {
    case TLwGlyphKind::gkDefault: theButton->SetButtonType(TLwSpeedButtonType::btCustomDropDown); break;
    case TLwGlyphKind::gkDropDown: theButton->SetButtonType(TLwSpeedButtonType::btDropDown); break;
    case TLwGlyphKind::gkEllipsis: theButton->SetButtonType(TLwSpeedButtonType::btEllipsis); break;
    case TLwGlyphKind::gkCustom: break;
  }
}

void TLwButtonEdit::SetButtonWidth(int aWidth) {
  if (aWidth == theButtonWidth || aWidth >= width() || aWidth < 0) return;
  theButtonWidth = aWidth;
  UpdateBtnBounds();
}

QRect TLwButtonEdit::ButtonRect() const {
  TLwRect r = LwEditButtonBounds(width(), height(), theButtonWidth, hasFrame() ? TLwEditBorder::SingleFlat : TLwEditBorder::None,
                                 ThemesInUse());
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

void TLwButtonEdit::UpdateBtnBounds() {
  QRect r = ButtonRect();
  theButton->setGeometry(r);
  theButton->setVisible(r.width() > 1);
  // The text keeps clear of the button.
  setTextMargins(0, 0, r.width() + 2, 0);
}

void TLwButtonEdit::EditButtonClick() {
  if (ReadOnly() && !AlwaysEnable()) return;
  if (OnButtonClick) OnButtonClick(this);
}

void TLwButtonEdit::resizeEvent(QResizeEvent* aEvent) {
  TLwEdit::resizeEvent(aEvent);
  UpdateBtnBounds();
}

void TLwButtonEdit::keyPressEvent(QKeyEvent* aEvent) {
  uint8_t key = 0;
  uint16_t shift = 0;
  if (LwqKeyOfEvent(aEvent, key, shift) && theButtonWidth > 0) {
    TShortCut pressed = TShortCut(key | (shift & 1 ? scShift : 0) | (shift & 2 ? scAlt : 0) | (shift & 4 ? scCtrl : 0));
    if (pressed == theClickKey) {
      LwSafeCall("TLwButtonEdit.ClickKey", [&] { EditButtonClick(); });
      return;
    }
  }
  TLwEdit::keyPressEvent(aEvent);
}

void TLwButtonEdit::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::EnabledChange) theButton->setEnabled(isEnabled());
  TLwEdit::changeEvent(aEvent);
}

}  // namespace lw
