/*
 * Checks the number and text formatting of Format, AnsiFormat, FloatToStr and FormatFloat, along
 * with Round, Trunc, Random and VM_ASSERT. Most tests are tables of results and expected texts.
 * Where a row calls the formatter itself, the call runs while the table is built, so an exception
 * there ends the test before the first comparison. Formatting rounds ties away from zero, while
 * Round takes them to the even neighbour. Random works on one shared seed, which its test sets
 * first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmRandom.h"

using namespace vm;

TEST(Format, Table) {
  struct Case { std::string got, want; };
  // %f has two decimals by default. 0.125 is an exact tie and gives 0.13, but 2.675 is stored
  // slightly below the tie and gives 2.67. A value that rounds to zero loses its sign. %x follows
  // the size of the argument, so a 64-bit -1 has sixteen digits. The asterisk takes the width from
  // the arguments, and "1:" picks the argument by its index from 0. The smallest int64_t is
  // written as a difference because its digits alone do not fit the type.
  const Case cases[] = {
      {Format("%d", 42), "42"},
      {Format("%d", int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Format("%.5d", -42), "-00042"},
      {Format("%5d|%-5d|", 7, 7), "    7|7    |"},
      {Format("%u", -1), "4294967295"},
      {Format("%x", 255), "FF"},
      {Format("%.8x", 255), "000000FF"},
      {Format("%x", int64_t{-1}), "FFFFFFFFFFFFFFFF"},
      {Format("%f", 1.0), "1.00"},
      {Format("%f", 0.125), "0.13"},
      {Format("%f", 2.675), "2.67"},
      {Format("%.6f", 3.14159265), "3.141593"},
      {Format("%.0f", 2.5), "3"},
      {Format("%f", -0.001), "0.00"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%e", 1.0), "1.00000000000000E+000"},
      {Format("%g", 0.1), "0.1"},
      {Format("%g", 1e20), "1E020"},
      {Format("%s and %s", "a", std::string("b")), "a and b"},
      {Format("%.2s", "abc"), "ab"},
      {Format("%*d", 4, 1), "   1"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("100%%"), "100%"},
      {Format("%s %d", "x", 5), "x 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The settings hold the decimal separator first, then the one for thousands. An empty second one
// turns grouping off, and it may be longer than one byte, as the narrow space shows.
TEST(Format, CallersSeparators) {
  const TFormatSettings german{",", "."};
  const TFormatSettings noGrouping{",", ""};
  const TFormatSettings narrowSpace{".", "\u202F"};
  struct Case { std::string got, want; };
  const Case cases[] = {
      {Format("%f", german, 1234.5), "1234,50"},
      {Format("%n", german, 1234567.891), "1.234.567,89"},
      {Format("%n", noGrouping, -1234567.891), "-1234567,89"},
      {Format("%n", narrowSpace, 1234567.0), "1\u202F234\u202F567.00"},
      {Format("%e", german, 1.5), "1,50000000000000E+000"},
      {Format("%g", german, 0.25), "0,25"},
      {Format("%.1f%%", german, 12.25), "12,3%"},
      // Only numbers take the separators; texts and integers stay as they are.
      {Format("%s: %d, %f", german, "a.b,c", 1000, 0.5), "a.b,c: 1000, 0,50"},
      {Format("%10.2f|", german, 3.14159), "      3,14|"},
      {Format("%f", TFormatSettings{}, 1234.5), "1234.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_THROW(Format("%d", german, 1.5), EConvertError);
}

TEST(Format, AnsiFormsReadAndWriteTheAnsiCodePage) {
  // "\xE4" is a-umlaut and "\x80" the euro sign in code page 1252; the Greek
  // omega of the argument has no 1252 form.
  const TFormatSettings german{",", "."};
  struct Case { std::string got, want; };
  // The pattern is in code page 1252 and so is the result, but text arguments are UTF-8: the two
  // bytes C3 A9 go in and the single byte E9 comes out.
  const Case cases[] = {
      {AnsiFormat("L\xE4nge %d mm", 1200), "L\xE4nge 1200 mm"},
      {AnsiFormat("%s \x80", "caf\u00E9"), "caf\xE9 \x80"},
      {AnsiFormat("%s", "\u03A9"), "?"},
      {AnsiFormat("%.1f \xB0", german, 22.5), "22,5 \xB0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_THROW(AnsiFormat("%d", 1.5), EConvertError);
}

// Arguments are not converted to suit the letter: even the integer 5 is refused by %f. A missing
// argument and an unknown letter raise the same error.
TEST(Format, MismatchRaisesConvertError) {
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%s", 5), EConvertError);
  EXPECT_THROW(Format("%f", 5), EConvertError);
  EXPECT_THROW(Format("%d"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
}

// At most 15 significant digits are kept, so the 16-digit 3.937007874015748 is rounded. Small
// values change to the exponent form between 0.00001 and 1E-6, and the exponent is not padded as
// it is with %g.
TEST(Format, FloatToStr) {
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1.25), "1.25");
  EXPECT_EQ(FloatToStr(3.937007874015748), "3.93700787401575");
  EXPECT_EQ(FloatToStr(100), "100");
  EXPECT_EQ(FloatToStr(0), "0");
  EXPECT_EQ(FloatToStr(1e-6), "1E-6");
  EXPECT_EQ(FloatToStr(0.00001), "0.00001");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(-2.5), "-2.5");
}

TEST(Format, FormatFloatPictures) {
  struct Case { const char* pic; long double value; const char* want; };
  // A "0" forces a digit and a "#" shows one only if needed, though a lone "#" still gives "0" for
  // zero. Semicolons part the sections for positive, negative and zero values. The negative
  // section brings its own marks, so -1.25 becomes (1.3) without a minus sign.
  const Case cases[] = {
      {"0.00", 1.005L, "1.01"},  // 1.005 in extended is just above the tie
      {"0.00", 0.125, "0.13"},
      {"0.0", 5796000.0, "5796000.0"},
      {"#,##0.0", 5796000.0, "5,796,000.0"},
      {"0.###", 1.5, "1.5"},
      {"0.###", 2.0, "2"},
      {"0.00E+00", 12345.0, "1.23E+04"},
      {"0", -2.5, "-3"},
      {"0.0;(0.0)", -1.25, "(1.3)"},
      {"0.0;;zero", 0.0, "zero"},
      {"#", 0.0, "0"},
      {"0 mm", 12.0, "12 mm"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pic, c.value), c.want) << c.pic;
}

// 2.5 and 3.5 go to 2 and 4, the even neighbours, where "%.0f" turns 2.5 into 3. Trunc cuts
// towards zero.
TEST(Format, RoundIsHalfToEven) {
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(3.5), 4);
  EXPECT_EQ(Round(-2.5), -2);
  EXPECT_EQ(Round(2.6), 3);
  EXPECT_EQ(Trunc(-2.7), -2);
}

TEST(Random, ClassicSequence) {
  // The values fit a step of seed * 134775813 + 1 modulo 2^32, taken before the result is formed
  // as (seed * range) >> 32. Existing sequences depend on this order.
  RandSeed(0);
  // seed 0 -> 1 -> 134775814 -> ...
  EXPECT_EQ(Random(100), 0);  // (1 * 100) >> 32
  EXPECT_EQ(GetRandSeed(), 1u);
  // A range of 0 gives 0 but still moves the seed on.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(GetRandSeed(), 134775814u);
  RandSeed(12345);
  int a = Random(1000), b = Random(1000);
  RandSeed(12345);
  EXPECT_EQ(Random(1000), a);
  EXPECT_EQ(Random(1000), b);
  for (int k = 0; k < 1000; ++k) {
    int v = Random(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
}

TEST(Assertion, NamesFileAndLine) {
  try {
    // The condition is false on purpose. The message must hold this file's name, so renaming the
    // file means changing the text below.
    VM_ASSERT(1 + 1 == 3);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("FormatTest.cpp, line"), std::string::npos) << e.Message();
    EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
  }
}

TEST(Format, TextsTheSystemBuilds) {
  const long double pi = 3.14159265358979323846L;
  struct Case { std::string got, want; };
  // An integer precision pads with zeros, which builds the fixed-width time stamp: month 1 becomes
  // 01. Rounding may carry into a new digit, as 99.995 does with 100.00.
  const Case cases[] = {
      {Format("%fdeg", 45.0), "45.00deg"},
      {Format("%fdeg", pi / 4 * 180 / pi), "45.00deg"},
      {Format("%.6frad", pi / 4), "0.785398rad"},
      {Format("%.2fs", 90.0), "90.00s"},
      {Format("%.2fm", 90.0 / 60), "1.50m"},
      {Format("%.4fh", 90.0 / 3600), "0.0250h"},
      {Format("%.6fd", 90.0 / 86400), "0.001042d"},
      {Format("M0,0 h%f l%f,%f h%f z", 1000.0, 12.5, -3.0, 987.654), "M0,0 h1000.00 l12.50,-3.00 h987.65 z"},
      {Format("M0,0 H%f V%f H0 Z", 28000.0, 20700.0), "M0,0 H28000.00 V20700.00 H0 Z"},
      {Format("[%0.8x]", 0x1234), "[00001234]"},
      {Format("0x%.8x", 0xABCDu), "0x0000ABCD"},
      {Format("%.4d%.2d%.2d%.2d%.2d%.2d.000000+000", 2026, 1, 5, 9, 7, 3), "20260105090703.000000+000"},
      {Format("%d.%d", 3, 1), "3.1"},
      {Format("%s %d", "Board", 2), "Board 2"},
      {Format("Divide took too much time (%fs)!", 1.234), "Divide took too much time (1.23s)!"},
      {Format("%u", uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {Format("%d", int64_t{1} << 40), "1099511627776"},
      {FormatFloat("0.00", 99.995), "100.00"},
      {FormatFloat("0.00", 12.0), "12.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The result must fit a 64-bit integer, which ends near 9.22e18 on both sides. -9.2e18 is just
// inside and comes back exactly; NaN has no integer at all.
TEST(Format, RoundingOutOfRangeRaises) {
  EXPECT_THROW(Round(1e30L), EInvalidOp);
  EXPECT_THROW(Trunc(-1e30L), EInvalidOp);
  EXPECT_THROW(Round(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
  EXPECT_EQ(Round(-9.2e18L), -9200000000000000000LL);
}

// Digits go into the placeholders one by one; literals keep their places, also
// between placeholders.
TEST(Format, FormatFloatPlacesDigitsAroundLiterals) {
  struct Case { const char* pic; long double value; const char* want; };
  // Digits are dealt from the right: 123456 in 00-00 puts 56 behind the dash and leaves 1234 in
  // front. Two integer placeholders before an exponent keep two digits there, so 12345 becomes
  // 12.345 and then 12.35E+03. The section for -0.01 depends on the picture: with a zero section
  // the rounded value selects that one, without it the negative section stays and gives (0.0).
  const Case cases[] = {
      {"(000) 000-0000", 5551234567.0, "(555) 123-4567"},
      {"00\"-\"00", 1234, "12-34"},
      {"00-00", 123456, "1234-56"},  // more digits than placeholders: the first one takes them
      {"000-00", 12, "000-12"},
      {"0.0 \"mm\"", 2.25, "2.3 mm"},
      {"'Nr. '0000", 42, "Nr. 0042"},
      {"$#,##0.00", 1234.5, "$1,234.50"},
      {"$#,##0.00", -1234.5, "-$1,234.50"},  // the sign leads the whole text
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 5, "5"},
      {"0,000", 5, "0,005"},
      {"#.00", 0.5, ".50"},
      {"0.##", 0.05, "0.05"},
      {"0.0#", 1.5, "1.5"},
      {"0.0x0", 1.25, "1.2x5"},
      {"00.00E+00", 12345, "12.35E+03"},
      {"0.0E-0", 0.00125, "1.3E-3"},
      {"0.0;(0.0);zero", -0.01, "zero"},  // rounds to zero: the zero section
      {"0.0;(0.0)", -0.01, "(0.0)"},
      {"\"none\"", 5, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pic, c.value), c.want) << c.pic;
}

// Widths and precisions of %s count characters, never bytes.
TEST(Format, TextWidthsCountCharacters) {
  struct Case { std::string got, want; };
  // "Größe" is five characters in seven bytes, so width 10 adds five blanks. Precision cuts before
  // the width pads: "%3.1s" keeps the euro sign and puts two blanks in front.
  const Case cases[] = {
      {Format("[%-10s]", "Größe"), "[Größe     ]"},
      {Format("[%10s]", "Größe"), "[     Größe]"},
      {Format("[%.2s]", "äöü"), "[äö]"},
      {Format("[%.3s]", "äöü"), "[äöü]"},
      {Format("[%.1s]", "😀x"), "[😀]"},
      {Format("[%3.1s]", "€uro"), "[  €]"},
      {Format("[%-4s]", "\xFF"), "[\xFF   ]"},  // a stray byte is one character
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Beyond 18 integer digits the fixed forms give way to the general form, as the
// system's runtime does: never hundreds of digits from %f.
TEST(Format, VeryLargeValuesTakeTheGeneralForm) {
  struct Case { std::string got, want; };
  // The limit lies at 1e18: 999999999999999999 still has 18 digits and is written out, 1e18 has 19
  // and is not. The L suffix matters there, since a double would round that value up to 1e18. A
  // picture with an exponent of its own keeps its form, as the last row shows.
  const Case cases[] = {
      {Format("%f", 1e300L), "1E300"},
      {Format("%f", 1e20), "1E20"},
      {Format("%.0f", 1e20), "1E20"},
      {Format("%.6f", 1e20), "1E0020"},  // the decimals asked for are the exponent's least digits (up to 4)
      {Format("%f", -1.5e19), "-1.5E19"},
      {Format("%n", 1e20), "1E20"},
      {Format("%f", 123456789012345678.0L), "123456789012345678.00"},
      {Format("%n", 123456789012345678.0L), "123,456,789,012,345,678.00"},
      {FormatFloat("0", 1e20), "1E20"},
      {FormatFloat("0", 1e18), "1E18"},
      {FormatFloat("0", 999999999999999999.0L), "999999999999999999"},
      {FormatFloat("#,##0.00", -1e25), "-1E25"},
      {FormatFloat("0.00", 1.5e300), "1.5E300"},
      {FormatFloat("0.00E+00", 1e300), "1.00E+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}
