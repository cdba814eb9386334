/*
 * Keeps a run of live bytes inside a realloc'ed block that the object owns and frees. Operations
 * that add bytes call Grow first and write only once it has returned, so a failed allocation
 * throws with the old contents and count intact. Index checks come before any change as well. Text
 * goes in and out as plain bytes, and only the Unicode getter interprets them, through a decoder
 * or the ANSI code page.
 */
#include "uVmByteArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "uVmCodePage.h"
#include "uVmFormat.h"

namespace vm {

namespace {

// aHigh is signed and 64 bits wide so that an empty array can report its highest index as -1.
[[noreturn]] void RangeError(uint32_t aIndex, int64_t aHigh, bool aItemForm) {
  throw EVmByteArrayError(
      Format(aItemForm ? "Index %d out of range [0..%d]!" : "Index %d out of range [0-%d]!", aIndex, aHigh));
}

}  // namespace

// Even a count of 0 allocates, because Grow(0) on a capacity of 0 makes 4 bytes. The counted bytes
// hold whatever the allocator returned.
TVmByteArray::TVmByteArray(uint32_t aCount) {
  Grow(aCount);
  theCount = aCount;
}

// Assign can realloc here because theArray starts as null, which realloc treats as a fresh
// allocation.
TVmByteArray::TVmByteArray(const TVmByteArray& aOther) { Assign(aOther); }

TVmByteArray& TVmByteArray::operator=(const TVmByteArray& aOther) {
  if (this != &aOther) Assign(aOther);
  return *this;
}

TVmByteArray::~TVmByteArray() { std::free(theArray); }

// Takes 64 bits so that count + extra cannot wrap before the limit check. A need of 5 gives 4 + 4
// = 8 bytes, and a need of 8 gives 12.
void TVmByteArray::Grow(uint64_t aNeeded) {
  if (aNeeded < theCapacity) return;
  uint64_t capacity = (aNeeded & ~uint64_t{3}) + 4;
  if (capacity > UINT32_MAX) throw EVmByteArrayError(Format("Failed to allocate memory of size %d!", capacity));
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated,
  // and theArray must still own it.
  void* p = std::realloc(theArray, static_cast<size_t>(capacity));
  if (!p) throw EVmByteArrayError(Format("Failed to allocate memory of size %d!", capacity));
  theArray = static_cast<uint8_t*>(p);
  theCapacity = static_cast<uint32_t>(capacity);
}

// Takes over the source's capacity as well as its bytes, whether that is larger or smaller than
// the present one.
void TVmByteArray::Assign(const TVmByteArray& aOther) {
  if (this == &aOther) return;
  // At least 1 byte is requested, since realloc with size 0 may return null and look like a
  // failure.
  void* p = std::realloc(theArray, std::max<uint32_t>(aOther.theCapacity, 1));
  if (!p) throw EVmByteArrayError(Format("Failed to allocate memory of size %d!", aOther.theCapacity));
  theArray = static_cast<uint8_t*>(p);
  theCapacity = aOther.theCapacity;
  theCount = aOther.theCount;
  if (theCount) std::memcpy(theArray, aOther.theArray, theCount);
}

void TVmByteArray::Insert(uint32_t aIndex, uint8_t aValue) {
  if (aIndex > theCount) RangeError(aIndex, theCount, false);
  Grow(uint64_t{theCount} + 1);
  // The ranges overlap, so this must be memmove. Inserting at 1 in a count of 3 moves the last 2
  // bytes up by one.
  std::memmove(theArray + aIndex + 1, theArray + aIndex, theCount - aIndex);
  theArray[aIndex] = aValue;
  ++theCount;
}

void TVmByteArray::Delete(uint32_t aIndex) {
  // Widened before the subtraction, so a count of 0 gives -1 and not a huge unsigned number.
  if (aIndex >= theCount) RangeError(aIndex, int64_t{theCount} - 1, false);
  std::memmove(theArray + aIndex, theArray + aIndex + 1, theCount - aIndex - 1);
  --theCount;
}

uint32_t TVmByteArray::Append(uint8_t aValue) {
  Grow(uint64_t{theCount} + 1);
  theArray[theCount] = aValue;
  return theCount++;
}

void TVmByteArray::AppendBytes(const void* aData, uint32_t aCount) {
  if (aCount == 0) return;
  // Growing may move the block, so aData must not point into this array.
  Grow(uint64_t{theCount} + aCount);
  std::memcpy(theArray + theCount, aData, aCount);
  theCount += aCount;
}

void TVmByteArray::AppendBytes(std::string_view aString) {
  AppendBytes(aString.data(), static_cast<uint32_t>(aString.size()));
}

void TVmByteArray::AppendBytes(std::u16string_view aString) {
  // Room for all the bytes is made once, so the loop can write unchecked. U+20AC is stored as AC
  // 20.
  Grow(uint64_t{theCount} + 2 * uint64_t{aString.size()});
  for (char16_t c : aString) {
    theArray[theCount++] = static_cast<uint8_t>(c & 0xFF);
    theArray[theCount++] = static_cast<uint8_t>(c >> 8);
  }
}

void TVmByteArray::Reverse() { std::reverse(theArray, theArray + theCount); }

bool TVmByteArray::GetAsWideString(std::u16string& aString) const {
  aString.clear();
  for (uint32_t i = 0; i + 1 < theCount; i += 2)
    aString += static_cast<char16_t>(theArray[i] | (theArray[i + 1] << 8));
  return true;
}

bool TVmByteArray::GetAsAnsiString(std::string& aString) const {
  aString.assign(reinterpret_cast<const char*>(theArray), theCount);
  return true;
}

bool TVmByteArray::GetAsUnicodeString(std::string& aString, TVmDecoder* aDecoder) const {
  if (aDecoder) return aDecoder->Decode(theArray, theCount, aString);
  // This conversion ends at the first NUL, whereas GetAsAnsiString copies all theCount bytes.
  aString = TVmCodePage::CodePageToUnicode(CP_ACP, std::string_view(reinterpret_cast<const char*>(theArray), theCount));
  return true;
}

bool TVmByteArray::IsSame(const TVmByteArray& aOther) const {
  return theCount == aOther.theCount && (theCount == 0 || std::memcmp(theArray, aOther.theArray, theCount) == 0);
}

void TVmByteArray::ReadFromStream(TVmStream& aStream, uint32_t aCount) {
  Grow(aCount);
  // A short read lowers the count below aCount, while the capacity stays as grown.
  theCount = static_cast<uint32_t>(aStream.Read(theArray, aCount));
}

void TVmByteArray::WriteToStream(TVmStream& aStream) const { aStream.Write(theArray, theCount); }

uint8_t TVmByteArray::GetItem(uint32_t aIndex) const {
  if (aIndex >= theCount) RangeError(aIndex, int64_t{theCount} - 1, true);
  return theArray[aIndex];
}

void TVmByteArray::SetItem(uint32_t aIndex, uint8_t aValue) {
  if (aIndex >= theCount) RangeError(aIndex, int64_t{theCount} - 1, true);
  theArray[aIndex] = aValue;
}

void TVmByteArray::SetCount(uint32_t aCount) {
  // Raising the count exposes bytes that were never set or are left from earlier contents;
  // lowering it only hides them.
  Grow(aCount);
  theCount = aCount;
}

}  // namespace vm
