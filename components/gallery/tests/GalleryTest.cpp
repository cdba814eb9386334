// The component gallery's window as the program builds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <unistd.h>

#include "uLwGallery.h"
#include "uLwLinkLabel.h"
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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
