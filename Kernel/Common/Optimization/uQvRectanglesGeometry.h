// The sheet geometry of the rectangles algorithm, kept apart from the entities so that
// it can be reasoned about and tested on plain numbers.
//
// The guillotine engine works without the sheet's trims and with every piece enlarged
// by the kerf, so that pieces laid edge to edge leave exactly one kerf between them on
// the sheet. These functions convert between that frame and the sheet: the usable size,
// the cut depth left after the trim cuts, the trim strips added to the waste, and the
// guillotine cut plan of a finished layout.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "uQvTypes.h"
#include "uWaste.h"

namespace qv {

constexpr int32_t kUnlimitedLength = 2147483647;

// The sheet as the algorithm sees it: size, kerf and the four trims.
struct TSheetFrame {
  int32_t Length = 0;
  int32_t Width = 0;
  int32_t Kerf = 0;
  int32_t North = 0, East = 0, South = 0, West = 0;

  // A trim cut takes one kerf itself, so a trim t > 0 removes t + kerf.
  int32_t Nk() const { return North > 0 ? North + Kerf : 0; }
  int32_t Ek() const { return East > 0 ? East + Kerf : 0; }
  int32_t Sk() const { return South > 0 ? South + Kerf : 0; }
  int32_t Wk() const { return West > 0 ? West + Kerf : 0; }
};

// The cutting rules of the device that shape the trims and the cut plan.
struct TTrimRules {
  TEdgingCuts EdgingCuts = ecOptimal;
  TOriginEdgingCuts OriginEdgingCuts = oecDefault;
  bool AllowEdgeCuts = false;  // of the material: the last cut may double as a trim cut
  bool MaxCutDepthOn = false;
  int32_t MaxCutDepth = kUnlimitedLength;
  bool MaxCutDepthIncludeSheetEdging = false;
  TCutDirection FirstCutDirection = cdAny;
  // Without edge cuts, the most a rest may be between a piece (or the waste beside it) and
  // the east (south) trim cut and go with the trim (RectanglesRoom; 0: the rest a kerf leaves).
  int32_t EastTrimRest = 0, SouthTrimRest = 0;
};

struct TUsableSize {
  int32_t Length = 0;
  int32_t Width = 0;
};

// Size of the engine's sheet (kerf-enlarged frame inside the trims).
TUsableSize CalcUsableSize(const TSheetFrame& aSheet, const TTrimRules& aRules);

struct TCutDepthSetting {
  int32_t MaxCutDepth = kUnlimitedLength;
  TCutDirection FirstCutDirection = cdAny;
  bool Clamped = false;  // the trims asked for more levels than the device has
};

// The cut depth the engine may still use once the trim cuts have taken their levels,
// and the direction its first cut must have. A depth the trims would make negative is
// held at 0 and flagged, so the caller can warn instead of laying out nothing silently.
TCutDepthSetting ConfigureCutDepth(const TSheetFrame& aSheet, const TTrimRules& aRules);

// A placed piece in sheet coordinates with its extents along x and y (already swapped
// for a rotated piece), without kerf.
struct TPlacedBlock {
  int32_t X = 0, Y = 0;
  int32_t XExtent = 0, YExtent = 0;
};

// Adds the trim strips to the waste of a laid-out sheet (pieces and engine waste are
// already in sheet coordinates). aFirstCutDir is the first cut direction of the layout.
void BuildTrimWaste(const TSheetFrame& aSheet, const TTrimRules& aRules,
                    const std::vector<TPlacedBlock>& aPieces, TWasteRects& aWaste,
                    TCutDirection aFirstCutDir);

// One straight cut from (PosX, PosY) to (TarX, TarY).
struct TCutLine {
  int32_t PosX = 0, PosY = 0, TarX = 0, TarY = 0;
  bool operator==(const TCutLine&) const = default;
};

// The guillotine cut plan of a finished layout: pieces and waste (sheet coordinates,
// without kerf) must together cover the sheet up to strips no wider than the kerf.
// aDepthOn tells whether the device limits the cut depth (then the preferred direction
// steers the choice at every level).
std::vector<TCutLine> CalculateCutLines(const TSheetFrame& aSheet,
                                        const std::vector<TPlacedBlock>& aPieces,
                                        const TWasteRects& aWaste, TCutDirection aPrefCutDir,
                                        bool aDepthOn);

// Everything the algorithm reads of the stock sheet, its material and its device, as
// plain values (so the search set-up can be derived and checked without the entities).
struct TRectanglesStock {
  TSheetFrame Sheet;
  TTrimRules Trims;
  TMaterialKind Kind = mk2D;
  // Effective recycle sizes of the material (the unlimited value when it keeps no waste).
  int64_t MinShorterRecycleSize = kUnlimitedLength, MinLongerRecycleSize = kUnlimitedLength;
  int64_t PrefShorterRecycleSize = kUnlimitedLength, PrefLongerRecycleSize = kUnlimitedLength;
  int64_t MinCutWidth = 0;
  TStripCutting StripCuts = scNone;
  bool MaxCutLengthByLengthOn = false, MaxCutLengthByWidthOn = false;
  int64_t MaxCutLengthByLength = kUnlimitedLength, MaxCutLengthByWidth = kUnlimitedLength;
};

// What the algorithm reads of an optimisation profile.
struct TRectanglesProfile {
  enum TFirstTry : uint8_t { ftByLength = 0, ftByWidth = 1, ftAuto = 2 };
  // Bits of the optimisation levels.
  static constexpr uint16_t kPredict = 1, kLastSheetOptimization = 2, kFirstFullFit = 8,
                            kOnlyFastMethod = 16, kEqualAndMoreEqual = 32, kAI = 256;

  int64_t FirstStepTries = kUnlimitedLength;
  int64_t NextStepTries = 1;
  bool DynMethodSwitchOn = true;
  Extended DynMethodSwitch = 1;  // seconds
  bool MaxCombsOn = false;
  int64_t MaxCombs = 5000;
  bool LastPaneFastMetOn = true;
  int64_t LastPaneFastMet = 80;  // percent
  uint16_t OptimizationLevels = 175;
  TFirstTry FirstTryDirection = ftAuto;
};

// The engine's settings for one sheet.
struct TEngineSetup {
  int32_t SheetLength = 0, SheetWidth = 0;
  // The stock item's own size, which the engine's messages name the sheet by.
  int32_t StockLength = 0, StockWidth = 0;
  int32_t FirstStepTries = kUnlimitedLength;
  uint8_t Step1Tries = 1, Step2Tries = 1;
  Extended ReduceStepsSwitchLimit = 0;  // seconds
  bool OnlyBigToSmall = false;
  bool FirstByWidth = true;  // first pass prefers the width, the second pass the length
  int32_t MinShorterRecycleSize = kUnlimitedLength, MinLongerRecycleSize = kUnlimitedLength;
  int32_t PrefShorterRecycleSize = kUnlimitedLength, PrefLongerRecycleSize = kUnlimitedLength;
  // The saw's kerf: every piece and the sheet are enlarged by it, so a part of the sheet no
  // wider than it holds no material.
  int32_t Kerf = 0;
  int32_t MinCutSize = 0;
  int32_t MaxCutSizeAtRightEdge = 0, MaxCutSizeAtBottomEdge = 0;
  // Before a sheet edge trimmed with the layout a narrower rest goes with the trim.
  int32_t TrimmedRightEdgeRest = 0, TrimmedBottomEdgeRest = 0;
  int32_t MaxCutDepth = kUnlimitedLength;
  TCutDirection FirstCutDirection = cdAny;
  bool CutDepthClamped = false;
  int32_t MaxHorzCutLength = kUnlimitedLength, MaxVertCutLength = kUnlimitedLength;
  TStripCutting StripCutting = scNone;
  int32_t MaxCombinationCount = 0;
  Extended FastMethodSwitchLimit = 0, VeryFastMethodSwitchLimit = 0;  // seconds
  bool DoPredict = false, DoLastSheetOptimization = false, DoFirstFullFit = false,
       DoEqualAndMoreEqual = false;
  bool FastMethod = false;
  bool SelectByWeight = false;
};

// The room a piece has on a stock item and what its edges may leave before the room's
// borders, as the layout search measures them: the usable size (kerf-enlarged frame
// inside the trims), the narrowest strip with the kerf, and the allowances for a rest
// before the right and bottom edges (EngineRests.h).
struct TRectanglesRoom {
  TUsableSize Usable;
  int32_t MinCutSize = 0;
  int32_t RightEdgeRest = 0, BottomEdgeRest = 0;
};
TRectanglesRoom RectanglesRoom(const TRectanglesStock& aStock);

// How one piece of a cutting size (without the kerf) lies alone on a stock item, along
// the stock's length and width as given (not turned): it fits, it is larger than the
// room inside the trims, or it fits the room but its last cut would leave a strip the
// saw cannot cut (narrower than the kerf, so the blade would run off the stock without
// edge cuts, or narrower than the saw's narrowest strip). The layout search places a
// piece by the same rule (MakeEngineSetup); the saw's cut-length and cut-depth limits and
// strip cutting are not looked at here.
enum class TFitAlone : uint8_t { Fits, TooLarge, LastCutOffTheStock };
TFitAlone FitAlone(const TRectanglesStock& aStock, int64_t aCuttingLength, int64_t aCuttingWidth);

// Derives the engine's settings. aPiecesField is the total kerf-enlarged area of the
// pieces offered (it decides the fast method on nearly empty sheets). Tries are held
// in 1..255: a breadth of 256 must not wrap round to 0 and lay out nothing.
TEngineSetup MakeEngineSetup(const TRectanglesStock& aStock, const TRectanglesProfile& aProfile,
                             TFieldSum aPiecesField);

// A rectangle of the engine's frame: position and kerf-enlarged size.
struct TEngineRect {
  int32_t X = 0, Y = 0, Length = 0, Width = 0;
};

// A placed piece on the sheet: which offered piece it is, where, and whether it lies
// turned (its cutting length along the sheet's width).
struct TSheetPiece {
  int Piece = -1;
  int32_t X = 0, Y = 0;
  bool Rotated = false;
  int32_t XExtent = 0, YExtent = 0;
};

// Finds the offered piece of a placed size (without kerf) that is not used yet; false
// when none fits. Sets the piece's index and whether it lies turned.
using TPieceMatcher = std::function<bool(int32_t aLength, int32_t aWidth, int& aPiece, bool& aRotated)>;

// Brings the engine's best layout onto the sheet: every placed rectangle becomes a
// piece, the engine's waste loses the kerf (rests that vanish are dropped), all of it
// moves inside the west and north trims, and the trim strips are added. A placed
// rectangle that maps to no piece raises EAssertionFailed: a hole that is neither piece
// nor waste would make every later figure of the sheet wrong.
void PlaceEngineLayout(const TSheetFrame& aSheet, const TTrimRules& aRules,
                       const std::vector<TEngineRect>& aPlaced, const std::vector<TEngineRect>& aEngineWaste,
                       TCutDirection aFirstCutDir, const TPieceMatcher& aMatch,
                       std::vector<TSheetPiece>& aPieces, TWasteRects& aWaste);

// What the piece lookup needs to know of one offered piece.
struct TPieceView {
  int64_t Id = 0;
  const void* Material = nullptr;  // compared by identity only
  int32_t CuttingLength = 0, CuttingWidth = 0;
  TPieceOrnaments Ornaments{oNone, oByWidth, oByLength};
  int32_t EffectivePriority = 1;
};

// The matching of MatchPiece for a whole layout: the pieces are indexed by size once,
// and each Take answers what MatchPiece answers for the ids not yet taken (one id is
// given per piece), then takes that id away. Each query looks only at the distinct
// pieces of the placed size.
class TPieceIndex {
 public:
  explicit TPieceIndex(const std::vector<TPieceView>& aPieces);
  // The piece for a placed aLength x aWidth (its index in aPieces; -1 when none).
  int Take(const void* aMaterial, int32_t aLength, int32_t aWidth, TPieceOrnament aOrnament, bool& aRotated);

 private:
  const std::vector<TPieceView>& thePieces;
  // First piece of each id by its unturned size, in list order.
  std::unordered_map<uint64_t, std::vector<int>> theBySize;
  std::unordered_map<int64_t, int32_t> theLeft;  // ids not yet taken, with their counts
};

// The grain of a sheet seen from a piece turned by a quarter turn.
TPieceOrnament TurnedOrnament(TPieceOrnament aOrnament);

// Finds the piece that fits a placed size on a sheet of grain aOrnament, among the
// pieces whose id is still in aIds (sorted ascending): same material, the size unturned
// or turned with the grain the piece accepts; among several the first one of the
// highest effective priority. Returns the piece's index or -1; on a match sets aRotated
// and aIdIndex (the position of its id in aIds).
int MatchPiece(const std::vector<TPieceView>& aPieces, const std::vector<int64_t>& aIds,
               const void* aMaterial, int32_t aLength, int32_t aWidth, TPieceOrnament aOrnament,
               bool& aRotated, int& aIdIndex);

}  // namespace qv
