#include "uTaskNote.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "uIFormat.h"
#include "uISheet.h"
#include "uUsedSheets.h"

namespace qv {

namespace {

// A well-spread 64-bit value of a piece id (the finaliser of SplitMix64).
uint64_t MixPieceId(int64_t aId) {
  uint64_t z = static_cast<uint64_t>(aId) + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

void AddPriorityCount(TPriorityCounts& aCounts, int32_t aPriority) {
  auto it = std::lower_bound(aCounts.begin(), aCounts.end(), aPriority,
                             [](const std::pair<int32_t, int32_t>& e, int32_t p) { return e.first > p; });
  if (it != aCounts.end() && it->first == aPriority)
    ++it->second;
  else
    aCounts.insert(it, {aPriority, 1});
}

int ComparePriorityCounts(const TPriorityCounts& aLeft, const TPriorityCounts& aRight,
                          const std::vector<int32_t>& aLevels) {
  const auto countOf = [](const TPriorityCounts& aCounts, int32_t aPriority) {
    for (const auto& [priority, count] : aCounts)
      if (priority == aPriority) return count;
    return 0;
  };
  for (size_t k = 0; k + 1 < aLevels.size(); ++k) {
    const int32_t left = countOf(aLeft, aLevels[k]), right = countOf(aRight, aLevels[k]);
    if (left != right) return left > right ? 1 : -1;
  }
  return 0;
}

TTaskNoteFigures TTaskNote::Measure(const TUsedSheets& aUsedSheets, const TTaskFields& aFields,
                                    const TStockQuantity& aStockQuantity) {
  TTaskNoteFigures f;
  f.Field = aFields.Total;
  f.UsedField = aFields.Used;
  f.Wasted = aFields.Wasted;
  f.Recycled = aFields.Recyclable;

  std::unordered_map<int64_t, std::optional<int64_t>> stock;
  Extended factors = 0;
  int32_t sheets = 0;
  for (int32_t i = 0; i < aUsedSheets.Count(); ++i) {
    const TUsedSheet* us = aUsedSheets.GetItem(i);
    const auto& sheet = us->Sheet();
    Extended factor = 1;
    if (sheet) {
      if (sheet->GetPriority() == spLow) factor -= 0.1L;
      const int64_t id = sheet->GetId();
      auto it = stock.find(id);
      if (it == stock.end()) {
        std::optional<int64_t> q;
        if (aStockQuantity) {
          const auto known = aStockQuantity(id);
          if (known) q = *known;
        }
        it = stock.emplace(id, q).first;
      }
      if (it->second) {
        if (*it->second < 1) factor -= 0.15L;  // this stock is already used up
        --*it->second;
      }
    }
    factors += factor;
    ++sheets;
    const TUsedFormats& placed = us->UsedFormats();
    for (int32_t k = 0; k < placed.Count(); ++k) {
      const auto& format = placed.GetItem(k)->theFormat;
      ++f.PieceCount;
      if (!format) continue;
      f.PlacedPieces += MixPieceId(format->GetId());
      const int32_t e = format->GetEffectivePriority();
      AddPriorityCount(f.PlacedByPriority, e);
      if (e >= 100)
        f.PriorityCriticalCount += e;
      else if (e >= 10)
        f.PriorityHighCount += e;
      else
        f.PriorityNormalCount += e;
    }
  }
  f.Weight = sheets > 0 ? factors / sheets : 1;
  const Extended perimeter = aUsedSheets.CalcPerimeter();
  f.LayoutQuality = perimeter > 0 ? static_cast<Extended>(aUsedSheets.CalcLayoutQuality()) / perimeter : 0;
  f.LayoutScore = aUsedSheets.CalcLayoutScore();
  f.WasteQuality = aUsedSheets.CalcWasteQuality();
  return f;
}

namespace {

// Over areas of whole plans (see TFieldSum).
struct TRange {
  TFieldSum Min = 0, Max = 0;
  bool Empty = true;
  void Add(TFieldSum v) {
    Min = Empty ? v : std::min(Min, v);
    Max = Empty ? v : std::max(Max, v);
    Empty = false;
  }
  // aWeight x (distance of v from the worse end) / span; the full weight when
  // the span is empty. aHighIsBetter: larger values score more.
  Extended Term(Extended aWeight, TFieldSum v, bool aHighIsBetter) const {
    if (Max == Min) return aWeight;
    const TFieldSum distance = aHighIsBetter ? v - Min : Max - v;
    return aWeight * static_cast<Extended>(distance) / static_cast<Extended>(Max - Min);
  }
};

}  // namespace

void TTaskNote::CalcRelativeNotes(const std::vector<TTaskNote*>& aNotes, const TPieceDemand& aDemand,
                                  const TBestSolutionCriteria& c, const TInternals::TPriority& p) {
  TRange field, used, notUsed, wasted, recycled;
  for (const TTaskNote* n : aNotes) {
    field.Add(n->Field());
    used.Add(n->UsedField());
    notUsed.Add(n->Wasted() + n->Recycled());
    wasted.Add(n->Wasted());
    recycled.Add(n->Recycled());
  }
  auto x = [](int64_t v) { return static_cast<Extended>(v); };
  for (TTaskNote* n : aNotes) {
    Extended note;
    if (n->PieceCount() == aDemand.Remaining) {
      note = p.AllUsedWeightMax + p.HighWeightMax + p.NormalWeightMax;
    } else {
      note = (aDemand.Critical <= 0 || n->PriorityCriticalCount() == aDemand.Critical)
                 ? p.AllUsedWeightMax
                 : p.CriticalWeightMax * x(n->PriorityCriticalCount()) / x(aDemand.Critical);
      note += aDemand.High <= 0 ? p.HighWeightMax : p.HighWeightMax * x(n->PriorityHighCount()) / x(aDemand.High);
      note += aDemand.Normal <= 0 ? p.NormalWeightMax
                                  : p.NormalWeightMax * x(n->PriorityNormalCount()) / x(aDemand.Normal);
    }
    note += wasted.Term(c.WasteWeight, n->Wasted(), false);
    note += recycled.Term(c.RecycledWeight, n->Recycled(), false);
    note += notUsed.Term(c.NotUsedWeight, n->Wasted() + n->Recycled(), false);
    note += used.Term(c.UsedFieldWeight, n->UsedField(), true);
    note += field.Term(c.FieldWeight, n->Field(), false);
    note += c.LayoutQualityWeight * n->LayoutQuality() + c.LayoutScoreWeight * n->LayoutScore() +
            c.WasteQualityWeight * n->WasteQuality();
    n->SetNote(note);
  }
  RankLessStockFirst(aNotes);
  RankHigherPrioritiesFirst(aNotes, aDemand.Priorities);
}

// The terms above weigh placed pieces of each priority band against the areas, so a
// plan that fills the stock with pieces of a lower priority could outscore one that
// places a higher-priority piece in their stead. When the stock cannot hold every
// piece, the plan placing more pieces of a higher priority ranks first: the notes of
// each set of plans that place as many of each priority are moved down together,
// below every plan that places more of a higher priority, and keep their order.
void TTaskNote::RankHigherPrioritiesFirst(const std::vector<TTaskNote*>& aNotes, const std::vector<int32_t>& aLevels) {
  if (aLevels.size() < 2) return;
  const auto compare = [&](const TTaskNote* a, const TTaskNote* b) {
    return ComparePriorityCounts(a->Figures().PlacedByPriority, b->Figures().PlacedByPriority, aLevels);
  };
  std::vector<TTaskNote*> order(aNotes);
  std::stable_sort(order.begin(), order.end(), [&](const TTaskNote* a, const TTaskNote* b) { return compare(a, b) > 0; });
  constexpr Extended kNone = std::numeric_limits<Extended>::infinity();
  Extended floor = kNone;  // the lowest note of the plans placing more of a higher priority
  for (size_t first = 0; first < order.size();) {
    size_t end = first + 1;
    while (end < order.size() && compare(order[first], order[end]) == 0) ++end;
    Extended high = -kNone;
    for (size_t k = first; k < end; ++k) high = std::max(high, order[k]->Note());
    if (floor != kNone && !(high < floor)) {
      const Extended shift = high - floor;
      for (size_t k = first; k < end; ++k) {
        Extended note = order[k]->Note() - shift;
        if (!(note < floor)) note = std::nextafter(floor, -kNone);
        order[k]->SetNote(note);
      }
    }
    for (size_t k = first; k < end; ++k) floor = std::min(floor, order[k]->Note());
    first = end;
  }
}

// The terms above credit the rests a plan leaves (their quality, their recyclable
// area) and weigh the stock it takes only against the spread of the set; so a plan
// that cuts a whole extra sheet for a piece or two, leaving a large rest, could
// outscore one that covers the same pieces with less stock. Between plans that place
// the same pieces, the one taking more stock is put just below the lowest note of
// those taking less; among plans of equal stock, and between plans placing different
// pieces, the notes stay as they are.
void TTaskNote::RankLessStockFirst(const std::vector<TTaskNote*>& aNotes) {
  const auto samePieces = [](const TTaskNote* a, const TTaskNote* b) {
    return a->Figures().PlacedPieces == b->Figures().PlacedPieces && a->PieceCount() == b->PieceCount() &&
           a->UsedField() == b->UsedField();
  };
  std::vector<TTaskNote*> order(aNotes);
  std::stable_sort(order.begin(), order.end(), [](const TTaskNote* a, const TTaskNote* b) {
    if (a->Figures().PlacedPieces != b->Figures().PlacedPieces)
      return a->Figures().PlacedPieces < b->Figures().PlacedPieces;
    if (a->PieceCount() != b->PieceCount()) return a->PieceCount() < b->PieceCount();
    if (a->UsedField() != b->UsedField()) return a->UsedField() < b->UsedField();
    return a->Field() < b->Field();
  });
  constexpr Extended kNone = std::numeric_limits<Extended>::infinity();
  for (size_t first = 0; first < order.size();) {
    size_t end = first + 1;
    while (end < order.size() && samePieces(order[first], order[end])) ++end;
    Extended lowest = kNone;  // of the plans of the group that take less stock
    for (size_t k = first; k < end;) {
      size_t equal = k + 1;
      while (equal < end && order[equal]->Field() == order[k]->Field()) ++equal;
      Extended low = kNone;
      for (size_t m = k; m < equal; ++m) {
        if (lowest != kNone && !(order[m]->Note() < lowest)) order[m]->SetNote(std::nextafter(lowest, -kNone));
        low = std::min(low, order[m]->Note());
      }
      lowest = std::min(lowest, low);
      k = equal;
    }
    first = end;
  }
}

void TTaskNote::RankCompletePlansFirst(const std::vector<TTaskNote*>& aNotes, const std::vector<bool>& aCutShort) {
  constexpr Extended kNone = std::numeric_limits<Extended>::infinity();
  Extended floor = kNone, high = -kNone;
  for (size_t i = 0; i < aNotes.size(); ++i) {
    if (i < aCutShort.size() && aCutShort[i])
      high = std::max(high, aNotes[i]->Note());
    else
      floor = std::min(floor, aNotes[i]->Note());
  }
  if (floor == kNone || high == -kNone || high < floor) return;
  const Extended shift = high - floor;
  for (size_t i = 0; i < aNotes.size() && i < aCutShort.size(); ++i) {
    if (!aCutShort[i]) continue;
    Extended note = aNotes[i]->Note() - shift;
    if (!(note < floor)) note = std::nextafter(floor, -kNone);
    aNotes[i]->SetNote(note);
  }
}

}  // namespace qv
