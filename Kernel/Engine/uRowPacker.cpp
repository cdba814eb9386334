/*
 * Lays rectangles on a sheet in parallel rows by first fit. The constructor turns sheet and
 * records into distances along a row and across it, so that one loop serves both rows and columns,
 * and sorts the entries once. Pack only reads that state and keeps its rows and slots in locals,
 * so one packer can be asked again with other counts. Each copy goes to a stacking slot if it is
 * thin, else to an open row, else to a new one. A last pass may still refuse the finished layout.
 */
#include "uRowPacker.h"

#include <algorithm>
#include <utility>

#include "EngineRests.h"

namespace qv {

TRowPacker::TRowPacker(const TRects& aRects, const TRowSheet& aSheet, const TRowOptions& aOptions)
    : theOptions(aOptions) {
  const bool columns = aOptions.Columns;
  constexpr int32_t kAny = INT32_MAX;
  theRules.Along = columns ? aSheet.Width : aSheet.Length;
  theRules.AcrossAll = columns ? aSheet.Length : aSheet.Width;
  theRules.AlongEdge = columns ? aSheet.BottomEdge : aSheet.RightEdge;
  theRules.AcrossEdge = columns ? aSheet.RightEdge : aSheet.BottomEdge;
  // A loose packing gets the largest allowance, which is how the strip beside a lower piece is let
  // through whatever its height.
  theRules.AcrossInner = !aOptions.Strict ? kAny : columns ? aSheet.RightInner : aSheet.BottomInner;
  theRules.MinCut = aSheet.MinCut;

  for (int32_t i = 0; i < aRects.Count(); ++i) {
    const TEnRect& r = *aRects.GetItem(i);
    // A record dropped here has no entry, so a count given to Pack for it is not looked at.
    if (r.Count <= 0) continue;
    const int32_t a = columns ? r.Width : r.Length, c = columns ? r.Length : r.Width;
    // Sides[0] is the way tried first and Sides[1] the turned one. In rows, a piece of Length 300
    // and Width 500 starts as 300 along and 500 across; Flat swaps it to 500 along and 300 across.
    TEntry e{i, 1, {{a, c}, {c, a}}};
    // A square piece gains nothing by turning, so it keeps one way and costs no second try.
    const bool turns = r.CanRotate && a != c;
    switch (aOptions.Sides) {
      case TRowSides::AsGiven:
        break;
      case TRowSides::Flat:
        if (turns && c > a) std::swap(e.Sides[0], e.Sides[1]);
        break;
      case TRowSides::Standing:
        if (turns && c < a) std::swap(e.Sides[0], e.Sides[1]);
        break;
      case TRowSides::FlatFirst:
      case TRowSides::StandingFirst:
      case TRowSides::ShortestInRow:
        if (turns) {
          e.Ways = 2;
          const bool standing = aOptions.Sides == TRowSides::StandingFirst;
          // The swap puts the lower side first, or the higher one for StandingFirst. With 500
          // across as given and 300 turned, the test is true: the flat orders swap and
          // StandingFirst does not.
          if ((e.Sides[1].Across < e.Sides[0].Across) != standing) std::swap(e.Sides[0], e.Sides[1]);
        }
        break;
      case TRowSides::GivenFirst:
        if (turns) e.Ways = 2;
        break;
    }
    theOrder.push_back(e);
  }
  const TRowOrder order = aOptions.Order;
  const bool byPriority = order != TRowOrder::Height && order != TRowOrder::HeightThenWeight && order != TRowOrder::Area;
  // The sort has to be stable: PriorityAsGiven and ties rely on it to keep the records' order. It
  // must also follow the choice of sides above, as the height compared is that of Sides[0].
  std::stable_sort(theOrder.begin(), theOrder.end(), [&](const TEntry& x, const TEntry& y) {
    const TEnRect& a = *aRects.GetItem(x.Record);
    const TEnRect& b = *aRects.GetItem(y.Record);
    if (byPriority && a.Priority != b.Priority) return a.Priority > b.Priority;
    switch (order) {
      case TRowOrder::PriorityThenArea:
      case TRowOrder::Area:
        // Widened before multiplying, since 50000 by 50000 already passes 32 bits.
        return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
      case TRowOrder::PriorityAsGiven:
        return false;
      case TRowOrder::PriorityThenHeight:
      case TRowOrder::Height:
      case TRowOrder::HeightThenWeight:
        if (x.Sides[0].Across != y.Sides[0].Across) return x.Sides[0].Across > y.Sides[0].Across;
        if (x.Sides[0].Along != y.Sides[0].Along || order != TRowOrder::HeightThenWeight)
          return x.Sides[0].Along > y.Sides[0].Along;
        return a.Weight > b.Weight;
    }
    return false;
  });
}

TRowPacking TRowPacker::Pack(const std::vector<int32_t>& aCounts, std::vector<TRowPlace>& aPlaces, int64_t& aSteps,
                             int64_t aMaxSteps) const {
  struct TRow {
    int32_t At, Across, Used;
  };
  // A slot of a row where strips too narrow for the saw's narrowest cut lie one above the
  // other (StackThin): where it starts along its row, its length, and how high it is filled.
  struct TSlot {
    size_t Row;
    int32_t At, Along, Used;
  };
  const TRules& rules = theRules;
  const bool columns = theOptions.Columns;
  std::vector<TRow> rows;
  std::vector<TSlot> slots;
  aPlaces.clear();
  int32_t acrossUsed = 0;
  const auto thin = [&](const TSide& aSide) { return theOptions.StackThin && aSide.Across < rules.MinCut; };
  for (const TEntry& e : theOrder) {
    // Counts are found by the record's index in aRects, not by its place in the sorted order, so
    // aCounts must reach every record kept.
    const int32_t count = aCounts[static_cast<size_t>(e.Record)];
    // A row that takes this piece neither way never can again (rows only fill up): the
    // next copy looks from the first row that could.
    size_t from = 0;
    for (int32_t n = 0; n < count; ++n) {
      if (thin(e.Sides[0])) {
        const TSide& s = e.Sides[0];
        bool stacked = false;
        for (TSlot& slot : slots) {
          ++aSteps;
          const TRow& row = rows[slot.Row];
          // Only strips of exactly the slot's length may share it, since one cut along the row
          // parts them.
          if (slot.Along == s.Along && row.Across - slot.Used >= s.Across &&
              RestAllowed(int64_t(row.Across) - slot.Used - s.Across, rules.MinCut, rules.AcrossInner)) {
            aPlaces.push_back({e.Record, columns ? row.At + slot.Used : slot.At, columns ? slot.At : row.At + slot.Used,
                               columns ? s.Across : s.Along, columns ? s.Along : s.Across});
            slot.Used += s.Across;
            stacked = true;
            break;
          }
        }
        // The limit is tested after a whole scan, so aSteps can end past it, and aPlaces then
        // holds an unfinished layout.
        if (aSteps > aMaxSteps) return TRowPacking::OutOfWork;
        if (stacked) continue;
      }
      TRow* row = nullptr;
      const TSide* side = nullptr;
      for (size_t j = from; j < rows.size() && !row; ++j) {
        ++aSteps;
        TRow& candidate = rows[j];
        // In a row already open, the side that takes less of its length first.
        const bool shortestFirst = theOptions.Sides == TRowSides::ShortestInRow && e.Ways == 2 &&
                                   e.Sides[1].Along < e.Sides[0].Along;
        for (int k = 0; k < e.Ways; ++k) {
          const TSide& s = e.Sides[shortestFirst ? 1 - k : k];
          // Height and length are compared first, so the rests handed on are not negative.
          if (candidate.Across >= s.Across && rules.Along - candidate.Used >= s.Along &&
              RestAllowed(int64_t(rules.Along) - candidate.Used - s.Along, rules.MinCut, rules.AlongEdge) &&
              RestAllowed(candidate.Across - s.Across, rules.MinCut, rules.AcrossInner)) {
            row = &candidate;
            side = &s;
            break;
          }
        }
        // Only an unbroken run of refusing rows is skipped. If rows 0 and 1 refuse and row 2 takes
        // the copy, the next copy starts at row 2.
        if (!row && j == from) ++from;
      }
      if (aSteps > aMaxSteps) return TRowPacking::OutOfWork;
      for (int w = 0; w < e.Ways && !row; ++w) {
        const TSide& s = e.Sides[w];
        // A strip too narrow for the narrowest cut opens a row as high as that many of it
        // as make the cut.
        int32_t height = s.Across;
        // With MinCut 20 and a strip 8 across, (20 + 7) / 8 gives 3 strips and a height of 24,
        // capped by the room left across the sheet.
        if (thin(s) && s.Across > 0)
          height = static_cast<int32_t>(std::min<int64_t>(
              int64_t(rules.AcrossAll) - acrossUsed, (int64_t(rules.MinCut) + s.Across - 1) / s.Across * s.Across));
        // A row cut short by the sheet's edge takes it only where the room beside it can
        // be cut off or holds another.
        const bool roomBeside = height == s.Across || height - s.Across >= s.Across ||
                                RestAllowed(int64_t(height) - s.Across, rules.MinCut, rules.AcrossInner);
        // The cap above can leave less than one strip, hence the test of height against s.Across.
        if (rules.AcrossAll - acrossUsed >= height && height >= s.Across && roomBeside && s.Along <= rules.Along &&
            RestAllowed(int64_t(rules.AcrossAll) - acrossUsed - height, rules.MinCut, rules.AcrossEdge) &&
            RestAllowed(int64_t(rules.Along) - s.Along, rules.MinCut, rules.AlongEdge)) {
          rows.push_back({acrossUsed, height, 0});
          acrossUsed += height;
          row = &rows.back();
          side = &s;
        }
      }
      if (!row) {
        if (theOptions.AllMustPack) return TRowPacking::DoesNot;
        break;  // no copy of this piece fits any more
      }
      const int32_t x = columns ? row->At : row->Used, y = columns ? row->Used : row->At;
      aPlaces.push_back({e.Record, x, y, columns ? side->Across : side->Along, columns ? side->Along : side->Across});
      // The slot keeps the row's index, not its address, because opening a later row may move the
      // vector. Used grows only after this, as place and slot both start at its old value.
      if (thin(*side)) slots.push_back({static_cast<size_t>(row - rows.data()), row->Used, side->Along, side->Across});
      row->Used += side->Along;
    }
  }
  if (theOptions.LastRowEdge && !rows.empty()) {
    const TRow& last = rows.back();
    for (const TRowPlace& q : aPlaces) {
      // Pieces of the last row are known by their position across the sheet. With 1000 across, the
      // row at 700 and a piece 200 high, the rest tested is 100, whatever the row's own height.
      if ((columns ? q.X : q.Y) != last.At) continue;
      const int32_t across = columns ? q.Length : q.Width;
      if (!RestAllowed(int64_t(rules.AcrossAll) - last.At - across, rules.MinCut, rules.AcrossEdge))
        return TRowPacking::DoesNot;
    }
  }
  return TRowPacking::Packs;
}

}  // namespace qv
