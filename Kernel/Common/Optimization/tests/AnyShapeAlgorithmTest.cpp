// The any-shape algorithm against the nesting library's stand-in, which logs every
// call and replays a scripted run, and once against the library itself.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "uCuts.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uIFourSides.h"
#include "uMaterial.h"
#include "uQvAlgorithmPieces.h"
#include "uQvAlgorithmFactory.h"
#include "uQvAnyShapeAlgorithm.h"
#include "uQvDomainServices.h"
#include "uSheet.h"
#include "uSlantShape.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"
#include "uVmNestingLibrary.h"

namespace qv {
namespace {

const vm::TVmNestingLibrary& Fake() {
  return vm::TVmNestingLibrary::Load(vm::TVmNestingLibrary::ExecutableFolder() + "/quorvel-nesting-fake.so");
}

// Turns a thrown exception into its text, so that a test can compare it with EXPECT_EQ. An action
// that does not throw gives "no exception", which makes a missing failure show up as a plain
// mismatch. Something thrown that is not a std::exception passes through.
std::string MessageOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// Sheet, material and pieces of one run. Pieces with an outline of their own carry a
// slant shape, whose path the test's outline service supplies by piece length.
class AnyShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook is shared by the whole program, not owned by the fixture, so the old one is kept
    // here for TearDown to put back.
    savedBuild = DomainServices().Build1DShape;
    DomainServices().Build1DShape = [this](Extended aLength, Extended, Extended, Extended, Extended aRotation,
                                           bool aMirror) {
      // Noted in the order of the calls, so a test can check both how often an outline was asked
      // for and with which angle.
      rotationsAsked.push_back(aRotation);
      (void)aMirror;
      // The length is the lookup key: at() raises std::out_of_range for a length that no Shaped
      // call registered, instead of handing out an empty path.
      return outlines.at(static_cast<uint32_t>(aLength));
    };
    material->SetKind(mk2D);
    // Lengths are set in tenths of a millimetre and reach the library in millimetres: kerf 40 is
    // logged as 4, the minimum cut width 15 as 1.5 and this sheet as 2000 by 1000.
    material->SetKerf(40);
    material->SetDevice(device);
    device->SetMinCutWidth(15);
    sheet->SetMaterial(material);
    sheet->SetLength(20000);
    sheet->SetWidth(10000);
  }
  // The replacement captures this fixture; left in place, it would be called with a dangling
  // pointer by whatever test builds a shape next.
  void TearDown() override { DomainServices().Build1DShape = savedBuild; }

  // Creates a rectangle without adding it to the run; that takes a separate Add. The format also
  // goes into formats, where tests find it by order of creation, for example to compare it with a
  // placed piece.
  IFormatPtr Plain(uint32_t aLength, uint32_t aWidth) {
    IFormatPtr f = TFormat::Create();
    f->SetLength(aLength);
    f->SetWidth(aWidth);
    f->SetMaterial(material);
    formats.push_back(f);
    return f;
  }
  // A piece whose outline is aPath (tenths of a millimetre); aLength tells it apart.
  IFormatPtr Shaped(uint32_t aLength, uint32_t aWidth, const std::string& aPath) {
    IFormatPtr f = Plain(aLength, aWidth);
    f->SetShape(TSlantShape::Create(0, 0));
    // Two shaped pieces of one length would share a path, the later one replacing the earlier, so
    // give each outline in a test its own length.
    outlines[aLength] = aPath;
    return f;
  }
  // Angles are in tenths of a degree: a rotation of 900 is a quarter turn, and so is the default
  // step. The list only grows; a second Add in one test gets the next index, which is the number
  // that "place" uses in a script.
  void Add(const IFormatPtr& aFormat, uint16_t aRotation = 0, bool aMirrored = false,
           TAllowedTransformations aAllowed = {CanRotate}, uint16_t aStep = 900) {
    pieces.Add(std::make_shared<TQvAlgorithmPiece>(aFormat, aMirrored, aRotation, aAllowed, aStep, 0));
  }

  std::string Log() { return logOf(algorithm->Instance()); }
  // The logged calls that start with aPrefix.
  std::vector<std::string> Calls(const std::string& aPrefix) {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);)
      if (line.rfind(aPrefix, 0) == 0) lines.push_back(line);
    return lines;
  }
  void Script(const std::string& aScript) { scriptOf(algorithm->Instance(), aScript.c_str()); }
  void Configure() { algorithm->Configure(sheet, profile, pieces); }
  // Configure, script, run; counts the callbacks and keeps the last layout.
  void RunScript(const std::string& aScript) {
    // Handlers are attached before Run because the script is replayed inside it. Configure happens
    // here too, so a test that calls RunScript should not configure first, and a second RunScript
    // needs a Reset in between, as the failure test does.
    Configure();
    Script(aScript);
    algorithm->SetOnFinished([this](TQvAlgorithm*) { ++finished; });
    algorithm->SetOnFoundBetter([this](TQvAlgorithm* a) {
      ++better;
      // A copy is taken because the layout belongs to the algorithm, while the tests look at it
      // after Run has returned. A later "better" replaces it; without one, best stays null, hence
      // the ASSERT_TRUE(best) before it is used.
      best = TUsedSheet::Copy(0, a->UsedSheet());
    });
    algorithm->SetOnProgress([this](TQvAlgorithm*) { ++progress; });
    algorithm->SetOnReadyForSuspend([this](TQvAlgorithm*) { ++suspends; });
    algorithm->Run();
  }

  decltype(TDomainServices::Build1DShape) savedBuild;
  std::map<uint32_t, std::string> outlines;
  std::vector<Extended> rotationsAsked;
  IDevicePtr device = TDevice::Create();
  IMaterialPtr material = TMaterial::Create();
  ISheetPtr sheet = TSheet::Create();
  TTryConfig profile{"test"};
  TQvAlgorithmPieces pieces;
  std::vector<IFormatPtr> formats;
  // Members are initialised in the order they are declared: library has to stand above algorithm,
  // logOf and scriptOf, whose initialisers use it.
  const vm::TVmNestingLibrary& library = Fake();
  std::unique_ptr<TQvAnyShapeAlgorithm> algorithm = std::make_unique<TQvAnyShapeAlgorithm>(nullptr, library);
  const char* (*logOf)(void*) = reinterpret_cast<const char* (*)(void*)>(library.Symbol("FakeLog"));
  void (*scriptOf)(void*, const char*) = reinterpret_cast<void (*)(void*, const char*)>(library.Symbol("FakeScript"));
  int finished = 0, better = 0, progress = 0, suspends = 0;
  std::unique_ptr<TUsedSheet> best;
};

TEST_F(AnyShapeTest, ConfigureDescribesSheetMaterialAndCallbacks) {
  const auto edging = sheet->GetEdging();
  edging->SetNorth(10);
  edging->SetEast(20);
  edging->SetSouth(30);
  edging->SetWest(40);
  material->SetReuseWaste(true);
  material->SetMinShorterRecycleSize(2000);
  material->SetMinLongerRecycleSize(3000);
  Add(Plain(1000, 500));
  Configure();
  ASSERT_EQ(Calls("Configure").size(), 1u);
  // The expected text gives the sheet's width before its length, and the trims as north, east,
  // south, west: 10, 20, 30, 40 become 1,2,3,4. The recycle sizes come from the material's
  // effective values, which need not equal the minimums set above.
  EXPECT_EQ(Calls("Configure")[0],
            "Configure sheet=1000,2000 edging=1,2,3,4 kerf=4 mincut=1.5 recycle=" +
                std::to_string(material->GetEffectiveMinShorterRecycleSize() / 10) + "," +
                std::to_string(material->GetEffectiveMinLongerRecycleSize() / 10) + " callbacks=set");

  algorithm->Reset();
  material->SetReuseWaste(false);
  Configure();
  // With waste reuse off, both recycle limits become far larger than the 2000 mm sheet, so no
  // leftover can reach them. The last Configure line is taken because the log may still hold the
  // first one.
  EXPECT_NE(Calls("Configure").back().find("recycle=2.14748e+08,2.14748e+08"), std::string::npos)
      << Calls("Configure").back();
  // One Reset and two Configure calls leave a single HardReset in the log, so Configure does not
  // add one of its own.
  EXPECT_EQ(Calls("HardReset").size(), 1u);
}

// One row: the pieces as (format number, rotation, mirrored), the shapes expected and
// the key of every piece in order.
struct KeyCase {
  const char* Name;
  std::vector<std::tuple<int, uint16_t, bool>> Pieces;
  size_t Shapes;
  // Keys count up from 1 in the order in which a new combination of format, rotation and mirror
  // first appears; a repeat gets the earlier key. In "every_orientation" the last piece equals the
  // second, so its key is 2 and six pieces need five shapes.
  std::vector<int64_t> Keys;
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const KeyCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
class AnyShapeKeyTest : public AnyShapeTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AnyShapeKeyTest, OneShapePerPieceRotationAndMirror) {
  // Temporary (negative) ids as pieces read without one have: keys must not collide.
  std::vector<IFormatPtr> f{Plain(1000, 500), Plain(800, 300)};
  f[0]->SetId(-1);
  f[1]->SetId(-2);
  for (const auto& [format, rotation, mirrored] : GetParam().Pieces) Add(f[size_t(format)], rotation, mirrored);
  Configure();
  EXPECT_EQ(Calls("AddShape").size(), GetParam().Shapes);
  EXPECT_EQ(algorithm->ShapeCount(), int64_t(GetParam().Shapes));
  const auto added = Calls("AddPiece");
  ASSERT_EQ(added.size(), GetParam().Keys.size());
  // The index is the piece's position in the list, and it advances even when the key repeats.
  // Placements refer to pieces by this index, so it has to stay in step with the list.
  for (size_t i = 0; i < added.size(); ++i)
    EXPECT_EQ(added[i], "AddPiece key=" + std::to_string(GetParam().Keys[i]) + " index=" + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, AnyShapeKeyTest,
    ::testing::Values(KeyCase{"same_format_same_turn", {{0, 0, false}, {0, 0, false}}, 1, {1, 1}},
                      KeyCase{"other_rotation", {{0, 0, false}, {0, 900, false}}, 2, {1, 2}},
                      KeyCase{"other_mirror", {{0, 0, false}, {0, 0, true}}, 2, {1, 2}},
                      KeyCase{"two_formats", {{0, 0, false}, {1, 0, false}, {0, 0, false}}, 2, {1, 2, 1}},
                      KeyCase{"every_orientation",
                              {{0, 0, false}, {0, 900, false}, {0, 1800, false}, {0, 2700, true}, {1, 2700, true},
                               {0, 900, false}},
                              5,
                              {1, 2, 3, 4, 5, 2}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(AnyShapeTest, RectangleOutlineInMillimetresWithSurplusAndTurns) {
  material->SetSurplusEditable(true);
  Add(Plain(1000, 500));
  // Setting the surplus after Add still works, because the piece refers to the format and its
  // values are read in Configure.
  formats[0]->SetSurplus(20);
  Configure();
  ASSERT_EQ(Calls("AddShape").size(), 1u);
  const IFormatPtr& f = formats[0];
  // The outline uses the cutting size, so the expected text is built from the getters and not from
  // the 1000 by 500 given above.
  const std::string l = std::to_string(f->GetCuttingLength() / 10), w = std::to_string(f->GetCuttingWidth() / 10);
  EXPECT_EQ(Calls("AddShape")[0], "AddShape key=1 surplus=2 step=90 range=90 mirror=0 tolerance=0.1 points=M0,0 L" +
                                      l + ",0 L" + l + "," + w + " L0," + w + " Z");
}

struct StepCase {
  const char* Name;
  TAllowedTransformations Allowed;
  // The rows follow one pattern: the step becomes 90 if 900 is a multiple of it, else 180 if 1800
  // is, else 0. So 450 gives 90, 600 gives 180 (three steps of 60 degrees make a half turn) and
  // 700 gives 0. A step of 0 counts as a quarter turn, and without CanRotate the result is 0.
  uint16_t Step;
  const char* Expected;
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const StepCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
class AnyShapeStepTest : public AnyShapeTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AnyShapeStepTest, OnlyQuarterTurnsAreOffered) {
  Add(Plain(1000, 500), 0, false, GetParam().Allowed, GetParam().Step);
  Configure();
  ASSERT_EQ(Calls("AddShape").size(), 1u);
  EXPECT_NE(Calls("AddShape")[0].find(GetParam().Expected), std::string::npos) << Calls("AddShape")[0];
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AnyShapeStepTest,
    ::testing::Values(StepCase{"quarter", {CanRotate}, 900, "step=90 range=90 mirror=0"},
                      StepCase{"finer_step", {CanRotate}, 450, "step=90 range=90 mirror=0"},
                      StepCase{"no_step", {CanRotate}, 0, "step=90 range=90 mirror=0"},
                      StepCase{"half_turn", {CanRotate}, 1800, "step=180 range=90 mirror=0"},
                      StepCase{"sixty_degrees", {CanRotate}, 600, "step=180 range=90 mirror=0"},
                      StepCase{"seventy_degrees", {CanRotate}, 700, "step=0 range=0 mirror=0"},
                      StepCase{"fixed", {}, 900, "step=0 range=0 mirror=0"},
                      StepCase{"mirror_only", {CanMirror}, 900, "step=0 range=0 mirror=1"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct OutlineCase {
  const char* Name;
  std::string Path;
  std::vector<std::string> Calls;  // AddShape and AddHole lines, from "points="
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const OutlineCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
class AnyShapeOutlineTest : public AnyShapeTest, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(AnyShapeOutlineTest, SubPathsBecomeOutlineAndHoles) {
  Add(Shaped(1000, 1000, GetParam().Path));
  Configure();
  std::vector<std::string> got;
  std::istringstream in(Log());
  for (std::string line; std::getline(in, line);)
    if (line.rfind("AddShape", 0) == 0 || line.rfind("AddHole", 0) == 0)
      got.push_back(line.substr(0, line.find(' ')) + " " + line.substr(line.find("key=")).substr(0, 5) + " " +
                    line.substr(line.find("points=") + 7));
  EXPECT_EQ(got, GetParam().Calls);
}

// The first sub-path with a line or curve becomes the shape and later ones become holes. H and V
// are written out as L, and coordinates are divided by ten: H1000 from 0,0 gives L100,0. A curve's
// three points each get a C of their own. A path without area still yields an AddShape with empty
// points, so key 1 exists for the piece.
INSTANTIATE_TEST_SUITE_P(
    Paths, AnyShapeOutlineTest,
    ::testing::Values(
        OutlineCase{"one_hole",
                    "M0,0 H1000 V1000 H0 Z M200,200 V800 H800 V200 Z",
                    {"AddShape key=1 M0,0 L100,0 L100,100 L0,100 Z", "AddHole key=1 M20,20 L20,80 L80,80 L80,20 Z"}},
        OutlineCase{"two_holes",
                    "M0,0 H1000 V1000 H0 Z M100,100 H200 V200 Z M500,500 H600 V600 Z",
                    {"AddShape key=1 M0,0 L100,0 L100,100 L0,100 Z", "AddHole key=1 M10,10 L20,10 L20,20 Z",
                     "AddHole key=1 M50,50 L60,50 L60,60 Z"}},
        OutlineCase{"open_outline_is_closed", "M0,0 H1000 V1000 H0", {"AddShape key=1 M0,0 L100,0 L100,100 L0,100 Z"}},
        OutlineCase{"open_sub_path_before_a_move",
                    "M0,0 H1000 V1000 H0 M200,200 H300 V300",
                    {"AddShape key=1 M0,0 L100,0 L100,100 L0,100 Z", "AddHole key=1 M20,20 L30,20 L30,30 Z"}},
        OutlineCase{"lone_move_is_dropped", "M50,50 M0,0 H1000 V1000 Z", {"AddShape key=1 M0,0 L100,0 L100,100 Z"}},
        OutlineCase{"curve_points", "M0,0 C100,0 200,100 200,200 Z", {"AddShape key=1 M0,0 C10,0 C20,10 C20,20 Z"}},
        OutlineCase{"no_area_still_known", "M0,0 H1000", {"AddShape key=1 "}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(AnyShapeTest, OwnRotationAndMirrorGoToTheOutline) {
  Add(Shaped(1000, 1000, "M0,0 H1000 V1000 Z"), 1800, true);
  Configure();
  ASSERT_EQ(rotationsAsked.size(), 1u);
  // The piece holds tenths of a degree while the outline service takes radians: 1800 is 180
  // degrees, which is pi.
  EXPECT_NEAR(double(rotationsAsked[0]), 3.14159265358979323846, 1e-12);
}

TEST_F(AnyShapeTest, PieceTurnedByLessThanAQuarterIsRefusedBeforeTheLibrarySeesIt) {
  Add(Plain(1000, 500));
  Add(Plain(1000, 500), 450);
  EXPECT_EQ(MessageOf([&] { Configure(); }), "Not supported!");
  // The first piece is valid, yet the log is empty: the pieces are checked before the first call,
  // so a refusal cannot leave the library half configured.
  EXPECT_EQ(Log(), "");
}

// One row: how the piece was turned and mirrored for the library, what the library
// did, and where the piece of 100 x 50 mm ends up.
struct PlacementCase {
  const char* Name;
  uint16_t OwnRotation;
  bool OwnMirror;
  int LibraryRotation;
  bool LibraryMirror;
  // Upper left corner of the placed piece in tenths of a millimetre. It can be negative, as the
  // conversion does not hold it to the sheet.
  int32_t PosX, PosY;
  bool Rotated, Mirrored;
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const PlacementCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
class AnyShapePlacementTest : public AnyShapeTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(AnyShapePlacementTest, LibraryTransformationTurnedBack) {
  const PlacementCase& c = GetParam();
  Add(Plain(1000, 500), c.OwnRotation, c.OwnMirror);
  // The script places the outline's origin at 100,50 mm, that is 1000,500. The library turns the
  // outline about this point and then mirrors it in Y, and the expected corner is that of the
  // resulting box. For 90 degrees with mirror, the 1000 by 500 piece covers X -500 to 0 and Y 0 to
  // 1000 after the turn, then Y -1000 to 0, so the corner is 500,-500.
  RunScript("place 0 100 50 " + std::to_string(c.LibraryRotation) + " " + (c.LibraryMirror ? "1" : "0") + "\nbetter\n");
  ASSERT_TRUE(best);
  ASSERT_EQ(best->UsedFormats().Count(), 1);
  const TUsedFormat& f = *best->UsedFormats().GetItem(0);
  EXPECT_EQ(f.theFormat, formats[0]);
  EXPECT_EQ(f.thePosX, c.PosX);
  EXPECT_EQ(f.thePosY, c.PosY);
  // Own and library quarter turns cancel out: 900 with 90 gives false, while a half turn alone
  // does not count as rotated. Mirroring works the same way, so a piece mirrored by both sides is
  // not mirrored.
  EXPECT_EQ(f.theRotated, c.Rotated);
  EXPECT_EQ(f.theMirrored, c.Mirrored);
  EXPECT_EQ(best->Sheet(), sheet);
  EXPECT_EQ(best->AlgorithmType(), atAnyShapes);
  EXPECT_EQ(finished, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Transformations, AnyShapePlacementTest,
    ::testing::Values(PlacementCase{"as_is", 0, false, 0, false, 1000, 500, false, false},
                      PlacementCase{"half_turn", 0, false, 180, false, 0, 0, false, false},
                      PlacementCase{"quarter_turn", 0, false, 90, false, 500, 500, true, false},
                      PlacementCase{"three_quarters", 0, false, 270, false, 1000, -500, true, false},
                      PlacementCase{"mirrored_by_library", 0, false, 0, true, 1000, 0, false, true},
                      PlacementCase{"turned_piece_turned_back", 900, false, 90, false, 0, 500, false, false},
                      PlacementCase{"turned_piece_as_is", 900, false, 0, false, 1000, 500, true, false},
                      PlacementCase{"mirrored_twice", 0, true, 0, true, 1000, 0, false, false},
                      PlacementCase{"mirrored_piece", 0, true, 0, false, 1000, 500, false, true},
                      PlacementCase{"quarter_turn_mirrored", 0, false, 90, true, 500, -500, true, true},
                      PlacementCase{"half_turn_mirrored", 0, false, 180, true, 0, 500, false, true}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(AnyShapeTest, WasteRectanglesRoundHalfToEven) {
  Add(Plain(1000, 500));
  // The numbers after "waste" are right, left, bottom and top in millimetres. The second rectangle
  // has right and left both at 1, so its length is 0 and it is dropped.
  RunScript("place 0 0 0 0 0\nwaste 30.75 10 20.25 5\nwaste 1 1 5 0\nbetter\n");
  ASSERT_TRUE(best);
  ASSERT_EQ(best->Waste().Count(), 1) << "a rectangle without area is not kept";
  const TWasteRect& w = best->Waste()[0];
  EXPECT_EQ(w.X(), 100);
  EXPECT_EQ(w.Y(), 50);
  // The length is 307.5 - 100 = 207.5 and the width 202.5 - 50 = 152.5. Both go to the even
  // neighbour, 208 and 152; rounding halves up would give 153 for the width.
  EXPECT_EQ(w.Length(), 208);  // 207.5
  EXPECT_EQ(w.Width(), 152);   // 152.5
  EXPECT_EQ(w.Shape(), nullptr);
  EXPECT_EQ(w.Identifier(), "");
  EXPECT_EQ(w.RecycledSheetId(), -1);
}

TEST_F(AnyShapeTest, ProgressKeepsTheLowSixteenBits) {
  Add(Plain(1000, 500));
  uint32_t steps = 0, current = 0, combinations = 0;
  Configure();
  Script("progress 70000 65537 123456\n");
  algorithm->SetOnProgress([&](TQvAlgorithm* a) {
    steps = a->Steps();
    current = a->CurrentStep();
    combinations = a->CombinationCount();
  });
  algorithm->Run();
  // 70000 is 65536 + 4464, so 4464 remains, and 65537 leaves 1. The combination count is wider and
  // arrives whole.
  EXPECT_EQ(steps, 70000u & 0xFFFF);
  EXPECT_EQ(current, 1u);
  EXPECT_EQ(combinations, 123456u);
}

struct FailureCase {
  const char* Name;
  std::string Script;
  std::string Message;
};

// Test names show a case by its name, never its raw bytes.
void PrintTo(const FailureCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
class AnyShapeFailureTest : public AnyShapeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AnyShapeFailureTest, RaisedOutOfRunAfterTheLibraryStopped) {
  Add(Plain(1000, 500));
  // The bad layout is followed by a good one. If the library went on after the failure, the second
  // "better" would reach the handler and better would not be 0.
  EXPECT_EQ(MessageOf([&] { RunScript(GetParam().Script + "\nbetter\nplace 0 1 1 0 0\nbetter\n"); }),
            GetParam().Message);
  // The finish callback comes even though Run ends by raising, so a caller that waits for it is
  // not left hanging.
  EXPECT_EQ(finished, 1) << "the run still finished once";
  EXPECT_EQ(better, 0) << "no layout was taken";
  const auto stops = Calls("Stop");
  EXPECT_EQ(stops.size(), 1u);
  // The library stopped before replaying the rest of the script.
  EXPECT_EQ(Calls("GetPlacedPiecesCount").size(), 1u);
  // The next run starts clean.
  algorithm->Reset();
  // Reset clears the algorithm, not the test's piece list: this is the second piece, which is why
  // the next script places index 1.
  Add(Plain(1000, 500));
  finished = 0;
  // RunScript attaches the handlers again and adds to the same counters; better was still 0, so
  // exactly one layout must arrive.
  RunScript("place 1 0 0 0 0\nbetter\n");
  EXPECT_EQ(better, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AnyShapeFailureTest,
    ::testing::Values(FailureCase{"odd_angle", "place 0 10 10 45 0", "Not supported!"},
                      FailureCase{"unknown_piece", "place 7 10 10 0 0", "List index out of bounds (7)"},
                      FailureCase{"too_many_pieces", "place 0 10 10 0 0\nplace 0 10 10 0 0",
                                  "Nesting library placed 2 pieces of 1!"},
                      FailureCase{"far_away", "place 0 1e300 10 0 0", "Nesting result out of range!"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(AnyShapeTest, PieceOfALinearMaterialIsNotSupported) {
  IMaterialPtr bar = TMaterial::Create();
  bar->SetKind(mk1D);
  IFormatPtr f = Plain(1000, 500);
  // Only the piece is of a linear material; the sheet keeps its board material. MessageOf wraps
  // both Configure and Run, so the test does not fix which of them refuses.
  f->SetMaterial(bar);
  Add(f);
  EXPECT_EQ(MessageOf([&] { RunScript("place 0 10 10 0 0\nbetter\n"); }), "Not supported!");
}

TEST_F(AnyShapeTest, ExceptionOfAHandlerLeavesRunAndNothingElse) {
  Add(Plain(1000, 500));
  Configure();
  // Two progress steps are scripted so that calls == 1 proves the handler is not called again once
  // it has thrown.
  Script("progress 10 1 0\nprogress 10 2 0\n");
  int calls = 0;
  algorithm->SetOnProgress([&](TQvAlgorithm*) {
    ++calls;
    throw std::runtime_error("handler failed");
  });
  EXPECT_EQ(MessageOf([&] { algorithm->Run(); }), "handler failed");
  EXPECT_EQ(calls, 1);
}

TEST_F(AnyShapeTest, OneCompletionAfterCancelFromAnotherThread) {
  Add(Plain(1000, 500));
  // Written on the run's thread and read on this one, hence atomic. The counters can stay plain
  // integers, because they are read only after join.
  std::atomic<bool> started{false};
  Configure();
  // After the first progress the script waits for the stop, so Cancel meets a run that is under
  // way. The layout behind it must not be reported.
  Script("progress 10 1 0\nwaitstop\nplace 0 1 1 0 0\nbetter\n");
  algorithm->SetOnProgress([&](TQvAlgorithm*) { started = true; });
  algorithm->SetOnFinished([&](TQvAlgorithm*) { ++finished; });
  algorithm->SetOnFoundBetter([&](TQvAlgorithm*) { ++better; });
  // Run needs its own thread because it blocks until the run has ended. An exception leaving it
  // here would end the whole test program.
  std::thread run([&] { algorithm->Run(); });
  while (!started) std::this_thread::yield();
  algorithm->Cancel();
  run.join();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(better, 0);
}

TEST_F(AnyShapeTest, SuspendRequestReachesTheHandlerAtTheLibrarysPausePoint) {
  Add(Plain(1000, 500));
  // Requested before RunScript configures the algorithm, so the request has to survive Configure.
  // The first pause point uses it up: the second one brings neither another callback nor another
  // Pause.
  algorithm->RequestSuspend();
  RunScript("pausepoint\npausepoint\n");
  EXPECT_EQ(suspends, 1);
  EXPECT_EQ(Calls("Pause").size(), 1u);
}

TEST_F(AnyShapeTest, CutsRoundEveryRectangleWithoutSheetBordersAndRepeats) {
  Add(Plain(1000, 500));
  Add(Plain(1000, 500));
  // Both pieces lie on the same spot, so the second one yields the same edges again and they must
  // be dropped. The waste spans X 1000 to 2000 and Y 0 to 500.
  RunScript("place 0 0 0 0 0\nplace 1 0 0 0 0\nwaste 200 100 50 0\nbetter\n");
  ASSERT_TRUE(best);
  TCuts cuts;
  algorithm->CalculateCuts(*best, cuts, cdAny);
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> got;
  for (int i = 0; i < cuts.Count(); ++i) got.emplace_back(cuts[i]->GetPosX(), cuts[i]->GetPosY(), cuts[i]->GetTarX(), cuts[i]->GetTarY());
  // The piece at the corner keeps its right and bottom edges (once); the waste right of
  // it keeps its right and bottom edges, its left edge runs the other way.
  const std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected{
      {1000, 0, 1000, 500}, {1000, 500, 0, 500}, {2000, 0, 2000, 500}, {2000, 500, 1000, 500}, {1000, 500, 1000, 0}};
  // The order matters too: cuts follow the pieces, then the waste, each rectangle going round from
  // its top edge to the right, bottom and left. Top edges at Y 0 and the piece's left edge at X 0
  // lie on the sheet border and are left out. An edge counts as a repeat only in the same
  // direction, so 1000,500 to 1000,0 stays.
  EXPECT_EQ(got, expected);
}

TEST_F(AnyShapeTest, CutsOfShapedPiecesAreNotThereYet) {
  Add(Shaped(1000, 1000, "M0,0 H1000 V1000 Z"));
  RunScript("place 0 0 0 0 0\nbetter\n");
  ASSERT_TRUE(best);
  TCuts cuts;
  EXPECT_EQ(MessageOf([&] { algorithm->CalculateCuts(*best, cuts, cdAny); }), "Cuts for any shapes not working yet!");
}

TEST(AnyShapeLibrary, MissingLibraryFailsTheConstructor) {
  const std::string message = MessageOf([] {
    const auto& lib = vm::TVmNestingLibrary::Load("/nonexistent/quorvel-nesting-lib.so");
    // Load and the constructor share one lambda, so the test passes whichever of the two raises
    // the error.
    TQvAnyShapeAlgorithm algorithm(nullptr, lib);
  });
  // Only the start of the message is compared, as the rest may depend on the system.
  EXPECT_NE(message.find("Cannot load nesting library"), std::string::npos) << message;
}

TEST(AnyShapeLibrary, FactoryMakesItWithTheLibraryBesideTheProgram) {
  int thread = 0;
  const auto algorithm = CreateAlgorithm(atAnyShapes, &thread);
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->AlgorithmType(), atAnyShapes);
  // The thread argument is handed through untouched, so the address of a local integer will do.
  EXPECT_EQ(algorithm->Thread(), &thread);
  EXPECT_TRUE(algorithm->RequireAI());
  EXPECT_TRUE(algorithm->ExternalTransformation());
}

// The real library behind the algorithm: rectangles, some turned, come back as
// placed pieces that lie on the sheet and do not overlap.
TEST_F(AnyShapeTest, RealLibraryLaysOutRectanglesWithoutOverlap) {
  algorithm = std::make_unique<TQvAnyShapeAlgorithm>(nullptr);
  sheet->SetLength(10000);
  sheet->SetWidth(5000);
  for (int i = 0; i < 6; ++i) Add(Plain(3000, 1200));
  for (int i = 0; i < 8; ++i) Add(Plain(1500, 700), 900);
  // The 24 pieces cover 34.8 of the sheet's 50 million square units, about 70 percent, which
  // leaves the library room to place every one. These last ten may be neither turned nor mirrored.
  for (int i = 0; i < 10; ++i) Add(Plain(800, 600), 0, false, {});
  Configure();
  algorithm->SetOnFinished([this](TQvAlgorithm*) { ++finished; });
  algorithm->SetOnFoundBetter([this](TQvAlgorithm* a) { best = TUsedSheet::Copy(0, a->UsedSheet()); });
  algorithm->Run();
  EXPECT_EQ(finished, 1);
  ASSERT_TRUE(best);
  const TUsedFormats& placed = best->UsedFormats();
  EXPECT_EQ(placed.Count(), pieces.Count());
  struct Box {
    int64_t l, t, r, b;
  };
  std::vector<Box> boxes;
  for (int32_t i = 0; i < placed.Count(); ++i) {
    const TUsedFormat& f = *placed.GetItem(i);
    int64_t l = f.theFormat->GetCuttingLength(), w = f.theFormat->GetCuttingWidth();
    // The position is the corner of the piece as it lies, so length and width change places for a
    // turned one before the far corner is worked out.
    if (f.theRotated) std::swap(l, w);
    const Box b{f.thePosX, f.thePosY, f.thePosX + l, f.thePosY + w};
    EXPECT_GE(b.l, 0);
    EXPECT_GE(b.t, 0);
    EXPECT_LE(b.r, 10000);
    EXPECT_LE(b.b, 5000);
    // Strict comparisons let boxes share an edge, so touching pieces pass. Each box is compared
    // with the earlier ones, which covers every pair once.
    for (const Box& o : boxes) EXPECT_FALSE(b.l < o.r && o.l < b.r && b.t < o.b && o.t < b.b) << "piece " << i;
    boxes.push_back(b);
  }
  // The used sheet's cuts come from an any-shape algorithm the factory makes for it.
  EXPECT_EQ(best->AlgorithmType(), atAnyShapes);
  // A lower bound is used because the real library's layout, and with it the exact number of cuts,
  // is not fixed by the test.
  EXPECT_GE(best->Cuts().Count(), placed.Count());
}

}  // namespace
}  // namespace qv
