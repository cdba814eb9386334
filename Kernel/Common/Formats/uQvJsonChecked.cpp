#include "uQvJsonChecked.h"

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

// Runs a unit read; its unit error gains the key and the value, and a text that
// holds no number is refused (the plain reader would keep the default).
template <class F>
bool UnitRead(const TJsonValue& aJson, std::string_view aKey, const char* aWhat, F&& aRead) {
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  try {
    if (aRead()) return true;
  } catch (const EQvJsonRangeError&) {
    throw;
  } catch (const EQvJsonError& e) {
    throw EQvInputError(vm::Format("%s (key %s, value %s)", e.Message(), Key(aKey), ValueForMessage(*v)));
  }
  throw EQvInputError(vm::Format("Value of %s is no %s: %s", Key(aKey), aWhat, ValueForMessage(*v)));
}

}  // namespace

std::string ValueForMessage(const TJsonValue& aValue) {
  if (aValue.IsString()) return QuoteForMessage(aValue.Text());
  std::string text = aValue.IsNumber() ? aValue.Text() : PrintJson(aValue);
  if (text.size() > kQuoteChars) {
    // Shown unquoted, shortened on a character boundary.
    std::size_t end = kQuoteChars;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = EscapeForLog(std::string_view(text).substr(0, end)) + "...";
  }
  return text;
}

bool TQvCheckedReader::Present(const TJsonValue& aJson, std::string_view aKey, const char* aExpected, TJsonType aType,
                               TJsonType aOther) {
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

bool TQvCheckedReader::Int32(const TJsonValue& aJson, std::string_view aKey, int32_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::UInt32(const TJsonValue& aJson, std::string_view aKey, uint32_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::Int64(const TJsonValue& aJson, std::string_view aKey, int64_t& aValue) {
  if (!Present(aJson, aKey, "a whole number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::Float(const TJsonValue& aJson, std::string_view aKey, Extended& aValue) {
  if (!Present(aJson, aKey, "a number", TJsonType::jtNumber, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::Text(const TJsonValue& aJson, std::string_view aKey, std::string& aValue) {
  if (!Present(aJson, aKey, "a text", TJsonType::jtString, TJsonType::jtNumber)) return false;
  return JR::ReadSetting(aJson, aKey, aValue);
}

bool TQvCheckedReader::Length(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, int32_t& aValue) {
  if (!Present(aJson, aKey, "a length", TJsonType::jtNumber, TJsonType::jtString)) return false;
  return UnitRead(aJson, aKey, "length", [&] { return JR::ReadLength(aJson, aKey, aUnits, aValue); });
}

bool TQvCheckedReader::UnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits,
                                      uint32_t& aValue) {
  int32_t v = 0;
  if (!Length(aJson, aKey, aUnits, v)) return false;
  if (v < 0) Refuse(aJson, aKey, "a length may not be negative");
  if (static_cast<uint32_t>(v) > kMaxInputLength)
    Refuse(aJson, aKey, "longer than 10 km, the longest length of a job");
  aValue = static_cast<uint32_t>(v);
  return true;
}

bool TQvCheckedReader::Time(const TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended& aValue) {
  if (!Present(aJson, aKey, "a time", TJsonType::jtNumber, TJsonType::jtString)) return false;
  return UnitRead(aJson, aKey, "time", [&] { return JR::ReadTime(aJson, aKey, aUnits, aValue); });
}

bool TQvCheckedReader::Percent(const TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits,
                               int32_t& aValue) {
  if (!Present(aJson, aKey, "a percentage", TJsonType::jtNumber, TJsonType::jtString)) return false;
  return UnitRead(aJson, aKey, "percentage", [&] { return JR::ReadPercent(aJson, aKey, aUnits, aValue); });
}

bool TQvCheckedReader::Set(const TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                           uint32_t& aValue) {
  const TJsonValue* v = JR::ReadSetting(aJson, aKey);
  if (!v || v->IsNull()) return false;
  if (!v->IsArray() && !v->IsString() && !v->IsNumber())
    throw EQvInputError(vm::Format("Wrong type for %s: an array of names is expected, not %s %s", Key(aKey),
                                   TypeName(v->Type()), ValueForMessage(*v)));
  return JR::ReadSetSetting(aJson, aKey, aInfo, aValue);
}

const TJsonValue* TQvCheckedReader::Object(const TJsonValue& aJson, std::string_view aKey) {
  if (!Present(aJson, aKey, "an object", TJsonType::jtObject, TJsonType::jtObject)) return nullptr;
  return JR::ReadSetting(aJson, aKey);
}

namespace {

// One member of "defaultUnits": a known name or alias, else an error listing the aliases.
template <class T>
void ReadUnitName(const TJsonValue& aUnits, std::string_view aKey, const char* aWhat, T& aValue) {
  const TJsonValue* v = JR::ReadSetting(aUnits, aKey);
  if (!v || v->IsNull()) return;
  const std::string key = "defaultUnits." + std::string(aKey);
  if (!v->IsString() && !v->IsNumber())
    throw EQvInputError(vm::Format("Wrong type for %s: a unit name is expected, not %s %s", Key(key),
                                   TypeName(v->Type()), ValueForMessage(*v)));
  const TEnumTypeInfo& info = TEnumTraits<T>::Info();
  int ordinal = 0;
  if (!FindEnum(info, v->Text(), ordinal)) {
    std::string known;
    for (std::size_t i = 0; i < info.Count; ++i) {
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

void TQvCheckedReader::Refuse(std::string_view aKey, std::string_view aValue, std::string_view aReason) {
  throw EQvJsonRangeError(vm::Format("Value out of range for %s: %s (%s)", Key(aKey), aValue, aReason));
}

void TQvCheckedReader::Refuse(std::string_view aKey, int64_t aValue, std::string_view aReason) {
  Refuse(aKey, std::to_string(aValue), aReason);
}

void TQvCheckedReader::Refuse(const TJsonValue& aJson, std::string_view aKey, std::string_view aReason) {
  Refuse(aKey, ValueForMessage(*JR::ReadSetting(aJson, aKey)), aReason);
}

}  // namespace qv
