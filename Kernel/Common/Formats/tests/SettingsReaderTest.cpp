/*
 * Checks how TQvSettingsReader turns a JSON document into settings, in the sectioned layout chosen
 * by "version": 2 and in the flat one read when the version is absent, null or 1. The fixture
 * holds one settings object with a single profile named "old"; a test loads JSON text into it and
 * then looks at the settings, the captured warnings or the exception's message. That profile is
 * the witness for refused documents: after a failed load it must still be there, alone and
 * unchanged in name. The settings object lives for a whole test, so successive loads in one test
 * build on each other. Message wording is part of what is checked, because it names the key, the
 * value, the element and the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "JsonTestHelpers.h"
#include "uQvJsonStore.h"
#include "uQvSettingsReader.h"
#include "uVmLog.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// A minimal concrete TSettingsBase. The two global-configuration hooks do nothing, so the values
// under test come from the defaults and the loaded JSON; the class adds no fields, so copying the
// base is a full copy.
class TTestSettings final : public TSettingsBase {
 public:
  // Declaring the copy constructor suppresses the implicit default one, which the fixture's member
  // needs.
  TTestSettings() = default;
  TTestSettings(const TTestSettings& aOther) : TSettingsBase(aOther) {}
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TTestSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { aTryConfigs.Add("Default"); }
};

// Gives each test fresh settings whose profile list holds just "old". Tests that count profiles
// after a refused or ignored list expect exactly 1, so adding another profile in the set-up would
// break them.
class SettingsReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is state of the class, not of one profile, so it is fixed before the first profile is
    // made: whatever profiles derive from it is then the same on each machine.
    TTryConfig::SetCpuBenchmarkMs(300);
    s.InitDefaults();
    s.GetTryConfigs().Add("old");
  }
  // Parses the text and requires the reader to report success. An exception passes straight
  // through to the caller, which is why the tests of refused values wrap this call in a try block.
  void Load(const std::string& aJson, TConfigParts aScope = kEngineConfigScope) {
    auto doc = Doc(aJson);
    EXPECT_TRUE(TQvSettingsReader::Load(*doc, s, aScope));
  }
  // The reference points into the list held by the settings. A load that brings profiles replaces
  // that list, so fetch the profile again after each load instead of keeping the reference.
  TTryConfig& Profile(int aIdx) { return *s.GetTryConfigs().GetItem(aIdx); }
  TTestSettings s;
};

// The level bits expected of a flat profile that gives no "OptimizationLevels" of its own.
constexpr uint16_t kNewProfileLevels = 175;

}  // namespace

TEST_F(SettingsReader, SectionedProfileReadsEveryKey) {
  Load(R"({"version":2,"defaultUnits":{"time":"s","percent":"%"},"profiles":[{
    "name":"p1","active":false,
    "algorithms":{"grouping":true,"deduction":true,"lastStockItem":false,"firstHit":true,"fast":true,
                  "balance":true,"adaptive":{"enabled":true,"level":7},"ai":{"enabled":true,"level":2}},
    "limits":{"maxCombinations":{"enabled":true,"limit":9000},"maxTimeSingle":{"enabled":true,"limit":"1.5m"},
              "maxTime":{"enabled":true,"limit":"2m"},"goodEnoughWaste":{"enabled":true,"limit":"12%"}},
    "stockOrder":{"order":{"direction":"random","switchToSmall":{"enabled":true,"minWaste":30},
                           "randomOrders":{"enabled":true,"count":8},"randomDrawCount":4},
                  "adaptiveOrder":{"enabled":false,"minWaste":11,"maxTries":6,"maxCycles":2}},
    "advanced":{"dynamicMethodSwitch":{"enabled":false,"threshold":"0.5s"},
                "fastMethodForLastStockItems":{"enabled":false,"threshold":70},"searchDirection":"byWidth",
                "searchPrecision":{"firstLevel":3,"nextLevels":2}}}]})");
  // Stops the test when the list is not exactly the one profile given; "old" must be gone, since a
  // loaded list replaces the one in force instead of adding to it.
  ASSERT_EQ(s.GetTryConfigs().Count(), 1);
  const TTryConfig& p = Profile(0);
  EXPECT_EQ(p.GetName(), "p1");
  EXPECT_FALSE(p.GetActive());
  // Seven algorithms are switched on and the set holds seven levels; "lastStockItem" is false and
  // adds none. The JSON keys and the enum names differ, so a wrong pairing shows up here.
  EXPECT_EQ(p.GetOptimizationLevels(),
            (TOptimizationLevels{olGrouping, olPredict, olFirstFullFit, olOnlyFastMethod, olEqualAndMoreEqual,
                                 olAdaptive, olAI}));
  EXPECT_EQ(p.GetAdaptiveDepth(), 7);
  EXPECT_EQ(p.GetAiLevel(), 2);
  EXPECT_TRUE(p.GetMaxCombsOn());
  EXPECT_EQ(p.GetMaxCombs(), 9000);
  EXPECT_TRUE(p.GetMaxPaneTimeOn());
  // The unit in the text decides: "1.5m" is 1.5 * 60 = 90 seconds, although the document's default
  // time unit is the second.
  EXPECT_EQ(p.GetMaxPaneTime(), 90);
  EXPECT_EQ(p.GetMaxTime(), 120);  // seconds, whatever the unit of the text
  EXPECT_EQ(p.GetMinWastePercent(), 12);
  EXPECT_EQ(p.GetSheetOrder(), soRandom);
  EXPECT_TRUE(p.GetSwitchSheetOrderThresholdOn());
  EXPECT_EQ(p.GetSwitchSheetOrderThreshold(), 30);
  // "randomOrders.count" (8) lands here and "randomDrawCount" (4) in GetRandomTries. The two
  // numbers differ so that a swap would be caught.
  EXPECT_EQ(p.GetSmallSheetTries(), 8);
  EXPECT_EQ(p.GetRandomTries(), 4);
  EXPECT_FALSE(p.GetAdaptiveSheetOrderChangeOn());
  EXPECT_EQ(p.GetAdaptiveSheetOrderChangeThreshold(), 11);
  EXPECT_EQ(p.GetAdaptiveSheetOrderChangeMaxTries(), 6);
  EXPECT_EQ(p.GetAdaptiveSheetOrderChangeMaxCycles(), 2);
  EXPECT_FALSE(p.GetDynMethodSwitchOn());
  // This threshold keeps its fraction, unlike the two time limits, which are held as whole
  // seconds.
  EXPECT_EQ(p.GetDynMethodSwitch(), 0.5L);
  EXPECT_FALSE(p.GetLastPaneFastMetOn());
  EXPECT_EQ(p.GetLastPaneFastMet(), 70);
  EXPECT_EQ(p.GetFirstTryDirection(), tdByWidth);
  EXPECT_EQ(p.GetFirstStepTries(), 3);
  EXPECT_EQ(p.GetNextStepTries(), 2);
}

TEST_F(SettingsReader, SectionedDefaultsAndTimeRounding) {
  Load(R"({"version":2,"profiles":[{"name":"p"},{"limits":{"maxTime":{"limit":2.5},"maxTimeSingle":{"limit":3.5}}}]})");
  ASSERT_EQ(s.GetTryConfigs().Count(), 2);
  // A profile without "active" is active, and one without "limits" keeps 5000 combinations.
  EXPECT_TRUE(Profile(0).GetActive());
  EXPECT_TRUE(Profile(0).GetOptimizationLevels().Empty());  // no "algorithms": no levels
  EXPECT_EQ(Profile(0).GetMaxCombs(), 5000);
  // A profile without a name is accepted and gets an empty one.
  EXPECT_EQ(Profile(1).GetName(), "");
  EXPECT_EQ(Profile(1).GetMaxTime(), 2);  // halves to even
  EXPECT_EQ(Profile(1).GetMaxPaneTime(), 4);

  // The default unit applies to bare numbers alone: 2 becomes 2 minutes, 120 s, while "30s" stays
  // 30 s. The percent unit is accepted under its enum name here and as "%" in the test above.
  Load(R"({"version":2,"defaultUnits":{"time":"m","percent":"puPercent"},
           "profiles":[{"limits":{"maxTimeSingle":{"limit":2},"maxTime":{"limit":"30s"}}}]})");
  EXPECT_EQ(Profile(0).GetMaxPaneTime(), 120);
  EXPECT_EQ(Profile(0).GetMaxTime(), 30);
}

TEST_F(SettingsReader, TimeLimitBelowHalfASecondIsOneSecondNotNone) {
  struct Case {
    const char* Limit;
    int32_t Seconds;
  };
  // 0 stays "no limit"; any limit above it must end the search, so it keeps a second.
  const Case cases[] = {{"0.2", 1}, {"\"0.2s\"", 1}, {"\"0.004m\"", 1}, {"0.5", 1}, {"0", 0}, {"\"0s\"", 0}, {"1.5", 2}};
  // Rounding halves to even would take 0.2, 0.24 (0.004 minutes) and 0.5 down to 0, which means
  // unlimited, so these are raised to 1. From there on the usual rounding holds: 1.5 gives 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    // The limit is pasted in as JSON, so the quoted cases arrive as texts with a unit and the
    // others as numbers. The same value goes to the total limit and to the single one, which must
    // follow the same rule.
    Load(std::string(R"({"version":2,"profiles":[{"limits":{"maxTime":{"enabled":true,"limit":)") + c.Limit +
         R"(},"maxTimeSingle":{"enabled":true,"limit":)" + c.Limit + "}}}]}");
    EXPECT_EQ(Profile(0).GetMaxTime(), c.Seconds);
    EXPECT_EQ(Profile(0).GetMaxPaneTime(), c.Seconds);
    // The flat keys must give the same seconds as the sectioned ones.
    Load(std::string(R"({"TryConfigs":[{"Name":"flat","MaxTime":)") + c.Limit + R"(,"MaxPaneTime":)" + c.Limit + "}]}");
    EXPECT_EQ(Profile(0).GetMaxTime(), c.Seconds);
    EXPECT_EQ(Profile(0).GetMaxPaneTime(), c.Seconds);
  }
}

TEST_F(SettingsReader, LayoutSelectionAndProfileList) {
  struct Case { const char* json; int count; const char* firstName; };
  // Just the chosen layout's list counts: version 1 passes over "profiles", and version 2 passes
  // over "TryConfigs". Two profiles named "a" are both kept, as names need not be unique.
  const Case cases[] = {
      // No version: flat layout, "profiles" ignored.
      {R"({"profiles":[{"name":"x"}],"TryConfigs":[{"Name":"flat"}]})", 1, "flat"},
      {R"({"version":1,"profiles":[{"name":"x"}]})", 1, "old"},
      {R"({"version":2,"TryConfigs":[{"Name":"flat"}],"profiles":[{"name":"a"},{"name":"a"}]})", 2, "a"},
      // An empty array empties the list; a non-array leaves it alone.
      {R"({"version":2,"profiles":[]})", 0, nullptr},
      {R"({"version":2,"profiles":{"name":"x"}})", 1, "old"},
  };
  for (const Case& c : cases) {
    // An earlier row may have replaced or emptied the list, and the rows that expect "old" need it
    // back as the single entry.
    s.GetTryConfigs().Clear();
    s.GetTryConfigs().Add("old");
    Load(c.json);
    ASSERT_EQ(s.GetTryConfigs().Count(), c.count) << c.json;
    // A null name marks the row whose list ends up empty, where there is no first profile to ask.
    if (c.firstName) {
      EXPECT_EQ(Profile(0).GetName(), c.firstName) << c.json;
    }
  }
}

// Each version chooses a layout; a version above the current one is read as the
// current layout and named, with the value and the file, since a document written for
// another layout may lose what that layout would have read.
TEST_F(SettingsReader, AVersionNoLayoutHasIsNamedWithTheLayoutRead) {
  const std::string newer =
      R"(Member "version" is 3, a layout this reader does not know: the document is read in the current layout )"
      R"(("version": 2))";
  struct Case { const char* json; const char* firstName; std::vector<std::string> warnings; };
  // The version is judged as a number, not by its spelling: 2.0 counts as 2, and 3e0 is reported
  // as 3. Null counts as absent and leads to the flat layout, without a warning. The largest
  // 32-bit signed value is still accepted and merely named.
  const Case cases[] = {
      {R"({"version":2,"profiles":[{"name":"p"}]})", "p", {}},
      {R"({"version":2.0,"profiles":[{"name":"p"}]})", "p", {}},
      {R"({"version":1,"TryConfigs":[{"Name":"f"}]})", "f", {}},
      {R"({"version":null,"TryConfigs":[{"Name":"f"}]})", "f", {}},
      {R"({"version":3,"profiles":[{"name":"p"}]})", "p", {newer}},
      {R"({"version":3e0,"profiles":[{"name":"p"}]})", "p", {newer}},
      {R"({"version":2147483647,"profiles":[{"name":"p"}]})", "p",
       {R"(Member "version" is 2147483647, a layout this reader does not know: the document is read in the )"
        R"(current layout ("version": 2))"}},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps the messages apart; it puts the previous sink back when the
    // row ends.
    TWarningCapture warnings;
    Load(c.json);
    EXPECT_EQ(warnings.Messages, c.warnings) << c.json;
    ASSERT_EQ(s.GetTryConfigs().Count(), 1) << c.json;
    EXPECT_EQ(Profile(0).GetName(), c.firstName) << c.json;
  }
  // From a file, the file is named.
  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("config.json");
  {
    // The enclosing block closes the stream, so the text is written out before LoadFile opens the
    // path.
    std::ofstream f(path);
    f << R"({"version":3,"profiles":[{"name":"q"}]})";
  }
  TWarningCapture warnings;
  TQvSettingsReader::LoadFile(path, s, kEngineConfigScope);
  // LoadFile gives the same text as a load from memory with the path added at the end, hence the
  // shared string plus a suffix.
  EXPECT_EQ(warnings.Messages, std::vector<std::string>{newer + " in file \"" + path + "\""});
  EXPECT_EQ(Profile(0).GetName(), "q");
}

// The switches that are on by themselves apply what their object gives without
// "enabled", in silence; "enabled": false turns them off, in silence too.
TEST_F(SettingsReader, SwitchesOnByThemselvesApplyTheirValuesWithoutEnabled) {
  TWarningCapture warnings;
  Load(R"({"version":2,"profiles":[{"name":"on",
    "stockOrder":{"adaptiveOrder":{"minWaste":"12%","maxTries":4}},
    "advanced":{"dynamicMethodSwitch":{"threshold":"7s"},"fastMethodForLastStockItems":{"threshold":"60%"}}},
    {"name":"off","stockOrder":{"adaptiveOrder":{"enabled":false,"maxTries":4}},
    "advanced":{"dynamicMethodSwitch":{"enabled":false,"threshold":"7s"},
                "fastMethodForLastStockItems":{"enabled":false,"threshold":"60%"}}}]})");
  // Silence matters here because a switch that is off by default, such as "limits.maxTime", does
  // warn when it has values but no "enabled".
  EXPECT_EQ(warnings.Messages, std::vector<std::string>());
  ASSERT_EQ(s.GetTryConfigs().Count(), 2);
  const TTryConfig& on = Profile(0);
  EXPECT_TRUE(on.GetAdaptiveSheetOrderChangeOn());
  EXPECT_EQ(on.GetAdaptiveSheetOrderChangeThreshold(), 12);
  EXPECT_EQ(on.GetAdaptiveSheetOrderChangeMaxTries(), 4);
  EXPECT_TRUE(on.GetDynMethodSwitchOn());
  EXPECT_DOUBLE_EQ(static_cast<double>(on.GetDynMethodSwitch()), 7.0);
  EXPECT_TRUE(on.GetLastPaneFastMetOn());
  EXPECT_EQ(on.GetLastPaneFastMet(), 60);
  // This profile gives values too, so "enabled": false is what separates it from the first one.
  const TTryConfig& off = Profile(1);
  EXPECT_FALSE(off.GetAdaptiveSheetOrderChangeOn());
  EXPECT_FALSE(off.GetDynMethodSwitchOn());
  EXPECT_FALSE(off.GetLastPaneFastMetOn());
}

// The older flat layout is still read, but every member it does not read is named: a
// document written for the current layout without "version" would otherwise lose its
// profiles without a word.
TEST_F(SettingsReader, FlatLayoutNamesEveryMemberItDoesNotRead) {
  // The reason shared by the flat layout's warnings; each expected message is the member's name
  // followed by this text.
  const std::string why =
      "a settings document without \"version\" 2 is read in the older flat layout, which does not read it "
      "(\"version\": 2 chooses the current layout)";
  struct Case { const char* json; std::vector<std::string> warnings; };
  // Warnings come in the order of the document, one for each unread member. A member inside a
  // profile is named with its list and element: "limits" of element 0 is reported, while element 1
  // uses flat keys alone and adds nothing.
  const Case cases[] = {
      {R"({"defaultUnits":{"time":"s"},"profiles":[{"name":"x"}],"internals":{}})",
       {R"(Member "defaultUnits" is not read: )" + why, R"(Member "profiles" is not read: )" + why,
        R"(Member "internals" is not read: )" + why}},
      {R"({"version":null,"profiles":[]})", {R"(Member "profiles" is not read: )" + why}},
      {R"({"version":1,"TryConfigs":[{"Name":"a","limits":{"maxTime":{"limit":1}}},{"Name":"b","MaxTime":1}]})",
       {R"(Member "limits" of "TryConfigs" element 0 is not read: )" + why}},
      // What the flat layout knows is read without a word, in any scope.
      {R"({"TryConfigs":[{"Name":"a","MaxTime":1,"MaxTimeOn":true}],"ImportDir":{},"PrintLabelsRows":2,"Config":{}})",
       {}},
      // The current layout names it as it names every member it does not read, without
      // the flat layout's word.
      {R"({"version":2,"profiles":[{"name":"x"}],"TryConfigs":[]})",
       {R"(Member "TryConfigs" is not read: no member of that name is known there, it is passed over)"}},
  };
  for (const Case& c : cases) {
    TWarningCapture warnings;
    Load(c.json);
    EXPECT_EQ(warnings.Messages, c.warnings) << c.json;
  }
  // From a file, the file is named.
  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("config.json");
  {
    std::ofstream f(path);
    f << R"({"profiles":[{"name":"q"}]})";
  }
  TWarningCapture warnings;
  TQvSettingsReader::LoadFile(path, s, kEngineConfigScope);
  // The path comes after the reason, and the single unread member gives a single line.
  EXPECT_EQ(warnings.Messages,
            std::vector<std::string>{R"(Member "profiles" is not read: )" + why + " in file \"" + path + "\""});
}

// A document with thousands of members the flat layout does not read names each of the
// first kMaxKinds names, a few more, and counts the rest in one line: no document can
// fill the log, and no name of the first ones hides behind another.
TEST_F(SettingsReader, ThousandsOfUnreadMembersAreSummarised) {
  // The limits are taken from TVmWarningSummary itself, so changing them there does not break this
  // test.
  const size_t few = vm::TVmWarningSummary::kPerKind, kinds = vm::TVmWarningSummary::kMaxKinds;
  struct Case {
    int members, profileMembers;
  };
  // The excess is placed differently each time: all among the document's own members, nearly all
  // inside one profile, or in both. The last case would fail if the profile had an allowance of
  // its own.
  for (const Case& c : {Case{40000, 0}, Case{3, 5000}, Case{7000, 7000}}) {
    std::string json = "{";
    // The trailing comma is valid because "TryConfigs" always follows. In the profile the comma
    // comes first instead, since "Name" stands before the added members.
    for (int i = 0; i < c.members; ++i) json += "\"m" + std::to_string(i) + "\":0,";
    json += R"("TryConfigs":[{"Name":"a")";
    for (int i = 0; i < c.profileMembers; ++i) json += ",\"p" + std::to_string(i) + "\":0";
    json += "}]}";
    TWarningCapture warnings;
    Load(json);
    // Each name is a kind of its own, in the order given.
    std::vector<std::string> names;
    for (int i = 0; i < c.members; ++i) names.push_back("Member \"m" + std::to_string(i) + "\" is not read");
    for (int i = 0; i < c.profileMembers; ++i)
      names.push_back("Member \"p" + std::to_string(i) + "\" of \"TryConfigs\" element 0");
    // One allowance covers the whole document. With 3 + 5000 names, the 3 outer ones come first,
    // the profile's names use up what remains, and the last line counts 5003 less those shown.
    const size_t shown = std::min(names.size(), kinds + few);
    std::vector<std::string> expected(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shown));
    if (names.size() > shown)
      expected.push_back("... and " + std::to_string(names.size() - shown) + " more warnings of other kinds");
    // The counts must agree before the loop below indexes both lists with the same number.
    ASSERT_EQ(warnings.Messages.size(), expected.size()) << c.members << " " << c.profileMembers;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(warnings.Messages[i].rfind(expected[i], 0), 0u) << warnings.Messages[i];
  }
}

TEST_F(SettingsReader, ABadProfileLeavesTheOldListInPlace) {
  // Each list starts with a valid profile "a" and fails on the second: a number or a text where a
  // profile belongs, or a count of 2.5 combinations. A reader that changed the list as it went
  // along would leave "a" behind, so the new list may take effect only once it has been read
  // whole.
  for (const char* json : {R"({"version":2,"profiles":[{"name":"a"},5]})",
                           R"({"TryConfigs":[{"Name":"a"},"b"]})",
                           R"({"version":2,"profiles":[{"name":"a"},{"limits":{"maxCombinations":{"limit":2.5}}}]})"}) {
    auto doc = Doc(json);
    EXPECT_THROW(TQvSettingsReader::Load(*doc, s, kEngineConfigScope), EQvJsonError) << json;
    ASSERT_EQ(s.GetTryConfigs().Count(), 1) << json;
    EXPECT_EQ(Profile(0).GetName(), "old");
  }
}

// A profile list that is no array is named, and the profiles in force stay.
TEST_F(SettingsReader, AProfileListThatIsNoArrayIsNamed) {
  const std::pair<const char*, const char*> cases[] = {{R"({"version":2,"profiles":{"name":"a"}})", "profiles"},
                                                       {R"({"TryConfigs":5})", "TryConfigs"}};
  for (const auto& [json, key] : cases) {
    TWarningCapture warnings;
    // A list of the wrong type does not throw, unlike a bad element within a list: the fixture's
    // Load still expects success, and a warning takes the place of the error.
    Load(json);
    EXPECT_EQ(warnings.Messages, std::vector<std::string>{"Member \"" + std::string(key) +
                                                          "\" is not read: it is no array of profiles, so the "
                                                          "profiles in force stay"})
        << json;
    ASSERT_EQ(s.GetTryConfigs().Count(), 1) << json;
    EXPECT_EQ(Profile(0).GetName(), "old");
  }
}

TEST_F(SettingsReader, FlatProfile) {
  Load(R"({"TryConfigs":[{"Name":"p"},{"Name":"q","Active":false,"MaxCombs":7,"MaxCombsOn":true,
           "MaxPaneTime":2.5,"MaxTime":"1.5m","MaxTimeOn":true,"MinWastePercent":"5%","MinWastePercentOn":true,
           "DynMethodSwitch":0.25,"SheetOrder":"soFromSmall","FirstTryDirection":"tdByLength",
           "OptimizationLevels":"olPredict,olAI","AiLevel":3,"AdaptiveDepth":4,"RandomTries":6}]})");
  ASSERT_EQ(s.GetTryConfigs().Count(), 2);
  // A flat profile that gives no levels keeps those of a new profile, whereas a sectioned profile
  // without "algorithms" ends up with none.
  EXPECT_EQ(Profile(0).GetOptimizationLevels().Bits(), kNewProfileLevels);
  const TTryConfig& q = Profile(1);
  EXPECT_FALSE(q.GetActive());
  EXPECT_EQ(q.GetMaxCombs(), 7);
  EXPECT_TRUE(q.GetMaxCombsOn());
  // 2.5 halves to even, giving 2. Texts with units work in the flat layout as well: "1.5m" below
  // is 90 seconds.
  EXPECT_EQ(q.GetMaxPaneTime(), 2);
  EXPECT_EQ(q.GetMaxTime(), 90);
  EXPECT_EQ(q.GetMinWastePercent(), 5);
  EXPECT_EQ(q.GetDynMethodSwitch(), static_cast<Extended>(0.25));
  EXPECT_EQ(q.GetSheetOrder(), soFromSmall);
  EXPECT_EQ(q.GetFirstTryDirection(), tdByLength);
  // The levels named in the text replace the default set instead of adding to it.
  EXPECT_EQ(q.GetOptimizationLevels(), (TOptimizationLevels{olPredict, olAI}));
  EXPECT_EQ(q.GetAiLevel(), 3);
  EXPECT_EQ(q.GetAdaptiveDepth(), 4);
  EXPECT_EQ(q.GetRandomTries(), 6);
}

TEST_F(SettingsReader, InternalsKeepAbsentKeys) {
  // Set by hand and never mentioned in the JSON, to show that reading internals changes the values
  // in force and does not start again from the defaults.
  s.GetInternals()->Adaptive.Threshold = 0.9L;
  Load(R"({"version":2,"internals":{"bestSolutionCriteria":{"wasteWeight":2,"fieldWeight":0.75},
           "grouping":{"midLimit":0.5}}})");
  const TInternals& i = *s.GetInternals();
  EXPECT_EQ(i.BestSolutionCriteria.WasteWeight, 2);
  EXPECT_EQ(i.BestSolutionCriteria.FieldWeight, 0.75L);
  // A key missing beside given ones keeps its value too, so the merge works key by key and not
  // object by object.
  EXPECT_EQ(i.BestSolutionCriteria.RecycledWeight, 0.25L);
  EXPECT_EQ(i.Grouping.MidLimit, 0.5L);
  EXPECT_EQ(i.Grouping.BigLimit, 0.6L);
  EXPECT_EQ(i.Priority.HighWeightMax, 3.5L);
  EXPECT_EQ(i.Adaptive.Threshold, 0.9L);  // absent
  // A text where a number belongs is an error, and the values in force stay whole.
  try {
    // The valid "midLimit" of 0.25 stands before the bad "highWeightMax". It must not stick: the
    // check after the catch still expects the 0.5 of the first load, so the section takes effect
    // whole or not at all.
    Load(R"({"version":2,"internals":{"grouping":{"midLimit":0.25},"priority":{"highWeightMax":"4"}}})");
    // Reached if nothing was thrown, in which case the message check below would be skipped
    // unnoticed.
    ADD_FAILURE();
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), R"(Wrong type for "highWeightMax": a number is expected, not a text "4" in "internals")");
  }
  EXPECT_EQ(i.Grouping.MidLimit, 0.5L);
  // The flat layout has no internals.
  Load(R"({"internals":{"bestSolutionCriteria":{"wasteWeight":9}}})");
  EXPECT_EQ(s.GetInternals()->BestSolutionCriteria.WasteWeight, 2);
}

TEST_F(SettingsReader, ScopeDecidesWhatIsRead) {
  // The engine's scope: desktop sections are left alone; flat folders are read.
  Load(R"({"version":2,"config":{"branch":"x"},"printProject":{"printer":{"device":"P"}},
           "importExport":{"importDir":{"defaultDir":"/in"}}})");
  EXPECT_EQ(s.GetConfig()->Branch, "");
  EXPECT_EQ(s.GetPrintProject()->PrinterDevice, "");
  EXPECT_EQ(s.GetImportExport()->ImportDir.DefaultDir, "");
  Load(R"({"ImportDir":{"UseLastDir":true,"DefaultDir":"/in","LastDir":"/last"},"Config":{"Branch":"x"},
           "SaveLeftStocksDir":{"DefaultDir":"/left"}})");
  EXPECT_TRUE(s.GetImportExport()->ImportDir.UseLastDir);
  EXPECT_EQ(s.GetImportExport()->ImportDir.DefaultDir, "/in");
  EXPECT_EQ(s.GetImportExport()->ImportDir.LastDir, "/last");
  // The flat layout gives this folder at the top level, but it is stored with the accept actions,
  // not with the import and export folders.
  EXPECT_EQ(s.GetAcceptActions()->SaveLeftStocksDir.DefaultDir, "/left");
  // Both documents gave a branch and neither was taken: the configuration lies outside the
  // engine's scope in either layout.
  EXPECT_EQ(s.GetConfig()->Branch, "");
}

TEST_F(SettingsReader, DesktopSectionsWithConfigScope) {
  // All four parts are asked for, since the default scope of the fixture's Load leaves the desktop
  // sections unread.
  const TConfigParts all{cpConfig, cpPaths, cpProfiles, cpInternals};
  Load(R"({"version":2,
    "config":{"branch":"b","units":"uInches","elementDimsOnLists":"net","pieceIdentification":"barcodeAndDescription",
              "autoStockIdTemplate":"S-%d","criticalPriorityWhenDaysLeft":2.5},
    "internet":{"proxy":{"enabled":true,"host":"h","port":8080},
                "checkForNewVersion":{"periodically":{"enabled":true,"period":5400}}},
    "ui":{"scale":1.25,"resultsDateFilter":"dfLastYear"},
    "acceptActions":{"saveResult":true,"saveLeftStocksDir":{"defaultDir":"/left"},
                     "prefferedHandlers":{"saveLeftStocks":"csv"}},
    "printProject":{"printer":{"device":"P"},"margins":{"manual":{"left":1.5}},
                    "options":{"singlePieceSheetOrder":"spsoSheetIdentifier"}},
    "printLabels":{"font":{"color":255,"style":["fsBold","fsItalic"]},"options":{"order":"ploByFormatIds"},
                   "pieces":{"additionalInfo":{"enabled":true,"text":"T"}},
                   "textStyles":{"ltBands":{"size":11,"style":"fsUnderline","color":"0xFF0000"}}},
    "importExport":{"exportDir":{"lastDir":"/out"},"prefferedHandlers":{"exportResult":"json"}},
    "results":{"bestSolutionCriterion":"smallestWasteArea","filter":{"maxWaste":12.5}},
    "stats":{"allowSessionStats":true},"startOptions":{"allowUseMoreStocksThanAvailable":true}})",
       all);
  EXPECT_EQ(s.GetConfig()->Branch, "b");
  EXPECT_EQ(s.GetConfig()->Units, uInches);
  EXPECT_EQ(s.GetConfig()->ElementDimsOnLists, edNet);
  EXPECT_EQ(s.GetConfig()->PieceIdentification, piBarcodeAndDescription);
  // One key fills two settings: the template is used for 2d and 1d stock alike.
  EXPECT_EQ(s.GetConfig()->AutoStock2dIdTemplate, "S-%d");
  EXPECT_EQ(s.GetConfig()->AutoStock1dIdTemplate, "S-%d");
  EXPECT_EQ(s.GetConfig()->CriticalPriorityWhenDaysLeft, 2.5L);
  EXPECT_TRUE(s.GetInternet()->ProxyEnabled);
  EXPECT_EQ(s.GetInternet()->ProxyPort, 8080);
  EXPECT_EQ(s.GetInternet()->CheckForNewVersionOncePerHours, 2);  // 1.5 h to even
  EXPECT_EQ(s.GetUiSettings()->Scale, 1.25L);
  EXPECT_EQ(s.GetUiSettings()->ResultsDateFilter, dfLastYear);
  EXPECT_TRUE(s.GetAcceptActions()->SaveResult);
  EXPECT_EQ(s.GetAcceptActions()->SaveLeftStocksDir.DefaultDir, "/left");
  EXPECT_EQ(s.GetAcceptActions()->PrefferedSaveLeftStocksHandler, "csv");
  EXPECT_EQ(s.GetPrintProject()->PrinterDevice, "P");
  EXPECT_EQ(s.GetPrintProject()->LeftMargin, 1.5L);
  EXPECT_EQ(s.GetPrintProject()->SinglePieceSheetOrder, spsoSheetIdentifier);
  const TPrintLabelsSettings& l = s.GetPrintLabels();
  EXPECT_EQ(l.FontColor, 255u);
  // A style may be an array of names, as here, or a single text, as "ltBands" gives it below.
  EXPECT_EQ(l.FontStyle, (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(l.Order, ploByFormatIds);
  EXPECT_TRUE(l.FormatAdditionalInfoOn);
  EXPECT_EQ(l.FormatAdditionalInfo, "T");
  EXPECT_EQ(l.GetTextStyles(ltBands).Size, 11);
  EXPECT_EQ(l.GetTextStyles(ltBands).Style, TFontStyles{fsUnderline});
  // A colour may be a number, like the 255 above, or a hexadecimal text: 0xFF0000 is 255 * 65536 =
  // 16711680.
  EXPECT_EQ(l.GetTextStyles(ltBands).Color, 16711680u);
  EXPECT_EQ(s.GetImportExport()->ExportDir.LastDir, "/out");
  EXPECT_EQ(s.GetImportExport()->PrefferedExportResultHandler, "json");
  EXPECT_EQ(s.GetResults()->BestSolutionCriterion, bscSmallestWasteArea);
  EXPECT_EQ(s.GetResults()->FilterMaxWaste, 12.5L);
  EXPECT_TRUE(s.GetStats()->AllowSessionStats);
  EXPECT_TRUE(s.GetStartOptions()->AllowUseMoreStocksThanAvailable);
}

TEST_F(SettingsReader, FlatDesktopKeysWithConfigScope) {
  const TConfigParts all{cpConfig, cpPaths, cpProfiles, cpInternals};
  // Flat documents mix nested objects such as "Config" with prefixed keys at the top level such as
  // "PrintLabelsColumns". Both end up in the settings objects that the sectioned layout fills.
  Load(R"({"Config":{"Branch":"b","AutoStockIdTemplate":"X","Units":"uCentimeters"},"ProxyPort":81,
           "AcceptActions":{"UpdateStocks":true,"SaveUnusedPiecesDir":{"LastDir":"/u"}},
           "PrintProjectFontSize":9,"PrintLabelsColumns":3,"PrintLabelsFontStyle":"fsStrikeOut",
           "PrintLabelsTextStyles":{"ltFooter":{"Size":6,"Color":"$10"}},"CheckForNewVersionOncePerHours":24,
           "BestSolutionCriterion":"bscCustom","PrefferedPlotter":"pl"})",
       all);
  EXPECT_EQ(s.GetConfig()->Branch, "b");
  EXPECT_EQ(s.GetConfig()->AutoStock1dIdTemplate, "X");
  EXPECT_EQ(s.GetConfig()->Units, uCentimeters);
  EXPECT_EQ(s.GetInternet()->ProxyPort, 81);
  EXPECT_TRUE(s.GetAcceptActions()->UpdateStocks);
  EXPECT_EQ(s.GetAcceptActions()->SaveUnusedPiecesDir.LastDir, "/u");
  EXPECT_EQ(s.GetPrintProject()->FontSize, 9);
  EXPECT_EQ(s.GetPrintLabels().Columns, 3);
  EXPECT_EQ(s.GetPrintLabels().FontStyle, TFontStyles{fsStrikeOut});
  EXPECT_EQ(s.GetPrintLabels().GetTextStyles(ltFooter).Size, 6);
  // "$" marks a hexadecimal text as "0x" does, so "$10" is 16.
  EXPECT_EQ(s.GetPrintLabels().GetTextStyles(ltFooter).Color, 16u);
  // This flat key is already in hours and is taken as it stands, while the sectioned "period" is
  // in seconds and has to be converted.
  EXPECT_EQ(s.GetInternet()->CheckForNewVersionOncePerHours, 24);
  // For this setting the flat layout takes the enum's own name, where the sectioned layout takes
  // one without the prefix, as in "smallestWasteArea".
  EXPECT_EQ(s.GetResults()->BestSolutionCriterion, bscCustom);
  EXPECT_EQ(s.GetResults()->PrefferedPlotter, "pl");
}

TEST_F(SettingsReader, StreamAndFileForms) {
  // From a stream, broken JSON or a root that is no object makes Load return false without
  // throwing, and the profiles stay. A caller of this form has to check the result.
  std::istringstream notJson("{\"version\":2,");
  EXPECT_FALSE(TQvSettingsReader::Load(notJson, s, kEngineConfigScope));
  std::istringstream array("[1]");
  EXPECT_FALSE(TQvSettingsReader::Load(array, s, kEngineConfigScope));
  EXPECT_EQ(Profile(0).GetName(), "old");
  std::istringstream good(R"({"version":2,"profiles":[{"name":"s"}]})");
  EXPECT_TRUE(TQvSettingsReader::Load(good, s, kEngineConfigScope));
  EXPECT_EQ(Profile(0).GetName(), "s");

  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("settings_reader_bad.json");
  {
    std::ofstream f(path);
    // Counted from 0, the line break is character 13 and the misplaced "}" is character 27, which
    // is the offset the message must give.
    f << "{\"version\":2,\n \"profiles\":[}";
  }
  // The file form throws for broken JSON where the stream form returns false, since it can name
  // the path and the position.
  try {
    TQvSettingsReader::LoadFile(path, s, kEngineConfigScope);
    ADD_FAILURE();
  } catch (const EQvConfigError& e) {
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("offset 27"), std::string::npos) << e.Message();
  }
  // Deleting the file makes the same path a missing one, which must raise the same exception type
  // as a broken file.
  std::remove(path.c_str());
  EXPECT_THROW(TQvSettingsReader::LoadFile(path, s, kEngineConfigScope), EQvConfigError);
  // The profile from the good stream outlives both failed file loads.
  EXPECT_EQ(Profile(0).GetName(), "s");
}

// A directory given where a settings or input file belongs is a clear error that
// names the path and the cause, in every form of the readers.
TEST_F(SettingsReader, DirectoriesAreRefusedNamingThePath) {
  const vm::TVmTempFolder folder("qvtest");
  const std::string dir = folder.Path();
  // Turns a call into its error text. A call that does not throw gives "no error", so the checks
  // below fail with a readable text; exceptions of other types are not caught here.
  auto messageOf = [](const std::function<void()>& aCall) -> std::string {
    try {
      aCall();
    } catch (const vm::Exception& e) {
      return e.Message();
    }
    return "no error";
  };
  const std::string file = messageOf([&] { TQvSettingsReader::LoadFile(dir, s, kEngineConfigScope); });
  EXPECT_NE(file.find(dir), std::string::npos) << file;
  EXPECT_NE(file.find("Is a directory"), std::string::npos) << file;
  // Opening a directory as a stream may succeed, with the failure showing up at the first read.
  // Load must throw then, not return false as it does for text that is no JSON. The stream carries
  // no path, so just the start of the message is checked.
  std::ifstream stream(dir);
  const std::string fromStream = messageOf([&] { TQvSettingsReader::Load(stream, s, kEngineConfigScope); });
  EXPECT_EQ(fromStream.rfind("Cannot read settings", 0), 0u) << fromStream;
  // Input documents go through a different function but must refuse a directory in the same way.
  const std::string input = messageOf([&] { ReadInputDocument(dir); });
  EXPECT_NE(input.find(dir), std::string::npos) << input;
  EXPECT_NE(input.find("Is a directory"), std::string::npos) << input;
  EXPECT_EQ(Profile(0).GetName(), "old");
}

// Values a profile cannot mean are refused, naming the profile, the key and the
// value; the profiles in force stay as they were.
// A member that holds an object given as anything else (null too) is refused, naming
// it, its profile and element, whatever the scope reads of it: a profile's "limits" of 5
// would otherwise run with none of its limits, its time limit among them. The profiles
// and internals in force stay.
TEST_F(SettingsReader, AnObjectGivenAsAnythingElseIsRefused) {
  struct TCase {
    const char* Member;  // written as the member's value's holder
    const char* Where;   // what the message names
  };
  // "@" stands for the value put in later. With 14 places and 5 values the loops below try 70
  // documents, in both layouts.
  const TCase places[] = {
      {R"({"version":2,"profiles":[{"name":"p","limits":@}]})", R"("limits": an object is expected, not )"},
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":@}}]})",
       R"("limits.maxTime": an object is expected, not )"},
      {R"({"version":2,"profiles":[{"name":"p","algorithms":{"adaptive":@}}]})",
       R"("algorithms.adaptive": an object is expected, not )"},
      {R"({"version":2,"profiles":[{"name":"p","stockOrder":@}]})", R"("stockOrder": an object is expected, not )"},
      {R"({"version":2,"internals":@})", R"("internals": an object is expected, not )"},
      {R"({"version":2,"internals":{"adaptive":@}})", R"("adaptive": an object is expected, not )"},
      {R"({"version":2,"defaultUnits":@})", R"("defaultUnits": an object is expected, not )"},
      // Sections the engine does not read are objects all the same, in either layout.
      {R"({"version":2,"ui":@})", R"("ui": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"Config":@})", R"("Config": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"AcceptActions":@})", R"("AcceptActions": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"StartOptions":@})", R"("StartOptions": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"ImportDir":@})", R"("ImportDir": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"SaveLeftStocksDir":@})", R"("SaveLeftStocksDir": an object is expected, not )"},
      {R"({"TryConfigs":[{"Name":"p"}],"PrintLabelsTextStyles":@})",
       R"("PrintLabelsTextStyles": an object is expected, not )"},
  };
  // Each value is paired with the words the message uses for it. For the first place and 5, the
  // message must begin: Wrong type for "limits": an object is expected, not a number 5.
  const std::pair<const char*, const char*> values[] = {
      {"5", "a number 5"}, {R"("x")", R"(a text "x")"}, {"true", "a Boolean true"}, {"[1]", "an array [1]"},
      {"null", "null"}};
  // Taken once before the loops: all the documents are loaded into the same settings, so one that
  // changed the internals would show up in its own round.
  const Extended threshold = s.GetInternals()->Adaptive.Threshold;
  for (const TCase& place : places)
    for (const auto& [value, said] : values) {
      std::string json = place.Member;
      json.replace(json.find('@'), 1, value);
      SCOPED_TRACE(json);
      std::string error = "no error";
      try {
        Load(json);
      } catch (const vm::Exception& e) {
        error = e.Message();
      }
      EXPECT_EQ(error.rfind(std::string("Wrong type for ") + place.Where + said, 0), 0u) << error;
      // The rows with "profiles" put the bad value inside profile "p", so their message must also
      // say which profile and element it was. In the other rows the value lies outside any
      // profile.
      if (json.find("profiles") != std::string::npos) {
        EXPECT_NE(error.find(R"(in profile "p" at "profiles" element 0)"), std::string::npos) << error;
      }
      // The flat rows also carry a valid profile "p"; it must not get in when another member of
      // the document is refused.
      ASSERT_EQ(s.GetTryConfigs().Count(), 1);
      EXPECT_EQ(Profile(0).GetName(), "old");
      EXPECT_EQ(s.GetInternals()->Adaptive.Threshold, threshold);
    }
}

// The members of the sections the engine does not use are read by the same rule as the
// profiles: a value of another JSON type is refused, naming it.
TEST_F(SettingsReader, ADesktopMemberOfTheWrongTypeIsRefused) {
  const TConfigParts all{cpConfig, cpPaths, cpProfiles, cpInternals};
  // The second text is the key as the message names it. That is a path within the section, such as
  // "proxy.enabled" without "internet", but the bare key for a label style or a member of a
  // folder.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":2,"config":{"precision":"2"}})", "precision"},
      {R"({"version":2,"config":{"branch":true}})", "branch"},
      {R"({"version":2,"ui":{"scale":"big"}})", "scale"},
      {R"({"version":2,"internet":{"proxy":{"enabled":1}}})", "proxy.enabled"},
      {R"({"version":2,"internet":{"checkForNewVersion":{"periodically":{"period":true}}}})",
       "checkForNewVersion.periodically.period"},
      {R"({"version":2,"acceptActions":{"saveLeftStocksDir":"/left"}})", "saveLeftStocksDir"},
      {R"({"version":2,"printLabels":{"textStyles":{"ltBands":5}}})", "ltBands"},
      {R"({"version":2,"printLabels":{"textStyles":[]}})", "textStyles"},
      {R"({"version":2,"printLabels":{"font":{"color":[255]}}})", "font.color"},
      {R"({"ProxyPort":"81"})", "ProxyPort"},
      {R"({"Config":{"Units":true}})", "Units"},
      {R"({"AcceptActions":{"SaveUnusedPiecesDir":[]}})", "SaveUnusedPiecesDir"},
      {R"({"ImportDir":{"UseLastDir":"yes"}})", "UseLastDir"},
      {R"({"PrintLabelsFontStyle":true})", "PrintLabelsFontStyle"},
  };
  for (const auto& [json, key] : cases) {
    SCOPED_TRACE(json);
    std::string error = "no error";
    try {
      // The wide scope makes the reader go into these sections; the engine's scope leaves their
      // members unread.
      Load(json, all);
    } catch (const vm::Exception& e) {
      error = e.Message();
    }
    // The closing quote is part of the expected start, so the key must match in full and not
    // merely begin the same way.
    EXPECT_EQ(error.rfind("Wrong type for \"" + std::string(key) + "\"", 0), 0u) << error;
  }
}

// A member of a single value given as null is an absent one: a switch whose "enabled" is
// null stays off, said as one without "enabled" is, and a time limit switched on without
// its limit limits nothing, said too. A limit of 0 written as such is no limit, in silence;
// a number for a text is its text.
TEST_F(SettingsReader, ANullSwitchOrATimeLimitWithoutItsLimitIsNamed) {
  struct TCase {
    const char* Json;
    const char* Warning;  // the one warning begins with it; empty: none
    bool TimeLimitOn;
  } cases[] = {
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":{"enabled":null,"limit":"3s"}}}]})",
       R"(Member "limits.maxTime" is not applied: its "enabled" is null, and only "enabled": true applies what it gives)",
       false},
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":{"limit":"3s"}}}]})",
       R"(Member "limits.maxTime" is not applied: it has no "enabled", and only "enabled": true applies what it gives)",
       false},
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":{"enabled":true}}}]})",
       R"(Member "limits.maxTime.enabled" is true, but "limits.maxTime.limit" is not given: the profile has no time limit)",
       true},
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":{"enabled":true,"limit":null}}}]})",
       R"(Member "limits.maxTime.enabled" is true, but "limits.maxTime.limit" is null: the profile has no time limit)",
       true},
      {R"({"version":2,"profiles":[{"name":"p","limits":{"maxTime":{"enabled":true,"limit":0}}}]})", "", true},
      {R"({"TryConfigs":[{"Name":"p","MaxTimeOn":true}]})",
       R"(Member "MaxTimeOn" is true, but "MaxTime" is not given: the profile has no time limit)", true},
      {R"({"TryConfigs":[{"Name":"p","MaxTimeOn":true,"MaxTime":null}]})",
       R"(Member "MaxTimeOn" is true, but "MaxTime" is null: the profile has no time limit)", true},
      {R"({"TryConfigs":[{"Name":"p","MaxTimeOn":true,"MaxTime":3}]})", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    TWarningCapture warnings;
    Load(c.Json);
    if (*c.Warning) {
      ASSERT_EQ(warnings.Messages.size(), 1u);
      EXPECT_EQ(warnings.Messages[0].rfind(c.Warning, 0), 0u) << warnings.Messages[0];
      // The element is named in both layouts, so this check does not depend on whether the list is
      // "profiles" or "TryConfigs".
      EXPECT_NE(warnings.Messages[0].find(R"(element 0)"), std::string::npos) << warnings.Messages[0];
    } else {
      EXPECT_EQ(warnings.Messages, std::vector<std::string>());
    }
    ASSERT_EQ(s.GetTryConfigs().Count(), 1);
    // The switch is reported as it was given, even where no limit came with it: in those rows it
    // is on, and the missing limit is what makes the time unlimited.
    EXPECT_EQ(Profile(0).GetMaxTimeOn(), c.TimeLimitOn);
  }
  Load(R"({"version":2,"profiles":[{"name":5}]})");
  EXPECT_EQ(Profile(0).GetName(), "5");
}

TEST_F(SettingsReader, PlainlyInvalidProfileValuesAreRefused) {
  // The parts are looked for separately, in any order: the key with its path, the value as the
  // document spells it, and the bound or the place where the case is about those.
  struct Case { const char* json; std::vector<const char*> parts; };
  // Values are repeated as written, so 1e18 is not spelled out. Bounds apply after the unit:
  // "1e8d" is 100000000 * 86400 = 8.64e12 seconds, beyond 2147483647, although the number in the
  // text is below it.
  const Case cases[] = {
      {R"({"version":"2","profiles":[{"name":"p"}]})", {R"(Wrong type for "version")", R"("2")"}},
      {R"({"version":-2,"profiles":[{"name":"p"}]})", {R"(Value out of range for "version": -2)"}},
      {R"({"version":2,"profiles":[{"name":"fast","limits":{"maxTime":{"limit":"-1h"}}}]})",
       {R"("limits.maxTime.limit")", R"("-1h")", "may not be negative", R"(in profile "fast" at "profiles" element 0)"}},
      {R"({"version":2,"profiles":[{"name":"a"},{"name":"b","limits":{"maxTimeSingle":{"limit":-15}}}]})",
       {R"("limits.maxTimeSingle.limit": -15)", R"(in profile "b" at "profiles" element 1)"}},
      {R"({"version":2,"profiles":[{"limits":{"maxTime":{"limit":"abc"}}}]})", {R"(is no time: "abc")"}},
      {R"({"version":2,"profiles":[{"limits":{"maxCombinations":{"enabled":true,"limit":0}}}]})",
       {R"("limits.maxCombinations.limit": 0)", "at least 1"}},
      {R"({"version":2,"profiles":[{"limits":{"maxCombinations":{"enabled":true,"limit":-1}}}]})",
       {R"("limits.maxCombinations.limit": -1)"}},
      {R"({"version":2,"profiles":[{"limits":{"goodEnoughWaste":{"limit":"-5%"}}}]})",
       {R"("limits.goodEnoughWaste.limit": "-5%")", "between 0% and 100%"}},
      {R"({"version":2,"profiles":[{"limits":{"goodEnoughWaste":{"limit":150}}}]})",
       {R"("limits.goodEnoughWaste.limit": 150)"}},
      {R"({"version":2,"profiles":[{"advanced":{"searchPrecision":{"firstLevel":-1}}}]})",
       {R"("advanced.searchPrecision.firstLevel": -1)"}},
      {R"({"version":2,"profiles":[{"stockOrder":{"order":{"randomOrders":{"count":-5}}}}]})",
       {R"("stockOrder.order.randomOrders.count": -5)"}},
      {R"({"version":2,"profiles":[{"advanced":{"dynamicMethodSwitch":{"threshold":-0.5}}}]})",
       {R"("advanced.dynamicMethodSwitch.threshold": -0.5)"}},
      // Values the search could not count with: refused where they are read.
      {R"({"version":2,"profiles":[{"name":"t","advanced":{"dynamicMethodSwitch":{"threshold":1e18}}}]})",
       {R"("advanced.dynamicMethodSwitch.threshold": 1e18)", "longer than 2147483647 seconds",
        R"(in profile "t" at "profiles" element 0)"}},
      {R"({"version":2,"profiles":[{"advanced":{"dynamicMethodSwitch":{"threshold":"1e8d"}}}]})",
       {R"("advanced.dynamicMethodSwitch.threshold": "1e8d")"}},
      // Beyond the range of every number type the bound is named all the same.
      {R"({"version":2,"profiles":[{"limits":{"maxTime":{"limit":"1e400s"}}}]})",
       {R"("limits.maxTime.limit": "1e400s")", "longer than 2147483647 seconds"}},
      {R"({"version":2,"profiles":[{"limits":{"maxTime":{"limit":"1e5000s"}}}]})",
       {R"("limits.maxTime.limit": "1e5000s")", "longer than 2147483647 seconds"}},
      {R"({"version":2,"profiles":[{"limits":{"maxTime":{"limit":1e300}}}]})",
       {R"("limits.maxTime.limit": 1e300)", "longer than 2147483647 seconds"}},
      // A share is judged as given, before it is rounded to a whole percent.
      {R"({"version":2,"profiles":[{"limits":{"goodEnoughWaste":{"limit":"100.4%"}}}]})",
       {R"("limits.goodEnoughWaste.limit": "100.4%")", "between 0% and 100%"}},
      {R"({"version":2,"profiles":[{"limits":{"goodEnoughWaste":{"limit":-0.4}}}]})",
       {R"("limits.goodEnoughWaste.limit": -0.4)", "between 0% and 100%"}},
      {R"({"TryConfigs":[{"Name":"flat","DynMethodSwitch":1e18}]})", {R"("DynMethodSwitch": 1e18)"}},
      // Unit names that are not known are refused like a value's unknown unit.
      {R"({"version":2,"defaultUnits":{"time":"fortnight"},"profiles":[{"name":"p"}]})",
       {"Unknown time units!", R"(key "defaultUnits.time", value "fortnight")"}},
      {R"({"version":2,"defaultUnits":{"percent":"pct"},"profiles":[{"name":"p"}]})",
       {"Unknown percent units!", R"(key "defaultUnits.percent")"}},
      {R"({"version":2,"profiles":[{"active":"yes"}]})", {R"(Wrong type for "active")"}},
      {R"({"TryConfigs":[{"Name":"flat","MaxCombsOn":true,"MaxCombs":0}]})",
       {R"("MaxCombs": 0)", R"(in profile "flat" at "TryConfigs" element 0)"}},
      {R"({"TryConfigs":[{"Name":"flat","MinWastePercent":101}]})", {R"("MinWastePercent": 101)"}},
      {R"({"version":2,"profiles":[{"name":"g","active":true,"algorithms":{"ai":{"enabled":true,"level":1000000000}}}]})",
       {R"("algorithms.ai.level": 1000000000)", "the levels are 0 to 4", R"(in profile "g" at "profiles" element 0)"}},
  };
  for (const Case& c : cases) {
    std::string error = "no error";
    try {
      Load(c.json);
    } catch (const vm::Exception& e) {
      error = e.Message();
    }
    // On failure both the document and the full message are shown, since a missing part alone
    // would not tell which row it belongs to.
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.json << "\n gave " << error;
    ASSERT_EQ(s.GetTryConfigs().Count(), 1) << c.json;
    EXPECT_EQ(Profile(0).GetName(), "old");
  }
  // From a file, the file is named too.
  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("config.json");
  {
    std::ofstream f(path);
    // There is no "enabled" here: a negative time is refused even when its limit is not switched
    // on.
    f << R"({"version":2,"profiles":[{"name":"q","limits":{"maxTime":{"limit":-1}}}]})";
  }
  try {
    TQvSettingsReader::LoadFile(path, s, kEngineConfigScope);
    ADD_FAILURE();
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), R"(Value out of range for "limits.maxTime.limit": -1 (a time may not be negative) in profile "q" at "profiles" element 0 in file ")" +
                               path + "\"");
  }
  // Internal values beyond a million are refused, and the values in force stay.
  for (const char* json : {R"({"version":2,"internals":{"bestSolutionCriteria":{"wasteWeight":1e300}}})",
                           R"({"version":2,"internals":{"grouping":{"bigLimit":-1e7}}})"}) {
    std::string error = "no error";
    try {
      Load(json);
    } catch (const vm::Exception& e) {
      error = e.Message();
    }
    // The bound is on the magnitude, so -1e7 is refused just like 1e300.
    EXPECT_NE(error.find("Value out of range for"), std::string::npos) << error;
    EXPECT_NE(error.find("beyond 1e6"), std::string::npos) << error;
    EXPECT_NE(error.find(R"(in "internals")"), std::string::npos) << error;
    // These are the defaults from the fixture's set-up, as no earlier load in this test got as far
    // as changing the internals.
    EXPECT_EQ(s.GetInternals()->BestSolutionCriteria.WasteWeight, 1.25L);
    EXPECT_EQ(s.GetInternals()->Grouping.BigLimit, 0.6L);
  }
  // Limits that are off may hold anything sensible; a limit of 0 seconds is allowed.
  Load(R"({"version":2,"profiles":[{"name":"ok","limits":{"maxCombinations":{"enabled":false,"limit":0},
           "maxTime":{"limit":0},"goodEnoughWaste":{"limit":"100%"}}}]})");
  // A combination limit of 0 passes here because it is switched off; switched on, the same value
  // is refused above. "100%" is the top of the allowed range.
  EXPECT_EQ(Profile(0).GetName(), "ok");
}
