// One partial or complete layout of a bar in the linear search: the pieces placed
// so far from left to right, the pieces still available, where the bar is used up
// to, and the running figures the search judges it by.
//
// The caller places a piece with Add before it moves UsedLength and the three shifts
// on to the new piece, so during Add they still describe the piece before it.
#pragma once

#include <cstdint>
#include <vector>

#include "uQvLinearCandidatePiece.h"

namespace qv {

class TQvLinearCandidate {
 public:
  // The available list receives 0 .. aAvailablePieces.Count() - 1; nothing is placed.
  TQvLinearCandidate(const TQvLinearPieces& aAvailablePieces, int32_t aMaxLength, int32_t aUsedLength,
                     int32_t aSlantShift, int32_t aKerfShift, int32_t aMinSpaceShift);
  // A deep copy: the available list, the placed pieces and every number.
  static TQvLinearCandidate Copy(const TQvLinearCandidate& aOther) { return aOther; }
  void Assign(const TQvLinearCandidate& aOther) { *this = aOther; }
  // Empties both lists and sets every figure to 0 except MaxLength.
  void Clear();

  // Appends a placed piece and updates the waste, cut count and penalties.
  // "Unknown shape type!" from the piece passes on, and nothing changes then.
  void Add(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated, bool aMirrored);
  // The WasteField the candidate would have after Add with the same arguments.
  Extended WasteFieldAfter(const TQvLinearPiece& aPiece, int32_t aPosX, bool aRotated, bool aMirrored) const;

  int32_t Count() const { return static_cast<int32_t>(thePieces.size()); }
  // An index outside 0 .. Count() - 1 raises EListError.
  const TQvLinearCandidatePiece& GetPiece(int32_t aIndex) const;
  const TQvLinearCandidatePiece& Pieces(int32_t aIndex) const { return GetPiece(aIndex); }
  const std::vector<TQvLinearCandidatePiece>& PlacedPieces() const { return thePieces; }

  // Positions, in the algorithm's sorted piece list, of the pieces not yet placed,
  // ascending.
  const std::vector<int32_t>& AvailablePieces() const { return theAvailablePieces; }
  // Drops the entry aPieceIndex from the available list; false when it is not there.
  bool RemoveAvailable(int32_t aPieceIndex);

  int32_t MaxLength() const { return theMaxLength; }
  int32_t UsedLength() const { return theUsedLength; }
  int32_t SlantShift() const { return theSlantShift; }
  int32_t KerfShift() const { return theKerfShift; }
  int32_t MinSpaceShift() const { return theMinSpaceShift; }
  void SetUsedLength(int32_t aValue) { theUsedLength = aValue; }
  void SetSlantShift(int32_t aValue) { theSlantShift = aValue; }
  void SetKerfShift(int32_t aValue) { theKerfShift = aValue; }
  void SetMinSpaceShift(int32_t aValue) { theMinSpaceShift = aValue; }
  Extended UsedField() const { return theUsedField; }
  Extended UsedWeight() const { return theUsedWeight; }
  Extended WasteField() const { return theWasteField; }
  int32_t CutCount() const { return theCutCount; }
  Extended LayoutPenalty() const { return theLayoutPenalty; }
  Extended Penalty() const { return thePenalty; }

 private:
  std::vector<int32_t> theAvailablePieces;
  std::vector<TQvLinearCandidatePiece> thePieces;
  int32_t theMaxLength;
  int32_t theUsedLength;     // where the full-width part of the last piece ends
  int32_t theSlantShift;     // right slant shift of the last piece
  int32_t theKerfShift;      // right kerf shift of the last piece
  int32_t theMinSpaceShift;  // right min-space shift of the last piece
  Extended theUsedField = 0;
  Extended theUsedWeight = 0;
  Extended theWasteField = 0;  // bar area left of the last piece that no piece covers
  int32_t theCutCount = 0;
  Extended theLayoutPenalty = 0;
  Extended thePenalty = 0;
};

}  // namespace qv
