// Static numeric helpers on the extended type.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "uVmExceptions.h"
#include "uVmTypes.h"

namespace vm {

class TVmMath {
 public:
  // True when aValue / aPrecision truncates toward zero to 0.
  static bool IsZero(Extended aValue, Extended aPrecision);
  // True when both values, divided by aPrecision, truncate toward zero to the same
  // whole number (so 0.9 and -0.9 are equal at precision 1, 0.99 and 1.01 are not).
  static bool IsEqual(Extended aVal1, Extended aVal2, Extended aPrecision);
  // Note the names: MinExtendedValue gives the greatest element and
  // MaxExtendedValue the least. Callers rely on that; an empty array gives 0.
  static Extended MinExtendedValue(const std::vector<Extended>& aValues);
  static Extended MaxExtendedValue(const std::vector<Extended>& aValues);
  // A hexadecimal text with an optional trailing 'H'; any other character gives 0.
  static int64_t HexToInt(std::string_view aHexStr);
  // aY := Floor(aX); returns aX - aY.
  static Extended fmod(Extended aX, int32_t& aY);
  // 64-bit square, wrapping on overflow.
  static int64_t Sqr(int64_t aValue);
  static Extended Sqrt(int64_t aValue);
  static Extended Sigmoid(Extended aValue);
  // Rounds away from zero (Ceil above 0, Floor otherwise).
  static int32_t SymCeil(Extended aValue);
  // Rounds toward zero (Floor above 0, Ceil otherwise).
  static int32_t SymFloor(Extended aValue);
};

// Conversions to a 32-bit integer that raise EInvalidOp ("Invalid floating point
// operation") when the result does not fit, instead of undefined behaviour.
int32_t VmFloor(Extended aValue);
int32_t VmCeil(Extended aValue);

}  // namespace vm
