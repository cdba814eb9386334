#include "uLwqControls.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "uLwSafeCall.h"
#include "uLwWidgetWalk.h"
#include "uLwUxTheme.h"

namespace lw {

bool IsLwqControl(QObject* aObject) { return dynamic_cast<ILwqControl*>(aObject) != nullptr; }

bool LwqKeyOfEvent(const QKeyEvent* aEvent, uint8_t& aKey, uint16_t& aShift) {
  int k = aEvent->key();
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) {
    aKey = uint8_t(k);
  } else if (k >= Qt::Key_F1 && k <= Qt::Key_F24) {
    aKey = uint8_t(vk::F1 + (k - Qt::Key_F1));
  } else {
    switch (k) {
      case Qt::Key_Backspace: aKey = vk::Back; break;
      case Qt::Key_Tab: case Qt::Key_Backtab: aKey = vk::Tab; break;
      case Qt::Key_Return: case Qt::Key_Enter: aKey = vk::Return; break;
      case Qt::Key_Escape: aKey = vk::Escape; break;
      case Qt::Key_Space: aKey = vk::Space; break;
      case Qt::Key_PageUp: aKey = vk::Prior; break;
      case Qt::Key_PageDown: aKey = vk::Next; break;
      case Qt::Key_End: aKey = vk::End; break;
      case Qt::Key_Home: aKey = vk::Home; break;
      case Qt::Key_Left: aKey = vk::Left; break;
      case Qt::Key_Up: aKey = vk::Up; break;
      case Qt::Key_Right: aKey = vk::Right; break;
      case Qt::Key_Down: aKey = vk::Down; break;
      case Qt::Key_Insert: aKey = vk::Insert; break;
      case Qt::Key_Delete: aKey = vk::Delete; break;
      default: return false;
    }
  }
  Qt::KeyboardModifiers m = aEvent->modifiers();
  aShift = uint16_t((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0));
  if (k == Qt::Key_Backtab) aShift |= 1;
  return true;
}

void TLwqControlData::RightsChanged() {
  if (OnRightsChanged) OnRightsChanged();
}

TLwqWindow::TLwqWindow(QWidget* aParent) : QWidget(aParent) { resize(185, 41); }

TLwqWindow::~TLwqWindow() {
  if (theHookedForm) qApp->removeEventFilter(this);
  // The controls ask their window for its language component as they go: let them go
  // while this is still a whole window, not the plain widget its base destructor sees.
  while (!children().isEmpty()) delete children().constLast();
  if (fLwqMain) fLwqMain->Unregister(this);
}

void TLwqWindow::SetLwqMain(TLwqMain* aMain) {
  if (aMain == fLwqMain) return;
  if (fLwqMain) fLwqMain->Unregister(this);
  fLwqMain = aMain;
  // Controls that use the window's main component move with it, so its language
  // updates reach them however the window and its controls were put together.
  for (ILwqControl* c : FormControls()) c->WindowMainChanged();
  if (fLwqMain) {
    fLwqMain->Register(this);
    // Runs the profile's change callback, so every control takes the rights.
    fLwqMain->UserProfile().Assign(fLwqMain->UserProfile());
  }
}

void TLwqWindow::Loaded() {
  // Key presses go to the focused control; the window sees them first, through the
  // application, for the controls of its own form only.
  QWidget* form = window();
  if (form != this && form != theHookedForm) {
    if (!theHookedForm) qApp->installEventFilter(this);
    theHookedForm = form;
  }
  if (!fLwqMain) {
    QString owner = form ? form->objectName() : QString();
    throw ELwqError("Property LwqMain in \"" + objectName().toStdString() + "\" component of the \"" +
                    owner.toStdString() + "\" window is not assigned!");
  }
  UpdateLanguage();
  RebuildKeyText();
}

std::vector<ILwqControl*> TLwqWindow::FormControls() const {
  std::vector<ILwqControl*> out;
  QWidget* form = window();
  // The form's own controls: a dialog opened over the form is a form of its own.
  for (QWidget* w : LwLiveDescendants(form))
    if (auto* c = dynamic_cast<ILwqControl*>(w); c && w->window() == form) out.push_back(c);
  return out;
}

void TLwqWindow::SetState(TLwqState aState) {
  if (aState == fState) return;
  if (fStateChanging) throw ELwqError("State is already changing!");
  fStateChanging = true;
  fState = aState;
  try {
    for (ILwqControl* c : FormControls()) c->StateChanged();
  } catch (...) {
    fStateChanging = false;
    throw;
  }
  fStateChanging = false;
  RebuildKeyText();
  if (OnStateChange) OnStateChange(this);
}

void TLwqWindow::UpdateLanguage() {
  if (OnUpdateLanguage) OnUpdateLanguage(this);
}

void TLwqWindow::ProfileChanged() {}

void TLwqWindow::ControlChanged() {
  if (OnControlChange) OnControlChange(this);
  RebuildKeyText();
}

QColor TLwqWindow::Color() const { return theColor.isValid() ? theColor : palette().color(QPalette::Button); }

void TLwqWindow::SetColor(const QColor& aColor) {
  if (aColor == theColor) return;
  theColor = aColor;
  update();
}

void TLwqWindow::resizeEvent(QResizeEvent* aEvent) {
  QWidget::resizeEvent(aEvent);
  Resized();
}

void TLwqWindow::moveEvent(QMoveEvent* aEvent) {
  QWidget::moveEvent(aEvent);
  Resized();
}

void TLwqWindow::Resized() {
  update();
  LwSafeCall("TLwqWindow.OnResize", [this] {
    if (OnResize) OnResize(this);
  });
}

void TLwqWindow::RebuildKeyText() {
  if (fStateChanging) return;
  std::string text;
  for (ILwqControl* c : FormControls()) c->AppendHotKeyText(text);
  theKeyText = text;
  if (OnKeyTextChange) OnKeyTextChange(this, text);
}

bool TLwqWindow::IsHandledKeyPassedOn(const QKeyEvent* aEvent, const QWidget* aTarget) const {
  // A key press the focused control does not take goes on to its parents: the same
  // event, at an ancestor of where it was handled.
  if (!theHandledKey.Event || aEvent != theHandledKey.Event || aEvent->timestamp() != theHandledKey.Timestamp ||
      aEvent->key() != theHandledKey.Key)
    return false;
  const QWidget* handledAt = theHandledKey.Target.data();
  return handledAt && handledAt != aTarget && aTarget->isAncestorOf(handledAt);
}

bool TLwqWindow::eventFilter(QObject* aWatched, QEvent* aEvent) {
  auto* target = qobject_cast<QWidget*>(aWatched);
  QWidget* focus = QApplication::focusWidget();
  if (theHookedForm && aEvent->type() == QEvent::KeyPress && target && target->window() == theHookedForm &&
      (target == focus || (!focus && target == theHookedForm))) {
    auto* keyEvent = static_cast<QKeyEvent*>(aEvent);
    uint8_t key = 0;
    uint16_t shift = 0;
    // One press, one hot key: a handler that opened a modal dialog has moved the focus,
    // so the press passed on to the parents may look like a press at the form itself.
    if (!IsHandledKeyPassedOn(keyEvent, target) && LwqKeyOfEvent(keyEvent, key, shift)) {
      theHandledKey = {keyEvent, keyEvent->timestamp(), keyEvent->key(), target};
      LwSafeCall("TLwqWindow.KeyDownHook", [&] {
        std::vector<ILwqControl*> takers;
        for (ILwqControl* c : FormControls())
          if (c->TakesKeys()) takers.push_back(c);
        for (ILwqControl* c : takers) c->HotKeyPressed(key, shift);
      });
      // Forgotten once the press has been delivered (a later press may reuse the event's
      // address and time stamp).
      QMetaObject::invokeMethod(
          this, [this, keyEvent] {
            if (theHandledKey.Event == keyEvent) theHandledKey = {};
          },
          Qt::QueuedConnection);
    }
  }
  // The form's own handling follows.
  return QWidget::eventFilter(aWatched, aEvent);
}

void TLwqWindow::paintEvent(QPaintEvent*) {
  // Themed, the parent's background shows through (nothing is filled); classic, the
  // whole window is the panel's colour.
  if (ThemesInUse()) return;
  QPainter p(this);
  p.fillRect(rect(), Color());
}

}  // namespace lw
