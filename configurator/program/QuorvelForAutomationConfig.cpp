// The configurator program: one wizard window per user session.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <filesystem>

#include "uLwSafeCall.h"
#include "uQacConfigWizard.h"
#include "uVmRunLock.h"

int main(int argc, char** argv) {
  // A second start ends silently while the first one runs.
  vm::TVmRunLock single;
  try {
    if (!single.TryAcquire("QuorvelForAutomationConfigurator")) return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "%s\n", e.what());
  }
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quorvel for Automation");
  lw::LwSetErrorReporter([](const QString& aWhere, const QString& aMessage) {
    qWarning("%s: %s", qUtf8Printable(aWhere), qUtf8Printable(aMessage));
    QMessageBox::critical(QApplication::activeWindow(), "Configuration", aMessage);
  });
  const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  qac::TfQacConfigWizard wizard(qac::QacSystemHooks(folder));
  wizard.show();
  return app.exec();
}
