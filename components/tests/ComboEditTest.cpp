// The combo edit's popup cycle: drop-down placement, the value handed in and taken
// back, the ways the popup closes, the change event while it is open, the embedded
// button and the default glyph.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "uLwButtonEdit.h"
#include "uLwComboEdit.h"
#include "uLwSafeCall.h"

namespace lw {
namespace {

// A popup that holds one value and a button inside it that chooses "Birch".
class ValuePopup : public TLwEditPopup {
 public:
  // The fixed 150 by 80 size matters to the placement test, which derives the expected corner from
  // the popup's width and height.
  explicit ValuePopup(QWidget* aOwner) : TLwEditPopup(aOwner) {
    resize(150, 80);
    // A click on the button must leave the focus in the edit, because losing the focus closes the
    // popup without its value.
    Choice->setFocusPolicy(Qt::NoFocus);
    Choice->setGeometry(5, 5, 100, 25);
    // Value is set before CloseUp(true), since closing with acceptance reads it back through
    // GetValue.
    QObject::connect(Choice, &QPushButton::clicked, [this] {
      Value = QStringLiteral("Birch");
      CloseUp(true);
    });
  }
  // With Throw set, the failure happens at the moment the edit asks for the value, in the middle
  // of closing.
  QVariant GetValue() const override {
    if (Throw) throw std::runtime_error("broken popup");
    return Value;
  }
  void SetValue(const QVariant& aValue) override {
    Value = aValue;
    // Keeps each value handed in, so the size of the list tells how often the edit passed one.
    Received.push_back(aValue);
  }
  QVariant Value;
  std::vector<QVariant> Received;
  bool Throw = false;
  // This initialiser runs after the base constructor and before the constructor's body, so the
  // button can take the popup as its parent and the body can already use it.
  QPushButton* Choice = new QPushButton(QStringLiteral("Birch"), this);
};

// The using declarations make these members callable from the tests, and the overrides replace the
// descendant hooks with counters and switches.
class TestCombo : public TLwComboEdit {
 public:
  explicit TestCombo(QWidget* aParent) : TLwComboEdit(aParent) {}
  using TLwComboEdit::DefNumGlyphs;
  using TLwComboEdit::Popup;
  using TLwComboEdit::PopupCloseUp;
  using TLwComboEdit::PopupDropDown;
  using TLwComboEdit::RecreateGlyph;
  using TLwComboEdit::SetDefNumGlyphs;
  using TLwComboEdit::SetPopup;
  // The edit is the popup's parent, so deleting the edit deletes the popup too. The returned
  // pointer is only for looking at it.
  ValuePopup* Attach() {
    auto* popup = new ValuePopup(this);
    SetPopup(popup);
    return popup;
  }
  int PopupChanges = 0;
  bool Refuse = false;
  // Stays a null image until a test fills it, which stands for a descendant that gives no default
  // glyph.
  QImage DefaultGlyph;

 protected:
  QImage GetDefaultBitmap() override { return DefaultGlyph; }
  void PopupChange() override { ++PopupChanges; }
  // Returning false lets the popup close but leaves the edit's text as it was.
  bool AcceptPopup(QVariant&) override { return !Refuse; }
};

// A dialog with a default button, another edit and the combo edit.
struct ComboForm {
  // Form must stay the first member: the initialisers below pass its address as the parent, and it
  // then owns and deletes these widgets.
  QDialog Form;
  QPushButton* Ok = new QPushButton(QStringLiteral("OK"), &Form);
  QLineEdit* Other = new QLineEdit(&Form);
  TestCombo* Edit = new TestCombo(&Form);
  ValuePopup* Popup = nullptr;
  int Defaults = 0, Changes = 0, ButtonClicks = 0;

  // The form is shown and made active before the pending events run, because the edit gets real
  // keyboard focus only in an active window, and losing that focus is one of the things tested.
  // With aAttach false, Popup stays null.
  explicit ComboForm(bool aAttach = true) {
    Form.resize(300, 120);
    Ok->setGeometry(200, 80, 80, 25);
    Ok->setDefault(true);
    QObject::connect(Ok, &QPushButton::clicked, [this] { ++Defaults; });
    Other->setGeometry(10, 50, 120, 22);
    Edit->setGeometry(10, 10, 120, 22);
    Edit->OnChange = [this](TLwEdit*) { ++Changes; };
    Edit->OnButtonClick = [this](TLwComboEdit*) { ++ButtonClicks; };
    if (aAttach) Popup = Edit->Attach();
    Form.show();
    QApplication::setActiveWindow(&Form);
    Edit->setFocus();
    QCoreApplication::processEvents();
  }
  // Opens by the click key, Alt+Down, which toggles: called while the popup is open it would close
  // it. A failed ASSERT returns from this helper only, so the calling test goes on.
  void DropDown() {
    QTest::keyClick(Edit, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Edit->PopupVisible());
    ASSERT_TRUE(Popup->isVisible());
  }
  // Checks the edit's own state and the real widget, since one could change without the other.
  // Popup must be attached and still alive.
  void ExpectClosed() const {
    EXPECT_FALSE(Edit->PopupVisible());
    EXPECT_FALSE(Popup->isVisible());
  }
};

TEST(LwComboEdit, DropDownPlacesThePopupInsideTheWorkArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Align is what the test asks for, while Above and RightEdges are what it expects after the
  // popup has been fitted into the work area.
  struct Case {
    const char* Name;
    QPoint FormAt;
    TLwPopupAlign Align;
    bool Above;
    bool RightEdges;
  };
  // Near the bottom, the form's top is 50 pixels above the edge and the edit ends 32 pixels into
  // the form, so at most about 18 pixels remain for a popup 80 high. Near the left, right
  // alignment would start the popup 30 pixels left of the edit, which is only 10 pixels into the
  // form, so the left edges are used instead.
  const Case cases[] = {
      {"below, right edges", area.topLeft() + QPoint(200, 100), TLwPopupAlign::epaRight, false, true},
      {"below, left edges", area.topLeft() + QPoint(200, 100), TLwPopupAlign::epaLeft, false, false},
      {"near the bottom: above", QPoint(area.left() + 200, area.bottom() - 50), TLwPopupAlign::epaLeft, true, false},
      {"near the left: left edges", area.topLeft() + QPoint(0, 100), TLwPopupAlign::epaRight, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ComboForm f;
    f.Form.move(c.FormAt);
    // The move has to be handled before the popup opens, since a moved window closes an open
    // popup.
    QCoreApplication::processEvents();
    f.Edit->SetPopupAlign(c.Align);
    f.DropDown();
    const QPoint edit = f.Edit->mapToGlobal(QPoint(0, 0));
    // With right edges aligned, the popup starts at the edit's x + 120 - 150, so 30 pixels to the
    // left of the edit.
    const QPoint expected(c.RightEdges ? edit.x() + f.Edit->width() - f.Popup->width() : edit.x(),
                          c.Above ? edit.y() - f.Popup->height() : edit.y() + f.Edit->height());
    EXPECT_EQ(f.Popup->pos(), expected) << c.Name;
    EXPECT_GE(f.Popup->x(), area.left()) << c.Name;
    // QRect::right() is the last pixel inside, so the first one past the area is right() + 1.
    EXPECT_LE(f.Popup->x() + f.Popup->width(), area.right() + 1) << c.Name;
  }
}

TEST(LwComboEdit, PopupGetsTheTextAsItsValue) {
  ComboForm f;
  f.DropDown();
  ASSERT_EQ(f.Popup->Received.size(), 1u);
  EXPECT_TRUE(f.Popup->Received[0].isNull());  // empty text: a null value
  // Closes the popup first, otherwise the next Alt+Down would close it instead of opening it with
  // the new text.
  QTest::keyClick(f.Edit, Qt::Key_Escape);
  f.Edit->setText(QStringLiteral("Oak"));
  f.DropDown();
  ASSERT_EQ(f.Popup->Received.size(), 2u);
  EXPECT_EQ(f.Popup->Received[1], QVariant(QStringLiteral("Oak")));
  EXPECT_TRUE(f.Edit->hasFocus());  // the popup takes no activation
}

TEST(LwComboEdit, EnterTakesTheValueAndNeverPressesTheDefaultButton) {
  ComboForm f;
  f.Edit->setText(QStringLiteral("Oak"));
  // Drops any change counted for setText, so that the check below sees only the one made by taking
  // the value.
  f.Changes = 0;
  f.DropDown();
  // Set after opening, because opening hands the edit's text to SetValue and would overwrite it
  // with "Oak".
  f.Popup->Value = QStringLiteral("Birch");
  QTest::keyClick(f.Edit, Qt::Key_Return);
  f.ExpectClosed();
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Birch"));
  EXPECT_TRUE(f.Edit->isModified());
  EXPECT_EQ(f.Changes, 1);
  EXPECT_EQ(f.Edit->selectedText(), QStringLiteral("Birch"));  // all selected: the edit has the focus
  EXPECT_EQ(f.Defaults, 0);
  // Without a popup open Enter is dropped as well.
  QTest::keyClick(f.Edit, Qt::Key_Return);
  // The keypad's Enter has a key code of its own, apart from Key_Return, so it needs its own
  // check.
  QTest::keyClick(f.Edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(f.Defaults, 0);
  EXPECT_TRUE(f.Form.isVisible());
}

TEST(LwComboEdit, EnterReachesTheDefaultButtonOnlyFromThePlainEdit) {
  struct Case {
    const char* Name;
    // A factory for each row, as the three edits are different classes that share only the
    // QLineEdit base here.
    std::function<QLineEdit*(QWidget*)> Make;
    int Defaults;
  };
  const Case cases[] = {
      {"plain edit", [](QWidget* p) { return new TLwEdit(p); }, 1},
      {"button edit", [](QWidget* p) { return new TLwButtonEdit(p); }, 0},
      {"combo edit", [](QWidget* p) { return new TLwComboEdit(p); }, 0},
  };
  for (const auto& c : cases) {
    QDialog form;
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    ok->setDefault(true);
    int defaults = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++defaults; });
    QLineEdit* edit = c.Make(&form);
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(defaults, c.Defaults) << c.Name;
  }
}

TEST(LwComboEdit, EscFocusLossAndOutsidePressCloseWithoutTheValue) {
  struct Case {
    const char* Name;
    // The action that should close the popup. It gets the whole form, since some rows act on the
    // edit, some on its neighbours and some on the window.
    std::function<void(ComboForm&)> Close;
  };
  // The point (250, 20) lies right of the edit, which ends at x 130, and above the OK button,
  // which starts at y 80, so that press hits the bare form. The last three rows close the popup
  // without any key or mouse input.
  const Case cases[] = {
      {"Esc", [](ComboForm& f) { QTest::keyClick(f.Edit, Qt::Key_Escape); }},
      {"focus to another edit", [](ComboForm& f) { f.Other->setFocus(); }},
      {"press on another control", [](ComboForm& f) { QTest::mouseClick(f.Other, Qt::LeftButton); }},
      {"press on the form", [](ComboForm& f) { QTest::mouseClick(&f.Form, Qt::LeftButton, {}, QPoint(250, 20)); }},
      {"press on the edit", [](ComboForm& f) { QTest::mouseClick(f.Edit, Qt::LeftButton, {}, QPoint(5, 5)); }},
      {"edit hidden", [](ComboForm& f) { f.Edit->hide(); }},
      {"window moved", [](ComboForm& f) { f.Form.move(f.Form.pos() + QPoint(10, 10)); }},
      {"window resized", [](ComboForm& f) { f.Form.resize(f.Form.size() + QSize(10, 10)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ComboForm f;
    f.Edit->setText(QStringLiteral("Oak"));
    f.DropDown();
    // The popup and the edit hold different values here, so a value taken by mistake would show in
    // the text.
    f.Popup->Value = QStringLiteral("Birch");
    c.Close(f);
    f.ExpectClosed();
    EXPECT_EQ(f.Edit->text(), QStringLiteral("Oak")) << c.Name;
    EXPECT_TRUE(f.Form.isVisible()) << c.Name;  // Esc closed the popup, not the dialog
  }
}

TEST(LwComboEdit, ChoiceInsideThePopupIsTaken) {
  ComboForm f;
  f.Edit->setText(QStringLiteral("Oak"));
  f.DropDown();
  QTest::mouseClick(f.Popup->Choice, Qt::LeftButton);  // a press inside the popup keeps it open until chosen
  f.ExpectClosed();
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Birch"));
  EXPECT_TRUE(f.Edit->hasFocus());
}

TEST(LwComboEdit, RefusedValueIsNotTaken) {
  ComboForm f;
  f.Edit->setText(QStringLiteral("Oak"));
  // AcceptPopup now answers false, so Enter still closes the popup but "Birch" is discarded.
  f.Edit->Refuse = true;
  f.DropDown();
  f.Popup->Value = QStringLiteral("Birch");
  QTest::keyClick(f.Edit, Qt::Key_Return);
  f.ExpectClosed();
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Oak"));
}

TEST(LwComboEdit, TextChangeWhileOpenGoesToThePopup) {
  ComboForm f;
  f.DropDown();
  // Two keystrokes give two PopupChange calls and no OnChange: an open popup receives the change
  // in place of the event.
  QTest::keyClicks(f.Edit, QStringLiteral("Bi"));
  EXPECT_EQ(f.Edit->PopupChanges, 2);
  EXPECT_EQ(f.Changes, 0);
  // Esc drops the popup's value but not what was typed, so the "r" is added to "Bi" and, with the
  // popup closed, raises OnChange again.
  QTest::keyClick(f.Edit, Qt::Key_Escape);
  QTest::keyClicks(f.Edit, QStringLiteral("r"));
  EXPECT_EQ(f.Edit->PopupChanges, 2);
  EXPECT_EQ(f.Changes, 1);
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Bir"));
}

TEST(LwComboEdit, ButtonAndClickKeyToggleThePopup) {
  ComboForm f;
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  EXPECT_TRUE(f.Edit->PopupVisible());
  EXPECT_EQ(f.ButtonClicks, 1);
  // A press while the popup is open only closes it: no OnButtonClick.
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  f.ExpectClosed();
  EXPECT_EQ(f.ButtonClicks, 1);
  // The suppressed action lasts for the closing press only, so the next press opens the popup and
  // counts as click 2.
  EXPECT_FALSE(f.Edit->Button()->NoAction());
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  EXPECT_TRUE(f.Edit->PopupVisible());
  EXPECT_EQ(f.ButtonClicks, 2);
  // The click key closes through the ordinary click (raising OnButtonClick).
  QTest::keyClick(f.Edit, Qt::Key_Down, Qt::AltModifier);
  f.ExpectClosed();
  EXPECT_EQ(f.ButtonClicks, 3);
}

TEST(LwComboEdit, ButtonPressFocusesTheEdit) {
  ComboForm f;
  // Starts with the focus elsewhere, so that the check below proves the press moved it.
  f.Other->setFocus();
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  EXPECT_TRUE(f.Edit->hasFocus());
  EXPECT_TRUE(f.Edit->PopupVisible());
}

TEST(LwComboEdit, ReadOnlyEditOpensNoPopup) {
  ComboForm f;
  f.Edit->SetReadOnly(true);
  // Display mode is where a press on the text would open a popup, so the third attempt below tests
  // the read-only rule on that path too.
  f.Edit->SetEditing(false);
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  QTest::keyClick(f.Edit, Qt::Key_Down, Qt::AltModifier);
  QTest::mouseClick(f.Edit, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(f.ButtonClicks, 0);
  EXPECT_FALSE(f.Edit->PopupVisible());
  // AlwaysEnable gives the button back, not the popup: the value stays read-only.
  f.Edit->SetAlwaysEnable(true);
  QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
  QTest::mouseClick(f.Edit, Qt::LeftButton, {}, QPoint(5, 5));
  // The single click comes from the button; the press on the text adds none.
  EXPECT_EQ(f.ButtonClicks, 1);
  EXPECT_FALSE(f.Edit->PopupVisible());
}

TEST(LwComboEdit, PressOnTheTextDropsDownOnlyInDisplayMode) {
  struct Case {
    const char* Name;
    bool Attach;
    bool Editing;
    bool Opens;
  };
  const Case cases[] = {
      {"display mode with a popup", true, false, true},
      {"editing mode with a popup", true, true, false},
      {"display mode without a popup", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ComboForm f(c.Attach);
    f.Edit->setText(QStringLiteral("Oak"));
    f.Edit->SetEditing(c.Editing);
    f.Other->setFocus();
    QTest::mouseClick(f.Edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.Edit->PopupVisible(), c.Opens) << c.Name;
    EXPECT_TRUE(f.Edit->hasFocus()) << c.Name;
    EXPECT_EQ(f.ButtonClicks, 0) << c.Name;
    EXPECT_EQ(f.Edit->text(), QStringLiteral("Oak")) << c.Name;
    // Without an attached popup the pointer is null, so the received values can be checked only in
    // the other rows.
    if (c.Attach) {
      EXPECT_EQ(f.Popup->Received.size(), c.Opens ? 1u : 0u) << c.Name;
    }
  }
}

TEST(LwComboEdit, BrokenPopupStillCloses) {
  QString reported;
  // The reporter holds a reference to the local string above, so it must be removed before the
  // test returns.
  LwSetErrorReporter([&](const QString&, const QString& aMessage) { reported = aMessage; });
  {
    ComboForm f;
    f.DropDown();
    f.Popup->Throw = true;
    // Enter makes the edit call GetValue, which throws. The exception's text must reach the
    // reporter, and the popup must close all the same.
    QTest::keyClick(f.Edit, Qt::Key_Return);
    f.ExpectClosed();
    EXPECT_EQ(reported, QStringLiteral("broken popup"));
    f.Popup->Throw = false;
    f.DropDown();  // opens again
  }
  LwSetErrorReporter(nullptr);
}

TEST(LwComboEdit, PopupOrEditDestroyedWhileOpen) {
  {
    ComboForm f;
    f.DropDown();
    delete f.Popup;
    // ExpectClosed cannot be used here, because it reads the popup that was just deleted.
    EXPECT_FALSE(f.Edit->PopupVisible());
    QTest::keyClicks(f.Edit, QStringLiteral("x"));
    // With its popup gone the edit counts as closed, so typing raises OnChange and not
    // PopupChange.
    EXPECT_EQ(f.Changes, 1);
    QTest::mouseClick(f.Other, Qt::LeftButton);  // the outside-press watch is harmless now
    // Compared relative to the count so far, so clicks raised while opening do not matter.
    const int clicks = f.ButtonClicks;
    QTest::mouseClick(f.Edit->Button(), Qt::LeftButton);
    EXPECT_EQ(f.ButtonClicks, clicks + 1);
  }
  {
    ComboForm f;
    f.DropDown();
    // Deleting a child takes it out of the form's list of children, so the form does not delete it
    // a second time.
    delete f.Edit;  // takes its popup with it
    QTest::mouseClick(f.Other, Qt::LeftButton);
    EXPECT_TRUE(f.Other->hasFocus());
  }
}

TEST(LwComboEdit, LayoutDirectionReachesThePopup) {
  ComboForm f;
  // The popup is already attached at this point, so a later change of the edit has to be passed on
  // to it.
  f.Edit->setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(f.Popup->layoutDirection(), Qt::RightToLeft);
}

// The strip is 40 by 16 pixels: two images of 20 by 16 side by side.
QImage TwoImageGlyph() {
  QImage glyph(40, 16, QImage::Format_RGB32);
  glyph.fill(Qt::blue);
  return glyph;
}

TEST(LwComboEdit, DefaultGlyphComesFromTheDescendant) {
  QWidget form;
  TestCombo edit(&form);
  edit.resize(120, 22);
  // None given: the button shows a drop-down arrow and keeps the plain width.
  edit.SetGlyphKind(TLwGlyphKind::gkDefault);
  EXPECT_EQ(edit.Button()->ButtonType(), TLwSpeedButtonType::btCustomDropDown);
  EXPECT_EQ(edit.Button()->Glyph(),
            LwArrowGlyphStrip(TLwSpeedButtonType::btDropDown).convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(edit.NumGlyphs(), 3);
  EXPECT_EQ(edit.ButtonWidth(), 18);
  EXPECT_EQ(edit.DefaultButtonWidth(), 18);

  // The new image and its count are set while another kind is active, so that the return to
  // gkDefault picks up both.
  edit.SetGlyphKind(TLwGlyphKind::gkCustom);
  edit.DefaultGlyph = TwoImageGlyph();
  edit.SetDefNumGlyphs(2);
  edit.SetGlyphKind(TLwGlyphKind::gkDefault);
  EXPECT_EQ(edit.Button()->Glyph().size(), QSize(40, 16));
  EXPECT_EQ(edit.NumGlyphs(), 2);
  // 40 pixels shared by 2 images make each 20 wide, and the button then takes 20 + 6 = 26.
  EXPECT_EQ(edit.Button()->GlyphSize(), QSize(20, 16));
  EXPECT_EQ(edit.ButtonWidth(), 26);  // image width + 6
  EXPECT_EQ(edit.DefaultButtonWidth(), 26);
  edit.SetNumGlyphs(4);  // the default glyph keeps its own count
  EXPECT_EQ(edit.NumGlyphs(), 2);
}

TEST(LwComboEdit, NumGlyphsAndDefaultWidthByKind) {
  struct Case {
    TLwGlyphKind Kind;
    // A value of -1 means that the count must stay what it was before the call, as the built-in
    // glyphs do not take a new one.
    int NumGlyphsAfterSet;  // after SetNumGlyphs(2)
    bool ScrollBarWidth;
  };
  const Case cases[] = {
      {TLwGlyphKind::gkCustom, 2, false},
      {TLwGlyphKind::gkDropDown, -1, true},
      {TLwGlyphKind::gkEllipsis, -1, false},
  };
  for (const auto& c : cases) {
    QWidget form;
    TestCombo edit(&form);
    edit.resize(120, 22);
    if (c.Kind == TLwGlyphKind::gkCustom)
      edit.SetGlyph(QImage(48, 16, QImage::Format_RGB32));
    else
      edit.SetGlyphKind(c.Kind);
    const int before = edit.NumGlyphs();
    edit.SetNumGlyphs(2);
    EXPECT_EQ(edit.NumGlyphs(), c.NumGlyphsAfterSet < 0 ? before : c.NumGlyphsAfterSet) << int(c.Kind);
    // Read from the style, as the scroll bar's width differs between styles and cannot be a fixed
    // number here.
    const int scrollBar = edit.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &edit);
    EXPECT_EQ(edit.DefaultButtonWidth(), c.ScrollBarWidth ? scrollBar : 18) << int(c.Kind);
  }
}

TEST(LwComboEdit, DisplayModeTextStaysClearOfTheButton) {
  ComboForm f(false);
  f.Edit->SetEditing(false);
  QRect drawn;
  f.Edit->OnDrawText = [&](TLwEdit*, QPainter&, const QRect& r, bool) { drawn = r; };
  // Rendering into a pixmap paints the edit at once, so OnDrawText has filled the rectangle before
  // the checks.
  f.Edit->grab();
  const int h = f.Edit->fontMetrics().height();
  EXPECT_EQ(drawn.left(), 1);
  // The text area ends 2 pixels before the button's width from the right (grown by 1
  // for painting), so nothing is painted under the button.
  EXPECT_EQ(drawn.right(), f.Edit->width() - f.Edit->ButtonWidth() - 2);
  EXPECT_LT(drawn.right(), f.Edit->Button()->x());
  // The text is centred and its area grown by 1 above and below. With an edit 22 high and a font
  // height of 16, the rows run from 2 to 19, which is 18 rows.
  EXPECT_EQ(drawn.top(), (f.Edit->height() - h) / 2 - 1);
  EXPECT_EQ(drawn.bottom(), (f.Edit->height() + h) / 2);
}

TEST(LwComboEdit, FlatButtonHintAndEnabledReachTheButton) {
  QWidget form;
  TLwButtonEdit edit(&form);
  edit.SetFlatButton(true);
  edit.SetButtonHint(QStringLiteral("Browse"));
  // Disabling a widget in Qt disables its children as well, and the button has to follow.
  edit.setEnabled(false);
  EXPECT_TRUE(edit.Button()->Flat());
  EXPECT_EQ(edit.Button()->toolTip(), QStringLiteral("Browse"));
  EXPECT_FALSE(edit.Button()->isEnabled());
}

}  // namespace
}  // namespace lw
