// An edit with an embedded button at its right edge and the machinery of a drop-down
// popup: the popup opens below the edit (or above it near the monitor's bottom) on
// the button, the click key (Alt+Down) or a click on the text in display mode; it
// gets the edit's text as its value and gives the chosen value back when it closes
// accepted (Enter, or the popup's own choice). Esc, a click outside edit, button and
// popup, and the edit losing the focus close it without taking a value.
//
// The library attaches no popup: a descendant creates a TLwEditPopup and hands it to
// SetPopup. The popup is a window of its own that never takes the activation, so the
// edit keeps the keyboard while it is open (typing goes on in the edit, and reaches
// the popup through PopupChange).
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "uLwEdit.h"
#include "uLwGlyphSpeedButton.h"
#include "uLwPopupPlacement.h"
#include "uLwqTypes.h"

namespace lw {

// What the embedded button shows: a glyph of the owner's, the edit's default glyph,
// a drop-down arrow or an ellipsis.
enum class TLwGlyphKind { gkCustom, gkDefault, gkDropDown, gkEllipsis };

// The popup of a combo edit: a frameless window that is shown without being
// activated. It offers the value as a variant (null for none); its contents call
// CloseUp when the user has chosen (accepted) or given up.
class TLwEditPopup : public QWidget {
 public:
  // aOwner is the edit (the popup is a separate window owned by it).
  explicit TLwEditPopup(QWidget* aOwner);

  virtual QVariant GetValue() const = 0;
  virtual void SetValue(const QVariant& aValue) = 0;
  // Ends the popup through its edit: accepted or not.
  void CloseUp(bool aAccept);

  // Set by the edit the popup is attached to.
  std::function<void(TLwEditPopup*, bool aAccept)> OnCloseUp;
};

// The embedded button: a glyph speed button that can be told to do nothing but close
// the popup on its next click (a press while the popup is open).
class TLwEditButton : public TLwGlyphSpeedButton {
 public:
  explicit TLwEditButton(QWidget* aParent = nullptr);

  bool NoAction() const { return theNoAction; }
  void SetNoAction(bool aValue) { theNoAction = aValue; }

  // A left press, before the button's own handling.
  std::function<void(TLwEditButton*)> OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* aEvent) override;

 private:
  bool theNoAction = false;
};

class TLwComboEdit : public TLwEdit {
 public:
  explicit TLwComboEdit(QWidget* aParent = nullptr);
  ~TLwComboEdit() override;

  TLwEditButton* Button() const { return theButton; }
  // The popup exists and is shown.
  bool PopupVisible() const { return thePopup && thePopupVisible; }

  TLwGlyphKind GlyphKind() const { return theGlyphKind; }
  void SetGlyphKind(TLwGlyphKind aKind);
  // The owner's glyph strip; the kind becomes gkCustom.
  void SetGlyph(const QImage& aGlyph);
  QImage Glyph() const { return theButton->Glyph(); }
  int NumGlyphs() const { return theButton->NumGlyphs(); }
  // gkCustom takes the value, gkDefault keeps the default glyph's count, the other
  // kinds ignore it.
  void SetNumGlyphs(int aValue);
  int ButtonWidth() const { return theButtonWidth; }
  // A width not below the edit's width is ignored.
  void SetButtonWidth(int aWidth);
  // The width the kind gives the button by itself (a different width is the user's).
  int DefaultButtonWidth() const;
  bool FlatButton() const { return theButton->Flat(); }
  QString ButtonHint() const { return theButton->toolTip(); }
  void SetButtonHint(const QString& aHint) { theButton->setToolTip(aHint); }
  TShortCut ClickKey() const { return theClickKey; }
  void SetClickKey(TShortCut aKey) { theClickKey = aKey; }
  TLwPopupAlign PopupAlign() const { return thePopupAlign; }
  void SetPopupAlign(TLwPopupAlign aAlign) { thePopupAlign = aAlign; }
  // The button's rectangle inside the edit.
  QRect ButtonRect() const { return GetBtnBounds(); }
  // The text rectangle keeps clear of the button (its right edge is the button's
  // width plus 2 from the edit's right) and is centred on the font's line height.
  QRect EditRect() const override;

  // The button's click, the click key: nothing while read-only unless AlwaysEnable.
  void EditButtonClick();
  void AcceptValue(const QVariant& aValue) override;

  virtual void SetFlatButton(bool aValue);

  std::function<void(TLwComboEdit*)> OnButtonClick;

 protected:
  virtual void UpdateBtnBounds();
  virtual QRect GetBtnBounds() const;
  // The glyph of gkDefault; none here. Without one the button shows a drop-down arrow.
  virtual QImage GetDefaultBitmap() { return {}; }
  // Shows the popup at a screen point, without activating it.
  virtual void ShowPopup(const QPoint& aOrigin);
  virtual void HidePopup();
  // Whether a value chosen in the popup is taken (it may be adjusted); true here.
  virtual bool AcceptPopup(QVariant& aValue);
  virtual void SetPopupValue(const QVariant& aValue);
  virtual QVariant GetPopupValue();
  // A text change while the popup is open (in place of the change event); nothing here.
  virtual void PopupChange() {}
  virtual void PopupDropDown();
  virtual void PopupCloseUp(QObject* aSender, bool aAccept);
  // Raises OnButtonClick, then closes an open popup or drops it down.
  virtual void ButtonClick();

  TLwEditPopup* Popup() const { return thePopup; }
  // Attaches a popup (the edit does not take ownership beyond Qt's parent).
  void SetPopup(TLwEditPopup* aPopup);
  int DefNumGlyphs() const { return theDefNumGlyphs; }
  void SetDefNumGlyphs(int aValue);
  // Runs the kind's glyph again (after the default bitmap changed, say).
  void RecreateGlyph();

  void Change() override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void focusOutEvent(QFocusEvent* aEvent) override;
  void hideEvent(QHideEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  bool event(QEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void EditButtonMouseDown();
  void EditButtonClicked();
  // Gives the edit the focus when it can take it.
  void TakeFocus();
  bool InsidePopup(const QWidget* aWidget) const;
  void WatchOutsidePresses(bool aOn);

  TLwEditButton* theButton;
  QPointer<TLwEditPopup> thePopup;
  TLwGlyphKind theGlyphKind = TLwGlyphKind::gkCustom;
  int theButtonWidth = 18;
  int theDefNumGlyphs = 1;
  TShortCut theClickKey = TShortCut(scAlt | vk::Down);
  TLwPopupAlign thePopupAlign = TLwPopupAlign::epaRight;
  bool thePopupVisible = false;
  bool theClosing = false;
  bool theWatching = false;
};

}  // namespace lw
