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

}  // namespace qv
