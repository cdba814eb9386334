#pragma once
// The configurator's wizard window: the service page (port, default configuration, TLS
// files), save and restart of the service, the connection test and the documentation page.
// Everything outside the window - the settings store, the service, message boxes, opening
// files and links, the placement record - comes in through TQacWizardHooks, so the wizard
// runs the same against the real system and against fakes.

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uQaServiceSettings.h"
#include "uQacConnectionTest.h"
#include "uQacServiceControl.h"
#include "uQacStoreAndRestart.h"
#include "uQacWindowPlacement.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lw {
class TLwScreenFit;
class TLwNotebook;
class TLwNotebookPage;
class TLwAccelManager;
class TLwAnimatedImage;
}  // namespace lw

namespace qac {

struct TQacWizardHooks {
  // Reads the settings; false when there are none (mode unknown). aWarnings gets one
  // text for each value that could not be used and was replaced by its default.
  std::function<bool(qa::TQaServiceSettings&, std::vector<std::string>& aWarnings)> Load;
  // Stores the four values; false with the reason in the text when that failed.
  std::function<bool(const qa::TQaServiceSettings&, std::string&)> Store;
  std::shared_ptr<TQacServiceControl> Service;
  // Set when this process may not write the machine settings (a normal user): one step
  // outside it stores aStore (null when only the restart is due) and restarts the
  // service. Runs on the background task; raises EQacElevatedSaveError. Store and
  // Service are then not used for saving.
  std::function<void(const qa::TQaServiceSettings* aStore)> StoreAndRestart;
  // Yes/No question; true for Yes. aYesIsDefault: which answer Enter gives (the safe
  // answer - the one that stores, restarts and loses nothing - is the default).
  std::function<bool(const QString& aCaption, const QString& aText, bool aYesIsDefault)> Ask;
  // Warning or error message box; aCommand, when not empty, the words of a command the
  // user can run instead (shown whole, to be copied).
  std::function<void(const QString& aCaption, const QString& aText, bool aError, const QStringList& aCommand)> Tell;
  // Starts a program with an argument list and does not wait for it.
  std::function<void(const std::vector<std::string>& aArgs)> Start;
  // The window placement: read at show time, written at close (may raise).
  std::function<std::optional<TQacPlacement>()> ReadPlacement;
  std::function<void(const TQacPlacement&)> SavePlacement;
  // Asks for an existing file (title, the edit's text, filter); empty when cancelled.
  // Unset: the toolkit's open-file dialog.
  std::function<QString(const QString&, const QString&, const QString&)> PickFile;
  // Where the test page and the Examples folder are (the program's folder).
  std::string AppFolder;
  // The examples' folder that "Explore the examples" opens; empty: AppFolder + "Examples/".
  std::string ExamplesFolder;
  std::string TempFolder = "/tmp";
  // The configurator's log file, named in the message of a failed save; empty: none.
  std::string LogFile;
  // The file Store (or the administrator step) writes the settings to, named when
  // the settings were saved but the service did not restart; empty: not named.
  std::string SettingsFile;
  std::chrono::milliseconds RestartBudget = std::chrono::seconds(90);
  std::chrono::milliseconds RestartPause = std::chrono::milliseconds(1000);
};

// The hooks of the real system: the settings of the user's build, systemd, message boxes.
TQacWizardHooks QacSystemHooks(const std::string& aAppFolder);

// The window's size at 96 dpi where the screen has room for it.
inline constexpr int kQacWizardWidth = 611, kQacWizardHeight = 477;
// The file dialogs' filters of the certificate and of the key.
inline constexpr const char* kQacCertificateFilter = "Certificate Files (*.pem *.crt *.cer);;All Files (*)";
inline constexpr const char* kQacKeyFilter = "Private Key Files (*.pem *.key);;All Files (*)";

// The field of the service page a warning of the settings' reading is about (a value
// of the wrong type, a port out of range); fNone for the values the page does not show.
TQacField QacWarningField(const std::string& aWarning);

// The program's logo, drawn at aSize x aSize pixels.
QImage QacLogo(int aSize);

class TfQacConfigWizard : public QDialog {
 public:
  explicit TfQacConfigWizard(TQacWizardHooks aHooks, QWidget* aParent = nullptr);
  ~TfQacConfigWizard() override;

  // Loads the settings and shows the start page (what showing the window does).
  void FormShow();
  void bNextClick();
  void bBackClick();
  void bCloseClick();
  void bTestConnectionClick();
  void chUsingSSLClick();

  // State, for the program and its tests.
  qa::TQaOperationMode Mode() const { return theMode; }
  bool NeedRestart() const { return theNeedRestart; }
  bool Saving() const { return theSaving; }
  bool HasChanges() const;
  int ActivePageIndex() const;
  lw::TLwNotebook* Notebook() const { return nbMain; }

  // Controls (named as on the form).
  lw::TLwNotebookPage *npService, *npTestConnection, *npDocs, *npProgress;
  QLineEdit *nePort, *eConfigPath, *eCertPath, *eKeyPath, *eSslHostname, *nbTestPort;
  QCheckBox* chUsingSSL;
  QPushButton *bBack, *bNext, *bClose, *bTestConnection;
  QLabel* lProgress;
  // On the test page after a save: what was stored, and that the service was restarted.
  QLabel* lSaved = nullptr;
  // On the service page: the stored values that could not be used and what is shown
  // instead (Save stores what is shown).
  QLabel* lReplaced = nullptr;
  QLabel* iLogo = nullptr;
  lw::TLwAnimatedImage* aiProgress = nullptr;
  // Gives the captions their hot keys when the window is shown and whenever the
  // wizard rewrites a caption.
  lw::TLwAccelManager* aamMain = nullptr;

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;
  // Esc clicks the window's cancel button (Close, or Cancel while the service
  // restarts), so the window closes only through its close query.
  void keyPressEvent(QKeyEvent* aEvent) override;
  // A short window (a small screen, a large scale) has a header of one line.
  void resizeEvent(QResizeEvent* aEvent) override;
  // The pages' widgets: one that takes the focus by the keyboard (Tab, a hot key, a
  // refusal) is scrolled into view, the first and the last of a page with the page's
  // beginning and end; PageUp and PageDown scroll the page. And on the way to any
  // widget of the window and its boxes: Enter, Space or Esc held down repeat only in
  // the window that had the press (never in a box the press opened, nor in the wizard
  // after a box it answered).
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 public:
  // Keeps the whole window, frame included, on its screen's available area: shrunk to
  // it (the pages then scroll) and moved onto it.
  void FitOnScreen();
  // True once the fit that follows the window manager's frame has run.
  bool FittedToFrame() const;

 private:
  // The wizard's own window or one it opened (a message box over it).
  bool OwnWindow(const QWidget* aWindow) const;
  void ShowStartPage();
  void ShowProgress(const QString& aText);
  void SaveChanges();
  void RestartDone(const std::string& aError);
  void StartStoreAndRestart(bool aChanged);
  void StoreAndRestartDone(const qa::TQaServiceSettings& aValues, bool aChanged, bool aStored,
                           const std::string& aError, const std::vector<std::string>& aCommand);
  void UpdateButtons();
  // Logs a failed save and shows it, naming the log.
  void SaveFailed(const std::string& aError, const std::vector<std::string>& aCommand = {});
  // A refused value: the message, then the focus on its field with its text selected.
  void Refuse(const QString& aCaption, const QString& aText, QLineEdit* aField);
  void FocusField(QLineEdit* aField);
  // The first field of aPage takes the focus (from the keyboard, so that it shows); on
  // the progress page, which has none, the page itself.
  void FocusFirstField(lw::TLwNotebookPage* aPage);
  // After a message about no field: the button that goes on (Save, Next) takes the
  // focus, shown as from the keyboard.
  void FocusGoOn();
  void ShowSaved(bool aStored, bool aRestarted);
  void ShowReplaced();
  void CompactHeader(bool aCompact);
  // The settings are stored but the service did not restart: says both.
  void RestartFailed(const std::string& aReason);
  // A warning box of the page checks, logged as the user saw it.
  void Warn(const QString& aCaption, const QString& aText);
  // Sets a caption without its hot-key marker; true when the caption changed.
  static bool SetCaption(QPushButton* aButton, const QString& aCaption);
  void PrepareTestPage();
  void ShowTestPage();
  void Browse(QLineEdit* aEdit, const QString& aFilter, const QString& aTitle);
  void OpenLink(const std::string& aTarget);
  bool FormCloseQuery();
  void ApplyPlacement();
  void PlaceArea(int aLeft, int aTop);

  TQacWizardHooks theHooks;
  TQacRedirectFiles theRedirects;
  lw::TLwNotebook* nbMain = nullptr;
  qa::TQaOperationMode theMode = qa::omUnknown;
  int theStartPageIndex = 0;
  std::string theConfigPath, theCertPath, theKeyPath;
  uint16_t thePort = qa::kQaDefaultPort;
  bool theNeedRestart = false;
  bool theSaving = false;
  bool theShown = false;
  bool theStoredNow = false;  // the running save stored the values
  lw::TLwScreenFit* theFit = nullptr;
  // The stored values that could not be used, one text each; Save stores what is shown.
  std::vector<std::string> theReplaced;
  QWidget* theHeader = nullptr;
  QWidget* theHeaderInfo = nullptr;
  QLabel* theTitle = nullptr;
  bool theCompact = false;
  bool theHeaderSet = false;
  // The keys that answer a button held down, each with the window that had its press:
  // their repeats press buttons of that window only.
  std::vector<std::pair<int, QPointer<QWidget>>> theKeysDown;
  std::thread theRestart;
};

}  // namespace qac
