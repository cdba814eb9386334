// A growable byte buffer, and the abstract decoder it can use to turn its bytes
// into text.
//
// Growth: when an operation needs room for n bytes and n >= capacity, the capacity
// becomes (n rounded down to a multiple of 4) + 4, so it always stays above the
// count. The buffer never shrinks, and new bytes are not cleared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uVmExceptions.h"
#include "uVmStreams.h"

namespace vm {

VM_DECLARE_EXCEPTION(EVmByteArrayError, Exception);

class TVmDecoder {
 public:
  virtual ~TVmDecoder() = default;
  // Turns aSize bytes at aData into a text; returns whether that worked.
  virtual bool Decode(const uint8_t* aData, uint32_t aSize, std::string& aString) = 0;
};

class TVmByteArray {
 public:
  explicit TVmByteArray(uint32_t aCount = 0);
  TVmByteArray(const TVmByteArray& aOther);
  TVmByteArray& operator=(const TVmByteArray& aOther);
  ~TVmByteArray();

  void Assign(const TVmByteArray& aOther);
  void Clear() { theCount = 0; }
  // aIndex in 0..Count (Count appends); raises "Index %d out of range [0-%d]!".
  void Insert(uint32_t aIndex, uint8_t aValue);
  // aIndex in 0..Count-1; raises "Index %d out of range [0-%d]!".
  void Delete(uint32_t aIndex);
  // Returns the index of the new byte.
  uint32_t Append(uint8_t aValue);
  // The bytes of an 8-bit (or UTF-8) text.
  void AppendBytes(std::string_view aString);
  // The bytes of a UTF-16 text, low byte first.
  void AppendBytes(std::u16string_view aString);
  void AppendBytes(const void* aData, uint32_t aCount);
  void Reverse();
  // The elements are single bytes: nothing to swap.
  void SwitchEndian() {}

  // Count div 2 UTF-16 characters, low byte first; an odd last byte is ignored.
  bool GetAsWideString(std::u16string& aString) const;
  bool GetAsAnsiString(std::string& aString) const;
  // With a decoder, its result; without one, the bytes read in the system's ANSI
  // code page (aString is UTF-8).
  bool GetAsUnicodeString(std::string& aString, TVmDecoder* aDecoder = nullptr) const;
  bool IsSame(const TVmByteArray& aOther) const;

  // Reads up to aCount bytes from the stream into the start of the buffer; the count
  // becomes the number of bytes actually read.
  void ReadFromStream(TVmStream& aStream, uint32_t aCount);
  void WriteToStream(TVmStream& aStream) const;

  // aIndex in 0..Count-1; raises "Index %d out of range [0..%d]!".
  uint8_t GetItem(uint32_t aIndex) const;
  void SetItem(uint32_t aIndex, uint8_t aValue);
  uint8_t operator[](uint32_t aIndex) const { return GetItem(aIndex); }

  uint32_t Count() const { return theCount; }
  void SetCount(uint32_t aCount);
  uint32_t Capacity() const { return theCapacity; }
  uint8_t* Memory() { return theArray; }
  const uint8_t* Memory() const { return theArray; }
  const uint8_t* BeginIterator() const { return theArray; }
  const uint8_t* EndIterator() const { return theArray + theCount; }

 private:
  void Grow(uint64_t aNeeded);

  uint8_t* theArray = nullptr;
  uint32_t theCount = 0;
  uint32_t theCapacity = 0;
};

}  // namespace vm
