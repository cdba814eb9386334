#include "uQvJsonStore.h"

#include "uQvJsonChecked.h"

#include <sys/stat.h>

namespace qv {

TJsonValuePtr ReadInputDocument(const std::string& aFilePath) {
  struct stat info {};
  if (::stat(aFilePath.c_str(), &info) != 0)
    throw EQvInputError(vm::Format("Input file \"%s\" does not exist!", EscapeForLog(aFilePath)));
  std::string text, cause;
  if (!ReadWholeFile(aFilePath, text, cause))
    throw EQvInputError(vm::Format("Cannot read input file \"%s\": %s", EscapeForLog(aFilePath), cause));
  TJsonValuePtr doc;
  try {
    doc = ParseJson(text);
  } catch (const EJsonParseError& e) {
    throw EJsonParseError(vm::Format("Input file \"%s\" is not valid JSON: %s", EscapeForLog(aFilePath), e.Message()));
  }
  if (!doc->IsObject())
    throw EQvInputError(vm::Format("Wrong format! (file %s holds no JSON object)", QuoteForMessage(aFilePath)));
  return doc;
}

std::string ElementWhere(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem) {
  std::string where = vm::Format("%s element %d", QuoteForMessage(aArray), static_cast<int64_t>(aIndex));
  const TJsonValue* id = aItem.IsObject() ? aItem.Find("id") : nullptr;
  if (id && id->IsNumber() && id->Text().find_first_of(".eE") == std::string::npos && id->Text().size() <= 20)
    where += " (id " + id->Text() + ")";
  return where;
}

std::string MissingKeyText(const TJsonValue& aJson, std::string_view aKey) {
  const TJsonValue* v = aJson.IsObject() ? aJson.Find(aKey) : nullptr;
  return vm::Format(v && v->IsNull() ? "its %s is null" : "it has no %s", QuoteForMessage(aKey));
}

std::string NonObjectSkippedMessage(std::string_view aArray, std::size_t aIndex, const TJsonValue& aItem) {
  return vm::Format("Element skipped: %s element %d is no object but %s", QuoteForMessage(aArray),
                    static_cast<int64_t>(aIndex), ValueForMessage(aItem));
}

void RethrowWithWhere(const std::string& aWhere) {
  try {
    throw;
  } catch (const EQvJsonRangeError& e) {
    throw EQvJsonRangeError(e.Message() + aWhere);
  } catch (const EJsonParseError& e) {
    throw EJsonParseError(e.Message() + aWhere);
  } catch (const EOleSysError& e) {
    throw EQvInputError(e.InnerMessage() + aWhere);
  } catch (const vm::Exception& e) {
    throw EQvInputError(e.Message() + aWhere);
  }
}

TDefaultUnits ReadDocumentUnits(const TJsonValue& aData) {
  TDefaultUnits units;
  if (aData.IsObject()) TQvCheckedReader::DefaultUnits(aData, units);
  return units;
}

bool ReadUnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue) {
  return TQvCheckedReader::UnsignedLength(aJson, aKey, aUnits, aValue);
}

namespace {

enum class TKeyMatch { kmNone, kmKey, kmBeginning };

// How aPath stands to the key paths: one of them, the beginning of one, or neither.
TKeyMatch MatchKey(std::initializer_list<TReadKeys> aKeys, std::string_view aPath) {
  TKeyMatch match = TKeyMatch::kmNone;
  for (const TReadKeys keys : aKeys)
    for (const std::string_view key : keys) {
      if (key == aPath) return TKeyMatch::kmKey;
      if (key.size() > aPath.size() && key[aPath.size()] == '.' && key.substr(0, aPath.size()) == aPath)
        match = TKeyMatch::kmBeginning;
    }
  return match;
}

void WarnUnreadIn(const TJsonValue& aObject, std::initializer_list<TReadKeys> aKeys, const std::string& aPath,
                  std::string_view aShownPrefix) {
  for (const TJsonPair& pair : aObject.Pairs()) {
    const std::string path = aPath + pair.Name;
    const TKeyMatch match =
        pair.Name.find('.') == std::string::npos ? MatchKey(aKeys, path) : TKeyMatch::kmNone;
    if (match == TKeyMatch::kmNone)
      JsonWarning(vm::Format("Member %s is not read: no member of that name is known there, it is passed over%s",
                             QuoteForMessage(std::string(aShownPrefix) + path), JsonWarningPlace()));
    else if (match == TKeyMatch::kmBeginning && pair.Value->IsObject())
      WarnUnreadIn(*pair.Value, aKeys, path + ".", aShownPrefix);
  }
}

}  // namespace

void WarnUnreadMembers(const TJsonValue& aObject, std::initializer_list<TReadKeys> aKeys,
                       std::string_view aShownPrefix) {
  if (aObject.IsObject()) WarnUnreadIn(aObject, aKeys, std::string(), aShownPrefix);
}

void ReadEdging(const TJsonValue& aJson, TLengthUnits aUnits, IFourSides& aEdging) {
  if (!TQvCheckedReader::Object(aJson, "edging")) return;
  uint32_t v = 0;
  if (ReadUnsignedLength(aJson, "edging.left", aUnits, v)) aEdging.SetWest(v);
  if (ReadUnsignedLength(aJson, "edging.right", aUnits, v)) aEdging.SetEast(v);
  if (ReadUnsignedLength(aJson, "edging.top", aUnits, v)) aEdging.SetNorth(v);
  if (ReadUnsignedLength(aJson, "edging.bottom", aUnits, v)) aEdging.SetSouth(v);
}

}  // namespace qv
