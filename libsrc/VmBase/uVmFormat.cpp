#include "uVmFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

std::string FixedText(Extended aValue, int aDecimals, bool aThousands) {
  TFloatDecimal d = FloatToDecimalFixed(aValue, aDecimals);
  if (d.Special) return d.Negative && d.Digits == "INF" ? "-INF" : d.Digits;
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

std::string FormatArgs(std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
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
        text = std::string(a.Text);
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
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
    if (static_cast<int>(text.size()) < width) {
      std::string pad(width - text.size(), ' ');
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

struct TPicture {
  std::string Prefix, Suffix;
  int IntZeros = 0;      // '0' placeholders before the point
  int MinDecimals = 0;   // up to the last '0' after the point
  int MaxDecimals = 0;   // '0' and '#' after the point
  bool Thousands = false;
  bool Scientific = false;
  bool ExpPlus = false;
  int ExpDigits = 0;
  bool Empty = true;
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
  TPicture p;
  bool afterPoint = false, seenPlaceholder = false, done = false;
  char quote = 0;
  size_t i = 0;
  const size_t n = aSection.size();
  auto literal = [&](char c) {
    if (!seenPlaceholder) p.Prefix += c;
    else if (done || afterPoint || true) p.Suffix += c;
  };
  while (i < n) {
    char c = aSection[i];
    if (quote) {
      if (c == quote) quote = 0;
      else literal(c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      ++i;
      continue;
    }
    if (done) {
      literal(c);
      ++i;
      continue;
    }
    if (c == '0' || c == '#') {
      if (!p.Suffix.empty()) p.Suffix.clear();  // literals between placeholders are dropped
      seenPlaceholder = true;
      p.Empty = false;
      if (afterPoint) {
        ++p.MaxDecimals;
        if (c == '0') p.MinDecimals = p.MaxDecimals;
      } else if (c == '0') {
        ++p.IntZeros;
      } else if (p.IntZeros > 0) {
        ++p.IntZeros;  // '#' after a '0' still asks for a digit
      }
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      seenPlaceholder = true;
      p.Empty = false;
    } else if (c == ',' && !afterPoint) {
      p.Thousands = true;
    } else if ((c == 'E' || c == 'e') && seenPlaceholder && i + 1 < n &&
               (aSection[i + 1] == '+' || aSection[i + 1] == '-')) {
      p.Scientific = true;
      p.ExpPlus = aSection[i + 1] == '+';
      i += 2;
      while (i < n && aSection[i] == '0') {
        ++p.ExpDigits;
        ++i;
      }
      done = true;
      continue;
    } else {
      literal(c);
    }
    ++i;
  }
  return p;
}

std::string ApplyPicture(const TPicture& p, Extended aValue, bool aWithSign) {
  std::string body;
  if (p.Scientific) {
    int digits = 1 + p.MaxDecimals;
    TFloatDecimal d = FloatToDecimal(aValue, digits);
    std::string ds = d.Digits.empty() ? "0" : d.Digits;
    int exp = d.Digits.empty() ? 0 : d.Exponent - 1;
    std::string frac = ds.size() > 1 ? ds.substr(1) : "";
    while (static_cast<int>(frac.size()) < p.MinDecimals) frac += '0';
    body = ds.substr(0, 1);
    if (!frac.empty()) body += "." + frac;
    body += ExponentText(exp, p.ExpDigits, p.ExpPlus);
    if (aWithSign && d.Negative) body.insert(0, "-");
  } else {
    TFloatDecimal d = FloatToDecimalFixed(aValue, p.MaxDecimals);
    std::string intPart;
    for (int k = 0; k < d.Exponent; ++k)
      intPart += k < static_cast<int>(d.Digits.size()) ? d.Digits[k] : '0';
    if (static_cast<int>(intPart.size()) < p.IntZeros) intPart.insert(0, p.IntZeros - intPart.size(), '0');
    std::string frac;
    for (int k = 0; k < p.MaxDecimals; ++k) {
      int idx = d.Exponent + k;
      frac += (idx >= 0 && idx < static_cast<int>(d.Digits.size())) ? d.Digits[idx] : '0';
    }
    while (static_cast<int>(frac.size()) > p.MinDecimals && frac.back() == '0') frac.pop_back();
    body = p.Thousands ? WithThousands(intPart) : intPart;
    if (!frac.empty()) body += "." + frac;
    if (body.empty()) body = "0";
    if (aWithSign && d.Negative && !d.Digits.empty()) body.insert(0, "-");
  }
  return p.Prefix + body + p.Suffix;
}

}  // namespace

std::string FormatFloat(std::string_view aFormat, Extended aValue) {
  if (std::isnan(aValue) || std::isinf(aValue)) return FloatToStr(aValue);
  std::vector<std::string> sections = Sections(aFormat);
  if (aFormat.empty()) return FloatToStr(aValue);
  const std::string* section = &sections[0];
  bool withSign = true;
  if (aValue < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = &sections[1];
    withSign = false;
  } else if (aValue == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = &sections[2];
  }
  TPicture p = ParsePicture(*section);
  if (p.Empty) return p.Prefix + p.Suffix;
  return ApplyPicture(p, aValue, withSign);
}

}  // namespace vm
