// Typed reads of settings at dotted key paths ("limits.maxTime.limit").
//
// Every read returns True only when it assigned its output and leaves the output
// untouched otherwise: a missing key, a value of another JSON type or a text that
// is no number of a unit read is "not found", never an error. Errors are raised for
// broken paths (an empty key), unknown unit suffixes, and numbers that do not fit
// the target (a fraction in an integer, a negative unsigned, a length beyond the
// 32-bit range of tenths of a millimetre); the message names the key.
//
// Lengths are held in tenths of a millimetre, percentages in whole percent, times
// in seconds and angles in radians. A number is taken in the document's default
// unit; a text may carry a suffix ("12.5mm", "1.5h", "50%", "45deg").
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uVmExceptions.h"
#include "uVmTypes.h"

namespace qv {

using vm::Extended;
using vm::TDateTime;

// Broken key paths and unknown unit suffixes.
VM_DECLARE_EXCEPTION(EQvJsonError, Exception);
// A number that does not fit its target type.
VM_DECLARE_EXCEPTION(EQvJsonRangeError, EQvJsonError);
// A unit text whose unit is unknown or whose number is in no form that is read; the
// message names the key (where the read has one) and the value.
VM_DECLARE_EXCEPTION(EQvJsonUnitError, EQvJsonError);

// How a length is brought to the tenth of a millimetre it is held in: to the nearest
// tenth, or to the tenth above (a piece's size: never cut smaller than asked) or below
// (a kerf or a trim: never more than given). A value within a millionth of a tenth of a
// whole tenth is that tenth whichever way it is rounded (4.4 mm is 44 tenths, even
// where its binary value lies a little above).
enum class TLengthRounding : uint8_t { Nearest, Up, Down };

// The quantities of the unit reads.
enum class TUnitQuantity : uint8_t { Length, Time, Percent, Angle };

// How a value of aQuantity is written, for messages: "a length is a number such as
// 12.5 or 1e3, alone or directly followed by one of the units "mm", "cm", "in", such
// as 12.5mm; ...". A text whose number is followed by a word that is no unit ("8ft",
// "12.5 mm") raises "Unknown length units!" (and so on) listing the units; one whose
// number is followed by anything else ("3/4in", "1,5mm") raises "Length not in a
// readable form!" with this text.
std::string UnitFormsText(TUnitQuantity aQuantity);
// What is wrong with a text of aQuantity that holds no number at its start, for
// messages: "an empty text", "the unit "deg" alone, without a number before it", ...
std::string NoNumberCause(TUnitQuantity aQuantity, std::string_view aText);

inline constexpr Extended kPi = 3.141592653589793238462643383279502884L;

// The range of a whole number of type T, for messages: "a whole number from 0 to
// 4294967295".
template <class T>
std::string WholeRangeText() {
  return "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max());
}

class TQvJsonReader {
 public:
  // The raw value at aKey (null included), owned by the document; nullptr when absent.
  static const TJsonValue* ReadSetting(const TJsonValue& aJson, std::string_view aKey);

  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, Extended& aValue);
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, int32_t& aValue);
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue);
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, int64_t& aValue);
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, uint64_t& aValue);
  // A string, or the text of a number as written.
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, std::string& aValue);
  static bool ReadSetting(const TJsonValue& aJson, std::string_view aKey, bool& aValue);
  // An ISO 8601 text ("2024-03-05", "2024-03-05T10:20:30", with "Z" or "+01:00"),
  // as local date-time. False when the text does not convert.
  static bool ReadDateTimeSetting(const TJsonValue& aJson, std::string_view aKey, TDateTime& aValue);

  static bool ReadLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits, int32_t& aValue,
                         TLengthRounding aRounding = TLengthRounding::Nearest);
  // The value at aKey in the internal unit of aQuantity (tenths of a millimetre,
  // seconds, percent, radians; aDefUnits an ordinal of its unit type), before any
  // rounding and unbounded: plus or minus infinity beyond the range of the extended
  // type. Raises for a unit text whose unit is not read; false as the typed reads.
  static bool ReadUnitValue(const TJsonValue& aJson, std::string_view aKey, TUnitQuantity aQuantity, int aDefUnits,
                            Extended& aValue);
  // A length in tenths rounded as a typed read rounds it; raises beyond 32 bits.
  static int32_t RoundLength(Extended aTenths, TLengthRounding aRounding, std::string_view aKey,
                             std::string_view aText);
  // The length as given, in tenths of a millimetre before any rounding (call after
  // ReadLength has read the same key).
  static bool ReadExactLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aDefUnits,
                              Extended& aTenths);
  static bool ReadTime(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aDefUnits, Extended& aValue);
  static bool ReadPercent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aDefUnits, int32_t& aValue);
  static bool ReadAngle(const TJsonValue& aJson, std::string_view aKey, TAngleUnits aDefUnits, Extended& aRadians);

  static bool ParseLength(std::string_view aText, TLengthUnits aDefUnits, int32_t& aValue);
  static bool ParseTime(std::string_view aText, TTimeUnits aDefUnits, Extended& aValue);
  static bool ParsePercent(std::string_view aText, TPercentUnits aDefUnits, int32_t& aValue);
  static bool ParseAngle(std::string_view aText, TAngleUnits aDefUnits, Extended& aRadians);
  // "mm", "cm", "in", or "" for luDefault.
  static bool ParseLengthUnits(std::string_view aUnits, TLengthUnits& aValue);

  // aJson is the "defaultUnits" object itself; each valid member replaces its unit.
  static void LoadDefaultUnits(const TJsonValue& aJson, TDefaultUnits& aUnits);

  // A value by name (any ASCII case) or alias (exact). Unknown text: warning, False.
  template <class T>
  static bool ReadEnumSetting(const TJsonValue& aJson, std::string_view aKey, T& aValue) {
    int ordinal = 0;
    if (!ReadEnumOrdinal(aJson, aKey, TEnumTraits<T>::Info(), ordinal)) return false;
    aValue = static_cast<T>(ordinal);
    return true;
  }
  static bool ReadEnumOrdinal(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                              int& aOrdinal);

  // A set as an array of names or aliases (both exact), or one comma-separated text;
  // bit n stands for ordinal n. Unknown members are skipped with a warning.
  static bool ReadSetSetting(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                             uint32_t& aValue);

  // The number of a text in the invariant form, as the unit reads scan it (the form of
  // uQvUnitText.h); a number beyond the extended range raises.
  static bool ScanNumber(std::string_view aText, Extended& aValue, std::string_view& aRest);
};

// While an object of this class lives on a thread, aWatch is told each key path that the
// reads of the thread look up (ReadSetting and every typed read), with the object it is
// looked up in, whether the key is there or not. The tests check with it that every key
// a reader reads is in that reader's table of the members it reads.
class TJsonLookupWatch {
 public:
  using TWatch = std::function<void(const TJsonValue& aObject, std::string_view aPath)>;
  explicit TJsonLookupWatch(TWatch aWatch);
  ~TJsonLookupWatch();
  TJsonLookupWatch(const TJsonLookupWatch&) = delete;
  TJsonLookupWatch& operator=(const TJsonLookupWatch&) = delete;

 private:
  friend class TQvJsonReader;
  TWatch theWatch;
  TJsonLookupWatch* theOuter;
};

// Conversions between the internal units and the units of a document (the lengths'
// is LengthFactor, uQvTypes.h).
Extended TimeFactor(TTimeUnits aUnits);  // seconds per unit

}  // namespace qv
