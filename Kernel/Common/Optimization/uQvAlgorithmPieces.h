// The pieces offered to a layout algorithm for one stock item: each piece (format)
// with how it is turned and mirrored, what the algorithm may still do with it, and
// its weight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "uQvTypes.h"

namespace qv {

class IFormat;
class IMaterial;

enum TAllowedTransformation : uint8_t { CanMirror = 0, CanRotate = 1 };
using TAllowedTransformations = TEnumSet<TAllowedTransformation>;

class TQvAlgorithmPiece {
 public:
  TQvAlgorithmPiece(std::shared_ptr<IFormat> aFormat, bool aMirrored, uint16_t aRotation,
                    TAllowedTransformations aAllowedTransformations, uint16_t aRotationStep, int64_t aWeight);
  static std::unique_ptr<TQvAlgorithmPiece> Copy(const TQvAlgorithmPiece& aOther);
  void Assign(const TQvAlgorithmPiece& aOther);

  const std::shared_ptr<IFormat>& Format() const { return theFormat; }
  bool Mirrored() const { return theMirrored; }
  uint16_t Rotation() const { return theRotation; }  // tenths of a degree
  TAllowedTransformations AllowedTransformations() const { return theAllowedTransformations; }
  uint16_t RotationStep() const { return theRotationStep; }
  int64_t Weight() const { return theWeight; }
  // The piece's effective priority when the stock cannot hold every piece of its
  // material, so that the layout algorithms place higher priorities first; 0 (all
  // pieces alike) otherwise.
  int32_t Priority() const { return thePriority; }
  void SetPriority(int32_t aValue) { thePriority = aValue; }

 private:
  std::shared_ptr<IFormat> theFormat;
  bool theMirrored;
  uint16_t theRotation;
  TAllowedTransformations theAllowedTransformations;
  uint16_t theRotationStep;
  int64_t theWeight;
  int32_t thePriority = 0;
};

// A list of algorithm pieces. An owning list holds its own copies; a non-owning list
// shares the entries of the list it was filled from.
class TQvAlgorithmPieces {
 public:
  explicit TQvAlgorithmPieces(bool aOwnsObjects = true) : theOwnsObjects(aOwnsObjects) {}
  static std::unique_ptr<TQvAlgorithmPieces> Copy(const TQvAlgorithmPieces& aOther);
  void Assign(const TQvAlgorithmPieces& aOther);

  bool OwnsObjects() const { return theOwnsObjects; }
  int32_t Count() const { return static_cast<int32_t>(theItems.size()); }
  TQvAlgorithmPiece& operator[](int32_t aIdx) const;
  int32_t Add(std::shared_ptr<TQvAlgorithmPiece> aPiece);
  void Insert(int32_t aIdx, std::shared_ptr<TQvAlgorithmPiece> aPiece);
  void Delete(int32_t aIdx);
  // Deletes, in one pass, every element for which aPredicate holds; returns the index
  // the first of them had, or -1 when none.
  int32_t DeleteWhere(const std::function<bool(const TQvAlgorithmPiece&)>& aPredicate);
  void Clear() { theItems.clear(); }

  // The piece that fits a placed size on a sheet of grain aOrnament, among the pieces
  // of aMaterial whose format id is in aList (sorted ascending): unturned, or turned
  // with the grain the piece accepts; among several the first one of the highest
  // effective priority. Returns its index or -1; on a match sets aRotated and
  // aListIndex (position of its id in aList), otherwise leaves them as they were.
  int32_t IndexOf(const std::vector<int64_t>& aList, const std::shared_ptr<IMaterial>& aMaterial, int32_t aLength,
                  int32_t aWidth, TPieceOrnament aOrnament, bool& aRotated, int32_t& aListIndex) const;

 private:
  bool theOwnsObjects;
  std::vector<std::shared_ptr<TQvAlgorithmPiece>> theItems;
};

}  // namespace qv
