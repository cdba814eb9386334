// The fifteen exported functions of the nesting library. Each one catches everything:
// no exception ever leaves the library.
#include <new>

#include "uNester.h"
#include "uVmNestingAbi.h"

// C linkage keeps the names plain for lookup by name, and default visibility exports them even in
// a build that hides symbols.
#define NESTING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

nesting::TNester* Of(void* aHandle) { return static_cast<nesting::TNester*>(aHandle); }

// Runs an action on the nester behind a handle. A null handle does nothing and whatever is thrown
// is dropped, so the caller gets no sign of failure; exports with an out-parameter must set it
// before calling this. No lock is taken here.
template <typename F>
void Guarded(void* aHandle, F aAction) noexcept {
  if (!aHandle) return;
  try {
    aAction(*Of(aHandle));
  } catch (...) {
  }
}

}  // namespace

// Out of memory gives null, which the other exports take as a handle that does nothing.
NESTING_EXPORT void* Create(void) { return new (std::nothrow) nesting::TNester(); }

NESTING_EXPORT void Destroy(void* aHandle) { delete Of(aHandle); }

NESTING_EXPORT void Configure(void* aHandle, const NestingSheet* aSheet, double aKerf, double aMinCutWidth,
                              double aMinShorterRecycleSize, double aMinLongerRecycleSize,
                              const NestingCallbacks* aCallbacks) {
  Guarded(aHandle, [&](nesting::TNester& n) {
    // A null sheet becomes a value-initialised one, while the callbacks go on as a pointer that
    // may be null.
    n.Configure(aSheet ? *aSheet : NestingSheet{}, aKerf, aMinCutWidth, aMinShorterRecycleSize,
                aMinLongerRecycleSize, aCallbacks);
  });
}

NESTING_EXPORT void AddShapeFromPathPoints(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                           double aTolerance, const NestingShape* aShape) {
  // The action dereferences the shape, so null has to stop here; null points are passed on.
  if (!aShape) return;
  Guarded(aHandle, [&](nesting::TNester& n) { n.AddShape(aPoints, aCount, aTolerance, *aShape); });
}

NESTING_EXPORT void AddHoleToShapeFromPathPoints(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                                 double aTolerance, int64_t aShapeKey) {
  Guarded(aHandle, [&](nesting::TNester& n) { n.AddHole(aPoints, aCount, aTolerance, aShapeKey); });
}

NESTING_EXPORT void AddPiece(void* aHandle, int64_t aShapeKey, int64_t aPieceIndex) {
  Guarded(aHandle, [&](nesting::TNester& n) { n.AddPiece(aShapeKey, aPieceIndex); });
}

NESTING_EXPORT void Start(void* aHandle) {
  Guarded(aHandle, [](nesting::TNester& n) { n.Start(); });
}

NESTING_EXPORT void Stop(void* aHandle) {
  Guarded(aHandle, [](nesting::TNester& n) { n.Stop(); });
}

NESTING_EXPORT void Pause(void* aHandle) {
  Guarded(aHandle, [](nesting::TNester& n) { n.Pause(); });
}

NESTING_EXPORT void HardReset(void* aHandle) {
  Guarded(aHandle, [](nesting::TNester& n) { n.HardReset(); });
}

NESTING_EXPORT void GetProgress(void* aHandle, NestingProgress* aProgress) {
  if (!aProgress) return;
  *aProgress = {};
  // The zeros set above are what the caller reads if the handle is null or Progress throws.
  Guarded(aHandle, [&](nesting::TNester& n) { *aProgress = n.Progress(); });
}

// Guarded returns nothing, so null is handled here.
NESTING_EXPORT int32_t GetPlacedPiecesCount(void* aHandle) { return aHandle ? Of(aHandle)->PlacedCount() : 0; }

NESTING_EXPORT void GetPlacedPiece(void* aHandle, int32_t aIndex, NestingPlacedPiece* aPiece) {
  if (!aPiece) return;
  *aPiece = {};
  // Index 0 could be a real piece, so -1 tells a caller that nothing was filled in.
  aPiece->pieceIndex = -1;
  Guarded(aHandle, [&](nesting::TNester& n) { n.PlacedPiece(aIndex, *aPiece); });
}

NESTING_EXPORT int32_t GetUsableWasteRectanglesCount(void* aHandle) { return aHandle ? Of(aHandle)->WasteCount() : 0; }

NESTING_EXPORT void GetUsableWasteRectangle(void* aHandle, int32_t aIndex, NestingWasteRectangle* aRect) {
  if (!aRect) return;
  *aRect = {};
  Guarded(aHandle, [&](nesting::TNester& n) { n.Waste(aIndex, *aRect); });
}

// Every export has exactly the type the engine looks it up as.
#define NESTING_CHECK_TYPE(name, type) static_assert(std::is_same_v<decltype(&name), type>, #name);
#include <type_traits>
// A signature that drifts from the listed type stops the build and names the function.
VM_NESTING_FUNCTIONS(NESTING_CHECK_TYPE)
