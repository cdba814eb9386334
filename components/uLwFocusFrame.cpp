/*
 * Draws a dotted frame on push buttons focused from the keyboard, through one shared proxy style
 * that LwShowKeyboardFocus sets on the buttons it finds. The style lets the normal drawing run
 * first and then adds the frame on top of the label.
 */
#include "uLwFocusFrame.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>

namespace lw {

namespace {

class TFocusFrameStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement aElement, const QStyleOption* aOption, QPainter* aPainter,
                   const QWidget* aWidget) const override {
    QProxyStyle::drawControl(aElement, aOption, aPainter, aWidget);
    if (aElement != CE_PushButtonLabel || !(aOption->state & State_HasFocus) ||
        !(aOption->state & State_KeyboardFocusChange))
      return;
    aPainter->save();
    QPen pen(aOption->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
    pen.setCosmetic(true);
    aPainter->setPen(pen);
    aPainter->setBrush(Qt::NoBrush);
    // Inside the button's own frame, around its caption.
    aPainter->drawRect(QRectF(aOption->rect).adjusted(2.5, 2.5, -2.5, -2.5));
    aPainter->restore();
  }
};

// One look for the whole process, made on first use and owned by the application.
QStyle* FocusFrameStyle() {
  static QPointer<QStyle> style;
  // The application deletes its child style; the QPointer then reads null, so a later application
  // object gets a fresh one.
  if (!style) {
    style = new TFocusFrameStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void LwShowKeyboardFocus(QWidget* aWidget) {
  if (!aWidget || !qApp) return;
  QStyle* style = FocusFrameStyle();
  if (auto* b = qobject_cast<QPushButton*>(aWidget)) b->setStyle(style);
  // Searches all levels below the widget; buttons created afterwards need another call.
  for (QPushButton* b : aWidget->findChildren<QPushButton*>()) b->setStyle(style);
}

}  // namespace lw
