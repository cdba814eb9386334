// The engine's global configuration: the configuration file and the built-in profiles.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "WsTestClient.h"
#include "uQaGlobalConfig.h"
#include "uQvSettingsReader.h"
#include "uVmTempFolder.h"

namespace {

using qa::TQaGlobalConfig;

// Covers how a configuration object gets its search profiles: from a file, or from a built-in set
// of eleven when no file is named, the named one is missing, or it has no profile list. Two tests
// write a file into a temporary folder, construct the object on its path and call
// ReadGlobalConfig, which does the loading. The other two fill the list directly with
// AddDefaultTryConfigs and need no file. The results are read back through GetTryConfigs, by
// position, so the order of the built-in profiles is checked as well as their settings.
TEST(GlobalConfig, BuiltInProfilesReplaceTheList) {
  TQaGlobalConfig config("");
  qv::TTryConfigs& list = config.GetTryConfigs();
  list.Add("mine");
  config.AddDefaultTryConfigs(list);
  struct TRow {
    const char* Name;
    uint16_t Levels;
    qv::TSheetOrder Order;
    int32_t MaxPaneTime;
    bool MaxPaneTimeOn;
    int32_t NextStepTries;
  } rows[] = {
      {"from-small", 143, qv::soFromSmall, 5, false, 1},
      {"from-big", 143, qv::soFromLarge, 5, false, 1},
      {"equal-from-small", 175, qv::soFromSmall, 5, false, 1},
      {"equal-from-big", 175, qv::soFromLarge, 5, false, 1},
      {"fast-from-small", 159, qv::soFromSmall, 5, false, 1},
      {"fast-from-big", 159, qv::soFromLarge, 5, false, 1},
      {"slow-from-small", 128, qv::soFromSmall, 1, true, 2},
      {"slow-from-big", 128, qv::soFromLarge, 1, true, 2},
      {"equal-slow-from-small", 160, qv::soFromSmall, 1, true, 2},
      {"equal-slow-from-big", 160, qv::soFromLarge, 1, true, 2},
  };
  // Ten rows and "ai" make 11; had "mine" been kept there would be 12. The check is fatal because
  // the lines below index up to 10.
  ASSERT_EQ(list.Count(), 11);
  for (int i = 0; i < 10; ++i) {
    const qv::TTryConfig& c = *list.GetItem(i);
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(c.GetName(), rows[i].Name);
    EXPECT_FALSE(c.GetActive());
    EXPECT_EQ(c.GetOptimizationLevels().Bits(), rows[i].Levels);
    EXPECT_EQ(c.GetSheetOrder(), rows[i].Order);
    EXPECT_EQ(c.GetMaxPaneTime(), rows[i].MaxPaneTime);
    EXPECT_EQ(c.GetMaxPaneTimeOn(), rows[i].MaxPaneTimeOn);
    EXPECT_EQ(c.GetNextStepTries(), rows[i].NextStepTries);
    // A limit's number and its switch are separate: 5000000 is stored here although the limit is
    // off.
    EXPECT_EQ(c.GetMaxCombs(), 5000000);
    EXPECT_FALSE(c.GetMaxCombsOn());
    EXPECT_FALSE(c.GetMaxTimeOn());
    EXPECT_TRUE(c.GetDynMethodSwitchOn());
    EXPECT_EQ(c.GetFirstStepTries(), 2147483647);
    EXPECT_TRUE(c.GetAdaptiveSheetOrderChangeOn());
  }
  const qv::TTryConfig& ai = *list.GetItem(10);
  EXPECT_EQ(ai.GetName(), "ai");
  EXPECT_TRUE(ai.GetActive());
  EXPECT_EQ(ai.GetOptimizationLevels().Bits(), 256);
  EXPECT_EQ(ai.GetMaxCombs(), 5000);
  EXPECT_FALSE(ai.GetMaxCombsOn());
  EXPECT_EQ(ai.GetSheetOrder(), qv::soFromLarge);
  EXPECT_FALSE(ai.GetAdaptiveSheetOrderChangeOn());
  EXPECT_EQ(ai.GetFirstStepTries(), 3);
  EXPECT_EQ(ai.GetNextStepTries(), 1);
  // The ten profiles of the table are inactive, so this one active profile is "ai".
  EXPECT_EQ(list.GetActiveCount(), 1);
}

TEST(GlobalConfig, ReadsTheFileOrFallsBackToTheBuiltInProfiles) {
  vm::TVmTempFolder folder;
  // Returns the path so that the table can write its files while it is being built. The stream is
  // a temporary, closed and flushed at the end of its statement, before the path is used.
  auto write = [&](const std::string& aName, const std::string& aText) {
    const std::string path = folder.Path() + "/" + aName;
    std::ofstream(path) << aText;
    return path;
  };
  // A null Warning means the log is not looked at, not that it must be empty. A null FirstName
  // goes with a list that has no first item.
  struct TCase {
    const char* Name;
    std::string Path;
    int Profiles;
    const char* FirstName;
    const char* Warning;
  } cases[] = {
      {"no path", "", 11, "from-small", "Config file not specified! Using defaults."},
      {"missing file", folder.Path() + "/none.json", 11, "from-small", "doesn't exist! Using defaults."},
      {"two profiles",
       write("two.json", R"({"version":2,"profiles":[{"name":"a","active":true},{"name":"b","active":false}]})"), 2,
       "a", nullptr},
      // A list given empty is no list left out: no profile, and so none active.
      {"empty profile list", write("empty.json", R"({"version":2,"profiles":[]})"), 0, nullptr, nullptr},
      {"no profile list", write("nolist.json", R"({"version":2})"), 11, "from-small", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Made anew for each case, before the configuration object, so a warning of an earlier case
    // cannot satisfy this one.
    qa_test::TScopedLogCapture log;
    TQaGlobalConfig config(c.Path);
    config.ReadGlobalConfig();
    ASSERT_EQ(config.GetTryConfigs().Count(), c.Profiles);
    // The count can stand for the origin only while no file in the table lists eleven profiles
    // itself.
    EXPECT_EQ(config.BuiltInProfiles(), c.Profiles == 11);
    if (c.FirstName) {
      EXPECT_EQ(config.GetTryConfigs().GetItem(0)->GetName(), c.FirstName);
    }
    if (c.Warning) {
      EXPECT_TRUE(log->Has(c.Warning));
    }
  }
}

TEST(GlobalConfig, FileThatIsNoJsonRaisesNamingIt) {
  vm::TVmTempFolder folder;
  const std::string path = folder.Path() + "/broken.json";
  std::ofstream(path) << "{\"version\": 2,, }";
  TQaGlobalConfig config(path);
  try {
    config.ReadGlobalConfig();
    // Reached only when the read did not throw. FAIL records the failure and returns; it throws
    // nothing the handler below could catch.
    FAIL() << "no exception";
  } catch (const qv::EQvConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("broken.json"), std::string::npos) << e.what();
  }
}

TEST(GlobalConfig, CloneKeepsPathAndProfiles) {
  TQaGlobalConfig config("/some/config.json");
  config.AddDefaultTryConfigs(config.GetTryConfigs());
  const auto copy = config.Clone();
  // Clone returns a pointer to a more general type. This one only borrows the object, which copy
  // owns until the test ends.
  auto* typed = dynamic_cast<TQaGlobalConfig*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->ConfigPath(), "/some/config.json");
  EXPECT_EQ(typed->GetTryConfigs().Count(), 11);
}

}  // namespace
