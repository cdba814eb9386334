// The language-aware controls under a real window manager (run by
// scripts/with-window-manager.sh), with real key presses (xdotool): what depends on
// activation and focus as a window manager hands them out is checked here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <thread>

#include "uLwWindow.h"
#include "uLwqApplication.h"
#include "uLwqControls.h"

using namespace lw;

namespace {

// How long to wait for the display, the window manager or the program to get where a
// step expects them. Generous: on a loaded machine the window manager may take a while,
// and a wait ends as soon as the state is reached.
constexpr int kReady = 60000;

bool HaveXdotool() { return !QStandardPaths::findExecutable("xdotool").isEmpty(); }

// Presses a key as a user does: through the X server, to the focused window.
void PressKey(const char* aKey) { ASSERT_EQ(QProcess::execute("xdotool", {"key", aKey}), 0); }

// The window the X server sends key presses to.
QString XInputFocus() {
  QProcess p;
  p.start("xdotool", {"getwindowfocus", "-f"});
  p.waitForFinished(kReady);
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The window the window manager calls active (0: none). Asked of another process, so
// the application's own events stay where they are.
qulonglong WindowManagersActiveWindow() {
  QProcess p;
  p.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  p.waitForFinished(kReady);
  const QString root = QString::fromLocal8Bit(p.readAllStandardOutput());
  const qsizetype at = root.indexOf("# ");
  return at < 0 ? 0 : root.mid(at + 2).trimmed().toULongLong(nullptr, 16);
}

// Waits until a key pressed now reaches aWindow: the toolkit has made it its focus
// window and the X server sends keys to it. Neither follows from the other at once:
// a box over its owner counts as active (QWindow::isActive) while the owner still has
// the focus, and the toolkit moves its focus back to the owner of a closed box before
// the window manager has moved the X input focus there.
::testing::AssertionResult WaitForKeyboardFocus(QWidget* aWindow) {
  QWindow* handle = aWindow->windowHandle();
  const QString id = QString::number(aWindow->winId());
  QString x;
  if (QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == handle && (x = XInputFocus()) == id; }, kReady))
    return ::testing::AssertionSuccess();
  QWindow* focus = QGuiApplication::focusWindow();
  return ::testing::AssertionFailure() << "window " << id.toStdString() << " has no keyboard focus: the toolkit's is "
                                       << (focus ? QString::number(focus->winId()).toStdString() : "none")
                                       << ", the X server's " << XInputFocus().toStdString();
}

// Counts the presses of one key that reach the application.
class TKeyCounter : public QObject {
 public:
  explicit TKeyCounter(int aKey) : theKey(aKey) { qApp->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // Counted once, where the application hands it over (its window).
    if (aEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(aEvent)->key() == theKey &&
        aWatched->isWindowType())
      ++Count;
    return false;
  }

 private:
  int theKey;
};

}  // namespace

TEST(LwqWindowUnderWindowManager, AHotKeyWhoseHandlerOpensAModalBoxFiresOnce) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  TLwqMain main;
  TLwqApplicationLink link(main);
  QWidget form;
  form.setObjectName("fForm");
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new QLineEdit;
  layout->addWidget(edit);
  auto* lwq = new TLwqWindow;
  lwq->SetLwqMain(&main);
  auto* lwqLayout = new QHBoxLayout(lwq);
  auto* save = new TLwqButton("Save");
  lwqLayout->addWidget(save);
  layout->addWidget(lwq);
  save->SetWindow(lwq);
  save->SetHotKey(TShortCut(vk::F1 + 1));
  int asked = 0;
  save->OnClick = [&](TLwPictureButton*) {
    ++asked;
    // The box is answered as a user would: Esc once it has the focus. A box that never
    // gets it is closed all the same, so the test ends.
    QTimer::singleShot(0, [] {
      QPointer<QWidget> box;
      if (!QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; }, kReady)) return;
      if (WaitForKeyboardFocus(box)) PressKey("Escape");
      if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, kReady) && box) {
        ADD_FAILURE() << "the box did not take the key";
        if (auto* dialog = qobject_cast<QDialog*>(box.data())) dialog->done(0);
      }
    });
    main.MessageBox(-1, -1, MB_OK);
  };
  lwq->Loaded();
  form.show();
  ASSERT_TRUE(WaitForKeyboardFocus(&form));
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, kReady));

  TKeyCounter f3(Qt::Key_F3);
  PressKey("F2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0 && !QApplication::activeModalWidget(); }, kReady));
  // Everything the first press set off has run once a later press has arrived.
  ASSERT_TRUE(WaitForKeyboardFocus(&form));
  PressKey("F3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f3.Count > 0 && !QApplication::activeModalWidget(); }, kReady));
  EXPECT_EQ(asked, 1);

  // A second press is a second action.
  PressKey("F2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 1 && !QApplication::activeModalWidget(); }, kReady));
  ASSERT_TRUE(WaitForKeyboardFocus(&form));
  PressKey("F3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f3.Count > 1 && !QApplication::activeModalWidget(); }, kReady));
  EXPECT_EQ(asked, 2);
}

// The window manager decides which window is active, and the application hears of it
// only when it next handles its events. A window the application still counts as
// active after the window manager gave another the focus is brought back all the same.
TEST(LwqWindowUnderWindowManager, ForceForegroundWindowAsksTheWindowManagerWhatTheApplicationBelieves) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  QWidget first, second;
  first.setWindowTitle("First");
  second.setWindowTitle("Second");
  first.resize(300, 200);
  second.resize(300, 200);
  second.show();
  first.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second, kReady));
  ForceForegroundWindow(&first);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return first.isActiveWindow() && WindowManagersActiveWindow() == first.winId(); }, kReady));

  // The window manager activates the second window while the application handles no
  // events: it still counts the first as active.
  ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(second.winId())}), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReady);
  while (WindowManagersActiveWindow() != second.winId() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(WindowManagersActiveWindow(), second.winId());
  ASSERT_TRUE(first.isActiveWindow()) << "the application has heard of the change already";

  ForceForegroundWindow(&first);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return first.isActiveWindow() && WindowManagersActiveWindow() == first.winId(); }, kReady))
      << "the first window did not come back to the front";
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
