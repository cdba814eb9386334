#include "uNester.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <numeric>

namespace nesting {

namespace {

double Clean(double aValue) { return std::isfinite(aValue) ? std::clamp(aValue, 0.0, kMaxCoordinate) : 0.0; }

cInt Units(double aMillimetres) { return static_cast<cInt>(std::llround(aMillimetres * kScale)); }

bool IsMultiple(double aValue, double aStep) {
  if (aStep <= 0) return true;
  const double r = std::fmod(aValue, aStep);
  return r < 1e-6 || aStep - r < 1e-6;
}

bool IsRectangle(const Paths& aPaths, const TBox& aBox) {
  if (aPaths.size() != 1 || aPaths[0].size() != 4) return false;
  for (const IntPoint& p : aPaths[0])
    if ((p.X != aBox.Left && p.X != aBox.Right) || (p.Y != aBox.Top && p.Y != aBox.Bottom)) return false;
  return true;
}

// Sorted distinct values, thinned out evenly to at most aMax.
std::vector<cInt> Candidates(std::vector<cInt> aValues, size_t aMax) {
  std::sort(aValues.begin(), aValues.end());
  aValues.erase(std::unique(aValues.begin(), aValues.end()), aValues.end());
  if (aValues.size() <= aMax) return aValues;
  std::vector<cInt> thinned;
  thinned.reserve(aMax);
  for (size_t i = 0; i < aMax; ++i) thinned.push_back(aValues[i * aValues.size() / aMax]);
  return thinned;
}

// A box of a variant's footprint where the placed piece lies.
template <class TPlacedPiece>
TBox Moved(const TBox& aBox, const TPlacedPiece& aPiece) {
  return {aBox.Left + aPiece.Box.Left, aBox.Top + aPiece.Box.Top, aBox.Right + aPiece.Box.Left,
          aBox.Bottom + aPiece.Box.Top};
}

// Footprints with up to this many corners also offer their corners as positions.
constexpr size_t kCornerCandidates = 12;
constexpr size_t kMaxPasses = 8;
// Variants of a shape (four quarter turns, each mirrored or not), and one more for "any".
constexpr size_t kChoices = 9;
// The search gives up after this many moves without a better layout per piece (and at
// least kMinPatience).
constexpr size_t kPatiencePerPiece = 20;
constexpr size_t kMinPatience = 50;
constexpr std::chrono::seconds kQuietTime{10};
// After this many moves per piece without a better layout the search shakes the best
// order by this many random swaps and goes on from there.
constexpr size_t kKickPerPiece = 4;
constexpr size_t kKickSwaps = 4;
// Of every kMoveKinds moves, kForwardMoves bring a piece that found no place forward, one
// changes a piece's variant and the rest swap two pieces.
constexpr size_t kMoveKinds = 4;
constexpr size_t kForwardMoves = 1;
constexpr size_t kMaxWasteRectangles = 64;

}  // namespace

void TNester::Configure(const NestingSheet& aSheet, double aKerf, double /*aMinCutWidth*/,
                        double aMinShorterRecycleSize, double aMinLongerRecycleSize,
                        const NestingCallbacks* aCallbacks) {
  HardReset();
  theSheet.width = Clean(aSheet.width);
  theSheet.length = Clean(aSheet.length);
  theSheet.edgingNorth = Clean(aSheet.edgingNorth);
  theSheet.edgingEast = Clean(aSheet.edgingEast);
  theSheet.edgingSouth = Clean(aSheet.edgingSouth);
  theSheet.edgingWest = Clean(aSheet.edgingWest);
  theKerf = Clean(aKerf);
  // Recycle sizes may be "unlimited" (larger than any sheet): no waste is then usable.
  theMinShorter = std::isfinite(aMinShorterRecycleSize) ? std::max(aMinShorterRecycleSize, 0.0) : 0.0;
  theMinLonger = std::isfinite(aMinLongerRecycleSize) ? std::max(aMinLongerRecycleSize, 0.0) : 0.0;
  if (aCallbacks) theCallbacks = *aCallbacks;
}

void TNester::AddShape(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance,
                       const NestingShape& aShape) {
  std::vector<TRing> rings = FlattenPathPoints(aPoints, aCount, aTolerance);
  TShape shape;
  shape.Record = aShape;
  if (!rings.empty()) {
    shape.Outline = std::move(rings.front());
    shape.Holes.assign(std::make_move_iterator(rings.begin() + 1), std::make_move_iterator(rings.end()));
  }
  if (auto it = theShapeByKey.find(aShape.key); it != theShapeByKey.end()) {
    theShapes[it->second] = std::move(shape);
    return;
  }
  theShapeByKey.emplace(aShape.key, theShapes.size());
  theShapes.push_back(std::move(shape));
}

void TNester::AddHole(const NestingPathPoint* aPoints, int32_t aCount, double aTolerance, int64_t aShapeKey) {
  const auto it = theShapeByKey.find(aShapeKey);
  if (it == theShapeByKey.end()) return;
  for (TRing& ring : FlattenPathPoints(aPoints, aCount, aTolerance)) theShapes[it->second].Holes.push_back(std::move(ring));
}

void TNester::AddPiece(int64_t aShapeKey, int64_t aPieceIndex) {
  const auto it = theShapeByKey.find(aShapeKey);
  if (it == theShapeByKey.end() || aPieceIndex < 0 || aPieceIndex > INT32_MAX) return;
  thePieces.push_back({static_cast<int32_t>(aPieceIndex), it->second});
}

void TNester::HardReset() {
  theSheet = {};
  theKerf = theMinShorter = theMinLonger = 0;
  theCallbacks = {};
  theShapes.clear();
  theShapeByKey.clear();
  thePieces.clear();
  theStop.store(false);
  thePause.store(false);
  theSteps = 1;
  theCurrentStep = 0;
  theCombinations = 0;
  theReported = {};
}

NestingProgress TNester::Progress() const { return {theSteps, theCurrentStep, theCombinations}; }

bool TNester::PlacedPiece(int32_t aIndex, NestingPlacedPiece& aPiece) const {
  if (aIndex < 0 || aIndex >= PlacedCount()) return false;
  aPiece = theReported.Placed[static_cast<size_t>(aIndex)];
  return true;
}

bool TNester::Waste(int32_t aIndex, NestingWasteRectangle& aRect) const {
  if (aIndex < 0 || aIndex >= WasteCount()) return false;
  aRect = theReported.Waste[static_cast<size_t>(aIndex)];
  return true;
}

void TNester::Call(NestingCallback aCallback) {
  if (aCallback) aCallback(theCallbacks.context);
}

void TNester::Prepare() {
  theUsable = {Units(theSheet.edgingWest), Units(theSheet.edgingNorth), Units(theSheet.length - theSheet.edgingEast),
               Units(theSheet.width - theSheet.edgingSouth)};
  const cInt halfKerf = Units(theKerf / 2);
  theArea = {theUsable.Left - halfKerf, theUsable.Top - halfKerf, theUsable.Right + halfKerf,
             theUsable.Bottom + halfKerf};
  for (TShape& shape : theShapes) {
    shape.Variants.clear();
    shape.Area = std::fabs(RingArea(shape.Outline));
    for (const TRing& hole : shape.Holes) shape.Area -= std::fabs(RingArea(hole));
    shape.Area = std::max(shape.Area, 0.0);
    if (shape.Outline.empty()) continue;

    const NestingShape& r = shape.Record;
    const double range = std::isfinite(r.rotationRange) ? r.rotationRange : 0;
    const double step = std::isfinite(r.rotationStep) ? r.rotationStep : 0;
    std::vector<int> rotations{0};
    if (range > 0)
      for (int q : {90, 180, 270})
        if (std::min(q, 360 - q) <= range + 1e-9 && IsMultiple(q, step)) rotations.push_back(q);
    const double delta = (theKerf / 2 + Clean(r.surplus)) * kScale;
    for (bool mirrored : {false, true}) {
      if (mirrored && !r.mayMirror) break;
      for (int rotation : rotations) {
        TVariant v;
        v.Orientation = {rotation, mirrored};
        Paths holes;
        for (const TRing& hole : shape.Holes) holes.push_back(ToPath(hole, v.Orientation));
        Paths grown = GrowOutline(ToPath(shape.Outline, v.Orientation), holes, delta);
        if (grown.empty()) continue;
        const TBox box = BoundsOf(grown);
        v.Footprint = MakeRegion(Translate(grown, -box.Left, -box.Top));
        v.Box = {0, 0, box.Width(), box.Height()};
        v.OriginX = -box.Left;
        v.OriginY = -box.Top;
        v.IsRect = IsRectangle(v.Footprint.Rings, v.Box);
        for (const Path& ring : v.Footprint.Rings)
          if (!ClipperLib::Orientation(ring)) v.Holes.push_back(BoundsOf({ring}));
        // A rectangle looks the same turned by a half turn or mirrored: try each size once.
        const bool same = v.IsRect && std::any_of(shape.Variants.begin(), shape.Variants.end(), [&](const TVariant& o) {
                            return o.IsRect && o.Box.Width() == v.Box.Width() && o.Box.Height() == v.Box.Height();
                          });
        if (same) continue;
        double area = 0;  // holes count against it
        for (const Path& p : v.Footprint.Rings) area += ClipperLib::Area(p);
        area = std::max(area, 0.0);
        shape.FootprintArea = shape.Variants.empty() ? area : std::min(shape.FootprintArea, area);
        shape.Variants.push_back(std::move(v));
      }
    }
  }
}

std::vector<std::vector<size_t>> TNester::Orders() const {
  const size_t n = thePieces.size();
  auto sorted = [&](auto aKey) {
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return aKey(a) > aKey(b); });
    return order;
  };
  auto box = [&](size_t i) -> TBox {
    const TShape& s = theShapes[thePieces[i].Shape];
    return s.Variants.empty() ? TBox{} : s.Variants.front().Box;
  };
  std::vector<std::vector<size_t>> orders;
  orders.push_back(sorted([&](size_t i) { return theShapes[thePieces[i].Shape].Area; }));
  orders.push_back(sorted([&](size_t i) { return double(std::max(box(i).Width(), box(i).Height())); }));
  orders.push_back(sorted([&](size_t i) { return double(box(i).Height()); }));
  orders.push_back(sorted([&](size_t i) { return double(box(i).Width()); }));
  // A few shuffles of the first order, with a fixed seed so runs repeat.
  uint32_t seed = 12345;
  while (orders.size() < kMaxPasses && n > 1) {
    std::vector<size_t> order = orders.front();
    for (size_t k = 0; k < n / 4 + 1; ++k) {
      seed = seed * 134775813u + 1;
      const size_t i = static_cast<size_t>((uint64_t(seed) * (n - 1)) >> 32);
      std::swap(order[i], order[i + 1]);
    }
    orders.push_back(std::move(order));
  }
  return orders;
}

void TNester::StepDone() {
  if (theCurrentStep < theSteps) ++theCurrentStep;
  Call(theCallbacks.onProgress);
}

void TNester::Report(const TLayout& aLayout) {
  theReported = aLayout;
  Call(theCallbacks.onImprovement);
}

bool TNester::TPass::Better(const TPass& aOther) const {
  return Area > aOther.Area + 1e-6 || (std::fabs(Area - aOther.Area) <= 1e-6 && Spread < aOther.Spread);
}

bool TNester::TPass::NoWorse(const TPass& aOther) const { return !aOther.Better(*this); }

void TNester::ReportPass(const TPass& aPass) {
  TLayout layout = MakeLayout(aPass.Placed, aPass.Area);
  layout.Waste = FindWaste(aPass.Placed);
  Report(layout);
}

void TNester::Start() {
  if (theRunning.exchange(true)) return;  // a second caller while a run is active gets no run
  try {
    const auto started = std::chrono::steady_clock::now();
    Prepare();
    const std::vector<std::vector<size_t>> orders = Orders();
    theSteps = static_cast<int32_t>(std::clamp<size_t>(orders.size() * thePieces.size(), 1, 65535));
    theCurrentStep = 0;
    theCombinations = 0;
    theReported = {};
    bool reported = false;
    TPass best;
    for (const std::vector<size_t>& order : orders) {
      TPass start;
      start.Order = order;
      start.Choice.assign(thePieces.size(), -1);
      TPass pass = Prefix(start, 0);
      if (!RunPass(pass, 0)) {
        // Stopped in the first pass: the pieces placed so far are still a layout.
        if (!reported && !pass.Placed.empty()) ReportPass(pass);
        break;
      }
      if (!reported || pass.Better(best)) {
        best = std::move(pass);
        reported = true;
        ReportPass(best);
      }
    }
    if (reported && !Stopped()) Improve(std::move(best), std::chrono::steady_clock::now() - started);
  } catch (...) {
    // Nothing may cross the library's boundary; the run simply ends.
  }
  try {
    Call(theCallbacks.onComplete);
  } catch (...) {
  }
  theRunning.store(false);
}

TNester::TPass TNester::Prefix(const TPass& aPass, size_t aFrom) {
  TPass pass;
  pass.Order = aPass.Order;
  pass.Choice = aPass.Choice;
  const size_t n = pass.Order.size();
  pass.PlacedBefore.assign(n + 1, 0);
  pass.AreaBefore.assign(n + 1, 0);
  pass.RoomBefore.assign(n + 1, 0);
  pass.Missed.assign(n, false);
  if (aFrom > 0) {
    const uint32_t kept = aPass.PlacedBefore[aFrom];
    pass.Placed.assign(aPass.Placed.begin(), aPass.Placed.begin() + kept);
    std::copy_n(aPass.PlacedBefore.begin(), aFrom + 1, pass.PlacedBefore.begin());
    std::copy_n(aPass.AreaBefore.begin(), aFrom + 1, pass.AreaBefore.begin());
    std::copy_n(aPass.RoomBefore.begin(), aFrom + 1, pass.RoomBefore.begin());
    std::copy_n(aPass.Missed.begin(), aFrom, pass.Missed.begin());
  }
  return pass;
}

bool TNester::RunPass(TPass& aPass, size_t aFrom) {
  // Room left for grown outlines; placing only ever takes room away, so a shape that
  // found no place once finds none later in the pass either.
  if (aFrom == 0) aPass.RoomBefore[0] = double(theArea.Width()) * double(theArea.Height());
  double room = aPass.RoomBefore[aFrom], area = aPass.AreaBefore[aFrom];
  // Keyed by shape and choice of variant.
  std::vector<bool> failed(theShapes.size() * kChoices, false);
  auto key = [&](size_t aPiece) { return thePieces[aPiece].Shape * kChoices + size_t(aPass.Choice[aPiece] + 1); };
  for (size_t k = 0; k < aFrom; ++k)
    if (aPass.Missed[k]) failed[key(aPass.Order[k])] = true;
  aPass.Placed.resize(aPass.PlacedBefore[aFrom]);
  for (size_t k = aFrom; k < aPass.Order.size(); ++k) {
    if (thePause.exchange(false)) Call(theCallbacks.onReadyForPause);
    if (Stopped()) return false;
    const TPiece& piece = thePieces[aPass.Order[k]];
    const TShape& shape = theShapes[piece.Shape];
    TPlaced placed;
    if (!failed[key(aPass.Order[k])] && shape.FootprintArea <= room + kScale * kScale &&
        FindPosition(shape, aPass.Choice[aPass.Order[k]], aPass.Placed, placed)) {
      placed.Record.pieceIndex = piece.Index;
      aPass.Placed.push_back(std::move(placed));
      area += shape.Area;
      room -= shape.FootprintArea;
      aPass.Missed[k] = false;
    } else {
      failed[key(aPass.Order[k])] = true;
      aPass.Missed[k] = true;
    }
    aPass.PlacedBefore[k + 1] = static_cast<uint32_t>(aPass.Placed.size());
    aPass.AreaBefore[k + 1] = area;
    aPass.RoomBefore[k + 1] = room;
    if (Stopped()) return false;
    StepDone();
  }
  aPass.Area = area;
  aPass.Spread = 0;
  for (const TPlaced& p : aPass.Placed) aPass.Spread += double(p.Box.Right) + double(p.Box.Bottom);
  return true;
}

void TNester::Improve(TPass aBest, std::chrono::steady_clock::duration aFirstOrders) {
  const size_t n = aBest.Order.size();
  if (n < 2 || aBest.Placed.size() == n) return;  // nothing left to gain
  // Swaps only change something between pieces of different shapes, choices of variant
  // only for shapes that have more than one.
  bool movable = false;
  for (size_t i = 0; i < n && !movable; ++i)
    movable = thePieces[i].Shape != thePieces[0].Shape || theShapes[thePieces[i].Shape].Variants.size() > 1;
  if (!movable) return;

  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto random = [&](size_t aBound) -> size_t {  // xorshift64*, uniform enough for moves
    seed ^= seed >> 12;
    seed ^= seed << 25;
    seed ^= seed >> 27;
    return static_cast<size_t>(((seed * 0x2545F4914F6CDD1Dull) >> 32) % aBound);
  };
  // A changed order is kept when it is no worse than the current one, so the search
  // walks across layouts of equal area.
  TPass current = aBest;
  const size_t patience = std::max<size_t>(kMinPatience, kPatiencePerPiece * n);
  // Where a move takes long (many pieces), the spell also ends after a while: ten times
  // what the first orders took, and at least kQuietTime.
  const auto quiet = std::max<std::chrono::steady_clock::duration>(kQuietTime, 10 * aFirstOrders);
  auto lastBest = std::chrono::steady_clock::now();
  for (size_t sinceBest = 0; sinceBest < patience && !Stopped(); ++sinceBest) {
    if (std::chrono::steady_clock::now() - lastBest > quiet) return;
    TPass candidate;
    size_t from = n;
    const size_t kind = random(kMoveKinds);
    // Half of the moves change only the last third of the order: they cost a third of a
    // pass and decide how the last gaps fill.
    const bool tail = random(2) == 0;
    const size_t first = tail ? n - std::max<size_t>(n / 3, 1) : 0;
    // A piece that found no place is brought forward; two pieces of different shapes
    // swap places; a piece is held to one of its variants or set free again.
    std::vector<size_t> missed;
    for (size_t k = 0; k < n; ++k)
      if (current.Missed[k]) missed.push_back(k);
    if (!missed.empty() && kind < kForwardMoves) {
      const size_t j = missed[random(missed.size())];
      const size_t i = tail ? j / 2 + random(j - j / 2 + 1) : random(j + 1);
      if (i == j) continue;
      candidate = Prefix(current, i);
      std::rotate(candidate.Order.begin() + i, candidate.Order.begin() + j, candidate.Order.begin() + j + 1);
      from = i;
    } else if (kind == kForwardMoves) {
      const size_t k = first + random(n - first);
      const size_t variants = theShapes[thePieces[current.Order[k]].Shape].Variants.size();
      if (variants < 2) continue;
      const int8_t choice = static_cast<int8_t>(int(random(variants + 1)) - 1);
      if (choice == current.Choice[current.Order[k]]) continue;
      candidate = Prefix(current, k);
      candidate.Choice[candidate.Order[k]] = choice;
      from = k;
    } else {
      const size_t i = first + random(n - first), j = first + random(n - first);
      if (i == j || thePieces[current.Order[i]].Shape == thePieces[current.Order[j]].Shape) continue;
      from = std::min(i, j);
      candidate = Prefix(current, from);
      std::swap(candidate.Order[i], candidate.Order[j]);
    }
    // A long spell without a better layout: the search goes on from the best one
    // shaken by a few swaps, whatever they cost.
    const bool kick = sinceBest > 0 && sinceBest % (kKickPerPiece * n) == 0;
    if (kick) {
      candidate = Prefix(aBest, 0);
      for (size_t s = 0; s < kKickSwaps; ++s) std::swap(candidate.Order[random(n)], candidate.Order[random(n)]);
      from = 0;
    }
    if (!RunPass(candidate, from)) return;
    if (candidate.Better(aBest)) {
      aBest = candidate;
      sinceBest = 0;
      lastBest = std::chrono::steady_clock::now();
      ReportPass(aBest);
      if (aBest.Placed.size() == n) return;
    }
    if (kick || candidate.NoWorse(current)) current = std::move(candidate);
  }
}

bool TNester::FindPosition(const TShape& aShape, int aChoice, const std::vector<TPlaced>& aPlaced, TPlaced& aResult) {
  if (aShape.Variants.empty()) return false;
  std::vector<cInt> edges{theArea.Left};
  for (const TPlaced& p : aPlaced) {
    edges.push_back(p.Box.Right);
    const Paths& rings = p.Variant->Footprint.Rings;
    if (rings.size() == 1 && rings[0].size() <= kCornerCandidates)
      for (const IntPoint& c : rings[0]) edges.push_back(c.X + p.Box.Left);
  }
  // Inside a hole of a placed piece a box of aSize fits at the hole's two ends and
  // halfway between them.
  auto inHoles = [](std::vector<cInt>& aValues, cInt aStart, cInt aEnd, cInt aSize) {
    if (aEnd - aStart < aSize) return;
    aValues.push_back(aStart);
    aValues.push_back(aStart + (aEnd - aStart - aSize) / 2);
    aValues.push_back(aEnd - aSize);
  };
  std::vector<cInt> xs;
  // Heights worth trying in the column [aLeft, aRight) for a box aHeight high: the top,
  // and the lower edges, corners and holes of the pieces that reach into the column.
  std::vector<cInt> ys;
  std::vector<size_t> column;  // the placed pieces that reach into the column
  std::vector<size_t> touching;  // those whose boxes overlap the box tried
  int32_t lastBlocker = -1;
  auto columnHeights = [&](cInt aLeft, cInt aRight, cInt aHeight) {
    ys.clear();
    column.clear();
    ys.push_back(theArea.Top);
    for (size_t k = 0; k < aPlaced.size(); ++k) {
      const TPlaced& p = aPlaced[k];
      if (p.Box.Right <= aLeft || p.Box.Left >= aRight) continue;
      column.push_back(k);
      ys.push_back(p.Box.Bottom);
      const Paths& rings = p.Variant->Footprint.Rings;
      if (rings.size() == 1 && rings[0].size() <= kCornerCandidates)
        for (const IntPoint& c : rings[0]) ys.push_back(c.Y + p.Box.Top);
      for (const TBox& h : p.Variant->Holes) {
        const TBox hole = Moved(h, p);
        if (hole.Left <= aLeft && aRight <= hole.Right) inHoles(ys, hole.Top, hole.Bottom, aHeight);
      }
    }
    ys = Candidates(std::move(ys), 1024);
  };

  // A piece that fits into a hole of a placed piece takes no room outside: holes are
  // tried first, the rest of the sheet only when no hole takes the piece.
  bool holes = false;
  for (const TPlaced& p : aPlaced) holes = holes || p.HasHoles;
  auto inAHole = [&](const TBox& aBox) {
    for (const TPlaced& p : aPlaced)
      if (p.HasHoles)
        for (const TBox& hole : p.Variant->Holes)
          if (Moved(hole, p).Contains(aBox)) return true;
    return false;
  };
  auto acrossAHole = [&](cInt aLeft, cInt aRight) {
    for (const TPlaced& p : aPlaced)
      if (p.HasHoles)
        for (const TBox& hole : p.Variant->Holes)
          if (hole.Left + p.Box.Left <= aLeft && aRight <= hole.Right + p.Box.Left) return true;
    return false;
  };
  const TVariant* bestVariant = nullptr;
  cInt bestRight = 0, bestX = 0, bestY = 0;
  for (const bool holesOnly : {true, false}) {
  if (holesOnly && !holes) continue;
  if (!holesOnly && bestVariant) break;
  for (size_t vi = 0; vi < aShape.Variants.size(); ++vi) {
    if (aChoice >= 0 && vi != size_t(aChoice)) continue;
    const TVariant& v = aShape.Variants[vi];
    const cInt w = v.Box.Width(), h = v.Box.Height();
    xs = edges;
    for (const TPlaced& p : aPlaced)
      if (p.HasHoles)
        for (const TBox& hole : p.Variant->Holes)
          if (hole.Height() >= h) inHoles(xs, hole.Left + p.Box.Left, hole.Right + p.Box.Left, w);
    xs = Candidates(std::move(xs), 1024);
    for (cInt x : xs) {
      if (x < theArea.Left) continue;
      if (x + w > theArea.Right) break;
      if (bestVariant && (x + w > bestRight)) break;
      if (holesOnly && !acrossAHole(x, x + w)) continue;
      bool found = false;
      columnHeights(x, x + w, h);
      // The index of a placed piece in the way of the box at (x, aY), or -1 when free.
      auto blockerAt = [&](cInt aY) -> int32_t {
        if (theCombinations < UINT32_MAX) ++theCombinations;
        const TBox box{x, aY, x + w, aY + h};
        // Boxes settle two rectangles at once; the polygons are compared after them, the
        // piece that blocked the last height first.
        touching.clear();
        for (size_t k : column) {
          const TPlaced& p = aPlaced[k];
          if (!box.Overlaps(p.Box)) continue;
          if (v.IsRect && p.IsRect) return lastBlocker = static_cast<int32_t>(k);
          touching.push_back(k);
        }
        if (touching.empty()) return -1;
        auto last = std::find(touching.begin(), touching.end(), size_t(lastBlocker));
        if (last != touching.end()) std::iter_swap(touching.begin(), last);
        for (size_t k : touching) {
          const TPlaced& p = aPlaced[k];
          if (Overlap(v.Footprint, x, aY, p.Variant->Footprint, p.Box.Left, p.Box.Top))
            return lastBlocker = static_cast<int32_t>(k);
        }
        return -1;
      };
      bool polygonBefore = false;  // the height tried last was blocked by a polygon
      cInt blockedY = theArea.Top;
      auto y = ys.begin();
      while (y != ys.end()) {
        if (*y + h > theArea.Bottom) break;
        if (Stopped()) return false;
        if (holesOnly && !inAHole({x, *y, x + w, *y + h})) {
          ++y;
          continue;
        }
        const int32_t blocker = blockerAt(*y);
        if (blocker < 0) {
          cInt freeY = *y;
          // Between a height blocked by a curved or slanted neighbour and this free one
          // the piece may slide further up: halve the gap a few times.
          if (polygonBefore)
            for (int i = 0; i < 8 && freeY - blockedY > cInt(kScale / 2); ++i) {
              const cInt mid = blockedY + (freeY - blockedY) / 2;
              if (blockerAt(mid) < 0) freeY = mid; else blockedY = mid;
            }
          if (!bestVariant || x + w < bestRight || (x + w == bestRight && freeY < bestY)) {
            bestVariant = &v;
            bestRight = x + w;
            bestX = x;
            bestY = freeY;
          }
          found = true;
          break;
        }
        const TPlaced& p = aPlaced[static_cast<size_t>(blocker)];
        blockedY = *y;
        polygonBefore = !(v.IsRect && p.IsRect);
        // Two rectangles: nothing fits in this column above the blocker's bottom edge.
        if (!polygonBefore) {
          auto next = std::lower_bound(ys.begin(), ys.end(), p.Box.Bottom);
          y = next > y ? next : y + 1;
        } else {
          ++y;
        }
      }
      if (found) break;
    }
  }
  }
  if (!bestVariant) return false;
  aResult.Variant = bestVariant;
  aResult.Box = {bestX, bestY, bestX + bestVariant->Box.Width(), bestY + bestVariant->Box.Height()};
  aResult.IsRect = bestVariant->IsRect;
  aResult.HasHoles = !bestVariant->Holes.empty();
  aResult.Record = {};
  aResult.Record.x = double(bestX + bestVariant->OriginX) / kScale;
  aResult.Record.y = double(bestY + bestVariant->OriginY) / kScale;
  aResult.Record.rotation = bestVariant->Orientation.Rotation;
  aResult.Record.mirrored = bestVariant->Orientation.Mirrored;
  return true;
}

TNester::TLayout TNester::MakeLayout(const std::vector<TPlaced>& aPlaced, double aArea) const {
  TLayout layout;
  layout.PlacedArea = aArea;
  layout.Placed.reserve(aPlaced.size());
  for (const TPlaced& p : aPlaced) {
    layout.Placed.push_back(p.Record);
    layout.Extent = std::max(layout.Extent, p.Box.Right);
  }
  return layout;
}

std::vector<NestingWasteRectangle> TNester::FindWaste(const std::vector<TPlaced>& aPlaced) const {
  std::vector<NestingWasteRectangle> result;
  const TBox& u = theUsable;
  if (u.Width() <= 0 || u.Height() <= 0) return result;
  const double shorter = theMinShorter * kScale - 1, longer = theMinLonger * kScale - 1;
  if (shorter > double(std::min(u.Width(), u.Height())) || longer > double(std::max(u.Width(), u.Height())))
    return result;

  std::vector<TBox> obstacles;
  std::vector<cInt> xs{u.Left}, ys{u.Top};
  for (const TPlaced& p : aPlaced) {
    obstacles.push_back(p.Box);
    if (p.Box.Right > u.Left && p.Box.Right < u.Right) xs.push_back(p.Box.Right);
    if (p.Box.Bottom > u.Top && p.Box.Bottom < u.Bottom) ys.push_back(p.Box.Bottom);
  }
  std::sort(obstacles.begin(), obstacles.end(), [](const TBox& a, const TBox& b) { return a.Left < b.Left; });
  xs = Candidates(std::move(xs), 128);
  ys = Candidates(std::move(ys), 128);

  // For every corner, the largest free rectangles that start there and run right and down.
  std::vector<TBox> found;
  auto keep = [&](cInt aLeft, cInt aTop, cInt aRight, cInt aBottom) {
    const cInt w = aRight - aLeft, h = aBottom - aTop;
    if (w <= 0 || h <= 0) return;
    if (double(std::min(w, h)) >= shorter && double(std::max(w, h)) >= longer) found.push_back({aLeft, aTop, aRight, aBottom});
  };
  for (cInt x : xs)
    for (cInt y : ys) {
      if (Stopped() && !found.empty()) break;
      cInt bottom = u.Bottom;
      bool blocked = false;
      for (const TBox& o : obstacles) {
        if (o.Left > x) break;
        if (o.Right <= x || o.Bottom <= y) continue;
        if (o.Top <= y) {
          blocked = true;  // the corner lies inside a piece
          break;
        }
        bottom = std::min(bottom, o.Top);
      }
      if (blocked) continue;
      bool closed = false;
      for (const TBox& o : obstacles) {
        if (o.Left <= x) continue;
        if (o.Left >= u.Right) break;
        if (o.Bottom <= y || o.Top >= bottom) continue;
        keep(x, y, o.Left, bottom);
        if (o.Top <= y) {
          closed = true;
          break;
        }
        bottom = o.Top;
      }
      if (!closed) keep(x, y, u.Right, bottom);
    }

  std::stable_sort(found.begin(), found.end(), [](const TBox& a, const TBox& b) {
    return double(a.Width()) * double(a.Height()) > double(b.Width()) * double(b.Height());
  });
  std::vector<TBox> chosen;
  for (const TBox& b : found) {
    if (chosen.size() >= kMaxWasteRectangles) break;
    if (std::any_of(chosen.begin(), chosen.end(), [&](const TBox& c) { return c.Overlaps(b); })) continue;
    chosen.push_back(b);
    result.push_back({double(b.Right) / kScale, double(b.Left) / kScale, double(b.Bottom) / kScale,
                      double(b.Top) / kScale});
  }
  return result;
}

}  // namespace nesting
