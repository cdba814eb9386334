// Shows the controls of the component library on one window (uLwGallery.h); with
// --screenshot FILE it writes a picture of its window and ends.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "uLwGallery.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString screenshot;
  const QStringList args = app.arguments();
  int at = int(args.indexOf(QStringLiteral("--screenshot")));
  if (at >= 0 && at + 1 < args.size()) screenshot = args[at + 1];

  lw::TLwGallery gallery;
  QWidget& window = gallery.Window;
  window.show();

  if (!screenshot.isEmpty()) {
    QTimer::singleShot(0, [&] {
      bool ok = window.grab().save(screenshot, "PNG");
      if (!ok) std::fprintf(stderr, "Cannot write %s\n", screenshot.toLocal8Bit().constData());
      app.exit(ok ? 0 : 1);
    });
  }
  return app.exec();
}
