/*
 * Paints a one-line heading with an etched rule on both sides and moves the focus to a linked
 * control by hot key. TextRect places the text and LineY takes the height of the rule from it, so
 * painting follows one calculation. Caption, accelerator setting and focus control together decide
 * whether a shortcut exists; each of their setters therefore runs UpdateHotKey.
 */
#include "uLwLineLabel.h"

#include <QPainter>

namespace lw {

TLwLineLabel::TLwLineLabel(const QString& aCaption, QWidget* aParent) : QWidget(aParent), theCaption(aCaption) {}

void TLwLineLabel::SetCaption(const QString& aCaption) {
  theCaption = aCaption;
  UpdateHotKey();
  update();
}

void TLwLineLabel::SetFocusControl(QWidget* aControl) {
  theFocusControl = aControl;
  UpdateHotKey();
}

void TLwLineLabel::UpdateHotKey() {
  // mnemonic reads the letter after the ampersand: "&Name" gives Alt+N. A caption without one
  // gives an empty sequence, and the shortcut is removed.
  const QKeySequence key = theShowAccelChar && theFocusControl ? QKeySequence::mnemonic(theCaption) : QKeySequence();
  if (key.isEmpty()) {
    delete theHotKey;
    theHotKey = nullptr;
    return;
  }
  if (!theHotKey) {
    theHotKey = new QShortcut(this);
    theHotKey->setContext(Qt::WindowShortcut);
    QObject::connect(theHotKey, &QShortcut::activated, this, [this] { HotKeyPressed(); });
  }
  theHotKey->setKey(key);
}

void TLwLineLabel::HotKeyPressed() {
  // The control may have been destroyed, disabled or hidden since the shortcut was made, so it is
  // tested at each press; the QPointer is null after destruction.
  QWidget* target = theFocusControl.data();
  if (!target || !isEnabled() || !target->isEnabled() || !target->isVisible() || target->focusPolicy() == Qt::NoFocus)
    return;
  target->setFocus(Qt::ShortcutFocusReason);
}

void TLwLineLabel::SetAlignment(Qt::Alignment aAlignment) {
  theAlignment = aAlignment;
  update();
}

void TLwLineLabel::SetShowAccelChar(bool aValue) {
  theShowAccelChar = aValue;
  UpdateHotKey();
  update();
}

void TLwLineLabel::SetTransparent(bool aValue) {
  theTransparent = aValue;
  update();
}

QString TLwLineLabel::MeasuredText() const {
  // An empty caption (or a lone "&") still measures as one blank, so the lines keep
  // their gap.
  if (theCaption.isEmpty() || (theShowAccelChar && theCaption == QStringLiteral("&"))) return theCaption + u' ';
  return theCaption;
}

QRect TLwLineLabel::TextRect() const {
  int flags = Qt::TextSingleLine | Qt::TextExpandTabs | (theShowAccelChar ? Qt::TextShowMnemonic : 0);
  QRect r = fontMetrics().boundingRect(QRect(0, 0, 0, 0), flags, MeasuredText());
  int tw = r.width(), th = fontMetrics().height();
  // The tests below override the left and top defaults. In a width of 200 a text 60 wide starts at
  // 10, 129 or 69 for left, right and centre.
  int x = 10;
  if (theAlignment & Qt::AlignRight) x = width() - tw - 11;
  if (theAlignment & Qt::AlignHCenter) x = (width() - tw - 1) / 2;
  int y = 0;
  if (theAlignment & Qt::AlignVCenter) y = (height() - th - 1) / 2;
  if (theAlignment & Qt::AlignBottom) y = height() - th - 1;
  return QRect(x, y, tw, th);
}

QSize TLwLineLabel::sizeHint() const {
  QRect r = fontMetrics().boundingRect(MeasuredText());
  return QSize(r.width() + 40, fontMetrics().height() + 2);
}

int TLwLineLabel::LineY() const {
  QRect r = TextRect();
  // The dark row and the light one below it straddle the middle: a text 16 high at top 0 gives 7,
  // so the rule takes rows 7 and 8.
  return r.top() + (r.height() + 1) / 2 - 1;
}

void TLwLineLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!theTransparent) p.fillRect(rect(), palette().color(QPalette::Window));
  QRect r = TextRect();
  int flags = Qt::TextSingleLine | Qt::TextExpandTabs | (theShowAccelChar ? Qt::TextShowMnemonic : 0);
  const QString text = MeasuredText();
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  if (isEnabled()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, flags, text);
  } else {
    // The light copy goes first, so the dark text lies over it and looks engraved.
    p.setPen(light);
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(shadow);
    p.drawText(r, flags, text);
  }
  // Each line stops one pixel short of the text; the end point itself is not drawn.
  auto etched = [&](int x1, int x2, int y) {
    // A caption nearly as wide as the label, or wider, leaves no room for a line.
    if (x2 <= x1) return;
    p.setPen(shadow);
    p.drawLine(x1, y, x2 - 1, y);
    p.setPen(light);
    p.drawLine(x1, y + 1, x2 - 1, y + 1);
  };
  int y = LineY();
  etched(0, r.left() - 1, y);
  etched(r.left() + r.width() + 1, width(), y);
}

}  // namespace lw
