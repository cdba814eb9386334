/*
 * Rounds, compares and parses numbers, holding no state between calls. Rounding to a 32-bit
 * integer goes through ToInt32, so fmod, SymCeil and SymFloor raise EInvalidOp in the same cases
 * as VmFloor and VmCeil.
 */
#include "uVmMath.h"

#include <cmath>
#include <limits>

namespace vm {

namespace {

int32_t ToInt32(Extended aValue) {
  // The range test is negated so that a NaN, for which both comparisons are false, raises too.
  if (!(aValue >= static_cast<Extended>(std::numeric_limits<int32_t>::min()) &&
        aValue <= static_cast<Extended>(std::numeric_limits<int32_t>::max())))
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int32_t>(aValue);
}

}  // namespace

int32_t VmFloor(Extended aValue) { return ToInt32(std::floor(aValue)); }
int32_t VmCeil(Extended aValue) { return ToInt32(std::ceil(aValue)); }

bool TVmMath::IsZero(Extended aValue, Extended aPrecision) {
  return std::trunc(aValue / aPrecision) == 0;
}

bool TVmMath::IsEqual(Extended aVal1, Extended aVal2, Extended aPrecision) {
  // At precision 1, 1.2 and 1.9 both truncate to 1 and are equal.
  return std::trunc(aVal1 / aPrecision) == std::trunc(aVal2 / aPrecision);
}

Extended TVmMath::MinExtendedValue(const std::vector<Extended>& aValues) {
  if (aValues.empty()) return 0;
  Extended result = aValues[0];
  for (size_t i = 1; i < aValues.size(); ++i)
    if (aValues[i] > result) result = aValues[i];
  return result;
}

Extended TVmMath::MaxExtendedValue(const std::vector<Extended>& aValues) {
  if (aValues.empty()) return 0;
  Extended result = aValues[0];
  for (size_t i = 1; i < aValues.size(); ++i)
    if (aValues[i] < result) result = aValues[i];
  return result;
}

int64_t TVmMath::HexToInt(std::string_view aHexStr) {
  if (!aHexStr.empty() && (aHexStr.back() == 'H' || aHexStr.back() == 'h')) aHexStr.remove_suffix(1);
  uint64_t value = 0;
  for (char c : aHexStr) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return 0;
    // Past 16 digits the leading ones are shifted out; "FFFFFFFFFFFFFFFF" comes back as -1, and
    // "1Fh" as 1 * 16 + 15 = 31.
    value = value * 16 + digit;
  }
  return static_cast<int64_t>(value);
}

Extended TVmMath::fmod(Extended aX, int32_t& aY) {
  // Floor keeps the remainder from going negative: -1.25 gives aY = -2 and returns 0.75.
  aY = VmFloor(aX);
  return aX - aY;
}

int64_t TVmMath::Sqr(int64_t aValue) {
  // Squared as unsigned, because signed overflow is undefined in C++.
  uint64_t v = static_cast<uint64_t>(aValue);
  return static_cast<int64_t>(v * v);
}

Extended TVmMath::Sqrt(int64_t aValue) { return std::sqrt(static_cast<Extended>(aValue)); }

Extended TVmMath::Sigmoid(Extended aValue) { return 1 / (1 + std::exp(-aValue)); }

// 1.2 gives 2 and -1.2 gives -2.
int32_t TVmMath::SymCeil(Extended aValue) { return aValue > 0 ? VmCeil(aValue) : VmFloor(aValue); }

int32_t TVmMath::SymFloor(Extended aValue) { return aValue > 0 ? VmFloor(aValue) : VmCeil(aValue); }

}  // namespace vm
