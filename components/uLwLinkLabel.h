// A focusable hyperlink label: the caption drawn underlined; a click, Enter, or a
// released Space opens the link as a web address, an e-mail address or a file, or
// only raises OnClick.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

#include "uLwEdit.h"

namespace lw {

enum class TLwLinkType { ltHTML = 0, ltEMAIL = 1, ltFILE = 2, ltOTHER = 3, ltStandard = 4 };
// Where the text sits vertically in the label.
enum class TLwTextLayout { tlTop, tlCenter, tlBottom };

// The address that is opened for a link of that type ("Unknown link type!" for a
// value outside the five). Web links without a scheme get "http://", e-mail
// addresses "mailto:", plain paths become file addresses.
QUrl LwLinkTarget(const QString& aLink, TLwLinkType aType);

class TLwLinkLabel : public QWidget {
 public:
  explicit TLwLinkLabel(const QString& aCaption = QString(), QWidget* aParent = nullptr);

  QString Caption() const { return theCaption; }
  void SetCaption(const QString& aCaption);
  QString Link() const { return theLink; }
  void SetLink(const QString& aLink) { theLink = aLink; }
  TLwLinkType LinkType() const { return theLinkType; }
  void SetLinkType(TLwLinkType aType) { theLinkType = aType; }
  // Where the caption sits: left, right or centred, at the top, the centre or the
  // bottom (Margin pixels from the edges it is placed against). With AutoSize a
  // right-aligned label (left-aligned in right-to-left reading) keeps its right edge.
  TLwAlignment Alignment() const { return theAlignment; }
  void SetAlignment(TLwAlignment aValue);
  TLwTextLayout Layout() const { return theLayout; }
  void SetLayout(TLwTextLayout aValue);
  int Margin() const { return theMargin; }
  void SetMargin(int aMargin);
  bool AutoSize() const { return theAutoSize; }
  void SetAutoSize(bool aValue);
  QColor PressedColor() const { return thePressedColor; }
  void SetPressedColor(const QColor& aColor);
  QRect TextRect() const { return theTextRect; }
  QSize sizeHint() const override;
  bool Pressed() const { return (theMouseBtnDown && theMouseIn) || theSpaceDown; }

  // The click: opens the link (through the opener) or raises OnClick for ltStandard.
  void Click();

  std::function<void()> OnClick;
  // Opens an address; the default hands it to the desktop.
  std::function<bool(const QUrl&)> Opener;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void keyReleaseEvent(QKeyEvent* aEvent) override;
  void focusInEvent(QFocusEvent* aEvent) override;
  void focusOutEvent(QFocusEvent* aEvent) override;

 private:
  QRect CalcTextRect() const;
  // The text rectangle with the margin around it, where painting puts it.
  QRect PlacedTextRect() const;
  void AdjustSize();
  bool OnLink(const QPoint& aPoint) const { return theTextRect.contains(aPoint); }
  QString theCaption;
  QString theLink;
  TLwLinkType theLinkType = TLwLinkType::ltStandard;
  QColor thePressedColor = Qt::red;
  TLwAlignment theAlignment = TLwAlignment::taLeftJustify;
  TLwTextLayout theLayout = TLwTextLayout::tlTop;
  int theMargin = 2;
  bool theAutoSize = false;
  bool theMouseBtnDown = false, theSpaceDown = false, theMouseIn = false;
  QRect theTextRect;
};

}  // namespace lw
