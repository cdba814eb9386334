// One nesting run of the library: the sheet, the shapes and the pieces of a run, the
// search, and the layout last reported.
//
// The search is greedy bottom-left placement: pieces are taken largest first (and in a
// few other orders on later passes), each in every allowed orientation, and put at the
// left-most, then top-most position where its outline, grown by half the kerf plus its
// surplus, overlaps neither the outline of a placed piece nor the sheet's edging.
// Positions are tried at the sheet's corner and along the edges and corners of the
// pieces already placed; overlaps are decided by polygon intersection. Nothing is put
// into a piece's holes. A pass that beats the best layout so far is reported as an
// improvement; the free area is then offered as usable waste rectangles of at least
// the recycle sizes.
//
// Start runs on the caller's thread and calls the callbacks there; Stop and Pause may
// come from any thread. Everything else must not be called while a run is active.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "uNestingGeometry.h"
#include "uVmNestingAbi.h"

namespace nesting {

class TNester {
 public:
  TNester() = default;

  void Configure(const NestingSheet& aSheet, double aKerf, double aMinCutWidth, double aMinShorterRecycleSize,
                 double aMinLongerRecycleSize, const NestingCallbacks* aCallbacks);
  void AddShape(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance, const NestingShape& aShape);
  void AddHole(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance, int64_t aShapeKey);
  void AddPiece(int64_t aShapeKey, int64_t aPieceIndex);
  void Start();
  void Stop() { theStop.store(true); }
  void Pause() { thePause.store(true); }
  void HardReset();

  NestingProgress Progress() const;
  int32_t PlacedCount() const { return static_cast<int32_t>(theReported.Placed.size()); }
  bool PlacedPiece(int32_t aIndex, NestingPlacedPiece& aPiece) const;
  int32_t WasteCount() const { return static_cast<int32_t>(theReported.Waste.size()); }
  bool Waste(int32_t aIndex, NestingWasteRectangle& aRect) const;

 private:
  struct TVariant {  // one orientation of a shape, grown and moved so its box starts at 0,0
    TOrientation Orientation;
    Paths Footprint;
    TBox Box;
    cInt OriginX = 0, OriginY = 0;  // where the shape's origin lies in the footprint's frame
    bool IsRect = false;
  };
  struct TShape {
    NestingShape Record{};
    TRing Outline;
    std::vector<TRing> Holes;
    double Area = 0;  // |outline| - sum |holes|, mm²
    double FootprintArea = 0;  // of the grown outline, units²
    std::vector<TVariant> Variants;
  };
  struct TPiece {
    int32_t Index;
    size_t Shape;
  };
  struct TPlaced {
    NestingPlacedPiece Record;
    Paths Footprint;
    TBox Box;
    bool IsRect;
  };
  struct TLayout {
    std::vector<NestingPlacedPiece> Placed;
    std::vector<NestingWasteRectangle> Waste;
    double PlacedArea = 0;
    cInt Extent = 0;  // right-most edge of the placed pieces
  };

  void Prepare();
  std::vector<std::vector<size_t>> Orders() const;
  // One greedy pass over the pieces in aOrder; false when stopped.
  bool RunPass(const std::vector<size_t>& aOrder, std::vector<TPlaced>& aPlaced, double& aArea);
  bool FindPosition(const TShape& aShape, const std::vector<TPlaced>& aPlaced, TPlaced& aResult);
  bool Fits(const Paths& aFootprint, const TBox& aBox, bool aIsRect, const std::vector<TPlaced>& aPlaced);
  TLayout MakeLayout(const std::vector<TPlaced>& aPlaced, double aArea) const;
  std::vector<NestingWasteRectangle> FindWaste(const std::vector<TPlaced>& aPlaced) const;
  void Report(const TLayout& aLayout);
  void StepDone();
  void Call(NestingCallback aCallback);
  bool Stopped() const { return theStop.load(std::memory_order_relaxed); }

  NestingSheet theSheet{};
  double theKerf = 0;
  double theMinShorter = 0, theMinLonger = 0;
  NestingCallbacks theCallbacks{};
  std::vector<TShape> theShapes;
  std::map<int64_t, size_t> theShapeByKey;
  std::vector<TPiece> thePieces;

  TBox theArea;    // where grown outlines may lie (units)
  TBox theUsable;  // the sheet inside its edging (units)
  std::atomic<bool> theStop{false};
  std::atomic<bool> thePause{false};
  std::atomic<bool> theRunning{false};
  int32_t theSteps = 1, theCurrentStep = 0;
  uint32_t theCombinations = 0;
  TLayout theReported;
};

}  // namespace nesting
