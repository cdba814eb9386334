/*
 * Builds JSON settings from typed values. The Add functions turn a value into a JSON value in the
 * requested unit and pass it to AddSetting, which lets ForceParent walk the dotted key, creating
 * missing objects, and appends the pair to the last one. AddGroup does the same for a list of
 * properties, choosing the form by each property's kind. Floats go through JsonFloatText or
 * UnitText, so a value without a JSON number form ends up as null.
 */
#include "uQvJsonWriter.h"

#include <cmath>
#include <limits>

#include "uQvJsonReader.h"
#include "uVmFormat.h"

namespace qv {

namespace {

// Walks "a.b.c" through "a" and "b", returns the object at "b" and sets aLast to "c". A key
// without a dot returns aJson itself. A member on the way that is no object throws, and this
// happens before anything is created: once one object is new, the rest of the path is new too.
// aLast points into the text of aKey, so it may not outlive it.
TJsonValue& ForceParent(TJsonValue& aJson, std::string_view aKey, std::string_view& aLast) {
  if (aKey.empty()) throw EQvJsonError("Something wrong with the path!");
  TJsonValue* current = &aJson;
  if (!current->IsObject()) throw EQvJsonError("Expected object, but found something else!");
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = aKey.find('.', start);
    if (dot == std::string_view::npos) break;
    const std::string_view part = aKey.substr(start, dot - start);
    TJsonValue* next = current->Find(part);
    if (!next) next = current->Add(std::string(part), TJsonValue::CreateObject());
    else if (!next->IsObject()) throw EQvJsonError("Expected object, but found something else!");
    current = next;
    start = dot + 1;
  }
  aLast = aKey.substr(start);
  return *current;
}

}  // namespace

IQvPropertyPtr TQvProperty::CreateString(std::string aName, std::string aValue) {
  auto p = std::make_shared<TQvProperty>();
  p->theKind = pkString;
  p->theName = std::move(aName);
  p->theText = std::move(aValue);
  return p;
}

// The text form is the word "True" or "False"; AddGroup takes AsBoolean instead and writes a JSON
// boolean.
IQvPropertyPtr TQvProperty::CreateBoolean(std::string aName, bool aValue) {
  auto p = std::make_shared<TQvProperty>();
  p->theKind = pkBoolean;
  p->theName = std::move(aName);
  p->theBoolean = aValue;
  p->theText = aValue ? "True" : "False";
  return p;
}

// Fills both number forms because AddGroup reads pkPercent and pkField through AsInteger but
// pkLength and pkTime through AsFloat.
IQvPropertyPtr TQvProperty::CreateInteger(std::string aName, int64_t aValue, TQvPropertyKind aKind) {
  auto p = std::make_shared<TQvProperty>();
  p->theKind = aKind;
  p->theName = std::move(aName);
  p->theInteger = aValue;
  p->theFloat = static_cast<Extended>(aValue);
  p->theText = std::to_string(aValue);
  return p;
}

IQvPropertyPtr TQvProperty::CreateFloat(std::string aName, Extended aValue, TQvPropertyKind aKind) {
  auto p = std::make_shared<TQvProperty>();
  p->theKind = aKind;
  p->theName = std::move(aName);
  p->theFloat = aValue;
  // The cast drops the fraction (2.9 gives 2). The test keeps it defined: a value that is not
  // finite or reaches 9.2e18, just below the int64_t limit, gives 0.
  p->theInteger = std::isfinite(aValue) && std::fabs(aValue) < 9.2e18L ? static_cast<int64_t>(aValue) : 0;
  p->theText = vm::FloatToStr(aValue);
  return p;
}

namespace {

// Whether a float has a JSON number form that the reader takes back (double range).
bool Writable(Extended aValue) {
  return std::isfinite(aValue) && std::fabs(aValue) <= std::numeric_limits<double>::max();
}

// A text form with a unit suffix, or null when the value has no number form.
TJsonValuePtr UnitText(Extended aValue, const char* aFormat, Extended aShown) {
  // Both values are tested because the conversion can leave the range: a huge angle that is
  // writable in radians may not be once multiplied by 180 / kPi.
  if (!Writable(aValue) || !Writable(aShown)) return TJsonValue::CreateNull();
  return TJsonValue::CreateString(vm::Format(aFormat, aShown));
}

}  // namespace

// Digits are read as 0.DIGITS times ten to the Exponent. So 12.5 is "125" with 2, 0.001 is "1"
// with -2 and gets two zeros after "0.", and 100 is "1" with 3 and gets two zeros and ".0".
std::string TQvJsonWriter::JsonFloatText(Extended aValue) {
  if (!Writable(aValue)) return "null";
  const vm::TFloatDecimal d = vm::FloatToDecimal(aValue, 17);
  // Tested before the sign is taken, so a negative zero is written as "0.0" too.
  if (d.Digits.empty() || d.Digits == "0") return "0.0";
  std::string out = d.Negative ? "-" : "";
  const int digits = static_cast<int>(d.Digits.size());
  // Keeps plain notation to a modest length: 0.00001 has exponent -4 and stays plain, 0.000001 has
  // -5 and becomes "1E-6", and 1e17 has 18 and becomes "1E17".
  if (d.Exponent > 17 || d.Exponent < -4) {
    // Scientific: d[.ddd]E[-]n
    out += d.Digits[0];
    if (digits > 1) {
      out += '.';
      out += d.Digits.substr(1);
    }
    out += 'E';
    out += std::to_string(d.Exponent - 1);
    return out;
  }
  if (d.Exponent <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.Exponent), '0');
    out += d.Digits;
  } else if (d.Exponent >= digits) {
    out += d.Digits;
    out.append(static_cast<std::size_t>(d.Exponent - digits), '0');
    out += ".0";
  } else {
    out += d.Digits.substr(0, static_cast<std::size_t>(d.Exponent));
    out += '.';
    out += d.Digits.substr(static_cast<std::size_t>(d.Exponent));
  }
  return out;
}

TJsonValuePtr TQvJsonWriter::CreateFloat(Extended aValue) {
  if (!Writable(aValue)) return TJsonValue::CreateNull();
  return TJsonValue::CreateNumber(JsonFloatText(aValue));
}

TJsonValue* TQvJsonWriter::AddSetting(TJsonValue& aJson, std::string_view aKey, TJsonValuePtr aValue) {
  std::string_view last;
  TJsonValue& parent = ForceParent(aJson, aKey, last);
  return parent.Add(std::string(last), std::move(aValue));
}

void TQvJsonWriter::AddSetting(TJsonValue& aJson, std::string_view aKey, bool aValue) {
  AddSetting(aJson, aKey, TJsonValue::CreateBoolean(aValue));
}

void TQvJsonWriter::AddSetting(TJsonValue& aJson, std::string_view aKey, std::string_view aValue) {
  AddSetting(aJson, aKey, TJsonValue::CreateString(std::string(aValue)));
}

// Bit i stands for Values[i], so a mask of 5 writes the names 0 and 2. Bits from Count up are
// dropped, the bound of 32 keeps the shift defined, and an empty set writes an empty array.
void TQvJsonWriter::AddSetSetting(TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo,
                                  uint32_t aValue) {
  TJsonValuePtr array = TJsonValue::CreateArray();
  for (std::size_t i = 0; i < aInfo.Count && i < 32; ++i)
    if (aValue & (1u << i)) array->Append(TJsonValue::CreateString(std::string(aInfo.Values[i].Name)));
  AddSetting(aJson, aKey, std::move(array));
}

// The group is attached after it is filled, so a property that throws, such as one with an empty
// name, leaves aJson as it was. Null properties are skipped, and a dotted property name makes
// nested objects inside the group.
TJsonValue* TQvJsonWriter::AddGroup(TJsonValue& aJson, std::string_view aName,
                                    const std::vector<IQvPropertyPtr>& aProperties) {
  TJsonValuePtr group = TJsonValue::CreateObject();
  for (const IQvPropertyPtr& p : aProperties) {
    if (!p) continue;
    const std::string name = p->GetName();
    switch (p->GetKind()) {
      case pkString: AddSetting(*group, name, p->AsString()); break;
      case pkBoolean: AddSetting(*group, name, p->AsBoolean()); break;
      case pkInteger: AddSetting(*group, name, p->AsInteger()); break;
      case pkFloat: AddSetting(*group, name, p->AsFloat()); break;
      case pkPercent:
        AddPercent(*group, name, puPercent, static_cast<int32_t>(static_cast<uint32_t>(p->AsInteger())));
        break;
      case pkLength: AddLength(*group, name, luMillimeters, p->AsFloat()); break;
      case pkField: AddField(*group, name, fuSquareMeters, p->AsInteger()); break;
      case pkTime: AddTime(*group, name, tuSeconds, p->AsFloat()); break;
      default: break;
    }
  }
  return AddSetting(aJson, aName, std::move(group));
}

void TQvJsonWriter::AddLength(TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, Extended aValue) {
  const Extended mm = aValue / 10;
  switch (aUnits) {
    case luDefault:
    case luMillimeters: AddSetting(aJson, aKey, CreateFloat(mm)); break;
    case luCentimeters: AddSetting(aJson, aKey, CreateFloat(mm / 10)); break;
    case luInches: AddSetting(aJson, aKey, CreateFloat(mm / 25.4L)); break;
    default: break;
  }
}

// 100000000 hundredths are 1000000 square millimetres and are written as 1.0 in square metres. A
// unit outside the list writes no key at all.
void TQvJsonWriter::AddField(TJsonValue& aJson, std::string_view aKey, TFieldUnits aUnits, TFieldSum aValue) {
  const Extended sqmm = static_cast<Extended>(aValue) / 100;
  switch (aUnits) {
    case fuDefault:
    case fuSquareMillimeters: AddSetting(aJson, aKey, CreateFloat(sqmm)); break;
    case fuSquareCentimeters: AddSetting(aJson, aKey, CreateFloat(sqmm / 100)); break;
    case fuSquareMeters: AddSetting(aJson, aKey, CreateFloat(sqmm / 1000000)); break;
    case fuSquareInches: AddSetting(aJson, aKey, CreateFloat(sqmm / 645.16L)); break;
    case fuSquareFeet: AddSetting(aJson, aKey, CreateFloat(sqmm / 92903.04L)); break;
    default: break;
  }
}

// Larger units get more decimals so that short times still show: 90 seconds are "90.00s", "1.50m"
// or "0.0250h".
void TQvJsonWriter::AddTime(TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended aValue) {
  switch (aUnits) {
    case tuDefault: AddSetting(aJson, aKey, CreateFloat(aValue)); break;
    case tuSeconds: AddSetting(aJson, aKey, UnitText(aValue, "%.2fs", aValue)); break;
    case tuMinutes: AddSetting(aJson, aKey, UnitText(aValue, "%.2fm", aValue / 60)); break;
    case tuHours: AddSetting(aJson, aKey, UnitText(aValue, "%.4fh", aValue / 3600)); break;
    case tuDays: AddSetting(aJson, aKey, UnitText(aValue, "%.6fd", aValue / 86400)); break;
    default: break;
  }
}

void TQvJsonWriter::AddPercent(TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits, int32_t aValue) {
  switch (aUnits) {
    case puDefault: AddSetting(aJson, aKey, aValue); break;
    case puPercent: AddSetting(aJson, aKey, vm::Format("%f%%", static_cast<Extended>(aValue) / 100)); break;
    default: break;
  }
}

void TQvJsonWriter::AddAngle(TJsonValue& aJson, std::string_view aKey, TAngleUnits aUnits, Extended aRadians) {
  switch (aUnits) {
    case auDefault: AddSetting(aJson, aKey, CreateFloat(aRadians)); break;
    case auDegrees: AddSetting(aJson, aKey, UnitText(aRadians, "%fdeg", aRadians * 180 / kPi)); break;
    case auRadians: AddSetting(aJson, aKey, UnitText(aRadians, "%.6frad", aRadians)); break;
    default: break;
  }
}

}  // namespace qv
