#include "uRowPacker.h"

#include <algorithm>
#include <utility>

#include "EngineRests.h"

namespace qv {

std::vector<TRowPiece> RowPieces(const TRects& aRects, bool aColumns, int aTurn) {
  std::vector<TRowPiece> order;
  for (int32_t i = 0; i < aRects.Count(); ++i) {
    const TEnRect& r = *aRects.GetItem(i);
    if (r.Count <= 0) continue;
    int32_t a = aColumns ? r.Width : r.Length, c = aColumns ? r.Length : r.Width;
    if (r.CanRotate && ((aTurn == 1 && c > a) || (aTurn == 2 && c < a))) std::swap(a, c);
    order.push_back({i, a, c});
  }
  return order;
}

std::vector<TRowVariant> RowVariants(const TRects& aRects) {
  std::vector<TRowVariant> variants;
  for (const bool columns : {false, true})
    for (int order = 0; order < 4; ++order)
      for (const bool standing : {false, true}) {
        TRowVariant v{columns, {}};
        for (int32_t i = 0; i < aRects.Count(); ++i) {
          const TEnRect& r = *aRects.GetItem(i);
          if (r.Count <= 0) continue;
          TRowEntry e{i, 1, {}};
          const int32_t a = columns ? r.Width : r.Length, c = columns ? r.Length : r.Width;
          e.Sides[0] = {i, a, c};
          if (r.CanRotate && a != c) {
            e.Ways = 2;
            e.Sides[1] = {i, c, a};
            if ((e.Sides[1].Across < e.Sides[0].Across) != standing) std::swap(e.Sides[0], e.Sides[1]);
          }
          v.Order.push_back(e);
        }
        std::stable_sort(v.Order.begin(), v.Order.end(), [&](const TRowEntry& x, const TRowEntry& y) {
          const TEnRect& a = *aRects.GetItem(x.Record);
          const TEnRect& b = *aRects.GetItem(y.Record);
          if (a.Priority != b.Priority && order != 3) return a.Priority > b.Priority;
          if (order == 0 || order == 3) {
            if (x.Sides[0].Across != y.Sides[0].Across) return x.Sides[0].Across > y.Sides[0].Across;
            return x.Sides[0].Along > y.Sides[0].Along;
          }
          if (order == 1) return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
          return false;
        });
        variants.push_back(std::move(v));
      }
  return variants;
}

TRowPacking PackRows(const TRowVariant& aVariant, const TRowRules& aRules, const std::vector<int32_t>& aCounts,
                     std::vector<TRowPlace>& aPlaces, int64_t& aSteps, int64_t aMaxSteps) {
  struct TRow {
    int32_t At, Across, Used;
  };
  std::vector<TRow> rows;
  aPlaces.clear();
  int32_t acrossUsed = 0;
  for (const TRowEntry& e : aVariant.Order) {
    const int32_t count = aCounts[static_cast<size_t>(e.Record)];
    // A row that takes this piece neither way never can again (rows only fill up).
    size_t from = 0;
    for (int32_t n = 0; n < count; ++n) {
      TRow* row = nullptr;
      const TRowPiece* side = nullptr;
      for (size_t j = from; j < rows.size() && !row; ++j) {
        ++aSteps;
        TRow& candidate = rows[j];
        for (int w = 0; w < e.Ways; ++w) {
          const TRowPiece& s = e.Sides[w];
          if (candidate.Across >= s.Across && aRules.Along - candidate.Used >= s.Along &&
              RestAllowed(int64_t(aRules.Along) - candidate.Used - s.Along, aRules.MinCut, aRules.AlongEdge) &&
              RestAllowed(candidate.Across - s.Across, aRules.MinCut, aRules.AcrossInner)) {
            row = &candidate;
            side = &s;
            break;
          }
        }
        if (!row && j == from) ++from;
      }
      if (aSteps > aMaxSteps) return TRowPacking::OutOfWork;
      for (int w = 0; w < e.Ways && !row; ++w) {
        const TRowPiece& s = e.Sides[w];
        if (aRules.AcrossAll - acrossUsed >= s.Across && s.Along <= aRules.Along &&
            RestAllowed(int64_t(aRules.AcrossAll) - acrossUsed - s.Across, aRules.MinCut, aRules.AcrossEdge) &&
            RestAllowed(int64_t(aRules.Along) - s.Along, aRules.MinCut, aRules.AlongEdge)) {
          rows.push_back({acrossUsed, s.Across, 0});
          acrossUsed += s.Across;
          row = &rows.back();
          side = &s;
        }
      }
      if (!row) return TRowPacking::DoesNot;
      const int32_t x = aVariant.Columns ? row->At : row->Used, y = aVariant.Columns ? row->Used : row->At;
      aPlaces.push_back({e.Record, x, y, aVariant.Columns ? side->Across : side->Along,
                         aVariant.Columns ? side->Along : side->Across});
      row->Used += side->Along;
    }
  }
  // A piece lower than the last row leaves its strip beside it and the rest below the row
  // as one, before the sheet's edge.
  if (!rows.empty()) {
    const TRow& last = rows.back();
    for (size_t j = 0; j < aPlaces.size(); ++j) {
      const int32_t at = aVariant.Columns ? aPlaces[j].X : aPlaces[j].Y;
      if (at != last.At) continue;
      const int32_t across = aVariant.Columns ? aPlaces[j].Length : aPlaces[j].Width;
      if (!RestAllowed(int64_t(aRules.AcrossAll) - last.At - across, aRules.MinCut, aRules.AcrossEdge))
        return TRowPacking::DoesNot;
    }
  }
  return TRowPacking::Packs;
}

}  // namespace qv
