/*
 * Turns typed values into bytes of a stream and back. Reads of fixed width end in ReadExact and
 * writes in WriteRaw, while text goes through a length word, ReadBytes and a code page conversion.
 * The object keeps no position or type information of its own, so values must be read in the order
 * and with the widths they were written.
 */
#include "uVmBinaryStream.h"

#include <bit>
#include <cfloat>
#include <cstring>

#include "uVmApplication.h"
#include "uVmCodePage.h"

namespace vm {

// Integers are copied to and from the stream as they lie in memory, with no byte swapping, so
// another byte order would change the stored form.
static_assert(std::endian::native == std::endian::little, "the binary form is little-endian");
static_assert(LDBL_MANT_DIG == 64, "Extended must be the x87 80-bit format");

namespace {

[[noreturn]] void ReadError() { throw EVmBinaryStreamError("Error reading file!"); }

}  // namespace

// A short read raises, but the bytes already taken are not given back: after an error the stream
// position is no longer at the start of the value.
void TVmBinaryStream::ReadExact(void* aBuffer, size_t aCount) {
  if (theStream.Read(aBuffer, aCount) != aCount) ReadError();
}

// A count of zero or less returns empty text without touching the stream. The text readers rely on
// this for their small negative lengths.
std::string TVmBinaryStream::ReadBytes(int64_t aCount) {
  if (aCount <= 0) return {};
  if (aCount > kMaxTextBytes) ReadError();
  int64_t left = -1;
  try {
    left = theStream.Remaining();
  } catch (const Exception&) {
    left = -1;  // not seekable: read in pieces below
  }
  // When the rest of the stream is known, a length beyond it is refused before the buffer is
  // sized.
  if (left >= 0 && aCount > left) ReadError();
  std::string bytes;
  if (left >= 0) {
    bytes.resize(static_cast<size_t>(aCount));
    ReadExact(bytes.data(), bytes.size());
    return bytes;
  }
  // With the remaining size unknown, the buffer grows only as data really arrives, so a false
  // length cannot claim the whole amount at once. A count of 150000 is read as 65536, 65536 and
  // 18928 bytes.
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < static_cast<size_t>(aCount)) {
    size_t want = std::min(kChunk, static_cast<size_t>(aCount) - bytes.size());
    size_t old = bytes.size();
    bytes.resize(old + want);
    ReadExact(bytes.data() + old, want);
  }
  return bytes;
}

bool TVmBinaryStream::ReadBoolean() { return ReadByte() != 0; }

char TVmBinaryStream::ReadAnsiChar() {
  char c;
  ReadExact(&c, 1);
  return c;
}

char16_t TVmBinaryStream::ReadChar() { return static_cast<char16_t>(ReadWord()); }

float TVmBinaryStream::ReadFloat() { return std::bit_cast<float>(ReadCardinal()); }

double TVmBinaryStream::ReadDouble() { return std::bit_cast<double>(ReadInt64()); }

Extended TVmBinaryStream::ReadExtended() {
  uint8_t bytes[10];
  ReadExact(bytes, sizeof bytes);
  return BytesToExtended(bytes);
}

TDateTime TVmBinaryStream::ReadDateTime() { return ReadDouble(); }

uint8_t TVmBinaryStream::ReadByte() {
  uint8_t b;
  ReadExact(&b, 1);
  return b;
}

int8_t TVmBinaryStream::ReadShortInt() { return static_cast<int8_t>(ReadByte()); }

uint16_t TVmBinaryStream::ReadWord() {
  uint16_t v;
  ReadExact(&v, sizeof v);
  return v;
}

int32_t TVmBinaryStream::ReadInteger() {
  int32_t v;
  ReadExact(&v, sizeof v);
  return v;
}

uint32_t TVmBinaryStream::ReadCardinal() {
  uint32_t v;
  ReadExact(&v, sizeof v);
  return v;
}

int64_t TVmBinaryStream::ReadInt64() {
  int64_t v;
  ReadExact(&v, sizeof v);
  return v;
}

// A length of -103 gives n = 3 bytes of UTF-8, and -100 gives n = 0. A length of -5 stays
// negative, so ReadBytes returns empty text and the result is true: only -1 is null. The lowest
// 32-bit value gives 2147483548, which the size limit refuses.
bool TVmBinaryStream::ReadStringNullable(std::string& aValue, uint32_t aSourceCP) {
  int32_t length = ReadInteger();
  if (length == -1) return false;
  uint32_t codePage = aSourceCP;
  int64_t n = length;
  if (length <= -100) {
    n = -(static_cast<int64_t>(length) + 100);
    codePage = CP_UTF8;
  }
  std::string bytes = ReadBytes(n);
  aValue = TVmCodePage::CodePageToUnicode(codePage, bytes);
  return true;
}

// The result of the nullable read can be dropped, because null leaves value as the empty text it
// started with.
std::string TVmBinaryStream::ReadString(uint32_t aSourceCP) {
  std::string value;
  ReadStringNullable(value, aSourceCP);
  return value;
}

// The UTF-8 form is not known here: a count of -103 reads as empty text, not as three bytes. The
// bytes are converted before they are moved to aValue, so an error on the way leaves it untouched.
bool TVmBinaryStream::ReadAnsiStringNullable(std::string& aValue, uint32_t aSourceCP) {
  int32_t count = ReadInteger();
  if (count == -1) return false;
  std::string bytes = ReadBytes(count);
  if (aSourceCP != 0) bytes = TVmCodePage::ToAnsiString(bytes, aSourceCP, VmApp().CodePage().CodePage());
  aValue = std::move(bytes);
  return true;
}

std::string TVmBinaryStream::ReadAnsiString(uint32_t aSourceCP) {
  std::string value;
  ReadAnsiStringNullable(value, aSourceCP);
  return value;
}

// Bytes 0x80 to 0xFF are negative and so null, whereas ReadBoolean takes the same bytes for true.
// The two readers agree on what WriteBoolean produces.
bool TVmBinaryStream::ReadBooleanNullable(bool& aValue) {
  int8_t b = ReadShortInt();
  if (b < 0) return false;
  aValue = b > 0;
  return true;
}

// A zero presence byte is the whole value; no integer follows it, and none may be skipped.
bool TVmBinaryStream::ReadIntegerNullable(int32_t& aValue) {
  if (!ReadBoolean()) return false;
  aValue = ReadInteger();
  return true;
}

void TVmBinaryStream::WriteBoolean(bool aValue) { WriteByte(aValue ? 1 : 0); }
void TVmBinaryStream::WriteAnsiChar(char aValue) { WriteRaw(&aValue, 1); }
void TVmBinaryStream::WriteChar(char16_t aValue) { WriteWord(static_cast<uint16_t>(aValue)); }
void TVmBinaryStream::WriteFloat(float aValue) { WriteCardinal(std::bit_cast<uint32_t>(aValue)); }
void TVmBinaryStream::WriteDouble(double aValue) { WriteInt64(std::bit_cast<int64_t>(aValue)); }

void TVmBinaryStream::WriteExtended(Extended aValue) {
  uint8_t bytes[10];
  ExtendedToBytes(aValue, bytes);
  WriteRaw(bytes, sizeof bytes);
}

void TVmBinaryStream::WriteDateTime(TDateTime aValue) { WriteDouble(aValue); }
void TVmBinaryStream::WriteByte(uint8_t aValue) { WriteRaw(&aValue, 1); }
void TVmBinaryStream::WriteShortInt(int8_t aValue) { WriteRaw(&aValue, 1); }
void TVmBinaryStream::WriteWord(uint16_t aValue) { WriteRaw(&aValue, sizeof aValue); }
void TVmBinaryStream::WriteInteger(int32_t aValue) { WriteRaw(&aValue, sizeof aValue); }
void TVmBinaryStream::WriteCardinal(uint32_t aValue) { WriteRaw(&aValue, sizeof aValue); }
void TVmBinaryStream::WriteInt64(int64_t aValue) { WriteRaw(&aValue, sizeof aValue); }

// The length counts bytes after conversion: "abc" writes -103 and then three bytes. The limit is
// checked before the length word goes out, so a refused text leaves nothing in the stream, and it
// is the same limit ReadBytes applies.
void TVmBinaryStream::WriteString(std::string_view aValue, uint32_t) {
  std::string utf8 = TVmCodePage::WideStringToCodePage(aValue, CP_UTF8);
  if (utf8.size() > kMaxTextBytes) throw EVmBinaryStreamError("Text too long to write!");
  WriteInteger(-static_cast<int32_t>(utf8.size()) - 100);
  if (!utf8.empty()) WriteRaw(utf8.data(), utf8.size());
}

// Conversion can change the number of bytes, so it comes before the length is taken. Empty text
// writes a count of 0, not -1, and so reads back as empty rather than null.
void TVmBinaryStream::WriteAnsiString(std::string_view aValue, uint32_t aTargetCP) {
  std::string bytes(aValue);
  if (aTargetCP != 0) bytes = TVmCodePage::ToAnsiString(bytes, VmApp().CodePage().CodePage(), aTargetCP);
  if (bytes.size() > kMaxTextBytes) throw EVmBinaryStreamError("Text too long to write!");
  WriteInteger(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) WriteRaw(bytes.data(), bytes.size());
}

void TVmBinaryStream::ExtendedToBytes(Extended aValue, uint8_t aBytes[10]) {
  // On x86-64 the first ten bytes of a long double are the x87 form itself.
  std::memcpy(aBytes, &aValue, 10);
}

// Only ten of the sixteen bytes of a long double on x86-64 carry the value; the other six are
// padding and are not in the stream.
Extended TVmBinaryStream::BytesToExtended(const uint8_t aBytes[10]) {
  Extended value = 0;
  std::memcpy(&value, aBytes, 10);
  return value;
}

}  // namespace vm
