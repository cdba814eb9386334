/*
 * Runs an edit with an embedded button and an optional popup window. A button click or the click
 * key goes through EditButtonClick and ButtonClick, while a press on the text can go straight to
 * PopupDropDown, which hands the text to the popup, shows it and starts an application-wide event
 * filter. The closing paths meet in PopupCloseUp, which reads the value, hides the popup and
 * passes an accepted value to AcceptValue. The flag behind PopupVisible steers most of this,
 * including where text changes go, so the order in which it is set and cleared matters.
 */
#include "uLwComboEdit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "uLwSafeCall.h"
#include "uLwUxTheme.h"
#include "uLwqControls.h"

namespace lw {

// ---------------------------------------------------------------- popup and button

TLwEditPopup::TLwEditPopup(QWidget* aOwner)
    : QWidget(aOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

void TLwEditPopup::CloseUp(bool aAccept) {
  if (OnCloseUp) OnCloseUp(this, aAccept);
}

TLwEditButton::TLwEditButton(QWidget* aParent) : TLwGlyphSpeedButton(aParent) {}

void TLwEditButton::mousePressEvent(QMouseEvent* aEvent) {
  // Runs before the base handling, so the edit records whether its popup was open at the moment of
  // the press; EditButtonClicked relies on that record later.
  if (aEvent->button() == Qt::LeftButton && OnMouseDown)
    LwSafeCall("TLwEditButton.OnMouseDown", [&] { OnMouseDown(this); });
  TLwGlyphSpeedButton::mousePressEvent(aEvent);
}

// ---------------------------------------------------------------- the edit

namespace {

// The work area of the monitor nearest to a point (the point's own monitor when it
// lies on one).
QRect WorkAreaNear(const QPoint& aPoint) {
  QScreen* best = QGuiApplication::screenAt(aPoint);
  if (!best) {
    long long bestDistance = std::numeric_limits<long long>::max();
    for (QScreen* s : QGuiApplication::screens()) {
      const QRect g = s->geometry();
      // A coordinate within the screen's span gives 0, otherwise the gap to the nearer edge: for a
      // screen covering x 0 to 1919, a point at x 2000 gives 81. Squared distances are enough for
      // comparing and need no root.
      const long long dx = std::max({0, g.left() - aPoint.x(), aPoint.x() - g.right()});
      const long long dy = std::max({0, g.top() - aPoint.y(), aPoint.y() - g.bottom()});
      if (dx * dx + dy * dy < bestDistance) {
        bestDistance = dx * dx + dy * dy;
        best = s;
      }
    }
  }
  // Without any screen the result is an invalid rectangle, and PopupDropDown then places the popup
  // directly below the edit.
  return best ? best->availableGeometry() : QRect();
}

}  // namespace

// The virtual UpdateBtnBounds called here is this class's own, since a descendant's override is
// not reachable during construction. The kind is still gkCustom, so RecreateGlyph leaves the glyph
// alone.
TLwComboEdit::TLwComboEdit(QWidget* aParent) : TLwEdit(aParent), theButton(new TLwEditButton(this)) {
  theButton->setFocusPolicy(Qt::NoFocus);
  theButton->setCursor(Qt::ArrowCursor);
  theButton->SetColor(clBtnFace);
  theButton->OnMouseDown = [this](TLwEditButton*) { EditButtonMouseDown(); };
  theButton->OnClick = [this](TLwGlyphSpeedButton*) { EditButtonClicked(); };
  resize(121, 21);
  RecreateGlyph();
  UpdateBtnBounds();
}

// Takes the filter off the application while this class's members still exist, so eventFilter is
// not entered during the base classes' teardown.
TLwComboEdit::~TLwComboEdit() { WatchOutsidePresses(false); }

// The old popup is closed without taking its value and loses its callback before the new one is
// attached; it is not deleted here. Passing null just detaches.
void TLwComboEdit::SetPopup(TLwEditPopup* aPopup) {
  if (thePopup == aPopup) return;
  if (PopupVisible()) PopupCloseUp(thePopup, false);
  if (thePopup) thePopup->OnCloseUp = nullptr;
  thePopup = aPopup;
  thePopupVisible = false;
  if (!aPopup) return;
  aPopup->setLayoutDirection(layoutDirection());
  // The callback holds a guarded pointer, so a popup that calls CloseUp after the edit is gone
  // does nothing.
  QPointer<TLwComboEdit> self(this);
  aPopup->OnCloseUp = [self](TLwEditPopup* aSender, bool aAccept) {
    if (self) self->PopupCloseUp(aSender, aAccept);
  };
}

// ---------------------------------------------------------------- glyph and button

void TLwComboEdit::SetGlyphKind(TLwGlyphKind aKind) {
  if (aKind != theGlyphKind) {
    theGlyphKind = aKind;
    RecreateGlyph();
  }
  // Runs even when the kind stays the same. The default glyph can only widen the button: a glyph
  // 16 wide turns a width of 18 into 22 but leaves a width of 30 as it is.
  if (aKind == TLwGlyphKind::gkDefault && theButton->GlyphSize().width() > 0) {
    SetButtonWidth(std::max(theButton->GlyphSize().width() + 6, theButtonWidth));
  } else if (aKind == TLwGlyphKind::gkDropDown) {
    SetButtonWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  }
}

void TLwComboEdit::SetGlyph(const QImage& aGlyph) {
  // The kind is set directly rather than through SetGlyphKind; from then on RecreateGlyph keeps
  // its hands off the owner's glyph.
  theGlyphKind = TLwGlyphKind::gkCustom;
  theButton->SetButtonType(TLwSpeedButtonType::btCustom);
  theButton->SetGlyph(aGlyph);
}

void TLwComboEdit::SetNumGlyphs(int aValue) {
  switch (theGlyphKind) {
    case TLwGlyphKind::gkDefault: theButton->SetNumGlyphs(theDefNumGlyphs); break;
    case TLwGlyphKind::gkCustom: theButton->SetNumGlyphs(aValue); break;
    default: break;
  }
}

void TLwComboEdit::SetDefNumGlyphs(int aValue) {
  // Counts outside 1 to 4 are pulled to the nearer limit, so 0 becomes 1 and 7 becomes 4.
  theDefNumGlyphs = std::clamp(aValue, 1, 4);
  if (theGlyphKind == TLwGlyphKind::gkDefault) RecreateGlyph();
}

void TLwComboEdit::RecreateGlyph() {
  switch (theGlyphKind) {
    case TLwGlyphKind::gkDefault: {
      theButton->SetButtonType(TLwSpeedButtonType::btCustomDropDown);
      QImage glyph;
      LwSafeCall("TLwComboEdit.GetDefaultBitmap", [&] { glyph = GetDefaultBitmap(); });
      if (!glyph.isNull()) {
        theButton->SetGlyph(glyph);
        theButton->SetNumGlyphs(theDefNumGlyphs);
      } else {
        // No glyph of the descendant's: a drop-down arrow, so the button is never blank.
        theButton->SetGlyph(LwArrowGlyphStrip(TLwSpeedButtonType::btDropDown));
      }
      break;
    }
    case TLwGlyphKind::gkDropDown: theButton->SetButtonType(TLwSpeedButtonType::btDropDown); break;
    case TLwGlyphKind::gkEllipsis: theButton->SetButtonType(TLwSpeedButtonType::btEllipsis); break;
    case TLwGlyphKind::gkCustom: break;
  }
}

void TLwComboEdit::SetButtonWidth(int aWidth) {
  // In an edit 121 wide, 120 is taken and 121 is ignored. Zero is allowed too, and it also
  // switches off the click key in keyPressEvent.
  if (aWidth == theButtonWidth || aWidth >= width() || aWidth < 0) return;
  theButtonWidth = aWidth;
  UpdateBtnBounds();
  RecreateGlyph();
}

int TLwComboEdit::DefaultButtonWidth() const {
  switch (theGlyphKind) {
    case TLwGlyphKind::gkDefault:
      // The floor here is the fixed 18, not the current width as in SetGlyphKind: a glyph 10 wide
      // gives 18, one 16 wide gives 22.
      if (theButton->GlyphSize().width() > 0) return std::max(theButton->GlyphSize().width() + 6, 18);
      return 18;
    case TLwGlyphKind::gkDropDown: return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    default: return 18;
  }
}

void TLwComboEdit::SetFlatButton(bool aValue) { theButton->SetFlat(aValue); }

QRect TLwComboEdit::GetBtnBounds() const {
  TLwRect r = LwEditButtonBounds(width(), height(), theButtonWidth, hasFrame() ? TLwEditBorder::SingleFlat : TLwEditBorder::None,
                                 ThemesInUse());
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

QRect TLwComboEdit::EditRect() const {
  const int h = fontMetrics().height();
  // QRect's corner points are inclusive, hence the extra 1s. An edit of 121 by 21 with a button 18
  // wide and a line height of 13 gives x 2 to 100 and y 4 to 16, which is exactly 13 rows.
  return QRect(QPoint(2, (height() - h) / 2), QPoint(width() - GetBtnBounds().width() - 2 - 1, (h + height()) / 2 - 1));
}

void TLwComboEdit::UpdateBtnBounds() {
  QRect r = GetBtnBounds();
  theButton->setGeometry(r);
  theButton->setVisible(r.width() > 1);
  // The text keeps clear of the button.
  setTextMargins(0, 0, r.width() + 2, 0);
}

// ---------------------------------------------------------------- clicking

void TLwComboEdit::EditButtonClick() {
  if (ReadOnly() && !AlwaysEnable()) return;
  ButtonClick();
}

void TLwComboEdit::ButtonClick() {
  // The handler runs first and the popup is looked at afterwards, so a handler that attaches,
  // detaches, opens or closes the popup decides what happens next.
  if (OnButtonClick) OnButtonClick(this);
  if (!thePopup) return;
  if (PopupVisible())
    PopupCloseUp(thePopup, false);
  else
    PopupDropDown();
}

void TLwComboEdit::EditButtonMouseDown() {
  // The popup's state at the press decides what the click will do. The press itself leaves the
  // popup open, because eventFilter counts the button as part of the edit.
  theButton->SetNoAction(PopupVisible());
  if (!PopupVisible() && (focusPolicy() & Qt::TabFocus) && !hasFocus()) TakeFocus();
}

void TLwComboEdit::EditButtonClicked() {
  // A press while the popup was open only closes it.
  if (theButton->NoAction()) {
    // The mark holds for one click only; left set, it would swallow the next click as well.
    theButton->SetNoAction(false);
    if (PopupVisible()) PopupCloseUp(theButton, false);
    return;
  }
  EditButtonClick();
}

void TLwComboEdit::TakeFocus() {
  if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- popup

void TLwComboEdit::SetPopupValue(const QVariant& aValue) {
  if (thePopup) thePopup->SetValue(aValue);
}

QVariant TLwComboEdit::GetPopupValue() { return thePopup ? thePopup->GetValue() : QVariant(); }

bool TLwComboEdit::AcceptPopup(QVariant&) { return true; }

void TLwComboEdit::ShowPopup(const QPoint& aOrigin) {
  if (!thePopup) return;
  thePopup->move(aOrigin);
  thePopup->show();
}

void TLwComboEdit::HidePopup() {
  if (thePopup) thePopup->hide();
}

void TLwComboEdit::PopupDropDown() {
  // ReadOnly is tested again here, so AlwaysEnable lets a click raise OnButtonClick on a read-only
  // edit but does not open the popup.
  if (!thePopup || ReadOnly() || PopupVisible()) return;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const QRect area = WorkAreaNear(origin);
  QPoint at(origin.x(), origin.y() + height());
  if (area.isValid()) {
    // TLwRect is given edges one past the last pixel, while QRect's right() is the last pixel
    // itself: an area from 0 that is 1920 wide has right() 1919, so 1920 is passed.
    const TLwPoint p = LwPopupPosition(TLwPoint{origin.x(), origin.y()}, width(), height(), thePopup->width(),
                                       thePopup->height(), TLwRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                                       thePopupAlign);
    at = QPoint(p.X, p.Y);
  }
  // The popup gets its value, and the edit the focus, while the popup still counts as closed. The
  // flag and the filter come last, so an exception in an earlier step leaves neither set. Empty
  // text is passed as a null variant.
  SetPopupValue(text().isEmpty() ? QVariant() : QVariant(text()));
  TakeFocus();
  ShowPopup(at);
  thePopupVisible = true;
  WatchOutsidePresses(true);
  update();
}

void TLwComboEdit::PopupCloseUp(QObject*, bool aAccept) {
  // Hiding the popup and moving the focus can raise events that lead back here while the popup
  // still counts as open; theClosing turns such nested calls away.
  if (!PopupVisible() || theClosing) return;
  theClosing = true;
  // Whatever a descendant's step throws, the popup counts as closed afterwards.
  struct Done {
    TLwComboEdit* Edit;
    ~Done() {
      // If an override of HidePopup did not run or left the window showing, the popup is hidden
      // here, in the end directly through QWidget.
      if (Edit->thePopup && Edit->thePopup->isVisible()) {
        LwSafeCall("TLwComboEdit.HidePopup", [this] { Edit->HidePopup(); });
        if (Edit->thePopup) Edit->thePopup->hide();
      }
      Edit->thePopupVisible = false;
      Edit->theClosing = false;
      Edit->WatchOutsidePresses(false);
      Edit->update();
    }
  } done{this};
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // Read before hiding, while the popup still holds the state in which the user left it.
  QVariant value = GetPopupValue();
  HidePopup();
  TakeFocus();
  // Cleared before AcceptValue, so that the text change it causes goes to the normal change event
  // and not to PopupChange.
  thePopupVisible = false;
  ApplyReadOnly();
  update();
  // AcceptPopup gets the value by reference and may alter it before it is taken; if it returns
  // false, the value is dropped and the popup stays closed.
  if (aAccept && AcceptPopup(value)) {
    AcceptValue(value);
    if (hasFocus()) selectAll();
  }
}

void TLwComboEdit::AcceptValue(const QVariant& aValue) {
  // Drops the open state when the popup's window is no longer showing, so a change made by this
  // value is not diverted to PopupChange. A popup still on screen keeps its state.
  thePopupVisible = thePopupVisible && thePopup && thePopup->isVisible();
  TLwEdit::AcceptValue(aValue);
}

void TLwComboEdit::Change() {
  if (PopupVisible())
    PopupChange();
  else
    TLwEdit::Change();
}

bool TLwComboEdit::InsidePopup(const QWidget* aWidget) const {
  return thePopup && aWidget && (aWidget == thePopup || thePopup->isAncestorOf(aWidget));
}

void TLwComboEdit::WatchOutsidePresses(bool aOn) {
  // The flag pairs each installation with one removal. During shutdown the application object may
  // already be gone, and then there is nothing to detach from.
  if (aOn == theWatching || !qApp) return;
  theWatching = aOn;
  if (aOn)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

// A press anywhere but on the edit (its button included) and the popup closes the
// popup, and so does a move or resize of the edit's window (the popup would stay
// behind). The event itself goes on to its target.
bool TLwComboEdit::eventFilter(QObject* aWatched, QEvent* aEvent) {
  const QEvent::Type type = aEvent->type();
  if ((type == QEvent::Move || type == QEvent::Resize) && aWatched == window() && PopupVisible()) {
    LwSafeCall("TLwComboEdit.WindowMoved", [&] { PopupCloseUp(aWatched, false); });
  } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
             type == QEvent::NonClientAreaMouseButtonPress) {
    LwSafeCall("TLwComboEdit.OutsidePress", [&] {
      // A filter on the application also sees presses sent to objects that are not widgets, such
      // as native window objects. They cannot tell which widget was hit and must not be cast to
      // one.
      if (!PopupVisible() || !aWatched->isWidgetType()) return;
      auto* target = static_cast<QWidget*>(aWatched);
      // isAncestorOf covers the button but stops at window borders, so the popup, being a window
      // of its own, needs the separate InsidePopup test.
      if (target == this || isAncestorOf(target) || InsidePopup(target)) return;
      PopupCloseUp(target, false);
    });
  }
  return TLwEdit::eventFilter(aWatched, aEvent);
}

// ---------------------------------------------------------------- events

bool TLwComboEdit::event(QEvent* aEvent) {
  // Enter (always) and Esc (while the popup is open) are ours: no shortcut of the
  // window takes them first.
  if (aEvent->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(aEvent)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Escape && PopupVisible())) {
      // Accepting the override makes Qt deliver the key as an ordinary key press, which
      // keyPressEvent then handles.
      aEvent->accept();
      return true;
    }
  }
  return TLwEdit::event(aEvent);
}

void TLwComboEdit::keyPressEvent(QKeyEvent* aEvent) {
  bool handled = false;
  LwSafeCall("TLwComboEdit.keyPressEvent", [&] {
    const int key = aEvent->key();
    // Enter never reaches the window's default button; it takes the popup's value.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (PopupVisible()) PopupCloseUp(this, true);
      handled = true;
      return;
    }
    if (key == Qt::Key_Escape && PopupVisible()) {
      PopupCloseUp(this, false);
      handled = true;
      return;
    }
    uint8_t vkey = 0;
    uint16_t shift = 0;
    if (LwqKeyOfEvent(aEvent, vkey, shift) && theButtonWidth > 0) {
      // The shift bits 1, 2 and 4 become scShift, scAlt and scCtrl. Alt+Down arrives with bit 2
      // set and gives vk::Down with scAlt, which equals the default click key.
      TShortCut pressed = TShortCut(vkey | (shift & 1 ? scShift : 0) | (shift & 2 ? scAlt : 0) | (shift & 4 ? scCtrl : 0));
      if (pressed == theClickKey) {
        EditButtonClick();
        handled = true;
      }
    }
  });
  if (handled) {
    aEvent->accept();
    return;
  }
  TLwEdit::keyPressEvent(aEvent);
}

void TLwComboEdit::mousePressEvent(QMouseEvent* aEvent) {
  bool stop = false;
  LwSafeCall("TLwComboEdit.mousePressEvent", [&] {
    if (aEvent->button() == Qt::LeftButton && thePopup) {
      TakeFocus();
      // TakeFocus can fail, for instance on a disabled edit or when the focus policy forbids it;
      // the press is then dropped before it touches the popup or the text.
      if (!hasFocus()) {
        stop = true;
        return;
      }
      if (PopupVisible())
        PopupCloseUp(this, false);
      else if ((!ReadOnly() || AlwaysEnable()) && !Editing())
        PopupDropDown();
    } else if (aEvent->button() == Qt::RightButton && !Editing()) {
      stop = true;
    }
  });
  if (stop) return;
  TLwEdit::mousePressEvent(aEvent);
}

void TLwComboEdit::focusOutEvent(QFocusEvent* aEvent) {
  LwSafeCall("TLwComboEdit.focusOutEvent", [&] {
    // With no focus widget at all, as when the application loses the focus, InsidePopup returns
    // false for the null pointer and the popup closes.
    if (PopupVisible() && !InsidePopup(QApplication::focusWidget())) PopupCloseUp(this, false);
  });
  TLwEdit::focusOutEvent(aEvent);
}

void TLwComboEdit::hideEvent(QHideEvent* aEvent) {
  // The popup never stays open over a window without its edit.
  LwSafeCall("TLwComboEdit.hideEvent", [&] {
    if (PopupVisible()) PopupCloseUp(this, false);
  });
  TLwEdit::hideEvent(aEvent);
}

void TLwComboEdit::resizeEvent(QResizeEvent* aEvent) {
  TLwEdit::resizeEvent(aEvent);
  UpdateBtnBounds();
}

void TLwComboEdit::changeEvent(QEvent* aEvent) {
  switch (aEvent->type()) {
    case QEvent::EnabledChange: theButton->setEnabled(isEnabled()); break;
    case QEvent::LayoutDirectionChange:
      if (thePopup) thePopup->setLayoutDirection(layoutDirection());
      break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
      // The button's bounds depend on whether themes are in use, so they are computed again along
      // with the glyph; the chosen theButtonWidth itself is kept.
      UpdateBtnBounds();
      RecreateGlyph();
      break;
    default: break;
  }
  TLwEdit::changeEvent(aEvent);
}

}  // namespace lw
