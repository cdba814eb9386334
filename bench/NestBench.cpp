// nest_bench: nests free-form pieces on one sheet with the nesting library from the
// program's folder and prints what it placed.
//
//   nest_bench --sheet LENGTH,WIDTH [--kerf K] [--edging E] [--stop-after MS] PIECES.txt
//
// All lengths in millimetres. PIECES.txt holds lines "QUANTITY FLAGS PATH": FLAGS is
// "-" or any of the letters r (may turn by quarter turns) and m (may be mirrored);
// PATH is SVG path data whose first closed sub-path is the outline and every later one
// a hole. Blank lines and lines starting with '#' are skipped. With --stop-after the
// run is stopped from another thread after that many milliseconds and the time until
// the library returns is printed. Then every placed piece of the layout last reported
// follows, one a line: "placed INDEX x X y Y rotation R mirrored M" (INDEX counts the
// copies of every line of PIECES.txt in file order; the outline is turned by R degrees
// about its origin, mirrored by negating y when M is 1, then moved by X, Y);
// bench/nest_check reads these lines. Bad arguments or a bad file give a message and
// exit code 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uVmNestingLibrary.h"
#include "uVmPathData.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& aMessage) {
  std::cerr << "nest_bench: " << aMessage << "\n"
            << "usage: nest_bench --sheet LENGTH,WIDTH [--kerf K] [--edging E] [--stop-after MS] PIECES.txt\n";
  std::exit(1);
}

double Number(const std::string& aText, const char* aWhat, double aMax) {
  char* end = nullptr;
  const double v = std::strtod(aText.c_str(), &end);
  if (aText.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > aMax)
    Fail(std::string("bad ") + aWhat + " \"" + aText + "\"");
  return v;
}

struct Kind {
  int Quantity = 0;
  bool Rotate = false, Mirror = false;
  std::vector<std::vector<NestingPathPoint>> SubPaths;  // outline first, then holes
  double Area = 0;                                      // |outline| - sum |holes|, mm²
};

// The sub-paths of a path as the library takes them, and the area of the flattened
// outline less its holes.
Kind ReadKind(const std::string& aPath) {
  Kind kind;
  const vm::TPathData path(aPath);
  std::vector<NestingPathPoint> points;
  auto send = [&] {
    if (points.size() >= 3) {
      points.push_back({NestingPointClose, 0, 0});
      kind.SubPaths.push_back(points);
    }
    points.clear();
  };
  for (const auto& e : path.Elements()) {
    const float x = float(e.Point.X), y = float(e.Point.Y);
    switch (e.Kind) {
      case vm::TPathData::TKind::MoveTo: send(); points.push_back({NestingPointMoveTo, x, y}); break;
      case vm::TPathData::TKind::LineTo: points.push_back({NestingPointLineTo, x, y}); break;
      case vm::TPathData::TKind::CurveTo: points.push_back({NestingPointCurveTo, x, y}); break;
      case vm::TPathData::TKind::Close: send(); break;
    }
  }
  send();
  double sum = 0, first = -1;
  std::vector<vm::TPathPoint> ring;
  auto ringArea = [&] {
    double a = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const auto& p = ring[i];
      const auto& q = ring[(i + 1) % ring.size()];
      a += p.X * q.Y - q.X * p.Y;
    }
    a = std::fabs(a / 2);
    if (first < 0) first = a; else sum += a;
    ring.clear();
  };
  for (const vm::TPathPoint& p : path.FlattenToPolygon(0.1)) {
    if (vm::TPathData::IsClosePolygon(p)) {
      if (!ring.empty()) ringArea();
      continue;
    }
    ring.push_back(p);
  }
  if (!ring.empty()) ringArea();
  kind.Area = std::max(0.0, std::max(first, 0.0) - sum);
  return kind;
}

std::vector<Kind> ReadPieces(const std::string& aFile) {
  std::ifstream in(aFile);
  if (!in) Fail("cannot open \"" + aFile + "\"");
  std::vector<Kind> kinds;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string quantity, flags, path;
    fields >> quantity >> flags;
    std::getline(fields, path);
    const std::string where = aFile + " line " + std::to_string(number);
    const double q = Number(quantity, "quantity", 100000);
    Kind kind;
    try {
      kind = ReadKind(path);
    } catch (const std::exception& e) {
      Fail(where + ": " + e.what());
    }
    if (kind.SubPaths.empty()) Fail(where + ": the outline has no area");
    kind.Quantity = int(q);
    kind.Rotate = flags.find('r') != std::string::npos;
    kind.Mirror = flags.find('m') != std::string::npos;
    kinds.push_back(std::move(kind));
  }
  return kinds;
}

struct Seen {
  const vm::TVmNestingLibrary* Lib;
  void* Handle;
  int Improvements = 0;
  std::vector<NestingPlacedPiece> Placed;
  Clock::time_point FirstLayout{};
};

void OnImprovement(void* aContext) {
  auto* s = static_cast<Seen*>(aContext);
  if (s->Improvements++ == 0) s->FirstLayout = Clock::now();
  s->Placed.resize(size_t(std::max(0, s->Lib->GetPlacedPiecesCount(s->Handle))));
  for (size_t i = 0; i < s->Placed.size(); ++i) s->Lib->GetPlacedPiece(s->Handle, int32_t(i), &s->Placed[i]);
}
void Nothing(void*) {}

}  // namespace

int main(int argc, char** argv) {
  double length = 0, width = 0, kerf = 0, edging = 0, stopAfter = -1;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value of " + a);
      return argv[++i];
    };
    if (a == "--sheet") {
      const std::string v = value();
      const size_t comma = v.find(',');
      if (comma == std::string::npos) Fail("--sheet needs LENGTH,WIDTH");
      length = Number(v.substr(0, comma), "sheet length", 1e6);
      width = Number(v.substr(comma + 1), "sheet width", 1e6);
    } else if (a == "--kerf") {
      kerf = Number(value(), "kerf", 1000);
    } else if (a == "--edging") {
      edging = Number(value(), "edging", 1e5);
    } else if (a == "--stop-after") {
      stopAfter = Number(value(), "stop time", 3.6e6);
    } else if (!a.empty() && a[0] == '-') {
      Fail("unknown option " + a);
    } else {
      file = a;
    }
  }
  if (file.empty() || length <= 0 || width <= 0) Fail("a sheet and a pieces file are needed");
  const std::vector<Kind> kinds = ReadPieces(file);

  const vm::TVmNestingLibrary* lib = nullptr;
  try {
    lib = &vm::TVmNestingLibrary::Default();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  void* handle = lib->Create();
  Seen seen{lib, handle, 0, {}, {}};
  const NestingSheet sheet{width, length, edging, edging, edging, edging};
  const NestingCallbacks callbacks{&Nothing, &OnImprovement, &Nothing, &Nothing, &seen};
  lib->Configure(handle, &sheet, kerf, 0, 1e9, 1e9, &callbacks);
  std::vector<double> areas;
  int64_t key = 0;
  for (const Kind& k : kinds) {
    const NestingShape shape{++key, 0, k.Rotate ? 90.0 : 0.0, k.Rotate ? 90.0 : 0.0, k.Mirror};
    lib->AddShapeFromPathPoints(handle, k.SubPaths[0].data(), int32_t(k.SubPaths[0].size()), 0.1, &shape);
    for (size_t h = 1; h < k.SubPaths.size(); ++h)
      lib->AddHoleToShapeFromPathPoints(handle, k.SubPaths[h].data(), int32_t(k.SubPaths[h].size()), 0.1, key);
    for (int q = 0; q < k.Quantity; ++q) {
      lib->AddPiece(handle, key, int64_t(areas.size()));
      areas.push_back(k.Area);
    }
  }

  const Clock::time_point start = Clock::now();
  Clock::time_point stopped{};
  std::thread stopper;
  std::atomic<bool> done{false};
  if (stopAfter >= 0)
    stopper = std::thread([&] {
      const auto until = start + std::chrono::microseconds(int64_t(stopAfter * 1000));
      while (!done && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
      stopped = Clock::now();
      lib->Stop(handle);
    });
  lib->Start(handle);
  const Clock::time_point end = Clock::now();
  done = true;
  if (stopper.joinable()) stopper.join();

  double placedArea = 0;
  for (const NestingPlacedPiece& p : seen.Placed) placedArea += areas.at(size_t(p.pieceIndex));
  const double usable = std::max(0.0, length - 2 * edging) * std::max(0.0, width - 2 * edging);
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  std::printf("pieces %zu placed %zu fill %.4f seconds %.3f first-layout %.3f improvements %d\n", areas.size(),
              seen.Placed.size(), usable > 0 ? placedArea / usable : 0.0, seconds(end - start),
              seen.Improvements ? seconds(seen.FirstLayout - start) : 0.0, seen.Improvements);
  if (stopAfter >= 0 && stopped.time_since_epoch().count() != 0 && stopped < end)
    std::printf("stopped after %.1f ms, returned %.2f ms later\n", seconds(stopped - start) * 1000,
                seconds(end - stopped) * 1000);
  for (const NestingPlacedPiece& p : seen.Placed)
    std::printf("placed %d x %.6f y %.6f rotation %g mirrored %d\n", p.pieceIndex, p.x, p.y, p.rotation,
                p.mirrored ? 1 : 0);
  lib->Destroy(handle);
  return 0;
}
