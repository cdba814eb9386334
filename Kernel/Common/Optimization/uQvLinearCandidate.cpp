/*
 * Keeps the running figures of a bar layout while pieces are appended from left to right. Add
 * measures the waste in front of the new piece through WasteFieldAfter, updates the cut count and
 * penalties, and only then counts the piece's own area, so each step starts from the totals of the
 * pieces before it. The available list is separate: Add leaves it alone, and the caller takes a
 * piece out with RemoveAvailable.
 */
#include "uQvLinearCandidate.h"

#include <algorithm>
#include <numeric>

#include "uVmFormat.h"

namespace qv {

TQvLinearCandidate::TQvLinearCandidate(const TQvLinearPieces& aAvailablePieces, int32_t aMaxLength,
                                       int32_t aUsedLength, int32_t aSlantShift, int32_t aKerfShift,
                                       int32_t aMinSpaceShift)
    : theAvailablePieces(static_cast<size_t>(aAvailablePieces.Count())), theMaxLength(aMaxLength),
      theUsedLength(aUsedLength), theSlantShift(aSlantShift), theKerfShift(aKerfShift),
      theMinSpaceShift(aMinSpaceShift) {
  std::iota(theAvailablePieces.begin(), theAvailablePieces.end(), 0);
}

void TQvLinearCandidate::Clear() {
  theAvailablePieces.clear();
  thePieces.clear();
  theUsedLength = theSlantShift = theKerfShift = theMinSpaceShift = 0;
  theUsedField = theUsedWeight = theWasteField = 0;
  theCutCount = 0;
  theLayoutPenalty = thePenalty = 0;
}

Extended TQvLinearCandidate::WasteFieldAfter(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated,
                                             bool aMirrored) const {
  const Extended width = static_cast<Extended>(aPiece.CuttingWidth());
  const int32_t leftSlantShift = aPiece.CalcEffectiveMetrics(aRotated, aMirrored).LeftSlantShift;
  // The bar area left of the middle of the new piece's left end that the pieces
  // before it do not cover.
  return (static_cast<Extended>(aPosX) - static_cast<Extended>(leftSlantShift) / 2) * width - theUsedField;
}

void TQvLinearCandidate::Add(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated, bool aMirrored) {
  TQvLinearCandidatePiece placed(aPiece, aPosX, aRotated, aMirrored);
  const Extended width = static_cast<Extended>(aPiece.CuttingWidth());
  // Must run before theUsedField grows below. With width 100, aPosX 500, a left slant shift of -20
  // and 40000 already used, the waste is (500 + 10) * 100 - 40000 = 11000.
  theWasteField = WasteFieldAfter(aPiece, aPosX, aRotated, aMirrored);
  // Ends on one straight or one common slanted line share a cut.
  theCutCount += (static_cast<int64_t>(placed.LeftSlantShift()) + theSlantShift == 0) ? 1 : 2;
  if (!thePieces.empty()) {
    const TQvLinearPiece& before = thePieces.back().Piece();
    if (before.FormatId() != aPiece.FormatId()) theLayoutPenalty += 1;
    if (aPiece.CuttingLength() > before.CuttingLength()) theLayoutPenalty += 2;  // longer after shorter
  }
  // Rebuilt from the totals each time, not accumulated; one layout point weighs as much as two
  // cuts. Width 100, 3 cuts, layout penalty 2 and waste 500 give 100 * (3 + 4) + 500 = 1200.
  thePenalty = width * (static_cast<Extended>(theCutCount) + 2 * theLayoutPenalty) + theWasteField;
  theUsedField += aPiece.Field();
  theUsedWeight += static_cast<Extended>(aPiece.Weight());
  thePieces.push_back(placed);
}

const TQvLinearCandidatePiece& TQvLinearCandidate::GetPiece(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) throw EListError(vm::Format("List index out of bounds (%d)", aIndex));
  return thePieces[static_cast<size_t>(aIndex)];
}

bool TQvLinearCandidate::RemoveAvailable(int32_t aPieceIndex) {
  // The binary search needs ascending entries; the constructor fills them in that order and erase
  // keeps it.
  const auto it = std::lower_bound(theAvailablePieces.begin(), theAvailablePieces.end(), aPieceIndex);
  if (it == theAvailablePieces.end() || *it != aPieceIndex) return false;
  theAvailablePieces.erase(it);
  return true;
}

}  // namespace qv
