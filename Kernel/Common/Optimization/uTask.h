// A task: one attempt of a job to cover its pieces with stock, stock item after
// stock item, each laid out by an algorithm on a worker thread.
//
// This header holds, for now, the class operations that weigh the pieces of a search
// and tell which free stock a piece fits; they need no running task.
#pragma once

#include <cstdint>
#include <span>

#include "uQvTypes.h"
#include "uQvWeightModifiers.h"

namespace qv {

class IFormat;

// The size and grain of one stock item, as the weight rules read it.
struct TStockSize {
  uint32_t Length = 0;
  uint32_t Width = 0;
  TPieceOrnament Ornament = oNone;
};

// What the weight of one search piece depends on besides the piece itself.
struct TSearchWeightInput {
  // The free-format entry's own weight; 0 derives the weight from the piece.
  int64_t EntryWeight = 0;
  // The profile's optimisation levels contain olEqualAndMoreEqual.
  bool EqualAndMoreEqual = false;
  // The stock item being prepared (read only with EqualAndMoreEqual).
  TStockSize Sheet;
  // The stock items still free after it (read only with EqualAndMoreEqual).
  std::span<const TStockSize> FreeSheets;
  // Share of the stock area above which a piece counts as big (internals setting).
  Extended BigThreshold = 0.35L;
  // The task's per-piece factors; a piece without one uses its own WeightModifier.
  const TWeightModifiers* WeightModifiers = nullptr;
};

class TTask {
 public:
  // The weight of a search piece for one stock item: the entry's weight, or the
  // equal-and-more-equal weight, or the piece's rounded Weight (its TotalField when
  // that is not above 0); times the piece's EffectivePriority; times the task's factor
  // for the piece or else the piece's WeightModifier, rounded half to even.
  static int64_t CalcSearchPieceWeight(const IFormat& aFormat, const TSearchWeightInput& aInput);
  // The same without entry weight, equal-and-more-equal rule or task factors.
  static int64_t CalcSearchPieceWeight(const IFormat& aFormat);

  // The piece's own weight: Weight rounded half to even when above 0, else TotalField.
  static int64_t CalcPieceWeight(const IFormat& aFormat);
  // The weight that favours pieces which fit few of the free stock items: the piece's
  // own weight, plus the stock area when big pieces or scarce fits call for it.
  static int64_t CalcEqualAndMoreEqualWeight(uint32_t aSheetLength, uint32_t aSheetWidth, const IFormat& aFormat,
                                             TPieceOrnament aOrnament, std::span<const TStockSize> aFreeSheets,
                                             Extended aBigThreshold);
  // How well a piece of l x w lies on stock of L x W with grain aOrnament, for a piece
  // of grains aPieceOrnament: 0 not at all, 1 one way, 2 both ways.
  static int32_t CountFits(int64_t aStockLength, int64_t aStockWidth, int64_t aPieceLength, int64_t aPieceWidth,
                           TPieceOrnament aOrnament, TPieceOrnaments aPieceOrnament);
};

}  // namespace qv
