// A bar, its material and device, a profile and pieces for the linear algorithm's
// tests, and a run that records what the algorithm reports.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "uDevice.h"
#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvLinearAlgorithm.h"
#include "uSheet.h"
#include "uSlantShape.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace qv::testing {

inline Extended Degrees(Extended aDegrees) { return aDegrees * 3.14159265358979323846264338327950288L / 180; }

struct TBar {
  IDevicePtr Device = TDevice::Create();
  IMaterialPtr Material = TMaterial::Create();
  ISheetPtr Sheet = TSheet::Create();
  TTryConfig Profile{"bar"};
  TQvAlgorithmPieces Pieces;

  // A bar of aLength, width aWidth, kerf aKerf on a device that cuts slants; no
  // minimum strip, no edge cuts, no trims; a plain profile sorted by length.
  TBar(uint32_t aLength, uint32_t aWidth, uint32_t aKerf) {
    Device->SetCanCutSlants(true);
    Device->SetMinCutWidth(0);
    Material->SetKind(mk1D);
    Material->SetWidth(aWidth);
    Material->SetKerf(aKerf);
    Material->SetAllowEdgeCuts(false);
    Material->SetDevice(Device);
    Sheet->SetMaterial(Material);
    Sheet->SetLength(aLength);
    Sheet->SetWidth(aWidth);
    Profile.SetOptimizationLevels({});
    Profile.SetNextStepTries(2);
    Profile.SetMaxCombsOn(false);
    Profile.SetDynMethodSwitchOn(false);
  }
  void Trims(uint32_t aLeft, uint32_t aRight) {
    Sheet->GetEdging()->SetWest(aLeft);
    Sheet->GetEdging()->SetEast(aRight);
  }
  // A piece of cutting length aLength; with angles (degrees) it gets a slant shape.
  IFormatPtr Piece(uint32_t aLength, int aCount = 1, Extended aLeftDegrees = 0, Extended aRightDegrees = 0,
                   TAllowedTransformations aTransformations = {}, int64_t aWeight = 1) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(aLength);
    f->SetWidth(Material->GetWidth());
    f->SetMaterial(Material);
    if (aLeftDegrees != 0 || aRightDegrees != 0)
      f->SetShape(TSlantShape::Create(Degrees(aLeftDegrees), Degrees(aRightDegrees)));
    for (int i = 0; i < aCount; ++i)
      Pieces.Add(std::make_shared<TQvAlgorithmPiece>(f, false, 0, aTransformations, 1800, aWeight));
    return f;
  }
};

struct TBarRun {
  std::unique_ptr<TUsedSheet> Best;
  int Finished = 0;
  int Better = 0;
  int Suspends = 0;
};

inline TBarRun RunBar(TBar& aBar, TQvLinearAlgorithm& aAlgorithm) {
  TBarRun run;
  aAlgorithm.Configure(aBar.Sheet, aBar.Profile, aBar.Pieces);
  aAlgorithm.SetOnFoundBetter([&](TQvAlgorithm* a) {
    ++run.Better;
    run.Best = TUsedSheet::Copy(0, a->UsedSheet());
  });
  aAlgorithm.SetOnFinished([&](TQvAlgorithm*) { ++run.Finished; });
  aAlgorithm.SetOnReadyForSuspend([&](TQvAlgorithm*) { ++run.Suspends; });
  aAlgorithm.Run();
  return run;
}

}  // namespace qv::testing
