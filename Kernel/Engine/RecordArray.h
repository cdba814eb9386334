// Growable array of fixed-size records with the growth rule every record list of
// the engine shares: above 64 entries the capacity grows by a quarter, from 9 to 64
// by 16, below 9 by 4, in as many whole steps as the new count needs.
//
// Records are trivially copyable, so copies are single block moves and a list that
// is reused for a new copy keeps its storage (no allocation in the search loop).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "uVmExceptions.h"

namespace qv {

// The capacity after growing aCapacity until it holds aCount records.
inline int32_t GrowCapacity(int32_t aCapacity, int32_t aCount) {
  int64_t cap = aCapacity;
  while (cap < aCount) {
    int64_t step = cap > 64 ? cap / 4 : (cap < 9 ? 4 : 16);
    cap += step;
  }
  return static_cast<int32_t>(cap);
}

template <class T>
class TRecordArray {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved with block copies");

 public:
  TRecordArray() = default;
  TRecordArray(const TRecordArray& aOther) { Assign(aOther); }
  TRecordArray& operator=(const TRecordArray& aOther) {
    if (this != &aOther) Assign(aOther);
    return *this;
  }
  ~TRecordArray() { std::free(theData); }

  int32_t Count() const { return theCount; }
  int32_t Capacity() const { return theCapacity; }
  T* Data() { return theData; }
  const T* Data() const { return theData; }
  T& operator[](int32_t aIdx) { return theData[aIdx]; }
  const T& operator[](int32_t aIdx) const { return theData[aIdx]; }

  // Makes room for aCount records; keeps the content.
  void Reserve(int32_t aCount) {
    if (aCount <= theCapacity) return;
    Reallocate(aCount);
  }
  // Grows by the shared rule so that aCount records fit.
  void EnsureCount(int32_t aCount) {
    if (aCount <= theCapacity) return;
    int32_t cap = GrowCapacity(theCapacity, aCount);
    VM_ASSERT(cap >= aCount);
    Reallocate(cap);
  }
  void Clear(bool aFree) {
    theCount = 0;
    if (aFree) {
      std::free(theData);
      theData = nullptr;
      theCapacity = 0;
    }
  }
  // Replaces the content by aOther's records, reusing the storage when it suffices.
  void Assign(const TRecordArray& aOther) {
    Reserve(aOther.theCount);
    if (aOther.theCount > 0) std::memcpy(theData, aOther.theData, sizeof(T) * aOther.theCount);
    theCount = aOther.theCount;
  }
  int32_t Append(const T& aValue) {
    EnsureCount(theCount + 1);
    theData[theCount] = aValue;
    return theCount++;
  }
  void Insert(int32_t aIdx, const T& aValue) {
    EnsureCount(theCount + 1);
    std::memmove(theData + aIdx + 1, theData + aIdx, sizeof(T) * (theCount - aIdx));
    theData[aIdx] = aValue;
    ++theCount;
  }
  void Remove(int32_t aIdx) {
    std::memmove(theData + aIdx, theData + aIdx + 1, sizeof(T) * (theCount - aIdx - 1));
    --theCount;
  }
  void SetCount(int32_t aCount) { theCount = aCount; }
  bool ValidIndex(int32_t aIdx) const { return aIdx >= 0 && aIdx < theCount; }

 private:
  void Reallocate(int32_t aCapacity) {
    void* p = std::realloc(theData, sizeof(T) * static_cast<size_t>(aCapacity));
    if (p == nullptr) throw std::bad_alloc();
    theData = static_cast<T*>(p);
    theCapacity = aCapacity;
  }

  int32_t theCapacity = 0;
  int32_t theCount = 0;
  T* theData = nullptr;
};

}  // namespace qv
