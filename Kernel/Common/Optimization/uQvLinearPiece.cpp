/*
 * Reads a bar piece's format, material, device and shape once and prepares its end measurements
 * for four orientations. The constructor and SetMeasurements both finish in UpdateEffective, which
 * refills the table that CalcEffectiveMetrics merely looks up. Square pieces take their shifts
 * from the kerf and the narrowest cut width, slanted ones from the stored measurements, so a
 * slanted piece has zero shifts until SetMeasurements supplies them. The list class owns its
 * pieces and copies them deeply.
 */
#include "uQvLinearPiece.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uIDevice.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uQvAlgorithmPieces.h"
#include "uVmFormat.h"

namespace qv {

namespace {

bool PieceAngleIsZero(Extended aAngle) { return std::fabs(aAngle) <= 1e-16L; }

int32_t Abs32(int32_t aValue) { return aValue < 0 ? -aValue : aValue; }

// The limits are applied in 64 bits before narrowing: a negative value becomes 0 and one above
// kUnlimited becomes kUnlimited.
int32_t ClampLength(int64_t aValue) { return static_cast<int32_t>(std::clamp<int64_t>(aValue, 0, kUnlimited)); }

// One end's three shifts.
struct TEnd {
  int32_t Slant, Kerf, MinSpace;
};

// The left end of an effective orientation taken from the stored end aSource: the
// negated absolute value for a square end, else the value times aSign.
TEnd LeftFrom(const TEnd& aSource, Extended aSourceAngle, int aSign) {
  // The sign must come from the side here, as a square end has no angle to give it. A square right
  // end with kerf shift 30, turned and mirrored, arrives with aSign 1 and would stay 30, but a
  // left end needs -30.
  if (PieceAngleIsZero(aSourceAngle)) return {-Abs32(aSource.Slant), -Abs32(aSource.Kerf), -Abs32(aSource.MinSpace)};
  return {aSign * aSource.Slant, aSign * aSource.Kerf, aSign * aSource.MinSpace};
}

// The right end: the absolute value for a square end, else the value times aSign.
TEnd RightFrom(const TEnd& aSource, Extended aSourceAngle, int aSign) {
  if (PieceAngleIsZero(aSourceAngle)) return {Abs32(aSource.Slant), Abs32(aSource.Kerf), Abs32(aSource.MinSpace)};
  return {aSign * aSource.Slant, aSign * aSource.Kerf, aSign * aSource.MinSpace};
}

}  // namespace

TQvLinearPiece::TQvLinearPiece(const TQvAlgorithmPiece& aPiece) : thePiece(&aPiece) {
  theWeight = aPiece.Weight();
  const auto& format = aPiece.Format();
  if (!format) {
    UpdateEffective();
    return;
  }
  theFormatId = format->GetId();
  theCuttingLength = BarSearchLength(*format);
  theCuttingWidth = format->GetCuttingWidth();
  const auto material = format->GetMaterial();
  const auto device = material ? material->GetDevice() : nullptr;
  if (material) theKerf = ClampLength(BarSearchKerf(*material));
  if (device) theMinCutWidth = ClampLength(device->GetMinCutWidth());
  // When the device cannot cut slants, the shape is not even looked at and the piece counts as
  // square.
  if (device && device->GetCanCutSlants()) {
    if (const auto shape = format->GetShape()) {
      theSlanted = true;
      if (const auto slant = std::dynamic_pointer_cast<ISlantShape>(shape)) {
        theLeftAngle = slant->GetLeftAngle();
        theRightAngle = slant->GetRightAngle();
      } else {
        // Only recorded here, so construction succeeds; the exception comes when
        // CalcEffectiveMetrics is first asked for an orientation.
        theUnknownShape = true;
      }
    }
  }
  UpdateEffective();
}

std::unique_ptr<TQvLinearPiece> TQvLinearPiece::Copy(const TQvLinearPiece& aOther) {
  return std::make_unique<TQvLinearPiece>(aOther);
}

void TQvLinearPiece::SetMeasurements(const TQvLinearMeasurements& aValue) {
  theStored = aValue;
  UpdateEffective();
}

void TQvLinearPiece::UpdateEffective() {
  for (int o = 0; o < 4; ++o) {
    TQvLinearEffectiveMetrics& m = theEffective[static_cast<size_t>(o)];
    // For an unknown shape these square values are mere filler, since CalcEffectiveMetrics throws
    // before reading them.
    if (!theSlanted || theUnknownShape) {
      // Square ends: the cut of the format's material and the device's narrowest strip.
      m = {};
      m.LeftKerfShift = -theKerf;
      m.RightKerfShift = theKerf;
      m.LeftMinSpaceShift = -theMinCutWidth;
      m.RightMinSpaceShift = theMinCutWidth;
      continue;
    }
    const Extended L = theLeftAngle, R = theRightAngle;
    const TEnd left{theStored.LeftSlantShift, theStored.LeftKerfShift, theStored.LeftMinSpaceShift};
    const TEnd right{theStored.RightSlantShift, theStored.RightKerfShift, theStored.RightMinSpaceShift};
    const bool rotated = o & 1, mirrored = o & 2;
    TEnd l, r;
    // Turning swaps the ends and negates the angles, mirroring only negates them, and doing both
    // swaps them with the signs cancelling out. Angles L = 0.3 and R = -0.2 become 0.2 and -0.3
    // turned, -0.3 and 0.2 mirrored, -0.2 and 0.3 with both.
    if (rotated && mirrored) {
      m.LeftAngle = R;
      m.RightAngle = L;
      l = LeftFrom(right, R, 1);
      r = RightFrom(left, L, 1);
    } else if (rotated) {
      m.LeftAngle = -R;
      m.RightAngle = -L;
      l = LeftFrom(right, R, -1);
      r = RightFrom(left, L, -1);
    } else if (mirrored) {
      m.LeftAngle = -L;
      m.RightAngle = -R;
      l = LeftFrom(left, L, -1);
      r = RightFrom(right, R, -1);
    } else {
      m.LeftAngle = L;
      m.RightAngle = R;
      // The plain orientation takes the stored shifts unchanged, so SetMeasurements must already
      // receive the right signs for square ends.
      l = left;
      r = right;
    }
    m.LeftSlantShift = l.Slant;
    m.LeftKerfShift = l.Kerf;
    m.LeftMinSpaceShift = l.MinSpace;
    m.RightSlantShift = r.Slant;
    m.RightKerfShift = r.Kerf;
    m.RightMinSpaceShift = r.MinSpace;
  }
}

void TQvLinearPiece::CalcEffectiveMetrics(bool aRotated, bool aMirrored, TQvLinearEffectiveMetrics& aMetrics) const {
  aMetrics = CalcEffectiveMetrics(aRotated, aMirrored);
}

const TQvLinearEffectiveMetrics& TQvLinearPiece::CalcEffectiveMetrics(bool aRotated, bool aMirrored) const {
  if (theUnknownShape) throw vm::Exception("Unknown shape type!");
  return theEffective[static_cast<size_t>(Orientation(aRotated, aMirrored))];
}

std::unique_ptr<TQvLinearPieces> TQvLinearPieces::Copy(const TQvLinearPieces& aOther) {
  auto list = std::make_unique<TQvLinearPieces>();
  list->Assign(aOther);
  return list;
}

void TQvLinearPieces::Assign(const TQvLinearPieces& aOther) {
  // Placed candidate pieces hold plain pointers to list entries; returning early keeps those
  // entries alive when a list is assigned to itself.
  if (this == &aOther) return;
  std::vector<std::unique_ptr<TQvLinearPiece>> items;
  items.reserve(aOther.theItems.size());
  // Copies are complete before theItems is replaced, so a failed allocation leaves the old list
  // intact.
  for (const auto& p : aOther.theItems) items.push_back(TQvLinearPiece::Copy(*p));
  theItems = std::move(items);
}

void TQvLinearPieces::RaiseIndex(int32_t aIdx) {
  throw EListError(vm::Format("List index out of bounds (%d)", aIdx));
}

int32_t TQvLinearPieces::Add(std::unique_ptr<TQvLinearPiece> aPiece) {
  VM_ASSERT(aPiece != nullptr);
  theItems.push_back(std::move(aPiece));
  return Count() - 1;
}

int64_t BarSearchKerf(const IMaterial& aMaterial) {
  // Any shortfall adds one whole tenth, whatever its size: kerf 32 with shortfall 3 gives 33, with
  // shortfall 0 it stays 32.
  return int64_t{aMaterial.GetKerf()} + (aMaterial.GetKerfShortfall() > 0 ? 1 : 0);
}

int64_t BarSearchLength(const IFormat& aFormat) {
  return aFormat.GetCuttingLength() - int64_t{aFormat.GetLengthAllowance()};
}

}  // namespace qv
