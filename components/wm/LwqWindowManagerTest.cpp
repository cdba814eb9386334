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
      if (QTest::qWaitForWindowActive(box, kReady)) PressKey("Escape");
      if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, kReady) && box) {
        ADD_FAILURE() << "the box did not take the key";
        if (auto* dialog = qobject_cast<QDialog*>(box.data())) dialog->done(0);
      }
    });
    main.MessageBox(-1, -1, MB_OK);
  };
  lwq->Loaded();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, kReady));
  edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, kReady));

  TKeyCounter f3(Qt::Key_F3);
  PressKey("F2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0 && !QApplication::activeModalWidget(); }, kReady));
  // Everything the first press set off has run once a later press has arrived.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, kReady));
  PressKey("F3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f3.Count > 0 && !QApplication::activeModalWidget(); }, kReady));
  EXPECT_EQ(asked, 1);

  // A second press is a second action.
  PressKey("F2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 1 && !QApplication::activeModalWidget(); }, kReady));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, kReady));
  PressKey("F3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f3.Count > 1 && !QApplication::activeModalWidget(); }, kReady));
  EXPECT_EQ(asked, 2);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
