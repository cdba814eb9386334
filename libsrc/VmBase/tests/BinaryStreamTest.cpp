/*
 * Checks the byte layout that TVmBinaryStream writes and how its reads treat odd, null or short
 * input. A binary stream works at the current position of the byte stream it is given, so the
 * tests fill or rewind that stream and afterwards look at its bytes and position. Written collects
 * what a write produced; LengthWord builds the input for text reads. The fields carry no type tag,
 * so reads must follow the order and types of the writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "uVmBinaryStream.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

using TBytes = std::vector<uint8_t>;

// Bytes() is fetched while s is still alive, so a write has to reach m at once and not wait for a
// flush or for the end of s.
TBytes Written(const std::function<void(TVmBinaryStream&)>& aWrite) {
  TVmMemoryStream m;
  TVmBinaryStream s(m);
  aWrite(s);
  return m.Bytes();
}

// Shifting an unsigned copy gives the little-endian bytes on every host, for negative values too:
// -100 becomes 9C FF FF FF. aTail follows unchanged.
TBytes LengthWord(int32_t aValue, const TBytes& aTail = {}) {
  uint32_t v = static_cast<uint32_t>(aValue);
  TBytes b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  for (uint8_t t : aTail) b.push_back(t);
  return b;
}

}  // namespace

TEST(BinaryStream, WrittenBytes) {
  struct Case {
    const char* what;
    std::function<void(TVmBinaryStream&)> write;
    TBytes bytes;
  };
  // A text of n UTF-8 bytes is led by the word -100 - n: "abc" gives -103, or 99 FF FF FF, and the
  // empty text -100. An ANSI string has its plain length there instead. The ten bytes of an
  // extended are a 64-bit significand, whose top bit is the leading 1, then sign and exponent with
  // bias 0x3FFF: 1.0 ends in FF 3F, -2.0 in 00 C0.
  const Case cases[] = {
      {"empty text", [](TVmBinaryStream& s) { s.WriteString(""); }, {0x9C, 0xFF, 0xFF, 0xFF}},
      {"abc", [](TVmBinaryStream& s) { s.WriteString("abc"); }, {0x99, 0xFF, 0xFF, 0xFF, 0x61, 0x62, 0x63}},
      {"two-byte character", [](TVmBinaryStream& s) { s.WriteString("\xC3\xA9"); }, {0x9A, 0xFF, 0xFF, 0xFF, 0xC3, 0xA9}},
      {"text ends at NUL", [](TVmBinaryStream& s) { s.WriteString(std::string("ab\0cd", 5)); },
       {0x9A, 0xFF, 0xFF, 0xFF, 0x61, 0x62}},
      {"extended 1.0", [](TVmBinaryStream& s) { s.WriteExtended(1.0L); },
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"extended -2.0", [](TVmBinaryStream& s) { s.WriteExtended(-2.0L); },
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {"boolean", [](TVmBinaryStream& s) { s.WriteBoolean(true); s.WriteBoolean(false); }, {1, 0}},
      {"word", [](TVmBinaryStream& s) { s.WriteWord(0x1234); }, {0x34, 0x12}},
      {"char", [](TVmBinaryStream& s) { s.WriteChar(u'\u20AC'); }, {0xAC, 0x20}},
      {"integer", [](TVmBinaryStream& s) { s.WriteInteger(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"int64", [](TVmBinaryStream& s) { s.WriteInt64(0x0102030405060708); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"float", [](TVmBinaryStream& s) { s.WriteFloat(1.0f); }, {0, 0, 0x80, 0x3F}},
      {"double", [](TVmBinaryStream& s) { s.WriteDouble(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"shortint", [](TVmBinaryStream& s) { s.WriteShortInt(-1); }, {0xFF}},
      {"ansi string", [](TVmBinaryStream& s) { s.WriteAnsiString("ab"); }, {2, 0, 0, 0, 'a', 'b'}},
      {"empty ansi string", [](TVmBinaryStream& s) { s.WriteAnsiString(""); }, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.bytes) << c.what;
}

TEST(BinaryStream, ValuesRoundTrip) {
  TVmMemoryStream m;
  TVmBinaryStream w(m);
  // One third has no finite binary form and so fills the whole significand; a value like 1.0 would
  // also survive a detour through double.
  const Extended third = 1.0L / 3.0L;
  w.WriteByte(200);
  w.WriteShortInt(-100);
  w.WriteWord(65535);
  w.WriteInteger(std::numeric_limits<int32_t>::min());
  w.WriteCardinal(4000000000u);
  w.WriteInt64(std::numeric_limits<int64_t>::min());
  w.WriteExtended(third);
  w.WriteDateTime(45000.5);
  w.WriteString("Grüße");
  w.WriteAnsiChar('x');
  // Both binary streams share the position of m, so without this the reads would start at the end.
  m.SetPosition(0);
  // A second binary stream over the same byte stream continues where it stands.
  TVmBinaryStream r(m);
  EXPECT_EQ(r.ReadByte(), 200);
  EXPECT_EQ(r.ReadShortInt(), -100);
  EXPECT_EQ(r.ReadWord(), 65535);
  EXPECT_EQ(r.ReadInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ReadCardinal(), 4000000000u);
  EXPECT_EQ(r.ReadInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(r.ReadExtended(), third);  // all 64 bits of the significand survive
  EXPECT_EQ(r.ReadDateTime(), 45000.5);
  EXPECT_EQ(r.ReadString(), "Grüße");
  EXPECT_EQ(r.ReadAnsiChar(), 'x');
  // Nothing left over shows that the reads took exactly as many bytes as the writes made.
  EXPECT_EQ(m.Remaining(), 0);
}

// The length word decides the form of the text. At -100 and below, -100 - word is the count of
// UTF-8 bytes, so -103 means three; a positive word counts ANSI bytes; 0 and the tested words from
// -1 to -99 give an empty text.
TEST(BinaryStream, LengthWordTable) {
  struct Case {
    int32_t length;
    TBytes tail;
    std::string text;
    int64_t consumed;
  };
  // The 'z' is one byte too many: if a read took it, consumed would be off by one. In the last row
  // all four text bytes are consumed although the text stops after "a", so the next field still
  // starts in the right place. The literal is split before "c" because the hex escape would
  // otherwise swallow that letter.
  const Case cases[] = {
      {-1, {'z'}, "", 4},
      {-2, {'z'}, "", 4},
      {-99, {'z'}, "", 4},
      {0, {'z'}, "", 4},
      {-100, {'z'}, "", 4},
      {-103, {'a', 'b', 'c', 'z'}, "abc", 7},
      {3, {'a', 0xE9, 'c', 'z'}, "a\xC3\xA9""c", 7},  // legacy form, ANSI code page 1252
      {-104, {'a', 0, 'b', 'c'}, "a", 8},             // the text ends at its first NUL
  };
  for (const Case& c : cases) {
    TVmMemoryStream m(LengthWord(c.length, c.tail));
    TVmBinaryStream s(m);
    EXPECT_EQ(s.ReadString(), c.text) << c.length;
    EXPECT_EQ(m.Position(), c.consumed) << c.length;
  }
}

// The count in the length word is that of the stored bytes, here two; the decoded text is longer,
// as the bad byte turns into the three bytes of U+FFFD.
TEST(BinaryStream, InvalidUtf8BecomesReplacementCharacter) {
  TVmMemoryStream m(LengthWord(-102, {'a', 0xFF}));
  TVmBinaryStream s(m);
  EXPECT_EQ(s.ReadString(), "a\xEF\xBF\xBD");
}

TEST(BinaryStream, ShortReadsRaise) {
  // The fourth row announces 0x7FFFFF00 bytes; its word, -2147483492, still fits an int32_t.
  const TBytes cases[] = {
      LengthWord(-110, {1, 2, 3, 4, 5}),  // five of ten bytes
      LengthWord(5, {1}),
      {1, 2},                             // half a length word
      LengthWord(-100 - 0x7FFFFF00),      // a huge length is refused before allocating
      LengthWord(0x7FFFFFFF),
  };
  for (const TBytes& bytes : cases) {
    TVmMemoryStream m(bytes);
    TVmBinaryStream s(m);
    // A plain try block, since the message is checked as well as the type; ADD_FAILURE lets the
    // loop go on with the remaining rows.
    try {
      s.ReadString();
      ADD_FAILURE() << "no error";
    } catch (const EVmBinaryStreamError& e) {
      EXPECT_EQ(e.Message(), "Error reading file!");
    }
  }
  // Three bytes are too few for either read, wherever the first failure leaves the position.
  TVmMemoryStream m(TBytes{1, 2, 3});
  TVmBinaryStream s(m);
  EXPECT_THROW(s.ReadInteger(), EVmBinaryStreamError);
  EXPECT_THROW(s.ReadExtended(), EVmBinaryStreamError);
}

TEST(BinaryStream, BooleansAndNullables) {
  {
    TVmMemoryStream m(TBytes{2});
    EXPECT_TRUE(TVmBinaryStream(m).ReadBoolean());
  }
  struct Case {
    uint8_t byte;
    bool result;
    bool value;
  };
  // 0xFF stands for null: the result is false and the target stays as it was. The target starts as
  // true, so the 0x00 row proves that a real value is stored.
  for (const Case& c : {Case{0xFF, false, true}, Case{0x00, true, false}, Case{0x01, true, true}}) {
    TVmMemoryStream m(TBytes{c.byte});
    bool value = true;
    EXPECT_EQ(TVmBinaryStream(m).ReadBooleanNullable(value), c.result) << int(c.byte);
    EXPECT_EQ(value, c.value) << int(c.byte);
  }
  // A nullable integer is a flag byte, followed by four value bytes only if the flag is set. The
  // first read takes the single 0, the second takes 1 and then 7, 0, 0, 0.
  TVmMemoryStream m(TBytes{0, 1, 7, 0, 0, 0});
  TVmBinaryStream s(m);
  int32_t v = -5;
  EXPECT_FALSE(s.ReadIntegerNullable(v));
  EXPECT_EQ(v, -5);
  EXPECT_TRUE(s.ReadIntegerNullable(v));
  EXPECT_EQ(v, 7);
}

TEST(BinaryStream, NullableTextsKeepTheTargetOnMinusOne) {
  // Two words of -1 in a row, one for each read. ReadString turns the same word into an empty
  // text, while the nullable reads report false and leave the target alone.
  TBytes bytes = LengthWord(-1, {0xFF, 0xFF, 0xFF, 0xFF});
  TVmMemoryStream m(bytes);
  TVmBinaryStream s(m);
  std::string value = "kept";
  EXPECT_FALSE(s.ReadStringNullable(value));
  EXPECT_EQ(value, "kept");
  EXPECT_FALSE(s.ReadAnsiStringNullable(value));
  EXPECT_EQ(value, "kept");
}

TEST(BinaryStream, FileStreamRoundTrip) {
  TVmTempFolder folder("vmtest");
  std::string name = folder.File("binary_stream_test.bin");
  {
    TVmFileStream f(name, TVmFileStream::fmCreate);
    TVmBinaryStream s(f);
    s.WriteString("file");
    s.WriteInteger(42);
  }
  TVmFileStream f(name, TVmFileStream::fmOpenRead);
  TVmBinaryStream s(f);
  EXPECT_EQ(s.ReadString(), "file");
  EXPECT_EQ(s.ReadInteger(), 42);
  // The file holds 4 + 4 bytes for the text and 4 for the integer, so one more byte is past its
  // end.
  EXPECT_THROW(s.ReadByte(), EVmBinaryStreamError);
  EXPECT_THROW(TVmFileStream(name + ".missing", TVmFileStream::fmOpenRead), EFOpenError);
}
