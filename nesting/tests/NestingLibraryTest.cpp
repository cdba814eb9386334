// The nesting library through its C interface, loaded from this program's folder as
// the engine loads it.
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "uVmNestingLibrary.h"

namespace {

// Drives the nesting library from outside: the fixture creates a handle, Configure sends the sheet
// and callbacks, Add sends shapes and pieces, and Start runs the search. Start returns only after
// the completion callback, so a test can read its results directly afterwards. During the run the
// Recorder copies layout, waste and progress out through the getters, and ExpectSoundLayout then
// rebuilds the placed outlines with Clipper and checks them independently of the nester. Configure
// has to come before Add, because it empties the nester. The fixture's own lists must stay in step
// with the piece indexes sent, so a test that resets and refills the handle clears them too.
constexpr int32_t M = NestingPointMoveTo, L = NestingPointLineTo, Z = NestingPointClose;

using Outline = std::vector<std::pair<double, double>>;  // mm, one closed ring

// Turns a ring into path commands without repeating its first corner; the closing command does
// that. A rectangle gives five points: one move, three lines and one close, whose coordinates are
// left at zero.
std::vector<NestingPathPoint> ToPoints(const Outline& aRing) {
  std::vector<NestingPathPoint> points;
  for (size_t i = 0; i < aRing.size(); ++i)
    points.push_back({i == 0 ? M : L, float(aRing[i].first), float(aRing[i].second)});
  points.push_back({Z, 0, 0});
  return points;
}

Outline Rect(double aW, double aH) { return {{0, 0}, {aW, 0}, {aW, aH}, {0, aH}}; }
// Two arms of thickness aT that meet at the origin. LShape(300, 200, 60) covers 300 x 60 + 60 x
// 140 = 26400 square mm.
Outline LShape(double aW, double aH, double aT) { return {{0, 0}, {aW, 0}, {aW, aT}, {aT, aT}, {aT, aH}, {0, aH}}; }
// Drawn the other way round, as a hole usually is.
Outline Hole(double aX, double aY, double aW, double aH) {
  return {{aX, aY}, {aX, aY + aH}, {aX + aW, aY + aH}, {aX + aW, aY}};
}

// What the test's callbacks saw.
struct Recorder {
  const vm::TVmNestingLibrary* Lib = nullptr;
  void* Handle = nullptr;
  int Completions = 0, Improvements = 0, Progresses = 0, Pauses = 0;
  // Atomic because the stop test polls it while the run is on another thread. The other fields are
  // plain and may be read only in callbacks or after the run has ended.
  std::atomic<int> Steps{0};
  NestingProgress Last{};
  // Once false it stays false, so a single bad progress report anywhere in the run still shows at
  // the end.
  bool ProgressValid = true;
  // Placements seen at the last improvement, read during the callback.
  std::vector<NestingPlacedPiece> Placed;
  std::vector<NestingWasteRectangle> Waste;

  static void OnComplete(void* aContext) { static_cast<Recorder*>(aContext)->Completions++; }
  // Called at the end of every improvement when set.
  static inline std::function<void()> Observer;
  // Replaces the copies with the layout just reported, so after a run they hold the last
  // improvement. The observer comes last and therefore sees the new copies.
  static void OnImprovement(void* aContext) {
    auto* r = static_cast<Recorder*>(aContext);
    r->Improvements++;
    r->Placed.clear();
    r->Waste.clear();
    for (int32_t i = 0, n = r->Lib->GetPlacedPiecesCount(r->Handle); i < n; ++i) {
      NestingPlacedPiece p;
      r->Lib->GetPlacedPiece(r->Handle, i, &p);
      r->Placed.push_back(p);
    }
    for (int32_t i = 0, n = r->Lib->GetUsableWasteRectanglesCount(r->Handle); i < n; ++i) {
      NestingWasteRectangle w;
      r->Lib->GetUsableWasteRectangle(r->Handle, i, &w);
      r->Waste.push_back(w);
    }
    if (Observer) Observer();
  }
  static void OnProgress(void* aContext) {
    auto* r = static_cast<Recorder*>(aContext);
    r->Progresses++;
    r->Lib->GetProgress(r->Handle, &r->Last);
    // The nester clamps its step count to 1..65535, even for a run without pieces, and the current
    // step may reach that count but not pass it.
    if (r->Last.steps < 1 || r->Last.steps > 65535 || r->Last.currentStep > r->Last.steps) r->ProgressValid = false;
    r->Steps.store(r->Last.currentStep);
  }
  static void OnReadyForPause(void* aContext) { static_cast<Recorder*>(aContext)->Pauses++; }
};

struct Piece {
  int64_t Key;
  Outline Shape;
  std::vector<Outline> Holes;
  double RotationRange = 90;
  bool MayMirror = false;
};

// Owns one library handle per test, along with a record of what was sent to it, which the layout
// checks use as their reference.
class NestingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = &vm::TVmNestingLibrary::Default();
    handle = lib->Create();
    ASSERT_NE(handle, nullptr);
    rec.Lib = lib;
    rec.Handle = handle;
  }
  void TearDown() override { lib->Destroy(handle); }

  // The default recycle sizes are larger than any sheet used here, so the waste search finds
  // nothing unless a test passes its own. The sheet and kerf are kept for ExpectSoundLayout.
  void Configure(const NestingSheet& aSheet, double aKerf, double aShorter = 1e9, double aLonger = 1e9) {
    sheet = aSheet;
    kerf = aKerf;
    // A local struct is enough, since the nester copies it. The context points at rec, which has
    // to outlive the run.
    const NestingCallbacks callbacks{&Recorder::OnComplete, &Recorder::OnImprovement, &Recorder::OnProgress,
                                     &Recorder::OnReadyForPause, &rec};
    lib->Configure(handle, &aSheet, aKerf, 0, aShorter, aLonger, &callbacks);
  }
  // Sends each shape once and the given number of pieces of it; returns the piece indexes' shapes.
  void Add(const std::vector<std::pair<Piece, int>>& aPieces) {
    for (const auto& [piece, count] : aPieces) {
      // The step is 90 whenever turning is allowed. With a range of 90 the nester offers 0, 90 and
      // 270, as 270 is only a quarter turn the other way, while 180 is out of range.
      const NestingShape shape{piece.Key, 0, piece.RotationRange > 0 ? 90.0 : 0.0, piece.RotationRange,
                               piece.MayMirror};
      const auto points = ToPoints(piece.Shape);
      lib->AddShapeFromPathPoints(handle, points.data(), int32_t(points.size()), 0.1, &shape);
      // Holes go after their shape: the nester looks the key up and drops a hole whose key it
      // doesn't know.
      for (const Outline& hole : piece.Holes) {
        const auto h = ToPoints(hole);
        lib->AddHoleToShapeFromPathPoints(handle, h.data(), int32_t(h.size()), 0.1, piece.Key);
      }
      for (int k = 0; k < count; ++k) {
        // The index sent is the piece's position in shapes, so a reported pieceIndex leads
        // straight into all four lists.
        lib->AddPiece(handle, piece.Key, int64_t(shapes.size()));
        shapes.push_back(piece.Shape);
        holes.push_back(piece.Holes);
        turnable.push_back(piece.RotationRange > 0);
        mirrorable.push_back(piece.MayMirror);
      }
    }
  }

  // An outline of a placement in sheet coordinates, by the interface's own rule:
  // quarter turn about the origin, then mirror, then move.
  ClipperLib::Path Placed(const NestingPlacedPiece& aPiece, const Outline& aRing) const {
    ClipperLib::Path path;
    for (auto [x, y] : aRing) {
      // The turn is about the shape's origin, not its box. At 90 degrees the corner (900, 100)
      // goes to (-100, 900), so such a piece needs x of at least 100 to lie on the sheet.
      double u = x, v = y;
      switch (int(aPiece.rotation)) {
        case 90: u = -y, v = x; break;
        case 180: u = -x, v = -y; break;
        case 270: u = y, v = -x; break;
        default: break;
      }
      if (aPiece.mirrored) v = -v;
      // Clipper works on integers, so millimetres become thousandths; the limits and areas in
      // ExpectSoundLayout use the same unit.
      path.emplace_back(std::llround((u + aPiece.x) * 1000), std::llround((v + aPiece.y) * 1000));
    }
    return path;
  }

  // Every placed outline lies on the sheet inside its edging, pieces keep the kerf
  // between them, and each piece is placed at most once.
  void ExpectSoundLayout() {
    std::set<int32_t> seen;
    std::vector<ClipperLib::Paths> grown;
    for (const NestingPlacedPiece& p : rec.Placed) {
      // These two must be ASSERTs, because the index is used on the lists right below.
      ASSERT_GE(p.pieceIndex, 0);
      ASSERT_LT(size_t(p.pieceIndex), shapes.size());
      EXPECT_TRUE(seen.insert(p.pieceIndex).second) << "piece " << p.pieceIndex << " placed twice";
      EXPECT_TRUE(p.rotation == 0 || p.rotation == 90 || p.rotation == 180 || p.rotation == 270) << p.rotation;
      if (!turnable[size_t(p.pieceIndex)]) {
        EXPECT_EQ(p.rotation, 0);
      }
      if (!mirrorable[size_t(p.pieceIndex)]) {
        EXPECT_FALSE(p.mirrored);
      }
      const ClipperLib::Path path = Placed(p, shapes.at(size_t(p.pieceIndex)));
      for (const auto& pt : path) {
        // X runs along the sheet's length and Y along its width. One thousandth of a millimetre is
        // allowed for rounding.
        EXPECT_GE(pt.X, std::llround(sheet.edgingWest * 1000) - 1);
        EXPECT_LE(pt.X, std::llround((sheet.length - sheet.edgingEast) * 1000) + 1);
        EXPECT_GE(pt.Y, std::llround(sheet.edgingNorth * 1000) - 1);
        EXPECT_LE(pt.Y, std::llround((sheet.width - sheet.edgingSouth) * 1000) + 1);
      }
      // The piece's material: its outline less its holes, where other pieces may lie.
      ClipperLib::Paths region{path};
      // The outline must run one way and the holes the other, so that the offset grows the piece
      // outwards and narrows its holes. Mirroring reverses a ring's direction, hence the check
      // after placing.
      if (!ClipperLib::Orientation(region[0])) ClipperLib::ReversePath(region[0]);
      for (const Outline& hole : holes.at(size_t(p.pieceIndex))) {
        region.push_back(Placed(p, hole));
        if (ClipperLib::Orientation(region.back())) ClipperLib::ReversePath(region.back());
      }
      ClipperLib::ClipperOffset offset;
      offset.AddPaths(region, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      ClipperLib::Paths g;
      // Each piece grows by half the kerf less 0.01 mm. With a kerf of 4 that is 1990 units, so
      // neighbours exactly 4 mm apart keep 20 units between them and rounding can't make them
      // meet. With no kerf the max keeps the outline from shrinking.
      offset.Execute(g, std::max(0.0, kerf / 2 * 1000 - 10));
      grown.push_back(g);
    }
    for (size_t i = 0; i < grown.size(); ++i)
      for (size_t j = i + 1; j < grown.size(); ++j) {
        ClipperLib::Clipper c;
        c.AddPaths(grown[i], ClipperLib::ptSubject, true);
        c.AddPaths(grown[j], ClipperLib::ptClip, true);
        ClipperLib::Paths common;
        c.Execute(ClipperLib::ctIntersection, common, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double area = 0;
        // Absolute areas keep rings of opposite direction from cancelling each other out and
        // hiding an overlap.
        for (const auto& p : common) area += std::fabs(ClipperLib::Area(p));
        // The limit is one square thousandth of a millimetre, so outlines that merely touch pass.
        // The grown list follows the order of rec.Placed, which lets i and j name the pieces.
        EXPECT_LT(area, 1.0) << "pieces " << rec.Placed[i].pieceIndex << " and " << rec.Placed[j].pieceIndex
                             << " overlap";
      }
  }

  const vm::TVmNestingLibrary* lib = nullptr;
  void* handle = nullptr;
  Recorder rec;
  NestingSheet sheet{};
  double kerf = 0;
  std::vector<Outline> shapes;
  std::vector<std::vector<Outline>> holes;
  std::vector<bool> turnable, mirrorable;
};

TEST_F(NestingLibraryTest, LShapesRingsAndRectanglesWithoutOverlap) {
  // The sheet gives its width first, then its length: here x runs to 2000 and y to 1000, less 10
  // at each edge.
  Configure({1000, 2000, 10, 10, 10, 10}, 4);
  Add({{Piece{1, LShape(300, 200, 60), {}, 90, true}, 8},
       {Piece{2, Rect(400, 400), {Hole(50, 50, 300, 300)}, 90, false}, 3},
       {Piece{3, Rect(150, 80), {}, 0, false}, 10},
       {Piece{4, Rect(60, 40), {}, 90, false}, 12}});
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 1);
  EXPECT_GE(rec.Improvements, 1);
  EXPECT_GT(rec.Progresses, 0);
  EXPECT_TRUE(rec.ProgressValid);
  EXPECT_EQ(rec.Placed.size(), shapes.size()) << "the sheet has room for every piece";
  ExpectSoundLayout();
  // The getters still describe the reported layout after the run.
  EXPECT_EQ(lib->GetPlacedPiecesCount(handle), int32_t(rec.Placed.size()));
}

TEST_F(NestingLibraryTest, SmallPiecesGoIntoAHole) {
  // The strips beside and below the frame take 17 squares; the rest fit only into the
  // frame's hole, which keeps the kerf to its edges.
  Configure({450, 450, 0, 0, 0, 0}, 4);
  // Beside the 400 mm frame, 50 mm remain: 4 for the kerf and 46 for one row of squares. At 50 mm
  // a step nine fit along 450 mm, and the two strips share a corner: 9 + 8 = 17.
  Add({{Piece{7, Rect(400, 400), {Hole(20, 20, 360, 360)}, 0, false}, 1}, {Piece{8, Rect(46, 46), {}, 0, false}, 30}});
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 1);
  ASSERT_EQ(rec.Placed.size(), 31u);
  ExpectSoundLayout();
  int inside = 0;
  double frameX = 0, frameY = 0;
  // The frame was added first, so it has index 0. It may not turn, which makes x and y its upper
  // left corner.
  for (const auto& p : rec.Placed)
    if (p.pieceIndex == 0) frameX = p.x, frameY = p.y;
  for (const auto& p : rec.Placed)
    inside += p.pieceIndex > 0 && p.x >= frameX + 20 && p.x + 46 <= frameX + 380 && p.y >= frameY + 20 &&
              p.y + 46 <= frameY + 380;
  // 30 squares less the 17 that fit outside leave at least 13 for the hole.
  EXPECT_GE(inside, 13);
}

TEST_F(NestingLibraryTest, ThePassesRepeatForTheSameInput) {
  // A sheet too small for every piece, so the search goes on after the first layouts
  // until it gives up; two runs report the same layouts in the same order.
  auto run = [&] {
    Configure({200, 300, 0, 0, 0, 0}, 2);
    // The 20 pieces cover 6 x 5400 + 6 x 3500 + 8 x 2800 = 75800 square mm against a sheet of
    // 60000, so some always stay out and the improvement search has work to do.
    Add({{Piece{1, LShape(120, 90, 30), {}, 90, true}, 6},
         {Piece{2, {{0, 0}, {100, 0}, {0, 70}}, {}, 90, true}, 6},
         {Piece{3, Rect(70, 40), {}, 90, false}, 8}});
    std::vector<std::vector<NestingPlacedPiece>> seen;
    Recorder::Observer = [&] { seen.push_back(rec.Placed); };
    lib->Start(handle);
    // The observer is static and refers to the local list, so it must be gone before this function
    // returns.
    Recorder::Observer = nullptr;
    lib->HardReset(handle);
    // Without clearing these, the second run would number its pieces from 20 and no index would
    // match the first run's.
    shapes.clear();
    holes.clear();
    turnable.clear();
    mirrorable.clear();
    return seen;
  };
  const auto first = run(), second = run();
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.back().size(), 20u);
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i].size(), second[i].size());
    for (size_t k = 0; k < first[i].size(); ++k) {
      EXPECT_EQ(first[i][k].pieceIndex, second[i][k].pieceIndex);
      // Exact comparison is intended: positions come from integer units and the search uses fixed
      // seeds, so equal runs give equal doubles.
      EXPECT_EQ(first[i][k].x, second[i][k].x);
      EXPECT_EQ(first[i][k].y, second[i][k].y);
      EXPECT_EQ(first[i][k].rotation, second[i][k].rotation);
      EXPECT_EQ(first[i][k].mirrored, second[i][k].mirrored);
    }
  }
}

struct TurnCase {
  const char* Name;
  double Range;
  bool Placed;
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const TurnCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class NestingTurnTest : public NestingLibraryTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(NestingTurnTest, LongPieceFitsOnlyTurned) {
  // Only 150 mm are free along x and 1000 along y, so the 900 mm side has to point along y. A
  // range of 45 doesn't reach the quarter turn and leaves the piece out, just as 0 does.
  Configure({1000, 150, 0, 0, 0, 0}, 2);
  Add({{Piece{5, Rect(900, 100), {}, GetParam().Range, false}, 1}});
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 1);
  ASSERT_EQ(rec.Placed.size(), GetParam().Placed ? 1u : 0u);
  if (GetParam().Placed) {
    // Both quarter turns give a rectangle the same size, so either one is right.
    EXPECT_TRUE(rec.Placed[0].rotation == 90 || rec.Placed[0].rotation == 270);
    ExpectSoundLayout();
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, NestingTurnTest,
                         ::testing::Values(TurnCase{"quarter", 90, true}, TurnCase{"none", 0, false},
                                           TurnCase{"less_than_quarter", 45, false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

class NestingMirrorTest : public NestingLibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NestingMirrorTest, SecondTriangleFitsOnlyMirrored) {
  // The first triangle takes the sheet's upper left half; the second, drawn over the
  // upper right half, fills the rest only when mirrored (it may not turn).
  Configure({200, 300, 0, 0, 0, 0}, 0);
  // Mirrored, the second triangle's corners become (0, 0), (300, 0), (300, -200); moved down by
  // 200 they fill the lower right half. The two cover the whole sheet, so this works only with a
  // kerf of 0.
  Add({{Piece{1, {{0, 0}, {300, 0}, {0, 200}}, {}, 0, false}, 1},
       {Piece{2, {{0, 0}, {300, 0}, {300, 200}}, {}, 0, GetParam()}, 1}});
  lib->Start(handle);
  ASSERT_EQ(rec.Placed.size(), GetParam() ? 2u : 1u);
  if (GetParam()) {
    // Placed follows the order of placing, not the index. Equal areas keep their input order in
    // the nester's stable sort, so the second triangle comes second.
    EXPECT_TRUE(rec.Placed[1].mirrored);
  }
  ExpectSoundLayout();
}

INSTANTIATE_TEST_SUITE_P(MayMirror, NestingMirrorTest, ::testing::Bool());

TEST_F(NestingLibraryTest, UsableWasteMeetsTheRecycleSizes) {
  Configure({500, 1000, 0, 0, 0, 0}, 4, 200, 300);
  Add({{Piece{1, Rect(100, 100), {}, 0, false}, 1}});
  lib->Start(handle);
  ASSERT_EQ(rec.Placed.size(), 1u);
  ASSERT_FALSE(rec.Waste.empty());
  for (const auto& w : rec.Waste) {
    const double dx = w.xMax - w.xMin, dy = w.yMax - w.yMin;
    // The sizes apply whichever way the rectangle lies, so the shorter side is held to 200 and the
    // longer one to 300.
    EXPECT_GE(std::min(dx, dy), 200 - 1e-6);
    EXPECT_GE(std::max(dx, dy), 300 - 1e-6);
    EXPECT_GE(w.xMin, 0);
    EXPECT_LE(w.xMax, 1000);
    EXPECT_GE(w.yMin, 0);
    EXPECT_LE(w.yMax, 500);
    // Clear of the piece and its kerf.
    const auto& p = rec.Placed[0];
    // The piece goes into the upper left corner, so usable waste can only start to its right or
    // below it.
    EXPECT_TRUE(w.xMin >= p.x + 100 || w.yMin >= p.y + 100) << w.xMin << "," << w.yMin;
  }
  for (size_t i = 0; i < rec.Waste.size(); ++i)
    for (size_t j = i + 1; j < rec.Waste.size(); ++j) {
      const auto &a = rec.Waste[i], &b = rec.Waste[j];
      // Strict comparisons let two rectangles share an edge.
      EXPECT_FALSE(a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax);
    }
}

TEST_F(NestingLibraryTest, NoWasteWhenRestsAreNotKept) {
  // Both sizes exceed the 500 by 1000 sheet, so the waste search returns before it looks for any
  // rectangle.
  Configure({500, 1000, 0, 0, 0, 0}, 4, 214748364.7, 214748364.7);
  Add({{Piece{1, Rect(100, 100), {}, 0, false}, 1}});
  lib->Start(handle);
  ASSERT_EQ(rec.Placed.size(), 1u);
  EXPECT_TRUE(rec.Waste.empty());
}

TEST_F(NestingLibraryTest, StopFromAnotherThreadEndsTheRunWithOneCompletion) {
  Configure({3000, 6000, 0, 0, 0, 0}, 4);
  Add({{Piece{1, LShape(30, 20, 6), {}, 90, true}, 3000}});
  // Start blocks until the run ends, so it needs its own thread for Stop to be called meanwhile.
  std::thread run([&] { lib->Start(handle); });
  while (rec.Steps.load() < 5) std::this_thread::yield();
  lib->Stop(handle);
  // Everything below reads plain fields of rec, which is only allowed once the run's thread has
  // ended.
  run.join();
  EXPECT_EQ(rec.Completions, 1);
  EXPECT_LT(rec.Last.currentStep, rec.Last.steps) << "the run ended early";
  // What was placed before the stop is reported, and sound.
  EXPECT_GE(rec.Improvements, 1);
  ExpectSoundLayout();
}

TEST_F(NestingLibraryTest, StopBeforeStartStillCompletesOnceAndResetStartsAfresh) {
  Configure({500, 500, 0, 0, 0, 0}, 0);
  Add({{Piece{1, Rect(100, 100), {}, 0, false}, 2}});
  // Start doesn't clear an earlier stop: the first pass ends before it places a piece, so nothing
  // is reported, yet completion is still called.
  lib->Stop(handle);
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 1);
  EXPECT_EQ(rec.Improvements, 0);

  // The reset lifts the stop but also drops the sheet, callbacks and pieces, so all of them are
  // sent again. The recorder is not reset and its completions count on to 2.
  lib->HardReset(handle);
  shapes.clear();
  turnable.clear();
  mirrorable.clear();
  Configure({500, 500, 0, 0, 0, 0}, 0);
  Add({{Piece{1, Rect(100, 100), {}, 0, false}, 2}});
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 2);
  EXPECT_EQ(rec.Placed.size(), 2u);
  // A second start of the same run is a fresh run with its own completion.
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 3);
  EXPECT_EQ(rec.Placed.size(), 2u);
}

TEST_F(NestingLibraryTest, PauseCallsReadyForPauseOnceAndTheRunGoesOn) {
  Configure({500, 500, 0, 0, 0, 0}, 0);
  Add({{Piece{1, Rect(100, 100), {}, 0, false}, 4}});
  // The request waits as a flag. The first piece of the run takes it and clears it in one
  // exchange, which is why the callback comes once and not for each piece.
  lib->Pause(handle);
  lib->Start(handle);
  EXPECT_EQ(rec.Pauses, 1);
  EXPECT_EQ(rec.Completions, 1);
  EXPECT_EQ(rec.Placed.size(), 4u);
}

TEST_F(NestingLibraryTest, BadInputIsIgnoredWithoutHarm) {
  // The nester turns the NaN length and the negative edging and kerf into 0. A sheet of no length
  // has room for nothing, whatever becomes of the shapes below.
  Configure({500, std::nan(""), -5, 0, 0, 0}, -1);
  const NestingPathPoint nan[] = {{M, 0, 0}, {L, std::nanf(""), 0}, {L, 1, 1}, {Z, 0, 0}};
  const NestingShape s1{1, 0, 0, 0, false}, s2{2, -3, 1e300, -1, true};
  lib->AddShapeFromPathPoints(handle, nan, 4, 0.1, &s1);
  lib->AddShapeFromPathPoints(handle, nullptr, 10, 0.1, &s2);
  lib->AddShapeFromPathPoints(handle, nan, -4, 0.1, nullptr);
  lib->AddHoleToShapeFromPathPoints(handle, nan, 4, std::nan(""), 99);
  lib->AddPiece(handle, 1, 0);
  // A negative index is refused, as is the unknown key 42 in the next call.
  lib->AddPiece(handle, 2, -1);
  lib->AddPiece(handle, 42, 1);
  lib->Start(handle);
  EXPECT_EQ(rec.Completions, 1);
  EXPECT_EQ(lib->GetPlacedPiecesCount(handle), 0);
  NestingPlacedPiece p;
  lib->GetPlacedPiece(handle, 5, &p);
  EXPECT_EQ(p.pieceIndex, -1);
  // Filled with ones so that the zero expected below proves the getter wrote to it despite the bad
  // index.
  NestingWasteRectangle w{1, 1, 1, 1};
  lib->GetUsableWasteRectangle(handle, -1, &w);
  EXPECT_EQ(w.xMax, 0);
  lib->GetProgress(handle, nullptr);
  lib->Configure(handle, nullptr, 0, 0, 0, 0, nullptr);
  lib->Start(handle);  // no callbacks: nothing to call, nothing to fail
  EXPECT_EQ(rec.Completions, 1);
}

TEST(NestingLibraryLoader, RefusesRelativeAndMissingFiles) {
  EXPECT_THROW(vm::TVmNestingLibrary::Load("quorvel-nesting-lib.so"), vm::ENestingLibraryError);
  // The message matters here, not just the type, so the exception is caught by hand; FAIL covers
  // the case where nothing is thrown.
  try {
    vm::TVmNestingLibrary::Load("/nonexistent/quorvel-nesting-lib.so");
    FAIL();
  } catch (const vm::ENestingLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/quorvel-nesting-lib.so"), std::string::npos);
  }
  // A library without the functions names the first one missing.
  try {
    vm::TVmNestingLibrary::Load("/lib/x86_64-linux-gnu/libm.so.6");
    FAIL();
  } catch (const vm::ENestingLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("Create"), std::string::npos) << e.what();
  }
  // Comparing addresses shows that loading the same path again hands back the library already
  // loaded, not a second copy.
  EXPECT_EQ(&vm::TVmNestingLibrary::Default(), &vm::TVmNestingLibrary::Load(vm::TVmNestingLibrary::DefaultPath()));
}

}  // namespace
