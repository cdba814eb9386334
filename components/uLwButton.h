// The push or tool button with a caption and an optional glyph strip, and the plain
// label. The button is a picture button that renders each of its state pictures
// itself - through the toolkit style while themes are in use, in the classic 3-D
// look otherwise - and keeps them until something that changes its look clears them.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "uLwAction.h"
#include "uLwCaptionLayout.h"
#include "uLwGlyph.h"
#include "uLwPictureButton.h"

namespace lw {

enum class TLwButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
using TLwVerticalAlignment = TLwVJustify;
using TLwHorizontalAlignment = TLwHJustify;

class TLwButton;

// Ties a glyph button to its action: caption, hint, enabled and visible state, the
// group index, the checked state of a latching button, and the glyph from the
// action's images. The link remembers the image index it took, so it can tell a
// glyph that came from the action from one the button was given.
class TLwButtonActionLink : public ILwActionButtonLink {
 public:
  TLwButtonActionLink(TLwButton* aClient, QAction* aAction);
  ~TLwButtonActionLink() override;
  TLwButtonActionLink(const TLwButtonActionLink&) = delete;
  TLwButtonActionLink& operator=(const TLwButtonActionLink&) = delete;

  QAction* Action() const { return theAction.data(); }
  int ImageIndex() const { return theImageIndex; }

  // Each: there is an action, and the button's value still equals the action's.
  bool IsCheckedLinked() const;
  bool IsGroupIndexLinked() const;
  bool IsImageIndexLinked() const;
  // The glyph is image aIndex of the action's images (same size, same pixels).
  bool IsGlyphFromImage(int aIndex) const;

  void SetChecked(bool aValue);
  void SetGroupIndex(int aValue) override;
  void SetImageIndex(int aValue) override;

 private:
  friend class TLwButton;
  bool GlyphIsActions() const;
  TLwButton* theClient;
  QPointer<QAction> theAction;
  int theImageIndex = -1;
  bool theActionChecked = false;
  QImage theTakenImage;  // the image last put into the glyph
  QMetaObject::Connection theChanged, theToggled;
};

class TLwButton : public TLwPictureButton {
 public:
  explicit TLwButton(const QString& aCaption = QString(), QWidget* aParent = nullptr, TLwButtonGroup* aGroup = nullptr);

  QString Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption);
  // The toolkit's names for the caption, so the button serves where Qt's buttons do.
  QString text() const { return theCaption; }
  void setText(const QString& aText) { SetCaption(aText); }
  // Its size at creation.
  QSize sizeHint() const override { return QSize(75, 25); }
  // A strip of NumGlyphs images side by side: active, disabled, inactive.
  void SetGlyph(const QImage& aGlyph);
  QImage Glyph() const { return theGlyph; }
  int NumGlyphs() const { return theNumGlyphs; }
  void SetNumGlyphs(int aCount);
  QSize GlyphSize() const;
  TLwButtonType ButtonType() const { return theButtonType; }
  void SetButtonType(TLwButtonType aType);
  TLwButtonLayout Layout() const { return theLayout; }
  void SetLayout(TLwButtonLayout aLayout);
  bool Flat() const { return theFlat; }
  void SetFlat(bool aValue);
  int Spacing() const { return theSpacing; }
  void SetSpacing(int aValue);
  int Margin() const { return theMargin; }
  void SetMargin(int aValue);
  // Breaks the caption into lines at blanks; lines that do not fit end with "…".
  bool WordWrap() const { return theWordWrap; }
  void SetWordWrap(bool aValue);
  // Where the block of glyph and caption sits inside the button.
  TLwVerticalAlignment VerticalAlignment() const { return theVerticalAlignment; }
  void SetVerticalAlignment(TLwVerticalAlignment aValue);
  TLwHorizontalAlignment HorizontalAlignment() const { return theHorizontalAlignment; }
  void SetHorizontalAlignment(TLwHorizontalAlignment aValue);
  // Scales the glyph to the height (glyph left or right) or width (top or bottom).
  bool StretchGlyph() const { return theStretchGlyph; }
  void SetStretchGlyph(bool aValue);
  // Kept for the form; the drawing does not depend on it.
  bool TransparentGlyph() const { return theTransparentGlyph; }
  void SetTransparentGlyph(bool aValue);
  // The face colour of the classic look: the window colour of the palette, so the
  // parent's unless set here.
  QColor Color() const { return palette().color(QPalette::Window); }
  void SetColor(const QColor& aColor);
  // Given to a dialog that holds the button when it is clicked; non-zero closes it.
  int ModalResult() const { return theModalResult; }
  void SetModalResult(int aValue) { theModalResult = aValue; }

  // The action whose caption, hint, enabled and visible state, group index and
  // image the button takes; a click runs it.
  QAction* Action() const { return theActionLink ? theActionLink->Action() : nullptr; }
  void SetAction(QAction* aAction);
  TLwButtonActionLink* ActionLink() const { return theActionLink.get(); }
  // Takes the action's values; with aCheckDefaults only where the button still has
  // its empty value.
  virtual void ActionChange(bool aCheckDefaults);

  // The glyph image drawn for the state: disabled, active (hovered or focused) or
  // inactive.
  QImage GlyphFor(const TLwButtonFlags& aFlags) const;
  // Text lines, text and glyph rectangles for the content rectangle, measured with
  // the button's font.
  virtual TLwCaptionLayout CalcLayout(const QRect& aBounds) const;

 protected:
  // Fill a picture of the button's size for the state.
  virtual void DrawClassic(QPainter& aPainter, const TLwButtonFlags& aFlags);
  virtual void DrawThemed(QPainter& aPainter, const TLwButtonFlags& aFlags);
  void resizeEvent(QResizeEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void Clicked() override;

 private:
  friend class TLwButtonActionLink;
  void Render(QPixmap& aPicture, const TLwButtonFlags& aFlags);
  void TakeGlyph(const QImage& aImage);
  // Focus rectangle, margin, glyph and caption inside the content rectangle.
  void DrawContent(QPainter& aPainter, QRect aContent, const TLwButtonFlags& aFlags, bool aThemedText);
  void LookChanged() { ClearAllPictures(); }
  QString theCaption;
  QImage theGlyph;
  int theNumGlyphs = 1;
  TLwButtonType theButtonType = TLwButtonType::btPushButton;
  TLwButtonLayout theLayout = TLwButtonLayout::blGlyphTop;
  bool theFlat = false;
  int theSpacing = 2;
  int theMargin = 0;
  bool theWordWrap = false;
  TLwVerticalAlignment theVerticalAlignment = TLwVerticalAlignment::vjCenter;
  TLwHorizontalAlignment theHorizontalAlignment = TLwHorizontalAlignment::hjCenter;
  bool theStretchGlyph = false;
  bool theTransparentGlyph = true;
  int theModalResult = 0;
  std::unique_ptr<TLwButtonActionLink> theActionLink;
};

// The plain label; its focus control is the label's buddy. It fills its background
// in the classic look and lets its parent show through while themes are in use.
class TLwLabel : public QLabel {
 public:
  explicit TLwLabel(const QString& aCaption = QString(), QWidget* aParent = nullptr);
  QWidget* FocusControl() const { return buddy(); }
  void SetFocusControl(QWidget* aControl) { setBuddy(aControl); }
};

}  // namespace lw
