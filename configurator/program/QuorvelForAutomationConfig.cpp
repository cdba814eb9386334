// The configurator program: one wizard window per user session.
//
// Called as "QuorvelForAutomationConfig --store-and-restart ..." (by pkexec, as root) it
// opens no window: it stores the service settings given as arguments and restarts the
// service (see uQacStoreAndRestart.h).
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "uLwSafeCall.h"
#include "uQacApplication.h"
#include "uQacConfigWizard.h"
#include "uQacSingleInstance.h"
#include "uQacStoreAndRestart.h"
#include "uVmApplication.h"

namespace {

int StoreAndRestart(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qac::TQacSystemdControl service;
  std::string message;
  const int code = qac::QacStoreAndRestartMain(args, vm::TVmRootKey::HKEY_LOCAL_MACHINE, service, message);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A settings file that would pass the file-size limit is a failed write (EFBIG),
  // which leaves the old file and nothing beside it, not an end of the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], qac::kQacStoreAndRestartOption) == 0) return StoreAndRestart(argc, argv);

  // One wizard a user session: a second start brings the running one to the front
  // and ends.
  qac::TQacSingleInstance single;
  try {
    if (!single.Acquire()) {
      if (!qac::TQacSingleInstance::AskRunningToShow())
        std::fprintf(stderr, "The configuration wizard is already running.\n");
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }

  // The application object: name, id, the log file in the data folder, warnings and up.
  const std::string log = qac::QacSetUpApplication();

  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quorvel for Automation");
  lw::LwSetErrorReporter([](const QString& aWhere, const QString& aMessage) {
    vm::VmApp().Log().Error(aWhere.toStdString() + ": " + aMessage.toStdString());
    qWarning("%s: %s", qUtf8Printable(aWhere), qUtf8Printable(aMessage));
    QMessageBox::critical(QApplication::activeWindow(), "Configuration", aMessage);
  });
  const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/";
  qac::TQacWizardHooks hooks = qac::QacSystemHooks(folder);
  hooks.LogFile = log;
  qac::TfQacConfigWizard wizard(std::move(hooks));
  wizard.show();
  single.ServeWindow(&wizard);
  return app.exec();
}
