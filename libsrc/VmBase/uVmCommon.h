// Small helpers every unit of the system uses: freeing owned objects, swaps, a
// character-set test, a JSON truth test, and the log levels.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "uVmTypes.h"

namespace vm {

// Levels of the logger; a message passes when its level is at most the threshold.
enum class TVmLogLevel : uint8_t { llFatalError = 0, llError = 1, llWarning = 2, llInfo = 3, llDebug = 4 };

// Frees an owned object and clears the reference in one step: the reference is
// cleared first, so code run by the destructor never sees a half-destroyed object.
template <class T>
void VmFreeAndNil(T*& aObject) {
  T* object = aObject;
  aObject = nullptr;
  delete object;
}
template <class T>
void VmFreeAndNil(std::unique_ptr<T>& aObject) {
  std::unique_ptr<T> object = std::move(aObject);
  object.reset();
}
template <class T>
void VmFreeAndNil(std::shared_ptr<T>& aObject) {
  std::shared_ptr<T> object = std::move(aObject);
  object.reset();
}

// The same for a raw memory block taken with malloc.
void VmFreeMemAndNil(void*& aMemory);

// Clears the reference to an owned list, then destroys its elements from first to
// last, then the list. Works for any container of owning raw pointers.
template <class TList>
void VmFreeObjectListAndNil(TList*& aList) {
  TList* list = aList;
  aList = nullptr;
  if (!list) return;
  for (auto* item : *list) delete item;
  delete list;
}

// Interface fields are released by their own destructors; kept so that destructors
// can say what they release.
template <class T>
void VmReleaseInterface(T&) {}

void VmReverseBytes(void* aData, size_t aLength);

inline void VmSwapInteger(int32_t& a, int32_t& b) { std::swap(a, b); }
inline void VmSwapLongWord(uint32_t& a, uint32_t& b) { std::swap(a, b); }
inline void VmSwapExtended(Extended& a, Extended& b) { std::swap(a, b); }
inline void VmSwapDouble(double& a, double& b) { std::swap(a, b); }

// A set of 8-bit characters.
using TVmAnsiCharSet = std::bitset<256>;
TVmAnsiCharSet VmMakeCharSet(std::string_view aChars);

// True when the UTF-16 character is at most 255 and in the set.
inline bool VmCharInSet(char16_t aChar, const TVmAnsiCharSet& aSet) {
  return aChar <= 255 && aSet.test(aChar);
}

// True when the JSON value is the literal true; false for anything else, a missing
// value included. Works with nlohmann::json and nlohmann::ordered_json.
template <class TJson>
bool VmIsJsonTrue(const TJson* aValue) {
  return aValue != nullptr && aValue->is_boolean() && aValue->template get<bool>();
}

}  // namespace vm
