/*
 * Paints a button from a table of 64 pixmaps, the slot being picked by the index of the model's
 * current state flags. Mouse, key, focus and enable events are handed to the model; when it
 * answers that a press is complete, Click runs Clicked and then OnClick. Model updates come back
 * through OnUpdate, which fits the button to its picture if AutoSize is set and schedules a
 * repaint. Painting first lets NeedPicture have an empty slot filled, then draws it. Owner
 * callbacks run inside LwSafeCall, so an exception in one is reported and goes no further.
 */
#include "uLwPictureButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "uLwSafeCall.h"

namespace lw {

TLwPictureButton::TLwPictureButton(QWidget* aParent, TLwButtonGroup* aGroup) : QWidget(aParent), theModel(aGroup) {
  resize(105, 105);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  theModel.OnUpdate = [this] { UpdatePicture(); };
  theFocusWatch = QObject::connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActive(); });
}

// Cut before the base destructor runs: QWidget may give up the focus while it is destroyed, and
// the lambda would then use a model that is already gone.
TLwPictureButton::~TLwPictureButton() { QObject::disconnect(theFocusWatch); }

void TLwPictureButton::SetPictures(const TLwButtonFlags& aFlags, const QPixmap& aPicture) {
  thePictures[size_t(aFlags.Index())] = aPicture;
  // Only a change of the picture shown now sizes the button.
  if (aFlags.Index() == theModel.Flags().Index() && !thePictureLocked) AdjustToPicture();
  update();
}

void TLwPictureButton::SetCancel(bool aValue) {
  theCancel = aValue;
  // The shortcut is made once, at the first true, and only switched on or off afterwards. Its
  // window context lets Esc arrive while another control of the window has the focus.
  if (aValue && !theCancelKey) {
    theCancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    theCancelKey->setContext(Qt::WindowShortcut);
    QObject::connect(theCancelKey, &QShortcut::activated, this, [this] {
      if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus) Click();
    });
  }
  if (theCancelKey) theCancelKey->setEnabled(aValue);
}

void TLwPictureButton::SetAutoSize(bool aValue) {
  theAutoSize = aValue;
  AdjustToPicture();
}

void TLwPictureButton::AdjustToPicture() {
  if (!theAutoSize) return;
  const QPixmap& p = Picture();
  // A picture of 200 x 100 pixels with ratio 2 gives 100 x 50 here; an empty slot gives no size
  // and leaves the button as it is.
  const QSize own = p.deviceIndependentSize().toSize();
  if (own.width() > 0 && own.height() > 0 && own != size()) resize(own);
}

void TLwPictureButton::UpdatePicture() {
  AdjustToPicture();
  update();
}

void TLwPictureButton::ClearAllPictures() {
  for (auto& p : thePictures) p = QPixmap();
  update();
}

void TLwPictureButton::SetDefault(bool aValue) {
  theDefault = aValue;
  UpdateActive();
}

void TLwPictureButton::UpdateActive() {
  // Active: it takes Enter - it has the focus, or it is the default button and the
  // focus is on a control that is no button.
  QWidget* focus = QApplication::focusWidget();
  // No focus widget at all counts as no button, so the default button is active then. The
  // dynamic_cast is needed because this class derives from QWidget, not from QAbstractButton.
  bool focusIsButton = focus && (dynamic_cast<TLwPictureButton*>(focus) || qobject_cast<QAbstractButton*>(focus));
  bool active = focus == this || (theDefault && !focusIsButton);
  theModel.SetActive(active);
  update();
}

QRect TLwPictureButton::PictureRect() const {
  const QPixmap& p = thePictures[size_t(theModel.Flags().Index())];
  // A picture drawn for a pixel ratio above 1 covers its size in points, not in pixels.
  const QSize own = p.deviceIndependentSize().toSize();
  TLwRect r = LwPictureRect(own.width(), own.height(), width(), height(), theStretch, theProportional, theCenter);
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

void TLwPictureButton::NeedPicture() {
  TLwButtonFlags f = theModel.Flags();
  QPixmap& slot = thePictures[size_t(f.Index())];
  // A picture drawn for another pixel ratio (the window moved to another screen) is
  // drawn again.
  if (!slot.isNull() && OnNeedPicture && slot.devicePixelRatio() != devicePixelRatioF()) slot = QPixmap();
  if (!slot.isNull() || !OnNeedPicture || thePictureLocked) return;
  // While the handler runs, the lock keeps a nested paint from asking again and SetPictures from
  // resizing the button. LwSafeCall lets no exception out, so the unlock below is reached even
  // when the handler throws.
  thePictureLocked = true;
  LwSafeCall("TLwPictureButton.OnNeedPicture", [&] { OnNeedPicture(this, slot, f); });
  thePictureLocked = false;
}

void TLwPictureButton::paintEvent(QPaintEvent*) {
  NeedPicture();
  QPainter p(this);
  const QPixmap& picture = Picture();
  if (!picture.isNull()) p.drawPixmap(PictureRect(), picture);
}

void TLwPictureButton::Click() {
  if (!theModel.CanClick()) return;
  LwSafeCall("TLwPictureButton.Clicked", [&] { Clicked(); });
  if (OnClick) LwSafeCall("TLwPictureButton.OnClick", [&] { OnClick(this); });
}

void TLwPictureButton::TrackMove(QMouseEvent* aEvent) {
  const int x = int(aEvent->position().x()), y = int(aEvent->position().y());
  if (theModel.MouseMove(x, y, width(), height()) && OnMouseHover)
    LwSafeCall("TLwPictureButton.OnMouseHover", [&] { OnMouseHover(this, aEvent->modifiers(), x, y); });
}

void TLwPictureButton::mousePressEvent(QMouseEvent* aEvent) {
  // A left press with a modifier held is passed on as not left and takes no focus.
  bool left = aEvent->button() == Qt::LeftButton && aEvent->modifiers() == Qt::NoModifier;
  TrackMove(aEvent);
  theModel.MousePress(left);
  if (left && !hasFocus()) setFocus(Qt::MouseFocusReason);
}

void TLwPictureButton::mouseMoveEvent(QMouseEvent* aEvent) {
  if (!theModel.SpaceDown()) TrackMove(aEvent);
}

void TLwPictureButton::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return;
  bool inside = rect().contains(aEvent->position().toPoint());
  if (theModel.MouseRelease(inside)) Click();
}

void TLwPictureButton::leaveEvent(QEvent*) {
  if (theModel.MouseLeave() && OnMouseLeave) LwSafeCall("TLwPictureButton.OnMouseLeave", [&] { OnMouseLeave(this); });
}

void TLwPictureButton::keyPressEvent(QKeyEvent* aEvent) {
  // A held space bar repeats; the model gets only the first press, just as keyReleaseEvent drops
  // the repeated releases.
  if (aEvent->isAutoRepeat() && aEvent->key() == Qt::Key_Space) return;
  switch (aEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (theModel.EnterKey()) Click();
      break;
    case Qt::Key_Space:
      if (theModel.SpaceKeyDown()) Click();
      break;
    default:
      theModel.OtherKeyDown();
      QWidget::keyPressEvent(aEvent);
  }
}

void TLwPictureButton::keyReleaseEvent(QKeyEvent* aEvent) {
  if (aEvent->isAutoRepeat()) return;
  if (theModel.KeyUp(aEvent->key() == Qt::Key_Space)) Click();
}

void TLwPictureButton::focusInEvent(QFocusEvent*) {
  theModel.SetFocus(true);
  UpdateActive();
}

void TLwPictureButton::focusOutEvent(QFocusEvent*) {
  theModel.SetFocus(false);
  UpdateActive();
}

void TLwPictureButton::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::EnabledChange) {
    theModel.SetEnabled(isEnabled());
    // Called directly, with its result dropped, so disabling the button does not raise
    // OnMouseLeave.
    theModel.MouseLeave();
    update();
  }
  QWidget::changeEvent(aEvent);
}

}  // namespace lw
