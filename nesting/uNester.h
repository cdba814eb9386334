// One nesting run of the library: the sheet, the shapes and the pieces of a run, the
// search, and the layout last reported.
//
// A layout comes from greedy bottom-left placement: pieces are taken in a given order,
// each in every allowed orientation, and put at the left-most, then top-most position
// where its outline, grown by half the kerf plus its surplus, overlaps neither the
// outline of a placed piece nor the sheet's edging. Positions are tried at the sheet's
// corner, along the edges and corners of the pieces already placed and inside their
// holes (which shrink by as much as the outline grows); overlaps are decided by polygon
// intersection.
//
// The search first tries eight orders (largest first, then by size and four shuffles),
// then improves the best order until it is stopped: a move swaps two pieces, brings a
// piece that found no place forward or holds a piece to one orientation (or frees it
// again), the pass is replayed from the first position the move changed, and the
// changed order is kept when its layout is no worse (placed area, then how far right
// and down the pieces reach). The run ends when every piece is placed, when it is
// stopped, or after a long spell without a better layout (20 moves per piece, or ten
// times what the first orders took and at least 10 s). Every layout that beats
// the best so far is reported as an improvement; the free area is then offered as
// usable waste rectangles of at least the recycle sizes. The moves come from a fixed
// seed, so a run repeats.
//
// Start runs on the caller's thread and calls the callbacks there; Stop and Pause may
// come from any thread. Everything else must not be called while a run is active.
#pragma once

#include <atomic>
#include <chrono>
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
    TRegion Footprint;
    TBox Box;
    cInt OriginX = 0, OriginY = 0;  // where the shape's origin lies in the footprint's frame
    bool IsRect = false;
    std::vector<TBox> Holes;  // boxes of the footprint's holes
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
    const TVariant* Variant = nullptr;  // its footprint lies at the box's corner
    TBox Box;
    bool IsRect = false;
    bool HasHoles = false;
  };
  // One pass over an order, kept position by position so that a changed order can be
  // replayed from its first change.
  struct TPass {
    std::vector<size_t> Order;
    std::vector<int8_t> Choice;  // per piece: the variant it must take, or -1 for the best
    std::vector<TPlaced> Placed;
    std::vector<uint32_t> PlacedBefore;  // per position: pieces placed before it
    std::vector<double> AreaBefore, RoomBefore;
    std::vector<bool> Missed;  // per position: the piece found no place
    double Area = 0;
    double Spread = 0;  // sum of the right and lower edges of the placed pieces: less is tighter
    bool Better(const TPass& aOther) const;
    bool NoWorse(const TPass& aOther) const;
  };
  struct TLayout {
    std::vector<NestingPlacedPiece> Placed;
    std::vector<NestingWasteRectangle> Waste;
    double PlacedArea = 0;
    cInt Extent = 0;  // right-most edge of the placed pieces
  };

  void Prepare();
  std::vector<std::vector<size_t>> Orders() const;
  // Places the pieces of aPass.Order from position aFrom on, the positions before it
  // being placed already; false when stopped.
  bool RunPass(TPass& aPass, size_t aFrom);
  // A copy of aPass with its order and choices, placed up to position aFrom.
  static TPass Prefix(const TPass& aPass, size_t aFrom);
  // Improves aBest by local search over the order until stopped or stuck; aFirstOrders
  // is the time the first orders took.
  void Improve(TPass aBest, std::chrono::steady_clock::duration aFirstOrders);
  void ReportPass(const TPass& aPass);
  // The best position of a piece of aShape in its variant aChoice (any when negative).
  bool FindPosition(const TShape& aShape, int aChoice, const std::vector<TPlaced>& aPlaced, TPlaced& aResult);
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
