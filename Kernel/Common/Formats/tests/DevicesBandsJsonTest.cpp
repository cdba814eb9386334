/*
 * Checks how JSON text becomes devices and bands in their stores: units, enum names, ids, defaults
 * and the errors for bad input. A test creates a store, passes a parsed document or a file path to
 * Load and reads the result through the getters. Lengths come back in tenths of a millimetre.
 * Loads into the same store add up, so a later count includes what earlier loads left there,
 * whereas Reload replaces it. Expected failures run through ErrorOf, which turns the exception
 * into text to compare.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "JsonTestHelpers.h"
#include "uBandsJson.h"
#include "uDevicesJson.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// An empty result stands for "nothing was thrown", so callers compare with "" to assert success.
// Only vm::Exception is caught; an exception of another type escapes to gtest and fails the test.
std::string ErrorOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(DevicesJson, ArrayRules) {
  auto store = TDevicesJson::Create();
  // A document without the "devices" key is accepted and leaves the store empty and unchanged;
  // only a "devices" value of the wrong type is an error.
  store->Load(*Doc(R"({"veneers":[]})"), false);
  EXPECT_EQ(store->GetCount(), 0);
  EXPECT_FALSE(store->GetChanged());
  EXPECT_EQ(ErrorOf([&] { store->Load(*Doc(R"({"devices":{"id":1}})"), false); }),
            "Wrong format! (\"devices\" is no array)");
  // Elements that are no objects, here 1 and "x", are passed over without an exception, so only
  // the device with id 5 arrives.
  store->Load(*Doc(R"({"devices":[1,"x",{"id":5}]})"), false);
  ASSERT_EQ(store->GetCount(), 1);
  EXPECT_EQ(store->GetItem(0)->GetId(), 5);
  EXPECT_TRUE(store->GetChanged());
}

TEST(DevicesJson, ReadsEveryKey) {
  auto store = TDevicesJson::Create();
  store->Load(*Doc(R"({"defaultUnits":{"length":"cm"},"devices":[{"id":3,"title":"Saw","driver":"drv",
      "materialKind":"1d","slants":{"supported":true,"leftMeasurement":"fromLeft","rightMeasurement":"smFromRight"},
      "canCrossCuts":true,"fullCutsOnly":false,"stripCutting":"none","stripCuts":true,"minCutWidth":"12mm",
      "edgingCuts":"verticalFirst","originEdgingCuts":"twoFullCuts","firstCutDirection":"horizontal",
      "maxCutDepth":{"enabled":true,"limit":3,"includeEdging":true},
      "maxCutLengthByLength":{"enabled":true,"limit":250},"maxCutLengthByWidth":{"enabled":true,"limit":"1in"}}]})"),
              false);
  ASSERT_EQ(store->GetCount(), 1);
  const IDevice& d = *store->GetItem(0);
  EXPECT_EQ(d.GetTitle(), "Saw");
  EXPECT_EQ(d.GetDriver(), "drv");
  EXPECT_EQ(d.GetMaterialKind(), mk1D);
  EXPECT_TRUE(d.GetCanCutSlants());
  // Enum values are accepted without their prefix ("fromLeft") as well as with it ("smFromRight").
  EXPECT_EQ(d.GetLeftSlantMeasurement(), smFromLeft);
  EXPECT_EQ(d.GetRightSlantMeasurement(), smFromRight);
  EXPECT_TRUE(d.GetCanCrossCuts());
  EXPECT_FALSE(d.GetFullCutsOnly());
  // "stripCutting" outranks "stripCuts": the document says "none" and true, and "none" wins.
  EXPECT_EQ(d.GetStripCuts(), scNone);
  // A value with its own unit ignores the document's default of centimetres: 12 mm gives 120, and
  // 1 in below, 25.4 mm, gives 254.
  EXPECT_EQ(d.GetMinCutWidth(), 120u);
  EXPECT_EQ(d.GetEdgingCuts(), ecVerticalFirst);
  EXPECT_EQ(d.GetOriginEdgingCuts(), oecTwoFullCuts);
  EXPECT_EQ(d.GetFirstCutDirection(), cdHorizontal);
  EXPECT_TRUE(d.GetMaxCutDepthOn());
  EXPECT_EQ(d.GetMaxCutDepth(), 3u);
  EXPECT_TRUE(d.GetMaxCutDepthIncludeSheetEdging());
  EXPECT_EQ(d.GetMaxCutLengthByLength(), 25000u);  // centimetres by default
  EXPECT_EQ(d.GetMaxCutLengthByWidth(), 254u);
}

TEST(DevicesJson, StripCutsIsTheFallback) {
  TWarningCapture warnings;
  auto store = TDevicesJson::Create();
  store->Load(*Doc(R"({"devices":[{"id":1,"stripCutting":"sideways","stripCuts":true},
                                  {"id":2,"stripCuts":false},{"id":3,"stripCutting":"byWidth","stripCuts":true}]})"),
              false);
  // Device 1 has an unknown "stripCutting", so its "stripCuts" true decides and gives scByLength.
  // Device 2 has only the boolean, and device 3 keeps its valid "byWidth" although the boolean is
  // there too.
  EXPECT_EQ(store->Find(1)->GetStripCuts(), scByLength);
  EXPECT_EQ(store->Find(2)->GetStripCuts(), scNone);
  EXPECT_EQ(store->Find(3)->GetStripCuts(), scByWidth);
  // The whole list is compared, so the one unknown name must give exactly one warning, and devices
  // 2 and 3 none.
  EXPECT_EQ(warnings.Messages,
            std::vector<std::string>{R"(Unknown enum value: "sideways"! (key "stripCutting" at "devices" element 0 (id 1)) )" +
                                     KnownEnumValues(kTStripCuttingInfo)});
}

TEST(DevicesJson, ValidationMessages) {
  // An empty message means that the device must load; otherwise the text has to occur somewhere in
  // the error, which may hold more, such as the key and the element.
  struct Case { const char* device; const char* message; };
  const Case cases[] = {
      {R"({"maxCutDepth":{"enabled":true,"limit":0}})", "Device max cut depth must be greater than zero!"},
      {R"({"maxCutLengthByLength":{"enabled":true,"limit":0}})",
       "Device max cut length by sheet length must be greater than zero!"},
      {R"({"maxCutLengthByWidth":{"enabled":true,"limit":"0mm"}})",
       "Device max cut length by sheet width must be greater than zero!"},
      {R"({"maxCutDepth":{"enabled":true}})", ""},  // the default limit 100 stands
      {R"({"maxCutDepth":{"enabled":false,"limit":0}})", ""},
      {R"({"maxCutDepth":{"enabled":true,"limit":-1}})", "Value out of range"},
      {R"({"minCutWidth":-1})", "Value out of range"},
      {R"({"maxCutDepth":{"enabled":true,"limit":1.5}})", "not a whole number"},
  };
  for (const Case& c : cases) {
    auto store = TDevicesJson::Create();
    // The device under test comes second, after a valid one, so the count tells the outcomes
    // apart: 2 when it loads, 1 when it is refused.
    const std::string json = std::string(R"({"devices":[{"id":1},)") + c.device + "]}";
    const std::string error = ErrorOf([&] { store->Load(*Doc(json), false); });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(error, "") << c.device;
      EXPECT_EQ(store->GetCount(), 2) << c.device;
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.device << " gave " << error;
      EXPECT_EQ(store->GetCount(), 1) << c.device;  // the devices before it stay
    }
  }
}

TEST(DevicesJson, RangeErrorsNameKeyAndElement) {
  auto store = TDevicesJson::Create();
  const std::string error =
      ErrorOf([&] { store->Load(*Doc(R"({"devices":[{"id":1},{"id":2,"minCutWidth":"-5mm"}]})"), false); });
  EXPECT_NE(error.find("\"minCutWidth\""), std::string::npos) << error;
  // Elements are counted from zero, so the second device is element 1; its id is given as well.
  EXPECT_NE(error.find("at \"devices\" element 1 (id 2)"), std::string::npos) << error;
}

TEST(DevicesJson, NextIdAndDuplicates) {
  auto store = TDevicesJson::Create();
  store->Load(*Doc(R"({"devices":[{"id":5},{"id":12},{"title":"no id"}]})"), false);
  // Ids 5 and 12 lie below kFirstStoreId and do not move the next id, while the device without an
  // id gets a negative one.
  EXPECT_EQ(store->GetNextId(), kFirstStoreId);
  EXPECT_LT(store->GetItem(2)->GetId(), 0);
  store->Load(*Doc(R"({"devices":[{"id":20000000000}]})"), false);
  // An id above the first store id pushes the next id to one past it; the value needs 64 bits.
  EXPECT_EQ(store->GetNextId(), 20000000001);
  // Id 5 is already in the store from the first load. The count is then 3 + 1 + 1 = 5: three
  // devices, the one with the large id, and 7, which was added before the duplicate stopped the
  // load.
  EXPECT_FALSE(ErrorOf([&] { store->Load(*Doc(R"({"devices":[{"id":7},{"id":5},{"id":8}]})"), false); }).empty());
  EXPECT_EQ(store->GetCount(), 5);  // 7 stayed, 8 never came
  // This is the largest 64-bit signed id, which leaves no room for a next one, so it is refused
  // and nothing is added.
  EXPECT_FALSE(ErrorOf([&] { store->Load(*Doc(R"({"devices":[{"id":9223372036854775807}]})"), false); }).empty());
  EXPECT_EQ(store->GetCount(), 5);
}

TEST(DevicesJson, FileLoadAndReload) {
  const vm::TVmTempFolder folder("qvtest");
  const std::string path = folder.File("devices_json_test.json");
  auto store = TDevicesJson::Create();
  // A missing input file is an error, never an empty job; the path is kept.
  EXPECT_NE(ErrorOf([&] { store->Load(path, false); }).find("does not exist"), std::string::npos);
  EXPECT_EQ(store->GetFilePath(), path);
  {
    std::ofstream f(path);
    // The text starts with a UTF-8 byte order mark, which the reader has to skip. The inner block
    // closes the stream, so the data is on disk before the store reads it.
    f << "\xEF\xBB\xBF{\"devices\":[{\"id\":1},{\"id\":2}]}";
  }
  // Works from the path kept by the failed load above.
  store->Reload();
  EXPECT_EQ(store->GetCount(), 2);
  // A second reload has to drop the old devices first; adding to them would meet ids 1 and 2
  // again.
  store->Reload();
  EXPECT_EQ(store->GetCount(), 2);
  {
    std::ofstream f(path);
    // The trailing comma makes this invalid JSON; the error must name both the file and the
    // offset.
    f << "{\"devices\":[{\"id\":1},]}";
  }
  const std::string error = ErrorOf([&] { auto other = TDevicesJson::Create(); other->Load(path, false); });
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
  {
    std::ofstream f(path);
    // Valid JSON this time, but with an array at the top where an object is required.
    f << "[1]";
  }
  EXPECT_EQ(ErrorOf([&] { auto other = TDevicesJson::Create(); other->Load(path, false); }),
            "Wrong format! (file \"" + path + "\" holds no JSON object)");
  std::remove(path.c_str());
}

TEST(DevicesJson, ChangedFollowsItems) {
  auto store = TDevicesJson::Create();
  store->Load(*Doc(R"({"devices":[{"id":1}]})"), false);
  EXPECT_TRUE(store->GetChanged());
  auto other = TDevicesJson::Create();
  other->Load(*Doc(R"({})"), false);
  EXPECT_FALSE(other->GetChanged());
  // Held beyond Clear, so that the device can still be changed once the store has dropped it.
  IDevicePtr d = store->GetItem(0);
  store->Clear();
  EXPECT_EQ(store->GetCount(), 0);
  d->SetTitle("after removal");  // no longer watched
}

TEST(BandsJson, ReadsEveryKey) {
  auto store = TBandsJson::Create();
  store->Load(*Doc(R"({"veneers":[{"id":7,"title":"Band 2mm","width":23,"maxMaterialThickness":"2.5cm",
                                   "thickness":2,"surplus":"0.5mm"},{"title":"second"}]})"),
              true);
  ASSERT_EQ(store->GetCount(), 2);
  const IBand& b = *store->Find(7);
  EXPECT_EQ(b.GetTitle(), "Band 2mm");
  // Without "defaultUnits" a bare number counts as millimetres: 23 gives 230 and the thickness 2
  // gives 20. Values with units follow their own: 2.5 cm is 250, 0.5 mm is 5.
  EXPECT_EQ(b.GetWidth(), 230u);
  EXPECT_EQ(b.GetMaxMaterialThickness(), 250u);
  EXPECT_EQ(b.GetThickness(), 20u);
  EXPECT_EQ(b.GetSurplus(), 5u);
  EXPECT_EQ(store->GetItem(1)->GetTitle(), "second");
  EXPECT_EQ(ErrorOf([&] { store->Load(*Doc(R"({"veneers":"x"})"), false); }),
            "Wrong format! (\"veneers\" is no array)");
}
