/*
 * Holds the pieces offered for one stock item and finds among them the one that fits a placed
 * size. The list stores shared pointers in both modes; the owning flag only decides whether Assign
 * duplicates the pieces or shares them. Indexes are positions in the list, so an insertion or
 * deletion shifts those behind it.
 */
#include "uQvAlgorithmPieces.h"

#include "uIFormat.h"
#include "uIMaterial.h"
#include "uQvRectanglesGeometry.h"
#include "uVmExceptions.h"

namespace qv {

TQvAlgorithmPiece::TQvAlgorithmPiece(std::shared_ptr<IFormat> aFormat, bool aMirrored, uint16_t aRotation,
                                     TAllowedTransformations aAllowedTransformations, uint16_t aRotationStep,
                                     int64_t aWeight)
    : theFormat(std::move(aFormat)), theMirrored(aMirrored), theRotation(aRotation),
      theAllowedTransformations(aAllowedTransformations), theRotationStep(aRotationStep), theWeight(aWeight) {}

std::unique_ptr<TQvAlgorithmPiece> TQvAlgorithmPiece::Copy(const TQvAlgorithmPiece& aOther) {
  return std::make_unique<TQvAlgorithmPiece>(aOther);
}

void TQvAlgorithmPiece::Assign(const TQvAlgorithmPiece& aOther) { *this = aOther; }

std::unique_ptr<TQvAlgorithmPieces> TQvAlgorithmPieces::Copy(const TQvAlgorithmPieces& aOther) {
  auto list = std::make_unique<TQvAlgorithmPieces>(aOther.theOwnsObjects);
  list->Assign(aOther);
  return list;
}

void TQvAlgorithmPieces::Assign(const TQvAlgorithmPieces& aOther) {
  if (this == &aOther) return;
  std::vector<std::shared_ptr<TQvAlgorithmPiece>> items;
  items.reserve(aOther.theItems.size());
  // One owning side is enough to force copies, so a later SetPriority on a piece of one list
  // cannot show through in the other. Only two non-owning lists share entries.
  const bool copy = theOwnsObjects || aOther.theOwnsObjects;
  for (const auto& p : aOther.theItems)
    items.push_back(copy ? std::shared_ptr<TQvAlgorithmPiece>(TQvAlgorithmPiece::Copy(*p)) : p);
  // Replaced only once the new list is complete, so a failed allocation above leaves the old
  // content in place.
  theItems = std::move(items);
}

TQvAlgorithmPiece& TQvAlgorithmPieces::operator[](int32_t aIdx) const {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return *theItems[static_cast<size_t>(aIdx)];
}

int32_t TQvAlgorithmPieces::Add(std::shared_ptr<TQvAlgorithmPiece> aPiece) {
  VM_ASSERT(aPiece != nullptr);
  theItems.push_back(std::move(aPiece));
  return Count() - 1;
}

void TQvAlgorithmPieces::Insert(int32_t aIdx, std::shared_ptr<TQvAlgorithmPiece> aPiece) {
  VM_ASSERT(aIdx >= 0 && aIdx <= Count() && aPiece != nullptr);
  theItems.insert(theItems.begin() + aIdx, std::move(aPiece));
}

void TQvAlgorithmPieces::Delete(int32_t aIdx) {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  theItems.erase(theItems.begin() + aIdx);
}

int32_t TQvAlgorithmPieces::DeleteWhere(const std::function<bool(const TQvAlgorithmPiece&)>& aPredicate) {
  int32_t first = -1;
  size_t kept = 0;
  // Kept entries slide down over deleted ones in their old order. With A B C D and a predicate
  // true for B and D, C moves to slot 1, the list shrinks to 2 and the result is 1. The predicate
  // must not touch the list, whose moved-from slots are null until the resize.
  for (size_t i = 0; i < theItems.size(); ++i) {
    if (aPredicate(*theItems[i])) {
      if (first < 0) first = static_cast<int32_t>(i);
      continue;
    }
    if (kept != i) theItems[kept] = std::move(theItems[i]);
    ++kept;
  }
  theItems.resize(kept);
  return first;
}

int32_t TQvAlgorithmPieces::IndexOf(const std::vector<int64_t>& aList, const std::shared_ptr<IMaterial>& aMaterial,
                                    int32_t aLength, int32_t aWidth, TPieceOrnament aOrnament, bool& aRotated,
                                    int32_t& aListIndex) const {
  // One view per piece in list order, so the index MatchPiece returns is also an index into
  // theItems. Each piece needs a format here.
  std::vector<TPieceView> views;
  views.reserve(theItems.size());
  for (const auto& p : theItems) {
    const IFormat& f = *p->Format();
    TPieceView v;
    v.Id = f.GetId();
    v.Material = f.GetMaterial().get();
    v.CuttingLength = static_cast<int32_t>(f.GetCuttingLength());
    v.CuttingWidth = static_cast<int32_t>(f.GetCuttingWidth());
    v.Ornaments = f.GetOrnament();
    v.EffectivePriority = f.GetEffectivePriority();
    views.push_back(v);
  }
  bool rotated = false;
  int listIndex = 0;
  const int found = MatchPiece(views, aList, aMaterial.get(), aLength, aWidth, aOrnament, rotated, listIndex);
  if (found >= 0) {
    aRotated = rotated;
    aListIndex = listIndex;
  }
  return found;
}

}  // namespace qv
