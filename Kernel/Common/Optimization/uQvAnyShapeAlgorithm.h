// The any-shape algorithm: lays free-form pieces (any outline, holes allowed) out on
// one stock sheet by driving the nesting library (uVmNestingLibrary.h).
//
// It translates between the engine's model - lengths in tenths of a millimetre,
// rotations in tenths of a degree, outlines as path text - and the library's -
// millimetres and degrees, outlines as path points. Configure sends every distinct
// outline once: a shape is one (piece, rotation, mirror) and gets a small sequential
// key; the first closed sub-path is the outline, every later one a hole, and an
// outline left open is closed. Each piece then refers to its shape by key and to
// itself by its index in the list of pieces. Whenever the library reports a better
// layout, the used sheet is rebuilt from its placements and usable waste rectangles.
//
// Only quarter turns exist here: a piece turned otherwise is refused by Configure, and
// a placement turned otherwise fails the run with "Not supported!". No exception ever
// crosses the library's callbacks: the first failure inside one is kept, the library
// is stopped, and Run raises it once the library has returned.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "uQvAlgorithm.h"
#include "uVmNestingAbi.h"

namespace vm {
struct TVmNestingLibrary;
}

namespace qv {

class IFormat;
class ISheet;
class TQvAlgorithmPiece;

class TQvAnyShapeAlgorithm : public TQvAlgorithm {
 public:
  // Opens one library handle for the algorithm's life, with the library from the
  // executable's folder; a missing library or function fails here.
  explicit TQvAnyShapeAlgorithm(void* aThread);
  // The same with a given library (tests use a stand-in).
  TQvAnyShapeAlgorithm(void* aThread, const vm::TVmNestingLibrary& aLibrary);
  ~TQvAnyShapeAlgorithm() override;

  TAlgorithmType AlgorithmType() const override { return atAnyShapes; }
  void SetDefaults() override {}
  // Hard-resets the library handle and forgets the sheet, the profile and the pieces.
  void Reset() override;
  // aPieces must outlive the run. Every piece must be turned by a quarter turn
  // ("Not supported!" otherwise); the sheet needs a material.
  void Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                 const TQvAlgorithmPieces& aPieces) override;
  // Runs the library on the calling thread; raises the first failure of a callback.
  void Run() override;
  void Cancel() override;
  void RequestSuspend() override;
  // The outline of every placed piece and waste rectangle as four cuts; shaped pieces
  // or waste fail with "Cuts for any shapes not working yet!".
  void CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection aPrefCutDir) override;

  // The library's handle of this algorithm.
  void* Instance() const { return theInstance; }
  // Number of shapes sent by the last Configure.
  int64_t ShapeCount() const { return static_cast<int64_t>(theShapeKeys.size()); }

 private:
  static void CallComplete(void* aContext) noexcept;
  static void CallImprovement(void* aContext) noexcept;
  static void CallProgress(void* aContext) noexcept;
  static void CallReadyForPause(void* aContext) noexcept;
  template <typename F>
  void Guarded(F aAction) noexcept;

  void OnComplete();
  void OnFoundBetter();
  void OnProgress();
  void OnReadyForSuspend();
  void SendShape(const TQvAlgorithmPiece& aPiece, int64_t aKey);

  const vm::TVmNestingLibrary& theLibrary;
  void* theInstance = nullptr;
  std::shared_ptr<ISheet> theSheet;
  const TTryConfig* theTryConfig = nullptr;
  const TQvAlgorithmPieces* thePieces = nullptr;
  std::vector<const TQvAlgorithmPiece*> theMyPieces;
  // Shape keys by (piece, rotation in tenths of a degree, mirrored).
  std::map<std::tuple<const IFormat*, uint16_t, bool>, int64_t> theShapeKeys;
  std::vector<NestingPathPoint> thePoints;  // reused for every sub-path
  std::exception_ptr theError;
};

}  // namespace qv
