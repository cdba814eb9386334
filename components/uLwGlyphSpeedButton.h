// A small button drawn on its parent, with a glyph strip and nine kinds: toolbar,
// four spin arrows, drop-down, ellipsis and two custom kinds. The arrow and ellipsis
// kinds make their own glyph (the arrows only in the classic look; with themes the
// style draws them). The owner may draw the whole custom button or only the
// foreground. The button edits embed it as their button.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "uLwGradient.h"
#include "uLwSpeedButton.h"

class QPainter;

namespace lw {

class TLwGlyphSpeedButton : public QWidget {
 public:
  explicit TLwGlyphSpeedButton(QWidget* aParent = nullptr);

  TLwSpeedButtonType ButtonType() const { return theButtonType; }
  void SetButtonType(TLwSpeedButtonType aValue);
  bool Flat() const { return theFlat; }
  void SetFlat(bool aValue);
  bool Transparent() const { return theTransparent; }
  void SetTransparent(bool aValue);
  TColor Color() const { return theColor; }
  void SetColor(TColor aValue);

  // A strip of NumGlyphs images side by side: active, disabled, inactive. Its
  // bottom-left pixel is the transparent colour.
  void SetGlyph(const QImage& aGlyph);
  QImage Glyph() const { return theGlyph; }
  int NumGlyphs() const { return theNumGlyphs; }
  void SetNumGlyphs(int aValue);
  QSize GlyphSize() const { return {theGlyphWidth, theGlyphHeight}; }
  // The derived images (built on demand; transparent where the strip is).
  QImage ActiveGlyph();
  QImage InactiveGlyph();
  QImage DisabledGlyph();

  bool MouseDown() const { return theInput.MouseDown(); }
  bool MouseIn() const { return theInput.MouseIn(); }
  // The theme state the button is drawn in now.
  int ThemeState() const;
  // Rebuilds the kind's own glyph (after a colour change, say).
  void UpdateDefaultGlyph();

  std::function<void(TLwGlyphSpeedButton*)> OnClick;
  std::function<void(TLwGlyphSpeedButton*, QPainter&, bool aMouseDown, bool aMouseIn, bool aEnabled)> OnCustomDraw;
  std::function<void(TLwGlyphSpeedButton*, QPainter&, const QRect&, bool aMouseDown, bool aMouseIn, bool aEnabled)>
      OnDrawForeground;

  QSize sizeHint() const override { return {25, 25}; }

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void enterEvent(QEnterEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void GlyphChanged(bool aCalcNumGlyphs);
  void DrawThemed(QPainter& p, bool aMouseDown, bool aMouseIn, bool aEnabled);
  void DrawClassic(QPainter& p, bool aMouseDown, bool aMouseIn, bool aEnabled);
  void DrawForeground(QPainter& p, const QRect& aRect, bool aMouseDown, bool aMouseIn, bool aEnabled);
  QImage GlyphImage(int aIndex) const;

  TLwSpeedButtonType theButtonType = TLwSpeedButtonType::btCustom;
  bool theFlat = false;
  bool theTransparent = true;
  TColor theColor = clWindow;
  QImage theGlyph;
  int theNumGlyphs = 1;
  int theGlyphWidth = 0, theGlyphHeight = 0;
  QImage theActiveGlyph, theInActiveGlyph, theDisabledGlyph;
  TLwSpeedButtonInput theInput;
};

// The built-in glyph strips (three cells: active, disabled, inactive).
QImage LwArrowGlyphStrip(TLwSpeedButtonType aType);
QImage LwEllipsisGlyphStrip(const QFont& aFont, bool aThemed);

}  // namespace lw
