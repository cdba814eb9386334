// One piece placed in a candidate bar layout: the linear piece, its position along
// the bar, the orientation it lies in and its end measurements in that orientation.
#pragma once

#include <cstdint>

#include "uQvLinearPiece.h"

namespace qv {

class TQvLinearCandidatePiece {
 public:
  // Takes the end measurements of aPiece in the orientation given ("Unknown shape
  // type!" from the piece passes on). aPiece is referred to, not owned.
  TQvLinearCandidatePiece(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated, bool aMirrored);
  // The same five fields; the linear piece is shared.
  static TQvLinearCandidatePiece Copy(const TQvLinearCandidatePiece& aOther) { return aOther; }

  const TQvLinearPiece& Piece() const { return *thePiece; }
  bool Rotated() const { return theRotated; }
  bool Mirrored() const { return theMirrored; }
  const TQvLinearEffectiveMetrics& EffectiveMetrics() const { return theEffectiveMetrics; }
  Extended LeftAngle() const { return theEffectiveMetrics.LeftAngle; }
  Extended RightAngle() const { return theEffectiveMetrics.RightAngle; }
  int32_t LeftSlantShift() const { return theEffectiveMetrics.LeftSlantShift; }
  int32_t RightSlantShift() const { return theEffectiveMetrics.RightSlantShift; }
  int32_t LeftKerfShift() const { return theEffectiveMetrics.LeftKerfShift; }
  int32_t RightKerfShift() const { return theEffectiveMetrics.RightKerfShift; }
  int32_t LeftMinSpaceShift() const { return theEffectiveMetrics.LeftMinSpaceShift; }
  int32_t RightMinSpaceShift() const { return theEffectiveMetrics.RightMinSpaceShift; }

  // Position of the piece's left end along the bar (read by the algorithm).
  int32_t thePosX;

 private:
  const TQvLinearPiece* thePiece;
  bool theRotated;
  bool theMirrored;
  TQvLinearEffectiveMetrics theEffectiveMetrics;
};

}  // namespace qv
