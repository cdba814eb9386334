// One application object for every widget test; the platform comes from the test's
// environment (offscreen in ctest). Listing the tests needs no application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstring>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  return RUN_ALL_TESTS();
}
