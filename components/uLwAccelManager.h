// Gives every caption of a window a unique keyboard accelerator each time the
// window is shown (or on an event of the owner's choice). The assignment itself is
// LwCalcAccelerators; this side builds the caption tree from the widgets: the
// window's own list, one scope per page of a TLwNotebook, QTabWidget or
// QStackedWidget, one per sub-menu of the window's menu bar. Caption controls are
// buttons (push, check, radio, tool, the glyph button) and labels with a buddy; edits
// never are.
//
// While the manager lives, Alt (or Alt+Shift) and a letter or digit pressed anywhere
// in its window presses the control whose caption marks that letter - a button is
// clicked, a label's buddy takes the focus, a notebook page is shown - or, when no
// control shown and enabled marks it, goes on to the window's other key handlers (a
// language-aware control's hot key) but never reaches the focused edit as text. Keys
// the toolkit's own shortcuts take (menus, the toolkit's buttons) are left to them.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace lw {

enum class TLwAutoCalcEvent { acNone, acShow, acCustomMessage };

class TLwAccelManager : public QObject {
 public:
  // The owner must be a window (a top-level widget); otherwise EInvalidOperation.
  explicit TLwAccelManager(QWidget* aOwner);
  ~TLwAccelManager() override;

  TLwAutoCalcEvent AutoCalcOnEvent() const { return theAutoCalcOnEvent; }
  void SetAutoCalcOnEvent(TLwAutoCalcEvent aValue) { theAutoCalcOnEvent = aValue; }
  // The event type that recalculates under acCustomMessage.
  int CustomMessage() const { return theCustomMessage; }
  void SetCustomMessage(int aType) { theCustomMessage = aType; }
  QString ExcludeLetters() const { return theExcludeLetters; }
  void SetExcludeLetters(const QString& aLetters) { theExcludeLetters = aLetters; }
  // Controls left out where they sit on the window level (a whole page included).
  void SetIgnoreControls(const std::vector<QWidget*>& aControls);
  std::vector<QWidget*> IgnoreControls() const;

  void CalcAccelerators();
  // Presses the control shown and enabled whose caption marks the letter or digit of
  // slot aSlot (LwLetterSlot); false when there is none.
  bool PressAccelerator(int aSlot);

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  class TTextGuard;
  QWidget* theOwner;
  std::unique_ptr<TTextGuard> theTextGuard;
  TLwAutoCalcEvent theAutoCalcOnEvent = TLwAutoCalcEvent::acNone;
  int theCustomMessage = 0;
  QString theExcludeLetters;
  std::vector<QPointer<QWidget>> theIgnoreControls;
};

}  // namespace lw
