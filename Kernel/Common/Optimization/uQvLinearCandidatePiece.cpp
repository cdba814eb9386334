/*
 * Stores a copy of the piece's end measurements for one orientation, so a later SetMeasurements
 * does not reach that copy.
 */
#include "uQvLinearCandidatePiece.h"

namespace qv {

TQvLinearCandidatePiece::TQvLinearCandidatePiece(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated,
                                                 bool aMirrored)
    : thePosX(aPosX), thePiece(&aPiece), theRotated(aRotated), theMirrored(aMirrored),
      theEffectiveMetrics(aPiece.CalcEffectiveMetrics(aRotated, aMirrored)) {}

}  // namespace qv
