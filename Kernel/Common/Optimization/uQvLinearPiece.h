// A bar piece of the linear algorithm: an algorithm piece with the measurements of
// its two ends along the bar.
//
// Every piece is cut off across the whole width of the bar; each end may be
// slanted. An end is described by its angle (radians, 0 for a square end) and three
// signed shifts along the bar, in tenths of a millimetre:
// - slant shift: how far the slanted end runs along the bar across the piece's
//   cutting width W, tan(angle) x W to the whole tenth toward zero, so that the piece's
//   exact end lies inside the outline the shifts give; it carries the sign of the angle;
// - kerf shift: the width along the bar of the saw cut at that end,
//   SymCeil(Kerf / cos(angle));
// - min-space shift: the width along the bar of the narrowest strip the device can
//   cut off, SymCeil(MinCutWidth / cos(angle)).
// A left shift is negative unless the left angle is above 0; a right shift is
// positive unless the right angle is below 0.
//
// The measurements are stored for the piece as it is given (not turned, not
// mirrored); CalcEffectiveMetrics gives them for the piece turned end for end and/or
// mirrored. The algorithm fills them in when it is configured; a new linear piece
// has them all 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "uQvTypes.h"
#include "uVmExceptions.h"

namespace qv {

class TQvAlgorithmPiece;

// A shaped piece whose shape is not the one the caller asked for.
class EIntfCastError : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EIntfCastError"; }
};

// The end measurements of a piece in one orientation.
struct TQvLinearEffectiveMetrics {
  Extended LeftAngle = 0;
  Extended RightAngle = 0;
  int32_t LeftSlantShift = 0;
  int32_t RightSlantShift = 0;
  int32_t LeftKerfShift = 0;
  int32_t RightKerfShift = 0;
  int32_t LeftMinSpaceShift = 0;
  int32_t RightMinSpaceShift = 0;
};

// The stored measurements of a piece, as the algorithm computes them.
struct TQvLinearMeasurements {
  int32_t InnerLength = 0;
  int32_t LeftSlantShift = 0, RightSlantShift = 0;
  int32_t LeftKerfShift = 0, RightKerfShift = 0;
  int32_t LeftMinSpaceShift = 0, RightMinSpaceShift = 0;
  Extended Field = 0;
};

class TQvLinearPiece {
 public:
  // Refers to aPiece (not owned; it must outlive this object). The piece's shape,
  // material, device and sizes are read here, once: a search sees one state of them.
  explicit TQvLinearPiece(const TQvAlgorithmPiece& aPiece);
  static std::unique_ptr<TQvLinearPiece> Copy(const TQvLinearPiece& aOther);

  const TQvAlgorithmPiece& Piece() const { return *thePiece; }
  int32_t InnerLength() const { return theStored.InnerLength; }
  int32_t LeftSlantShift() const { return theStored.LeftSlantShift; }
  int32_t RightSlantShift() const { return theStored.RightSlantShift; }
  int32_t LeftKerfShift() const { return theStored.LeftKerfShift; }
  int32_t RightKerfShift() const { return theStored.RightKerfShift; }
  int32_t LeftMinSpaceShift() const { return theStored.LeftMinSpaceShift; }
  int32_t RightMinSpaceShift() const { return theStored.RightMinSpaceShift; }
  // Area of the piece with its slanted ends (square tenths of a millimetre).
  Extended Field() const { return theStored.Field; }
  const TQvLinearMeasurements& Measurements() const { return theStored; }
  void SetMeasurements(const TQvLinearMeasurements& aValue);

  // What was read of the piece's format when this object was made.
  int64_t FormatId() const { return theFormatId; }
  int64_t CuttingLength() const { return theCuttingLength; }
  int64_t CuttingWidth() const { return theCuttingWidth; }
  int64_t Weight() const { return theWeight; }
  // Whether the ends are measured from a slant shape (the device cuts slants and
  // the piece has a shape).
  bool Slanted() const { return theSlanted; }

  // The end measurements when the piece is placed turned end for end (aRotated)
  // and/or mirrored (aMirrored). A slanted piece whose shape is not a slant shape
  // raises "Unknown shape type!".
  void CalcEffectiveMetrics(bool aRotated, bool aMirrored, TQvLinearEffectiveMetrics& aMetrics) const;
  const TQvLinearEffectiveMetrics& CalcEffectiveMetrics(bool aRotated, bool aMirrored) const;

 private:
  void UpdateEffective();

  const TQvAlgorithmPiece* thePiece;
  TQvLinearMeasurements theStored;
  int64_t theFormatId = 0;
  int64_t theCuttingLength = 0;
  int64_t theCuttingWidth = 0;
  int64_t theWeight = 0;
  bool theSlanted = false;
  bool theUnknownShape = false;
  Extended theLeftAngle = 0, theRightAngle = 0;  // of the slant shape
  int32_t theKerf = 0, theMinCutWidth = 0;      // of the format's material and its device
  // Indexed by Orientation(aRotated, aMirrored).
  std::array<TQvLinearEffectiveMetrics, 4> theEffective{};
};

// Index of an orientation: 0 plain, 1 turned, 2 mirrored, 3 turned and mirrored.
constexpr int Orientation(bool aRotated, bool aMirrored) { return (aRotated ? 1 : 0) + (aMirrored ? 2 : 0); }

// The owning list of linear pieces.
class TQvLinearPieces {
 public:
  TQvLinearPieces() = default;
  static std::unique_ptr<TQvLinearPieces> Copy(const TQvLinearPieces& aOther);
  // Empties the list, then appends a copy of each entry of aOther in its order.
  void Assign(const TQvLinearPieces& aOther);

  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  // An index outside the list raises EListError.
  TQvLinearPiece& operator[](int32_t aIdx) const {
    if (static_cast<size_t>(static_cast<uint32_t>(aIdx)) >= theItems.size()) RaiseIndex(aIdx);
    return *theItems[static_cast<size_t>(aIdx)];
  }
  int32_t Add(std::unique_ptr<TQvLinearPiece> aPiece);
  void Clear() { theItems.clear(); }
  // Stable: entries that compare equal keep their order.
  template <class TLess>
  void Sort(TLess aLess) {
    std::stable_sort(theItems.begin(), theItems.end(),
                     [&](const auto& a, const auto& b) { return aLess(*a, *b); });
  }

 private:
  [[noreturn]] static void RaiseIndex(int32_t aIdx);
  std::vector<std::unique_ptr<TQvLinearPiece>> theItems;
};

class IFormat;
class IMaterial;

// The bar search lays each piece at its kept size and the kerf to the tenth above: where
// a kerf is no whole tenth the piece loses the tenth it is laid larger by elsewhere
// (GetLengthAllowance) and the kerf after each cut gains it, so the next piece starts a
// whole kerf after the cut line, on the side the blade cuts.
int64_t BarSearchKerf(const IMaterial& aMaterial);
int64_t BarSearchLength(const IFormat& aFormat);

}  // namespace qv
