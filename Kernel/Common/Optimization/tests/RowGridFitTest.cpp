// A sheet holds at least as many equal pieces as a plain grid of them that fits: rows of
// pieces all lying one way, with the kerf between them, trims cut with the layout, and
// as many rows as the sheet's width takes. The grid is counted here by the saw's own rule
// (independent of the layout search), for quantities below, at and above what it holds,
// with and without trims and kerf, turnable pieces and pieces held by their grain, under
// the search's default method and its fast method (which a sheet left well under-filled
// gets by itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UsedSheetCheck.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRectanglesAlgorithm.h"
#include "uSheet.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace qv {
namespace {

// In tenths of a millimetre. Trims: north, east, south, west.
struct TGridCase {
  const char* Name;
  uint32_t Length, Width, Kerf;
  uint32_t North, East, South, West;
  uint32_t PieceLength, PieceWidth;
  bool Turns;
};

void PrintTo(const TGridCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

// How many pieces of aSize a row along one axis of the stock holds (aStock long, trims
// aLow and aHigh, kerf k): the first piece starts behind the low trim and its cut, a cut
// follows every piece, and the row fits when it ends where the high trim's cut begins or
// before (a strip between them goes with the trim). Without a high trim the last piece
// ends at the stock's very end or leaves its cut on the stock.
int64_t InARow(int64_t aSize, int64_t aStock, int64_t aLow, int64_t aHigh, int64_t k) {
  auto fits = [&](int64_t n) {
    const int64_t end = (aLow > 0 ? aLow + k : 0) + n * aSize + (n - 1) * k;
    if (aHigh > 0) return end <= aStock - aHigh - k;
    return end == aStock || end + k <= aStock;
  };
  int64_t n = 0;
  while (fits(n + 1)) ++n;
  return n;
}

// The most pieces of a plain grid, each piece as given or (when it turns) turned.
int64_t GridCount(const TGridCase& c) {
  auto grid = [&](int64_t aLength, int64_t aWidth) {
    return InARow(aLength, c.Length, c.West, c.East, c.Kerf) * InARow(aWidth, c.Width, c.North, c.South, c.Kerf);
  };
  int64_t best = grid(c.PieceLength, c.PieceWidth);
  if (c.Turns) best = std::max(best, grid(c.PieceWidth, c.PieceLength));
  return best;
}

struct TGridBoard {
  IDevicePtr Device = TDevice::Create();
  IMaterialPtr Material = TMaterial::Create();
  ISheetPtr Sheet = TSheet::Create();
  TTryConfig Profile{"grid"};

  explicit TGridBoard(const TGridCase& c, bool aFastMethod) {
    Device->SetMinCutWidth(0);
    Device->SetEdgingCuts(ecOptimal);
    Material->SetKind(mk2D);
    Material->SetKerf(c.Kerf);
    Material->SetDevice(Device);
    Material->SetAllowEdgeCuts(false);
    Sheet->SetMaterial(Material);
    Sheet->SetLength(c.Length);
    Sheet->SetWidth(c.Width);
    const auto edging = Sheet->GetEdging();
    edging->SetNorth(c.North);
    edging->SetEast(c.East);
    edging->SetSouth(c.South);
    edging->SetWest(c.West);
    // A budget instead of a time limit: the outcome depends on the search alone.
    Profile.SetMaxCombsOn(true);
    Profile.SetMaxCombs(2000);
    Profile.SetDynMethodSwitchOn(false);
    if (aFastMethod) {
      TOptimizationLevels levels = Profile.GetOptimizationLevels();
      levels.Include(olOnlyFastMethod);
      Profile.SetOptimizationLevels(levels);
    }
  }

  struct TKind {
    uint32_t Length, Width;
    int64_t Quantity;
  };
  std::unique_ptr<TUsedSheet> LayOut(const TGridCase& c, int64_t aQuantity) {
    return LayOut({{c.PieceLength, c.PieceWidth, aQuantity}}, c.Turns);
  }
  std::unique_ptr<TUsedSheet> LayOut(const std::vector<TKind>& aKinds, bool aTurns) {
    TQvAlgorithmPieces pieces;
    for (const TKind& k : aKinds)
      for (int64_t i = 0; i < k.Quantity; ++i) {
        IFormatPtr f = TFormat::Create();
        f->SetLength(k.Length);
        f->SetWidth(k.Width);
        f->SetMaterial(Material);
        const TAllowedTransformations turns = aTurns ? TAllowedTransformations{CanRotate} : TAllowedTransformations{};
        pieces.Add(std::make_shared<TQvAlgorithmPiece>(f, false, 0, turns, 900, int64_t(k.Length) * k.Width));
      }
    TQvRectanglesAlgorithm algorithm(nullptr);
    std::unique_ptr<TUsedSheet> best;
    algorithm.Configure(Sheet, Profile, pieces);
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) { best = TUsedSheet::Copy(0, a->UsedSheet()); });
    algorithm.Run();
    return best;
  }
};

std::vector<std::string> GridSheetFaults(TUsedSheet& aUsed, const TGridCase& c) {
  TSheetFrame f;
  f.Length = static_cast<int32_t>(c.Length);
  f.Width = static_cast<int32_t>(c.Width);
  f.Kerf = static_cast<int32_t>(c.Kerf);
  f.North = static_cast<int32_t>(c.North);
  f.East = static_cast<int32_t>(c.East);
  f.South = static_cast<int32_t>(c.South);
  f.West = static_cast<int32_t>(c.West);
  return testing::UsedSheetFaults(aUsed, f);
}

class RowGridFit : public ::testing::TestWithParam<TGridCase> {};

TEST_P(RowGridFit, ASheetHoldsAtLeastThePiecesOfAPlainGrid) {
  const TGridCase& c = GetParam();
  const int64_t grid = GridCount(c);
  ASSERT_GT(grid, 3);
  for (const bool fast : {false, true}) {
    TGridBoard board(c, fast);
    for (const int64_t quantity : {grid - 3, grid - 2, grid - 1, grid, grid + 2}) {
      SCOPED_TRACE(std::string(fast ? "fast method, " : "") + std::to_string(quantity) + " pieces, grid " +
                   std::to_string(grid));
      std::unique_ptr<TUsedSheet> used = board.LayOut(c, quantity);
      ASSERT_NE(used, nullptr);
      EXPECT_GE(used->UsedFormats().Count(), std::min(quantity, grid));
      const auto faults = GridSheetFaults(*used, c);
      EXPECT_TRUE(faults.empty()) << faults.front();
    }
  }
}

// Pieces of several sizes that plain rows hold all: the sheet holds them all (two rows of
// the larger ones, the strips beside them in the second).
TEST(RowGridFit, PiecesOfSeveralSizesThatRowsHoldAreAllPlaced) {
  const TGridCase c{"mixed", 12192, 3048, 32, 127, 127, 127, 127, 0, 0, true};
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast method" : "default method");
    TGridBoard board(c, fast);
    std::unique_ptr<TUsedSheet> used = board.LayOut({{1493, 1302, 12}, {1000, 300, 3}}, true);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->UsedFormats().Count(), 15);
    const auto faults = GridSheetFaults(*used, c);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

// Two rows of seven on a board 1219.2 x 304.8 (turned, a single row of eight or nine),
// its neighbours in trims, kerf and piece sizes, and grids of other shapes.
INSTANTIATE_TEST_SUITE_P(
    Grids, RowGridFit,
    ::testing::Values(
        TGridCase{"two_rows_trims_all_sides", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1302, true},
        TGridCase{"two_rows_width_125", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1250, true},
        TGridCase{"two_rows_width_129", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1290, true},
        TGridCase{"two_rows_width_120", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1200, true},
        TGridCase{"two_rows_grain", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1302, false},
        TGridCase{"two_rows_kerf_0", 12192, 3048, 0, 127, 127, 127, 127, 1493, 1302, true},
        TGridCase{"two_rows_kerf_4", 12192, 3048, 40, 127, 127, 127, 127, 1493, 1302, true},
        TGridCase{"two_rows_no_trims", 12192, 3048, 32, 0, 0, 0, 0, 1493, 1302, true},
        TGridCase{"two_rows_trims_west_north", 12192, 3048, 32, 127, 0, 0, 127, 1493, 1302, true},
        TGridCase{"two_rows_trims_east_south", 12192, 3048, 32, 0, 127, 127, 0, 1493, 1302, true},
        TGridCase{"row_just_fits_width", 12192, 3048, 32, 127, 127, 127, 127, 1493, 1349, true},
        TGridCase{"three_rows_turned_fit_better", 10000, 5000, 40, 100, 100, 100, 100, 1500, 2900, true},
        TGridCase{"grid_on_a_full_board", 28000, 20700, 44, 100, 100, 100, 100, 5950, 3800, true},
        TGridCase{"grid_grain_full_board", 28000, 20700, 44, 100, 100, 100, 100, 3800, 5950, false}),
    [](const ::testing::TestParamInfo<TGridCase>& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace qv
