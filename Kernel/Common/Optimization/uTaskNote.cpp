#include "uTaskNote.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "uIFormat.h"
#include "uISheet.h"
#include "uUsedSheets.h"

namespace qv {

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
      const int32_t e = format->GetEffectivePriority();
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

struct TRange {
  int64_t Min = std::numeric_limits<int64_t>::max();
  int64_t Max = std::numeric_limits<int64_t>::min();
  void Add(int64_t v) {
    Min = std::min(Min, v);
    Max = std::max(Max, v);
  }
  // aWeight x (distance of v from the worse end) / span; the full weight when
  // the span is empty. aHighIsBetter: larger values score more.
  Extended Term(Extended aWeight, int64_t v, bool aHighIsBetter) const {
    if (Max == Min) return aWeight;
    const int64_t distance = aHighIsBetter ? v - Min : Max - v;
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
}

}  // namespace qv
