#include "uQvJsonStore.h"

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
  if (!doc->IsObject()) throw EQvInputError("Wrong format!");
  return doc;
}

TDefaultUnits ReadDocumentUnits(const TJsonValue& aData) {
  TDefaultUnits units;
  const TJsonValue* v = aData.IsObject() ? aData.Find("defaultUnits") : nullptr;
  if (v && v->IsObject()) TQvJsonReader::LoadDefaultUnits(*v, units);
  return units;
}

bool ReadUnsignedLength(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t& aValue) {
  int32_t v = 0;
  if (!TQvJsonReader::ReadLength(aJson, aKey, aUnits, v)) return false;
  if (v < 0) throw EQvJsonRangeError(vm::Format("Value out of range for \"%s\": a length may not be negative",
                                                EscapeForLog(aKey)));
  aValue = static_cast<uint32_t>(v);
  return true;
}

void ReadEdging(const TJsonValue& aJson, TLengthUnits aUnits, IFourSides& aEdging) {
  const TJsonValue* e = aJson.Find("edging");
  if (!e || !e->IsObject()) return;
  uint32_t v = 0;
  if (ReadUnsignedLength(*e, "left", aUnits, v)) aEdging.SetWest(v);
  if (ReadUnsignedLength(*e, "right", aUnits, v)) aEdging.SetEast(v);
  if (ReadUnsignedLength(*e, "top", aUnits, v)) aEdging.SetNorth(v);
  if (ReadUnsignedLength(*e, "bottom", aUnits, v)) aEdging.SetSouth(v);
}

}  // namespace qv
