/*
 * Lays out pieces of free outline by driving an external nesting library. Configure sends the
 * sheet, the distinct outlines and the pieces; Run then starts the library, which reports back
 * through static callbacks that receive this object as their context. Each improvement is
 * translated into the scratch used sheet before the found-better callback fires. The library works
 * in millimetres and the rest of the code in tenths, so values are converted at each crossing. An
 * exception raised in a callback is stored, the library is told to stop, and Run rethrows it once
 * Start has returned.
 */
#include "uQvAnyShapeAlgorithm.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "uCuts.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvAlgorithmPieces.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmMath.h"
#include "uVmNestingLibrary.h"
#include "uVmPathData.h"

namespace qv {

namespace {

constexpr double kTolerance = 0.1;          // mm, how closely the library follows curves
constexpr double kNoRecycling = 214748364.7;  // mm, a recycle size no rest reaches
// A reported count above 65536 is treated as an error instead of being looped over.
constexpr int32_t kMaxWasteRectangles = 1 << 16;

const vm::TVmNestingLibrary& DefaultLibrary() {
  try {
    return vm::TVmNestingLibrary::Default();
  } catch (const vm::ENestingLibraryError& e) {
    // Callers see a vm::Exception carrying only the message of the library's own error.
    throw vm::Exception(e.what());
  }
}

// Tenths of a degree, matched exactly: 450 is refused, and so is a full turn written as 3600.
bool IsQuarterTurn(uint16_t aRotation) {
  return aRotation == 0 || aRotation == 900 || aRotation == 1800 || aRotation == 2700;
}

// The smallest quarter-turn multiple that the piece's rotation step allows, in degrees;
// 0 when only a full turn would be one (the piece then keeps its orientation).
double QuarterTurnStep(uint16_t aStep) {
  if (aStep == 0) return 90;
  // The least common multiple is the first angle that is both a multiple of the step and a quarter
  // turn. A step of 450 gives 900, so 90 degrees; 200 gives 1800, so 180; 1200 gives 3600, which
  // becomes 0.
  const uint32_t step = std::lcm<uint32_t>(aStep, 900);
  return step > 1800 ? 0 : step / 10.0;
}

// Millimetres from the library to tenths of a millimetre, rounded half to even.
int32_t Tenths(double aMillimetres) {
  // NaN passes every comparison as false, hence the separate finite test. The bound keeps the cast
  // in range: 1e8 mm is 1e9 tenths, below the int32_t limit of 2147483647. 12.34 mm becomes 123.
  if (!std::isfinite(aMillimetres) || std::fabs(aMillimetres) > 1e8)
    throw vm::Exception("Nesting result out of range!");
  return static_cast<int32_t>(vm::Round(static_cast<Extended>(aMillimetres) * 10));
}

bool SameAngle(double aAngle, double aDegrees) { return vm::TVmMath::IsEqual(aAngle, aDegrees, 1e-6); }

}  // namespace

TQvAnyShapeAlgorithm::TQvAnyShapeAlgorithm(void* aThread) : TQvAnyShapeAlgorithm(aThread, DefaultLibrary()) {}

TQvAnyShapeAlgorithm::TQvAnyShapeAlgorithm(void* aThread, const vm::TVmNestingLibrary& aLibrary)
    : TQvAlgorithm(aThread), theLibrary(aLibrary) {
  theRequireAI = true;
  theExternalTransformation = true;
  theInstance = theLibrary.Create();
  if (!theInstance) throw vm::Exception("The nesting library could not start a run!");
  // The base constructor leaves this to the derived class. Called from a constructor, it runs this
  // class's version even for an object of a further derived class.
  SetDefaults();
}

TQvAnyShapeAlgorithm::~TQvAnyShapeAlgorithm() {
  // The vector holds plain addresses of the caller's pieces, so clearing it frees none of them.
  theMyPieces.clear();
  theLibrary.Destroy(theInstance);
}

// Drops everything Configure stored, so Configure must be called again before the next Run, as
// must the callback setters.
void TQvAnyShapeAlgorithm::Reset() {
  TQvAlgorithm::Reset();
  theLibrary.HardReset(theInstance);
  theSheet.reset();
  theTryConfig = nullptr;
  thePieces = nullptr;
  theMyPieces.clear();
  theShapeKeys.clear();
  theError = nullptr;
  SetDefaults();
}

void TQvAnyShapeAlgorithm::Configure(const std::shared_ptr<ISheet>& aSheet, const TTryConfig& aTryConfig,
                                     const TQvAlgorithmPieces& aPieces) {
  VM_ASSERT(aSheet != nullptr);
  const auto material = aSheet->GetMaterial();
  VM_ASSERT_MSG(material != nullptr, "Sheet without material");
  // Refused before anything reaches the library.
  for (int32_t i = 0; i < aPieces.Count(); ++i) {
    VM_ASSERT_MSG(aPieces[i].Format() != nullptr, "Piece without format");
    // OnFoundBetter can describe a placement only by swapping length and width, which suits
    // quarter turns but not an angle such as 45 degrees.
    if (!IsQuarterTurn(aPieces[i].Rotation())) throw vm::Exception("Not supported!");
  }

  theSheet = aSheet;
  theTryConfig = &aTryConfig;
  thePieces = &aPieces;
  theError = nullptr;

  // Zero-initialised, so a sheet without edging is sent with 0 on all four sides.
  NestingSheet sheet{};
  sheet.width = aSheet->GetWidth() / 10.0;
  sheet.length = aSheet->GetLength() / 10.0;
  if (const auto edging = aSheet->GetEdging()) {
    sheet.edgingNorth = edging->GetNorth() / 10.0;
    sheet.edgingEast = edging->GetEast() / 10.0;
    sheet.edgingSouth = edging->GetSouth() / 10.0;
    sheet.edgingWest = edging->GetWest() / 10.0;
  }
  // Filled by position, so the order must follow the fields of NestingCallbacks; the functions
  // share one signature and a swap would still compile. The last entry returns as aContext.
  const NestingCallbacks callbacks{&CallComplete, &CallImprovement, &CallProgress, &CallReadyForPause, this};
  const auto device = material->GetDevice();
  const bool reuse = material->GetReuseWaste();
  // Without a device the minimum cut width is 0. Without waste reuse both recycle sizes are set
  // out of reach, so no rest should count as usable.
  theLibrary.Configure(theInstance, &sheet, material->GetKerf() / 10.0, device ? device->GetMinCutWidth() / 10.0 : 0.0,
                       reuse ? material->GetEffectiveMinShorterRecycleSize() / 10.0 : kNoRecycling,
                       reuse ? material->GetEffectiveMinLongerRecycleSize() / 10.0 : kNoRecycling, &callbacks);

  theMyPieces.clear();
  theMyPieces.reserve(static_cast<size_t>(aPieces.Count()));
  // The position in this vector is the number passed to AddPiece and read back as pieceIndex, so
  // the vector must stay unchanged while the library may still report.
  for (int32_t i = 0; i < aPieces.Count(); ++i) theMyPieces.push_back(&aPieces[i]);

  theShapeKeys.clear();
  for (size_t k = 0; k < theMyPieces.size(); ++k) {
    const TQvAlgorithmPiece& piece = *theMyPieces[k];
    // Pieces of the same format, turn and mirroring share one outline, sent only for the first of
    // them. Two equal pieces A and a different B get keys 1, 1 and 2, with two SendShape calls and
    // three AddPiece calls.
    const auto id = std::make_tuple(piece.Format().get(), piece.Rotation(), piece.Mirrored());
    auto it = theShapeKeys.find(id);
    if (it == theShapeKeys.end()) {
      const int64_t key = static_cast<int64_t>(theShapeKeys.size()) + 1;
      it = theShapeKeys.emplace(id, key).first;
      SendShape(piece, key);
    }
    theLibrary.AddPiece(theInstance, it->second, static_cast<int64_t>(k));
  }
}

void TQvAnyShapeAlgorithm::SendShape(const TQvAlgorithmPiece& aPiece, int64_t aKey) {
  const IFormat& format = *aPiece.Format();
  const bool mayRotate = aPiece.AllowedTransformations().Contains(CanRotate);
  NestingShape shape{};
  shape.key = aKey;
  shape.surplus = format.GetSurplus() / 10.0;
  // Zero keeps the orientation, either because the piece may not rotate or because no smaller
  // quarter-turn multiple fits its step; the range then drops to 0 as well.
  shape.rotationStep = mayRotate ? QuarterTurnStep(aPiece.RotationStep()) : 0;
  shape.rotationRange = shape.rotationStep > 0 ? 90 : 0;
  shape.mayMirror = aPiece.AllowedTransformations().Contains(CanMirror);

  // Tenths of a degree to radians: 900 becomes 90 degrees, or half of pi. The path is requested
  // already turned and mirrored, so whatever the library reports later comes on top of the piece's
  // own orientation.
  const Extended radians = aPiece.Rotation() * Extended(0.1) * Extended(M_PIl) / 180;
  const vm::TPathData path(format.GetShapePath(radians, aPiece.Mirrored()));

  // The first sub-path with enough points becomes the outline and those after it become holes, so
  // the path must list its outer contour first.
  bool outline = true;
  // Sends the sub-path gathered so far, closed; one without area is dropped.
  auto send = [&] {
    // Counts the MoveTo as well: a rectangle of one MoveTo and three LineTo has 4 entries and is
    // sent as 5, while a single line has 2 and is dropped. A dropped sub-path leaves the outline
    // role to the next one.
    if (thePoints.size() >= 3) {
      thePoints.push_back({NestingPointClose, 0, 0});
      const int32_t count = static_cast<int32_t>(thePoints.size());
      if (outline)
        theLibrary.AddShapeFromPathPoints(theInstance, thePoints.data(), count, kTolerance, &shape);
      else
        theLibrary.AddHoleToShapeFromPathPoints(theInstance, thePoints.data(), count, kTolerance, aKey);
      outline = false;
    }
    thePoints.clear();
  };
  thePoints.clear();
  for (const vm::TPathData::TElement& e : path.Elements()) {
    const float x = static_cast<float>(e.Point.X / 10), y = static_cast<float>(e.Point.Y / 10);
    switch (e.Kind) {
      case vm::TPathData::TKind::MoveTo:
        send();  // a sub-path left open is closed
        thePoints.push_back({NestingPointMoveTo, x, y});
        break;
      case vm::TPathData::TKind::LineTo:
        thePoints.push_back({NestingPointLineTo, x, y});
        break;
      case vm::TPathData::TKind::CurveTo:
        thePoints.push_back({NestingPointCurveTo, x, y});
        break;
      case vm::TPathData::TKind::Close:
        send();
        break;
    }
  }
  // Covers a path whose last sub-path has no Close; after a Close the buffer is empty and nothing
  // is sent.
  send();
  // An outline without area still makes the key known; its pieces stay unplaced.
  if (outline) theLibrary.AddShapeFromPathPoints(theInstance, nullptr, 0, kTolerance, &shape);
}

void TQvAnyShapeAlgorithm::Run() {
  // An error left from an earlier run must not be thrown by this one.
  theError = nullptr;
  theLibrary.Start(theInstance);
  if (theError) {
    // Taken out of the member before the throw, so the object does not keep the exception alive.
    std::exception_ptr error = theError;
    theError = nullptr;
    std::rethrow_exception(error);
  }
}

void TQvAnyShapeAlgorithm::Cancel() { theLibrary.Stop(theInstance); }

void TQvAnyShapeAlgorithm::RequestSuspend() { theLibrary.Pause(theInstance); }

// Runs a callback body so that no exception reaches the library or leaves the noexcept callers,
// which would end the process. The first error is kept, since later ones may only follow from the
// stop it caused.
template <typename F>
void TQvAnyShapeAlgorithm::Guarded(F aAction) noexcept {
  try {
    aAction();
  } catch (...) {
    if (!theError) theError = std::current_exception();
    theLibrary.Stop(theInstance);
  }
}

void TQvAnyShapeAlgorithm::CallComplete(void* aContext) noexcept {
  auto* self = static_cast<TQvAnyShapeAlgorithm*>(aContext);
  // Not skipped after an error, unlike improvements: the finished callback still fires when the
  // library reports completion, before Run rethrows.
  self->Guarded([self] { self->OnComplete(); });
}

void TQvAnyShapeAlgorithm::CallImprovement(void* aContext) noexcept {
  auto* self = static_cast<TQvAnyShapeAlgorithm*>(aContext);
  // After a failure the run is being stopped; later layouts are not taken.
  if (self->theError) return;
  self->Guarded([self] { self->OnFoundBetter(); });
}

void TQvAnyShapeAlgorithm::CallProgress(void* aContext) noexcept {
  auto* self = static_cast<TQvAnyShapeAlgorithm*>(aContext);
  self->Guarded([self] { self->OnProgress(); });
}

void TQvAnyShapeAlgorithm::CallReadyForPause(void* aContext) noexcept {
  auto* self = static_cast<TQvAnyShapeAlgorithm*>(aContext);
  self->Guarded([self] { self->OnReadyForSuspend(); });
}

void TQvAnyShapeAlgorithm::OnComplete() { FireFinished(); }

void TQvAnyShapeAlgorithm::OnProgress() {
  NestingProgress progress{};
  // Handlers read the counters from the sender, so they are refreshed before the callback fires.
  theLibrary.GetProgress(theInstance, &progress);
  theSteps = static_cast<uint32_t>(progress.steps) & 0xFFFFu;
  theCurrentStep = static_cast<uint32_t>(progress.currentStep) & 0xFFFFu;
  theCombinationCount = progress.combinationCount;
  FireProgress();
}

void TQvAnyShapeAlgorithm::OnReadyForSuspend() { FireReadyForSuspend(); }

void TQvAnyShapeAlgorithm::OnFoundBetter() {
  TUsedSheet& used = UsedSheet();
  // The sheet is rebuilt in full for every improvement, so nothing of the previous layout remains.
  used.Clear();
  used.SetSheet(theSheet);
  used.SetAlgorithmType(atAnyShapes);

  const int32_t n = std::max(theLibrary.GetPlacedPiecesCount(theInstance), 0);
  if (static_cast<size_t>(n) > theMyPieces.size())
    throw vm::Exception(vm::Format("Nesting library placed %d pieces of %d!", n, int32_t(theMyPieces.size())));
  TUsedFormats& formats = used.UsedFormats();
  const int32_t first = formats.AddMore(n);
  for (int32_t k = 0; k < n; ++k) {
    NestingPlacedPiece p{};
    theLibrary.GetPlacedPiece(theInstance, k, &p);
    // Checked before use, because the index comes from the library and selects an element of
    // theMyPieces.
    if (p.pieceIndex < 0 || static_cast<size_t>(p.pieceIndex) >= theMyPieces.size())
      throw EListError(vm::Format("List index out of bounds (%d)", p.pieceIndex));
    const TQvAlgorithmPiece& piece = *theMyPieces[static_cast<size_t>(p.pieceIndex)];
    const auto& format = piece.Format();
    TUsedFormat& element = *formats.GetItem(first + k);
    element.theFormat = format;

    // The outline sent was drawn over the cutting size (GetShapePath).
    double a = static_cast<double>(format->GetCuttingLength()) / 10;
    double b = static_cast<double>(format->GetCuttingWidth()) / 10;
    bool rotated = false;
    const auto material = format->GetMaterial();
    if (!material || material->GetKind() != mk2D) throw vm::Exception("Not supported!");
    // A sign of -1 means the origin is the corner with the smallest coordinate on that axis, so
    // the position is used as it is; +1 means the largest, and the extent a or b is subtracted
    // below.
    int sx = -1, sy = -1;
    // The outline was sent already turned by this angle, so only the extents swap and the signs
    // stay.
    if (piece.Rotation() == 900 || piece.Rotation() == 2700) {
      std::swap(a, b);
      rotated = true;
    }
    // Starts as the piece's own mirroring and is then combined with the library's; mirrored by
    // both means not mirrored.
    bool mirrored = piece.Mirrored();

    // The library turned the outline about its origin, mirrored it, and moved the
    // origin to (x, y); the signs say which corner the origin ended up in.
    mirrored = mirrored != p.mirrored;
    if (SameAngle(p.rotation, 0)) {
    } else if (SameAngle(p.rotation, 90)) {
      // Toggled, not set: a piece sent at 90 degrees and turned 90 more lies at 180, with its
      // original extents. For an unturned 600 x 300 mm piece placed at x 500, sx becomes +1 and a
      // becomes 300, so its left edge is at 200.
      rotated = !rotated;
      if (sx == sy) sx = -sx; else sy = -sy;
      std::swap(a, b);
    } else if (SameAngle(p.rotation, 180)) {
      sx = -sx;
      sy = -sy;
    } else if (SameAngle(p.rotation, 270)) {
      rotated = !rotated;
      if (sx == sy) sy = -sy; else sx = -sx;
      std::swap(a, b);
    } else {
      throw vm::Exception("Not supported!");
    }
    // Mirroring flips the y axis after the turn: a piece 300 mm high, unturned and reported at y
    // 400, has its lower edge at 100.
    if (p.mirrored) sy = -sy;
    double x = p.x, y = p.y;
    if (sx > 0) x -= a;
    if (sy > 0) y -= b;
    element.theRotated = rotated;
    element.theMirrored = mirrored;
    element.thePosX = Tenths(x);
    element.thePosY = Tenths(y);
  }

  const int32_t wasteCount = std::max(theLibrary.GetUsableWasteRectanglesCount(theInstance), 0);
  if (wasteCount > kMaxWasteRectangles) throw vm::Exception("Nesting library reported too many waste rectangles!");
  for (int32_t k = 0; k < wasteCount; ++k) {
    NestingWasteRectangle r{};
    theLibrary.GetUsableWasteRectangle(theInstance, k, &r);
    // Rounding can bring a thin strip to nothing: 0.04 mm becomes 0 tenths and is skipped.
    const int32_t length = Tenths(r.xMax - r.xMin), width = Tenths(r.yMax - r.yMin);
    if (length <= 0 || width <= 0) continue;  // nothing to keep
    used.Waste().Add(Tenths(r.xMin), Tenths(r.yMin), length, width, nullptr, std::string(), -1);
  }
  // Fired last, since handlers copy the sheet during the call; an exception above means they never
  // see a half-filled one.
  FireFoundBetter();
}

// Lists the edges of each piece and each waste rectangle as cuts, without using the library. An
// item with a shape of its own raises an error, and aCuts may then already hold the edges of
// earlier items.
void TQvAnyShapeAlgorithm::CalculateCuts(const TUsedSheet& aUsedSheet, TCuts& aCuts, TCutDirection /*aPrefCutDir*/) {
  aCuts.Clear();
  auto outline = [&](int64_t aX, int64_t aY, int64_t aL, int64_t aW) {
    auto add = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
      aCuts.Add(-1, static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                static_cast<int32_t>(y2));
    };
    // The four edges run round the rectangle. At (100, 200) with size 600 x 300 they join (100,
    // 200), (700, 200), (700, 500), (100, 500) and the start again.
    add(aX, aY, aX + aL, aY);
    add(aX + aL, aY, aX + aL, aY + aW);
    add(aX + aL, aY + aW, aX, aY + aW);
    add(aX, aY + aW, aX, aY);
  };
  const TUsedFormats& formats = aUsedSheet.UsedFormats();
  for (int32_t i = 0; i < formats.Count(); ++i) {
    const TUsedFormat& f = *formats.GetItem(i);
    if (f.theFormat->GetShape()) throw vm::Exception("Cuts for any shapes not working yet!");
    int64_t l = f.theFormat->GetCuttingLength(), w = f.theFormat->GetCuttingWidth();
    if (f.theRotated) std::swap(l, w);
    outline(f.thePosX, f.thePosY, l, w);
  }
  const TWasteRects& waste = aUsedSheet.Waste();
  for (int i = 0; i < waste.Count(); ++i) {
    const TWasteRect& r = waste[i];
    if (r.Shape()) throw vm::Exception("Cuts for any shapes not working yet!");
    outline(r.X(), r.Y(), r.Length(), r.Width());
  }
  if (const auto& sheet = aUsedSheet.Sheet())
    aCuts.RemoveInvalid(static_cast<int32_t>(sheet->GetLength()), static_cast<int32_t>(sheet->GetWidth()));
  // Touching rectangles each contribute their common edge, so this pass has to follow both loops.
  aCuts.RemoveDuplicates();
}

}  // namespace qv
