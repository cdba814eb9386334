/*
 * Puts strict checks in front of TQvJsonReader, so that a wrong value in the input file stops the
 * load instead of being passed over. Most readers take the same path: Present checks the way to
 * the member and its type, the plain reader or UnitValue converts it, the bounds are judged, and
 * only then is the output written. A member that is missing or null gives false and leaves the
 * output alone. Wrong types throw EQvInputError, while values out of bounds throw
 * EQvJsonRangeError through Refuse.
 */
#include "uQvJsonChecked.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "uQvReaderMembers.h"
#include "uVmFormat.h"

namespace qv {

namespace {

using JR = TQvJsonReader;

const char* TypeName(TJsonType aType) {
  switch (aType) {
    case TJsonType::jtNull: return "null";
    case TJsonType::jtBoolean: return "a Boolean";
    case TJsonType::jtNumber: return "a number";
    case TJsonType::jtString: return "a text";
    case TJsonType::jtArray: return "an array";
    case TJsonType::jtObject: return "an object";
  }
  return "a value";
}

std::string Key(std::string_view aKey) { return QuoteForMessage(aKey); }

// The value of a unit read at aKey in the internal unit of its quantity, unrounded and
// unbounded (the caller checks its bounds); its unit error gains the key and the value,
// and a text that holds no number is refused, saying why (the plain reader would keep
// the default).
bool UnitValue(const TJsonValue& aJson, std::string_view aKey, TUnitQuantity aQuantity, int aUnits, const char* aWhat,
               Extended& aValue) {
  // The messages below dereference v, so callers must have seen Present return true for this key.
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  try {
    // Range errors pass through as they are, a unit error keeps its text but becomes an input
    // error, and other JSON errors also gain the key and value.
    if (JR::ReadUnitValue(aJson, aKey, aQuantity, aUnits, aValue)) return true;
  } catch (const EQvJsonRangeError&) {
    throw;
  } catch (const EQvJsonUnitError& e) {
    throw EQvInputError(e.Message());
  } catch (const EQvJsonError& e) {
    throw EQvInputError(vm::Format("%s (key %s, value %s)", e.Message(), Key(aKey), ValueForMessage(*v)));
  }
  // Reached when the plain reader found no number. The function thus returns true or throws, which
  // is why its callers ignore the result.
  throw EQvInputError(vm::Format("Value of %s is no %s: %s, %s (%s)", Key(aKey), aWhat, ValueForMessage(*v),
                                 NoNumberCause(aQuantity, v->Text()), UnitFormsText(aQuantity)));
}

}  // namespace

std::string ValueForMessage(const TJsonValue& aValue) {
  if (aValue.IsString()) return QuoteForMessage(aValue.Text());
  std::string text = aValue.IsNumber() ? aValue.Text() : PrintJson(aValue);
  // In UTF-8 the bytes after a character's first have the form 10xxxxxx. While the first byte to
  // be cut off is one of these, the cut moves back, so a three-byte character split after its
  // second byte is dropped whole.
  if (text.size() > kQuoteChars) {
    // Shown unquoted, shortened on a character boundary.
    std::size_t end = kQuoteChars;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = EscapeForLog(std::string_view(text).substr(0, end)) + "...";
  }
  return text;
}

void TQvCheckedReader::CheckPath(const TJsonValue& aJson, std::string_view aKey) {
  // Each member on the way to the key's last part holds an object when it is given: a
  // "limits" of 5 (or null) would drop every limit under it without a word.
  const TJsonValue* current = &aJson;
  // For "reuseWaste.edging.enabled" this checks "reuseWaste" and then "reuseWaste.edging"; the
  // last part is left to the caller. A key without a dot passes unchecked. A step that is missing
  // ends the walk quietly, since nothing under it can be given either.
  for (std::size_t start = 0, dot = aKey.find('.'); dot != std::string_view::npos;
       start = dot + 1, dot = aKey.find('.', start)) {
    if (!current->IsObject()) return;
    current = current->Find(aKey.substr(start, dot - start));
    if (!current) return;
    if (!current->IsObject())
      throw EQvInputError(vm::Format("Wrong type for %s: an object is expected, not %s%s", Key(aKey.substr(0, dot)),
                                     TypeName(current->Type()),
                                     current->IsNull() ? std::string() : " " + ValueForMessage(*current)));
  }
}

// True guarantees that the member exists, is not null and has one of the two types, so callers may
// dereference it. Callers that allow a single type pass it twice.
bool TQvCheckedReader::Present(const TJsonValue& aJson, std::string_view aKey, const char* aExpected, TJsonType aType,
                               TJsonType aOther) {
  CheckPath(aJson, aKey);
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  if (!v || v->IsNull()) return false;
  if (v->Type() == aType || v->Type() == aOther) return true;
  throw EQvInputError(vm::Format("Wrong type for %s: %s is expected, not %s %s", Key(aKey), aExpected,
                                 TypeName(v->Type()), ValueForMessage(*v)));
}

bool TQvCheckedReader::Bool(const TJsonValue& aJson, std::string_view aKey, bool& aValue) {
  if (!Present(aJson, aKey, "true or false", TJsonType::jtBoolean, TJsonType::jtBoolean)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

namespace {

// The digits of a JSON number's text written with a fraction or an exponent ("12.0",
// "1.2e1", "1e3") when its value is whole ("12", "1000"); false when it is not. Worked
// on the decimal text, so no value is rounded into a whole one; a value of more than
// kWholeDigits digits is given as such, too long for any whole type.
constexpr std::size_t kWholeDigits = 21;
// Collects the digits without the point and counts the power of ten apart. "1.20e1" gives digits
// 120 with exponent -1; dropping the trailing zero leaves 12 with exponent 0, so the result is
// "12". "1.25e1" keeps 125 with exponent -1, which is 12.5, and returns false.
bool WholeDigitsOf(std::string_view aText, std::string& aWhole) {
  std::size_t i = 0;
  std::string sign;
  if (i < aText.size() && aText[i] == '-') sign = aText[i++];
  std::string digits;
  int64_t exponent = 0;
  for (; i < aText.size() && aText[i] >= '0' && aText[i] <= '9'; ++i) digits += aText[i];
  if (i < aText.size() && aText[i] == '.')
    for (++i; i < aText.size() && aText[i] >= '0' && aText[i] <= '9'; ++i) {
      digits += aText[i];
      --exponent;
    }
  if (i < aText.size() && (aText[i] == 'e' || aText[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < aText.size() && (aText[i] == '+' || aText[i] == '-')) negative = aText[i++] == '-';
    int64_t e = 0;
    // Further digits are consumed but no longer added once e reaches a million, so an exponent of
    // any length cannot overflow.
    for (; i < aText.size() && aText[i] >= '0' && aText[i] <= '9'; ++i)
      if (e < 1'000'000) e = e * 10 + (aText[i] - '0');
    exponent += negative ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Zero is whole whatever its exponent, and it loses its sign: "-0.0" gives "0". Returning here
  // also ensures a non-zero digit for the loop below, which therefore never empties the string.
  if (first == std::string::npos) {
    aWhole = "0";
    return true;
  }
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // The last digit is not zero any more, so a negative exponent means a real fraction.
  if (exponent < 0) return false;
  // A 64-bit number has at most 20 digits, so the 22 nines make the conversion in ReadWhole fail
  // as out of range. This also keeps "1e1000000" from building a string of a million zeros.
  if (static_cast<int64_t>(digits.size()) + exponent > static_cast<int64_t>(kWholeDigits))
    aWhole = sign + std::string(kWholeDigits + 1, '9');
  else
    aWhole = sign + digits + std::string(static_cast<std::size_t>(exponent), '0');
  return true;
}

// A whole number at aKey, also when written with a fraction or an exponent whose value
// is whole: "12.0" is 12. A fraction is refused as "not a whole number", a value beyond
// the type as out of range, as the plain read does.
template <class T>
bool ReadWhole(const TJsonValue& aJson, std::string_view aKey, T& aValue) {
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  const std::string& text = v->Text();
  // Text without a point or exponent goes to the plain reader; only the other forms need the
  // decimal work below.
  if (text.find_first_of(".eE") == std::string::npos) return JR::ReadSetting(aJson, aKey, aValue);
  std::string whole;
  if (!WholeDigitsOf(text, whole))
    throw EQvJsonRangeError(
        vm::Format("Value of %s is not a whole number: %s", Key(aKey), QuoteForMessage(text)));
  T result{};
  const bool negativeZero = std::is_unsigned_v<T> && whole == "-0";
  // Converts without going through floating point, so large values stay exact. For an unsigned
  // type from_chars takes no minus sign, so "-5.0" ends up in the range error too.
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), result);
  if (!negativeZero && (ec != std::errc() || end != whole.data() + whole.size()))
    throw EQvJsonRangeError(
        vm::Format("Value out of range for %s: %s (%s)", Key(aKey), QuoteForMessage(text), WholeRangeText<T>()));
  aValue = negativeZero ? T{} : result;
  return true;
}

}  // namespace

bool TQvCheckedReader::Int32(const TJsonValue& aJson, std::string_view aKey, int32_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return ReadWhole(aJson, aKey, aValue);
}

bool TQvCheckedReader::UInt32(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return ReadWhole(aJson, aKey, aValue);
}

bool TQvCheckedReader::Int64(const TJsonValue& aJson, std::string_view aKey, int64_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return ReadWhole(aJson, aKey, aValue);
}

bool TQvCheckedReader::Float(const TJsonValue& aJson, std::string_view aKey, Extended& aValue) {
  if (!Present(aJson, aKey, "a number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

// Numbers are accepted as well, so a title of 12 without quotes is not refused.
bool TQvCheckedReader::Text(const TJsonValue& aJson, std::string_view aKey, std::string& aValue) {
  if (!Present(aJson, aKey, "a text", TJsonType::jtString, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::Length(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, int32_t& aValue,
                              TLengthRounding aRounding) {
  if (!Present(aJson, aKey, "a length", TJsonType::jtNumber, TJsonType::jtString)) return false;
  Extended tenths = 0;
  UnitValue(aJson, aKey, TUnitQuantity::Length, aUnits, "length", tenths);
  // Lengths are held in tenths of a millimetre, and 2147483647 of them are about 214.7 km. Written
  // as a negated comparison so that NaN is refused too.
  if (!(std::fabs(tenths) < 2147483647.5L))
    Refuse(aJson, aKey, "beyond 214 km either way, the longest length that is held");
  aValue = JR::RoundLength(tenths, aRounding, aKey, JR::ReadSetting(aJson, aKey)->Text());
  return true;
}

bool TQvCheckedReader::UnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits,
                                      uint32_t& aValue, TLengthRounding aRounding) {
  if (!Present(aJson, aKey, "a length", TJsonType::jtNumber, TJsonType::jtString)) return false;
  Extended tenths = 0;
  UnitValue(aJson, aKey, TUnitQuantity::Length, aUnits, "length", tenths);
  // Judged as given, before rounding: -0.01 mm is negative, though it rounds to 0.
  if (tenths < 0) Refuse(aJson, aKey, "a length may not be negative");
  // Lets through less than one tenth above the limit, so that the rounding decides. With 10 km as
  // 100000000 tenths, 100000000.4 passes when rounded down and is refused by the second check when
  // rounded up. This first check also keeps huge values and NaN away from the rounding.
  if (!(tenths < static_cast<Extended>(kMaxInputLength) + 1))
    Refuse(aJson, aKey, "longer than 10 km, the longest length of a job");
  const int32_t v = JR::RoundLength(tenths, aRounding, aKey, JR::ReadSetting(aJson, aKey)->Text());
  if (static_cast<uint32_t>(v) > kMaxInputLength) Refuse(aJson, aKey, "longer than 10 km, the longest length of a job");
  aValue = static_cast<uint32_t>(v);
  return true;
}

// The seconds are handed on unrounded, fractions included. The limit leaves half a second of room,
// and its negated form refuses NaN.
bool TQvCheckedReader::Time(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended& aValue) {
  if (!Present(aJson, aKey, "a time", TJsonType::jtNumber, TJsonType::jtString)) return false;
  Extended seconds = 0;
  UnitValue(aJson, aKey, TUnitQuantity::Time, aUnits, "time", seconds);
  if (seconds < 0) Refuse(aJson, aKey, "a time may not be negative");
  if (!(seconds < kMaxTimeSeconds + 0.5L))
    Refuse(aJson, aKey, "longer than 2147483647 seconds (about 68 years), the longest time that is read");
  aValue = seconds;
  return true;
}

bool TQvCheckedReader::Percent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits,
                               int32_t& aValue) {
  if (!Present(aJson, aKey, "a percentage", TJsonType::jtNumber, TJsonType::jtString)) return false;
  Extended percent = 0;
  UnitValue(aJson, aKey, TUnitQuantity::Percent, aUnits, "percentage", percent);
  // Judged as given: 100.4% is above 100%, though it rounds to 100.
  if (!(percent >= 0 && percent <= 100)) Refuse(aJson, aKey, "not between 0% and 100%");
  // Rounded only after the check, so 99.6% is held as 100 while 100.4% was already refused.
  aValue = static_cast<int32_t>(vm::Round(percent));
  return true;
}

// Only infinite and NaN results are refused; negative angles and those beyond a full turn are
// handed on as they are.
bool TQvCheckedReader::Angle(const TJsonValue& aJson, std::string_view aKey, TAngleUnits aUnits, Extended& aRadians) {
  if (!Present(aJson, aKey, "an angle", TJsonType::jtNumber, TJsonType::jtString)) return false;
  Extended radians = 0;
  UnitValue(aJson, aKey, TUnitQuantity::Angle, aUnits, "angle", radians);
  if (!std::isfinite(radians)) Refuse(aJson, aKey, "beyond every angle that is read");
  aRadians = radians;
  return true;
}

// Checks the type itself because three are allowed, an array, a text or a number, and Present
// takes only two.
bool TQvCheckedReader::Set(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                           uint32_t& aValue) {
  CheckPath(aJson, aKey);
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  if (!v || v->IsNull()) return false;
  if (!v->IsArray() && !v->IsString() && !v->IsNumber())
    throw EQvInputError(vm::Format("Wrong type for %s: an array of names is expected, not %s %s", Key(aKey),
                                   TypeName(v->Type()), ValueForMessage(*v)));
  return JR::ReadSetSetting(aJson, aKey, aInfo, aValue);
}

// The dot added to the key makes CheckPath treat the member itself as a step on the way. For
// "defaultUnits" a null therefore throws there, and nullptr is returned only when the member or an
// object above it is missing.
const TJsonValue* TQvCheckedReader::Object(const TJsonValue& aJson, std::string_view aKey) {
  // Null stands for an object left out nowhere: what it would hold is not there either.
  CheckPath(aJson, std::string(aKey) + ".");
  if (!Present(aJson, aKey, "an object", TJsonType::jtObject, TJsonType::jtObject)) return nullptr;
  return JR::ReadSetting(aJson, aKey);
}

namespace {

// One member of "defaultUnits": a known name or alias, else an error listing the aliases.
template <class T>
void ReadUnitName(const TJsonValue& aUnits, std::string_view aKey, const char* aWhat, T& aValue) {
  const TJsonValue* v = JR::ReadSetting(aUnits, aKey);
  if (!v || v->IsNull()) return;
  // The key is read relative to the "defaultUnits" object, so the messages need the full path put
  // back.
  const std::string key = "defaultUnits." + std::string(aKey);
  if (!v->IsString() && !v->IsNumber())
    throw EQvInputError(vm::Format("Wrong type for %s: a unit name is expected, not %s %s", Key(key),
                                   TypeName(v->Type()), ValueForMessage(*v)));
  const TEnumTypeInfo& info = TEnumTraits<T>::Info();
  int ordinal = 0;
  if (!FindEnum(info, v->Text(), ordinal)) {
    std::string known;
    for (std::size_t i = 0; i < info.Count; ++i) {
      // Values without an alias are left out of the list of known units.
      if (info.Values[i].Alias.empty()) continue;
      if (!known.empty()) known += ", ";
      known += QuoteForMessage(info.Values[i].Alias);
    }
    throw EQvInputError(vm::Format("Unknown %s units! (key %s, value %s; known units: %s)", aWhat, Key(key),
                                   ValueForMessage(*v), known));
  }
  aValue = static_cast<T>(ordinal);
}

}  // namespace

// Every member of "defaultUnits" that DefaultUnits reads.
constexpr std::string_view kDefaultUnitsKeys[] = {"time", "percent", "length", "field", "angle"};

// Units that are not given keep what aUnits held before, so the caller supplies the defaults. The
// members are written one by one: an error in a later one leaves the earlier ones already changed.
void TQvCheckedReader::DefaultUnits(const TJsonValue& aDocument, TDefaultUnits& aUnits) {
  const TJsonValue* units = Object(aDocument, "defaultUnits");
  if (!units) return;
  WarnUnreadMembers(*units, {kDefaultUnitsKeys}, "defaultUnits.");
  ReadUnitName(*units, "time", "time", aUnits.Time);
  ReadUnitName(*units, "percent", "percent", aUnits.Percent);
  ReadUnitName(*units, "length", "length", aUnits.Length);
  ReadUnitName(*units, "field", "field", aUnits.Field);
  ReadUnitName(*units, "angle", "angle", aUnits.Angle);
}

// The other two overloads end here. It never returns, and the checks above rely on that: the code
// after a Refuse uses the value as being in range.
void TQvCheckedReader::Refuse(std::string_view aKey, std::string_view aValue, std::string_view aReason) {
  throw EQvJsonRangeError(vm::Format("Value out of range for %s: %s (%s)", Key(aKey), aValue, aReason));
}

void TQvCheckedReader::Refuse(std::string_view aKey, int64_t aValue, std::string_view aReason) {
  Refuse(aKey, std::to_string(aValue), aReason);
}

// Shows the value as the file gives it, not the converted number. The key must be present, since
// its value is dereferenced.
void TQvCheckedReader::Refuse(const TJsonValue& aJson, std::string_view aKey, std::string_view aReason) {
  Refuse(aKey, ValueForMessage(*JR::ReadSetting(aJson, aKey)), aReason);
}

TReaderKeys DefaultUnitsMemberKeys() { return kDefaultUnitsKeys; }

}  // namespace qv
