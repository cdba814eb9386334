// Ties a main language component to the running Qt application.
//
// While a link lives:
// - errors caught by LwSafeCall (the application's error handler) go first to the
//   reporter that was set before the link (the default report when there was none),
//   then to the component's OnException;
// - a change of the focused control raises the component's OnActiveControlChange
//   and then tells every language-aware window placed on the active window that the
//   control changed (the window rebuilds its hot-key text);
// - a change of the active window raises OnActiveFormChange;
// - the component shows its message boxes with TLwMessageDialog (unless it was given a
//   shower of its own);
// - after a language update, the accelerator managers of the windows on screen hand
//   out the hot-key letters again (translated captions come without them).
// Several links may live at once, each for its own component, and may go in any
// order: each takes away only its own hooks, and the reporter found before the
// first link is back once the last has gone. A link must not outlive its component
// (declare it after the component).
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "uLwMessageBox.h"
#include "uLwqMain.h"

class QWidget;

namespace lw {

class TLwqApplicationLink {
 public:
  explicit TLwqApplicationLink(TLwqMain& aMain);
  ~TLwqApplicationLink();
  TLwqApplicationLink(const TLwqApplicationLink&) = delete;
  TLwqApplicationLink& operator=(const TLwqApplicationLink&) = delete;

  TLwqMain& Main() const { return theMain; }

  struct TState;

 private:
  TLwqMain& theMain;
  std::shared_ptr<TState> theState;
  std::unique_ptr<QObject> theContext;  // ends the connections with the link
  int theUpdateCaptions = 0;             // the handle of the accelerators' refresh
};

// Shows a modal message box (TLwMessageDialog) over the active window: plain text, the
// layout's buttons, icon and default button; Esc and the close button answer the
// layout's escape result and do nothing when it has none. Returns the Windows result code, 0 when no box
// could be shown.
int LwShowMessageBox(const std::string& aText, const std::string& aTitle, const TLwMessageBoxLayout& aLayout);

// Tells every language-aware window and control below aParent (also inside frames
// and other plain containers) to take the current language; other widgets are only
// named in the "lw.language" debug log.
void LwqUpdateChildrenLanguage(QWidget* aParent);

// Tells every language-aware window placed on aForm (one with a parent, on that form
// and not on one of its dialogs) that the focused control changed.
void LwqTellControlChanged(QWidget* aForm);

}  // namespace lw
