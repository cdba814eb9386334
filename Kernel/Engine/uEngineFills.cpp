// The engine's steps around its search: the layouts in rows it starts from or compares
// with, and the fills and repairs of the best layout's rests and priorities after it.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "EngineRests.h"
#include "uEngine.h"
#include "uRowPacker.h"

namespace qv {

// ---- layouts of rows by priority --------------------------------------------------


void TEngine::TryPriorityShelves() {
  // Rows along the length and columns along the width; each piece as given, lying flat
  // in its row (its shorter side across it) or standing (its longer side across).
  for (const bool columns : {false, true})
    for (int turn = 0; turn < 3; ++turn) {
      if (Stopped()) return;
      TryShelfLayout(columns, turn);
    }
}

void TEngine::TryShelfLayout(bool aColumns, int aTurn) {
  // In the rows' own terms: a row runs along "along" and is "across" high.
  const int32_t along = aColumns ? theSheetWidth : theSheetLength;
  const int32_t acrossAll = aColumns ? theSheetLength : theSheetWidth;
  // Every rest a piece leaves keeps the rule of the border it lies before, as in
  // TryRowLayout.
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  const int32_t alongEdge = aColumns ? bottomEdge : rightEdge, acrossEdge = aColumns ? rightEdge : bottomEdge;
  const int32_t acrossInner = aColumns ? theMaxCutSizeAtRightEdge : theMaxCutSizeAtBottomEdge;
  using TPiece = TRowPiece;
  const TRects& rects = *theAvailableForms;
  std::vector<TPiece> order = RowPieces(rects, aColumns, aTurn);
  // Highest priority first; within one, the highest across first, then the longest.
  std::stable_sort(order.begin(), order.end(), [&](const TPiece& x, const TPiece& y) {
    const TEnRect& a = *rects.GetItem(x.Record);
    const TEnRect& b = *rects.GetItem(y.Record);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    if (x.Across != y.Across) return x.Across > y.Across;
    return x.Along > y.Along;
  });
  struct TRow {
    int32_t At, Across, Used;
  };
  std::vector<TRow> rows;
  int32_t acrossUsed = 0;
  const TRectsOnPos& layout = *theActualCombination;
  for (const TPiece& p : order) {
    const TEnRect& r = *rects.GetItem(p.Record);
    if (p.Along > along || p.Across > acrossAll) continue;
    const size_t k = static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), r.Priority) -
                                         thePriorities.begin());
    for (int32_t n = 0; n < r.Count; ++n) {
      TRow* row = nullptr;
      for (TRow& candidate : rows)
        if (candidate.Across >= p.Across && along - candidate.Used >= p.Along &&
            RestAllowed(int64_t(along) - candidate.Used - p.Along, theMinCutSize, alongEdge) &&
            RestAllowed(candidate.Across - p.Across, theMinCutSize, acrossInner)) {
          row = &candidate;
          break;
        }
      if (!row) {
        if (acrossAll - acrossUsed < p.Across ||
            !RestAllowed(int64_t(acrossAll) - acrossUsed - p.Across, theMinCutSize, acrossEdge) ||
            !RestAllowed(int64_t(along) - p.Along, theMinCutSize, alongEdge))
          break;  // no copy of this piece fits any more
        rows.push_back({acrossUsed, p.Across, 0});
        acrossUsed += p.Across;
        row = &rows.back();
      }
      const int32_t x = aColumns ? row->At : row->Used, y = aColumns ? row->Used : row->At;
      const int32_t l = aColumns ? p.Across : p.Along, w = aColumns ? p.Along : p.Across;
      row->Used += p.Along;
      theActualCombination->Add(x, y, l, w, r.Weight);
      theLayoutField += static_cast<int64_t>(l) * w;
      theLayoutWeight += r.Weight;
      if (k < theLayoutPriorityCounts.size()) ++theLayoutPriorityCounts[k];
    }
  }
  const TRectsOnPos* before = theBestCombination.get();
  if (layout.Count() > 0) CheckSolution();
  if (theBestCombination.get() != before) {
    // The search's prunes measure a branch by the waste of the best layout, which a
    // packing in rows does not bound: the search starts as without one, bound only by
    // the priorities it placed, and any layout it finds that beats it takes its place.
    theBestWasteField = kWorst;
    theBestWastePercent = 2147483647.0L;
    theBestNote3 = kWorst;
  }
  // Back to the empty sheet the search starts from.
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  theMeasuresSynced = 0;
}

void TEngine::FillRestsInTime(bool aRests) {
  theFillAfterCancel = Cancelled();
  if (theFillAfterCancel) {
    // The cancel that ended the search leaves the fill its own short time: the haste
    // and a first-layout search end with their layout filled, a later cancel stops it.
    theFillStopped.store(false, std::memory_order_relaxed);
    theDivider.SetCancelFlag(&theFillStopped);
    theFillDeadline = FreshClockReading() + kFillAfterCancelSeconds / 86400.0;
  }
  theHoldFoundBetter = true;
  try {
    // The rows first (milliseconds), then the rests of the best layout, and the rows of
    // a layout the rests changed.
    RepairPriorityRows();
    const TRectsOnPos* repaired = theBestCombination.get();
    if (aRests && !FillStopped()) FillRests();
    if (!FillStopped() && theBestCombination.get() != repaired) RepairPriorityRows();
  } catch (...) {
    theHoldFoundBetter = theFoundBetterHeld = theFillAfterCancel = false;
    theDivider.SetCancelFlag(&theCancelled);
    throw;
  }
  theHoldFoundBetter = false;
  if (theFillAfterCancel) theDivider.SetCancelFlag(&theCancelled);
  theFillAfterCancel = false;
  if (theFoundBetterHeld) {
    theFoundBetterHeld = false;
    DoFoundBetter();
  }
}

bool TEngine::FillStopped() {
  if (!theFillAfterCancel) return Cancelled();
  return theFillStopped.load(std::memory_order_relaxed) || FreshClockReading() >= theFillDeadline;
}

void TEngine::FillRests() {
  if (!theBestCombination || theBestCombination->Count() == 0) return;
  // Which record each piece of the best layout is (by size, turned or not, and weight).
  const TRects& rects = *theAvailableForms;
  std::vector<int32_t> recordOf(static_cast<size_t>(theBestCombination->Count()), -1);
  std::vector<int32_t> left(static_cast<size_t>(rects.Count()));
  for (int32_t i = 0; i < rects.Count(); ++i) left[static_cast<size_t>(i)] = std::max(0, rects.GetItem(i)->Count);
  for (int32_t j = 0; j < theBestCombination->Count(); ++j) {
    const TRectOnPos& p = (*theBestCombination)[j];
    for (int32_t i = 0; i < rects.Count(); ++i) {
      const TEnRect& r = *rects.GetItem(i);
      const bool same = (r.Length == p.Length && r.Width == p.Width) ||
                        (r.CanRotate && r.Length == p.Width && r.Width == p.Length);
      if (same && r.Weight == p.Weight && left[static_cast<size_t>(i)] > 0) {
        recordOf[static_cast<size_t>(j)] = i;
        --left[static_cast<size_t>(i)];
        break;
      }
    }
    if (recordOf[static_cast<size_t>(j)] < 0) return;  // a layout this step cannot read
  }
  bool anyLeft = false;
  for (const int32_t n : left) anyLeft = anyLeft || n > 0;
  if (!anyLeft) return;
  std::vector<int32_t> keepAll(static_cast<size_t>(theBestCombination->Count()));
  for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
  // The rests as they are, then without the lower pieces of each priority left.
  std::vector<int32_t> leftPriorities;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0) leftPriorities.push_back(rects.GetItem(i)->Priority);
  std::sort(leftPriorities.begin(), leftPriorities.end(), std::greater<int32_t>());
  leftPriorities.erase(std::unique(leftPriorities.begin(), leftPriorities.end()), leftPriorities.end());
  for (const bool merge : {false, true}) {
    if (FillStopped()) return;
    // The whole best layout, as it is after the fill before.
    keepAll.resize(static_cast<size_t>(theBestCombination->Count()));
    for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
    FillRestsOf(keepAll, INT32_MIN, merge);
  }
  for (const int32_t p : leftPriorities) {
    if (FillStopped()) return;
    // The best layout may have changed: read it again.
    std::vector<int32_t> keep;
    bool lower = false;
    const TRectsOnPos* read = theBestCombination.get();
    for (int32_t j = 0; j < theBestCombination->Count(); ++j) {
      const TRectOnPos& q = (*theBestCombination)[j];
      int32_t priority = INT32_MIN;
      for (int32_t i = 0; i < rects.Count(); ++i) {
        const TEnRect& r = *rects.GetItem(i);
        if (((r.Length == q.Length && r.Width == q.Width) || (r.CanRotate && r.Length == q.Width && r.Width == q.Length)) &&
            r.Weight == q.Weight) {
          priority = r.Priority;
          break;
        }
      }
      if (priority >= p)
        keep.push_back(j);
      else
        lower = true;
    }
    if (lower) FillRestsOf(keep, p, false);
    if (lower && !FillStopped() && theBestCombination.get() == read) FillRestsOf(keep, p, true);
    // The divider's rests of the higher pieces may cut up the room a left piece needs:
    // it goes beside them.
    if (lower && !FillStopped() && theBestCombination.get() == read) FillPointsOf(keep, p);
    // A layout that changed has rests of its own, for the pieces still left.
    for (const bool merge : {false, true}) {
      if (FillStopped() || theBestCombination.get() == read) break;
      keepAll.resize(static_cast<size_t>(theBestCombination->Count()));
      for (size_t j = 0; j < keepAll.size(); ++j) keepAll[j] = static_cast<int32_t>(j);
      FillRestsOf(keepAll, INT32_MIN, merge);
    }
  }
}

namespace {

// Of each record of aRects, how many are left when the pieces of aLayout are taken out
// (each piece takes one of the first record of its size, either way round where the
// record may turn, and its weight).
std::vector<int32_t> CountsLeftBeside(const TRects& aRects, const TRectsOnPos& aLayout) {
  std::vector<int32_t> left(static_cast<size_t>(aRects.Count()));
  for (int32_t i = 0; i < aRects.Count(); ++i) left[static_cast<size_t>(i)] = std::max(0, aRects.GetItem(i)->Count);
  for (int32_t j = 0; j < aLayout.Count(); ++j) {
    const TRectOnPos& p = aLayout[j];
    for (int32_t i = 0; i < aRects.Count(); ++i) {
      const TEnRect& r = *aRects.GetItem(i);
      if (((r.Length == p.Length && r.Width == p.Width) || (r.CanRotate && r.Length == p.Width && r.Width == p.Length)) &&
          r.Weight == p.Weight && left[static_cast<size_t>(i)] > 0) {
        --left[static_cast<size_t>(i)];
        break;
      }
    }
  }
  return left;
}

}  // namespace

void TEngine::FillPointsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority) {
  if (aKeep.size() > kPointFillMaxPieces) return;
  const TRects& rects = *theAvailableForms;
  TRectsOnPos layout;
  for (const int32_t j : aKeep) {
    const TRectOnPos& p = (*theBestCombination)[j];
    layout.Add(p.X, p.Y, p.Length, p.Width, p.Weight);
  }
  std::vector<int32_t> left = CountsLeftBeside(rects, layout);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0 && rects.GetItem(i)->Priority >= aMinPriority) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    const TEnRect& a = *rects.GetItem(x);
    const TEnRect& b = *rects.GetItem(y);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
  });
  const auto free = [&](int32_t aX, int32_t aY, int32_t aL, int32_t aW) {
    if (int64_t(aX) + aL > theSheetLength || int64_t(aY) + aW > theSheetWidth) return false;
    for (int32_t j = 0; j < layout.Count(); ++j) {
      const TRectOnPos& q = layout[j];
      if (aX < q.X + q.Length && q.X < aX + aL && aY < q.Y + q.Width && q.Y < aY + aW) return false;
    }
    return true;
  };
  int32_t divisions = 0;
  bool added = false;
  for (const int32_t i : order) {
    if (FillStopped()) break;
    const TEnRect& r = *rects.GetItem(i);
    for (int32_t n = left[static_cast<size_t>(i)]; n > 0; --n) {
      // The corners beside and below the pieces laid, lowest first, then leftmost.
      std::vector<std::pair<int32_t, int32_t>> corners{{0, 0}};
      for (int32_t j = 0; j < layout.Count(); ++j) {
        const TRectOnPos& q = layout[j];
        corners.push_back({q.Y, q.X + q.Length});
        corners.push_back({q.Y + q.Width, q.X});
        corners.push_back({0, q.X + q.Length});
        corners.push_back({q.Y + q.Width, 0});
      }
      std::sort(corners.begin(), corners.end());
      corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
      bool placed = false;
      for (const auto& [y, x] : corners) {
        for (const bool t : {false, true}) {
          if (t && !r.CanRotate) continue;
          const int32_t l = t ? r.Width : r.Length, w = t ? r.Length : r.Width;
          if (!free(x, y, l, w)) continue;
          if (divisions >= kPointFillMaxDivisions || FillStopped()) goto done;
          ++divisions;
          layout.Add(x, y, l, w, r.Weight);
          TCutDirection first = cdAny;
          const std::unique_ptr<TRectsOnPos> rests =
              theDivider.Divide(0, 0, theSheetLength, theSheetWidth, layout, theFirstCutDirection, first);
          const bool cut = rests && EdgeRestsKept(*rests);
          theClockCountdown = 0;
          if (cut) {
            placed = added = true;
            break;
          }
          layout.DeleteLast();
        }
        if (placed) break;
      }
      if (!placed) break;
    }
  }
done:
  if (added && !FillStopped()) CheckFilled(layout);
}

void TEngine::FillRestsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority, bool aMerge) {
  const TRects& rects = *theAvailableForms;
  TRectsOnPos kept;
  for (const int32_t j : aKeep) {
    const TRectOnPos& p = (*theBestCombination)[j];
    kept.Add(p.X, p.Y, p.Length, p.Width, p.Weight);
  }
  // The rests of what is kept: the divider's own, so that every piece laid in one is cut out.
  std::unique_ptr<TRectsOnPos> waste;
  if (aMinPriority == INT32_MIN && theBestWaste) {
    waste = std::make_unique<TRectsOnPos>(*theBestWaste);
  } else {
    TCutDirection first = cdAny;
    waste = theDivider.Divide(0, 0, theSheetLength, theSheetWidth, kept, theFirstCutDirection, first);
    theClockCountdown = 0;
  }
  if (!waste || FillStopped()) return;
  std::vector<int32_t> left = CountsLeftBeside(rects, kept);
  // Highest priority first, then the largest.
  std::vector<int32_t> order;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (left[static_cast<size_t>(i)] > 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    const TEnRect& a = *rects.GetItem(x);
    const TEnRect& b = *rects.GetItem(y);
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
  });
  struct TRoom {
    int32_t X, Y, L, W;
  };
  std::vector<TRoom> rooms;
  for (int32_t j = 0; j < waste->Count(); ++j) {
    const TRectOnPos& r = (*waste)[j];
    if (r.Length > 0 && r.Width > 0) rooms.push_back({r.X, r.Y, r.Length, r.Width});
  }
  // The division leaves the free room in pieces; two that make one rectangle together
  // are one room (the check below says whether the layout can still be cut).
  if (aMerge) {
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t a = 0; a < rooms.size() && !merged; ++a)
        for (size_t b = 0; b < rooms.size() && !merged; ++b) {
          if (a == b) continue;
          TRoom& x = rooms[a];
          const TRoom& y = rooms[b];
          if (x.X == y.X && x.L == y.L && x.Y + x.W == y.Y) {
            x.W += y.W;
            merged = true;
          } else if (x.Y == y.Y && x.W == y.W && x.X + x.L == y.X) {
            x.L += y.L;
            merged = true;
          }
          if (merged) rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
  }
  TRectsOnPos filled(kept);
  bool added = false;
  for (const int32_t i : order) {
    const TEnRect& r = *rects.GetItem(i);
    for (int32_t n = left[static_cast<size_t>(i)]; n > 0; --n) {
      // The smallest room that takes it, as given or turned.
      int best = -1;
      bool turned = false;
      int64_t bestArea = 0;
      for (size_t k = 0; k < rooms.size(); ++k) {
        const TRoom& m = rooms[k];
        const int64_t area = int64_t{m.L} * m.W;
        for (const bool t : {false, true}) {
          if (t && !r.CanRotate) continue;
          const int32_t l = t ? r.Width : r.Length, w = t ? r.Length : r.Width;
          if (l > m.L || w > m.W) continue;
          // The strips left beside and below it follow the search's own rule (the
          // narrowest strip, a cut that would run off the sheet).
          const int32_t right = BorderAllowance(int64_t(m.X) + m.L >= theSheetLength, theMaxCutSizeAtRightEdge,
                                                theTrimmedRightEdgeRest);
          const int32_t bottom = BorderAllowance(int64_t(m.Y) + m.W >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                                 theTrimmedBottomEdgeRest);
          if (!RestAllowed(m.L - l, theMinCutSize, right) || !RestAllowed(m.W - w, theMinCutSize, bottom)) continue;
          if (best < 0 || area < bestArea) {
            best = static_cast<int>(k);
            turned = t;
            bestArea = area;
          }
        }
      }
      if (best < 0) break;
      const TRoom m = rooms[static_cast<size_t>(best)];
      const int32_t l = turned ? r.Width : r.Length, w = turned ? r.Length : r.Width;
      filled.Add(m.X, m.Y, l, w, r.Weight);
      added = true;
      // What is left of the room: the strip beside the piece and the strip below it, the
      // longer one whole.
      rooms.erase(rooms.begin() + best);
      if (m.L - l >= m.W - w) {
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, m.W});
        if (m.W > w) rooms.push_back({m.X, m.Y + w, l, m.W - w});
      } else {
        if (m.W > w) rooms.push_back({m.X, m.Y + w, m.L, m.W - w});
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, w});
      }
    }
  }
  if (added) CheckFilled(filled);
}

void TEngine::RepairPriorityRows() {
  if (!theByPriority || !theBestCombination || theBestCombination->Count() == 0) return;
  const TRects& rects = *theAvailableForms;
  const size_t records = static_cast<size_t>(rects.Count());
  // Rows whose every rest keeps the search's rule (the narrowest strip, a cut that would
  // run off the sheet), then, where they hold no more, rows that leave the strip beside a
  // piece lower than its row to the divider, as TryShelfLayout does (it cuts out a piece
  // alone in its place whatever that strip, where it can); the rests before the sheet's
  // edges keep the rule there too.
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  constexpr int32_t kAny = INT32_MAX;
  const TRowRules rules[2][2] = {
      {{theSheetLength, theSheetWidth, rightEdge, bottomEdge, kAny, theMinCutSize},
       {theSheetWidth, theSheetLength, bottomEdge, rightEdge, kAny, theMinCutSize}},
      {{theSheetLength, theSheetWidth, rightEdge, bottomEdge, theMaxCutSizeAtBottomEdge, theMinCutSize},
       {theSheetWidth, theSheetLength, bottomEdge, rightEdge, theMaxCutSizeAtRightEdge, theMinCutSize}}};
  std::vector<TRowVariant> variants = RowVariants(rects);
  // Rows are cut off by cuts along the sheet's length, columns by cuts across it: only
  // those the saw may cut first, where one of the two is ruled out.
  const bool rows = theMaxHorzCutLength >= theSheetLength && theStripCutting != scByWidth;
  const bool columns = theMaxVertCutLength >= theSheetWidth && theStripCutting != scByLength;
  if (rows != columns)
    variants.erase(std::remove_if(variants.begin(), variants.end(),
                                  [&](const TRowVariant& v) { return v.Columns ? !columns : !rows; }),
                   variants.end());
  const int64_t sheetField = int64_t{theSheetLength} * theSheetWidth;
  int64_t steps = 0;
  // Its own short time, whatever cancel comes meanwhile (the haste's and a time limit's
  // come during the fill of a search they cut short): a tenth of a second, and the steps.
  const vm::TDateTime deadline = FreshClockReading() + kFillAfterCancelSeconds / 86400.0;
  const auto stopped = [&] { return steps > kRowRepairMaxSteps || FreshClockReading() >= deadline; };
  size_t lastPacked = 0;
  std::vector<TRowPlace> places, trial;
  // The variant that packed last is tried first; the places of a packing go to places.
  const auto pack = [&](const std::vector<int32_t>& aCounts, bool aStrict) {
    for (size_t t = 0; t < variants.size(); ++t) {
      const size_t v = (lastPacked + t) % variants.size();
      const TRowRules& r = rules[aStrict ? 1 : 0][variants[v].Columns ? 1 : 0];
      const TRowPacking result = PackRows(variants[v], r, aCounts, trial, steps, kRowRepairMaxSteps);
      if (result == TRowPacking::DoesNot) continue;
      if (result == TRowPacking::Packs) {
        lastPacked = v;
        places.swap(trial);
      }
      return result;
    }
    return TRowPacking::DoesNot;
  };
  for (const int32_t p : thePriorities) {
    for (const bool strict : {true, false}) {
      if (stopped()) return;
      // The best layout may have changed: read it again.
      const std::vector<int32_t> left = CountsLeftBeside(rects, *theBestCombination);
      std::vector<int32_t> counts(records, 0);
      int64_t laid = 0, field = 0;
      bool leftOfIt = false;
      for (size_t i = 0; i < records; ++i) {
        const TEnRect& r = *rects.GetItem(static_cast<int32_t>(i));
        const int32_t in = std::max(0, r.Count) - left[i];
        laid += in;
        if (r.Priority >= p) {
          counts[i] = in;
          field += int64_t{in} * r.Length * r.Width;
        }
        leftOfIt = leftOfIt || (r.Priority == p && left[i] > 0);
      }
      if (laid != theBestCombination->Count()) return;  // a layout this step cannot read
      if (!leftOfIt) break;
      TRowPacking result = pack(counts, strict);
      if (result == TRowPacking::OutOfWork) return;
      if (result == TRowPacking::DoesNot) continue;
      // The pieces of this priority and lower not kept: the highest first, then the largest.
      std::vector<size_t> order;
      for (size_t i = 0; i < records; ++i) {
        const TEnRect& x = *rects.GetItem(static_cast<int32_t>(i));
        if (x.Priority <= p && counts[i] < std::max(0, x.Count)) order.push_back(i);
      }
      std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const TEnRect& a = *rects.GetItem(static_cast<int32_t>(x));
        const TEnRect& b = *rects.GetItem(static_cast<int32_t>(y));
        if (a.Priority != b.Priority) return a.Priority > b.Priority;
        return int64_t{a.Length} * a.Width > int64_t{b.Length} * b.Width;
      });
      bool more = false, stop = false;
      // A second round for the pieces that a packing which grew may take after all.
      for (int round = 0; round < 2 && !stop; ++round) {
        bool grew = false;
        for (const size_t i : order) {
          const TEnRect& x = *rects.GetItem(static_cast<int32_t>(i));
          if (x.Priority < p && !more) break;  // none more of this priority: nothing better
          const int64_t area = int64_t{x.Length} * x.Width;
          // One piece first (most take none), then all the sheet's field has room for,
          // then between the most that packed and the fewest that did not, by halves: a
          // hundred copies take a few packings, not a hundred.
          const int32_t room = static_cast<int32_t>(
              std::min<int64_t>(x.Count - counts[i], area > 0 ? (sheetField - field) / area : 0));
          const int32_t base = counts[i];
          int32_t packed = 0, failed = room + 1;
          while (packed + 1 < failed) {
            if (stopped()) {
              stop = true;
              break;
            }
            const int32_t n = failed <= room ? packed + (failed - packed) / 2 : packed == 0 ? 1 : room;
            counts[i] = base + n;
            result = pack(counts, strict);
            if (result == TRowPacking::Packs) {
              packed = n;
              continue;
            }
            failed = n;
            if (result == TRowPacking::OutOfWork) {
              stop = true;
              break;
            }
          }
          // places holds the packing of the most that packed.
          counts[i] = base + packed;
          field += int64_t{packed} * area;
          if (packed > 0) {
            grew = true;
            more = more || x.Priority == p;
          }
          if (stop) break;
        }
        if (!grew) break;
      }
      if (more) {
        // places holds the packing of the last set that packed.
        TRectsOnPos layout;
        for (const TRowPlace& q : places) layout.Add(q.X, q.Y, q.Length, q.Width, rects.GetItem(q.Record)->Weight);
        // The division of rows ends within milliseconds: a cancel that comes during it
        // lets it end, so that the haste keeps the rows.
        std::atomic<bool> uncancelled{false};
        struct TFlagBack {
          TEngine& E;
          ~TFlagBack() { E.theDivider.SetCancelFlag(E.theFillAfterCancel ? &E.theFillStopped : &E.theCancelled); }
        } back{*this};
        theDivider.SetCancelFlag(&uncancelled);
        CheckFilled(layout);
      }
      if (stop) return;
      // A strict packing taken still leaves the looser one its try: it may hold more of
      // this priority beside the rows the strict rests kept apart.
    }
  }
}

void TEngine::CheckFilled(const TRectsOnPos& aFilled) {
  const TRects& rects = *theAvailableForms;
  const TRectsOnPos& filled = aFilled;
  // Checked as any layout of the search.
  theActualCombination->Assign(filled);
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  for (int32_t j = 0; j < filled.Count(); ++j) {
    const TRectOnPos& p = filled[j];
    theLayoutField += int64_t{p.Length} * p.Width;
    theLayoutWeight += p.Weight;
    for (int32_t i = 0; i < rects.Count(); ++i) {
      const TEnRect& r = *rects.GetItem(i);
      if (((r.Length == p.Length && r.Width == p.Width) || (r.CanRotate && r.Length == p.Width && r.Width == p.Length)) &&
          r.Weight == p.Weight) {
        const auto k = std::find(thePriorities.begin(), thePriorities.end(), r.Priority) - thePriorities.begin();
        if (static_cast<size_t>(k) < theLayoutPriorityCounts.size()) ++theLayoutPriorityCounts[static_cast<size_t>(k)];
        break;
      }
    }
  }
  theMeasuresSynced = 0;
  CheckSolution();
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  theMeasuresSynced = 0;
}

// ---- layouts of plain rows --------------------------------------------------------

void TEngine::TryRowLayouts() {
  for (const bool columns : {false, true})
    for (int turn = 0; turn < 3; ++turn) {
      // A layout without waste holds the most weight the sheet can.
      if (Cancelled() || (theBestCombination && theBestWasteField == 0)) return;
      TryRowLayout(columns, turn);
    }
}

void TEngine::TryRowLayout(bool aColumns, int aTurn) {
  // In the rows' own terms: a row runs along "along" and is "across" high. Every rest a
  // piece leaves keeps the rule of the border it lies before: the far end of a row and
  // the rest below the last row lie before the sheet's edges, the rest beside a piece
  // lower than its row before the next row.
  const int32_t along = aColumns ? theSheetWidth : theSheetLength;
  const int32_t acrossAll = aColumns ? theSheetLength : theSheetWidth;
  const int32_t rightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  const int32_t bottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  const int32_t alongEdge = aColumns ? bottomEdge : rightEdge, acrossEdge = aColumns ? rightEdge : bottomEdge;
  const int32_t acrossInner = aColumns ? theMaxCutSizeAtRightEdge : theMaxCutSizeAtBottomEdge;
  using TPiece = TRowPiece;
  const TRects& rects = *theAvailableForms;
  std::vector<TPiece> order = RowPieces(rects, aColumns, aTurn);
  // The highest across first, then the longest, then the heaviest.
  std::stable_sort(order.begin(), order.end(), [&](const TPiece& x, const TPiece& y) {
    if (x.Across != y.Across) return x.Across > y.Across;
    if (x.Along != y.Along) return x.Along > y.Along;
    return rects.GetItem(x.Record)->Weight > rects.GetItem(y.Record)->Weight;
  });
  struct TRow {
    int32_t At, Across, Used;
  };
  struct TPlace {
    int32_t Record, X, Y, Length, Width;
  };
  std::vector<TRow> rows;
  std::vector<TPlace> places;
  std::vector<int32_t> used(static_cast<size_t>(rects.Count()), 0);
  int32_t acrossUsed = 0;
  int64_t weight = 0;
  for (const TPiece& p : order) {
    const TEnRect& r = *rects.GetItem(p.Record);
    if (p.Along > along || p.Across > acrossAll) continue;
    // A row that cannot take this piece never can again (rows only fill up): the next
    // copy looks from the first row that could.
    size_t from = 0;
    for (int32_t n = 0; n < r.Count; ++n) {
      TRow* row = nullptr;
      for (size_t j = from; j < rows.size(); ++j) {
        TRow& candidate = rows[j];
        if (candidate.Across >= p.Across && along - candidate.Used >= p.Along &&
            RestAllowed(int64_t(along) - candidate.Used - p.Along, theMinCutSize, alongEdge) &&
            RestAllowed(candidate.Across - p.Across, theMinCutSize, acrossInner)) {
          row = &candidate;
          break;
        }
        if (j == from) ++from;
      }
      if (!row) {
        if (acrossAll - acrossUsed < p.Across ||
            !RestAllowed(int64_t(acrossAll) - acrossUsed - p.Across, theMinCutSize, acrossEdge) ||
            !RestAllowed(int64_t(along) - p.Along, theMinCutSize, alongEdge))
          break;  // no copy of this piece opens a row any more
        rows.push_back({acrossUsed, p.Across, 0});
        acrossUsed += p.Across;
        row = &rows.back();
      }
      const int32_t x = aColumns ? row->At : row->Used, y = aColumns ? row->Used : row->At;
      places.push_back({p.Record, x, y, aColumns ? p.Across : p.Along, aColumns ? p.Along : p.Across});
      row->Used += p.Along;
      weight += r.Weight;
      ++used[static_cast<size_t>(p.Record)];
    }
  }
  // Only a packing that holds more than the search found is looked at further, and only
  // where holding more on this sheet cannot cost another one: every piece offered is
  // placed, or the pieces are all of one size (more weight is more of the same pieces).
  if (places.empty() || (theBestCombination && weight <= theBestNote1)) return;
  int64_t offered = 0;
  bool oneSize = true;
  const TEnRect& first = *rects.GetItem(0);
  for (int32_t i = 0; i < rects.Count(); ++i) {
    const TEnRect& r = *rects.GetItem(i);
    offered += std::max(r.Count, 0);
    const bool same = (r.Length == first.Length && r.Width == first.Width) ||
                      (r.CanRotate && first.CanRotate && r.Length == first.Width && r.Width == first.Length);
    oneSize = oneSize && same && r.CanRotate == first.CanRotate;
  }
  if (!oneSize && static_cast<int64_t>(places.size()) < offered) return;
  for (const TPlace& q : places) {
    const int64_t w = rects.GetItem(q.Record)->Weight;
    theActualCombination->Add(q.X, q.Y, q.Length, q.Width, w);
    theLayoutField += static_cast<int64_t>(q.Length) * q.Width;
    theLayoutWeight += w;
  }
  TRects rest;
  rest.Assign(rects);
  for (int32_t i = rects.Count() - 1; i >= 0; --i)
    if (used[static_cast<size_t>(i)] > 0) rest.DeleteQuantity(i, used[static_cast<size_t>(i)]);
  theActualCombination->SetRest(rest);
  ++theCombinationCount;
  theMeasuresSynced = 0;
  CheckSolution();
  // Back to the empty sheet.
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  theMeasuresSynced = 0;
}

}  // namespace qv
