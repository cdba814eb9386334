// The message box that fits its screen (this test also runs on a 1024 x 768 screen at
// 144 dpi with a scale factor of 2: 341 x 256 points).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "uLwMessageDialog.h"

namespace lw {
namespace {

// Runs aCheck on the box once it is shown and framed, then closes it with aClose.
int RunAndCheck(TLwMessageDialog& aBox, const std::function<void(TLwMessageDialog&)>& aCheck) {
  QTimer::singleShot(0, [&] {
    const bool shown = QTest::qWaitForWindowActive(&aBox, 60000);
    EXPECT_TRUE(shown);
    if (shown) aCheck(aBox);
    if (aBox.isVisible()) aBox.done(0);
  });
  return aBox.Run();
}

QString LongText() {
  QString text = QStringLiteral("The settings file /etc/vermio/registry.json cannot be written: Operation not permitted.\n");
  for (int i = 0; i < 120; ++i) text += QStringLiteral("Line %1 of what to do, long enough to wrap on a small screen.\n").arg(i);
  return text + QStringLiteral("The last line.");
}

// A box that shows a command to run, with OK alone.
void SetUpCommandBox(TLwMessageDialog& aBox, const QStringList& aWords) {
  aBox.SetText(QStringLiteral("Run this command in a terminal as root:"));
  aBox.SetCommand(aWords);
  aBox.AddButton(IDOK);
  aBox.SetDefaultResult(IDOK);
  aBox.SetEscapeResult(IDOK);
}

TEST(LwMessageDialog, ALongTextScrollsAndTheButtonsStayOnTheScreen) {
  TLwMessageDialog box;
  box.setWindowTitle(QStringLiteral("Service"));
  box.SetIcon(TLwMessageBoxIcon::Error);
  box.SetText(LongText());
  box.AddButton(IDOK);
  box.SetDefaultResult(IDOK);
  box.SetEscapeResult(IDOK);
  bool checked = false;
  EXPECT_EQ(RunAndCheck(box,
                        [&](TLwMessageDialog& b) {
                          checked = true;
                          const QRect avail = b.screen()->availableGeometry();
                          EXPECT_TRUE(avail.contains(b.frameGeometry())) << b.frameGeometry().width() << "x"
                                                                         << b.frameGeometry().height();
                          for (QAbstractButton* button : b.Buttons()) {
                            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
                            EXPECT_TRUE(avail.contains(at));
                          }
                          auto* scroll = b.findChild<QScrollArea*>();
                          ASSERT_NE(scroll, nullptr);
                          QScrollBar* bar = scroll->verticalScrollBar();
                          ASSERT_GT(bar->maximum(), 0) << "the text fits; make it longer: " << b.width() << "x" << b.height() << " scroll " << scroll->height() << " text " << scroll->widget()->height() << " avail " << avail.height();
                          // PageDown from the focused button scrolls the text.
                          EXPECT_EQ(QApplication::focusWidget(), b.DefaultButton());
                          QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
                          EXPECT_GT(bar->value(), 0);
                          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                        }),
            IDOK);
  EXPECT_TRUE(checked);
}

TEST(LwMessageDialog, TheCommandIsBrokenOnlyBetweenItsWordsAndCopiedWhole) {
  const QStringList words = {QStringLiteral("sudo"),
                             QStringLiteral("/usr/local/lib/vermio/QuorvelForAutomation/QuorvelForAutomationConfig"),
                             QStringLiteral("--store-and-restart"),
                             QStringLiteral("--settings"),
                             QStringLiteral("/etc/vermio/registry.json"),
                             QStringLiteral("--port"),
                             QStringLiteral("8080"),
                             QStringLiteral("--config"),
                             QStringLiteral("''")};
  const QFontMetrics fm(QApplication::font());
  for (int width : {40, 200, 400, 2000}) {
    SCOPED_TRACE(width);
    const QStringList lines = TLwMessageDialog::CommandLines(words, fm, width).split('\n');
    QStringList back;
    for (int i = 0; i < lines.size(); ++i) {
      QString line = lines[i];
      if (i + 1 < lines.size()) {
        ASSERT_TRUE(line.endsWith(QStringLiteral(" \\"))) << line.toStdString();
        line.chop(2);
      }
      // A line holds whole words; only a word longer than the line is wider than it.
      if (line.trimmed().contains(' ')) {
        EXPECT_LE(fm.horizontalAdvance(lines[i]), width) << line.toStdString();
      }
      back += line.trimmed().split(' ');
    }
    EXPECT_EQ(back, words);
    if (width == 2000) {
      EXPECT_EQ(lines.size(), 1);
    }
  }

  TLwMessageDialog box;
  SetUpCommandBox(box, words);
  RunAndCheck(box, [&](TLwMessageDialog& b) {
    auto* view = b.findChild<QPlainTextEdit*>("lwMessageCommand");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    // Every line shown whole: no line is cut at the view's right edge unless it is one word.
    const QFontMetrics vm(view->font());
    for (QString line : view->toPlainText().split('\n')) {
      if (line.endsWith(QStringLiteral(" \\"))) line.chop(2);
      if (line.trimmed().contains(' ')) {
        EXPECT_LE(vm.horizontalAdvance(line), view->viewport()->width()) << line.toStdString();
      }
    }
    auto* copy = b.findChild<QPushButton*>("lwMessageCopy");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), words.join(' '));
  });
}

// Every Tab stop of a box with a command shows that it has the focus: the command's view
// (whose text is selected and copied from the keyboard) draws a frame that it lacks
// without the focus.
TEST(LwMessageDialog, TheCommandShowsItsFocusAndCopiesFromTheKeyboard) {
  const QStringList words = {QStringLiteral("sudo"), QStringLiteral("/usr/bin/QuorvelForAutomationConfig"),
                             QStringLiteral("--store-and-restart"), QStringLiteral("--port"), QStringLiteral("9094")};
  TLwMessageDialog box;
  SetUpCommandBox(box, words);
  RunAndCheck(box, [&](TLwMessageDialog& b) {
    auto* view = b.findChild<QPlainTextEdit*>("lwMessageCommand");
    ASSERT_NE(view, nullptr);
    const QImage without = view->grab().toImage();
    // Tab from the default button reaches the view (at most once around the box).
    for (int i = 0; i < 4 && QApplication::focusWidget() != view; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    QApplication::processEvents();
    const QImage with = view->grab().toImage();
    ASSERT_EQ(with.size(), without.size());
    // The frame: the view's outermost pixels change, on all four sides.
    const auto edgeChanged = [&](int aX, int aY) { return with.pixel(aX, aY) != without.pixel(aX, aY); };
    const int w = with.width() - 1, h = with.height() - 1;
    EXPECT_TRUE(edgeChanged(w / 2, 0) && edgeChanged(w / 2, h) && edgeChanged(0, h / 2) && edgeChanged(w, h / 2));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view->toPlainText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("--store-and-restart")));
  });
}

TEST(LwMessageDialog, EscAnswersTheEscapeResultOrNothing) {
  for (int escape : {IDNO, 0}) {
    SCOPED_TRACE(escape);
    TLwMessageDialog box;
    box.SetText(QStringLiteral("Store the reserved port 81?"));
    box.AddButton(IDYES);
    box.AddButton(IDNO);
    box.SetDefaultResult(IDNO);
    box.SetEscapeResult(escape);
    bool stillOpen = false;
    const int result = RunAndCheck(box, [&](TLwMessageDialog& b) {
      QTest::keyClick(&b, Qt::Key_Escape);
      stillOpen = b.isVisible();
      if (stillOpen) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    EXPECT_EQ(stillOpen, escape == 0);
    // Space on the default button, No, which has the focus.
    EXPECT_EQ(result, IDNO);
  }
}

}  // namespace
}  // namespace lw
