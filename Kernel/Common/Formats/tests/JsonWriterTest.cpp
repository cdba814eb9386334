/*
 * Pins the exact text TQvJsonWriter produces and checks that TQvJsonReader gets the same values
 * back. A test fills a TJsonValue object through the static Add functions and compares the whole
 * PrintJson output, so member order, number form and unit suffix are fixed together. Amounts go in
 * as internal units: tenths of a millimetre for lengths, their squares for areas, seconds for
 * times, radians for angles and hundredths of a percent for shares.
 */
#include <gtest/gtest.h>

#include <limits>

#include "JsonTestHelpers.h"
#include "uQvJsonReader.h"
#include "uQvJsonWriter.h"

using namespace qv;

TEST(JsonWriter, FloatText) {
  struct Case { Extended value; const char* want; };
  // The cases sit on both sides of the points where the form changes: 0.00001 stays plain but
  // 0.000001 becomes 1E-6, and 17 integer digits stay plain where 18 take an exponent. Whole
  // values keep ".0", and negative zero loses its sign.
  const Case cases[] = {
      {0, "0.0"},
      {-0.0L, "0.0"},
      {1.0L / 10, "0.1"},
      {12, "12.0"},
      {12.5L, "12.5"},
      {125.0L / 100, "1.25"},
      {1000.0L / 254, "3.937007874015748"},
      {-2.5L, "-2.5"},
      {1e20L, "1E20"},
      {123456789012345678.0L, "1.2345678901234568E17"},
      {12345678901234567.0L, "12345678901234567.0"},
      {0.00001L, "0.00001"},
      {0.000001L, "1E-6"},
      {1.5e-7L, "1.5E-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(TQvJsonWriter::JsonFloatText(c.value), c.want);
}

// Values without a JSON number form are written as null, never as text the reader
// refuses ("1E400", "NANs", "INFm").
TEST(JsonWriter, ValuesBeyondTheDoubleRangeAreNull) {
  const Extended values[] = {1e400L, -1e400L, std::numeric_limits<Extended>::infinity(),
                             std::numeric_limits<Extended>::quiet_NaN()};
  for (Extended v : values) {
    TJsonValuePtr doc = TJsonValue::CreateObject();
    TQvJsonWriter::AddSetting(*doc, "f", v);
    // Times and angles with a unit are written as quoted text, so each unit is tried: the null
    // must come out bare there too.
    for (TTimeUnits u : {tuDefault, tuSeconds, tuMinutes, tuHours, tuDays}) TQvJsonWriter::AddTime(*doc, "t", u, v);
    for (TAngleUnits u : {auDefault, auDegrees, auRadians}) TQvJsonWriter::AddAngle(*doc, "a", u, v);
    TQvJsonWriter::AddLength(*doc, "l", luInches, v);
    EXPECT_EQ(PrintJson(*doc), R"({"f":null,"t":null,"t":null,"t":null,"t":null,"t":null,"a":null,"a":null,"a":null,"l":null})");
  }
  // The largest double still has its number form, and it reads back.
  const Extended largest = std::numeric_limits<double>::max();
  TJsonValuePtr doc = ParseJson(std::string("{\"v\":") + TQvJsonWriter::JsonFloatText(largest) + "}");
  Extended back = 0;
  ASSERT_TRUE(TQvJsonReader::ReadSetting(*doc, "v", back));
  EXPECT_EQ(back, largest);
}

TEST(JsonWriter, PathsCreateObjectsAndDuplicateKeysStay) {
  auto doc = TJsonValue::CreateObject();
  // A dotted key is a path: "a.b" creates "a", and "a.c" then reuses it. A key given again is
  // appended, not replaced, so "c" stays twice.
  TQvJsonWriter::AddSetting(*doc, "a.b", 1);
  TQvJsonWriter::AddSetting(*doc, "a.c", "x");
  TQvJsonWriter::AddSetting(*doc, "a.c", true);
  TQvJsonWriter::AddSetting(*doc, "n", int64_t{-9223372036854775807LL - 1});
  TQvJsonWriter::AddSetting(*doc, "u", uint64_t{18446744073709551615ULL});
  TQvJsonWriter::AddSetting(*doc, "d", 2.0);
  EXPECT_EQ(PrintJson(*doc),
            R"({"a":{"b":1,"c":"x","c":true},"n":-9223372036854775808,"u":18446744073709551615,"d":2.0})");
  // "a.b" already holds the number 1, so nothing can be placed below it; an empty path is refused
  // as well.
  EXPECT_THROW(TQvJsonWriter::AddSetting(*doc, "a.b.c", 1), EQvJsonError);
  EXPECT_THROW(TQvJsonWriter::AddSetting(*doc, "", 1), EQvJsonError);
  // A value that is not finite has no number form.
  TQvJsonWriter::AddSetting(*doc, "nan", std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(doc->Find("nan")->IsNull());
}

TEST(JsonWriter, UnitWrites) {
  auto doc = TJsonValue::CreateObject();
  // 125 tenths are 12.5 mm or 1.25 cm; 1000 tenths are 100 mm, and 100 / 25.4 gives the inches.
  TQvJsonWriter::AddLength(*doc, "l1", luCentimeters, 125);
  TQvJsonWriter::AddLength(*doc, "l2", luInches, 1000);
  TQvJsonWriter::AddLength(*doc, "l3", luDefault, 1);
  // A unit cast from 7 writes no member: "l4" is missing from the expected text.
  TQvJsonWriter::AddLength(*doc, "l4", static_cast<TLengthUnits>(7), 1);
  TQvJsonWriter::AddField(*doc, "f1", fuSquareMeters, 1000000);
  TQvJsonWriter::AddField(*doc, "f2", fuDefault, 5796000000LL);
  // The number of decimals depends on the unit: 43200 s is half a day, written with six as
  // "0.500000d".
  TQvJsonWriter::AddTime(*doc, "t1", tuHours, 3600);
  TQvJsonWriter::AddTime(*doc, "t2", tuDefault, 3600);
  TQvJsonWriter::AddTime(*doc, "t3", tuMinutes, 90);
  TQvJsonWriter::AddTime(*doc, "t4", tuSeconds, 2.5L);
  TQvJsonWriter::AddTime(*doc, "t5", tuDays, 43200);
  TQvJsonWriter::AddPercent(*doc, "p1", puPercent, 250);
  TQvJsonWriter::AddPercent(*doc, "p2", puDefault, 25);
  TQvJsonWriter::AddAngle(*doc, "a1", auDegrees, kPi / 4);
  TQvJsonWriter::AddAngle(*doc, "a2", auRadians, kPi / 4);
  TQvJsonWriter::AddAngle(*doc, "a3", auDefault, 0.5L);
  EXPECT_EQ(PrintJson(*doc),
            R"({"l1":1.25,"l2":3.937007874015748,"l3":0.1,"f1":0.01,"f2":57960000.0,"t1":"1.0000h","t2":3600.0,)"
            R"("t3":"1.50m","t4":"2.50s","t5":"0.500000d","p1":"2.50%","p2":25,"a1":"45.00deg","a2":"0.785398rad",)"
            R"("a3":0.5})");
}

TEST(JsonWriter, WrittenUnitsReadBack) {
  auto doc = TJsonValue::CreateObject();
  TQvJsonWriter::AddTime(*doc, "t", tuMinutes, 90);
  TQvJsonWriter::AddAngle(*doc, "a", auDegrees, kPi / 2);
  TQvJsonWriter::AddLength(*doc, "l", luCentimeters, 125);
  auto back = ParseJson(PrintJson(*doc));
  Extended t = 0, a = 0;
  int32_t l = 0;
  // The suffix in "1.50m" supplies the unit here. A length is written as a bare 1.25, so it must
  // be read with the unit it was written in.
  ASSERT_TRUE(TQvJsonReader::ReadTime(*back, "t", tuDefault, t));
  EXPECT_EQ(t, 90);
  ASSERT_TRUE(TQvJsonReader::ReadAngle(*back, "a", auDefault, a));
  EXPECT_EQ(a, kPi / 2);
  ASSERT_TRUE(TQvJsonReader::ReadLength(*back, "l", luCentimeters, l));
  EXPECT_EQ(l, 125);
}

TEST(JsonWriter, AddGroupByKind) {
  auto doc = TJsonValue::CreateObject();
  // The property's kind picks the form: 250 becomes "2.50%" as pkPercent, and 125 becomes 12.5 as
  // pkLength. Kind 42 is left out without an error.
  TQvJsonWriter::AddGroup(*doc, "stats",
                          {TQvProperty::CreateString("name", "a"), TQvProperty::CreateBoolean("ok", true),
                           TQvProperty::CreateInteger("count", 3), TQvProperty::CreateFloat("ratio", 0.5L),
                           TQvProperty::CreateInteger("waste", 250, pkPercent),
                           TQvProperty::CreateFloat("length", 125, pkLength),
                           TQvProperty::CreateInteger("area", 1000000, pkField),
                           TQvProperty::CreateFloat("time", 2, pkTime),
                           TQvProperty::CreateInteger("skipped", 1, static_cast<TQvPropertyKind>(42))});
  EXPECT_EQ(PrintJson(*doc),
            R"({"stats":{"name":"a","ok":true,"count":3,"ratio":0.5,"waste":"2.50%","length":12.5,"area":0.01,)"
            R"("time":"2.00s"}})");
}

TEST(JsonWriter, AGroupIsKeyedByNameNotByCaption) {
  const IQvPropertyPtr p = TQvProperty::CreateInteger("count", 3);
  // The name serves as caption until one is set.
  EXPECT_EQ(p->GetCaption(), "count");
  p->SetCaption("Pieces placed");
  EXPECT_EQ(p->GetCaption(), "Pieces placed");
  p->SetCaption("");
  EXPECT_EQ(p->GetCaption(), "");  // an empty caption is a caption
  auto doc = TJsonValue::CreateObject();
  TQvJsonWriter::AddGroup(*doc, "g", {p});
  EXPECT_EQ(PrintJson(*doc), R"({"g":{"count":3}})");
}
