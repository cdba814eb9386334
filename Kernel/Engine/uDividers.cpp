#include "uDividers.h"

#include <algorithm>
#include <cmath>

#include "EngineRests.h"
#include "EngineLog.h"
#include "SearchStack.h"
#include "uQvDomainServices.h"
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
constexpr vm::TDateTime kFirstWayDays = TDivider::kFirstWaySeconds / 86400.0;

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
  TRegionPieces inside;
  for (int32_t i = 0, n = aComb.Count(); i < n; ++i)
    if (Inside(aComb[i], aLeft, aTop, right, bottom)) inside.push_back(i);
  aNumRects = static_cast<int32_t>(inside.size());
  FindInRegion(aLeft, aTop, aLength, aWidth, aComb, inside, aMinCutSize, aMaxCutSizeAtRightEdge,
               aMaxCutSizeAtBottomEdge, aMaxHorzCutLength, aMaxVertCutLength);
}

namespace {

// Open intervals (a, b) merged where they overlap; a point lies strictly inside one
// of the given intervals exactly when it lies strictly inside a merged one.
class TOpenCover {
 public:
  void Add(int64_t a, int64_t b) { theSpans.push_back({a, b}); }
  void Build() {
    std::sort(theSpans.begin(), theSpans.end());
    size_t k = 0;
    for (size_t i = 0; i < theSpans.size(); ++i) {
      if (k > 0 && theSpans[i].first < theSpans[k - 1].second)
        theSpans[k - 1].second = std::max(theSpans[k - 1].second, theSpans[i].second);
      else
        theSpans[k++] = theSpans[i];
    }
    theSpans.resize(k);
  }
  bool Covers(int64_t x) const {
    auto it = std::upper_bound(theSpans.begin(), theSpans.end(), std::make_pair(x, INT64_MIN),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    // the last span starting before x (a span starting at x does not hold it)
    while (it != theSpans.begin()) {
      --it;
      if (it->first < x) return x < it->second;
    }
    return false;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> theSpans;
};

// Piece edges along one axis: for each coordinate the first piece (in list order)
// with an edge there.
class TEdgeOrder {
 public:
  void Add(int64_t aCoord, int32_t aOrder) { theEdges.push_back({aCoord, aOrder}); }
  void Build() {
    std::sort(theEdges.begin(), theEdges.end());
    size_t k = 0;
    for (size_t i = 0; i < theEdges.size(); ++i)
      if (k == 0 || theEdges[k - 1].first != theEdges[i].first) theEdges[k++] = theEdges[i];
    theEdges.resize(k);
  }
  // The first piece with an edge at a distance d from x, aLow < d < aHigh; -1 if none.
  int32_t FirstNear(int64_t x, int64_t aLow, int64_t aHigh) const {
    int32_t best = -1;
    if (aHigh - aLow < 2) return best;
    auto scan = [&](int64_t a, int64_t b) {  // coordinates in [a, b]
      auto it = std::lower_bound(theEdges.begin(), theEdges.end(), std::make_pair(a, INT32_MIN));
      for (; it != theEdges.end() && it->first <= b; ++it)
        if (best < 0 || it->second < best) best = it->second;
    };
    scan(x - aHigh + 1, x - aLow - 1);
    scan(x + aLow + 1, x + aHigh - 1);
    return best;
  }

 private:
  std::vector<std::pair<int64_t, int32_t>> theEdges;
};

}  // namespace

// The same lines by pairing every line with every piece: for a few pieces cheaper
// than sorting.
void TDividerCuts::FindAmongFew(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aMinCutSize,
                                int32_t aMaxCutSizeAtRightEdge, int32_t aMaxCutSizeAtBottomEdge,
                                int32_t aMaxHorzCutLength, int32_t aMaxVertCutLength, int32_t aRightBorder,
                                int32_t aBottomBorder) {
  const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
  const int32_t rightBorder = aRightBorder < 0 ? aMaxCutSizeAtRightEdge : aRightBorder;
  const int32_t bottomBorder = aBottomBorder < 0 ? aMaxCutSizeAtBottomEdge : aBottomBorder;
  theData.SetCount(0);
  // 1. Lines along the edges of the pieces inside.
  for (int32_t i : aInside) {
    const TRectOnPos& p = aComb[i];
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
  for (int32_t i : aInside) {
    const TRectOnPos& p = aComb[i];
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
      drop = c.Y - aTop < aMinCutSize || !RestAllowed(bottom - c.Y, aMinCutSize, bottomBorder);
    } else {
      drop = c.X - aLeft < aMinCutSize || !RestAllowed(right - c.X, aMinCutSize, rightBorder);
    }
    if (drop)
      theData.Remove(j);
    else
      ++j;
  }
  // 4. Lines too close to a piece's edge.
  for (size_t i = 0; i < aInside.size() && theData.Count() > 1; ++i) {
    const TRectOnPos& p = aComb[aInside[i]];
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

void TDividerCuts::FindInRegion(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aMinCutSize,
                                int32_t aMaxCutSizeAtRightEdge, int32_t aMaxCutSizeAtBottomEdge,
                                int32_t aMaxHorzCutLength, int32_t aMaxVertCutLength, int32_t aRightBorder,
                                int32_t aBottomBorder) {
  const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
  const int32_t n = static_cast<int32_t>(aInside.size());
  if (n <= kFewPieces) {
    FindAmongFew(aLeft, aTop, aLength, aWidth, aComb, aInside, aMinCutSize, aMaxCutSizeAtRightEdge,
                 aMaxCutSizeAtBottomEdge, aMaxHorzCutLength, aMaxVertCutLength, aRightBorder, aBottomBorder);
    return;
  }
  const int32_t rightBorder = aRightBorder < 0 ? aMaxCutSizeAtRightEdge : aRightBorder;
  const int32_t bottomBorder = aBottomBorder < 0 ? aMaxCutSizeAtBottomEdge : aBottomBorder;
  // 1. Lines along the edges of the pieces inside, each once, in the order of their
  // first piece.
  struct TCand {
    int32_t Style, Coord, Order;
  };
  std::vector<TCand> cand;
  cand.reserve(static_cast<size_t>(n) * 4);
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& p = aComb[aInside[static_cast<size_t>(i)]];
    if (aMaxVertCutLength >= aWidth) {
      if (p.X > aLeft) cand.push_back({ds_Vertical, p.X, 4 * i});
      if (p.X + p.Length < right) cand.push_back({ds_Vertical, p.X + p.Length, 4 * i + 1});
    }
    if (aMaxHorzCutLength >= aLength) {
      if (p.Y > aTop) cand.push_back({ds_Horizontal, p.Y, 4 * i + 2});
      if (p.Y + p.Width < bottom) cand.push_back({ds_Horizontal, p.Y + p.Width, 4 * i + 3});
    }
  }
  std::sort(cand.begin(), cand.end(), [](const TCand& a, const TCand& b) {
    return a.Style != b.Style ? a.Style < b.Style : a.Coord != b.Coord ? a.Coord < b.Coord : a.Order < b.Order;
  });
  cand.erase(std::unique(cand.begin(), cand.end(),
                         [](const TCand& a, const TCand& b) { return a.Style == b.Style && a.Coord == b.Coord; }),
             cand.end());
  std::sort(cand.begin(), cand.end(), [](const TCand& a, const TCand& b) { return a.Order < b.Order; });
  theData.SetCount(0);
  for (const TCand& c : cand) {
    TDividerCut cut;
    if (c.Style == ds_Vertical) {
      cut.X = c.Coord;
      cut.Y = aTop;
      cut.Length = aWidth;
    } else {
      cut.X = aLeft;
      cut.Y = c.Coord;
      cut.Length = aLength;
    }
    cut.Style = static_cast<TDividerStyle>(c.Style);
    theData.Append(cut);
  }
  if (theData.Count() == 0) return;
  // 2. Lines that would cut through a piece.
  TOpenCover acrossX, acrossY;
  for (int32_t i = 0; i < n; ++i) {
    const TRectOnPos& p = aComb[aInside[static_cast<size_t>(i)]];
    acrossX.Add(p.X, static_cast<int64_t>(p.X) + p.Length);
    acrossY.Add(p.Y, static_cast<int64_t>(p.Y) + p.Width);
  }
  acrossX.Build();
  acrossY.Build();
  {
    int32_t k = 0;
    for (int32_t j = 0; j < theData.Count(); ++j) {
      const TDividerCut& c = theData[j];
      const bool crosses = c.Style == ds_Vertical ? acrossX.Covers(c.X) : acrossY.Covers(c.Y);
      if (!crosses) theData[k++] = c;
    }
    theData.SetCount(k);
  }
  // Removes the lines aDrop marks; when that would leave none, the last one removed in
  // aOrder (ties: list order) stays, as a removal one line at a time that stops at the
  // last line would leave it.
  auto dropLines = [&](const std::vector<int64_t>& aOrder) {
    const int32_t count = theData.Count();
    int32_t keep = -1;
    bool anyKept = false;
    for (int32_t j = 0; j < count; ++j) {
      if (aOrder[static_cast<size_t>(j)] < 0) {
        anyKept = true;
        break;
      }
      if (keep < 0 || aOrder[static_cast<size_t>(j)] >= aOrder[static_cast<size_t>(keep)]) keep = j;
    }
    int32_t k = 0;
    for (int32_t j = 0; j < count; ++j)
      if (anyKept ? aOrder[static_cast<size_t>(j)] < 0 : j == keep) theData[k++] = theData[j];
    theData.SetCount(k);
  };
  // 3. Lines too close to the region's borders (the last line is kept).
  if (theData.Count() > 1) {
    std::vector<int64_t> order(static_cast<size_t>(theData.Count()), -1);
    for (int32_t j = 0; j < theData.Count(); ++j) {
      const TDividerCut& c = theData[j];
      bool drop;
      if (c.Style == ds_Horizontal) {
        drop = c.Y - aTop < aMinCutSize || !RestAllowed(bottom - c.Y, aMinCutSize, bottomBorder);
      } else {
        drop = c.X - aLeft < aMinCutSize || !RestAllowed(right - c.X, aMinCutSize, rightBorder);
      }
      if (drop) order[static_cast<size_t>(j)] = 0;
    }
    dropLines(order);
  }
  // 4. Lines too close to a piece's edge. Pieces are taken in list order; a line goes
  // with the first piece it is too close to.
  // (No line can be too close when the minimum cut is within the edge allowance.)
  const bool closeX = static_cast<int64_t>(aMinCutSize) - aMaxCutSizeAtRightEdge >= 2;
  const bool closeY = static_cast<int64_t>(aMinCutSize) - aMaxCutSizeAtBottomEdge >= 2;
  if (theData.Count() > 1 && (closeX || closeY)) {
    TEdgeOrder edgesX, edgesY;
    for (int32_t i = 0; i < n; ++i) {
      const TRectOnPos& p = aComb[aInside[static_cast<size_t>(i)]];
      edgesX.Add(p.X, i);
      edgesX.Add(static_cast<int64_t>(p.X) + p.Length, i);
      edgesY.Add(p.Y, i);
      edgesY.Add(static_cast<int64_t>(p.Y) + p.Width, i);
    }
    edgesX.Build();
    edgesY.Build();
    std::vector<int64_t> order(static_cast<size_t>(theData.Count()), -1);
    for (int32_t j = 0; j < theData.Count(); ++j) {
      const TDividerCut& c = theData[j];
      const int32_t first = c.Style == ds_Horizontal
                                ? edgesY.FirstNear(c.Y, aMaxCutSizeAtBottomEdge, aMinCutSize)
                                : edgesX.FirstNear(c.X, aMaxCutSizeAtRightEdge, aMinCutSize);
      if (first >= 0) order[static_cast<size_t>(j)] = static_cast<int64_t>(first) * theData.Count() + j;
    }
    dropLines(order);
  }
}

// ---- TDivider ------------------------------------------------------------------

TDivider::TDivider() { ResetSettings(); }

void TDivider::CheckStackRoom() const {
  if (!StackRoomLeft(theStackLimit))
    throw EEngineDepthError(
        vm::Format("The division of a %s sheet ran out of stack; the layout holds too many pieces", SheetText()));
}

std::string TDivider::SheetText() const {
  return theStockLength > 0 && theStockWidth > 0 ? FormatInputSize(theStockLength, theStockWidth)
                                                 : FormatInputSize(theSheetLength, theSheetWidth);
}

void TDivider::ResetSettings() {
  theMinShorterRecycleSize = theMinLongerRecycleSize = 0;
  thePrefShorterRecycleSize = thePrefLongerRecycleSize = 0;
  theMinCutSize = theMaxCutSizeAtRightEdge = theMaxCutSizeAtBottomEdge = 0;
  theKerf = 0;
  theTrimmedRightEdgeRest = theTrimmedBottomEdgeRest = 0;
  theMaxHorzCutLength = theMaxVertCutLength = theMaxCutDepth = kUnlimited;
}

void TDivider::Clear() {
  ForgetRegions();
  ResetSettings();
}

std::unique_ptr<TRectsOnPos> TDivider::Divide(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                              const TRectsOnPos& aComb, TCutDirection aPrefCutDir,
                                              TCutDirection& aFirstCutDir) {
  theLastFoundDate = theClock->Now();
  const vm::TDateTime start = theLastFoundDate;
  theDivideStart = start;
  theHurriedNow = theHurried && aComb.Count() > kHurriedPieces;
  theRegionsSearched = 0;
  thePiecesWeighed = 0;
  int32_t depth = 0;
  std::unique_ptr<TRectsOnPos> r;
  try {
    const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
    TRegionPieces inside;
    for (int32_t i = 0, n = aComb.Count(); i < n; ++i)
      if (Inside(aComb[i], aLeft, aTop, right, bottom)) inside.push_back(i);
    r = DivideRegion(aLeft, aTop, aLength, aWidth, aComb, inside, 0, aPrefCutDir, depth, aFirstCutDir);
  } catch (...) {
    ForgetRegions();
    throw;
  }
  ForgetRegions();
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

namespace {

// The pieces of a region by each of their four edge lines, to find the pieces that
// border a cut line without looking at the others.
class TEdgeIndex {
 public:
  TEdgeIndex(const TRectsOnPos& aComb, const TRegionPieces& aInside) : theComb(aComb) {
    for (int k = 0; k < 4; ++k) {
      theLines[k].reserve(aInside.size());
      for (int32_t i : aInside) theLines[k].push_back({Coord(aComb[i], k), i});
      std::sort(theLines[k].begin(), theLines[k].end());
    }
  }
  // The free length of a line on each of its sides: its length less the sides of the
  // pieces that border it (before: pieces ending at it, after: pieces starting at it).
  int64_t OpenLength(const TDividerCut& aLine, int64_t& aBefore, int64_t& aAfter) const {
    aBefore = aAfter = aLine.Length;
    const bool vertical = aLine.Style == ds_Vertical;
    const int64_t s0 = vertical ? aLine.Y : aLine.X, s1 = s0 + aLine.Length;
    const int64_t at = vertical ? aLine.X : aLine.Y;
    aBefore -= Bordering(vertical ? kRight : kBottom, at, s0, s1, vertical);
    aAfter -= Bordering(vertical ? kLeft : kTop, at, s0, s1, vertical);
    aBefore = std::max<int64_t>(aBefore, 0);
    aAfter = std::max<int64_t>(aAfter, 0);
    return std::max(aBefore, aAfter);
  }

 private:
  enum { kLeft, kRight, kTop, kBottom };
  static int64_t Coord(const TRectOnPos& p, int k) {
    switch (k) {
      case kLeft: return p.X;
      case kRight: return static_cast<int64_t>(p.X) + p.Length;
      case kTop: return p.Y;
      default: return static_cast<int64_t>(p.Y) + p.Width;
    }
  }
  int64_t Bordering(int k, int64_t aAt, int64_t s0, int64_t s1, bool aVertical) const {
    int64_t sum = 0;
    const auto& v = theLines[k];
    for (auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(aAt, INT32_MIN));
         it != v.end() && it->first == aAt; ++it) {
      const TRectOnPos& p = theComb[it->second];
      sum += aVertical ? Overlap(s0, s1, p.Y, static_cast<int64_t>(p.Y) + p.Width)
                       : Overlap(s0, s1, p.X, static_cast<int64_t>(p.X) + p.Length);
    }
    return sum;
  }

  const TRectsOnPos& theComb;
  std::vector<std::pair<int64_t, int32_t>> theLines[4];
};

// The pieces of aInside that lie inside the part of the region on one side of a line
// (a line never crosses a piece of its region).
TRegionPieces Part(const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aLeft, int32_t aTop,
                   int32_t aLength, int32_t aWidth) {
  const int64_t right = static_cast<int64_t>(aLeft) + aLength, bottom = static_cast<int64_t>(aTop) + aWidth;
  TRegionPieces part;
  for (int32_t i : aInside)
    if (Inside(aComb[i], aLeft, aTop, right, bottom)) part.push_back(i);
  return part;
}

// The line of aCuts (1-based; 0 if none) that parts the region's pieces most evenly:
// the fewest pieces on its fuller side. aStyle: only lines of that style (-1: any);
// aTake: only the lines it accepts. A region cut at such lines is halved at each step,
// so dividing it down to its pieces looks at each piece a few times per halving, where
// cutting one strip off at a time looks at every remaining piece again for each strip.
template <typename TTake>
int32_t MostEvenLine(TDividerCuts& aCuts, const TRectsOnPos& aComb, const TRegionPieces& aInside, int aStyle,
                     TTake aTake) {
  std::vector<int64_t> rights, bottoms;
  rights.reserve(aInside.size());
  bottoms.reserve(aInside.size());
  for (int32_t i : aInside) {
    rights.push_back(static_cast<int64_t>(aComb[i].X) + aComb[i].Length);
    bottoms.push_back(static_cast<int64_t>(aComb[i].Y) + aComb[i].Width);
  }
  std::sort(rights.begin(), rights.end());
  std::sort(bottoms.begin(), bottoms.end());
  const int64_t n = static_cast<int64_t>(aInside.size());
  int32_t best = 0;
  int64_t bestFuller = INT64_MAX;
  for (int32_t i = 1; i <= aCuts.Count(); ++i) {
    const TDividerCut& c = *aCuts.GetItem(i);
    if (aStyle >= 0 && c.Style != aStyle) continue;
    if (!aTake(c)) continue;
    // No line crosses a piece, so the pieces before it are those ending at or before it.
    const auto& ends = c.Style == ds_Vertical ? rights : bottoms;
    const int64_t at = c.Style == ds_Vertical ? c.X : c.Y;
    const int64_t before = std::upper_bound(ends.begin(), ends.end(), at) - ends.begin();
    const int64_t fuller = std::max(before, n - before);
    if (fuller < bestFuller) {
      bestFuller = fuller;
      best = i;
    }
  }
  return best;
}

// Moves line aIdx of aCuts to the front, the others keeping their order.
void MoveToFront(TDividerCuts& aCuts, int32_t aIdx) {
  for (int32_t i = aIdx; i > 1; --i) std::swap(*aCuts.GetItem(i), *aCuts.GetItem(i - 1));
}

}  // namespace

bool TDivider::FirstWayTime() const { return theHurriedNow || theClock->Now() - theDivideStart > kFirstWayDays; }

std::unique_ptr<TRectsOnPos> TDivider::DivideRegion(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth,
                                                    const TRectsOnPos& aComb, const TRegionPieces& aInside,
                                                    int32_t aDepth, TCutDirection aCutDir, int32_t& aCutDepth,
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
  int64_t covered = 0;
  for (int32_t i : aInside) covered += static_cast<int64_t>(aComb[i].Length) * aComb[i].Width;
  if (area - covered <= 0) {
    if (CheckDepth(aLeft, aTop, aLength, aWidth, aComb, aInside, aDepth, aCutDir, aCutDepth, aFirstCutDir)) {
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
  if (theFailedRegions.Has(aLeft, aTop, aLength, aWidth, aDepth, aCutDir)) return nullptr;
  ++theRegionsSearched;
  thePiecesWeighed += static_cast<int64_t>(aInside.size());
  // 4. How many lines per direction are worth trying below the top.
  const int32_t limit = aDepth == 0 ? 2147483647 : (DepthLimited() ? 2 : 3);
  // 5. Candidate lines.
  TDividerCuts cuts;
  const int32_t numRects = static_cast<int32_t>(aInside.size());
  cuts.FindInRegion(aLeft, aTop, aLength, aWidth, aComb, aInside, theMinCutSize, theMaxCutSizeAtRightEdge,
                    theMaxCutSizeAtBottomEdge, theMaxHorzCutLength, theMaxVertCutLength,
                    BorderAllowance(int64_t(aLeft) + aLength >= theSheetLength, theMaxCutSizeAtRightEdge,
                                    theTrimmedRightEdgeRest),
                    BorderAllowance(int64_t(aTop) + aWidth >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                    theTrimmedBottomEdgeRest));
  // A line that cuts off a part no wider than the kerf cuts off no material: a division
  // that takes it leaves two cuts where one does, and a rest that is the kerf alone.
  if (theKerf > 0)
    for (int32_t i = 1; i <= cuts.Count() && cuts.Count() > 1;) {
      const TDividerCut& c = *cuts.GetItem(i);
      const bool vertical = c.Style == ds_Vertical;
      const int64_t before = vertical ? int64_t(c.X) - aLeft : int64_t(c.Y) - aTop;
      const int64_t after = (vertical ? aLength : aWidth) - before;
      if (before <= theKerf || after <= theKerf)
        cuts.Delete(i);
      else
        ++i;
    }
  if (cuts.Count() == 0) {
    // 9. Nothing to cut: the region is one waste rectangle. A region that holds
    // pieces but offers no line cannot be cut out at all.
    aCutDepth = aDepth;
    auto r = std::make_unique<TRectsOnPos>();
    if (numRects > 0) {
      const TRectOnPos& only = aComb[aInside[0]];
      if (numRects == 1 && only.X == aLeft && only.Y == aTop && only.Length == aLength && only.Width == aWidth) {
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
    // Area of the pieces before a line: no line crosses a piece, so the pieces ending
    // at or before it, by prefix sums over the pieces sorted by their far edges.
    std::vector<std::pair<int64_t, int64_t>> byRight, byBottom;
    for (int32_t i : aInside) {
      const TRectOnPos& p = aComb[i];
      const int64_t a = static_cast<int64_t>(p.Length) * p.Width;
      byRight.push_back({static_cast<int64_t>(p.X) + p.Length, a});
      byBottom.push_back({static_cast<int64_t>(p.Y) + p.Width, a});
    }
    auto prefix = [](std::vector<std::pair<int64_t, int64_t>>& v) {
      std::sort(v.begin(), v.end());
      for (size_t j = 1; j < v.size(); ++j) v[j].second += v[j - 1].second;
    };
    prefix(byRight);
    prefix(byBottom);
    auto before = [](const std::vector<std::pair<int64_t, int64_t>>& v, int64_t aAt) -> int64_t {
      auto it = std::upper_bound(v.begin(), v.end(), std::make_pair(aAt, INT64_MAX));
      return it == v.begin() ? 0 : std::prev(it)->second;
    };
    auto coversASide = [&](const TDividerCut& c) {
      int64_t freeA, freeB;
      if (c.Style == ds_Vertical) {
        const int64_t a = before(byRight, c.X);
        freeA = static_cast<int64_t>(c.X - aLeft) * aWidth - a;
        int32_t l2 = aLeft + aLength - c.X;
        freeB = static_cast<int64_t>(l2) * aWidth - (covered - a);
      } else {
        const int64_t a = before(byBottom, c.Y);
        freeA = static_cast<int64_t>(c.Y - aTop) * aLength - a;
        int32_t w2 = aTop + aWidth - c.Y;
        freeB = static_cast<int64_t>(w2) * aLength - (covered - a);
      }
      return freeA <= 0 || freeB <= 0;
    };
    // Once the division's time for weighing is up, of the lines that cut off a covered
    // part the one that parts the pieces most evenly is tried first: it goes to the end
    // of the list, which is tried from its end.
    if (numRects > TDividerCuts::kFewPieces && FirstWayTime()) {
      const int32_t even = MostEvenLine(cuts, aComb, aInside, -1, coversASide);
      if (even > 0)
        for (int32_t i = even; i < cuts.Count(); ++i) std::swap(*cuts.GetItem(i), *cuts.GetItem(i + 1));
    }
    for (int32_t i = cuts.Count(); i >= 1 && !result; --i) {
      const TDividerCut c = *cuts.GetItem(i);
      if (!coversASide(c)) continue;
      auto into = std::make_unique<TRectsOnPos>();
      int32_t d = 0;
      TCutDirection f = cdAny;
      if (TryCut(c, aLeft, aTop, aLength, aWidth, aComb, aInside, aDepth, aCutDir, *into, d, f)) {
        result = std::move(into);
        aCutDepth = d;
        aFirstCutDir = f;
      }
      if (Cancelled()) return nullptr;
    }
  }
  // 7. Under a depth limit, lines bordered by pieces on both sides along their whole
  // length are not worth trying.
  std::unique_ptr<TEdgeIndex> edges;
  if (!result && cuts.Count() > 1) edges = std::make_unique<TEdgeIndex>(aComb, aInside);
  if (!result && DepthLimited() && cuts.Count() > 1) {
    for (int32_t i = 1; i <= cuts.Count() && cuts.Count() > 1;) {
      int64_t b, a;
      if (edges->OpenLength(*cuts.GetItem(i), b, a) == 0)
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
      if (!TryCut(*cuts.GetItem(1), aLeft, aTop, aLength, aWidth, aComb, aInside, aDepth, aCutDir, *into, d, f)) {
        if (!Cancelled()) theFailedRegions.Add(aLeft, aTop, aLength, aWidth, aDepth, aCutDir);
        return nullptr;
      }
      result = std::move(into);
      aCutDepth = d;
      aFirstCutDir = f;
    } else {
      ApplyStripRule(cuts, aLeft, aTop, aLength, aWidth);
      for (int32_t i = 1; i <= cuts.Count(); ++i) {
        TDividerCut* c = cuts.GetItem(i);
        int64_t before, after;
        edges->OpenLength(*c, before, after);
        int64_t note = (before + after) * 100 + (c->Style == ds_Vertical ? c->Y : c->X);
        if (static_cast<uint8_t>(c->Style) == static_cast<uint8_t>(aCutDir)) note *= 2;
        c->Note = static_cast<int32_t>(std::clamp<int64_t>(note, INT32_MIN, INT32_MAX));
      }
      cuts.SortByNote();
      // Once the time for weighing is up the region takes its first line that works:
      // the one that parts its pieces most evenly.
      if (numRects > TDividerCuts::kFewPieces && FirstWayTime())
        MoveToFront(cuts, MostEvenLine(cuts, aComb, aInside, -1, [](const TDividerCut&) { return true; }));
      int32_t tries[2] = {0, 0};
      int64_t bestAdj = 0, bestWasted = 0;
      Extended bestQuality = 0;
      int32_t bestDepth = 0;
      TCutDirection bestFirst = cdAny;
      for (int32_t i = 1; i <= cuts.Count(); ++i) {
        if (Cancelled()) return nullptr;
        const TDividerCut c = *cuts.GetItem(i);
        if (result) {
          // Once the division has run for kFirstWaySeconds, a region keeps the first way
          // of cutting it that works.
          const vm::TDateTime now = theClock->Now();
          if (theHurriedNow || now - theDivideStart > kFirstWayDays) break;
          const int32_t cap = now - theLastFoundDate > k25ms ? 1 : limit;
          if (tries[c.Style] >= cap) continue;
        }
        ++tries[c.Style];
        auto into = std::make_unique<TRectsOnPos>();
        int32_t d = 0;
        TCutDirection f = cdAny;
        if (!TryCut(c, aLeft, aTop, aLength, aWidth, aComb, aInside, aDepth, aCutDir, *into, d, f)) continue;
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
        theFailedRegions.Add(aLeft, aTop, aLength, aWidth, aDepth, aCutDir);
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
                      const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aDepth,
                      TCutDirection aCutDir, TRectsOnPos& aInto, int32_t& aCutDepth,
                      TCutDirection& aFirstCutDir) {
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
    const int32_t l1 = aLine.X - aLeft, l2 = aLeft + aLength - aLine.X;
    a = DivideRegion(aLeft, aTop, l1, aWidth, aComb, Part(aComb, aInside, aLeft, aTop, l1, aWidth), depth, dir, d1,
                     f1);
    if (!a) return false;
    b = DivideRegion(aLine.X, aTop, l2, aWidth, aComb, Part(aComb, aInside, aLine.X, aTop, l2, aWidth), depth, dir,
                     d2, f2);
  } else {
    const int32_t w1 = aLine.Y - aTop, w2 = aTop + aWidth - aLine.Y;
    a = DivideRegion(aLeft, aTop, aLength, w1, aComb, Part(aComb, aInside, aLeft, aTop, aLength, w1), depth, dir,
                     d1, f1);
    if (!a) return false;
    b = DivideRegion(aLeft, aLine.Y, aLength, w2, aComb, Part(aComb, aInside, aLeft, aLine.Y, aLength, w2), depth,
                     dir, d2, f2);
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
                          const TRegionPieces& aInside, int32_t aDepth, TCutDirection aCutDir, int32_t& aCutDepth,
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
  if (theFailedDepths.Has(aLeft, aTop, aLength, aWidth, aDepth, aCutDir)) return false;
  ++theRegionsSearched;
  thePiecesWeighed += static_cast<int64_t>(aInside.size());
  TDividerCuts cuts;
  const int32_t numRects = static_cast<int32_t>(aInside.size());
  cuts.FindInRegion(aLeft, aTop, aLength, aWidth, aComb, aInside, theMinCutSize, theMaxCutSizeAtRightEdge,
                    theMaxCutSizeAtBottomEdge, theMaxHorzCutLength, theMaxVertCutLength,
                    BorderAllowance(int64_t(aLeft) + aLength >= theSheetLength, theMaxCutSizeAtRightEdge,
                                    theTrimmedRightEdgeRest),
                    BorderAllowance(int64_t(aTop) + aWidth >= theSheetWidth, theMaxCutSizeAtBottomEdge,
                                    theTrimmedBottomEdgeRest));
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
    // Without a depth limit any line of the first line's direction gives the region the
    // same first cut; with one, once the time for weighing is up, a region takes the
    // first that works. Either way the line that parts the pieces most evenly goes first.
    if (numRects > TDividerCuts::kFewPieces && cuts.Count() > 1 && (!DepthLimited() || FirstWayTime()))
      MoveToFront(cuts, MostEvenLine(cuts, aComb, aInside, cuts.GetItem(1)->Style,
                                     [](const TDividerCut&) { return true; }));
    for (int32_t i = 1; i <= cuts.Count() && !ok; ++i) {
      int32_t d = 0;
      TCutDirection f = cdAny;
      if (TryCutDepth(*cuts.GetItem(i), aLeft, aTop, aLength, aWidth, aComb, aInside, aDepth, aCutDir, d, f)) {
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
  if (ok)
    theDepthHistory.Add(aLeft, aTop, aLength, aWidth, aCutDepth - aDepth, aCutDir, aFirstCutDir, nullptr);
  else if (!Cancelled())
    theFailedDepths.Add(aLeft, aTop, aLength, aWidth, aDepth, aCutDir);
  return ok;
}

bool TDivider::TryCutDepth(const TDividerCut& aLine, int32_t aLeft, int32_t aTop, int32_t aLength,
                           int32_t aWidth, const TRectsOnPos& aComb, const TRegionPieces& aInside, int32_t aDepth,
                           TCutDirection aCutDir, int32_t& aCutDepth, TCutDirection& aFirstCutDir) {
  const TCutDirection dir = LineDirection(aLine);
  const int32_t depth = aDepth + ((dir == cdVertical && aCutDir == cdHorizontal) ||
                                          (dir == cdHorizontal && aCutDir == cdVertical)
                                      ? 1
                                      : 0);
  if (DepthLimited() && depth > theMaxCutDepth) return false;
  int32_t d1 = 0, d2 = 0;
  TCutDirection f1, f2;
  bool ok;
  if (dir == cdVertical) {
    const int32_t l1 = aLine.X - aLeft, l2 = aLeft + aLength - aLine.X;
    ok = CheckDepth(aLeft, aTop, l1, aWidth, aComb, Part(aComb, aInside, aLeft, aTop, l1, aWidth), depth, dir, d1,
                    f1) &&
         CheckDepth(aLine.X, aTop, l2, aWidth, aComb, Part(aComb, aInside, aLine.X, aTop, l2, aWidth), depth, dir, d2,
                    f2);
  } else {
    const int32_t w1 = aLine.Y - aTop, w2 = aTop + aWidth - aLine.Y;
    ok = CheckDepth(aLeft, aTop, aLength, w1, aComb, Part(aComb, aInside, aLeft, aTop, aLength, w1), depth, dir, d1,
                    f1) &&
         CheckDepth(aLeft, aLine.Y, aLength, w2, aComb, Part(aComb, aInside, aLeft, aLine.Y, aLength, w2), depth, dir,
                    d2, f2);
  }
  if (!ok) return false;
  aCutDepth = std::max(d1, d2);
  aFirstCutDir = dir;
  return true;
}

}  // namespace qv
