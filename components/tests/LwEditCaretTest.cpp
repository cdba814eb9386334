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
  for (int x = 2; x < image.width() - 2; ++x) {
    bool caret = false;
    for (int y = 2; y < image.height() - 2; ++y) caret = caret || image.pixelColor(x, y) == text;
    columns += caret;
  }
  return columns;
}

TEST(LwEditWidget, CaretIsTwoPixelsForBoldFonts) {
  QWidget form;
  auto* edit = new TLwEdit(&form);
  edit->resize(120, 24);
  form.show();
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  struct Case {
    QFont::Weight Weight;
    int Caret;
  };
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

}  // namespace
}  // namespace lw
