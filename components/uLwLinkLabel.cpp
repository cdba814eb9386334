/*
 * Shows a caption as an underlined link and, on a click by mouse or key, opens a target or calls
 * OnClick. paintEvent stores the placed text rectangle in theTextRect. A press by mouse or space
 * sets one of two flags that exclude each other; the release clears it and may call Click, which
 * turns the link into a URL by its type and passes it to Opener. Setters that change the extent of
 * the text go through AdjustSize, which acts while automatic sizing is on.
 */
#include "uLwLinkLabel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "uLwSafeCall.h"
#include "uVmExceptions.h"

namespace lw {

QUrl LwLinkTarget(const QString& aLink, TLwLinkType aType) {
  switch (aType) {
    case TLwLinkType::ltHTML:
      // A link that already names its scheme is taken as it is; otherwise the scheme is put in
      // front. The e-mail and file kinds follow the same pattern.
      if (!aLink.contains(QStringLiteral("http:")) && !aLink.contains(QStringLiteral("https:")))
        return QUrl(QStringLiteral("http://") + aLink);
      return QUrl(aLink);
    case TLwLinkType::ltEMAIL:
      if (!aLink.contains(QStringLiteral("mailto:"))) return QUrl(QStringLiteral("mailto:") + aLink);
      return QUrl(aLink);
    case TLwLinkType::ltFILE:
      if (!aLink.contains(QStringLiteral("file:"))) return QUrl::fromLocalFile(aLink);
      return QUrl(aLink);
    case TLwLinkType::ltOTHER:
      return QUrl::fromUserInput(aLink);
    case TLwLinkType::ltStandard:
      // The standard kind has no target: Click raises OnClick for it and does not come here.
      return QUrl();
  }
  throw vm::EArgumentException("Unknown link type!");
}

TLwLinkLabel::TLwLinkLabel(const QString& aCaption, QWidget* aParent) : QWidget(aParent), theCaption(aCaption) {
  resize(100, 20);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  // By default neither a click nor Tab gives the label the focus; keys work once the owner sets
  // another policy.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  Opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void TLwLinkLabel::SetCaption(const QString& aCaption) {
  theCaption = aCaption;
  AdjustSize();
  update();
}

void TLwLinkLabel::SetMargin(int aMargin) {
  if (aMargin == theMargin) return;
  theMargin = aMargin;
  AdjustSize();
  update();
}

void TLwLinkLabel::SetAutoSize(bool aValue) {
  theAutoSize = aValue;
  AdjustSize();
}

void TLwLinkLabel::SetAlignment(TLwAlignment aValue) {
  if (aValue == theAlignment) return;
  theAlignment = aValue;
  update();
}

void TLwLinkLabel::SetLayout(TLwTextLayout aValue) {
  if (aValue == theLayout) return;
  theLayout = aValue;
  update();
}

QRect TLwLinkLabel::PlacedTextRect() const {
  QFontMetrics fm(font());
  const int tw = fm.horizontalAdvance(theCaption), th = fm.height();
  int x = theMargin, y = theMargin;
  if (theAlignment == TLwAlignment::taRightJustify) x = width() - tw - theMargin;
  else if (theAlignment == TLwAlignment::taCenter) x = (width() - tw) / 2;
  if (theLayout == TLwTextLayout::tlBottom) y = height() - th - theMargin;
  else if (theLayout == TLwTextLayout::tlCenter) y = (height() - th) / 2;
  // The text keeps theMargin from the edge and the rectangle adds it back: in a width of 100, a
  // right-aligned text of 40 with margin 2 starts at 58, and the rectangle covers 56 to 99.
  return QRect(x - theMargin, y - theMargin, tw + 2 * theMargin, th + 2 * theMargin);
}

void TLwLinkLabel::SetPressedColor(const QColor& aColor) {
  if (aColor == thePressedColor) return;
  thePressedColor = aColor;
  update();
}

QRect TLwLinkLabel::CalcTextRect() const {
  QFontMetrics fm(font());
  return QRect(0, 0, fm.horizontalAdvance(theCaption) + 2 * theMargin, fm.height() + 2 * theMargin);
}

QSize TLwLinkLabel::sizeHint() const { return theAutoSize ? CalcTextRect().size() : size(); }

void TLwLinkLabel::AdjustSize() {
  if (!theAutoSize) return;
  QRect r = CalcTextRect();
  // The edge the text is placed against stays where it is.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool right = theAlignment == (rtl ? TLwAlignment::taLeftJustify : TLwAlignment::taRightJustify);
  // Keeps the right edge: at x = 50, a width shrinking from 100 to 60 moves the label to 90, and
  // the edge stays at 150. In a right-to-left layout left alignment counts as right.
  const int left = right ? x() + width() - r.width() : x();
  setGeometry(left, y(), r.width(), r.height());
  updateGeometry();
}

void TLwLinkLabel::Click() {
  if (theLinkType == TLwLinkType::ltStandard) {
    if (OnClick) OnClick();
    return;
  }
  QUrl url = LwLinkTarget(theLink, theLinkType);
  // A failing open is not reported, as before; the desktop shows its own message.
  if (Opener) Opener(url);
}

void TLwLinkLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  theTextRect = PlacedTextRect();
  p.setPen(Pressed() ? thePressedColor : QColor(Qt::blue));
  p.setFont(font());
  p.drawText(theTextRect.adjusted(theMargin, theMargin, -theMargin, -theMargin), Qt::TextSingleLine, theCaption);
  if (hasFocus()) {
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    p.setPen(pen);
    p.drawRect(theTextRect.adjusted(0, 0, -1, -1));
  }
}

void TLwLinkLabel::mousePressEvent(QMouseEvent* aEvent) {
  // Painting sets this rectangle, so a press before the first paint has to work it out.
  if (theTextRect.isNull()) theTextRect = PlacedTextRect();
  if (!OnLink(aEvent->position().toPoint()) || theMouseBtnDown || theSpaceDown) return;
  theMouseBtnDown = true;
  theMouseIn = true;
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  update();
}

void TLwLinkLabel::mouseMoveEvent(QMouseEvent* aEvent) {
  if (theMouseBtnDown && !theSpaceDown) {
    bool in = OnLink(aEvent->position().toPoint());
    if (in != theMouseIn) {
      theMouseIn = in;
      update();
    }
  }
  setCursor(OnLink(aEvent->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TLwLinkLabel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (!theMouseBtnDown || theSpaceDown) return;
  // Cleared before Click, so the mouse press is over while the handler runs. A release off the
  // link cancels the click.
  theMouseBtnDown = false;
  update();
  if (OnLink(aEvent->position().toPoint())) LwSafeCall("TLwLinkLabel.Click", [&] { Click(); });
}

void TLwLinkLabel::keyPressEvent(QKeyEvent* aEvent) {
  if (theMouseBtnDown) return;
  if (aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter) {
    theSpaceDown = false;
    update();
    LwSafeCall("TLwLinkLabel.Click", [&] { Click(); });
  } else if (aEvent->key() == Qt::Key_Space) {
    // Space arms the label and the click comes with its release, while Enter clicks at once.
    theSpaceDown = true;
    update();
  } else {
    theSpaceDown = false;
    update();
    QWidget::keyPressEvent(aEvent);
  }
}

void TLwLinkLabel::keyReleaseEvent(QKeyEvent* aEvent) {
  // A held key repeats its releases as well; without this test a held space would click over and
  // over.
  if (aEvent->isAutoRepeat() || !theSpaceDown) return;
  theMouseBtnDown = false;
  theSpaceDown = false;
  update();
  // Releasing another key while space is held has cleared the flag above, which cancels the click.
  if (aEvent->key() == Qt::Key_Space) LwSafeCall("TLwLinkLabel.Click", [&] { Click(); });
}

void TLwLinkLabel::focusInEvent(QFocusEvent*) { update(); }

void TLwLinkLabel::focusOutEvent(QFocusEvent*) {
  // Drops a pending press, so a release that comes after the focus has gone does not click.
  theMouseBtnDown = false;
  theSpaceDown = false;
  update();
}

}  // namespace lw
