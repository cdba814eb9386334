// End-to-end tests of the size a piece is planned at: a material's surplus reaches its
// pieces, a piece fits where a larger one does, and a job that fits exactly in its own
// unit is planned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kSizeTestData = QFA_TEST_DATA;

std::string SizeSuffix() { return "-z" + std::to_string(::getpid()); }

// A board job: one saw, material 1 (aMaterial added to its members), one stock item of
// aStock's members, and aPieces; lengths in aUnit.
std::string BoardJob(const std::string& aUnit, const std::string& aMaterial, const std::string& aStock,
                     const std::string& aPieces) {
  return R"({"defaultUnits":{"length":")" + aUnit + R"("},"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1)" +
         (aMaterial.empty() ? "" : "," + aMaterial) + R"(}],
 "stock":[{"id":10,"materialId":1,"quantity":1,)" + aStock + R"(}],
 "pieces":[)" + aPieces + "]}";
}

// Placed and left pieces of a plan (-1, -1 when it has no statistics).
std::pair<int64_t, int64_t> PlacedAndLeft(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* stats = doc->Find("statistics");
  const TJsonValue* pieces = stats ? stats->Find("pieces") : nullptr;
  if (!pieces || !pieces->Find("used") || !pieces->Find("left")) return {-1, -1};
  return {std::stoll(pieces->Find("used")->Text()), std::stoll(pieces->Find("left")->Text())};
}

// The plan's "cuttings" as JSON text: what is cut where.
std::string Cuttings(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* cuttings = doc->Find("cuttings");
  return cuttings ? qv::PrintJson(*cuttings) : std::string();
}

class PieceSize : public ::testing::Test {
 protected:
  // Plans aJob with the quick profile; the plan's text ("" when none was written).
  std::string Plan(const std::string& aJob) {
    const std::string job = (theFolder / "job.json").string(), plan = (theFolder / "plan.json").string();
    WriteText(job, aJob);
    std::error_code ec;
    fs::remove(plan, ec);
    const TResult r = TProgram(theFolder.Path(), SizeSuffix()).Run({"-q", "-c", theQuick, "-i", job, "-o", plan});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return fs::exists(plan) ? ReadText(plan) : std::string();
  }
  const std::string theQuick = kSizeTestData + "/quick.json";
  TTempFolder theFolder;
};

}  // namespace

// A material's surplus and margin give the plan that the same surplus and margin on every
// piece give; without them the plan differs (the pieces are laid at their bare size).
TEST_F(PieceSize, AMaterialsSurplusGivesThePlanOfTheSameSurplusOnEveryPiece) {
  const std::string stock = R"("length":2000,"width":1000,"edging":{"left":5,"right":5,"top":5,"bottom":5})";
  auto pieces = [](const std::string& aOwn) {
    std::string text;
    const int sizes[][3] = {{600, 400, 2}, {450, 300, 3}, {300, 200, 4}, {820, 150, 2}};
    for (int i = 0; i < 4; ++i)
      text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
              R"(,"materialId":1,"length":)" + std::to_string(sizes[i][0]) + R"(,"width":)" +
              std::to_string(sizes[i][1]) + R"(,"quantity":)" + std::to_string(sizes[i][2]) + aOwn + "}";
    return text;
  };
  const std::string bare = Plan(BoardJob("mm", R"("kerf":4)", stock, pieces("")));
  const std::string material =
      Plan(BoardJob("mm", R"("kerf":4,"surplus":1.5,"margin":0.5)", stock, pieces("")));
  const std::string every = Plan(BoardJob("mm", R"("kerf":4)", stock, pieces(R"(,"surplus":1.5,"margin":0.5)")));
  ASSERT_FALSE(material.empty());
  EXPECT_EQ(PlacedAndLeft(material), (std::pair<int64_t, int64_t>{11, 0}));
  EXPECT_EQ(Cuttings(material), Cuttings(every));
  EXPECT_NE(Cuttings(material), Cuttings(bare));
  // A material that does not let pieces set their own holds over what they give.
  const std::string fixed = Plan(BoardJob("mm", R"("kerf":4,"surplus":1.5,"surplusEditable":false,"margin":0.5)",
                                          stock, pieces(R"(,"surplus":7)")));
  EXPECT_EQ(Cuttings(fixed), Cuttings(material));
}

// With trims, a piece shorter than one that fits is placed: a strip narrower than a kerf
// between its last cut and the trim goes with the trim. Without trims and without edge
// cuts, a piece whose last cut would run off the board stays unplaced.
TEST_F(PieceSize, APieceFitsWhereALargerOneDoes) {
  struct TCase {
    const char* Name;
    std::string Unit, Material, Stock, Length, Width;
    int64_t Placed;
  } cases[] = {
      {"972 mm", "mm", R"("kerf":4)", R"("length":1000,"width":500,"edging":{"left":10,"right":10,"top":10,"bottom":10})",
       "972", "472", 1},
      {"971.9 mm", "mm", R"("kerf":4)", R"("length":1000,"width":500,"edging":{"left":10,"right":10,"top":10,"bottom":10})",
       "971.9", "471.9", 1},
      {"971 mm", "mm", R"("kerf":4)", R"("length":1000,"width":500,"edging":{"left":10,"right":10,"top":10,"bottom":10})",
       "971", "470", 1},
      {"970 mm", "mm", R"("kerf":4)", R"("length":1000,"width":500,"edging":{"left":10,"right":10,"top":10,"bottom":10})",
       "970", "469.5", 1},
      {"94.75 in", "in", R"("kerf":0.125)", R"("length":96,"width":48,"edging":{"left":0.5,"right":0.5,"top":0.5,"bottom":0.5})",
       "94.75", "20", 1},
      {"94.625 in", "in", R"("kerf":0.125)", R"("length":96,"width":48,"edging":{"left":0.5,"right":0.5,"top":0.5,"bottom":0.5})",
       "94.625", "20", 1},
      {"141.5 x 28.875 in", "in", R"("kerf":0.25)", R"("length":144,"width":60,"edging":{"left":1,"right":1,"top":1,"bottom":1})",
       "141.5", "28.875", 1},
      // Without trims: the whole board, one that leaves room for the kerf, and one whose
      // cut would run 1 mm off the board's end.
      {"the whole board", "mm", R"("kerf":4)", R"("length":1000,"width":500)", "1000", "500", 1},
      {"room for the kerf", "mm", R"("kerf":4)", R"("length":1000,"width":500)", "996", "200", 1},
      {"the last cut off the board", "mm", R"("kerf":4)", R"("length":1000,"width":500)", "997", "200", 0},
      {"with edge cuts", "mm", R"("kerf":4,"allowEdgeCuts":true)", R"("length":1000,"width":500)", "997", "200", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string plan = Plan(BoardJob(c.Unit, c.Material, c.Stock,
                                           R"({"id":1,"materialId":1,"length":)" + c.Length + R"(,"width":)" + c.Width +
                                               R"(,"quantity":1})"));
    if (c.Placed == 0) {
      // "No results found!": the plan cuts nothing.
      EXPECT_EQ(Cuttings(plan), "");
    } else {
      EXPECT_EQ(PlacedAndLeft(plan), (std::pair<int64_t, int64_t>{c.Placed, 1 - c.Placed}));
    }
  }
}

// Inch jobs that fit exactly, trims and kerfs included (a grid of n x r pieces with half
// an inch of trim on every side, along the grain): every piece is placed. A piece with the
// kerf is laid within half a tenth of the two as given, so a row of any length fits where
// a piece and a kerf make a whole number of tenths (a multiple of half an inch) or fall
// short of the next tenth by half a tenth or more, and a single piece always does
// (141.5 x 28.875 in in APieceFitsWhereALargerOneDoes). The last rows are those a piece and
// kerf laid at the tenth at or above them would not hold (pieces of 10 5/16 in and a 1/16 in
// kerf, 263.525 mm, lie 263.5 mm apart).
TEST_F(PieceSize, InchJobsThatFitExactlyArePlanned) {
  struct TCase {
    const char* Name;
    std::string Kerf, SheetLength, SheetWidth, Length, Width;
    int Along, Across;
  } cases[] = {
      {"1/8 in", "0.125", "95.375", "35.625", "23.4375", "11.375", 4, 3},
      {"1/16 in", "0.0625", "78.5625", "31.0625", "15.4375", "7.4375", 5, 4},
      {"3/16 in", "0.1875", "92.6875", "42.1875", "30.3125", "20.3125", 3, 2},
      {"3/16 in, six in a row", "0.1875", "46.1875", "14.1875", "7.3125", "6.3125", 6, 2},
      {"1/16 in, within half a tenth", "0.0625", "52.9375", "20.375", "10.3125", "6.375", 5, 3},
      {"1/8 in, within half a tenth", "0.125", "53.3125", "20.0625", "10.3125", "6.1875", 5, 3},
      {"3/16 in, within half a tenth", "0.1875", "55.25", "20.3125", "10.625", "6.1875", 5, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int count = c.Along * c.Across;
    const std::string plan =
        Plan(BoardJob("in", R"("kerf":)" + c.Kerf,
                      R"("length":)" + c.SheetLength + R"(,"width":)" + c.SheetWidth +
                          R"(,"structure":"byLength","edging":{"left":0.5,"right":0.5,"top":0.5,"bottom":0.5})",
                      R"({"id":1,"materialId":1,"structure":"byLength","length":)" + c.Length + R"(,"width":)" + c.Width +
                          R"(,"quantity":)" + std::to_string(count) + "}"));
    EXPECT_EQ(PlacedAndLeft(plan), (std::pair<int64_t, int64_t>{count, 0}));
  }
}

// A board piece as large as the room of its stock along a side is placed whatever the kerf:
// the tenth a kerf that is no whole tenth lays a piece larger by keeps a kerf from the
// next piece, and a piece that fills the room along that side has none there. Without trims
// the room is the whole board; with them, the board less a trim and a kerf at each end.
TEST_F(PieceSize, APieceAsLargeAsTheRoomOfItsStockIsPlacedWhateverTheKerf) {
  struct TCase {
    const char* Name;
    std::string Kerf, Stock, Pieces;
    int Count;
  } cases[] = {
      {"1/8 in, the whole board", "0.125", R"("length":96,"width":48,"structure":"byLength")",
       R"({"id":1,"materialId":1,"length":96,"width":48,"quantity":1})", 1},
      {"1/16 in, the board's length, turned", "0.0625", R"("length":96,"width":48,"structure":"none")",
       R"({"id":1,"materialId":1,"length":10,"width":96,"quantity":1,"structure":"none"})", 1},
      {"3/16 in, the board's length, beside others", "0.1875", R"("length":96,"width":48,"structure":"byLength")",
       R"({"id":1,"materialId":1,"length":96,"width":10,"quantity":4,"structure":"byLength"})", 4},
      {"3.175 mm, the board's width", "\"3.175mm\"", R"("length":96,"width":48,"structure":"byLength")",
       R"({"id":1,"materialId":1,"length":30,"width":48,"quantity":3,"structure":"byLength"})", 3},
      {"1/8 in, within trims", "0.125", R"("length":96,"width":48,"structure":"byLength","edging":{"left":0.5,"right":0.5,"top":0.5,"bottom":0.5})",
       R"({"id":1,"materialId":1,"length":94.75,"width":46.75,"quantity":1,"structure":"byLength"})", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string plan =
        Plan(BoardJob("in", R"("kerf":)" + c.Kerf, c.Stock, c.Pieces));
    EXPECT_EQ(PlacedAndLeft(plan), (std::pair<int64_t, int64_t>{c.Count, 0}));
    // Counted at the size it is laid at: the pieces take no more than the board.
    const qv::TJsonValuePtr doc = qv::ParseJson(plan);
    const TJsonValue* stats = doc->Find("statistics");
    const TJsonValue* boards = stats ? stats->Find("2d") : nullptr;
    ASSERT_NE(boards, nullptr);
    EXPECT_GE(std::stod(boards->Find("wasteField")->Text()), 0.0);
  }
  // Between trims the piece is followed by the trim's cut, whose kerf is kept to whole tenths
  // too: the allowance holds. 2408.4 mm fills the room of 2440 mm less two trims of 12.7 mm
  // and two kerfs as kept (3.1 mm), but with the kerfs as given (3.175 mm) it needs 0.15 mm
  // more than the board has.
  const std::string trimmed = Plan(BoardJob(
      "mm", R"("kerf":"0.125in")",
      R"("length":2440,"width":1220,"structure":"byLength","edging":{"left":12.7,"right":12.7,"top":12.7,"bottom":12.7})",
      R"({"id":1,"materialId":1,"length":2408.4,"width":100,"quantity":1,"structure":"byLength"})"));
  EXPECT_NE(trimmed.find(R"("reason":"tooLarge")"), std::string::npos) << trimmed;
  // A bar piece as long as its bar, on a saw that cuts no slants.
  const std::string bar = Plan(R"({"defaultUnits":{"length":"in"},"devices":[{"id":2,"materialKind":"1d"}],
    "materials":[{"id":2,"kind":"1d","width":1.5,"thickness":1.5,"deviceId":2,"kerf":0.125}],
    "stock":[{"id":20,"materialId":2,"length":96,"quantity":1}],
    "pieces":[{"id":2,"materialId":2,"length":96,"quantity":1}]})");
  EXPECT_EQ(PlacedAndLeft(bar), (std::pair<int64_t, int64_t>{1, 0}));
}

// A kerf kept to whole tenths is rounded down (a 1/8 in kerf of 3.175 mm is kept as 3.1 mm);
// the pieces of its material are laid a tenth larger where the rest of the kerf would
// otherwise eat more than half a tenth into the next piece, so pieces lie no closer than
// half a tenth less than the kerf as given (the resolution lengths are kept to).
TEST_F(PieceSize, PiecesLieWithinHalfATenthOfTheKerfAsGivenApart) {
  struct TCase {
    const char* Name;
    std::string Unit, Material, Stock;
    double Length, Width, Kerf;  // millimetres
    std::string PieceLength, PieceWidth;
    int Quantity;
  } cases[] = {
      {"1/8 in kerf, mm pieces", "mm", R"("kerf":"0.125in")", R"("length":1000,"width":500)", 100, 100, 3.175, "100",
       "100", 12},
      {"1/16 in kerf and pieces", "in", R"("kerf":0.0625)", R"("length":45.5625,"width":23.9375)", 230.1875, 201.6125,
       1.5875, "9.0625", "7.9375", 12},
      {"3/16 in kerf, trims", "in", R"("kerf":0.1875)",
       R"("length":48,"width":24,"edging":{"left":0.5,"right":0.5,"top":0.5,"bottom":0.5})", 401.6375, 182.5625,
       4.7625, "15.8125", "7.1875", 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string plan =
        Plan(BoardJob(c.Unit, c.Material, c.Stock,
                      R"({"id":1,"materialId":1,"length":)" + c.PieceLength + R"(,"width":)" + c.PieceWidth +
                          R"(,"quantity":)" + std::to_string(c.Quantity) + "}"));
    const qv::TJsonValuePtr doc = qv::ParseJson(plan);
    const TJsonValue* units = doc->Find("defaultUnits");
    const double factor = units && units->Find("length") && units->Find("length")->Text() == "in" ? 25.4 : 1.0;
    const TJsonValue* cuttings = doc->Find("cuttings");
    ASSERT_NE(cuttings, nullptr);
    int checked = 0;
    for (const auto& cutting : cuttings->Items()) {
      const TJsonValue* pieces = cutting->Find("pieces");
      ASSERT_NE(pieces, nullptr);
      struct TRect { double X, Y, Dx, Dy; };
      std::vector<TRect> rects;
      for (const auto& p : pieces->Items()) {
        const bool rotated = p->Find("rotated") && p->Find("rotated")->AsBoolean();
        rects.push_back({std::stod(p->Find("x")->Text()) * factor, std::stod(p->Find("y")->Text()) * factor,
                         rotated ? c.Width : c.Length, rotated ? c.Length : c.Width});
      }
      for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = 0; j < rects.size(); ++j) {
          if (i == j) continue;
          const TRect& a = rects[i];
          const TRect& b = rects[j];
          const bool sameRow = b.Y < a.Y + a.Dy && a.Y < b.Y + b.Dy;
          const bool sameColumn = b.X < a.X + a.Dx && a.X < b.X + b.Dx;
          if (sameRow && b.X >= a.X) {
            EXPECT_GE(b.X - (a.X + a.Dx), c.Kerf - 0.05 - 1e-6) << "pieces at x " << a.X << " and " << b.X;
            ++checked;
          }
          if (sameColumn && b.Y >= a.Y) {
            EXPECT_GE(b.Y - (a.Y + a.Dy), c.Kerf - 0.05 - 1e-6) << "pieces at y " << a.Y << " and " << b.Y;
            ++checked;
          }
        }
    }
    EXPECT_GT(checked, 0);
  }
}
