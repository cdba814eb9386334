// The wizard under a real window manager (run by scripts/with-window-manager.sh): what
// only a window manager decides - where a window lands, and its frame - is checked here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "uQacConfigWizard.h"
#include "uQaServiceSettings.h"
#include "uVmRegistryHive.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {

// Shown, framed by the window manager, and where the window manager put it.
void WaitUntilPlaced(QWidget& aWindow) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&aWindow));
  ASSERT_TRUE(QTest::qWaitFor([&] { return aWindow.frameGeometry().top() < aWindow.geometry().top(); }, 10000))
      << "the window manager gave the window no frame";
}

}  // namespace

TEST(WizardUnderWindowManager, ReopensWhereItWasClosedEveryTime) {
  vm::TVmTempFolder dir("qacwm");
  setenv("VM_REGISTRY_HKCU", (dir.Path() + "/user.json").c_str(), 1);
  std::vector<QRect> shown;
  std::vector<TQacPlacement> stored;
  for (int run = 0; run < 6; ++run) {
    TQacWizardHooks h = QacSystemHooks(dir.Path() + "/");
    h.Load = [](qa::TQaServiceSettings&) { return false; };
    h.Store = nullptr;
    h.StoreAndRestart = nullptr;
    h.Service = std::make_shared<TQacFakeServiceControl>();
    h.Start = [](const std::vector<std::string>&) {};
    h.Ask = [](const QString&, const QString&) { return true; };
    h.Tell = [](const QString&, const QString&, bool) {};
    TfQacConfigWizard w(std::move(h));
    w.show();
    WaitUntilPlaced(w);
    shown.push_back(w.geometry());
    ASSERT_TRUE(w.close());
    const auto p = QacReadPlacement(vm::TVmRegistryHive::FileNameOf(vm::TVmRootKey::HKEY_CURRENT_USER),
                                    QacAdoptPlacements(qa::kQaAppBaseRegistryKey), "fQacConfigWizard");
    ASSERT_TRUE(p) << run;
    stored.push_back(*p);
  }
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], shown[0]) << "run " << i;
    EXPECT_EQ(stored[i], stored[0]) << "run " << i;
  }
  // The record holds the window's own area (without the frame) where it was shown.
  EXPECT_EQ(stored[0].Left, shown[0].left());
  EXPECT_EQ(stored[0].Top, shown[0].top());
  unsetenv("VM_REGISTRY_HKCU");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
