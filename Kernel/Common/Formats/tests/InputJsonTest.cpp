/*
 * Checks how the reader turns a JSON job into the stores of devices, bands, materials, sheets and
 * pieces, and what it says when it refuses or leaves out part of the job. A typical test joins a
 * few members to a shared base job, parses the text, loads it into newly created stores and then
 * looks at the stores, the error text or the captured warnings. A refusal arrives as an exception
 * whose message is compared, while a skipped element or an unknown name arrives as a warning and
 * the load goes on. Pieces and stock refer to materials, and materials to devices, so a document
 * has to supply those for its own elements to be loaded. Lengths are written in millimetres unless
 * a unit is given, and the stores return them in tenths of a millimetre, so 100 in a job reads
 * back as 1000.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "JsonTestHelpers.h"
#include "uQvInputFile.h"
#include "uVmLog.h"
#include "uVmTempFolder.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// A device, a band, a panel material with a standard size that may be banded, and a bar material.
const char kBase[] = R"("devices":[{"id":1},{"id":2,"materialKind":"1d"}],
  "veneers":[{"id":7,"width":23,"thickness":2}],
  "materials":[{"id":10,"kind":"2d","thickness":18,"deviceId":1,"canBeVeneered":true,
                "standardStockItems":[{"id":1,"length":2800,"width":2070,"structure":"byLength",
                                       "edging":{"left":10,"right":10,"top":10,"bottom":10}}]},
               {"id":20,"kind":"1d","width":40,"thickness":20,"deviceId":2},
               {"id":30,"kind":"2d","thickness":18,"deviceId":1,"stackCutting":{"enabled":true,"defStackSize":3}}])";

// The base is a list of members without the outer braces, and aMore has to be one too. The comma
// is written only when something follows, so an empty aMore still gives valid JSON. The base
// already holds "devices", "veneers" and "materials", which is why tests with other materials
// write a whole document instead of passing them here.
std::string Input(const std::string& aMore) { return std::string("{") + kBase + (aMore.empty() ? "" : ",") + aMore + "}"; }

// A copy of aDoc with the value at aPath ("pieces.3.materialId": names and indexes)
// replaced by the JSON text aValue, or removed when aValue is null.
TJsonValuePtr MutatedAt(const TJsonValue& aDoc, std::string_view aPath, const char* aValue) {
  // One name is taken off the path per level of recursion: "pieces.3.materialId" gives the head
  // "pieces" and the rest "3.materialId", then "3" and "materialId". At the last name there is no
  // dot, so the head is the whole path and the rest is empty, which is the sign that the target is
  // reached.
  const std::size_t dot = aPath.find('.');
  const std::string_view head = aPath.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view() : aPath.substr(dot + 1);
  // Handles the one child that the path names. With path left it recurses, at the target it parses
  // the new value, and for a null aValue it adds nothing. An empty aOut is therefore how the
  // callers learn that the member or element is to be dropped.
  auto child = [&](const TJsonValue& aChild, std::vector<TJsonValuePtr>& aOut) {
    if (!rest.empty()) aOut.push_back(MutatedAt(aChild, rest, aValue));
    else if (aValue) aOut.push_back(Doc(aValue));
  };
  // Holds the copy of one child at a time, with no entry or one, and is cleared before each child
  // because its entry has been moved out into the result.
  std::vector<TJsonValuePtr> values;
  // Whatever is no object is handled below as an array, so every step of a path before its last
  // name has to lead to an object or an array.
  if (aDoc.IsObject()) {
    TJsonValuePtr out = TJsonValue::CreateObject();
    // Members are copied in their order, and the path is matched only against names that exist. A
    // path that matches nothing gives an unchanged copy, so this can replace or remove a member
    // but cannot add one.
    for (const TJsonPair& pair : aDoc.Pairs()) {
      values.clear();
      if (pair.Name == head) child(*pair.Value, values);
      else values.push_back(pair.Value->Clone());
      if (!values.empty()) out->Add(pair.Name, std::move(values.front()));
    }
    return out;
  }
  // The result has the elements in their old order. When one is removed, those after it move up by
  // one, which matters to a later mutation of the same document: after "pieces.0" is removed, the
  // old element 1 is found under "pieces.0".
  TJsonValuePtr out = TJsonValue::CreateArray();
  for (std::size_t i = 0; i < aDoc.Count(); ++i) {
    values.clear();
    // The index is compared as text, so the path must write it in plain decimal form: "3" matches
    // the fourth element, "03" matches none.
    if (std::to_string(i) == head) child(*aDoc.Item(i), values);
    else values.push_back(aDoc.Item(i)->Clone());
    if (!values.empty()) out->Append(std::move(values.front()));
  }
  return out;
}

// Returns the message of the refusal, or an empty string when the load went through, so a test can
// compare with "" to ask for success. An exception that is no vm::Exception is not caught here and
// fails the test. The stores belong to the caller, who can still look at what was loaded before
// the failure.
std::string LoadError(TQvInputStores& aStores, const std::string& aJson) {
  try {
    aStores.Load(*Doc(aJson));
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

// Goes through the refusals whose wording is fixed, for stock, pieces, shapes and materials. A
// missing number is expected to give the same message as one that is not above zero: stock without
// "quantity" and stock with -2 are refused in the same words.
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
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":null}])",
       "No shape defined!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":"nonsense"}])",
       "Failed to load shape from string!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"90deg","rightAngle":0}}])",
       "Failed to load shape from object!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"-95deg","rightAngle":0}}])",
       "Failed to load shape from object!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45grad","rightAngle":0}}])",
       "Failed to load shape from object!"},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"rightAngle":0}}])",
       "Failed to load shape from object!"},
      {R"("stock":{"materialId":10})", "Wrong format!"},
      {R"("pieces":7)", "Wrong format!"},
      {R"("pieces":[{"materialId":10,"length":"12.5 mm","width":100,"quantity":1}])", "Unknown length units!"},
  };
  // The system's text comes first; where it happened follows.
  for (const Case& c : cases) {
    // New stores for each case, so that nothing loaded by an earlier case can affect this one.
    TQvInputStores stores = TQvInputStores::Create();
    // rfind with position 0 can match only at the start, so this asks for a prefix. The text after
    // it, such as the place of the element, is left open here.
    EXPECT_EQ(LoadError(stores, Input(c.more)).rfind(c.message, 0), 0u) << c.more;
  }
  const Case materials[] = {
      {R"({"kind":"2d","deviceId":1})", "Material thickness must be greater than zero!"},
      {R"({"kind":"1d","thickness":5,"deviceId":2})", "Material width must be greater than zero!"},
      {R"({"kind":"2d","width":0,"thickness":5,"deviceId":1})", ""},
  };
  // Here a material is refused or loaded beside one that is valid, and an empty message in the
  // table marks the case that has to load.
  for (const Case& c : materials) {
    TQvInputStores stores = TQvInputStores::Create();
    // Material 9 is written complete, and the case supplies the whole second object. Because
    // material 9 comes first, the count at the end can tell a refused second material from a load
    // that got nowhere.
    const std::string json = std::string(R"({"devices":[{"id":1},{"id":2}],"materials":[{"id":9,"thickness":1,"deviceId":1},)") +
                             c.more + "]}";
    const std::string error = LoadError(stores, json);
    // An empty message is a prefix of any text, so for the case that must load this line would
    // accept an error as well. The next check closes that gap: the error has to be empty exactly
    // when the expected message is.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.more;
    EXPECT_EQ(error.empty(), std::string(c.message).empty()) << error;
    // Two materials when the second one loads, one when it is refused: material 9, read before the
    // failure, stays in the store.
    EXPECT_EQ(stores.Materials->GetCount(), std::string(c.message).empty() ? 2 : 1) << c.more;
  }
}

// Values outside the range of their key are refused, and the message has to contain the key in
// quotes. The rest of the wording is not checked here.
TEST(InputJson, RangeErrorsNameTheKey) {
  struct Case { const char* more; const char* key; };
  // Some of these numbers fit their type and are still too large. 4294967295 is the highest value
  // of 32 unsigned bits, yet is refused as a quantity. For material 30, which is cut in stacks, a
  // quantity counts stacks: 1000000000 stacks of 3 would be 3000000000 sheets, more than the
  // 2147483647 that a signed 32-bit number holds.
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
  // A key inside a nested object is named by its dotted path, so the message has to say
  // "stackCutting.minStackSize" and not the inner name alone.
  TQvInputStores stores = TQvInputStores::Create();
  const std::string error = LoadError(
      stores, R"({"devices":[{"id":1}],"materials":[{"id":40,"thickness":5,"deviceId":1,"stackCutting":{"minStackSize":-1}}]})");
  EXPECT_NE(error.find("\"stackCutting.minStackSize\""), std::string::npos) << error;
}

// An element whose reference finds nothing is left out with a warning, while the rest of the
// document is loaded. The exception is a band: a piece that names an unknown band is kept, and
// just that side stays without one.
TEST(InputJson, MissingReferencesAreSkippedWithAWarning) {
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  // Stock element 0 has no width or quantity and piece 0 has no sizes at all, and still neither is
  // refused. The reference is settled first, and an element that is skipped for it is not checked
  // for its other values.
  stores.Load(*Doc(Input(R"("stock":[{"materialId":99,"length":1},{"length":1},{"id":1,"materialId":10,"length":500,"width":400,"quantity":2}],
      "pieces":[{"materialId":99},{"id":1,"materialId":10,"length":100,"width":50,"quantity":1,"veneers":{"topVeneerId":7,"leftVeneerId":99}}])")));
  // A material whose device is unknown or absent is left out too.
  stores.Load(*Doc(R"({"materials":[{"id":41,"thickness":5,"deviceId":5},{"id":42,"thickness":5}]})"));
  // The three materials are those of the base job. The second load into the same stores adds none,
  // since device 5 is unknown and the other material names no device.
  EXPECT_EQ(stores.Materials->GetCount(), 3);
  ASSERT_EQ(stores.Sheets->GetCount(), 1);
  ASSERT_EQ(stores.Formats->GetCount(), 1);
  const IBanding& banding = *stores.Formats->GetItem(0)->GetBanding();
  // The top side of a piece is north and its left side is west. The band is compared by pointer:
  // the piece has to refer to the very object in the band store, not to a copy. East was not given
  // at all and is null like west, but without a warning.
  EXPECT_EQ(banding.GetNorth(), stores.Bands->Find(7));
  EXPECT_EQ(banding.GetWest(), nullptr);
  EXPECT_EQ(banding.GetEast(), nullptr);
  // Each left-out entity and each missing band is named, with where it stands.
  const std::vector<std::string> want = {
      R"(Stock item skipped: "materialId" 99 names no loaded material at "stock" element 0)",
      R"(Stock item skipped: it has no "materialId" at "stock" element 1)",
      R"(Piece skipped: "materialId" 99 names no loaded material at "pieces" element 0)",
      R"(Band not found: "veneers.leftVeneerId" 99 names no loaded band at "pieces" element 1 (id 1); that side has no band)",
      R"(Material skipped: "deviceId" 5 names no loaded device at "materials" element 0 (id 41))",
      R"(Material skipped: it has no "deviceId" at "materials" element 1 (id 42))",
  };
  // The whole list is compared, so a further warning, a missing one or another order fails the
  // test. Both loads write into the one capture. The id in brackets appears just for elements that
  // have one, such as piece 1 and materials 41 and 42.
  EXPECT_EQ(warnings.Messages, want);
}

// A number whose value is whole is read as that whole number wherever one is asked for,
// however it is written; a fraction is still no whole number, and the limits stay.
TEST(InputJson, WholeNumbersWrittenWithAFractionOrAnExponentAreWhole) {
  struct TCase {
    const char* Quantity;
    int64_t Read;          // -1: refused
    const char* Refusal;   // part of the message when refused
  };
  // The value counts and not the spelling: 120e-1 and 0.12E2 are both 12. The long number that
  // ends in 1 would become exactly 12 in a double, so it is refused only if the digits are judged
  // as written. 4294967296.0 is whole, but one above the largest unsigned 32-bit number, and so
  // has to fail for its range and not for its form.
  const TCase cases[] = {
      {"12", 12, ""},
      {"12.0", 12, ""},
      {"1.2e1", 12, ""},
      {"1e3", 1000, ""},
      {"1E+2", 100, ""},
      {"120e-1", 12, ""},
      {"0.12E2", 12, ""},
      {"12.000000000000000000000000001", -1, R"(Value of "quantity" is not a whole number: "12.000000000000000000000000001")"},
      {"12.5", -1, R"(Value of "quantity" is not a whole number: "12.5")"},
      {"1e-3", -1, "not a whole number"},
      {"4294967296.0", -1, R"(Value out of range for "quantity": "4294967296.0")"},
      {"1e30", -1, R"(Value out of range for "quantity": "1e30")"},
      {"-2.0", -1, R"(Value out of range for "quantity")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Quantity);
    TQvInputStores stores = TQvInputStores::Create();
    // The id 5.0 and the material id 1e1 put the same rule to the test for ids: they have to read
    // as 5 and 10, or the piece would not find its material.
    const std::string error = LoadError(
        stores, Input(std::string(R"("pieces":[{"id":5.0,"materialId":1e1,"length":100,"width":100,"quantity":)") +
                      c.Quantity + "}]"));
    // A refused case is done after its message has been checked, since it leaves no piece to look
    // at. The place has to be named whatever the reason for the refusal was.
    if (c.Read < 0) {
      EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
      EXPECT_NE(error.find(R"(at "pieces" element 0)"), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    ASSERT_EQ(stores.Formats->GetCount(), 1);
    EXPECT_EQ(stores.Formats->GetItem(0)->GetQuantity(), static_cast<uint32_t>(c.Read));
    EXPECT_EQ(stores.Formats->GetItem(0)->GetId(), 5);
  }
}

// A priority or a weight modifier that would weigh a piece at nothing or less (the
// search would leave it beside stock that holds it) is refused before the search,
// naming the key and the element; 0 is the job's own priority and stays.
TEST(InputJson, APriorityOrWeightModifierThatWeighsAPieceAtNothingIsRefused) {
  struct TCase {
    const char* Member;
    const char* Refusal;  // "" when read
  };
  // The limits differ between the two keys: a priority of 0 is accepted, but a weight modifier has
  // to be above zero, so 0 and -0.0 are both refused. The smallest accepted modifier tried is
  // 0.001, and 1e6 is the largest.
  const TCase cases[] = {
      {R"("priority":-1)", R"(Value out of range for "priority": -1 (may not be negative)"},
      {R"("priority":-2147483648)", R"(Value out of range for "priority")"},
      {R"("priority":0)", ""},
      {R"("priority":1)", ""},
      {R"("priority":"critical")", ""},
      {R"("weightModifier":-1)", R"(Value out of range for "weightModifier": -1 (not above zero))"},
      {R"("weightModifier":0)", R"(Value out of range for "weightModifier": 0 (not above zero))"},
      {R"("weightModifier":-0.0)", R"(Value out of range for "weightModifier")"},
      {R"("weightModifier":0.001)", ""},
      {R"("weightModifier":1e6)", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Member);
    TQvInputStores stores = TQvInputStores::Create();
    // The tested member sits in the second piece, after one that is valid. The message then has to
    // say element 1 and id 8, which a reader that named the first element or the last good one
    // would get wrong.
    const std::string error = LoadError(
        stores, Input(std::string(R"("pieces":[{"id":4,"materialId":10,"length":100,"width":100,"quantity":1},)") +
                      R"({"id":8,"materialId":10,"length":100,"width":100,"quantity":1,)" + c.Member + "}]"));
    if (std::string(c.Refusal).empty()) {
      EXPECT_EQ(error, "");
      // Both pieces have to be there, so the accepted value has not led to the piece being skipped
      // without an error.
      EXPECT_EQ(stores.Formats->GetCount(), 2);
      continue;
    }
    EXPECT_EQ(error.rfind(c.Refusal, 0), 0u) << error;
    EXPECT_NE(error.find(R"(at "pieces" element 1 (id 8))"), std::string::npos) << error;
  }
}

// A job that leaves out thousands of elements names the first few of each kind and
// counts the rest in one line per kind: no input can fill the log with its warnings.
// What the console shows (SkipNotes) and counts (SkipCount) stays as it was.
TEST(InputJson, ThousandsOfSkipsAreSummarisedPerKind) {
  // The limit is taken from the class that shortens the warnings, so the test follows it when it
  // changes. It is made 64 bits wide because std::min below needs both its arguments in one type.
  const int64_t few = static_cast<int64_t>(vm::TVmWarningSummary::kPerKind);
  struct Case {
    int pieces, stock, nonObjects;
  };
  // The cases differ in how the kinds are mixed: one kind alone, a few pieces beside thousands of
  // other skips, and two large kinds beside a small one. The limit has to hold for each kind by
  // itself, so a large kind may not use up the lines of a small one.
  for (const Case& c : {Case{80000, 0, 0}, Case{3, 6000, 9000}, Case{20000, 20000, 2}}) {
    // Each generated element ends with a comma, and the valid sheet or piece written last closes
    // its array. That keeps the JSON valid even when a count is 0, and gives the job something to
    // load.
    std::string more = R"("stock":[)";
    for (int i = 0; i < c.stock; ++i) more += R"({"materialId":99,"length":100,"width":100,"quantity":1},)";
    more += R"({"id":1,"materialId":10,"length":2800,"width":2070,"quantity":1}],"pieces":[)";
    for (int i = 0; i < c.nonObjects; ++i) more += "7,";
    for (int i = 0; i < c.pieces; ++i) more += R"({"materialId":98,"length":10,"width":10,"quantity":2},)";
    more += R"({"id":1,"materialId":10,"length":100,"width":100,"quantity":1}])";
    TWarningCapture warnings;
    TQvInputStores stores = TQvInputStores::Create();
    ASSERT_EQ(LoadError(stores, Input(more)), "");
    ASSERT_EQ(stores.Formats->GetCount(), 1);
    // Two different counts. SkippedPieces adds up quantities, 2 for each skipped piece element,
    // and gets nothing from an element that is no object. SkipCount counts elements of all kinds.
    // For the second case that is 6 and 3 + 6000 + 9000 = 15003.
    EXPECT_EQ(stores.SkippedPieces(), 2 * c.pieces);
    EXPECT_EQ(stores.SkipCount(), c.pieces + c.stock + c.nonObjects);

    // A kind is told by its text and the first name it gives.
    std::vector<std::pair<std::string, int64_t>> kinds{{R"(Stock item skipped: "materialId")", c.stock},
                                                       {R"(Element skipped: "pieces")", c.nonObjects},
                                                       {R"(Piece skipped: "materialId")", c.pieces}};
    size_t expectedLines = 0;
    for (const auto& [kind, count] : kinds) {
      SCOPED_TRACE(kind);
      int64_t lines = 0;
      // Counts the messages that start with the kind, as each true comparison adds 1. The summary
      // line starts with "... and", so it is not counted here although it ends with the same text.
      for (const std::string& m : warnings.Messages) lines += m.rfind(kind, 0) == 0;
      EXPECT_EQ(lines, std::min(count, few));
      const std::string summary = "... and " + std::to_string(count - few) + " more like this: " + kind;
      const bool summarised = std::find(warnings.Messages.begin(), warnings.Messages.end(), summary) !=
                              warnings.Messages.end();
      // The summary has to appear only when something was held back. With exactly as many skips as
      // the limit, all are named and no line with "0 more" may follow.
      EXPECT_EQ(summarised, count > few);
      // A kind gives its named lines, at most the limit, and one more line if it was shortened.
      expectedLines += static_cast<size_t>(std::min(count, few)) + (count > few);
    }
    // The total shows that nothing else was logged, which the checks by kind would not notice.
    EXPECT_EQ(warnings.Messages.size(), expectedLines);
  }
}

// A material left out takes its stock and pieces with it: one warning names the
// material and counts them (the case of a device id given as text is an error).
TEST(InputJson, ASkippedMaterialCountsWhatItTakesAlong) {
  // The pieces here have no length, width or quantity and would be refused if they were read in
  // full. As their material was skipped, they are only counted, and the one message tells of 2
  // stock items and 3 pieces instead of giving six warnings.
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(*Doc(R"({"devices":[{"id":1}],"materials":[{"id":10,"thickness":5,"deviceId":2}],
      "stock":[{"materialId":10,"length":10,"width":10,"quantity":1},{"materialId":10,"length":10,"width":10,"quantity":1}],
      "pieces":[{"materialId":10},{"materialId":10},{"materialId":10}]})"));
  EXPECT_EQ(stores.Materials->GetCount(), 0);
  EXPECT_EQ(warnings.Messages,
            std::vector<std::string>{R"(Material skipped: "deviceId" 2 names no loaded device at "materials" element 0 (id 10); with it 2 stock item(s) and 3 piece(s) are skipped)"});
  // The contrast to the skip above: a number that names no device leaves the material out, but an
  // id of the wrong type stops the load.
  TQvInputStores other = TQvInputStores::Create();
  const std::string error = LoadError(other, R"({"devices":[{"id":"2"}]})");
  EXPECT_EQ(error, R"(Wrong type for "id": a whole number is expected, not a text "2" at "devices" element 0)");
}

// A material reuses its waste unless "reuseWaste" says "enabled": false: the sizes
// given without "enabled" apply, in silence.
TEST(InputJson, ReuseWasteWithoutEnabledAppliesItsSizes) {
  TQvInputStores stores = TQvInputStores::Create();
  TWarningCapture warnings;
  stores.Load(*Doc(R"({"devices":[{"id":1}],"materials":[{"id":10,"thickness":18,"deviceId":1,
    "reuseWaste":{"minShorterLength":150,"minLongerLength":250}},
    {"id":11,"thickness":18,"deviceId":1,"reuseWaste":{"enabled":false,"minShorterLength":200}}]})"));
  // Leaving out "enabled" is a normal way to write the job, so it may not cause a warning.
  EXPECT_EQ(warnings.Messages, std::vector<std::string>());
  ASSERT_EQ(stores.Materials->GetCount(), 2);
  const IMaterial& on = *stores.Materials->Find(10);
  EXPECT_TRUE(on.GetReuseWaste());
  // Lengths are kept in tenths of a millimetre.
  EXPECT_EQ(on.GetEffectiveMinShorterRecycleSize(), 1500u);
  EXPECT_EQ(on.GetEffectiveMinLongerRecycleSize(), 2500u);
  const IMaterial& off = *stores.Materials->Find(11);
  EXPECT_FALSE(off.GetReuseWaste());
  // With reuse switched off, the effective size is the largest signed 32-bit number and not the
  // 200 mm of the job. Code that asks for the effective size therefore needs no separate look at
  // the switch.
  EXPECT_EQ(off.GetEffectiveMinShorterRecycleSize(), 2147483647u);
}

// Sets nearly every key to a value that can be told from its neighbours, so that a key stored in
// the wrong field shows up. The default unit is the centimetre: a plain 1.8 is 18 mm and reads
// back as 180, while "2mm" carries its own unit and reads back as 20.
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
  // The sizes are kept as given, 10 cm as 1000, although reuse is switched off for this material.
  // These getters return what the job said, unlike the effective ones, which take the switch into
  // account.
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
  // The list in the job has two entries, but the 3 is no object and is left out, so the sheet with
  // id 5 is the first and only one.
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
  // Material 11 gives its standard sizes as a single object instead of an array. None is taken
  // from it, and the material itself is loaded all the same.
  EXPECT_EQ(stores.Materials->Find(11)->GetStandardSheets()->GetCount(), 0);
  // No kind and no width: boards, as the run cuts it.
  EXPECT_EQ(stores.Materials->Find(11)->GetKind(), mk2D);
}

// Covers what a quantity means: for a material with stack cutting it counts stacks, otherwise
// sheets. It may be 0 only for a sheet that equals one of the standard sizes of its material.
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
  // Material 30 is cut in stacks, so 4 stacks of 3 become 12 sheets. Sheet 101 has the same two
  // numbers but a material without stack cutting: its quantity stays 4, and the stack size is
  // merely stored.
  EXPECT_EQ(stores.Sheets->Find(100)->GetQuantity(), 12);
  const ISheet& s = *stores.Sheets->Find(101);
  EXPECT_EQ(s.GetQuantity(), 4);
  EXPECT_EQ(s.GetStackSize(), 3u);
  EXPECT_EQ(s.GetPriority(), spLow);
  EXPECT_EQ(s.GetIdentifier(), "S1");
  EXPECT_EQ(s.GetDescription(), "offcut");
  EXPECT_EQ(s.GetOrnament(), oByWidth);
  // Left, right, top and bottom become west, east, north and south, and four different values show
  // that no two sides are swapped.
  EXPECT_EQ(s.GetEdging()->GetWest(), 10u);
  EXPECT_EQ(s.GetEdging()->GetEast(), 20u);
  EXPECT_EQ(s.GetEdging()->GetNorth(), 30u);
  EXPECT_EQ(s.GetEdging()->GetSouth(), 40u);
  EXPECT_EQ(stores.Sheets->Find(102)->GetQuantity(), 0);  // a standard size may have none
  EXPECT_EQ(stores.Sheets->Find(103)->GetWidth(), 400u);  // a bar takes its material's width
  // The same size with another grain is no standard size.
  TQvInputStores other = TQvInputStores::Create();
  // Differs from the standard size of material 10 in its structure alone, with length, width and
  // edging the same. That is enough to make it an ordinary sheet, for which a quantity of 0 is
  // refused.
  EXPECT_EQ(LoadError(other, Input(R"("stock":[{"materialId":10,"length":2800,"width":2070,"structure":"byWidth",
      "quantity":0,"edging":{"left":10,"right":10,"top":10,"bottom":10}}])")),
            "Sheet quantity must be greater than zero! at \"stock\" element 0");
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
  // The cast gives null for a piece without a shape or with a shape of another kind, so the
  // callers assert the result before they use it. The piece itself has to be in the store, because
  // the result of Find is used unchecked.
  auto slant = [&](int64_t aId) { return std::dynamic_pointer_cast<ISlantShape>(stores.Formats->Find(aId)->GetShape()); };
  ASSERT_TRUE(slant(1));
  // The angle is kept in radians, so 45deg is compared with a quarter of pi within a small
  // tolerance. The values of piece 2 are given in radians and are exact in binary, which is why
  // they can be compared for equality.
  EXPECT_NEAR(static_cast<double>(slant(1)->GetLeftAngle()), M_PI / 4, 1e-15);
  EXPECT_EQ(slant(1)->GetRightAngle(), 0);
  ASSERT_TRUE(slant(2));
  EXPECT_EQ(slant(2)->GetLeftAngle(), 0.5L);
  EXPECT_EQ(slant(2)->GetRightAngle(), -0.25L);
  EXPECT_EQ(stores.Formats->Find(3)->GetShape(), nullptr);
  // The name "critical" stands for 100, and a plain number such as 7 is taken as it is. The text
  // "7" is no known name: piece 6 is kept, and the warning below lists the names that are known.
  EXPECT_EQ(stores.Formats->Find(4)->GetPriority(), 100);
  EXPECT_EQ(stores.Formats->Find(4)->GetOrnament(), TPieceOrnaments{oByLength});
  EXPECT_EQ(stores.Formats->Find(5)->GetPriority(), 7);
  EXPECT_EQ(stores.Formats->Find(5)->GetOrnament(), (TPieceOrnaments{oNone, oByWidth}));
  // Piece 6 gives no "structure", and that allows all three grains. It is not the same as an empty
  // set, which would allow none.
  EXPECT_EQ(stores.Formats->Find(6)->GetOrnament(), (TPieceOrnaments{oNone, oByWidth, oByLength}));
  // The angles that device 2 does not cut, and a shape without "linear", are named.
  EXPECT_EQ(warnings.Messages,
            (std::vector<std::string>{
                R"(Member "shape" is not read: material 20 is cut on device 2, a saw that cannot cut slants (no "slants": {"supported": true}), so the end angles ("leftAngle" 45 deg, "rightAngle" 0 deg) are not cut and the piece's ends are cut square at "pieces" element 0 (id 1))",
                R"(Member "shape" is not read: material 20 is cut on device 2, a saw that cannot cut slants (no "slants": {"supported": true}), so the end angles ("leftAngle" 28.648 deg, "rightAngle" -14.324 deg) are not cut and the piece's ends are cut square at "pieces" element 1 (id 2))",
                R"(Member "shape" is not read: the piece has no "shapeType": "linear", so its ends are cut square at "pieces" element 2 (id 3))",
                R"(Unknown enum value: "7"! (key "priority" at "pieces" element 5 (id 6)) )" +
                    KnownEnumValues(kTOldPiecePriorityInfo)}));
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
  // The same base job with the degree as the default unit of angles, so a plain 45 has to give
  // what "45deg" gave before. In piece 2 above, a plain number was read as radians.
  deg.Load(*Doc(std::string("{\"defaultUnits\":{\"angle\":\"deg\"},") + kBase +
                R"(,"pieces":[{"materialId":20,"length":500,"quantity":1,"shapeType":"linear","shape":{"leftAngle":45,"rightAngle":0}}]})"));
  auto shape = std::dynamic_pointer_cast<ISlantShape>(deg.Formats->GetItem(0)->GetShape());
  ASSERT_TRUE(shape);
  EXPECT_NEAR(static_cast<double>(shape->GetLeftAngle()), M_PI / 4, 1e-15);
}

TEST(InputJson, AFailureKeepsWhatWasLoadedBefore) {
  TQvInputStores stores = TQvInputStores::Create();
  // Elements are stored one after the other as they are read, and a refusal does not take the
  // earlier ones back. Piece 1 stays, piece 2 is refused for its quantity, and piece 3 is not
  // reached although it is valid.
  EXPECT_EQ(LoadError(stores, Input(R"("pieces":[{"id":1,"materialId":10,"length":100,"width":100,"quantity":1},
      {"id":2,"materialId":10,"length":100,"width":100,"quantity":0},{"id":3,"materialId":10,"length":100,"width":100,"quantity":1}])")),
            "Piece quantity must be greater than zero! at \"pieces\" element 1 (id 2)");
  EXPECT_EQ(stores.Formats->GetCount(), 1);
  EXPECT_EQ(stores.Formats->GetItem(0)->GetId(), 1);
}

TEST(InputJson, ChangedFollowsStandardSheets) {
  TQvInputStores stores = TQvInputStores::Create();
  // The devices have to be loaded first, because a material looks up its "deviceId" among those
  // already in the store. Loading them alone must not mark the materials as changed.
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
    // The stream lives in a block of its own, so it is closed and its text is written out before
    // the file is loaded.
    std::ofstream f(path);
    f << Input(R"("stock":[{"id":100,"materialId":10,"length":500,"width":400,"quantity":2}],
                  "pieces":[{"id":1,"materialId":10,"length":100,"width":50,"quantity":3}])");
  }
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(path);
  EXPECT_EQ(stores.Formats->GetFilePath(), path);
  EXPECT_EQ(stores.Materials->GetFilePath(), path);
  // Only the pieces are emptied and read again, while the materials stay as they are. The piece
  // that comes back has to refer to the material object already in the store, which the comparison
  // of pointers below shows.
  stores.Formats->Clear();
  EXPECT_EQ(stores.Formats->GetCount(), 0);
  stores.Formats->Reload();
  ASSERT_EQ(stores.Formats->GetCount(), 1);
  EXPECT_EQ(stores.Formats->GetItem(0)->GetMaterial(), stores.Materials->Find(10));
  // Reload replaces what is there instead of adding a second copy.
  stores.Sheets->Reload();
  // The sheets were not cleared before this reload, so a count of 2 would mean that the old sheet
  // was kept beside the new one.
  EXPECT_EQ(stores.Sheets->GetCount(), 1);
  // With the file gone, a reload has to fail with the system's own exception. It could not do so
  // if the store answered from a copy kept in memory.
  std::remove(path.c_str());
  EXPECT_THROW(stores.Sheets->Reload(), vm::Exception);
}

// Values that cannot be meant are refused, and the message says which key, which
// value and which element: nothing is planned from a number the file did not hold.
TEST(InputJson, PlainlyInvalidValuesAreRefusedNamingKeyValueAndElement) {
  struct Case { const char* more; std::vector<const char*> parts; };
  // Each case lists several parts that must all occur in the message, in any order. This leaves
  // the exact wording free and still asks for the key, the value as written, the reason and the
  // element.
  const Case cases[] = {
      // a standard size may have no sheets, never fewer than none
      {R"("stock":[{"id":5,"materialId":10,"length":2800,"width":2070,"structure":"byLength","quantity":-1,
         "edging":{"left":10,"right":10,"top":10,"bottom":10}}])",
       {"Sheet quantity must be greater than zero!", R"(at "stock" element 0 (id 5))"}},
      {R"("stock":[{"materialId":10,"length":100,"width":100,"quantity":-2147483648}])",
       {"Sheet quantity must be greater than zero!", R"("stock" element 0)"}},
      {R"("stock":[{"materialId":10,"length":100,"width":100,"quantity":1,"stackSize":0}])",
       {R"("stackSize")", "0", "at least 1", R"("stock" element 0)"}},
      {R"("stock":[{"materialId":10,"length":100,"width":100,"quantity":"6"}])",
       {R"(Wrong type for "quantity")", "a whole number", R"(a text "6")"}},
      {R"("pieces":[{"id":3,"materialId":10,"length":100,"width":100,"quantity":"6"}])",
       {R"(Wrong type for "quantity")", R"("6")", R"("pieces" element 0 (id 3))"}},
      {R"("pieces":[{"materialId":10,"length":"abc","width":100,"quantity":1}])",
       {R"(Value of "length" is no length: "abc", no number at its start (a length is a number such as 12.5)", R"("pieces" element 0)"}},
      {R"("pieces":[{"materialId":10,"length":"NaN","width":100,"quantity":1}])", {R"("NaN")"}},
      {R"("pieces":[{"materialId":10,"length":"inf","width":100,"quantity":1}])", {R"("inf")"}},
      {R"("pieces":[{"materialId":10,"length":"","width":100,"quantity":1}])", {R"(Value of "length" is no length: "")"}},
      {R"("pieces":[{"materialId":10,"length":"12.5 mm","width":100,"quantity":1}])",
       {"Unknown length units!", R"(key "length", value "12.5 mm")"}},
      // A number in a form that is not read, a unit that is not known: the forms and the
      // units that are, with the key and the element.
      {R"("pieces":[{"materialId":10,"length":"3/4in","width":100,"quantity":1}])",
       {R"(Length not in a readable form! (key "length", value "3/4in"; the number "3" is followed by "/4in")",
        R"(one of the units "mm", "cm", "in")", R"("pieces" element 0)"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":"8ft","quantity":1}])",
       {R"(Unknown length units! (key "width", value "8ft"; known units: "mm", "cm", "in")", R"("pieces" element 0)"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"22,5deg","rightAngle":0}}])",
       {"Failed to load shape from object! (", R"(Angle not in a readable form! (key "leftAngle", value "22,5deg";)",
        R"(one of the units "deg", "rad")", R"("pieces" element 0)"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"canRotate":1,"priority":true}])",
       {R"(Wrong type for "priority")"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45grad","rightAngle":0}}])",
       {"Failed to load shape from object! (", "Unknown angle units!", R"("pieces" element 0)"}},
      // An angle is refused for what is wrong with its form, never for what follows from it.
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45 deg","rightAngle":0}}])",
       {"Failed to load shape from object! (", R"(value "45 deg": a space stands between the number and the unit "deg")"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"deg","rightAngle":0}}])",
       {R"(Value of "leftAngle" is no angle: "deg", the unit "deg" alone, without a number before it)"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":true,"rightAngle":0}}])",
       {R"(Wrong type for "leftAngle": an angle is expected, not a Boolean true)"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"","rightAngle":0}}])",
       {R"(Value of "leftAngle" is no angle: "", an empty text)"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":".5rad","rightAngle":0}}])",
       {R"(Value of "leftAngle" is no angle: ".5rad", a number that begins with its decimal point)"}},
      {R"("pieces":[{"materialId":20,"length":100,"quantity":1,"shapeType":"linear","shape":{"leftAngle":"45deg"}}])",
       {R"(no angle under "rightAngle": a slanted piece gives both "leftAngle" and "rightAngle")"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"identifier":{"x":1}}])",
       {R"(Wrong type for "identifier")"}},
      // A whole number beyond its type: the range it is read in.
      {R"("pieces":[{"id":1e308,"materialId":10,"length":100,"width":100,"quantity":1}])",
       {R"(Value out of range for "id": "1e308" (a whole number from -9223372036854775808 to 9223372036854775807))"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":4294967296}])",
       {R"(Value out of range for "quantity": "4294967296" (a whole number from 0 to 4294967295))"}},
      {R"("stock":[{"materialId":20,"length":100,"quantity":1,"stackSize":-1}])",
       {R"(Value out of range for "stackSize": "-1" (a whole number from 0 to 4294967295))"}},
      // A shape type the reader knows but makes no shape of: the key and the value given.
      {R"("pieces":[{"id":4,"materialId":20,"length":100,"quantity":1,"shapeType":"rectangle","shape":"{}"}])",
       {"Not supported yet! (", R"("shapeType" "rectangle")", R"("linear")", R"("pieces" element 0 (id 4))"}},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(stores, Input(c.more));
    // A failed part prints the input and the whole message, since one case can have several parts
    // and the part alone would not tell what was said.
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.more << "\n gave " << error;
  }
  const Case materials[] = {
      {R"("kerf":"abc")", {R"(Value of "kerf" is no length: "abc")", R"("materials" element 0 (id 40))"}},
      {R"("stackCutting":{"enabled":true,"stackSize":0})", {R"("stackCutting.stackSize")", "at least 1"}},
      {R"("stackCutting":{"enabled":true,"defStackSize":2,"minStackSize":3})",
       {R"("stackCutting.minStackSize")", "3", "larger than the stack size 2"}},
      {R"("canRotate":"yes")", {R"(Wrong type for "canRotate")", "true or false"}},
  };
  // The same check for the keys of a material. The case is added to material 40, which is complete
  // without it, so the tested key is what the refusal has to be about. In the third case the
  // smallest stack of 3 is set against a stack size of 2, a conflict between two values that are
  // each valid alone.
  for (const Case& c : materials) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(
        stores, std::string(R"({"devices":[{"id":1}],"materials":[{"id":40,"thickness":5,"deviceId":1,)") + c.more + "}]}");
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.more << "\n gave " << error;
  }
  // Devices follow the same rule: a nested key is named by its dotted path, and the text "4" does
  // not pass for a number.
  TQvInputStores stores = TQvInputStores::Create();
  const std::string error = LoadError(stores, R"({"devices":[{"id":1,"maxCutDepth":{"enabled":true,"limit":"4"}}]})");
  EXPECT_NE(error.find(R"(Wrong type for "maxCutDepth.limit")"), std::string::npos) << error;
}

// A long or hostile value is quoted short and on one line.
TEST(InputJson, MessagesQuoteAtMostAHundredCharacters) {
  TQvInputStores stores = TQvInputStores::Create();
  // The job gets the first 200 letters of this text, followed by a quote and a line break in
  // escaped form. The reader therefore sees a real line break inside the value.
  const std::string value = std::string(500, 'x') + "\"\n";
  const std::string error =
      LoadError(stores, Input(std::string(R"("pieces":[{"materialId":10,"width":100,"quantity":1,"length":")") +
                              value.substr(0, 200) + "\\\"\\n\"}]"));
  // After 100 characters the quoted value is closed and three dots follow, so a reader of the log
  // can see that it was cut.
  EXPECT_NE(error.find("\"" + std::string(100, 'x') + "\"..."), std::string::npos) << error;
  // The message has to stay on one line, even though the value held a line break.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // Bounded: the value shortened, and the forms a length takes.
  EXPECT_LT(error.size(), 200u + UnitFormsText(TUnitQuantity::Length).size()) << error;
}

// Ids of the file and the temporary ids of entities without "id" never meet:
// whatever the order and however many entities the process made before.
TEST(InputJson, FileIdsNeverMeetTemporaryIds) {
  // The runs differ in how many temporary ids are used up before the load, so the clash is tried
  // from different starting points.
  for (int before = 0; before < 3; ++before) {
    TQvInputStores stores = TQvInputStores::Create();
    // Temporary ids count downwards, so one below the id just given is the next. The format made
    // here is not added to the store, as the count of 2 after the load shows.
    const int64_t next = stores.Formats->CreateFormat()->GetId() - 1;  // the next temporary id
    for (int i = 0; i < before; ++i) stores.Formats->CreateFormat();
    // If the next id were -6 and two more formats were made, they would take -6 and -7, and the
    // next would be -8, which is -6 - 2. That is the id the file then claims for its second piece.
    const std::string taken = std::to_string(next - before);
    // A piece without an id (it takes the next temporary id), then one whose file id is that id.
    stores.Load(*Doc(Input(R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1},
        {"id":)" + taken + R"(,"materialId":10,"length":200,"width":100,"quantity":1}])")));
    ASSERT_EQ(stores.Formats->GetCount(), 2) << before;
    // The two pieces differ in length, 100 and 200 mm, so the 2000 shows that the id leads to the
    // piece the file gave it to. The check after it shows that the piece without an id no longer
    // has that id.
    EXPECT_EQ(stores.Formats->Find(std::stoll(taken))->GetLength(), 2000u);
    EXPECT_NE(stores.Formats->GetItem(0)->GetId(), std::stoll(taken));
    // The other order: the file id first, then a piece without an id.
    TQvInputStores other = TQvInputStores::Create();
    const int64_t free = other.Formats->CreateFormat()->GetId() - 1;
    // Here the id is already taken when the piece without one is read, so the temporary id has to
    // step past it. Before, the temporary id was given first and had to make way.
    other.Load(*Doc(Input(R"("pieces":[{"id":)" + std::to_string(free) +
                          R"(,"materialId":10,"length":200,"width":100,"quantity":1},
        {"materialId":10,"length":100,"width":100,"quantity":1}])")));
    ASSERT_EQ(other.Formats->GetCount(), 2);
    EXPECT_EQ(other.Formats->Find(free)->GetLength(), 2000u);
  }
  // A reference can only name an entity the file gave an id: a material without
  // "id" is never found by a piece's "materialId".
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  // Works out the id that the material without "id" would get next and lets a piece refer to it.
  // The material has to be loaded and the piece still skipped, since a temporary id must not be
  // reachable from a file.
  const int64_t next = stores.Materials->CreateMaterial()->GetId() - 1;
  stores.Load(*Doc(R"({"devices":[{"id":1}],"materials":[{"thickness":5,"deviceId":1}],
      "pieces":[{"materialId":)" + std::to_string(next) + R"(,"length":100,"width":100,"quantity":1}]})"));
  EXPECT_EQ(stores.Materials->GetCount(), 1);
  EXPECT_EQ(stores.Formats->GetCount(), 0);
  ASSERT_EQ(warnings.Messages.size(), 1u);
  EXPECT_NE(warnings.Messages[0].find("names no loaded material"), std::string::npos);
}

// One bad default unit is one warning for the whole document, not one per store.
// Every number of a document is read in its default units: a unit name that is not
// known is refused, naming the key and the value, never read as the default unit.
TEST(InputJson, UnknownDefaultUnitsAreRefused) {
  struct Case { const char* units; std::vector<const char*> parts; };
  const Case cases[] = {
      {R"({"length":"inch"})", {"Unknown length units!", R"(key "defaultUnits.length", value "inch")", R"("mm")"}},
      {R"({"length":"inches"})", {R"(key "defaultUnits.length", value "inches")"}},
      {R"({"length":"furlong"})", {R"(key "defaultUnits.length", value "furlong")"}},
      {R"({"length":"IN"})", {R"(value "IN")"}},
      {R"({"length":25.4})", {R"(value 25.4)"}},
      {R"({"angle":"grad"})", {"Unknown angle units!", R"(key "defaultUnits.angle", value "grad")", R"("deg")"}},
      {R"({"time":"fortnight"})", {"Unknown time units!", R"(key "defaultUnits.time")"}},
      {R"({"field":"acre"})", {"Unknown field units!", R"(key "defaultUnits.field")"}},
      {R"({"percent":"permille"})", {"Unknown percent units!", R"(key "defaultUnits.percent")"}},
      {R"({"length":true})", {R"(Wrong type for "defaultUnits.length")"}},
      {R"("in")", {R"(Wrong type for "defaultUnits")"}},
  };
  // The document is the base job with one bad default unit added as its last member.
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(stores, Input(std::string(R"("defaultUnits":)") + c.units));
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.units << "\n gave " << error;
    // The devices stand before "defaultUnits" in the document, and still none may be loaded. The
    // units have to be settled before the first store is filled, because they decide how the
    // numbers of all the others are read.
    EXPECT_EQ(stores.Devices->GetCount(), 0) << c.units;
  }
  // Names and aliases that are known, and an absent or null member, still read.
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  // Ten inches are 254 mm, so the plain 10 read in the default unit and the "254mm" with its own
  // unit must both give 2540. The long name "luInches" counts as much as a short one, and the null
  // for time is the same as no entry.
  stores.Load(*Doc(Input(R"("defaultUnits":{"length":"luInches","angle":"deg","time":null,"field":"sqm"},
      "pieces":[{"id":1,"materialId":10,"length":10,"width":"254mm","quantity":1}])")));
  EXPECT_EQ(stores.Formats->Find(1)->GetLength(), 2540u);
  EXPECT_EQ(stores.Formats->Find(1)->GetWidth(), 2540u);
  EXPECT_TRUE(warnings.Messages.empty());
}

// Other unknown names keep their default with a warning, which names the key and where
// it stands.
TEST(InputJson, UnknownNamesAreWarnedWithKeyAndPlace) {
  const vm::TVmTempFolder folder("qvinput");
  const std::string path = folder.File("input.json");
  {
    // One unknown name in each kind of place: a device, a material, a standard size inside a
    // material, and a set of a piece. The load has to get through all of them in a single pass.
    std::ofstream f(path);
    f << R"({"devices":[{"id":1,"firstCutDirection":"diagonal"}],
             "materials":[{"id":10,"kind":"3d","thickness":18,"deviceId":1,
                           "standardStockItems":[{"id":1,"length":100,"width":100,"structure":"sideways"}]}],
             "pieces":[{"id":5,"materialId":10,"length":10,"width":10,"quantity":1,"structure":["byLength","upwards"]}]})";
  }
  TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(path);
  // The end of the place is the same in the four messages. It includes the bracket that was opened
  // before the word "key", so the strings below look unbalanced on their own.
  const std::string file = " in file \"" + path + "\") ";
  // Each names the values its key takes, aliases and names.
  const std::string ornaments =
      R"(Known values: "none", "byWidth", "byLength"; or the names "oNone", "oByWidth", "oByLength".)";
  // The messages come in the order devices, materials, standard sizes, pieces. For the nested one,
  // the place is told from the inside out: first the standard size, then the material that holds
  // it.
  EXPECT_EQ(warnings.Messages,
            (std::vector<std::string>{
                R"(Unknown enum value: "diagonal"! (key "firstCutDirection" at "devices" element 0 (id 1))" + file +
                    R"(Known values: "horizontal", "vertical", "any"; or the names "cdHorizontal", "cdVertical", "cdAny".)",
                R"(Unknown enum value: "3d"! (key "kind" at "materials" element 0 (id 10))" + file +
                    R"(Known values: "unknown", "1d", "2d"; or the names "mkUnknown", "mk1D", "mk2D".)",
                R"(Unknown enum value: "sideways"! (key "structure" at "standardStockItems" element 0 (id 1) at "materials" element 0 (id 10))" +
                    file + ornaments,
                R"(Unknown set element: "upwards"! (key "structure" at "pieces" element 0 (id 5))" + file + ornaments}));
}

// A board piece whose "structure" names no grain it knows lies on no stock: the reader says
// so once, beside the warning on the unknown name; a bar piece's grain is not read.
TEST(InputJson, AGrainSetWithoutAKnownNameIsNamedAsLyingOnNoStock) {
  // The warning is recognised by this beginning, and what follows it is not checked here.
  const std::string lies = R"(Member "structure" names no grain the piece may lie in: it lies on no stock item and is left)";
  struct TCase {
    const char* Name;
    const char* Kind;
    const char* Structure;
    bool Warned;
  } cases[] = {
      {"unknown names only", "2d", R"(["ByLength","upwards"])", true},
      {"an empty set", "2d", "[]", true},
      {"a known name beside an unknown one", "2d", R"(["byLength","upwards"])", false},
      {"no structure", "2d", "null", false},
      {"a bar piece", "1d", "[]", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWarningCapture warnings;
    TQvInputStores stores = TQvInputStores::Create();
    // The material has both a width and a thickness, so the same text is valid as a board and as a
    // bar, and only the kind decides.
    stores.Load(*Doc(std::string(R"({"devices":[{"id":1}],"materials":[{"id":10,"kind":")") + c.Kind +
                     R"(","width":40,"thickness":18,"deviceId":1}],
        "pieces":[{"id":5,"materialId":10,"length":10,"width":10,"quantity":1,"structure":)" + c.Structure + "}]}"));
    ASSERT_EQ(stores.Formats->GetCount(), 1);
    int64_t said = 0;
    // Counts this one warning among the others, because cases with an unknown name also give the
    // warning about the name itself.
    for (const std::string& m : warnings.Messages) said += m.rfind(lies, 0) == 0;
    EXPECT_EQ(said, c.Warned ? 1 : 0) << ::testing::PrintToString(warnings.Messages);
  }
}

// A piece the reader leaves out still counts as demanded: over mutations of the example
// job, the pieces loaded and those counted as skipped are every piece the job asks for,
// and each skip is said. A mutation the reader refuses is refused with a message.
TEST(InputJson, EveryPieceLeftOutCountsAsDemanded) {
  // Reads the example job as text, so that each case can start from a new copy of it.
  const std::string example = [] {
    std::ifstream f(QV_EXAMPLES_DIR "/input.json");
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }();
  // A mutation replaces the value at a path or removes it (no value).
  struct Case { const char* name; std::vector<std::pair<std::string, const char*>> changes; };
  // The changes of a case are applied in order, each to the result of the one before. A null
  // pointer removes the value, while the text "null" puts a JSON null in its place, and both ways
  // of having no reference are tried.
  const Case cases[] = {
      {"no materialId", {{"pieces.0.materialId", nullptr}}},
      {"materialId null", {{"pieces.1.materialId", "null"}}},
      {"unknown materialId", {{"pieces.2.materialId", "999"}}},
      {"piece no object", {{"pieces.3", "17"}}},
      {"material without device", {{"materials.0.deviceId", nullptr}}},
      {"material device null", {{"materials.1.deviceId", "null"}}},
      {"material of an unknown device", {{"materials.3.deviceId", "9"}}},
      {"material no object", {{"materials.2", "\"board\""}}},
      {"no devices", {{"devices", "[]"}}},
      {"device without id", {{"devices.0.id", nullptr}}},
      {"several at once", {{"pieces.5.materialId", "null"}, {"materials.3.deviceId", nullptr}, {"pieces.7", "[]"}}},
      {"refused: materialId as text", {{"pieces.4.materialId", "\"101\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonValuePtr doc = Doc(example);
    // The new document is built completely from the old one before the assignment releases the old
    // one.
    for (const auto& [path, value] : c.changes) doc = MutatedAt(*doc, path, value);
    // Demanded: the quantities of every piece element that is an object.
    int64_t demanded = 0;
    // The demand is worked out from the mutated document, not from the example. A piece replaced
    // by 17 has no quantity left and is not part of it, while a piece that lost its material still
    // is. Each piece that is an object has to have a "quantity", since the result of Find is used
    // without a check.
    for (const TJsonValuePtr& piece : doc->Find("pieces")->Items())
      if (piece->IsObject()) demanded += std::stoll(piece->Find("quantity")->Text());
    TWarningCapture warnings;
    TQvInputStores stores = TQvInputStores::Create();
    // The mutated document is printed and parsed again, so the reader gets it in the same way as
    // the text of a job.
    const std::string error = LoadError(stores, PrintJson(*doc));
    // The cases that must fail are marked by the start of their name. They end here, as there is
    // no complete load whose pieces could be added up.
    if (std::string(c.name).rfind("refused", 0) == 0) {
      EXPECT_NE(error.find("\"materialId\""), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    int64_t loaded = 0;
    for (int32_t i = 0; i < stores.Formats->GetCount(); ++i) loaded += stores.Formats->GetItem(i)->GetQuantity();
    // For example, a piece of quantity 5 that names no material adds nothing to the loaded pieces
    // and 5 to the skipped ones. The sum alone would also be right for a mutation that changed
    // nothing, so the lines after it ask for fewer loaded pieces and for at least one skip.
    EXPECT_EQ(loaded + stores.SkippedPieces(), demanded);
    EXPECT_LT(loaded, 235);
    // Each skip is a warning, and kept to be shown where warnings are not.
    EXPECT_GT(stores.SkipCount(), 0);
    // Each note has to be among the warnings word for word. The reverse is not asked for here, so
    // a warning that is no skip would be allowed.
    for (const std::string& note : stores.SkipNotes())
      EXPECT_NE(std::find(warnings.Messages.begin(), warnings.Messages.end(), note), warnings.Messages.end()) << note;
  }
  // Standard sizes that are no array, or no object, are skips too.
  {
    TWarningCapture warnings;
    TQvInputStores stores = TQvInputStores::Create();
    // Both materials are kept. The first loses its list of standard sizes, which is no array, and
    // the second loses just the null entry.
    stores.Load(*Doc(R"({"devices":[{"id":1}],"materials":[{"id":1,"thickness":5,"deviceId":1,"standardStockItems":7},
        {"id":2,"thickness":5,"deviceId":1,"standardStockItems":[null,{"id":3,"length":100,"width":100}]}]})"));
    EXPECT_EQ(stores.SkipNotes(),
              (std::vector<std::string>{
                  R"(Standard stock items ignored: "standardStockItems" is no array but 7 at "materials" element 0 (id 1))",
                  R"(Element skipped: "standardStockItems" element 0 is no object but null at "materials" element 1 (id 2))"}));
    EXPECT_EQ(warnings.Messages, stores.SkipNotes());
    // The valid size after the null is still read, so one bad entry does not end the list.
    EXPECT_EQ(stores.Materials->Find(2)->GetStandardSheets()->GetCount(), 1);
  }
  // The unchanged example skips nothing.
  TQvInputStores stores = TQvInputStores::Create();
  // The counterpart to the mutations: if the example itself had skips, the checks above could pass
  // without the mutation having any effect.
  stores.Load(QV_EXAMPLES_DIR "/input.json");
  EXPECT_EQ(stores.SkippedPieces(), 0);
  EXPECT_EQ(stores.SkipCount(), 0);
  EXPECT_EQ(stores.Formats->GetCount(), 40);
}

// Lengths beyond 10 km and weights beyond what a search could weigh are refused naming
// the key and the element: the search adds sizes in 32 bits and weighs them in 64.
TEST(InputJson, LengthsAndWeightsTheSearchCannotCountWithAreRefused) {
  struct Case { const char* more; std::vector<const char*> parts; };
  // The bound of 10 km is 10000000 mm, so 10000001 is the first whole millimetre beyond it, and
  // "1000001cm" is 10 mm too long. The very large exponents go beyond what floating-point types
  // hold, 1e400 beyond a double, and must still be reported as too long. With a minus sign the
  // same size is reported as negative instead.
  const Case cases[] = {
      {R"("pieces":[{"id":4,"materialId":10,"length":10000001,"width":100,"quantity":1}])",
       {R"(Value out of range for "length": 10000001)", "longer than 10 km", R"(at "pieces" element 0 (id 4))"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"surplus":200000000}])",
       {R"("surplus": 200000000)", "longer than 10 km"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"margin":"1000001cm"}])",
       {R"("margin": "1000001cm")"}},
      {R"("stock":[{"id":9,"materialId":20,"length":"11000000mm","quantity":1}])",
       {R"("length": "11000000mm")", R"(at "stock" element 0 (id 9))"}},
      // Beyond the 32 bits of a length, or of any number type, the bound is named as well.
      {R"("pieces":[{"materialId":10,"length":"1e400mm","width":100,"quantity":1}])",
       {R"(Value out of range for "length": "1e400mm" (longer than 10 km)"}},
      {R"("pieces":[{"materialId":10,"length":1e300,"width":100,"quantity":1}])",
       {R"(Value out of range for "length": 1e300 (longer than 10 km)"}},
      {R"("pieces":[{"materialId":10,"length":"1e5000in","width":100,"quantity":1}])",
       {R"(Value out of range for "length": "1e5000in" (longer than 10 km)"}},
      {R"("pieces":[{"materialId":10,"length":"-1e400mm","width":100,"quantity":1}])",
       {R"(Value out of range for "length": "-1e400mm" (a length may not be negative)"}},
      // A length is judged as given: a little below zero is negative, though it rounds to 0.
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"surplus":-0.01}])",
       {R"(Value out of range for "surplus": -0.01 (a length may not be negative)"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"weight":1e300}])",
       {R"(Value out of range for "weight": 1e300)", "beyond 1e15"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"weightModifier":1e300}])",
       {R"(Value out of range for "weightModifier": 1e300)", "beyond 1e6"}},
      {R"("pieces":[{"materialId":10,"length":100,"width":100,"quantity":1,"weightModifier":-2e6}])",
       {R"("weightModifier": -2e6)"}},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(stores, Input(c.more));
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.more << "\n gave " << error;
  }
  const Case materials[] = {
      {R"("kerf":200000000)", {R"(Value out of range for "kerf": 200000000)", R"("materials" element 0 (id 40))"}},
      {R"("reuseWaste":{"minShorterLength":"10000001mm"})", {R"("reuseWaste.minShorterLength")"}},
  };
  // The bound holds for the lengths of a material as well, including one inside a nested object,
  // which is named by its dotted path.
  for (const Case& c : materials) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(
        stores, std::string(R"({"devices":[{"id":1}],"materials":[{"id":40,"thickness":5,"deviceId":1,)") + c.more + "}]}");
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.more << "\n gave " << error;
  }
  // At the bounds everything still reads.
  TQvInputStores stores = TQvInputStores::Create();
  // 10000000 mm and 1000000 cm are both exactly 10 km and have to be accepted. A weight may be
  // negative, down to -1e15, unlike a weight modifier.
  EXPECT_EQ(LoadError(stores, Input(R"("pieces":[{"id":1,"materialId":10,"length":10000000,"width":"1000000cm",
      "quantity":1,"weight":-1e15,"weightModifier":1e6}])")),
            "");
  // 10 km in tenths of a millimetre, a value that still fits in 32 bits with room to add others to
  // it.
  EXPECT_EQ(stores.Formats->Find(1)->GetLength(), 100000000u);
  // Zero written with a minus sign is zero.
  TQvInputStores zero = TQvInputStores::Create();
  // The sign by itself is no reason to refuse a length, whether it stands in a text with a unit or
  // in a plain number. Only a value below zero is.
  EXPECT_EQ(LoadError(zero, Input(R"("pieces":[{"id":1,"materialId":10,"length":100,"width":100,"quantity":1,
      "surplus":"-0mm","margin":-0.0}])")),
            "");
}

// The most pieces a run lays out (a million, all kinds together) is the most a job may
// ask for: a larger quantity, or one that takes the sum past it, is refused naming the
// piece, never found inside the search.
TEST(InputJson, QuantitiesBeyondWhatARunLaysOutAreRefused) {
  struct Case { const char* pieces; std::vector<const char*> parts; };
  // The last case shows that the sum counts and not the single quantity: 600000 and 400001 are
  // each allowed alone, but together make 1000001. The two pieces are of different materials, so
  // the limit holds for the whole job. The piece that goes past it is the one named.
  const Case cases[] = {
      {R"({"id":1,"materialId":10,"length":10,"width":10,"quantity":2147483647})",
       {R"(Value out of range for "quantity": 2147483647)", "1000000", R"(at "pieces" element 0 (id 1))"}},
      {R"({"id":1,"materialId":10,"length":10,"width":10,"quantity":1000001})", {R"("quantity": 1000001)"}},
      {R"({"id":1,"materialId":10,"length":10,"width":10,"quantity":600000},
          {"id":2,"materialId":20,"length":10,"quantity":400001})",
       {R"("quantity": 400001)", "1000001 pieces with those before it", R"(at "pieces" element 1 (id 2))"}},
  };
  for (const Case& c : cases) {
    TQvInputStores stores = TQvInputStores::Create();
    const std::string error = LoadError(stores, Input(std::string(R"("pieces":[)") + c.pieces + "]"));
    for (const char* part : c.parts) EXPECT_NE(error.find(part), std::string::npos) << c.pieces << "\n gave " << error;
  }
  TQvInputStores stores = TQvInputStores::Create();
  // 999999 and 1 make exactly a million, the largest sum that is accepted.
  EXPECT_EQ(LoadError(stores, Input(R"("pieces":[{"id":1,"materialId":10,"length":10,"width":10,"quantity":999999},
      {"id":2,"materialId":20,"length":10,"quantity":1}])")),
            "");
  // A second load into the same stores counts what they hold.
  EXPECT_NE(LoadError(stores, R"({"pieces":[{"id":3,"materialId":10,"length":10,"width":10,"quantity":1}]})")
                .find("1000001 pieces with those before it"),
            std::string::npos);
}

// A failure while loading a file names the file as well as the element.
TEST(InputJson, FileErrorsNameTheFile) {
  // Loads from a real file, because the file name can be part of the message only when the reader
  // was given a path.
  const vm::TVmTempFolder folder("qvinput");
  const std::string path = folder.File("input.json");
  {
    std::ofstream f(path);
    f << Input(R"("pieces":[{"id":8,"materialId":10,"length":100,"width":100,"quantity":0}])");
  }
  TQvInputStores stores = TQvInputStores::Create();
  // Written out instead of using the helper, which takes JSON text and not a path. It also pins
  // down the type of the exception, and a load that does not throw at all is reported as a
  // failure.
  try {
    stores.Load(path);
    ADD_FAILURE();
  } catch (const EQvInputError& e) {
    // The whole message is compared: first the reason, then the element with its id, and the file
    // last.
    EXPECT_EQ(e.Message(), "Piece quantity must be greater than zero! at \"pieces\" element 0 (id 8) in file \"" +
                               path + "\"");
  }
}
