/* The binary interface of the nesting library "quorvel-nesting-lib.so".
 *
 * One header for both sides: the engine loads the library with dlopen and looks up
 * the fifteen functions by the names below; the library (nesting/) defines them.
 * Everything is plain C: records with natural alignment, little-endian, lengths in
 * millimetres as doubles, angles in degrees.
 *
 * The engine describes one run per handle (Configure, the shapes, the pieces), then
 * calls Start on its worker thread. Start returns when the run has ended; during it
 * the library calls the four callbacks on that same thread:
 *   - OnComplete exactly once at the end of every run, also after Stop;
 *   - OnImprovement whenever a better layout exists; during the call the two counts
 *     and the two getters describe that layout;
 *   - OnProgress whenever GetProgress has news;
 *   - OnReadyForPause after Pause, at a point where the run can wait; the caller may
 *     block its own thread inside that call.
 * Stop may be called from any thread and makes the run end soon. HardReset returns
 * the handle to the state in which Configure and the Add functions describe a new run.
 * No function reports errors; a callback must never let an exception escape.
 */
#ifndef VM_NESTING_ABI_H
#define VM_NESTING_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VM_NESTING_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stdbool.h>
#define VM_NESTING_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* File name of the library; the engine loads it from its executable's folder. */
#define VM_NESTING_LIBRARY_NAME "quorvel-nesting-lib.so"

typedef struct NestingSheet {
  double width;
  double length;
  double edgingNorth;
  double edgingEast;
  double edgingSouth;
  double edgingWest;
} NestingSheet;

typedef void (*NestingCallback)(void* aContext);

typedef struct NestingCallbacks {
  NestingCallback onComplete;
  NestingCallback onImprovement;
  NestingCallback onProgress;
  NestingCallback onReadyForPause;
  void* context; /* passed back as the only argument of every callback */
} NestingCallbacks;

typedef struct NestingShape {
  int64_t key;
  double surplus;
  double rotationStep;  /* degrees; 0 when the piece may not turn */
  double rotationRange; /* degrees either way; 0 when the piece may not turn */
  bool mayMirror;
} NestingShape;

enum {
  NestingPointMoveTo = 0,
  NestingPointLineTo = 1,
  NestingPointCurveTo = 2, /* three in a row: two control points and the end point */
  NestingPointClose = 3
};

typedef struct NestingPathPoint {
  int32_t kind;
  float x;
  float y;
} NestingPathPoint;

/* Where the library put a piece: the piece's outline is turned about its origin by
 * rotation (a quarter turn, counter-clockwise in x-right/y-up terms: 90 takes (x, y)
 * to (-y, x)), then, when mirrored, y is negated, then the origin is moved to (x, y). */
typedef struct NestingPlacedPiece {
  int32_t pieceIndex;
  double x;
  double y;
  double rotation;
  bool mirrored;
} NestingPlacedPiece;

typedef struct NestingWasteRectangle {
  double xMax;
  double xMin;
  double yMax;
  double yMin;
} NestingWasteRectangle;

typedef struct NestingProgress {
  int32_t steps;
  int32_t currentStep;
  uint32_t combinationCount;
} NestingProgress;

VM_NESTING_STATIC_ASSERT(sizeof(NestingSheet) == 48, "NestingSheet layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingCallbacks) == 5 * sizeof(void*), "NestingCallbacks layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingShape) == 40, "NestingShape layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingPathPoint) == 12, "NestingPathPoint layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingPlacedPiece) == 40, "NestingPlacedPiece layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingWasteRectangle) == 32, "NestingWasteRectangle layout");
VM_NESTING_STATIC_ASSERT(sizeof(NestingProgress) == 12, "NestingProgress layout");
VM_NESTING_STATIC_ASSERT(offsetof(NestingShape, mayMirror) == 32, "NestingShape layout");
VM_NESTING_STATIC_ASSERT(offsetof(NestingPlacedPiece, x) == 8 && offsetof(NestingPlacedPiece, mirrored) == 32,
                         "NestingPlacedPiece layout");
VM_NESTING_STATIC_ASSERT(offsetof(NestingCallbacks, context) == 4 * sizeof(void*), "NestingCallbacks layout");
VM_NESTING_STATIC_ASSERT(sizeof(double) == 8 && sizeof(float) == 4 && sizeof(bool) == 1, "scalar sizes");

/* The fifteen functions, as pointer types. */
typedef void* (*NestingCreateFn)(void);
typedef void (*NestingDestroyFn)(void* aHandle);
typedef void (*NestingConfigureFn)(void* aHandle, const NestingSheet* aSheet, double aKerf, double aMinCutWidth,
                                   double aMinShorterRecycleSize, double aMinLongerRecycleSize,
                                   const NestingCallbacks* aCallbacks);
typedef void (*NestingAddShapeFromPathPointsFn)(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                                double aTolerance, const NestingShape* aShape);
typedef void (*NestingAddHoleToShapeFromPathPointsFn)(void* aHandle, const NestingPathPoint* aPoints, int32_t aCount,
                                                      double aTolerance, int64_t aShapeKey);
typedef void (*NestingAddPieceFn)(void* aHandle, int64_t aShapeKey, int64_t aPieceIndex);
typedef void (*NestingStartFn)(void* aHandle);
typedef void (*NestingStopFn)(void* aHandle);
typedef void (*NestingPauseFn)(void* aHandle);
typedef void (*NestingHardResetFn)(void* aHandle);
typedef void (*NestingGetProgressFn)(void* aHandle, NestingProgress* aProgress);
typedef int32_t (*NestingGetPlacedPiecesCountFn)(void* aHandle);
typedef void (*NestingGetPlacedPieceFn)(void* aHandle, int32_t aIndex, NestingPlacedPiece* aPiece);
typedef int32_t (*NestingGetUsableWasteRectanglesCountFn)(void* aHandle);
typedef void (*NestingGetUsableWasteRectangleFn)(void* aHandle, int32_t aIndex, NestingWasteRectangle* aRect);

/* The exported names, in the order of the pointer types above. */
#define VM_NESTING_FUNCTIONS(X)                                              \
  X(Create, NestingCreateFn)                                                 \
  X(Destroy, NestingDestroyFn)                                               \
  X(Configure, NestingConfigureFn)                                           \
  X(AddShapeFromPathPoints, NestingAddShapeFromPathPointsFn)                 \
  X(AddHoleToShapeFromPathPoints, NestingAddHoleToShapeFromPathPointsFn)     \
  X(AddPiece, NestingAddPieceFn)                                             \
  X(Start, NestingStartFn)                                                   \
  X(Stop, NestingStopFn)                                                     \
  X(Pause, NestingPauseFn)                                                   \
  X(HardReset, NestingHardResetFn)                                           \
  X(GetProgress, NestingGetProgressFn)                                       \
  X(GetPlacedPiecesCount, NestingGetPlacedPiecesCountFn)                     \
  X(GetPlacedPiece, NestingGetPlacedPieceFn)                                 \
  X(GetUsableWasteRectanglesCount, NestingGetUsableWasteRectanglesCountFn)   \
  X(GetUsableWasteRectangle, NestingGetUsableWasteRectangleFn)

#ifdef __cplusplus
}
#endif

#endif /* VM_NESTING_ABI_H */
