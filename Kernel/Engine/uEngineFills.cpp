// The engine's steps around its search: the layouts in rows it starts from or compares
// with, and the fills and repairs of the best layout's rests and priorities after it.
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "EngineRests.h"
#include "uEngine.h"
#include "uRowPacker.h"

namespace qv {

// ---- layouts in rows --------------------------------------------------------------

TRowSheet TEngine::RowSheet() const {
  TRowSheet s;
  s.Length = theSheetLength;
  s.Width = theSheetWidth;
  s.MinCut = theMinCutSize;
  s.RightEdge = BorderAllowance(true, theMaxCutSizeAtRightEdge, theTrimmedRightEdgeRest);
  s.BottomEdge = BorderAllowance(true, theMaxCutSizeAtBottomEdge, theTrimmedBottomEdgeRest);
  s.RightInner = theMaxCutSizeAtRightEdge;
  s.BottomInner = theMaxCutSizeAtBottomEdge;
  return s;
}

void TEngine::CheckPacking(const std::vector<TRowPlace>& aPlaces, const TRects* aRest) {
  const TRects& rects = *theAvailableForms;
  for (const TRowPlace& q : aPlaces) {
    const TEnRect& r = *rects.GetItem(q.Record);
    theActualCombination->Add(q.X, q.Y, q.Length, q.Width, r.Weight);
    theLayoutField += static_cast<int64_t>(q.Length) * q.Width;
    theLayoutWeight += r.Weight;
    CountLaidPriority(r.Priority);
  }
  if (aRest) theActualCombination->SetRest(*aRest);
  CheckBuilt();
}

void TEngine::CountLaidPriority(int32_t aPriority) {
  const size_t k =
      static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), aPriority) - thePriorities.begin());
  if (k < theLayoutPriorityCounts.size()) ++theLayoutPriorityCounts[k];
}

void TEngine::CheckBuilt(std::unique_ptr<TRectsOnPos> aWaste, TCutDirection aFirstCut) {
  theMeasuresSynced = 0;
  CheckSolution(std::move(aWaste), aFirstCut);
  // Back to the empty sheet.
  theActualCombination->Clear();
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  theMeasuresSynced = 0;
}

namespace {

// Whether aPiece of a layout is a piece of aRecord: its size, either way round where the
// record may turn, and its weight.
bool IsOf(const TEnRect& aRecord, const TRectOnPos& aPiece) {
  const TEnRect& r = aRecord;
  const TRectOnPos& p = aPiece;
  const bool size =
      (r.Length == p.Length && r.Width == p.Width) || (r.CanRotate && r.Length == p.Width && r.Width == p.Length);
  return size && r.Weight == p.Weight;
}

// The first record of aRects that aPiece is a piece of, -1 when none.
int32_t RecordOf(const TRects& aRects, const TRectOnPos& aPiece) {
  for (int32_t i = 0; i < aRects.Count(); ++i)
    if (IsOf(*aRects.GetItem(i), aPiece)) return i;
  return -1;
}

// The copies of each record of aRects.
std::vector<int32_t> RecordCounts(const TRects& aRects) {
  std::vector<int32_t> counts(static_cast<size_t>(aRects.Count()));
  for (int32_t i = 0; i < aRects.Count(); ++i) counts[static_cast<size_t>(i)] = aRects.GetItem(i)->Count;
  return counts;
}

// The single sides of the six plain packings: each piece as given, lying flat in its row
// (its shorter side across it) or standing (its longer side across).
constexpr TRowSides kOneWay[] = {TRowSides::AsGiven, TRowSides::Flat, TRowSides::Standing};

}  // namespace

void TEngine::TryPriorityShelves() {
  // Rows along the length and columns along the width, each piece one way; and flat with
  // the strips narrower than the saw's narrowest cut stacked in slots of their rows.
  for (const bool columns : {false, true}) {
    for (const TRowSides sides : kOneWay) {
      if (Stopped()) return;
      TryShelfLayout(columns, sides, false);
    }
    if (Stopped()) return;
    TryShelfLayout(columns, TRowSides::Flat, true);
  }
}

void TEngine::TryShelfLayout(bool aColumns, TRowSides aSides, bool aStackThin) {
  // Highest priority first; within one, the highest across first, then the longest. A
  // piece that no row takes any more is left.
  TRowOptions options;
  options.Columns = aColumns;
  options.Order = TRowOrder::PriorityThenHeight;
  options.Sides = aSides;
  options.StackThin = aStackThin;
  const TRowPacker packer(*theAvailableForms, RowSheet(), options);
  std::vector<TRowPlace> places;
  int64_t steps = 0;
  packer.Pack(RecordCounts(*theAvailableForms), places, steps);
  if (places.empty()) return;
  const TRectsOnPos* before = theBestCombination.get();
  CheckPacking(places, nullptr);
  if (theBestCombination.get() != before) {
    // The search's prunes measure a branch by the waste of the best layout, which a
    // packing in rows does not bound: the search starts as without one, bound only by
    // the priorities it placed, and any layout it finds that beats it takes its place.
    theBestWasteField = kWorst;
    theBestWastePercent = 2147483647.0L;
    theBestNote3 = kWorst;
  }
}

vm::TDateTime TEngine::FillDeadline() {
  const vm::TDateTime own = FreshClockReading() + kFillAfterCancelSeconds / 86400.0;
  return theFillEnd != 0 ? std::min(own, theFillEnd) : own;
}

void TEngine::FillRestsInTime(bool aRests) {
  // The cancel that ended the search leaves the fill its own short time: the haste and a
  // first-layout search end with their layout filled, a later cancel stops it. A repair,
  // and a run held to a time, have that short time too.
  const vm::TDateTime deadline = Cancelled() || Repairing() || theFillEnd != 0 ? FillDeadline() : 0;
  theRun.BeginFill(deadline);
  try {
    // The rows first (milliseconds), then the rests of the best layout, and the rows of
    // a layout the rests changed. A layout to repair that stands at its places has its
    // rests filled first: its pieces stay where they lie.
    const bool restsFirst = aRests && Repairing() && theBestCombination;
    if (restsFirst) FillRests();
    const TRectsOnPos* filled = theBestCombination.get();
    if (!FillStopped()) RepairPriorityRows();
    const TRectsOnPos* repaired = theBestCombination.get();
    if (aRests && !FillStopped() && (!restsFirst || repaired != filled)) FillRests();
    if (!FillStopped() && theBestCombination.get() != repaired) RepairPriorityRows();
  } catch (...) {
    theRun.EndFill();
    throw;
  }
  if (theRun.EndFill()) DoFoundBetter();
}

bool TEngine::FillStopped() {
  return theRun.Stopped() || (theRun.FillDeadline() != 0 && FreshClockReading() >= theRun.FillDeadline());
}

void TEngine::FillRests() {
  if (!theBestCombination || theBestCombination->Count() == 0) return;
  const TRects& rects = *theAvailableForms;
  std::vector<int32_t> laid;
  if (!LaidCounts(*theBestCombination, laid)) return;  // a layout this step cannot read
  std::vector<int32_t> left(laid.size());
  for (int32_t i = 0; i < rects.Count(); ++i)
    left[static_cast<size_t>(i)] = std::max(0, rects.GetItem(i)->Count) - laid[static_cast<size_t>(i)];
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
      const int32_t record = RecordOf(rects, q);
      const int32_t priority = record < 0 ? INT32_MIN : rects.GetItem(record)->Priority;
      if (priority >= p)
        keep.push_back(j);
      else
        lower = true;
    }
    // A repair tries the rests of the best layout with the lower pieces taken out first
    // (no division), then the division of the pieces kept.
    if (lower && Repairing() && theBestWaste) {
      FillRestsOf(keep, p, false, true);
      if (!FillStopped() && theBestCombination.get() == read) FillRestsOf(keep, p, true, true);
    }
    if (lower && !FillStopped() && theBestCombination.get() == read) FillRestsOf(keep, p, false);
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
    for (int32_t i = 0; i < aRects.Count(); ++i)
      if (left[static_cast<size_t>(i)] > 0 && IsOf(*aRects.GetItem(i), p)) {
        --left[static_cast<size_t>(i)];
        break;
      }
  }
  return left;
}

}  // namespace

bool TEngine::LaidCounts(const TRectsOnPos& aLayout, std::vector<int32_t>& aLaid) const {
  const TRects& rects = *theAvailableForms;
  const std::vector<int32_t> left = CountsLeftBeside(rects, aLayout);
  aLaid.assign(left.size(), 0);
  int64_t laid = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    aLaid[i] = std::max(0, rects.GetItem(static_cast<int32_t>(i))->Count) - left[i];
    laid += aLaid[i];
  }
  return laid == aLayout.Count();
}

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

namespace {

bool SamePlaces(const TRectsOnPos& a, const TRectsOnPos& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t j = 0; j < a.Count(); ++j)
    if (a[j].X != b[j].X || a[j].Y != b[j].Y || a[j].Length != b[j].Length || a[j].Width != b[j].Width ||
        a[j].Weight != b[j].Weight)
      return false;
  return true;
}

}  // namespace

void TEngine::FillRestsOf(const std::vector<int32_t>& aKeep, int32_t aMinPriority, bool aMerge, bool aCells) {
  const TRects& rects = *theAvailableForms;
  TRectsOnPos kept;
  for (const int32_t j : aKeep) {
    const TRectOnPos& p = (*theBestCombination)[j];
    kept.Add(p.X, p.Y, p.Length, p.Width, p.Weight);
  }
  // The rests of what is kept: the divider's own, so that every piece laid in one is cut out.
  std::unique_ptr<TRectsOnPos> waste;
  TCutDirection first = cdAny;  // the direction of the first cut of that division
  if ((aMinPriority == INT32_MIN || aCells) && theBestWaste) {
    waste = std::make_unique<TRectsOnPos>(*theBestWaste);
    first = theBestFirstCutDirection;
    if (aCells) {
      std::vector<bool> keeps(static_cast<size_t>(theBestCombination->Count()), false);
      for (const int32_t j : aKeep) keeps[static_cast<size_t>(j)] = true;
      for (int32_t j = 0; j < theBestCombination->Count(); ++j)
        if (!keeps[static_cast<size_t>(j)]) {
          const TRectOnPos& q = (*theBestCombination)[j];
          waste->Add(q.X, q.Y, q.Length, q.Width, 0);
        }
    }
  } else if (theKeptDivided && SamePlaces(theKeptDivided->Kept, kept)) {
    // The same pieces kept as the fill before (without merging, then with): divided once.
    if (theKeptDivided->Waste) waste = std::make_unique<TRectsOnPos>(*theKeptDivided->Waste);
    first = theKeptDivided->First;
  } else {
    waste = theDivider.Divide(0, 0, theSheetLength, theSheetWidth, kept, theFirstCutDirection, first);
    theClockCountdown = 0;
    if (!Cancelled() && !FillStopped()) {
      theKeptDivided = std::make_unique<TKeptDivision>();
      theKeptDivided->Kept.Assign(kept);
      if (waste) theKeptDivided->Waste = std::make_unique<TRectsOnPos>(*waste);
      theKeptDivided->First = first;
    }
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
    int32_t Rest;  // the rest of waste the room lies in (-1: merged from several)
  };
  std::vector<TRoom> rooms;
  for (int32_t j = 0; j < waste->Count(); ++j) {
    const TRectOnPos& r = (*waste)[j];
    if (r.Length > 0 && r.Width > 0) rooms.push_back({r.X, r.Y, r.Length, r.Width, j});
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
            x.Rest = -1;
            merged = true;
          } else if (x.Y == y.Y && x.W == y.W && x.X + x.L == y.X) {
            x.L += y.L;
            x.Rest = -1;
            merged = true;
          }
          if (merged) rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
  }
  TRectsOnPos filled(kept);
  std::vector<int32_t> laidIn;  // of each piece laid after those kept, its room's Rest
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
      laidIn.push_back(m.Rest);
      added = true;
      // What is left of the room: the strip beside the piece and the strip below it, the
      // longer one whole.
      rooms.erase(rooms.begin() + best);
      if (m.L - l >= m.W - w) {
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, m.W, m.Rest});
        if (m.W > w) rooms.push_back({m.X, m.Y + w, l, m.W - w, m.Rest});
      } else {
        if (m.W > w) rooms.push_back({m.X, m.Y + w, m.L, m.W - w, m.Rest});
        if (m.L > l) rooms.push_back({m.X + l, m.Y, m.L - l, w, m.Rest});
      }
    }
  }
  if (!added) return;
  // A repair's pieces laid into rests of the division of what is kept: the rests they
  // fill are divided alone, the others stay (a layout of hundreds of pieces is not
  // divided again for each fill). Where the saw's depth of cuts or its strips rule the
  // division of the whole, or a rest does not divide alone, the whole layout is divided.
  if (Repairing() && theDivider.theMaxCutDepth == kUnlimited && theStripCutting == scNone) {
    std::vector<std::vector<int32_t>> inRest(static_cast<size_t>(waste->Count()));
    bool local = true;
    for (size_t n = 0; n < laidIn.size() && local; ++n) {
      local = laidIn[n] >= 0;
      if (local) inRest[static_cast<size_t>(laidIn[n])].push_back(kept.Count() + static_cast<int32_t>(n));
    }
    auto divided = std::make_unique<TRectsOnPos>();
    for (int32_t j = 0; j < waste->Count() && local; ++j) {
      const TRectOnPos& r = (*waste)[j];
      if (inRest[static_cast<size_t>(j)].empty()) {
        divided->Add(r.X, r.Y, r.Length, r.Width, r.Weight);
        continue;
      }
      TRectsOnPos inside;
      for (const int32_t i : inRest[static_cast<size_t>(j)])
        inside.Add(filled[i].X, filled[i].Y, filled[i].Length, filled[i].Width, filled[i].Weight);
      TCutDirection ignored = cdAny;
      const std::unique_ptr<TRectsOnPos> part =
          theDivider.Divide(r.X, r.Y, r.Length, r.Width, inside, theFirstCutDirection, ignored);
      theClockCountdown = 0;
      local = part != nullptr;
      if (!local) break;
      for (int32_t q = 0; q < part->Count(); ++q) {
        const TRectOnPos& w = (*part)[q];
        divided->Add(w.X, w.Y, w.Length, w.Width, w.Weight);
      }
    }
    if (local) {
      CheckFilled(filled, std::move(divided), first);
      return;
    }
  }
  CheckFilled(filled);
}

bool TEngine::BestLaidCounts(std::vector<int32_t>& aLaid) const {
  if (theBestCombination) return LaidCounts(*theBestCombination, aLaid);
  // The layout to repair stands as the best one while no layout was found.
  if (!Repairing() || theRepairCounts.size() != static_cast<size_t>(theAvailableForms->Count())) return false;
  aLaid = theRepairCounts;
  return true;
}

bool TEngine::RestsFitPlaces(const TRectsOnPos& aRests, const TRectsOnPos& aPlaces) const {
  if (aRests.Count() == 0) return false;
  const auto meet = [](const TRectOnPos& a, const TRectOnPos& b) {
    return a.X < b.X + b.Length && b.X < a.X + a.Length && a.Y < b.Y + b.Width && b.Y < a.Y + a.Width;
  };
  for (int32_t i = 0; i < aRests.Count(); ++i) {
    const TRectOnPos& r = aRests[i];
    if (r.Length <= 0 || r.Width <= 0 || r.X < 0 || r.Y < 0 || int64_t(r.X) + r.Length > theSheetLength ||
        int64_t(r.Y) + r.Width > theSheetWidth)
      return false;
    for (int32_t j = 0; j < aPlaces.Count(); ++j)
      if (meet(r, aPlaces[j])) return false;
    for (int32_t j = 0; j < i; ++j)
      if (meet(r, aRests[j])) return false;
  }
  return true;
}

bool TEngine::StandRepairPlaces() {
  const TRectsOnPos& places = theRepairPlaces;
  if (places.Count() == 0) return false;
  std::vector<int32_t> laid;
  if (!LaidCounts(places, laid) || laid != theRepairCounts) return false;
  int64_t weight = 0;
  for (int32_t j = 0; j < places.Count(); ++j) {
    const TRectOnPos& q = places[j];
    if (q.X < 0 || q.Y < 0 || int64_t(q.X) + q.Length > theSheetLength || int64_t(q.Y) + q.Width > theSheetWidth)
      return false;
    weight += q.Weight;
  }
  // No two pieces overlap (by x, then each against those that start before it ends).
  std::vector<int32_t> byX(static_cast<size_t>(places.Count()));
  for (size_t j = 0; j < byX.size(); ++j) byX[j] = static_cast<int32_t>(j);
  std::sort(byX.begin(), byX.end(), [&](int32_t a, int32_t b) { return places[a].X < places[b].X; });
  for (size_t a = 0; a < byX.size(); ++a) {
    const TRectOnPos& p = places[byX[a]];
    for (size_t b = a + 1; b < byX.size() && places[byX[b]].X < p.X + p.Length; ++b) {
      const TRectOnPos& q = places[byX[b]];
      if (q.Y < p.Y + p.Width && p.Y < q.Y + q.Width) return false;
    }
  }
  TCutDirection first = cdAny;
  std::unique_ptr<TRectsOnPos> waste;
  if (RestsFitPlaces(theRepairRests, places)) {
    // The layout was cut out before: its rests stand as they were.
    waste = std::make_unique<TRectsOnPos>(theRepairRests);
    first = theFirstCutDirection;
  } else {
    waste = theDivider.Divide(0, 0, theSheetLength, theSheetWidth, places, theFirstCutDirection, first);
    theClockCountdown = 0;
  }
  if (!waste) return false;
  theBestCombination = std::make_unique<TRectsOnPos>(places);
  theBestWaste = std::move(waste);
  theBestFirstCutDirection = first;
  // Only more pieces beat it: as much weight never does.
  theBestNote1 = weight;
  theBestNote2 = std::numeric_limits<int64_t>::min();
  return true;
}

void TEngine::RepairLayout() {
  const TRects& rects = *theAvailableForms;
  if (theRepairCounts.size() != static_cast<size_t>(rects.Count())) return;
  if (!theByPriority) {
    // Pieces of one priority: those left go into the rests of the layout where it lies.
    if (StandRepairPlaces()) FillRestsInTime();
    return;
  }
  theRepairLowest = INT32_MAX;
  for (int32_t i = 0; i < rects.Count(); ++i)
    if (theRepairCounts[static_cast<size_t>(i)] > 0)
      theRepairLowest = std::min(theRepairLowest, rects.GetItem(i)->Priority);
  // Every priority counts, the lowest too: a sentinel level below them all, which no
  // piece has, is the one left out of the comparison.
  thePriorities.push_back(INT32_MIN);
  theLayoutPriorityCounts.assign(thePriorities.size(), 0);
  theBestPriorityCounts.assign(thePriorities.size(), 0);
  thePriorityTotals.resize(thePriorities.size(), 0);
  thePriorityLeastField.resize(thePriorities.size(), kWorst);
  for (int32_t i = 0; i < rects.Count(); ++i) {
    const TEnRect& r = *rects.GetItem(i);
    const int32_t n = theRepairCounts[static_cast<size_t>(i)];
    if (n < 0 || n > std::max(0, r.Count)) return;
    const size_t k = static_cast<size_t>(std::find(thePriorities.begin(), thePriorities.end(), r.Priority) -
                                         thePriorities.begin());
    theBestPriorityCounts[k] += n;
  }
  // The layout given stands as the best one (at its places where they are known): only
  // more of a higher priority beats it.
  StandRepairPlaces();
  theBestNote1 = kWorst;
  FillRestsInTime();
}

void TEngine::RepairPriorityRows() {
  if (!theByPriority || (!theBestCombination && !Repairing()) ||
      (theBestCombination && theBestCombination->Count() == 0))
    return;
  const TRects& rects = *theAvailableForms;
  const size_t records = static_cast<size_t>(rects.Count());
  // Rows whose every rest keeps the search's rule (the narrowest strip, a cut that would
  // run off the sheet), then, where they hold no more, rows that leave the strip beside a
  // piece lower than its row to the divider (which cuts out a piece alone in its place
  // whatever that strip, where it can); the rests before the sheet's edges keep the rule
  // there too, also below the last row. Rows along the length and columns along the
  // width; the pieces of a higher priority first, within one by the height across the
  // row, by area or as given, or all by the height or all by area whatever their priority
  // (the pieces packed are all kept alike, and rows of one height hold most, or a piece
  // left finds its row among larger ones); each trying first its
  // flatter side across the row, or its standing one. Rows are cut off by cuts along the
  // sheet's length, columns by cuts across it: only those the saw may cut first, where
  // one of the two is ruled out.
  const bool rows = theMaxHorzCutLength >= theSheetLength && theStripCutting != scByWidth;
  const bool columns = theMaxVertCutLength >= theSheetWidth && theStripCutting != scByLength;
  const TRowSheet sheet = RowSheet();
  std::vector<TRowPacker> packers[2];  // loose, strict; the same variants in the same order
  for (const bool strict : {false, true})
    for (const bool inColumns : {false, true}) {
      if (rows != columns && (inColumns ? !columns : !rows)) continue;
      for (const TRowOrder order : {TRowOrder::PriorityThenHeight, TRowOrder::PriorityThenArea,
                                    TRowOrder::PriorityAsGiven, TRowOrder::Height, TRowOrder::Area})
        for (const TRowSides sides :
             {TRowSides::FlatFirst, TRowSides::StandingFirst, TRowSides::GivenFirst, TRowSides::ShortestInRow}) {
          // The largest first and the shortest side in a row are the check's (a repair of
          // a laid layout): the search's own fills keep their 24 packings, which the
          // haste of thousands of pieces runs for every stock item.
          if (!Repairing() && (order == TRowOrder::Area || sides == TRowSides::ShortestInRow)) continue;
          TRowOptions options;
          options.Columns = inColumns;
          options.Order = order;
          options.Sides = sides;
          options.Strict = strict;
          options.AllMustPack = true;
          options.LastRowEdge = true;
          packers[strict ? 1 : 0].emplace_back(rects, sheet, options);
        }
    }
  const int64_t sheetField = int64_t{theSheetLength} * theSheetWidth;
  int64_t steps = 0;
  // Its own short time, whatever cancel comes meanwhile (the haste's and a time limit's
  // come during the fill of a search they cut short): a tenth of a second, and the steps.
  const vm::TDateTime deadline = FillDeadline();
  const auto stopped = [&] { return steps > kRowRepairMaxSteps || FreshClockReading() >= deadline; };
  size_t lastPacked = 0;
  std::vector<TRowPlace> places, trial;
  // The variant that packed last is tried first; the places of a packing go to places.
  const auto pack = [&](const std::vector<int32_t>& aCounts, bool aStrict) {
    const std::vector<TRowPacker>& variants = packers[aStrict ? 1 : 0];
    for (size_t t = 0; t < variants.size(); ++t) {
      const size_t v = (lastPacked + t) % variants.size();
      const TRowPacking result = variants[v].Pack(aCounts, trial, steps, kRowRepairMaxSteps);
      if (result == TRowPacking::DoesNot) continue;
      if (result == TRowPacking::Packs) {
        lastPacked = v;
        places.swap(trial);
      }
      return result;
    }
    return TRowPacking::DoesNot;
  };
  std::vector<int32_t> laid;
  for (const int32_t p : thePriorities) {
    if (Repairing() && p == theRepairLowest) continue;
    for (const bool strict : {true, false}) {
      if (stopped()) return;
      // The best layout may have changed: read it again.
      if (!BestLaidCounts(laid)) return;  // a layout this step cannot read
      // What is kept: the laid pieces of this priority or higher.
      std::vector<int32_t> counts(records, 0);
      int64_t field = 0;
      bool leftOfIt = false;
      for (size_t i = 0; i < records; ++i) {
        const TEnRect& r = *rects.GetItem(static_cast<int32_t>(i));
        if (r.Priority >= p) {
          counts[i] = laid[i];
          field += int64_t{laid[i]} * r.Length * r.Width;
        }
        leftOfIt = leftOfIt || (r.Priority == p && laid[i] < std::max(0, r.Count));
      }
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
        const TRunState::TUnstoppable unstoppable(theRun);
        CheckFilled(layout);
      }
      if (stop) return;
      // A strict packing taken still leaves the looser one its try: it may hold more of
      // this priority beside the rows the strict rests kept apart.
    }
  }
}

void TEngine::CheckFilled(const TRectsOnPos& aFilled, std::unique_ptr<TRectsOnPos> aWaste, TCutDirection aFirstCut) {
  const TRects& rects = *theAvailableForms;
  const TRectsOnPos& filled = aFilled;
  theActualCombination->Assign(filled);
  theLayoutField = theLayoutWeight = 0;
  std::fill(theLayoutPriorityCounts.begin(), theLayoutPriorityCounts.end(), 0);
  for (int32_t j = 0; j < filled.Count(); ++j) {
    const TRectOnPos& p = filled[j];
    theLayoutField += int64_t{p.Length} * p.Width;
    theLayoutWeight += p.Weight;
    const int32_t record = RecordOf(rects, p);
    if (record >= 0) CountLaidPriority(rects.GetItem(record)->Priority);
  }
  CheckBuilt(std::move(aWaste), aFirstCut);
}

// ---- layouts of plain rows --------------------------------------------------------

void TEngine::TryRowLayouts() {
  for (const bool columns : {false, true})
    for (const TRowSides sides : kOneWay) {
      // A layout without waste holds the most weight the sheet can.
      if (Cancelled() || (theBestCombination && theBestWasteField == 0)) return;
      TryRowLayout(columns, sides);
    }
}

void TEngine::TryRowLayout(bool aColumns, TRowSides aSides) {
  // The highest across first, then the longest, then the heaviest; a piece that no row
  // takes any more is left.
  const TRects& rects = *theAvailableForms;
  TRowOptions options;
  options.Columns = aColumns;
  options.Order = TRowOrder::HeightThenWeight;
  options.Sides = aSides;
  const TRowPacker packer(rects, RowSheet(), options);
  std::vector<TRowPlace> places;
  int64_t steps = 0;
  packer.Pack(RecordCounts(rects), places, steps);
  std::vector<int32_t> used(static_cast<size_t>(rects.Count()), 0);
  int64_t weight = 0;
  for (const TRowPlace& q : places) {
    weight += rects.GetItem(q.Record)->Weight;
    ++used[static_cast<size_t>(q.Record)];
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
  TRects rest;
  rest.Assign(rects);
  for (int32_t i = rects.Count() - 1; i >= 0; --i)
    if (used[static_cast<size_t>(i)] > 0) rest.DeleteQuantity(i, used[static_cast<size_t>(i)]);
  ++theCombinationCount;
  CheckPacking(places, &rest);
}

}  // namespace qv

