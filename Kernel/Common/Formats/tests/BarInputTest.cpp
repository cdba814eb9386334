// The reader on bar jobs: pieces whose end angles give no outline are left and named,
// and every value of a bar job that the run does not use is named in a warning.
#include <gtest/gtest.h>

#include <fstream>

#include "JsonTestHelpers.h"
#include "uQvInputFile.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::HasAll;
using qv::test::LoadJobFile;
using qv::test::TWarningCapture;

namespace {

// A saw that cuts slants (device 1), a chop saw that does not (2), a panel saw (3); a
// 68 mm profile on each of the bar saws (10, 20), a profile on the panel saw (30), and
// a board (40).
const char kBarDevices[] = R"("defaultUnits":{"length":"mm","angle":"deg"},
  "devices":[{"id":1,"materialKind":"1d","slants":{"supported":true}},{"id":2,"materialKind":"1d"},
             {"id":3,"materialKind":"2d"}],
  "materials":[{"id":10,"kind":"1d","width":68,"thickness":40,"deviceId":1},
               {"id":20,"kind":"1d","width":68,"thickness":40,"deviceId":2},
               {"id":30,"kind":"1d","width":68,"thickness":40,"deviceId":3},
               {"id":40,"kind":"2d","thickness":18,"deviceId":3}])";

std::string BarJob(const std::string& aMore) { return std::string("{") + kBarDevices + "," + aMore + "}"; }

}  // namespace

// A piece whose two end cuts meet or cross within the profile's width cannot be cut:
// it is left and named with its angles and the width, and counts among the pieces left;
// the sound pieces beside it load.
TEST(BarInput, PiecesWhoseAnglesGiveNoOutlineAreLeft) {
  struct Case {
    const char* Piece;
    std::vector<std::string> Parts;
  };
  const Case cases[] = {
      {R"({"id":7,"materialId":10,"length":1000,"quantity":2,"shapeType":"linear","shape":{"leftAngle":87,"rightAngle":0}})",
       {"87 deg", "\"rightAngle\" 0 deg", "68 mm", "1000 mm"}},
      {R"({"id":7,"materialId":10,"length":100,"quantity":2,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}})",
       {"\"leftAngle\" 45 deg", "\"rightAngle\" 45 deg", "68 mm", "100 mm"}},
      {R"({"id":7,"materialId":10,"length":1000,"quantity":2,"shapeType":"linear","shape":{"leftAngle":89.9,"rightAngle":0}})",
       {"89.9 deg"}},
      {R"({"id":7,"materialId":10,"length":117.7,"quantity":2,"shapeType":"linear","shape":{"leftAngle":-60,"rightAngle":60}})",
       {"-60 deg", "60 deg", "117.7 mm"}},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    std::string path;
    const std::vector<std::string> warnings = LoadJobFile(
        stores,
        BarJob(std::string(R"("pieces":[{"id":5,"materialId":10,"length":500,"quantity":2},)") + c.Piece +
               R"(,{"id":6,"materialId":10,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}}])"),
        path);
    ASSERT_EQ(stores.Formats->GetCount(), 2) << c.Piece;
    EXPECT_EQ(stores.Formats->Find(7), nullptr);
    EXPECT_EQ(stores.SkippedPieces(), 2);
    ASSERT_EQ(stores.SkipNotes().size(), 1u) << c.Piece;
    const std::string note = stores.SkipNotes()[0];
    std::vector<std::string> parts = c.Parts;
    parts.insert(parts.end(), {"Piece skipped: its end angles give no outline", R"("pieces" element 1 (id 7))",
                               "in file \"" + path + "\"", "its 2 piece(s) count as left"});
    EXPECT_TRUE(HasAll(note, parts)) << note;
    EXPECT_EQ(warnings, std::vector<std::string>{note});
  }
  // Angles that leave an outline, however steep, and angles a saw that cannot cut
  // slants does not cut, leave the piece in.
  TQvInputStores stores = TQvInputStores::Create();
  std::string path;
  LoadJobFile(stores,
              BarJob(R"("pieces":[{"id":1,"materialId":10,"length":1400,"quantity":1,"shapeType":"linear","shape":{"leftAngle":87,"rightAngle":0}},
                                  {"id":2,"materialId":10,"length":137,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}},
                                  {"id":3,"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}}])"),
              path);
  EXPECT_EQ(stores.Formats->GetCount(), 3);
  EXPECT_EQ(stores.SkipCount(), 0);
}

// What a bar job gives and the run does not use is named (key, element, file), in a
// line that shows also where only the input passed over is shown; the piece or stock
// item still loads as before.
TEST(BarInput, ValuesTheRunDoesNotUseAreNamed) {
  struct Case {
    const char* Name;
    const char* More;
    std::vector<std::string> Parts;
  };
  const Case cases[] = {
      {"shape without linear",
       R"("pieces":[{"id":4,"materialId":10,"length":700,"quantity":1,"shape":{"leftAngle":45,"rightAngle":45}}])",
       {R"(Member "shape" is not read)", R"(no "shapeType": "linear")", "cut square", R"("pieces" element 0 (id 4))"}},
      {"shape type none",
       R"("pieces":[{"id":4,"materialId":10,"length":700,"quantity":1,"shapeType":"none","shape":{"leftAngle":45,"rightAngle":45}}])",
       {R"(Member "shape" is not read)", R"("pieces" element 0 (id 4))"}},
      {"saw without slants",
       R"("pieces":[{"id":4,"materialId":20,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":0}}])",
       {R"(Member "shape" is not read)", "material 20", "device 2", "cannot cut slants", R"("leftAngle" 45 deg)",
        "cut square", R"("pieces" element 0 (id 4))"}},
      {"panel saw",
       R"("pieces":[{"id":4,"materialId":30,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":0,"rightAngle":-30}}])",
       {R"(Member "shape" is not read)", "material 30", "a panel saw", R"("rightAngle" -30 deg)",
        R"("pieces" element 0 (id 4))"}},
      {"linear on a board",
       R"("pieces":[{"id":4,"materialId":40,"length":700,"width":300,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}}])",
       {R"(Member "shape" is not read)", "material 40 is no bar material", "as a rectangle",
        R"("pieces" element 0 (id 4))"}},
      {"width of a bar",
       R"("stock":[{"id":9,"materialId":10,"length":6000,"width":100,"quantity":2}])",
       {R"(Member "width" is not read)", "material 10", "68 mm", R"("stock" element 0 (id 9))"}},
      {"width of a bar piece",
       R"("pieces":[{"id":4,"materialId":10,"length":700,"width":100,"quantity":1}])",
       {R"(Member "width" is not read)", "bar material 10", "68 mm", R"("pieces" element 0 (id 4))"}},
      {"top trim of a bar",
       R"("stock":[{"id":9,"materialId":10,"length":6000,"quantity":2,"edging":{"left":5,"right":5,"top":3}}])",
       {R"(Member "edging.top" is not read)", "material 10", "ends only", R"("stock" element 0 (id 9))"}},
      {"bottom trim of a bar",
       R"("stock":[{"id":9,"materialId":10,"length":6000,"quantity":2,"edging":{"top":0,"bottom":"3mm"}}])",
       {R"(Member "edging.bottom" is not read)", "material 10", R"("stock" element 0 (id 9))"}},
      {"stack of bars without stack cutting",
       R"("stock":[{"id":9,"materialId":10,"length":6000,"quantity":2,"stackSize":2}])",
       {R"(Member "stackSize" is not read)", "material 10", R"("stackCutting")", R"("stock" element 0 (id 9))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQvInputStores stores = TQvInputStores::Create();
    std::string path;
    const std::vector<std::string> warnings = LoadJobFile(stores, BarJob(c.More), path);
    ASSERT_EQ(warnings.size(), 1u);
    std::vector<std::string> parts = c.Parts;
    parts.push_back("in file \"" + path + "\"");
    EXPECT_TRUE(HasAll(warnings[0], parts)) << warnings[0];
    EXPECT_TRUE(IsPassedOverInputLine(warnings[0])) << warnings[0];
    EXPECT_EQ(stores.Formats->GetCount() + stores.Sheets->GetCount(), 1);
    EXPECT_EQ(stores.SkipCount(), 0);
  }
  // A cut depth is a panel saw's limit: on a bar saw it is named.
  {
    TQvInputStores stores = TQvInputStores::Create();
    std::string path;
    const std::vector<std::string> warnings = LoadJobFile(
        stores,
        R"({"devices":[{"id":1,"materialKind":"1d","maxCutDepth":{"enabled":true,"limit":2}},
                       {"id":3,"materialKind":"2d","maxCutDepth":{"enabled":true,"limit":2}}]})",
        path);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(HasAll(warnings[0], {R"(Member "maxCutDepth" is not read)", "device 1", "panel saw",
                                     R"("devices" element 0 (id 1))", "in file \"" + path + "\""}))
        << warnings[0];
    EXPECT_TRUE(IsPassedOverInputLine(warnings[0])) << warnings[0];
    EXPECT_EQ(stores.Devices->GetCount(), 2);
  }
  // A bar job that uses all it gives is read without a word: so are a stack size of a
  // standard size on a material cut in stacks, trims at the ends and a profile's own width
  // given again.
  {
    TQvInputStores stores = TQvInputStores::Create();
    std::string path;
    EXPECT_TRUE(LoadJobFile(stores,
                            R"({"defaultUnits":{"length":"mm"},"devices":[{"id":1,"materialKind":"1d"}],
                                "materials":[{"id":10,"kind":"1d","width":68,"thickness":40,"deviceId":1,"stackCutting":{"enabled":true},
                                              "reuseWaste":{"enabled":true,"minShorterLength":50},
                                              "standardStockItems":[{"id":1,"length":6000,"edging":{"left":5,"right":5}}]}],
                                "stock":[{"id":9,"materialId":10,"length":6000,"quantity":2,"stackSize":2,
                                          "edging":{"left":5,"right":5,"top":0,"bottom":0}}]})",
                            path)
                    .empty());
  }
  // A bar job that uses all it gives is read without a word.
  TQvInputStores stores = TQvInputStores::Create();
  std::string path;
  EXPECT_TRUE(LoadJobFile(stores,
                          BarJob(R"("stock":[{"id":9,"materialId":10,"length":6000,"quantity":2},
                                             {"id":8,"materialId":40,"length":2800,"width":2070,"quantity":1}],
                                    "pieces":[{"id":4,"materialId":10,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":45}},
                                              {"id":5,"materialId":20,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":0,"rightAngle":0}},
                                              {"id":6,"materialId":20,"length":700,"quantity":1}])"),
                          path)
                  .empty());
}

// An angle beyond a right angle is refused saying what was read: a plain number is in
// the job's unit of angles, radians unless the job says otherwise.
TEST(BarInput, AnAngleOutOfRangeSaysWhatWasRead) {
  const std::string pieces =
      R"("pieces":[{"id":4,"materialId":10,"length":700,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":0}}])";
  TQvInputStores stores = TQvInputStores::Create();
  std::string error;
  try {
    stores.Load(*Doc(std::string(R"({"devices":[{"id":1,"materialKind":"1d","slants":{"supported":true}}],
        "materials":[{"id":10,"kind":"1d","width":68,"thickness":40,"deviceId":1}],)") +
                     pieces + "}"));
  } catch (const vm::Exception& e) {
    error = e.Message();
  }
  EXPECT_TRUE(HasAll(error, {"Failed to load shape from object!", R"("leftAngle" 45 is read as 45 rad)",
                             "not between -90 and 90 degrees", "radians", "45deg", R"("pieces" element 0 (id 4))"}))
      << error;
  // In degrees the same piece loads.
  TQvInputStores degrees = TQvInputStores::Create();
  degrees.Load(*Doc(BarJob(pieces)));
  EXPECT_EQ(degrees.Formats->GetCount(), 1);
}
