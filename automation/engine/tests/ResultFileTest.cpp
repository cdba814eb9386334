// The result document built from a task's used sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uQaResultFile.h"
#include "uQvInputFile.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"

namespace {

using qv::TJsonValue;

// Two board stock items, one bar and their pieces, in millimetres.
const char* const kInput = R"({
 "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"},
             {"id": 2, "title": "Bar saw", "materialKind": "1d"}],
 "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "kerf": 0, "deviceId": 1},
               {"id": 2, "title": "Bar", "kind": "1d", "width": 40, "thickness": 20, "kerf": 0, "deviceId": 2},
               {"id": 3, "title": "Stacked board", "kind": "2d", "thickness": 18, "kerf": 0, "deviceId": 1,
                "stackCutting": {"enabled": true, "stackSize": 3},
                "standardStockItems": [{"id": 5, "title": "Full board", "length": 1000, "width": 1000}]},
               {"id": 4, "title": "Board in partial stacks", "kind": "2d", "thickness": 18, "kerf": 0, "deviceId": 1,
                "stackCutting": {"enabled": true, "stackSize": 3, "allowPartial": true},
                "standardStockItems": [{"id": 6, "title": "Full board", "length": 1000, "width": 1000}]},
               {"id": 5, "title": "Board in stacks of three or more", "kind": "2d", "thickness": 18, "kerf": 0,
                "deviceId": 1, "stackCutting": {"enabled": true, "stackSize": 4, "allowPartial": true,
                "minStackSize": 3},
                "standardStockItems": [{"id": 7, "title": "Full board", "length": 1000, "width": 1000}]}],
 "stock": [{"id": 10, "materialId": 1, "length": 1000, "width": 1000, "quantity": 5},
           {"id": 11, "materialId": 1, "length": 800, "width": 600, "quantity": 5},
           {"id": 12, "materialId": 2, "length": 3000, "width": 40, "quantity": 2},
           {"id": 13, "materialId": 3, "length": 1000, "width": 1000, "quantity": 5, "stackSize": 3},
           {"id": 14, "materialId": 4, "length": 1000, "width": 1000, "quantity": 5, "stackSize": 3},
           {"id": 15, "materialId": 5, "length": 1000, "width": 1000, "quantity": 5, "stackSize": 4}],
 "pieces": [{"id": 100, "materialId": 1, "length": 500, "width": 500, "quantity": 20},
            {"id": 300, "materialId": 3, "length": 500, "width": 500, "quantity": 40},
            {"id": 400, "materialId": 4, "length": 500, "width": 500, "quantity": 40},
            {"id": 500, "materialId": 5, "length": 500, "width": 500, "quantity": 40},
            {"id": 200, "materialId": 2, "length": 1000, "width": 40, "quantity": 2},
            {"id": 201, "materialId": 2, "length": 1000, "quantity": 2, "shapeType": "linear",
             "shape": {"leftAngle": "45deg", "rightAngle": "45deg"}}]
})";

class ResultFile : public ::testing::Test {
 protected:
  ResultFile() : theInput(qv::TQvInputStores::Create()) { theInput.Load(*qv::ParseJson(kInput)); }

  // A used sheet of stock aSheetId with piece aPieceId at the given x positions.
  void AddSheet(int64_t aSheetId, int64_t aPieceId, std::vector<int32_t> aXs, bool aMirrored = false) {
    qv::TUsedSheet* used = theSheets.Add(-1);
    used->SetSheet(theInput.Sheets->Find(aSheetId));
    for (int32_t x : aXs) used->UsedFormats().Add(theInput.Formats->Find(aPieceId), x, 0, false, aMirrored);
  }

  std::string Document() {
    qv::TTask task(0, nullptr, theTryConfig, theSheets, nullptr, nullptr, nullptr, true);
    qv::TJsonValuePtr doc = qv::TJsonValue::CreateObject();
    qa::SaveOutput(&task, *doc, qv::TDefaultUnits{});
    return qv::PrintJson(*doc);
  }

  // "stock x quantity", with "/stack size" when the element has one.
  std::vector<std::string> Quantities(const std::string& aDocument) {
    std::vector<std::string> out;
    const qv::TJsonValuePtr doc = qv::ParseJson(aDocument);
    const TJsonValue* cuttings = doc->Find("cuttings");
    for (size_t i = 0; cuttings && i < cuttings->Count(); ++i) {
      const TJsonValue& c = *cuttings->Item(i);
      out.push_back(c.Find("stockItemId")->Text() + "x" + c.Find("quantity")->Text() +
                    (c.Find("stackSize") ? "/" + c.Find("stackSize")->Text() : ""));
    }
    return out;
  }

  qv::TQvInputStores theInput;
  qv::TUsedSheets theSheets;
  qv::TTryConfig theTryConfig{"test"};
};

TEST_F(ResultFile, OnlyNeighboursAreGrouped) {
  AddSheet(10, 100, {0, 500});
  AddSheet(10, 100, {0, 500});
  AddSheet(10, 100, {0, 500});
  AddSheet(11, 100, {0});
  AddSheet(10, 100, {0, 500});
  // Same stock, other places: a layout of its own.
  AddSheet(10, 100, {0, 400});
  const std::string doc = Document();
  EXPECT_EQ(Quantities(doc), (std::vector<std::string>{"10x3", "11x1", "10x1", "10x1"}));
  // The statistics of a group are those of one sheet times its quantity.
  const qv::TJsonValuePtr parsed = qv::ParseJson(doc);
  const TJsonValue& first = *parsed->Find("cuttings")->Item(0);
  EXPECT_EQ(first.Find("statistics")->Find("2d")->Find("field")->Text(), "3000000.0");
  EXPECT_EQ(first.Find("statistics")->Find("2d")->Find("usedField")->Text(), "1500000.0");
  EXPECT_EQ(first.Find("pieces")->Count(), 2u);
}

// A run of identical stack-cut sheets: its full stacks, then the sheets left over in one
// lower stack when the material allows a partial stack of that many sheets, else one
// at a time (stack size 1); the statistics of each element count its sheets.
TEST_F(ResultFile, EverySheetOfAStackCutRunIsCut) {
  struct TCase {
    int64_t Stock, Piece;
    int Sheets;
    std::vector<std::string> Expected;
    std::vector<const char*> Fields;
  } cases[] = {
      // Stacks of three, no partial stacks.
      {13, 300, 1, {"13x1/1"}, {"1000000.0"}},
      {13, 300, 2, {"13x2/1"}, {"2000000.0"}},
      {13, 300, 3, {"13x1/3"}, {"3000000.0"}},
      {13, 300, 7, {"13x2/3", "13x1/1"}, {"6000000.0", "1000000.0"}},
      {13, 300, 8, {"13x2/3", "13x2/1"}, {"6000000.0", "2000000.0"}},
      {13, 300, 9, {"13x3/3"}, {"9000000.0"}},
      // Stacks of three, partial stacks of any size.
      {14, 400, 1, {"14x1/1"}, {"1000000.0"}},
      {14, 400, 2, {"14x1/2"}, {"2000000.0"}},
      {14, 400, 8, {"14x2/3", "14x1/2"}, {"6000000.0", "2000000.0"}},
      // Stacks of four, partial stacks of at least three.
      {15, 500, 2, {"15x2/1"}, {"2000000.0"}},
      {15, 500, 3, {"15x1/3"}, {"3000000.0"}},
      {15, 500, 6, {"15x1/4", "15x2/1"}, {"4000000.0", "2000000.0"}},
      {15, 500, 7, {"15x1/4", "15x1/3"}, {"4000000.0", "3000000.0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Stock) + " x " + std::to_string(c.Sheets));
    theSheets.Clear();
    for (int i = 0; i < c.Sheets; ++i) AddSheet(c.Stock, c.Piece, {0, 500});
    const std::string doc = Document();
    EXPECT_EQ(Quantities(doc), c.Expected);
    const qv::TJsonValuePtr parsed = qv::ParseJson(doc);
    for (size_t i = 0; i < c.Fields.size(); ++i)
      EXPECT_EQ(parsed->Find("cuttings")->Item(i)->Find("statistics")->Find("2d")->Find("field")->Text(), c.Fields[i]);
  }
}

// Two sheets with the same pieces in the same places are one element, written with the
// first one's rests and cuts; a second sheet whose rests lie otherwise would be cut
// otherwise (its upper rest in two). The plan's statistics are the sums
// of its elements', so they count the layout the plan gives for both sheets, and the
// console's figures are the same.
TEST_F(ResultFile, TheTotalsAreTheSumsOfTheElements) {
  AddSheet(10, 100, {0, 500});
  AddSheet(10, 100, {0, 500});
  AddSheet(12, 200, {0, 1000});
  theSheets.GetItem(0)->Waste().Append(0, 500, 1000, 500);
  theSheets.GetItem(1)->Waste().Append(0, 500, 500, 500);
  theSheets.GetItem(1)->Waste().Append(500, 500, 500, 500);
  const qv::TJsonValuePtr doc = qv::ParseJson(Document());
  ASSERT_EQ(Quantities(qv::PrintJson(*doc)), (std::vector<std::string>{"10x2", "12x1"}));
  const TJsonValue& cuttings = *doc->Find("cuttings");
  // The second sheet on its own is cut otherwise.
  const int64_t cuts = static_cast<int64_t>(cuttings.Item(0)->Find("cuts")->Count());
  ASSERT_NE(theSheets.GetItem(1)->Cuts().Count(), cuts);
  for (const char* kind : {"2d", "1d"}) {
    const TJsonValue& total = *doc->Find("statistics")->Find(kind);
    for (const char* member : {"cutCount", "cutsLength"}) {
      double sum = 0;
      for (size_t i = 0; i < cuttings.Count(); ++i)
        if (const TJsonValue* stats = cuttings.Item(i)->Find("statistics")->Find(kind))
          sum += std::stod(stats->Find(member)->Text());
      EXPECT_DOUBLE_EQ(std::stod(total.Find(member)->Text()), sum) << kind << " " << member;
    }
  }
  EXPECT_EQ(doc->Find("statistics")->Find("2d")->Find("cutCount")->Text(), std::to_string(2 * cuts));
  qv::TTask task(0, nullptr, theTryConfig, theSheets, nullptr, nullptr, nullptr, true);
  const qa::TQaPlanFigures plan = qa::PlanFigures(task);
  EXPECT_EQ(plan.Boards.CutCount, 2 * cuts);
  EXPECT_EQ(plan.Elements.size(), 2u);
}

// A bar saw that cuts no slants lays a mitred piece with square ends, at its whole
// length: that is what it uses of the bar (two 1000 mm pieces on a 3000 mm bar: 2000 mm
// used, 1000 mm waste), not the mean length of its mitred outline.
TEST_F(ResultFile, ABarPieceLaidWithSquareEndsCountsAtItsLaidLength) {
  AddSheet(12, 201, {0, 1000});
  const qv::TJsonValuePtr doc = qv::ParseJson(Document());
  const TJsonValue* const both[] = {doc->Find("statistics"), doc->Find("cuttings")->Item(0)->Find("statistics")};
  for (const TJsonValue* stats : both) {
    EXPECT_EQ(stats->Find("1d")->Find("usedLength")->Text(), "2000.0");
    EXPECT_EQ(stats->Find("1d")->Find("wasteLength")->Text(), "1000.0");
  }
}

TEST_F(ResultFile, BarPiecesCarryMirroredBoardPiecesDoNot) {
  AddSheet(10, 100, {0});
  AddSheet(12, 200, {0, 1000}, true);
  const qv::TJsonValuePtr doc = qv::ParseJson(Document());
  const TJsonValue& board = *doc->Find("cuttings")->Item(0);
  const TJsonValue& bar = *doc->Find("cuttings")->Item(1);
  EXPECT_EQ(board.Find("pieces")->Item(0)->Find("mirrored"), nullptr);
  ASSERT_NE(bar.Find("pieces")->Item(0)->Find("mirrored"), nullptr);
  EXPECT_TRUE(bar.Find("pieces")->Item(0)->Find("mirrored")->AsBoolean());
  EXPECT_NE(board.Find("statistics")->Find("2d"), nullptr);
  ASSERT_NE(bar.Find("statistics")->Find("1d"), nullptr);
  EXPECT_EQ(bar.Find("statistics")->Find("1d")->Find("length")->Text(), "3000.0");
  EXPECT_EQ(bar.Find("statistics")->Find("1d")->Find("usedLength")->Text(), "2000.0");
}

TEST(ResultFileDocument, WithoutATaskOnlyVersionAndUnits) {
  struct TCase {
    qv::TDefaultUnits Units;
    const char* Expected;
  } cases[] = {
      {{}, R"({"version":2,"defaultUnits":{"length":"mm","field":"sqmm","angle":"rad"}})"},
      {{qv::tuDefault, qv::puDefault, qv::luInches, qv::fuSquareFeet, qv::auDegrees},
       R"({"version":2,"defaultUnits":{"length":"in","field":"sqft","angle":"deg"}})"},
  };
  for (const TCase& c : cases) {
    qv::TJsonValuePtr doc = qv::TJsonValue::CreateObject();
    qa::SaveOutput(nullptr, *doc, c.Units);
    EXPECT_EQ(qv::PrintJson(*doc), c.Expected);
  }
}

}  // namespace
