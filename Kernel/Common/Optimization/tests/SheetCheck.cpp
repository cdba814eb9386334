#include "SheetCheck.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>

namespace qv::testing {
namespace {

struct TBox {
  int64_t x1, y1, x2, y2;
  int64_t Area() const { return (x2 - x1) * (y2 - y1); }
};

bool Overlap(const TBox& a, const TBox& b) {
  return std::min(a.x2, b.x2) > std::max(a.x1, b.x1) && std::min(a.y2, b.y2) > std::max(a.y1, b.y1);
}

std::string Str(const TBox& b) {
  std::ostringstream s;
  s << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
  return s.str();
}

// Cells of a compressed grid over the given coordinates.
struct TGrid {
  std::vector<int64_t> xs, ys;
  TGrid(std::set<int64_t> aXs, std::set<int64_t> aYs)
      : xs(aXs.begin(), aXs.end()), ys(aYs.begin(), aYs.end()) {}
  size_t Nx() const { return xs.size() - 1; }
  size_t Ny() const { return ys.size() - 1; }
  size_t Ix(int64_t x) const { return std::lower_bound(xs.begin(), xs.end(), x) - xs.begin(); }
  size_t Iy(int64_t y) const { return std::lower_bound(ys.begin(), ys.end(), y) - ys.begin(); }
};

}  // namespace

std::vector<std::string> CheckSheet(const TSheetFrame& aSheet,
                                    const std::vector<TPlacedBlock>& aPieces,
                                    const TWasteRects& aWaste,
                                    const std::vector<TCutLine>& aCuts) {
  std::vector<std::string> faults;
  const int64_t L = aSheet.Length, Wd = aSheet.Width, k = aSheet.Kerf;
  std::vector<TBox> pieces, waste;
  for (const TPlacedBlock& p : aPieces)
    pieces.push_back({p.X, p.Y, int64_t(p.X) + p.XExtent, int64_t(p.Y) + p.YExtent});
  for (int i = 0; i < aWaste.Count(); ++i) {
    const TWasteRect& r = aWaste[i];
    waste.push_back({r.X(), r.Y(), int64_t(r.X()) + r.Length(), int64_t(r.Y()) + r.Width()});
  }
  std::vector<TBox> all = pieces;
  all.insert(all.end(), waste.begin(), waste.end());
  for (size_t i = 0; i < all.size(); ++i) {
    const TBox& b = all[i];
    const char* kind = i < pieces.size() ? "piece " : "waste ";
    if (b.x1 < 0 || b.y1 < 0 || b.x2 > L || b.y2 > Wd || b.x2 <= b.x1 || b.y2 <= b.y1)
      faults.push_back(kind + Str(b) + " is empty or outside the sheet");
    for (size_t j = i + 1; j < all.size(); ++j)
      if (Overlap(b, all[j])) faults.push_back(kind + Str(b) + " overlaps " + Str(all[j]));
  }

  // Coverage of the kerf-enlarged blocks on (L + k) x (Wd + k).
  {
    std::set<int64_t> xs{0, L + k}, ys{0, Wd + k};
    std::vector<TBox> enlarged;
    for (const TBox& b : all) {
      enlarged.push_back({b.x1, b.y1, b.x2 + k, b.y2 + k});
      xs.insert({b.x1, b.x2 + k});
      ys.insert({b.y1, b.y2 + k});
    }
    TGrid g(xs, ys);
    std::vector<int> cover(g.Nx() * g.Ny(), 0);
    for (const TBox& b : enlarged)
      for (size_t ix = g.Ix(b.x1); ix < g.Ix(b.x2); ++ix)
        for (size_t iy = g.Iy(b.y1); iy < g.Iy(b.y2); ++iy) ++cover[ix * g.Ny() + iy];
    // An uncovered cell is only acceptable as part of a strip no wider than one kerf:
    // the uncovered run through it, along x or along y, must be at most k long.
    auto run = [&](size_t ix, size_t iy, bool alongX) {
      size_t a = alongX ? ix : iy, b = a;
      auto free = [&](size_t c) {
        return cover[(alongX ? c : ix) * g.Ny() + (alongX ? iy : c)] == 0;
      };
      const size_t n = alongX ? g.Nx() : g.Ny();
      while (a > 0 && free(a - 1)) --a;
      while (b + 1 < n && free(b + 1)) ++b;
      const auto& cs = alongX ? g.xs : g.ys;
      return cs[b + 1] - cs[a];
    };
    auto thin = [&](size_t ix, size_t iy) {
      return cover[ix * g.Ny() + iy] != 0 || run(ix, iy, true) <= k || run(ix, iy, false) <= k;
    };
    // Where two such strips meet (a rest at a region's right edge and one below a
    // piece), the corner they share has long runs both ways; it is acceptable when it
    // is no larger than k either way and every uncovered cell around it is a strip.
    auto corner = [&](size_t ix, size_t iy) {
      if (g.xs[ix + 1] - g.xs[ix] > k || g.ys[iy + 1] - g.ys[iy] > k) return false;
      return (ix == 0 || thin(ix - 1, iy)) && (ix + 1 >= g.Nx() || thin(ix + 1, iy)) &&
             (iy == 0 || thin(ix, iy - 1)) && (iy + 1 >= g.Ny() || thin(ix, iy + 1));
    };
    for (size_t ix = 0; ix < g.Nx(); ++ix)
      for (size_t iy = 0; iy < g.Ny(); ++iy) {
        if (!thin(ix, iy) && !corner(ix, iy)) {
          faults.push_back("uncovered area at " + Str({g.xs[ix], g.ys[iy], g.xs[ix + 1], g.ys[iy + 1]}));
          ix = g.Nx() - 1;  // one message is enough
          break;
        }
      }
  }

  // Trim strips: no piece reaches into a trim, and every point of it lies in waste or in
  // the kerf after a block (where the layout's last cut doubles as the trim cut).
  std::vector<TBox> wasteK;
  for (const TBox& w : all) wasteK.push_back({w.x1, w.y1, w.x2 + k, w.y2 + k});
  auto covered = [&](const TBox& aArea) {
    std::set<int64_t> xs{aArea.x1, aArea.x2}, ys{aArea.y1, aArea.y2};
    for (const TBox& w : wasteK) {
      if (w.x1 > aArea.x1 && w.x1 < aArea.x2) xs.insert(w.x1);
      if (w.x2 > aArea.x1 && w.x2 < aArea.x2) xs.insert(w.x2);
      if (w.y1 > aArea.y1 && w.y1 < aArea.y2) ys.insert(w.y1);
      if (w.y2 > aArea.y1 && w.y2 < aArea.y2) ys.insert(w.y2);
    }
    TGrid g(xs, ys);
    for (size_t ix = 0; ix < g.Nx(); ++ix)
      for (size_t iy = 0; iy < g.Ny(); ++iy) {
        const int64_t cx = g.xs[ix], cy = g.ys[iy];
        bool in = false;
        for (const TBox& w : wasteK)
          if (cx >= w.x1 && cx < w.x2 && cy >= w.y1 && cy < w.y2) in = true;
        if (!in) return false;
      }
    return true;
  };
  struct {
    int32_t trim;
    TBox area;
    const char* name;
  } trims[] = {{aSheet.North, {0, 0, L, aSheet.North}, "north"},
               {aSheet.South, {0, Wd - aSheet.South, L, Wd}, "south"},
               {aSheet.West, {0, 0, aSheet.West, Wd}, "west"},
               {aSheet.East, {L - aSheet.East, 0, L, Wd}, "east"}};
  for (const auto& t : trims) {
    if (t.trim <= 0) continue;
    if (!covered(t.area)) faults.push_back(std::string(t.name) + " trim not covered by waste");
    for (const TBox& p : pieces)
      if (Overlap(p, t.area)) faults.push_back(std::string(t.name) + " trim holds piece " + Str(p));
  }

  // Cuts: inside the sheet, never through a piece.
  for (const TCutLine& c : aCuts) {
    const bool vertical = c.PosX == c.TarX;
    if (!vertical && c.PosY != c.TarY) {
      faults.push_back("slanted cut");
      continue;
    }
    const int64_t x1 = std::min(c.PosX, c.TarX), x2 = std::max(c.PosX, c.TarX);
    const int64_t y1 = std::min(c.PosY, c.TarY), y2 = std::max(c.PosY, c.TarY);
    if (x1 < 0 || y1 < 0 || x2 > L || y2 > Wd)
      faults.push_back("cut outside the sheet " + Str({x1, y1, x2, y2}));
    for (const TBox& p : pieces) {
      const bool through = vertical ? (p.x1 < x1 && x1 < p.x2 && std::min(y2, p.y2) > std::max(y1, p.y1))
                                    : (p.y1 < y1 && y1 < p.y2 && std::min(x2, p.x2) > std::max(x1, p.x1));
      if (through) faults.push_back("cut " + Str({x1, y1, x2, y2}) + " runs through piece " + Str(p));
    }
  }

  // Separation: flood the sheet cell by cell; a cut blocks the step across it. Every
  // region reached from a piece must hold no other piece.
  if (pieces.size() > 1) {
    std::set<int64_t> xs{0, L}, ys{0, Wd};
    for (const TBox& p : pieces) {
      xs.insert({p.x1, p.x2});
      ys.insert({p.y1, p.y2});
    }
    for (const TCutLine& c : aCuts) {
      xs.insert({c.PosX, c.TarX});
      ys.insert({c.PosY, c.TarY});
    }
    TGrid g(xs, ys);
    const size_t nx = g.Nx(), ny = g.Ny();
    // Blocked boundaries: vertical boundary at xs[i] between cell rows j, horizontal at ys[j].
    std::vector<char> vblock((nx + 1) * ny, 0), hblock(nx * (ny + 1), 0);
    for (const TCutLine& c : aCuts) {
      if (c.PosX == c.TarX) {
        const size_t ix = g.Ix(c.PosX);
        for (size_t iy = g.Iy(std::min(c.PosY, c.TarY)); iy < g.Iy(std::max(c.PosY, c.TarY)); ++iy)
          vblock[ix * ny + iy] = 1;
      } else {
        const size_t iy = g.Iy(c.PosY);
        for (size_t ix = g.Ix(std::min(c.PosX, c.TarX)); ix < g.Ix(std::max(c.PosX, c.TarX)); ++ix)
          hblock[ix * (ny + 1) + iy] = 1;
      }
    }
    std::vector<int> owner(nx * ny, -1);
    for (size_t p = 0; p < pieces.size(); ++p)
      for (size_t ix = g.Ix(pieces[p].x1); ix < g.Ix(pieces[p].x2); ++ix)
        for (size_t iy = g.Iy(pieces[p].y1); iy < g.Iy(pieces[p].y2); ++iy)
          owner[ix * ny + iy] = static_cast<int>(p);
    std::vector<int> region(nx * ny, -1);
    int regions = 0;
    bool reported = false;
    for (size_t start = 0; start < nx * ny && !reported; ++start) {
      if (region[start] >= 0) continue;
      int piece = -1;
      std::vector<size_t> stack{start};
      region[start] = regions;
      while (!stack.empty() && !reported) {
        const size_t cell = stack.back();
        stack.pop_back();
        const size_t ix = cell / ny, iy = cell % ny;
        if (owner[cell] >= 0) {
          if (piece >= 0 && piece != owner[cell]) {
            faults.push_back("pieces " + Str(pieces[piece]) + " and " + Str(pieces[owner[cell]]) +
                             " are not separated by cuts");
            reported = true;
          }
          piece = owner[cell];
        }
        auto visit = [&](size_t next) {
          if (region[next] < 0) {
            region[next] = regions;
            stack.push_back(next);
          }
        };
        if (ix > 0 && !vblock[ix * ny + iy]) visit(cell - ny);
        if (ix + 1 < nx && !vblock[(ix + 1) * ny + iy]) visit(cell + ny);
        if (iy > 0 && !hblock[ix * (ny + 1) + iy]) visit(cell - 1);
        if (iy + 1 < ny && !hblock[ix * (ny + 1) + iy + 1]) visit(cell + 1);
      }
      ++regions;
    }
  }
  return faults;
}

}  // namespace qv::testing
