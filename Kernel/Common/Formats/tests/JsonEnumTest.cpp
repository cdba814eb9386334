/*
 * Checks the mapping between JSON text and enum values: looking up one value, reading a set into a
 * bit mask, turning values back into text, and the wording of warnings for text that matches
 * nothing. The lookups use the TEnumTypeInfo tables, where a value's position is its ordinal and,
 * in a set, the number of its bit. Where warnings matter, a TWarningCapture is created before the
 * calls and its Messages are compared, so a missing, extra or reworded warning fails a test just
 * as a wrong value does.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "JsonTestHelpers.h"
#include "uQvJsonReader.h"
#include "uQvJsonWriter.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// What the warnings of TStripCutting and TPieceOrnament list.
const std::string kStripKnown =
    R"( Known values: "none", "byLength", "byWidth"; or the names "scNone", "scByLength", "scByWidth".)";
// The leading space is part of the constant because the tests append it straight to the message.
// The order follows the ordinals, so "byWidth" is 1 here but 2 in TStripCutting.
const std::string kOrnamentKnown =
    R"( Known values: "none", "byWidth", "byLength"; or the names "oNone", "oByWidth", "oByLength".)";

}  // namespace

TEST(JsonEnums, EveryTableRoundTripsByNameAndAlias) {
  TWarningCapture warnings;
  std::size_t withAliases = 0;
  for (const TEnumTypeInfo* info : kAllEnumTypes) {
    // Both sets start empty for each type: names and aliases must be unique within a type, while
    // two types may share an alias.
    std::set<std::string_view> names, aliases;
    if (info->HasAliases) ++withAliases;
    for (std::size_t i = 0; i < info->Count; ++i) {
      const TEnumValueInfo& v = info->Values[i];
      EXPECT_TRUE(names.insert(v.Name).second) << info->TypeName << " " << v.Name;
      // No value has the ordinal -1, so a lookup that returns true without storing a result fails
      // the next check.
      int ordinal = -1;
      EXPECT_TRUE(StrToEnum(*info, v.Name, ordinal));
      EXPECT_EQ(ordinal, static_cast<int>(i)) << v.Name;
      if (info->HasAliases) {
        EXPECT_TRUE(aliases.insert(v.Alias).second) << info->TypeName << " alias " << v.Alias;
        ordinal = -1;
        EXPECT_TRUE(StrToEnum(*info, v.Alias, ordinal));
        EXPECT_EQ(ordinal, static_cast<int>(i)) << v.Alias;
      } else {
        EXPECT_TRUE(v.Alias.empty()) << info->TypeName;
      }
    }
  }
  // Pins how many tables carry aliases. A table that loses its HasAliases flag would otherwise
  // just skip the alias checks above; adding or removing a type with aliases means changing this
  // number.
  EXPECT_EQ(withAliases, 24u);
  EXPECT_TRUE(warnings.Messages.empty());
}

TEST(JsonEnums, NamesIgnoreCaseAliasesDoNot) {
  TWarningCapture warnings;
  struct Case { const char* text; bool ok; int ordinal; };
  const Case cases[] = {
      {"scByLength", true, 1}, {"SCBYLENGTH", true, 1}, {"byLength", true, 1},
      {"ByLength", false, 0},  {"", false, 0},          {"2", false, 0},
  };
  for (const Case& c : cases) {
    int ordinal = -1;
    EXPECT_EQ(StrToEnum(kTStripCuttingInfo, c.text, ordinal), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ordinal, c.ordinal) << c.text;
    }
  }
  // One warning for each refused text: an alias in the wrong case, an empty text in a type that
  // has no empty alias, and digits, which are not taken as an ordinal.
  ASSERT_EQ(warnings.Messages.size(), 3u);
  EXPECT_EQ(warnings.Messages[0], "Unknown enum value: \"ByLength\"!" + kStripKnown);
  // The empty text is the Default of a unit type.
  TLengthUnits lu = luInches;
  EXPECT_TRUE(StrToEnum("", lu));
  EXPECT_EQ(lu, luDefault);
  // One alias, different values in different types.
  int ordinal = -1;
  EXPECT_TRUE(StrToEnum(kTSheetPriorityInfo, "normal", ordinal));
  EXPECT_EQ(ordinal, 0);
  EXPECT_TRUE(StrToEnum(kTProjectPriorityInfo, "normal", ordinal));
  EXPECT_EQ(ordinal, 1);
}

TEST(JsonEnums, ReadEnumSettingKeepsValueOnUnknownText) {
  TWarningCapture warnings;
  // In the raw string, \n is a JSON escape, so the value of "c" holds a real line end once parsed.
  // The warning must show it as a backslash and an n again.
  auto doc = Doc(R"({"a":"byWidth","b":2,"c":"nonsense\nforged line","d":true})");
  TStripCutting sc = scNone;
  EXPECT_TRUE(TQvJsonReader::ReadEnumSetting(*doc, "a", sc));
  EXPECT_EQ(sc, scByWidth);
  EXPECT_FALSE(TQvJsonReader::ReadEnumSetting(*doc, "b", sc));  // the text "2"
  EXPECT_FALSE(TQvJsonReader::ReadEnumSetting(*doc, "c", sc));
  EXPECT_FALSE(TQvJsonReader::ReadEnumSetting(*doc, "d", sc));  // no text at all: silent
  // A missing key is as silent as a value without text, so only "b" and "c" account for the two
  // warnings.
  EXPECT_FALSE(TQvJsonReader::ReadEnumSetting(*doc, "zz", sc));
  EXPECT_EQ(sc, scByWidth);
  ASSERT_EQ(warnings.Messages.size(), 2u);
  // The key is named.
  EXPECT_EQ(warnings.Messages[0], "Unknown enum value: \"2\"! (key \"b\")" + kStripKnown);
  // Outside text never splits a log line.
  EXPECT_EQ(warnings.Messages[1], "Unknown enum value: \"nonsense\\nforged line\"! (key \"c\")" + kStripKnown);
}

TEST(JsonEnums, SetsFromArraysAndCommaText) {
  TWarningCapture warnings;
  auto doc = Doc(R"({"a":"byWidth,byLength","b":"byWidth, byLength","c":["oNone","byLength"],
                    "d":["OBYLENGTH"],"e":5,"f":[],"g":true,"h":""})");
  struct Case { const char* key; bool ok; uint32_t mask; std::size_t warnings; };
  // Bit n stands for ordinal n: "byWidth,byLength" gives 2 + 4 = 6, and oNone with byLength gives
  // 1 + 4 = 5. Comma text is not trimmed, so " byLength" in "b" is unknown and only bit 1 remains.
  // Unlike a single value, a set element must match a name's case. Unknown elements are skipped
  // with a warning and the read still succeeds; only "g", which has no text, leaves the 99 in
  // place.
  const Case cases[] = {
      {"a", true, 6, 0}, {"b", true, 2, 1}, {"c", true, 5, 0}, {"d", true, 0, 1},
      {"e", true, 0, 1}, {"f", true, 0, 0}, {"g", false, 99, 0}, {"h", true, 0, 1},
  };
  for (const Case& c : cases) {
    warnings.Messages.clear();
    uint32_t mask = 99;
    EXPECT_EQ(TQvJsonReader::ReadSetSetting(*doc, c.key, kTPieceOrnamentInfo, mask), c.ok) << c.key;
    EXPECT_EQ(mask, c.mask) << c.key;
    EXPECT_EQ(warnings.Messages.size(), c.warnings) << c.key;
  }
  warnings.Messages.clear();
  uint32_t mask = 0;
  TQvJsonReader::ReadSetSetting(*doc, "b", kTPieceOrnamentInfo, mask);
  EXPECT_EQ(warnings.Messages.at(0), "Unknown set element: \" byLength\"! (key \"b\")" + kOrnamentKnown);
  // Types without aliases take exact names only.
  auto levels = Doc(R"({"l":"olPredict,olGrouping,olAI","m":["olpredict"]})");
  ASSERT_TRUE(TQvJsonReader::ReadSetSetting(*levels, "l", kTOptimizationLevelInfo, mask));
  EXPECT_EQ(mask, 1u + 4u + 256u);
  // The mask still holds 261 from the read before, so the 0 expected next shows that a read
  // replaces the mask and does not add bits to it.
  ASSERT_TRUE(TQvJsonReader::ReadSetSetting(*levels, "m", kTOptimizationLevelInfo, mask));
  EXPECT_EQ(mask, 0u);
}

TEST(JsonEnums, WritingSetsAndAliases) {
  auto doc = TJsonValue::CreateObject();
  // Mask 6 has bits 1 and 2 set, which are written as names in ordinal order and not as aliases.
  // An empty set becomes an empty array, so the key is still present.
  TQvJsonWriter::AddSetSetting(*doc, "s", kTPieceOrnamentInfo, 6);
  TQvJsonWriter::AddSetSetting(*doc, "e", kTPieceOrnamentInfo, 0);
  EXPECT_EQ(PrintJson(*doc), R"({"s":["oByWidth","oByLength"],"e":[]})");
  EXPECT_EQ(EnumAlias(luCentimeters), "cm");
  EXPECT_EQ(EnumName(luCentimeters), "luCentimeters");
  EXPECT_EQ(EnumAlias(cpProfiles), "cpProfiles");  // no aliases: the name
}

// A warning quotes outside text short, escaped and on one line, however long it is.
TEST(JsonEnums, WarningsQuoteAtMostAHundredCharacters) {
  TWarningCapture warnings;
  const std::string text = "a\"b\n" + std::string(300, 'z');
  TStripCutting strip = scNone;
  EXPECT_FALSE(StrToEnum(text, strip));
  uint32_t mask = 0;
  TJsonValuePtr doc = TJsonValue::CreateObject();
  doc->Add("s", TJsonValue::CreateString(text));
  EXPECT_TRUE(TQvJsonReader::ReadSetSetting(*doc, "s", kTPieceOrnamentInfo, mask));
  // The limit counts characters before escaping: a, the quote, b and the line end are four, which
  // leaves room for 96 of the 300 z. The dots follow the closing quote, so they cannot be taken
  // for part of the text.
  const std::string quoted = "\"a\\\"b\\n" + std::string(96, 'z') + "\"...";
  EXPECT_EQ(warnings.Messages,
            (std::vector<std::string>{"Unknown enum value: " + quoted + "!" + kStripKnown,
                                      "Unknown set element: " + quoted + "! (key \"s\")" + kOrnamentKnown}));
}

// The warning of an unknown value lists what the type reads: its aliases first (the
// empty one of a unit's default left out), then its names; a long type lists its first
// values and counts the rest. Every text it lists is read back as a value of the type.
TEST(JsonEnums, UnknownValuesListWhatTheTypeReads) {
  struct Case { const TEnumTypeInfo* info; const char* known; };
  const Case cases[] = {
      {&kTLengthUnitsInfo,
       R"(Known values: "mm", "cm", "in"; or the names "luDefault", "luMillimeters", "luCentimeters", "luInches".)"},
      {&kTSheetPriorityInfo, R"(Known values: "normal", "low"; or the names "spNormal", "spLow".)"},
      {&kTConfigPartInfo, R"(Known values: "cpData", "cpConfig", "cpPaths", "cpProfiles", "cpInternals".)"},
      {&kTLabelTextInfo,
       R"(Known values: "ltFormatNumber", "ltDimensions", "ltDescription", "ltSheetInfo", "ltSheetDescription", )"
       R"("ltAdditionalInfo", "ltSheetMaterial", "ltBands", "ltFooter", "ltFormatIdentifier", "ltResultInfo", )"
       R"("ltWasteIdentifier" and 2 more.)"},
  };
  for (const Case& c : cases) EXPECT_EQ(KnownEnumValues(*c.info), c.known) << c.info->TypeName;

  for (const TEnumTypeInfo* info : kAllEnumTypes) {
    const std::string known = KnownEnumValues(*info);
    EXPECT_LT(known.size(), 500u) << info->TypeName;
    std::size_t listed = 0;
    // Walks the quoted texts pair by pair. The search resumes behind the closing quote; starting
    // on it would take it for the next opening one.
    for (std::size_t open = known.find('"'); open != std::string::npos; open = known.find('"', open)) {
      const std::size_t close = known.find('"', open + 1);
      ASSERT_NE(close, std::string::npos) << known;
      int ordinal = -1;
      EXPECT_TRUE(FindEnum(*info, known.substr(open + 1, close - open - 1), ordinal)) << known;
      ++listed;
      open = close + 1;
    }
    // A type short enough to be listed whole must show at least as many texts as it has values; a
    // longer one must reach the cap. Types with aliases may list more, as TLengthUnits does with 3
    // aliases and 4 names for 4 values.
    EXPECT_GE(listed, std::min(info->Count, kKnownValuesListed)) << known;
  }
}
