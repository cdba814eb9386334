// An edit with an embedded button at its right edge (a path or value edit with a
// browse button). The button, or the click key (Alt+Down by default), raises
// OnButtonClick; a read-only edit ignores both unless AlwaysEnable is set. No
// drop-down popup is attached; LwPopupPosition places one for a descendant.
#pragma once

#include <functional>

#include "uLwEdit.h"
#include "uLwGlyphSpeedButton.h"
#include "uLwPopupPlacement.h"
#include "uLwqTypes.h"

namespace lw {

// What the embedded button shows: a glyph of the owner's, the edit's default glyph,
// a drop-down arrow or an ellipsis.
enum class TLwGlyphKind { gkCustom, gkDefault, gkDropDown, gkEllipsis };

class TLwButtonEdit : public TLwEdit {
 public:
  explicit TLwButtonEdit(QWidget* aParent = nullptr);

  TLwGlyphSpeedButton* Button() const { return theButton; }
  TLwGlyphKind GlyphKind() const { return theGlyphKind; }
  void SetGlyphKind(TLwGlyphKind aKind);
  // The owner's glyph strip; the kind becomes gkCustom.
  void SetGlyph(const QImage& aGlyph);
  int ButtonWidth() const { return theButtonWidth; }
  // A width not below the edit's width is ignored.
  void SetButtonWidth(int aWidth);
  TShortCut ClickKey() const { return theClickKey; }
  void SetClickKey(TShortCut aKey) { theClickKey = aKey; }
  // The button's rectangle inside the edit.
  QRect ButtonRect() const;
  void EditButtonClick();

  std::function<void(TLwButtonEdit*)> OnButtonClick;

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void UpdateBtnBounds();
  void RecreateGlyph();
  TLwGlyphSpeedButton* theButton;
  TLwGlyphKind theGlyphKind = TLwGlyphKind::gkEllipsis;
  int theButtonWidth = 18;
  TShortCut theClickKey = TShortCut(scAlt | vk::Down);
};

}  // namespace lw
