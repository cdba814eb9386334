// Writes a picture of every page of the configurator's wizard, of every refusal of a
// value (the wizard with the field at fault in front of it, and the message over it as
// the program shows it), and of where the focus is - when the wizard opens, after each
// kind of message, after a hot key over a selected field - into a folder, with the wizard
// in service mode on made-up settings and a fake service; runs without a display
// (QT_QPA_PLATFORM=offscreen, optionally with a screen of a given size and dpi through
// the platform's configfile option). At a pixel ratio other than 1 the names end in
// "@<ratio>x" (wizard-service@2x.png; a scale factor of 2 at 144 dpi is @3x).
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "uLwAnimatedImage.h"
#include "uLwMessageDialog.h"
#include "uLwNotebook.h"
#include "uQacConfigWizard.h"
#include "uQacSettingsFile.h"
#include "uQacStoreAndRestart.h"

namespace {

struct TTold {
  QString Caption, Text;
  bool Error = false;
  bool Question = false;
  bool YesIsDefault = false;
  QStringList Command;
};

// Runs the event loop until aDone or about ten seconds.
void WaitFor(QApplication& aApp, const std::function<bool()>& aDone) {
  for (int i = 0; i < 1000 && !aDone(); ++i) {
    aApp.processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: QacWizardShots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const std::string files = folder.toStdString();
  const double ratio = app.primaryScreen()->devicePixelRatio();
  const QString suffix = ratio == 1.0 ? QString() : "@" + QString::number(ratio) + "x";

  // Files the refusals are about.
  const std::string cert = files + "/site.crt", key = files + "/site.key", otherKey = files + "/other.key";
  const std::string config = files + "/config.json", broken = files + "/broken.json", notPem = files + "/not-a-cert.crt";
  std::ofstream(config) << "{}\n";
  std::ofstream(broken) << "{\n  \"profiles\": [\n    { \"name\": \"fast\" \n  ]\n}\n";
  std::ofstream(notPem) << "not a certificate\n";
  const auto makeCertificate = [](const std::string& aCert, const std::string& aKey) {
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=shots -keyout '" + aKey + "' -out '" + aCert + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  const bool haveCertificates = makeCertificate(cert, key) && makeCertificate(files + "/other.crt", otherKey);

  std::vector<TTold> told;
  std::string storeRefusal;  // when set, the save is refused with this reason
  std::string unit = "[Service]\n";  // the service's unit the save is checked against
  bool answerYes = false;
  auto service = std::make_shared<qac::TQacFakeServiceControl>();
  qac::TQacWizardHooks h;
  h.AppFolder = "/opt/quorvel/";
  h.TempFolder = files;
  h.SettingsFile = "/etc/vermio/registry.json";
  h.Load = [](qa::TQaServiceSettings& s, std::vector<std::string>&) {
    s.Mode = qa::omService;
    s.Port = 8080;
    return true;
  };
  h.Store = [&](const qa::TQaServiceSettings& s, std::string& error) {
    error = storeRefusal.empty() ? qac::QacCheckServiceStart(s, unit) : storeRefusal;
    return error.empty();
  };
  h.Service = service;
  h.Start = [](const std::vector<std::string>&) {};
  h.RestartPause = std::chrono::milliseconds(0);
  h.Ask = [&](const QString& c, const QString& t, bool yesIsDefault) {
    told.push_back({c, t, false, true, yesIsDefault, {}});
    return answerYes;
  };
  h.Tell = [&](const QString& c, const QString& t, bool e, const QStringList& command) {
    told.push_back({c, t, e, false, false, command});
  };
  qac::TfQacConfigWizard wizard(h);
  wizard.show();
  wizard.activateWindow();
  WaitFor(app, [&] { return wizard.isActiveWindow(); });

  int failures = 0;
  const auto save = [&](const QPixmap& aPicture, const QString& aName) {
    if (!aPicture.save(folder + "/" + aName + suffix + ".png")) {
      fprintf(stderr, "cannot write %s\n", qPrintable(aName));
      ++failures;
    }
  };
  auto shot = [&](const QString& aName) {
    app.processEvents();
    save(wizard.grab(), aName);
  };
  // The wizard as the message left it, and the message in front of it, as the program
  // shows it on the screen; then, once the message is gone, where the focus is.
  auto refusalShot = [&](const QString& aName, QWidget* aWindow = nullptr) {
    QWidget& window = aWindow ? *aWindow : static_cast<QWidget&>(wizard);
    app.processEvents();
    if (told.size() != 1) {
      fprintf(stderr, "%s: %d messages instead of one\n", qPrintable(aName), int(told.size()));
      ++failures;
      told.clear();
      return;
    }
    const TTold t = told.front();
    told.clear();
    lw::TLwMessageDialog box(&window);
    box.setWindowTitle(t.Caption);
    box.SetText(t.Text);
    box.SetCommand(t.Command);
    box.SetIcon(t.Question ? lw::TLwMessageBoxIcon::Question
                           : t.Error ? lw::TLwMessageBoxIcon::Error : lw::TLwMessageBoxIcon::Warning);
    if (t.Question) {
      box.AddButton(lw::IDYES);
      box.AddButton(lw::IDNO);
      box.SetDefaultResult(t.YesIsDefault ? lw::IDYES : lw::IDNO);
    } else {
      box.AddButton(lw::IDOK);
      box.SetDefaultResult(lw::IDOK);
    }
    box.Prepare();
    box.show();
    box.activateWindow();
    WaitFor(app, [&] { return box.isActiveWindow(); });
    const QPixmap under = window.grab(), over = box.grab();
    const qreal dpr = under.devicePixelRatio();
    const QSize room = under.deviceIndependentSize().toSize().expandedTo(over.deviceIndependentSize().toSize() +
                                                                         QSize(24, 24));
    QPixmap picture(room * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(QColor(0x30, 0x30, 0x30));
    {
      QPainter p(&picture);
      p.drawPixmap(0, 0, under);
      const QSize o = over.deviceIndependentSize().toSize();
      const QPoint at((room.width() - o.width()) / 2, (room.height() - o.height()) / 2);
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.drawRect(QRect(at - QPoint(1, 1), o + QSize(1, 1)));
      p.drawPixmap(at, over);
    }
    box.hide();
    save(picture, "refusal-" + aName);
    window.activateWindow();
    WaitFor(app, [&] { return window.isActiveWindow(); });
    app.processEvents();
    save(window.grab(), "focus-after-" + aName);
  };

  shot("focus-opening");  // the port has the focus, its text selected
  shot("wizard-service");
  wizard.bNextClick();  // nothing changed: straight to the test page
  shot("wizard-test");
  wizard.bNextClick();
  shot("wizard-docs");
  wizard.lProgress->setText("Restarting service...");
  wizard.Notebook()->SetActivePage(wizard.npProgress);
  wizard.aiProgress->setEnabled(true);
  for (int i = 0; i < 3; ++i) wizard.aiProgress->TimerTick();
  shot("wizard-progress");
  wizard.aiProgress->setEnabled(false);
  wizard.Notebook()->SetActivePage(wizard.npService);
  wizard.bBackClick();  // nothing before the service page: the buttons follow it
  // Where the page scrolls (at a large scale): the last field brings the notes below it
  // along, and the port's hot key from the page's end brings the port back into view.
  wizard.eKeyPath->setFocus(Qt::TabFocusReason);
  if (auto* browse = wizard.eKeyPath->parentWidget()->findChild<QPushButton*>()) browse->setFocus(Qt::TabFocusReason);
  shot("wizard-service-last-field");
  wizard.nePort->setFocus(Qt::ShortcutFocusReason);
  shot("wizard-service-port-hot-key");

  // A hot key over a selected field, then a letter that names nothing: the path stays.
  wizard.eConfigPath->setText(QString::fromStdString(config));
  for (auto* l : wizard.npService->findChildren<QLabel*>()) {
    if (l->buddy() != wizard.eConfigPath) continue;
    const qsizetype amp = l->text().indexOf('&');
    if (amp < 0) break;
    for (Qt::Key k : {Qt::Key(l->text().at(amp + 1).toUpper().unicode()), Qt::Key_Q}) {
      QKeyEvent press(QEvent::KeyPress, k, Qt::AltModifier, QString(QChar(k).toLower()));
      QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &wizard, &press);
      QKeyEvent release(QEvent::KeyRelease, k, Qt::AltModifier, QString(QChar(k).toLower()));
      QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &wizard, &release);
      app.processEvents();
    }
  }
  if (wizard.eConfigPath->text().toStdString() != config) {
    fprintf(stderr, "alt-letter: the path became %s\n", qPrintable(wizard.eConfigPath->text()));
    ++failures;
  }
  shot("focus-alt-letter-over-selected-path");
  wizard.eConfigPath->clear();

  // The refusals of the service page, each from the page with values that pass but one.
  struct TRefusal {
    const char* Name;
    std::string Port, Config, Cert, Key;
  };
  const std::vector<TRefusal> refusals = {
      {"port-empty", "", "", "", ""},
      {"port-0", "0", "", "", ""},
      {"port-70000", "70000", "", "", ""},
      {"port-reserved", "80", "", "", ""},
      {"certificate-without-key", "8443", "", cert, ""},
      {"key-without-certificate", "8443", "", "", key},
      {"certificate-missing", "8443", "", files + "/gone.crt", key},
      {"certificate-folder", "8443", "", files, key},
      {"key-missing", "8443", "", cert, files + "/gone.key"},
      {"key-relative", "8443", "", cert, "site.key"},
      {"config-missing", "8443", files + "/gone.json", "", ""},
      {"config-not-json", "8443", broken, "", ""},
      {"certificate-not-pem", "8443", "", notPem, key},
      {"key-of-another-certificate", "8443", "", cert, otherKey},
  };
  const auto fromServicePage = [&](const char* aName) {
    if (wizard.Notebook()->ActivePage() == wizard.npService) return;
    fprintf(stderr, "%s: the page was left\n", aName);
    ++failures;
    wizard.Notebook()->SetActivePage(wizard.npService);
    wizard.bBackClick();
  };
  for (const TRefusal& r : refusals) {
    if (!haveCertificates && (!r.Cert.empty() || !r.Key.empty())) continue;  // no openssl tool
    wizard.nePort->setText(QString::fromStdString(r.Port));
    wizard.eConfigPath->setText(QString::fromStdString(r.Config));
    wizard.eCertPath->setText(QString::fromStdString(r.Cert));
    wizard.eKeyPath->setText(QString::fromStdString(r.Key));
    wizard.bNextClick();
    refusalShot(r.Name);
    fromServicePage(r.Name);
  }

  // A unit whose user this machine does not have: the service could not start; no field
  // is at fault, so Save has the focus after it.
  unit = "[Service]\nUser=quorvel-not-made\n";
  wizard.nePort->setText("8443");
  wizard.eConfigPath->setText(QString::fromStdString(config));
  wizard.eCertPath->clear();
  wizard.eKeyPath->clear();
  wizard.bNextClick();
  refusalShot("service-user-missing");
  fromServicePage("service-user-missing");
  unit = "[Service]\n";

  // A store that fails, and a restart that fails after the reserved port was taken.
  storeRefusal = qac::QacSettingsWriteMessage("The settings were not stored: Failed to write key '\\SOFTWARE\\Vermio"
                                              "\\QuorvelForAutomation\\1.0': Cannot write registry file \"/etc/vermio/"
                                              "registry.json\": Operation not permitted",
                                              "/etc/vermio/registry.json");
  wizard.nePort->setText("8444");
  wizard.bNextClick();
  refusalShot("store-failed");
  fromServicePage("store-failed");
  storeRefusal.clear();
  answerYes = true;
  service->StopResult = false;
  wizard.nePort->setText("81");
  wizard.bNextClick();
  told.clear();  // the reserved-port question, answered Yes
  WaitFor(app, [&] { return !wizard.Saving(); });
  refusalShot("restart-failed");
  fromServicePage("restart-failed");
  service->StopResult = true;
  wizard.bNextClick();  // the restart is retried (the reserved port asked for again, Yes)
  WaitFor(app, [&] { return !wizard.Saving(); });
  answerYes = false;
  told.clear();

  // A normal user's save that the administrator step could not run: the command whole.
  {
    qac::TQacWizardHooks d = h;
    d.StoreAndRestart = [](const qa::TQaServiceSettings* aStore) {
      qac::TQacElevatedSave save("/usr/local/lib/vermio/QuorvelForAutomation/QuorvelForAutomationConfig", nullptr,
                                 "/nonexistent/pkexec", "/etc/vermio/registry.json");
      save.Run(aStore);
    };
    wizard.hide();
    qac::TfQacConfigWizard other(d);
    other.show();
    other.activateWindow();
    WaitFor(app, [&] { return other.isActiveWindow(); });
    other.nePort->setText("8445");
    other.bNextClick();
    WaitFor(app, [&] { return !other.Saving(); });
    refusalShot("administrator-step-missing", &other);
  }
  wizard.show();
  wizard.activateWindow();
  WaitFor(app, [&] { return wizard.isActiveWindow(); });

  // A save that is confirmed on the test page.
  wizard.Notebook()->SetActivePage(wizard.npService);
  wizard.nePort->setText("8443");
  wizard.eConfigPath->setText(QString::fromStdString(config));
  wizard.eCertPath->setText(haveCertificates ? QString::fromStdString(cert) : QString());
  wizard.eKeyPath->setText(haveCertificates ? QString::fromStdString(key) : QString());
  wizard.bNextClick();
  WaitFor(app, [&] { return !wizard.Saving(); });
  wizard.eSslHostname->setText("quorvel.example");
  shot("wizard-test-saved");
  // The test page's own refusals.
  wizard.eSslHostname->clear();
  wizard.bTestConnectionClick();
  if (haveCertificates) refusalShot("test-host-empty");
  else told.clear();

  // Settings that cannot be read: one page, and the message.
  {
    qac::TQacWizardHooks d = h;
    d.Load = [](qa::TQaServiceSettings&, std::vector<std::string>&) -> bool {
      throw std::runtime_error("Registry file \"/etc/vermio/registry.json\" is damaged: it is empty");
    };
    wizard.hide();
    qac::TfQacConfigWizard other(d);
    other.show();
    refusalShot("settings-damaged", &other);
  }
  {
    // A settings file cut short: where the JSON breaks.
    qac::TQacWizardHooks d = h;
    const std::string file = files + "/registry.json";
    std::ofstream(file) << "{\n  \"keys\": {\n    \"SOFTWARE\": {";
    d.SettingsFile = file;
    d.Load = [file](qa::TQaServiceSettings&, std::vector<std::string>&) -> bool {
      throw std::runtime_error("Registry file \"" + file + "\" is damaged");
    };
    qac::TfQacConfigWizard other(d);
    other.show();
    refusalShot("settings-not-json", &other);
  }
  {
    // A stored port the service cannot use: the page says so.
    qac::TQacWizardHooks d = h;
    d.Load = [](qa::TQaServiceSettings& s, std::vector<std::string>& warnings) {
      s.Mode = qa::omService;
      warnings.push_back("Invalid server port number 99999 in the settings. Using default: 8080.");
      return true;
    };
    qac::TfQacConfigWizard other(d);
    other.show();
    app.processEvents();
    save(other.grab(), "wizard-service-replaced-port");
  }
  return failures == 0 ? 0 : 1;
}
