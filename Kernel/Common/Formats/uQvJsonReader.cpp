/*
 * Looks settings up in a parsed JSON tree by dotted key and converts them to typed values:
 * numbers, booleans, texts, dates, enumerations, sets, and quantities with units such as "12.5mm".
 * Each typed read starts with one lookup, so the thread's current watch sees every key asked for.
 * A quantity then passes through fixed stages: split the number from its unit, scale to the
 * internal unit, round where the target is whole, check the bounds, and only then store. Absent
 * keys, unsuitable JSON types and texts without a number give false, while out-of-range numbers
 * and unknown units raise. Unknown enumeration or set words only produce a warning.
 */
#include "uQvJsonReader.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

#include "uQvUnitText.h"
#include "uVmFormat.h"

namespace qv {

namespace {

const char kPathError[] = "Something wrong with the path!";

// The innermost watch alive on this thread, or null. It is not owned here: the watch objects link
// and unlink themselves, and ReadSetting calls the one found here.
thread_local TJsonLookupWatch* theLookupWatch = nullptr;

// Cuts a key at its dots: "a.b" gives "a" and "b". The result holds at least one part, which is
// why ReadSetting may use parts.back() unchecked. Neighbouring or trailing dots give empty parts
// ("a." gives "a" and ""), and a member whose own name contains a dot cannot be reached this way.
// The parts are views into aKey, so the key's text must outlive them.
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

// Common exit for values outside their range. An empty key means that a bare text was parsed
// without a setting around it, so the message then leaves the key out. A non-empty aRange is added
// in brackets.
[[noreturn]] void RaiseRange(std::string_view aKey, std::string_view aText, const std::string& aRange = {}) {
  const std::string range = aRange.empty() ? std::string() : " (" + aRange + ")";
  if (aKey.empty()) throw EQvJsonRangeError(vm::Format("Value out of range: %s%s", QuoteForMessage(aText), range));
  throw EQvJsonRangeError(
      vm::Format("Value out of range for \"%s\": %s%s", KeyText(aKey), QuoteForMessage(aText), range));
}

// A number's text as a whole number; a fraction or an exponent raises.
template <class T>
T WholeNumber(const TJsonValue& aValue, std::string_view aKey) {
  const std::string& text = aValue.Text();
  // Tested before the conversion because from_chars would stop at the point or the exponent and
  // the value would be reported as out of range. The test goes by spelling: 1e3 and 5.0 are
  // refused although their values are whole.
  if (text.find_first_of(".eE") != std::string::npos)
    throw EQvJsonRangeError(
        vm::Format("Value of \"%s\" is not a whole number: %s", KeyText(aKey), QuoteForMessage(text)));
  T result{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // For unsigned types from_chars accepts no minus sign, so negative texts are sorted out first;
  // otherwise "-0" would fail as well.
  if constexpr (std::is_unsigned_v<T>) {
    if (first != last && *first == '-') {
      // "-0" is zero; every other negative number is out of range.
      bool zero = true;
      for (const char* p = first + 1; p != last; ++p) zero = zero && *p == '0';
      if (zero) return 0;
      RaiseRange(aKey, text, WholeRangeText<T>());
    }
  }
  const auto [end, ec] = std::from_chars(first, last, result);
  // The ec test catches overflow, such as 3000000000 read as int32_t; the end test catches
  // characters left over after the digits.
  if (ec != std::errc() || end != last) RaiseRange(aKey, text, WholeRangeText<T>());
  return result;
}

Extended NumberValue(const TJsonValue& aValue, std::string_view aKey) {
  // A JSON number counts by its double value; unit conversions then run in extended.
  double d = 0;
  const std::string& text = aValue.Text();
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // A range error counts as a failure here, unlike in UnitNumberValue, so the caller gets a finite
  // value or an exception.
  if (ec != std::errc() || !std::isfinite(d)) RaiseRange(aKey, text);
  return d;
}

// A JSON number of a unit read: its double value, or beyond the double range its
// extended value (infinite beyond that), for the caller's bound to judge.
Extended UnitNumberValue(const TJsonValue& aValue) {
  double d = 0;
  const std::string& text = aValue.Text();
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // On a range error from_chars does not deliver the value in d, so the text is scanned again
  // below in extended precision.
  if (ec == std::errc() && std::isfinite(d)) return d;
  TUnitNumber number;
  // Infinity, not zero, when the scan fails: the caller's bound then refuses the value instead of
  // taking it for a valid 0.
  return ScanUnitNumber(text, number) ? number.Value : std::numeric_limits<Extended>::infinity();
}

// Times and angles are kept as extended floats but written back as JSON numbers or
// texts of double range: a value beyond it (1e4000s) is refused where it is read.
Extended CheckFloat(Extended aValue, std::string_view aKey, std::string_view aText) {
  // The isfinite test is needed besides the comparison because a NaN compares false with any limit
  // and would slip through.
  if (!std::isfinite(aValue) || std::fabs(aValue) > std::numeric_limits<double>::max()) RaiseRange(aKey, aText);
  return aValue;
}

// Last step for lengths and percentages. The bounds lie half a unit outside the int32_t range, so
// 2147483647.4 still rounds to 2147483647, while 2147483647.5 is refused before the cast could
// overflow. Writing the test as a negated "inside" also makes a NaN raise.
int32_t NearestInt32(Extended aValue, std::string_view aKey, std::string_view aText) {
  if (!(aValue > -2147483648.5L && aValue < 2147483647.5L)) RaiseRange(aKey, aText);
  return static_cast<int32_t>(vm::Round(aValue));
}

// What a unit text may be, for the messages of a text that is none.
struct TUnitForms {
  const char* Quantity;  // "length", as in "a length is ..."
  const char* Title;     // "Length", as in "Length not in a readable form!"
  const char* UnitsWord; // "length", as in "Unknown length units!"
  // Held by reference, so the table must outlive this record. Its aliases are the spellings that
  // KnownUnit compares and UnitList prints.
  const TEnumTypeInfo& Units;
  const char* Example;   // "12.5mm"
};

const TUnitForms kLengthForms{"length", "Length", "length", kTLengthUnitsInfo, "12.5mm"};
const TUnitForms kTimeForms{"time", "Time", "time", kTTimeUnitsInfo, "1.5h"};
const TUnitForms kPercentForms{"percentage", "Percentage", "percent", kTPercentUnitsInfo, "50%"};
const TUnitForms kAngleForms{"angle", "Angle", "angle", kTAngleUnitsInfo, "45deg"};

// Length leaves the switch and shares the final return, so a value outside the enumeration would
// also get the length wording.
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
  // Entries without an alias have no spelling that could be written in a text, so the list skips
  // them, just as KnownUnit does.
  for (std::size_t i = 0; i < aUnits.Count; ++i)
    if (!aUnits.Values[i].Alias.empty())
      list += (list.empty() ? "" : ", ") + QuoteForMessage(aUnits.Values[i].Alias);
  return list;
}

// The unit of aQuantity spelt aText exactly, or, with aAnyCase, in any case of letters;
// "" when there is none.
std::string_view KnownUnit(TUnitQuantity aQuantity, std::string_view aText, bool aAnyCase = false) {
  // The view returned is the table's spelling, not aText. RaiseUnitText relies on this to show the
  // right form when only the case differs.
  const TEnumTypeInfo& units = FormsOf(aQuantity).Units;
  for (std::size_t i = 0; i < units.Count; ++i) {
    const std::string_view alias = units.Values[i].Alias;
    if (alias.empty() || alias.size() != aText.size()) continue;
    bool same = true;
    for (std::size_t c = 0; c < alias.size() && same; ++c) {
      // Folds ASCII letters only and does not depend on the locale; bytes of non-ASCII characters
      // have to match exactly.
      const auto lower = [](char x) { return x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x; };
      same = aAnyCase ? lower(alias[c]) == lower(aText[c]) : alias[c] == aText[c];
    }
    if (same) return alias;
  }
  return {};
}

// A word that names a unit, if one the reader does not know: letters (any non-ASCII
// character counts as one: "µm", "°") or percent signs.
bool IsUnitWord(std::string_view aText) {
  if (aText.empty()) return false;
  for (const char c : aText) {
    // A plain char may be signed, and bytes from 0x80 up would then be negative and fail the
    // comparison below.
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80 || u == '%')) return false;
  }
  return true;
}

// Counts tabs and line ends too. RaiseUnitText uses it for what follows a unit, but skips only
// plain spaces before one.
bool IsBlank(char aChar) { return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r'; }

// What stands around a unit aUnit that should stand alone right after its number:
// "a space stands between the number and the unit "mm"", "a line end stands after the
// unit "mm"", ...
std::string AroundTheUnit(std::string_view aBefore, std::string_view aUnit, std::string_view aAfter) {
  // Expects at least one side to be non-empty: with both empty the first return would still report
  // a space after the unit.
  const std::string unit = QuoteForMessage(aUnit);
  const char* after = aAfter.find_first_of("\r\n") != std::string_view::npos ? "a line end" : "a space";
  if (aBefore.empty()) return vm::Format("%s stands after the unit %s", after, unit);
  if (aAfter.empty()) return vm::Format("a space stands between the number and the unit %s", unit);
  return vm::Format("a space stands between the number and the unit %s, and %s after it", unit, after);
}

// The error of a text that reads as a number followed by aRest, aRest being no unit of
// its quantity as written. A known unit with spaces around it, or a known unit in other
// letters ("MM"), is named as such; another word ("8ft") names a unit the reader does
// not know; anything else ("3/4in", "1,5mm", "96\"", "23 3/4in") means that the number
// is not written in a form the reader takes.
[[noreturn]] void RaiseUnitText(TUnitQuantity aQuantity, std::string_view aKey, std::string_view aText,
                                std::string_view aRest) {
  // aRest must be the tail of aText, since the number is found by cutting off as many characters
  // as aRest has. For "12 mm " with the rest " mm " this leaves "12", and the steps below split
  // the rest into " ", "mm" and " ". The tests then run from the most specific cause to the most
  // general, and their order matters: "MM" also passes IsUnitWord, so the spelling test has to
  // come before it.
  const TUnitForms& forms = FormsOf(aQuantity);
  std::string_view number = aText.substr(0, aText.size() - aRest.size());
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  std::string_view word = aRest;
  std::size_t lead = 0;
  while (lead < word.size() && word[lead] == ' ') ++lead;
  std::size_t trail = word.size();
  while (trail > lead && IsBlank(word[trail - 1])) --trail;
  const std::string_view before = word.substr(0, lead), after = word.substr(trail);
  word = word.substr(lead, trail - lead);
  const std::string where = (aKey.empty() ? std::string() : vm::Format("key \"%s\", ", KeyText(aKey))) +
                            vm::Format("value %s", QuoteForMessage(aText));
  const std::string example = vm::Format("such as %s", forms.Example);
  // The exact spelling gets here because something stands around it; a rest that is just the unit
  // is accepted in UnitOfText.
  if (const std::string_view unit = KnownUnit(aQuantity, word); !unit.empty())
    throw EQvJsonUnitError(vm::Format("Unknown %s units! (%s: %s; write the unit right after the number, with "
                                      "nothing after it, %s)",
                                      forms.UnitsWord, where, AroundTheUnit(before, unit, after), example));
  // Reached only when the exact spelling did not match, so a hit means a difference in upper and
  // lower case. Blanks around the unit are reported in the same message.
  if (const std::string_view unit = KnownUnit(aQuantity, word, true); !unit.empty())
    throw EQvJsonUnitError(vm::Format("Unknown %s units! (%s: the unit %s is spelt %s%s; write it so, right after "
                                      "the number, %s)",
                                      forms.UnitsWord, where, QuoteForMessage(word), QuoteForMessage(unit),
                                      before.empty() && after.empty() ? std::string()
                                                                      : ", and " + AroundTheUnit(before, unit, after),
                                      example));
  if (IsUnitWord(word))
    throw EQvJsonUnitError(
        vm::Format("Unknown %s units! (%s; known units: %s, written as shown right after the number, %s)",
                   forms.UnitsWord, where, UnitList(forms.Units), example));
  // "5.mm": a point without a digit after it.
  if (aRest.size() > 1 && aRest[0] == '.' && !KnownUnit(aQuantity, aRest.substr(1)).empty())
    throw EQvJsonUnitError(vm::Format("%s not in a readable form! (%s: the number %s ends in a decimal point "
                                      "without a digit after it: %s)",
                                      forms.Title, where, QuoteForMessage(std::string(number) + "."),
                                      UnitFormsText(aQuantity)));
  throw EQvJsonUnitError(
      vm::Format("%s not in a readable form! (%s; the number %s is followed by %s, which is no unit: %s)", forms.Title,
                 where, QuoteForMessage(number), QuoteForMessage(aRest), UnitFormsText(aQuantity)));
}

// Parses a unit text: the number and the suffix that names its unit. False when the
// text is empty or does not begin with a number; aUnit is the suffix ("" for none).
// The value may be infinite (beyond the extended range).
bool SplitUnitText(std::string_view aText, Extended& aValue, std::string_view& aUnit) {
  // Both outputs stay untouched on false. aUnit is whatever follows the number and is not checked
  // here; UnitOfText decides whether it names a unit.
  TUnitNumber number;
  if (!ScanUnitNumber(aText, number)) return false;
  aValue = number.Value;
  aUnit = number.Rest;
  return true;
}

// A value in the internal unit of its quantity (tenths of a millimetre, seconds,
// percent, radians), not rounded and not bounded: what the typed reads round and check.
Extended InternalValue(TUnitQuantity aQuantity, Extended aValue, int aUnits) {
  // The unit arrives as a plain int because one function serves four enumerations, hence the check
  // against the last unit of each before the cast. Examples: 1.5 hours give 1.5 * 3600 = 5400
  // seconds, and 180 degrees give kPi. Percent has no factor to apply.
  switch (aQuantity) {
    case TUnitQuantity::Length:
      if (aUnits > luInches) throw EQvJsonError("Unknown length units!");
      return aValue * LengthFactor(static_cast<TLengthUnits>(aUnits));
    case TUnitQuantity::Time:
      if (aUnits > tuDays) throw EQvJsonError("Unknown time units!");
      return aValue * TimeFactor(static_cast<TTimeUnits>(aUnits));
    case TUnitQuantity::Percent:
      if (aUnits > puPercent) throw EQvJsonError("Unknown percent units!");
      return aValue;
    case TUnitQuantity::Angle:
      if (aUnits > auRadians) throw EQvJsonError("Unknown angle units!");
      return aUnits == auDegrees ? aValue * kPi / 180 : aValue;
  }
  return aValue;
}

// The unit a text names after its number, for aQuantity; raises for any other suffix.
int UnitOfText(TUnitQuantity aQuantity, std::string_view aKey, std::string_view aText, std::string_view aUnit,
               int aDefUnits) {
  // A bare number takes the caller's default unit, so "1.5" with a default of hours means the same
  // as "1.5h".
  if (aUnit.empty()) return aDefUnits;
  int ordinal = 0;
  // KnownUnit insists on the alias spelt exactly; FindEnum then supplies the ordinal that
  // InternalValue expects. Both must agree, or the text is refused.
  if (!KnownUnit(aQuantity, aUnit).empty() && FindEnum(FormsOf(aQuantity).Units, aUnit, ordinal)) return ordinal;
  RaiseUnitText(aQuantity, aKey, aText, aUnit);
}

// A text of aQuantity in its internal unit; false when it holds no number.
bool ParseUnitText(TUnitQuantity aQuantity, std::string_view aText, int aDefUnits, Extended& aValue,
                   std::string_view aKey) {
  // Worked out in locals so that aValue changes only on success, also when the unit or the
  // conversion raises.
  Extended v = 0;
  std::string_view unit;
  if (!SplitUnitText(aText, v, unit)) return false;
  aValue = InternalValue(aQuantity, v, UnitOfText(aQuantity, aKey, aText, unit, aDefUnits));
  return true;
}

// A length in tenths brought to the tenth it is held in.
Extended RoundTenths(Extended aTenths, TLengthRounding aRounding) {
  // Nearest is left alone because NearestInt32 does that rounding later. An infinite value also
  // passes unchanged and is refused there.
  if (aRounding == TLengthRounding::Nearest || !std::isfinite(aTenths)) return aTenths;
  // The binary value of a decimal (4.4 mm) lies a little off its tenths: within a
  // millionth of a tenth it is that tenth, whichever way the length is rounded.
  const Extended whole = std::nearbyint(aTenths);
  // Without this, 4.4 mm held as 44.0000000001 tenths would be rounded up to 45. A real excess
  // still counts: 44.1 tenths give 45 upwards and 44 downwards.
  if (std::fabs(aTenths - whole) <= 1e-6L) return whole;
  return aRounding == TLengthRounding::Up ? std::ceil(aTenths) : std::floor(aTenths);
}

// Rounds by the requested direction first and checks the int32_t range second. aText is handed on
// so that an error can quote what was written.
bool ParseLengthImpl(std::string_view aText, TLengthUnits aDefUnits, int32_t& aValue, std::string_view aKey,
                     TLengthRounding aRounding = TLengthRounding::Nearest) {
  Extended tenths = 0;
  if (!ParseUnitText(TUnitQuantity::Length, aText, aDefUnits, tenths, aKey)) return false;
  aValue = NearestInt32(RoundTenths(tenths, aRounding), aKey, aText);
  return true;
}

// The limit is tested after scaling, since a number within range can leave it once multiplied by
// its unit.
bool ParseTimeImpl(std::string_view aText, TTimeUnits aDefUnits, Extended& aValue, std::string_view aKey) {
  Extended seconds = 0;
  if (!ParseUnitText(TUnitQuantity::Time, aText, aDefUnits, seconds, aKey)) return false;
  aValue = CheckFloat(seconds, aKey, aText);
  return true;
}

bool ParsePercentImpl(std::string_view aText, TPercentUnits aDefUnits, int32_t& aValue, std::string_view aKey) {
  Extended percent = 0;
  if (!ParseUnitText(TUnitQuantity::Percent, aText, aDefUnits, percent, aKey)) return false;
  aValue = NearestInt32(percent, aKey, aText);
  return true;
}

bool ParseAngleImpl(std::string_view aText, TAngleUnits aDefUnits, Extended& aValue, std::string_view aKey) {
  Extended radians = 0;
  if (!ParseUnitText(TUnitQuantity::Angle, aText, aDefUnits, radians, aKey)) return false;
  aValue = CheckFloat(radians, aKey, aText);
  return true;
}

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// Reads exactly aCount digits, with no sign or blank allowed, and moves aPos only on success. On
// false aValue may already hold part of the number.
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

// Accepts YYYY-MM-DD, optionally followed by "T" or a space and HH:MM, then optional seconds, a
// fraction and a zone. The result is local wall-clock time in days since 1899-12-30:
// 1970-01-02T12:00 without a zone gives 25569 + 1.5 = 25570.5. aValue is written only when the
// whole text is valid.
bool ParseIsoDateTime(std::string_view aText, TDateTime& aValue) {
  std::size_t p = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  // Relies on evaluation from left to right: p is compared with the size before each separator is
  // read, and p++ then steps over it for the next group.
  if (!Digits(aText, p, 4, year) || p >= aText.size() || aText[p++] != '-' || !Digits(aText, p, 2, month) ||
      p >= aText.size() || aText[p++] != '-' || !Digits(aText, p, 2, day))
    return false;
  bool hasZone = false;
  int zoneMinutes = 0;
  // A date alone skips this block, so it means midnight and cannot carry a zone.
  if (p < aText.size() && (aText[p] == 'T' || aText[p] == ' ')) {
    ++p;
    if (!Digits(aText, p, 2, hour) || p >= aText.size() || aText[p++] != ':' || !Digits(aText, p, 2, minute))
      return false;
    if (p < aText.size() && aText[p] == ':') {
      ++p;
      if (!Digits(aText, p, 2, second)) return false;
      if (p < aText.size() && aText[p] == '.') {
        ++p;
        // Weight of the next digit: ".25" adds 2 * 0.1 and 5 * 0.01. The fraction is kept apart
        // because std::tm holds whole seconds only.
        double scale = 0.1;
        const std::size_t start = p;
        while (p < aText.size() && aText[p] >= '0' && aText[p] <= '9') {
          fraction += (aText[p] - '0') * scale;
          scale /= 10;
          ++p;
        }
        // A point must be followed by at least one digit.
        if (p == start) return false;
      }
    }
    if (p < aText.size() && aText[p] == 'Z') {
      hasZone = true;
      ++p;
    } else if (p < aText.size() && (aText[p] == '+' || aText[p] == '-')) {
      // The offset may be written +05:30, +0530 or +05; the first two give 5 * 60 + 30 = 330
      // minutes, the last 300.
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
  // Anything left over makes the whole text invalid, rather than being ignored.
  if (p != aText.size()) return false;
  // Rough bounds only; days that a month does not have are found further down. A leap second
  // written as 60 is refused.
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
  // timegm changes the structure it is given, so it works on a copy and tm keeps the fields as
  // written. The result treats those fields as UTC; the zone offset is applied afterwards.
  const time_t utc = timegm(&check);
  if (check.tm_mday != day || check.tm_mon != month - 1) return false;
  std::tm local{};
  if (hasZone) {
    // Zones ahead of UTC have positive offsets, so the offset is subtracted: 12:00+02:00 is 10:00
    // UTC. localtime_r then turns that moment into this machine's local time.
    const time_t t = utc - static_cast<time_t>(zoneMinutes) * 60;
    if (!localtime_r(&t, &local)) return false;
  } else {
    // Without a zone the text is taken to be local time already and is not shifted.
    local = tm;
  }
  // The local wall-clock fields as days since 1899-12-30.
  std::tm wall = local;
  // timegm serves purely as a day counter here. mktime would apply the local zone and daylight
  // saving again and shift the result.
  const time_t wallSeconds = timegm(&wall);
  aValue = kUnixEpochDays + static_cast<double>(wallSeconds) / 86400.0 + fraction / 86400.0;
  return true;
}

}  // namespace

// Explains the accepted forms of a quantity for error messages. The unit list comes from the same
// table the parser uses, so the text stays in step with what is accepted.
std::string UnitFormsText(TUnitQuantity aQuantity) {
  const TUnitForms& forms = FormsOf(aQuantity);
  return vm::Format(
      "%s %s is a number such as 12.5 or 1e3, alone or directly followed by one of the units %s, such as %s; "
      "the number is written in digits with \".\" as decimal point, without fractions, \",\" or marks",
      aQuantity == TUnitQuantity::Angle ? "an" : "a", forms.Quantity, UnitList(forms.Units), forms.Example);
}

// Seconds in one unit. Any unit not listed, seconds included, counts as 1.
Extended TimeFactor(TTimeUnits aUnits) {
  switch (aUnits) {
    case tuMinutes: return 60;
    case tuHours: return 3600;
    case tuDays: return 86400;
    default: return 1;
  }
}

// Installs itself as the thread's current watch and remembers the previous one. While watches are
// nested, only the innermost is called.
TJsonLookupWatch::TJsonLookupWatch(TWatch aWatch) : theWatch(std::move(aWatch)), theOuter(theLookupWatch) {
  theLookupWatch = this;
}

// Puts the outer watch back. Watches must therefore end in reverse order of creation and on the
// thread that created them, or the pointer would be left at the wrong object.
TJsonLookupWatch::~TJsonLookupWatch() { theLookupWatch = theOuter; }

// The lookup behind all typed reads. It does not judge the type of the value found; that is left
// to the overloads. An empty key raises, and a missing step gives null.
const TJsonValue* TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey) {
  // Called before the key is split and searched, so the watch also learns of keys that turn out to
  // be absent.
  if (theLookupWatch) theLookupWatch->theWatch(aJson, aKey);
  const std::vector<std::string_view> parts = SplitPath(aKey);
  const TJsonValue* current = &aJson;
  if (!current->IsObject()) return nullptr;
  // Walks all parts but the last, since each of these must lead to an object to search in. For
  // "a.b.c" the loop steps through "a" and "b", and "c" is looked up after it.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const TJsonValue* next = current->Find(parts[i]);
    if (!next) return nullptr;
    // A missing step is normal for an optional setting and stays silent, but a step of the wrong
    // type points to a mistake in the data and is worth a warning.
    if (!next->IsObject()) {
      JsonWarning(vm::Format("Expected object, but found something else! See key \"%s\"%s.", KeyText(aKey),
                             JsonWarningPlace()));
      return nullptr;
    }
    current = next;
  }
  return current->Find(parts.back());
}

// Only a JSON number counts: a text such as "5" gives false and leaves aValue alone. A number
// beyond the double range raises instead.
bool TQvJsonReader::ReadSetting(const TJsonValue& aJson, std::string_view aKey, Extended& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsNumber()) return false;
  aValue = NumberValue(*v, aKey);
  return true;
}

// This overload and the three whole-number ones after it differ only in the target type, which
// sets the range that WholeNumber enforces. A fraction raises; it is not rounded.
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

// Numbers are accepted too and delivered as their text. ReadEnumOrdinal builds on this, so an
// enumeration value may be given as a JSON number.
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

// A text that is no valid date gives false without raising or warning, so the caller cannot tell
// it from a missing key by the result.
bool TQvJsonReader::ReadDateTimeSetting(const TJsonValue& aJson, std::string_view aKey, TDateTime& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v || !v->IsString()) return false;
  TDateTime result = 0;
  if (!ParseIsoDateTime(v->Text(), result)) return false;
  aValue = result;
  return true;
}

// The unrounded read: it applies no bounds, so the value may be fractional or infinite and the
// caller has to check it. RoundLength can do so for lengths.
bool TQvJsonReader::ReadUnitValue(const TJsonValue& aJson, std::string_view aKey, TUnitQuantity aQuantity,
                                  int aDefUnits, Extended& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) {
    aValue = InternalValue(aQuantity, UnitNumberValue(*v), aDefUnits);
    return true;
  }
  if (v->IsString()) return ParseUnitText(aQuantity, v->Text(), aDefUnits, aValue, aKey);
  return false;
}

// A JSON number is taken in aDefUnits, while a text may name its own unit. Both ways end in the
// same rounding and the same int32_t check, so 4.4 and "4.4mm" agree when the default is
// millimetres.
bool TQvJsonReader::ReadLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits,
                               int32_t& aValue, TLengthRounding aRounding) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) {
    const Extended tenths = InternalValue(TUnitQuantity::Length, NumberValue(*v, aKey), aDefUnits);
    aValue = NearestInt32(RoundTenths(tenths, aRounding), aKey, v->Text());
    return true;
  }
  if (v->IsString()) return ParseLengthImpl(v->Text(), aDefUnits, aValue, aKey, aRounding);
  return false;
}

// Gives a length obtained unrounded the same final treatment as ReadLength. aKey and aText serve
// only for the error message.
int32_t TQvJsonReader::RoundLength(Extended aTenths, TLengthRounding aRounding, std::string_view aKey,
                                   std::string_view aText) {
  return NearestInt32(RoundTenths(aTenths, aRounding), aKey, aText);
}

// A tolerant variant of ReadUnitValue for lengths: whatever raises an EQvJsonError there is
// reported as false. The result stays in unrounded tenths of a millimetre.
bool TQvJsonReader::ReadExactLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits,
                                    Extended& aTenths) {
  Extended tenths = 0;
  try {
    if (!ReadUnitValue(aJson, aKey, TUnitQuantity::Length, aDefUnits, tenths)) return false;
  } catch (const EQvJsonError&) {
    return false;
  }
  aTenths = tenths;
  // An infinite value has been stored by now, so callers must go by the result and not by aTenths.
  return std::isfinite(aTenths);
}

bool TQvJsonReader::ReadTime(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aDefUnits, Extended& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) {
    // Two checks are needed: NumberValue limits the number as written, CheckFloat the scaled one.
    // 1e308 with a default of days passes the first, but becomes 8.64e312 seconds and fails the
    // second.
    aValue = CheckFloat(InternalValue(TUnitQuantity::Time, NumberValue(*v, aKey), aDefUnits), aKey, v->Text());
    return true;
  }
  if (v->IsString()) return ParseTimeImpl(v->Text(), aDefUnits, aValue, aKey);
  return false;
}

// Percentages are held as whole numbers, so 12.4 is stored as 12; a fraction is rounded here, not
// refused as in the plain integer reads.
bool TQvJsonReader::ReadPercent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aDefUnits,
                                int32_t& aValue) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) {
    aValue = NearestInt32(InternalValue(TUnitQuantity::Percent, NumberValue(*v, aKey), aDefUnits), aKey, v->Text());
    return true;
  }
  if (v->IsString()) return ParsePercentImpl(v->Text(), aDefUnits, aValue, aKey);
  return false;
}

// The result is in radians whatever unit was read; a bare number is converted from aDefUnits.
bool TQvJsonReader::ReadAngle(const TJsonValue& aJson, std::string_view aKey, TAngleUnits aDefUnits,
                              Extended& aRadians) {
  const TJsonValue* v = ReadSetting(aJson, aKey);
  if (!v) return false;
  if (v->IsNumber()) {
    aRadians = CheckFloat(InternalValue(TUnitQuantity::Angle, NumberValue(*v, aKey), aDefUnits), aKey, v->Text());
    return true;
  }
  if (v->IsString()) return ParseAngleImpl(v->Text(), aDefUnits, aRadians, aKey);
  return false;
}

// The four Parse methods for bare texts pass an empty key, which makes the error messages leave
// out the setting's name. They return false for a text without a number, but still raise for an
// unknown unit or a value out of range.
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

// Matches the lower-case spellings exactly. An empty text is valid and selects luDefault; an
// unknown one gives false and leaves aValue as it was.
bool TQvJsonReader::ParseLengthUnits(std::string_view aUnits, TLengthUnits& aValue) {
  if (aUnits.empty()) aValue = luDefault;
  else if (aUnits == "mm") aValue = luMillimeters;
  else if (aUnits == "cm") aValue = luCentimeters;
  else if (aUnits == "in") aValue = luInches;
  else return false;
  return true;
}

// Splits off a leading number and leaves the interpretation of aRest to the caller. Unlike
// SplitUnitText it refuses an infinite value itself.
bool TQvJsonReader::ScanNumber(std::string_view aText, Extended& aValue, std::string_view& aRest) {
  TUnitNumber number;
  if (!ScanUnitNumber(aText, number)) return false;
  if (!std::isfinite(number.Value))
    throw EQvJsonRangeError(vm::Format("Value out of range: %s", QuoteForMessage(aText)));
  aValue = number.Value;
  aRest = number.Rest;
  return true;
}

// Says why no number was found at the start of aText, for use in a message. Only plain spaces are
// skipped in front, so a tab or line end before the number remains visible as a cause of its own.
std::string NoNumberCause(TUnitQuantity aQuantity, std::string_view aText) {
  std::string_view text = aText;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (aText.empty()) return "an empty text";
  if (text.empty()) return "only spaces";
  std::string_view core = text;
  while (!core.empty() && IsBlank(core.back())) core.remove_suffix(1);
  // Any case of letters will do, since the point is the missing number: "MM" is reported as a unit
  // alone just like "mm".
  if (!KnownUnit(aQuantity, core, true).empty())
    return vm::Format("the unit %s alone, without a number before it", QuoteForMessage(core));
  std::size_t p = 0;
  // Steps over a sign so that "-.5" is recognised in the same way as ".5".
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  if (p + 1 < text.size() && text[p] == '.' && text[p + 1] >= '0' && text[p + 1] <= '9')
    return "a number that begins with its decimal point: write a digit before it (0.5, not .5)";
  if (IsBlank(text.front())) return "a tab or a line end before the number";
  return "no number at its start";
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
  // Reads the value as text first; booleans, arrays and objects therefore give false without a
  // warning.
  if (!ReadSetting(aJson, aKey, text)) return false;
  if (FindEnum(aInfo, text, aOrdinal)) return true;
  // An unknown word does not stop the reading: the warning lists the accepted values and the
  // caller sees false.
  JsonWarning(vm::Format("Unknown enum value: %s! (key \"%s\"%s) %s", QuoteForMessage(text), KeyText(aKey),
                         JsonWarningPlace(), KnownEnumValues(aInfo)));
  return false;
}

// Builds a bit mask in which bit i stands for entry i of aInfo, so the first and third entries
// together give 1 + 4 = 5. The value may be a comma-separated text or an array. Unknown elements
// are reported and dropped while the rest still count, and the result is then true all the same;
// repeated elements set the same bit again.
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
      // Elements are taken exactly as they stand between the commas. Blanks are not trimmed, so
      // "a, b" yields " b", which does not match an entry named "b".
      items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (v->IsArray()) {
    // Elements of other types are kept in printed form, so that they normally end up in the
    // warning below instead of vanishing silently.
    for (const TJsonValuePtr& item : v->Items())
      if (item->IsString() || item->IsNumber()) items.push_back(item->Text());
      else items.push_back(PrintJson(*item));
  } else {
    return false;
  }
  uint32_t mask = 0;
  for (const std::string& item : items) {
    bool found = false;
    // The limit of 32 keeps the shift within the width of the mask; later entries of a longer
    // table cannot be selected.
    for (std::size_t i = 0; i < aInfo.Count && i < 32 && !found; ++i)
      if (aInfo.Values[i].Name == item) {
        mask |= 1u << i;
        found = true;
      }
    // Aliases are tried only after all names have failed, so a name wins over an equal alias of an
    // earlier entry.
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
  // Stored once all elements are handled. An empty array gives 0 and true, which differs from a
  // missing key.
  aValue = mask;
  return true;
}

}  // namespace qv
