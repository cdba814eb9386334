#include "uVmFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "uVmCodePage.h"
#include "uVmExceptions.h"

namespace vm {

namespace {

constexpr int kMaxDigits = 18;

// The value's 18 significant decimal digits, correctly rounded, and its exponent
// in the 0.ddd form.
TFloatDecimal RawDecimal(Extended aValue) {
  TFloatDecimal d;
  if (std::isnan(aValue)) {
    d.Special = true;
    d.Digits = "NAN";
    return d;
  }
  d.Negative = std::signbit(aValue);
  if (std::isinf(aValue)) {
    d.Special = true;
    d.Digits = "INF";
    return d;
  }
  if (aValue == 0) {
    d.Negative = false;
    return d;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", kMaxDigits - 1, std::fabs(aValue));
  // buf: "d.ddddddddddddddddde+XX"
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exp10 = (*p == 'e') ? std::atoi(p + 1) : 0;
  d.Digits = digits;
  d.Exponent = exp10 + 1;
  return d;
}

// Keeps aKeep leading digits, rounding half away from zero, and strips trailing zeros.
void RoundDigits(TFloatDecimal& d, int aKeep) {
  if (d.Special) return;
  if (d.Digits.empty()) return;
  if (aKeep < 0) {
    d.Digits.clear();
    d.Exponent = 0;
    d.Negative = false;
    return;
  }
  if (aKeep < static_cast<int>(d.Digits.size())) {
    bool up = d.Digits[aKeep] >= '5';
    d.Digits.resize(aKeep);
    if (up) {
      int i = aKeep - 1;
      while (i >= 0 && d.Digits[i] == '9') {
        d.Digits[i] = '0';
        --i;
      }
      if (i >= 0) {
        ++d.Digits[i];
      } else {
        d.Digits.insert(d.Digits.begin(), '1');
        d.Digits.pop_back();
        if (d.Digits.empty()) d.Digits = "1";
        ++d.Exponent;
      }
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) {
    d.Exponent = 0;
    d.Negative = false;
  }
}

std::string WithThousands(const std::string& aInt) {
  std::string out;
  int n = static_cast<int>(aInt.size());
  for (int i = 0; i < n; ++i) {
    out += aInt[i];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// Forward: the general form.
std::string GeneralText(Extended aValue, int aPrecision, int aExpDigits);

std::string FixedText(Extended aValue, int aDecimals, bool aThousands) {
  TFloatDecimal d = FloatToDecimalFixed(aValue, aDecimals);
  if (d.Special) return d.Negative && d.Digits == "INF" ? "-INF" : d.Digits;
  // More integer digits than the 18-digit decimal form holds: the general form,
  // with the decimals asked for as the exponent's least digits (at most 4).
  if (d.Exponent > kMaxDigits) return GeneralText(aValue, kMaxDigits, std::min(aDecimals, 4));
  std::string intPart, fracPart;
  if (d.Exponent > 0) {
    for (int i = 0; i < d.Exponent; ++i)
      intPart += i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0';
  } else {
    intPart = "0";
  }
  for (int i = 0; i < aDecimals; ++i) {
    int idx = d.Exponent + i;
    fracPart += (idx >= 0 && idx < static_cast<int>(d.Digits.size())) ? d.Digits[idx] : '0';
  }
  std::string out = d.Negative ? "-" : "";
  out += aThousands ? WithThousands(intPart) : intPart;
  if (aDecimals > 0) out += "." + fracPart;
  return out;
}

std::string ExponentText(int aExp, int aMinDigits, bool aPlus) {
  std::string out = "E";
  if (aExp < 0) out += '-';
  else if (aPlus) out += '+';
  std::string digits = std::to_string(std::abs(aExp));
  while (static_cast<int>(digits.size()) < aMinDigits) digits.insert(digits.begin(), '0');
  return out + digits;
}

std::string ScientificText(Extended aValue, int aPrecision, int aExpDigits) {
  if (aPrecision < 1) aPrecision = 1;
  if (aPrecision > kMaxDigits) aPrecision = kMaxDigits;
  TFloatDecimal d = FloatToDecimal(aValue, aPrecision);
  if (d.Special) return d.Negative && d.Digits == "INF" ? "-INF" : d.Digits;
  std::string digits = d.Digits.empty() ? "0" : d.Digits;
  digits.resize(aPrecision, '0');
  std::string out = d.Negative ? "-" : "";
  out += digits[0];
  if (aPrecision > 1) out += "." + digits.substr(1);
  out += ExponentText(d.Digits.empty() ? 0 : d.Exponent - 1, aExpDigits, true);
  return out;
}

std::string GeneralText(Extended aValue, int aPrecision, int aExpDigits) {
  if (aPrecision < 1 || aPrecision > kMaxDigits) aPrecision = 15;
  TFloatDecimal d = FloatToDecimal(aValue, aPrecision);
  if (d.Special) return d.Negative && d.Digits == "INF" ? "-INF" : d.Digits;
  if (d.Digits.empty()) return "0";
  std::string out = d.Negative ? "-" : "";
  if (d.Exponent <= aPrecision && d.Exponent >= -4) {
    if (d.Exponent <= 0) {
      out += "0." + std::string(-d.Exponent, '0') + d.Digits;
    } else if (d.Exponent >= static_cast<int>(d.Digits.size())) {
      out += d.Digits + std::string(d.Exponent - d.Digits.size(), '0');
    } else {
      out += d.Digits.substr(0, d.Exponent) + "." + d.Digits.substr(d.Exponent);
    }
    return out;
  }
  out += d.Digits[0];
  if (d.Digits.size() > 1) out += "." + d.Digits.substr(1);
  out += ExponentText(d.Exponent - 1, aExpDigits, false);
  return out;
}

[[noreturn]] void InvalidFormat(std::string_view aFormat) {
  throw EConvertError("Format '" + std::string(aFormat) + "' invalid or incompatible with argument");
}

std::string HexText(uint64_t aValue) {
  static const char* hex = "0123456789ABCDEF";
  if (aValue == 0) return "0";
  std::string out;
  while (aValue) {
    out.insert(out.begin(), hex[aValue & 15]);
    aValue >>= 4;
  }
  return out;
}

// Characters (code points) of a UTF-8 text; a byte that is not UTF-8 counts as one.
size_t CharCount(std::string_view aText) {
  size_t count = 0;
  for (size_t i = 0; i < aText.size(); ++count) TVmCodePage::NextUtf8(aText, i);
  return count;
}

// The first aCount characters of a text, never half a character.
std::string_view FirstChars(std::string_view aText, size_t aCount) {
  size_t i = 0;
  for (size_t k = 0; k < aCount && i < aText.size(); ++k) TVmCodePage::NextUtf8(aText, i);
  return aText.substr(0, i);
}

uint64_t AsUnsigned(const TVarRec& a) {
  if (a.Kind == TVarRec::TKind::vkUnsigned) return a.Unsigned;
  uint64_t v = static_cast<uint64_t>(a.Integer);
  if (a.Size < 8) v &= (uint64_t{1} << (a.Size * 8)) - 1;
  return v;
}

}  // namespace

TFloatDecimal FloatToDecimal(Extended aValue, int aPrecision) {
  TFloatDecimal d = RawDecimal(aValue);
  if (aPrecision > kMaxDigits) aPrecision = kMaxDigits;
  RoundDigits(d, aPrecision);
  return d;
}

TFloatDecimal FloatToDecimalFixed(Extended aValue, int aDecimals) {
  TFloatDecimal d = RawDecimal(aValue);
  if (d.Special || d.Digits.empty()) return d;
  int keep = d.Exponent + aDecimals;
  if (keep > kMaxDigits) keep = kMaxDigits;
  if (keep < 0) {
    RoundDigits(d, -1);
  } else if (keep == 0) {
    // Only the rounding of the first digit decides.
    bool up = d.Digits[0] >= '5';
    if (up) {
      d.Digits = "1";
      d.Exponent += 1;
    } else {
      RoundDigits(d, -1);
    }
  } else {
    RoundDigits(d, keep);
  }
  return d;
}

namespace {

// A number's text with the caller's separators: the digits are formatted with "."
// and "," and nothing else in them is either.
std::string WithSeparators(const std::string& aText, const TFormatSettings& aSettings) {
  std::string out;
  out.reserve(aText.size());
  for (char c : aText) {
    if (c == '.') out += aSettings.DecimalSeparator;
    else if (c == ',') out += aSettings.ThousandSeparator;
    else out += c;
  }
  return out;
}

}  // namespace

std::string AnsiFormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
  return AnsiFormatArgs(aFormat, aArgs, TFormatSettings{});
}

std::string AnsiFormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs,
                           const TFormatSettings& aFormatSettings) {
  const std::string text =
      FormatArgs(TVmCodePage::CodePageToUnicode(CP_ACP, aFormat), aArgs, aFormatSettings);
  return TVmCodePage::WideStringToCodePage(text, CP_ACP);
}

std::string FormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
  static const TFormatSettings kFixed;
  return FormatArgs(aFormat, aArgs, kFixed);
}

std::string FormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs,
                       const TFormatSettings& aFormatSettings) {
  const bool fixedSeparators = aFormatSettings.DecimalSeparator == "." && aFormatSettings.ThousandSeparator == ",";
  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  const size_t n = aFormat.size();
  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= aArgs.size())
      throw EConvertError("No argument for format '" + std::string(aFormat) + "'");
    return aArgs[argIndex++];
  };
  auto readNumber = [&](int& aValue) -> bool {
    if (i < n && aFormat[i] == '*') {
      const TVarRec& a = nextArg();
      if (a.Kind != TVarRec::TKind::vkInteger) InvalidFormat(aFormat);
      aValue = static_cast<int>(a.Integer);
      ++i;
      return true;
    }
    bool any = false;
    aValue = 0;
    while (i < n && aFormat[i] >= '0' && aFormat[i] <= '9') {
      if (aValue < 100000) aValue = aValue * 10 + (aFormat[i] - '0');
      ++i;
      any = true;
    }
    return any;
  };
  while (i < n) {
    char c = aFormat[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < n && aFormat[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"]
    int number = 0;
    bool leftAlign = false;
    size_t save = i;
    bool hasDigits = i < n && aFormat[i] >= '0' && aFormat[i] <= '9';
    if (hasDigits && readNumber(number) && i < n && aFormat[i] == ':') {
      argIndex = static_cast<size_t>(number);
      ++i;
    } else {
      i = save;
    }
    if (i < n && aFormat[i] == '-') {
      leftAlign = true;
      ++i;
    }
    int width = 0;
    readNumber(width);
    int precision = -1;
    if (i < n && aFormat[i] == '.') {
      ++i;
      int p = 0;
      readNumber(p);
      precision = p;
    }
    if (i >= n) InvalidFormat(aFormat);
    char type = static_cast<char>(aFormat[i++] | 0x20);
    const TVarRec& a = nextArg();
    using K = TVarRec::TKind;
    bool isInt = a.Kind == K::vkInteger || a.Kind == K::vkUnsigned;
    std::string text;
    switch (type) {
      case 'd': {
        if (!isInt) InvalidFormat(aFormat);
        bool neg = a.Kind == K::vkInteger && a.Integer < 0;
        std::string digits = a.Kind == K::vkUnsigned
                                 ? std::to_string(a.Unsigned)
                                 : std::to_string(a.Integer < 0 ? -static_cast<uint64_t>(a.Integer)
                                                                : static_cast<uint64_t>(a.Integer));
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, precision - digits.size(), '0');
        text = (neg ? "-" : "") + digits;
        break;
      }
      case 'u': {
        if (!isInt) InvalidFormat(aFormat);
        std::string digits = std::to_string(AsUnsigned(a));
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, precision - digits.size(), '0');
        text = digits;
        break;
      }
      case 'x': {
        if (!isInt) InvalidFormat(aFormat);
        std::string digits = HexText(AsUnsigned(a));
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, precision - digits.size(), '0');
        text = digits;
        break;
      }
      case 'e':
        if (a.Kind != K::vkExtended) InvalidFormat(aFormat);
        text = ScientificText(a.Float, precision < 0 ? 15 : precision, 3);
        break;
      case 'f':
        if (a.Kind != K::vkExtended) InvalidFormat(aFormat);
        text = FixedText(a.Float, precision < 0 ? 2 : std::min(precision, kMaxDigits), false);
        break;
      case 'n':
        if (a.Kind != K::vkExtended) InvalidFormat(aFormat);
        text = FixedText(a.Float, precision < 0 ? 2 : std::min(precision, kMaxDigits), true);
        break;
      case 'g':
        if (a.Kind != K::vkExtended) InvalidFormat(aFormat);
        text = GeneralText(a.Float, precision < 0 ? 15 : precision, 3);
        break;
      case 's':
        if (a.Kind != K::vkString) InvalidFormat(aFormat);
        // Precision and width count characters, not bytes.
        text = std::string(precision >= 0 ? FirstChars(a.Text, static_cast<size_t>(precision)) : a.Text);
        break;
      case 'p': {
        if (a.Kind != K::vkPointer) InvalidFormat(aFormat);
        text = HexText(reinterpret_cast<uintptr_t>(a.Pointer));
        text.insert(0, 16 - text.size(), '0');
        break;
      }
      default:
        InvalidFormat(aFormat);
    }
    if (!fixedSeparators && (type == 'e' || type == 'f' || type == 'g' || type == 'n'))
      text = WithSeparators(text, aFormatSettings);
    const size_t chars = CharCount(text);
    if (width > 0 && chars < static_cast<size_t>(width)) {
      std::string pad(width - chars, ' ');
      text = leftAlign ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

std::string FloatToStr(Extended aValue) { return GeneralText(aValue, 15, 0); }

namespace {
int64_t ToInt64(Extended aValue) {
  // 2^63 is exact in the extended type; anything at or beyond it (or NaN) does not fit.
  if (!(aValue > -9223372036854775808.0L - 1 && aValue < 9223372036854775808.0L))
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(aValue);
}
}  // namespace

int64_t Round(Extended aValue) { return ToInt64(std::nearbyintl(aValue)); }

int64_t Trunc(Extended aValue) { return ToInt64(std::truncl(aValue)); }

}  // namespace vm

namespace vm {

namespace {

// One section of a picture, as a list of items in their order.
struct TPictureItem {
  enum class TKind { Digit, Point, Exponent, Literal };
  TKind Kind;
  bool Required = false;  // a '0' (digit) placeholder
  std::string Text;       // a literal's text
};

struct TPicture {
  std::vector<TPictureItem> Items;
  int IntDigits = 0;      // placeholders before the point
  int FirstZero = -1;     // index of the first '0' placeholder, -1 when none
  int LastZero = -1;      // index of the last '0' placeholder
  int Digits = 0;         // all placeholders
  bool Thousands = false;
  bool Scientific = false;
  bool ExpPlus = false;
  int ExpDigits = 0;
};

// Splits a picture at ";" outside quotes.
std::vector<std::string> Sections(std::string_view aFormat) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : aFormat) {
    if (quote) {
      if (c == quote) quote = 0;
      out.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out.back() += c;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

TPicture ParsePicture(const std::string& aSection) {
  using K = TPictureItem::TKind;
  TPicture p;
  bool afterPoint = false, afterExponent = false;
  auto literal = [&](char c) {
    if (p.Items.empty() || p.Items.back().Kind != K::Literal) p.Items.push_back({K::Literal, false, ""});
    p.Items.back().Text += c;
  };
  const size_t n = aSection.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = aSection[i];
    if (c == '"' || c == '\'') {
      for (++i; i < n && aSection[i] != c; ++i) literal(aSection[i]);
      continue;
    }
    if (afterExponent) {
      literal(c);
    } else if (c == '0' || c == '#') {
      if (c == '0') {
        if (p.FirstZero < 0) p.FirstZero = p.Digits;
        p.LastZero = p.Digits;
      }
      ++p.Digits;
      if (!afterPoint) ++p.IntDigits;
      p.Items.push_back({K::Digit, c == '0', ""});
    } else if (c == '.') {
      if (!afterPoint) p.Items.push_back({K::Point, false, ""});
      afterPoint = true;  // a second point is dropped
    } else if (c == ',') {
      p.Thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < n && (aSection[i + 1] == '+' || aSection[i + 1] == '-')) {
      p.Scientific = true;
      p.ExpPlus = aSection[i + 1] == '+';
      for (i += 2; i < n && aSection[i] == '0'; ++i) ++p.ExpDigits;
      --i;
      p.Items.push_back({K::Exponent, false, ""});
      afterExponent = true;
    } else {
      literal(c);
    }
  }
  return p;
}

// Puts the digits into the placeholders one by one, as the system's runtime does:
// integer digits fill the integer placeholders from the right (digits beyond them
// all go to the first one), decimals fill the decimal placeholders from the left,
// and literals stay where they stand, also between placeholders.
std::string ApplyPicture(const TPicture& p, const TFloatDecimal& d, int aExponent, bool aSign) {
  using K = TPictureItem::TKind;
  const int decimals = p.Digits - p.IntDigits;
  // The integer digits to print, with the zeros the '0' placeholders ask for.
  std::string intDigits;
  for (int k = 0; k < d.Exponent; ++k) intDigits += k < static_cast<int>(d.Digits.size()) ? d.Digits[k] : '0';
  if (p.Scientific) {
    // Exactly as many integer digits as placeholders; the exponent takes the rest.
    intDigits = d.Digits.substr(0, std::min<size_t>(p.IntDigits, d.Digits.size()));
    intDigits.resize(d.Digits.empty() ? 0 : p.IntDigits, '0');
  }
  const int requiredInt = p.FirstZero >= 0 && p.FirstZero < p.IntDigits ? p.IntDigits - p.FirstZero : 0;
  if (static_cast<int>(intDigits.size()) < requiredInt) intDigits.insert(0, requiredInt - intDigits.size(), '0');
  // The decimals: up to the last '0' placeholder always, beyond it while digits remain.
  const int requiredDec = p.LastZero >= p.IntDigits ? p.LastZero - p.IntDigits + 1 : 0;
  const int first = p.Scientific ? p.IntDigits : d.Exponent;  // index in Digits of the first decimal
  std::string decDigits;
  for (int k = 0; k < decimals; ++k) {
    const int idx = first + k;
    if (idx >= static_cast<int>(d.Digits.size()) && k >= requiredDec) break;  // no digits left
    decDigits += idx >= 0 && idx < static_cast<int>(d.Digits.size()) ? d.Digits[idx] : '0';
  }
  for (int k = static_cast<int>(decDigits.size()); k > requiredDec && decDigits[k - 1] == '0'; --k) decDigits.pop_back();
  // Nothing at all to print: one zero stands for the value.
  if (intDigits.empty() && decDigits.empty()) intDigits = "0";

  std::string out = aSign ? "-" : "";
  const int intCount = static_cast<int>(intDigits.size());
  int nextInt = 0, intSlot = 0, decSlot = 0;
  auto putInt = [&](int aUpTo) {  // prints integer digits up to index aUpTo (exclusive)
    for (; nextInt < aUpTo; ++nextInt) {
      out += intDigits[nextInt];
      const int place = intCount - nextInt;  // places from the right, 1-based
      if (p.Thousands && place > 1 && (place - 1) % 3 == 0) out += ',';
    }
  };
  for (const TPictureItem& item : p.Items) {
    switch (item.Kind) {
      case K::Literal:
        out += item.Text;
        break;
      case K::Digit:
        if (intSlot < p.IntDigits) {
          ++intSlot;
          // This placeholder takes the digit at its place from the right, the first
          // one also every digit before it.
          putInt(intCount - (p.IntDigits - intSlot));
        } else {
          if (decSlot < static_cast<int>(decDigits.size())) out += decDigits[decSlot];
          ++decSlot;
        }
        break;
      case K::Point:
        putInt(intCount);  // a picture without integer placeholders
        if (!decDigits.empty()) out += '.';
        break;
      case K::Exponent:
        putInt(intCount);
        out += ExponentText(aExponent, p.ExpDigits, p.ExpPlus);
        break;
    }
  }
  putInt(intCount);  // a picture without placeholders before the end
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view aFormat, Extended aValue) {
  if (std::isnan(aValue) || std::isinf(aValue)) return FloatToStr(aValue);
  if (aFormat.empty()) return FloatToStr(aValue);
  std::vector<std::string> sections = Sections(aFormat);
  auto pick = [&](size_t aIndex) -> size_t {
    return aIndex < sections.size() && !sections[aIndex].empty() ? aIndex : 0;
  };
  size_t section = aValue < 0 ? pick(1) : aValue == 0 ? pick(2) : 0;
  for (int pass = 0;; ++pass) {
    TPicture p = ParsePicture(sections[section]);
    if (p.Digits == 0 && !p.Scientific) {
      // No placeholder: the picture's text alone.
      std::string out;
      for (const TPictureItem& item : p.Items)
        if (item.Kind == TPictureItem::TKind::Literal) out += item.Text;
      return out;
    }
    TFloatDecimal d = p.Scientific ? FloatToDecimal(aValue, std::max(p.Digits, 1))
                                   : FloatToDecimalFixed(aValue, p.Digits - p.IntDigits);
    // A value that rounds to zero takes the zero section when there is one.
    if (pass == 0 && d.Digits.empty() && section != 2 && pick(2) == 2) {
      section = 2;
      continue;
    }
    // More integer digits than the decimal form holds: the general form.
    if (!p.Scientific && d.Exponent > kMaxDigits) return GeneralText(aValue, 15, 0);
    const int exponent = d.Digits.empty() ? 0 : d.Exponent - p.IntDigits;
    const bool sign = section == 0 && d.Negative && !d.Digits.empty();
    return ApplyPicture(p, d, exponent, sign);
  }
}

}  // namespace vm
