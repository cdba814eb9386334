/*
 * Drives the plain widgets of the library with simulated mouse, keyboard and paint events and
 * checks their state, events and painted pixels. Notebook, accelerator manager, buttons, edits,
 * labels, list view and animated image have tests of their own, and some join several of them in
 * one window. Tests that depend on the focus show and activate their window first. Painted results
 * are read from grab(), and widgets that keep rendered pictures must have them cleared when the
 * look changes without their knowledge, as with the global theme switch, which is set back to true
 * after use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "uLwAccelManager.h"
#include "uLwFocusFrame.h"
#include "uLwAnimatedImage.h"
#include "uLwApng.h"
#include "uLwLineLabel.h"
#include "uLwLinkLabel.h"
#include "uLwNotebook.h"

namespace lw {
namespace {

// Three pages with an edit each, and one more edit outside the notebook to hold the focus
// elsewhere. The event handler is set after the pages are added, so Changes counts from a finished
// notebook. The window is shown and activated last, because setFocus needs an active window to
// take effect.
struct NotebookFixture {
  QWidget Window;
  TLwNotebook* Book = new TLwNotebook(&Window);
  TLwNotebookPage* Pages[3];
  QLineEdit* Edits[3];
  QLineEdit* Outside = new QLineEdit(&Window);
  int Changes = 0;
  NotebookFixture() {
    Window.resize(300, 300);
    Book->setGeometry(0, 40, 300, 260);
    for (int i = 0; i < 3; ++i) {
      Pages[i] = new TLwNotebookPage;
      Pages[i]->SetNotebook(Book);
      Edits[i] = new QLineEdit(Pages[i]);
    }
    Book->OnPageChanged = [this](TLwNotebook*) { ++Changes; };
    Window.show();
    QApplication::setActiveWindow(&Window);
  }
};

TEST(LwNotebookWidget, ActivePageAndKeyboardCycling) {
  NotebookFixture f;
  // Adding pages activates none of them: the index is -1 until a page is chosen.
  EXPECT_EQ(f.Book->ActivePageIndex(), -1);
  // Valid indexes are 0 to 2. One past the end and -1 are both ignored, without an exception or an
  // event.
  f.Book->SetActivePageIndex(3);
  f.Book->SetActivePageIndex(-1);
  EXPECT_EQ(f.Changes, 0);
  f.Book->SetActivePage(f.Pages[2]);
  EXPECT_EQ(f.Changes, 1);
  f.Book->SetActivePage(f.Pages[2]);
  EXPECT_EQ(f.Changes, 1);  // already active: no event
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Pages[i]->isVisible(), i == 2) << i;

  f.Edits[2]->setFocus();
  // The step wraps around: from page 2, the last, forward to page 0. Ctrl+Shift+Tab below goes
  // from 0 back to 2.
  QTest::keyClick(f.Edits[2], Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[0]);
  EXPECT_TRUE(f.Edits[0]->hasFocus());  // focus followed to the new page
  QTest::keyClick(f.Edits[0], Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[2]);

  // Focus elsewhere on the window stays where it is.
  f.Outside->setFocus();
  f.Book->SelectNextPage(true);
  EXPECT_TRUE(f.Outside->hasFocus());

  TLwNotebook other;
  EXPECT_EQ(f.Book->FindNextPage(nullptr, true), nullptr);
  other.SetActivePage(f.Pages[1]);  // a foreign page is ignored
  EXPECT_EQ(other.ActivePage(), nullptr);
  // Unlike the active index, a position outside 0 to 2 is an error here and throws.
  EXPECT_THROW(f.Pages[0]->SetPageIndex(3), vm::Exception);
  // Moving page 0 to the last position makes it the page found at index 2; the other two move up.
  f.Pages[0]->SetPageIndex(2);
  EXPECT_EQ(f.Book->Pages(2), f.Pages[0]);
}

// A notebook whose pages follow buttons (a wizard) turns the keys off; the keys then
// change nothing, and the notebook works from code as before.
TEST(LwNotebookWidget, CtrlTabCanBeTurnedOffByTheOwner) {
  NotebookFixture f;
  EXPECT_TRUE(f.Book->CtrlTabSwitchesPages());
  // The middle page is chosen so that a step in either direction would show.
  f.Book->SetActivePage(f.Pages[1]);
  f.Book->SetCtrlTabSwitchesPages(false);
  EXPECT_FALSE(f.Book->CtrlTabSwitchesPages());
  f.Edits[1]->setFocus();
  QTest::keyClick(f.Edits[1], Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[1]);
  QTest::keyClick(f.Edits[1], Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[1]);
  EXPECT_TRUE(f.Edits[1]->hasFocus());
  f.Book->SelectNextPage(true);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[2]);
  // Turned on again, the keys step through the pages.
  f.Book->SetCtrlTabSwitchesPages(true);
  QTest::keyClick(f.Edits[2], Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[0]);
}

TEST(LwNotebookWidget, RemovingTheActivePageShowsTheNextOne) {
  NotebookFixture f;
  f.Book->SetActivePage(f.Pages[1]);
  int before = f.Changes;
  // Deleting a page takes it out of the book. The page after it becomes active, but OnPageChanged
  // is not raised for this, so the count stays as it was.
  delete f.Pages[1];
  EXPECT_EQ(f.Book->ActivePage(), f.Pages[2]);
  EXPECT_TRUE(f.Pages[2]->isVisible());
  EXPECT_EQ(f.Changes, before);
  // One page is taken out of the book first and the other deleted while still in it. Both ways
  // must leave the book empty, with no active page.
  f.Pages[0]->SetNotebook(nullptr);
  delete f.Pages[0];
  delete f.Pages[2];
  EXPECT_EQ(f.Book->ActivePage(), nullptr);
  EXPECT_EQ(f.Book->PageCount(), 0);
}

TEST(LwAccelManagerWidget, ShowingTheWindowAssignsLetters) {
  {
    QWidget window;
    auto* save = new QPushButton(QStringLiteral("Save"), &window);
    auto* send = new QPushButton(QStringLiteral("Send"), &window);
    TLwAccelManager manager(&window);
    manager.SetAutoCalcOnEvent(TLwAutoCalcEvent::acShow);
    window.show();
    // Both captions start with S, but a letter may serve just one control of the window, so one of
    // them gets its mark further on.
    EXPECT_EQ(save->text(), QStringLiteral("S&ave"));
    EXPECT_EQ(send->text(), QStringLiteral("&Send"));
  }
  QWidget window;
  auto* save = new QPushButton(QStringLiteral("Save"), &window);
  auto* send = new QPushButton(QStringLiteral("Send"), &window);
  auto* edit = new QLineEdit(&window);
  auto* withBuddy = new QLabel(QStringLiteral("Name"), &window);
  // A label cannot take the focus itself; its letter leads to the buddy. The label without a buddy
  // below therefore gets no letter.
  withBuddy->setBuddy(edit);
  auto* plain = new QLabel(QStringLiteral("Notes"), &window);
  auto* book = new TLwNotebook(&window);
  QCheckBox* options[2];
  for (int i = 0; i < 2; ++i) {
    auto* page = new TLwNotebookPage;
    page->SetNotebook(book);
    options[i] = new QCheckBox(QStringLiteral("Options"), page);
  }
  TLwAccelManager manager(&window);
  manager.SetAutoCalcOnEvent(TLwAutoCalcEvent::acShow);
  window.show();
  // Kept to compare with later runs: after the caption is reset, a new calculation has to give the
  // same result again.
  QString firstSave = save->text();
  EXPECT_EQ(firstSave.count(u'&'), 1);
  EXPECT_EQ(send->text().count(u'&'), 1);
  EXPECT_EQ(withBuddy->text().count(u'&'), 1);
  EXPECT_EQ(plain->text(), QStringLiteral("Notes"));
  EXPECT_EQ(options[0]->text(), options[1]->text());  // sibling pages: the same letter is free
  EXPECT_EQ(options[0]->text().count(u'&'), 1);

  // Under a custom event, showing does nothing.
  window.hide();
  save->setText(QStringLiteral("Save"));
  manager.SetAutoCalcOnEvent(TLwAutoCalcEvent::acCustomMessage);
  // With the custom type set to Show, showing the window is the custom event, so the letters are
  // still calculated. This separates the event setting from the event number.
  manager.SetCustomMessage(QEvent::Show);
  window.show();
  EXPECT_EQ(save->text(), firstSave) << "the custom type equal to Show still runs";
  // A registered type is a number no built-in event uses, so showing the window no longer matches,
  // and the caption stays unmarked until the event is sent by hand.
  int custom = QEvent::registerEventType();
  manager.SetCustomMessage(custom);
  save->setText(QStringLiteral("Save"));
  window.hide();
  window.show();
  EXPECT_EQ(save->text(), QStringLiteral("Save"));
  QEvent event{QEvent::Type(custom)};
  QApplication::sendEvent(&window, &event);
  EXPECT_EQ(save->text(), firstSave);

  QWidget parent;
  QWidget child(&parent);
  // The manager accepts a top-level window; a widget with a parent makes the constructor throw.
  EXPECT_THROW(TLwAccelManager bad(&child), vm::Exception);
}

// Frame i is filled with the colour (20i, 255 - 20i, 100), so a single pixel tells which frame is
// shown: (0, 255, 100) is frame 0 and (20, 235, 100) is frame 1. The formula stays within 0 to 255
// for up to 13 frames.
std::vector<QImage> ColourFrames(int aCount, QSize aSize) {
  std::vector<QImage> frames;
  for (int i = 0; i < aCount; ++i) {
    QImage image(aSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(i * 20, 255 - i * 20, 100));
    frames.push_back(image);
  }
  return frames;
}

TEST(LwAnimatedImageWidget, FramesRoundTripThroughAnimatedPngAndStepOnTheTimer) {
  QByteArray apng = LwWriteApngFrames(ColourFrames(12, QSize(32, 32)));
  TLwAnimatedImage image;
  // A disabled image does not run, so the frames can be loaded and the first one checked before
  // anything moves; enabling it below starts the sequence.
  image.setEnabled(false);
  image.LoadFromPng(apng);
  ASSERT_EQ(image.FrameCount(), 12);
  EXPECT_FALSE(image.Running());
  image.resize(32, 32);
  EXPECT_EQ(image.grab().toImage().pixel(16, 16), qRgb(0, 255, 100));

  image.setEnabled(true);
  EXPECT_TRUE(image.Running());
  // Stepping by hand keeps the test independent of real time. Twelve ticks lead from frame 0
  // through 11 and back to 0.
  for (int i = 0; i < 12; ++i) image.TimerTick();
  EXPECT_EQ(image.ActiveFrame(), 0);  // after the last frame, the first
  image.TimerTick();
  EXPECT_EQ(image.grab().toImage().pixel(16, 16), qRgb(20, 235, 100));
  image.SetStretch(true);
  EXPECT_EQ(image.ActiveFrame(), 0);  // options restart the sequence
  EXPECT_TRUE(image.Running());
  // An interval of 0 stops the sequence, though the image is enabled and has several frames.
  image.SetInterval(0);
  EXPECT_FALSE(image.Running());

  // The form data: a leading 1 and the PNG; a damaged PNG leaves the frames alone.
  QByteArray data = image.SaveData();
  EXPECT_EQ(data[0], '\1');
  TLwAnimatedImage copy;
  copy.LoadData(data);
  EXPECT_EQ(copy.FrameCount(), 12);
  QByteArray broken = data;
  // The leading byte, the 8-byte PNG signature and the 25-byte header chunk take the first 34
  // bytes, so byte 40 lies in the chunk after the header. The exclusive or with a value other than
  // 0 is sure to change it.
  broken[40] = char(broken[40] ^ 0x55);
  EXPECT_THROW(copy.LoadData(broken), ELwApngError);
  EXPECT_EQ(copy.FrameCount(), 12);
  copy.SetFrames({});
  // Without frames the data is a single 0 byte, with no PNG after it.
  EXPECT_EQ(copy.SaveData(), QByteArray(1, '\0'));

  TLwAnimatedImage single;
  single.SetFrames(ColourFrames(1, QSize(8, 8)));
  // One frame leaves nothing to step to, so the image does not run even though it is enabled.
  EXPECT_FALSE(single.Running());
}

TEST(LwAnimatedImageWidget, ProportionalCentredPlacement) {
  TLwAnimatedImage image;
  image.resize(50, 50);
  image.SetFrames(ColourFrames(1, QSize(64, 32)));
  image.SetProportional(true);
  image.SetCenter(true);
  // The width limits the scale: 64 x 32 becomes 50 x 25. Centring leaves (50 - 25) / 2 = 12 rows
  // above it, rounded down.
  EXPECT_EQ(image.DestRect(), QRect(0, 12, 50, 25));
  QImage shot = image.grab().toImage();
  EXPECT_EQ(shot.pixel(25, 25), qRgb(0, 255, 100));
  // Row 5 lies above the picture, which starts at row 12, so the frame's colour must not be there.
  EXPECT_NE(shot.pixel(25, 5), qRgb(0, 255, 100));
}

TEST(LwLineLabelWidget, EtchedLinesStopShortOfTheText) {
  QWidget parent;
  TLwLineLabel label(QStringLiteral("SSL Configuration:"), &parent);
  label.resize(300, 20);
  QImage shot = label.grab().toImage();
  QRect text = label.TextRect();
  EXPECT_EQ(text.left(), 10);
  const QRgb dark = label.palette().color(QPalette::Dark).rgb();
  int y = label.LineY();
  // The text starts at x = 10 and the line ends at x = 8, which leaves column 9 blank between
  // them. The dark line has a light one directly below it, and together they look etched.
  for (int x = 0; x <= 8; ++x) EXPECT_EQ(shot.pixel(x, y), dark) << x;
  EXPECT_NE(shot.pixel(9, y), dark);
  EXPECT_EQ(shot.pixel(0, y + 1), label.palette().color(QPalette::Light).rgb());
  EXPECT_EQ(shot.pixel(299, y), dark);
  EXPECT_NE(shot.pixel(text.right() + 1, y), dark);

  // An empty caption still leaves a blank's gap at x = 10.
  label.SetCaption(QString());
  shot = label.grab().toImage();
  EXPECT_NE(shot.pixel(10, label.LineY()), dark);
  EXPECT_EQ(shot.pixel(8, label.LineY()), dark);
}

TEST(LwLinkLabelWidget, TargetsByLinkType) {
  struct Case {
    const char* Link;
    TLwLinkType Type;
    const char* Url;
  };
  const Case cases[] = {
      {"example.com/docs", TLwLinkType::ltHTML, "http://example.com/docs"},
      {"https://example.com", TLwLinkType::ltHTML, "https://example.com"},
      {"anna@example.com", TLwLinkType::ltEMAIL, "mailto:anna@example.com"},
      {"/opt/q/readme.txt", TLwLinkType::ltFILE, "file:///opt/q/readme.txt"},
      {"mailto:x@y.z", TLwLinkType::ltEMAIL, "mailto:x@y.z"},
  };
  // A bare address gets the scheme of its type, http, mailto or file; one that already has a
  // scheme stays as it is and is not prefixed twice.
  for (const auto& c : cases) EXPECT_EQ(LwLinkTarget(QString::fromUtf8(c.Link), c.Type).toString(), QString::fromUtf8(c.Url)) << c.Link;
  // A value outside the enumeration throws instead of giving an empty address.
  EXPECT_THROW(LwLinkTarget(QStringLiteral("x"), TLwLinkType(9)), vm::Exception);
}

TEST(LwLinkLabelWidget, MouseAndKeyboardClicks) {
  TLwLinkLabel link(QStringLiteral("Documentation"));
  link.setFocusPolicy(Qt::StrongFocus);
  link.resize(200, 30);
  link.SetLink(QStringLiteral("example.com"));
  link.SetLinkType(TLwLinkType::ltHTML);
  std::vector<QString> opened;
  // Takes the place of the real opening, so the test collects the addresses and starts no browser.
  link.Opener = [&](const QUrl& u) {
    opened.push_back(u.toString());
    return true;
  };
  link.show();
  link.grab();  // paints once, which places the text rectangle
  QPoint on = link.TextRect().center();
  QPoint off(190, 25);
  // A click needs both press and release on the text. Pressed on it and released away from it,
  // nothing is opened.
  QTest::mousePress(&link, Qt::LeftButton, {}, on);
  QTest::mouseMove(&link, off);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, off);
  EXPECT_TRUE(opened.empty());
  QTest::mousePress(&link, Qt::LeftButton, {}, on);
  QTest::mouseRelease(&link, Qt::LeftButton, {}, on);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QStringLiteral("http://example.com"));

  QTest::keyPress(&link, Qt::Key_Space);
  EXPECT_EQ(opened.size(), 1u);  // Space clicks on release
  EXPECT_TRUE(link.Pressed());
  QTest::keyRelease(&link, Qt::Key_Space);
  EXPECT_EQ(opened.size(), 2u);
  QTest::keyClick(&link, Qt::Key_Return);
  EXPECT_EQ(opened.size(), 3u);

  int clicks = 0;
  // A link of the standard type leads nowhere: the click reaches the handler, and the opener is
  // not called again.
  link.SetLinkType(TLwLinkType::ltStandard);
  link.OnClick = [&] { ++clicks; };
  QTest::keyClick(&link, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace lw

#include <QRadioButton>

#include "uLwRadioButton.h"

namespace lw {
namespace {

TEST(LwRadioButtonWidget, UnchecksOnlyInHouseSiblings) {
  QWidget panel;
  auto* a = new TLwRadioButton(QStringLiteral("A"), &panel);
  auto* b = new TLwRadioButton(QStringLiteral("B"), &panel);
  auto* plain = new QRadioButton(QStringLiteral("C"), &panel);
  // Without this, Qt's own grouping of radio buttons on one parent could play a part. With it off,
  // the button can lose its check mark just by what the two others do, and it must keep it.
  plain->setAutoExclusive(false);
  plain->setChecked(true);
  int clicks = 0;
  a->OnClick = [&] { ++clicks; };
  panel.show();
  EXPECT_EQ(a->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(a->Checked());
  EXPECT_EQ(a->focusPolicy(), Qt::StrongFocus);  // tab stop follows the check mark
  EXPECT_EQ(clicks, 1);
  a->SetChecked(true);
  EXPECT_EQ(clicks, 1);  // already checked: no click
  // Checking b in code unchecks a and takes a out of the tab order as well, so the tab stop stays
  // with the checked button.
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(a->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(plain->isChecked());
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(b->Checked());  // a click never unchecks
}

TEST(LwListViewWidget, ItemHeight) {
  TLwListView list;
  list.addItem(QStringLiteral("one"));
  list.addItem(QStringLiteral("two"));
  list.resize(200, 200);
  list.show();
  // The height the list chooses by itself depends on font and style, so it is measured rather than
  // written as a number.
  int natural = list.visualItemRect(list.item(1)).height();
  list.SetItemHeight(40);
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 40);
  // A negative height removes the fixed one and brings the natural height back.
  list.SetItemHeight(-3);
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), natural);
}

}  // namespace
}  // namespace lw

#include "uLwPictureButton.h"

namespace lw {
namespace {

TEST(LwPictureButtonWidget, RendersEachStateOnceAndClicks) {
  QWidget window;
  TLwPictureButton button(&window);
  button.resize(40, 40);
  std::vector<int> rendered;
  // The handler draws the picture for one combination of flags, and the button keeps it under that
  // state. The list of indexes shows how often it was really asked.
  button.OnNeedPicture = [&](TLwPictureButton*, QPixmap& picture, const TLwButtonFlags& f) {
    rendered.push_back(f.Index());
    picture = QPixmap(40, 40);
    picture.fill(f.Down ? Qt::red : Qt::green);
  };
  int clicks = 0;
  button.OnClick = [&](TLwPictureButton*) { ++clicks; };
  window.show();
  EXPECT_EQ(button.grab().toImage().pixel(20, 20), qRgb(0, 255, 0));
  button.grab();
  EXPECT_EQ(rendered.size(), 1u);  // kept, not rendered again

  // Pressing is a new state without a picture yet, so the handler runs again, now with Down set,
  // and paints red.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(button.grab().toImage().pixel(20, 20), qRgb(255, 0, 0));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(clicks, 1);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 60));
  EXPECT_EQ(clicks, 1);  // released outside
  QTest::keyClick(&button, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  QTest::keyPress(&button, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  QTest::keyRelease(&button, Qt::Key_Space);
  EXPECT_EQ(clicks, 3);

  // A handler that fails is reported, never thrown into the event loop.
  button.ClearAllPictures();
  button.OnNeedPicture = [](TLwPictureButton*, QPixmap&, const TLwButtonFlags&) { throw vm::Exception("no picture"); };
  EXPECT_NO_THROW(button.grab());
}

}  // namespace
}  // namespace lw

#include <QDialog>

#include "uLwButton.h"
#include "uLwUxTheme.h"

namespace lw {
namespace {

TEST(LwButtonWidget, GlyphsStatesAndModalResult) {
  QImage strip(32, 16, QImage::Format_ARGB32_Premultiplied);
  strip.fill(QColor(255, 0, 0));
  QDialog dialog;
  TLwButton button(QStringLiteral("OK"), &dialog);
  button.resize(80, 40);
  button.SetGlyph(strip);
  // The count comes from the shape of the strip: 32 / 16 = 2 square glyphs of 16 x 16.
  EXPECT_EQ(button.NumGlyphs(), 2);
  EXPECT_EQ(button.GlyphSize(), QSize(16, 16));
  TLwButtonFlags disabled;
  disabled.Enable = false;
  TLwButtonFlags idle;
  // 153 is 60 % of 255, here in red and alpha alike, while the source is fully opaque red.
  EXPECT_EQ(button.GlyphFor(idle).pixel(0, 0), qRgba(153, 0, 0, 153));  // derived inactive look

  for (bool themed : {true, false}) {
    SetThemesInUse(themed);
    // The theme is a global switch the button is not told about, so pictures kept from the other
    // look must be dropped before painting.
    button.ClearAllPictures();
    QImage shot = button.grab().toImage();
    // The glyph sits centred above the caption; its colour shows in the middle column.
    bool red = false;
    // Column 40 is the middle of the 80 pixel wide button. A pixel with much red and little green
    // counts as glyph, which tells it from grey surfaces and a dark caption.
    for (int y = 0; y < 40; ++y)
      if (qRed(shot.pixel(40, y)) > 150 && qGreen(shot.pixel(40, y)) < 100) red = true;
    EXPECT_TRUE(red) << themed;
  }
  SetThemesInUse(true);

  // A wrapped caption spreads over several lines; a single line stays in the middle band.
  TLwButton wrapped(QStringLiteral("alpha beta gamma delta"));
  wrapped.resize(70, 80);
  SetThemesInUse(false);
  // Looks for dark pixels from row 3 down to just above aY. The outer 3 pixels are left out so
  // that the button's border does not count as text.
  auto inkAbove = [&](int aY) {
    wrapped.ClearAllPictures();
    const QImage shot = wrapped.grab().toImage();
    for (int y = 3; y < aY; ++y)
      for (int x = 3; x < 67; ++x)
        if (qGray(shot.pixel(x, y)) < 80) return true;
    return false;
  };
  // The button is 80 high, so a single line sits around row 40 and leaves the rows above 30 free;
  // wrapped lines reach into them.
  EXPECT_FALSE(inkAbove(30));
  wrapped.SetWordWrap(true);
  EXPECT_TRUE(inkAbove(30));
  SetThemesInUse(true);

  // The dialog is shown without exec, so the click alone has to store the result 1 and close it.
  button.SetModalResult(1);
  dialog.show();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 20));
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace lw

#include "uLwEdit.h"

namespace lw {
namespace {

TEST(LwEditWidget, DisplayModeDirectInputAndTab) {
  QWidget form;
  auto* first = new QLineEdit(&form);
  auto* edit = new TLwEdit(&form);
  auto* last = new QLineEdit(&form);
  edit->setText(QStringLiteral("2800"));
  form.show();
  QApplication::setActiveWindow(&form);
  edit->setFocus();

  // With editing off, typing, Backspace and Delete leave the text alone, and the focused edit
  // draws its text as selected, which the handler below checks.
  edit->SetEditing(false);
  QTest::keyClicks(edit, QStringLiteral("x"));
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), QStringLiteral("2800"));
  QRect drawn;
  edit->OnDrawText = [&](TLwEdit*, QPainter&, const QRect& r, bool selected) {
    drawn = r;
    EXPECT_TRUE(selected);
  };
  edit->grab();
  // The handler gets the edit rectangle grown by one pixel on each side.
  EXPECT_EQ(drawn, edit->EditRect().adjusted(-1, -1, 1, 1));

  edit->SetEditing(true);
  edit->SetDirectInput(false);
  // The cursor goes to the end so that the digit accepted later is appended: "2800" becomes
  // "28005". With direct input off the same key is refused, though the edit is in editing mode.
  edit->end(false);
  QTest::keyClicks(edit, QStringLiteral("5"));
  EXPECT_EQ(edit->text(), QStringLiteral("2800"));
  edit->SetDirectInput(true);
  QTest::keyClicks(edit, QStringLiteral("5"));
  EXPECT_EQ(edit->text(), QStringLiteral("28005"));

  QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(first->hasFocus());
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(last->hasFocus());  // not exactly Shift: forward
  int tabs = 0;
  // A handler takes over the Tab key: it is called once, and the focus no longer moves by itself.
  edit->OnTab = [&](TLwEdit*, Qt::KeyboardModifiers) { ++tabs; };
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(tabs, 1);
  EXPECT_TRUE(edit->hasFocus());
}

TEST(LwEditWidget, AcceptValueRaisesOneChangeOnceModified) {
  struct Case {
    const char* Name;
    QString Text;
    QVariant Value;
    QString Expected;
    int Changes;
  };
  // Covers a changed text, an unchanged one, a null value that empties the edit and a number that
  // is turned into text. A change is counted just where the text really differs.
  const Case cases[] = {
      {"new text", QStringLiteral("Oak"), QVariant(QStringLiteral("Birch")), QStringLiteral("Birch"), 1},
      {"same text", QStringLiteral("Oak"), QVariant(QStringLiteral("Oak")), QStringLiteral("Oak"), 0},
      {"null value empties", QStringLiteral("Oak"), QVariant(), QString(), 1},
      {"null value on empty text", QString(), QVariant(), QString(), 0},
      {"number", QString(), QVariant(2800), QStringLiteral("2800"), 1},
  };
  for (const auto& c : cases) {
    TLwEdit edit;
    // The starting text is set before the handler, because setText raises OnChange too, as the end
    // of this test shows, and would be counted.
    edit.setText(c.Text);
    int changes = 0;
    bool modifiedAtChange = false;
    edit.OnChange = [&](TLwEdit* aSender) {
      ++changes;
      // Read inside the handler, since the edit must already be marked as modified when the change
      // is announced, not just afterwards.
      modifiedAtChange = aSender->isModified();
    };
    edit.AcceptValue(c.Value);
    EXPECT_EQ(edit.text(), c.Expected) << c.Name;
    EXPECT_EQ(changes, c.Changes) << c.Name;
    EXPECT_EQ(modifiedAtChange, c.Changes > 0) << c.Name;
  }
  TLwEdit edit;
  int changes = 0;
  edit.OnChange = [&](TLwEdit*) { ++changes; };
  edit.setText(QStringLiteral("set in code"));
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// Alt and a caption's letter presses its control whatever has the focus; a letter no
// control shown marks does nothing: neither key types into the focused edit, whose
// selected text stays as it was.
TEST(LwAccelManagerWidget, AltAndALetterPressesItsControlAndNeverTypes) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(QStringLiteral("2800 x 2070"));
  auto* notes = new QPlainTextEdit(QStringLiteral("notes"));
  auto* label = new QLabel(QStringLiteral("Size:"));
  label->setBuddy(edit);
  int optimised = 0, saved = 0;
  auto* glyph = new TLwButton(QStringLiteral("Optimise"));
  glyph->OnClick = [&](TLwPictureButton*) { ++optimised; };
  auto* save = new QPushButton(QStringLiteral("Save"));
  QObject::connect(save, &QPushButton::clicked, [&] { ++saved; });
  auto* check = new QCheckBox(QStringLiteral("Rotate pieces"));
  auto* book = new TLwNotebook;
  TLwNotebookPage* pages[2];
  QPushButton* hidden = nullptr;
  for (int i = 0; i < 2; ++i) {
    pages[i] = new TLwNotebookPage;
    pages[i]->SetNotebook(book);
    pages[i]->SetCaption(i == 0 ? QStringLiteral("Sheets") : QStringLiteral("Bars"));
    auto* pl = new QVBoxLayout(pages[i]);
    // This button sits on the second page, which is not active. It gets a letter like the others,
    // but the letter must do nothing while its page is not shown.
    if (i == 1) pl->addWidget(hidden = new QPushButton(QStringLiteral("Zoom")));
    else pl->addWidget(new QLineEdit);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{label, edit, notes, glyph, save, check, book}) layout->addWidget(w);
  book->SetActivePage(pages[0]);
  TLwAccelManager manager(&window);
  manager.CalcAccelerators();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
  // Gives the key after the ampersand: "S&ave" gives A. Qt's letter keys have the codes of the
  // capital letters, hence toUpper. A caption without a mark gives 0.
  const auto letter = [](const QString& aCaption) {
    const int at = int(aCaption.indexOf('&'));
    return at < 0 ? Qt::Key(0) : Qt::Key(aCaption.at(at + 1).toUpper().unicode());
  };
  const Qt::Key zoom = letter(hidden->text());
  // Makes sure the button on the other page really has a letter; without one, the check below that
  // its key does nothing would prove nothing.
  ASSERT_NE(zoom, 0);
  // A key pressed over selected text in either edit, as a page switch leaves it.
  const auto press = [&](QWidget* aFocus, Qt::Key aKey, Qt::KeyboardModifiers aMods = Qt::AltModifier) {
    edit->setText(QStringLiteral("2800 x 2070"));
    notes->setPlainText(QStringLiteral("notes"));
    aFocus->setFocus(Qt::TabFocusReason);
    // With everything selected, a single typed character would replace the whole text, so even one
    // that slips through shows up in the comparison.
    if (aFocus == edit) edit->selectAll();
    if (aFocus == notes) notes->selectAll();
    QTest::keyClick(aFocus, aKey, aMods);
    EXPECT_EQ(edit->text().toStdString(), "2800 x 2070");
    EXPECT_EQ(notes->toPlainText().toStdString(), "notes");
  };
  for (QWidget* focus : std::initializer_list<QWidget*>{edit, notes}) {
    SCOPED_TRACE(focus == edit ? "line edit" : "text edit");
    press(focus, letter(glyph->Caption()));
    // The library's own button is pressed within the key event, so its count can be read at once,
    // unlike the two Qt buttons after it.
    EXPECT_EQ(optimised, 1);
    optimised = 0;
    press(focus, letter(save->text()), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved == 1; }, 60000));
    saved = 0;
    press(focus, letter(check->text()));
    // The toolkit's own hot key clicks a little later, as a press shown on the button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return check->isChecked(); }, 60000));
    check->setChecked(false);
    press(focus, letter(pages[1]->Caption()));
    EXPECT_EQ(book->ActivePage(), pages[1]);
    // Back to the first page, so that the steps below and the next round start from the same
    // place.
    book->SetActivePage(pages[0]);
    press(focus, letter(label->text()));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The letter of a button on a page not shown, and one nothing marks: nothing happens.
    for (Qt::Key key : {zoom, Qt::Key_Q}) {
      // None of the captions contains a q, so Alt+Q cannot have been given to a control.
      press(focus, key);
      EXPECT_EQ(QApplication::focusWidget(), focus);
      EXPECT_EQ(book->ActivePage(), pages[0]);
      EXPECT_EQ(optimised + saved, 0);
    }
    // Alt with a letter of another alphabet, an accented letter or a sign: no control
    // marks it, and the edit does not type it either.
    for (const auto& [key, text] : std::initializer_list<std::pair<Qt::Key, const char16_t*>>{
             {Qt::Key_Udiaeresis, u"\u00fc"}, {Qt::Key_ssharp, u"\u00df"}, {Qt::Key(0x430), u"\u0430"},
             {Qt::Key_Minus, u"-"}, {Qt::Key_Period, u"."}}) {
      edit->setText(QStringLiteral("2800 x 2070"));
      notes->setPlainText(QStringLiteral("notes"));
      focus->setFocus(Qt::TabFocusReason);
      if (focus == edit) edit->selectAll();
      if (focus == notes) notes->selectAll();
      // The text is passed along with the key, because the edit inserts an event's text, not its
      // key code. Were the event to reach the edit, the selection would be replaced by it.
      QTest::sendKeyEvent(QTest::Click, focus, key, QString::fromUtf16(text), Qt::AltModifier);
      EXPECT_EQ(edit->text().toStdString(), "2800 x 2070") << QString::fromUtf16(text).toStdString();
      EXPECT_EQ(notes->toPlainText().toStdString(), "notes") << QString::fromUtf16(text).toStdString();
    }
    // Without Alt the letter is typed as always.
    focus->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus, Qt::Key_Q);
    if (focus == edit) {
      // Holds whether the letter replaces the selection or is added after the old text.
      EXPECT_TRUE(edit->text().endsWith('q')) << edit->text().toStdString();
    }
  }
}

// A letter no caption marks still reaches the window's other key handlers (a
// language-aware control's hot key), only not the edit as text.
TEST(LwAccelManagerWidget, AKeyNoCaptionMarksGoesOnToOtherHandlers) {
  // Stands for another key handler of the application: it counts the presses of Alt+Q it sees and
  // returns false, so it never stops an event itself.
  struct TCounter : QObject {
    int AltQ = 0;
    bool eventFilter(QObject*, QEvent* aEvent) override {
      if (aEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(aEvent);
        AltQ += k->key() == Qt::Key_Q && k->modifiers() == Qt::AltModifier;
      }
      return false;
    }
  };
  QWidget window;
  auto* edit = new QLineEdit(QStringLiteral("text"), &window);
  new QPushButton(QStringLiteral("Save"), &window);
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "handler before the manager" : "handler after the manager");
    TCounter counter;
    // Qt calls the filter installed last first. Installing the counter once before and once after
    // the manager covers both orders.
    if (before) qApp->installEventFilter(&counter);
    TLwAccelManager manager(&window);
    if (!before) qApp->installEventFilter(&counter);
    manager.CalcAccelerators();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Q, Qt::AltModifier);
    // At least one, not exactly one: an application filter sees a key event again for each parent
    // it is passed on to.
    EXPECT_GE(counter.AltQ, 1);
    EXPECT_EQ(edit->text().toStdString(), "text");
    qApp->removeEventFilter(&counter);
  }
}

// The list's frame shows on all four sides at the screen's scale (this test also runs
// at a scale factor of 1.5, where the list's area once hid the frame's right and
// bottom lines): each side has a pixel as dark as the frame within its outermost two.
TEST(LwListViewWidget, TheFrameShowsOnEverySide) {
  // At an odd position too, which lies between two pixels at a scale of 1.5.
  for (int at : {10, 11}) {
    SCOPED_TRACE(at);
    QWidget window;
    auto* list = new TLwListView(&window);
    list->addItems({QStringLiteral("Oak 19 mm"), QStringLiteral("Birch 18 mm")});
    list->setGeometry(at, at, 110, 60);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    const QImage image = window.grab().toImage();
    const double dpr = image.devicePixelRatio();
    // Turns the list's place into device pixels. At scale 1.5 and position 11, left is int(16.5) =
    // 16 and right is int(181.5) - 1 = 180. The half pixels lost here are why each side is looked
    // for in two neighbouring pixels.
    const int left = int(at * dpr), top = int(at * dpr), right = int((at + 110) * dpr) - 1,
              bottom = int((at + 60) * dpr) - 1, midX = (left + right) / 2, midY = (top + bottom) / 2;
    const auto dark = [&](int x, int y) { return image.pixelColor(x, y).lightness() < 220; };
    EXPECT_TRUE(dark(midX, top) || dark(midX, top + 1)) << "top";
    EXPECT_TRUE(dark(midX, bottom) || dark(midX, bottom - 1)) << "bottom";
    EXPECT_TRUE(dark(left, midY) || dark(left + 1, midY)) << "left";
    EXPECT_TRUE(dark(right, midY) || dark(right - 1, midY)) << "right";
  }
}

// A push button given the focus look draws the focus it has from the keyboard, so that
// a focused button and the default button beside it look different.
TEST(LwFocusFrameWidget, AFocusedButtonLooksUnlikeTheDefaultOne) {
  QWidget window;
  auto* focused = new QPushButton(QStringLiteral("Save >"), &window);
  auto* other = new QPushButton(QStringLiteral("Save >"), &window);
  focused->setGeometry(10, 10, 90, 30);
  other->setGeometry(110, 10, 90, 30);
  // Both are made default buttons with the same size and caption, so the focus is the one thing
  // left that can make their pictures differ.
  focused->setDefault(true);
  other->setDefault(true);
  LwShowKeyboardFocus(&window);
  window.resize(220, 50);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
  // Qt sets this attribute when the focus moves by keyboard, and styles may draw the focus
  // depending on it. No key is pressed here, so it is set by hand.
  window.setAttribute(Qt::WA_KeyboardFocusChange);
  focused->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(focused->grab().toImage(), other->grab().toImage());
}

TEST(LwAccelManagerWidget, GlyphButtonsTakePart) {
  QWidget window;
  auto* glyph = new TLwButton(QStringLiteral("Save"), &window);
  auto* plain = new QPushButton(QStringLiteral("Send"), &window);
  TLwAccelManager manager(&window);
  manager.CalcAccelerators();
  // Same captions and same letters as with two Qt buttons: the library's button is marked through
  // its Caption and shares one set of letters with them.
  EXPECT_EQ(glyph->Caption(), QStringLiteral("S&ave"));
  EXPECT_EQ(plain->text(), QStringLiteral("&Send"));
}

}  // namespace
}  // namespace lw

#include "uLwButtonEdit.h"

namespace lw {
namespace {

TEST(LwButtonEditWidget, ButtonAndClickKeyRespectReadOnly) {
  QWidget form;
  TLwButtonEdit edit(&form);
  edit.resize(120, 22);
  int clicks = 0;
  edit.OnButtonClick = [&](TLwComboEdit*) { ++clicks; };
  form.show();
  QApplication::setActiveWindow(&form);
  edit.setFocus();
  // The button lies inside a border of one pixel: its left is 120 - 18 - 1 = 101 and its height 22
  // - 2 = 20.
  EXPECT_EQ(edit.Button()->geometry(), QRect(120 - 18 - 1, 1, 18, 20));
  QTest::mouseClick(edit.Button(), Qt::LeftButton);
  QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
  // The mouse click and Alt+Down each raise the event once. Read-only blocks both, so the count
  // stays at 2 until AlwaysEnable lets the key through again, still in read-only mode.
  EXPECT_EQ(clicks, 2);
  edit.SetReadOnly(true);
  QTest::mouseClick(edit.Button(), Qt::LeftButton);
  QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(clicks, 2);
  edit.SetAlwaysEnable(true);
  QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(clicks, 3);
  edit.SetButtonWidth(120);  // not below the edit's width: ignored
  EXPECT_EQ(edit.ButtonWidth(), 18);

  // Glyph kinds choose the embedded button's kind; the drop-down is scroll-bar wide.
  EXPECT_EQ(edit.GlyphKind(), TLwGlyphKind::gkEllipsis);
  EXPECT_EQ(edit.Button()->ButtonType(), TLwSpeedButtonType::btEllipsis);
  edit.SetGlyphKind(TLwGlyphKind::gkDropDown);
  EXPECT_EQ(edit.Button()->ButtonType(), TLwSpeedButtonType::btDropDown);
  EXPECT_EQ(edit.ButtonWidth(), edit.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &edit));
  QImage glyph(40, 10, QImage::Format_RGB32);
  glyph.fill(Qt::blue);
  // Setting a glyph switches the kind to custom by itself. The number of glyphs again follows from
  // the shape: 40 / 10 = 4.
  edit.SetGlyph(glyph);
  EXPECT_EQ(edit.GlyphKind(), TLwGlyphKind::gkCustom);
  EXPECT_EQ(edit.Button()->ButtonType(), TLwSpeedButtonType::btCustom);
  EXPECT_EQ(edit.Button()->NumGlyphs(), 4);
  edit.SetGlyphKind(TLwGlyphKind::gkDefault);
  EXPECT_EQ(edit.Button()->ButtonType(), TLwSpeedButtonType::btCustomDropDown);
}

}  // namespace
}  // namespace lw
