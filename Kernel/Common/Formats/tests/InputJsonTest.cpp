#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "JsonTestHelpers.h"
#include "uQvInputFile.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// A device, a band, a panel material with a standard size, and a bar material.
const char kBase[] = R"("devices":[{"id":1},{"id":2,"materialKind":"1d"}],
  "veneers":[{"id":7,"width":23,"thickness":2}],
  "materials":[{"id":10,"kind":"2d","thickness":18,"deviceId":1,
                "standardStockItems":[{"id":1,"length":2800,"width":2070,"structure":"byLength",
                                       "edging":{"left":10,"right":10,"top":10,"bottom":10}}]},
               {"id":20,"kind":"1d","width":40,"thickness":20,"deviceId":2},
               {"id":30,"kind":"2d","thickness":18,"deviceId":1,"stackCutting":{"enabled":true,"defStackSize":3}}])";

std::string Input(const std::string& aMore) { return std::string("{") + kBase + (aMore.empty() ? "" : ",") + aMore + "}"; }

std::string LoadError(TQvInputStores& aStores, const std::string& aJson) {
  try {
    aStores.Load(*Doc(aJson));
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(InputJson, EveryValidationMessage) {
  struct Case { const char* more; const char* message; };
  const Case cases[] = {
      {R"("stock":[{"materialId":10,"width":100,"quantity":1}])", "Sheet length must be greater than zero!"},
      {R"("stock":[{"materialId":10,"length":100,"quantity":1}])", "Sheet width must be greater than zero!"},
      {R"("stock":[{"materialId":10,"length":100,"width":100}])", "Sheet quantity must be greater than zero!"},
      {R"("stock":[{"materialId":10,"length":100,"width":100,"quantity":-2}])", "Sheet quantity must be greater than zero!"},
      {R"("pieces":[{"materialId":10,"width":100,"quantity":1}])", "Piece length must be greater than zero!"},
      {R"("pieces":[{"materialId":10,"length":100,"quantity":1}])", "Piece width must be greater than zero!"},
      {R"("pieces":[{"materialId":10,"length":100,"width":100}])", "Piece quantity must be greater than zero!"},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"shapeType":"rectangle"}])",
       "Not supported yet!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear"}])", "No shape defined!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":"nonsense"}])",
       "Failed to load shape from string!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"90deg","rightAngle":0}}])",
       "Failed to load shape from string!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"-95deg","rightAngle":0}}])",
       "Failed to load shape from string!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45grad","rightAngle":0}}])",
       "Failed to load shape from string!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"rightAngle":0}}])",
       "Failed to load shape from string!"},
      {R"("stock":{"materialId":10})", "Wrong format!"},
      {R"("pieces":7)", "Wrong format!"},
      {R"("pieces":[{"materialId":10,"length":"12.5 mm","width":100,"quantity":1}])", "Unknown length units!"},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    EXPECT_EQ(LoadError(stores, Input(c.more)), c.message) << c.more;
  }
  const Case materials[] = {
      {R"({"kind":"2d","deviceId":1})", "Material thickness must be greater than zero!"},
      {R"({"kind":"1d","thickness":5,"deviceId":2})", "Material width must be greater than zero!"},
      {R"({"kind":"2d","width":0,"thickness":5,"deviceId":1})", ""},
  };
  for (const Case& c : materials) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string json = std::string(R"({"devices":[{"id":1},{"id":2}],"materials":[{"id":9,"thickness":1,"deviceId":1},)") +
                             c.more + "]}";
    EXPECT_EQ(LoadError(stores, json), c.message) << c.more;
    EXPECT_EQ(stores.Materials->GetCount(), std::string(c.message).empty() ? 2 : 1) << c.more;
  }
}

TEST(InputJson, RangeErrorsNameTheKey) {
  struct Case { const char* more; const char* key; };
  const Case cases[] = {
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":-1}])", "\"quantity\""},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":4294967295}])", "\"quantity\""},
      {R"("pieces":[{"materialId":10,"length":-100,"width":100,"quantity":1}])", "\"length\""},
      {R"("pieces":[{"materialId":10,"length":"1e12mm","width":100,"quantity":1}])", "\"length\""},
      {R"("pieces":[{"id":1.5,"materialId":10,"length":100,"width":100,"quantity":1}])", "\"id\""},
      {R"("stock":[{"materialId":30,"length":100,"width":100,"stackSize":3,"quantity":1000000000}])", "\"quantity\""},
      {R"("stock":[{"materialId":10,"length":100,"width":100,"quantity":1,"stackSize":-3}])", "\"stackSize\""},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(stores, Input(c.more));
    EXPECT_NE(error.find(c.key), std::string::npos) << c.more << " gave " << error;
  }
  TQvInputStores stores = TQvInputStores::Create();
  const std::string error = LoadError(
      stores, R"({"devices":[{"id":1}],"materials":[{"id":40,"thickness":5,"deviceId":1,"stackCutting":{"minStackSize":-1}}]})");
  EXPECT_NE(error.find("\"stackCutting.minStackSize\""), std::string::npos) << error;
}

TEST(InputJson, MissingReferencesAreSkippedSilently) {
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(Input(R"("stock":[{"materialId":99,"length":1},{"length":1},{"materialId":10,"length":500,"width":400,"quantity":2}],
      "pieces":[{"materialId":99},{"materialId":10,"length":100,"width":50,"quantity":1,"veneers":{"topVeneerId":7,"leftVeneerId":99}}])")));
  // A material whose device is unknown or absent is left out too.
  stores.Load(*Doc(R"({"materials":[{"id":41,"thickness":5,"deviceId":5},{"id":42,"thickness":5}]})"));
  EXPECT_EQ(stores.Materials->GetCount(), 3);
  ASSERT_EQ(stores.Sheets->GetCount(), 1);
  ASSERT_EQ(stores.Formats->GetCount(), 1);
  const IBanding& banding = *stores.Formats->GetItem(0)->GetBanding();
  EXPECT_EQ(banding.GetNorth(), stores.Bands->Find(7));
  EXPECT_EQ(banding.GetWest(), nullptr);
  EXPECT_EQ(banding.GetEast(), nullptr);
  EXPECT_TRUE(warnings.Messages.empty());
}

TEST(InputJson, MaterialsReadEveryKey) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(R"({"defaultUnits":{"length":"cm"},"devices":[{"id":1}],"materials":[{"id":10,"title":"Board",
    "kind":"2d","width":0,"thickness":1.8,"canHaveStructure":true,"canRotate":true,"canMirror":true,"surplus":"2mm",
    "surplusEditable":false,"margin":"3mm","marginEditable":false,"defaultEdging":"1mm","cuttingDimensions":"gross",
    "canBeVeneered":true,"grindable":true,"colorable":true,"deviceId":1,"kerf":"4.4mm","allowEdgeCuts":true,
    "reuseWaste":{"enabled":false,"minShorterLength":10,"minLongerLength":20,"prefShorterLength":30,"prefLongerLength":40,
                  "edging":{"enabled":true,"default":"5mm"}},
    "stackCutting":{"enabled":true,"stackSize":4,"allowPartial":true,"minStackSize":2},
    "standardStockItems":[3,{"id":5,"title":"Full","length":280,"width":"2070mm","structure":"byWidth",
                             "edging":{"left":1,"right":2,"top":3,"bottom":4}}]},
    {"id":11,"thickness":"18mm","deviceId":1,"standardStockItems":{"id":1}}]})"));
  ASSERT_EQ(stores.Materials->GetCount(), 2);
  const IMaterial& m = *stores.Materials->Find(10);
  EXPECT_EQ(m.GetTitle(), "Board");
  EXPECT_EQ(m.GetKind(), mk2D);
  EXPECT_EQ(m.GetThickness(), 180u);
  EXPECT_TRUE(m.GetHasOrnament());
  EXPECT_TRUE(m.GetCanRotate());
  EXPECT_TRUE(m.GetCanMirror());
  EXPECT_EQ(m.GetSurplus(), 20u);
  EXPECT_FALSE(m.GetSurplusEditable());
  EXPECT_EQ(m.GetMargin(), 30u);
  EXPECT_FALSE(m.GetMarginEditable());
  EXPECT_EQ(m.GetDefaultEdging(), 10u);
  EXPECT_EQ(m.GetCuttingDimensions(), cdGross);
  EXPECT_TRUE(m.GetBandable());
  EXPECT_TRUE(m.GetGrindable());
  EXPECT_TRUE(m.GetColorable());
  EXPECT_EQ(m.GetDevice(), stores.Devices->Find(1));
  EXPECT_EQ(m.GetKerf(), 44u);
  EXPECT_FALSE(m.GetReuseWaste());
  EXPECT_EQ(m.GetMinShorterRecycleSize(), 1000u);
  EXPECT_EQ(m.GetMinLongerRecycleSize(), 2000u);
  EXPECT_EQ(m.GetPrefShorterRecycleSize(), 3000u);
  EXPECT_EQ(m.GetPrefLongerRecycleSize(), 4000u);
  EXPECT_TRUE(m.GetRecycleEdgingOn());
  EXPECT_EQ(m.GetRecycleEdging(), 50u);
  EXPECT_TRUE(m.GetStackCutting());
  EXPECT_EQ(m.GetStackSize(), 4u);  // "stackSize" stands in for "defStackSize"
  EXPECT_TRUE(m.GetAllowPartialStack());
  EXPECT_EQ(m.GetMinStackSize(), 2u);
  ASSERT_EQ(m.GetStandardSheets()->GetCount(), 1);
  const IStandardSheet& s = *m.GetStandardSheets()->GetItem(0);
  EXPECT_EQ(s.GetId(), 5);
  EXPECT_EQ(s.GetTitle(), "Full");
  EXPECT_EQ(s.GetLength(), 28000u);  // centimetres by default
  EXPECT_EQ(s.GetWidth(), 20700u);
  EXPECT_EQ(s.GetOrnament(), oByWidth);
  EXPECT_EQ(s.GetEdging()->GetWest(), 100u);
  EXPECT_EQ(s.GetEdging()->GetEast(), 200u);
  EXPECT_EQ(s.GetEdging()->GetNorth(), 300u);
  EXPECT_EQ(s.GetEdging()->GetSouth(), 400u);
  EXPECT_EQ(stores.Materials->Find(11)->GetThickness(), 180u);
  EXPECT_EQ(stores.Materials->Find(11)->GetStandardSheets()->GetCount(), 0);
  EXPECT_EQ(stores.Materials->Find(11)->GetKind(), mkUnknown);
}

TEST(InputJson, StockQuantitiesStacksAndStandardSizes) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(Input(R"("stock":[
      {"id":100,"materialId":30,"length":1000,"width":500,"stackSize":3,"quantity":4},
      {"id":101,"materialId":10,"length":1000,"width":500,"stackSize":3,"quantity":4,"priority":"low",
       "identifier":"S1","description":"offcut","structure":"byWidth","edging":{"left":1,"right":2,"top":3,"bottom":4}},
      {"id":102,"materialId":10,"length":2800,"width":2070,"structure":"byLength","quantity":0,
       "edging":{"left":10,"right":10,"top":10,"bottom":10}},
      {"id":103,"materialId":20,"length":"6000mm","quantity":2}])")));
  ASSERT_EQ(stores.Sheets->GetCount(), 4);
  EXPECT_EQ(stores.Sheets->Find(100)->GetQuantity(), 12);
  const ISheet& s = *stores.Sheets->Find(101);
  EXPECT_EQ(s.GetQuantity(), 4);
  EXPECT_EQ(s.GetStackSize(), 3u);
  EXPECT_EQ(s.GetPriority(), spLow);
  EXPECT_EQ(s.GetIdentifier(), "S1");
  EXPECT_EQ(s.GetDescription(), "offcut");
  EXPECT_EQ(s.GetOrnament(), oByWidth);
  EXPECT_EQ(s.GetEdging()->GetWest(), 10u);
  EXPECT_EQ(s.GetEdging()->GetEast(), 20u);
  EXPECT_EQ(s.GetEdging()->GetNorth(), 30u);
  EXPECT_EQ(s.GetEdging()->GetSouth(), 40u);
  EXPECT_EQ(stores.Sheets->Find(102)->GetQuantity(), 0);  // a standard size may have none
  EXPECT_EQ(stores.Sheets->Find(103)->GetWidth(), 400u);  // a bar takes its material's width
  // The same size with another grain is no standard size.
  TQvInputStores other = TQvInputStores::Create();
  EXPECT_EQ(LoadError(other, Input(R"("stock":[{"materialId":10,"length":2800,"width":2070,"structure":"byWidth",
      "quantity":0,"edging":{"left":10,"right":10,"top":10,"bottom":10}}])")),
            "Sheet quantity must be greater than zero!");
}

TEST(InputJson, PieceShapesPrioritiesAndGrain) {
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(Input(R"("pieces":[
      {"id":1,"materialId":20,"length":500,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45deg","rightAngle":0}},
      {"id":2,"materialId":20,"length":500,"quantity":1,"shapeType":"linear","shape":"{\"LeftAngle\":0.5,\"RightAngle\":-0.25}"},
      {"id":3,"materialId":10,"length":500,"width":300,"quantity":1,"shapeType":"none","shape":{"leftAngle":1}},
      {"id":4,"materialId":10,"length":500,"width":300,"quantity":1,"priority":"critical","structure":"byLength"},
      {"id":5,"materialId":10,"length":500,"width":300,"quantity":1,"priority":7,"structure":["oNone","byWidth"]},
      {"id":6,"materialId":10,"length":500,"width":300,"quantity":1,"priority":"7"},
      {"id":7,"materialId":10,"length":500,"width":300,"quantity":1,"priority":"auto","identifier":"P7",
       "description":"d","color":"red","surplus":"1mm","margin":"2mm","weight":2.5,"weightModifier":0.5}])")));
  ASSERT_EQ(stores.Formats->GetCount(), 7);
  auto slant = [&](int64_t aId) { return std::dynamic_pointer_cast<ISlantShape>(stores.Formats->Find(aId)->GetShape()); };
  ASSERT_TRUE(slant(1));
  EXPECT_NEAR(static_cast<double>(slant(1)->GetLeftAngle()), M_PI / 4, 1e-15);
  EXPECT_EQ(slant(1)->GetRightAngle(), 0);
  ASSERT_TRUE(slant(2));
  EXPECT_EQ(slant(2)->GetLeftAngle(), 0.5L);
  EXPECT_EQ(slant(2)->GetRightAngle(), -0.25L);
  EXPECT_EQ(stores.Formats->Find(3)->GetShape(), nullptr);
  EXPECT_EQ(stores.Formats->Find(4)->GetPriority(), 100);
  EXPECT_EQ(stores.Formats->Find(4)->GetOrnament(), TPieceOrnaments{oByLength});
  EXPECT_EQ(stores.Formats->Find(5)->GetPriority(), 7);
  EXPECT_EQ(stores.Formats->Find(5)->GetOrnament(), (TPieceOrnaments{oNone, oByWidth}));
  EXPECT_EQ(stores.Formats->Find(6)->GetOrnament(), (TPieceOrnaments{oNone, oByWidth, oByLength}));
  EXPECT_EQ(warnings.Messages, std::vector<std::string>{"Unknown enum value: \"7\"!"});
  const IFormat& p = *stores.Formats->Find(7);
  EXPECT_EQ(p.GetPriority(), 0);
  EXPECT_EQ(p.GetIdentifier(), "P7");
  EXPECT_EQ(p.GetDescription(), "d");
  EXPECT_EQ(p.GetColor(), "");  // the material takes no colour
  EXPECT_EQ(p.GetSurplus(), 10u);
  EXPECT_EQ(p.GetMargin(), 20u);
  EXPECT_EQ(p.GetWeight(), 2.5L);
  EXPECT_EQ(p.GetWeightModifier(), 0.5L);
  // Angles in degrees by default.
  TQvInputStores deg = TQvInputStores::Create();
  deg.Load(*Doc(std::string("{\"defaultUnits\":{\"angle\":\"deg\"},") + kBase +
                R"(,"pieces":[{"materialId":20,"length":500,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":0}}]})"));
  auto shape = std::dynamic_pointer_cast<ISlantShape>(deg.Formats->GetItem(0)->GetShape());
  ASSERT_TRUE(shape);
  EXPECT_NEAR(static_cast<double>(shape->GetLeftAngle()), M_PI / 4, 1e-15);
}

TEST(InputJson, AFailureKeepsWhatWasLoadedBefore) {
  TQvInputStores stores = TQvInputStores::Create();
  EXPECT_EQ(LoadError(stores, Input(R"("pieces":[{"id":1,"materialId":10,"length":100,"width":100,"quantity":1},
      {"id":2,"materialId":10,"length":100,"width":100,"quantity":0},{"id":3,"materialId":10,"length":100,"width":100,"quantity":1}])")),
            "Piece quantity must be greater than zero!");
  EXPECT_EQ(stores.Formats->GetCount(), 1);
  EXPECT_EQ(stores.Formats->GetItem(0)->GetId(), 1);
}

TEST(InputJson, ChangedFollowsStandardSheets) {
  TQvInputStores stores = TQvInputStores::Create();
  stores.Devices->Load(*Doc(R"({"devices":[{"id":1}]})"), false);
  EXPECT_FALSE(stores.Materials->GetChanged());
  stores.Materials->Load(*Doc(R"({"materials":[{"id":10,"thickness":18,"deviceId":1}]})"), false);
  EXPECT_TRUE(stores.Materials->GetChanged());
  stores.Clear();
  EXPECT_EQ(stores.Materials->GetCount(), 0);
  EXPECT_EQ(stores.Devices->GetCount(), 0);
}

TEST(InputJson, FileLoadKeepsThePathForReload) {
  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("input_json_reload.json");
  {
    std::ofstream f(path);
    f << Input(R"("stock":[{"id":100,"materialId":10,"length":500,"width":400,"quantity":2}],
                  "pieces":[{"id":1,"materialId":10,"length":100,"width":50,"quantity":3}])");
  }
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(path);
  EXPECT_EQ(stores.Formats->GetFilePath(), path);
  EXPECT_EQ(stores.Materials->GetFilePath(), path);
  stores.Formats->Clear();
  EXPECT_EQ(stores.Formats->GetCount(), 0);
  stores.Formats->Reload();
  ASSERT_EQ(stores.Formats->GetCount(), 1);
  EXPECT_EQ(stores.Formats->GetItem(0)->GetMaterial(), stores.Materials->Find(10));
  // Reload replaces what is there instead of adding a second copy.
  stores.Sheets->Reload();
  EXPECT_EQ(stores.Sheets->GetCount(), 1);
  std::remove(path.c_str());
  EXPECT_THROW(stores.Sheets->Reload(), vm::Exception);
}
