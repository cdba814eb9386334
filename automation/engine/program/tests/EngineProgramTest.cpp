// End-to-end tests of the engine program: each runs the built executable.
#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "LayoutChecker.h"
#include "ProgramRunner.h"
#include "SheetCheck.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvInputFile.h"
#include "uQvJsonDocument.h"
#include "uWaste.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kExamples = QFA_EXAMPLES;
const std::string kData = QFA_TEST_DATA;
const std::string kQuickConfig = kData + "/quick.json";

const char* const kUsage =
    "Usage:\n"
    "  QuorvelForAutomation [Options]\n"
    "\n"
    "Options:\n"
    "  -c <config.json> - Configuration file.\n"
    "  -i <input.json>  - Input data for command line mode (excludes -s).\n"
    "  -o <output.json> - Write results to specified output JSON file (used only in command line mode).\n"
    "  -s               - Server mode (excludes -i and -o).\n"
    "\n"
    "  -lu {mm|cm|in}                - Selects length units for results.\n"
    "  -fu {sqmm|sqcm|sqm|sqin|sqft} - Selects field units for results.\n"
    "  -au {deg|rad}                 - Selects angle units for results.\n"
    "\n"
    "  -p PORT          - HTTP port to listen on.\n"
    "  -cert PATH       - Path to SSL certificate file.\n"
    "  -key PATH        - Path to SSL private key file.\n"
    "  -reload-ssl-cert - Reload SSL certificate.\n"
    "  -store PATH      - Job store folder of server mode (a sub-folder per job).\n"
    "  -bind ADDRESS    - Address the server listens on (default: every interface).\n"
    "  -origins LIST    - Browser origins, separated by commas, given every command (* for every origin).\n"
    "\n"
    "  -max-connections N             - Open connections of the server in all (default: 1024).\n"
    "  -max-connections-per-address N - Open connections from one address (default: 256).\n"
    "  -message-memory MIB            - MiB the messages being read at once may take (default: 768).\n"
    "\n"
    "  -q               - Silent mode.\n"
    "  -h               - Print usage information.\n";

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string Suffix() { return "-e" + std::to_string(::getpid()); }

// The whole text as one JSON document (nothing before or after it).
qv::TJsonValuePtr Parse(const std::string& aText) { return qv::ParseJson(aText); }

const TJsonValue& Member(const TJsonValue& aObject, const char* aName) {
  const TJsonValue* v = aObject.Find(aName);
  if (!v) throw std::runtime_error(std::string("missing member ") + aName);
  return *v;
}

double Number(const TJsonValue& aObject, const char* aName) { return std::stod(Member(aObject, aName).Text()); }

// A value of the document in tenths of a millimetre (the document in millimetres).
int32_t Tenths(const TJsonValue& aObject, const char* aName) {
  return static_cast<int32_t>(std::llround(Number(aObject, aName) * 10));
}

// Every fault of a plan (written in millimetres) for the input it was made from:
// pieces inside their sheets, no overlaps, the cuts separating the pieces, and a
// guillotine cut tree for every board; pieces of a bar inside it, one after another.
// Every sheet of the plan is cut: each element is cut at least once, and quantity x
// stack size over the elements counts the sheets of the plan's statistics.
std::vector<std::string> CheckPlan(const TJsonValue& aPlan, const std::string& aInputPath) {
  std::vector<std::string> faults;
  qv::TQvInputStores input = qv::TQvInputStores::Create();
  input.Load(aInputPath);
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  double field = 0, length = 0;
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    const std::string where = "cutting " + std::to_string(c) + ": ";
    const qv::ISheetPtr sheet = input.Sheets->Find(std::stoll(Member(cutting, "stockItemId").Text()));
    if (!sheet) {
      faults.push_back(where + "unknown stock item");
      continue;
    }
    const qv::IMaterialPtr material = sheet->GetMaterial();
    const double quantity = Number(cutting, "quantity");
    const double stackSize = cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1;
    if (quantity < 1 || stackSize < 1) faults.push_back(where + "cut no time or through no sheet");
    const double sheets = quantity * stackSize;
    const TJsonValue& stats = Member(cutting, "statistics");
    if (material->GetKind() == qv::mk1D) {
      const double total = Number(Member(stats, "1d"), "length");
      length += total;
      if (std::abs(total - sheets * sheet->GetLength() / 10.0) > 0.01)
        faults.push_back(where + "statistics of " + std::to_string(total) + " mm for " + std::to_string(sheets) +
                         " bars");
    } else {
      const double total = Number(Member(stats, "2d"), "field");
      field += total;
      if (std::abs(total - sheets * sheet->GetLength() / 10.0 * sheet->GetWidth() / 10.0) > 0.01)
        faults.push_back(where + "statistics of " + std::to_string(total) + " mm2 for " + std::to_string(sheets) +
                         " sheets");
    }
    const int32_t kerf = static_cast<int32_t>(material->GetKerf());
    const TJsonValue& pieces = Member(cutting, "pieces");
    std::vector<qv::TPlacedBlock> blocks;
    std::vector<qvtest::TCheckRect> rects;
    std::vector<bool> slanted;
    for (size_t p = 0; p < pieces.Count(); ++p) {
      const TJsonValue& piece = *pieces.Item(p);
      const qv::IFormatPtr format = input.Formats->Find(std::stoll(Member(piece, "pieceId").Text()));
      if (!format) {
        faults.push_back(where + "unknown piece");
        continue;
      }
      int32_t x = static_cast<int32_t>(format->GetCuttingLength());
      int32_t y = static_cast<int32_t>(format->GetCuttingWidth());
      if (Member(piece, "rotated").AsBoolean()) std::swap(x, y);
      blocks.push_back({Tenths(piece, "x"), Tenths(piece, "y"), x, y});
      slanted.push_back(format->GetShape() && format->GetShape()->GetShapeType() == qv::stLinear);
      rects.push_back({blocks.back().X, blocks.back().Y, x, y});
    }
    if (material->GetKind() == qv::mk1D) {
      // Pieces with slanted ends may share the slant with their neighbour; square
      // ones lie one after another.
      std::vector<size_t> order(blocks.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return blocks[a].X < blocks[b].X; });
      for (size_t k = 0; k < order.size(); ++k) {
        const qv::TPlacedBlock& b = blocks[order[k]];
        if (b.X < 0 || b.X + b.XExtent > static_cast<int32_t>(sheet->GetLength()))
          faults.push_back(where + "bar piece outside the bar");
        if (k == 0) continue;
        const size_t prev = order[k - 1];
        if (!slanted[prev] && !slanted[order[k]] && blocks[prev].X + blocks[prev].XExtent > b.X)
          faults.push_back(where + "bar pieces overlap");
      }
      continue;
    }
    qv::TSheetFrame frame;
    frame.Length = static_cast<int32_t>(sheet->GetLength());
    frame.Width = static_cast<int32_t>(sheet->GetWidth());
    frame.Kerf = kerf;
    const auto edging = sheet->GetEdging();
    frame.North = static_cast<int32_t>(edging->GetNorth());
    frame.East = static_cast<int32_t>(edging->GetEast());
    frame.South = static_cast<int32_t>(edging->GetSouth());
    frame.West = static_cast<int32_t>(edging->GetWest());
    qv::TWasteRects waste;
    const TJsonValue& rest = Member(cutting, "rest");
    for (size_t r = 0; r < rest.Count(); ++r) {
      const TJsonValue& w = *rest.Item(r);
      waste.Append(Tenths(w, "x"), Tenths(w, "y"), Tenths(w, "length"), Tenths(w, "width"));
    }
    std::vector<qv::TCutLine> cuts;
    const TJsonValue& cutList = Member(cutting, "cuts");
    for (size_t k = 0; k < cutList.Count(); ++k) {
      const TJsonValue& cut = *cutList.Item(k);
      cuts.push_back({Tenths(cut, "startX"), Tenths(cut, "startY"), Tenths(cut, "endX"), Tenths(cut, "endY")});
    }
    for (const std::string& f : qv::testing::CheckSheet(frame, blocks, waste, cuts)) faults.push_back(where + f);
    qvtest::TCheckRules rules;
    rules.Kerf = kerf;
    const qvtest::TCheckResult layout = qvtest::CheckLayout(frame.Length, frame.Width, rects, rules);
    if (!layout.Ok) faults.push_back(where + layout.Error);
  }
  const TJsonValue& stats = Member(aPlan, "statistics");
  if (std::abs(Number(Member(stats, "2d"), "field") - field) > 0.01)
    faults.push_back("the elements' sheets are not the plan's sheets");
  if (std::abs(Number(Member(stats, "1d"), "length") - length) > 0.01)
    faults.push_back("the elements' bars are not the plan's bars");
  return faults;
}

class EngineProgram : public ::testing::Test {
 protected:
  TResult Run(const std::vector<std::string>& aArgs) { return TProgram(theFolder.Path(), Suffix()).Run(aArgs); }
  std::string Path(const std::string& aName) const { return (theFolder / aName).string(); }
  TTempFolder theFolder;
};

// Exit codes and messages of the start-up.
TEST_F(EngineProgram, OptionsExitCodesAndMessages) {
  const std::string input = kData + "/grouping.json";
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string ErrHas;
    bool Usage;
  } cases[] = {
      {"no options", {}, 1, "No config file specified!", true},
      {"-i without -c", {"-i", input}, 1, "No config file specified!", true},
      {"-c without -i", {"-c", kQuickConfig}, 1, "Input file must be specified in command line mode!", true},
      {"-h", {"-h"}, 0, "", true},
      {"-h with others", {"-c", kQuickConfig, "-i", input, "-h"}, 0, "", true},
      {"a hand-off switch alone", {"-reload-ssl-cert"}, 1, "No config file specified!", true},
      {"missing input file", {"-q", "-c", kQuickConfig, "-i", kData + "/no-such-input.json"}, 4, "no-such-input.json",
       false},
      {"prefix of another option is no option", {"-q", "-cert", kQuickConfig, "-i", input}, 1,
       "No config file specified!", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    if (!c.ErrHas.empty()) {
      EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
    }
    if (c.Usage) {
      EXPECT_EQ(r.Out, kUsage);
    }
    // No closing prompt: standard input is no terminal.
    EXPECT_EQ(r.Out.find("Press ENTER"), std::string::npos);
    EXPECT_EQ(r.Err.find("Press ENTER"), std::string::npos);
  }
}

TEST_F(EngineProgram, BrokenConfigurationEndsWithExitCodeFourNamingFileAndPosition) {
  const std::string config = Path("config.json");
  WriteText(config, "{\"version\": 2, \"profiles\": [ {\"name\": \"x\",, } ] }");
  const TResult r = Run({"-q", "-c", config, "-i", kData + "/grouping.json"});
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("config.json"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("offset"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

TEST_F(EngineProgram, ResultOnStandardOutputIsExactlyOneDocument) {
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "not silent");
    std::vector<std::string> args{"-c", kQuickConfig, "-i", kData + "/grouping.json"};
    if (quiet) args.insert(args.begin(), "-q");
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    qv::TJsonValuePtr doc;
    ASSERT_NO_THROW(doc = Parse(r.Out)) << r.Out;
    EXPECT_TRUE(doc->IsObject());
    EXPECT_NE(r.Out.back(), '\n');
    if (quiet) {
      EXPECT_EQ(r.Err, "");
    } else {
      // Banner, progress, "Done." and the statistics go to standard error.
      EXPECT_NE(r.Err.find("Quorvel for Automation (version "), std::string::npos);
      EXPECT_NE(r.Err.find("\rDone."), std::string::npos);
      EXPECT_NE(r.Err.find("  Used pieces      : 12"), std::string::npos) << r.Err;
    }
  }
}

TEST_F(EngineProgram, HumanTextOnStandardOutputWhenTheResultGoesToAFile) {
  const std::string out = Path("sub dir/out.json");
  fs::create_directories(theFolder / "sub dir");
  const TResult r = Run({"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("Quorvel for Automation (version ", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("Optimizing..."), std::string::npos);
  EXPECT_NE(r.Out.find("2D Statistics:\n  Total field      : 3000000.0 mm\u00B2\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Used stock items : 3\n  Left stock items : 2\n  Used pieces      : 12\n"
                       "  Left pieces      : 0\n"),
            std::string::npos)
      << r.Out;
  const std::string text = ReadText(out);
  ASSERT_NO_THROW(Parse(text));
  // Only the result is left in the folder: the temporary file was renamed.
  int files = 0;
  for (const auto& e : fs::directory_iterator(theFolder / "sub dir")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(EngineProgram, UnwritableResultFileIsAnError) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("no/such/out.json")});
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("out.json"), std::string::npos) << r.Err;
}

TEST_F(EngineProgram, IdenticalSheetsAreGroupedWithTheirQuantity) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  ASSERT_EQ(cuttings.Count(), 1u) << r.Out;
  const TJsonValue& c = *cuttings.Item(0);
  EXPECT_EQ(Member(c, "stockItemId").Text(), "10");
  EXPECT_EQ(Member(c, "quantity").Text(), "3");
  EXPECT_EQ(Member(c, "pieces").Count(), 4u);
  // Statistics of the element: three sheets of 1000 x 1000 mm.
  EXPECT_EQ(Number(Member(Member(c, "statistics"), "2d"), "field"), 3000000.0);
  EXPECT_EQ(Number(Member(Member(*doc, "statistics"), "2d"), "field"), 3000000.0);
  EXPECT_TRUE(CheckPlan(*doc, kData + "/grouping.json").empty());
}

TEST_F(EngineProgram, StackCutStandardSheetCountsStacks) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/stack.json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  ASSERT_EQ(cuttings.Count(), 1u) << r.Out;
  const TJsonValue& c = *cuttings.Item(0);
  // Eight sheets in stacks of four: two stacks, statistics of eight sheets.
  EXPECT_EQ(Member(c, "quantity").Text(), "2");
  EXPECT_EQ(Member(c, "stackSize").Text(), "4");
  EXPECT_EQ(Number(Member(Member(c, "statistics"), "2d"), "field"), 8000000.0);
}

TEST_F(EngineProgram, SheetsLeftOverFromAStackAreStillCut) {
  // 13 pieces, four to a sheet, stacks of two: two stacks take twelve pieces at most,
  // the last piece lies on a sheet of its own that no full stack covers.
  const std::string input = kData + "/stack-leftover.json";
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  double pieces = 0;
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    EXPECT_GE(Number(cutting, "quantity"), 1) << r.Out;
    pieces += Number(cutting, "quantity") * Number(cutting, "stackSize") * Member(cutting, "pieces").Count();
  }
  EXPECT_EQ(pieces, 13) << r.Out;
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front() << "\n" << r.Out;
}

TEST_F(EngineProgram, UnitOptionsChangeTheNumbers) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/units.json", "-lu", "cm", "-fu", "sqm", "-au", "deg"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("{\"version\":2,\"defaultUnits\":{\"length\":\"cm\",\"field\":\"sqm\",\"angle\":\"deg\"},", 0),
            0u)
      << r.Out;
  const auto doc = Parse(r.Out);
  const TJsonValue& c = *Member(*doc, "cuttings").Item(0);
  // The piece lies at the trims of 12.5 mm: 1.25 cm; the sheet has 0.8 m2.
  const TJsonValue& piece = *Member(c, "pieces").Item(0);
  EXPECT_EQ(Member(piece, "x").Text(), "1.25");
  EXPECT_EQ(Member(piece, "y").Text(), "1.25");
  EXPECT_EQ(Member(Member(Member(c, "statistics"), "2d"), "field").Text(), "0.8");

  // An unknown unit text is a warning and the default.
  const TResult upper = Run({"-q", "-c", kQuickConfig, "-i", kData + "/units.json", "-lu", "CM", "-fu", "acre"});
  ASSERT_EQ(upper.ExitCode, 0) << upper.Err;
  EXPECT_NE(upper.Err.find("Warning: Unknown length units \"CM\"! Using mm."), std::string::npos) << upper.Err;
  EXPECT_NE(upper.Err.find("Warning: Unknown field units \"acre\"! Using mm\u00B2."), std::string::npos);
  EXPECT_EQ(upper.Out.rfind("{\"version\":2,\"defaultUnits\":{\"length\":\"mm\",\"field\":\"sqmm\",\"angle\":\"rad\"},", 0),
            0u);
}

TEST_F(EngineProgram, LengthUnitOptionSetsTheStatisticsUnits) {
  struct TCase {
    const char* Option;
    const char* Field;
    const char* Length;
  } cases[] = {
      {"mm", "  Total field      : 3000000.0 mm\u00B2\n", "  Length of cuts   : 6000.0 mm\n"},
      {"cm", "  Total field      : 30000.0 cm\u00B2\n", "  Length of cuts   : 600.0 cm\n"},
      {"in", " in\u00B2\n", " in\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Option);
    const TResult r = Run({"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json"), "-lu", c.Option});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(c.Field), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(c.Length), std::string::npos) << r.Out;
  }
}

TEST_F(EngineProgram, NothingFitsGivesNoResults) {
  const std::string out = Path("out.json");
  const TResult r = Run({"-c", kQuickConfig, "-i", kData + "/nothing-fits.json", "-o", out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("Done.                              \nNo results found!\n"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadText(out), "{\"version\":2,\"defaultUnits\":{\"length\":\"mm\",\"field\":\"sqmm\",\"angle\":\"rad\"}}");
}

TEST_F(EngineProgram, EveryPlanOfTheExampleIsSound) {
  const std::string input = kExamples + "/input.json";
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  ASSERT_GT(Member(*doc, "cuttings").Count(), 0u);
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// Mitred frames (1200 and 2 x 2000 mm, 45 degrees at both ends) and square-cut
// mullions of 1264 mm on bars of 6500 mm, once on one bar and six times on eight: no
// piece is left off a bar, or cut from a later bar, while it fits into the rest of an
// earlier one.
TEST_F(EngineProgram, NoBarPieceIsKeptOutOfARestItFitsInto) {
  for (const std::string& input : {kData + "/mitred-frame.json", kData + "/mitred-frames.json"}) {
    SCOPED_TRACE(input);
    const TResult r = Run({"-c", kExamples + "/config.json", "-i", input, "-o", Path("out.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
    const auto doc = Parse(ReadText(Path("out.json")));
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
    qv::TQvInputStores job = qv::TQvInputStores::Create();
    job.Load(input);
    const TJsonValue& cuttings = Member(*doc, "cuttings");
    for (size_t c = 0; c < cuttings.Count(); ++c) {
      const TJsonValue& rests = Member(*cuttings.Item(c), "rest");
      for (size_t w = 0; w < rests.Count(); ++w) {
        const double rest = Number(*rests.Item(w), "length");
        for (size_t later = c + 1; later < cuttings.Count(); ++later) {
          const TJsonValue& pieces = Member(*cuttings.Item(later), "pieces");
          for (size_t p = 0; p < pieces.Count(); ++p) {
            const qv::IFormatPtr format = job.Formats->Find(std::stoll(Member(*pieces.Item(p), "pieceId").Text()));
            EXPECT_GT(format->GetCuttingLength() / 10.0, rest)
                << "a piece of bar " << later << " fits into a rest of bar " << c << "\n" << ReadText(Path("out.json"));
          }
        }
      }
    }
  }
}

// Fifteen pieces that one 2500 x 1250 sheet holds; some profiles put the last one on
// a second sheet, whose large rest the scoring credits. The run's plan is the one
// sheet, not the plan that cuts a whole extra sheet for one piece.
TEST_F(EngineProgram, APlanWithAnExtraSheetForTheSamePiecesIsNotChosen) {
  const std::string input = kData + "/extra-sheet.json";
  const TResult r = Run({"-c", kData + "/extra-sheet-config.json", "-i", input, "-o", Path("out.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Used stock items : 1\n"), std::string::npos) << r.Out;
  const auto doc = Parse(ReadText(Path("out.json")));
  EXPECT_EQ(Number(Member(Member(*doc, "statistics"), "2d"), "field"), 3125000.0);
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// A configuration whose run takes long unless stopped.
std::string WriteLongConfig(const TTempFolder& aFolder) {
  const std::string path = (aFolder / "long.json").string();
  WriteText(path,
            "{\"version\":2,\"profiles\":[{\"name\":\"Long\",\"active\":true,"
            "\"algorithms\":{\"grouping\":true,\"adaptive\":{\"enabled\":true,\"level\":7}},"
            "\"limits\":{\"maxTimeSingle\":{\"enabled\":true,\"limit\":\"1m\"},"
            "\"maxTime\":{\"enabled\":true,\"limit\":\"5m\"}},"
            "\"stockOrder\":{\"order\":{\"direction\":\"random\",\"randomOrders\":{\"enabled\":true,\"count\":50}}},"
            "\"advanced\":{\"searchPrecision\":{\"firstLevel\":2147483647,\"nextLevels\":3}}}]}");
  return path;
}

TEST_F(EngineProgram, CtrlCWritesTheBestPlanSoFar) {
  const std::string input = kExamples + "/input.json";
  const std::string out = Path("out.json");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    fs::remove(out);
    TProgram p(theFolder.Path(), Suffix());
    p.Start({"-c", WriteLongConfig(theFolder), "-i", input, "-o", out});
    // Stop the run once it reports progress (the first report comes after a second of
    // searching at the earliest).
    ASSERT_TRUE(p.WaitFor("\rOptimizing... ")) << p.OutSoFar() << p.ErrSoFar();
    p.Signal(signal);
    const TResult r = p.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Done."), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("  Used pieces      : "), std::string::npos) << r.Out;
    const auto doc = Parse(ReadText(out));
    ASSERT_GT(Member(*doc, "cuttings").Count(), 0u);
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

TEST_F(EngineProgram, SecondInstanceIsRefusedWhileOneRuns) {
  const std::string input = kExamples + "/input.json";
  TProgram first(theFolder.Path(), Suffix());
  first.Start({"-c", WriteLongConfig(theFolder), "-i", input, "-o", Path("first.json")});
  ASSERT_TRUE(first.WaitFor("Optimizing...")) << first.ErrSoFar();
  const TResult second = TProgram(theFolder.Path(), Suffix()).Run({"-q", "-c", kQuickConfig, "-i", input});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_NE(second.Err.find("Another instance of the engine is running!"), std::string::npos) << second.Err;
  EXPECT_EQ(second.Out, "");
  first.Signal(SIGTERM);
  const TResult r = first.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // Once the first has ended, a start runs again.
  const TResult third = TProgram(theFolder.Path(), Suffix()).Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json"});
  EXPECT_EQ(third.ExitCode, 0) << third.Err;
}

// The closing prompt waits for a person at a terminal: after a run and after an
// error, never with -q.
TEST_F(EngineProgram, ClosingPromptOnlyAtATerminal) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    bool Prompt;
  } cases[] = {
      {"after a run", {"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json")}, 0, true},
      {"after an error", {"-c", kQuickConfig, "-i", Path("none.json"), "-o", Path("out.json")}, 4, true},
      {"silent", {"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json")}, 0, false},
      {"usage", {"-h"}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TProgram p(theFolder.Path(), Suffix());
    p.SetInput(slave);
    p.Start(c.Args);
    ::close(slave);
    if (c.Prompt) {
      ASSERT_TRUE(p.WaitFor("Press ENTER to continue...")) << p.OutSoFar();
      // Still waiting: it ends with the line.
      ASSERT_EQ(::write(master, "\n", 1), 1);
    }
    const TResult r = p.Wait();
    ::close(master);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    EXPECT_EQ(r.Out.find("Press ENTER") != std::string::npos, c.Prompt) << r.Out;
  }
}

}  // namespace
