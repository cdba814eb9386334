#include "uDividers.h"

#include <algorithm>
#include <cmath>

#include "EngineLog.h"
#include "SearchStack.h"
#include "uVmFormat.h"

namespace qv {

namespace {

inline bool Inside(const TRectOnPos& r, int32_t aLeft, int32_t aTop, int64_t aRight, int64_t aBottom) {
  return r.X >= aLeft && r.Y >= aTop && static_cast<int64_t>(r.X) + r.Length <= aRight &&
         static_cast<int64_t>(r.Y) + r.Width <= aBottom;
}

inline int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  int64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  return hi > lo ? hi - lo : 0;
}

inline TCutDirection LineDirection(const TDividerCut& c) {
  return c.Style == ds_Vertical ? cdVertical : cdHorizontal;
}

constexpr vm::TDateTime k25ms = 0.025 / 86400.0;

}  // namespace

// ---- TWasteHistory -------------------------------------------------------------

TWasteHistoryEntry::TWasteHistoryEntry(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                       int32_t aCutDepth, TCutDirection aCutDirection,
                                       TCutDirection aFirstCutDir, const TRectsOnPos* aWaste)
    : theLeft(aLeft),
      theTop(aTop),
      theLength(aLength),
      theWidth(aWidth),
      theCutDepth(aCutDepth),
      theCutDirection(aCutDirection),
      theFirstCutDir(aFirstCutDir),
      theWaste(aWaste ? std::make_unique<TRectsOnPos>(*aWaste) : nullptr) {}

void TWasteHistory::Add(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aCutDepth,
                        TCutDirection aCutDirection, TCutDirection aFirstCutDir, const TRectsOnPos* aWaste) {
  TKey key{aLeft, aTop, aLength, aWidth};
  if (theEntries.find(key) != theEntries.end()) return;
  theEntries.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                     std::forward_as_tuple(aLeft, aTop, aLength, aWidth, aCutDepth, aCutDirection, aFirstCutDir,
                                           aWaste));
}

const TWasteHistoryEntry* TWasteHistory::Find(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const {
  if (theEntries.empty()) return nullptr;
  auto it = theEntries.find(TKey{aLeft, aTop, aLength, aWidth});
  return it == theEntries.end() ? nullptr : &it->second;
}

// ---- TDividerCuts --------------------------------------------------------------

bool TDividerCuts::HasOfType(TDividerStyle aType) const {
  for (int32_t i = 0; i < theData.Count(); ++i)
    if (theData[i].Style == aType) return true;
  return false;
}

void TDividerCuts::RemoveOfType(TDividerStyle aType) {
  int32_t k = 0;
  for (int32_t i = 0; i < theData.Count(); ++i)
    if (theData[i].Style != aType) theData[k++] = theData[i];
  theData.SetCount(k);
}

void TDividerCuts::SortByNote() {
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TDividerCut& a, const TDividerCut& b) { return a.Note < b.Note; });
}

void TDividerCuts::SortByX() {
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TDividerCut& a, const TDividerCut& b) { return a.X < b.X; });
}

void TDividerCuts::SortByY() {
  std::stable_sort(theData.Data(), theData.Data() + theData.Count(),
                   [](const TDividerCut& a, const TDividerCut& b) { return a.Y < b.Y; });
}

void TDividerCuts::Add(int32_t aX, int32_t aY, int32_t aLength, TDividerStyle aStyle) {
  for (int32_t i = 0; i < theData.Count(); ++i) {
    const TDividerCut& c = theData[i];
    if (c.X == aX && c.Y == aY && c.Length == aLength && c.Style == aStyle) return;
  }
  TDividerCut c;
  c.X = aX;
  c.Y = aY;
  c.Length = aLength;
  c.Style = aStyle;
  theData.Append(c);
}

void TDividerCuts::Delete(int32_t aIdx) {
  VM_ASSERT(aIdx >= 1 && aIdx <= theData.Count());
  theData.Remove(aIdx - 1);
}

TDividerCut* TDividerCuts::GetItem(int32_t aIdx) {
  VM_ASSERT(aIdx >= 1 && aIdx <= theData.Count());
  return &theData[aIdx - 1];
}

void TDividerCuts::FindInRect(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                              const TRectsOnPos& aComb, int32_t aMinCutSize, int32_t aMaxCutSizeAtRightEdge,
                              int32_t aMaxCutSizeAtBottomEdge, int32_t aMaxHorzCutLength,
                              int32_t aMaxVertCutLength, int32_t& aNumRects) {
  const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
  aNumRects = 0;
  const int32_t n = aComb.Count();
  // 1. Lines along the edges of the pieces inside.
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& p = aComb[i];
    if (!Inside(p, aLeft, aTop, right, bottom)) continue;
    ++aNumRects;
    if (aMaxVertCutLength >= aWidth) {
      if (p.X > aLeft) Add(p.X, aTop, aWidth, ds_Vertical);
      if (p.X + p.Length < right) Add(p.X + p.Length, aTop, aWidth, ds_Vertical);
    }
    if (aMaxHorzCutLength >= aLength) {
      if (p.Y > aTop) Add(aLeft, p.Y, aLength, ds_Horizontal);
      if (p.Y + p.Width < bottom) Add(aLeft, p.Y + p.Width, aLength, ds_Horizontal);
    }
  }
  if (theData.Count() == 0) return;
  // 2. Lines that would cut through a piece.
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& p = aComb[i];
    if (!Inside(p, aLeft, aTop, right, bottom)) continue;
    int32_t k = 0;
    for (int32_t j = 0; j < theData.Count(); ++j) {
      const TDividerCut& c = theData[j];
      bool crosses = c.Style == ds_Vertical ? (p.X < c.X && c.X < p.X + p.Length)
                                            : (p.Y < c.Y && c.Y < p.Y + p.Width);
      if (!crosses) theData[k++] = c;
    }
    theData.SetCount(k);
  }
  // 3. Lines too close to the region's borders (the last line is kept).
  for (int32_t j = 0; j < theData.Count() && theData.Count() > 1;) {
    const TDividerCut& c = theData[j];
    bool drop;
    if (c.Style == ds_Horizontal) {
      int64_t rest = bottom - c.Y;
      drop = c.Y - aTop < aMinCutSize || (rest > aMaxCutSizeAtBottomEdge && rest < aMinCutSize);
    } else {
      int64_t rest = right - c.X;
      drop = c.X - aLeft < aMinCutSize || (rest > aMaxCutSizeAtRightEdge && rest < aMinCutSize);
    }
    if (drop)
      theData.Remove(j);
    else
      ++j;
  }
  // 4. Lines too close to a piece's edge.
  for (int32_t i = 0; i < n && theData.Count() > 1; ++i) {
    const TRectOnPos& p = aComb[i];
    if (!Inside(p, aLeft, aTop, right, bottom)) continue;
    for (int32_t j = 0; j < theData.Count() && theData.Count() > 1;) {
      const TDividerCut& c = theData[j];
      bool drop;
      if (c.Style == ds_Horizontal) {
        int64_t d1 = std::llabs(static_cast<int64_t>(c.Y) - p.Y);
        int64_t d2 = std::llabs(static_cast<int64_t>(c.Y) - (static_cast<int64_t>(p.Y) + p.Width));
        drop = (aMaxCutSizeAtBottomEdge < d1 && d1 < aMinCutSize) ||
               (aMaxCutSizeAtBottomEdge < d2 && d2 < aMinCutSize);
      } else {
        int64_t d1 = std::llabs(static_cast<int64_t>(c.X) - p.X);
        int64_t d2 = std::llabs(static_cast<int64_t>(c.X) - (static_cast<int64_t>(p.X) + p.Length));
        drop = (aMaxCutSizeAtRightEdge < d1 && d1 < aMinCutSize) || (aMaxCutSizeAtRightEdge < d2 && d2 < aMinCutSize);
      }
      if (drop)
        theData.Remove(j);
      else
        ++j;
    }
  }
}

// ---- TDivider ------------------------------------------------------------------

TDivider::TDivider() { ResetSettings(); }

void TDivider::CheckStackRoom() const {
  if (!StackRoomLeft(theStackLimit))
    throw EEngineDepthError(vm::Format("The division of a %dx%d sheet ran out of stack; the layout holds too many pieces",
                                       theSheetLength, theSheetWidth));
}

void TDivider::ResetSettings() {
  theMinShorterRecycleSize = theMinLongerRecycleSize = 0;
  thePrefShorterRecycleSize = thePrefLongerRecycleSize = 0;
  theMinCutSize = theMaxCutSizeAtRightEdge = theMaxCutSizeAtBottomEdge = 0;
  theMaxHorzCutLength = theMaxVertCutLength = theMaxCutDepth = kUnlimited;
}

void TDivider::Clear() {
  theWasteHistory.Clear();
  theDepthHistory.Clear();
  ResetSettings();
}

std::unique_ptr<TRectsOnPos> TDivider::Divide(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                              const TRectsOnPos& aComb, TCutDirection aPrefCutDir,
                                              TCutDirection& aFirstCutDir) {
  theLastFoundDate = theClock->Now();
  const vm::TDateTime start = theLastFoundDate;
  int32_t depth = 0;
  std::unique_ptr<TRectsOnPos> r;
  try {
    r = DivideRegion(aLeft, aTop, aLength, aWidth, aComb, 0, aPrefCutDir, depth, aFirstCutDir);
  } catch (...) {
    theWasteHistory.Clear();
    theDepthHistory.Clear();
    throw;
  }
  theWasteHistory.Clear();
  theDepthHistory.Clear();
  if (Cancelled()) r.reset();
  const double seconds = (theClock->Now() - start) * 86400.0;
  if (seconds > 1.0) EngineLog(TEngineLogLevel::Warning, vm::Format("Divide took too much time (%fs)!", seconds));
  return r;
}

int64_t TDivider::WasteAdjacency(const TRectsOnPos& aList) {
  int64_t sum = 0;
  const int32_t n = aList.Count();
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& a = aList[i];
    for (int32_t j = i + 1; j < n; ++j) {
      const TRectOnPos& b = aList[j];
      if (a.Y + a.Width == b.Y || b.Y + b.Width == a.Y)
        sum += Overlap(a.X, static_cast<int64_t>(a.X) + a.Length, b.X, static_cast<int64_t>(b.X) + b.Length);
      else if (a.X + a.Length == b.X || b.X + b.Length == a.X)
        sum += Overlap(a.Y, static_cast<int64_t>(a.Y) + a.Width, b.Y, static_cast<int64_t>(b.Y) + b.Width);
    }
  }
  return sum;
}

void TDivider::ApplyStripRule(TDividerCuts& aCuts, int32_t aLeft, int32_t aTop, int32_t aLength,
                              int32_t aWidth) const {
  (void)aLeft;
  (void)aTop;
  if (theStripCutting == scByLength && aLength == theSheetLength && aCuts.HasOfType(ds_Horizontal))
    aCuts.RemoveOfType(ds_Vertical);
  else if (theStripCutting == scByWidth && aWidth == theSheetWidth && aCuts.HasOfType(ds_Vertical))
    aCuts.RemoveOfType(ds_Horizontal);
}

int64_t TDivider::OpenLength(const TDividerCut& aLine, const TRectsOnPos& aComb, int64_t& aBefore,
                             int64_t& aAfter) const {
  aBefore = aAfter = aLine.Length;
  const int64_t s0 = aLine.Style == ds_Vertical ? aLine.Y : aLine.X;
  const int64_t s1 = s0 + aLine.Length;
  for (int32_t i = 0, n = aComb.Count(); i < n; ++i) {
    const TRectOnPos& p = aComb[i];
    if (aLine.Style == ds_Vertical) {
      if (p.X + p.Length == aLine.X) aBefore -= Overlap(s0, s1, p.Y, static_cast<int64_t>(p.Y) + p.Width);
      if (p.X == aLine.X) aAfter -= Overlap(s0, s1, p.Y, static_cast<int64_t>(p.Y) + p.Width);
    } else {
      if (p.Y + p.Width == aLine.Y) aBefore -= Overlap(s0, s1, p.X, static_cast<int64_t>(p.X) + p.Length);
      if (p.Y == aLine.Y) aAfter -= Overlap(s0, s1, p.X, static_cast<int64_t>(p.X) + p.Length);
    }
  }
  aBefore = std::max<int64_t>(aBefore, 0);
  aAfter = std::max<int64_t>(aAfter, 0);
  return std::max(aBefore, aAfter);
}

std::unique_ptr<TRectsOnPos> TDivider::DivideRegion(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                                    const TRectsOnPos& aComb, int32_t aDepth,
                                                    TCutDirection aCutDir, int32_t& aCutDepth,
                                                    TCutDirection& aFirstCutDir) {
  aFirstCutDir = cdAny;
  CheckStackRoom();
  if (Cancelled()) return nullptr;
  // 1. An empty region.
  if (aLength <= 0 || aWidth <= 0) {
    aCutDepth = aDepth;
    auto r = std::make_unique<TRectsOnPos>();
    Memoise(aLeft, aTop, aLength, aWidth, 0, aCutDir, cdAny, r.get());
    return r;
  }
  // 2. A region covered by pieces: only the depth needs checking.
  const int64_t area = static_cast<int64_t>(aLength) * aWidth;
  if (area - aComb.GetFieldInRect(aLeft, aTop, aLength, aWidth) <= 0) {
    if (CheckDepth(aLeft, aTop, aLength, aWidth, aComb, aDepth, aCutDir, aCutDepth, aFirstCutDir)) {
      auto r = std::make_unique<TRectsOnPos>();
      Memoise(aLeft, aTop, aLength, aWidth, aCutDepth - aDepth, aCutDir, aFirstCutDir, r.get());
      return r;
    }
    // Without a depth limit the check fails only when the pieces cannot be
    // separated at all (no line between them), so the region is never accepted.
    return nullptr;
  }
  // 3. A region seen before.
  if (const TWasteHistoryEntry* e = theWasteHistory.Find(aLeft, aTop, aLength, aWidth)) {
    int64_t depth = (e->theCutDirection != aCutDir ? 1 : 0) + static_cast<int64_t>(e->theCutDepth) + aDepth;
    if (DepthLimited() && depth > theMaxCutDepth) return nullptr;
    aCutDepth = static_cast<int32_t>(depth);
    aFirstCutDir = e->theFirstCutDir;
    return std::make_unique<TRectsOnPos>(e->theWaste ? *e->theWaste : TRectsOnPos());
  }
  // 4. How many lines per direction are worth trying below the top.
  const int32_t limit = aDepth == 0 ? 2147483647 : (DepthLimited() ? 2 : 3);
  // 5. Candidate lines.
  TDividerCuts cuts;
  int32_t numRects = 0;
  cuts.FindInRect(aLeft, aTop, aLength, aWidth, aComb, theMinCutSize, theMaxCutSizeAtRightEdge,
                  theMaxCutSizeAtBottomEdge, theMaxHorzCutLength, theMaxVertCutLength, numRects);
  if (cuts.Count() == 0) {
    // 9. Nothing to cut: the region is one waste rectangle. A region that holds
    // pieces but offers no line cannot be cut out at all.
    aCutDepth = aDepth;
    auto r = std::make_unique<TRectsOnPos>();
    if (numRects > 0) {
      if (numRects == 1 && aComb.IndexOf(aLeft, aTop, aLength, aWidth) >= 0) {
        Memoise(aLeft, aTop, aLength, aWidth, 0, aCutDir, cdAny, r.get());
        return r;
      }
      return nullptr;
    }
    r->Add(aLeft, aTop, aLength, aWidth, 0);
    Memoise(aLeft, aTop, aLength, aWidth, 0, aCutDir, cdAny, r.get());
    return r;
  }
  std::unique_ptr<TRectsOnPos> result;
  // 6. A line that cuts off a fully covered part decides the region.
  if (cuts.Count() >= 2) {
    for (int32_t i = cuts.Count(); i >= 1 && !result; --i) {
      const TDividerCut c = *cuts.GetItem(i);
      int64_t freeA, freeB;
      if (c.Style == ds_Vertical) {
        freeA = static_cast<int64_t>(c.X - aLeft) * aWidth - aComb.GetFieldInRect(aLeft, aTop, c.X - aLeft, aWidth);
        int32_t l2 = aLeft + aLength - c.X;
        freeB = static_cast<int64_t>(l2) * aWidth - aComb.GetFieldInRect(c.X, aTop, l2, aWidth);
      } else {
        freeA = static_cast<int64_t>(c.Y - aTop) * aLength - aComb.GetFieldInRect(aLeft, aTop, aLength, c.Y - aTop);
        int32_t w2 = aTop + aWidth - c.Y;
        freeB = static_cast<int64_t>(w2) * aLength - aComb.GetFieldInRect(aLeft, c.Y, aLength, w2);
      }
      if (freeA > 0 && freeB > 0) continue;
      auto into = std::make_unique<TRectsOnPos>();
      int32_t d = 0;
      TCutDirection f = cdAny;
      if (TryCut(c, aLeft, aTop, aLength, aWidth, aComb, aDepth, aCutDir, *into, d, f)) {
        result = std::move(into);
        aCutDepth = d;
        aFirstCutDir = f;
      }
      if (Cancelled()) return nullptr;
    }
  }
  // 7. Under a depth limit, lines bordered by pieces on both sides along their whole
  // length are not worth trying.
  if (!result && DepthLimited() && cuts.Count() > 1) {
    for (int32_t i = 1; i <= cuts.Count() && cuts.Count() > 1;) {
      int64_t b, a;
      if (OpenLength(*cuts.GetItem(i), aComb, b, a) == 0)
        cuts.Delete(i);
      else
        ++i;
    }
  }
  // 8.
  if (!result) {
    if (cuts.Count() == 1) {
      auto into = std::make_unique<TRectsOnPos>();
      int32_t d = 0;
      TCutDirection f = cdAny;
      if (!TryCut(*cuts.GetItem(1), aLeft, aTop, aLength, aWidth, aComb, aDepth, aCutDir, *into, d, f))
        return nullptr;
      result = std::move(into);
      aCutDepth = d;
      aFirstCutDir = f;
    } else {
      ApplyStripRule(cuts, aLeft, aTop, aLength, aWidth);
      for (int32_t i = 1; i <= cuts.Count(); ++i) {
        TDividerCut* c = cuts.GetItem(i);
        int64_t before, after;
        OpenLength(*c, aComb, before, after);
        int64_t note = (before + after) * 100 + (c->Style == ds_Vertical ? c->Y : c->X);
        if (static_cast<uint8_t>(c->Style) == static_cast<uint8_t>(aCutDir)) note *= 2;
        c->Note = static_cast<int32_t>(std::clamp<int64_t>(note, INT32_MIN, INT32_MAX));
      }
      cuts.SortByNote();
      int32_t tries[2] = {0, 0};
      int64_t bestAdj = 0, bestWasted = 0;
      Extended bestQuality = 0;
      int32_t bestDepth = 0;
      TCutDirection bestFirst = cdAny;
      for (int32_t i = 1; i <= cuts.Count(); ++i) {
        if (Cancelled()) return nullptr;
        const TDividerCut c = *cuts.GetItem(i);
        if (result) {
          int32_t cap = limit;
          if (theClock->Now() - theLastFoundDate > k25ms) cap = 1;
          if (tries[c.Style] >= cap) continue;
        }
        ++tries[c.Style];
        auto into = std::make_unique<TRectsOnPos>();
        int32_t d = 0;
        TCutDirection f = cdAny;
        if (!TryCut(c, aLeft, aTop, aLength, aWidth, aComb, aDepth, aCutDir, *into, d, f)) continue;
        const int64_t adj = WasteAdjacency(*into);
        const int64_t wasted = into->WastedField(theMinShorterRecycleSize, theMinLongerRecycleSize);
        const Extended q = into->CalcRecycledWasteQuality(theMinShorterRecycleSize, theMinLongerRecycleSize,
                                                          thePrefShorterRecycleSize, thePrefLongerRecycleSize,
                                                          theSheetLength, theSheetWidth);
        bool better = !result || adj < bestAdj || (adj == bestAdj && wasted < bestWasted) ||
                      (adj == bestAdj && wasted == bestWasted && q > bestQuality);
        if (better) {
          result = std::move(into);
          bestAdj = adj;
          bestWasted = wasted;
          bestQuality = q;
          bestDepth = d;
          bestFirst = f;
          theLastFoundDate = theClock->Now();
        }
      }
      if (!result) {
        aCutDepth = 0;
        aFirstCutDir = cdAny;
        return nullptr;
      }
      aCutDepth = bestDepth;
      aFirstCutDir = bestFirst;
    }
  }
  Memoise(aLeft, aTop, aLength, aWidth, aCutDepth - aDepth, aCutDir, aFirstCutDir, result.get());
  return result;
}

bool TDivider::TryCut(const TDividerCut& aLine, int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                      const TRectsOnPos& aComb, int32_t aDepth, TCutDirection aCutDir, TRectsOnPos& aInto,
                      int32_t& aCutDepth, TCutDirection& aFirstCutDir) {
  const TCutDirection dir = LineDirection(aLine);
  const int32_t depth = aDepth + ((dir == cdVertical && aCutDir == cdHorizontal) ||
                                          (dir == cdHorizontal && aCutDir == cdVertical)
                                      ? 1
                                      : 0);
  if (DepthLimited() && depth > theMaxCutDepth) return false;
  int32_t d1 = 0, d2 = 0;
  TCutDirection f1, f2;
  std::unique_ptr<TRectsOnPos> a, b;
  if (dir == cdVertical) {
    a = DivideRegion(aLeft, aTop, aLine.X - aLeft, aWidth, aComb, depth, dir, d1, f1);
    if (!a) return false;
    b = DivideRegion(aLine.X, aTop, aLeft + aLength - aLine.X, aWidth, aComb, depth, dir, d2, f2);
  } else {
    a = DivideRegion(aLeft, aTop, aLength, aLine.Y - aTop, aComb, depth, dir, d1, f1);
    if (!a) return false;
    b = DivideRegion(aLeft, aLine.Y, aLength, aTop + aWidth - aLine.Y, aComb, depth, dir, d2, f2);
  }
  if (!b) return false;
  for (int32_t i = 0; i < a->Count(); ++i) {
    const TRectOnPos& r = (*a)[i];
    aInto.Add(r.X, r.Y, r.Length, r.Width, r.Weight);
  }
  for (int32_t i = 0; i < b->Count(); ++i) {
    const TRectOnPos& r = (*b)[i];
    aInto.Add(r.X, r.Y, r.Length, r.Width, r.Weight);
  }
  aCutDepth = std::max(d1, d2);
  aFirstCutDir = dir;
  return true;
}

bool TDivider::CheckDepth(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, const TRectsOnPos& aComb,
                          int32_t aDepth, TCutDirection aCutDir, int32_t& aCutDepth,
                          TCutDirection& aFirstCutDir) {
  aFirstCutDir = cdAny;
  CheckStackRoom();
  if (Cancelled()) return false;
  if (const TWasteHistoryEntry* e = theDepthHistory.Find(aLeft, aTop, aLength, aWidth)) {
    int64_t depth = (e->theCutDirection != aCutDir ? 1 : 0) + static_cast<int64_t>(e->theCutDepth) + aDepth;
    if (DepthLimited() && depth > theMaxCutDepth) return false;
    aCutDepth = static_cast<int32_t>(depth);
    aFirstCutDir = e->theFirstCutDir;
    return true;
  }
  TDividerCuts cuts;
  int32_t numRects = 0;
  cuts.FindInRect(aLeft, aTop, aLength, aWidth, aComb, theMinCutSize, theMaxCutSizeAtRightEdge,
                  theMaxCutSizeAtBottomEdge, theMaxHorzCutLength, theMaxVertCutLength, numRects);
  bool ok = false;
  if (cuts.Count() > 0) {
    ApplyStripRule(cuts, aLeft, aTop, aLength, aWidth);
    int32_t h = 0, v = 0;
    for (int32_t i = 1; i <= cuts.Count(); ++i) (cuts.GetItem(i)->Style == ds_Horizontal ? h : v)++;
    if (DepthLimited() && static_cast<int64_t>(h + 1) * (v + 1) == numRects) {
      // The pieces form a grid. Cutting all lines of one direction and then all of
      // the other changes direction once, whichever comes first, so a grid of both
      // kinds needs one level more than the region was entered with.
      int32_t need;
      TCutDirection first;
      if (h > 0 && v > 0) {
        need = aDepth + 1;
        first = cdAny;
      } else if (v > 0) {
        need = aDepth + (aCutDir == cdHorizontal ? 1 : 0);
        first = cdVertical;
      } else {
        need = aDepth + (aCutDir == cdVertical ? 1 : 0);
        first = cdHorizontal;
      }
      if (need > theMaxCutDepth) {
        aCutDepth = need;
        if (first != cdAny) aFirstCutDir = first;
        return false;
      }
    }
    for (int32_t i = 1; i <= cuts.Count() && !ok; ++i) {
      int32_t d = 0;
      TCutDirection f = cdAny;
      if (TryCutDepth(*cuts.GetItem(i), aLeft, aTop, aLength, aWidth, aComb, aDepth, aCutDir, d, f)) {
        ok = true;
        aCutDepth = d;
        aFirstCutDir = f;
      }
    }
  } else {
    // Without a line, a covered region is fine only when one piece covers it.
    aCutDepth = aDepth;
    ok = numRects <= 1;
  }
  if (ok) theDepthHistory.Add(aLeft, aTop, aLength, aWidth, aCutDepth - aDepth, aCutDir, aFirstCutDir, nullptr);
  return ok;
}

bool TDivider::TryCutDepth(const TDividerCut& aLine, int32_t aLeft, int32_t aTop, int32_t aLength,
                           int32_t aWidth, const TRectsOnPos& aComb, int32_t aDepth, TCutDirection aCutDir,
                           int32_t& aCutDepth, TCutDirection& aFirstCutDir) {
  const TCutDirection dir = LineDirection(aLine);
  const int32_t depth = aDepth + ((dir == cdVertical && aCutDir == cdHorizontal) ||
                                          (dir == cdHorizontal && aCutDir == cdVertical)
                                      ? 1
                                      : 0);
  if (DepthLimited() && depth > theMaxCutDepth) return false;
  int32_t d1 = 0, d2 = 0;
  TCutDirection f1, f2;
  bool ok;
  if (dir == cdVertical)
    ok = CheckDepth(aLeft, aTop, aLine.X - aLeft, aWidth, aComb, depth, dir, d1, f1) &&
         CheckDepth(aLine.X, aTop, aLeft + aLength - aLine.X, aWidth, aComb, depth, dir, d2, f2);
  else
    ok = CheckDepth(aLeft, aTop, aLength, aLine.Y - aTop, aComb, depth, dir, d1, f1) &&
         CheckDepth(aLeft, aLine.Y, aLength, aTop + aWidth - aLine.Y, aComb, depth, dir, d2, f2);
  if (!ok) return false;
  aCutDepth = std::max(d1, d2);
  aFirstCutDir = dir;
  return true;
}

}  // namespace qv
