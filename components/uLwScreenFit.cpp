#include "uLwScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "uLwSafeCall.h"

namespace lw {

TLwScreenFit::TLwScreenFit(QWidget* aWindow, bool aFitOnShow)
    : QObject(aWindow), theWindow(aWindow), theFitOnShow(aFitOnShow) {
  aWindow->installEventFilter(this);
}

QMargins TLwScreenFit::FrameMargins(const QWidget* aWindow) {
  // Asked of the window itself: the widget learns of its frame only with its next move.
  const QWindow* w = aWindow ? aWindow->windowHandle() : nullptr;
  return w && w->handle() ? w->frameMargins() : QMargins();
}

namespace {

// A title bar and borders of a usual window manager, whose frames are drawn in the
// screen's pixels whatever the scale.
QMargins UsualFrame(const QScreen& aScreen) {
  const double dpr = aScreen.devicePixelRatio() > 0 ? aScreen.devicePixelRatio() : 1.0;
  const int side = int(std::ceil(6 / dpr)), title = int(std::ceil(36 / dpr));
  return QMargins(side, title, side, side);
}

}  // namespace

QRect TLwScreenFit::Room(const QWidget* aWindow, bool aAtLeastUsual) {
  QScreen* s = aWindow->screen();
  if (!s) return {};
  QMargins frame = FrameMargins(aWindow);
  const QMargins usual = UsualFrame(*s);
  // Not framed yet: room for a usual frame.
  if (frame.isNull()) frame = usual;
  if (aAtLeastUsual)
    frame = QMargins(std::max(frame.left(), usual.left()), std::max(frame.top(), usual.top()),
                     std::max(frame.right(), usual.right()), std::max(frame.bottom(), usual.bottom()));
  return s->availableGeometry().marginsRemoved(frame);
}

void TLwScreenFit::Fit() {
  if (!theFittedToFrame) theFramePending = true;
  FitNow();
}

void TLwScreenFit::FitNow(bool aPutBack) {
  if (theWindow->isMaximized() || theWindow->isFullScreen()) return;
  // The fit after the frame keeps room for a usual frame at least, as the fit before it
  // did while the frame was not known: a window ends where it does whether or not the
  // toolkit knew its frame when it was shown.
  const QRect room = Room(theWindow, aPutBack);
  if (!room.isValid()) return;
  // Once framed, a window the window manager placed elsewhere than it was asked to is
  // put back where its owner wants it, at the size it has now (which its owner may have
  // changed since).
  QRect base = theWanted.isValid() ? theWanted : theWindow->geometry();
  if (aPutBack && theOwnerWanted.isValid()) base.moveTopLeft(theOwnerWanted.topLeft());
  if (aPutBack && theWanted.isValid()) base.setSize(theWindow->geometry().size());
  const QSize want = base.size().boundedTo(room.size()).expandedTo(theWindow->minimumSize());
  const int left = std::max(room.left(), std::min(base.left(), room.left() + room.width() - want.width()));
  const int top = std::max(room.top(), std::min(base.top(), room.top() + room.height() - want.height()));
  const QRect target(left, top, want.width(), want.height());
  if (target != base || !theWanted.isValid() || aPutBack) {
    theWanted = target;
    if (target != theWindow->geometry()) theWindow->setGeometry(target);
  }
}

bool TLwScreenFit::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched != theWindow) return QObject::eventFilter(aWatched, aEvent);
  const QEvent::Type type = aEvent->type();
  if (type == QEvent::Show && theFitOnShow) {
    LwSafeCall("TLwScreenFit.Fit", [this] { Fit(); });
  } else if (theFramePending && theWindow->isVisible() &&
             (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate ||
              type == QEvent::Paint || type == QEvent::UpdateRequest) &&
             !FrameMargins(theWindow).isNull()) {
    // A window the window manager leaves where it was asked to gets no move: its
    // activation or its first paint tell that it has been framed.
    theFramePending = false;
    QTimer::singleShot(0, this, [this] {
      LwSafeCall("TLwScreenFit.Fit", [this] { FitNow(true); });
      theFittedToFrame = true;
      theSettle.start();
      theSettleFits = kSettleFits;
    });
  } else if (theFittedToFrame && !theSettleFitPending && theSettleFits > 0 && theWindow->isVisible() &&
             (type == QEvent::Move || type == QEvent::Resize) && theSettle.isValid() &&
             theSettle.elapsed() < kSettleMs) {
    // Looked at once the events of the moment are handled: the window manager's last word.
    theSettleFitPending = true;
    QTimer::singleShot(0, this, [this] {
      theSettleFitPending = false;
      if (!theWindow->isVisible() || theWindow->isMaximized() || theWindow->isFullScreen()) return;
      if (theWindow->geometry().topLeft() == theWanted.topLeft()) return;
      --theSettleFits;
      LwSafeCall("TLwScreenFit.Fit", [this] { FitNow(true); });
    });
  }
  return QObject::eventFilter(aWatched, aEvent);
}

}  // namespace lw
