// A message box that fits its screen at any scale: an icon, the text (plain, never read
// as markup, selectable with the mouse), optionally a command to run shown on its own
// with a Copy button, and a row of buttons. The box is never larger than its screen's
// available area, frame included (TLwScreenFit): a text longer than that scrolls, with
// PageUp and PageDown too, and the buttons stay on the screen.
//
// The command is shown broken only between its words, each line but the last ending in
// " \" so that what is selected and pasted into a shell is still the one command; Copy
// puts it on the clipboard on one line.
//
// Keyboard: the default button has the focus when the box opens and Enter presses the
// button that has the focus; Esc and the close box answer the escape result, and do
// nothing when there is none.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "uLwMessageBox.h"

class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace lw {

class TLwScreenFit;

class TLwMessageDialog : public QDialog {
 public:
  explicit TLwMessageDialog(QWidget* aParent = nullptr);
  ~TLwMessageDialog() override;

  void SetIcon(TLwMessageBoxIcon aIcon);
  TLwMessageBoxIcon Icon() const { return theIcon; }
  void SetText(const QString& aText);
  QString Text() const;
  // The command's words, each as the shell reads it (quoted where it must be); none:
  // no command is shown.
  void SetCommand(const QStringList& aWords);
  QStringList Command() const { return theCommand; }
  // The command on one line, as Copy puts it on the clipboard.
  QString CommandLine() const { return theCommand.join(' '); }
  // The command as shown, broken between its words to lines of at most aWidth pixels
  // of aFont (a word longer than that has a line of its own).
  static QString CommandLines(const QStringList& aWords, const QFontMetrics& aFont, int aWidth);

  // Adds a button that answers aResult (a Windows result code); an empty aText keeps
  // its usual caption ("&Yes", "OK", ...).
  QPushButton* AddButton(int aResult, const QString& aText = QString());
  QList<QAbstractButton*> Buttons() const;
  void SetDefaultResult(int aResult);
  QPushButton* DefaultButton() const;
  // What Esc and the close box answer; 0: they do nothing.
  void SetEscapeResult(int aResult) { theEscapeResult = aResult; }
  int EscapeResult() const { return theEscapeResult; }

  // Shows the box modally; the result of the button pressed, or the escape result.
  int Run();
  // Sizes the box for its text and its screen, as Run does before it shows the box.
  void Prepare();

 protected:
  void showEvent(QShowEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void reject() override;

 private:
  // Breaks the command for its view, aViewWidth pixels wide (-1: as wide as it is).
  void ShowCommand(int aViewWidth = -1);
  // The size the box asks for: its text at a comfortable width, no larger than the room.
  QSize WantedSize() const;

  TLwMessageBoxIcon theIcon = TLwMessageBoxIcon::None;
  QLabel* theIconLabel;
  QLabel* theText;
  QScrollArea* theScroll;
  QPlainTextEdit* theCommandView;
  QPushButton* theCopy;
  QDialogButtonBox* theButtons;
  std::vector<std::pair<QPushButton*, int>> theResults;
  QStringList theCommand;
  int theEscapeResult = 0;
  int theResult = 0;
  TLwScreenFit* theFit;
};

}  // namespace lw
