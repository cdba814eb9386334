#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "uLwAnimatedImage.h"
#include "uLwMessageDialog.h"
#include "uLwNotebook.h"
#include "uQacConfigWizard.h"
#include "uQacSettingsFile.h"
#include "uVmApplication.h"
#include "uVmRegistry.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

struct TMessage {
  std::string Caption, Text;
  bool Error;
  QStringList Command;
};

// Keeps what the wizard logs (the messages alone, with their levels) while it lives.
class TLogCapture {
 public:
  struct TLine {
    vm::TVmLogLevel Level;
    std::string Text;
  };
  TLogCapture() {
    class TOutput : public vm::TVmLogOutput {
     public:
      explicit TOutput(std::vector<TLine>& aLines) : theLines(aLines) {}
      void Print(std::string_view aMessage, vm::TVmLogLevel aLevel) override {
        theLines.push_back({aLevel, std::string(aMessage)});
      }

     private:
      std::vector<TLine>& theLines;
    };
    vm::VmApp().Log().AddOutput(std::make_unique<TOutput>(Lines));
  }
  ~TLogCapture() { vm::VmApp().Log().ClearOutputs(); }
  std::vector<TLine> Lines;
};

// The service page's fields, to name the one a refusal leads to.
struct TWizardFields {
  QLineEdit *Port, *Config, *Cert, *Key;
};

// A wizard wired to fakes: settings in memory, a fake service, scripted answers.
class ConfigWizard : public ::testing::Test {
 protected:
  vm::TVmTempFolder theDir{"qacwiz"};
  bool theHaveSettings = true;
  qa::TQaServiceSettings theSettings;
  std::vector<qa::TQaServiceSettings> theStored;
  bool theStoreFails = false;
  std::string theStoreError;  // the reason a failing store gives, when not the default one
  std::string theLoadError;   // when set, reading the settings raises it
  std::vector<std::string> theLoadWarnings;  // what reading the settings warns of
  std::shared_ptr<TQacFakeServiceControl> theService = std::make_shared<TQacFakeServiceControl>();
  std::vector<bool> theAnswers;  // answers to questions, in order; No when none is left
  std::vector<std::string> theQuestions;
  std::vector<bool> theDefaults;  // for each question: whether Yes is the default answer
  std::vector<TMessage> theMessages;
  std::vector<std::vector<std::string>> theStarted;
  bool thePlacementFails = false;
  int thePlacementsSaved = 0;
  std::optional<TQacPlacement> theStoredPlacement;
  std::vector<std::array<std::string, 3>> thePicks;  // title, start file, filter
  std::string thePicked;                               // the file chosen; empty: cancelled
  std::vector<TQacPlacement> theSavedPlacements;
  std::unique_ptr<TfQacConfigWizard> theWizard;
  std::function<void(const qa::TQaServiceSettings*)> theStep;  // the elevated save, when set
  std::string theLogFile;
  std::string theSettingsFile;
  bool theSystemQuestions = false;  // the questions as the program asks them (message boxes)

  std::string File(const std::string& aName) {
    const std::string p = theDir.Path() + "/" + aName;
    std::ofstream(p) << "x";
    return p;
  }

  TfQacConfigWizard& Open() {
    TQacWizardHooks h;
    h.AppFolder = theDir.Path() + "/app/";
    h.TempFolder = theDir.Path();
    h.Load = [this](qa::TQaServiceSettings& s, std::vector<std::string>& warnings) {
      if (!theLoadError.empty()) throw std::runtime_error(theLoadError);
      if (theHaveSettings) s = theSettings;
      warnings = theLoadWarnings;
      return theHaveSettings;
    };
    h.Store = [this](const qa::TQaServiceSettings& s, std::string& error) {
      if (theStoreFails) {
        error = theStoreError.empty() ? "Cannot write the settings: permission denied" : theStoreError;
        return false;
      }
      theStored.push_back(s);
      return true;
    };
    h.Service = theService;
    h.StoreAndRestart = theStep;
    h.LogFile = theLogFile;
    h.SettingsFile = theSettingsFile;
    h.Ask = [this](const QString&, const QString& t, bool yesIsDefault) {
      theQuestions.push_back(t.toStdString());
      theDefaults.push_back(yesIsDefault);
      if (theAnswers.empty()) return false;
      const bool a = theAnswers.front();
      theAnswers.erase(theAnswers.begin());
      return a;
    };
    if (theSystemQuestions) h.Ask = QacSystemHooks(theDir.Path() + "/").Ask;
    h.Tell = [this](const QString& c, const QString& t, bool e, const QStringList& command) {
      theMessages.push_back({c.toStdString(), t.toStdString(), e, command});
    };
    h.Start = [this](const std::vector<std::string>& a) { theStarted.push_back(a); };
    h.SavePlacement = [this](const TQacPlacement& p) {
      if (thePlacementFails) throw std::runtime_error("read-only home");
      ++thePlacementsSaved;
      theSavedPlacements.push_back(p);
    };
    h.PickFile = [this](const QString& t, const QString& f, const QString& filter) {
      thePicks.push_back({t.toStdString(), f.toStdString(), filter.toStdString()});
      return QString::fromStdString(thePicked);
    };
    if (theStoredPlacement) h.ReadPlacement = [this] { return theStoredPlacement; };
    h.RestartBudget = std::chrono::seconds(10);
    h.RestartPause = std::chrono::milliseconds(0);
    theWizard = std::make_unique<TfQacConfigWizard>(std::move(h));
    theWizard->show();
    return *theWizard;
  }

  void ServiceMode() {
    theSettings.Mode = qa::omService;
    theSettings.Port = 8080;
  }

  // The service's calls hang until the restart is cancelled, however long the test
  // takes to get there (a limit no loaded machine reaches keeps a failing test from
  // hanging).
  void HangUntilCancelled() {
    theService->OnCall = [this] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!theService->Cancelled() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
  }

  void WaitForSave() { ASSERT_TRUE(QTest::qWaitFor([&] { return !theWizard->Saving(); }, 60000)); }

  // The line of what to do after a restart that failed once the settings were stored.
  static std::string RetryNote() {
    return "\nSave again to retry the restart. The service's reasons are in " + QacServiceLogHint() + ".";
  }

  lw::TLwNotebookPage* Active() { return theWizard->Notebook()->ActivePage(); }

  // The hot keys of the captions a user sees now (the active page's and the
  // window's buttons): every caption with a letter has exactly one, and no two share one.
  void ExpectUniqueHotKeys(const std::string& aWhere) {
    std::map<QChar, QString> used;
    const auto check = [&](const QString& aText) {
      bool hasLetter = false;
      for (QChar c : aText) hasLetter |= c.isLetterOrNumber();
      if (!hasLetter) return;
      int markers = 0;
      QChar key;
      for (qsizetype i = 0; i + 1 < aText.size(); ++i) {
        if (aText[i] != '&') continue;
        if (aText[i + 1] == '&') {
          ++i;
          continue;
        }
        ++markers;
        key = aText[i + 1].toLower();
      }
      EXPECT_EQ(markers, 1) << aWhere << ": " << aText.toStdString();
      if (markers != 1) return;
      const auto [it, fresh] = used.emplace(key, aText);
      EXPECT_TRUE(fresh) << aWhere << ": " << aText.toStdString() << " and " << it->second.toStdString();
    };
    for (auto* b : theWizard->findChildren<QAbstractButton*>()) {
      if (!b->isVisible()) continue;
      // The documentation page's buttons read as addresses and carry no hot key.
      if (theWizard->npDocs->isAncestorOf(b)) {
        EXPECT_FALSE(b->text().contains('&')) << aWhere << ": " << b->text().toStdString();
        continue;
      }
      check(b->text());
    }
    // The window's own buttons keep their letters on every page.
    EXPECT_EQ(theWizard->bBack->text(), "< &Back") << aWhere;
    EXPECT_TRUE(theWizard->bNext->text() == "&Next >" || theWizard->bNext->text() == "&Save >") << aWhere;
    EXPECT_TRUE(theWizard->bClose->text() == "&Close" || theWizard->bClose->text() == "&Cancel") << aWhere;
    for (auto* l : theWizard->findChildren<QLabel*>())
      if (l->isVisible() && l->buddy()) check(l->text());
  }
};

}  // namespace

TEST_F(ConfigWizard, WithoutSettingsOpensOnTheTestPageWithBackDisabled) {
  theHaveSettings = false;
  auto& w = Open();
  EXPECT_EQ(w.Mode(), qa::omUnknown);
  EXPECT_EQ(Active(), w.npTestConnection);
  EXPECT_FALSE(w.bBack->isEnabled());
  EXPECT_TRUE(w.bNext->isEnabled());
  // Nothing is tested until the button is clicked; port and TLS box can be changed.
  EXPECT_TRUE(theStarted.empty());
  EXPECT_TRUE(w.chUsingSSL->isEnabled());
  EXPECT_TRUE(w.nbTestPort->isEnabled());
  w.bNextClick();
  EXPECT_EQ(Active(), w.npDocs);
  EXPECT_FALSE(w.bNext->isEnabled());
  EXPECT_TRUE(w.bClose->isDefault());
  w.bBackClick();
  EXPECT_EQ(Active(), w.npTestConnection);
  w.bBackClick();  // the start page: nothing before it
  EXPECT_EQ(Active(), w.npTestConnection);
}

TEST_F(ConfigWizard, ServiceModeSaveWithoutChangesGoesStraightToTheTest) {
  ServiceMode();
  auto& w = Open();
  EXPECT_EQ(Active(), w.npService);
  EXPECT_FALSE(w.bBack->isEnabled());
  EXPECT_EQ(w.bNext->text().remove('&'), "Save >");
  w.bNextClick();
  EXPECT_EQ(Active(), w.npTestConnection);
  EXPECT_TRUE(theStored.empty());
  EXPECT_TRUE(theService->Calls.empty());
  // The page says that nothing was stored; the browser opens only when the test is asked for.
  EXPECT_TRUE(w.lSaved->isVisibleTo(&w));
  EXPECT_EQ(w.lSaved->text().toStdString(),
            "Nothing changed, nothing stored: the settings saved before stay, and the service was not restarted.");
  EXPECT_TRUE(theStarted.empty());
  EXPECT_TRUE(w.bTestConnection->hasFocus() || !w.isActiveWindow());
  // Without TLS the test runs against localhost on the stored port.
  w.bTestConnectionClick();
  ASSERT_EQ(theStarted.size(), 1u);
  ASSERT_EQ(theStarted[0].size(), 2u);
  EXPECT_EQ(theStarted[0][0], "xdg-open");
  std::ifstream in(theStarted[0][1]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("TestConnection.html?aHost=localhost&amp;aPort=8080&amp;aSSL=0"), std::string::npos) << text;
  EXPECT_FALSE(w.nbTestPort->isEnabled());
  EXPECT_FALSE(w.chUsingSSL->isEnabled());
  EXPECT_TRUE(w.bBack->isEnabled());
  w.bBackClick();
  EXPECT_EQ(Active(), w.npService);
}

TEST_F(ConfigWizard, ServicePageValidation) {
  ServiceMode();
  const std::string cert = File("cert.pem"), key = File("key.pem"), config = File("config.json");
  const std::string missing = theDir.Path() + "/missing.pem";
  struct Case {
    const char* port;
    std::string cert, key, config;
    std::vector<bool> answers;
    std::string message;  // "" when the question's No stops it
    QLineEdit* TWizardFields::*field;  // the field that gets the focus
  };
  const std::string port = "Invalid websocket port number given. Please fix it!\n";
  const std::string range = "give a whole number from 1 to 65535.";
  const std::string notFound = "\" does not exist: check the name, or choose the file with the \u2026 button.";
  const auto F = &TWizardFields::Port;
  const std::vector<Case> cases = {
      {"", "", "", "", {}, port + "The port is empty: " + range, F},
      {"0", "", "", "", {}, port + "0 is outside the range of ports: " + range, F},
      {"65536", "", "", "", {}, port + "65536 is outside the range of ports: " + range, F},
      {"80", "", "", "", {false}, "", F},
      {"80", cert, "", "", {true},
       "In order for SSL to work, you need to provide both certificate and key files!\nThe key is empty: choose the "
       "private key of the certificate, or empty the certificate to run without SSL.",
       &TWizardFields::Key},
      {"8081", "", key, "", {},
       "In order for SSL to work, you need to provide both certificate and key files!\nThe certificate is empty: "
       "choose the certificate the key belongs to, or empty the key to run without SSL.",
       &TWizardFields::Cert},
      {"8081", missing, key, "", {},
       "Provided certificate file path does not seem to be valid!\nThe file \"" + missing + notFound, &TWizardFields::Cert},
      {"8081", cert, missing, "", {},
       "Provided private key file path does not seem to be valid!\nThe file \"" + missing + notFound, &TWizardFields::Key},
      {"8081", cert, key, missing, {},
       "Provided config file path does not seem to be valid!\nThe file \"" + missing + notFound, &TWizardFields::Config},
      {"8081", theDir.Path(), key, "", {},
       "Provided certificate file path does not seem to be valid!\n\"" + theDir.Path() +
           "\" is a folder, not a file: choose the file inside it.",
       &TWizardFields::Cert},
      {"8081", "cert.pem", key, "", {},
       "Provided certificate file path does not seem to be valid!\n\"cert.pem\" is no full path: give the path from "
       "the root folder, starting with \"/\".",
       &TWizardFields::Cert},
  };
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  const TWizardFields fields{w.nePort, w.eConfigPath, w.eCertPath, w.eKeyPath};
  for (const auto& c : cases) {
    theMessages.clear();
    theQuestions.clear();
    theAnswers = c.answers;
    w.nePort->setText(c.port);
    w.eCertPath->setText(QString::fromStdString(c.cert));
    w.eKeyPath->setText(QString::fromStdString(c.key));
    w.eConfigPath->setText(QString::fromStdString(c.config));
    w.bNextClick();
    SCOPED_TRACE(std::string(c.port) + " " + c.cert + " " + c.key + " " + c.config);
    EXPECT_EQ(Active(), w.npService);
    EXPECT_TRUE(theStored.empty());
    EXPECT_FALSE(w.Saving());
    if (c.message.empty()) {
      EXPECT_TRUE(theMessages.empty());
      EXPECT_EQ(theQuestions.size(), 1u);
    } else {
      ASSERT_EQ(theMessages.size(), 1u);
      EXPECT_EQ(theMessages[0].Caption, "Service");
      EXPECT_EQ(theMessages[0].Text, c.message);
    }
    // The field at fault has the focus, its text selected to be typed over.
    QLineEdit* field = fields.*c.field;
    EXPECT_EQ(QApplication::focusWidget(), field);
    if (!field->text().isEmpty()) {
      EXPECT_EQ(field->selectedText(), field->text());
    }
  }
  // All valid, a low port confirmed: stored and restarted.
  theAnswers = {true};
  w.nePort->setText("443");
  w.eCertPath->setText(QString::fromStdString(cert));
  w.eKeyPath->setText(QString::fromStdString(key));
  w.eConfigPath->setText(QString::fromStdString(config));
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(theStored.size(), 1u);
  EXPECT_EQ(theStored[0].Port, 443);
  EXPECT_EQ(theStored[0].CertPath, cert);
  EXPECT_EQ(theStored[0].ConfigPath, config);
  EXPECT_EQ(theService->Calls, (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(Active(), w.npTestConnection);
  EXPECT_FALSE(w.NeedRestart());
  // With TLS the host is asked for first: nothing is tested yet.
  EXPECT_TRUE(w.chUsingSSL->isChecked());
  EXPECT_TRUE(w.eSslHostname->isEnabled());
  EXPECT_TRUE(w.eSslHostname->text().isEmpty());
  EXPECT_TRUE(theStarted.empty());
  w.eSslHostname->setText(QString::fromUtf8("caf\xC3\xA9 host"));
  w.bTestConnectionClick();
  ASSERT_EQ(theStarted.size(), 1u);
  std::ifstream in(theStarted[0][1]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("aHost=caf%C3%A9%20host&amp;aPort=443&amp;aSSL=1"), std::string::npos) << text;
}

TEST_F(ConfigWizard, StoreFailureShowsAnErrorAndDoesNotRestart) {
  ServiceMode();
  theStoreFails = true;
  theLogFile = "/home/u/.local/share/Vermio/QuorvelForAutomation/Log.txt";
  auto& w = Open();
  w.nePort->setText("9000");
  w.bNextClick();
  EXPECT_FALSE(w.Saving());
  EXPECT_EQ(Active(), w.npService);
  EXPECT_TRUE(theService->Calls.empty());
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_TRUE(theMessages[0].Error);
  EXPECT_EQ(theMessages[0].Caption, "Service");
  // The message names the log that keeps it.
  EXPECT_EQ(theMessages[0].Text, "Cannot write the settings: permission denied\n\nThe configurator's log: "
                                 "/home/u/.local/share/Vermio/QuorvelForAutomation/Log.txt");
  EXPECT_TRUE(w.bNext->isEnabled());
  EXPECT_TRUE(w.bClose->isEnabled());
}

TEST_F(ConfigWizard, FailedRestartStaysOnTheServicePageAndIsRetried) {
  ServiceMode();
  theService->StopResult = false;
  auto& w = Open();
  w.nePort->setText("9000");
  w.bNextClick();
  WaitForSave();
  EXPECT_EQ(Active(), w.npService);
  EXPECT_TRUE(w.NeedRestart());
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_TRUE(theMessages[0].Error);
  EXPECT_EQ(theMessages[0].Text,
            "The settings were saved, but the service could not be restarted: The service did not stop, so it was "
            "not started again." + RetryNote());
  EXPECT_EQ(theService->Calls, (std::vector<std::string>{"stop"}));  // never started after a failed stop
  // The next Save without changes retries the restart only.
  theService->StopResult = true;
  w.bNextClick();
  WaitForSave();
  EXPECT_EQ(theStored.size(), 1u);
  EXPECT_EQ(theService->Calls, (std::vector<std::string>{"stop", "stop", "start"}));
  EXPECT_EQ(Active(), w.npTestConnection);
  EXPECT_FALSE(w.NeedRestart());
}

// A normal user's save: one step outside the window stores and restarts (pkexec).
TEST_F(ConfigWizard, ElevatedSaveStoresAndRestartsInOneStepAndRetriesTheRestart) {
  ServiceMode();
  std::vector<std::optional<qa::TQaServiceSettings>> steps;  // what each step was given
  std::vector<EQacElevatedSaveError> failures;
  theStep = [&](const qa::TQaServiceSettings* aStore) {
    steps.push_back(aStore ? std::optional(*aStore) : std::nullopt);
    if (!failures.empty()) {
      auto f = failures.front();
      failures.erase(failures.begin());
      throw f;
    }
  };
  auto& e = Open();

  // Stored, but the restart failed: the service page, the message, the restart still due.
  failures.push_back(EQacElevatedSaveError("x", true));
  e.nePort->setText("9000");
  e.bNextClick();
  EXPECT_FALSE(e.bClose->isEnabled());  // the administrator step has its own Cancel
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.Saving(); }, 60000));
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0]);
  EXPECT_EQ(steps[0]->Port, 9000);
  EXPECT_EQ(e.Notebook()->ActivePage(), e.npService);
  EXPECT_TRUE(e.NeedRestart());
  EXPECT_FALSE(e.HasChanges());  // the values are the stored ones now
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_EQ(theMessages[0].Text, "The settings were saved, but the service could not be restarted: x" + RetryNote());
  // The next Save without changes asks for the restart alone, then tests.
  e.bNextClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.Saving(); }, 60000));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_FALSE(steps[1]);
  EXPECT_FALSE(e.NeedRestart());
  EXPECT_EQ(e.Notebook()->ActivePage(), e.npTestConnection);
  // Refused (nothing stored): the edits keep the change, nothing is due but the save.
  e.bBackClick();
  failures.push_back(EQacElevatedSaveError("The administrator authentication was cancelled", false));
  e.nePort->setText("9100");
  e.bNextClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !e.Saving(); }, 60000));
  EXPECT_TRUE(e.HasChanges());
  EXPECT_FALSE(e.NeedRestart());
  // The process itself never stored nor restarted anything.
  EXPECT_TRUE(theStored.empty());
  EXPECT_TRUE(theService->Calls.empty());
}

TEST_F(ConfigWizard, StartThatFailsIsAFailure) {
  ServiceMode();
  theService->StartError = "Unit QuorvelForAutomation.service not found.";
  auto& w = Open();
  w.nePort->setText("9001");
  w.bNextClick();
  WaitForSave();
  EXPECT_EQ(Active(), w.npService);
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_EQ(theMessages[0].Text,
            "The settings were saved, but the service could not be restarted: Unit QuorvelForAutomation.service not "
            "found." + RetryNote());
  EXPECT_TRUE(w.NeedRestart());
}

// Stored but not restarted, however the restart ended: the message says what happened
// and then what to do - Save again, and where the service's reasons are (once, and not
// after a restart given up with Cancel, which has no reasons).
TEST_F(ConfigWizard, StoredButNotRestartedSaysWhatToDo) {
  const std::string hint = QacServiceLogHint();
  struct TCase {
    const char* Name;
    std::function<void(TQacFakeServiceControl&)> Make;
    bool Cancel;
    std::string Reason, ToDo;
  };
  const TCase cases[] = {
      {"did not stop", [](TQacFakeServiceControl& s) { s.StopResult = false; }, false,
       "The service did not stop, so it was not started again.", RetryNote()},
      {"stop refused",
       [](TQacFakeServiceControl& s) { s.StopError = "Failed to stop QuorvelForAutomation.service: Access denied"; },
       false, "Failed to stop QuorvelForAutomation.service: Access denied", RetryNote()},
      {"did not start", [](TQacFakeServiceControl& s) { s.StartResult = false; }, false,
       "The service did not start. Check its log for the reason: " + hint, "\nSave again to retry the restart."},
      {"cancelled before it stopped", [](TQacFakeServiceControl& s) { s.StopResult = false; }, true,
       "The service restart was cancelled before the service stopped.",
       "\nSave again to restart the service with these settings."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    theMessages.clear();
    ServiceMode();
    theService = std::make_shared<TQacFakeServiceControl>();
    c.Make(*theService);
    if (c.Cancel) HangUntilCancelled();
    auto& w = Open();
    w.nePort->setText("9020");
    w.bNextClick();
    if (c.Cancel) w.bCloseClick();
    WaitForSave();
    ASSERT_EQ(theMessages.size(), 1u);
    EXPECT_EQ(theMessages[0].Text, "The settings were saved, but the service could not be restarted: " + c.Reason + c.ToDo);
    EXPECT_TRUE(w.NeedRestart());
  }
}

TEST_F(ConfigWizard, RestartCanBeCancelledAndTheWindowIsNeverLocked) {
  ServiceMode();
  // The stop hangs until it is cancelled.
  HangUntilCancelled();
  auto& w = Open();
  w.nePort->setText("9002");
  w.bNextClick();
  EXPECT_TRUE(w.Saving());
  EXPECT_EQ(Active(), w.npProgress);
  EXPECT_FALSE(w.bNext->isEnabled());
  EXPECT_FALSE(w.bBack->isEnabled());
  EXPECT_TRUE(w.bClose->isEnabled());
  EXPECT_EQ(w.bClose->text().remove('&'), "Cancel");
  EXPECT_FALSE(w.close());  // the window cannot close while restarting
  w.bCloseClick();
  WaitForSave();
  EXPECT_EQ(Active(), w.npService);
  EXPECT_TRUE(w.NeedRestart());
  ASSERT_FALSE(theMessages.empty());
  EXPECT_TRUE(theMessages.back().Error);
  EXPECT_EQ(w.bClose->text().remove('&'), "Close");
}

TEST_F(ConfigWizard, PlacementThatCannotBeSavedStillCloses) {
  thePlacementFails = true;
  theHaveSettings = false;
  auto& w = Open();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(theQuestions.empty());
}

TEST_F(ConfigWizard, ClosingAfterChangesAsksAndSavesThePlacement) {
  ServiceMode();
  auto& w = Open();
  w.nePort->setText("9003");
  EXPECT_TRUE(w.HasChanges());
  theAnswers = {true};
  EXPECT_TRUE(w.close());
  EXPECT_EQ(theQuestions.size(), 1u);
  // Enter keeps the window and what was typed: No is the default answer.
  ASSERT_EQ(theDefaults.size(), 1u);
  EXPECT_FALSE(theDefaults[0]);
  EXPECT_EQ(thePlacementsSaved, 1);
}

// Enter on the program's unsaved-changes box gives its default answer, which keeps the
// window and what was typed.
TEST_F(ConfigWizard, EnterOnTheUnsavedChangesQuestionKeepsTheWindow) {
  ServiceMode();
  theSystemQuestions = true;
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  w.nePort->setText("9020");
  QString asked;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = dynamic_cast<lw::TLwMessageDialog*>(QApplication::activeModalWidget());
    // Answered as a user does: once the box is shown with the focus in it (a key sent
    // before goes to the window behind it).
    if (!box || !box->isVisible() || !box->isAncestorOf(QApplication::focusWidget())) return;
    answer.stop();
    asked = box->Text();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  answer.start(10);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(asked.startsWith("Some settings have been changed but not saved.")) << asked.toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.HasChanges());
  EXPECT_EQ(w.nePort->text(), "9020");
}

// The reserved-port question as the program asks it: Enter and Esc both answer No, which
// stores nothing, restarts nothing and leads back to the port with its text selected.
TEST_F(ConfigWizard, EnterAndEscOnTheReservedPortQuestionKeepTheStoredPort) {
  ServiceMode();
  theSystemQuestions = true;
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    w.nePort->setText("81");
    QString asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = dynamic_cast<lw::TLwMessageDialog*>(QApplication::activeModalWidget());
      // Answered once the box is shown with the focus in it, as a user would.
      if (!box || !box->isVisible() || !box->isAncestorOf(QApplication::focusWidget())) return;
      answer.stop();
      asked = box->Text();
      EXPECT_EQ(box->DefaultButton(), box->Buttons().back());
      EXPECT_EQ(QApplication::focusWidget(), box->DefaultButton());
      QTest::keyClick(QApplication::focusWidget(), key);
    });
    answer.start(10);
    w.bNextClick();
    EXPECT_TRUE(asked.startsWith("Port numbers between 1 and 1023")) << asked.toStdString();
    EXPECT_TRUE(theStored.empty());
    EXPECT_TRUE(theService->Calls.empty());
    EXPECT_EQ(Active(), w.npService);
    // The window's focus (the box's closing may leave no window active here).
    EXPECT_EQ(w.focusWidget(), w.nePort);
    EXPECT_EQ(w.nePort->selectedText(), "81");
  }
}

TEST_F(ConfigWizard, ProgressImageIsStillUntilASaveAndAnimatesWhileSaving) {
  ServiceMode();
  HangUntilCancelled();
  auto& w = Open();
  ASSERT_GT(w.aiProgress->FrameCount(), 1);
  EXPECT_EQ(w.aiProgress->FrameSize(), QSize(32, 32));
  EXPECT_FALSE(w.aiProgress->Running());
  w.nePort->setText("9003");
  w.bNextClick();
  ASSERT_EQ(Active(), w.npProgress);
  EXPECT_TRUE(w.aiProgress->Running());
  // Each tick shows another frame, and the frames differ.
  const int first = w.aiProgress->ActiveFrame();
  w.aiProgress->TimerTick();
  const int second = w.aiProgress->ActiveFrame();
  EXPECT_NE(first, second);
  EXPECT_NE(w.aiProgress->Frames()[size_t(first)], w.aiProgress->Frames()[size_t(second)]);
  w.bCloseClick();
  WaitForSave();
  EXPECT_FALSE(w.aiProgress->Running());
}

TEST_F(ConfigWizard, ProgressImageStopsWhenStoringFails) {
  ServiceMode();
  theStoreFails = true;
  auto& w = Open();
  w.nePort->setText("9004");
  w.bNextClick();
  EXPECT_EQ(Active(), w.npService);
  EXPECT_FALSE(w.aiProgress->Running());
}

TEST_F(ConfigWizard, EveryPageHasUniqueHotKeysAfterCaptionsChange) {
  ServiceMode();
  HangUntilCancelled();
  auto& w = Open();
  ASSERT_EQ(Active(), w.npService);
  EXPECT_EQ(w.bNext->text().remove('&'), "Save >");
  ExpectUniqueHotKeys("service page");
  // The Save caption becomes Next on the following pages, and keeps a hot key.
  w.bNextClick();
  ASSERT_EQ(Active(), w.npTestConnection);
  EXPECT_EQ(w.bNext->text().remove('&'), "Next >");
  ExpectUniqueHotKeys("test page");
  w.bNextClick();
  ASSERT_EQ(Active(), w.npDocs);
  ExpectUniqueHotKeys("documentation page");
  w.bBackClick();
  w.bBackClick();
  ASSERT_EQ(Active(), w.npService);
  ExpectUniqueHotKeys("service page again");
  // While saving Close reads Cancel, and back again afterwards.
  w.nePort->setText("9005");
  w.bNextClick();
  ASSERT_EQ(Active(), w.npProgress);
  EXPECT_EQ(w.bClose->text().remove('&'), "Cancel");
  ExpectUniqueHotKeys("progress page");
  w.bCloseClick();
  WaitForSave();
  EXPECT_EQ(w.bClose->text().remove('&'), "Close");
  ExpectUniqueHotKeys("service page after a cancelled save");
}

// The stored window state: maximised comes back (and is saved again), minimised is not
// allowed here and leaves the window as it was.
TEST_F(ConfigWizard, StoredWindowStateIsRestoredExceptMinimised) {
  struct TCase {
    int Stored;
    bool Maximized;
  };
  for (const TCase c : {TCase{2, true}, TCase{1, false}, TCase{0, false}}) {
    SCOPED_TRACE(c.Stored);
    theHaveSettings = false;
    TQacPlacement p;
    p.Left = 10;
    p.Top = 20;
    p.Width = 611;
    p.Height = 477;
    p.WindowState = c.Stored;
    theStoredPlacement = p;
    theSavedPlacements.clear();
    auto& w = Open();
    EXPECT_EQ(w.isMaximized(), c.Maximized);
    EXPECT_FALSE(w.isMinimized());
    ASSERT_TRUE(w.close());
    ASSERT_EQ(theSavedPlacements.size(), 1u);
    EXPECT_EQ(theSavedPlacements[0].WindowState, c.Maximized ? 2 : 0);
    theWizard.reset();
  }
}

// Each browse button asks for its own kind of file, starts from the edit's text and
// puts the chosen file into its edit; a cancelled dialog leaves the edit alone.
TEST_F(ConfigWizard, BrowseButtonsAskForTheirFileKind) {
  ServiceMode();
  auto& w = Open();
  const struct {
    QLineEdit* Edit;
    const char *Title, *Filter;
  } cases[] = {
      {w.eConfigPath, "Default Configuration File", "Configuration Files (*.json);;All Files (*)"},
      {w.eCertPath, "Certificate File", "Certificate Files (*.pem *.crt *.cer);;All Files (*)"},
      {w.eKeyPath, "Private Encryption Key File", "Private Key Files (*.pem *.key);;All Files (*)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    auto* browse = c.Edit->parentWidget()->findChild<QPushButton*>();
    ASSERT_NE(browse, nullptr);
    c.Edit->setText("/old/file");
    thePicks.clear();
    thePicked = "";
    browse->click();
    ASSERT_EQ(thePicks.size(), 1u);
    EXPECT_EQ(thePicks[0][0], c.Title);
    EXPECT_EQ(thePicks[0][1], "/old/file");
    EXPECT_EQ(thePicks[0][2], c.Filter);
    EXPECT_EQ(c.Edit->text(), "/old/file");
    thePicked = "/chosen/file.pem";
    browse->click();
    EXPECT_EQ(c.Edit->text(), "/chosen/file.pem");
  }
  // An empty key starts where the certificate is, and the other way round.
  w.eCertPath->setText("/etc/ssl/site/site.crt");
  w.eKeyPath->clear();
  thePicks.clear();
  thePicked = "";
  w.eKeyPath->parentWidget()->findChild<QPushButton*>()->click();
  ASSERT_EQ(thePicks.size(), 1u);
  EXPECT_EQ(thePicks[0][1], "/etc/ssl/site");
}

namespace {

// Esc is the Close button: it closes through the close query, and while the service
// restarts it cancels the restart instead.
TEST_F(ConfigWizard, EscClicksTheCloseButton) {
  ServiceMode();
  auto& w = Open();
  w.nePort->setText("9004");
  QTest::keyClick(&w, Qt::Key_Escape);  // changes: asked, and No keeps the window
  EXPECT_EQ(theQuestions.size(), 1u);
  EXPECT_TRUE(w.isVisible());

  HangUntilCancelled();
  w.bNextClick();
  ASSERT_TRUE(w.Saving());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(theService->Cancelled());
  WaitForSave();
  EXPECT_TRUE(w.isVisible());

  theService->OnCall = nullptr;
  theAnswers = {true};
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(thePlacementsSaved, 1);
}

}  // namespace
// What a user sees of the window's layout and texts.
TEST_F(ConfigWizard, PortBesideItsLabelLinksFitNoMaximiseAndTheMessagesTexts) {
  theHaveSettings = false;
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 60000));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
  // The port box right of its label, not somewhere in the page.
  QLabel* portLabel = nullptr;
  for (auto* l : w.npTestConnection->findChildren<QLabel*>())
    if (l->buddy() == w.nbTestPort) portLabel = l;
  ASSERT_NE(portLabel, nullptr);
  const int gap = w.nbTestPort->geometry().left() - portLabel->geometry().right();
  EXPECT_GE(gap, 0);
  EXPECT_LE(gap, 16);
  // Empty host with TLS.
  w.chUsingSSL->setChecked(true);
  w.chUsingSSLClick();
  w.eSslHostname->clear();
  w.bTestConnectionClick();
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_EQ(theMessages[0].Caption, "Connection Test");
  EXPECT_EQ(theMessages[0].Text,
            "To test SSL connection you need to provide the hostname used to generate the certificate.\nThe host name "
            "is empty: type the name the certificate was made for (its common name), e.g. server.example.com.");
  // Every link's address fits its button with room to spare.
  w.bNextClick();
  ASSERT_EQ(Active(), w.npDocs);
  for (auto* b : w.npDocs->findChildren<QPushButton*>()) {
    const int text = b->fontMetrics().horizontalAdvance(b->text());
    EXPECT_GE(b->width() - text, 16) << b->text().toStdString();
  }
}

// The pages follow Back and Next only: Ctrl+Tab and Ctrl+Shift+Tab never pass by the
// save and its checks, nor show the progress page, in any mode.
TEST_F(ConfigWizard, CtrlTabDoesNotSwitchThePages) {
  struct TCase {
    bool Service;
    const char* Name;
  };
  for (const TCase c : {TCase{true, "service mode"}, TCase{false, "no settings"}}) {
    SCOPED_TRACE(c.Name);
    theHaveSettings = c.Service;
    if (c.Service) ServiceMode();
    auto& w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
    lw::TLwNotebookPage* const start = Active();
    ASSERT_EQ(start, c.Service ? w.npService : w.npTestConnection);
    QWidget* focus = c.Service ? static_cast<QWidget*>(w.nePort) : w.nbTestPort;
    focus->setFocus();
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
      EXPECT_EQ(Active(), start) << "Ctrl+Tab " << i;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_EQ(Active(), start) << "Ctrl+Shift+Tab " << i;
    }
    EXPECT_FALSE(w.bBack->isEnabled());
    EXPECT_EQ(w.bNext->text().remove('&'), c.Service ? "Save >" : "Next >");
    EXPECT_TRUE(theStored.empty());
    // Next still moves on, and the keys do not move away from the page it shows.
    w.bNextClick();
    lw::TLwNotebookPage* const next = Active();
    EXPECT_EQ(next, c.Service ? w.npTestConnection : w.npDocs);
    w.bNext->setFocus();
    QTest::keyClick(w.bNext, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Active(), next);
    theWizard.reset();
  }
}

// Stored, but the service did not restart (as root through the service control, or
// through the administrator step): the box says both, where the settings are and where
// the log is; the stored values count as saved, so closing asks nothing, and the
// next Save retries the restart.
TEST_F(ConfigWizard, RestartThatFailsAfterStoringSaysBothAndTheValuesCountAsSaved) {
  const std::string reason =
      "System has not been booted with systemd as init system (PID 1). Can't operate.\nFailed to connect to bus: Host "
      "is down";
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "administrator step" : "as root");
    theMessages.clear();
    theQuestions.clear();
    thePlacementsSaved = 0;
    ServiceMode();
    theLogFile = "/home/u/.local/share/Vermio/QuorvelForAutomation/Log.txt";
    theSettingsFile = "/etc/vermio/QuorvelForAutomation/machine.json";
    int steps = 0;
    if (elevated) {
      theStep = [&](const qa::TQaServiceSettings*) {
        if (steps++ == 0) throw EQacElevatedSaveError(reason, true);
      };
    } else {
      theService->StartError = reason;
    }
    TLogCapture log;
    auto& w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
    w.nePort->setText("9010");
    w.bNextClick();
    WaitForSave();
    EXPECT_EQ(Active(), w.npService);
    ASSERT_EQ(theMessages.size(), 1u);
    EXPECT_TRUE(theMessages[0].Error);
    const std::string shown = "The settings were saved to /etc/vermio/QuorvelForAutomation/machine.json, but the "
                              "service could not be restarted: " + reason + RetryNote();
    EXPECT_EQ(theMessages[0].Text,
              shown + "\n\nThe configurator's log: /home/u/.local/share/Vermio/QuorvelForAutomation/Log.txt");
    // The log keeps what the box said, once, with no second prefix.
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].Level, vm::TVmLogLevel::llError);
    EXPECT_EQ(log.Lines[0].Text, "Service: " + shown);
    EXPECT_FALSE(w.HasChanges());
    EXPECT_TRUE(w.NeedRestart());
    // The next Save retries the restart alone.
    theService->StartError.clear();
    w.bNextClick();
    WaitForSave();
    EXPECT_EQ(Active(), w.npTestConnection);
    EXPECT_FALSE(w.NeedRestart());
    if (elevated) {
      EXPECT_EQ(steps, 2);
    }
    // Fails again, then Esc: nothing unsaved, nothing asked, the window closes.
    w.bBackClick();
    ASSERT_EQ(Active(), w.npService);
    w.nePort->setText("9011");
    if (elevated) {
      steps = 0;
    } else {
      theService->StartError = reason;
    }
    w.bNextClick();
    WaitForSave();
    ASSERT_TRUE(w.NeedRestart());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(theQuestions.empty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(thePlacementsSaved, 1);
    theWizard.reset();
    theStep = nullptr;
    theService->StartError.clear();
  }
}

// The warnings the page checks show go to the log as the user saw them, the reserved
// port question with its answer.
TEST_F(ConfigWizard, PageWarningsAreLogged) {
  ServiceMode();
  TLogCapture log;
  auto& w = Open();
  w.nePort->setText("0");
  w.bNextClick();
  w.nePort->setText("80");
  w.bNextClick();  // answered No
  w.nePort->setText("8081");
  w.eCertPath->setText(QString::fromStdString(File("cert.pem")));
  w.bNextClick();
  const std::vector<std::string> expected = {
      "Service: Invalid websocket port number given. Please fix it!\n0 is outside the range of ports: give a whole "
      "number from 1 to 65535.",
      "Service: Port numbers between 1 and 1023 are usually reserved for other uses. Are you sure you want to "
      "continue? Port 80, answered No.",
      "Service: In order for SSL to work, you need to provide both certificate and key files!\nThe key is empty: "
      "choose the private key of the certificate, or empty the certificate to run without SSL."};
  ASSERT_EQ(log.Lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.Lines[i].Level, vm::TVmLogLevel::llWarning) << i;
    EXPECT_EQ(log.Lines[i].Text, expected[i]);
  }
  EXPECT_EQ(theMessages.size(), 2u);
  // The test page's check too.
  theHaveSettings = false;
  theWizard.reset();
  auto& t = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&t, 60000));
  t.nbTestPort->setText("70000");
  t.bTestConnectionClick();
  ASSERT_EQ(log.Lines.size(), expected.size() + 1);
  EXPECT_EQ(log.Lines.back().Text, "Connection Test: Invalid websocket port number given. Please fix it!\n70000 is "
                                   "outside the range of ports: give a whole number from 1 to 65535.");
  EXPECT_EQ(QApplication::focusWidget(), t.nbTestPort);
  EXPECT_EQ(t.nbTestPort->selectedText(), "70000");
}

TEST_F(ConfigWizard, ReservedPortQuestionNamesTheRangeItAsksAbout) {
  ServiceMode();
  auto& w = Open();
  w.nePort->setText("80");
  w.bNextClick();
  ASSERT_EQ(theQuestions.size(), 1u);
  EXPECT_EQ(theQuestions[0], "Port numbers between 1 and 1023 are usually reserved for other uses. Are you sure you "
                             "want to continue?");
}

// The header shows the logo left of the welcome text.
TEST_F(ConfigWizard, HeaderShowsTheLogo) {
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 60000));
  ASSERT_NE(w.iLogo, nullptr);
  EXPECT_EQ(w.iLogo->size(), QSize(48, 48));
  const QImage shown = w.iLogo->grab().toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y));
  EXPECT_GE(colours.size(), 3u);  // a picture, not an empty box
  QLabel* title = nullptr;
  for (auto* l : w.findChildren<QLabel*>())
    if (l->text() == "Welcome to Quorvel for Automation!") title = l;
  ASSERT_NE(title, nullptr);
  EXPECT_LT(w.iLogo->mapTo(&w, QPoint(47, 0)).x(), title->mapTo(&w, QPoint(0, 0)).x());
}

// A refusal of the save (what the service would refuse at its start) leads to the field
// at fault, its text selected, whichever field it is.
TEST_F(ConfigWizard, ARefusedSaveLeadsToTheFieldAtFault) {
  ServiceMode();
  theStoreFails = true;
  const std::string cert = File("cert.pem"), key = File("key.pem"), config = File("config.json");
  struct TCase {
    std::string Error;
    QLineEdit* TWizardFields::*Field;
  };
  const TCase cases[] = {
      {"The config file \"" + config + "\" does not read as a configuration.\nIt is not JSON text; its first error "
       "is at line 3, column 5: syntax error.",
       &TWizardFields::Config},
      {"The service could not start with this certificate and key.\nThe private key file \"" + key +
           "\" does not belong to the certificate \"" + cert + "\": choose the key the certificate was made with.",
       &TWizardFields::Key},
      {"The service could not start with this certificate and key.\nThe certificate file \"" + cert +
           "\" holds no certificate in PEM form.",
       &TWizardFields::Cert},
      {"The service cannot see the certificate file \"" + cert + "\": it is below /home.", &TWizardFields::Cert},
  };
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  const TWizardFields fields{w.nePort, w.eConfigPath, w.eCertPath, w.eKeyPath};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    theStoreError = c.Error;
    theMessages.clear();
    w.nePort->setText("9001");
    w.eConfigPath->setText(QString::fromStdString(config));
    w.eCertPath->setText(QString::fromStdString(cert));
    w.eKeyPath->setText(QString::fromStdString(key));
    w.nePort->setFocus();
    w.bNextClick();
    EXPECT_EQ(Active(), w.npService);
    ASSERT_EQ(theMessages.size(), 1u);
    EXPECT_EQ(theMessages[0].Text, c.Error);
    QLineEdit* field = fields.*c.Field;
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->selectedText(), field->text());
  }
}

// A save is confirmed on the test page with what was stored and the restart; the host
// field keeps its label while text is typed in it.
TEST_F(ConfigWizard, ASaveIsConfirmedOnTheTestPage) {
  ServiceMode();
  theSettingsFile = "/etc/vermio/registry.json";
  auto& w = Open();
  EXPECT_FALSE(w.lSaved->isVisibleTo(&w));
  const std::string config = File("config.json");
  w.nePort->setText("9002");
  w.eConfigPath->setText(QString::fromStdString(config));
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(Active(), w.npTestConnection);
  EXPECT_TRUE(w.lSaved->isVisibleTo(&w));
  EXPECT_EQ(w.lSaved->text().toStdString(),
            "Saved to /etc/vermio/registry.json: port 9002, default configuration " + config +
                ", certificate none, key none. The service was restarted with these settings.");
  // Back and Save without changes: nothing stored or restarted, and the page says so.
  w.bBackClick();
  theStarted.clear();
  w.bNextClick();
  EXPECT_TRUE(w.lSaved->isVisibleTo(&w));
  EXPECT_EQ(w.lSaved->text().toStdString(),
            "Nothing changed, nothing stored: the settings saved before stay, and the service was not restarted.");
  EXPECT_TRUE(theStarted.empty());
  // A restart that failed and is retried alone says so.
  theService->StartError = "Unit QuorvelForAutomation.service not found.";
  w.bBackClick();
  w.nePort->setText("9003");
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(Active(), w.npService);
  theService->StartError.clear();
  theMessages.clear();
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(Active(), w.npTestConnection);
  EXPECT_EQ(w.lSaved->text().toStdString(), "The service was restarted with the settings saved before.");
  EXPECT_TRUE(theStarted.empty());  // the retry opens no browser either
  // The host's label.
  QLabel* hostLabel = nullptr;
  for (auto* l : w.npTestConnection->findChildren<QLabel*>())
    if (l->buddy() == w.eSslHostname) hostLabel = l;
  ASSERT_NE(hostLabel, nullptr);
  w.eSslHostname->setText("quorvel.example");
  EXPECT_TRUE(hostLabel->isVisibleTo(&w));
  EXPECT_FALSE(hostLabel->text().isEmpty());
}

// Settings that cannot be read are named in the operator's words with what to do, and
// the wizard shows one page (the test page, as without settings), never its pages over
// each other; the focus is on that page's first field.
TEST_F(ConfigWizard, UnreadableSettingsAreNamedAndOnePageIsShown) {
  theSettingsFile = theDir.Path() + "/registry.json";
  std::ofstream(theSettingsFile) << "[1, 2]";
  theLoadError = "Registry file \"" + theSettingsFile + "\" is damaged";
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  ASSERT_EQ(theMessages.size(), 1u);
  EXPECT_EQ(theMessages[0].Text, QacSettingsReadMessage(theLoadError, theSettingsFile));
  EXPECT_EQ(theMessages[0].Text.rfind("The settings file " + theSettingsFile + " cannot be read: its top level is a JSON "
                                      "array",
                                      0),
            0u)
      << theMessages[0].Text;
  EXPECT_EQ(w.Mode(), qa::omUnknown);
  EXPECT_EQ(Active(), w.npTestConnection);
  int visible = 0;
  for (int i = 0; i < w.Notebook()->PageCount(); ++i) visible += w.Notebook()->Pages(i)->isVisibleTo(&w);
  EXPECT_EQ(visible, 1);
  EXPECT_FALSE(w.bBack->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), w.chUsingSSL);
}

// In a window too small for its page (a large scale on a small screen) every way the
// focus moves by the keyboard brings the field into view, and the texts after the last
// field and PageUp and PageDown reach the whole page.
TEST_F(ConfigWizard, TheFocusedFieldIsScrolledIntoView) {
  ServiceMode();
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  w.resize(w.width(), std::max(w.minimumSizeHint().height(), 260));
  QScrollArea* scroll = nullptr;
  for (auto* s : w.npService->findChildren<QScrollArea*>()) scroll = s;
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 60000)) << "the page does not scroll";
  const auto shown = [&](QWidget* aWidget) {
    const QRect r(aWidget->mapTo(scroll->viewport(), QPoint(0, 0)), aWidget->size());
    return scroll->viewport()->rect().contains(r);
  };
  QLabel* portLabel = nullptr;
  QLabel* lastNote = nullptr;
  for (auto* l : w.npService->findChildren<QLabel*>()) {
    if (l->buddy() == w.nePort) portLabel = l;
    if (l->text().startsWith("The service runs under its own system account")) lastNote = l;
  }
  ASSERT_NE(portLabel, nullptr);
  ASSERT_NE(lastNote, nullptr);
  const qsizetype amp = portLabel->text().indexOf('&');
  ASSERT_GE(amp, 0) << portLabel->text().toStdString();
  const char letter = char(portLabel->text().at(amp + 1).toLower().toLatin1());
  // The page scrolled to its end (the wheel), then the port's hot key: the port is shown.
  bar->setValue(bar->maximum());
  ASSERT_FALSE(shown(w.nePort));
  QTest::keyClick(&w, letter, Qt::AltModifier);
  ASSERT_TRUE(w.nePort->hasFocus());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown(w.nePort); }, 60000));
  // A refusal leads there too.
  bar->setValue(bar->maximum());
  w.nePort->setText("0");
  w.bNextClick();
  EXPECT_TRUE(w.nePort->hasFocus());
  EXPECT_TRUE(shown(w.nePort));
  w.nePort->setText("8080");
  // Tab to the last field of the page (the key's browse button) shows the notes below it.
  w.eKeyPath->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(shown(w.eKeyPath));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), w.eKeyPath);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(shown(lastNote));
  EXPECT_TRUE(shown(QApplication::focusWidget()));
  // PageUp and PageDown in a field scroll the page.
  w.eConfigPath->setFocus(Qt::TabFocusReason);
  bar->setValue(bar->maximum());
  QTest::keyClick(w.eConfigPath, Qt::Key_PageUp);
  EXPECT_LT(bar->value(), bar->maximum());
  bar->setValue(bar->minimum());
  QTest::keyClick(w.eConfigPath, Qt::Key_PageDown);
  EXPECT_GT(bar->value(), bar->minimum());
  EXPECT_TRUE(w.eConfigPath->hasFocus());
}

// A kept place where the window would not be wholly on the screen (another scale, a larger
// screen) is not taken: the window opens centred. One that fits is taken as it is.
TEST_F(ConfigWizard, AKeptPlaceOffTheScreenOpensCentred) {
  theHaveSettings = false;
  TQacPlacement p;
  p.Width = kQacWizardWidth;
  p.Height = kQacWizardHeight;
  p.Left = 10;
  p.Top = 20;
  theStoredPlacement = p;
  {
    auto& w = Open();
    EXPECT_EQ(w.geometry().topLeft(), QPoint(10, 20));
    theWizard.reset();
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect avail = screen->availableGeometry();
  p.Left = avail.right() - kQacWizardWidth / 2;
  p.Top = avail.bottom() - kQacWizardHeight / 2;
  theStoredPlacement = p;
  auto& w = Open();
  const QRect g = w.geometry();
  EXPECT_TRUE(avail.contains(g)) << g.x() << "," << g.y();
  EXPECT_LE(std::abs(g.center().x() - avail.center().x()), 8) << g.x() << "," << g.y();
  EXPECT_LE(std::abs(g.center().y() - avail.center().y()), 24) << g.x() << "," << g.y();
}

// Every page opens with its first field focused, as from the keyboard (an edit's text
// selected), and Tab goes round the window through fields and buttons only: no stop that
// shows nothing.
TEST_F(ConfigWizard, EveryPageOpensOnItsFirstFieldAndEveryTabStopShowsSomething) {
  ServiceMode();
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  EXPECT_EQ(w.focusWidget(), w.nePort);
  EXPECT_EQ(w.nePort->selectedText(), "8080");
  // Digits typed at once replace the port.
  QTest::keyClicks(w.nePort, "9021");
  EXPECT_EQ(w.nePort->text(), "9021");
  w.nePort->setText("8080");
  const auto tabRound = [&](const char* aPage) {
    SCOPED_TRACE(aPage);
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    std::set<QWidget*> seen;
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      if (at == start) break;
      EXPECT_TRUE(at->isVisible() && at->isEnabled()) << at->metaObject()->className();
      EXPECT_TRUE(qobject_cast<QLineEdit*>(at) || qobject_cast<QAbstractButton*>(at))
          << "a stop that shows nothing: " << at->metaObject()->className() << " " << at->objectName().toStdString();
      EXPECT_TRUE(seen.insert(at).second);
    }
    EXPECT_EQ(QApplication::focusWidget(), start) << "Tab does not come round";
  };
  tabRound("service");
  w.bNextClick();  // nothing changed: the test page
  ASSERT_EQ(Active(), w.npTestConnection);
  EXPECT_EQ(w.focusWidget(), w.bTestConnection);  // service mode without TLS: the only field
  tabRound("test");
  w.bNextClick();
  ASSERT_EQ(Active(), w.npDocs);
  ASSERT_NE(w.focusWidget(), nullptr);
  EXPECT_TRUE(w.npDocs->isAncestorOf(w.focusWidget()));
  tabRound("docs");
  w.bBackClick();
  EXPECT_EQ(w.focusWidget(), w.bTestConnection);
  w.bBackClick();
  EXPECT_EQ(w.focusWidget(), w.nePort);
  // Without settings the test page is the first, with the TLS box focused.
  theWizard.reset();
  theHaveSettings = false;
  auto& other = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 60000));
  EXPECT_EQ(other.focusWidget(), other.chUsingSSL);
}

// After every message the focus is where the next keystroke belongs, shown as from the
// keyboard: on the field at fault, else on Save, never on Close; while the service
// restarts, on no button.
TEST_F(ConfigWizard, AfterEveryMessageTheFocusGoesOnAndNeverRestsOnClose) {
  ServiceMode();
  theStoreError = "Cannot write the settings: permission denied";
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  const auto savedFocus = [&](const char* aWhat) {
    SCOPED_TRACE(aWhat);
    EXPECT_EQ(Active(), w.npService);
    EXPECT_EQ(w.focusWidget(), w.bNext);
    EXPECT_TRUE(w.testAttribute(Qt::WA_KeyboardFocusChange)) << "the focus is not drawn";
  };
  // A failed store.
  theStoreFails = true;
  w.nePort->setText("9000");
  w.bNextClick();
  savedFocus("store failed");
  theStoreFails = false;
  // A failed restart (after the reserved-port question answered Yes).
  theAnswers = {true};
  theService->StopResult = false;
  w.nePort->setText("81");
  bool onCancel = false;
  theService->OnCall = [&] {
    QMetaObject::invokeMethod(qApp, [&] { onCancel |= QApplication::focusWidget() == w.bClose; });
  };
  w.bNextClick();
  ASSERT_TRUE(w.Saving());
  EXPECT_EQ(w.focusWidget(), w.npProgress);
  WaitForSave();
  EXPECT_FALSE(onCancel);
  savedFocus("restart failed");
  theService->StopResult = true;
  theService->OnCall = nullptr;
  // A refusal the service's start would make, about no field: Save goes on.
  theService->StartError.clear();
  theMessages.clear();
  theStoreError = "The service cannot start: the user quorvel does not exist.";
  theStoreFails = true;
  w.nePort->setText("9001");
  w.bNextClick();
  ASSERT_EQ(theMessages.size(), 1u);
  savedFocus("the service's user does not exist");
  // A refusal of a field leads to the field.
  theStoreFails = false;
  w.nePort->setText("0");
  w.bNextClick();
  EXPECT_EQ(w.focusWidget(), w.nePort);
}

// Enter held down over a message box: its repeats reach the wizard once the box is gone,
// and press none of its buttons.
TEST_F(ConfigWizard, AKeyHeldOverAMessageNeverPressesTheWizardsButtons) {
  ServiceMode();
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  w.nePort->setText("0");
  w.bNextClick();  // refused: the message came, the box took the key's first press
  ASSERT_EQ(theMessages.size(), 1u);
  w.nePort->setText("9000");
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    QWidget* focus = key == Qt::Key_Space ? static_cast<QWidget*>(w.bNext) : w.nePort;
    focus->setFocus(Qt::TabFocusReason);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (int i = 0; i < 3; ++i) {
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
      QApplication::sendEvent(focus, &repeat);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, true);
      QApplication::sendEvent(focus, &release);
    }
    QKeyEvent last(QEvent::KeyRelease, key, Qt::NoModifier, text, false);
    QApplication::sendEvent(focus, &last);
    QApplication::processEvents();
    EXPECT_FALSE(w.Saving());
    EXPECT_TRUE(theStored.empty());
  }
  // A press of its own still saves.
  QTest::keyClick(w.nePort, Qt::Key_Return);
  WaitForSave();
  EXPECT_EQ(theStored.size(), 1u);
}

// A hot key followed by a letter that names nothing (Alt+D, then Alt+Q for Alt+W): the
// path keeps its text.
TEST_F(ConfigWizard, AnAltLetterThatNamesNothingNeverReplacesTheSelectedText) {
  ServiceMode();
  theSettings.ConfigPath = File("config.json");
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 60000));
  QLabel* label = nullptr;
  for (auto* l : w.npService->findChildren<QLabel*>())
    if (l->buddy() == w.eConfigPath) label = l;
  ASSERT_NE(label, nullptr);
  const qsizetype amp = label->text().indexOf('&');
  ASSERT_GE(amp, 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key(label->text().at(amp + 1).toUpper().unicode()), Qt::AltModifier);
  ASSERT_EQ(QApplication::focusWidget(), w.eConfigPath);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.eConfigPath->hasSelectedText(); }, 60000));
  QTest::keyClick(w.eConfigPath, Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(w.eConfigPath->text().toStdString(), theSettings.ConfigPath);
  EXPECT_FALSE(w.HasChanges());
}

// A stored value the wizard cannot use is replaced by its default with a line on the
// page that says so, and Save stores what the page shows, also with nothing typed.
TEST_F(ConfigWizard, AReplacedValueIsSaidOnThePageAndSaveStoresIt) {
  ServiceMode();
  theLoadWarnings = {"The setting \"Port\" has the wrong type and is ignored.",
                     "The setting \"Store Path\" has the wrong type and is ignored."};
  auto& w = Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 60000));
  ASSERT_TRUE(w.lReplaced->isVisible());
  const std::string line = w.lReplaced->text().toStdString();
  EXPECT_NE(line.find("\"Port\" has the wrong type"), std::string::npos) << line;
  EXPECT_EQ(line.find("Store Path"), std::string::npos) << line;  // not a value of the page
  EXPECT_NE(line.find("Save stores what the page shows"), std::string::npos) << line;
  EXPECT_EQ(w.nePort->text(), "8080");
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(theStored.size(), 1u);
  EXPECT_EQ(theStored[0].Port, 8080);
  EXPECT_FALSE(w.lReplaced->isVisibleTo(&w));
  // A port out of range is one too; a warning about no value of the page is none.
  for (const std::string& warning : {std::string("Invalid server port number 99999 in the settings. Using default: 8080."),
                                     std::string("The setting \"Bind Address\" has the wrong type and is ignored.")}) {
    theWizard.reset();
    theStored.clear();
    theLoadWarnings = {warning};
    auto& again = Open();
    EXPECT_EQ(again.lReplaced->isVisibleTo(&again), QacWarningField(warning) != TQacField::fNone) << warning;
    again.bNextClick();
    WaitForSave();
    EXPECT_EQ(theStored.size(), QacWarningField(warning) != TQacField::fNone ? 1u : 0u) << warning;
  }
}

// A refused administrator step hands its command on whole, to be shown and copied.
TEST_F(ConfigWizard, TheCommandOfARefusedAdministratorStepComesWhole) {
  ServiceMode();
  const std::vector<std::string> command = {"sudo", "/opt/q/QuorvelForAutomationConfig", "--store-and-restart",
                                            "--settings", "/etc/vermio/registry.json", "--port", "9000"};
  theStep = [&](const qa::TQaServiceSettings*) {
    throw EQacElevatedSaveError("The administrator authentication was cancelled.", false, command);
  };
  auto& w = Open();
  w.nePort->setText("9000");
  w.bNextClick();
  WaitForSave();
  ASSERT_EQ(theMessages.size(), 1u);
  QStringList words;
  for (const std::string& c : command) words << QString::fromStdString(c);
  EXPECT_EQ(theMessages[0].Command, words);
  EXPECT_EQ(theMessages[0].Text.find("--store-and-restart"), std::string::npos);
  EXPECT_EQ(w.focusWidget(), w.bNext);
}

// The system's hooks read the machine settings as the service does; a value of the wrong
// type (a port written as text) is read as missing, with a warning in the wizard's log.
TEST(ConfigWizardSystemHooks, AValueOfTheWrongTypeIsLogged) {
  vm::TVmTempFolder dir("qachooks");
  const std::string hive = dir.Path() + "/machine.json";
  const char* old = std::getenv("VM_REGISTRY_HKLM");
  const std::string before = old ? old : "";
  setenv("VM_REGISTRY_HKLM", hive.c_str(), 1);
  {
    vm::TVmRegistry reg;
    reg.SetRootKey(vm::TVmRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\" + qa::QaAppRegistryKey(), true));
    reg.WriteString("Port", "abc");
  }
  std::vector<std::string> logged;
  {
    TLogCapture log;
    qa::TQaServiceSettings s;
    std::vector<std::string> warnings;
    QacSystemHooks(dir.Path() + "/").Load(s, warnings);
    EXPECT_EQ(s.Port, qa::kQaDefaultPort);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(QacWarningField(warnings[0]), TQacField::fPort);
    for (const auto& line : log.Lines)
      if (line.Level == vm::TVmLogLevel::llWarning) logged.push_back(line.Text);
  }
  if (old) setenv("VM_REGISTRY_HKLM", before.c_str(), 1);
  else unsetenv("VM_REGISTRY_HKLM");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Configuration: The setting \"Port\" has the wrong type and is ignored.");
}
