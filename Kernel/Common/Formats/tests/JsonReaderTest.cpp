/*
 * Checks reading typed values out of a parsed JSON document by dotted key path: lengths, times,
 * percentages and angles with units, plain numbers, texts, dates and default units. The outcomes
 * are kept apart throughout: a value that is absent or of the wrong kind returns false and leaves
 * the output alone, while a number that is out of range or has an unreadable unit raises an
 * exception that names the key. Outputs are often preset to a marker such as -99, so an unwanted
 * or missing write shows up. Some tests also capture warnings, which are reported without an
 * exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "JsonTestHelpers.h"
#include "uQvJsonReader.h"

using namespace qv;
using qv::test::Doc;
using qv::test::TWarningCapture;

namespace {

// Reads aValue (JSON text) as a length at key "v".
bool Length(const std::string& aValue, TLengthUnits aUnits, int32_t& aOut) {
  // aValue is pasted in as JSON, so a text value has to bring its own quotes: "12.5" is a number
  // here and "\"12.5mm\"" a string.
  auto doc = Doc("{\"v\":" + aValue + "}");
  return TQvJsonReader::ReadLength(*doc, "v", aUnits, aOut);
}

}  // namespace

TEST(JsonReader, LengthsInTenthsOfAMillimetre) {
  struct Case { const char* json; TLengthUnits units; int32_t want; };
  // The result counts tenths of a millimetre: 1.25cm is 12.5 mm and gives 125, 1in is 25.4 mm and
  // gives 254. The units argument applies only when the value names none, so "18mm" stays 180
  // under luCentimeters, while a bare 1.8 is taken as centimetres and also gives 180. luDefault
  // counts as millimetres. Leading spaces, a plus sign and an exponent are accepted.
  const Case cases[] = {
      {R"("12.5mm")", luDefault, 125},
      {R"("1.25cm")", luDefault, 125},
      {"12.5", luMillimeters, 125},
      {"12.5", luDefault, 125},
      {R"("1in")", luDefault, 254},
      {R"("0.25mm")", luDefault, 2},  // halves go to the even neighbour
      {R"("0.75mm")", luDefault, 8},
      {"1.8", luCentimeters, 180},
      {R"("18mm")", luCentimeters, 180},
      {R"("  -3")", luDefault, -30},
      {R"("+2e1mm")", luDefault, 200},
      {"18", luDefault, 180},
      {R"("0")", luInches, 0},
      {"2", luInches, 508},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a read that reports success without storing a value is caught.
    int32_t v = -99;
    EXPECT_TRUE(Length(c.json, c.units, v)) << c.json;
    EXPECT_EQ(v, c.want) << c.json;
  }
}

TEST(JsonReader, LengthTextsThatAreNotFound) {
  // No leading number, empty text, other JSON types: not found, output untouched.
  for (const char* json : {R"("")", R"("mm")", R"(".5mm")", "true", "null", "[1]", "{}"}) {
    int32_t v = -99;
    EXPECT_FALSE(Length(json, luDefault, v)) << json;
    EXPECT_EQ(v, -99);
  }
  // A missing key gives the same answer as an unusable value.
  int32_t v = -99;
  auto doc = Doc("{}");
  EXPECT_FALSE(TQvJsonReader::ReadLength(*doc, "v", luDefault, v));
}

// A unit text that does not read: a word after the number ("8ft", "12.5 mm") is a unit
// the reader does not know, and the error lists the units; anything else after the
// number ("3/4in", "1,5mm") is a number in a form the reader does not take, and the error
// says which forms it takes. The good forms beside them still read.
TEST(JsonReader, UnitTextsThatDoNotReadSayWhatIsRead) {
  // The enumerators index the quantities array further down, so both must keep the same order.
  enum TQuantity { qLength, qTime, qPercent, qAngle };
  // Returns what the reader returns and lets its exceptions through. The values read are dropped,
  // since only success or the error text matters here.
  auto read = [](TQuantity aQuantity, const std::string& aText) {
    // The document is built directly instead of being parsed, so texts with quotes or line ends
    // need no JSON escaping in the table.
    auto doc = TJsonValue::CreateObject();
    doc->Add("v", TJsonValue::CreateString(aText));
    int32_t i = 0;
    Extended e = 0;
    switch (aQuantity) {
      case qLength: return TQvJsonReader::ReadLength(*doc, "v", luDefault, i);
      case qTime: return TQvJsonReader::ReadTime(*doc, "v", tuDefault, e);
      case qPercent: return TQvJsonReader::ReadPercent(*doc, "v", puDefault, i);
      case qAngle: return TQvJsonReader::ReadAngle(*doc, "v", auDefault, e);
    }
    // Reached only by a value outside the enumeration, as each of the four cases returns.
    return false;
  };
  struct Case { TQuantity quantity; const char* text; std::string begins; };
  // The shared tail for texts whose unit resembles none that is known. A unit that differs only in
  // case or spacing gets a specific hint instead: "12.5MM" is pointed to "mm", while "12.5m" just
  // gets the list.
  const std::string lengthUnits = R"(known units: "mm", "cm", "in", written as shown right after the number)";
  const Case cases[] = {
      {qLength, "8ft", R"(Unknown length units! (key "v", value "8ft"; )" + lengthUnits},
      {qLength, "12yd", R"(Unknown length units! (key "v", value "12yd"; )" + lengthUnits},
      {qLength, "12.5MM", R"(Unknown length units! (key "v", value "12.5MM": the unit "MM" is spelt "mm"; write it so)"},
      {qLength, "12.5m", R"(Unknown length units! (key "v", value "12.5m"; )" + lengthUnits},
      {qLength, "12.5 mm", R"(Unknown length units! (key "v", value "12.5 mm": a space stands between the number and the unit "mm"; write the unit right after the number, with nothing after it, such as 12.5mm))"},
      {qLength, "12.5 MM ", R"(Unknown length units! (key "v", value "12.5 MM ": the unit "MM" is spelt "mm", and a space stands between the number and the unit "mm", and a space after it;)"},
      {qLength, "10µm", R"(Unknown length units! (key "v", value "10µm"; )" + lengthUnits},
      {qLength, "3/4in", R"(Length not in a readable form! (key "v", value "3/4in"; the number "3" is followed by "/4in")"},
      {qLength, "23 3/4in", R"(Length not in a readable form! (key "v", value "23 3/4in"; the number "23" is followed by " 3/4in")"},
      {qLength, "96\"", R"(Length not in a readable form! (key "v", value "96\""; the number "96" is followed by "\"")"},
      {qLength, "1,5mm", R"(Length not in a readable form! (key "v", value "1,5mm"; the number "1" is followed by ",5mm")"},
      {qLength, "5.mm", R"(Length not in a readable form! (key "v", value "5.mm": the number "5." ends in a decimal point without a digit after it: )"},
      {qLength, "12mm ", R"(Unknown length units! (key "v", value "12mm ": a space stands after the unit "mm"; )"},
      {qLength, "716mm\n", R"(Unknown length units! (key "v", value "716mm\n": a line end stands after the unit "mm"; )"},
      {qTime, "2 s", R"(Unknown time units! (key "v", value "2 s": a space stands between the number and the unit "s"; )"},
      {qTime, "2sec", R"(Unknown time units! (key "v", value "2sec"; known units: "s", "m", "h", "d")"},
      {qTime, "1,5h", R"(Time not in a readable form! (key "v", value "1,5h"; the number "1" is followed by ",5h")"},
      {qPercent, "50 %", R"(Unknown percent units! (key "v", value "50 %": a space stands between the number and the unit "%"; )"},
      {qPercent, "50pct", R"(Unknown percent units! (key "v", value "50pct"; known units: "%")"},
      {qPercent, "1/2%", R"(Percentage not in a readable form! (key "v", value "1/2%"; the number "1" is followed by "/2%")"},
      {qAngle, "90grad", R"(Unknown angle units! (key "v", value "90grad"; known units: "deg", "rad")"},
      {qAngle, "45°", R"(Unknown angle units! (key "v", value "45°"; known units: "deg", "rad")"},
      {qAngle, "22,5deg", R"(Angle not in a readable form! (key "v", value "22,5deg"; the number "22" is followed by ",5deg")"},
      {qAngle, "45 deg", R"(Unknown angle units! (key "v", value "45 deg": a space stands between the number and the unit "deg"; )"},
      {qAngle, "45Deg", R"(Unknown angle units! (key "v", value "45Deg": the unit "Deg" is spelt "deg"; )"},
  };
  // Indexed by TQuantity, so the entries stand in the order of its enumerators.
  const TUnitQuantity quantities[] = {TUnitQuantity::Length, TUnitQuantity::Time, TUnitQuantity::Percent,
                                      TUnitQuantity::Angle};
  for (const Case& c : cases) {
    try {
      read(c.quantity, c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EQvJsonUnitError& e) {
      const std::string message = e.Message();
      // rfind with position 0 can match only at the start, which makes this a test for a prefix.
      // The table can therefore stop a message where its telling part ends.
      EXPECT_EQ(message.rfind(c.begins, 0), 0u) << message;
      // A number in a form that is not read: the message ends with the forms that are.
      const std::string forms = ": " + UnitFormsText(quantities[c.quantity]) + ")";
      if (message.find("not in a readable form!") != std::string::npos) {
        // Compares the end of the message with the expected forms. The min keeps the start
        // position from wrapping below zero when the message is shorter than the forms, so the
        // check fails with a readable difference instead of throwing.
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), forms.size())), forms) << message;
      }
    }
  }
  // Two as they are shown in full.
  const std::pair<const char*, const char*> whole[] = {
      {"8ft", R"(Unknown length units! (key "v", value "8ft"; known units: "mm", "cm", "in", written as shown right )"
              R"(after the number, such as 12.5mm))"},
      {"3/4in", R"(Length not in a readable form! (key "v", value "3/4in"; the number "3" is followed by "/4in", which )"
                R"(is no unit: a length is a number such as 12.5 or 1e3, alone or directly followed by one of the )"
                R"(units "mm", "cm", "in", such as 12.5mm; the number is written in digits with "." as decimal point, )"
                R"(without fractions, "," or marks))"},
  };
  for (const auto& [text, message] : whole) {
    try {
      read(qLength, text);
      ADD_FAILURE() << text;
    } catch (const EQvJsonUnitError& e) {
      // Compared in full, unlike the prefixes above, so changing any word of these two messages
      // means changing the test.
      EXPECT_EQ(e.Message(), message);
    }
  }
  // Without a key (a text parsed alone) the value is named all the same.
  int32_t v = 0;
  try {
    // ParseLength takes the text itself and knows no key, so the message goes straight to the
    // value.
    TQvJsonReader::ParseLength("8ft", luDefault, v);
    ADD_FAILURE();
  } catch (const EQvJsonUnitError& e) {
    EXPECT_EQ(e.Message().rfind(R"(Unknown length units! (value "8ft"; known units: "mm", "cm", "in")", 0), 0u)
        << e.Message();
  }
  // The forms the messages name read.
  const std::pair<TQuantity, const char*> good[] = {
      {qLength, "12.5"}, {qLength, "-3"},     {qLength, "1e3"},   {qLength, "12.5mm"}, {qLength, " 0.75in"},
      {qLength, "2cm"},  {qTime, "1.5h"},     {qTime, "2s"},      {qPercent, "50%"},   {qAngle, "45deg"},
      {qAngle, "1rad"},  {qPercent, "+12.5"},
  };
  // Guards against a check that has become too strict: leading spaces, signs, exponents and bare
  // numbers must go on reading.
  for (const auto& [quantity, text] : good) EXPECT_TRUE(read(quantity, text)) << text;
}

TEST(JsonReader, LengthsBeyondTheRangeRaiseNamingTheKey) {
  for (const char* json : {R"({"a":{"thickness":"1e12mm"}})", R"({"a":{"thickness":214748364.8}})",
                           R"({"a":{"thickness":-214748364.9}})"}) {
    // The results must fit 32 bits in tenths: 214748364.8 becomes 2147483648, one above the
    // maximum, and -214748364.9 becomes -2147483649, one below the minimum. The nested object
    // shows that the error names the whole path and not just its last part.
    auto doc = Doc(json);
    int32_t v = 0;
    try {
      TQvJsonReader::ReadLength(*doc, "a.thickness", luDefault, v);
      ADD_FAILURE() << json;
    } catch (const EQvJsonRangeError& e) {
      EXPECT_NE(e.Message().find("\"a.thickness\""), std::string::npos) << e.Message();
    }
  }
  int32_t v = 0;
  // The largest length that fits: 2147483647 tenths is exactly the 32-bit maximum.
  EXPECT_TRUE(Length("214748364.7", luDefault, v));
  EXPECT_EQ(v, 2147483647);
}

TEST(JsonReader, TimesPercentsAndAngles) {
  // Times are returned in seconds and angles in radians: 1.5h is 5400 and 2 with tuDays is 172800.
  // A unit in the text overrides the argument, so "1.5m" is 90 seconds even under tuHours and
  // "90rad" stays 90 under auDegrees. Percentages become whole numbers with halves going to the
  // even neighbour, so both 49.5% and 50.5% give 50.
  auto doc = Doc(R"({"h":"1.5h","d":2,"m":"1.5m","p1":"50%","p2":50,"p3":"49.5%","p4":"50.5%",
                    "a1":"90deg","a2":"90rad","a3":45,"a4":"0.5"})");
  Extended t = 0;
  ASSERT_TRUE(TQvJsonReader::ReadTime(*doc, "h", tuDefault, t));
  EXPECT_EQ(t, 5400);
  ASSERT_TRUE(TQvJsonReader::ReadTime(*doc, "d", tuDays, t));
  EXPECT_EQ(t, 172800);
  ASSERT_TRUE(TQvJsonReader::ReadTime(*doc, "m", tuHours, t));
  EXPECT_EQ(t, 90);
  int32_t p = 0;
  for (const char* key : {"p1", "p2", "p3", "p4"}) {
    // Reset on each pass, or the 50 left by the key before would hide a read that stores nothing.
    p = 0;
    ASSERT_TRUE(TQvJsonReader::ReadPercent(*doc, key, puDefault, p));
    EXPECT_EQ(p, 50) << key;
  }
  Extended a = 0;
  ASSERT_TRUE(TQvJsonReader::ReadAngle(*doc, "a1", auDefault, a));
  EXPECT_EQ(a, kPi / 2);
  ASSERT_TRUE(TQvJsonReader::ReadAngle(*doc, "a2", auDegrees, a));
  EXPECT_EQ(a, 90);
  ASSERT_TRUE(TQvJsonReader::ReadAngle(*doc, "a3", auDegrees, a));
  // Compared with a tolerance because M_PI is only a double, while the angle is computed as
  // Extended.
  EXPECT_NEAR(static_cast<double>(a), M_PI / 4, 1e-15);
  ASSERT_TRUE(TQvJsonReader::ReadAngle(*doc, "a4", auRadians, a));
  EXPECT_EQ(a, 0.5L);
}

TEST(JsonReader, DefaultUnitOutsideItsTypeRaises) {
  // The number carries no unit, so each read has to fall back on its default unit, and 9 is no
  // enumerator of any of the four types. Such a value must raise and not be treated as the
  // default.
  auto doc = Doc(R"({"v":3})");
  int32_t i = 0;
  Extended e = 0;
  EXPECT_THROW(TQvJsonReader::ReadLength(*doc, "v", static_cast<TLengthUnits>(9), i), EQvJsonError);
  EXPECT_THROW(TQvJsonReader::ReadTime(*doc, "v", static_cast<TTimeUnits>(9), e), EQvJsonError);
  EXPECT_THROW(TQvJsonReader::ReadPercent(*doc, "v", static_cast<TPercentUnits>(9), i), EQvJsonError);
  EXPECT_THROW(TQvJsonReader::ReadAngle(*doc, "v", static_cast<TAngleUnits>(9), e), EQvJsonError);
}

TEST(JsonReader, PathRules) {
  TWarningCapture warnings;
  auto doc = Doc(R"({"limits":5,"a":{"b":{"c":1}},"x":null,"":{"":{"":7}}})");
  bool b = false;
  // Through a number: warning with the whole path, not found.
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "limits.maxTime.enabled", b));
  // The one warning is counted here and again after the next read, which shows that a missing
  // object adds none.
  ASSERT_EQ(warnings.Messages.size(), 1u);
  EXPECT_EQ(warnings.Messages[0], "Expected object, but found something else! See key \"limits.maxTime.enabled\".");
  // Through a missing object: silent.
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "missing.maxTime.enabled", b));
  EXPECT_EQ(warnings.Messages.size(), 1u);
  int32_t i = 0;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "a.b.c", i));
  EXPECT_EQ(i, 1);
  // Empty parts count: "..", three empty names.
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "..", i));
  EXPECT_EQ(i, 7);
  // An empty path is refused outright and not taken as a single empty name, although the document
  // has a key "".
  EXPECT_THROW(TQvJsonReader::ReadSetting(*doc, ""), EQvJsonError);
  // Null is found raw and by no typed read.
  ASSERT_NE(TQvJsonReader::ReadSetting(*doc, "x"), nullptr);
  std::string s = "keep";
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "x", s));
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "x", b));
  EXPECT_FALSE(TQvJsonReader::ReadLength(*doc, "x", luDefault, i));
  EXPECT_EQ(s, "keep");
}

TEST(JsonReader, TypedReads) {
  auto doc = Doc(R"({"i":-5,"u":4294967295,"big":9223372036854775807,"f":0.1,"s":"12","n":123.50,
                    "t":true,"e":1e3,"frac":2.5,"neg":-1,"over":4294967296})");
  int32_t i = 0;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "i", i));
  EXPECT_EQ(i, -5);
  uint32_t u = 0;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "u", u));
  EXPECT_EQ(u, 4294967295u);
  int64_t l = 0;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "big", l));
  // The maximum must arrive exactly. Going through a double would round it up to 2 to the power of
  // 63, which no longer fits.
  EXPECT_EQ(l, INT64_MAX);
  Extended f = 0;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "f", f));
  // The cast widens the double nearest to 0.1. Writing 0.1L instead could give a slightly
  // different value where Extended is wider than double.
  EXPECT_EQ(f, static_cast<Extended>(0.1));  // the double value of the number
  // A string holding digits is no number; a number reads as its text.
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "s", i));
  std::string s;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "n", s));
  // The trailing zero shows that the text comes from the document as written and is not formatted
  // anew from the number.
  EXPECT_EQ(s, "123.50");
  bool b = false;
  EXPECT_TRUE(TQvJsonReader::ReadSetting(*doc, "t", b));
  EXPECT_TRUE(b);
  // A number is not converted to a bool, even though -5 is not zero.
  EXPECT_FALSE(TQvJsonReader::ReadSetting(*doc, "i", b));
}

// A time or angle must stay within the double range in which it is written back:
// values beyond it are refused where they are read, naming the key.
TEST(JsonReader, FloatsBeyondTheDoubleRangeRaiseNamingTheKey) {
  struct Case { const char* json; char kind; };  // t time, a angle, f plain float
  // The limit is about 1.8e308 and applies after conversion: 1e307 is within it, but as days it
  // becomes 8.64e311 seconds. Extended may hold 1e4000 where it has a wider exponent, so a check
  // for infinity alone would let that value through.
  const Case cases[] = {
      {R"({"k":"1e4000s"})", 't'}, {R"({"k":"1e5000s"})", 't'}, {R"({"k":"-1e400m"})", 't'}, {R"({"k":"1e307d"})", 't'},
      {R"({"k":"1e4000"})", 't'},  {R"({"k":"1e4000deg"})", 'a'}, {R"({"k":"1e400rad"})", 'a'},
      {R"({"k":1e400})", 'f'},     {R"({"k":-1e400})", 't'},     {R"({"k":1e999})", 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Declared outside the try block because the reads below still need the document, and a parse
    // error has to be told apart from a range error.
    TJsonValuePtr doc;
    try {
      doc = Doc(c.json);
    } catch (const EJsonParseError&) {
      continue;  // a number the parser itself refuses never reaches a read
    }
    Extended v = 0;
    try {
      if (c.kind == 't') TQvJsonReader::ReadTime(*doc, "k", tuDefault, v);
      if (c.kind == 'a') TQvJsonReader::ReadAngle(*doc, "k", auDefault, v);
      if (c.kind == 'f') TQvJsonReader::ReadSetting(*doc, "k", v);
      // Reached only when the read neither raised nor left the loop, so returning false counts as
      // a failure too.
      ADD_FAILURE() << "read as " << static_cast<double>(v);
    } catch (const EQvJsonRangeError& e) {
      EXPECT_NE(e.Message().find("\"k\""), std::string::npos) << e.Message();
    }
  }
  Extended v = 0;
  // A large value within the range still reads, so the limit is not set too low. The temporary
  // document lives until the end of the full expression, which is long enough for the call.
  EXPECT_TRUE(TQvJsonReader::ReadTime(*Doc(R"({"k":"1e300s"})"), "k", tuDefault, v));
}

TEST(JsonReader, IntegerReadsRejectFractionsAndOutOfRange) {
  auto doc = Doc(R"({"e":1e3,"frac":2.5,"neg":-1,"over":4294967296,"i32":2147483648,"i64":9223372036854775808,
                    "u64":-3})");
  struct Case { const char* key; int width; };  // 32 signed, 33 unsigned 32, 64, 65 unsigned 64
  // Each key breaks one rule: 4294967296, 2147483648 and 9223372036854775808 lie one above the
  // maximum of their type, -1 and -3 are negative for unsigned types, and 2.5 is a fraction. 1e3
  // is refused for its form, although its value is the whole number 1000.
  const Case cases[] = {{"e", 32}, {"frac", 64}, {"neg", 33}, {"over", 33}, {"i32", 32}, {"i64", 64}, {"u64", 65}};
  for (const Case& c : cases) {
    try {
      int32_t a = 0;
      uint32_t b = 0;
      int64_t d = 0;
      uint64_t e = 0;
      if (c.width == 32) TQvJsonReader::ReadSetting(*doc, c.key, a);
      if (c.width == 33) TQvJsonReader::ReadSetting(*doc, c.key, b);
      if (c.width == 64) TQvJsonReader::ReadSetting(*doc, c.key, d);
      if (c.width == 65) TQvJsonReader::ReadSetting(*doc, c.key, e);
      // These numbers must raise and not merely return false, which would look the same as a
      // missing key.
      ADD_FAILURE() << c.key;
    } catch (const EQvJsonRangeError& e) {
      EXPECT_NE(e.Message().find(std::string("\"") + c.key + "\""), std::string::npos) << e.Message();
    }
  }
}

TEST(JsonReader, DateTimeIsLocal) {
  // The expected values hold only for a known local zone. tzset makes the C library take up the
  // new TZ, and the setting applies to the whole process and outlasts this test.
  setenv("TZ", "UTC", 1);
  tzset();
  auto doc = Doc(R"({"d":"2024-03-05","t":"2024-03-05T12:00:00","z":"2024-03-05T12:00:00+02:00",
                    "bad":"2023-02-30","junk":"soon"})");
  TDateTime v = 0;
  ASSERT_TRUE(TQvJsonReader::ReadDateTimeSetting(*doc, "d", v));
  // TDateTime counts days from 1899-12-30 with the time of day as the fraction, so 2024-03-05 is
  // 45356 and noon adds 0.5.
  EXPECT_DOUBLE_EQ(v, 45356.0);
  ASSERT_TRUE(TQvJsonReader::ReadDateTimeSetting(*doc, "t", v));
  EXPECT_DOUBLE_EQ(v, 45356.5);
  ASSERT_TRUE(TQvJsonReader::ReadDateTimeSetting(*doc, "z", v));
  // Noon at +02:00 is 10:00 in UTC, two hours or 2/24 of a day earlier. The tolerance covers the
  // rounding of that fraction.
  EXPECT_NEAR(v, 45356.5 - 2.0 / 24, 1e-9);
  // A marker that neither text may change: 2023-02-30 has the right form but is no calendar day,
  // and "soon" is no date at all.
  v = 1;
  EXPECT_FALSE(TQvJsonReader::ReadDateTimeSetting(*doc, "bad", v));
  EXPECT_FALSE(TQvJsonReader::ReadDateTimeSetting(*doc, "junk", v));
  EXPECT_EQ(v, 1);
}

TEST(JsonReader, LoadDefaultUnits) {
  TWarningCapture warnings;
  auto doc = Doc(R"({"time":"m","percent":"puPercent","length":"CM","field":"sqft","angle":"degrees"})");
  TDefaultUnits units;
  // Set to something other than the default so that the check below can tell a kept value from one
  // that was reset.
  units.Angle = auRadians;
  // Both aliases ("m", "sqft") and names ("puPercent") are accepted. A text that is not recognised
  // affects only its own unit, and the others are still loaded.
  TQvJsonReader::LoadDefaultUnits(*doc, units);
  EXPECT_EQ(units.Time, tuMinutes);
  EXPECT_EQ(units.Percent, puPercent);
  EXPECT_EQ(units.Length, luDefault);  // an alias in another case is no alias: kept
  EXPECT_EQ(units.Field, fuSquareFeet);
  EXPECT_EQ(units.Angle, auRadians);  // unknown: kept
  ASSERT_EQ(warnings.Messages.size(), 2u);
  // KnownEnumValues returns its text without a leading space, so the space stands in the literal
  // before it.
  EXPECT_EQ(warnings.Messages[0], "Unknown enum value: \"CM\"! (key \"length\") " + KnownEnumValues(kTLengthUnitsInfo));
  EXPECT_EQ(warnings.Messages[1], "Unknown enum value: \"degrees\"! (key \"angle\") " + KnownEnumValues(kTAngleUnitsInfo));
}
