// The one process-wide pseudo-random generator.
//
// A linear-congruential generator: seed := seed * 134775813 + 1 (mod 2^32), and
// Random(n) = (seed * n) >> 32, uniform in 0 .. n-1. Random(0) is 0. Seedable, so
// that a search run with a fixed seed is repeatable.
#pragma once

#include <cstdint>

#include "uVmTypes.h"

namespace vm {

int32_t Random(int32_t aRange);
// A value in [0, 1).
Extended RandomFloat();
void RandSeed(uint32_t aSeed);
uint32_t GetRandSeed();
// Seeds from the clock.
void Randomize();

}  // namespace vm
