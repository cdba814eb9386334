// Writes settings at dotted key paths, creating the objects on the way.
//
// A value is appended as a new pair: writing one key twice leaves two pairs (readers
// take the first). Float numbers are written in the general form with up to 17
// significant digits and ".0" when the text would otherwise look like an integer
// (12 -> 12.0, 100 mm in inches -> 3.937007874015748); integers as plain digits.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uVmTypes.h"

namespace qv {

using vm::Extended;

// Kinds of a named value handed to AddGroup; other values are skipped.
enum TQvPropertyKind : int32_t {
  pkString = 1,
  pkBoolean = 2,
  pkInteger = 3,
  pkFloat = 4,
  pkPercent = 5,
  pkLength = 6,
  pkField = 7,
  pkTime = 8
};

// One named, typed value of a group.
class IQvProperty {
 public:
  virtual ~IQvProperty() = default;
  virtual int32_t GetKind() const = 0;
  virtual std::string GetName() const = 0;
  // The label a person reads for the value (the writer keys by the name); the name
  // until one is set.
  virtual std::string GetCaption() const = 0;
  virtual void SetCaption(const std::string& aValue) = 0;
  virtual std::string AsString() const = 0;
  virtual bool AsBoolean() const = 0;
  virtual int64_t AsInteger() const = 0;
  virtual Extended AsFloat() const = 0;
};
using IQvPropertyPtr = std::shared_ptr<IQvProperty>;

// A plain property holding its value in every form.
class TQvProperty : public IQvProperty {
 public:
  static IQvPropertyPtr CreateString(std::string aName, std::string aValue);
  static IQvPropertyPtr CreateBoolean(std::string aName, bool aValue);
  static IQvPropertyPtr CreateInteger(std::string aName, int64_t aValue, TQvPropertyKind aKind = pkInteger);
  static IQvPropertyPtr CreateFloat(std::string aName, Extended aValue, TQvPropertyKind aKind = pkFloat);

  int32_t GetKind() const override { return theKind; }
  std::string GetName() const override { return theName; }
  std::string GetCaption() const override { return theCaption ? *theCaption : theName; }
  void SetCaption(const std::string& aValue) override { theCaption = aValue; }
  std::string AsString() const override { return theText; }
  bool AsBoolean() const override { return theBoolean; }
  int64_t AsInteger() const override { return theInteger; }
  Extended AsFloat() const override { return theFloat; }

 private:
  int32_t theKind = 0;
  std::string theName;
  std::optional<std::string> theCaption;
  std::string theText;
  bool theBoolean = false;
  int64_t theInteger = 0;
  Extended theFloat = 0;
};

class TQvJsonWriter {
 public:
  // Adds aValue (the document owns it from now on); returns the added value.
  static TJsonValue* AddSetting(TJsonValue& aJson, std::string_view aKey, TJsonValuePtr aValue);
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, bool aValue);
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, std::string_view aValue);
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, const char* aValue) {
    AddSetting(aJson, aKey, std::string_view(aValue));
  }
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, const std::string& aValue) {
    AddSetting(aJson, aKey, std::string_view(aValue));
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, T aValue) {
    AddSetting(aJson, aKey, TJsonValue::CreateNumber(std::to_string(aValue)));
  }
  template <std::floating_point T>
  static void AddSetting(TJsonValue& aJson, std::string_view aKey, T aValue) {
    AddSetting(aJson, aKey, CreateFloat(static_cast<Extended>(aValue)));
  }

  // The set as an array of value names in ordinal order.
  static void AddSetSetting(TJsonValue& aJson, std::string_view aKey, const TEnumTypeInfo& aInfo, uint32_t aValue);

  // A new object at aName filled from the properties; returns it.
  static TJsonValue* AddGroup(TJsonValue& aJson, std::string_view aName, const std::vector<IQvPropertyPtr>& aProperties);

  // aValue in tenths of a millimetre, written as a number in aUnits.
  static void AddLength(TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, Extended aValue);
  // aValue in hundredths of a square millimetre, written as a number in aUnits.
  static void AddField(TJsonValue& aJson, std::string_view aKey, TFieldUnits aUnits, TFieldSum aValue);
  // Seconds: Default writes the number, the others a text with suffix ("1.50m").
  static void AddTime(TJsonValue& aJson, std::string_view aKey, TTimeUnits aUnits, Extended aValue);
  static void AddPercent(TJsonValue& aJson, std::string_view aKey, TPercentUnits aUnits, int32_t aValue);
  static void AddAngle(TJsonValue& aJson, std::string_view aKey, TAngleUnits aUnits, Extended aRadians);

  // The float form of the writer. A value that is not finite, or lies beyond the
  // double range that readers take, has no JSON number form and is written as null;
  // so are the unit texts of such a value ("NANs" and "INFm" are never written).
  static std::string JsonFloatText(Extended aValue);
  static TJsonValuePtr CreateFloat(Extended aValue);
};

}  // namespace qv
