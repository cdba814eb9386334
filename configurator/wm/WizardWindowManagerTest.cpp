// The wizard under a real window manager (run by scripts/with-window-manager.sh): what
// only a window manager decides - where a window lands, and its frame - is checked here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "uLwMessageDialog.h"
#include "uLwNotebook.h"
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

// A rectangle of the X server (physical pixels).
struct TXRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Inside(const TXRect& a) const {
    return Left >= a.Left && Top >= a.Top && Left + Width <= a.Left + a.Width && Top + Height <= a.Top + a.Height;
  }
};

std::ostream& operator<<(std::ostream& aOut, const TXRect& a) {
  return aOut << a.Width << "x" << a.Height << "+" << a.Left << "+" << a.Top;
}

// The window with the frame the window manager drew around it, as the X server has it.
TXRect FramedRect(QWidget& aWindow) {
  const QString id = QString::number(aWindow.winId());
  const QString info = RunTool("xwininfo", {"-id", id});
  const auto value = [&](const char* aName) {
    const qsizetype at = info.indexOf(aName);
    return at < 0 ? -1 : info.mid(at + qsizetype(strlen(aName))).section('\n', 0, 0).trimmed().toInt();
  };
  TXRect r{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
  // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
  const QString extents = RunTool("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}).section('=', 1).trimmed();
  const QStringList e = extents.split(',');
  if (e.size() == 4) {
    r.Left -= e[0].trimmed().toInt();
    r.Top -= e[2].trimmed().toInt();
    r.Width += e[0].trimmed().toInt() + e[1].trimmed().toInt();
    r.Height += e[2].trimmed().toInt() + e[3].trimmed().toInt();
  }
  return r;
}

TXRect ScreenRect() {
  const QString info = RunTool("xwininfo", {"-root"});
  const auto value = [&](const char* aName) {
    const qsizetype at = info.indexOf(aName);
    return at < 0 ? -1 : info.mid(at + qsizetype(strlen(aName))).section('\n', 0, 0).trimmed().toInt();
  };
  return {0, 0, value("Width:"), value("Height:")};
}

// Where a widget is on the screen, in the X server's pixels.
TXRect OnScreen(QWidget* aWidget) {
  const double dpr = aWidget->devicePixelRatioF();
  const QPoint at = aWidget->mapToGlobal(QPoint(0, 0));
  return {int(at.x() * dpr), int(at.y() * dpr), int(aWidget->width() * dpr), int(aWidget->height() * dpr)};
}

// The hooks of the system with the settings of the test's own (fake service, no boxes).
TQacWizardHooks TestHooks(const std::string& aFolder, std::vector<std::string>* aTold = nullptr) {
  TQacWizardHooks h = QacSystemHooks(aFolder + "/");
  h.Store = nullptr;
  h.StoreAndRestart = nullptr;
  h.Service = std::make_shared<TQacFakeServiceControl>();
  h.Start = [](const std::vector<std::string>&) {};
  h.Ask = [](const QString&, const QString&, bool) { return true; };
  h.Tell = [aTold](const QString&, const QString& aText, bool, const QStringList&) {
    if (aTold) aTold->push_back(aText.toStdString());
  };
  return h;
}

// Framed, fitted to the screen with its frame, and the window manager has applied the
// fit: the X server has the window where the toolkit put it.
void WaitUntilSettled(TfQacConfigWizard& aWindow) {
  WaitUntilPlaced(aWindow);
  const QString id = QString::number(aWindow.winId());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!aWindow.FittedToFrame()) return false;
        const QString info = RunTool("xwininfo", {"-id", id});
        const auto value = [&](const char* aName) {
          const qsizetype at = info.indexOf(aName);
          return at < 0 ? -1 : info.mid(at + qsizetype(strlen(aName))).section('\n', 0, 0).trimmed().toInt();
        };
        const double dpr = aWindow.devicePixelRatioF();
        const QRect g = aWindow.geometry();
        return std::abs(value("Absolute upper-left X:") - int(g.x() * dpr)) <= 1 &&
               std::abs(value("Absolute upper-left Y:") - int(g.y() * dpr)) <= 1 &&
               std::abs(value("Width:") - int(g.width() * dpr)) <= 1 &&
               std::abs(value("Height:") - int(g.height() * dpr)) <= 1;
      },
      kReady))
      << "the window was not fitted after the window manager framed it: fitted " << aWindow.FittedToFrame()
      << ", the toolkit's " << aWindow.geometry().x() << "," << aWindow.geometry().y() << " "
      << aWindow.geometry().width() << "x" << aWindow.geometry().height() << ", the X server's "
      << RunTool("xwininfo", {"-id", id}).toStdString();
}

// A temporary folder holding the user's settings (VM_REGISTRY_HKCU) for one test: the
// variable is set for the test's life and removed however the test ends.
class TUserRegistry {
 public:
  explicit TUserRegistry(const std::string& aName) : theFolder(aName) {
    setenv("VM_REGISTRY_HKCU", (theFolder.Path() + "/user.json").c_str(), 1);
  }
  ~TUserRegistry() { unsetenv("VM_REGISTRY_HKCU"); }
  TUserRegistry(const TUserRegistry&) = delete;
  TUserRegistry& operator=(const TUserRegistry&) = delete;
  const std::string& Path() const { return theFolder.Path(); }

 private:
  vm::TVmTempFolder theFolder;
};

}  // namespace

// At any scale and screen size (the ctest entries run this at 1024 x 768 with scale
// factors 1, 1.5 and 2, and at 1920 x 1080), the whole window - frame, buttons, the
// browse buttons - is on the screen, and a placement remembered at another scale or
// partly off the screen is brought onto it.
TEST(WizardUnderWindowManager, TheWholeWindowIsOnTheScreen) {
  const TUserRegistry dir("qacfit");
  const TXRect screen = ScreenRect();
  ASSERT_GT(screen.Width, 0);
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
  struct TCase {
    const char* Name;
    std::optional<TQacPlacement> Stored;
  };
  // 96-dpi units: the screen's size as the record keeps it.
  const int w96 = int(screen.Width / scale), h96 = int(screen.Height / scale);
  const TCase cases[] = {
      {"no placement", std::nullopt},
      {"remembered at another size", TQacPlacement{0, 0, 420, 330, 0, screen.Width / 2, screen.Height / 2}},
      {"partly off the screen", TQacPlacement{w96 - 200, h96 - 150, kQacWizardWidth, kQacWizardHeight, 0,
                                              screen.Width / 2, screen.Height / 2}},
      {"off the screen's top left", TQacPlacement{-300, -200, kQacWizardWidth, kQacWizardHeight, 0,
                                                  screen.Width / 2, screen.Height / 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQacWizardHooks h = TestHooks(dir.Path());
    h.Load = [](qa::TQaServiceSettings& s, std::vector<std::string>&) {
      s.Mode = qa::omService;
      s.Port = 8080;
      return true;
    };
    const auto stored = c.Stored;
    h.ReadPlacement = [stored] { return stored; };
    h.SavePlacement = [](const TQacPlacement&) {};
    TfQacConfigWizard w(std::move(h));
    w.show();
    WaitUntilSettled(w);
    ASSERT_FALSE(HasFailure());
    const TXRect framed = FramedRect(w);
    EXPECT_TRUE(framed.Inside(screen)) << framed << " on " << screen;
    for (QPushButton* b : {w.bBack, w.bNext, w.bClose})
      EXPECT_TRUE(OnScreen(b).Inside(screen)) << b->text().toStdString() << " at " << OnScreen(b);
    // The browse buttons: scrolled into view with their edits, each is on the screen.
    for (QLineEdit* e : {w.eConfigPath, w.eCertPath, w.eKeyPath}) {
      e->setFocus();
      auto* scroll = qobject_cast<QScrollArea*>(w.npService->findChild<QScrollArea*>());
      ASSERT_NE(scroll, nullptr);
      scroll->ensureWidgetVisible(e);
      QApplication::processEvents();
      auto* browse = e->parentWidget()->findChild<QPushButton*>();
      ASSERT_NE(browse, nullptr);
      const TXRect at = OnScreen(browse);
      EXPECT_TRUE(at.Inside(screen)) << "browse at " << at;
      EXPECT_TRUE(at.Inside(OnScreen(scroll->viewport()))) << "browse at " << at << " outside its page";
    }
    // QAC_WM_SHOTS (a folder): a picture of the whole screen for each case, to look at.
    if (const QString shots = qEnvironmentVariable("QAC_WM_SHOTS"); !shots.isEmpty())
      w.screen()->grabWindow(0).save(shots + "/fit-" + QString::number(screen.Width) + "-" +
                                     QString::number(scale) + "-" + QString(c.Name).replace(' ', '-') + ".png");
    if (!c.Stored) {
      // Where the screen has room the window has its full size.
      const double dpr = w.devicePixelRatioF();
      if (screen.Width >= int((kQacWizardWidth + 20) * dpr) && screen.Height >= int((kQacWizardHeight + 60) * dpr)) {
        EXPECT_EQ(w.width(), kQacWizardWidth);
        EXPECT_EQ(w.height(), kQacWizardHeight);
      }
    }
    if (c.Stored && c.Stored->Width == 420) {
      // A placement of another size is not taken: the window is centred.
      const int middle = framed.Left + framed.Width / 2;
      EXPECT_LE(std::abs(middle - screen.Width / 2), 40) << framed;
    }
    w.hide();
  }
}

// A settings file that cannot be read - damaged, of the wrong layout, not a file,
// unreadable - is named with what to do, and the wizard shows one page: no widget of
// another page is visible.
TEST(WizardUnderWindowManager, UnreadableSettingsShowOnlyOnePage) {
  const TUserRegistry dir("qacdamage");
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    const char* Says;
  };
  const auto write = [](const char* aText) {
    return [aText](const std::string& aFile) { std::ofstream(aFile) << aText; };
  };
  std::vector<TCase> cases = {
      {"empty", write(""), "cannot be read: it is empty."},
      {"not JSON", write("{\"keys\": {\"SOFTWARE\""),
       "cannot be read: it is no JSON text; the first error is at line 1, column 21: "},
      {"a list", write("[1, 2]"), "cannot be read: its top level is a JSON array"},
      {"wrong layout", write("{\"keys\": {\"SOFTWARE\": 7}}"), "cannot be read: it holds JSON, but not laid out"},
      {"a folder", [](const std::string& aFile) { ::mkdir(aFile.c_str(), 0755); }, "cannot be read: it is no ordinary file"},
  };
  if (geteuid() != 0)
    cases.push_back({"unreadable",
                     [](const std::string& aFile) {
                       std::ofstream(aFile) << "{}";
                       ::chmod(aFile.c_str(), 0);
                     },
                     "may not read it (Permission denied)"});
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.Path() + "/machine" + std::to_string(n++) + ".json";
    c.Make(file);
    setenv("VM_REGISTRY_HKLM", file.c_str(), 1);
    std::vector<std::string> told;
    TfQacConfigWizard w(TestHooks(dir.Path(), &told));
    w.show();
    WaitUntilPlaced(w);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(file), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(c.Says), std::string::npos) << told[0];
    ASSERT_NE(told[0].find('\n'), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("The wizard goes on without these settings", told[0].find('\n')), std::string::npos)
        << told[0];
    EXPECT_EQ(w.Mode(), qa::omUnknown);
    lw::TLwNotebookPage* active = w.Notebook()->ActivePage();
    ASSERT_EQ(active, w.npTestConnection);
    for (int i = 0; i < w.Notebook()->PageCount(); ++i) {
      lw::TLwNotebookPage* page = w.Notebook()->Pages(i);
      EXPECT_EQ(page->isVisible(), page == active) << i;
      for (QWidget* child : page->findChildren<QWidget*>()) {
        if (page != active) {
          EXPECT_FALSE(child->isVisible()) << i << " " << child->metaObject()->className();
        }
      }
    }
    EXPECT_FALSE(w.bBack->isEnabled());
    w.hide();
  }
  unsetenv("VM_REGISTRY_HKLM");
}

TEST(WizardUnderWindowManager, ReopensWhereItWasClosedEveryTime) {
  const TUserRegistry dir("qacwm");
  std::vector<QPoint> shown;
  std::vector<TQacPlacement> stored;
  for (int run = 0; run < 6; ++run) {
    TQacWizardHooks h = QacSystemHooks(dir.Path() + "/");
    h.Load = [](qa::TQaServiceSettings&, std::vector<std::string>&) { return false; };
    h.Store = nullptr;
    h.StoreAndRestart = nullptr;
    h.Service = std::make_shared<TQacFakeServiceControl>();
    h.Start = [](const std::vector<std::string>&) {};
    h.Ask = [](const QString&, const QString&, bool) { return true; };
    h.Tell = [](const QString&, const QString&, bool, const QStringList&) {};
    TfQacConfigWizard w(std::move(h));
    w.show();
    WaitUntilSettled(w);
    ASSERT_FALSE(HasFailure());
    shown.push_back(WaitUntilPlaced(w));
    if (run == 0) {
      // The window manager says which actions it allows: closing, and resizing down to
      // a minimum size that a small screen has room for (no fixed size).
      const QString actions = RunTool("xprop", {"-id", QString::number(w.winId()), "_NET_WM_ALLOWED_ACTIONS"});
      EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.toStdString();
      EXPECT_TRUE(actions.contains("_NET_WM_ACTION_RESIZE")) << actions.toStdString();
      const QString hints = RunTool("xprop", {"-id", QString::number(w.winId()), "WM_NORMAL_HINTS"});
      const qsizetype at = hints.indexOf("program specified minimum size: ");
      ASSERT_GE(at, 0) << hints.toStdString();
      const QStringList size = hints.mid(at + 32).section('\n', 0, 0).split(" by ");
      ASSERT_EQ(size.size(), 2) << hints.toStdString();
      const double dpr = w.devicePixelRatioF();
      EXPECT_LE(size[0].toInt(), int(480 * dpr)) << hints.toStdString();
      EXPECT_LE(size[1].toInt(), int(330 * dpr)) << hints.toStdString();
      EXPECT_FALSE(hints.contains("program specified maximum size: 611 by 477")) << hints.toStdString();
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
  // The record holds the window's own area (without the frame) where it was shown, at
  // 96 dpi.
  const double dpr = qApp->primaryScreen()->devicePixelRatio();
  EXPECT_LE(std::abs(int(stored[0].Left * dpr) - shown[0].x()), 1);
  EXPECT_LE(std::abs(int(stored[0].Top * dpr) - shown[0].y()), 1);
}

namespace {

// Presses keys as a user does: through the X server, to the focused window.
void Keys(const QStringList& aArgs) { ASSERT_EQ(QProcess::execute("xdotool", aArgs), 0); }

// The window the X server sends key presses to.
QString XInputFocus() { return RunTool("xdotool", {"getwindowfocus", "-f"}).trimmed(); }

// Waits until a key pressed now reaches aWindow, in the toolkit and in the X server (a
// box over its owner counts as active in the toolkit while the owner still has the X
// input focus, and back).
::testing::AssertionResult WaitForKeyboardFocus(QWidget* aWindow) {
  const QString id = QString::number(aWindow->winId());
  if (QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == aWindow->windowHandle() && XInputFocus() == id; },
                      kReady))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "window " << id.toStdString() << " has no keyboard focus; the X server's is "
                                       << XInputFocus().toStdString();
}

// Answers the message boxes as they come, from within their own event loop (the wizard
// waits in the box until it is answered): once a box has the keyboard, its text is
// kept and the next key of Keys is pressed through the X server.
class TBoxAnswerer : public QObject {
 public:
  TBoxAnswerer() {
    theTimer.setInterval(20);
    QObject::connect(&theTimer, &QTimer::timeout, this, [this] { Look(); });
    theTimer.start();
  }
  QStringList Keys;    // what to press in the next boxes, in turn
  QStringList Texts;   // the texts of the boxes answered
  bool Fits = true;    // every box was on the screen whole, buttons and frame
  bool CheckFit = false;

 private:
  void Look() {
    auto* box = dynamic_cast<lw::TLwMessageDialog*>(QApplication::activeModalWidget());
    if (!box || Keys.isEmpty() || theBusy) return;
    if (QGuiApplication::focusWindow() != box->windowHandle() || XInputFocus() != QString::number(box->winId())) return;
    theBusy = true;
    if (CheckFit) {
      // Framed, and fitted once the frame was known.
      const TXRect screen = ScreenRect();
      (void)QTest::qWaitFor([&] { return box->isVisible() && FramedRect(*box).Inside(screen); }, kReady);
      if (box->isVisible()) {
        Fits &= FramedRect(*box).Inside(screen);
        for (QAbstractButton* b : box->Buttons()) Fits &= OnScreen(b).Inside(screen);
      }
    }
    Texts << box->Text();
    const QString key = Keys.takeFirst();
    QProcess::execute("xdotool", {"key", key});
    theBusy = false;
  }
  QTimer theTimer;
  bool theBusy = false;
};

// A wizard in service mode with the system's message boxes and questions, a store that
// records (or fails as told) and a fake service.
struct TKeyboardWizard {
  explicit TKeyboardWizard(const std::string& aFolder) {
    TQacWizardHooks h = TestHooks(aFolder);
    const TQacWizardHooks system = QacSystemHooks(aFolder + "/");
    h.Ask = system.Ask;
    h.Tell = system.Tell;
    h.Load = [](qa::TQaServiceSettings& s, std::vector<std::string>&) {
      s.Mode = qa::omService;
      s.Port = 8080;
      return true;
    };
    h.Store = [this](const qa::TQaServiceSettings& s, std::string& error) {
      error = StoreError;
      if (error.empty()) Stored.push_back(s);
      return error.empty();
    };
    h.Service = Service;
    h.ReadPlacement = [] { return std::optional<TQacPlacement>(); };
    h.SavePlacement = [](const TQacPlacement&) {};
    Window = std::make_unique<TfQacConfigWizard>(std::move(h));
    Window->show();
  }
  std::vector<qa::TQaServiceSettings> Stored;
  std::string StoreError;
  std::shared_ptr<TQacFakeServiceControl> Service = std::make_shared<TQacFakeServiceControl>();
  std::unique_ptr<TfQacConfigWizard> Window;
};

QScrollArea* ScrollAreaOfWidget(QWidget* aWidget) {
  for (QWidget* p = aWidget ? aWidget->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  return nullptr;
}

bool HaveXdotool() { return QProcess::execute("sh", {"-c", "command -v xdotool >/dev/null"}) == 0; }

}  // namespace

// By keyboard alone, with real key presses: the port takes the digits typed at once;
// Enter and Esc at the reserved-port question keep the stored port; after a failed
// restart the focus is on Save, and Space there tries again instead of closing; a hot
// key and then a letter that names nothing leave the selected path as it was.
TEST(WizardUnderWindowManager, TheKeyboardAloneNeverLosesAKeyNorStoresUnasked) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  const TUserRegistry dir("qackeys");
  TKeyboardWizard k(dir.Path());
  TfQacConfigWizard& w = *k.Window;
  TBoxAnswerer boxes;
  WaitUntilSettled(w);
  ASSERT_TRUE(WaitForKeyboardFocus(&w));
  Keys({"type", "81"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.nePort->text() == "81"; }, kReady)) << w.nePort->text().toStdString();
  for (const char* answer : {"Return", "Escape"}) {
    SCOPED_TRACE(answer);
    boxes.Keys << answer;
    const qsizetype before = boxes.Texts.size();
    Keys({"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Texts.size() > before && !QApplication::activeModalWidget(); },
                                kReady));
    EXPECT_TRUE(boxes.Texts.back().startsWith("Port numbers between 1 and 1023")) << boxes.Texts.back().toStdString();
    ASSERT_TRUE(WaitForKeyboardFocus(&w));
    EXPECT_TRUE(k.Stored.empty());
    EXPECT_TRUE(k.Service->Calls.empty());
    EXPECT_EQ(w.focusWidget(), w.nePort);
    EXPECT_EQ(w.nePort->selectedText(), "81");
  }
  // A hot key to the path, then Alt and letters no caption marks.
  w.eConfigPath->setText("/etc/quorvel/config.json");
  QLabel* label = nullptr;
  for (auto* l : w.npService->findChildren<QLabel*>())
    if (l->buddy() == w.eConfigPath) label = l;
  ASSERT_NE(label, nullptr);
  const qsizetype amp = label->text().indexOf('&');
  ASSERT_GE(amp, 0);
  Keys({"key", "alt+" + QString(label->text().at(amp + 1).toLower())});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.focusWidget() == w.eConfigPath && w.eConfigPath->hasSelectedText(); },
                              kReady));
  Keys({"key", "alt+q"});
  Keys({"key", "alt+j"});
  // The keys come in order: once a key typed after them has arrived, they were handled.
  Keys({"key", "End"});
  Keys({"type", "x"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.eConfigPath->text().endsWith('x'); }, kReady));
  EXPECT_EQ(w.eConfigPath->text().toStdString(), "/etc/quorvel/config.jsonx");
  w.eConfigPath->clear();
  // A restart that fails: the message, then Save has the focus; Space tries again.
  k.Service->StopResult = false;
  w.nePort->setFocus(Qt::TabFocusReason);
  Keys({"type", "9000"});
  boxes.Keys << "Return";
  Keys({"key", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Keys.isEmpty() && !QApplication::activeModalWidget() && !w.Saving(); },
                              kReady));
  EXPECT_TRUE(boxes.Texts.back().contains("could not be restarted")) << boxes.Texts.back().toStdString();
  ASSERT_TRUE(WaitForKeyboardFocus(&w));
  EXPECT_EQ(w.focusWidget(), w.bNext);
  EXPECT_EQ(k.Stored.size(), 1u);
  k.Service->StopResult = true;
  Keys({"key", "space"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Saving() && w.Notebook()->ActivePage() == w.npTestConnection; }, kReady));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.focusWidget(), w.bTestConnection);
}

// One answer per press. A key held down comes as its press, repeats (each a press and a
// release marked as repeated) and its release, and the repeats go to whichever window has
// the keyboard: Enter held down from the port field opens the reserved-port question once,
// and its repeats answer nothing; Enter held down in the question answers it once, and
// its repeats press nothing in the wizard (no new question, nothing stored).
TEST(WizardUnderWindowManager, AKeyHeldDownAnswersOneQuestionPerPress) {
  const TUserRegistry dir("qachold");
  TKeyboardWizard k(dir.Path());
  TfQacConfigWizard& w = *k.Window;
  WaitUntilSettled(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kReady));
  w.nePort->setFocus(Qt::TabFocusReason);
  w.nePort->setText("81");
  // The questions asked, counted as the boxes appear (the box is the active modal widget).
  int questions = 0;
  QPointer<QWidget> seen;
  const auto box = [] { return dynamic_cast<lw::TLwMessageDialog*>(QApplication::activeModalWidget()); };
  const auto send = [](QWidget* aTo, QEvent::Type aType, bool aRepeat) {
    if (!aTo) return;
    QKeyEvent e(aType, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), aRepeat);
    QApplication::sendEvent(aTo, &e);
  };
  // The repeats go where the keyboard is at each (a box may come or go between them).
  const auto repeats = [&](QWidget*) {
    for (int i = 0; i < 12; ++i) {
      if (QPointer<QWidget> to = QApplication::focusWidget()) send(to, QEvent::KeyPress, true);
      if (QPointer<QWidget> to = QApplication::focusWidget()) send(to, QEvent::KeyRelease, true);
    }
  };
  // Driven by a timer: a press may open a box, whose own event loop then runs the steps.
  int step = 0;
  bool openAfterRepeats = false;
  QString asked;
  // Counts the questions, and closes one the repeats asked again (so that a failing run
  // ends): a timer of its own, which runs while the driver waits in a box.
  QPointer<QWidget> first;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* b = box(); b && b != seen) {
      ++questions;
      if (!first) first = b;
      else box()->done(0);
    }
    seen = box();
  });
  watch.start();
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (step == 0) {
      step = 1;
      // Asks, and waits in the box's own loop: sent from a timer of its own, since a
      // timer whose slot still runs never fires again.
      QTimer::singleShot(0, &w, [&] { send(w.nePort, QEvent::KeyPress, false); });
    } else if (step == 1 && box() && QApplication::focusWidget() && box()->isAncestorOf(QApplication::focusWidget())) {
      step = 2;
      asked = box()->Text();
      repeats(QApplication::focusWidget());
      send(QApplication::focusWidget(), QEvent::KeyRelease, false);
      openAfterRepeats = box() != nullptr;
    } else if (step == 2 && box() && box() == first) {
      // Held again, in the question: the press answers; the repeats reach the wizard.
      step = 3;
      send(QApplication::focusWidget(), QEvent::KeyPress, false);
    } else if (step == 3 && !box() && QApplication::focusWidget() && w.isAncestorOf(QApplication::focusWidget())) {
      step = 4;
      repeats(QApplication::focusWidget());
      send(QApplication::focusWidget(), QEvent::KeyRelease, false);
    }
  });
  driver.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return step == 4 && !box(); }, 3 * kReady)) << "step " << step;
  driver.stop();
  QApplication::processEvents();
  EXPECT_TRUE(openAfterRepeats) << "the repeats answered the question";
  EXPECT_TRUE(asked.startsWith("Port numbers between 1 and 1023")) << asked.toStdString();
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(w.Saving());
  EXPECT_TRUE(k.Stored.empty());
  EXPECT_TRUE(k.Service->Calls.empty());
  EXPECT_EQ(w.focusWidget(), w.nePort);
}

// No to the question about closing with unsaved changes (reached by Tab to Close and
// Space) leaves the focus on Save, where the next Space saves instead of asking again.
TEST(WizardUnderWindowManager, NoToClosingLeadsToSave) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  const TUserRegistry dir("qacclose");
  TKeyboardWizard k(dir.Path());
  TfQacConfigWizard& w = *k.Window;
  TBoxAnswerer boxes;
  WaitUntilSettled(w);
  ASSERT_TRUE(WaitForKeyboardFocus(&w));
  Keys({"type", "9099"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.nePort->text() == "9099"; }, kReady));
  // Tab until Close has the focus, as a user would.
  for (int i = 0; i < 20 && w.focusWidget() != w.bClose; ++i) {
    QWidget* before = w.focusWidget();
    Keys({"key", "Tab"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.focusWidget() != before; }, kReady));
  }
  ASSERT_EQ(w.focusWidget(), w.bClose);
  boxes.Keys << "Return";
  Keys({"key", "space"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Keys.isEmpty() && !QApplication::activeModalWidget(); }, kReady));
  ASSERT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Texts[0].startsWith("Some settings have been changed but not saved")) << boxes.Texts[0].toStdString();
  ASSERT_TRUE(WaitForKeyboardFocus(&w));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.focusWidget(), w.bNext);
  Keys({"key", "space"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Saving() && w.Notebook()->ActivePage() == w.npTestConnection; }, kReady));
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(k.Stored.size(), 1u);
  EXPECT_EQ(k.Stored[0].Port, 9099);
  // The test page opens at what the save did, whatever the screen's room (at 144 dpi
  // and a scale factor of 2 the page has no room for it and its first field together).
  auto* scroll = ScrollAreaOfWidget(w.lSaved);
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(w.lSaved->isVisible());
  QApplication::processEvents();
  const QRect saved(w.lSaved->mapTo(scroll->viewport(), QPoint(0, 0)), w.lSaved->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(saved.topLeft(), QSize(saved.width(), 1))))
      << "the confirmation begins at " << saved.y() << " in a view of " << scroll->viewport()->height();
}

// A message too long for a small screen (at 144 dpi and a scale factor of 2 the screen
// is 341 x 256 points) is on the screen whole, frame and OK button included; its text
// scrolls.
TEST(WizardUnderWindowManager, ALongMessageFitsTheScreen) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  const TUserRegistry dir("qaclong");
  TKeyboardWizard k(dir.Path());
  TfQacConfigWizard& w = *k.Window;
  WaitUntilSettled(w);
  std::string reason = "The settings were not stored: the settings file /etc/vermio/registry.json cannot be written.";
  for (int i = 0; i < 12; ++i) reason += " A line of what to do, long enough to wrap more than once on a small screen.";
  k.StoreError = reason;
  w.nePort->setText("9001");
  TBoxAnswerer boxes;
  boxes.CheckFit = true;
  boxes.Keys << "Return";
  w.bNextClick();
  EXPECT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Fits);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
