// A radio button that unchecks only the other in-house radio buttons beside it
// (plain radio buttons keep their state), and a list whose item height can be set.
#pragma once

#include <QListWidget>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <functional>

namespace lw {

class TLwRadioButton : public QRadioButton {
 public:
  explicit TLwRadioButton(const QString& aCaption = QString(), QWidget* aParent = nullptr);

  bool Checked() const { return isChecked(); }
  // True unchecks the in-house siblings and raises OnClick; the tab stop follows.
  void SetChecked(bool aValue);
  // Text on the left (Qt::AlignLeft) or, as by default, on the right.
  Qt::Alignment Alignment() const { return theAlignment; }
  void SetAlignment(Qt::Alignment aAlignment);

  std::function<void()> OnClick;

 protected:
  void nextCheckState() override;

 private:
  Qt::Alignment theAlignment = Qt::AlignRight;
  bool theClicksDisabled = false;
};

// A list whose items may have a height of the owner's choice; its frame shows whole
// at any scale.
class TLwListView : public QListWidget {
 public:
  explicit TLwListView(QWidget* aParent = nullptr);
  int ItemHeight() const { return theItemHeight; }
  // 0 or less leaves the style's height.
  void SetItemHeight(int aHeight);

 private:
  int theItemHeight = 0;
};

}  // namespace lw
