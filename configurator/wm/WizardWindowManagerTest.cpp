// The wizard under a real window manager (run by scripts/with-window-manager.sh): what
// only a window manager decides - where a window lands, and its frame - is checked here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "uQacConfigWizard.h"
#include "uQaServiceSettings.h"
#include "uVmRegistryHive.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

// How long to wait for the display, the window manager or the program to get where a
// step expects them. Generous: on a loaded machine the window manager may take a while,
// and a wait ends as soon as the state is reached.
constexpr int kReady = 60000;

// Runs an X tool and returns what it printed.
QString RunTool(const QString& aTool, const QStringList& aArgs) {
  QProcess p;
  p.start(aTool, aArgs);
  p.waitForFinished(kReady);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Shown, framed by the window manager and given the focus: the window manager has
// placed it. Its place is then read from the X server, not from the toolkit.
QPoint WaitUntilPlaced(QWidget& aWindow) {
  const QString id = QString::number(aWindow.winId());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&aWindow, kReady));
  EXPECT_TRUE(QTest::qWaitFor([&] { return RunTool("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).contains("="); }, kReady))
      << "the window manager gave the window no frame";
  const QString info = RunTool("xwininfo", {"-id", id});
  const auto value = [&](const char* aName) {
    const qsizetype at = info.indexOf(aName);
    return at < 0 ? -1 : info.mid(at + qsizetype(strlen(aName))).section('\n', 0, 0).trimmed().toInt();
  };
  return {value("Absolute upper-left X:"), value("Absolute upper-left Y:")};
}

}  // namespace

TEST(WizardUnderWindowManager, ReopensWhereItWasClosedEveryTime) {
  vm::TVmTempFolder dir("qacwm");
  setenv("VM_REGISTRY_HKCU", (dir.Path() + "/user.json").c_str(), 1);
  std::vector<QPoint> shown;
  std::vector<TQacPlacement> stored;
  for (int run = 0; run < 6; ++run) {
    TQacWizardHooks h = QacSystemHooks(dir.Path() + "/");
    h.Load = [](qa::TQaServiceSettings&) { return false; };
    h.Store = nullptr;
    h.StoreAndRestart = nullptr;
    h.Service = std::make_shared<TQacFakeServiceControl>();
    h.Start = [](const std::vector<std::string>&) {};
    h.Ask = [](const QString&, const QString&, bool) { return true; };
    h.Tell = [](const QString&, const QString&, bool) {};
    TfQacConfigWizard w(std::move(h));
    w.show();
    shown.push_back(WaitUntilPlaced(w));
    ASSERT_FALSE(HasFailure());
    if (run == 0) {
      // A window of fixed size offers no maximising: the window manager says which
      // actions it allows.
      const QString actions = RunTool("xprop", {"-id", QString::number(w.winId()), "_NET_WM_ALLOWED_ACTIONS"});
      EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.toStdString();
      // Neither _NET_WM_ACTION_MAXIMIZE_HORZ nor _VERT, and no resizing.
      EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE")) << actions.toStdString();
      EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE")) << actions.toStdString();
      // What the window manager was told: the smallest and the largest size are one.
      const QString hints = RunTool("xprop", {"-id", QString::number(w.winId()), "WM_NORMAL_HINTS"});
      EXPECT_TRUE(hints.contains("program specified minimum size: 611 by 477")) << hints.toStdString();
      EXPECT_TRUE(hints.contains("program specified maximum size: 611 by 477")) << hints.toStdString();
    }
    ASSERT_TRUE(w.close());
    const auto p = QacReadPlacement(vm::TVmRegistryHive::FileNameOf(vm::TVmRootKey::HKEY_CURRENT_USER),
                                    QacAdoptPlacements(qa::kQaAppBaseRegistryKey), "fQacConfigWizard");
    ASSERT_TRUE(p) << run;
    stored.push_back(*p);
  }
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], shown[0]) << "run " << i;
    EXPECT_EQ(stored[i], stored[0]) << "run " << i;
  }
  // The record holds the window's own area (without the frame) where it was shown.
  EXPECT_EQ(stored[0].Left, shown[0].x());
  EXPECT_EQ(stored[0].Top, shown[0].y());
  unsetenv("VM_REGISTRY_HKCU");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
