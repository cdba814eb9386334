// The binary form of every Save and Load of the system.
//
// TVmBinaryStream reads and writes typed little-endian values, one after the other,
// with no header, tags or padding, at the current position of a byte stream that
// it does not own. Widths: Boolean, Byte, ShortInt, AnsiChar 1; Word, Char 2;
// Integer, LongInt, Cardinal, Float 4; Int64, Double, DateTime 8; Extended 10 (x87).
//
// A text is a signed 32-bit length word L and then bytes:
//   L = -1          empty (null for the nullable read), nothing follows
//   L <= -100       -(L + 100) bytes of UTF-8
//   -99 .. 0        empty, nothing follows
//   L > 0           L bytes in the 8-bit code page the caller names
// WriteString always writes the UTF-8 form ("" is -100 alone).
//
// Every read raises EVmBinaryStreamError("Error reading file!") when the stream holds
// fewer bytes than the value needs. A text length is checked against what the stream
// has left (and against kMaxTextBytes) before anything is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uVmExceptions.h"
#include "uVmStreams.h"
#include "uVmTypes.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmBinaryStreamError, Exception);

class TVmBinaryStream {
 public:
  // No text read from a stream is larger than this.
  static constexpr uint32_t kMaxTextBytes = 256u * 1024 * 1024;

  explicit TVmBinaryStream(TVmStream& aStream) : theStream(aStream) {}

  TVmStream& Stream() const { return theStream; }

  bool ReadBoolean();
  char ReadAnsiChar();
  char16_t ReadChar();
  float ReadFloat();
  double ReadDouble();
  Extended ReadExtended();
  TDateTime ReadDateTime();
  uint8_t ReadByte();
  int8_t ReadShortInt();
  uint16_t ReadWord();
  int32_t ReadInteger();
  int32_t ReadLongInt() { return ReadInteger(); }
  uint32_t ReadCardinal();
  int64_t ReadInt64();
  // Returns the text as UTF-8; aSourceCP is the code page of the legacy form L > 0.
  std::string ReadString(uint32_t aSourceCP = 0);
  // An 8-bit text; a count of -1 leaves aValue untouched (see ReadAnsiStringNullable).
  // With aSourceCP not 0 the bytes are converted to the application's code page.
  std::string ReadAnsiString(uint32_t aSourceCP = 0);

  // A signed byte: negative is null (false returned, aValue untouched); otherwise
  // aValue := byte > 0 and true is returned.
  bool ReadBooleanNullable(bool& aValue);
  // A presence byte, then a 32-bit integer when it is non-zero.
  bool ReadIntegerNullable(int32_t& aValue);
  // As ReadString / ReadAnsiString, but a length of -1 returns false and leaves
  // aValue untouched.
  bool ReadStringNullable(std::string& aValue, uint32_t aSourceCP = 0);
  bool ReadAnsiStringNullable(std::string& aValue, uint32_t aSourceCP = 0);

  void WriteBoolean(bool aValue);
  void WriteAnsiChar(char aValue);
  void WriteChar(char16_t aValue);
  void WriteFloat(float aValue);
  void WriteDouble(double aValue);
  void WriteExtended(Extended aValue);
  void WriteDateTime(TDateTime aValue);
  void WriteByte(uint8_t aValue);
  void WriteShortInt(int8_t aValue);
  void WriteWord(uint16_t aValue);
  void WriteInteger(int32_t aValue);
  void WriteLongInt(int32_t aValue) { WriteInteger(aValue); }
  void WriteCardinal(uint32_t aValue);
  void WriteInt64(int64_t aValue);
  // aValue is UTF-8; the text ends at its first NUL. aTargetCP is accepted and ignored.
  void WriteString(std::string_view aValue, uint32_t aTargetCP = 0);
  // With aTargetCP not 0 the text is converted from the application's code page.
  void WriteAnsiString(std::string_view aValue, uint32_t aTargetCP = 0);

  // The 10-byte x87 form of an extended value, and back.
  static void ExtendedToBytes(Extended aValue, uint8_t aBytes[10]);
  static Extended BytesToExtended(const uint8_t aBytes[10]);

 private:
  void ReadExact(void* aBuffer, size_t aCount);
  void WriteRaw(const void* aBuffer, size_t aCount) { theStream.Write(aBuffer, aCount); }
  std::string ReadBytes(int64_t aCount);

  TVmStream& theStream;
};

}  // namespace vm
