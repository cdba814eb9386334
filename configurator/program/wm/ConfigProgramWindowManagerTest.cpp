// The configurator program under a real window manager (run by
// scripts/with-window-manager.sh): what a second start of the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include "uVmTempFolder.h"

namespace {

// Generous: on a loaded machine the window manager and the program may take a while;
// every wait ends as soon as its state is reached.
constexpr int kReady = 60000;

QString RunTool(const QString& aTool, const QStringList& aArgs) {
  QProcess p;
  p.start(aTool, aArgs);
  p.waitForFinished(kReady);
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The window the window manager calls active, as a number (0: none).
qulonglong ActiveWindow() {
  const QString root = RunTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  const qsizetype at = root.indexOf("# ");
  return at < 0 ? 0 : root.mid(at + 2).trimmed().toULongLong(nullptr, 16);
}

// The program run with folders, settings and lock of the test's own.
class ConfigProgramUnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    theEnv = QProcessEnvironment::systemEnvironment();
    const QString dir = QString::fromStdString(theDir.Path());
    theEnv.insert("VM_APPDATA", dir);
    theEnv.insert("VM_RUNTIME_DIR", dir);
    theEnv.insert("VM_REGISTRY_HKLM", dir + "/machine.json");
    theEnv.insert("VM_REGISTRY_HKCU", dir + "/user.json");
  }
  void TearDown() override {
    if (theFirst.state() != QProcess::NotRunning) {
      theFirst.kill();
      theFirst.waitForFinished(kReady);
    }
  }

  // Starts the program and waits until its wizard is shown and active; its window.
  qulonglong StartFirst() {
    theFirst.setProcessEnvironment(theEnv);
    theFirst.start(QAC_CONFIG_PROGRAM, {});
    EXPECT_TRUE(theFirst.waitForStarted(kReady));
    qulonglong id = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QString found = RunTool("xdotool", {"search", "--pid", QString::number(theFirst.processId()), "--name",
                                                    "Configuration Wizard"});
          id = found.section('\n', 0, 0).trimmed().toULongLong();
          return id != 0;
        },
        kReady))
        << "the wizard's window did not appear";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == id; }, kReady)) << "the wizard did not become active";
    return id;
  }

  // A second start: ends at once, with exit code 0.
  void StartSecond() {
    QProcess second;
    second.setProcessEnvironment(theEnv);
    second.start(QAC_CONFIG_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(kReady));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  }

  vm::TVmTempFolder theDir{"qacprogwm"};
  QProcessEnvironment theEnv;
  QProcess theFirst;
};

}  // namespace

// Only one wizard runs: a second start brings the running one to the front, from
// behind another window and from minimised, and ends.
TEST_F(ConfigProgramUnderWindowManager, ASecondStartBringsTheRunningWizardToTheFront) {
  const qulonglong id = StartFirst();
  ASSERT_FALSE(HasFailure());

  QWidget other;
  other.setWindowTitle("Another program");
  other.resize(700, 560);
  auto* edit = new QLineEdit(&other);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kReady));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == other.winId(); }, kReady));
  // The user works in the other window: its last use is newer than anything the wizard saw.
  edit->setFocus();
  RunTool("xdotool", {"type", "abc"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "abc"; }, kReady));
  StartSecond();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == id; }, kReady)) << "the wizard did not come to the front";

  const QString window = QString::number(id);
  RunTool("xdotool", {"windowminimize", window});
  ASSERT_TRUE(QTest::qWaitFor([&] { return RunTool("xprop", {"-id", window, "WM_STATE"}).contains("Iconic"); }, kReady));
  StartSecond();
  EXPECT_TRUE(QTest::qWaitFor([&] { return RunTool("xprop", {"-id", window, "WM_STATE"}).contains("Normal"); }, kReady))
      << "the wizard stayed minimised";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == id; }, kReady)) << "the wizard did not come to the front";
  // Still one wizard: the first start runs on.
  EXPECT_EQ(theFirst.state(), QProcess::Running);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
