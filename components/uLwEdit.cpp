/*
 * Implements a one-line edit with two modes, switched by SetEditing: the toolkit's own editing and
 * painting, or a painted display of the text that swallows typing. Three flags, editing, read-only
 * and direct input, are folded by ApplyReadOnly into the one read-only state of QLineEdit, so each
 * setter that changes one of them calls it. Text changes reach Change through the textChanged
 * signal, except those made by AcceptValue, which calls Change itself. Tab is caught in event,
 * before keyPressEvent is reached.
 */
#include "uLwEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>

#include "uLwSafeCall.h"

namespace lw {

namespace {

// The application's style, except that the text caret follows the edit's font.
class TLwEditStyle : public QProxyStyle {
 public:
  // The base style is built anew from its name. Passing the application's style object instead
  // would hand its ownership to this proxy, which dies with the edit.
  explicit TLwEditStyle(TLwEdit* aEdit) : QProxyStyle(QApplication::style()->name()), theEdit(aEdit) {
    // setStyle takes no ownership, so the edit is made the parent and deletes the style.
    setParent(aEdit);
  }
  int pixelMetric(PixelMetric aMetric, const QStyleOption* aOption, const QWidget* aWidget) const override {
    // The line edit asks without naming itself; this style serves only the one edit.
    if (aMetric == PM_TextCursorWidth) return theEdit->CaretWidth();
    return QProxyStyle::pixelMetric(aMetric, aOption, aWidget);
  }

 private:
  TLwEdit* theEdit;
};

}  // namespace

TLwEdit::TLwEdit(QWidget* aParent) : QLineEdit(aParent) {
  resize(width(), 21);
  setStyle(new TLwEditStyle(this));
  connect(this, &QLineEdit::textChanged, this, [this] {
    // AcceptValue sets theInAccept around its setText, because it calls Change on its own later.
    if (!theInAccept) LwSafeCall("TLwEdit.Change", [&] { Change(); });
  });
}

void TLwEdit::Change() {
  if (OnChange) OnChange(this);
}

void TLwEdit::SetAlignment(TLwAlignment aValue) {
  theAlignment = aValue;
  const Qt::Alignment h = aValue == TLwAlignment::taRightJustify ? Qt::AlignRight
                          : aValue == TLwAlignment::taCenter     ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
  setAlignment(h | Qt::AlignVCenter);
}

void TLwEdit::SelectAll() {
  if (theDirectInput && theEditing) selectAll();
}

int TLwEdit::CaretWidth() const { return font().weight() >= QFont::Bold ? 2 : 1; }

void TLwEdit::SetEditing(bool aValue) {
  if (aValue == theEditing) return;
  theEditing = aValue;
  ApplyReadOnly();
  setCursor(theEditing ? Qt::IBeamCursor : Qt::ArrowCursor);
  update();
}

void TLwEdit::SetReadOnly(bool aValue) {
  theReadOnly = aValue;
  ApplyReadOnly();
}

void TLwEdit::SetDirectInput(bool aValue) {
  theDirectInput = aValue;
  ApplyReadOnly();
}

void TLwEdit::AcceptValue(const QVariant& aValue) {
  const QString value = aValue.isNull() ? QString() : aValue.toString();
  if (value == text()) return;
  // One change event, raised once the edit is marked modified.
  theInAccept = true;
  setText(value);
  theInAccept = false;
  // setText resets the modified flag, so this has to come after it.
  setModified(true);
  Change();
  // setText does not emit textEdited, which Qt keeps for edits by the user; a chosen value counts
  // as one.
  emit textEdited(value);
}

QRect TLwEdit::EditRect() const {
  int h = fontMetrics().boundingRect(QStringLiteral("A")).height();
  // The second point is the last pixel inside, hence the extra -1. With a height of 21 and h = 9
  // the rows run from 6 to 14, and two columns stay free at each side.
  return QRect(QPoint(2, (height() - h) / 2), QPoint(width() - 2 - 1, (h + height()) / 2 - 1));
}

void TLwEdit::paintEvent(QPaintEvent* aEvent) {
  if (theEditing) {
    QLineEdit::paintEvent(aEvent);
    return;
  }
  // Display mode: the frame from the style, the text painted by us.
  QPainter p(this);
  QStyleOptionFrame frame;
  initStyleOption(&frame);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
  QRect r = EditRect().adjusted(-1, -1, 1, 1);
  bool selected = hasFocus();
  p.fillRect(r, palette().color(selected ? QPalette::Highlight : QPalette::Base));
  if (OnDrawText) {
    LwSafeCall("TLwEdit.OnDrawText", [&] { OnDrawText(this, p, r, selected); });
    return;
  }
  // Display mode has to mask a password itself: one bullet for each character of the text.
  QString shown = echoMode() == QLineEdit::Password ? QString(text().size(), QChar(0x2022)) : text();
  p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
  p.setClipRect(r);
  p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
  if (selected) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = r;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

bool TLwEdit::event(QEvent* aEvent) {
  // Tab never reaches the base handling: OnTab, or the next (previous) tab stop.
  if (aEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      Qt::KeyboardModifiers m = key->modifiers();
      if (OnTab) {
        LwSafeCall("TLwEdit.OnTab", [&] { OnTab(this, m); });
      } else {
        bool back = key->key() == Qt::Key_Backtab && (m & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        QWidget::focusNextPrevChild(!back);
      }
      // The key counts as handled even when OnTab leaves the focus where it is.
      return true;
    }
  }
  return QLineEdit::event(aEvent);
}

bool TLwEdit::focusNextPrevChild(bool aNext) { return QWidget::focusNextPrevChild(aNext); }

void TLwEdit::keyPressEvent(QKeyEvent* aEvent) {
  if (!theEditing && (aEvent->key() == Qt::Key_Delete || aEvent->key() == Qt::Key_Backspace)) return;
  // Printable text is dropped in display mode; arrows, and control characters below the blank such
  // as that of Ctrl+C, still go on to the line edit.
  if (!theEditing && !aEvent->text().isEmpty() && aEvent->text()[0] >= QChar(' ')) return;
  QLineEdit::keyPressEvent(aEvent);
  // Runs after the base handling, so F2 leaves no text selected.
  if (aEvent->key() == Qt::Key_F2) deselect();
}

void TLwEdit::contextMenuEvent(QContextMenuEvent* aEvent) {
  if (theBlockPopupMenu) return;
  QLineEdit::contextMenuEvent(aEvent);
}

}  // namespace lw
