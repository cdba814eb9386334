#include "uQvJsonReader.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include "uVmFormat.h"

namespace qv {

namespace {

const char kPathError[] = "Something wrong with the path!";

thread_local TJsonLookupWatch* theLookupWatch = nullptr;

std::vector<std::string_view> SplitPath(std::string_view aKey) {
  if (aKey.empty()) throw EQvJsonError(kPathError);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = aKey.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(aKey.substr(start));
      return parts;
    }
    parts.push_back(aKey.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string KeyText(std::string_view aKey) { return EscapeForLog(aKey); }

[[noreturn]] void RaiseRange(std::string_view aKey, std::string_view aText) {
  if (aKey.empty()) throw EQvJsonRangeError(vm::Format("Value out of range: %s", QuoteForMessage(aText)));
  throw EQvJsonRangeError(vm::Format("Value out of range for \"%s\": %s", KeyText(aKey), QuoteForMessage(aText)));
}

// A number's text as a whole number; a fraction or an exponent raises.
template <class T>
T WholeNumber(const TJsonValue& aValue, std::string_view aKey) {
  const std::string& text = aValue.Text();
  if (text.find_first_of(".eE") != std::string::npos)
    throw EQvJsonRangeError(
        vm::Format("Value of \"%s\" is not a whole number: %s", KeyText(aKey), QuoteForMessage(text)));
  T result{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if constexpr (std::is_unsigned_v<T>) {
    if (first != last && *first == '-') {
      // "-0" is zero; every other negative number is out of range.
      bool zero = true;
      for (const char* p = first + 1; p != last; ++p) zero = zero && *p == '0';
      if (zero) return 0;
      RaiseRange(aKey, text);
    }
  }
  const auto [end, ec] = std::from_chars(first, last, result);
  if (ec != std::errc() || end != last) RaiseRange(aKey, text);
  return result;
}

Extended NumberValue(const TJsonValue& aValue, std::string_view aKey) {
  // A JSON number counts by its double value; unit conversions then run in extended.
  double d = 0;
  const std::string& text = aValue.Text();
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || !std::isfinite(d)) RaiseRange(aKey, text);
  return d;
}

// Times and angles are kept as extended floats but written back as JSON numbers or
// texts of double range: a value beyond it (1e4000s) is refused where it is read.
Extended CheckFloat(Extended aValue, std::string_view aKey, std::string_view aText) {
  if (!std::isfinite(aValue) || std::fabs(aValue) > std::numeric_limits<double>::max()) RaiseRange(aKey, aText);
  return aValue;
}

int32_t NearestInt32(Extended aValue, std::string_view aKey, std::string_view aText) {
  if (!(aValue > -2147483648.5L && aValue < 2147483647.5L)) RaiseRange(aKey, aText);
  return static_cast<int32_t>(vm::Round(aValue));
}

bool ConvertLength(Extended aValue, TLengthUnits aUnits, int32_t& aOut, std::string_view aKey, std::string_view aText,
                   TLengthRounding aRounding = TLengthRounding::Nearest) {
  if (aUnits > luInches) throw EQvJsonError("Unknown length units!");
  Extended tenths = aValue * LengthFactor(aUnits);
  if (aRounding != TLengthRounding::Nearest && std::isfinite(tenths)) {
    // The binary value of a decimal (4.4 mm) lies a little off its tenths: within a
    // millionth of a tenth it is that tenth, whichever way the length is rounded.
    const Extended whole = std::nearbyint(tenths);
    if (std::fabs(tenths - whole) <= 1e-6L)
      tenths = whole;
    else
      tenths = aRounding == TLengthRounding::Up ? std::ceil(tenths) : std::floor(tenths);
  }
  aOut = NearestInt32(tenths, aKey, aText);
  return true;
}

bool ConvertTime(Extended aValue, TTimeUnits aUnits, Extended& aOut, std::string_view aKey, std::string_view aText) {
  if (aUnits > tuDays) throw EQvJsonError("Unknown time units!");
  aOut = CheckFloat(aValue * TimeFactor(aUnits), aKey, aText);
  return true;
}

bool ConvertPercent(Extended aValue, TPercentUnits aUnits, int32_t& aOut, std::string_view aKey, std::string_view aText) {
  if (aUnits > puPercent) throw EQvJsonError("Unknown percent units!");
  aOut = NearestInt32(aValue, aKey, aText);
  return true;
}

bool ConvertAngle(Extended aValue, TAngleUnits aUnits, Extended& aOut, std::string_view aKey, std::string_view aText) {
  if (aUnits > auRadians) throw EQvJsonError("Unknown angle units!");
  aOut = CheckFloat(aUnits == auDegrees ? aValue * kPi / 180 : aValue, aKey, aText);
  return true;
}

// What a unit text may be, for the messages of a text that is none.
struct TUnitForms {
  const char* Quantity;  // "length", as in "a length is ..."
  const char* Title;     // "Length", as in "Length not in a readable form!"
  const char* UnitsWord; // "length", as in "Unknown length units!"
  const TEnumTypeInfo& Units;
  const char* Example;   // "12.5mm"
};

const TUnitForms kLengthForms{"length", "Length", "length", kTLengthUnitsInfo, "12.5mm"};
const TUnitForms kTimeForms{"time", "Time", "time", kTTimeUnitsInfo, "1.5h"};
const TUnitForms kPercentForms{"percentage", "Percentage", "percent", kTPercentUnitsInfo, "50%"};
const TUnitForms kAngleForms{"angle", "Angle", "angle", kTAngleUnitsInfo, "45deg"};

const TUnitForms& FormsOf(TUnitQuantity aQuantity) {
  switch (aQuantity) {
    case TUnitQuantity::Time: return kTimeForms;
    case TUnitQuantity::Percent: return kPercentForms;
    case TUnitQuantity::Angle: return kAngleForms;
    case TUnitQuantity::Length: break;
  }
  return kLengthForms;
}

std::string UnitList(const TEnumTypeInfo& aUnits) {
  std::string list;
  for (std::size_t i = 0; i < aUnits.Count; ++i)
    if (!aUnits.Values[i].Alias.empty())
      list += (list.empty() ? "" : ", ") + QuoteForMessage(aUnits.Values[i].Alias);
  return list;
}

// A word that names a unit, if one the reader does not know: letters (any non-ASCII
// character counts as one: "µm", "°") or percent signs.
bool IsUnitWord(std::string_view aText) {
  if (aText.empty()) return false;
  for (const char c : aText) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80 || u == '%')) return false;
  }
  return true;
}

// The error of a text that reads as a number followed by aRest, aRest being no unit of
// its quantity. A rest that is a word ("8ft", "12.5MM", "12.5 mm") names a unit the
// reader does not know; any other ("3/4in", "1,5mm", "96\"", "23 3/4in") means that
// the number is not written in a form the reader takes.
[[noreturn]] void RaiseUnitText(TUnitQuantity aQuantity, std::string_view aKey, std::string_view aText,
                                std::string_view aRest) {
  const TUnitForms& forms = FormsOf(aQuantity);
  std::string_view number = aText.substr(0, aText.size() - aRest.size());
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  std::string_view word = aRest;
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  const std::string where = (aKey.empty() ? std::string() : vm::Format("key \"%s\", ", KeyText(aKey))) +
                            vm::Format("value %s", QuoteForMessage(aText));
  if (IsUnitWord(word))
    throw EQvJsonUnitError(
        vm::Format("Unknown %s units! (%s; known units: %s, written as shown right after the number, such as %s)",
                   forms.UnitsWord, where, UnitList(forms.Units), forms.Example));
  throw EQvJsonUnitError(
      vm::Format("%s not in a readable form! (%s; the number %s is followed by %s, which is no unit: %s)", forms.Title,
                 where, QuoteForMessage(number), QuoteForMessage(aRest), UnitFormsText(aQuantity)));
}

// Parses a unit text: the number and the suffix that names its unit. False when the
// text is empty or does not begin with a number; aUnit is the suffix ("" for none).
bool SplitUnitText(std::string_view aText, Extended& aValue, std::string_view& aUnit, std::string_view aKey) {
  if (aText.empty()) return false;
  try {
    return TQvJsonReader::ScanNumber(aText, aValue, aUnit);
  } catch (const EQvJsonRangeError&) {
    RaiseRange(aKey, aText);
  }
}

bool ParseLengthImpl(std::string_view aText, TLengthUnits aDefUnits, int32_t& aValue, std::string_view aKey,
                     TLengthRounding aRounding = TLengthRounding::Nearest) {
  Extended v = 0;
  std::string_view unit;
  if (!SplitUnitText(aText, v, unit, aKey)) return false;
  TLengthUnits units = aDefUnits;
  if (!unit.empty() && (!TQvJsonReader::ParseLengthUnits(unit, units) || units == luDefault))
    RaiseUnitText(TUnitQuantity::Length, aKey, aText, unit);
  return ConvertLength(v, units, aValue, aKey, aText, aRounding);
}

bool ParseTimeImpl(std::string_view aText, TTimeUnits aDefUnits, Extended& aValue, std::string_view aKey) {
  Extended v = 0;
  std::string_view unit;
  if (!SplitUnitText(aText, v, unit, aKey)) return false;
  TTimeUnits units = aDefUnits;
  if (!unit.empty()) {
    if (unit == "s") units = tuSeconds;
    else if (unit == "m") units = tuMinutes;
    else if (unit == "h") units = tuHours;
    else if (unit == "d") units = tuDays;
    else RaiseUnitText(TUnitQuantity::Time, aKey, aText, unit);
  }
  return ConvertTime(v, units, aValue, aKey, aText);
}

bool ParsePercentImpl(std::string_view aText, TPercentUnits aDefUnits, int32_t& aValue, std::string_view aKey) {
  Extended v = 0;
  std::string_view unit;
  if (!SplitUnitText(aText, v, unit, aKey)) return false;
  TPercentUnits units = aDefUnits;
  if (!unit.empty()) {
    if (unit != "%") RaiseUnitText(TUnitQuantity::Percent, aKey, aText, unit);
    units = puPercent;
  }
  return ConvertPercent(v, units, aValue, aKey, aText);
}

bool ParseAngleImpl(std::string_view aText, TAngleUnits aDefUnits, Extended& aValue, std::string_view aKey) {
  Extended v = 0;
  std::string_view unit;
  if (!SplitUnitText(aText, v, unit, aKey)) return false;
  TAngleUnits units = aDefUnits;
  if (!unit.empty()) {
    if (unit == "rad") units = auRadians;
    else if (unit == "deg") units = auDegrees;
    else RaiseUnitText(TUnitQuantity::Angle, aKey, aText, unit);
  }
  return ConvertAngle(v, units, aValue, aKey, aText);
}

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

bool Digits(std::string_view aText, std::size_t& aPos, std::size_t aCount, int& aValue) {
  if (aPos + aCount > aText.size()) return false;
  aValue = 0;
  for (std::size_t i = 0; i < aCount; ++i) {
    const char c = aText[aPos + i];
    if (c < '0' || c > '9') return false;
    aValue = aValue * 10 + (c - '0');
  }
  aPos += aCount;
  return true;
}

bool ParseIsoDateTime(std::string_view aText, TDateTime& aValue) {
  std::size_t p = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  if (!Digits(aText, p, 4, year) || p >= aText.size() || aText[p++] != '-' || !Digits(aText, p, 2, month) ||
      p >= aText.size() || aText[p++] != '-' || !Digits(aText, p, 2, day))
    return false;
  bool hasZone = false;
  int zoneMinutes = 0;
  if (p < aText.size() && (aText[p] == 'T' || aText[p] == ' ')) {
    ++p;
    if (!Digits(aText, p, 2, hour) || p >= aText.size() || aText[p++] != ':' || !Digits(aText, p, 2, minute))
      return false;
    if (p < aText.size() && aText[p] == ':') {
      ++p;
      if (!Digits(aText, p, 2, second)) return false;
      if (p < aText.size() && aText[p] == '.') {
        ++p;
        double scale = 0.1;
        const std::size_t start = p;
        while (p < aText.size() && aText[p] >= '0' && aText[p] <= '9') {
          fraction += (aText[p] - '0') * scale;
          scale /= 10;
          ++p;
        }
        if (p == start) return false;
      }
    }
    if (p < aText.size() && aText[p] == 'Z') {
      hasZone = true;
      ++p;
    } else if (p < aText.size() && (aText[p] == '+' || aText[p] == '-')) {
      const int sign = aText[p++] == '-' ? -1 : 1;
      int zh = 0, zm = 0;
      if (!Digits(aText, p, 2, zh)) return false;
      if (p < aText.size() && aText[p] == ':') ++p;
      if (p < aText.size() && !Digits(aText, p, 2, zm)) return false;
      if (zh > 23 || zm > 59) return false;
      hasZone = true;
      zoneMinutes = sign * (zh * 60 + zm);
    }
  }
  if (p != aText.size()) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Normalising must not move the date: 2023-02-30 is no date.
  std::tm check = tm;
  const time_t utc = timegm(&check);
  if (check.tm_mday != day || check.tm_mon != month - 1) return false;
  std::tm local{};
  if (hasZone) {
    const time_t t = utc - static_cast<time_t>(zoneMinutes) * 60;
    if (!localtime_r(&t, &local)) return false;
  } else {
    local = tm;
  }
  // The local wall-clock fields as days since 1899-12-30.
  std::tm wall = local;
  const time_t wallSeconds = timegm(&wall);
  aValue = kUnixEpochDays + static_cast<double>(wallSeconds) / 86400.0 + fraction / 86400.0;
  return true;
}

}  // namespace

std::string UnitFormsText(TUnitQuantity aQuantity) {
  const TUnitForms& forms = FormsOf(aQuantity);
  return vm::Format(
      "a %s is a number such as 12.5 or 1e3, alone or directly followed by one of the units %s, such as %s; "
      "the number is written in digits with \".\" as decimal point, without fractions, \",\" or marks",
      forms.Quantity, UnitList(forms.Units), forms.Example);
}

Extended TimeFactor(TTimeUnits aUnits) {
  switch (aUnits) {
    case tuMinutes: return 60;
    case tuHours: return 3600;
    case tuDays: return 86400;
    default: return 1;
  }
}

TJsonLookupWatch::TJsonLookupWatch(TWatch aWatch) : theWatch(std::move(aWatch)), theOuter(theLookupWatch) {
  theLookupWatch = this;
}

TJsonLookupWatch::~TJsonLookupWatch() { theLookupWatch = theOuter; }

const TJsonValue* TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey) {
  if (theLookupWatch) theLookupWatch->theWatch(aJson, aKey);
  const std::vector<std::string_view> parts = SplitPath(aKey);
  const TJsonValue* current = &aJson;
  if (!current->IsObject()) return nullptr;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const TJsonValue* next = current->Find(parts[i]);
    if (!next) return nullptr;
    if (!next->IsObject()) {
      JsonWarning(vm::Format("Expected object, but found something else! See key \"%s\"%s.", KeyText(aKey),
                             JsonWarningPlace()));
      return nullptr;
    }
    current = next;
  }
  return current->Find(parts.back());
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, Extended& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = NumberValue(*v, aKey);
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, int32_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = WholeNumber<int32_t>(*v, aKey);
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = WholeNumber<uint32_t>(*v, aKey);
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, int64_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = WholeNumber<int64_t>(*v, aKey);
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, uint64_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = WholeNumber<uint64_t>(*v, aKey);
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, std::string& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !(v->IsString() || v->IsNumber())) return false;
  aValue = v->Text();
  return true;
}

bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, bool& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsBoolean()) return false;
  aValue = v->AsBoolean();
  return true;
}

bool TQvJsonReader::ReadDateTimeSetting(const TJsonValue& aJson, std::string_view aKey, TDateTime& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsString()) return false;
  TDateTime result = 0;
  if (!ParseIsoDateTime(v->Text(), result)) return false;
  aValue = result;
  return true;
}

bool TQvJsonReader::ReadLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits,
                               int32_t& aValue, TLengthRounding aRounding) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) return ConvertLength(NumberValue(*v, aKey), aDefUnits, aValue, aKey, v->Text(), aRounding);
  if (v->IsString()) return ParseLengthImpl(v->Text(), aDefUnits, aValue, aKey, aRounding);
  return false;
}

bool TQvJsonReader::ReadExactLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits,
                                    Extended& aTenths) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  Extended value = 0;
  TLengthUnits units = aDefUnits;
  if (v->IsNumber()) {
    value = NumberValue(*v, aKey);
  } else if (v->IsString()) {
    std::string_view unit;
    if (!SplitUnitText(v->Text(), value, unit, aKey)) return false;
    if (!unit.empty() && (!TQvJsonReader::ParseLengthUnits(unit, units) || units == luDefault)) return false;
  } else {
    return false;
  }
  if (units > luInches) return false;
  aTenths = value * LengthFactor(units);
  return std::isfinite(aTenths);
}

bool TQvJsonReader::ReadTime(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aDefUnits, Extended& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) return ConvertTime(NumberValue(*v, aKey), aDefUnits, aValue, aKey, v->Text());
  if (v->IsString()) return ParseTimeImpl(v->Text(), aDefUnits, aValue, aKey);
  return false;
}

bool TQvJsonReader::ReadPercent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aDefUnits,
                                int32_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) return ConvertPercent(NumberValue(*v, aKey), aDefUnits, aValue, aKey, v->Text());
  if (v->IsString()) return ParsePercentImpl(v->Text(), aDefUnits, aValue, aKey);
  return false;
}

bool TQvJsonReader::ReadAngle(const TJsonValue& aJson, std::string_view aKey, TAngleUnits aDefUnits,
                              Extended& aRadians) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) return ConvertAngle(NumberValue(*v, aKey), aDefUnits, aRadians, aKey, v->Text());
  if (v->IsString()) return ParseAngleImpl(v->Text(), aDefUnits, aRadians, aKey);
  return false;
}

bool TQvJsonReader::ParseLength(std::string_view aText, TLengthUnits aDefUnits, int32_t& aValue) {
  return ParseLengthImpl(aText, aDefUnits, aValue, "");
}

bool TQvJsonReader::ParseTime(std::string_view aText, TTimeUnits aDefUnits, Extended& aValue) {
  return ParseTimeImpl(aText, aDefUnits, aValue, "");
}

bool TQvJsonReader::ParsePercent(std::string_view aText, TPercentUnits aDefUnits, int32_t& aValue) {
  return ParsePercentImpl(aText, aDefUnits, aValue, "");
}

bool TQvJsonReader::ParseAngle(std::string_view aText, TAngleUnits aDefUnits, Extended& aRadians) {
  return ParseAngleImpl(aText, aDefUnits, aRadians, "");
}

bool TQvJsonReader::ParseLengthUnits(std::string_view aUnits, TLengthUnits& aValue) {
  if (aUnits.empty()) aValue = luDefault;
  else if (aUnits == "mm") aValue = luMillimeters;
  else if (aUnits == "cm") aValue = luCentimeters;
  else if (aUnits == "in") aValue = luInches;
  else return false;
  return true;
}

bool TQvJsonReader::ScanNumber(std::string_view aText, Extended& aValue, std::string_view& aRest) {
  std::size_t p = 0;
  while (p < aText.size() && aText[p] == ' ') ++p;
  const std::size_t numberStart = p;
  if (p < aText.size() && (aText[p] == '+' || aText[p] == '-')) ++p;
  const std::size_t digitsStart = p;
  while (p < aText.size() && aText[p] >= '0' && aText[p] <= '9') ++p;
  if (p == digitsStart) return false;
  auto isDigit = [&](std::size_t i) { return i < aText.size() && aText[i] >= '0' && aText[i] <= '9'; };
  if (p < aText.size() && aText[p] == '.' && isDigit(p + 1)) {
    ++p;
    while (isDigit(p)) ++p;
  }
  if (p < aText.size() && (aText[p] == 'e' || aText[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < aText.size() && (aText[q] == '+' || aText[q] == '-')) ++q;
    if (isDigit(q)) {
      while (isDigit(q)) ++q;
      p = q;
    }
  }
  // from_chars takes neither a plus sign nor leading spaces.
  std::string number(aText.substr(numberStart, p - numberStart));
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  Extended v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec == std::errc::result_out_of_range || !std::isfinite(v))
    throw EQvJsonRangeError(vm::Format("Value out of range: %s", QuoteForMessage(aText)));
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  aValue = v;
  aRest = aText.substr(p);
  return true;
}

void TQvJsonReader::LoadDefaultUnits(const TJsonValue& aJson, TDefaultUnits& aUnits) {
  ReadEnumSetting(aJson, "time", aUnits.Time);
  ReadEnumSetting(aJson, "percent", aUnits.Percent);
  ReadEnumSetting(aJson, "length", aUnits.Length);
  ReadEnumSetting(aJson, "field", aUnits.Field);
  ReadEnumSetting(aJson, "angle", aUnits.Angle);
}

bool TQvJsonReader::ReadEnumOrdinal(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                                    int& aOrdinal) {
  std::string text;
  if (!ReadSetting(aJson, aKey, text)) return false;
  if (FindEnum(aInfo, text, aOrdinal)) return true;
  JsonWarning(vm::Format("Unknown enum value: %s! (key \"%s\"%s) %s", QuoteForMessage(text), KeyText(aKey),
                         JsonWarningPlace(), KnownEnumValues(aInfo)));
  return false;
}

bool TQvJsonReader::ReadSetSetting(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                                   uint32_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  std::vector<std::string> items;
  if (v->IsString() || v->IsNumber()) {
    const std::string& text = v->Text();
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (v->IsArray()) {
    for (const TJsonValuePtr& item : v->Items())
      if (item->IsString() || item->IsNumber()) items.push_back(item->Text());
      else items.push_back(PrintJson(*item));
  } else {
    return false;
  }
  uint32_t mask = 0;
  for (const std::string& item : items) {
    bool found = false;
    for (std::size_t i = 0; i < aInfo.Count && i < 32 && !found; ++i)
      if (aInfo.Values[i].Name == item) {
        mask |= 1u << i;
        found = true;
      }
    if (!found && aInfo.HasAliases)
      for (std::size_t i = 0; i < aInfo.Count && i < 32 && !found; ++i)
        if (aInfo.Values[i].Alias == item) {
          mask |= 1u << i;
          found = true;
        }
    if (!found)
      JsonWarning(vm::Format("Unknown set element: %s! (key \"%s\"%s) %s", QuoteForMessage(item), KeyText(aKey),
                             JsonWarningPlace(), KnownEnumValues(aInfo)));
  }
  aValue = mask;
  return true;
}

}  // namespace qv
