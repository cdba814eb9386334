/*
 * Renders a line edit into an image and searches it for pixels in the palette's text colour, so
 * that caret width and text position are checked as drawn, not just as reported. Two helpers do
 * the scanning: one counts the matching columns, the other finds the outermost two. Table-driven
 * cases then vary font weight, alignment and the editing flags. The selection test needs no
 * picture and compares the selected text instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QStyle>

#include "uLwEdit.h"

namespace lw {
namespace {

// Columns of the focused, empty edit's text area that hold caret pixels (the caret
// is drawn in the text colour right after the edit takes the focus).
int CaretColumns(TLwEdit& aEdit) {
  const QImage image = aEdit.grab().toImage();
  const QColor text = aEdit.palette().color(QPalette::Text);
  int columns = 0;
  // The outer two pixels on each side are skipped, so a border in the text colour is not counted
  // as caret.
  for (int x = 2; x < image.width() - 2; ++x) {
    bool caret = false;
    for (int y = 2; y < image.height() - 2; ++y) caret = caret || image.pixelColor(x, y) == text;
    // A column adds 1 however many of its pixels match, so the sum is the caret's width and not
    // its area.
    columns += caret;
  }
  return columns;
}

TEST(LwEditWidget, CaretIsTwoPixelsForBoldFonts) {
  QWidget form;
  auto* edit = new TLwEdit(&form);
  edit->resize(120, 24);
  form.show();
  // Qt gives keyboard focus only within the active window; without this step setFocus() would
  // bring up no caret to measure.
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  struct Case {
    QFont::Weight Weight;
    int Caret;
  };
  // The step lies between DemiBold and Bold: DemiBold still expects one pixel, Bold two.
  const Case cases[] = {{QFont::Normal, 1}, {QFont::DemiBold, 1}, {QFont::Bold, 2}, {QFont::Black, 2}};
  QFont font = edit->font();
  font.setWeight(QFont::Normal);
  edit->setFont(font);
  for (const auto& c : cases) {
    font.setWeight(c.Weight);
    edit->setFont(font);
    EXPECT_EQ(edit->CaretWidth(), c.Caret) << int(c.Weight);
    EXPECT_EQ(edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit), c.Caret) << int(c.Weight);
    EXPECT_EQ(CaretColumns(*edit), c.Caret) << int(c.Weight);  // the edit draws it so
  }
  // The style is the application's otherwise.
  auto* proxy = dynamic_cast<QProxyStyle*>(edit->style());
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->baseStyle()->name(), QApplication::style()->name());
  EXPECT_EQ(edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit),
            QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit));
}

// Columns holding text-coloured pixels, leftmost and rightmost.
std::pair<int, int> InkColumns(TLwEdit& aEdit, const QColor& aText) {
  const QImage image = aEdit.grab().toImage();
  int left = -1, right = -1;
  // Columns run left to right, so the first hit fixes the left edge and the last one the right.
  // With no hit both stay -1.
  for (int x = 2; x < image.width() - 2; ++x)
    for (int y = 2; y < image.height() - 2; ++y)
      if (image.pixelColor(x, y) == aText) {
        if (left < 0) left = x;
        right = x;
      }
  return {left, right};
}

TEST(LwEditWidget, AlignmentAppliesToEditingNotToDisplayMode) {
  QWidget form;
  auto* edit = new TLwEdit(&form);
  edit->resize(200, 24);
  QFont font = edit->font();
  // Smoothed glyph edges would be blends that miss the exact colour comparison.
  font.setStyleStrategy(QFont::NoAntialias);
  edit->setFont(font);
  edit->setText(QStringLiteral("HH"));
  form.show();
  struct Case {
    TLwAlignment Alignment;
    bool Editing;
    bool InkOnTheLeft;
  };
  const Case cases[] = {
      {TLwAlignment::taLeftJustify, true, true},   {TLwAlignment::taRightJustify, true, false},
      {TLwAlignment::taCenter, true, false},       {TLwAlignment::taRightJustify, false, true},
      {TLwAlignment::taCenter, false, true},
  };
  for (const auto& c : cases) {
    edit->SetAlignment(c.Alignment);
    edit->SetEditing(c.Editing);
    EXPECT_EQ(edit->Alignment(), c.Alignment);
    const auto [left, right] = InkColumns(*edit, edit->palette().color(QPalette::Text));
    // Without this check, -1 for no ink would pass as being left of 20.
    ASSERT_GE(left, 0) << int(c.Alignment) << c.Editing;
    EXPECT_EQ(left < 20, c.InkOnTheLeft) << int(c.Alignment) << " editing " << c.Editing << " at " << left;
    if (c.Alignment == TLwAlignment::taRightJustify && c.Editing) {
      EXPECT_GT(right, 180);
    }
  }
}

TEST(LwEditWidget, SelectAllOnlyWhileTypingIsPossible) {
  struct Case {
    bool DirectInput, Editing, ReadOnly, Selects;
  };
  // Read-only alone does not prevent selecting; turning off direct input or editing does.
  const Case cases[] = {
      {true, true, false, true}, {true, true, true, true}, {false, true, false, false}, {true, false, false, false}};
  for (const auto& c : cases) {
    TLwEdit edit;
    edit.setText(QStringLiteral("sheet"));
    edit.SetDirectInput(c.DirectInput);
    edit.SetEditing(c.Editing);
    edit.SetReadOnly(c.ReadOnly);
    edit.deselect();
    edit.SelectAll();
    EXPECT_EQ(edit.selectedText() == QStringLiteral("sheet"), c.Selects) << c.DirectInput << c.Editing << c.ReadOnly;
  }
}

}  // namespace
}  // namespace lw
