// The rectangles algorithm: lays rectangular pieces out on one stock sheet with the
// guillotine engine.
//
// The engine works inside the trims with every piece enlarged by the kerf; this unit
// hands it the sheet, the device's cut rules and the profile's search settings, and
// brings every better layout back onto the sheet (see uQvRectanglesGeometry.h).
#pragma once

#include <memory>
#include <vector>

#include "uQvAlgorithm.h"
#include "uQvRectanglesGeometry.h"

namespace qv {

class IMaterial;
class ISheet;
class TEngine;
class TQvAlgorithmPieces;
class TRects;
class TTryConfig;
class TUsedSheet;

class TQvRectanglesAlgorithm : public TQvAlgorithm {
 public:
  explicit TQvRectanglesAlgorithm(void* aThread);
  ~TQvRectanglesAlgorithm() override;

  TAlgorithmType AlgorithmType() const override { return atRectangles; }
  void SetDefaults() override;
  void Reset() override;
  // Every piece must be of the sheet's material and turned by a multiple of a quarter
  // turn, and there must be at least one: otherwise EAssertionFailed.
  void Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                 const TQvAlgorithmPieces& aPieces) override;
  // After Configure: the search ignores the saw's limit of cut stages (to tell whether
  // that limit alone keeps a piece off the stock item).
  void LiftCutDepth();
  // Runs the engine on the calling thread; returns when the search has ended.
  void Run() override;
  void SetRowLayoutsOnly(bool aValue) override;
  bool CanRepair() const override { return true; }
  void SetFillSeconds(double aSeconds) override;
  void SetRepairLayout(int32_t aLaid) override { theRepairLaid = aLaid; }
  void SetRepairPlaces(const TUsedSheet* aLayout) override { theRepairPlaces = aLayout; }
  void Cancel() override;
  void RequestSuspend() override;
  void CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection aPrefCutDir) override;

  // The engine's settings of the last Configure.
  const TEngineSetup& Setup() const { return theSetup; }
  const TRects& SearchFormats() const { return *theSearchFormats; }

 private:
  void BuildUsedSheet();

  std::shared_ptr<ISheet> theSheet;
  const TTryConfig* theTryConfig = nullptr;
  const TQvAlgorithmPieces* thePieces = nullptr;
  std::unique_ptr<TRects> theSearchFormats;
  std::unique_ptr<TEngine> theEngine;
  TRectanglesStock theStock;
  TEngineSetup theSetup;
  int32_t theRepairLaid = 0;  // SetRepairLayout
  const TUsedSheet* theRepairPlaces = nullptr;  // SetRepairPlaces, until the next Configure
};

// The plain values the algorithm reads of a stock sheet, its material and its device.
TRectanglesStock StockOf(const ISheet& aSheet);

// The area the pieces of a laid-out stock item take: each at the size it is laid at there
// (a board piece's side that fills its room is laid without its kerf allowance).
int64_t UsedField(const TUsedSheet& aUsedSheet);

}  // namespace qv
