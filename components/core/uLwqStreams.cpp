/*
 * Reads and writes the typed items of the language file, which carries no type marks, so items
 * must be read in the order they were written. Every read of the reader goes through Take, which
 * checks the bytes left and moves the position. A text is a four-byte count followed by its bytes
 * or UTF-16 units. The writer appends the same layout to a memory stream, and nothing reaches the
 * disk before SaveToFile.
 */
#include "uLwqStreams.h"

#include <cstring>
#include <fstream>
#include <limits>

#include "uVmCodePage.h"

namespace lw {

namespace {
const char* const kReadError = "Error reading file!";
}

// The size is tested before the buffer is allocated. A failed tellg gives -1, which must be caught
// while still signed, as the cast would turn it into a huge number. An empty file yields a reader
// with nothing to take.
TLwqStreamReader TLwqStreamReader::FromFile(const std::string& aFileName, uint64_t aMaxSize) {
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) throw vm::EFOpenError("Cannot open file \"" + aFileName + "\"");
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) throw vm::EStreamError(kReadError);
  if (uint64_t(size) > aMaxSize) throw vm::EStreamError(kReadError);
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) throw vm::EStreamError(kReadError);
  return TLwqStreamReader(std::move(bytes));
}

// Dividing the rest rounds down to whole items: with 10 bytes left and items of 4, two fit and a
// count of 3 raises. An item size of 0 accepts any count and is never divided by.
void TLwqStreamReader::NeedItems(uint64_t aCount, uint64_t aItemSize) const {
  // Both factors stay far below 2^32 here, so the product cannot overflow.
  if (aItemSize != 0 && aCount > Remaining() / aItemSize) throw vm::EStreamError(kReadError);
}

// The check comes before the move, so a refused read leaves the position as it was. The pointer
// leads into theBytes and is good only while the reader lives.
const uint8_t* TLwqStreamReader::Take(uint64_t aCount) {
  if (aCount > Remaining()) throw vm::EStreamError(kReadError);
  const uint8_t* p = theBytes.data() + thePos;
  thePos += static_cast<size_t>(aCount);
  return p;
}

bool TLwqStreamReader::ReadBoolean() { return *Take(1) != 0; }

char TLwqStreamReader::ReadAnsiChar() { return char(*Take(1)); }

// The ten bytes are copied unconverted, which relies on long double being the 80-bit x87 format
// with its value bytes first.
long double TLwqStreamReader::ReadFloat() {
  const uint8_t* p = Take(10);
  long double value = 0;
  static_assert(sizeof(long double) >= 10);
  std::memcpy(&value, p, 10);
  return value;
}

// Shifts make the result independent of the host's byte order: 2C 01 00 00 gives 300, FF FF FF FF
// gives -1.
int32_t TLwqStreamReader::ReadInteger() {
  const uint8_t* p = Take(4);
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return int32_t(v);
}

// A negative count reads as an empty text, with only the count consumed.
std::string TLwqStreamReader::ReadAnsiBytes() {
  int32_t n = ReadInteger();
  if (n <= 0) return {};
  const uint8_t* p = Take(uint64_t(n));
  return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

bool TLwqStreamReader::SkipString(bool aWide) {
  int32_t n = ReadInteger();
  if (n <= 0) return false;
  // Widened before doubling, since a count above 2^30 would overflow 32 bits.
  Take(uint64_t(n) * (aWide ? 2 : 1));
  return true;
}

std::string TLwqStreamReader::ReadAnsiString() {
  return vm::TVmCodePage::CodePageToUnicode(LwqAnsiCodePage, ReadAnsiBytes());
}

std::string TLwqStreamReader::ReadWideString() {
  int32_t n = ReadInteger();
  if (n <= 0) return {};
  const uint8_t* p = Take(uint64_t(n) * 2);
  std::u16string units(size_t(n), u'\0');
  for (int32_t i = 0; i < n; ++i) units[size_t(i)] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
  return vm::TVmCodePage::Utf16ToUtf8(units);
}

void TLwqStreamWriter::WriteBoolean(bool aValue) {
  uint8_t b = aValue ? 1 : 0;
  theStream.Write(&b, 1);
}

void TLwqStreamWriter::WriteAnsiChar(char aValue) { theStream.Write(&aValue, 1); }

// Where long double takes 16 bytes, the last six are padding and are left out.
void TLwqStreamWriter::WriteFloat(long double aValue) {
  uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &aValue, sizeof(long double));
  theStream.Write(bytes, 10);
}

void TLwqStreamWriter::WriteInteger(int32_t aValue) {
  uint32_t v = uint32_t(aValue);
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  theStream.Write(b, 4);
}

void TLwqStreamWriter::WriteAnsiBytes(std::string_view aBytes) {
  // The count on disk is a signed 32-bit number, so a longer text is refused before anything is
  // written.
  if (aBytes.size() > size_t(std::numeric_limits<int32_t>::max())) throw vm::EStreamError("Text too long");
  WriteInteger(int32_t(aBytes.size()));
  if (!aBytes.empty()) theStream.Write(aBytes.data(), aBytes.size());
}

// Converting first makes the count that of the code page bytes: "é" is two bytes in UTF-8 but is
// written with count 1.
void TLwqStreamWriter::WriteAnsiString(std::string_view aText) {
  WriteAnsiBytes(vm::TVmCodePage::WideStringToCodePage(aText, LwqAnsiCodePage));
}

void TLwqStreamWriter::WriteWideString(std::string_view aText) {
  std::u16string units = vm::TVmCodePage::Utf8ToUtf16(aText);
  if (units.size() > size_t(std::numeric_limits<int32_t>::max())) throw vm::EStreamError("Text too long");
  // Counts units, not bytes or characters: one character outside the basic plane counts 2 and
  // takes four bytes.
  WriteInteger(int32_t(units.size()));
  std::vector<uint8_t> b(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    b[2 * i] = uint8_t(units[i]);
    b[2 * i + 1] = uint8_t(units[i] >> 8);
  }
  if (!b.empty()) theStream.Write(b.data(), b.size());
}

}  // namespace lw
