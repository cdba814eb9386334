// A section heading: one line of caption text with an etched line (dark over light)
// filling the width on each side. It never wraps and never sizes itself.
#pragma once

#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace lw {

class TLwLineLabel : public QWidget {
 public:
  explicit TLwLineLabel(const QString& aCaption = QString(), QWidget* aParent = nullptr);

  QString Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption);
  Qt::Alignment Alignment() const { return theAlignment; }
  // Horizontal: left, right or centre; vertical: top, centre or bottom.
  void SetAlignment(Qt::Alignment aAlignment);
  bool ShowAccelChar() const { return theShowAccelChar; }
  void SetShowAccelChar(bool aValue);
  bool Transparent() const { return theTransparent; }
  void SetTransparent(bool aValue);
  // The control the caption's hot key (Alt and the underlined letter) moves the
  // focus to, while the label is enabled, shows its accelerator, and the control
  // can take the focus. Not owned.
  QWidget* FocusControl() const { return theFocusControl.data(); }
  void SetFocusControl(QWidget* aControl);

  // Where the text goes (its measured rectangle) and the y of the dark line.
  QRect TextRect() const;
  int LineY() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  QString MeasuredText() const;
  void UpdateHotKey();
  void HotKeyPressed();
  QString theCaption;
  Qt::Alignment theAlignment = Qt::AlignLeft | Qt::AlignTop;
  bool theShowAccelChar = true;
  bool theTransparent = false;
  QPointer<QWidget> theFocusControl;
  QShortcut* theHotKey = nullptr;
};

}  // namespace lw
