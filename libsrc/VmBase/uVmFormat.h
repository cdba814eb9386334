// Locale-free number and text formatting with the rules of the system's runtime.
//
// Format(fmt, args...) understands "%" [index ":"] ["-"] [width] ["." precision] type
// with the types d, u, x (upper case), e, f, g, n, s, p and "%%"; width and precision
// may be "*". Floating-point types default to precision 2 for f and n and 15 for e
// and g. Decimal digits are rounded half away from zero on the value's 18-digit
// decimal form; a value with more than 18 integer digits takes the general form
// under f and n ("1E300"). Widths and precisions of s count characters (code
// points), not bytes. The decimal separator is always ".". A type that does not fit its
// argument raises EConvertError("Format '<fmt>' invalid or incompatible with argument").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "uVmTypes.h"

namespace vm {

// One argument of Format.
struct TVarRec {
  enum class TKind { vkInteger, vkUnsigned, vkExtended, vkString, vkPointer };
  TKind Kind = TKind::vkInteger;
  int Size = 8;  // byte width of an integer argument (for %u and %x of negatives)
  int64_t Integer = 0;
  uint64_t Unsigned = 0;
  Extended Float = 0;
  std::string_view Text;
  const void* Pointer = nullptr;

  template <class T>
  static TVarRec From(const T& aValue) {
    TVarRec r;
    r.Kind = TKind::vkInteger;
    if constexpr (std::is_same_v<T, bool>) {
      r.Kind = TKind::vkInteger;
      r.Integer = aValue ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
      r.Integer = static_cast<int64_t>(aValue);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      r.Integer = aValue;
      r.Size = static_cast<int>(sizeof(T));
    } else if constexpr (std::is_integral_v<T>) {
      r.Kind = TKind::vkUnsigned;
      r.Unsigned = aValue;
      r.Size = static_cast<int>(sizeof(T));
    } else if constexpr (std::is_floating_point_v<T>) {
      r.Kind = TKind::vkExtended;
      r.Float = static_cast<Extended>(aValue);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      r.Kind = TKind::vkString;
      r.Text = std::string_view(aValue);
    } else if constexpr (std::is_pointer_v<T>) {
      r.Kind = TKind::vkPointer;
      r.Pointer = static_cast<const void*>(aValue);
    } else {
      static_assert(sizeof(T) == 0, "type not supported by Format");
    }
    return r;
  }
};

// The separators a caller gives Format in place of the fixed ones: the decimal
// separator of e, f, g and n, and the thousands separator of n (UTF-8 texts; an
// empty thousands separator groups nothing).
struct TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
};

std::string FormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs);
std::string FormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs,
                       const TFormatSettings& aFormatSettings);

template <class... TArgs>
std::string Format(std::string_view aFormat, const TArgs&... aArgs) {
  return FormatArgs(aFormat, std::vector<TVarRec>{TVarRec::From(aArgs)...});
}
// The same with the caller's separators.
template <class... TArgs>
std::string Format(std::string_view aFormat, const TFormatSettings& aFormatSettings, const TArgs&... aArgs) {
  return FormatArgs(aFormat, std::vector<TVarRec>{TVarRec::From(aArgs)...}, aFormatSettings);
}

// The 8-bit forms: the format is read in the process's ANSI code page, and the
// result is given in it (characters it cannot hold become '?'); text arguments
// are UTF-8 as everywhere else.
std::string AnsiFormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs);
std::string AnsiFormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs,
                           const TFormatSettings& aFormatSettings);
template <class... TArgs>
std::string AnsiFormat(std::string_view aFormat, const TArgs&... aArgs) {
  return AnsiFormatArgs(aFormat, std::vector<TVarRec>{TVarRec::From(aArgs)...});
}
template <class... TArgs>
std::string AnsiFormat(std::string_view aFormat, const TFormatSettings& aFormatSettings, const TArgs&... aArgs) {
  return AnsiFormatArgs(aFormat, std::vector<TVarRec>{TVarRec::From(aArgs)...}, aFormatSettings);
}

// Shortest general form with up to 15 significant digits ("0.1", "1.25", "1E20").
std::string FloatToStr(Extended aValue);

// Picture formatting: "0.00", "#,##0.0", "0.###", "0.00E+00", sections separated by ";"
// (positive;negative;zero), quoted literals. Digits round half away from zero and
// go into the placeholders one by one: literals keep their places, also between
// placeholders ("(000) 000-0000"); integer digits beyond the placeholders go to the
// first one. A negative value in the first section starts with "-"; a value that
// rounds to zero takes the zero section when there is one; more than 18 integer
// digits give the general form, as FloatToStr.
std::string FormatFloat(std::string_view aFormat, Extended aValue);

// Rounds to the nearest whole number, ties to even (2.5 -> 2, 3.5 -> 4). A result
// outside the 64-bit range (or NaN) raises EInvalidOp.
int64_t Round(Extended aValue);

// Truncates toward zero; out of range as Round.
int64_t Trunc(Extended aValue);

// The decimal digits of a value: Digits holds up to aPrecision significant digits
// (no leading or trailing zeros), Exponent is the position of the decimal point
// (value = 0.Digits * 10^Exponent), rounded half away from zero on the 18-digit form.
struct TFloatDecimal {
  bool Negative = false;
  bool Special = false;  // NaN or infinite: Digits holds "NAN", "INF"
  int Exponent = 0;
  std::string Digits;
};
TFloatDecimal FloatToDecimal(Extended aValue, int aPrecision);
// The same with the digits cut at a fixed number of decimals after the point.
TFloatDecimal FloatToDecimalFixed(Extended aValue, int aDecimals);

}  // namespace vm
