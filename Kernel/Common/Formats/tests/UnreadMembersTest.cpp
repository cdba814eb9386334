// Members of a job or a configuration that no reader reads: each is named in a warning
// with where it stands and the file, and changes nothing that is read.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "JsonTestHelpers.h"
#include "uFileSSI.h"
#include "uJobs.h"
#include "uQvInputFile.h"
#include "uQvSettingsReader.h"
#include "uVmStreams.h"
#include "uVmTempFolder.h"

namespace unread_members_test {

using namespace qv;
using qv::test::TWarningCapture;

// A job with every level the loaders read: units, a device with its limits, a band, a
// panel material with its waste edging and a standard size, a bar material, a stock
// item with trims, one left out for want of a material, a piece with bands and a
// linear one with its shape.
const char kJob[] = R"({
 "defaultUnits":{"length":"mm","angle":"deg"},
 "devices":[{"id":1,"title":"Saw","maxCutDepth":{"enabled":true,"limit":4}},
            {"id":2,"materialKind":"1d","slants":{"supported":true}}],
 "veneers":[{"id":7,"width":23,"thickness":2}],
 "materials":[{"id":10,"kind":"2d","thickness":18,"deviceId":1,
               "reuseWaste":{"enabled":true,"edging":{"enabled":true,"default":5}},
               "standardStockItems":[{"id":1001,"length":2800,"width":2070,
                                      "edging":{"left":10,"right":10,"top":10,"bottom":10}}]},
              {"id":20,"kind":"1d","width":40,"thickness":20,"deviceId":2}],
 "stock":[{"id":100,"materialId":10,"length":2800,"width":2070,"quantity":3,"edging":{"left":10}},
          {"id":101,"length":1000,"width":500,"quantity":1}],
 "pieces":[{"id":1000,"materialId":10,"length":600,"width":400,"quantity":4,"structure":["byLength"],
            "veneers":{"topVeneerId":7}},
           {"id":2000,"materialId":20,"length":900,"quantity":2,"shapeType":"linear",
            "shape":{"leftAngle":45,"rightAngle":0}}]
})";

// A configuration in the current layout: units, one profile, internals.
const char kConfig[] = R"({"version":2,"defaultUnits":{"time":"s","percent":"%"},
 "profiles":[{"name":"One","active":true,"algorithms":{"fast":true},
              "limits":{"maxTime":{"enabled":true,"limit":6}},"stockOrder":{"order":{"direction":"fromLarge"}}}],
 "internals":{"grouping":{"bigBoundary":0.4},"priority":{"highWeightMax":3.5}}
})";

class TSettings final : public TSettingsBase {
 public:
  std::unique_ptr<TSettingsBase> Clone() const override { return nullptr; }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs&) override {}
};

void WriteText(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary);
  out << aText;
}

std::string ReadBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What a job file gives a run: the project file of its stock and pieces (with their
// devices, materials, standard sizes and bands), the units, and what was left out.
std::string ReadJob(const vm::TVmTempFolder& aFolder, const std::string& aPath) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(aPath);
  TJobs jobs;
  const std::string project = aFolder.File("read.project");
  EXPECT_EQ(TFileSSI::Save(project, *stores.Formats, *stores.Sheets, jobs), 0);
  std::ostringstream read;
  read << ReadBytes(project) << '|' << int(stores.Units.Length) << int(stores.Units.Angle) << '|'
       << stores.SkipCount() << '|' << stores.SkippedPieces();
  return read.str();
}

// What a configuration gives a run: the profile records and the internals.
std::string ReadConfig(const std::string& aPath) {
  TTryConfig::SetCpuBenchmarkMs(300);
  TSettings settings;
  settings.InitDefaults();
  TQvSettingsReader::LoadFile(aPath, settings, kEngineConfigScope);
  vm::TVmMemoryStream profiles;
  settings.GetTryConfigs().Save(profiles);
  const TInternals& in = *settings.GetInternals();
  const TBestSolutionCriteria& c = in.BestSolutionCriteria;
  std::ostringstream read;
  read << std::string(profiles.Bytes().begin(), profiles.Bytes().end()) << '|';
  for (const Extended v : {in.Grouping.BigBoundary, in.Grouping.MidBoundary, in.Grouping.BigLimit,
                           in.Grouping.MidLimit, c.WasteWeight, c.RecycledWeight, c.UsedFieldWeight, c.NotUsedWeight,
                           c.FieldWeight, c.LayoutQualityWeight, c.LayoutScoreWeight, c.WasteQualityWeight,
                           in.EqualAndMoreEqual.BigThreshold, in.Adaptive.Threshold, in.Priority.AllUsedWeightMax,
                           in.Priority.CriticalWeightMax, in.Priority.HighWeightMax, in.Priority.NormalWeightMax})
    read << static_cast<double>(v) << ' ';
  return read.str();
}

std::vector<std::string> UnreadWarnings(const std::vector<std::string>& aWarnings) {
  std::vector<std::string> unread;
  for (const std::string& w : aWarnings)
    if (w.find(" is not read") != std::string::npos) unread.push_back(w);
  return unread;
}

std::string Lines(const std::vector<std::string>& aLines) {
  std::string text;
  for (const std::string& line : aLines) text += line + "\n";
  return text;
}

// The object at aAt: names and indexes with "/" between ("pieces/0/veneers"; "" the top).
TJsonValue& ObjectAt(TJsonValue& aDoc, std::string_view aAt) {
  TJsonValue* at = &aDoc;
  while (!aAt.empty()) {
    const std::size_t slash = aAt.find('/');
    const std::string step(aAt.substr(0, slash));
    at = at->IsArray() ? const_cast<TJsonValue*>(at->Item(std::stoul(step))) : at->Find(step);
    aAt = slash == std::string_view::npos ? std::string_view() : aAt.substr(slash + 1);
  }
  return *at;
}

struct TUnreadCase {
  const char* Name;
  bool Config;         // in the configuration, else in the job
  const char* At;      // the object the member is added to (ObjectAt)
  const char* Member;  // its name and its value (JSON)
  const char* Value;
  const char* Key;     // the key path the warning names
  const char* Place;   // where the warning says it stands, before the file
};

void PrintTo(const TUnreadCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class UnreadMember : public ::testing::TestWithParam<TUnreadCase> {};

constexpr char kStandardSize[] = R"( at "standardStockItems" element 0 (id 1001) at "materials" element 0 (id 10))";

const TUnreadCase kUnreadCases[] = {
    {"JobTop", false, "", "peices", "[]", "peices", ""},
    {"JobUnits", false, "defaultUnits", "lenght", R"("cm")", "defaultUnits.lenght", ""},
    {"Device", false, "devices/0", "canCrossCut", "true", "canCrossCut", R"( at "devices" element 0 (id 1))"},
    {"DeviceLimit", false, "devices/0/maxCutDepth", "limt", "2", "maxCutDepth.limt",
     R"( at "devices" element 0 (id 1))"},
    {"DeviceNameWithADot", false, "devices/1", "slants.supported", "false", "slants.supported",
     R"( at "devices" element 1 (id 2))"},
    {"EdgeBand", false, "veneers/0", "thicknes", "3", "thicknes", R"( at "veneers" element 0 (id 7))"},
    {"Material", false, "materials/1", "kerff", R"("3mm")", "kerff", R"( at "materials" element 1 (id 20))"},
    {"MaterialWasteEdging", false, "materials/0/reuseWaste/edging", "enabeld", "false", "reuseWaste.edging.enabeld",
     R"( at "materials" element 0 (id 10))"},
    {"StandardStockItem", false, "materials/0/standardStockItems/0", "structur", R"("byWidth")", "structur",
     kStandardSize},
    {"StandardStockItemEdging", false, "materials/0/standardStockItems/0/edging", "lft", "3", "edging.lft",
     kStandardSize},
    {"StockItem", false, "stock/0", "grain", R"("byLength")", "grain", R"( at "stock" element 0 (id 100))"},
    {"StockItemEdging", false, "stock/0/edging", "rigth", "10", "edging.rigth", R"( at "stock" element 0 (id 100))"},
    {"StockItemLeftOut", false, "stock/1", "materialID", "10", "materialID", R"( at "stock" element 1 (id 101))"},
    {"PieceRotation", false, "pieces/0", "canRotate", "true", "canRotate", R"( at "pieces" element 0 (id 1000))"},
    {"PieceGrain", false, "pieces/0", "grain", R"("byWidth")", "grain", R"( at "pieces" element 0 (id 1000))"},
    {"PieceBands", false, "pieces/0/veneers", "leftVeneer", "7", "veneers.leftVeneer",
     R"( at "pieces" element 0 (id 1000))"},
    {"PieceShape", false, "pieces/1/shape", "leftAngel", "30", "shape.leftAngel", R"( at "pieces" element 1 (id 2000))"},
    {"ConfigTop", true, "", "profile", "[]", "profile", ""},
    {"ConfigUnits", true, "defaultUnits", "tme", R"("m")", "defaultUnits.tme", ""},
    {"Profile", true, "profiles/0", "actve", "false", "actve", R"( at "profiles" element 0)"},
    {"ProfileTimeLimit", true, "profiles/0/limits", "maxTme", R"({"enabled":true,"limit":1})", "limits.maxTme",
     R"( at "profiles" element 0)"},
    {"ProfileStockOrder", true, "profiles/0/stockOrder/order", "directon", R"("fromSmall")",
     "stockOrder.order.directon", R"( at "profiles" element 0)"},
    {"ProfileNameWithADot", true, "profiles/0", "limits.maxTime", R"({"enabled":false})", "limits.maxTime",
     R"( at "profiles" element 0)"},
    {"Internals", true, "internals", "priorty", R"({"highWeightMax":1})", "priorty", R"( in "internals")"},
    {"InternalsGrouping", true, "internals/grouping", "bigBoundry", "0.5", "grouping.bigBoundry",
     R"( in "internals")"},
};

INSTANTIATE_TEST_SUITE_P(Levels, UnreadMember, ::testing::ValuesIn(kUnreadCases),
                         [](const ::testing::TestParamInfo<TUnreadCase>& aInfo) { return aInfo.param.Name; });

TEST_P(UnreadMember, IsNamedWithItsPlaceAndTheFileAndChangesNothing) {
  const TUnreadCase& c = GetParam();
  vm::TVmTempFolder folder("qv-unread");
  TJsonValuePtr doc = ParseJson(c.Config ? kConfig : kJob);
  const std::string plain = folder.File("plain.json"), misspelt = folder.File("misspelt.json");
  WriteText(plain, PrintJson(*doc));
  ObjectAt(*doc, c.At).Add(c.Member, ParseJson(c.Value));
  WriteText(misspelt, PrintJson(*doc));
  auto read = [&](const std::string& aPath) { return c.Config ? ReadConfig(aPath) : ReadJob(folder, aPath); };

  TWarningCapture warnings;
  const std::string withMember = read(misspelt);
  const std::vector<std::string> unread = UnreadWarnings(warnings.Messages);
  ASSERT_EQ(unread.size(), 1u) << Lines(warnings.Messages);
  EXPECT_EQ(unread[0], "Member " + QuoteForMessage(c.Key) +
                           " is not read: no member of that name is known there, it is passed over" + c.Place +
                           " in file " + QuoteForMessage(misspelt));
  // The reader's other warnings are those of the file without the member.
  std::vector<std::string> others;
  for (const std::string& w : warnings.Messages)
    if (w != unread[0]) others.push_back(w);
  warnings.Messages.clear();
  EXPECT_EQ(withMember, read(plain));
  EXPECT_EQ(others.size(), warnings.Messages.size()) << Lines(others) << Lines(warnings.Messages);
}

// A member given a second time, at every level of the job and of the configuration: the
// second is named with its place and the file, and the first is read as before.
struct TDuplicateCase {
  const char* Name;
  bool Config;
  const char* At;      // the object the member is given again in (ObjectAt)
  const char* Member;  // a member the object holds already, and another value for it
  const char* Value;
  const char* Key;     // the key path the warning names
  const char* Place;
};

void PrintTo(const TDuplicateCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class DuplicateMember : public ::testing::TestWithParam<TDuplicateCase> {};

const TDuplicateCase kDuplicateCases[] = {
    {"JobPieces", false, "", "pieces",
     R"([{"id":3000,"materialId":10,"length":500,"width":450,"quantity":6}])", "pieces", ""},
    {"JobUnits", false, "defaultUnits", "length", R"("cm")", "defaultUnits.length", ""},
    {"Device", false, "devices/0", "title", R"("Other")", "title", R"( at "devices" element 0 (id 1))"},
    {"DeviceLimit", false, "devices/0/maxCutDepth", "limit", "2", "maxCutDepth.limit",
     R"( at "devices" element 0 (id 1))"},
    {"EdgeBand", false, "veneers/0", "width", "40", "width", R"( at "veneers" element 0 (id 7))"},
    {"Material", false, "materials/0", "thickness", "5", "thickness", R"( at "materials" element 0 (id 10))"},
    {"MaterialWasteEdging", false, "materials/0/reuseWaste/edging", "default", "9", "reuseWaste.edging.default",
     R"( at "materials" element 0 (id 10))"},
    {"StandardStockItem", false, "materials/0/standardStockItems/0", "length", "100", "length", kStandardSize},
    {"StockItem", false, "stock/0", "quantity", "9", "quantity", R"( at "stock" element 0 (id 100))"},
    {"StockItemEdging", false, "stock/0/edging", "left", "3", "edging.left", R"( at "stock" element 0 (id 100))"},
    {"Piece", false, "pieces/0", "quantity", "2", "quantity", R"( at "pieces" element 0 (id 1000))"},
    {"PieceGrain", false, "pieces/0", "structure", R"(["byWidth"])", "structure",
     R"( at "pieces" element 0 (id 1000))"},
    {"PieceBands", false, "pieces/0/veneers", "topVeneerId", "99", "veneers.topVeneerId",
     R"( at "pieces" element 0 (id 1000))"},
    {"PieceShape", false, "pieces/1/shape", "leftAngle", "10", "shape.leftAngle",
     R"( at "pieces" element 1 (id 2000))"},
    {"ConfigProfiles", true, "", "profiles", R"([{"name":"Two"}])", "profiles", ""},
    {"ConfigVersion", true, "", "version", "1", "version", ""},
    {"ConfigUnits", true, "defaultUnits", "time", R"("min")", "defaultUnits.time", ""},
    {"Profile", true, "profiles/0", "name", R"("Two")", "name", R"( at "profiles" element 0)"},
    {"ProfileLimits", true, "profiles/0", "limits", R"({"maxTime":{"enabled":true,"limit":1}})", "limits",
     R"( at "profiles" element 0)"},
    {"ProfileTimeLimit", true, "profiles/0/limits/maxTime", "limit", "1", "limits.maxTime.limit",
     R"( at "profiles" element 0)"},
    {"Internals", true, "internals", "grouping", R"({"bigBoundary":0.9})", "grouping", R"( in "internals")"},
    {"InternalsGrouping", true, "internals/grouping", "bigBoundary", "0.9", "grouping.bigBoundary",
     R"( in "internals")"},
};

INSTANTIATE_TEST_SUITE_P(Levels, DuplicateMember, ::testing::ValuesIn(kDuplicateCases),
                         [](const ::testing::TestParamInfo<TDuplicateCase>& aInfo) { return aInfo.param.Name; });

TEST_P(DuplicateMember, IsNamedWithItsPlaceAndTheFileAndTheFirstIsRead) {
  const TDuplicateCase& c = GetParam();
  vm::TVmTempFolder folder("qv-duplicate");
  TJsonValuePtr doc = ParseJson(c.Config ? kConfig : kJob);
  const std::string plain = folder.File("plain.json"), twice = folder.File("twice.json");
  WriteText(plain, PrintJson(*doc));
  TJsonValue& at = ObjectAt(*doc, c.At);
  ASSERT_NE(at.Find(c.Member), nullptr);
  at.Add(c.Member, ParseJson(c.Value));
  WriteText(twice, PrintJson(*doc));
  auto read = [&](const std::string& aPath) { return c.Config ? ReadConfig(aPath) : ReadJob(folder, aPath); };

  TWarningCapture warnings;
  const std::string withTwice = read(twice);
  const std::string expected = "Member " + QuoteForMessage(c.Key) +
                               " is given more than once: the first one is read, this one is passed over" + c.Place +
                               " in file " + QuoteForMessage(twice);
  std::vector<std::string> others;
  int named = 0;
  for (const std::string& w : warnings.Messages)
    if (w == expected) ++named;
    else others.push_back(w);
  EXPECT_EQ(named, 1) << Lines(warnings.Messages);
  warnings.Messages.clear();
  EXPECT_EQ(withTwice, read(plain));
  EXPECT_EQ(others.size(), warnings.Messages.size()) << Lines(others) << Lines(warnings.Messages);
}

// The older flat layout names a member given twice as well, at the top and in a profile.
TEST(DuplicateMembers, AreNamedInTheFlatLayoutToo) {
  TWarningCapture warnings;
  TSettings settings;
  settings.InitDefaults();
  TQvSettingsReader::Load(*ParseJson(R"({"TryConfigs":[{"Name":"a","MaxTime":5,"MaxTime":9}],"TryConfigs":[]})"),
                          settings, kEngineConfigScope);
  EXPECT_EQ(warnings.Messages,
            (std::vector<std::string>{
                R"(Member "TryConfigs" is given more than once: the first one is read, this one is passed over)",
                R"(Member "MaxTime" is given more than once: the first one is read, this one is passed over at )"
                R"("TryConfigs" element 0)"}));
  ASSERT_EQ(settings.GetTryConfigs().Count(), 1);
  EXPECT_EQ(settings.GetTryConfigs().GetItem(0)->GetMaxTime(), 5);
}

// An object of a limit, a method switch or an option given with its values but without
// "enabled" is read and not applied: that is named. "enabled": false is the user's own
// choice and stays silent, as does a switch that is on by itself.
struct TSwitchCase {
  const char* Name;
  bool Config;
  const char* At;
  const char* Member;
  const char* Value;
  const char* Key;  // the key path named, or "" for no warning
  const char* Place;
};

void PrintTo(const TSwitchCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class SwitchWithoutEnabled : public ::testing::TestWithParam<TSwitchCase> {};

const TSwitchCase kSwitchCases[] = {
    {"TimeLimit", true, "profiles/0/limits", "maxTimeSingle", R"({"limit":"1s"})", "limits.maxTimeSingle",
     R"( at "profiles" element 0)"},
    {"TimeLimitOff", true, "profiles/0/limits", "maxTimeSingle", R"({"enabled":false,"limit":"1s"})", "", ""},
    {"CombinationLimit", true, "profiles/0/limits", "maxCombinations", R"({"limit":1000})",
     "limits.maxCombinations", R"( at "profiles" element 0)"},
    {"WasteLimit", true, "profiles/0/limits", "goodEnoughWaste", R"({"limit":5})", "limits.goodEnoughWaste",
     R"( at "profiles" element 0)"},
    {"GeneticSearch", true, "profiles/0/algorithms", "ai", R"({"level":2})", "algorithms.ai",
     R"( at "profiles" element 0)"},
    {"SwitchToSmall", true, "profiles/0/stockOrder/order", "switchToSmall", R"({"minWaste":10})",
     "stockOrder.order.switchToSmall", R"( at "profiles" element 0)"},
    // On unless "enabled" says otherwise: its values apply.
    {"AdaptiveOrderOnByItself", true, "profiles/0/stockOrder", "adaptiveOrder", R"({"maxTries":3})", "", ""},
    {"MethodSwitchOnByItself", true, "profiles/0", "advanced", R"({"dynamicMethodSwitch":{"threshold":"5s"}})", "",
     ""},
    {"RandomOrders", true, "profiles/0/stockOrder/order", "randomOrders", R"({"count":4})",
     "stockOrder.order.randomOrders", R"( at "profiles" element 0)"},
    {"EmptyObject", true, "profiles/0/limits", "maxTimeSingle", "{}", "", ""},
    {"DeviceCutLength", false, "devices/1", "maxCutLengthByWidth", R"({"limit":100})", "maxCutLengthByWidth",
     R"( at "devices" element 1 (id 2))"},
    {"MaterialStackCutting", false, "materials/1", "stackCutting", R"({"stackSize":3})", "stackCutting",
     R"( at "materials" element 1 (id 20))"},
};

INSTANTIATE_TEST_SUITE_P(Objects, SwitchWithoutEnabled, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<TSwitchCase>& aInfo) { return aInfo.param.Name; });

TEST_P(SwitchWithoutEnabled, IsNamedAsNotApplied) {
  const TSwitchCase& c = GetParam();
  vm::TVmTempFolder folder("qv-switch");
  TJsonValuePtr doc = ParseJson(c.Config ? kConfig : kJob);
  ASSERT_EQ(ObjectAt(*doc, c.At).Find(c.Member), nullptr);
  ObjectAt(*doc, c.At).Add(c.Member, ParseJson(c.Value));
  const std::string path = folder.File("switch.json");
  WriteText(path, PrintJson(*doc));
  TWarningCapture warnings;
  if (c.Config) ReadConfig(path);
  else ReadJob(folder, path);
  std::vector<std::string> named;
  for (const std::string& w : warnings.Messages)
    if (w.find(" is not applied") != std::string::npos) named.push_back(w);
  if (std::string(c.Key).empty()) {
    EXPECT_EQ(named, std::vector<std::string>()) << Lines(warnings.Messages);
    return;
  }
  EXPECT_EQ(named, (std::vector<std::string>{"Member " + QuoteForMessage(c.Key) +
                                             " is not applied: it has no \"enabled\", and only \"enabled\": true "
                                             "applies what it gives" +
                                             c.Place + " in file " + QuoteForMessage(path)}));
}

// Every object of aDoc.
void CollectObjects(const TJsonValue& aValue, std::set<const TJsonValue*>& aObjects) {
  if (aValue.IsObject()) {
    aObjects.insert(&aValue);
    for (const TJsonPair& pair : aValue.Pairs()) CollectObjects(*pair.Value, aObjects);
  } else if (aValue.IsArray()) {
    for (const TJsonValuePtr& item : aValue.Items()) CollectObjects(*item, aObjects);
  }
}

// Adds null at the key path aPath of aObject where nothing is (a null reads as absent),
// with the objects on the way; true when it added anything.
bool AddNullAt(TJsonValue& aObject, std::string_view aPath) {
  TJsonValue* at = &aObject;
  bool added = false;
  for (;;) {
    const std::size_t dot = aPath.find('.');
    const std::string name(aPath.substr(0, dot));
    TJsonValue* next = at->Find(name);
    if (dot == std::string_view::npos) {
      if (!next) at->Add(name, TJsonValue::CreateNull());
      return added || !next;
    }
    if (!next) {
      next = at->Add(name, TJsonValue::CreateObject());
      added = true;
    }
    if (!next->IsObject()) return added;
    at = next;
    aPath.remove_prefix(dot + 1);
  }
}

// Runs aRead on aDoc and puts every key path it looked up into the object it looked it
// up in (as null: read as absent, so the second read takes the same way). Gives how
// many it added.
template <class F>
int AddEveryKeyLookedUp(TJsonValue& aDoc, F&& aRead) {
  std::set<const TJsonValue*> objects;
  CollectObjects(aDoc, objects);
  std::vector<std::pair<const TJsonValue*, std::string>> lookups;
  {
    const TJsonLookupWatch watch([&](const TJsonValue& aObject, std::string_view aPath) {
      if (objects.count(&aObject) != 0) lookups.emplace_back(&aObject, std::string(aPath));
    });
    aRead(aDoc);
  }
  int added = 0;
  for (const auto& [object, path] : lookups)
    if (AddNullAt(const_cast<TJsonValue&>(*object), path)) ++added;
  return added;
}

// Null stands for no object: where a reader refuses a null that AddEveryKeyLookedUp gave
// a member that holds an object, every member of that name is given empty instead.
template <class F>
void GiveObjectsTheirObjects(TJsonValuePtr& aDoc, F&& aRead) {
  const std::string said = ": an object is expected, not null";
  for (int round = 0; round < 100; ++round) {
    try {
      aRead(*aDoc);
      return;
    } catch (const EQvInputError& e) {
      const std::string text = e.Message();
      const std::size_t end = text.find("\"" + said);
      ASSERT_TRUE(text.rfind("Wrong type for \"", 0) == 0 && end != std::string::npos) << text;
      const std::string path = text.substr(16, end - 16);
      const std::string member = "\"" + path.substr(path.rfind('.') + 1) + "\":";
      std::string json = PrintJson(*aDoc);
      for (std::size_t at = json.find(member + "null"); at != std::string::npos; at = json.find(member + "null", at))
        json.replace(at + member.size(), 4, "{}");
      aDoc = ParseJson(json);
    }
  }
  ADD_FAILURE() << "objects without end";
}

// The tables of the members each reader reads hold every key it looks up: a document
// that holds every one of them (also those read only under some condition, as far as
// the document leads the reader there) draws no warning of a member not read.
TEST(UnreadMembers, EveryKeyAReaderLooksUpIsInItsTable) {
  auto readJob = [](const TJsonValue& aDoc) {
    TQvInputStores stores = TQvInputStores::Create();
    stores.Load(aDoc);
  };
  auto readConfig = [](const TJsonValue& aDoc) {
    TTryConfig::SetCpuBenchmarkMs(300);
    TSettings settings;
    settings.InitDefaults();
    TQvSettingsReader::Load(aDoc, settings, TConfigParts{cpConfig, cpPaths, cpProfiles, cpInternals});
  };
  std::string text;
  std::string cause;
  ASSERT_TRUE(ReadWholeFile(std::string(QV_EXAMPLES_DIR) + "/input.json", text, cause)) << cause;
  const std::string exampleJob = text;
  ASSERT_TRUE(ReadWholeFile(std::string(QV_EXAMPLES_DIR) + "/config.json", text, cause)) << cause;
  const std::string exampleConfig = text;
  const std::pair<std::string, bool> documents[] = {
      {kJob, false},
      {exampleJob, false},
      // A device without "stripCutting" reads "stripCuts"; a material without
      // "stackCutting.defStackSize" reads "stackCutting.stackSize".
      {R"({"devices":[{"id":1}],"veneers":[],"materials":[{"id":2,"deviceId":1,"thickness":18,"stackCutting":{}}],)"
       R"("stock":[],"pieces":[]})",
       false},
      {kConfig, true},
      {exampleConfig, true},
      // The older flat layout, every scope, with one profile.
      {R"({"TryConfigs":[{"Name":"p"}]})", true},
  };
  for (const auto& [json, config] : documents) {
    SCOPED_TRACE(json.substr(0, 120));
    TJsonValuePtr doc = ParseJson(json);
    const int added = config ? AddEveryKeyLookedUp(*doc, readConfig) : AddEveryKeyLookedUp(*doc, readJob);
    EXPECT_GT(added, 0);
    if (config) GiveObjectsTheirObjects(doc, readConfig);
    else GiveObjectsTheirObjects(doc, readJob);
    TWarningCapture warnings;
    if (config) readConfig(*doc);
    else readJob(*doc);
    EXPECT_EQ(UnreadWarnings(warnings.Messages), std::vector<std::string>()) << PrintJson(*doc);
  }
}

// The lines a quiet console shows: the warnings of members not read, given twice or not
// applied, in either layout, of values not known, of elements skipped, of a
// configuration run without, and the count lines of their summaries; no other warning.
TEST(UnreadMembers, LinesOfWhatTheReaderPassesOverAreKnownWithTheirCounts) {
  const std::pair<const char*, bool> lines[] = {
      {R"(Member "peices" is not read: no member of that name is known there, it is passed over in file "a.json")",
       true},
      {R"(Member "x" of "TryConfigs" element 3 (id 4) is not read: a settings document without "version" 2 ...)",
       true},
      {R"(... and 12 more like this: Member "peices" is not read)", true},
      {R"(... and 2 more like this: Member "x" of "..." element ... is not read)", true},
      {R"(Member "quantity" is given more than once: the first one is read, this one is passed over at ...)", true},
      {R"(Member "limits.maxTime" is not applied: it has no "enabled", and only "enabled": true applies ...)", true},
      {R"(Piece skipped: "materialId" 9 names no loaded material at "pieces" element 0)", true},
      {R"(... and 3 more like this: Piece skipped: "materialId")", true},
      {R"(Stock item skipped: it has no "materialId" at "stock" element 1)", true},
      {R"(Element skipped: "pieces" element 3 is no object but 7)", true},
      {R"(Config file "c.json" doesn't exist! Using defaults. The built-in profiles run.)", true},
      {R"(... and 3 more warnings of other kinds)", true},
      {R"(... and 3 more like this: Sheet ... of ... x ... mm)", false},
      {R"(Configuration of sheet 3: trims)", false},
      {R"(Unknown enum value: "Member \"x\" is not read"! (at "pieces" element 0))", true},
      {R"(Unknown set element: "byLenght"! (key "structure" at "pieces" element 2 (id 1003) in file "j.json"))", true},
      {R"(... and 4 more like this: Unknown set element)", true},
      {R"(Band not found: "veneers.leftVeneerId" 99 names no loaded band at "pieces" element 0; that side has no band)",
       true},
      {R"(Expected object, but found something else! See key "limits.maxTime.limit" at "profiles" element 0.)", true},
      {R"(Sheet 3 of 10 x 20 mm: the trims leave no room)", false},
  };
  for (const auto& [line, shown] : lines) EXPECT_EQ(IsPassedOverInputLine(line), shown) << line;
}

}  // namespace unread_members_test
