// A button that shows one picture per combination of its six state flags (down,
// pressed, hovered, focused, active, enabled). Pictures are given by the owner or
// made on demand through OnNeedPicture and kept until cleared, so each state is
// rendered once. Grouped buttons latch like radio buttons.
#pragma once

#include <QPixmap>
#include <QShortcut>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "uLwButtonModel.h"

namespace lw {

class TLwPictureButton : public QWidget {
 public:
  // Buttons created with the same group find their latching partners in it.
  explicit TLwPictureButton(QWidget* aParent = nullptr, TLwButtonGroup* aGroup = nullptr);
  ~TLwPictureButton() override;

  TLwButtonModel& Model() { return theModel; }
  TLwButtonFlags Flags() const { return theModel.Flags(); }
  QPixmap Pictures(const TLwButtonFlags& aFlags) const { return thePictures[size_t(aFlags.Index())]; }
  void SetPictures(const TLwButtonFlags& aFlags, const QPixmap& aPicture);
  void ClearAllPictures();
  const QPixmap& Picture() const { return thePictures[size_t(theModel.Flags().Index())]; }
  QRect PictureRect() const;

  bool Default() const { return theDefault; }
  void SetDefault(bool aValue);
  bool Stretch() const { return theStretch; }
  void SetStretch(bool aValue) { theStretch = aValue; update(); }
  bool Proportional() const { return theProportional; }
  void SetProportional(bool aValue) { theProportional = aValue; update(); }
  bool Center() const { return theCenter; }
  void SetCenter(bool aValue) { theCenter = aValue; update(); }
  // The cancel button of its window: Esc (without modifiers) clicks it while it is
  // enabled and shown.
  bool Cancel() const { return theCancel; }
  void SetCancel(bool aValue);
  // The button takes the size of its current picture whenever that picture or the
  // state changes (its position stays).
  bool AutoSize() const { return theAutoSize; }
  void SetAutoSize(bool aValue);

  // Clicks the button as a mouse click would (nothing while a press is in progress).
  void Click();

  std::function<void(TLwPictureButton*)> OnClick;
  // Fills an empty picture for the given state.
  std::function<void(TLwPictureButton*, QPixmap&, const TLwButtonFlags&)> OnNeedPicture;
  // The pointer moved onto or off the button (position in the button's pixels).
  std::function<void(TLwPictureButton*, Qt::KeyboardModifiers, int, int)> OnMouseHover;
  // The pointer left the button while it was over it.
  std::function<void(TLwPictureButton*)> OnMouseLeave;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void keyReleaseEvent(QKeyEvent* aEvent) override;
  void focusInEvent(QFocusEvent* aEvent) override;
  void focusOutEvent(QFocusEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  // Runs on every click, before OnClick.
  virtual void Clicked() {}

 private:
  void UpdateActive();
  void NeedPicture();
  // After every state change: AutoSize, then a repaint.
  void UpdatePicture();
  void AdjustToPicture();
  void TrackMove(QMouseEvent* aEvent);
  TLwButtonModel theModel;
  std::array<QPixmap, 64> thePictures;
  bool theDefault = false;
  bool theStretch = false, theProportional = false, theCenter = false;
  bool thePictureLocked = false;
  bool theCancel = false, theAutoSize = false;
  QShortcut* theCancelKey = nullptr;
  QMetaObject::Connection theFocusWatch;
};

}  // namespace lw
