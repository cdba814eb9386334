// The component gallery's window as the program builds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <set>

#include "uLwGallery.h"
#include "uLwButton.h"
#include "uLwLinkLabel.h"
#include "uLwMessageDialog.h"
#include "uLwNotebook.h"
#include "uLwqControls.h"
#include "uVmTempFolder.h"

namespace {

// "Open the examples folder" opens the folder of the examples that the configurator's
// wizard opens (the source tree's, for a program in a build tree without an installed
// "Examples" folder), wherever the gallery was started from.
TEST(Gallery, ExamplesLinkOpensTheExamplesFolderFromAnyStartFolder) {
  vm::TVmTempFolder elsewhere("lwgallery");
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(elsewhere.Path().c_str()), 0);
  lw::TLwGallery gallery;
  ASSERT_EQ(::chdir(before), 0);
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery.Window, 60000));
  lw::TLwLinkLabel* link = nullptr;
  // The library's widgets declare no meta-object of their own: found by their C++ type.
  for (auto* w : gallery.Window.findChildren<QWidget*>())
    if (auto* l = dynamic_cast<lw::TLwLinkLabel*>(w); l && l->Caption() == "Open the examples folder") link = l;
  ASSERT_NE(link, nullptr);
  // Drawn once, the label knows where its text is.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link->TextRect().isEmpty(); }, 60000));
  std::vector<QUrl> opened;
  link->Opener = [&](const QUrl& aUrl) {
    opened.push_back(aUrl);
    return true;
  };
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->TextRect().center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(LW_SOURCE_EXAMPLES)) << opened[0].toString().toStdString();
}

template <class T>
T* Find(QWidget& aWindow, const std::function<bool(T*)>& aWhich) {
  for (auto* w : aWindow.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w); t && aWhich(t)) return t;
  return nullptr;
}

// The link is reached with Tab like the controls around it, and Enter opens it.
TEST(Gallery, TheLinkTakesTheFocusWithTab) {
  lw::TLwGallery gallery;
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery.Window, 60000));
  auto* link = Find<lw::TLwLinkLabel>(gallery.Window, [](auto*) { return true; });
  auto* next = Find<QPushButton>(gallery.Window, [](QPushButton* b) { return b->text().remove(QChar('&')) == "Next"; });
  ASSERT_NE(link, nullptr);
  ASSERT_NE(next, nullptr);
  next->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 5 && QApplication::focusWidget() != link; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), link);
  std::vector<QUrl> opened;
  link->Opener = [&](const QUrl& aUrl) {
    opened.push_back(aUrl);
    return true;
  };
  QTest::keyClick(link, Qt::Key_Return);
  EXPECT_EQ(opened.size(), 1u);
}

// The in-house buttons draw their captions at the screen's pixel ratio (this test also
// runs with QT_SCALE_FACTOR=2): a picture of the button's size in points, with as many
// pixels as the screen has there.
TEST(Gallery, InHouseCaptionsAreDrawnAtThePixelRatio) {
  lw::TLwGallery gallery;
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery.Window, 60000));
  const qreal dpr = gallery.Window.devicePixelRatioF();
  std::vector<lw::TLwButton*> buttons;
  for (auto* w : gallery.Window.findChildren<QWidget*>())
    if (auto* b = dynamic_cast<lw::TLwButton*>(w)) buttons.push_back(b);
  ASSERT_GE(buttons.size(), 2u);  // the glyph button and the language-aware Save
  for (lw::TLwButton* b : buttons) {
    SCOPED_TRACE(b->Caption().toStdString());
    // Where the screen makes the window smaller than the gallery, the button is scrolled
    // into view first: a widget out of view is not drawn.
    if (auto* scroll = gallery.Window.findChild<QScrollArea*>("sbGallery")) scroll->ensureWidgetVisible(b);
    QApplication::processEvents();
    b->repaint();
    const QPixmap& picture = b->Picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.devicePixelRatio(), dpr);
    EXPECT_EQ(picture.size(), (QSizeF(b->size()) * dpr).toSize());
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), b->size());
  }
}

// The language-aware Save asks a Yes/No question in the window's language; Esc closes
// it (answered No), in English and in German.
TEST(Gallery, EscClosesTheTranslatedQuestion) {
  lw::TLwGallery gallery;
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery.Window, 60000));
  auto* save = Find<lw::TLwqButton>(gallery.Window, [](auto*) { return true; });
  auto* language = Find<QComboBox>(gallery.Window, [](QComboBox* c) { return c->itemText(1) == "Deutsch"; });
  ASSERT_NE(save, nullptr);
  ASSERT_NE(language, nullptr);
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    language->setCurrentIndex(lang);
    QStringList buttons;
    QString defaultButton;
    bool closed = false;
    QTimer::singleShot(0, [&] {
      QPointer<QWidget> box;
      if (!QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; }, 60000)) return;
      if (auto* m = dynamic_cast<lw::TLwMessageDialog*>(box.data())) {
        for (auto* b : m->Buttons()) buttons << b->text().remove('&');
        // Yes would store the plan: No is the default, which Enter answers.
        if (m->DefaultButton()) defaultButton = m->DefaultButton()->text().remove('&');
      }
      QTest::keyClick(box, Qt::Key_Escape);
      closed = QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 60000);
      if (!closed && box) qobject_cast<QDialog*>(box.data())->done(0);
    });
    save->Click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(buttons, lang == 0 ? QStringList({"Yes", "No"}) : QStringList({"Ja", "Nein"}));
    EXPECT_EQ(defaultButton, lang == 0 ? "No" : "Nein");
  }
}

// In every language of the store, Alt and the letter of any caption shown presses its
// control, and neither that nor a letter no caption marks types into the notebook's
// edit, whose text a page switch has selected.
TEST(Gallery, AltLettersNeverTypeIntoTheSelectedEdit) {
  lw::TLwGallery gallery;
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery.Window, 60000));
  auto* language = Find<QComboBox>(gallery.Window, [](QComboBox* c) { return c->itemText(1) == "Deutsch"; });
  auto* save = Find<lw::TLwqButton>(gallery.Window, [](auto*) { return true; });
  ASSERT_NE(language, nullptr);
  ASSERT_NE(save, nullptr);
  const auto markOf = [](const QString& aText) {
    for (qsizetype i = 0; i + 1 < aText.size(); ++i) {
      if (aText[i] != '&') continue;
      if (aText[i + 1] == '&') {
        ++i;
        continue;
      }
      return aText[i + 1].toUpper();
    }
    return QChar();
  };
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang == 0 ? "English" : "Deutsch");
    language->setCurrentIndex(lang);
    // Every letter the window's captions mark, and one they leave free.
    std::set<QChar> marked;
    for (auto* w : gallery.Window.findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
      else if (auto* g = dynamic_cast<lw::TLwButton*>(w)) text = g->Caption();
      else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) text = l->text();
      if (const QChar c = markOf(text); !c.isNull()) marked.insert(c);
    }
    ASSERT_TRUE(marked.count(markOf(save->Caption()))) << save->Caption().toStdString();
    QChar free;
    for (char c = 'Z'; c >= 'A' && free.isNull(); --c)
      if (!marked.count(QChar(c))) free = QChar(c);
    marked.insert(free);
    for (QChar letter : marked) {
      SCOPED_TRACE(std::string(1, char(letter.unicode())));
      // A page switch selects the text of the edit it lands in (once the window is
      // active again after a question).
      gallery.Window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery.Window, 60000));
      auto* book = Find<lw::TLwNotebook>(gallery.Window, [](auto*) { return true; });
      ASSERT_NE(book, nullptr);
      QWidget* first = book->ActivePage()->findChild<QLineEdit*>();
      ASSERT_NE(first, nullptr);
      first->setFocus(Qt::TabFocusReason);
      QTest::keyClick(first, Qt::Key_Tab, Qt::ControlModifier);
      auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      ASSERT_NE(edit, nullptr) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
      ASSERT_TRUE(edit->hasSelectedText());
      const QString before = edit->text();
      // Save asks its question: answered No.
      bool asked = false;
      if (letter == markOf(save->Caption()))
        QTimer::singleShot(0, [&] {
          QPointer<QWidget> box;
          if (!QTest::qWaitFor([&] { return (box = QApplication::activeModalWidget()) != nullptr; }, 60000)) return;
          asked = true;
          QTest::keyClick(box, Qt::Key_Escape);
          if (box && box->isVisible()) qobject_cast<QDialog*>(box.data())->done(0);
        });
      QTest::keyClick(edit, Qt::Key(letter.unicode()), Qt::AltModifier);
      EXPECT_EQ(edit->text().toStdString(), before.toStdString());
      if (letter == markOf(save->Caption())) {
        EXPECT_TRUE(asked);
      }
    }
  }
}

// The gallery's window, frame included, is on its screen (these tests also run on a
// 1024 x 768 screen at 144 dpi with a scale factor of 2: 341 x 256 points), and what the
// window has no room for scrolls: the last control can be scrolled into view.
TEST(Gallery, TheWindowFitsItsScreenAndItsControlsScroll) {
  lw::TLwGallery gallery;
  gallery.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery.Window, 60000));
  const QRect avail = gallery.Window.screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return avail.contains(gallery.Window.frameGeometry()); }, 60000))
      << gallery.Window.frameGeometry().width() << "x" << gallery.Window.frameGeometry().height() << " on "
      << avail.width() << "x" << avail.height();
  auto* scroll = gallery.Window.findChild<QScrollArea*>("sbGallery");
  ASSERT_NE(scroll, nullptr);
  QWidget* last = nullptr;
  for (auto* l : scroll->widget()->findChildren<QLabel*>()) last = l;  // the hot-key text, created last
  ASSERT_NE(last, nullptr);
  scroll->ensureWidgetVisible(last, 0, 0);
  QApplication::processEvents();
  const QRect at(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().intersects(at));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
