// The base of the library's one-line edits: a display mode in which the control paints
// its text itself and takes no typing (Editing false), a switch that takes typing away
// while keeping the control usable (DirectInput), its own Tab handling (OnTab) and
// owner drawing of the displayed text (OnDrawText). The caret is 2 pixels wide for a
// bold font (weight bold or heavier), 1 pixel otherwise.
#pragma once

#include <QLineEdit>
#include <functional>

namespace lw {

class TLwEdit : public QLineEdit {
 public:
  explicit TLwEdit(QWidget* aParent = nullptr);

  bool Editing() const { return theEditing; }
  void SetEditing(bool aValue);
  bool ReadOnly() const { return theReadOnly; }
  void SetReadOnly(bool aValue);
  bool DirectInput() const { return theDirectInput; }
  void SetDirectInput(bool aValue);
  bool AlwaysEnable() const { return theAlwaysEnable; }
  void SetAlwaysEnable(bool aValue) { theAlwaysEnable = aValue; }
  bool BlockPopupMenu() const { return theBlockPopupMenu; }
  void SetBlockPopupMenu(bool aValue) { theBlockPopupMenu = aValue; }
  // Sets the text when it differs, marks the edit modified and raises textEdited.
  void AcceptValue(const QString& aValue);
  // The one-line text rectangle: vertically centred on the height of "A".
  QRect EditRect() const;
  // The caret width for the current font: 2 for bold, 1 otherwise.
  int CaretWidth() const;

  std::function<void(TLwEdit*, Qt::KeyboardModifiers)> OnTab;
  std::function<void(TLwEdit*, QPainter&, const QRect&, bool aSelected)> OnDrawText;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;
  bool focusNextPrevChild(bool aNext) override;
  bool event(QEvent* aEvent) override;

 private:
  void ApplyReadOnly() { QLineEdit::setReadOnly(theReadOnly || !theDirectInput || !theEditing); }
  bool theEditing = true;
  bool theReadOnly = false;
  bool theDirectInput = true;
  bool theAlwaysEnable = false;
  bool theBlockPopupMenu = false;
};

}  // namespace lw
