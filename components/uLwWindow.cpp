#include "uLwWindow.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QTimer>
#include <QWindow>

#include "uLwSafeCall.h"

namespace lw {

bool ForceForegroundWindow(QWidget* aWindow) {
  if (!aWindow) return false;
  QWidget* w = aWindow->window();
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  // The window manager is asked even when the application counts the window as active:
  // that count changes only when the application next handles its events, so another
  // window may have had the focus for a while. Asking for a window that has it already
  // changes nothing.
  w->raise();
  if (QWindow* handle = w->windowHandle())
    handle->requestActivate();
  else
    w->activateWindow();
  // The activation arrives through the event loop.
  QCoreApplication::processEvents();
  return w->isActiveWindow();
}

namespace {

// The tracking of one widget: a child object that watches the widget's events. It
// stays with the widget once made and does nothing while nothing is asked of it.
class TLwMouseTracker : public QObject {
 public:
  explicit TLwMouseTracker(QWidget* aWidget) : QObject(aWidget), theWidget(aWidget) {
    setObjectName(QStringLiteral("lwMouseTracker"));
    theHoverTimer.setSingleShot(true);
    QObject::connect(&theHoverTimer, &QTimer::timeout, this, [this] { Hovered(); });
    aWidget->installEventFilter(this);
  }

  static TLwMouseTracker* Of(QWidget* aWidget, bool aCreate) {
    auto* t = aWidget->findChild<TLwMouseTracker*>(QStringLiteral("lwMouseTracker"), Qt::FindDirectChildrenOnly);
    return t || !aCreate ? t : new TLwMouseTracker(aWidget);
  }

  void Request(const TLwTrackMouseEvent& aRequest) {
    const uint32_t parts = aRequest.Flags & (TME_HOVER | TME_LEAVE);
    if (aRequest.Flags & TME_CANCEL) {
      if (parts & TME_HOVER) StopHover();
      if (parts & TME_LEAVE) theOnLeave = nullptr;
      return;
    }
    const bool over = theWidget->underMouse() || theWidget->rect().contains(theWidget->mapFromGlobal(QCursor::pos()));
    if (parts & TME_HOVER) {
      theOnHover = aRequest.OnMouseHover ? aRequest.OnMouseHover : [](QWidget*, QPoint) {};
      theHoverTime = aRequest.HoverTime > 0 ? aRequest.HoverTime : HOVER_DEFAULT;
      theLastPos = theWidget->mapFromGlobal(QCursor::pos());
      theWidget->setMouseTracking(true);
      if (over) theHoverTimer.start(theHoverTime);
    }
    if (parts & TME_LEAVE) {
      theOnLeave = aRequest.OnMouseLeave ? aRequest.OnMouseLeave : [](QWidget*) {};
      if (!over) QTimer::singleShot(0, this, [this] { Left(); });
    }
  }

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aWatched != theWidget) return false;
    switch (aEvent->type()) {
      case QEvent::MouseMove:
      case QEvent::Enter:
        if (theOnHover) {
          if (aEvent->type() == QEvent::MouseMove)
            theLastPos = static_cast<QMouseEvent*>(aEvent)->position().toPoint();
          theHoverTimer.start(theHoverTime);
        }
        break;
      case QEvent::Leave:
        StopHover();
        Left();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Hovered() {
    if (!theOnHover) return;
    auto handler = std::move(theOnHover);
    theOnHover = nullptr;
    LwSafeCall("TrackMouseEvent.OnMouseHover", [&] { handler(theWidget, theLastPos); });
  }
  void Left() {
    if (!theOnLeave) return;
    auto handler = std::move(theOnLeave);
    theOnLeave = nullptr;
    LwSafeCall("TrackMouseEvent.OnMouseLeave", [&] { handler(theWidget); });
  }
  void StopHover() {
    theOnHover = nullptr;
    theHoverTimer.stop();
  }

  QWidget* theWidget;
  QTimer theHoverTimer;
  int theHoverTime = HOVER_DEFAULT;
  QPoint theLastPos;
  std::function<void(QWidget*, QPoint)> theOnHover;
  std::function<void(QWidget*)> theOnLeave;
};

}  // namespace

bool TrackMouseEvent(const TLwTrackMouseEvent& aEventTrack) {
  if (!aEventTrack.Track || !(aEventTrack.Flags & (TME_HOVER | TME_LEAVE))) return false;
  TLwMouseTracker* tracker = TLwMouseTracker::Of(aEventTrack.Track, !(aEventTrack.Flags & TME_CANCEL));
  if (tracker) tracker->Request(aEventTrack);
  return true;
}

bool SetLayeredWindowAttributes(QWidget* aWindow, QColor aKey, uint8_t aAlpha, uint32_t aFlags) {
  if (!aWindow || !aWindow->isWindow()) return false;
  aWindow->setWindowOpacity(aFlags & LWA_ALPHA ? aAlpha / 255.0 : 1.0);
  if (aFlags & LWA_COLORKEY) {
    const QImage picture = aWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // In the bitmap the region is built of, the set bits are the pixels of the key colour
    // in a "mask out" mask: take the other kind, whose set bits are the pixels kept.
    QImage mask = picture.createMaskFromColor(aKey.rgb(), Qt::MaskInColor);
    if (mask.size() != aWindow->size()) mask = mask.scaled(aWindow->size());
    aWindow->setMask(QRegion(QBitmap::fromImage(mask)));
  } else {
    aWindow->clearMask();
  }
  return true;
}

}  // namespace lw
