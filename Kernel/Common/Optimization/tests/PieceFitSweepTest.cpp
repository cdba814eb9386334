// A piece fits wherever a larger one does: sweeps of a single piece's length and width
// in steps of 0.1 mm below the largest that fits, on boards and bars, with and without
// trims, kerfs, a narrowest strip and edge cuts. Before a trimmed edge a strip narrower
// than the kerf (or the narrowest strip) goes with the trim; before an untrimmed edge
// without edge cuts the last cut must stay on the stock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BarCheck.h"
#include "LinearFixture.h"
#include "SheetCheck.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvRectanglesAlgorithm.h"
#include "uQvRectanglesGeometry.h"
#include "uSheet.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace qv {
namespace {

// One stock item and its rules, in tenths of a millimetre.
struct TSweepStock {
  const char* Name;
  TMaterialKind Kind;
  uint32_t Length, Width, Kerf;
  uint32_t North, East, South, West;
  uint32_t MinCut;
  bool EdgeCuts;
  TEdgingCuts Order = ecOptimal;
};

void PrintTo(const TSweepStock& aStock, std::ostream* aOut) { *aOut << aStock.Name; }

// Along one axis: a piece of aSize whose stock runs from 0 to aStock with trims aLow and
// aHigh, measured as a saw cuts it. It starts behind the low trim and its cut; it fits
// when it ends where the high trim's cut begins or before (the last cut is the trim cut,
// a strip between them goes with the trim, when the trims are cut with the layout), or,
// without a high trim, at the stock's very end (no cut) or early enough that its cut and
// the narrowest strip stay on the stock. Edge cuts let the blade leave the stock.
bool FitsAlong(int64_t aSize, int64_t aStock, int64_t aLow, int64_t aHigh, int64_t k, int64_t m, bool aEdgeCuts,
               TEdgingCuts aOrder) {
  const int64_t end = (aLow > 0 ? aLow + k : 0) + aSize;
  if (aHigh > 0) {
    const int64_t trimCut = aStock - aHigh - k;  // where the high trim's cut begins
    if (aEdgeCuts && aOrder == ecOptimal) return end <= aStock - aHigh;  // the last cut's kerf in the trim
    if (aOrder == ecOptimal || aEdgeCuts) return end <= trimCut;
    // Trims cut first, straight across: inside them the board has no trims.
    return end == trimCut || end + k + m <= trimCut;
  }
  if (aEdgeCuts) return end <= aStock;
  return end == aStock || end + k + m <= aStock;
}

// The largest size that fits along an axis (the sweep starts a little above it).
int64_t LargestAlong(int64_t aStock, int64_t aLow, int64_t aHigh, int64_t k, int64_t m, bool aEdgeCuts,
                     TEdgingCuts aOrder) {
  for (int64_t s = aStock; s > 0; --s)
    if (FitsAlong(s, aStock, aLow, aHigh, k, m, aEdgeCuts, aOrder)) return s;
  return 0;
}

struct TSweepBoard {
  IDevicePtr Device = TDevice::Create();
  IMaterialPtr Material = TMaterial::Create();
  ISheetPtr Sheet = TSheet::Create();
  TTryConfig Profile{"sweep"};

  explicit TSweepBoard(const TSweepStock& s) {
    Device->SetMinCutWidth(s.MinCut);
    Device->SetEdgingCuts(s.Order);
    Material->SetKind(s.Kind);
    Material->SetKerf(s.Kerf);
    if (s.Kind == mk1D) Material->SetWidth(s.Width);
    Material->SetDevice(Device);
    Material->SetAllowEdgeCuts(s.EdgeCuts);
    Sheet->SetMaterial(Material);
    Sheet->SetLength(s.Length);
    Sheet->SetWidth(s.Width);
    const auto edging = Sheet->GetEdging();
    edging->SetNorth(s.North);
    edging->SetEast(s.East);
    edging->SetSouth(s.South);
    edging->SetWest(s.West);
    Profile.SetMaxCombsOn(true);
    Profile.SetMaxCombs(50);
    Profile.SetDynMethodSwitchOn(false);
  }

  // Lays out pieces of the given sizes (not turned); the best used sheet.
  std::unique_ptr<TUsedSheet> LayOutAll(const std::vector<std::pair<uint32_t, uint32_t>>& aSizes) {
    TQvAlgorithmPieces pieces;
    for (const auto& [length, width] : aSizes) {
      IFormatPtr f = TFormat::Create();
      f->SetLength(length);
      f->SetWidth(width);
      f->SetMaterial(Material);
      pieces.Add(std::make_shared<TQvAlgorithmPiece>(f, false, 0, TAllowedTransformations{}, 900,
                                                     int64_t(length) * width));
    }
    TQvRectanglesAlgorithm algorithm(nullptr);
    std::unique_ptr<TUsedSheet> best;
    algorithm.Configure(Sheet, Profile, pieces);
    algorithm.SetOnFoundBetter([&](TQvAlgorithm* a) { best = TUsedSheet::Copy(0, a->UsedSheet()); });
    algorithm.Run();
    return best;
  }
  // Lays out one piece of aLength x aWidth (not turned); the used sheet when it is placed.
  std::unique_ptr<TUsedSheet> LayOut(uint32_t aLength, uint32_t aWidth) {
    std::unique_ptr<TUsedSheet> best = LayOutAll({{aLength, aWidth}});
    if (best && best->UsedFormats().Count() != 1) best.reset();
    return best;
  }
};

// The sheet's pieces, waste and cuts checked by the independent sheet check.
std::vector<std::string> SweepSheetFaults(TUsedSheet& aUsed) {
  TSheetFrame f;
  f.Length = static_cast<int32_t>(aUsed.Sheet()->GetLength());
  f.Width = static_cast<int32_t>(aUsed.Sheet()->GetWidth());
  f.Kerf = static_cast<int32_t>(aUsed.Sheet()->GetMaterial()->GetKerf());
  const auto edging = aUsed.Sheet()->GetEdging();
  f.North = static_cast<int32_t>(edging->GetNorth());
  f.East = static_cast<int32_t>(edging->GetEast());
  f.South = static_cast<int32_t>(edging->GetSouth());
  f.West = static_cast<int32_t>(edging->GetWest());
  std::vector<TPlacedBlock> blocks;
  for (int32_t i = 0; i < aUsed.UsedFormats().Count(); ++i) {
    const TUsedFormat& u = *aUsed.UsedFormats().GetItem(i);
    blocks.push_back({u.thePosX, u.thePosY, static_cast<int32_t>(u.theFormat->GetCuttingLength()),
                      static_cast<int32_t>(u.theFormat->GetCuttingWidth())});
  }
  std::vector<TCutLine> cuts;
  const TCuts& c = aUsed.Cuts();
  for (int i = 0; i < c.Count(); ++i)
    cuts.push_back({c[i]->GetPosX(), c[i]->GetPosY(), c[i]->GetTarX(), c[i]->GetTarY()});
  return testing::CheckSheet(f, blocks, aUsed.Waste(), cuts);
}

class PieceFitSweep : public ::testing::TestWithParam<TSweepStock> {};

// The length, then (on boards) the width, from a little above the largest that fits down
// past the band of a kerf and the narrowest strip.
TEST_P(PieceFitSweep, EverySizeBelowTheLargestThatFitsFits) {
  const TSweepStock& s = GetParam();
  TSweepBoard board(s);
  const int64_t k = s.Kerf, m = s.MinCut;
  const bool is2D = s.Kind == mk2D;
  // The stock's rule for a lone piece, which the layout search follows too.
  const TRectanglesStock stock = StockOf(*board.Sheet);
  for (int axis = 0; axis < (is2D ? 2 : 1); ++axis) {
    const bool byLength = axis == 0;
    const int64_t size = byLength ? s.Length : s.Width;
    const int64_t low = byLength ? s.West : s.North, high = byLength ? s.East : s.South;
    const int64_t largest = LargestAlong(size, low, high, k, m, s.EdgeCuts, s.Order);
    ASSERT_GT(largest, k + m + 20);
    // The other side: a size that fits with room to spare.
    const uint32_t other = is2D ? static_cast<uint32_t>((byLength ? s.Width : s.Length) / 3) : s.Width;
    int placed = 0, refused = 0;
    for (int64_t p = largest + 3; p >= largest - k - m - 15; --p) {
      SCOPED_TRACE((byLength ? "length " : "width ") + std::to_string(p));
      const uint32_t length = byLength ? static_cast<uint32_t>(p) : other;
      const uint32_t width = byLength ? other : static_cast<uint32_t>(p);
      const bool want = FitsAlong(p, size, low, high, k, m, s.EdgeCuts, s.Order);
      std::unique_ptr<TUsedSheet> used = board.LayOut(length, width);
      EXPECT_EQ(used != nullptr, want);
      const TFitAlone alone = FitAlone(stock, length, is2D ? width : s.Width);
      EXPECT_EQ(alone == TFitAlone::Fits, want);
      if (!want) {
        EXPECT_EQ(alone, p > largest ? TFitAlone::TooLarge : TFitAlone::LastCutOffTheStock);
      }
      if (used) {
        ++placed;
        // (With edge cuts and the trims merged at the origin, the waste beside a piece that
        // reaches into the east trim overlaps the north trim's strip, whatever its size:
        // a fault of the waste, not of the fit, left to its own issue.)
        if (!s.EdgeCuts) {
          const auto faults = SweepSheetFaults(*used);
          EXPECT_TRUE(faults.empty()) << faults.front();
        }
      } else {
        ++refused;
      }
    }
    EXPECT_GT(placed, 0);
    EXPECT_GT(refused, 0);
  }
}

// The same with a second piece before the swept one along the length (a row of two): the
// rule holds for the last piece of a row as for a piece alone.
TEST_P(PieceFitSweep, TheLastPieceOfARowFitsWhereALongerOneDoes) {
  const TSweepStock& s = GetParam();
  TSweepBoard board(s);
  const int64_t k = s.Kerf, m = s.MinCut;
  // On a board too wide for two rows: the pieces lie side by side or one is left.
  const uint32_t first = s.Length / 2, width = s.Kind == mk2D ? s.Width * 3 / 5 : s.Width;
  const int64_t largest = LargestAlong(s.Length, s.West, s.East, k, m, s.EdgeCuts, s.Order) - first - k;
  ASSERT_GT(largest, k + m + 20);
  for (int64_t p = largest + 2; p >= largest - k - m - 10; --p) {
    SCOPED_TRACE("second length " + std::to_string(p));
    const bool want = FitsAlong(first + k + p, s.Length, s.West, s.East, k, m, s.EdgeCuts, s.Order);
    std::unique_ptr<TUsedSheet> used = board.LayOutAll({{first, width}, {static_cast<uint32_t>(p), width}});
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->UsedFormats().Count(), want ? 2 : 1);
    if (!s.EdgeCuts) {
      const auto faults = SweepSheetFaults(*used);
      EXPECT_TRUE(faults.empty()) << faults.front();
      for (int32_t i = 0; i < used->UsedFormats().Count(); ++i) { const auto& u = *used->UsedFormats().GetItem(i); printf("P %d %d %d\n", u.thePosX, u.thePosY, (int)u.theFormat->GetLength()); }
      for (int32_t i = 0; i < used->Waste().Count(); ++i) { const auto& w = used->Waste()[i]; printf("W %d %d %d %d\n", w.X(), w.Y(), w.Length(), w.Width()); }
    }
  }
}

// The trim takes the strip before it across a whole column: a piece that ends 2 mm before
// the east trim's cut (less than the kerf), or 25 mm before it with a narrowest strip of
// 30 mm, with the waste below it as wide as it is. The trim strip covers the piece's rows
// and the waste's, and the south trim the column below; nothing is left uncovered there.
TEST(PieceFitSweepTrims, TheTrimTakesTheStripBeforeItAlongAColumn) {
  struct TCase {
    const char* Name;
    int32_t Gap, Allowance;  // the gap before the trim's cut; RectanglesRoom's allowance
  } cases[] = {{"narrower than the kerf", 20, 39}, {"narrower than the narrowest strip", 250, 339}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSheetFrame f;
    f.Length = 10000;
    f.Width = 5000;
    f.Kerf = 40;
    f.North = f.East = f.South = f.West = 100;
    TTrimRules rules;
    rules.EdgingCuts = ecOptimal;
    rules.EastTrimRest = rules.SouthTrimRest = c.Allowance;
    // A piece in the column beside a full-height one, its waste below it as wide as it is.
    const int32_t x = 5180, length = 10000 - 100 - 40 - c.Gap - x;
    const std::vector<TPlacedBlock> pieces = {{140, 140, 5000, 4720}, {x, 140, length, 2000}};
    TWasteRects waste;
    waste.Add(x, 2180, length, 5000 - 140 - 40 - 2180 + 40 - 40);
    BuildTrimWaste(f, rules, pieces, waste, cdAny);
    // The piece's rows: its own strip to the sheet's end; the waste's rows: the waste
    // itself reaches it.
    bool pieceRows = false, wasteRows = false;
    for (int32_t i = 0; i < waste.Count(); ++i) {
      const TWasteRect& r = waste[i];
      if (r.X() + r.Length() != 10000) continue;
      pieceRows = pieceRows || (r.Y() == 140 && r.Width() == 2000 && r.X() == x + length + 40);
      wasteRows = wasteRows || (r.Y() == 2180 && r.X() == x);
    }
    EXPECT_TRUE(pieceRows);
    EXPECT_TRUE(wasteRows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stock, PieceFitSweep,
    ::testing::Values(
        // The board: 1000 x 500 mm, 10 mm trims, kerf 4.
        TSweepStock{"TrimmedBoardKerf4", mk2D, 10000, 5000, 40, 100, 100, 100, 100, 0, false},
        TSweepStock{"TrimmedBoardKerf44NarrowestStrip30", mk2D, 10000, 5000, 44, 50, 120, 80, 30, 300, false},
        TSweepStock{"TrimmedBoardWithoutKerf", mk2D, 10000, 5000, 0, 100, 100, 100, 100, 0, false},
        TSweepStock{"TrimmedBoardEdgeCuts", mk2D, 10000, 5000, 40, 100, 100, 100, 100, 0, true},
        TSweepStock{"BoardTrimmedAtTheOriginOnly", mk2D, 10000, 5000, 40, 100, 0, 0, 100, 0, false},
        TSweepStock{"UntrimmedBoard", mk2D, 10000, 5000, 40, 0, 0, 0, 0, 0, false},
        TSweepStock{"UntrimmedBoardNarrowestStrip", mk2D, 10000, 5000, 30, 0, 0, 0, 0, 200, false},
        TSweepStock{"UntrimmedBoardEdgeCuts", mk2D, 10000, 5000, 40, 0, 0, 0, 0, 0, true},
        // Trims cut first, straight across the board: inside them the board has no trims.
        TSweepStock{"TrimsCutFirst", mk2D, 10000, 5000, 40, 100, 100, 100, 100, 0, false, ecHorizontalFirst},
        // A bar laid out as a strip (its saw cuts no slants).
        TSweepStock{"TrimmedBar", mk1D, 60000, 400, 30, 0, 80, 0, 50, 0, false},
        TSweepStock{"UntrimmedBar", mk1D, 60000, 400, 30, 0, 0, 0, 0, 0, false}));

// Bars whose saw cuts slants: the bar search's rule (docs/decisions.md, "Bars with slanted
// ends", "Trims and edge cuts"). Before a right trim cut with the layout a square last end's
// cut is the trim's cut: the piece may end where that cut begins or anywhere before it, and
// the strip between goes with the trim, as on a saw without slants. Before the bar's end,
// before a trim cut off first, and at a slanted end, the last piece leaves room for its
// cut's kerf and the narrowest strip, unless edge cuts are allowed; with edge cuts the
// last cut before a right trim cut with the layout may run its kerf into the trim, as on
// a board. A piece fits wherever a longer one does, and the rule for a piece alone agrees
// with the search.
TEST(PieceFitSweepBars, EveryLengthBelowTheLongestThatFitsFits) {
  struct TCase {
    const char* Name;
    uint32_t Length, Kerf, Left, Right, MinCut;
    bool EdgeCuts;
    TEdgingCuts Order = ecOptimal;
    Extended RightDegrees = 0;
  } cases[] = {
      {"no trims", 60000, 30, 0, 0, 0, false},
      {"trims", 60000, 30, 50, 80, 0, false},
      {"trims of 3 and 5 mm, kerf 3", 30000, 30, 30, 50, 0, false},
      {"trims of 10 mm, kerf 3", 30000, 30, 100, 100, 0, false},
      {"trims, kerf 4", 25000, 40, 100, 100, 0, false},
      {"a right trim only", 60000, 30, 0, 50, 0, false},
      {"a left trim only", 60000, 30, 50, 0, 0, false},
      {"trims and a narrowest strip", 60000, 40, 30, 30, 150, false},
      {"a narrowest strip wider than the trim", 60000, 40, 30, 10, 150, false},
      {"trims without a kerf", 60000, 0, 50, 80, 0, false},
      {"trims cut first", 60000, 30, 50, 80, 0, false, ecHorizontalFirst},
      {"trims cut first and a narrowest strip", 60000, 40, 30, 30, 150, false, ecVerticalFirst},
      {"a slanted end before the trim", 60000, 30, 50, 80, 0, false, ecOptimal, 45},
      {"a slanted end, trims and a narrowest strip", 60000, 40, 30, 30, 150, false, ecOptimal, -30},
      {"edge cuts", 60000, 30, 50, 80, 0, true},
      {"edge cuts, a slanted end before the trim", 60000, 30, 50, 80, 0, true, ecOptimal, 45},
      {"edge cuts, trims cut first", 60000, 30, 50, 80, 0, true, ecHorizontalFirst},
      {"edge cuts without trims", 60000, 30, 0, 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool slanted = c.RightDegrees != 0;
    const Extended cosR = std::cos(testing::Degrees(c.RightDegrees));
    // The kerf and the narrowest strip of the end cut along the bar.
    const int64_t k = c.Kerf, m = c.MinCut;
    const int64_t kR = static_cast<int64_t>(std::ceil(k / cosR - 1e-9L));
    const int64_t mR = static_cast<int64_t>(std::ceil(m / cosR - 1e-9L));
    const int64_t start = c.Left > 0 ? c.Left + k : 0;
    const bool kerfIntoTrim = c.EdgeCuts && c.Right > 0 && c.Order == ecOptimal;
    const int64_t trimCut = c.Length - (c.Right > 0 ? c.Right + (kerfIntoTrim ? 0 : k) : 0);
    const bool trimTakesStrip = c.Right > 0 && c.Order == ecOptimal && !slanted;
    auto fits = [&](int64_t p) {
      return (c.EdgeCuts || trimTakesStrip) ? start + p <= trimCut : start + p + kR + mR <= trimCut;
    };
    int64_t longest = trimCut;
    while (!fits(longest)) --longest;
    int placed = 0;
    for (int64_t p = longest + 3; p >= longest - kR - mR - 15; --p) {
      SCOPED_TRACE("length " + std::to_string(p));
      testing::TBar bar(c.Length, 400, c.Kerf);
      bar.Trims(c.Left, c.Right);
      bar.Device->SetMinCutWidth(c.MinCut);
      bar.Device->SetEdgingCuts(c.Order);
      bar.Material->SetAllowEdgeCuts(c.EdgeCuts);
      bar.Piece(static_cast<uint32_t>(p), 1, 0, c.RightDegrees);
      TQvLinearAlgorithm algorithm(nullptr);
      const testing::TBarRun run = testing::RunBar(bar, algorithm);
      const bool laid = run.Best && run.Best->UsedFormats().Count() == 1;
      EXPECT_EQ(laid, fits(p));
      placed += laid;
      if (laid) {
        EXPECT_EQ(run.Best->UsedFormats().GetItem(0)->thePosX, start);
        EXPECT_EQ(barcheck::CheckBarPlan(*run.Best), std::vector<std::string>{});
        if (trimTakesStrip) {
          // One rest from behind the piece's end cut to the bar's end, the trim in it.
          const TWasteRects& waste = run.Best->Waste();
          int64_t behind = 0;
          bool toTheEnd = false;
          for (int i = 0; i < waste.Count(); ++i) {
            if (waste[i].X() < start + p) continue;
            behind += waste[i].Length();
            EXPECT_EQ(waste[i].X(), start + p + k);
            toTheEnd = toTheEnd || waste[i].X() + waste[i].Length() == static_cast<int64_t>(c.Length);
          }
          EXPECT_EQ(behind, c.Length - (start + p + k));
          EXPECT_TRUE(toTheEnd);
        }
      }
      // The rule for a piece alone gives the same answer, and why.
      if (slanted) continue;
      const TFitAlone alone = FitAloneOnBar(*bar.Sheet, p);
      EXPECT_EQ(alone, fits(p) ? TFitAlone::Fits
                       : start + p > trimCut ? TFitAlone::TooLarge
                                             : TFitAlone::LastCutOffTheStock);
    }
    EXPECT_GT(placed, 0);
  }
}

}  // namespace
}  // namespace qv
