/*
 * Checks how window placements are scaled, restored, stored and taken over between versions. Sizes
 * and positions are stored at 96 DPI, while the monitor's centre stays in raw pixels and finds the
 * monitor again at restore. The first tests feed plain numbers and monitor lists to the
 * arithmetic; the later ones go through a JSON hive in a temporary folder, so the real user
 * settings are not involved. Within a hive test the order matters, because later expectations
 * build on the records written before them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "uQacWindowPlacement.h"
#include "uVmRegistryHive.h"
#include "uVmApplication.h"
#include "uVmTempFolder.h"

using namespace qac;

namespace {
// Each monitor is a left, top, width and height rectangle followed by its DPI. The height of 1040
// puts this monitor's centre at 960, 520, the pair that the stored records below carry.
const std::vector<TQacMonitor> kOne96 = {{{0, 0, 1920, 1040}, 96}};
const std::vector<TQacMonitor> kOne144 = {{{0, 0, 2880, 1560}, 144}};
// Left monitor at 96 DPI, right monitor at 144 DPI.
const std::vector<TQacMonitor> kTwo = {{{0, 0, 1920, 1040}, 96}, {{1920, 0, 2880, 1560}, 144}};
}  // namespace

TEST(WindowPlacement, MulDivRoundsToNearest) {
  // Halves round away from zero: 3*1/2 is 1.5 and gives 2, and -1.5 gives -2. A zero divisor
  // yields 0, and a product too large for 32 bits is held at INT32_MAX instead of wrapping.
  struct Case { int a, b, c, want; };
  for (const auto& c : std::vector<Case>{{200, 96, 144, 133}, {100, 96, 144, 67}, {-200, 96, 144, -133},
                                         {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 7, 0, 0},
                                         {2000000000, 2000000000, 1, INT32_MAX}}) {
    EXPECT_EQ(QacMulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(WindowPlacement, SavedValuesAreAt96Dpi) {
  // A window at left 200 on a 144-DPI monitor is stored as 133; restored at 96 DPI it lands at 133.
  const auto p = QacMakePlacement({200, 300, 915, 714}, TQacWindowState::wsNormal, 144, kOne144);
  // At 144 DPI, each of the four window values is multiplied by 96/144: 915 becomes 610 and 714
  // becomes 476. The last two numbers are the monitor's centre, 2880/2 and 1560/2, and are not
  // scaled.
  EXPECT_EQ(p, (TQacPlacement{133, 200, 610, 476, 0, 1440, 780}));
  // The window is not sizable here, so the stored 610 by 476 does not replace the current 611 by
  // 477; the checks look at the position.
  const auto r = QacRestore({133, 200, 610, 476, 0, 960, 520}, kOne96, {0, 0, 611, 477}, 96, false, false);
  EXPECT_EQ(r.Rect.Left, 133);
  EXPECT_EQ(r.Rect.Top, 200);
}

TEST(WindowPlacement, RestoreCases) {
  struct Case {
    const char* name;
    TQacPlacement stored;
    std::vector<TQacMonitor> monitors;
    bool sizable;
    TQacRect want;
  };
  const TQacRect current{0, 0, 611, 477};
  // The stored centre picks the monitor: 3360, 780 is the middle of the right one, so 1400 scales
  // by 144/96 to 2100. A fixed-size window scales its current size instead, where 611 gives 916.5
  // and rounds to 917. A window is pulled back when it lies wholly outside: -2000 + 611 is still
  // left of 0, but -300 + 611 leaves 311 pixels visible and is left alone.
  const std::vector<Case> cases = {
      {"same monitor, fixed size keeps its designed size", {100, 50, 800, 600, 0, 960, 520}, kOne96, false,
       {100, 50, 611, 477}},
      {"sizable takes the stored size", {100, 50, 800, 600, 0, 960, 520}, kOne96, true, {100, 50, 800, 600}},
      {"second monitor at 144 scales position and size", {1400, 100, 400, 300, 0, 3360, 780}, kTwo, true,
       {2100, 150, 600, 450}},
      {"fixed size scales from the window's density", {1400, 100, 400, 300, 0, 3360, 780}, kTwo, false,
       {2100, 150, 917, 716}},
      {"monitor gone: nearest one, wholly left of it moves to its edge", {-2000, 100, 611, 477, 0, -960, 520}, kOne96,
       false, {0, 100, 611, 477}},
      {"beyond the right edge comes back inside", {2500, 100, 611, 477, 0, 960, 520}, kOne96, false,
       {1920 - 611, 100, 611, 477}},
      {"beyond the bottom comes back inside", {10, 5000, 611, 477, 0, 960, 520}, kOne96, false,
       {10, 1040 - 477, 611, 477}},
      {"partly outside is not moved", {-300, -100, 611, 477, 0, 960, 520}, kOne96, false, {-300, -100, 611, 477}},
  };
  for (const auto& c : cases) {
    const auto r = QacRestore(c.stored, c.monitors, current, 96, c.sizable, false);
    EXPECT_EQ(r.State, TQacWindowState::wsNormal) << c.name;
    EXPECT_TRUE(r.ApplyRect) << c.name;
    EXPECT_EQ(r.Rect, c.want) << c.name;
  }
}

TEST(WindowPlacement, StatesAndCentring) {
  const TQacRect current{5, 5, 611, 477};
  // The fifth number is the state: 0 normal, 1 minimised, 2 maximised. A maximised record leaves
  // the rectangle unapplied, so its zero size never reaches the window.
  auto r = QacRestore({0, 0, 0, 0, 2, 0, 0}, kOne96, current, 96, false, false);
  EXPECT_EQ(r.State, TQacWindowState::wsMaximized);
  EXPECT_FALSE(r.ApplyRect);
  // Minimised is not allowed in the configurator: the window opens normally.
  r = QacRestore({0, 0, 0, 0, 1, 0, 0}, kOne96, current, 96, false, false);
  EXPECT_EQ(r.State, TQacWindowState::wsNormal);
  // The last argument permits the minimised state; the same record opened normally just above
  // without it.
  r = QacRestore({0, 0, 0, 0, 1, 0, 0}, kOne96, current, 96, false, true);
  EXPECT_EQ(r.State, TQacWindowState::wsMinimized);
  // Centring rounds the halves toward zero.
  EXPECT_EQ(QacCentered({0, 0, 611, 477}, {0, 0, 1920, 1040}), (TQacRect{654, 281, 611, 477}));
  // The monitor's own offset is added after halving: (2880 - 611) / 2 is 1134.5, cut to 1134, and
  // 1920 is added to that.
  EXPECT_EQ(QacCentered({0, 0, 611, 477}, {1920, 0, 2880, 1560}), (TQacRect{1920 + 1134, 541, 611, 477}));
  // No monitors at all: the window stays where it is.
  EXPECT_EQ(QacRestore({1, 2, 3, 4, 0, 0, 0}, {}, current, 96, true, false).Rect, current);
  // The window spans 1800 to 2200, so 120 pixels of its width are on the left monitor and 280 on
  // the right, which gives index 1.
  EXPECT_EQ(QacNearestMonitor(kTwo, TQacRect{1800, 0, 400, 300}), 1);  // more of it on the right
}

TEST(WindowPlacement, RecordInTheUserHive) {
  vm::TVmTempFolder dir("qac");
  const std::string hive = (std::filesystem::path(dir.Path()) / "user.json").string();
  const std::vector<std::string> key = {"SOFTWARE", "Vermio", "QuorvelForAutomation", "1.0"};
  // The hive file does not exist yet; reading from it must give no record and not raise.
  EXPECT_FALSE(QacReadPlacement(hive, key, "fQacConfigWizard").has_value());
  // Negative coordinates are normal for a monitor left of the main one and must survive the round
  // trip through the file.
  const TQacPlacement p{-133, 200, 611, 477, 0, -960, 520};
  QacWritePlacement(hive, key, "fQacConfigWizard", p);
  // The window name is matched without regard to case.
  EXPECT_EQ(QacReadPlacement(hive, key, "FQACCONFIGWIZARD"), p);
  // A record with a value missing counts as no record.
  vm::TVmRegistryHive(hive).Change([&](vm::TVmRegistryHive::TJson& root) {
    auto path = key;
    // Placements lie one level below the given key, under "Window Sizes" and then the window's
    // name.
    path.insert(path.end(), {"Window Sizes", "fQacConfigWizard"});
    (*vm::TVmRegistryHive::FindKey(root, path, false))["values"].erase("Top");
    return true;
  });
  EXPECT_FALSE(QacReadPlacement(hive, key, "fQacConfigWizard").has_value());
}

TEST(WindowPlacement, UnwritableHiveRaises) {
  vm::TVmTempFolder dir("qac");
  const auto blocker = std::filesystem::path(dir.Path()) / "file";
  // The blocker is a plain file used as if it were a folder, so the hive path below it cannot be
  // created whatever rights the test runs with. The temporary stream closes at the end of this
  // statement.
  std::ofstream(blocker) << "x";
  EXPECT_THROW(QacWritePlacement((blocker / "hive.json").string(), {"A"}, "w", {}), vm::EVmHiveError);
}

TEST(WindowPlacement, OlderVersionsPlacementIsTakenOverOnce) {
  vm::TVmTempFolder dir("qac");
  const std::string hive = (std::filesystem::path(dir.Path()) / "user.json").string();
  // QacAdoptPlacements takes no hive path, so the variable must point to the test's hive before it
  // is called. It is removed at the end because it holds for the whole process.
  setenv("VM_REGISTRY_HKCU", hive.c_str(), 1);
  // The application's version decides which key counts as its own, here "2.5".
  vm::VmApp().SetVersion(2, 5);
  const std::string base = "\\SOFTWARE\\Vermio\\QuorvelForAutomation";
  const std::vector<std::string> baseKey = {"SOFTWARE", "Vermio", "QuorvelForAutomation"};
  auto key = [&](const char* v) {
    auto k = baseKey;
    k.push_back(v);
    return k;
  };
  const TQacPlacement older{10, 20, 611, 477, 0, 960, 520}, newest{30, 40, 611, 477, 0, 960, 520};
  QacWritePlacement(hive, key("1.9"), "fQacConfigWizard", older);
  // Both 1.9 and 2.4 are older than 2.5; the expectation below shows that the nearest older
  // version wins, not the first one written.
  QacWritePlacement(hive, key("2.4"), "fQacConfigWizard", newest);
  QacWritePlacement(hive, key("3.0"), "fQacConfigWizard", {});  // a newer version is never used
  EXPECT_EQ(QacAdoptPlacements(base), key("2.5"));
  EXPECT_EQ(QacReadPlacement(hive, key("2.5"), "fQacConfigWizard"), newest);
  EXPECT_EQ(QacReadPlacement(hive, key("2.4"), "fQacConfigWizard"), newest);  // the old tree stays
  // Once the own version has placements, they are kept.
  const TQacPlacement mine{50, 60, 611, 477, 0, 960, 520};
  QacWritePlacement(hive, key("2.5"), "fQacConfigWizard", mine);
  // The second call finds a record under 2.5 and must not copy the 2.4 one over it.
  QacAdoptPlacements(base);
  EXPECT_EQ(QacReadPlacement(hive, key("2.5"), "fQacConfigWizard"), mine);
  unsetenv("VM_REGISTRY_HKCU");
}

TEST(WindowPlacement, JustReadingTheGivenKey) {
  vm::TVmTempFolder dir("qac");
  const std::string hive = (std::filesystem::path(dir.Path()) / "user.json").string();
  const std::vector<std::string> key = {"SOFTWARE", "Vermio", "Tool"};
  const TQacRect current{5, 5, 600, 400};
  // Nothing stored: centred on the nearest monitor, for both.
  for (auto* read : {&JustReadWindowRect, &JustReadWindowDims}) {
    const auto r = read(hive, key, "w", kTwo, current, 96, true);
    EXPECT_EQ(r.State, TQacWindowState::wsNormal);
    // Centred on the left monitor: (1920 - 600) / 2 is 660 and (1040 - 400) / 2 is 320.
    EXPECT_EQ(r.Rect, (TQacRect{660, 320, 600, 400}));
  }
  // Stored at 96 DPI on the right (144-DPI) monitor's centre.
  QacWritePlacement(hive, key, "w", {2000, 100, 500, 300, 0, 3360, 780});
  auto r = JustReadWindowRect(hive, key, "w", kTwo, current, 96, true);
  // Position and size are both scaled by 144/96: 2000 becomes 3000 and 500 becomes 750.
  EXPECT_EQ(r.Rect, (TQacRect{3000, 150, 750, 450}));
  r = JustReadWindowRect(hive, key, "w", kTwo, current, 96, false);
  EXPECT_EQ(r.Rect, (TQacRect{3000, 150, 900, 600}));  // not sizable: its own size, scaled
  // Only the size, at the window's own PPI; the position stays.
  r = JustReadWindowDims(hive, key, "w", kTwo, current, 144, true);
  EXPECT_TRUE(r.ApplyRect);
  // The window's PPI of 144 sets the scale here, so 500 by 300 becomes 750 by 450 while the
  // current 5, 5 is kept.
  EXPECT_EQ(r.Rect, (TQacRect{5, 5, 750, 450}));
  // A window that is not sizable takes nothing from the stored size, so its current rectangle
  // comes back unchanged.
  EXPECT_EQ(JustReadWindowDims(hive, key, "w", kTwo, current, 96, false).Rect, current);
  // A minimised state is applied by both; another key's record is not looked at.
  QacWritePlacement(hive, key, "w", {0, 0, 500, 300, 1, 960, 520});
  for (auto* read : {&JustReadWindowRect, &JustReadWindowDims}) {
    r = read(hive, key, "w", kOne96, current, 96, true);
    EXPECT_EQ(r.State, TQacWindowState::wsMinimized);
    EXPECT_FALSE(r.ApplyRect);
    EXPECT_EQ(read(hive, {"SOFTWARE", "Vermio"}, "w", kOne96, current, 96, true).Rect,
              (TQacRect{660, 320, 600, 400}));
  }
  // A damaged hive is no record.
  std::ofstream(hive, std::ios::trunc) << "{";
  EXPECT_EQ(JustReadWindowRect(hive, key, "w", kOne96, current, 96, true).Rect, (TQacRect{660, 320, 600, 400}));
}
