// The toolkit's window helpers, and the controls' hot keys, auto-sizing, hover
// events, image list and text placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "uLwAction.h"
#include "uLwAnimatedImage.h"
#include "uLwLineLabel.h"
#include "uLwLinkLabel.h"
#include "uLwNotebook.h"
#include "uLwPictureButton.h"
#include "uLwWindow.h"

namespace lw {
namespace {

// The auto-size checks read only the picture's size. The fill is there because the contents of a
// new QPixmap are undefined until something is drawn into it.
QPixmap FilledPicture(int aWidth, int aHeight) {
  QPixmap p(aWidth, aHeight);
  p.fill(Qt::green);
  return p;
}

// The key goes to the focused edit and not to the button, so a click shows that Esc reaches the
// cancel button from a sibling. The button is a stack object declared after its parent, so it is
// destroyed first and the window does not try to delete it.
TEST(LwPictureButtonWidget, EscClicksTheCancelButton) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  TLwPictureButton button(&window);
  int clicks = 0;
  button.OnClick = [&](TLwPictureButton*) { ++clicks; };
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(clicks, 0);  // not the cancel button yet
  button.SetCancel(true);
  EXPECT_TRUE(button.Cancel());
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_EQ(clicks, 1);  // only without modifiers
  button.setEnabled(false);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(clicks, 1);  // a disabled button takes no Esc
  button.setEnabled(true);
  // The button was enabled again just before, so the unchanged count comes from the cancel role
  // being off and not from the disabled state.
  button.SetCancel(false);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(clicks, 1);
}

// The hover event reports a crossing of the button's edge by a move, in either direction. The
// button is 40 wide, so 5,6 enters and reports, 7,8 stays inside and reports nothing, and 45,8 is
// outside and reports again. The leave event that follows finds the hover state already off, so
// only the last one, sent after 1,1, adds "leave".
TEST(LwPictureButtonWidget, HoverAndLeaveEvents) {
  QWidget window;
  TLwPictureButton button(&window);
  button.setGeometry(10, 10, 40, 40);
  std::vector<std::string> events;
  button.OnMouseHover = [&](TLwPictureButton*, Qt::KeyboardModifiers, int aX, int aY) {
    events.push_back("hover " + std::to_string(aX) + "," + std::to_string(aY));
  };
  button.OnMouseLeave = [&](TLwPictureButton*) { events.push_back("leave"); };
  window.show();
  // sendEvent delivers synchronously and bypasses the real pointer, so the result does not depend
  // on where the cursor is on the screen.
  auto move = [&](QPoint aAt) {
    QMouseEvent e(QEvent::MouseMove, aAt, button.mapToGlobal(aAt), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &e);
  };
  auto leave = [&] {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&button, &e);
  };
  move(QPoint(5, 6));
  move(QPoint(7, 8));   // still over it: no event
  move(QPoint(45, 8));  // off it while moving (the pointer is held elsewhere)
  leave();              // no longer over it: nothing to report
  move(QPoint(1, 1));
  EXPECT_TRUE(button.Flags().Hover);
  leave();
  EXPECT_FALSE(button.Flags().Hover);
  EXPECT_EQ(events, (std::vector<std::string>{"hover 5,6", "hover 45,8", "hover 1,1", "leave"}));
}

TEST(LwPictureButtonWidget, AutoSizeFollowsTheCurrentPicture) {
  QWidget window;
  TLwPictureButton button(&window);
  button.setGeometry(7, 9, 105, 105);
  // The flags serve as the key under which a picture is stored. The state read here is the one the
  // button is in, so its picture is current until the hover flag comes on.
  const TLwButtonFlags normal = button.Flags();
  TLwButtonFlags hovered = normal;
  hovered.Hover = true;
  button.SetPictures(normal, FilledPicture(30, 20));
  button.SetPictures(hovered, FilledPicture(50, 25));
  EXPECT_EQ(button.size(), QSize(105, 105));  // off: the size stays
  button.SetAutoSize(true);
  EXPECT_EQ(button.geometry(), QRect(7, 9, 30, 20));
  // The model is driven directly with a point inside the present 30 x 20 size. The state changes
  // to hovered, whose 50 x 25 picture becomes current, and the button resizes with its top left
  // corner still at 7,9.
  button.Model().MouseMove(1, 1, button.width(), button.height());  // hovered: a state change
  EXPECT_EQ(button.geometry(), QRect(7, 9, 50, 25));
  button.SetPictures(hovered, FilledPicture(60, 35));  // the picture shown now changed
  EXPECT_EQ(button.size(), QSize(60, 35));
  button.SetPictures(normal, FilledPicture(10, 10));  // another state's picture: no change
  EXPECT_EQ(button.size(), QSize(60, 35));
  button.SetPictures(hovered, QPixmap());  // an empty picture leaves the size
  EXPECT_EQ(button.size(), QSize(60, 35));
}

// The notebook refers to the list without owning it, so either of the two may go first. Both
// orders are tried: a list deleted while it is set, and a notebook deleted while its list lives
// on.
TEST(LwNotebookWidget, ImageListIsHeldUntilItGoes) {
  TLwNotebook book;
  EXPECT_EQ(book.Images(), nullptr);
  auto* images = new TLwImageList(16, 16);
  book.SetImages(images);
  EXPECT_EQ(book.Images(), images);
  images->Add(QImage(16, 16, QImage::Format_ARGB32));  // a change repaints, nothing more
  TLwImageList other;
  book.SetImages(&other);
  images->Add(QImage(16, 16, QImage::Format_ARGB32));  // no longer listened to
  book.SetImages(images);
  // The list must tell its holder that it is going, otherwise Images() would return a dangling
  // pointer.
  delete images;
  EXPECT_EQ(book.Images(), nullptr);
  {
    auto* gone = new TLwNotebook;
    gone->SetImages(&other);
    delete gone;
  }
  // Had the deleted notebook stayed registered with the list, this change would call into freed
  // memory.
  other.Add(QImage(16, 16, QImage::Format_ARGB32));  // the destroyed notebook is not called
}

TEST(LwAnimatedImageWidget, AutoSizeTakesTheFrameSize) {
  QWidget parent;
  TLwAnimatedImage image(&parent);
  image.setGeometry(4, 6, 105, 105);
  // Starting at -1 shows that the call really writes both values: without frames it succeeds and
  // gives 0 x 0.
  int w = -1, h = -1;
  EXPECT_TRUE(image.CanAutoSize(w, h));
  EXPECT_EQ(QSize(w, h), QSize(0, 0));
  // Auto-sizing is still off, so the frames alone leave the size at 105 x 105. From the switch-on
  // below, each new set of frames resizes the image to its frame size, 24 and then 40.
  image.SetFrames(LwActivityFrames(3, 24));
  EXPECT_EQ(image.size(), QSize(105, 105));
  image.SetAutoSize(true);
  EXPECT_EQ(image.geometry(), QRect(4, 6, 24, 24));
  image.SetFrames(LwActivityFrames(3, 40));
  EXPECT_EQ(image.geometry(), QRect(4, 6, 40, 40));
  image.SetFrames({});  // no frames: the size stays
  EXPECT_EQ(image.size(), QSize(40, 40));
  // Switching on computes the size anew, and without frames that is 0 x 0. Taking the frames away
  // while the option is already on keeps the last size instead, so the two paths must stay
  // distinct.
  image.SetAutoSize(false);
  image.SetAutoSize(true);  // switched on without frames: nothing to show, no size
  EXPECT_EQ(image.size(), QSize(0, 0));
}

// The label never has the focus itself. Alt with the letter after the ampersand, here S, is
// pressed in another edit and must move the focus to the label's control.
TEST(LwLineLabelWidget, HotKeyMovesTheFocusToItsControl) {
  QWidget window;
  auto* first = new QLineEdit(&window);
  auto* target = new QLineEdit(&window);
  auto* label = new TLwLineLabel(QStringLiteral("&SSL Configuration:"), &window);
  window.show();
  QApplication::setActiveWindow(&window);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(first->hasFocus());  // no focus control yet
  label->SetFocusControl(target);
  EXPECT_EQ(label->FocusControl(), target);
  QTest::keyClick(first, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(target->hasFocus());

  struct Case {
    const char* name;
    std::function<void()> change, undo;
  };
  // Each case takes away one condition the hot key needs and then restores it. The second key
  // press after the undo proves that this condition alone had stopped the focus from moving.
  const Case cases[] = {
      {"label disabled", [&] { label->setEnabled(false); }, [&] { label->setEnabled(true); }},
      {"control disabled", [&] { target->setEnabled(false); }, [&] { target->setEnabled(true); }},
      {"no accelerator shown", [&] { label->SetShowAccelChar(false); }, [&] { label->SetShowAccelChar(true); }},
      {"caption without a hot key", [&] { label->SetCaption(QStringLiteral("SSL")); },
       [&] { label->SetCaption(QStringLiteral("&SSL Configuration:")); }},
  };
  for (const Case& c : cases) {
    // The previous pass ended with the focus in the target, so it has to go back first, or the
    // check that nothing moved would fail.
    first->setFocus();
    c.change();
    QTest::keyClick(first, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(first->hasFocus()) << c.name;
    c.undo();
    QTest::keyClick(first, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(target->hasFocus()) << c.name;
  }
  first->setFocus();
  // Deleting a child removes it from its parent, so the window does not delete it a second time.
  // The label has to forget its pointer in the same way.
  delete target;  // a control that goes leaves the label without one
  EXPECT_EQ(label->FocusControl(), nullptr);
  QTest::keyClick(first, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(first->hasFocus());
}

TEST(LwLinkLabelWidget, AlignmentAndLayoutPlaceTheText) {
  QWidget parent;
  TLwLinkLabel link(QStringLiteral("Docs"), &parent);
  link.setGeometry(0, 0, 200, 60);
  const QFontMetrics fm(link.font());
  // The expected places are computed from the label's own font and margin, so they hold for
  // whichever font the machine has.
  const int tw = fm.horizontalAdvance(QStringLiteral("Docs")), th = fm.height(), m = link.Margin();
  struct Case {
    TLwAlignment alignment;
    TLwTextLayout layout;
    int x, y;  // of the text
  };
  const Case cases[] = {
      {TLwAlignment::taLeftJustify, TLwTextLayout::tlTop, m, m},
      {TLwAlignment::taRightJustify, TLwTextLayout::tlTop, 200 - tw - m, m},
      {TLwAlignment::taCenter, TLwTextLayout::tlCenter, (200 - tw) / 2, (60 - th) / 2},
      {TLwAlignment::taLeftJustify, TLwTextLayout::tlBottom, m, 60 - th - m},
  };
  for (const Case& c : cases) {
    link.SetAlignment(c.alignment);
    link.SetLayout(c.layout);
    link.grab();
    // The rectangle is the text with the margin added on all sides. For the right-aligned case it
    // starts at 200 - tw - 2m and is tw + 2m wide, so it ends exactly at the label's edge.
    EXPECT_EQ(link.TextRect(), QRect(c.x - m, c.y - m, tw + 2 * m, th + 2 * m)) << int(c.alignment);
  }
  // Auto-sizing keeps the edge the text is placed against.
  link.SetAlignment(TLwAlignment::taRightJustify);
  // The loop leaves the layout at the bottom, yet the expected top stays 0: here only the
  // horizontal edge is kept.
  link.SetAutoSize(true);
  EXPECT_EQ(link.geometry(), QRect(200 - tw - 2 * m, 0, tw + 2 * m, th + 2 * m));
  link.SetCaption(QStringLiteral("Documentation"));
  // QRect::right() is x + width - 1, so a label that ends at 200 gives 199, whatever the length of
  // the caption.
  EXPECT_EQ(link.geometry().right(), 199);
  link.SetAlignment(TLwAlignment::taLeftJustify);
  link.SetCaption(QStringLiteral("Docs"));
  // Aligned left, the label keeps the x that the longer caption gave it, so its right edge moves
  // in by the difference between the two text widths.
  EXPECT_EQ(link.geometry().right(), 199 - (fm.horizontalAdvance(QStringLiteral("Documentation")) - tw));
  EXPECT_EQ(link.x(), 200 - fm.horizontalAdvance(QStringLiteral("Documentation")) - 2 * m);
  // In right-to-left reading a left-aligned label keeps its right edge.
  link.setLayoutDirection(Qt::RightToLeft);
  const int right = link.geometry().right();
  link.SetCaption(QStringLiteral("Documentation"));
  EXPECT_EQ(link.geometry().right(), right);
}

TEST(LwWindowHelpers, ForegroundAndTranslucentWindows) {
  QWidget first, second;
  first.resize(100, 80);
  second.resize(100, 80);
  first.show();
  second.show();
  EXPECT_FALSE(ForceForegroundWindow(nullptr));
  ASSERT_TRUE(ForceForegroundWindow(&first));
  EXPECT_TRUE(first.isActiveWindow());
  auto* child = new QLineEdit(&second);
  EXPECT_TRUE(ForceForegroundWindow(child));  // the child's window comes forward
  EXPECT_TRUE(second.isActiveWindow());
  second.showMinimized();
  EXPECT_TRUE(ForceForegroundWindow(&second));
  EXPECT_FALSE(second.isMinimized());

  EXPECT_FALSE(SetLayeredWindowAttributes(child, Qt::black, 128, LWA_ALPHA));  // no window
  // The alpha runs from 0 to 255, so 51 is 51 / 255 = 0.2. The tolerance allows for rounding of
  // the opacity.
  EXPECT_TRUE(SetLayeredWindowAttributes(&first, Qt::black, 51, LWA_ALPHA));
  EXPECT_NEAR(first.windowOpacity(), 0.2, 0.01);
  EXPECT_TRUE(first.mask().isEmpty());
  // A colour key makes the pixels of that colour see-through.
  QWidget keyed;
  keyed.resize(40, 20);
  keyed.setAutoFillBackground(true);
  QPalette pal = keyed.palette();
  pal.setColor(QPalette::Window, Qt::magenta);
  keyed.setPalette(pal);
  auto* solid = new QWidget(&keyed);
  // The child covers x 0 to 19 in green and leaves the right half in the key colour. So the point
  // 5,5 must stay in the mask and 30,5 must be cut out of it.
  solid->setGeometry(0, 0, 20, 20);
  solid->setAutoFillBackground(true);
  // The palette can be reused because setPalette took its own copy, so the parent stays magenta.
  pal.setColor(QPalette::Window, Qt::darkGreen);
  solid->setPalette(pal);
  EXPECT_TRUE(SetLayeredWindowAttributes(&keyed, Qt::magenta, 255, LWA_COLORKEY));
  EXPECT_DOUBLE_EQ(keyed.windowOpacity(), 1.0);
  EXPECT_TRUE(keyed.mask().contains(QPoint(5, 5)));
  EXPECT_FALSE(keyed.mask().contains(QPoint(30, 5)));
  EXPECT_TRUE(SetLayeredWindowAttributes(&keyed, Qt::magenta, 255, 0));  // both off again
  EXPECT_TRUE(keyed.mask().isEmpty());
}

TEST(LwWindowHelpers, MouseTrackingReportsOnceARequest) {
  QWidget window;
  window.resize(100, 100);
  auto* area = new QWidget(&window);
  area->setGeometry(10, 10, 50, 50);
  window.show();
  std::vector<std::string> events;
  TLwTrackMouseEvent request;
  request.Flags = TME_HOVER | TME_LEAVE;
  request.Track = area;
  request.HoverTime = 20;
  request.OnMouseHover = [&](QWidget* w, QPoint p) {
    EXPECT_EQ(w, area);
    events.push_back("hover " + std::to_string(p.x()) + "," + std::to_string(p.y()));
  };
  request.OnMouseLeave = [&](QWidget*) { events.push_back("leave"); };
  // Only a move needs a position, so the other event types go out as plain events and ignore the
  // point.
  auto send = [&](QEvent::Type aType, QPoint aAt = QPoint()) {
    if (aType == QEvent::MouseMove) {
      QMouseEvent e(aType, aAt, area->mapToGlobal(aAt), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(area, &e);
    } else {
      QEvent e(aType);
      QApplication::sendEvent(area, &e);
    }
  };
  // A request that names no widget is refused.
  EXPECT_FALSE(TrackMouseEvent(TLwTrackMouseEvent{}));
  // The pointer must be inside the area before the request, because a leave asked for with the
  // pointer elsewhere is reported at once, as the end of this test shows.
  QCursor::setPos(area->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::processEvents();
  ASSERT_TRUE(TrackMouseEvent(request));
  send(QEvent::MouseMove, QPoint(12, 13));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 60000));
  // The hover part was used up by the first report. A request that stayed armed would add "hover
  // 14,15" once its time had passed.
  send(QEvent::MouseMove, QPoint(14, 15));
  // A timer started now runs out after a hover timer the move might have started.
  bool pastHoverTime = false;
  QTimer::singleShot(3 * request.HoverTime, [&] { pastHoverTime = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return pastHoverTime; }, 60000));
  EXPECT_EQ(events, (std::vector<std::string>{"hover 12,13"}));  // once a request
  send(QEvent::Leave);
  send(QEvent::Leave);
  EXPECT_EQ(events, (std::vector<std::string>{"hover 12,13", "leave"}));

  // A cancelled part reports nothing.
  events.clear();
  ASSERT_TRUE(TrackMouseEvent(request));
  TLwTrackMouseEvent cancel;
  // Cancelling names the parts to drop, here only the leave. The event sent below is handled
  // synchronously, so the list can be checked without running the event loop.
  cancel.Flags = TME_CANCEL | TME_LEAVE;
  cancel.Track = area;
  EXPECT_TRUE(TrackMouseEvent(cancel));
  send(QEvent::Leave);
  EXPECT_TRUE(events.empty());
  // Asked while the pointer is elsewhere, the leave comes at once.
  QCursor::setPos(window.mapToGlobal(QPoint(90, 90)));
  QCoreApplication::processEvents();
  // The point 90,90 is in the window but outside the area, which spans 10 to 59. No Leave event is
  // sent this time, so the report can only come from the request itself.
  request.Flags = TME_LEAVE;
  ASSERT_TRUE(TrackMouseEvent(request));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 60000));
  EXPECT_EQ(events, (std::vector<std::string>{"leave"}));
}

}  // namespace
}  // namespace lw
