// 64-bit mixing hash of the engine's memo keys. The memo keys a situation of the
// search on the region, its cut rules, the pieces left and the layout so far; the
// pieces' and the layout's parts are kept up to date as pieces are placed and taken
// back, so that a key costs a few multiplications however many pieces there are.
#pragma once

#include <cstdint>

namespace qv::enginehash {

// A bijective 64-bit finaliser: every input bit reaches every output bit.
inline uint64_t Mix(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

// Two 32-bit values as one word.
inline uint64_t Pair(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Continues aHash with one 64-bit value; the order of the values counts.
inline uint64_t Step(uint64_t aHash, uint64_t aValue) { return Mix(aHash ^ Mix(aValue + 0x9e3779b97f4a7c15ULL)); }

}  // namespace qv::enginehash
