/*
 * Steps one shared seed under one mutex, so concurrent callers draw from a single sequence.
 */
#include "uVmRandom.h"

#include <chrono>
#include <mutex>

namespace vm {

namespace {
std::mutex theRandomLock;
uint32_t theRandSeed = 0;

// The caller holds theRandomLock.
uint32_t NextSeed() {
  theRandSeed = theRandSeed * 134775813u + 1u;
  return theRandSeed;
}
}  // namespace

int32_t Random(int32_t aRange) {
  std::lock_guard<std::mutex> lock(theRandomLock);
  // The seed advances even when aRange is zero or negative.
  uint64_t seed = NextSeed();
  if (aRange <= 0) return 0;
  // Seed 2147483648 with range 10 gives 5.
  return static_cast<int32_t>((seed * static_cast<uint64_t>(aRange)) >> 32);
}

Extended RandomFloat() {
  std::lock_guard<std::mutex> lock(theRandomLock);
  return static_cast<Extended>(NextSeed()) / 4294967296.0L;
}

void RandSeed(uint32_t aSeed) {
  std::lock_guard<std::mutex> lock(theRandomLock);
  theRandSeed = aSeed;
}

uint32_t GetRandSeed() {
  std::lock_guard<std::mutex> lock(theRandomLock);
  return theRandSeed;
}

void Randomize() {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // RandSeed takes the lock; std::mutex cannot be locked twice by one thread.
  RandSeed(static_cast<uint32_t>(now ^ (now >> 32)));
}

}  // namespace vm
