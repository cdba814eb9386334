// Writes a picture of every page of the configurator's wizard, and of every refusal of a
// value (the wizard with the field at fault in front of it, and the message over it),
// into a folder, with the wizard in service mode on made-up settings and a fake service;
// runs without a display (QT_QPA_PLATFORM=offscreen, optionally with a screen of a given
// size through the platform's configfile option). At a scale factor other than 1 the
// names end in "@<factor>x" (wizard-service@2x.png).
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "uLwAnimatedImage.h"
#include "uLwNotebook.h"
#include "uQacConfigWizard.h"
#include "uQacStoreAndRestart.h"

namespace {

struct TTold {
  QString Caption, Text;
  bool Error = false;
  bool Question = false;
};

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
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                                                      : 1.0;
  const QString suffix = scale == 1.0 ? QString() : "@" + QString::number(scale) + "x";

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
  qac::TQacWizardHooks h;
  h.AppFolder = "/opt/quorvel/";
  h.TempFolder = files;
  h.SettingsFile = "/etc/vermio/registry.json";
  h.Load = [](qa::TQaServiceSettings& s) {
    s.Mode = qa::omService;
    s.Port = 8080;
    return true;
  };
  h.Store = [&](const qa::TQaServiceSettings& s, std::string& error) {
    error = storeRefusal.empty() ? qac::QacCheckServiceStart(s, unit) : storeRefusal;
    return error.empty();
  };
  h.Service = std::make_shared<qac::TQacFakeServiceControl>();
  h.Start = [](const std::vector<std::string>&) {};
  h.RestartPause = std::chrono::milliseconds(0);
  h.Ask = [&](const QString& c, const QString& t, bool) {
    told.push_back({c, t, false, true});
    return false;
  };
  h.Tell = [&](const QString& c, const QString& t, bool e) { told.push_back({c, t, e, false}); };
  qac::TfQacConfigWizard wizard(h);
  wizard.show();
  app.processEvents();

  int failures = 0;
  const auto save = [&](const QPixmap& aPicture, const QString& aName) {
    if (!aPicture.save(folder + "/" + aName + suffix + ".png")) {
      fprintf(stderr, "cannot write %s\n", qPrintable(aName));
      ++failures;
    }
  };
  auto shot = [&](const char* aName) {
    app.processEvents();
    save(wizard.grab(), aName);
  };
  // The wizard as the refusal left it, and the message in front of it, as on a screen.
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
    QMessageBox box(t.Question ? QMessageBox::Question : t.Error ? QMessageBox::Critical : QMessageBox::Warning,
                    t.Caption, t.Text, t.Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, &window);
    box.show();
    app.processEvents();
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
  };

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
  // Where the page scrolls (scale 2): the last field brings the notes below it along, and
  // the port's hot key from the page's end brings the port back into view.
  wizard.eKeyPath->setFocus(Qt::TabFocusReason);
  if (auto* browse = wizard.eKeyPath->parentWidget()->findChild<QPushButton*>()) browse->setFocus(Qt::TabFocusReason);
  shot("wizard-service-last-field");
  wizard.nePort->setFocus(Qt::ShortcutFocusReason);
  shot("wizard-service-port-hot-key");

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
  for (const TRefusal& r : refusals) {
    if (!haveCertificates && (!r.Cert.empty() || !r.Key.empty())) continue;  // no openssl tool
    wizard.nePort->setText(QString::fromStdString(r.Port));
    wizard.eConfigPath->setText(QString::fromStdString(r.Config));
    wizard.eCertPath->setText(QString::fromStdString(r.Cert));
    wizard.eKeyPath->setText(QString::fromStdString(r.Key));
    wizard.bNextClick();
    refusalShot(r.Name);
    if (wizard.Notebook()->ActivePage() != wizard.npService) {
      fprintf(stderr, "%s: the page was left\n", r.Name);
      ++failures;
      wizard.Notebook()->SetActivePage(wizard.npService);
      wizard.bBackClick();
    }
  }

  // A unit whose user this machine does not have: the service could not start.
  unit = "[Service]\nUser=quorvel-not-made\n";
  wizard.nePort->setText("8443");
  wizard.eConfigPath->setText(QString::fromStdString(config));
  wizard.eCertPath->clear();
  wizard.eKeyPath->clear();
  wizard.bNextClick();
  refusalShot("service-user-missing");
  if (wizard.Notebook()->ActivePage() != wizard.npService) {
    fprintf(stderr, "service-user-missing: the page was left\n");
    ++failures;
  }
  unit = "[Service]\n";

  // A save that is confirmed on the test page.
  wizard.nePort->setText("8443");
  wizard.eConfigPath->setText(QString::fromStdString(config));
  wizard.eCertPath->setText(haveCertificates ? QString::fromStdString(cert) : QString());
  wizard.eKeyPath->setText(haveCertificates ? QString::fromStdString(key) : QString());
  wizard.bNextClick();
  for (int i = 0; i < 600 && wizard.Saving(); ++i) {
    app.processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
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
    d.Load = [](qa::TQaServiceSettings&) -> bool {
      throw std::runtime_error("Registry file \"/etc/vermio/registry.json\" is damaged: it is empty");
    };
    wizard.hide();
    qac::TfQacConfigWizard other(d);
    other.show();
    refusalShot("settings-damaged", &other);
  }
  {
    // A settings file cut short: the registry's text, then where the JSON breaks.
    qac::TQacWizardHooks d = h;
    const std::string file = files + "/registry.json";
    std::ofstream(file) << "{\n  \"keys\": {\n    \"SOFTWARE\": {";
    d.SettingsFile = file;
    d.Load = [file](qa::TQaServiceSettings&) -> bool {
      throw std::runtime_error("Registry file \"" + file + "\" is damaged");
    };
    qac::TfQacConfigWizard other(d);
    other.show();
    refusalShot("settings-not-json", &other);
  }
  return failures == 0 ? 0 : 1;
}
