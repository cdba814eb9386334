/*
 * Verifies a finished guillotine layout without the engine, returning the first violation found as
 * text. CheckLayout turns each piece into a box that includes its kerf, rejects boxes that leave
 * the sheet or overlap, then has TCutSearch look for a cut tree with the fewest direction changes.
 * The search splits a region at piece edges, recurses into both halves and memoises each region.
 * CheckWaste is separate and compares waste rectangles with the sheet, the pieces and one another.
 */
#include "LayoutChecker.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

namespace qvtest {

namespace {

// Marks a region that no cut tree can separate. It is far above real counts, yet adding a
// direction change to it cannot overflow int.
constexpr int kImpossible = 1 << 29;

struct TBox {
  int64_t X0, Y0, X1, Y1;
};

std::string Describe(const TCheckRect& r) {
  std::ostringstream s;
  s << "(" << r.X << ", " << r.Y << ", " << r.Length << " x " << r.Width << ")";
  return s.str();
}

class TCutSearch {
 public:
  TCutSearch(int64_t aL, int64_t aW, std::vector<TBox> aBoxes, const TCheckRules& aRules)
      : theL(aL), theW(aW), theBoxes(std::move(aBoxes)), theRules(aRules) {}

  // Fewest direction changes that separate the region's pieces, or kImpossible.
  int Need(const TBox& r, TCheckDir aEntered) {
    // The entry direction belongs in the key because the same region can cost one change more when
    // entered the other way.
    auto key = std::make_tuple(r.X0, r.Y0, r.X1, r.Y1, static_cast<int>(aEntered));
    auto it = theMemo.find(key);
    if (it != theMemo.end()) return it->second;
    int result = Compute(r, aEntered);
    theMemo.emplace(key, result);
    return result;
  }

 private:
  // Exhaustive recursion over the valid cuts of one region. It terminates because a cut lies
  // strictly inside the region, so both halves are smaller.
  int Compute(const TBox& r, TCheckDir aEntered) {
    std::vector<const TBox*> inside;
    for (const TBox& b : theBoxes)
      if (b.X0 >= r.X0 && b.Y0 >= r.Y0 && b.X1 <= r.X1 && b.Y1 <= r.Y1) inside.push_back(&b);
    if (inside.empty()) return 0;
    // A lone piece is finished only when its box fills the region; otherwise waste must still be
    // cut off it.
    if (inside.size() == 1 && inside[0]->X0 == r.X0 && inside[0]->Y0 == r.Y0 && inside[0]->X1 == r.X1 &&
        inside[0]->Y1 == r.Y1)
      return 0;
    std::vector<int64_t> xs, ys;
    for (const TBox* b : inside) {
      xs.push_back(b->X0);
      xs.push_back(b->X1);
      ys.push_back(b->Y0);
      ys.push_back(b->Y1);
    }
    auto uniq = [](std::vector<int64_t>& v) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    uniq(xs);
    uniq(ys);
    auto validCut = [&](bool aVertical, int64_t c) {
      const int64_t lo = aVertical ? r.X0 : r.Y0, hi = aVertical ? r.X1 : r.Y1;
      if (c <= lo || c >= hi) return false;
      // A cut runs across the whole region, so a vertical one is as long as the region is high.
      if (aVertical ? (r.Y1 - r.Y0) > theRules.MaxVertCutLength : (r.X1 - r.X0) > theRules.MaxHorzCutLength)
        return false;
      for (const TBox* b : inside)
        if (aVertical ? (b->X0 < c && c < b->X1) : (b->Y0 < c && c < b->Y1)) return false;
      if (theRules.MinCutSize > 0) {
        const int64_t allowance = aVertical ? theRules.MaxCutSizeAtRightEdge : theRules.MaxCutSizeAtBottomEdge;
        // The near side has no allowance, the far side does. With a minimum of 20 and an allowance
        // of 5 on a region from 0 to 100, a cut at 10 fails, 90 fails (rest 10) and 96 passes
        // (rest 4).
        if (c - lo < theRules.MinCutSize) return false;
        if (hi - c < theRules.MinCutSize && hi - c > allowance) return false;
      }
      return true;
    };
    std::vector<int64_t> vCuts, hCuts;
    for (int64_t x : xs)
      if (validCut(true, x)) vCuts.push_back(x);
    for (int64_t y : ys)
      if (validCut(false, y)) hCuts.push_back(y);
    // Strips are compulsory only while a valid lengthwise cut exists; without one, the vertical
    // cuts stay available.
    if (theRules.Strip == TCheckStrip::ByLength && r.X0 == 0 && r.X1 == theL && !hCuts.empty()) vCuts.clear();
    if (theRules.Strip == TCheckStrip::ByWidth && r.Y0 == 0 && r.Y1 == theW && !vCuts.empty()) hCuts.clear();
    int best = kImpossible;
    auto tryCuts = [&](const std::vector<int64_t>& aCuts, TCheckDir aDir) {
      const int change = (aEntered != TCheckDir::Any && aEntered != aDir) ? 1 : 0;
      for (int64_t c : aCuts) {
        // Every cut of this direction costs at least this change, so none can beat the best any
        // more.
        if (change >= best) return;
        TBox a = r, b = r;
        if (aDir == TCheckDir::Vertical) {
          a.X1 = c;
          b.X0 = c;
        } else {
          a.Y1 = c;
          b.Y0 = c;
        }
        int na = Need(a, aDir);
        if (na >= kImpossible || change + na >= best) continue;
        int nb = Need(b, aDir);
        if (nb >= kImpossible) continue;
        // The halves are separate branches of the tree, so the deeper one counts, not their sum: a
        // change of 1 with halves needing 2 and 1 gives 3.
        best = std::min(best, change + std::max(na, nb));
      }
    };
    tryCuts(vCuts, TCheckDir::Vertical);
    tryCuts(hCuts, TCheckDir::Horizontal);
    return best;
  }

  int64_t theL, theW;
  std::vector<TBox> theBoxes;
  // Held by reference, so the rules must outlive the search.
  const TCheckRules& theRules;
  std::map<std::tuple<int64_t, int64_t, int64_t, int64_t, int>, int> theMemo;
};

}  // namespace

TCheckResult CheckLayout(int64_t aSheetLength, int64_t aSheetWidth, const std::vector<TCheckRect>& aPieces,
                         const TCheckRules& aRules) {
  TCheckResult res;
  std::vector<TBox> boxes;
  for (const TCheckRect& p : aPieces) {
    if (p.Length <= 0 || p.Width <= 0) {
      res.Error = "empty piece " + Describe(p);
      return res;
    }
    if (p.X < 0 || p.Y < 0 || p.X + p.Length > aSheetLength || p.Y + p.Width > aSheetWidth) {
      res.Error = "piece outside the sheet " + Describe(p);
      return res;
    }
    // The piece with the kerf right of and below it, as far as the sheet reaches.
    boxes.push_back(TBox{p.X, p.Y, std::min(aSheetLength, p.X + p.Length + aRules.Kerf),
                         std::min(aSheetWidth, p.Y + p.Width + aRules.Kerf)});
  }
  // Boxes and pieces share indices. Touching edges are allowed, but a gap below the kerf is not:
  // with kerf 4, a piece ending at 100 collides with one starting at 102.
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TBox &a = boxes[i], &b = boxes[j];
      if (a.X0 < b.X1 && b.X0 < a.X1 && a.Y0 < b.Y1 && b.Y0 < a.Y1) {
        res.Error = "pieces overlap (kerf included): " + Describe(aPieces[i]) + " and " + Describe(aPieces[j]);
        return res;
      }
    }
  TCutSearch search(aSheetLength, aSheetWidth, boxes, aRules);
  const int need = search.Need(TBox{0, 0, aSheetLength, aSheetWidth}, aRules.EnteredDir);
  // Tested before the depth limit, so the marker is never reported as a number of changes.
  if (need >= kImpossible) {
    res.Error = "no guillotine cut tree separates the pieces within the cut rules";
    return res;
  }
  if (aRules.MaxCutDepth >= 0 && need > aRules.MaxCutDepth) {
    res.Error = "the layout needs " + std::to_string(need) + " direction changes, the device allows " +
                std::to_string(aRules.MaxCutDepth);
    res.CutDepth = need;
    return res;
  }
  res.Ok = true;
  res.CutDepth = need;
  return res;
}

TCheckResult CheckWaste(int64_t aSheetLength, int64_t aSheetWidth, const std::vector<TCheckRect>& aPieces,
                        const std::vector<TCheckRect>& aWaste, int64_t aKerf) {
  TCheckResult res;
  for (size_t i = 0; i < aWaste.size(); ++i) {
    const TCheckRect& w = aWaste[i];
    if (w.Length <= 0 || w.Width <= 0 || w.X < 0 || w.Y < 0 || w.X + w.Length > aSheetLength ||
        w.Y + w.Width > aSheetWidth) {
      res.Error = "waste outside the sheet " + Describe(w);
      return res;
    }
    for (const TCheckRect& p : aPieces) {
      // The kerf extends the piece right and down only: waste may end exactly at the piece's left
      // edge, but after a piece ending at 100 with kerf 4 it must start at 104 or later.
      if (w.X < p.X + p.Length + aKerf && p.X < w.X + w.Length && w.Y < p.Y + p.Width + aKerf &&
          p.Y < w.Y + w.Width) {
        res.Error = "waste " + Describe(w) + " covers piece " + Describe(p);
        return res;
      }
    }
    for (size_t j = i + 1; j < aWaste.size(); ++j) {
      const TCheckRect& o = aWaste[j];
      if (w.X < o.X + o.Length && o.X < w.X + w.Length && w.Y < o.Y + o.Width && o.Y < w.Y + w.Width) {
        res.Error = "waste rectangles overlap: " + Describe(w) + " and " + Describe(o);
        return res;
      }
    }
  }
  res.Ok = true;
  return res;
}

}  // namespace qvtest
