// Checked reads for the loaders of outside documents (input files, job messages,
// configuration profiles).
//
// They read like TQvJsonReader: an absent key (or null) is "not found" and keeps the
// entity's default. Unlike it they never take a plainly wrong value silently: a key
// that is present with a value of the wrong JSON type ("quantity":"6", "canRotate":1),
// a member on a dotted key's way that holds no object ("limits": 5 for
// "limits.maxTime.enabled"; null too, as for an object read with Object), a unit text
// that holds no number ("kerf":"abc", "", "NaN") and an unknown unit suffix raise
// EQvInputError naming the key and the value. The value is quoted with at
// most about 100 characters and escaped, so a message stays one readable line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uQvJsonReader.h"
#include "uQvJsonStore.h"

namespace qv {

// A JSON value for a message: a string quoted as above, anything else as JSON text
// (shortened the same way).
std::string ValueForMessage(const TJsonValue& aValue);

class TQvCheckedReader {
 public:
  static bool Bool(const TJsonValue& aJson, std::string_view aKey, bool& aValue);
  static bool Int32(const TJsonValue& aJson, std::string_view aKey, int32_t& aValue);
  static bool UInt32(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue);
  static bool Int64(const TJsonValue& aJson, std::string_view aKey, int64_t& aValue);
  static bool Float(const TJsonValue& aJson, std::string_view aKey, Extended& aValue);
  // A string, or the text of a number.
  static bool Text(const TJsonValue& aJson, std::string_view aKey, std::string& aValue);
  static bool Length(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, int32_t& aValue,
                     TLengthRounding aRounding = TLengthRounding::Nearest);
  // A length of the input: never negative (judged before it is rounded), and at most
  // kMaxInputLength. Every bound a length, time or percentage is refused by is named
  // in the message, also for a value beyond the range of any number type.
  static bool UnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue,
                             TLengthRounding aRounding = TLengthRounding::Nearest);
  // The longest length of the input, in tenths of a millimetre (10 km): the search adds a
  // piece's size, surpluses, margins, bands and the kerf, or a bar's length and its
  // ends, in 32 bits, and multiplies two of them into areas and weights in 64 bits.
  static constexpr uint32_t kMaxInputLength = 100'000'000;
  // A time in seconds of the input: never negative, and at most kMaxTimeSeconds.
  static bool Time(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended& aValue);
  // The longest time of the input (about 68 years): the search counts its limits in
  // whole seconds of 32 bits.
  static constexpr Extended kMaxTimeSeconds = 2147483647;
  // A share in whole percent: from 0% to 100%, judged before it is rounded.
  static bool Percent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits, int32_t& aValue);
  // An angle in radians (its range is the reader's to judge: a bar end's lies within a
  // right angle either way).
  static bool Angle(const TJsonValue& aJson, std::string_view aKey, TAngleUnits aUnits, Extended& aRadians);
  // A name or alias (a string, or a number as its text). An unknown text keeps the
  // default with the usual warning; another JSON type raises.
  template <class T>
  static bool Enum(const TJsonValue& aJson, std::string_view aKey, T& aValue) {
    if (!Present(aJson, aKey, "a name", TJsonType::jtString, TJsonType::jtNumber)) return false;
    return TQvJsonReader::ReadEnumSetting(aJson, aKey, aValue);
  }
  // A set: an array of names or one comma-separated text.
  static bool Set(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo, uint32_t& aValue);
  // An object at aKey, or nullptr when absent; another JSON type raises, null too.
  static const TJsonValue* Object(const TJsonValue& aJson, std::string_view aKey);
  // The "defaultUnits" object of a document over aUnits. Every number of the document
  // is read in these units, so a unit name that is not known ("inch"), a value of
  // another type and a "defaultUnits" that is no object raise, naming the key; they
  // never fall back to the default unit.
  static void DefaultUnits(const TJsonValue& aDocument, TDefaultUnits& aUnits);

  // Raises EQvJsonRangeError: Value out of range for "<key>": <value> (<reason>).
  [[noreturn]] static void Refuse(std::string_view aKey, std::string_view aValue, std::string_view aReason);
  [[noreturn]] static void Refuse(std::string_view aKey, int64_t aValue, std::string_view aReason);
  // The same with the value as aJson holds it under aKey.
  [[noreturn]] static void Refuse(const TJsonValue& aJson, std::string_view aKey, std::string_view aReason);

 private:
  // Raises when a member on the way to aKey's last part is given and holds no object.
  static void CheckPath(const TJsonValue& aJson, std::string_view aKey);
  // True when aKey holds a value of one of the two types; false when absent or null;
  // raises for any other type, naming what was expected.
  static bool Present(const TJsonValue& aJson, std::string_view aKey, const char* aExpected, TJsonType aType,
                      TJsonType aOther);
};

}  // namespace qv
