#include "uLwRadioButton.h"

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
}  // namespace

TLwListView::TLwListView(QWidget* aParent) : QListWidget(aParent) {
  setItemDelegate(new HeightDelegate(this));
  setUniformItemSizes(false);
  // At a scale that is no whole number the frame's line falls on a pixel the list's
  // area is rounded onto, which then hides it: the area keeps one point off the frame,
  // in the list's own colour.
  setViewportMargins(1, 1, 1, 1);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

void TLwListView::SetItemHeight(int aHeight) {
  theItemHeight = aHeight;
  doItemsLayout();
  viewport()->update();
}

}  // namespace lw
