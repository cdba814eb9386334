// The weights of search pieces and the fit counts behind them.
#include <algorithm>

#include "uIFormat.h"
#include "uIMaterial.h"
#include "uTask.h"
#include "uVmFormat.h"

namespace qv {

namespace {

// A weight held to +-kMaxSearchWeight and rounded half to even (NaN counts as 0).
int64_t HeldWeight(Extended aWeight) {
  // The limit is taken as an Extended so that the clamp happens on the wide value, before anything
  // is converted to 64 bits.
  const Extended limit = static_cast<Extended>(TTask::kMaxSearchWeight);
  // NaN is the one value that differs from itself. It must be caught before the clamp, whose
  // comparisons are all false for NaN and would let it through to Round.
  if (!(aWeight == aWeight)) return 0;
  return vm::Round(std::clamp(aWeight, -limit, limit));
}

}  // namespace

// A positive weight set on the piece wins. A weight of zero, below zero or NaN fails the test, and
// the piece then weighs its total field, capped at the same upper limit.
int64_t TTask::CalcPieceWeight(const IFormat& aFormat) {
  const Extended w = aFormat.GetWeight();
  if (w > 0) return HeldWeight(w);
  return std::min(aFormat.GetTotalField(), kMaxSearchWeight);
}

// Every comparison is strict, so a piece exactly as large as the stock does not count as fitting.
// The result is 0, 1 or 2: the number of orientations that fit.
int32_t TTask::CountFits(int64_t aStockLength, int64_t aStockWidth, int64_t aPieceLength, int64_t aPieceWidth,
                         TPieceOrnament aOrnament, TPieceOrnaments aPieceOrnament) {
  const int64_t L = aStockLength, W = aStockWidth, l = aPieceLength, w = aPieceWidth;
  switch (aOrnament) {
    case oNone: {
      if (!aPieceOrnament.Contains(oNone)) return 0;
      const int64_t stockMin = std::min(L, W), stockMax = std::max(L, W);
      const int64_t pieceMin = std::min(l, w), pieceMax = std::max(l, w);
      // A longer piece side below the shorter stock side means both orientations fit. On 1000 x
      // 500 stock a 400 x 300 piece gives 2, an 800 x 300 piece gives 1 and a 1000 x 300 piece
      // gives 0.
      if (pieceMax < stockMin) return 2;
      if (pieceMin < stockMin && pieceMax < stockMax) return 1;
      return 0;
    }
    case oByLength:
      // With a grain only one orientation is tried: upright when piece and stock grain agree, else
      // turned. The first grain found in the piece's set decides, even when the result is 0.
      if (aPieceOrnament.Contains(oByLength)) return (L > l && W > w) ? 1 : 0;
      if (aPieceOrnament.Contains(oByWidth)) return (L > w && W > l) ? 1 : 0;
      return 0;
    case oByWidth:
      if (aPieceOrnament.Contains(oByWidth)) return (L > l && W > w) ? 1 : 0;
      if (aPieceOrnament.Contains(oByLength)) return (L > w && W > l) ? 1 : 0;
      return 0;
  }
  return 0;
}

int64_t TTask::CalcEqualAndMoreEqualWeight(uint32_t aSheetLength, uint32_t aSheetWidth, const IFormat& aFormat,
                                           TPieceOrnament aOrnament, std::span<const TStockSize> aFreeSheets,
                                           Extended aBigThreshold) {
  // Widened before multiplying, since a 32-bit product would already wrap for a 70000 x 70000
  // sheet.
  const int64_t area = int64_t(aSheetLength) * int64_t(aSheetWidth);
  const int64_t own = CalcPieceWeight(aFormat);
  float f = 1.0f;
  if (Extended(own) > aBigThreshold * Extended(area)) f += 0.1f;

  const auto material = aFormat.GetMaterial();
  const int64_t k = material ? int64_t(material->GetKerf()) : 0;
  const int64_t l = aFormat.GetCuttingLength() + k;
  const int64_t w = aFormat.GetCuttingWidth() + k;
  const TPieceOrnaments grains = aFormat.GetOrnament();
  int64_t fits = CountFits(aSheetLength, aSheetWidth, l, w, aOrnament, grains);
  int64_t entries = 0;
  for (const TStockSize& s : aFreeSheets) {
    // A negative stock count is taken as none, which keeps entries from shrinking and total above
    // zero.
    const int64_t count = std::max<int64_t>(s.Count, 0);
    entries += count;
    fits += count * CountFits(int64_t(s.Length) + k, int64_t(s.Width) + k, l, w, s.Ornament, grains);
  }
  // Two orientations for each free sheet plus two for the sheet itself: the most that fits can
  // reach, so the share below stays within 0 to 1.
  const int64_t total = 2 * (entries + 1);
  f = static_cast<float>(Extended(total - fits) / Extended(total) + Extended(f));
  // The area is added only when the share of missed fits rounds up. With three free sheets total
  // is 8: 2 fits give 0.75 and add the area, 4 fits give 0.5, which rounds to even and adds
  // nothing. Above the threshold the extra 0.1 makes that 0.6, and the area is added.
  return HeldWeight(Extended(own) + Extended(area) * Extended(vm::Round(Extended(f) - 1)));
}

int64_t TTask::CalcSearchPieceWeight(const IFormat& aFormat, const TSearchWeightInput& aInput) {
  int64_t weight;
  if (aInput.EntryWeight != 0)
    weight = aInput.EntryWeight;
  else if (aInput.EqualAndMoreEqual)
    weight = CalcEqualAndMoreEqualWeight(aInput.Sheet.Length, aInput.Sheet.Width, aFormat, aInput.Sheet.Ornament,
                                         aInput.FreeSheets, aInput.BigThreshold);
  else
    weight = CalcPieceWeight(aFormat);
  // In extended precision: exact where the 64-bit product was, held where it would overflow.
  const Extended* factor = aInput.WeightModifiers ? aInput.WeightModifiers->Find(aFormat.GetId()) : nullptr;
  // A modifier found in the input's map replaces the piece's own modifier; without a map, or
  // without an entry for this id, the piece's own applies.
  return HeldWeight(Extended(weight) * Extended(aFormat.GetEffectivePriority()) *
                    (factor ? *factor : aFormat.GetWeightModifier()));
}

int64_t TTask::CalcSearchPieceWeight(const IFormat& aFormat) {
  return CalcSearchPieceWeight(aFormat, TSearchWeightInput{});
}

}  // namespace qv
