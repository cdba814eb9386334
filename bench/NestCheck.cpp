// nest_check: checks a layout printed by nest_bench from outside the nesting library.
//
//   nest_check --sheet LENGTH,WIDTH [--kerf K] [--edging E] PIECES.txt < NEST_BENCH_OUTPUT
//
// Reads the pieces as nest_bench does (piece indexes count the copies of every line in
// file order) and the lines "placed INDEX x X y Y rotation R mirrored M" of nest_bench's
// output. Each outline is flattened here, turned by R degrees about its origin (90
// takes (x, y) to (-y, x)), mirrored (y negated) when M is 1 and moved by (X, Y). The
// layout passes when every piece is placed at most once in an orientation it allows,
// lies on the sheet inside its edging, and keeps the kerf to every other piece (a
// piece's material is its outline less its holes, so pieces may lie in holes). Curves
// are flattened within 0.1 mm here and in the library, so distances are checked to
// kTolerance. Prints "check ok: N pieces" and exits 0, or one line per fault and exits 1;
// bad arguments exit 2.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "uVmPathData.h"

namespace {

constexpr double kUnits = 1000.0;     // checker units per millimetre
constexpr double kTolerance = 0.25;   // mm
constexpr double kFlatness = 0.1;     // mm

[[noreturn]] void Usage(const std::string& aMessage) {
  std::cerr << "nest_check: " << aMessage << "\n"
            << "usage: nest_check --sheet LENGTH,WIDTH [--kerf K] [--edging E] PIECES.txt < NEST_BENCH_OUTPUT\n";
  std::exit(2);
}

using Ring = std::vector<vm::TPathPoint>;

struct Kind {
  bool Rotate = false, Mirror = false;
  std::vector<Ring> Rings;  // outline first, then holes
};

std::vector<Kind> ReadPieces(const std::string& aFile) {
  std::ifstream in(aFile);
  if (!in) Usage("cannot open \"" + aFile + "\"");
  std::vector<Kind> pieces;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int quantity = 0;
    std::string flags, path;
    fields >> quantity >> flags;
    std::getline(fields, path);
    Kind kind;
    kind.Rotate = flags.find('r') != std::string::npos;
    kind.Mirror = flags.find('m') != std::string::npos;
    Ring ring;
    for (const vm::TPathPoint& p : vm::TPathData(path).FlattenToPolygon(kFlatness)) {
      if (vm::TPathData::IsClosePolygon(p)) {
        if (ring.size() >= 3) kind.Rings.push_back(ring);
        ring.clear();
        continue;
      }
      ring.push_back(p);
    }
    if (ring.size() >= 3) kind.Rings.push_back(ring);
    if (kind.Rings.empty() || quantity < 0) Usage("bad piece line \"" + line + "\"");
    for (int q = 0; q < quantity; ++q) pieces.push_back(kind);
  }
  return pieces;
}

ClipperLib::cInt Units(double aMm) { return static_cast<ClipperLib::cInt>(std::llround(aMm * kUnits)); }

}  // namespace

int main(int argc, char** argv) {
  double length = 0, width = 0, kerf = 0, edging = 0;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> double {
      if (i + 1 >= argc) Usage("missing value of " + a);
      return std::atof(argv[++i]);
    };
    if (a == "--sheet") {
      if (i + 1 >= argc) Usage("missing value of --sheet");
      if (std::sscanf(argv[++i], "%lf,%lf", &length, &width) != 2) Usage("--sheet needs LENGTH,WIDTH");
    } else if (a == "--kerf") {
      kerf = value();
    } else if (a == "--edging") {
      edging = value();
    } else if (!a.empty() && a[0] == '-') {
      Usage("unknown option " + a);
    } else {
      file = a;
    }
  }
  if (file.empty() || length <= 0 || width <= 0) Usage("a sheet and a pieces file are needed");
  const std::vector<Kind> pieces = ReadPieces(file);

  int faults = 0;
  auto fault = [&](const std::string& aText) {
    if (++faults <= 20) std::cout << "fault: " << aText << "\n";
  };
  std::set<long> seen;
  std::vector<ClipperLib::Paths> regions;  // grown by half the kerf, less the tolerance
  std::vector<long> indexes;
  std::string line;
  while (std::getline(std::cin, line)) {
    long index = -1;
    double x = 0, y = 0, rotation = 0;
    int mirrored = 0;
    if (std::sscanf(line.c_str(), "placed %ld x %lf y %lf rotation %lf mirrored %d", &index, &x, &y, &rotation,
                    &mirrored) != 5)
      continue;
    const std::string which = "piece " + std::to_string(index);
    if (index < 0 || size_t(index) >= pieces.size()) {
      fault(which + " does not exist");
      continue;
    }
    if (!seen.insert(index).second) fault(which + " placed twice");
    const Kind& kind = pieces[size_t(index)];
    const int turn = int(rotation);
    if (double(turn) != rotation || (turn != 0 && turn != 90 && turn != 180 && turn != 270))
      fault(which + " turned by " + std::to_string(rotation));
    if (turn != 0 && !kind.Rotate) fault(which + " may not turn");
    if (mirrored && !kind.Mirror) fault(which + " may not be mirrored");

    ClipperLib::Paths rings;
    for (size_t r = 0; r < kind.Rings.size(); ++r) {
      ClipperLib::Path path;
      for (const vm::TPathPoint& p : kind.Rings[r]) {
        double u = p.X, v = p.Y;
        if (turn == 90) u = -p.Y, v = p.X;
        if (turn == 180) u = -p.X, v = -p.Y;
        if (turn == 270) u = p.Y, v = -p.X;
        if (mirrored) v = -v;
        u += x;
        v += y;
        if (r == 0 && (u < edging - kTolerance || u > length - edging + kTolerance || v < edging - kTolerance ||
                       v > width - edging + kTolerance)) {
          fault(which + " leaves the sheet at " + std::to_string(u) + "," + std::to_string(v));
          break;
        }
        path.emplace_back(Units(u), Units(v));
      }
      // The outline runs one way, the holes the other.
      if (ClipperLib::Orientation(path) != (r == 0)) ClipperLib::ReversePath(path);
      rings.push_back(std::move(path));
    }
    ClipperLib::Paths grown;
    ClipperLib::ClipperOffset offset;
    offset.AddPaths(rings, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    offset.Execute(grown, std::max(0.0, kerf / 2 - kTolerance / 2) * kUnits);
    regions.push_back(std::move(grown));
    indexes.push_back(index);
  }

  std::vector<ClipperLib::IntRect> boxes;
  for (const ClipperLib::Paths& r : regions) {
    ClipperLib::Clipper c;
    c.AddPaths(r, ClipperLib::ptSubject, true);
    boxes.push_back(c.GetBounds());
  }
  for (size_t i = 0; i < regions.size(); ++i)
    for (size_t j = i + 1; j < regions.size(); ++j) {
      const ClipperLib::IntRect &a = boxes[i], &b = boxes[j];
      if (a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top) continue;
      ClipperLib::Clipper c;
      c.AddPaths(regions[i], ClipperLib::ptSubject, true);
      c.AddPaths(regions[j], ClipperLib::ptClip, true);
      ClipperLib::Paths common;
      c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      double area = 0;
      for (const ClipperLib::Path& p : common) area += ClipperLib::Area(p);
      if (std::fabs(area) > 0.01 * kUnits * kUnits)
        fault("pieces " + std::to_string(indexes[i]) + " and " + std::to_string(indexes[j]) + " overlap by " +
              std::to_string(std::fabs(area) / kUnits / kUnits) + " mm2 (kerf included)");
    }
  if (faults > 0) {
    std::cout << faults << " faults\n";
    return 1;
  }
  std::cout << "check ok: " << regions.size() << " pieces\n";
  return 0;
}
