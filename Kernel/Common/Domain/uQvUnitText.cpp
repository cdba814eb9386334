/*
 * Splits a text into a leading number and whatever follows it, which is left to the caller as a
 * possible unit. The scan first finds where the number ends by its grammar and only then converts
 * that part. When the conversion leaves the extended range, the written digits decide between
 * infinity and zero.
 */
#include "uQvUnitText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qv {

namespace {

bool IsDigit(std::string_view aText, std::size_t aAt) {
  return aAt < aText.size() && aText[aAt] >= '0' && aText[aAt] <= '9';
}

// The decimal magnitude of a number that from_chars could not hold: its digits before
// the point (leading zeros not counted, or minus the zeros after the point when there
// are none) plus its exponent. Above 0 it is too large, otherwise too small.
int64_t Magnitude(std::string_view aNumber) {
  std::size_t p = 0;
  if (p < aNumber.size() && (aNumber[p] == '+' || aNumber[p] == '-')) ++p;
  int64_t magnitude = 0;
  bool significant = false;
  for (; IsDigit(aNumber, p); ++p) {
    significant = significant || aNumber[p] != '0';
    if (significant) ++magnitude;
  }
  if (p < aNumber.size() && aNumber[p] == '.') {
    for (++p; IsDigit(aNumber, p) && !significant; ++p) {
      if (aNumber[p] != '0') significant = true;
      else --magnitude;
    }
    while (IsDigit(aNumber, p)) ++p;
  }
  // Zeros only: the exponent is not added, so "0e99999" stays a zero and does not become infinity.
  if (!significant) return std::numeric_limits<int64_t>::min();
  if (p < aNumber.size() && (aNumber[p] == 'e' || aNumber[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < aNumber.size() && (aNumber[p] == '+' || aNumber[p] == '-')) negative = aNumber[p++] == '-';
    int64_t exponent = 0;
    // Digits past the cap are read but not added, so a very long exponent cannot overflow the sum.
    for (; IsDigit(aNumber, p); ++p)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (aNumber[p] - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

bool ScanUnitNumber(std::string_view aText, TUnitNumber& aOut) {
  std::size_t p = 0;
  while (p < aText.size() && aText[p] == ' ') ++p;
  const std::size_t numberStart = p;
  if (p < aText.size() && (aText[p] == '+' || aText[p] == '-')) ++p;
  const std::size_t digitsStart = p;
  while (IsDigit(aText, p)) ++p;
  if (p == digitsStart) return false;
  // A point without a digit after it is not part of the number: "12.mm" gives 12 and the rest
  // ".mm".
  if (p < aText.size() && aText[p] == '.' && IsDigit(aText, p + 1)) {
    ++p;
    while (IsDigit(aText, p)) ++p;
  }
  if (p < aText.size() && (aText[p] == 'e' || aText[p] == 'E')) {
    // The position q looks ahead, and p moves only once a digit is found. So "2em" gives 2 with
    // the rest "em", while "2e3m" gives 2000 with the rest "m".
    std::size_t q = p + 1;
    if (q < aText.size() && (aText[q] == '+' || aText[q] == '-')) ++q;
    if (IsDigit(aText, q)) {
      while (IsDigit(aText, q)) ++q;
      p = q;
    }
  }
  const std::string_view number = aText.substr(numberStart, p - numberStart);
  // from_chars takes no plus sign.
  std::string digits(number);
  if (digits[0] == '+') digits.erase(0, 1);
  const bool negative = digits[0] == '-';
  Extended value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
    // For example "1e9999" has magnitude 1 + 9999 and becomes infinity, while "0.001e-9999" has -2
    // - 9999 and becomes 0.
    const Extended far = Magnitude(number) > 0 ? std::numeric_limits<Extended>::infinity() : Extended(0);
    value = negative ? -far : far;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return false;
  }
  // The two views point into aText, whose characters must outlive aOut. On a false return aOut is
  // left untouched.
  aOut.Value = value;
  aOut.Number = number;
  aOut.Rest = aText.substr(p);
  return true;
}

}  // namespace qv
