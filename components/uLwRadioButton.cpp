#include "uLwRadioButton.h"

#include <QEvent>
#include <QPainter>

#include "uLwSafeCall.h"

namespace lw {

TLwRadioButton::TLwRadioButton(const QString& aCaption, QWidget* aParent) : QRadioButton(aCaption, aParent) {
  // Exclusivity is ours: only in-house siblings are unchecked.
  setAutoExclusive(false);
  setFocusPolicy(Qt::NoFocus);
  resize(113, 17);
}

void TLwRadioButton::SetChecked(bool aValue) {
  if (aValue == isChecked()) return;
  setChecked(aValue);
  setFocusPolicy(aValue ? Qt::StrongFocus : Qt::NoFocus);
  if (!aValue) return;
  if (QWidget* parent = parentWidget()) {
    for (QObject* child : parent->children()) {
      auto* other = dynamic_cast<TLwRadioButton*>(child);
      if (other && other != this && other->isChecked()) other->SetChecked(false);
    }
  }
  if (OnClick && !theClicksDisabled) LwSafeCall("TLwRadioButton.OnClick", [&] { OnClick(); });
}

void TLwRadioButton::nextCheckState() {
  // A click checks the button; it never unchecks it.
  LwSafeCall("TLwRadioButton.Click", [&] { SetChecked(true); });
}

void TLwRadioButton::SetAlignment(Qt::Alignment aAlignment) {
  theAlignment = aAlignment;
  // Text on the left is the mirrored layout of the button.
  bool textLeft = aAlignment & Qt::AlignLeft;
  setLayoutDirection(textLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

namespace {
class HeightDelegate : public QStyledItemDelegate {
 public:
  HeightDelegate(TLwListView* aList) : QStyledItemDelegate(aList), theList(aList) {}
  QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    QSize s = QStyledItemDelegate::sizeHint(aOption, aIndex);
    if (theList->ItemHeight() > 0) s.setHeight(theList->ItemHeight());
    return s;
  }

 private:
  TLwListView* theList;
};

// The list's outline, drawn over everything the list holds: at a scale that is no whole
// number the list's area (a widget of its own) is rounded onto the pixels of the
// style's frame and hides some of its lines.
class TOutline : public QWidget {
 public:
  explicit TOutline(QWidget* aList) : QWidget(aList) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    aList->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::Resize || aEvent->type() == QEvent::Show || aEvent->type() == QEvent::LayoutRequest) {
      setGeometry(parentWidget()->rect());
      raise();
    }
    return QWidget::eventFilter(aWatched, aEvent);
  }
  void paintEvent(QPaintEvent*) override {
    // The colour of the style's own outline of a frame; bands one point wide cover at
    // least one whole pixel at any scale.
    QPainter p(this);
    const QColor line = palette().color(QPalette::Window).darker(140).lighter(108);
    const int w = width(), h = height();
    p.fillRect(0, 0, w, 1, line);
    p.fillRect(0, h - 1, w, 1, line);
    p.fillRect(0, 0, 1, h, line);
    p.fillRect(w - 1, 0, 1, h, line);
  }
};
}  // namespace

TLwListView::TLwListView(QWidget* aParent) : QListWidget(aParent) {
  setItemDelegate(new HeightDelegate(this));
  setUniformItemSizes(false);
  new TOutline(this);
}

void TLwListView::SetItemHeight(int aHeight) {
  theItemHeight = aHeight;
  doItemsLayout();
  viewport()->update();
}

}  // namespace lw
