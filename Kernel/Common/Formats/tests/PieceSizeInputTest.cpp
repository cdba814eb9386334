// What the reader makes of the values that decide the size a piece is cut at: the
// material's surplus and margin, and edge bands where the material takes none.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "JsonTestHelpers.h"
#include "uQvInputFile.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// A board material (id 1) and a bar material (id 2) with aBoard and aBar added to their
// members, a band of 2 mm, and aPieces.
std::string SizeJob(const std::string& aBoard, const std::string& aBar, const std::string& aPieces) {
  return R"({"devices":[{"id":1},{"id":2,"materialKind":"1d"}],"veneers":[{"id":7,"width":23,"thickness":2}],
    "materials":[{"id":1,"kind":"2d","thickness":18,"deviceId":1)" +
         (aBoard.empty() ? "" : "," + aBoard) + R"(},
                 {"id":2,"kind":"1d","width":40,"thickness":20,"deviceId":2)" +
         (aBar.empty() ? "" : "," + aBar) + R"(}],
    "pieces":[)" + aPieces + "]}";
}

struct TCutSize {
  int64_t Length, Width;
  bool operator==(const TCutSize&) const = default;
};
std::ostream& operator<<(std::ostream& aOut, const TCutSize& aSize) {
  return aOut << aSize.Length << " x " << aSize.Width;
}

TCutSize CutSizeOf(const TQvInputStores& aStores, int64_t aId) {
  const IFormatPtr f = aStores.Formats->Find(aId);
  if (!f) return {-1, -1};
  return {f->GetCuttingLength(), f->GetCuttingWidth()};
}

}  // namespace

// A piece that gives no surplus or margin of its own is cut with its material's; one that
// gives its own keeps it where the material lets pieces set theirs, and the material's
// holds where it does not. A bar piece gets them at its two ends only.
TEST(PieceSizeInput, AMaterialsSurplusAndMarginReachItsPieces) {
  struct TCase {
    const char* Name;
    std::string Board, Bar;
    TCutSize Bare, Own, BarPiece;  // a board piece without values, one with its own, a bar piece without
  } cases[] = {
      // 1000 x 500 pieces; own values: surplus 3 mm, margin 1 mm (cut 4 mm larger).
      {"nothing given", "", "", {10000, 5000}, {10040, 5040}, {20000, 400}},
      {"surplus 1 mm", R"("surplus":1)", R"("surplus":1)", {10020, 5020}, {10040, 5040}, {20020, 400}},
      {"margin 0.5 mm", R"("margin":0.5)", R"("margin":0.5)", {9990, 4990}, {10040, 5040}, {19990, 400}},
      {"both", R"("surplus":2,"margin":0.5)", R"("surplus":2,"margin":0.5)", {10030, 5030}, {10040, 5040},
       {20030, 400}},
      {"surplus not editable", R"("surplus":1,"surplusEditable":false)", R"("surplus":1,"surplusEditable":false)",
       {10020, 5020}, {10000, 5000}, {20020, 400}},
      {"margin not editable", R"("margin":2,"marginEditable":false)", "", {9960, 4960}, {10020, 5020},
       {20000, 400}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQvInputStores stores = TQvInputStores::Create();
    stores.Load(*Doc(SizeJob(c.Board, c.Bar, R"(
      {"id":1,"materialId":1,"length":1000,"width":500,"quantity":1},
      {"id":2,"materialId":1,"length":1000,"width":500,"quantity":1,"surplus":3,"margin":1},
      {"id":3,"materialId":2,"length":2000,"quantity":1})")));
    EXPECT_EQ(CutSizeOf(stores, 1), c.Bare);
    EXPECT_EQ(CutSizeOf(stores, 2), c.Own);
    EXPECT_EQ(CutSizeOf(stores, 3), c.BarPiece);
  }
}

// A piece's own surplus of 0 is its own value, not "none given".
TEST(PieceSizeInput, APiecesOwnZeroHoldsOverItsMaterials) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(SizeJob(R"("surplus":1,"margin":0.5)", "", R"(
      {"id":1,"materialId":1,"length":1000,"width":500,"quantity":1,"surplus":0,"margin":0})")));
  EXPECT_EQ(CutSizeOf(stores, 1), (TCutSize{10000, 5000}));
}

// Bands on a bar piece, or on a piece of a material that cannot be banded, are named in
// the readers' form (the key, the element, the file); the piece is loaded with them.
TEST(PieceSizeInput, BandsWhereNoneAreCutAreNamed) {
  struct TCase {
    const char* Name;
    std::string Board, Piece;
    const char* Warning;  // empty: none
    TCutSize Size;
  } cases[] = {
      {"bar piece", "", R"({"id":5,"materialId":2,"length":1000,"quantity":1,"veneers":{"leftVeneerId":7}})",
       R"(Member "veneers" gives edge bands where none are cut: material 2 is a bar material, whose pieces are not )"
       R"(banded; the bands stay on the piece (with the material's "cuttingDimensions" "net" they leave the piece's )"
       R"(size as it is) at "pieces" element 0 (id 5))",
       {10000, 400}},
      {"board that cannot be banded, gross", R"("cuttingDimensions":"gross")",
       R"({"id":5,"materialId":1,"length":1000,"width":500,"quantity":1,"veneers":{"topVeneerId":7}})",
       R"(Member "veneers" gives edge bands where none are cut: material 1 cannot be banded (it has no )"
       R"("canBeVeneered": true); the bands stay on the piece (with the material's "cuttingDimensions" "gross" )"
       R"(their thickness is added to the size the piece is cut at) at "pieces" element 0 (id 5))",
       {10000, 5020}},
      {"board that says false", R"("canBeVeneered":false)",
       R"({"id":5,"materialId":1,"length":1000,"width":500,"quantity":1,"veneers":{"rightVeneerId":7}})",
       R"(Member "veneers" gives edge bands where none are cut: material 1 cannot be banded)", {10000, 5000}},
      {"board that may be banded", R"("canBeVeneered":true,"cuttingDimensions":"gross")",
       R"({"id":5,"materialId":1,"length":1000,"width":500,"quantity":1,"veneers":{"leftVeneerId":7}})", "",
       {10020, 5000}},
      {"no band found", R"("canBeVeneered":false)",
       R"({"id":5,"materialId":1,"length":1000,"width":500,"quantity":1,"veneers":{"leftVeneerId":99}})",
       R"(Band not found)", {10000, 5000}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWarningCapture warnings;
    TQvInputStores stores = TQvInputStores::Create();
    stores.Load(*Doc(SizeJob(c.Board, "", c.Piece)));
    const std::string want = c.Warning;
    if (want.empty()) {
      EXPECT_TRUE(warnings.Messages.empty()) << warnings.Messages.front();
    } else {
      ASSERT_EQ(warnings.Messages.size(), 1u);
      EXPECT_EQ(warnings.Messages[0].substr(0, want.size()), want);
    }
    // The run goes on: the piece is there, bands and all.
    EXPECT_EQ(CutSizeOf(stores, 5), c.Size);
  }
}

// The file is named too, as in every reader's warning.
TEST(PieceSizeInput, TheBandWarningNamesTheFile) {
  vm::TVmTempFolder folder;
  const std::string path = folder.Path() + "/bands.json";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string job =
        SizeJob("", "", R"({"id":5,"materialId":2,"length":1000,"quantity":1,"veneers":{"leftVeneerId":7}})");
    std::fwrite(job.data(), 1, job.size(), f);
    std::fclose(f);
  }
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(path);
  ASSERT_EQ(warnings.Messages.size(), 1u);
  EXPECT_NE(warnings.Messages[0].find("Member \"veneers\""), std::string::npos);
  EXPECT_NE(warnings.Messages[0].find(path), std::string::npos) << warnings.Messages[0];
}

// Lengths are held in tenths of a millimetre: a piece's size and surplus, a band's
// thickness and a stock item's size go to the tenth above, margins, the kerf and trims to
// the tenth below, and a value that is a whole tenth in decimal stays that tenth.
TEST(PieceSizeInput, EachKindOfLengthIsRoundedItsOwnWay) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(R"({"defaultUnits":{"length":"in"},"devices":[{"id":1}],
    "veneers":[{"id":7,"width":1,"thickness":0.03125}],
    "materials":[{"id":1,"kind":"2d","thickness":0.75,"deviceId":1,"kerf":0.25,"canBeVeneered":true,
                  "cuttingDimensions":"gross","defaultEdging":"0.55mm",
                  "standardStockItems":[{"id":3,"length":48.0625,"width":"2440.04mm"}]},
                 {"id":2,"kind":"2d","thickness":0.75,"deviceId":1,"kerf":0.0625}],
    "stock":[{"id":10,"materialId":1,"length":144,"width":48.0625,"quantity":1,
              "edging":{"left":0.0625,"right":"4.4mm","top":"0.05mm","bottom":1}}],
    "pieces":[{"id":1,"materialId":1,"length":141.5,"width":28.875,"quantity":1},
              {"id":2,"materialId":1,"length":"733.41mm","width":"4.4mm","quantity":1,"surplus":"0.01mm",
               "margin":"0.19mm"},
              {"id":3,"materialId":1,"length":10,"width":10,"quantity":1,"veneers":{"leftVeneerId":7}},
              {"id":4,"materialId":2,"length":"100mm","width":9.0625,"quantity":1},
              {"id":5,"materialId":2,"length":9.0375,"width":"100.05mm","quantity":1}]})"));
  const IMaterialPtr m = stores.Materials->Find(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetKerf(), 63u);          // 6.35 mm: never more than given
  EXPECT_EQ(m->GetKerfShortfall(), 500000u);  // the 0.05 mm left out, in millionths of a tenth
  EXPECT_EQ(m->GetDefaultEdging(), 5u);  // 0.55 mm
  const auto standard = m->GetStandardSheets()->GetItem(0);
  EXPECT_EQ(standard->GetLength(), 12208u);  // 1220.7875 mm: the whole sheet
  EXPECT_EQ(standard->GetWidth(), 24401u);   // 2440.04 mm
  const ISheetPtr s = stores.Sheets->Find(10);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetLength(), 36576u);  // 144 in is 3657.6 mm exactly
  EXPECT_EQ(s->GetWidth(), 12208u);
  const auto edging = s->GetEdging();
  EXPECT_EQ(edging->GetWest(), 15u);   // 1.5875 mm
  EXPECT_EQ(edging->GetEast(), 44u);   // 4.4 mm stays 4.4 mm
  EXPECT_EQ(edging->GetNorth(), 0u);   // 0.05 mm
  EXPECT_EQ(edging->GetSouth(), 254u);
  const IFormatPtr exact = stores.Formats->Find(1);
  EXPECT_EQ(exact->GetLength(), 35941u);  // 3594.1 mm exactly
  EXPECT_EQ(exact->GetWidth(), 7335u);    // 733.425 mm: never smaller than asked
  // Laid a tenth larger only where the piece and the kerf as given pass the piece and the
  // kerf as kept by more than half a tenth: 3594.1 + 6.35 mm is within half a tenth of
  // 3594.1 + 6.3 mm, 733.425 + 6.35 mm fits in 733.5 + 6.3 mm.
  EXPECT_EQ(exact->GetLengthAllowance(), 0u);
  EXPECT_EQ(exact->GetWidthAllowance(), 0u);
  EXPECT_EQ(exact->GetCuttingLength(), 35941);
  const IFormatPtr metric = stores.Formats->Find(2);
  EXPECT_EQ(metric->GetLength(), 7335u);  // 733.41 mm
  EXPECT_EQ(metric->GetWidth(), 44u);
  EXPECT_EQ(metric->GetLengthAllowance(), 0u);  // 733.41 + 6.35 mm fits in 733.5 + 6.3 mm
  EXPECT_EQ(metric->GetWidthAllowance(), 0u);   // 4.4 + 6.35 mm is within half a tenth of 4.4 + 6.3 mm
  // A 1/16 in kerf, 1.5875 mm, is kept as 1.5 mm: the 0.0875 mm left out passes half a tenth
  // beside a piece of whole tenths (100 mm) or one kept 0.0125 mm larger (9 1/16 in, 230.1875
  // mm, kept 230.2 mm), not beside one kept 0.0475 mm larger (229.5525 mm) or 0.05 mm (100.05).
  const IFormatPtr sixteenth = stores.Formats->Find(4);
  EXPECT_EQ(sixteenth->GetLengthAllowance(), 1u);
  EXPECT_EQ(sixteenth->GetWidthAllowance(), 1u);
  EXPECT_EQ(sixteenth->GetCuttingLength(), 1001);
  EXPECT_EQ(sixteenth->GetCuttingWidth(), 2303);
  const IFormatPtr close = stores.Formats->Find(5);
  EXPECT_EQ(close->GetLength(), 2296u);
  EXPECT_EQ(close->GetLengthAllowance(), 0u);
  EXPECT_EQ(close->GetWidth(), 1001u);
  EXPECT_EQ(close->GetWidthAllowance(), 0u);
  EXPECT_EQ(metric->GetSurplus(), 1u);    // 0.01 mm
  EXPECT_EQ(metric->GetMargin(), 1u);     // 0.19 mm
  // A band of 1/32 in (0.79375 mm) counts 0.8 mm with "gross"; the kerf's shortfall of half a
  // tenth adds nothing.
  EXPECT_EQ(stores.Formats->Find(3)->GetCuttingLength(), 2540 + 8);
}
