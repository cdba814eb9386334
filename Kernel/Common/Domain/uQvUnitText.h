// The written form of a number in a text, with or without its unit ("12.5mm", "1.5h",
// "-30deg", "50%", "720"): the one form that every read of a length, a time, a
// percentage and an angle takes, the readers of the documents and the slant shape's
// own text alike.
//
// Spaces may stand before the number. The number is an optional sign, at least one
// digit, optionally "." followed by at least one digit, and optionally an exponent
// ("e" or "E", an optional sign, at least one digit). Whatever follows the number is
// its unit, which the reader of each quantity compares with its own units, spelt
// exactly: no space may stand between the number and the unit, nor after the unit.
#pragma once

#include <string_view>

#include "uVmTypes.h"

namespace qv {

using vm::Extended;

struct TUnitNumber {
  // The number's value: plus or minus infinity when it is beyond the extended range,
  // and 0 (with its sign) when it is too small to be told from 0.
  Extended Value = 0;
  // The number as written, without the spaces before it.
  std::string_view Number;
  // Everything after the number: "" for a plain number, else its unit if it is one.
  std::string_view Rest;
};

// False when the text (after its spaces) does not begin with a number.
bool ScanUnitNumber(std::string_view aText, TUnitNumber& aOut);

}  // namespace qv
