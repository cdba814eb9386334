#include "uQvRectanglesGeometry.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "EngineRests.h"
#include "SearchStack.h"
#include "uQvDomainServices.h"
#include "uQvRunWarnings.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"

namespace qv {

TUsableSize CalcUsableSize(const TSheetFrame& aSheet, const TTrimRules& aRules) {
  const int64_t L = aSheet.Length, Wd = aSheet.Width, k = aSheet.Kerf;
  const int64_t Nk = aSheet.Nk(), Ek = aSheet.Ek(), Sk = aSheet.Sk(), Wk = aSheet.Wk();
  int64_t length, width;
  if (aRules.AllowEdgeCuts && aRules.EdgingCuts == ecOptimal) {
    // The last cut of the layout doubles as the trim cut on the east and south sides.
    length = Ek == 0 ? L - Wk + k : L - Wk - Ek + 2 * k;
    width = Sk == 0 ? Wd - Nk + k : Wd - Nk - Sk + 2 * k;
  } else {
    length = L - Wk - Ek + k;
    width = Wd - Nk - Sk + k;
  }
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kUnlimitedLength)); };
  return {clamp(length), clamp(width)};
}

namespace {

TCutDirection Swapped(TCutDirection d) {
  if (d == cdHorizontal) return cdVertical;
  if (d == cdVertical) return cdHorizontal;
  return d;
}

}  // namespace

TCutDepthSetting ConfigureCutDepth(const TSheetFrame& aSheet, const TTrimRules& aRules) {
  int64_t D = aRules.MaxCutDepthOn ? aRules.MaxCutDepth : kUnlimitedLength;
  TCutDirection d = aRules.FirstCutDirection;
  const bool n = aSheet.North > 0, w = aSheet.West > 0, e = aSheet.East > 0, s = aSheet.South > 0;
  // Levels spent when the first cut must run in direction aFirst: one more when the
  // device's own first direction is the other one.
  auto cost = [&](TCutDirection aAgainst, int aMore) { return d == aAgainst ? aMore + 1 : aMore; };

  if (!aRules.MaxCutDepthIncludeSheetEdging) {
    D -= 1;
  } else if (aRules.EdgingCuts == ecOptimal) {
    if (aRules.OriginEdgingCuts != oecTwoFullCuts && D == kUnlimitedLength) {
      // nothing to take
    } else if (n && w) {
      D -= 2;
      d = Swapped(d);
    } else if (n) {
      D -= cost(cdVertical, 1);
      d = cdHorizontal;
    } else if (w) {
      D -= cost(cdHorizontal, 1);
      d = cdVertical;
    } else {
      D -= 1;
    }
  } else if (aRules.EdgingCuts == ecHorizontalFirst || aRules.EdgingCuts == ecVerticalFirst) {
    const bool horzFirst = aRules.EdgingCuts == ecHorizontalFirst;
    if (aRules.OriginEdgingCuts == oecTwoFullCuts) {
      if (n && w) {
        if (horzFirst) {
          D -= cost(cdVertical, 2);
          if (s) D -= 1;
          d = s ? cdHorizontal : cdVertical;
        } else {
          D -= cost(cdHorizontal, 2);
          if (e) D -= 1;
          d = e ? cdVertical : cdHorizontal;
        }
      } else if (n) {
        D -= cost(cdVertical, 1);
        if (e) D -= 1;
        d = e ? cdVertical : cdHorizontal;
      } else if (w) {
        D -= cost(cdHorizontal, 1);
        if (s) D -= 1;
        d = s ? cdHorizontal : cdVertical;
      } else if (e && s) {
        D -= 2;
      } else if (e) {
        D -= cost(cdHorizontal, 1);
        d = cdVertical;
      } else if (s) {
        D -= cost(cdVertical, 1);
        d = cdHorizontal;
      } else {
        D -= 1;
      }
    } else if (aRules.OriginEdgingCuts == oecDefault) {
      if ((n || s) && (w || e)) {
        if (horzFirst) {
          D -= cost(cdVertical, 2);
          d = cdVertical;
        } else {
          D -= cost(cdHorizontal, 2);
          d = cdHorizontal;
        }
      } else if (n || s) {
        D -= cost(cdVertical, 1);
        d = cdHorizontal;
      } else if (w || e) {
        D -= cost(cdHorizontal, 1);
        d = cdVertical;
      } else {
        D -= 1;
      }
    }
  }
  TCutDepthSetting result;
  result.Clamped = D < 0;
  result.MaxCutDepth = static_cast<int32_t>(std::clamp<int64_t>(D, 0, kUnlimitedLength));
  result.FirstCutDirection = d;
  return result;
}

namespace {

// The stock's edges a trim strip may reach.
enum class TEdge : uint8_t { North, East, South, West };

// A trim cut with the layout is covered by the strips that reach the stock's edge along
// it, each with the kerf after it. Where the layout leaves a region one kerf wider than
// what lies in it (the engine's rest of the kerf alone, which the next cut's kerf takes
// whole and which has no rectangle on the sheet), the strips on either side of that part
// stop a kerf apart, and its end in the trim is in no strip and in no kerf after one,
// though the cut between the regions runs through it. The strip before such a gap (no
// wider than the kerf) grows over it, or the one after it where the first would meet a
// piece or another rest; a wider gap is left as it is.
void CloseTrimGaps(const TSheetFrame& aSheet, TEdge aEdge, const std::vector<TPlacedBlock>& aPieces,
                      TWasteRects& aWaste) {
  const int64_t k = aSheet.Kerf;
  if (k <= 0) return;
  const bool alongX = aEdge == TEdge::North || aEdge == TEdge::South;
  auto reaches = [&](const TWasteRect& r) {
    switch (aEdge) {
      case TEdge::North: return r.Y() == 0;
      case TEdge::West: return r.X() == 0;
      case TEdge::South: return int64_t(r.Y()) + r.Width() == aSheet.Width;
      default: return int64_t(r.X()) + r.Length() == aSheet.Length;
    }
  };
  auto start = [&](const TWasteRect& r) { return int64_t(alongX ? r.X() : r.Y()); };
  auto end = [&](const TWasteRect& r) { return start(r) + (alongX ? r.Length() : r.Width()); };
  // Whether the area of x0..x1, y0..y1 is free of pieces and of the other rests.
  auto free = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1, int aSkip) {
    auto meets = [&](int64_t x, int64_t y, int64_t l, int64_t w) { return x < x1 && x0 < x + l && y < y1 && y0 < y + w; };
    for (const TPlacedBlock& q : aPieces)
      if (meets(q.X, q.Y, q.XExtent, q.YExtent)) return false;
    for (int i = 0; i < aWaste.Count(); ++i)
      if (i != aSkip && meets(aWaste[i].X(), aWaste[i].Y(), aWaste[i].Length(), aWaste[i].Width())) return false;
    return true;
  };
  // Grows rest aIndex by aGap along the edge, after its end or before its start.
  auto grow = [&](int aIndex, int64_t aGap, bool aAfter) {
    TWasteRect& r = aWaste[aIndex];
    const int64_t x0 = r.X(), y0 = r.Y(), x1 = x0 + r.Length(), y1 = y0 + r.Width();
    const bool room = alongX ? (aAfter ? free(x1, y0, x1 + aGap, y1, aIndex) : free(x0 - aGap, y0, x0, y1, aIndex))
                             : (aAfter ? free(x0, y1, x1, y1 + aGap, aIndex) : free(x0, y0 - aGap, x1, y0, aIndex));
    if (!room) return false;
    const int32_t g = static_cast<int32_t>(aGap);
    if (alongX) {
      if (!aAfter) r.SetX(r.X() - g);
      r.SetLength(r.Length() + g);
    } else {
      if (!aAfter) r.SetY(r.Y() - g);
      r.SetWidth(r.Width() + g);
    }
    return true;
  };
  std::vector<int> strips;
  for (int i = 0; i < aWaste.Count(); ++i)
    if (reaches(aWaste[i])) strips.push_back(i);
  std::sort(strips.begin(), strips.end(), [&](int a, int b) { return start(aWaste[a]) < start(aWaste[b]); });
  int last = -1;  // the strip whose kerf ends furthest along the edge so far
  for (const int i : strips) {
    if (last >= 0) {
      const int64_t gap = start(aWaste[i]) - (end(aWaste[last]) + k);
      if (gap > 0 && gap <= k && !grow(last, gap, true)) grow(i, gap, false);
    }
    if (last < 0 || end(aWaste[i]) >= end(aWaste[last])) last = i;
  }
}

}  // namespace

void BuildTrimWaste(const TSheetFrame& aSheet, const TTrimRules& aRules,
                    const std::vector<TPlacedBlock>& aPieces, TWasteRects& aWaste,
                    TCutDirection aFirstCutDir) {
  const int32_t L = aSheet.Length, Wd = aSheet.Width, k = aSheet.Kerf;
  const int32_t N = aSheet.North, E = aSheet.East, S = aSheet.South, W = aSheet.West;
  const int32_t Nk = aSheet.Nk(), Ek = aSheet.Ek(), Sk = aSheet.Sk(), Wk = aSheet.Wk();
  const bool depthOn = aRules.MaxCutDepthOn;

  struct TStrip {
    int32_t Trim, X, Y, Length, Width;
  };
  auto addStrips = [&](std::initializer_list<TStrip> aStrips) {
    for (const TStrip& s : aStrips)
      if (s.Trim > 0) aWaste.Add(s.X, s.Y, s.Length, s.Width);
  };

  const TStrip north{N, 0, 0, L, N}, westBelowNorth{W, 0, Nk, W, Wd - Nk};
  switch (aRules.EdgingCuts) {
    case ecHorizontalFirst:
      if (aRules.OriginEdgingCuts == oecTwoFullCuts) {
        if (depthOn)
          addStrips({north, westBelowNorth, {E, L - E, Nk, E, Wd - Nk}, {S, Wk, Wd - S, L - Wk - Ek, S}});
        else
          addStrips({north, westBelowNorth, {S, Wk, Wd - S, L - Wk, S}, {E, L - E, Nk, E, Wd - Nk - Sk}});
      } else {
        addStrips({north, {W, 0, Nk, W, Wd - Nk - Sk}, {E, L - E, Nk, E, Wd - Nk - Sk}, {S, 0, Wd - S, L, S}});
      }
      return;
    case ecVerticalFirst:
      if (aRules.OriginEdgingCuts == oecTwoFullCuts) {
        if (depthOn)
          addStrips({{W, 0, 0, W, Wd}, {N, Wk, 0, L - Wk, N}, {S, Wk, Wd - S, L - Wk, S}, {E, L - E, Nk, E, Wd - Nk - Sk}});
        else
          addStrips({{W, 0, 0, W, Wd}, {N, Wk, 0, L - Wk, N}, {E, L - E, Nk, E, Wd - Nk}, {S, Wk, Wd - S, L - Ek - Wk, S}});
      } else {
        addStrips({{W, 0, 0, W, Wd}, {E, L - E, 0, E, Wd}, {N, Wk, 0, L - Ek - Wk, N}, {S, Wk, Wd - S, L - Ek - Wk, S}});
      }
      return;
    case ecOptimal:
      break;
    default:
      return;
  }

  // With the optimal order the trims are cut together with the layout. The waste the
  // engine left is widened over the trims next to it; only that waste, not the strips
  // added here, is widened.
  const int earlier = aWaste.Count();
  const bool mergedOrigin = aRules.OriginEdgingCuts == oecDefault && !depthOn;
  if (mergedOrigin) {
    if (N > 0) {
      for (const TPlacedBlock& p : aPieces) {
        if (p.Y != Nk) continue;
        int32_t x = p.XExtent;
        if (p.X + x >= L - Ek - k) x = L - p.X;
        if (p.X == Wk)
          aWaste.Add(0, 0, Wk + x, N);
        else
          aWaste.Add(p.X, 0, x, N);
      }
      for (int i = 0; i < earlier; ++i) {
        TWasteRect& r = aWaste[i];
        if (r.Y() == Nk) {
          r.SetY(0);
          r.SetWidth(r.Width() + Nk);
        }
      }
    }
    if (W > 0) {
      for (const TPlacedBlock& p : aPieces)
        if (p.X == Wk) aWaste.Add(0, p.Y, W, p.YExtent);
      for (int i = 0; i < earlier; ++i) {
        TWasteRect& r = aWaste[i];
        if (r.X() == Wk) {
          r.SetX(0);
          r.SetLength(r.Length() + Wk);
        }
      }
    }
  } else if (depthOn && (aRules.FirstCutDirection == cdHorizontal ||
                         (aRules.FirstCutDirection == cdAny && aFirstCutDir == cdVertical))) {
    addStrips({north, westBelowNorth});
  } else {
    addStrips({{W, 0, 0, W, Wd}, {N, Wk, 0, L - Wk, N}});
  }

  // A strip between a block (with its kerf) and the east (south) trim cut that is
  // narrower than the narrowest strip goes with the trim (RectanglesRoom): the trim grows by it
  // where nothing else lies in it. (A piece's own strip reaches a kerf further.)
  const int64_t eastRest = aRules.AllowEdgeCuts || E == 0 ? 0 : std::max(aRules.EastTrimRest, 0);
  const int64_t southRest = aRules.AllowEdgeCuts || S == 0 ? 0 : std::max(aRules.SouthTrimRest, 0);
  // Whether a piece or another of the earlier waste rectangles lies in a strip.
  auto taken = [&](int64_t aX0, int64_t aY0, int64_t aX1, int64_t aY1, int aSkip) {
    auto meets = [&](int64_t x, int64_t y, int64_t l, int64_t w) {
      return x < aX1 && aX0 < x + l && y < aY1 && aY0 < y + w;
    };
    for (const TPlacedBlock& q : aPieces)
      if (meets(q.X, q.Y, q.XExtent, q.YExtent)) return true;
    for (int i = 0; i < earlier; ++i)
      if (i != aSkip && meets(aWaste[i].X(), aWaste[i].Y(), aWaste[i].Length(), aWaste[i].Width())) return true;
    return false;
  };

  // Adds the strip at aX, aY of aLength by aWidth less what the waste listed so far
  // covers of it, along x (aAlongX) or along y: no place is listed twice.
  auto addFree = [&](int64_t aX, int64_t aY, int64_t aLength, int64_t aWidth, bool aAlongX) {
    std::vector<std::pair<int64_t, int64_t>> covered;
    for (int i = 0; i < aWaste.Count(); ++i) {
      const TWasteRect& r = aWaste[i];
      if (r.X() < aX + aLength && aX < int64_t(r.X()) + r.Length() && r.Y() < aY + aWidth &&
          aY < int64_t(r.Y()) + r.Width())
        covered.emplace_back(aAlongX ? r.X() : r.Y(), aAlongX ? int64_t(r.X()) + r.Length() : int64_t(r.Y()) + r.Width());
    }
    std::sort(covered.begin(), covered.end());
    int64_t at = aAlongX ? aX : aY;
    const int64_t to = at + (aAlongX ? aLength : aWidth);
    const auto add = [&](int64_t aFrom, int64_t aTo) {
      if (aTo <= aFrom) return;
      if (aAlongX)
        aWaste.Add(static_cast<int32_t>(aFrom), static_cast<int32_t>(aY), static_cast<int32_t>(aTo - aFrom),
                   static_cast<int32_t>(aWidth));
      else
        aWaste.Add(static_cast<int32_t>(aX), static_cast<int32_t>(aFrom), static_cast<int32_t>(aLength),
                   static_cast<int32_t>(aTo - aFrom));
    };
    for (const auto& [lo, hi] : covered) {
      add(at, std::min(lo, to));
      at = std::max(at, hi);
    }
    add(at, to);
  };

  // East: the rest right of the last piece of each row, and the waste that reaches it.
  // (Which pieces end at the east trim: their south strip reaches the sheet's edge.)
  // The waste widened first, then each piece's strip where no waste lies yet: a strip
  // beside a row of pieces that the engine's waste already covers is listed once.
  for (int i = 0; i < earlier; ++i) {
    TWasteRect& r = aWaste[i];
    const int64_t end = int64_t(r.X()) + r.Length();
    if (end >= L - Ek || (end >= L - Ek - eastRest && !taken(end, r.Y(), L, int64_t(r.Y()) + r.Width(), i)))
      r.SetLength(L - r.X());
  }
  std::vector<bool> atEast(aPieces.size(), false);
  for (size_t i = 0; i < aPieces.size(); ++i) {
    const TPlacedBlock& p = aPieces[i];
    const int64_t end = int64_t(p.X) + p.XExtent;
    if (end < L - Ek - std::max<int64_t>(k, eastRest)) continue;
    if (end < L - Ek - k && taken(end + k, p.Y, L, int64_t(p.Y) + p.YExtent, -1)) continue;
    atEast[i] = true;
    const int32_t r = L - k - p.XExtent - p.X;
    if (r > 0) addFree(k + p.X + p.XExtent, p.Y, r, p.YExtent, false);
  }

  // South, likewise. The strip reaches the sheet's west edge only where the west trim
  // was cut piece by piece; a full west strip already covers that corner.
  for (int i = 0; i < earlier; ++i) {
    TWasteRect& r = aWaste[i];
    const int64_t end = int64_t(r.Y()) + r.Width();
    if (end >= Wd - Sk || (end >= Wd - Sk - southRest && !taken(r.X(), end, int64_t(r.X()) + r.Length(), Wd, i)))
      r.SetWidth(Wd - r.Y());
  }
  for (size_t i = 0; i < aPieces.size(); ++i) {
    const TPlacedBlock& p = aPieces[i];
    const int64_t end = int64_t(p.Y) + p.YExtent;
    if (end < Wd - Sk - std::max<int64_t>(k, southRest)) continue;
    if (end < Wd - Sk - k && taken(p.X, end + k, int64_t(p.X) + p.XExtent, Wd, -1)) continue;
    const int32_t h = Wd - k - p.YExtent - p.Y;
    if (h <= 0) continue;
    int32_t x = p.XExtent;
    if (atEast[i]) x = L - p.X;
    if (mergedOrigin && p.X == Wk)
      addFree(0, k + p.Y + p.YExtent, Wk + x, h, true);
    else
      addFree(p.X, k + p.Y + p.YExtent, x, h, true);
  }

  // The strips along each trim cut with the layout leave no part of the trim between them.
  if (S > 0) CloseTrimGaps(aSheet, TEdge::South, aPieces, aWaste);
  if (E > 0) CloseTrimGaps(aSheet, TEdge::East, aPieces, aWaste);
  if (mergedOrigin && N > 0) CloseTrimGaps(aSheet, TEdge::North, aPieces, aWaste);
  if (mergedOrigin && W > 0) CloseTrimGaps(aSheet, TEdge::West, aPieces, aWaste);
}

namespace {

struct TBlock {
  int64_t X, Y, Length, Width;
};

struct TLineSums {
  int64_t Before = 0, After = 0;
};

class TCutPlanner {
 public:
  TCutPlanner(std::vector<TBlock> aBlocks, int64_t aKerf, bool aDepthOn)
      : theBlocks(std::move(aBlocks)), theKerf(aKerf), theDepthOn(aDepthOn) {}

  // The whole sheet: every block lies in it or not at all.
  void CutSheet(int64_t length, int64_t width, TCutDirection direction) {
    std::vector<int32_t> all;
    for (size_t i = 0; i < theBlocks.size(); ++i)
      if (Inside(theBlocks[i], 0, 0, length, width)) all.push_back(static_cast<int32_t>(i));
    CutRegion(0, 0, length, width, 1, direction, all);
  }

  // aInside: the blocks lying inside the region, in list order.
  void CutRegion(int64_t x0, int64_t y0, int64_t length, int64_t width, int depth, TCutDirection direction,
                 const std::vector<int32_t>& aInside) {
    if (length <= 0 || width <= 0) return;
    const int64_t k = theKerf;
    std::map<int64_t, TLineSums> vert, horz;  // keyed by X (vertical) and Y (horizontal)
    for (const int32_t bi : aInside) {
      const TBlock& b = theBlocks[static_cast<size_t>(bi)];
      const int64_t restBelow = y0 + width - (b.Y + b.Width);
      const int64_t restRight = x0 + length - (b.X + b.Length);
      const int64_t h = restBelow <= k ? y0 + width - b.Y : b.Width;
      const int64_t w = restRight <= k ? x0 + length - b.X : b.Length;
      if (x0 < b.X) vert[b.X].After += h;
      if (b.X + b.Length < x0 + length) {
        if (restRight > k) {
          vert[b.X + b.Length].Before += h;
        } else {
          vert[x0 + length].Before += h;
          TLineSums& line = vert[b.X + b.Length];
          line.Before += h;
          line.After += h;
        }
      }
      if (y0 < b.Y) horz[b.Y].After += w;
      if (b.Y + b.Width < y0 + width) {
        if (restBelow > k) {
          horz[b.Y + b.Width].Before += w;
        } else {
          horz[y0 + width].Before += w;
          TLineSums& line = horz[b.Y + b.Width];
          line.Before += w;
          line.After += w;
        }
      }
    }
    std::vector<int64_t> vs, hs;
    for (const auto& [x, sums] : vert) {
      if (sums.Before < width && sums.After < width) continue;
      if (OnExistingCut(true, x, y0, std::max(sums.Before, sums.After))) continue;
      vs.push_back(x);
    }
    for (const auto& [y, sums] : horz) {
      if (sums.Before < length && sums.After < length) continue;
      if (OnExistingCut(false, y, x0, std::max(sums.Before, sums.After))) continue;
      hs.push_back(y);
    }
    // The sums of a line fall short of the region by every part of one kerf beside it that
    // holds no block (a region one kerf wider than what lies in it: the cut after that part
    // takes what material it has). Where no line is found so among several blocks, every
    // line at a block's edge that runs through no block is a cut.
    if (vs.empty() && hs.empty() && aInside.size() > 1) {
      vs = ClearLines(true, x0, y0, length, width, aInside);
      hs = ClearLines(false, x0, y0, length, width, aInside);
    }
    if (vs.empty() && hs.empty()) return;
    int next = depth + 1;
    bool vertical;
    const size_t v = vs.size(), hc = hs.size();
    if (!theDepthOn || direction == cdAny) {
      vertical = v >= hc;
    } else if (direction == cdVertical) {
      vertical = !(v == 0 && hc > 0);
      if (!vertical) ++next;
    } else {
      vertical = false;
      if (hc == 0 && v > 0) {
        vertical = true;
        ++next;
      }
    }
    // The maps keep the lines sorted by their coordinate. The blocks go to the strip
    // their near edge lies in, when they lie inside it.
    const std::vector<int64_t>& lines = vertical ? vs : hs;
    std::vector<std::vector<int32_t>> parts(lines.size() + 1);
    for (const int32_t bi : aInside) {
      const TBlock& b = theBlocks[static_cast<size_t>(bi)];
      const int64_t at = vertical ? b.X : b.Y;
      const size_t part = static_cast<size_t>(std::upper_bound(lines.begin(), lines.end(), at) - lines.begin());
      const int64_t from = part == 0 ? (vertical ? x0 : y0) : lines[part - 1];
      const int64_t to = part == lines.size() ? (vertical ? x0 + length : y0 + width) : lines[part];
      const bool inside = vertical ? Inside(b, from, y0, to - from, width) : Inside(b, x0, from, length, to - from);
      if (inside) parts[part].push_back(bi);
    }
    int64_t p = vertical ? x0 : y0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const int64_t c = lines[i];
      if (vertical) {
        AddCut({c, y0, c, y0 + width});
        CutRegion(p, y0, c - p, width, next, cdHorizontal, parts[i]);
      } else {
        AddCut({x0, c, x0 + length, c});
        CutRegion(x0, p, length, c - p, next, cdVertical, parts[i]);
      }
      p = c;
    }
    if (vertical)
      CutRegion(p, y0, x0 + length - p, width, next, cdHorizontal, parts.back());
    else
      CutRegion(x0, p, length, y0 + width - p, next, cdVertical, parts.back());
  }

  struct TWideCut {
    int64_t PosX, PosY, TarX, TarY;
  };
  const std::vector<TWideCut>& Cuts() const { return theCuts; }
  size_t Blocks() const { return theBlocks.size(); }

 private:
  // The lines across the region (vertical ones by x, horizontal ones by y) at the blocks'
  // edges that no block of aInside straddles and no cut already made covers, in order.
  std::vector<int64_t> ClearLines(bool aVertical, int64_t x0, int64_t y0, int64_t length, int64_t width,
                                  const std::vector<int32_t>& aInside) const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    spans.reserve(aInside.size());
    for (const int32_t bi : aInside) {
      const TBlock& b = theBlocks[static_cast<size_t>(bi)];
      spans.push_back(aVertical ? std::pair{b.X, b.X + b.Length} : std::pair{b.Y, b.Y + b.Width});
    }
    std::sort(spans.begin(), spans.end());
    const int64_t from = aVertical ? x0 : y0, to = from + (aVertical ? length : width);
    const int64_t start = aVertical ? y0 : x0, extent = aVertical ? width : length;
    std::vector<int64_t> lines;
    auto add = [&](int64_t c) {
      if (c > from && c < to && (lines.empty() || lines.back() != c) && !OnExistingCut(aVertical, c, start, extent))
        lines.push_back(c);
    };
    int64_t reach = spans.front().second;
    for (size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first >= reach) {
        add(reach);
        add(spans[i].first);
      }
      reach = std::max(reach, spans[i].second);
    }
    return lines;
  }
  static bool Inside(const TBlock& b, int64_t x0, int64_t y0, int64_t length, int64_t width) {
    return !(b.X < x0 || b.Y < y0 || b.X + b.Length > x0 + length || b.Y + b.Width > y0 + width);
  }
  void AddCut(const TWideCut& aCut) {
    theCuts.push_back(aCut);
    // Cuts by the line they lie on: vertical ones by X, horizontal ones by Y.
    if (aCut.PosX == aCut.TarX) theOnLine[0][aCut.PosX].push_back({std::min(aCut.PosY, aCut.TarY), std::max(aCut.PosY, aCut.TarY)});
    if (aCut.PosY == aCut.TarY) theOnLine[1][aCut.PosY].push_back({std::min(aCut.PosX, aCut.TarX), std::max(aCut.PosX, aCut.TarX)});
  }
  // Whether a line lies on a cut already made (half-open extents; touching ends do not count).
  bool OnExistingCut(bool aVertical, int64_t aPos, int64_t aStart, int64_t aExtent) const {
    const int64_t a1 = aStart, a2 = aStart + aExtent;
    const auto& index = theOnLine[aVertical ? 0 : 1];
    const auto it = index.find(aPos);
    if (it == index.end()) return false;
    for (const auto& [b1, b2] : it->second)
      if (a1 < b2 && b1 < a2) return true;
    return false;
  }

  std::vector<TBlock> theBlocks;
  int64_t theKerf;
  bool theDepthOn;
  std::vector<TWideCut> theCuts;
  std::unordered_map<int64_t, std::vector<std::pair<int64_t, int64_t>>> theOnLine[2];
};

}  // namespace

std::vector<TCutLine> CalculateCutLines(const TSheetFrame& aSheet,
                                        const std::vector<TPlacedBlock>& aPieces,
                                        const TWasteRects& aWaste, TCutDirection aPrefCutDir,
                                        bool aDepthOn) {
  const int64_t L = aSheet.Length, Wd = aSheet.Width, k = aSheet.Kerf;
  std::vector<TBlock> blocks;
  blocks.reserve(aPieces.size() + static_cast<size_t>(aWaste.Count()));
  for (int i = 0; i < aWaste.Count(); ++i) {
    const TWasteRect& r = aWaste[i];
    blocks.push_back({r.X(), r.Y(), int64_t(r.Length()) + k, int64_t(r.Width()) + k});
  }
  for (const TPlacedBlock& p : aPieces)
    blocks.push_back({p.X, p.Y, int64_t(p.XExtent) + k, int64_t(p.YExtent) + k});
  TCutPlanner planner(std::move(blocks), k, aDepthOn);
  // The planner goes a level deeper for every nested region, so a sheet of many blocks
  // gets a stack sized for them (see the engine's search).
  RunWithSearchStack(kSearchStackBase + planner.Blocks() * SearchStackPerPiece(),
                     [&](const char*) { planner.CutSheet(L + k, Wd + k, aPrefCutDir); });

  std::vector<TCutLine> result;
  result.reserve(planner.Cuts().size());
  auto clampX = [&](int64_t v) { return static_cast<int32_t>(k > 0 ? std::min(v, L) : v); };
  auto clampY = [&](int64_t v) { return static_cast<int32_t>(k > 0 ? std::min(v, Wd) : v); };
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;
  for (const auto& c : planner.Cuts()) {
    const TCutLine cut{clampX(c.PosX), clampY(c.PosY), clampX(c.TarX), clampY(c.TarY)};
    // The cut at the far edge of a rest no wider than the kerf and the sheet's own edge
    // meet once clamped to the sheet; one cut is enough.
    if (seen.insert({cut.PosX, cut.PosY, cut.TarX, cut.TarY}).second) result.push_back(cut);
  }
  return result;
}

namespace {

// A recycle size plus the kerf, kept at the unlimited value.
int32_t PlusKerf(int64_t aSize, int64_t aKerf) {
  if (aSize >= kUnlimitedLength) return kUnlimitedLength;
  return static_cast<int32_t>(std::clamp<int64_t>(aSize + aKerf, 0, kUnlimitedLength));
}

}  // namespace

TRectanglesRoom RectanglesRoom(const TRectanglesStock& aStock) {
  TRectanglesRoom room;
  const int32_t k = aStock.Sheet.Kerf;
  room.Usable = CalcUsableSize(aStock.Sheet, aStock.Trims);
  room.MinCutSize = PlusKerf(aStock.MinCutWidth, k);
  if (aStock.Trims.AllowEdgeCuts) {
    room.RightEdgeRest = k;
    room.BottomEdgeRest = aStock.Kind == mk2D ? k : 0;
  } else if (aStock.Trims.EdgingCuts == ecOptimal) {
    // The trims on the east and south sides are cut with the layout, piece by piece: the
    // last cut before such a trim is the trim cut, and a rest narrower than the narrowest
    // strip goes with the trim.
    if (aStock.Sheet.East > 0) room.RightEdgeRest = std::max(room.MinCutSize - 1, 0);
    if (aStock.Sheet.South > 0 && aStock.Kind == mk2D) room.BottomEdgeRest = std::max(room.MinCutSize - 1, 0);
  }
  return room;
}

TFitAlone FitAlone(const TRectanglesStock& aStock, int64_t aCuttingLength, int64_t aCuttingWidth) {
  const TRectanglesRoom room = RectanglesRoom(aStock);
  const int64_t x = aCuttingLength + aStock.Sheet.Kerf, y = aCuttingWidth + aStock.Sheet.Kerf;
  if (x > room.Usable.Length || y > room.Usable.Width) return TFitAlone::TooLarge;
  // Alone, the piece's region is the whole sheet: its rests lie before the sheet's edges.
  const int32_t right = BorderAllowance(true, room.RightEdgeRest, 0);
  const int32_t bottom = BorderAllowance(true, room.BottomEdgeRest, 0);
  if (!RestAllowed(room.Usable.Length - x, room.MinCutSize, right) ||
      !RestAllowed(room.Usable.Width - y, room.MinCutSize, bottom))
    return TFitAlone::LastCutOffTheStock;
  return TFitAlone::Fits;
}

TEngineSetup MakeEngineSetup(const TRectanglesStock& aStock, const TRectanglesProfile& aProfile,
                             TFieldSum aPiecesField) {
  using P = TRectanglesProfile;
  TEngineSetup e;
  const int32_t k = aStock.Sheet.Kerf;
  const bool is2D = aStock.Kind == mk2D, is1D = aStock.Kind == mk1D;
  const TUsableSize usable = CalcUsableSize(aStock.Sheet, aStock.Trims);
  e.SheetLength = usable.Length;
  e.SheetWidth = usable.Width;
  e.StockLength = aStock.Sheet.Length;
  e.StockWidth = aStock.Sheet.Width;
  // The first step keeps its whole 32-bit count (its default means every piece kind);
  // only the next steps' tries live in a byte. Below 1 nothing would be placed.
  e.FirstStepTries = is1D ? kUnlimitedLength
                          : static_cast<int32_t>(std::clamp<int64_t>(aProfile.FirstStepTries, 1, kUnlimitedLength));
  e.Step1Tries = e.Step2Tries = static_cast<uint8_t>(std::clamp<int64_t>(aProfile.NextStepTries, 1, 255));
  e.ReduceStepsSwitchLimit = aProfile.DynMethodSwitchOn ? aProfile.DynMethodSwitch / 3 : 0;
  if (is1D) {
    e.OnlyBigToSmall = true;
    e.FirstByWidth = false;
  } else {
    e.OnlyBigToSmall = false;
    switch (aProfile.FirstTryDirection) {
      case P::ftByLength: e.FirstByWidth = false; break;
      case P::ftByWidth: e.FirstByWidth = true; break;
      default: e.FirstByWidth = usable.Width < usable.Length; break;
    }
  }
  e.MinShorterRecycleSize = PlusKerf(aStock.MinShorterRecycleSize, k);
  e.MinLongerRecycleSize = PlusKerf(aStock.MinLongerRecycleSize, k);
  e.PrefShorterRecycleSize = PlusKerf(aStock.PrefShorterRecycleSize, k);
  e.PrefLongerRecycleSize = PlusKerf(aStock.PrefLongerRecycleSize, k);
  // The rests the pieces may leave: the same rule as FitAlone's.
  const TRectanglesRoom room = RectanglesRoom(aStock);
  e.MinCutSize = room.MinCutSize;
  e.Kerf = k;
  if (aStock.Trims.AllowEdgeCuts) {
    e.MaxCutSizeAtRightEdge = room.RightEdgeRest;
    e.MaxCutSizeAtBottomEdge = room.BottomEdgeRest;
  } else {
    e.TrimmedRightEdgeRest = room.RightEdgeRest;
    e.TrimmedBottomEdgeRest = room.BottomEdgeRest;
  }
  if (is2D && aStock.Trims.MaxCutDepthOn) {
    const TCutDepthSetting depth = ConfigureCutDepth(aStock.Sheet, aStock.Trims);
    e.MaxCutDepth = depth.MaxCutDepth;
    e.FirstCutDirection = depth.FirstCutDirection;
    e.CutDepthClamped = depth.Clamped;
    if (depth.Clamped)
      RunWarning(vm::Format("The trim cuts of sheet %s need more cut levels than the device's %d; "
                            "the layout gets none",
                            FormatInputSize(aStock.Sheet.Length, aStock.Sheet.Width), aStock.Trims.MaxCutDepth));
  }
  if (is2D && aStock.MaxCutLengthByLengthOn) e.MaxHorzCutLength = PlusKerf(aStock.MaxCutLengthByLength, k);
  if (is2D && aStock.MaxCutLengthByWidthOn) e.MaxVertCutLength = PlusKerf(aStock.MaxCutLengthByWidth, k);
  e.StripCutting = aStock.StripCuts;
  e.MaxCombinationCount = aProfile.MaxCombsOn
                              ? static_cast<int32_t>(std::clamp<int64_t>(aProfile.MaxCombs, 0, kUnlimitedLength))
                              : 0;
  e.FastMethodSwitchLimit = e.VeryFastMethodSwitchLimit =
      aProfile.DynMethodSwitchOn ? aProfile.DynMethodSwitch : 0;
  const uint16_t levels = aProfile.OptimizationLevels;
  e.DoPredict = levels & P::kPredict;
  e.DoLastSheetOptimization = levels & P::kLastSheetOptimization;
  e.DoFirstFullFit = levels & P::kFirstFullFit;
  e.DoEqualAndMoreEqual = levels & P::kEqualAndMoreEqual;
  const Extended usableField = Extended(usable.Length) * Extended(usable.Width);
  e.FastMethod = (levels & P::kOnlyFastMethod) ||
                 (aProfile.LastPaneFastMetOn && usableField > 0 &&
                  Extended(aPiecesField) / usableField < Extended(aProfile.LastPaneFastMet) / 100);
  e.SelectByWeight = levels & P::kAI;
  return e;
}

void PlaceEngineLayout(const TSheetFrame& aSheet, const TTrimRules& aRules,
                       const std::vector<TEngineRect>& aPlaced, const std::vector<TEngineRect>& aEngineWaste,
                       TCutDirection aFirstCutDir, const TPieceMatcher& aMatch,
                       std::vector<TSheetPiece>& aPieces, TWasteRects& aWaste) {
  const int32_t k = aSheet.Kerf, dx = aSheet.Wk(), dy = aSheet.Nk();
  aPieces.clear();
  aWaste.Clear();
  aPieces.reserve(aPlaced.size());
  for (const TEngineRect& r : aPlaced) {
    TSheetPiece p;
    if (!aMatch(r.Length - k, r.Width - k, p.Piece, p.Rotated))
      vm::RaiseAssertion("Placed rectangle matches no piece", __FILE__, __LINE__);
    p.X = r.X + dx;
    p.Y = r.Y + dy;
    p.XExtent = r.Length - k;
    p.YExtent = r.Width - k;
    aPieces.push_back(p);
  }
  for (const TEngineRect& r : aEngineWaste) {
    if (r.Length - k < 1 || r.Width - k < 1) continue;
    aWaste.Add(r.X + dx, r.Y + dy, r.Length - k, r.Width - k);
  }
  std::vector<TPlacedBlock> blocks;
  blocks.reserve(aPieces.size());
  for (const TSheetPiece& p : aPieces) blocks.push_back({p.X, p.Y, p.XExtent, p.YExtent});
  BuildTrimWaste(aSheet, aRules, blocks, aWaste, aFirstCutDir);
}

TPieceOrnament TurnedOrnament(TPieceOrnament aOrnament) {
  switch (aOrnament) {
    case oByWidth: return oByLength;
    case oByLength: return oByWidth;
    default: return oNone;
  }
}

int MatchPiece(const std::vector<TPieceView>& aPieces, const std::vector<int64_t>& aIds,
               const void* aMaterial, int32_t aLength, int32_t aWidth, TPieceOrnament aOrnament,
               bool& aRotated, int& aIdIndex) {
  int found = -1;
  int32_t bestPriority = 0;
  const TPieceOrnament turned = TurnedOrnament(aOrnament);
  for (size_t i = 0; i < aPieces.size(); ++i) {
    const TPieceView& p = aPieces[i];
    if (p.Material != aMaterial) continue;
    if (found >= 0 && p.EffectivePriority <= bestPriority) continue;
    bool rotated;
    if (p.CuttingLength == aLength && p.CuttingWidth == aWidth && p.Ornaments.Contains(aOrnament))
      rotated = false;
    else if (p.CuttingLength == aWidth && p.CuttingWidth == aLength && p.Ornaments.Contains(turned))
      rotated = true;
    else
      continue;
    const auto it = std::lower_bound(aIds.begin(), aIds.end(), p.Id);
    if (it == aIds.end() || *it != p.Id) continue;
    found = static_cast<int>(i);
    bestPriority = p.EffectivePriority;
    aRotated = rotated;
    aIdIndex = static_cast<int>(it - aIds.begin());
  }
  return found;
}

}  // namespace qv

namespace qv {

namespace {
uint64_t SizeKey(int32_t aLength, int32_t aWidth) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(aLength)) << 32) | static_cast<uint32_t>(aWidth);
}
}  // namespace

TPieceIndex::TPieceIndex(const std::vector<TPieceView>& aPieces) : thePieces(aPieces) {
  // Pieces of one id share their format: only the first of them can ever be found.
  for (size_t i = 0; i < aPieces.size(); ++i) {
    const TPieceView& p = aPieces[i];
    if (theLeft[p.Id]++ == 0) theBySize[SizeKey(p.CuttingLength, p.CuttingWidth)].push_back(static_cast<int>(i));
  }
}

int TPieceIndex::Take(const void* aMaterial, int32_t aLength, int32_t aWidth, TPieceOrnament aOrnament,
                      bool& aRotated) {
  int found = -1;
  bool foundRotated = false;
  const TPieceOrnament turned = TurnedOrnament(aOrnament);
  auto consider = [&](int i) {
    const TPieceView& p = thePieces[static_cast<size_t>(i)];
    if (p.Material != aMaterial) return;
    bool rotated;
    if (p.CuttingLength == aLength && p.CuttingWidth == aWidth && p.Ornaments.Contains(aOrnament))
      rotated = false;
    else if (p.CuttingLength == aWidth && p.CuttingWidth == aLength && p.Ornaments.Contains(turned))
      rotated = true;
    else
      return;
    const auto left = theLeft.find(p.Id);
    if (left == theLeft.end() || left->second <= 0) return;
    // The highest priority wins; among equals the first in the list.
    if (found >= 0) {
      const TPieceView& f = thePieces[static_cast<size_t>(found)];
      if (p.EffectivePriority < f.EffectivePriority || (p.EffectivePriority == f.EffectivePriority && i > found))
        return;
    }
    found = i;
    foundRotated = rotated;
  };
  for (const uint64_t key : {SizeKey(aLength, aWidth), SizeKey(aWidth, aLength)}) {
    const auto it = theBySize.find(key);
    if (it != theBySize.end())
      for (int i : it->second) consider(i);
    if (aLength == aWidth) break;
  }
  if (found >= 0) {
    --theLeft[thePieces[static_cast<size_t>(found)].Id];
    aRotated = foundRotated;
  }
  return found;
}

}  // namespace qv
