// The base of the library's one-line edits: a display mode in which the control paints
// its text itself and takes no typing (Editing false), a switch that takes typing away
// while keeping the control usable (DirectInput), its own Tab handling (OnTab) and
// owner drawing of the displayed text (OnDrawText). The caret is 2 pixels wide for a
// bold font (weight bold or heavier), 1 pixel otherwise.
#pragma once

#include <QLineEdit>
#include <QVariant>
#include <functional>

namespace lw {

enum class TLwAlignment { taLeftJustify, taRightJustify, taCenter };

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
  // Where the edited text sits; display mode paints it from the left whatever this says.
  TLwAlignment Alignment() const { return theAlignment; }
  void SetAlignment(TLwAlignment aValue);
  // Selects the whole text, only while the user may type into it (DirectInput on and
  // in editing mode).
  void SelectAll();
  virtual ~TLwEdit() = default;
  // Takes a chosen value as the new text (a null value is empty text): when it differs
  // from the text, sets it, marks the edit modified, raises the change event and
  // textEdited.
  virtual void AcceptValue(const QVariant& aValue);
  // The one-line text rectangle: vertically centred on the height of "A".
  virtual QRect EditRect() const;
  // The caret width for the current font: 2 for bold, 1 otherwise.
  int CaretWidth() const;

  // Raised on every change of the text (typed or set in code).
  std::function<void(TLwEdit*)> OnChange;
  std::function<void(TLwEdit*, Qt::KeyboardModifiers)> OnTab;
  std::function<void(TLwEdit*, QPainter&, const QRect&, bool aSelected)> OnDrawText;

 protected:
  // The change event: raises OnChange. Descendants may route it elsewhere.
  virtual void Change();
  // Applies ReadOnly and DirectInput to the platform's read-only state again.
  void ApplyReadOnly() { QLineEdit::setReadOnly(theReadOnly || !theDirectInput || !theEditing); }
  void paintEvent(QPaintEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void contextMenuEvent(QContextMenuEvent* aEvent) override;
  bool focusNextPrevChild(bool aNext) override;
  bool event(QEvent* aEvent) override;

 private:
  bool theInAccept = false;
  bool theEditing = true;
  bool theReadOnly = false;
  bool theDirectInput = true;
  bool theAlwaysEnable = false;
  bool theBlockPopupMenu = false;
  TLwAlignment theAlignment = TLwAlignment::taLeftJustify;
};

}  // namespace lw
