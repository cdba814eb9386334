/*
 * Checks what a TLwqApplicationLink gives a TLwqMain while it exists, and how controls and windows
 * follow the main component. A link adds its component to the process-wide error reporter, passes
 * on focus and active window changes, and supplies the message box; destroying it must undo this
 * in whatever order links go. The helpers swap the global reporter for one test, build a form
 * whose callbacks write to a log, or answer a modal box from a timer. The later window tests use
 * no link and check painting, user rights, hot-key text and language updates. Reporter, focus and
 * theme setting are shared by the whole process, so tests must restore or set them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "uLwAccelManager.h"
#include "uLwMessageDialog.h"
#include "uLwSafeCall.h"
#include "uLwUxTheme.h"
#include "uLwqApplication.h"
#include "uLwqControls.h"

namespace lw {
namespace {

// The reporter an application had set before any main component: records and is
// recognisable by its type.
struct BaseReporter {
  // The pointer is borrowed, and copies of the reporter write to the same vector. The log
  // therefore has to be declared before the ReporterScope that installs it.
  std::vector<std::string>* Log;
  // The place of the error is dropped here, so these entries read "base:message", while the
  // components' entries read "A:test:message".
  void operator()(const QString&, const QString& aMessage) const { Log->push_back("base:" + aMessage.toStdString()); }
};

// Sets BaseReporter (or none) for one test and puts back what was there.
struct ReporterScope {
  // The member initialiser runs before the constructor's body, so the earlier reporter is saved
  // before it is replaced. A scope must be declared before the links of its test, so that they are
  // destroyed first and take themselves out before this restores the old reporter.
  TLwErrorReporter Saved = LwErrorReporter();
  explicit ReporterScope(std::vector<std::string>* aLog) {
    LwSetErrorReporter(aLog ? TLwErrorReporter(BaseReporter{aLog}) : TLwErrorReporter());
  }
  ~ReporterScope() { LwSetErrorReporter(Saved); }
};

// The exception is caught inside LwSafeCall and handed to the current reporter with "test" as its
// place, so the caller simply goes on after this returns.
void Fail(const char* aMessage) {
  LwSafeCall("test", [&] { throw std::runtime_error(aMessage); });
}

void RecordExceptions(TLwqMain& aMain, const std::string& aName, std::vector<std::string>& aLog) {
  // The name is captured by value because callers pass literals, whose temporary strings end with
  // the call. The log is captured by reference and must outlive the component's handler.
  aMain.OnException = [&aLog, aName](TLwqMain&, const std::string& aWhere, const std::string& aMessage) {
    aLog.push_back(aName + ":" + aWhere + ":" + aMessage);
  };
}

// The reporter already installed hears an error before the component does. Afterwards target()
// checks the type of the stored callable, so a leftover wrapper that merely forwards to the old
// reporter would not pass.
TEST(LwqApplicationLink, ErrorsReachTheEarlierHandlerFirstThenTheComponent) {
  std::vector<std::string> log;
  ReporterScope scope(&log);
  TLwqMain a;
  RecordExceptions(a, "A", log);
  {
    TLwqApplicationLink link(a);
    Fail("disk full");
    EXPECT_EQ(log, (std::vector<std::string>{"base:disk full", "A:test:disk full"}));
  }
  // Put back on destruction.
  EXPECT_NE(LwErrorReporter().target<BaseReporter>(), nullptr);
  log.clear();
  Fail("again");
  EXPECT_EQ(log, (std::vector<std::string>{"base:again"}));
}

TEST(LwqApplicationLink, TwoComponentsGoInEitherOrder) {
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first created goes first" : "last created goes first");
    std::vector<std::string> log;
    ReporterScope scope(&log);
    TLwqMain a, b;
    RecordExceptions(a, "A", log);
    RecordExceptions(b, "B", log);
    // The links are held by pointers so that either can be destroyed first, which scoped objects
    // would not allow.
    auto linkA = std::make_unique<TLwqApplicationLink>(a);
    auto linkB = std::make_unique<TLwqApplicationLink>(b);
    Fail("x");
    EXPECT_EQ(log, (std::vector<std::string>{"base:x", "A:test:x", "B:test:x"}));

    log.clear();
    (firstGoesFirst ? linkA : linkB).reset();
    // The harder order is the first link going first, because the second was added on top of it.
    // Restoring what the first one had found would cut off B, but the log must read base:y,
    // B:test:y. The base reporter is also heard once an error, not once a link.
    Fail("y");
    EXPECT_EQ(log, (std::vector<std::string>{"base:y", firstGoesFirst ? "B:test:y" : "A:test:y"}));

    log.clear();
    (firstGoesFirst ? linkB : linkA).reset();
    Fail("z");
    EXPECT_EQ(log, (std::vector<std::string>{"base:z"}));
    EXPECT_NE(LwErrorReporter().target<BaseReporter>(), nullptr);  // the very reporter, not a wrapper
  }
}

TEST(LwqApplicationLink, WithoutEarlierHandlerAndWithFailingHandlers) {
  ReporterScope scope(nullptr);
  std::vector<std::string> log;
  TLwqMain main;
  {
    TLwqApplicationLink link(main);
    // The handler is set after the link was made, so the link has to look it up when an error
    // arrives.
    RecordExceptions(main, "M", log);
    Fail("one");  // the default report (a warning), then the component
    EXPECT_EQ(log, (std::vector<std::string>{"M:test:one"}));

    // A handler that fails, or reports again, neither loops nor stops the report.
    int calls = 0;
    // This handler both reports an error and throws while it is being called. The count must stay
    // at 1: the nested report does not enter the handler again, and the exception does not get out
    // to the code that failed.
    main.OnException = [&](TLwqMain&, const std::string&, const std::string&) {
      ++calls;
      Fail("inside");
      throw std::runtime_error("handler failed");
    };
    Fail("two");
    EXPECT_EQ(calls, 1);
    // The handler refers to calls, which ends with this block, so it is taken off while the
    // counter still exists. The report after it checks that an unset handler is skipped, since
    // calling an empty std::function throws.
    main.OnException = nullptr;
    Fail("three");
  }
  EXPECT_FALSE(LwErrorReporter());
}

TEST(LwqApplicationLink, ReportsFromOtherThreadsReachOnlyTheEarlierHandler) {
  std::vector<std::string> log;
  ReporterScope scope(&log);
  TLwqMain main;
  int mainCalls = 0;
  main.OnException = [&](TLwqMain&, const std::string&, const std::string&) { ++mainCalls; };
  TLwqApplicationLink link(main);
  std::thread worker([] { Fail("from a worker"); });
  // Joining orders the worker's write to the log before the reads below, so the vector needs no
  // lock.
  worker.join();
  EXPECT_EQ(log, (std::vector<std::string>{"base:from a worker"}));
  EXPECT_EQ(mainCalls, 0);
}

// A form with a language-aware window, two edits and a dialog of its own with
// another window.
struct FocusFixture {
  // Members are initialised in the order of declaration, so the form exists before the children
  // that are given it as parent. The raw pointers belong to the form, which deletes them.
  QWidget Form;
  TLwqWindow* Window = new TLwqWindow(&Form);
  QLineEdit* First = new QLineEdit(&Form);
  QLineEdit* Second = new QLineEdit(&Form);
  QDialog* Dialog = new QDialog(&Form);
  TLwqWindow* DialogWindow = new TLwqWindow(Dialog);
  std::vector<std::string> Log;
  FocusFixture() {
    // The callbacks write different words, so the log shows who was told and in which order.
    Window->OnControlChange = [this](TLwqWindow*) { Log.push_back("window"); };
    Window->OnKeyTextChange = [this](TLwqWindow*, const std::string&) { Log.push_back("keytext"); };
    DialogWindow->OnControlChange = [this](TLwqWindow*) { Log.push_back("dialog window"); };
    Form.show();
    QApplication::setActiveWindow(&Form);
    First->setFocus();
    // Handles pending events before a test makes its links. The first edit then has the focus, and
    // moving it to the other one is a real change.
    QApplication::processEvents();
  }
};

// For one focus change a link tells its component first, then the windows of the active form. The
// entry "dialog window" must not show up: the dialog is a child of the form but a window of its
// own.
TEST(LwqApplicationLink, FocusChangesReachTheComponentAndTheWindowsOfTheActiveForm) {
  FocusFixture f;
  TLwqMain a, b;
  a.OnActiveControlChange = [&](TLwqMain&) { f.Log.push_back("A"); };
  b.OnActiveControlChange = [&](TLwqMain&) { f.Log.push_back("B"); };
  f.Second->setFocus();
  EXPECT_TRUE(f.Log.empty());  // nothing linked yet

  auto linkA = std::make_unique<TLwqApplicationLink>(a);
  f.First->setFocus();
  EXPECT_EQ(f.Log, (std::vector<std::string>{"A", "window", "keytext"}));

  auto linkB = std::make_unique<TLwqApplicationLink>(b);
  f.Log.clear();
  f.Second->setFocus();
  // The two links walk the form independently, so the same window is told twice, each time after
  // the component of that link.
  EXPECT_EQ(f.Log, (std::vector<std::string>{"A", "window", "keytext", "B", "window", "keytext"}));

  linkA.reset();
  f.Log.clear();
  f.First->setFocus();
  EXPECT_EQ(f.Log, (std::vector<std::string>{"B", "window", "keytext"}));

  linkB.reset();
  f.Log.clear();
  f.Second->setFocus();
  EXPECT_TRUE(f.Log.empty());
}

TEST(LwqApplicationLink, AFormDeletedWithTheFocusInsideIsWalkedSafely) {
  // Deleting the form moves the focus away while the form and the container of the
  // focused edit are deleting their children: the walk for the changed control
  // must step over the children already gone.
  TLwqMain main;
  TLwqApplicationLink link(main);
  int changes = 0;
  main.OnActiveControlChange = [&](TLwqMain&) { ++changes; };
  // The first round deletes the whole form, the second only the container, so that the form and
  // its language window outlive the focused edit.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto* form = new QWidget;
    auto* window = new TLwqWindow(form);
    window->SetLwqMain(&main);
    auto* box = new QWidget(form);
    new QLineEdit(box);
    // The focused edit sits between two others, so its container has children both before and
    // after it in its list when the walk passes through.
    auto* focused = new QLineEdit(box);
    new QLineEdit(box);
    form->show();
    QApplication::setActiveWindow(form);
    focused->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), focused);
    const int before = changes;
    if (round == 0)
      delete form;
    else
      delete box;  // the container alone
    // Only an increase is required, since one deletion may move the focus more than once.
    EXPECT_GT(changes, before);
    if (round == 1) delete form;
    QApplication::processEvents();
  }
}

TEST(LwqApplicationLink, ActiveWindowChangesReachTheComponent) {
  TLwqMain main;
  int changes = 0;
  main.OnActiveFormChange = [&](TLwqMain&) { ++changes; };
  TLwqApplicationLink link(main);
  QWidget one, two;
  one.show();
  two.show();
  one.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&one, 60000));
  // Activation is asynchronous, so the count is taken only after the first window is really
  // active. Its own activation then cannot pass for that of the second.
  int before = changes;
  two.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&two, 60000));
  EXPECT_GT(changes, before);
}

// Answers the next modal message box: checks it, then presses a key or a button.
struct BoxAnswer {
  // A modal box blocks its caller in an event loop of its own, so the answer must be armed before
  // the box is opened. The timer then looks for the box every 5 ms from inside that loop.
  std::function<void(TLwMessageDialog*)> Act;
  QTimer Timer;
  explicit BoxAnswer(std::function<void(TLwMessageDialog*)> aAct) : Act(std::move(aAct)) {
    Timer.setInterval(5);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (auto* box = dynamic_cast<TLwMessageDialog*>(QApplication::activeModalWidget())) {
        // Stopped before acting, because the action may run the event loop while it waits, and
        // another timeout would then enter it again.
        Timer.stop();
        Act(box);
        // A check that failed half-way must not leave the test waiting on the box.
        if (box->isVisible()) box->done(0);
      }
    });
    Timer.start();
  }
};

// Compares without the ampersands, which only mark hot-key letters. They are removed from the
// returned copy, so the button keeps its text. Without a match the result is null.
QAbstractButton* ButtonWithText(TLwMessageDialog* aBox, const QString& aText) {
  for (QAbstractButton* b : aBox->Buttons())
    if (b->text().remove('&') == aText) return b;
  return nullptr;
}

TEST(LwqApplicationLink, MessageBoxesShowTheCaptionsAndAnswerWithResultCodes) {
  TLwqMain main;
  TLwqApplicationLink link(main);  // gives the component the real box
  struct Case {
    uint32_t Flags;
    const char* Press;  // a button's text, or "Esc"
    int Result;
    TLwMessageBoxIcon Icon;
    const char* Default;
  };
  // The rows keep apart the default button, chosen by the MB_DEFBUTTON flags, and the answer to
  // Esc, which follows from the set of buttons. MB_YESNO, for example, has Yes as default but
  // answers IDNO to Esc, and MB_ABORTRETRYIGNORE answers IDABORT.
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, "Esc", IDOK, TLwMessageBoxIcon::Information, "OK"},
      {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, "Esc", IDCANCEL, TLwMessageBoxIcon::Question, "Cancel"},
      {MB_YESNO | MB_ICONWARNING, "Esc", IDNO, TLwMessageBoxIcon::Warning, "Yes"},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3, "Retry", IDRETRY, TLwMessageBoxIcon::Error, "Ignore"},
      {MB_ABORTRETRYIGNORE, "Esc", IDABORT, TLwMessageBoxIcon::None, "Abort"},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, "Try Again", IDTRYAGAIN, TLwMessageBoxIcon::None, "Try Again"},
      {MB_CANCELTRYCONTINUE, "Continue", IDCONTINUE, TLwMessageBoxIcon::None, "Cancel"},
      {MB_YESNOCANCEL, "Esc", IDCANCEL, TLwMessageBoxIcon::None, "Yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Flags));
    bool seen = false;
    BoxAnswer answer([&](TLwMessageDialog* box) {
      // Set before the checks, to show that a box came up at all. A failing ASSERT leaves only
      // this lambda; BoxAnswer then closes the box with 0, which is none of the expected results.
      seen = true;
      EXPECT_EQ(box->Text(), QStringLiteral("<b>Plain</b> text"));
      ASSERT_NE(box->findChild<QLabel*>("lwMessageText"), nullptr);
      // The text contains tags on purpose: the label must show them literally and not as bold
      // type.
      EXPECT_EQ(box->findChild<QLabel*>("lwMessageText")->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->Icon(), c.Icon);
      ASSERT_NE(box->DefaultButton(), nullptr);
      EXPECT_EQ(box->DefaultButton()->text().remove('&'), QString::fromUtf8(c.Default));
      // The default button has the box's focus, so Enter and Space both answer it.
      EXPECT_TRUE(QTest::qWaitFor([&] { return box->focusWidget() == box->DefaultButton(); }, 60000));
      if (std::string(c.Press) == "Esc") {
        // Every box closes with Esc.
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      QAbstractButton* b = ButtonWithText(box, QString::fromUtf8(c.Press));
      ASSERT_NE(b, nullptr);
      b->click();
    });
    main.ShowMessageBox = LwShowMessageBox;
    TLwMessageBoxLayout layout = LwMessageBoxLayout(c.Flags);
    EXPECT_EQ(LwShowMessageBox("<b>Plain</b> text", "Title", layout), c.Result);
    EXPECT_TRUE(seen);
  }
  // No BoxAnswer is waiting here, so a box that opened after all would block the test.
  EXPECT_EQ(LwShowMessageBox("x", "y", LwMessageBoxLayout(9)), 0);  // no such button set: no box
  // A translated Yes/No box too: Esc answers No.
  TLwMessageBoxLayout translated = LwMessageBoxLayout(MB_YESNO | MB_ICONQUESTION);
  // The texts replace the captions in the order of the buttons. The result codes stay, so Esc
  // still gives IDNO although no button reads "No".
  translated.ButtonTexts = {"&Ja", "&Nein"};
  bool seen = false;
  BoxAnswer answer([&](TLwMessageDialog* box) {
    seen = true;
    EXPECT_NE(ButtonWithText(box, "Nein"), nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  EXPECT_EQ(LwShowMessageBox("Speichern?", "Frage", translated), IDNO);
  EXPECT_TRUE(seen);
}

// After a switch to German the window speaks German throughout: the captions with their
// hot-key letters, the hot-key text, and the buttons of the component's message boxes.
TEST(LwqApplicationLink, ALanguageSwitchReachesHotKeyTextAcceleratorsAndBoxButtons) {
  TLwqMain main;
  // The translations take ownership of the languages. The returned pointers stay usable for adding
  // words and for switching.
  auto* en = main.Translations().Languages().AddLanguage(
      std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* de = main.Translations().Languages().AddLanguage(
      std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
  // The columns are caption name, id, English word and German word. The rows named Yes and No
  // supply the button texts expected from the message box at the end.
  const char* rows[][4] = {{"", "1", "Save plan", "Plan speichern"}, {"", "3", "Material:", "Material:"},
                           {"", "4", "Save", "Speichern"},           {"", "5", "Question", "Frage"},
                           {"Yes", "6", "Yes", "&Ja"},               {"No", "7", "No", "&Nein"}};
  for (auto& r : rows) {
    auto c = std::make_unique<TLwqCaption>(r[0], uint32_t(std::atoi(r[1])));
    c->AddWord(en, r[2]);
    c->AddWord(de, r[3]);
    main.Translations().Captions().AddCaption(std::move(c));
  }
  main.SetCurrentLanguage(en);
  TLwqApplicationLink link(main);

  std::string keyText;  // outlives the form, which reports to it while it goes
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  // The widgets are made without a parent. Adding them to the layouts makes them children of the
  // window and the form, which delete them later.
  auto* window = new TLwqWindow;
  window->SetLwqMain(&main);
  auto* row = new QHBoxLayout(window);
  auto* material = new TLwqLabel(QStringLiteral("Material"));
  auto* box = new QLineEdit;
  material->setBuddy(box);
  auto* save = new TLwqButton(QStringLiteral("Save"));
  row->addWidget(material);
  row->addWidget(box);
  row->addWidget(save);
  layout->addWidget(window);
  material->SetWindow(window);
  material->SetCaptionId(3);
  save->SetWindow(window);
  save->SetCaptionId(4);
  save->SetHotNameId(1);
  // One key after F1 is F2, and name id 1 is "Save plan", which gives the "<F2> Save plan"
  // expected below. The name in the hot-key text is separate from the button's own caption, id 4.
  save->SetHotKey(TShortCut(vk::F1 + 1));
  window->OnKeyTextChange = [&](TLwqWindow*, const std::string& t) { keyText = t; };
  TLwAccelManager accel(&form);
  // The accelerators are worked out when the form is shown, so this has to be set before the call
  // to show().
  accel.SetAutoCalcOnEvent(TLwAutoCalcEvent::acShow);
  window->Loaded();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
  EXPECT_EQ(keyText, "<F2> Save plan   ");
  // Which letter is marked is left to the accelerator manager, so only the number of ampersands is
  // checked.
  EXPECT_EQ(save->text().count('&'), 1) << save->text().toStdString();

  main.SetCurrentLanguage(de);
  EXPECT_EQ(keyText, "<F2> Plan speichern   ");
  EXPECT_EQ(save->text().remove('&'), QStringLiteral("Speichern"));
  // New captions replace the text together with its marker, so the accelerators must be worked out
  // again: no ampersand would mean this was missed, two that one was added to a text already
  // marked.
  EXPECT_EQ(save->text().count('&'), 1) << save->text().toStdString();
  EXPECT_EQ(material->text().count('&'), 1) << material->text().toStdString();

  std::vector<QString> buttons;
  BoxAnswer answer([&](TLwMessageDialog* b) {
    for (QAbstractButton* button : b->Buttons()) buttons.push_back(button->text());
    ButtonWithText(b, "Nein")->click();
  });
  // Both the text and the title are given as caption ids. The button texts were collected with
  // their ampersands, while the button to press is found without them.
  EXPECT_EQ(main.MessageBox(5, 5, MB_YESNO), IDNO);
  EXPECT_EQ(buttons, (std::vector<QString>{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
}

TEST(LwqWindowWidget, ClassicFillThemedParentBackgroundAndResize) {
  QWidget form;
  form.resize(300, 100);
  QPalette pal = form.palette();
  pal.setColor(QPalette::Window, QColor(200, 10, 10));
  form.setPalette(pal);
  form.setAutoFillBackground(true);
  auto* window = new TLwqWindow(&form);
  window->move(10, 10);
  int resizes = 0;
  window->OnResize = [&](TLwqWindow*) { ++resizes; };
  form.show();
  EXPECT_EQ(window->size(), QSize(185, 41));
  EXPECT_EQ(window->DefBorderWidth(), 0);

  // This setting is global, so it is turned on again as soon as the classic picture has been
  // taken.
  SetThemesInUse(false);
  EXPECT_EQ(window->Color(), window->palette().color(QPalette::Button));
  window->SetColor(QColor(10, 200, 10));
  QImage shot = form.grab().toImage();
  SetThemesInUse(true);
  // The window stands at 10,10 and is 185 x 41, so it covers x 10 to 194 and y 10 to 50. The first
  // two points are its opposite corner pixels, where a border or bevel would show.
  for (QPoint p : {QPoint(10, 10), QPoint(194, 50), QPoint(100, 30)})  // corners and middle: no border, no bevel
    EXPECT_EQ(shot.pixel(p), qRgb(10, 200, 10)) << p.x() << "," << p.y();
  EXPECT_EQ(shot.pixel(5, 5), qRgb(200, 10, 10));
  shot = form.grab().toImage();
  EXPECT_EQ(shot.pixel(100, 30), qRgb(200, 10, 10));  // themed: the parent shows through

  // Showing the form may already have raised resize events, so only the increase from here on
  // counts.
  int before = resizes;
  window->resize(100, 20);
  QApplication::processEvents();
  EXPECT_GT(resizes, before);
}

TEST(LwqWindowWidget, ControlsFollowTheMainTheirWindowGetsLater) {
  TLwqMain main;
  QWidget form;
  auto* window = new TLwqWindow(&form);
  auto* frame = new QWidget(&form);
  // The label is neither a child of the window nor a direct child of the form. It belongs to the
  // window through SetWindow alone.
  auto* label = new TLwqLabel(QStringLiteral("Designed"), frame);  // inside a frame
  label->SetWindow(window);
  label->UserRights().SetVisibleRight(LwqBit(TLwqUserGroup::ugAdministrators));
  form.show();
  EXPECT_FALSE(label->isHidden());  // no main component yet: nothing to judge by
  window->SetLwqMain(&main);        // after the control joined; the guest may not see it
  EXPECT_EQ(label->EffectiveMain(), &main);
  EXPECT_TRUE(label->isHidden());
  main.UserProfile().SetGroup(TLwqUserGroup::ugAdministrators);
  EXPECT_FALSE(label->isHidden());  // the component's profile changes reach it
  window->SetLwqMain(nullptr);
  // A guest would be hidden again if the label still listened to the component. Once the window
  // has lost its component, neither the removal nor this change may hide it.
  main.UserProfile().SetGroup(TLwqUserGroup::ugGuest);
  EXPECT_FALSE(label->isHidden());  // gone with the window's component
}

TEST(LwqWindowWidget, ADialogOverTheFormIsNotPartOfIt) {
  TLwqMain main;
  QWidget form;
  auto* window = new TLwqWindow(&form);
  window->SetLwqMain(&main);
  auto* own = new TLwqButton(QStringLiteral("Own"), &form);
  own->SetWindow(window);
  own->SetHotKey(TShortCut(vk::F1 + 4));
  own->SetHotName("Save");
  // The dialog is the form's child yet a separate window, so a search through the form's children
  // has to stop at it. Being declared after the form, it is destroyed first.
  QDialog dialog(&form);
  auto* other = new TLwqButton(QStringLiteral("Other"), &dialog);
  other->SetHotKey(TShortCut(vk::F1 + 1));
  other->SetHotName("Help");
  int otherClicks = 0;
  other->OnHotKey = [&](QWidget*) { ++otherClicks; };
  form.show();
  dialog.show();
  window->RebuildKeyText();
  EXPECT_EQ(window->KeyText(), "<F5> Save   ");  // the dialog's hot key is not the form's
  window->Loaded();
  QApplication::setActiveWindow(&form);
  own->setFocus();
  // F2 belongs to the dialog's button, while the form's own button has F5. Pressed inside the
  // form, it must not reach across to the dialog.
  QTest::keyClick(own, Qt::Key_F2);
  EXPECT_EQ(otherClicks, 0);
}

TEST(LwqWindowWidget, ChildrenWalkReachesWindowsAndControlsInsideFrames) {
  TLwqMain main;
  auto* en = main.Translations().Languages().AddLanguage(
      std::make_unique<TLwqLanguage>("English", "EN", "en_US", 1033, true));
  auto* de = main.Translations().Languages().AddLanguage(
      std::make_unique<TLwqLanguage>("Deutsch", "DE", "de_DE", 1031, false));
  auto caption = std::make_unique<TLwqCaption>("sSave", 1);
  caption->AddWord(en, "Save");
  caption->AddWord(de, "Speichern");
  main.Translations().Captions().AddCaption(std::move(caption));
  main.SetCurrentLanguage(en);

  QWidget form;
  auto* window = new TLwqWindow(&form);
  window->SetLwqMain(&main);
  auto* outer = new QWidget(&form);
  auto* inner = new QWidget(outer);
  auto* label = new TLwqLabel(QStringLiteral("Designed"), inner);
  label->SetWindow(window);
  label->SetCaptionId(1);
  // Setting the caption id replaces the designed text at once, using the component of the label's
  // window.
  EXPECT_EQ(label->text(), QStringLiteral("Save"));
  int windowUpdates = 0;
  window->OnUpdateLanguage = [&](TLwqWindow*) { ++windowUpdates; };

  // Not told by the component: only the walk reaches them.
  main.Unregister(window);
  main.Unregister(label);
  // With both unregistered, the switch leaves the old caption in place, so the update further down
  // can only come from the walk.
  main.SetCurrentLanguage(de);
  EXPECT_EQ(label->text(), QStringLiteral("Save"));
  EXPECT_EQ(windowUpdates, 0);
  // The walk starts at the form and has to go down through two plain frames to reach the label.
  // The window must be told exactly once.
  LwqUpdateChildrenLanguage(&form);
  EXPECT_EQ(label->text(), QStringLiteral("Speichern"));
  EXPECT_EQ(windowUpdates, 1);
}

}  // namespace
}  // namespace lw
