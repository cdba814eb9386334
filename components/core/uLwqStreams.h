// Typed little-endian reader and writer of the language file.
//
// The reader works on the file's bytes in memory and checks every item, and every
// count and length, against the bytes left before it takes anything, so a damaged or
// hostile file ends in "Error reading file!" and never in a large allocation.
// 8-bit texts are code page 1252 on disk whatever the machine's locale; in memory
// every text is UTF-8.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uVmStreams.h"

namespace lw {

// The ANSI code page of the language file.
inline constexpr uint32_t LwqAnsiCodePage = 1252;

class TLwqStreamReader {
 public:
  explicit TLwqStreamReader(std::vector<uint8_t> aBytes) : theBytes(std::move(aBytes)) {}
  // Loads a whole file; one larger than aMaxSize is refused as damaged.
  static TLwqStreamReader FromFile(const std::string& aFileName, uint64_t aMaxSize);

  bool ReadBoolean();
  char ReadAnsiChar();
  long double ReadFloat();
  int32_t ReadInteger();
  // Raw bytes of an 8-bit string (count, then the bytes).
  std::string ReadAnsiBytes();
  // An 8-bit string converted from code page 1252 to UTF-8.
  std::string ReadAnsiString();
  // A UTF-16 string converted to UTF-8.
  std::string ReadWideString();

  // Passes over an 8-bit (aWide false) or UTF-16 string; true when it is not empty.
  bool SkipString(bool aWide);

  uint64_t Size() const { return theBytes.size(); }
  uint64_t Remaining() const { return theBytes.size() - thePos; }
  size_t Position() const { return thePos; }
  // Back to a position read before.
  void Seek(size_t aPosition) { thePos = std::min(aPosition, theBytes.size()); }
  // Raises "Error reading file!" unless aCount items of aItemSize bytes can still follow.
  void NeedItems(uint64_t aCount, uint64_t aItemSize) const;

 private:
  const uint8_t* Take(uint64_t aCount);
  std::vector<uint8_t> theBytes;
  size_t thePos = 0;
};

class TLwqStreamWriter {
 public:
  void WriteBoolean(bool aValue);
  void WriteAnsiChar(char aValue);
  void WriteFloat(long double aValue);
  void WriteInteger(int32_t aValue);
  void WriteAnsiBytes(std::string_view aBytes);
  // UTF-8 text written in code page 1252 (characters it lacks become '?').
  void WriteAnsiString(std::string_view aText);
  // UTF-8 text written as UTF-16.
  void WriteWideString(std::string_view aText);

  const std::vector<uint8_t>& Bytes() const { return theStream.Bytes(); }
  // Written to a temporary file and renamed, so a failed write keeps the old file.
  void SaveToFile(const std::string& aFileName) const { theStream.SaveToFile(aFileName); }

 private:
  vm::TVmMemoryStream theStream;
};

}  // namespace lw
