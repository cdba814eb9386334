// The glyph button's action link: caption and state from the action, the glyph from
// the action's images (an image list and index, or a plain action's icon), a glyph
// of the button's own kept, group index and checked state of latching buttons.
#include <gtest/gtest.h>

#include <QIcon>
#include <QTest>
#include <memory>

#include "uLwAction.h"
#include "uLwButton.h"
#include "uLwqControls.h"

namespace lw {
namespace {

QImage Solid(const QColor& aColor, int aSize = 16) {
  QImage image(aSize, aSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(aColor);
  return image;
}

QColor GlyphColor(const TLwButton& aButton) {
  return aButton.Glyph().isNull() ? QColor() : QColor(aButton.Glyph().pixel(0, 0));
}

struct ActionFixture {
  QWidget Window;
  TLwImageList Images{16, 16};
  TLwAction* Action = new TLwAction(&Window);
  TLwButton* Button = new TLwButton(QString(), &Window);
  ActionFixture() {
    Images.Add(Solid(Qt::red));
    Images.Add(Solid(Qt::blue));
    Images.Add(Solid(Qt::yellow, 32));  // scaled to the list's size
    Action->setText(QStringLiteral("&Optimise"));
    Action->setToolTip(QStringLiteral("Runs the optimisation"));
    Action->SetImages(&Images);
    Action->SetImageIndex(0);
  }
};

TEST(LwButtonAction, TakesCaptionStateAndGlyphAndFollowsTheImage) {
  ActionFixture f;
  f.Button->SetAction(f.Action);
  EXPECT_EQ(f.Button->Caption(), QStringLiteral("&Optimise"));
  EXPECT_EQ(f.Button->toolTip(), QStringLiteral("Runs the optimisation"));
  EXPECT_EQ(GlyphColor(*f.Button), QColor(Qt::red));
  EXPECT_EQ(f.Button->GlyphSize(), QSize(16, 16));
  EXPECT_TRUE(f.Button->ActionLink()->IsImageIndexLinked());
  EXPECT_TRUE(f.Button->ActionLink()->IsGlyphFromImage(0));
  EXPECT_FALSE(f.Button->ActionLink()->IsGlyphFromImage(1));

  // The glyph follows the action's image index and the images themselves.
  struct Step {
    const char* Name;
    std::function<void()> Change;
    QColor Glyph;  // invalid: no glyph
  };
  const Step steps[] = {
      {"index 1", [&] { f.Action->SetImageIndex(1); }, Qt::blue},
      {"index 2, scaled", [&] { f.Action->SetImageIndex(2); }, Qt::yellow},
      {"image replaced", [&] { f.Images.Replace(2, Solid(Qt::green)); }, Qt::green},
      {"enabled off", [&] { f.Action->setEnabled(false); }, Qt::green},
      {"index out of range", [&] { f.Action->SetImageIndex(7); }, QColor()},
      {"index 0", [&] { f.Action->SetImageIndex(0); }, Qt::red},
      {"no image", [&] { f.Action->SetImageIndex(-1); }, QColor()},
      {"index 1 again", [&] { f.Action->SetImageIndex(1); }, Qt::blue},
      {"list emptied", [&] { f.Images.Clear(); }, QColor()},
  };
  for (const auto& s : steps) {
    s.Change();
    EXPECT_EQ(GlyphColor(*f.Button), s.Glyph) << s.Name;
  }
  EXPECT_FALSE(f.Button->isEnabled());
}

TEST(LwButtonAction, KeepsAGlyphOfItsOwn) {
  ActionFixture f;
  f.Button->SetGlyph(Solid(Qt::magenta, 20));
  f.Button->SetAction(f.Action);
  const std::function<void()> changes[] = {
      [&] { f.Action->SetImageIndex(1); },     [&] { f.Action->setText(QStringLiteral("Run")); },
      [&] { f.Images.Replace(1, Solid(Qt::cyan)); }, [&] { f.Action->SetImageIndex(-1); },
      [&] { f.Action->SetImageIndex(0); },     [&] { f.Action->SetImages(nullptr); },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    changes[i]();
    EXPECT_EQ(GlyphColor(*f.Button), QColor(Qt::magenta)) << i;
    EXPECT_EQ(f.Button->GlyphSize(), QSize(20, 20)) << i;
  }
  EXPECT_EQ(f.Button->Caption(), QStringLiteral("Run"));
  // Once the button's glyph is cleared, the action's image fills it again.
  f.Action->SetImages(&f.Images);
  f.Button->SetGlyph(QImage());
  f.Action->SetImageIndex(1);
  EXPECT_EQ(GlyphColor(*f.Button), QColor(Qt::cyan));
}

TEST(LwButtonAction, PlainActionOffersItsIcon) {
  QWidget window;
  QAction action(QStringLiteral("Save"), &window);
  auto* button = new TLwButton(QString(), &window);
  action.setIcon(QIcon(QPixmap::fromImage(Solid(Qt::red, 24))));
  button->SetAction(&action);
  EXPECT_EQ(GlyphColor(*button), QColor(Qt::red));
  EXPECT_EQ(button->GlyphSize(), QSize(24, 24));
  action.setIcon(QIcon(QPixmap::fromImage(Solid(Qt::blue, 24))));
  EXPECT_EQ(GlyphColor(*button), QColor(Qt::blue));
  action.setIcon(QIcon());
  EXPECT_TRUE(button->Glyph().isNull());
  // A glyph of the button's own stays whatever the icon does.
  button->SetGlyph(Solid(Qt::magenta));
  action.setIcon(QIcon(QPixmap::fromImage(Solid(Qt::green, 24))));
  EXPECT_EQ(GlyphColor(*button), QColor(Qt::magenta));
}

TEST(LwButtonAction, GroupIndexCheckedStateAndClick) {
  ActionFixture f;
  f.Action->setCheckable(true);
  f.Action->SetGroupIndex(3);
  f.Button->Model().SetAllowAllUp(true);
  f.Button->SetAction(f.Action);
  EXPECT_EQ(f.Button->Model().GroupIndex(), 3);
  f.Action->SetGroupIndex(4);
  EXPECT_EQ(f.Button->Model().GroupIndex(), 4);
  EXPECT_TRUE(f.Button->ActionLink()->IsCheckedLinked());
  f.Action->setChecked(true);
  EXPECT_TRUE(f.Button->Model().Down());
  f.Action->setChecked(false);
  EXPECT_FALSE(f.Button->Model().Down());

  int triggered = 0;
  QObject::connect(f.Action, &QAction::triggered, [&] { ++triggered; });
  f.Action->setCheckable(false);
  f.Button->resize(60, 30);
  f.Window.show();
  QTest::mouseClick(f.Button, Qt::LeftButton, {}, QPoint(30, 15));
  EXPECT_EQ(triggered, 1);
}

TEST(LwButtonAction, EitherSideMayGoFirst) {
  {
    ActionFixture f;
    f.Button->SetAction(f.Action);
    delete f.Action;
    EXPECT_EQ(f.Button->Action(), nullptr);
    f.Images.Add(Solid(Qt::green));  // nobody listens any more
    f.Button->SetAction(nullptr);
  }
  {
    ActionFixture f;
    f.Button->SetAction(f.Action);
    delete f.Button;
    f.Action->SetImageIndex(1);  // the link went with the button
    f.Action->SetGroupIndex(2);
  }
  {
    auto images = std::make_unique<TLwImageList>(16, 16);
    images->Add(Solid(Qt::red));
    QWidget window;
    TLwAction action(&window);
    action.SetImages(images.get());
    action.SetImageIndex(0);
    auto* button = new TLwButton(QString(), &window);
    button->SetAction(&action);
    images.reset();  // the action forgets its list
    EXPECT_EQ(action.Images(), nullptr);
    EXPECT_TRUE(button->Glyph().isNull());
  }
}

TEST(LwqButtonAction, LanguageButtonsAreGlyphButtonsFollowingTheImages) {
  QWidget window;
  TLwImageList images(16, 16);
  TLwqAction action(&window);
  action.SetImages(&images);
  action.SetImageIndex(0);
  action.SetCaption(QStringLiteral("Save"));
  auto* plain = new TLwqButton(QString(), &window);
  auto* own = new TLwqButton(QString(), &window);
  own->SetGlyph(Solid(Qt::magenta));
  plain->SetAction(&action);
  own->SetAction(&action);
  EXPECT_EQ(plain->Caption(), QStringLiteral("Save"));
  EXPECT_TRUE(plain->Glyph().isNull());  // the list is empty yet
  images.Add(Solid(Qt::red));            // the list tells the action, the action its buttons
  EXPECT_EQ(GlyphColor(*plain), QColor(Qt::red));
  EXPECT_EQ(GlyphColor(*own), QColor(Qt::magenta));
  // Without a glyph, the language link's image update fills it in.
  plain->SetGlyph(QImage());
  plain->UpdateGlyphFromAction();
  EXPECT_EQ(GlyphColor(*plain), QColor(Qt::red));
  // The caption taken with defaults checked is the button text of the language action.
  action.SetCaptionSuffix(":");
  auto* late = new TLwqButton(QString(), &window);
  late->SetAction(&action);
  late->SetCaption(QString());
  late->ActionChange(true);
  EXPECT_EQ(late->Caption(), QStringLiteral("Save:"));
}

}  // namespace
}  // namespace lw
