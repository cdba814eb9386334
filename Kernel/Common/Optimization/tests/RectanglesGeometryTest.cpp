#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SheetCheck.h"
#include "uQvDomainServices.h"
#include "uQvRunWarnings.h"
#include "uVmLog.h"
#include "uVmExceptions.h"
#include "uQvRectanglesGeometry.h"

namespace qv {
namespace {

TSheetFrame Frame(int32_t L, int32_t W, int32_t k, int32_t n = 0, int32_t e = 0, int32_t s = 0, int32_t w = 0) {
  TSheetFrame f;
  f.Length = L;
  f.Width = W;
  f.Kerf = k;
  f.North = n;
  f.East = e;
  f.South = s;
  f.West = w;
  return f;
}

TTrimRules Rules(TEdgingCuts aOrder, TOriginEdgingCuts aOrigin, bool aDepthOn = false, bool aEdgeCuts = false) {
  TTrimRules r;
  r.EdgingCuts = aOrder;
  r.OriginEdgingCuts = aOrigin;
  r.MaxCutDepthOn = aDepthOn;
  r.AllowEdgeCuts = aEdgeCuts;
  return r;
}

TEST(RectanglesGeometry, UsableSize) {
  struct TCase {
    const char* name;
    TSheetFrame sheet;
    TTrimRules rules;
    int32_t length, width;
  };
  const TCase cases[] = {
      {"no trims, no kerf", Frame(2800, 2070, 0), Rules(ecOptimal, oecDefault), 2800, 2070},
      {"no trims, kerf", Frame(2800, 2070, 4), Rules(ecOptimal, oecDefault), 2804, 2074},
      // Trims take trim + kerf each; the engine's frame adds one kerf back.
      {"all trims", Frame(2800, 2070, 4, 10, 20, 30, 5), Rules(ecHorizontalFirst, oecTwoFullCuts),
       2800 - 9 - 24 + 4, 2070 - 14 - 34 + 4},
      // With edge cuts the last cut doubles as the east and south trim cuts.
      {"edge cuts", Frame(2800, 2070, 4, 10, 20, 30, 5), Rules(ecOptimal, oecDefault, false, true),
       2800 - 9 - 24 + 8, 2070 - 14 - 34 + 8},
      {"edge cuts, no east or south", Frame(2800, 2070, 4, 10, 0, 0, 5), Rules(ecOptimal, oecDefault, false, true),
       2800 - 9 + 4, 2070 - 14 + 4},
      {"edge cuts need the optimal order", Frame(2800, 2070, 4, 10, 20, 30, 5),
       Rules(ecVerticalFirst, oecDefault, false, true), 2800 - 9 - 24 + 4, 2070 - 14 - 34 + 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TUsableSize u = CalcUsableSize(c.sheet, c.rules);
    EXPECT_EQ(u.Length, c.length);
    EXPECT_EQ(u.Width, c.width);
  }
}

TEST(RectanglesGeometry, CutDepthAfterTrims) {
  enum Trims { None = 0, N = 1, E = 2, S = 4, W = 8 };
  struct TCase {
    TEdgingCuts order;
    TOriginEdgingCuts origin;
    int trims;
    TCutDirection deviceDir;
    int32_t depth;  // device depth 4
    TCutDirection dir;
  };
  const TCase cases[] = {
      {ecOptimal, oecDefault, N | W, cdVertical, 2, cdHorizontal},
      {ecOptimal, oecDefault, N | W, cdAny, 2, cdAny},
      {ecOptimal, oecDefault, N, cdVertical, 2, cdHorizontal},
      {ecOptimal, oecDefault, N, cdHorizontal, 3, cdHorizontal},
      {ecOptimal, oecDefault, W, cdHorizontal, 2, cdVertical},
      {ecOptimal, oecTwoFullCuts, None, cdAny, 3, cdAny},
      {ecHorizontalFirst, oecTwoFullCuts, N | W, cdVertical, 1, cdVertical},
      {ecHorizontalFirst, oecTwoFullCuts, N | W | S, cdHorizontal, 1, cdHorizontal},
      {ecHorizontalFirst, oecTwoFullCuts, N | E, cdAny, 2, cdVertical},
      {ecHorizontalFirst, oecTwoFullCuts, W, cdHorizontal, 2, cdVertical},
      {ecHorizontalFirst, oecTwoFullCuts, E | S, cdAny, 2, cdAny},
      {ecVerticalFirst, oecTwoFullCuts, E, cdHorizontal, 2, cdVertical},
      {ecVerticalFirst, oecTwoFullCuts, S, cdHorizontal, 3, cdHorizontal},
      {ecVerticalFirst, oecTwoFullCuts, None, cdAny, 3, cdAny},
      {ecVerticalFirst, oecTwoFullCuts, N | W, cdHorizontal, 1, cdHorizontal},
      {ecVerticalFirst, oecTwoFullCuts, N | W | E, cdAny, 1, cdVertical},
      {ecHorizontalFirst, oecDefault, N | E, cdVertical, 1, cdVertical},
      {ecHorizontalFirst, oecDefault, S | W, cdHorizontal, 2, cdVertical},
      {ecVerticalFirst, oecDefault, N | E, cdHorizontal, 1, cdHorizontal},
      {ecVerticalFirst, oecDefault, S, cdVertical, 2, cdHorizontal},
      {ecVerticalFirst, oecDefault, E, cdAny, 3, cdVertical},
      {ecHorizontalFirst, oecDefault, None, cdVertical, 3, cdVertical},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << int(c.order) << " origin " << int(c.origin)
                                      << " trims " << c.trims << " dir " << int(c.deviceDir));
    TTrimRules r = Rules(c.order, c.origin, true);
    r.MaxCutDepth = 4;
    r.MaxCutDepthIncludeSheetEdging = true;
    r.FirstCutDirection = c.deviceDir;
    const TSheetFrame f = Frame(1000, 500, 4, c.trims & N ? 10 : 0, c.trims & E ? 10 : 0,
                                c.trims & S ? 10 : 0, c.trims & W ? 10 : 0);
    const TCutDepthSetting d = ConfigureCutDepth(f, r);
    EXPECT_EQ(d.MaxCutDepth, c.depth);
    EXPECT_EQ(d.FirstCutDirection, c.dir);
    EXPECT_FALSE(d.Clamped);
  }
}

TEST(RectanglesGeometry, CutDepthSpecialCases) {
  TTrimRules r = Rules(ecOptimal, oecDefault, false);
  // Unlimited depth with the optimal order and default origin takes nothing.
  r.MaxCutDepthIncludeSheetEdging = true;
  EXPECT_EQ(ConfigureCutDepth(Frame(1000, 500, 0, 10, 0, 0, 10), r).MaxCutDepth, kUnlimitedLength);
  // Without the trims counted, one level goes to the sheet's own first cut.
  r.MaxCutDepthOn = true;
  r.MaxCutDepth = 3;
  r.MaxCutDepthIncludeSheetEdging = false;
  EXPECT_EQ(ConfigureCutDepth(Frame(1000, 500, 0, 10, 10, 10, 10), r).MaxCutDepth, 2);
  // A depth the trims would drive below 0 is held at 0 and flagged.
  r = Rules(ecHorizontalFirst, oecTwoFullCuts, true);
  r.MaxCutDepth = 2;
  r.MaxCutDepthIncludeSheetEdging = true;
  r.FirstCutDirection = cdVertical;
  const TCutDepthSetting d = ConfigureCutDepth(Frame(1000, 500, 0, 10, 0, 10, 10), r);
  EXPECT_EQ(d.MaxCutDepth, 0);
  EXPECT_TRUE(d.Clamped);
}

struct TStrip {
  int32_t x, y, l, w;
  bool operator==(const TStrip&) const = default;
};

std::vector<TStrip> Strips(const TWasteRects& aWaste) {
  std::vector<TStrip> s;
  for (int i = 0; i < aWaste.Count(); ++i)
    s.push_back({aWaste[i].X(), aWaste[i].Y(), aWaste[i].Length(), aWaste[i].Width()});
  return s;
}

TEST(RectanglesGeometry, TrimStripsByEdgingOrder) {
  // Sheet 1000 x 500, kerf 4, trims N 10, E 20, S 30, W 40: Nk 14, Ek 24, Sk 34, Wk 44.
  const TSheetFrame f = Frame(1000, 500, 4, 10, 20, 30, 40);
  struct TCase {
    const char* name;
    TTrimRules rules;
    std::vector<TStrip> strips;
  };
  const TCase cases[] = {
      {"horizontal first, two full cuts, depth on", Rules(ecHorizontalFirst, oecTwoFullCuts, true),
       {{0, 0, 1000, 10}, {0, 14, 40, 486}, {980, 14, 20, 486}, {44, 470, 1000 - 44 - 24, 30}}},
      {"horizontal first, two full cuts, depth off", Rules(ecHorizontalFirst, oecTwoFullCuts, false),
       {{0, 0, 1000, 10}, {0, 14, 40, 486}, {44, 470, 956, 30}, {980, 14, 20, 500 - 14 - 34}}},
      {"horizontal first, default", Rules(ecHorizontalFirst, oecDefault, false),
       {{0, 0, 1000, 10}, {0, 14, 40, 452}, {980, 14, 20, 452}, {0, 470, 1000, 30}}},
      {"vertical first, two full cuts, depth on", Rules(ecVerticalFirst, oecTwoFullCuts, true),
       {{0, 0, 40, 500}, {44, 0, 956, 10}, {44, 470, 956, 30}, {980, 14, 20, 452}}},
      {"vertical first, two full cuts, depth off", Rules(ecVerticalFirst, oecTwoFullCuts, false),
       {{0, 0, 40, 500}, {44, 0, 956, 10}, {980, 14, 20, 486}, {44, 470, 1000 - 24 - 44, 30}}},
      {"vertical first, default", Rules(ecVerticalFirst, oecDefault, true),
       {{0, 0, 40, 500}, {980, 0, 20, 500}, {44, 0, 932, 10}, {44, 470, 932, 30}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWasteRects w;
    BuildTrimWaste(f, c.rules, {}, w, cdAny);
    EXPECT_EQ(Strips(w), c.strips);
  }
}

TEST(RectanglesGeometry, ZeroTrimsAddNoStrip) {
  const TSheetFrame f = Frame(1000, 500, 4, 100, 0, 0, 50);
  TWasteRects w;
  BuildTrimWaste(f, Rules(ecHorizontalFirst, oecTwoFullCuts, false), {}, w, cdAny);
  // North 100 and West 50 with kerf 4: the strips of the worked example only.
  EXPECT_EQ(Strips(w), (std::vector<TStrip>{{0, 0, 1000, 100}, {0, 104, 50, 500 - 104}}));
}

// Rests no wider than the kerf are cut loss, also where a rest at the sheet's right
// edge meets one below a piece; a real gap is still found.
TEST(RectanglesGeometry, SheetCheckTakesMeetingKerfRestsAsCutLoss) {
  const TSheetFrame f = Frame(2134, 901, 4, 0, 0, 0, 0);
  const std::vector<TPlacedBlock> pieces{{0, 0, 360, 887},      {364, 0, 360, 887},   {728, 0, 360, 887},
                                         {1092, 0, 873, 584},   {1969, 0, 163, 581},  {1092, 588, 858, 313}};
  TWasteRects w;
  w.Append(0, 891, 1088, 10);
  w.Append(1954, 588, 180, 313);
  const auto faults = testing::CheckSheet(f, pieces, w, CalculateCutLines(f, pieces, w, cdAny, false));
  EXPECT_TRUE(faults.empty()) << faults.front();
  TWasteRects gap;
  gap.Append(0, 891, 1088, 10);
  EXPECT_FALSE(testing::CheckSheet(f, pieces, gap, CalculateCutLines(f, pieces, gap, cdAny, false)).empty());
}

TEST(RectanglesGeometry, OptimalOrderCutsTrimsWithTheLayout) {
  // One piece in the corner inside trims N 10 and W 20 (kerf 2), merged trims: its
  // north and west strips, and the engine's waste widened over the trims.
  const TSheetFrame f = Frame(300, 200, 2, 10, 0, 0, 20);
  const std::vector<TPlacedBlock> pieces{{22, 12, 100, 50}};
  TWasteRects w;
  w.Append(124, 12, 176, 188);  // right of the piece, to the sheet edge
  w.Append(22, 64, 100, 136);   // below it
  BuildTrimWaste(f, Rules(ecOptimal, oecDefault, false), pieces, w, cdAny);
  EXPECT_EQ(Strips(w), (std::vector<TStrip>{{124, 0, 176, 200}, {0, 64, 122, 136}, {0, 0, 122, 10}, {0, 12, 20, 50}}));
  EXPECT_TRUE(testing::CheckSheet(f, pieces, w, CalculateCutLines(f, pieces, w, cdAny, false)).empty());
}

TEST(RectanglesGeometry, CutPlanOfTwoPiecesSideBySide) {
  struct TCase {
    const char* name;
    int32_t sheetLength;
    std::vector<TCutLine> cuts;
  };
  // Pieces 400 x 500 and 300 x 500 on a sheet 500 wide, kerf 4.
  const TCase cases[] = {
      {"exact fit", 704, {{404, 0, 404, 500}}},
      // A rest of at most one kerf at the right edge gets its own cut there.
      {"rest of one kerf", 708, {{404, 0, 404, 500}, {708, 0, 708, 500}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSheetFrame f = Frame(c.sheetLength, 500, 4);
    const std::vector<TPlacedBlock> pieces{{0, 0, 400, 500}, {404, 0, 300, 500}};
    const auto cuts = CalculateCutLines(f, pieces, TWasteRects(), cdAny, false);
    EXPECT_EQ(cuts, c.cuts);
    EXPECT_TRUE(testing::CheckSheet(f, pieces, TWasteRects(), cuts).empty());
  }
}

TEST(RectanglesGeometry, CutPlanFollowsThePreferredDirectionUnderADepthLimit) {
  // A 2 x 2 grid of equal pieces: both directions offer a through cut.
  const TSheetFrame f = Frame(200, 100, 0);
  const std::vector<TPlacedBlock> pieces{{0, 0, 100, 50}, {100, 0, 100, 50}, {0, 50, 100, 50}, {100, 50, 100, 50}};
  const auto horz = CalculateCutLines(f, pieces, TWasteRects(), cdHorizontal, true);
  ASSERT_FALSE(horz.empty());
  EXPECT_EQ(horz[0], (TCutLine{0, 50, 200, 50}));
  const auto vert = CalculateCutLines(f, pieces, TWasteRects(), cdVertical, true);
  ASSERT_FALSE(vert.empty());
  EXPECT_EQ(vert[0], (TCutLine{100, 0, 100, 100}));
  for (const auto& cuts : {horz, vert}) {
    EXPECT_EQ(cuts.size(), 3u);
    EXPECT_TRUE(testing::CheckSheet(f, pieces, TWasteRects(), cuts).empty());
  }
}

// Random guillotine layouts in the engine's frame, brought onto the sheet the way the
// algorithm does it, must come out as sound sheets in every trim mode.
class TRandomLayout {
 public:
  // aKerfParts: some pieces lie one kerf short of their region along x or y, leaving a
  // part of the kerf alone beside them (no rest on the sheet).
  TRandomLayout(uint32_t aSeed, int32_t aKerf, bool aKerfParts = false)
      : theRng(aSeed), theKerf(aKerf), theKerfParts(aKerfParts && aKerf > 0) {}
  void Split(int32_t x, int32_t y, int32_t l, int32_t w, int depth) {
    std::uniform_int_distribution<int> coin(0, 9);
    const bool leaf = depth >= 3 || l < 6 * (theKerf + 10) || w < 6 * (theKerf + 10) || coin(theRng) < 2;
    if (leaf) {
      const int part = theKerfParts ? coin(theRng) : 9;
      const int32_t k = theKerf;
      if (part < 2 && l > 2 * k && w > k)
        Pieces.push_back({x, y, l - 2 * k, w - k});
      else if (part < 4 && l > k && w > 2 * k)
        Pieces.push_back({x, y, l - k, w - 2 * k});
      else if (l > theKerf && w > theKerf && coin(theRng) < 7)
        Pieces.push_back({x, y, l - theKerf, w - theKerf});
      else if (l - theKerf >= 1 && w - theKerf >= 1)
        Waste.push_back({x, y, l - theKerf, w - theKerf});
      return;
    }
    const bool alongX = coin(theRng) < 5;
    const int32_t size = alongX ? l : w;
    std::uniform_int_distribution<int32_t> cut(size / 4, size - size / 4);
    const int32_t a = cut(theRng);
    if (alongX) {
      Split(x, y, a, w, depth + 1);
      Split(x + a, y, l - a, w, depth + 1);
    } else {
      Split(x, y, l, a, depth + 1);
      Split(x, y + a, l, w - a, depth + 1);
    }
  }
  std::vector<TPlacedBlock> Pieces, Waste;

 private:
  std::mt19937 theRng;
  int32_t theKerf;
  bool theKerfParts;
};

// Random layouts brought onto the sheet in every trim mode (with or without edge cuts as
// aEdgeCuts lists them) go through the sheet checker.
void CheckRandomLayouts(bool aKerfParts, std::initializer_list<bool> aEdgeCuts) {
  int checked = 0;
  for (TEdgingCuts order : {ecOptimal, ecHorizontalFirst, ecVerticalFirst})
    for (TOriginEdgingCuts origin : {oecDefault, oecTwoFullCuts})
      for (bool depthOn : {false, true})
        for (bool edgeCuts : aEdgeCuts)
          for (int32_t kerf : {0, 4})
            for (int trims = 0; trims < 16; trims += 3) {
              TSheetFrame f = Frame(2800, 2070, kerf, trims & 1 ? 10 : 0, trims & 2 ? 25 : 0,
                                    trims & 4 ? 30 : 0, trims & 8 ? 15 : 0);
              TTrimRules r = Rules(order, origin, depthOn, edgeCuts);
              r.FirstCutDirection = trims & 2 ? cdHorizontal : cdAny;
              const TUsableSize u = CalcUsableSize(f, r);
              TRandomLayout layout(static_cast<uint32_t>(1000 + checked), kerf, aKerfParts);
              layout.Split(0, 0, u.Length, u.Width, 0);
              std::vector<TPlacedBlock> pieces = layout.Pieces;
              TWasteRects waste;
              for (TPlacedBlock& p : pieces) {
                p.X += f.Wk();
                p.Y += f.Nk();
              }
              for (const TPlacedBlock& b : layout.Waste) waste.Append(b.X + f.Wk(), b.Y + f.Nk(), b.XExtent, b.YExtent);
              BuildTrimWaste(f, r, pieces, waste, trims & 1 ? cdVertical : cdHorizontal);
              const auto cuts = CalculateCutLines(f, pieces, waste, r.FirstCutDirection, depthOn);
              const auto faults = testing::CheckSheet(f, pieces, waste, cuts);
              EXPECT_TRUE(faults.empty()) << "order " << int(order) << " origin " << int(origin) << " depth "
                                          << depthOn << " edge cuts " << edgeCuts << " kerf " << kerf
                                          << " trims " << trims << ": " << faults.front();
              ++checked;
            }
}

TEST(RectanglesGeometry, RandomLayoutsGiveSoundSheetsInEveryTrimMode) { CheckRandomLayouts(false, {false, true}); }

// A piece one kerf short of its region leaves a part of the kerf alone (the cut after it
// takes that part's material): the trim strips still cover the trims, and the cut plan
// still separates every piece.
TEST(RectanglesGeometry, RandomLayoutsWithPartsOfOneKerfGiveSoundSheets) { CheckRandomLayouts(true, {false}); }

TEST(RectanglesGeometry, CutPlanSeparatesRowsWhosePiecesLeavePartsOfOneKerf) {
  // Two rows on 1000 x 500 (kerf 4), each with a piece one kerf short of its column: no
  // line has blocks along its whole length on either side.
  const std::vector<TPlacedBlock> rows{{0, 0, 496, 246}, {504, 0, 496, 246}, {0, 250, 292, 250}, {300, 250, 700, 250}};
  std::vector<TPlacedBlock> columns;
  for (const TPlacedBlock& b : rows) columns.push_back({b.Y, b.X, b.YExtent, b.XExtent});
  const struct {
    const char* name;
    TSheetFrame sheet;
    std::vector<TPlacedBlock> pieces;
  } cases[] = {{"rows", Frame(1000, 500, 4), rows}, {"columns", Frame(500, 1000, 4), columns}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const TCutDirection first : {cdAny, cdHorizontal, cdVertical}) {
      const auto cuts = CalculateCutLines(c.sheet, c.pieces, TWasteRects(), first, first != cdAny);
      const auto faults = testing::CheckSheet(c.sheet, c.pieces, TWasteRects(), cuts);
      EXPECT_TRUE(faults.empty()) << faults.front();
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(RectanglesEngineSetup, ReadsSheetMaterialDeviceAndProfile) {
  TRectanglesStock stock;
  stock.Sheet = Frame(2800, 2070, 4);
  TRectanglesProfile profile;
  // A material without waste reuse keeps all four recycle sizes unlimited.
  TEngineSetup e = MakeEngineSetup(stock, profile, 0);
  EXPECT_EQ(e.SheetLength, 2804);
  EXPECT_EQ(e.SheetWidth, 2074);
  for (int32_t v : {e.MinShorterRecycleSize, e.MinLongerRecycleSize, e.PrefShorterRecycleSize, e.PrefLongerRecycleSize})
    EXPECT_EQ(v, kUnlimitedLength);
  // Automatic first direction: the usable width is smaller, so the width goes first.
  EXPECT_TRUE(e.FirstByWidth);
  stock.Sheet = Frame(1000, 2000, 4);
  EXPECT_FALSE(MakeEngineSetup(stock, profile, 0).FirstByWidth);
  profile.FirstTryDirection = TRectanglesProfile::ftByWidth;
  EXPECT_TRUE(MakeEngineSetup(stock, profile, 0).FirstByWidth);

  stock.MinShorterRecycleSize = 300;
  stock.MinLongerRecycleSize = 2147483645;
  stock.MinCutWidth = 50;
  stock.MaxCutLengthByLengthOn = true;
  stock.MaxCutLengthByLength = 1500;
  e = MakeEngineSetup(stock, profile, 0);
  EXPECT_EQ(e.MinShorterRecycleSize, 304);
  EXPECT_EQ(e.MinLongerRecycleSize, kUnlimitedLength);  // never past the unlimited value
  EXPECT_EQ(e.MinCutSize, 54);
  EXPECT_EQ(e.MaxHorzCutLength, 1504);
  EXPECT_EQ(e.MaxVertCutLength, kUnlimitedLength);
  // Bars neither limit cut lengths nor turn pieces, and search big to small by length.
  stock.Kind = mk1D;
  e = MakeEngineSetup(stock, profile, 0);
  EXPECT_EQ(e.MaxHorzCutLength, kUnlimitedLength);
  EXPECT_TRUE(e.OnlyBigToSmall);
  EXPECT_FALSE(e.FirstByWidth);
  EXPECT_EQ(e.FirstStepTries, kUnlimitedLength);
}

// A stock item whose trims take more cut levels than the device has warns each time a
// search sets up a sheet of it: during a run the first few are written and the rest
// counted, from however many threads.
TEST(RectanglesEngineSetup, TheClampedDepthWarningIsSummarisedInARun) {
  TRectanglesStock stock;
  stock.Sheet = Frame(1000, 500, 0, 10, 0, 10, 10);
  stock.Trims = Rules(ecHorizontalFirst, oecTwoFullCuts, true);
  stock.Trims.MaxCutDepth = 2;
  stock.Trims.MaxCutDepthIncludeSheetEdging = true;
  stock.Trims.FirstCutDirection = cdVertical;
  const TRectanglesProfile profile;
  std::mutex lock;
  std::vector<std::string> lines;
  {
    const TRunWarningSummary summary([&](const std::string& aLine) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(aLine);
    });
    std::vector<std::thread> searches;
    for (int t = 0; t < 4; ++t)
      searches.emplace_back([&] {
        for (int i = 0; i < 2500; ++i) ASSERT_TRUE(MakeEngineSetup(stock, profile, 0).CutDepthClamped);
      });
    for (std::thread& search : searches) search.join();
  }
  const std::string warning = "The trim cuts of sheet 100x50 need more cut levels than the device's 2; "
                              "the layout gets none";
  std::vector<std::string> expected(vm::TVmWarningSummary::kPerKind, warning);
  expected.push_back("... and " + std::to_string(10000 - vm::TVmWarningSummary::kPerKind) +
                     " more like this: The trim cuts of sheet ...x... need more cut levels than the device's ...; "
                     "the layout gets none");
  EXPECT_EQ(lines, expected);
}

// The warning names the sheet as the input gave it: in the input's length unit, as the
// configuration shows lengths (no needless decimals).
TEST(RectanglesEngineSetup, TheClampedDepthWarningNamesTheSheetInTheInputsUnit) {
  struct TCase {
    TLengthUnits Units;
    int32_t Length, Width;
    const char* Sheet;
  };
  const TCase cases[] = {
      {luDefault, 28000, 20700, "2800x2070"},    {luMillimeters, 28000, 20700, "2800x2070"},
      {luMillimeters, 28005, 20700, "2800.5x2070"}, {luCentimeters, 28000, 20700, "280x207"},
      {luInches, 24384, 12192, "96x48"},         {luInches, 28000, 20700, "110.2x81.5"},
  };
  // A saw of one cut level that counts the edging: the trims on two sides take two.
  TRectanglesStock stock;
  stock.Trims = Rules(ecOptimal, oecDefault, true);
  stock.Trims.MaxCutDepth = 1;
  stock.Trims.MaxCutDepthIncludeSheetEdging = true;
  for (const TCase& c : cases) {
    stock.Sheet = Frame(c.Length, c.Width, 40, 100, 0, 0, 100);
    DomainServices().InputLengthUnits = c.Units;
    std::vector<std::string> lines;
    {
      const TRunWarningSummary summary([&](const std::string& aLine) { lines.push_back(aLine); });
      EXPECT_TRUE(MakeEngineSetup(stock, TRectanglesProfile(), 0).CutDepthClamped);
    }
    DomainServices().InputLengthUnits = luDefault;
    EXPECT_EQ(lines, std::vector<std::string>{std::string("The trim cuts of sheet ") + c.Sheet +
                                              " need more cut levels than the device's 1; the layout gets none"});
  }
}

// The first step keeps its whole count (its default means every piece kind); only the
// next steps' tries are kept in a byte.
TEST(RectanglesEngineSetup, FirstStepTriesStayWholeNextStepTriesFitAByte) {
  struct TCase {
    int64_t first, next;
    int32_t firstTries;
    uint8_t stepTries;
  };
  const TCase cases[] = {{2147483647, 1, 2147483647, 1}, {0, 0, 1, 1},     {-5, 256, 1, 255},
                         {300, 300, 300, 255},          {7, 3, 7, 3},     {256, 255, 256, 255},
                         {int64_t(1) << 40, 1, 2147483647, 1}};
  for (const TCase& c : cases) {
    TRectanglesStock stock;
    stock.Sheet = Frame(1000, 500, 0);
    TRectanglesProfile profile;
    profile.FirstStepTries = c.first;
    profile.NextStepTries = c.next;
    const TEngineSetup e = MakeEngineSetup(stock, profile, 0);
    EXPECT_EQ(e.FirstStepTries, c.firstTries) << c.first;
    EXPECT_EQ(e.Step1Tries, c.stepTries) << c.next;
    EXPECT_EQ(e.Step2Tries, c.stepTries) << c.next;
  }
}

TEST(RectanglesEngineSetup, FastMethodAndSwitches) {
  TRectanglesStock stock;
  stock.Sheet = Frame(1000, 1000, 0);
  TRectanglesProfile profile;
  profile.DynMethodSwitch = 3;
  // Pieces filling less than 80 % of the sheet run the fast method.
  EXPECT_TRUE(MakeEngineSetup(stock, profile, 799999).FastMethod);
  EXPECT_FALSE(MakeEngineSetup(stock, profile, 800000).FastMethod);
  const TEngineSetup e = MakeEngineSetup(stock, profile, 800000);
  EXPECT_EQ(e.ReduceStepsSwitchLimit, 1);
  EXPECT_EQ(e.FastMethodSwitchLimit, 3);
  EXPECT_TRUE(e.DoPredict && e.DoLastSheetOptimization && e.DoFirstFullFit && e.DoEqualAndMoreEqual);
  EXPECT_FALSE(e.SelectByWeight);
  profile.OptimizationLevels = TRectanglesProfile::kOnlyFastMethod | TRectanglesProfile::kAI;
  profile.DynMethodSwitchOn = false;
  profile.MaxCombsOn = true;
  const TEngineSetup f = MakeEngineSetup(stock, profile, 800000);
  EXPECT_TRUE(f.FastMethod && f.SelectByWeight);
  EXPECT_FALSE(f.DoPredict);
  EXPECT_EQ(f.FastMethodSwitchLimit, 0);
  EXPECT_EQ(f.MaxCombinationCount, 5000);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(PieceLookup, GrainPriorityAndAvailability) {
  int material = 0, other = 0;
  auto piece = [&](int64_t id, int32_t l, int32_t w, TPieceOrnaments o, int32_t prio, const void* m = nullptr) {
    TPieceView v;
    v.Id = id;
    v.Material = m ? m : &material;
    v.CuttingLength = l;
    v.CuttingWidth = w;
    v.Ornaments = o;
    v.EffectivePriority = prio;
    return v;
  };
  const TPieceOrnaments all{oNone, oByWidth, oByLength};
  struct TCase {
    const char* name;
    std::vector<TPieceView> pieces;
    std::vector<int64_t> ids;
    int32_t length, width;
    TPieceOrnament sheet;
    int found;
    bool rotated;
  };
  const TCase cases[] = {
      {"higher priority wins wherever it stands", {piece(1, 500, 300, all, 3), piece(2, 500, 300, all, 5)}, {1, 2}, 500, 300, oNone, 1, false},
      {"equal priority: the first", {piece(1, 500, 300, all, 5), piece(2, 500, 300, all, 5)}, {1, 2}, 500, 300, oNone, 0, false},
      // A piece that admits only its grain across the sheet's width fits a sheet with
      // lengthwise grain only when turned.
      {"grain by width on a by-length sheet, unturned", {piece(1, 500, 300, {oByWidth}, 1)}, {1}, 500, 300, oByLength, -1, false},
      {"grain by width on a by-length sheet, turned", {piece(1, 500, 300, {oByWidth}, 1)}, {1}, 300, 500, oByLength, 0, true},
      {"grain by length on a by-length sheet", {piece(1, 500, 300, {oByLength}, 1)}, {1}, 500, 300, oByLength, 0, false},
      {"no grain piece on a grained sheet", {piece(1, 500, 300, {oNone}, 1)}, {1}, 500, 300, oByLength, -1, false},
      {"used piece is never returned", {piece(1, 500, 300, all, 1)}, {2}, 500, 300, oNone, -1, false},
      {"square matches unturned first", {piece(1, 400, 400, {oNone}, 1)}, {1}, 400, 400, oNone, 0, false},
      {"other material", {piece(1, 500, 300, all, 1, &other)}, {1}, 500, 300, oNone, -1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool rotated = false;
    int idIndex = -7;
    const int found = MatchPiece(c.pieces, c.ids, &material, c.length, c.width, c.sheet, rotated, idIndex);
    EXPECT_EQ(found, c.found);
    if (found >= 0) {
      EXPECT_EQ(rotated, c.rotated);
      EXPECT_EQ(c.ids[idIndex], c.pieces[found].Id);
    } else {
      EXPECT_EQ(idIndex, -7);  // left as it was
    }
  }
}

TEST(PlaceEngineLayout, TrimStripsCoverThePartOfOneKerfBesideAPieceAtATrim) {
  // 1000 x 1000, trims of 10, kerf 3, cut with the layout: a column 300 wide (303 in the
  // engine's frame) holds a piece of its width and below it one of 297, which leaves a
  // part of the kerf alone beside it; the rest of the sheet is one rest. The layout is
  // turned so that the second piece meets each trim in turn.
  const TSheetFrame f = Frame(1000, 1000, 3, 10, 10, 10, 10);
  const TTrimRules r = Rules(ecOptimal, oecDefault);
  const int32_t u = CalcUsableSize(f, r).Length;
  ASSERT_EQ(u, 977);
  const std::vector<TEngineRect> placed{{0, 0, 303, 203}, {0, 203, 300, u - 203}};
  const std::vector<TEngineRect> waste{{303, 0, u - 303, u}};
  const struct {
    const char* name;
    bool turned, flipped;
  } cases[] = {{"south", false, false}, {"east", true, false}, {"north", false, true}, {"west", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto moved = [&](std::vector<TEngineRect> aRects) {
      for (TEngineRect& e : aRects) {
        if (c.flipped) e.Y = u - e.Y - e.Width;
        if (c.turned) e = {e.Y, e.X, e.Width, e.Length};
      }
      return aRects;
    };
    int next = 0;
    auto match = [&](int32_t, int32_t, int& aPiece, bool& aRotated) {
      aPiece = next++;
      aRotated = false;
      return true;
    };
    std::vector<TSheetPiece> pieces;
    TWasteRects w;
    PlaceEngineLayout(f, r, moved(placed), moved(waste), cdAny, match, pieces, w);
    std::vector<TPlacedBlock> blocks;
    for (const TSheetPiece& p : pieces) blocks.push_back({p.X, p.Y, p.XExtent, p.YExtent});
    const auto faults = testing::CheckSheet(f, blocks, w, CalculateCutLines(f, blocks, w, cdAny, false));
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

TEST(PlaceEngineLayout, OffsetsByTrimsPlusKerfAndRejectsUnknownSizes) {
  // Trims North 100 and West 50, kerf 4: pieces move by (54, 104).
  TSheetFrame f = Frame(2000, 1000, 4, 100, 0, 0, 50);
  TTrimRules r = Rules(ecHorizontalFirst, oecTwoFullCuts, false);
  const TUsableSize u = CalcUsableSize(f, r);
  const std::vector<TEngineRect> placed{{0, 0, 504, 304}, {504, 0, 304, 504}};
  const std::vector<TEngineRect> waste{
      {808, 0, u.Length - 808, u.Width}, {0, 304, 504, u.Width - 304}, {504, 504, 304, u.Width - 504}};
  auto match = [](int32_t l, int32_t w, int& piece, bool& rotated) {
    if (l == 500 && w == 300) { piece = 0; rotated = false; return true; }
    if (l == 300 && w == 500) { piece = 1; rotated = true; return true; }
    return false;
  };
  std::vector<TSheetPiece> pieces;
  TWasteRects w;
  PlaceEngineLayout(f, r, placed, waste, cdAny, match, pieces, w);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].X, 54);
  EXPECT_EQ(pieces[0].Y, 104);
  EXPECT_EQ(pieces[1].X, 54 + 504);
  EXPECT_TRUE(pieces[1].Rotated);
  EXPECT_EQ(w[0].X(), 54 + 808);
  EXPECT_EQ(w[0].Length(), u.Length - 808 - 4);
  std::vector<TPlacedBlock> blocks;
  for (const TSheetPiece& p : pieces) blocks.push_back({p.X, p.Y, p.XExtent, p.YExtent});
  const auto faults = testing::CheckSheet(f, blocks, w, CalculateCutLines(f, blocks, w, cdAny, false));
  EXPECT_TRUE(faults.empty()) << faults.front();

  const std::vector<TEngineRect> unknown{{0, 0, 104, 104}};
  EXPECT_THROW(PlaceEngineLayout(f, r, unknown, {}, cdAny, match, pieces, w), vm::EAssertionFailed);
}

}  // namespace
}  // namespace qv

namespace qv {

// The size index answers every placed rectangle of a layout as the one-by-one search
// over all pieces does: same piece, same turn, same pieces left.
TEST(PieceIndex, AnswersAsTheSearchOverAllPieces) {
  const int material = 0, other = 0;
  const TPieceOrnaments any{oNone, oByWidth, oByLength}, lengthOnly{oByLength}, widthOnly{oByWidth};
  const TPieceOrnaments grains[] = {any, lengthOnly, widthOnly};
  std::mt19937 rnd(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<TPieceView> pieces;
    const int formats = 1 + static_cast<int>(rnd() % 8);
    for (int f = 0; f < formats; ++f) {
      TPieceView v;
      v.Id = 100 + f;
      v.Material = rnd() % 6 == 0 ? static_cast<const void*>(&other) : &material;
      v.CuttingLength = 10 * (1 + static_cast<int32_t>(rnd() % 3));
      v.CuttingWidth = 10 * (1 + static_cast<int32_t>(rnd() % 3));
      v.Ornaments = grains[rnd() % 3];
      v.EffectivePriority = 1 + static_cast<int32_t>(rnd() % 3);
      for (int copies = 1 + static_cast<int>(rnd() % 4); copies > 0; --copies)
        pieces.insert(pieces.begin() + static_cast<long>(rnd() % (pieces.size() + 1)), v);
    }
    std::vector<int64_t> ids;
    for (const TPieceView& p : pieces) ids.push_back(p.Id);
    std::sort(ids.begin(), ids.end());
    TPieceIndex index(pieces);
    const TPieceOrnament sheet = static_cast<TPieceOrnament>(rnd() % 3);
    for (int query = 0; query < 3 * static_cast<int>(pieces.size()); ++query) {
      const int32_t l = 10 * (1 + static_cast<int32_t>(rnd() % 3)), w = 10 * (1 + static_cast<int32_t>(rnd() % 3));
      bool rotated1 = false, rotated2 = false;
      int idIndex = -1;
      const int expected = MatchPiece(pieces, ids, &material, l, w, sheet, rotated1, idIndex);
      if (expected >= 0) ids.erase(ids.begin() + idIndex);
      const int found = index.Take(&material, l, w, sheet, rotated2);
      ASSERT_EQ(found, expected) << "round " << round << " query " << query;
      if (found >= 0) {
        EXPECT_EQ(rotated2, rotated1);
      }
    }
  }
}

}  // namespace qv
