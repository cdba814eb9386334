// The reader names what a job asks of a saw or of its stacks and does not get: edge cuts
// on a saw with a narrowest strip, and a stack size that no stack is cut for (a material
// that does not cut in stacks, or a stock item of none of its material's standard sizes).
#include <gtest/gtest.h>

#include <fstream>

#include "JsonTestHelpers.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvInputFile.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::HasAll;
using qv::test::LoadJobFile;
using qv::test::TWarningCapture;

namespace {

// A panel saw (device 1) and a bar saw (2), with the narrowest strip given; a board
// (material 1) and a bar (2) on them, with the members given, and the job's stock.
std::string SawJob(const std::string& aMinCutWidth, const std::string& aMaterial, const std::string& aStock) {
  return R"({"defaultUnits":{"length":"mm"},
 "devices":[{"id":1,"materialKind":"2d","minCutWidth":)" +
         aMinCutWidth + R"(},{"id":2,"materialKind":"1d","minCutWidth":)" + aMinCutWidth + R"(}],
 "materials":[{"id":1,"kind":"2d","thickness":18,"kerf":4,"deviceId":1)" +
         aMaterial + R"(},{"id":2,"kind":"1d","width":40,"thickness":20,"kerf":4,"deviceId":2)" + aMaterial + R"(}],
 "stock":[)" + aStock + "]}";
}

}  // namespace

// Each ask that is not met is named once on its element (key, element, file) in a line
// that counts among the readers' passed-over members; the element still loads as read.
// An ask that is met, or none, is read without a word.
TEST(SawAndStackInput, AsksTheSawOrTheStacksDoNotMeetAreNamed) {
  const std::string stacks = R"(,"stackCutting":{"enabled":true})";
  const std::string standards =
      R"(,"standardStockItems":[{"id":5,"length":1000,"width":500,"edging":{"left":5,"right":5}}])";
  struct TCase {
    const char* Name;
    std::string MinCutWidth, Material, Stock;
    std::vector<std::vector<std::string>> Warnings;  // the parts of each warning, in order
  } cases[] = {
      {"edge cuts on a saw with a narrowest strip", "20", R"(,"allowEdgeCuts":true)",
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":1})",
       {{R"(Member "allowEdgeCuts" is not read)", "material 1 (device 1)", R"(("minCutWidth" 20 mm))",
         "makes no edge cuts", R"("materials" element 0 (id 1))"},
        {R"(Member "allowEdgeCuts" is not read)", "material 2 (device 2)", R"("materials" element 1 (id 2))"}}},
      {"edge cuts on a saw without one", "0", R"(,"allowEdgeCuts":true)",
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":1})", {}},
      {"no edge cuts on a saw with a narrowest strip", "20", R"(,"allowEdgeCuts":false)",
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":1})", {}},
      {"a stack of boards on a material that cuts none", "0", "",
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":4,"stackSize":3})",
       {{R"(Member "stackSize" is not read)", "board material 1 is not cut in stacks", R"("stackCutting")",
         "its sheets are cut one by one", R"("stock" element 0 (id 9))"}}},
      {"stacks without standard sizes", "0", stacks,
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":4,"stackSize":3})",
       {{R"(Member "stackSize" asks for stacks that are not cut)", "material 1",
         R"(it has no "standardStockItems")", "this item's 12 sheets are cut one by one",
         R"("stock" element 0 (id 9))"}}},
      {"stacks of a size that is no standard size", "0", stacks + standards,
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":4,"stackSize":3})",
       {{R"(Member "stackSize" asks for stacks that are not cut)", "material 1",
         R"(the length, width, "structure" and trims of this item match none of its "standardStockItems")",
         "this item's 12 sheets", R"("stock" element 0 (id 9))"}}},
      {"stacks of bars of no standard length", "0", stacks + standards,
       R"({"id":8,"materialId":2,"length":6000,"quantity":2,"stackSize":2,"edging":{"left":5,"right":5}})",
       {{R"(Member "stackSize" asks for stacks that are not cut)", "material 2",
         R"(the length and trims of this item match none of its "standardStockItems")", "this item's 4 bars",
         R"("stock" element 0 (id 8))"}}},
      {"stacks of a standard size", "0", stacks + standards,
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":4,"stackSize":3,"edging":{"left":5,"right":5}},
          {"id":8,"materialId":2,"length":1000,"quantity":2,"stackSize":2,"edging":{"left":5,"right":5}})",
       {}},
      {"one sheet a stack of no standard size", "0", stacks,
       R"({"id":9,"materialId":1,"length":1000,"width":500,"quantity":4,"stackSize":1})", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQvInputStores stores = TQvInputStores::Create();
    std::string path;
    const std::vector<std::string> warnings = LoadJobFile(stores, SawJob(c.MinCutWidth, c.Material, c.Stock), path);
    ASSERT_EQ(warnings.size(), c.Warnings.size()) << (warnings.empty() ? std::string() : warnings[0]);
    for (size_t i = 0; i < warnings.size(); ++i) {
      std::vector<std::string> parts = c.Warnings[i];
      parts.push_back("in file \"" + path + "\"");
      EXPECT_TRUE(HasAll(warnings[i], parts)) << warnings[i];
      EXPECT_TRUE(IsPassedOverInputLine(warnings[i])) << warnings[i];
    }
    EXPECT_EQ(stores.Materials->GetCount(), 2);
    EXPECT_EQ(stores.SkipCount(), 0);
    EXPECT_GE(stores.Sheets->GetCount(), 1);
  }
}
