// End-to-end tests of what the engine program does with input it cannot use as it
// stands: pieces it leaves out, unit names it does not know, values the search could
// not count with, a plan it could not write and a configuration in the older layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kInputTestData = QFA_TEST_DATA;
const std::string kInputExamples = QFA_EXAMPLES;

std::string InputSuffix() { return "-i" + std::to_string(::getpid()); }

// One board material (id 1, device 1) with two sheets of 1000 x 1000 mm, four pieces of
// 300 x 300 of it, and aMore (pieces, materials) added to the arrays.
std::string SmallJob(const std::string& aMaterials, const std::string& aPieces) {
  return R"({"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1,"kerf":4})" +
         (aMaterials.empty() ? "" : "," + aMaterials) + R"(],
 "stock":[{"id":10,"materialId":1,"length":1000,"width":1000,"quantity":2}],
 "pieces":[{"id":1,"materialId":1,"length":300,"width":300,"quantity":4})" +
         (aPieces.empty() ? "" : "," + aPieces) + "]}";
}

// The "pieces" statistics of a plan: used and left (-1 when absent).
std::pair<int64_t, int64_t> PlanPieces(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* stats = doc->Find("statistics");
  const TJsonValue* pieces = stats ? stats->Find("pieces") : nullptr;
  if (!pieces || !pieces->Find("used") || !pieces->Find("left")) return {-1, -1};
  return {std::stoll(pieces->Find("used")->Text()), std::stoll(pieces->Find("left")->Text())};
}

// The number after a console statistics label ("  Left pieces      : "), or -1.
int64_t ConsoleCount(const std::string& aOut, const std::string& aLabel) {
  const std::size_t at = aOut.find(aLabel);
  if (at == std::string::npos) return -1;
  return std::stoll(aOut.substr(at + aLabel.size()));
}

class EngineInput : public ::testing::Test {
 protected:
  TResult Run(const std::vector<std::string>& aArgs) { return TProgram(theFolder.Path(), InputSuffix()).Run(aArgs); }
  std::string Path(const std::string& aName) const { return (theFolder / aName).string(); }
  std::string Write(const std::string& aName, const std::string& aText) {
    WriteText(theFolder / aName, aText);
    return Path(aName);
  }
  const std::string theQuick = kInputTestData + "/quick.json";
  TTempFolder theFolder;
};

// Every piece the reader leaves out is demanded and not placed: it counts among the
// left pieces of the console and of the plan, and its warning reaches standard error
// even with -q (which hides progress, not lost pieces).
TEST_F(EngineInput, PiecesTheReaderLeavesOutCountAsLeft) {
  struct TCase {
    const char* Name;
    std::string Materials, Pieces;
    int64_t Demanded;
    const char* Warning;
  } cases[] = {
      {"no materialId", "", R"({"id":2,"length":200,"width":200,"quantity":3})", 7, R"(it has no "materialId")"},
      {"materialId null", "", R"({"id":2,"materialId":null,"length":200,"width":200,"quantity":3})", 7,
       R"(its "materialId" is null)"},
      {"unknown material", "", R"({"id":2,"materialId":999,"length":200,"width":200,"quantity":3})", 7,
       R"("materialId" 999 names no loaded material)"},
      {"material without a device", R"({"id":2,"kind":"2d","thickness":18})",
       R"({"id":2,"materialId":2,"length":200,"width":200,"quantity":3})", 7, R"(Material skipped: it has no "deviceId")"},
      {"material of an unknown device", R"({"id":2,"kind":"2d","thickness":18,"deviceId":7})",
       R"({"id":2,"materialId":2,"length":200,"width":200,"quantity":3})", 7, R"("deviceId" 7 names no loaded device)"},
      {"piece that is no object", "", R"("a piece")", 4, R"("pieces" element 1 is no object)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string job = Write("job.json", SmallJob(c.Materials, c.Pieces));
    const TResult quiet = Run({"-q", "-c", theQuick, "-i", job, "-o", Path("plan.json")});
    ASSERT_EQ(quiet.ExitCode, 0) << quiet.Err;
    EXPECT_NE(quiet.Err.find(c.Warning), std::string::npos) << quiet.Err;
    EXPECT_EQ(quiet.Out, "");
    const auto [used, left] = PlanPieces(ReadText(Path("plan.json")));
    EXPECT_EQ(used, 4);
    EXPECT_EQ(used + left, c.Demanded);
    // Without -q the console says it once, and counts the same.
    const TResult loud = Run({"-c", theQuick, "-i", job, "-o", Path("plan.json")});
    ASSERT_EQ(loud.ExitCode, 0) << loud.Err;
    const std::size_t first = loud.Out.find(c.Warning);
    EXPECT_NE(first, std::string::npos) << loud.Out;
    EXPECT_EQ(loud.Out.find(c.Warning, first + 1), std::string::npos) << loud.Out;
    EXPECT_EQ(ConsoleCount(loud.Out, "  Used pieces      : "), 4) << loud.Out;
    EXPECT_EQ(ConsoleCount(loud.Out, "  Left pieces      : "), c.Demanded - 4) << loud.Out;
  }
}

// A material that names no kind of its own (or a kind the reader does not know) is cut
// as boards without a width and as bars with one: its pieces are placed like those of a
// material that says so.
TEST_F(EngineInput, AMaterialWithoutAKindIsCutAsItsWidthSays) {
  struct TCase {
    const char* Name;
    std::string Materials, Pieces, Stock;
  } cases[] = {
      {"board without a kind", R"({"id":2,"title":"Plain","thickness":18,"deviceId":1,"kerf":4})",
       R"({"id":2,"materialId":2,"length":500,"width":300,"quantity":3})",
       R"({"id":20,"materialId":2,"length":2800,"width":2070,"quantity":1})"},
      {"board of an unknown kind", R"({"id":2,"title":"Plain","kind":"plate","thickness":18,"deviceId":1,"kerf":4})",
       R"({"id":2,"materialId":2,"length":500,"width":300,"quantity":3})",
       R"({"id":20,"materialId":2,"length":2800,"width":2070,"quantity":1})"},
      {"bar without a kind", R"({"id":2,"title":"Tube","width":40,"thickness":40,"deviceId":1,"kerf":3})",
       R"({"id":2,"materialId":2,"length":1200,"quantity":4})",
       R"({"id":20,"materialId":2,"length":6000,"quantity":1})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string job = SmallJob(c.Materials, c.Pieces);
    const std::string stock = R"("stock":[)";
    job.insert(job.find(stock) + stock.size(), c.Stock + ",");
    const TResult run = Run({"-q", "-c", theQuick, "-i", Write("job.json", job), "-o", Path("plan.json")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string plan = ReadText(Path("plan.json"));
    const auto [used, left] = PlanPieces(plan);
    EXPECT_EQ(left, 0) << plan;
    EXPECT_EQ(used, 4 + std::stoll(c.Pieces.substr(c.Pieces.find("\"quantity\":") + 11))) << plan;
  }
}

// Mutations of the example job: whatever the reader leaves out, placed and left pieces
// add up to every piece the job asks for, in the console and in the plan.
TEST_F(EngineInput, PlacedAndLeftPiecesAddUpOverMutationsOfTheExample) {
  const std::string example = ReadText(kInputExamples + "/input.json");
  // Each mutation replaces the first occurrence of a text of the example.
  struct TCase {
    const char* Name;
    std::string From, To;
  } cases[] = {
      {"a piece without material", "\"id\": 1001,\n   \"materialId\": 101,", "\"id\": 1001,"},
      {"a material without device", R"("deviceId": 2)", R"("deviceId": null)"},
      {"a material of an unknown device", R"("deviceId": 1,)", R"("deviceId": 5,)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = example;
    const std::size_t at = text.find(c.From);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.From.size(), c.To);
    const std::string job = Write("example.json", text);
    int64_t demanded = 0;
    const qv::TJsonValuePtr doc = qv::ParseJson(text);
    for (const qv::TJsonValuePtr& piece : doc->Find("pieces")->Items())
      demanded += std::stoll(piece->Find("quantity")->Text());
    const TResult r = Run({"-c", theQuick, "-i", job, "-o", Path("plan.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const int64_t used = ConsoleCount(r.Out, "  Used pieces      : ");
    const int64_t left = ConsoleCount(r.Out, "  Left pieces      : ");
    EXPECT_EQ(used + left, demanded) << r.Out;
    EXPECT_GT(left, 0) << r.Out;
    EXPECT_EQ(PlanPieces(ReadText(Path("plan.json"))), std::make_pair(used, left));
  }
}

// A saw of one cut level that counts the edging cannot cut the trims of a sheet trimmed
// on two sides. The warning on the console and in the log names the sheet in the unit
// the input was given in, whatever unit the plan is written in.
TEST_F(EngineInput, TheTrimWarningNamesTheSheetInTheInputsUnit) {
  auto job = [](const std::string& aUnits, const std::string& aLength, const std::string& aWidth,
                const std::string& aTrim) {
    return R"({"defaultUnits":{"length":")" + aUnits + R"("},
 "devices":[{"id":1,"title":"Saw","materialKind":"2d","maxCutDepth":{"enabled":true,"limit":1,"includeEdging":true}}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":"18mm","deviceId":1,"kerf":"4mm"}],
 "stock":[{"id":10,"materialId":1,"length":)" +
           aLength + R"(,"width":)" + aWidth + R"(,"quantity":1,"edging":{"left":)" + aTrim + R"(,"top":)" + aTrim +
           R"(}}],
 "pieces":[{"id":1,"materialId":1,"length":"600mm","width":"400mm","quantity":2}]})";
  };
  struct TCase {
    const char* Name;
    std::string Job, PlanUnits;
    const char* Sheet;
  } cases[] = {
      {"mm", job("mm", "2800", "2070", "10"), "mm", "2800x2070"},
      {"in", job("in", "96", "48", "0.5"), "mm", "96x48"},
      {"cm, plan in inches", job("cm", "280", "207.5", "1"), "in", "280x207.5"},
  };
  const fs::path log = theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string warning =
        std::string("The trim cuts of sheet ") + c.Sheet + " need more cut levels than the device's 1; the layout gets none";
    const TResult r = Run({"-c", theQuick, "-i", Write("job.json", c.Job), "-o", Path("plan.json"), "-lu", c.PlanUnits});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(warning), std::string::npos) << r.Out;
    EXPECT_NE(ReadText(log).find(warning), std::string::npos) << ReadText(log);
  }
}

// A unit name that is not known is refused like a value's unknown unit, naming the key,
// the value and the file; nothing is read as millimetres or radians in its place.
TEST_F(EngineInput, UnknownUnitNamesAreRefused) {
  struct TCase {
    const char* Name;
    std::string Job, Config;
    std::vector<std::string> ErrHas;
  } cases[] = {
      {"inch", R"({"defaultUnits":{"length":"inch"},"devices":[{"id":1}]})", "",
       {R"(Unknown length units! (key "defaultUnits.length", value "inch")", "job.json"}},
      {"inches", R"({"defaultUnits":{"length":"inches"},"devices":[{"id":1}]})", "",
       {R"(value "inches")", "job.json"}},
      {"furlong", R"({"defaultUnits":{"length":"furlong"},"devices":[{"id":1}]})", "",
       {R"(value "furlong")", "job.json"}},
      {"grad", R"({"defaultUnits":{"angle":"grad"},"devices":[{"id":1}]})", "",
       {R"(Unknown angle units! (key "defaultUnits.angle", value "grad")", "job.json"}},
      {"time unit of the configuration", "",
       R"({"version":2,"defaultUnits":{"time":"fortnight"},"profiles":[{"name":"p"}]})",
       {R"(Unknown time units! (key "defaultUnits.time", value "fortnight")", "config.json"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string job = c.Job.empty() ? kInputTestData + "/grouping.json" : Write("job.json", c.Job);
    const std::string config = c.Config.empty() ? theQuick : Write("config.json", c.Config);
    const TResult r = Run({"-c", config, "-i", job, "-o", Path("plan.json")});
    EXPECT_EQ(r.ExitCode, 4) << r.Out << r.Err;
    for (const std::string& part : c.ErrHas) EXPECT_NE(r.Err.find(part), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Optimizing..."), std::string::npos) << r.Out;
  }
  // The angle of a slanted end with a unit that is not known names the unit.
  const std::string slant = Write(
      "slant.json", R"({"devices":[{"id":1,"materialKind":"1d"}],
 "materials":[{"id":1,"kind":"1d","width":40,"thickness":20,"deviceId":1}],
 "pieces":[{"id":1,"materialId":1,"length":500,"quantity":1,"shapeType":"linear",
            "shape":{"leftAngle":"45grad","rightAngle":0}}]})");
  const TResult r = Run({"-q", "-c", theQuick, "-i", slant});
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("\"45grad\""), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("between -90 and 90"), std::string::npos) << r.Err;
}

// Other names that are not known keep their default with a warning that names the key
// and where it stands.
TEST_F(EngineInput, UnknownNamesAreWarnedWithKeyAndPlace) {
  std::string job = SmallJob("", "");
  job.replace(job.find(R"("materialKind":"2d")"), 19, R"("materialKind":"2d","firstCutDirection":"diagonal")");
  const std::string path = Write("job.json", job);
  const TResult r = Run({"-c", theQuick, "-i", path, "-o", Path("plan.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find(R"(Unknown enum value: "diagonal"! (key "firstCutDirection" at "devices" element 0 (id 1) in file ")" +
                       path + "\")"),
            std::string::npos)
      << r.Out;
}

// Values the search could not count with are refused while reading, naming the key,
// the element and the file, before any search starts.
TEST_F(EngineInput, ValuesTheSearchCannotUseAreRefusedWhileReading) {
  struct TCase {
    const char* Name;
    std::string Job, Config;
    std::vector<std::string> ErrHas;
  } cases[] = {
      {"a quantity of 2147483647", SmallJob("", R"({"id":2,"materialId":1,"length":20,"width":20,"quantity":2147483647})"),
       "", {R"(Value out of range for "quantity": 2147483647)", R"(at "pieces" element 1 (id 2))", "job.json"}},
      {"quantities that add up past a run",
       SmallJob("", R"({"id":2,"materialId":1,"length":20,"width":20,"quantity":999999})"), "",
       {R"(Value out of range for "quantity": 999999)", "1000003 pieces", R"(at "pieces" element 1 (id 2))",
        "job.json"}},
      {"a kerf of 200 km", SmallJob(R"({"id":2,"kind":"1d","width":40,"thickness":20,"deviceId":1,"kerf":200000000})", ""),
       "", {R"(Value out of range for "kerf": 200000000)", R"(at "materials" element 1 (id 2))", "job.json"}},
      {"a surplus of 200 km",
       SmallJob("", R"({"id":2,"materialId":1,"length":20,"width":20,"quantity":1,"surplus":200000000})"), "",
       {R"(Value out of range for "surplus": 200000000)", R"(at "pieces" element 1 (id 2))", "job.json"}},
      {"a weight of 1e300", SmallJob("", R"({"id":2,"materialId":1,"length":20,"width":20,"quantity":1,"weight":1e300})"),
       "", {R"(Value out of range for "weight": 1e300)", R"(at "pieces" element 1 (id 2))", "job.json"}},
      {"a weight modifier of 1e300",
       SmallJob("", R"({"id":2,"materialId":1,"length":20,"width":20,"quantity":1,"weightModifier":1e300})"), "",
       {R"(Value out of range for "weightModifier": 1e300)", R"(at "pieces" element 1 (id 2))"}},
      {"an internal weight of 1e300", "",
       R"({"version":2,"profiles":[{"name":"p"}],"internals":{"bestSolutionCriteria":{"wasteWeight":1e300}}})",
       {R"(Value out of range for "wasteWeight": 1e300)", R"(in "internals")", "config.json"}},
      {"a switch threshold of 1e18 seconds", "",
       R"({"version":2,"profiles":[{"name":"Far","limits":{"maxTime":{"enabled":true,"limit":"2s"}},
           "advanced":{"dynamicMethodSwitch":{"enabled":true,"threshold":1e18}}}]})",
       {R"(Value out of range for "advanced.dynamicMethodSwitch.threshold": 1e18)", R"(in profile "Far")",
        R"("profiles" element 0)", "config.json"}},
      {"no active profile", "", R"({"version":2,"profiles":[{"name":"Off","active":false}]})",
       {"No active config profiles found!", "config.json"}},
      // Twelve pieces of normal priority and eight below it: the eight would weigh less
      // than nothing, and the search would leave every piece beside free sheets.
      {"a negative priority",
       SmallJob("", R"({"id":2,"materialId":1,"length":200,"width":200,"quantity":8,"priority":-1})"), "",
       {R"(Value out of range for "priority": -1 (may not be negative))", R"(at "pieces" element 1 (id 2))",
        "job.json"}},
      {"a negative weight modifier",
       SmallJob("", R"({"id":2,"materialId":1,"length":200,"width":200,"quantity":8,"weightModifier":-1})"), "",
       {R"(Value out of range for "weightModifier": -1 (not above zero))", R"(at "pieces" element 1 (id 2))",
        "job.json"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string job = c.Job.empty() ? kInputTestData + "/grouping.json" : Write("job.json", c.Job);
    const std::string config = c.Config.empty() ? theQuick : Write("config.json", c.Config);
    const TResult r = Run({"-c", config, "-i", job, "-o", Path("plan.json")});
    EXPECT_EQ(r.ExitCode, 4) << r.Out << r.Err;
    for (const std::string& part : c.ErrHas) EXPECT_NE(r.Err.find(part), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Optimizing..."), std::string::npos) << r.Out;
  }
}

// A profile the run cannot start with ends the run naming the profile and the file it
// was given in.
TEST_F(EngineInput, AProfileTheRunCannotStartWithIsNamedWithItsFile) {
  const std::string config = Write("listed-config.json", R"({"version":2,"profiles":[{"name":"Listed",
      "limits":{"maxTime":{"enabled":true,"limit":5}},"stockOrder":{"order":{"direction":"custom"}}}]})");
  const TResult r = Run({"-c", config, "-i", kInputTestData + "/grouping.json", "-o", Path("plan.json")});
  EXPECT_EQ(r.ExitCode, 4) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("EQvProfileError: Custom sheet order selected, but no list of sheets available! A run is "
                       "given no list of stock to follow: choose another \"stockOrder.order.direction\" in profile "
                       "\"Listed\" in file \"" + config + "\""),
            std::string::npos)
      << r.Err;
}

// A plan that cannot be written is found before the search starts, and the check
// leaves nothing behind.
TEST_F(EngineInput, APlanThatCannotBeWrittenIsFoundBeforeTheSearch) {
  Write("regular", "not a folder");
  fs::create_directories(theFolder / "folder");
  struct TCase {
    const char* Name;
    std::string Plan;
    const char* Cause;
  } cases[] = {
      {"below a regular file", Path("regular/plan.json"), "Not a directory"},
      {"a folder", Path("folder"), "Is a directory"},
      {"below a folder that does not exist", Path("none/plan.json"), "No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run({"-c", theQuick, "-i", kInputExamples + "/input.json", "-o", c.Plan});
    EXPECT_EQ(r.ExitCode, 4) << r.Err;
    EXPECT_NE(r.Err.find("Cannot create file \"" + c.Plan + "\". " + c.Cause), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Optimizing..."), std::string::npos) << r.Out;
  }
  // The check writes no file of its own.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(theFolder / "folder")) names.push_back(e.path().filename());
  EXPECT_TRUE(names.empty());
  // A folder the user may not write to (root may write anywhere, so only other users
  // can see this case).
  if (::geteuid() != 0) {
    fs::create_directories(theFolder / "locked");
    fs::permissions(theFolder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const TResult r = Run({"-c", theQuick, "-i", kInputExamples + "/input.json", "-o", Path("locked/plan.json")});
    EXPECT_EQ(r.ExitCode, 4) << r.Err;
    EXPECT_NE(r.Err.find("Permission denied"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Optimizing..."), std::string::npos) << r.Out;
    fs::permissions(theFolder / "locked", fs::perms::owner_all);
  }
  // A plan that can be written still is, and only it is left.
  const TResult ok = Run({"-q", "-c", theQuick, "-i", kInputTestData + "/grouping.json", "-o", Path("folder/plan.json")});
  ASSERT_EQ(ok.ExitCode, 0) << ok.Err;
  names.clear();
  for (const auto& e : fs::directory_iterator(theFolder / "folder")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"plan.json"});
}

// A configuration without "version" 2 is still read in the older flat layout, but every
// member that layout does not read is named.
TEST_F(EngineInput, AConfigurationInTheOlderLayoutNamesWhatItDoesNotRead) {
  const std::string profiles =
      R"("defaultUnits":{"time":"s"},"profiles":[{"name":"One","limits":{"maxTime":{"enabled":true,"limit":1}}}])";
  for (const std::string version : {"", R"("version":null,)", R"("version":1,)"}) {
    SCOPED_TRACE(version);
    const std::string config = Write("config.json", "{" + version + profiles + "}");
    const TResult r = Run({"-c", config, "-i", kInputTestData + "/grouping.json", "-o", Path("plan.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (const char* member : {R"(Member "defaultUnits" is not read)", R"(Member "profiles" is not read)"}) {
      EXPECT_NE(r.Out.find(member), std::string::npos) << r.Out;
    }
    EXPECT_NE(r.Out.find(R"("version": 2 chooses the current layout)"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(config), std::string::npos) << r.Out;
  }
  // The current layout says nothing of the kind.
  const std::string config = Write("config.json", R"({"version":2,)" + profiles + "}");
  const TResult r = Run({"-c", config, "-i", kInputTestData + "/grouping.json", "-o", Path("plan.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.find("is not read"), std::string::npos) << r.Out;
}

// A configuration of a version above the current layout's is read in the current layout
// and named, with its value and file, at the console and under -q alike.
TEST_F(EngineInput, AConfigurationOfAVersionNoLayoutHasIsNamedUnderQuiet) {
  const std::string config = Write(
      "config.json",
      R"({"version":3,"profiles":[{"name":"One","limits":{"maxTime":{"enabled":true,"limit":1}}}]})");
  const std::string job = Write("job.json", SmallJob("", ""));
  const std::string message =
      R"(Member "version" is 3, a layout this reader does not know: the document is read in the current layout )"
      R"(("version": 2) in file ")" + config + "\"";
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "console");
    std::vector<std::string> args{"-c", config, "-i", job, "-o", Path("plan.json")};
    if (quiet) args.insert(args.begin(), "-q");
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE((quiet ? r.Err : r.Out).find(message), std::string::npos) << r.Out << r.Err;
    EXPECT_EQ(PlanPieces(ReadText(Path("plan.json"))), std::make_pair(int64_t{4}, int64_t{0}));
  }
}

// A member that no reader reads is named on standard error also under -q, with where it
// stands and its file, and the run goes on: "grain" on a piece of the job, "maxTme" in a
// profile's limits of the configuration.
TEST_F(EngineInput, MembersNoReaderReadsAndValuesItDoesNotKnowAreNamedUnderQuiet) {
  const std::string config =
      Write("config.json", R"({"version":2,"profiles":[{"name":"Quick","algorithms":{"fast":true},)"
                           R"("stockOrder":{"order":{"direction":"fromLarg"}},)"
                           R"("limits":{"maxTme":{"enabled":true,"limit":1}}}]})");
  std::string job = SmallJob("", "");
  job.insert(job.find(R"("quantity":4)"), R"("grain":"byLength",)");
  const std::string input = Write("job.json", job);
  const TResult r = Run({"-q", "-c", config, "-i", input, "-o", Path("plan.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find(R"(Member "limits.maxTme" is not read: )"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(R"(passed over at "profiles" element 0 in file ")" + config + "\""), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find(R"(Unknown enum value: "fromLarg"! (key "stockOrder.order.direction" at "profiles" element 0)"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find(R"(Member "grain" is not read: )"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(R"(passed over at "pieces" element 0 (id 1) in file ")" + input + "\""), std::string::npos)
      << r.Err;
  EXPECT_EQ(PlanPieces(ReadText(Path("plan.json"))), std::make_pair(int64_t{4}, int64_t{0}));
}

// What the run is told and passes over is shown alike with -q (on standard error) and
// without it (on the console): every distinct name at least once, the elements skipped
// summarised the same way, and the configuration the engine runs without.
TEST_F(EngineInput, WhatTheReaderPassesOverIsSummarisedAlikeUnderQuiet) {
  std::string pieces;
  for (int i = 0; i < 12; ++i)
    pieces += R"({"id":)" + std::to_string(100 + i) + R"(,"materialId":99,"length":200,"width":200,"quantity":1},)";
  for (int i = 0; i < 6; ++i)
    pieces += R"({"id":)" + std::to_string(200 + i) + R"(,"materialId":1,"length":100,"width":100,"quantity":1,)"
              R"("note":"drawer"},)";
  pieces += R"({"id":300,"materialId":1,"length":100,"width":50,"quantity":1,"structur":"byLength"})";
  const std::string job = Write("job.json", SmallJob("", pieces));
  const std::vector<std::string> expected{
      R"(Piece skipped: "materialId" 99 names no loaded material at "pieces" element 1 (id 100))",
      R"(Piece skipped: "materialId" 99 names no loaded material at "pieces" element 5 (id 104))",
      R"(... and 7 more like this: Piece skipped: "materialId")",
      R"(Member "note" is not read: no member of that name is known there, it is passed over at "pieces" element 17)",
      R"(... and 1 more like this: Member "note" is not read)",
      R"(Member "structur" is not read: no member of that name is known there, it is passed over at "pieces" )"
      R"(element 19 (id 300))"};
  const std::vector<std::string> absent{R"(element 6 (id 105))", R"(element 18 (id 205))", "more elements skipped"};
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "console");
    std::vector<std::string> args{"-c", theQuick, "-i", job, "-o", Path("plan.json")};
    if (quiet) args.insert(args.begin(), "-q");
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string& shown = quiet ? r.Err : r.Out;
    for (const std::string& line : expected) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    for (const std::string& part : absent) EXPECT_EQ(shown.find(part), std::string::npos) << part << "\n" << shown;
  }
}

// A configuration file that does not exist, or one without any profile, is named also
// under -q, with the note that the built-in profiles run.
TEST_F(EngineInput, AConfigurationTheRunGoesWithoutIsNamedUnderQuiet) {
  // No pieces: the built-in profiles have nothing to search for.
  std::string empty = SmallJob("", "");
  empty.replace(empty.find(R"({"id":1,"materialId":1,"length":300,"width":300,"quantity":4})"),
                std::string(R"({"id":1,"materialId":1,"length":300,"width":300,"quantity":4})").size(), "");
  const std::string job = Write("job.json", empty);
  const std::string missing = Path("no-such-config.json");
  const std::string bare = Write("bare.json", R"({"version":2,"defaultUnits":{"time":"s"}})");
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Config file \"" + missing + "\" doesn't exist! Using defaults. The built-in profiles run."},
      {bare, "Config file \"" + bare + "\" holds no profiles! The built-in profiles run."},
  };
  for (const auto& [config, message] : cases) {
    SCOPED_TRACE(config);
    const TResult r = Run({"-q", "-c", config, "-i", job, "-o", Path("plan.json")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find(message + "\n"), std::string::npos) << r.Err;
  }
  // A profile list given empty: no word of built-in profiles, which do not run; the run
  // ends for want of an active profile.
  const std::string emptyList = Write("empty-list.json", R"({"version":2,"profiles":[]})");
  const TResult r = Run({"-q", "-c", emptyList, "-i", job, "-o", Path("plan.json")});
  EXPECT_EQ(r.ExitCode, 4) << r.Err;
  EXPECT_EQ(r.Err, "Config file \"" + emptyList +
                       "\" gives an empty profile list! No profile of it runs, nor do the built-in profiles.\n"
                       "EQvConfigError: No active config profiles found! (configuration \"" + emptyList + "\")\n");
}

}  // namespace
