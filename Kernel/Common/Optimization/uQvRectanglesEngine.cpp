/*
 * Copies values between the rectangles algorithm's plain structures and the guillotine engine's
 * own classes, in both directions. Going in, a search profile becomes a TRectanglesProfile, which
 * MakeEngineSetup combines with the stock into the TEngineSetup that is then written to the
 * engine. Coming back, the engine's placed rectangles become plain records for PlaceEngineLayout.
 * Nothing is kept here between calls.
 */
#include "uQvRectanglesEngine.h"

#include "uEngine.h"
#include "uRects.h"
#include "uRectsOnPos.h"
#include "uTryConfig.h"

namespace qv {

// Values are copied unchecked; MakeEngineSetup limits them later, so a NextStepTries of 300
// reaches the engine as 255.
TRectanglesProfile ProfileOf(const TTryConfig& aTryConfig) {
  TRectanglesProfile p;
  p.FirstStepTries = aTryConfig.GetFirstStepTries();
  p.NextStepTries = aTryConfig.GetNextStepTries();
  p.DynMethodSwitchOn = aTryConfig.GetDynMethodSwitchOn();
  p.DynMethodSwitch = aTryConfig.GetDynMethodSwitch();
  p.MaxCombsOn = aTryConfig.GetMaxCombsOn();
  p.MaxCombs = aTryConfig.GetMaxCombs();
  p.LastPaneFastMetOn = aTryConfig.GetLastPaneFastMetOn();
  p.LastPaneFastMet = aTryConfig.GetLastPaneFastMet();
  // The set travels as raw bits, which MakeEngineSetup tests with the TRectanglesProfile masks, so
  // both must number the levels alike.
  p.OptimizationLevels = aTryConfig.GetOptimizationLevels().Bits();
  switch (aTryConfig.GetFirstTryDirection()) {
    case tdByLength: p.FirstTryDirection = TRectanglesProfile::ftByLength; break;
    case tdByWidth: p.FirstTryDirection = TRectanglesProfile::ftByWidth; break;
    // Auto is settled once the usable size is known: 2776 by 2046 starts by width, a square by
    // length.
    default: p.FirstTryDirection = TRectanglesProfile::ftAuto; break;
  }
  return p;
}

void ApplyEngineSetup(const TEngineSetup& aSetup, const TRects& aForms, TEngine& aEngine) {
  // The sheet size is the usable area, with one kerf added for the last piece's allowance; the
  // stock size below is the full, untrimmed item.
  aEngine.SetSheetLength(aSetup.SheetLength);
  aEngine.SetSheetWidth(aSetup.SheetWidth);
  aEngine.SetStockSize(aSetup.StockLength, aSetup.StockWidth);
  aEngine.SetAvailableForms(aForms);
  aEngine.SetFirstStepTries(aSetup.FirstStepTries);
  aEngine.SetStep1Tries(aSetup.Step1Tries);
  aEngine.SetStep2Tries(aSetup.Step2Tries);
  aEngine.SetReduceStepsSwitchLimit(aSetup.ReduceStepsSwitchLimit);
  aEngine.SetOnlyBigToSmall(aSetup.OnlyBigToSmall);
  // One flag sets both directions, so the second is the opposite of the first.
  aEngine.SetFirstDirection(aSetup.FirstByWidth ? frm_ByWidth : frm_ByLength);
  aEngine.SetSecondDirection(aSetup.FirstByWidth ? frm_ByLength : frm_ByWidth);
  aEngine.SetMinShorterRecycleSize(aSetup.MinShorterRecycleSize);
  aEngine.SetMinLongerRecycleSize(aSetup.MinLongerRecycleSize);
  aEngine.SetPrefShorterRecycleSize(aSetup.PrefShorterRecycleSize);
  aEngine.SetPrefLongerRecycleSize(aSetup.PrefLongerRecycleSize);
  aEngine.SetMinCutSize(aSetup.MinCutSize);
  aEngine.SetKerf(aSetup.Kerf);
  // MakeEngineSetup fills either these two edge limits or the trimmed rests below, depending on
  // AllowEdgeCuts.
  aEngine.SetMaxCutSizeAtRightEdge(aSetup.MaxCutSizeAtRightEdge);
  aEngine.SetMaxCutSizeAtBottomEdge(aSetup.MaxCutSizeAtBottomEdge);
  aEngine.SetTrimmedEdgeRests(aSetup.TrimmedRightEdgeRest, aSetup.TrimmedBottomEdgeRest);
  aEngine.SetMaxCutDepth(aSetup.MaxCutDepth);
  aEngine.SetFirstCutDirection(aSetup.FirstCutDirection);
  aEngine.SetMaxHorzCutLength(aSetup.MaxHorzCutLength);
  aEngine.SetMaxVertCutLength(aSetup.MaxVertCutLength);
  aEngine.SetStripCutting(aSetup.StripCutting);
  aEngine.SetMaxCombinationCount(aSetup.MaxCombinationCount);
  aEngine.SetFastMethodSwitchLimit(aSetup.FastMethodSwitchLimit);
  aEngine.SetVeryFastMethodSwitchLimit(aSetup.VeryFastMethodSwitchLimit);
  aEngine.SetDoPredict(aSetup.DoPredict);
  aEngine.SetDoLastSheetOptimization(aSetup.DoLastSheetOptimization);
  aEngine.SetDoFirstFullFit(aSetup.DoFirstFullFit);
  aEngine.SetDoEqualAndMoreEqual(aSetup.DoEqualAndMoreEqual);
  aEngine.SetFastMethod(aSetup.FastMethod);
  aEngine.SetElementSelectionStrategy(aSetup.SelectByWeight ? essByWeight : essBySize);
}

std::vector<TEngineRect> EngineRects(const TRectsOnPos* aRects) {
  std::vector<TEngineRect> rects;
  if (!aRects) return rects;
  rects.reserve(static_cast<size_t>(aRects->Count()));
  for (int32_t i = 0; i < aRects->Count(); ++i) {
    const TRectOnPos& r = (*aRects)[i];
    // Sizes still include the kerf and positions start inside the trims: with kerf 4, a 604 by 304
    // record is a 600 by 300 piece.
    rects.push_back({r.X, r.Y, r.Length, r.Width});
  }
  return rects;
}

}  // namespace qv
