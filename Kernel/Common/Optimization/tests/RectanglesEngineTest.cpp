// The engine's layouts brought onto the sheet: random instances in every trim mode go
// through the independent sheet checker, and a few device rules show in the result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EngineLog.h"
#include "LayoutChecker.h"
#include "SheetCheck.h"
#include "uEngine.h"
#include "uQvRectanglesEngine.h"
#include "uRects.h"

namespace qv {
namespace {

// One line of a job's piece list: net size without kerf, number of copies, and whether the piece
// may be turned.
struct TKind {
  int32_t Length, Width, Count;
  bool Rotate;
};

// One run seen at two levels. EnginePieces are in the engine's frame, with the kerf included in
// each size; Pieces, Blocks, Waste and Cuts are in the sheet's frame. Left holds the unplaced
// copies, by index into the kinds given to Lay.
struct TOutcome {
  TEngineSetup Setup;
  std::vector<TEngineRect> EnginePieces;
  std::vector<TSheetPiece> Pieces;
  std::vector<TPlacedBlock> Blocks;
  TWasteRects Waste;
  std::vector<TCutLine> Cuts;
  std::vector<int32_t> Left;
  bool Found = false;
};

// Takes a job through the whole chain without the algorithm class: enlarged pieces to the engine,
// its best combination back onto the sheet, then waste, then cuts. The cuts come last because they
// are calculated from the placed blocks and the waste.
TOutcome Lay(const TRectanglesStock& aStock, TRectanglesProfile aProfile, const std::vector<TKind>& aKinds) {
  const int32_t k = aStock.Sheet.Kerf;
  TRects forms;
  int64_t field = 0;
  for (const TKind& p : aKinds) {
    // A piece weighs its area, as a task weighs a piece of no weight of its own.
    forms.Add(p.Length + k, p.Width + k, p.Count, int64_t(p.Length) * p.Width, p.Rotate, true);
    // The total area, kerf included, is an input of the setup, so it has to be complete before
    // MakeEngineSetup.
    field += int64_t(p.Length + k) * (p.Width + k) * p.Count;
  }
  const TEngineSetup setup = MakeEngineSetup(aStock, aProfile, field);
  TEngine engine;
  ApplyEngineSetup(setup, forms, engine);
  engine.Start();
  TOutcome out;
  out.Setup = setup;
  out.EnginePieces = EngineRects(engine.BestCombination());
  out.Found = engine.BestCombination() != nullptr;
  for (const TKind& p : aKinds) out.Left.push_back(p.Count);
  // Finds the kind behind a placed rectangle and uses up one of its copies; false when no kind
  // with copies left fits. The first pass tries the sizes as given, the second the turned ones. A
  // 200 x 300 rectangle matches a turnable 300 x 200 kind in the second pass and is marked
  // rotated, while a square is settled in the first and never counts as turned.
  auto match = [&](int32_t l, int32_t w, int& piece, bool& rotated) {
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < aKinds.size(); ++i) {
        const TKind& p = aKinds[i];
        const bool fits = pass == 0 ? p.Length == l && p.Width == w : p.Rotate && p.Length == w && p.Width == l;
        if (!fits || out.Left[i] == 0) continue;
        --out.Left[i];
        piece = static_cast<int>(i);
        rotated = pass == 1;
        return true;
      }
    return false;
  };
  PlaceEngineLayout(aStock.Sheet, aStock.Trims, EngineRects(engine.BestCombination()),
                    EngineRects(engine.BestWaste()), engine.BestFirstCutDirection(), match, out.Pieces, out.Waste);
  // With no layout the trim strips are still cut and reported, here with an empty list of blocks.
  if (!out.Found) BuildTrimWaste(aStock.Sheet, aStock.Trims, {}, out.Waste, cdAny);
  for (const TSheetPiece& p : out.Pieces) out.Blocks.push_back({p.X, p.Y, p.XExtent, p.YExtent});
  out.Cuts = CalculateCutLines(aStock.Sheet, out.Blocks, out.Waste, setup.FirstCutDirection, aStock.Trims.MaxCutDepthOn);
  return out;
}

// Stops the search after a set number of combinations, which keeps the many random instances
// short.
TRectanglesProfile SmallBudget(int32_t aCombinations) {
  TRectanglesProfile p;
  p.MaxCombsOn = true;
  p.MaxCombs = aCombinations;
  p.DynMethodSwitchOn = false;  // no time-driven switches: the result depends on the budget only
  return p;
}

TEST(RectanglesOnEngine, RandomInstancesGiveSoundSheets) {
  // The fixed seed repeats the same instances on each run, so a reported instance number can be
  // looked up again. The distribution's results are up to the standard library, so another library
  // may produce other instances.
  std::mt19937 rng(20261216);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (int instance = 0; instance < 40; ++instance) {
    TRectanglesStock stock;
    stock.Sheet.Length = pick(1500, 3000);
    stock.Sheet.Width = pick(800, 2100);
    stock.Sheet.Kerf = pick(0, 1) ? 4 : 0;
    if (pick(0, 1)) {
      // The factor 0 or 1 leaves out about half the trims, so sheets with one, two or three
      // trimmed sides occur as well as full frames.
      stock.Sheet.North = pick(0, 1) * pick(5, 30);
      stock.Sheet.East = pick(0, 1) * pick(5, 30);
      stock.Sheet.South = pick(0, 1) * pick(5, 30);
      stock.Sheet.West = pick(0, 1) * pick(5, 30);
    }
    stock.Trims.EdgingCuts = static_cast<TEdgingCuts>(pick(0, 2));
    stock.Trims.OriginEdgingCuts = static_cast<TOriginEdgingCuts>(pick(0, 1));
    stock.Trims.AllowEdgeCuts = pick(0, 1);
    // On in about a third of the instances; the depth below is drawn either way and so does not
    // shift the random sequence.
    stock.Trims.MaxCutDepthOn = pick(0, 2) == 0;
    stock.Trims.MaxCutDepth = pick(3, 6);
    stock.Trims.MaxCutDepthIncludeSheetEdging = pick(0, 1);
    stock.Trims.FirstCutDirection = static_cast<TCutDirection>(pick(0, 2));
    stock.MinShorterRecycleSize = stock.MinLongerRecycleSize = 2000;
    std::vector<TKind> kinds;
    const int n = pick(3, 12);
    for (int i = 0; i < n; ++i)
      kinds.push_back({pick(100, 900), pick(80, 600), pick(1, 4), pick(0, 3) != 0});
    SCOPED_TRACE(::testing::Message() << "instance " << instance);
    const TOutcome out = Lay(stock, SmallBudget(300), kinds);
    const auto faults = testing::CheckSheet(stock.Sheet, out.Blocks, out.Waste, out.Cuts);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
    // The engine's own layout within the device's rules, in the engine's frame (pieces
    // already enlarged by the kerf)...
    const TEngineSetup& e = out.Setup;
    std::vector<qvtest::TCheckRect> enginePieces;
    for (const TEngineRect& r : out.EnginePieces) enginePieces.push_back({r.X, r.Y, r.Length, r.Width});
    qvtest::TCheckRules rules;
    // The limits come from the engine setup, not from the stock, because the layout checked here
    // lies on the engine's own sheet inside the trim.
    rules.MinCutSize = e.MinCutSize;
    rules.MaxCutSizeAtRightEdge = e.MaxCutSizeAtRightEdge;
    rules.MaxCutSizeAtBottomEdge = e.MaxCutSizeAtBottomEdge;
    rules.MaxHorzCutLength = e.MaxHorzCutLength;
    rules.MaxVertCutLength = e.MaxVertCutLength;
    // An unlimited depth is not copied; the rules then keep their default.
    if (e.MaxCutDepth != kUnlimitedLength) rules.MaxCutDepth = e.MaxCutDepth;
    rules.EnteredDir = e.FirstCutDirection == cdHorizontal ? qvtest::TCheckDir::Horizontal
                       : e.FirstCutDirection == cdVertical ? qvtest::TCheckDir::Vertical
                                                           : qvtest::TCheckDir::Any;
    const qvtest::TCheckResult layout = qvtest::CheckLayout(e.SheetLength, e.SheetWidth, enginePieces, rules);
    EXPECT_TRUE(layout.Ok) << layout.Error;
    // ...and the sheet's pieces and waste, kerf included.
    std::vector<qvtest::TCheckRect> sheetPieces, sheetWaste;
    for (const TPlacedBlock& b : out.Blocks) sheetPieces.push_back({b.X, b.Y, b.XExtent, b.YExtent});
    for (int i = 0; i < out.Waste.Count(); ++i)
      sheetWaste.push_back({out.Waste[i].X(), out.Waste[i].Y(), out.Waste[i].Length(), out.Waste[i].Width()});
    // Unlike the layout check above, this one works with net sizes on the full stock sheet, so it
    // needs the kerf to account for the gaps.
    const qvtest::TCheckResult w =
        qvtest::CheckWaste(stock.Sheet.Length, stock.Sheet.Width, sheetPieces, sheetWaste, stock.Sheet.Kerf);
    EXPECT_TRUE(w.Ok) << w.Error;
    // Every piece is either placed or left over.
    int64_t offered = 0, placedOrLeft = static_cast<int64_t>(out.Pieces.size());
    for (const TKind& p : kinds) offered += p.Count;
    for (int32_t l : out.Left) placedOrLeft += l;
    EXPECT_EQ(placedOrLeft, offered);
  }
}

// Jobs of many small pieces (strips among them) on a large sheet, in tenths of a
// millimetre: columns and rows of pieces narrower than their region by the kerf alone are
// common, and every sheet the engine lays out must still come out sound.
TEST(RectanglesOnEngine, ManySmallPiecesGiveSoundSheets) {
  std::mt19937 rng(20260512);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (int instance = 0; instance < 160; ++instance) {
    TRectanglesStock stock;
    stock.Sheet.Length = 28000;
    stock.Sheet.Width = 20700;
    // 0 to 50, that is 0 to 5 mm, in steps of a whole millimetre like all sizes here.
    stock.Sheet.Kerf = 10 * pick(0, 5);
    stock.Sheet.North = 10 * pick(0, 10);
    stock.Sheet.East = 10 * pick(0, 10);
    stock.Sheet.South = 10 * pick(0, 10);
    stock.Sheet.West = 10 * pick(0, 10);
    stock.Trims.EdgingCuts = static_cast<TEdgingCuts>(pick(0, 2));
    stock.Trims.OriginEdgingCuts = static_cast<TOriginEdgingCuts>(pick(0, 1));
    std::vector<TKind> kinds;
    const int n = pick(5, 40);
    for (int i = 0; i < n; ++i) {
      const bool strip = pick(0, 4) == 0;
      // About one kind in five is a strip, 30 to 290 wide instead of 400 to 4000.
      kinds.push_back({10 * pick(40, 720), 10 * (strip ? pick(3, 29) : pick(40, 400)), pick(3, 20), pick(0, 3) != 0});
    }
    SCOPED_TRACE(::testing::Message() << "instance " << instance << ", kerf " << stock.Sheet.Kerf << ", order "
                                      << int(stock.Trims.EdgingCuts) << ", origin "
                                      << int(stock.Trims.OriginEdgingCuts));
    const TOutcome out = Lay(stock, SmallBudget(300), kinds);
    // Even the largest piece, 7200 x 4000, fits a 28000 x 20700 sheet with trims of at most 100,
    // so an empty result is an error. The assertion ends the whole test, not just this instance.
    ASSERT_TRUE(out.Found);
    const auto faults = testing::CheckSheet(stock.Sheet, out.Blocks, out.Waste, out.Cuts);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

TEST(RectanglesOnEngine, MinimumCutWidthForbidsNarrowRests) {
  TRectanglesStock stock;
  stock.Sheet.Length = 1000;
  stock.Sheet.Width = 500;
  // A 990 x 500 piece leaves a rest of 10 along the length.
  const std::vector<TKind> kinds{{990, 500, 1, false}};
  EXPECT_EQ(Lay(stock, SmallBudget(100), kinds).Pieces.size(), 1u);
  // The rest of 10 is now narrower than the smallest cut of 20. The piece may not be turned, and
  // 990 would not fit the width of 500 anyway, so nothing can be placed.
  stock.MinCutWidth = 20;
  const TOutcome out = Lay(stock, SmallBudget(100), kinds);
  EXPECT_FALSE(out.Found);
  EXPECT_TRUE(out.Pieces.empty());
}

TEST(RectanglesOnEngine, BothCutLengthsShorterThanTheSheetLeaveItEmpty) {
  TRectanglesStock stock;
  stock.Sheet.Length = 1000;
  stock.Sheet.Width = 500;
  stock.Sheet.North = 10;
  stock.Trims.EdgingCuts = ecHorizontalFirst;
  const std::vector<TKind> kinds{{300, 200, 2, true}};
  stock.MaxCutLengthByLengthOn = true;
  stock.MaxCutLengthByLength = 900;
  // One limit alone still lets the engine work inside it.
  EXPECT_EQ(Lay(stock, SmallBudget(100), kinds).Pieces.size(), 2u);
  // Now neither direction can be cut through: 900 is less than the length of 1000, and 400 less
  // than the 490 left of the width after the north trim.
  stock.MaxCutLengthByWidthOn = true;
  stock.MaxCutLengthByWidth = 400;
  std::vector<std::string> lines;
  // Installed after the first Lay, so only the messages of the refused run are collected.
  SetEngineLogSink([&](TEngineLogLevel, const std::string& aLine) { lines.push_back(aLine); }, TEngineLogLevel::Info);
  const TOutcome out = Lay(stock, SmallBudget(100), kinds);
  // The sink refers to the local lines, so it must be removed before the test ends.
  SetEngineLogSink(nullptr, TEngineLogLevel::Warning);
  EXPECT_FALSE(out.Found);
  EXPECT_TRUE(out.Pieces.empty());
  // The trim strip is still reported.
  ASSERT_EQ(out.Waste.Count(), 1);
  EXPECT_EQ(out.Waste[0].Width(), 10);
  // The engine's message names the stock item (100 x 50 mm), not its own sheet inside
  // the trim.
  EXPECT_EQ(lines, std::vector<std::string>{"Optimization of sheet 100x50 failed because both dimentions exceed "
                                            "the maximum cut length!"});
}

TEST(RectanglesOnEngine, TwoPiecesFillingTheSheetGiveOneCut) {
  TRectanglesStock stock;
  stock.Sheet.Length = 704;
  stock.Sheet.Width = 500;
  stock.Sheet.Kerf = 4;
  // 400 + 4 + 300 fills the length of 704 exactly and both pieces take the full width, so one cut
  // between them is enough and no waste remains.
  const TOutcome out = Lay(stock, SmallBudget(100), {{400, 500, 1, false}, {300, 500, 1, false}});
  ASSERT_EQ(out.Pieces.size(), 2u);
  EXPECT_EQ(out.Waste.Count(), 0);
  ASSERT_EQ(out.Cuts.size(), 1u);
  // Equal x at both ends: the cut runs across the sheet's width.
  EXPECT_TRUE(out.Cuts[0].PosX == out.Cuts[0].TarX);
  EXPECT_TRUE(testing::CheckSheet(stock.Sheet, out.Blocks, out.Waste, out.Cuts).empty());
}

}  // namespace
}  // namespace qv
