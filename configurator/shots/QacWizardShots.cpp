// Writes a picture of every page of the configurator's wizard into a folder, with the
// wizard in service mode on made-up settings and a fake service; runs without a display
// (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>

#include "uLwAnimatedImage.h"
#include "uLwNotebook.h"
#include "uQacConfigWizard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: QacWizardShots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  const QString folder = QString::fromLocal8Bit(argv[1]);

  qac::TQacWizardHooks h;
  h.AppFolder = "/opt/quorvel/";
  h.TempFolder = folder.toStdString();
  h.Load = [](qa::TQaServiceSettings& s) {
    s.Mode = qa::omService;
    s.Port = 8080;
    return true;
  };
  h.Service = std::make_shared<qac::TQacFakeServiceControl>();
  qac::TfQacConfigWizard wizard(h);
  wizard.show();
  app.processEvents();

  int failures = 0;
  auto shot = [&](const char* aName) {
    app.processEvents();
    if (!wizard.grab().save(folder + "/" + aName)) {
      fprintf(stderr, "cannot write %s\n", aName);
      ++failures;
    }
  };
  shot("wizard-service.png");
  wizard.bNextClick();  // nothing changed: straight to the test page
  shot("wizard-test.png");
  wizard.bNextClick();
  shot("wizard-docs.png");
  wizard.lProgress->setText("Restarting service...");
  wizard.Notebook()->SetActivePage(wizard.npProgress);
  wizard.aiProgress->setEnabled(true);
  for (int i = 0; i < 3; ++i) wizard.aiProgress->TimerTick();
  shot("wizard-progress.png");
  wizard.aiProgress->setEnabled(false);
  return failures == 0 ? 0 : 1;
}
