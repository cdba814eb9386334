#include "uLwButtonEdit.h"

#include <QEvent>
#include <QKeyEvent>

#include "uLwSafeCall.h"
#include "uLwUxTheme.h"
#include "uLwqControls.h"

namespace lw {

TLwButtonEdit::TLwButtonEdit(QWidget* aParent) : TLwEdit(aParent), theButton(new QToolButton(this)) {
  theButton->setText(QStringLiteral("\u2026"));
  theButton->setFocusPolicy(Qt::NoFocus);
  theButton->setCursor(Qt::ArrowCursor);
  QObject::connect(theButton, &QToolButton::clicked, this,
                   [this] { LwSafeCall("TLwButtonEdit.ButtonClick", [&] { EditButtonClick(); }); });
  resize(121, 21);
  UpdateBtnBounds();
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
