// The packer of rows alone: first fit into rows and new rows, the order and the sides of
// the pieces, what a piece that fits nowhere does, and the rules of the rests it leaves
// beside a piece lower than its row and below the last row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uRowPacker.h"

using namespace qv;

namespace {

struct TRecord {
  int32_t Length, Width, Count;
  bool CanRotate;
  int32_t Priority;
};

struct TCase {
  const char* Name;
  int32_t Width;  // of a sheet 1000 long, the narrowest strip 30, no edge allowance
  TRowOptions Options;
  std::vector<TRecord> Records;
  TRowPacking Result;
  // Record, x, y, length, width of each piece, in the order laid (checked when packed).
  std::vector<TRowPlace> Places;
};

void PrintTo(const TCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

}  // namespace

namespace qv {
void PrintTo(TRowPacking aResult, std::ostream* aOut) {
  *aOut << (aResult == TRowPacking::Packs ? "Packs" : aResult == TRowPacking::DoesNot ? "DoesNot" : "OutOfWork");
}
}  // namespace qv

namespace {

std::string Text(const std::vector<TRowPlace>& aPlaces) {
  std::string s;
  for (const TRowPlace& p : aPlaces)
    s += "{" + std::to_string(p.Record) + " " + std::to_string(p.X) + "," + std::to_string(p.Y) + " " +
         std::to_string(p.Length) + "x" + std::to_string(p.Width) + "} ";
  return s;
}

TRowOptions Options(TRowOrder aOrder, TRowSides aSides, bool aStrict, bool aAllMustPack, bool aLastRowEdge,
                    bool aColumns = false) {
  TRowOptions o;
  o.Columns = aColumns;
  o.Order = aOrder;
  o.Sides = aSides;
  o.Strict = aStrict;
  o.AllMustPack = aAllMustPack;
  o.LastRowEdge = aLastRowEdge;
  return o;
}

constexpr auto kHeight = TRowOrder::PriorityThenHeight;
constexpr auto kGiven = TRowSides::AsGiven;

class RowPacker : public ::testing::TestWithParam<TCase> {};

TEST_P(RowPacker, PacksAsItsOptionsSay) {
  const TCase& c = GetParam();
  TRects rects;
  for (const TRecord& r : c.Records)
    rects.Add(r.Length, r.Width, r.Count, int64_t{r.Length} * r.Width, r.CanRotate, true, r.Priority);
  ASSERT_EQ(rects.Count(), static_cast<int32_t>(c.Records.size()));
  TRowSheet sheet;
  sheet.Length = 1000;
  sheet.Width = c.Width;
  sheet.MinCut = 30;
  const TRowPacker packer(rects, sheet, c.Options);
  std::vector<int32_t> counts;
  for (const TRecord& r : c.Records) counts.push_back(r.Count);
  std::vector<TRowPlace> places;
  int64_t steps = 0;
  EXPECT_EQ(packer.Pack(counts, places, steps), c.Result);
  if (c.Result == TRowPacking::Packs) {
    EXPECT_EQ(places, c.Places) << Text(places);
  }
}

// Sheets 1000 long; the rows run along the length unless they are columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowPacker,
    ::testing::Values(
        // The highest piece opens the first row; a piece goes into the first row with room
        // along it, else into a new row below the last; the lower pieces fill the second
        // row's end, leaving 100 beside them, which the narrowest strip allows.
        TCase{"first fit",
              500,
              Options(kHeight, kGiven, true, true, true),
              {{300, 100, 2, false, 0}, {400, 200, 3, false, 0}},
              TRowPacking::Packs,
              {{1, 0, 0, 400, 200}, {1, 400, 0, 400, 200}, {1, 0, 200, 400, 200}, {0, 400, 200, 300, 100},
               {0, 700, 200, 300, 100}}},
        // The higher priority first, however low its pieces.
        TCase{"priority first",
              500,
              Options(kHeight, kGiven, true, true, true),
              {{300, 100, 1, false, 10}, {400, 200, 1, false, 1}},
              TRowPacking::Packs,
              {{0, 0, 0, 300, 100}, {1, 0, 100, 400, 200}}},
        // All the largest first whatever their priority: a lower piece opens the row that
        // a higher one fits beside, where the higher ones laid first leave it no row.
        TCase{"the largest first, whatever the priority",
              500,
              Options(TRowOrder::Area, kGiven, false, true, false),
              {{700, 300, 1, false, 1}, {1000, 200, 1, false, 10}, {200, 250, 1, false, 10}},
              TRowPacking::Packs,
              {{0, 0, 0, 700, 300}, {1, 0, 300, 1000, 200}, {2, 700, 0, 200, 250}}},
        TCase{"the higher priority first leaves the lower piece no row",
              500,
              Options(TRowOrder::PriorityThenArea, kGiven, false, true, false),
              {{700, 300, 1, false, 1}, {1000, 200, 1, false, 10}, {200, 250, 1, false, 10}},
              TRowPacking::DoesNot,
              {}},
        // In a row already open, the side that takes less of its length: two pieces that
        // lie flat leave no room for the last one; standing they leave it its place.
        TCase{"the shortest side in a row open",
              300,
              Options(TRowOrder::PriorityAsGiven, TRowSides::ShortestInRow, true, true, false),
              {{600, 300, 1, false, 0}, {250, 150, 2, true, 0}, {100, 300, 1, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 600, 300}, {1, 600, 0, 150, 250}, {1, 750, 0, 150, 250}, {2, 900, 0, 100, 300}}},
        TCase{"the flat side first in a row open",
              300,
              Options(TRowOrder::PriorityAsGiven, TRowSides::FlatFirst, true, true, false),
              {{600, 300, 1, false, 0}, {250, 150, 2, true, 0}, {100, 300, 1, false, 0}},
              TRowPacking::DoesNot,
              {}},
        // The same in columns along the width: x and y change places.
        TCase{"columns",
              1000,
              Options(kHeight, kGiven, true, true, true, true),
              {{200, 400, 3, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 200, 400}, {0, 0, 400, 200, 400}, {0, 200, 0, 200, 400}}},
        // A piece longer than the sheet: left with its copies, or the packing fails.
        TCase{"a piece that fits nowhere is left",
              500,
              Options(kHeight, kGiven, true, false, false),
              {{1200, 50, 2, false, 0}, {400, 200, 1, false, 0}},
              TRowPacking::Packs,
              {{1, 0, 0, 400, 200}}},
        TCase{"a piece that fits nowhere fails the packing",
              500,
              Options(kHeight, kGiven, true, true, false),
              {{1200, 50, 2, false, 0}, {400, 200, 1, false, 0}},
              TRowPacking::DoesNot,
              {}},
        // A piece of 185 in a row of 200 leaves a strip of 15 beside it, narrower than the
        // saw cuts: strict rows open a new row for it, loose ones leave the strip to the
        // divider.
        TCase{"strict rows keep the rule beside a lower piece",
              500,
              Options(kHeight, kGiven, true, true, false),
              {{400, 200, 1, false, 0}, {300, 185, 1, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 400, 200}, {1, 0, 200, 300, 185}}},
        TCase{"loose rows leave the strip beside a lower piece to the divider",
              500,
              Options(kHeight, kGiven, false, true, false),
              {{400, 200, 1, false, 0}, {300, 185, 1, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 400, 200}, {1, 400, 0, 300, 185}}},
        // Two rows of 200 fill a sheet 400 wide; the lower piece, in the last row, leaves
        // 15 before the sheet's edge beside the row: no cut the saw makes takes that strip
        // off. With 170 it leaves 30, the narrowest strip.
        TCase{"a lower piece in the last row keeps the edge's rule",
              400,
              Options(kHeight, kGiven, false, true, true),
              {{500, 200, 3, false, 0}, {100, 185, 1, false, 0}},
              TRowPacking::DoesNot,
              {}},
        TCase{"a lower piece in the last row leaving the narrowest strip",
              400,
              Options(kHeight, kGiven, false, true, true),
              {{500, 200, 3, false, 0}, {100, 170, 1, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 500, 200}, {0, 500, 0, 500, 200}, {0, 0, 200, 500, 200}, {1, 500, 200, 100, 170}}},
        TCase{"without the edge's rule the last row takes the lower piece",
              400,
              Options(kHeight, kGiven, false, true, false),
              {{500, 200, 3, false, 0}, {100, 185, 1, false, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 500, 200}, {0, 500, 0, 500, 200}, {0, 0, 200, 500, 200}, {1, 500, 200, 100, 185}}},
        // A piece that turns, 150 x 300: as given it stands 300 across, too high for the row
        // of 200 and for the room below; turned flat it lies 150 across at the row's end.
        TCase{"a piece lies as given",
              400,
              Options(kHeight, kGiven, true, false, false),
              {{700, 200, 1, false, 1}, {150, 300, 1, true, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 700, 200}}},
        TCase{"a piece tries its other side in each row",
              400,
              Options(kHeight, TRowSides::StandingFirst, true, true, false),
              {{700, 200, 1, false, 1}, {150, 300, 1, true, 0}},
              TRowPacking::Packs,
              {{0, 0, 0, 700, 200}, {1, 700, 0, 300, 150}}}),
    [](const ::testing::TestParamInfo<TCase>& aInfo) {
      std::string name = aInfo.param.Name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Every row a piece is tried against is a step: past the most allowed the packing stops.
TEST(RowPacker, StopsWhenItsStepsRunOut) {
  TRects rects;
  rects.Add(100, 100, 50, 10000, false, true);
  TRowSheet sheet;
  sheet.Length = 1000;
  sheet.Width = 1000;
  const TRowPacker packer(rects, sheet, TRowOptions{});
  std::vector<TRowPlace> places;
  int64_t steps = 0;
  EXPECT_EQ(packer.Pack({50}, places, steps), TRowPacking::Packs);
  EXPECT_EQ(places.size(), 50u);
  const int64_t all = steps;
  steps = 0;
  EXPECT_EQ(packer.Pack({50}, places, steps, all - 1), TRowPacking::OutOfWork);
}

}  // namespace
