// A test-only writer of the project file's older layouts, driven by tables of the
// record fields with the first (and last) version that holds each.
//
// A record is written from a map of named values: every field of the table that the
// version holds is written, with the named value or 0 / "" when none is given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "uVmBinaryStream.h"

namespace qv::ssitest {

// Selects the stream call in WriteRecord and with it the size of the field in the file. The switch
// there has no default, so a new kind without a case would write nothing and shift all that
// follows.
enum class TKind { I64, I32, U32, Bool, Byte, Text, Ext };

// One field of a record layout. Name is the key looked up in a TRecord, and the order of the
// fields in a table is their order in the file. From and Until are both inclusive; left out, they
// cover all versions.
struct TField {
  const char* Name;
  TKind Kind;
  uint16_t From = 0;
  uint16_t Until = 0xFFFF;
};

using TValue = std::variant<int64_t, std::string, long double>;
using TRecord = std::map<std::string, TValue>;

// StripCutsByLength and StripCuts share one place: version 44 writes the boolean, version 45 the
// byte. Their names differ, so a test has to fill the one its version holds, or 0 is written. A
// record of version 25 ends with MaxCutLengthByLength; 26 adds the limit by width, and 42 the
// material kind and the slants.
inline const std::vector<TField> kDeviceFields = {
    {"Id", TKind::I64},
    {"Title", TKind::Text},
    {"Driver", TKind::Text},
    {"CanCrossCuts", TKind::Bool},
    {"FullCutsOnly", TKind::Bool},
    {"StripCutsByLength", TKind::Bool, 0, 44},
    {"StripCuts", TKind::Byte, 45},
    {"MinCutWidth", TKind::U32},
    {"EdgingCuts", TKind::Byte},
    {"OriginEdgingCuts", TKind::Byte},
    {"MaxCutDepthOn", TKind::Bool},
    {"MaxCutDepth", TKind::U32},
    {"FirstCutDirection", TKind::Byte},
    {"MaxCutDepthIncludeSheetEdging", TKind::Bool},
    {"MaxCutLengthByLengthOn", TKind::Bool},
    {"MaxCutLengthByLength", TKind::U32},
    {"MaxCutLengthByWidthOn", TKind::Bool, 26},
    {"MaxCutLengthByWidth", TKind::I32, 26},
    {"MaterialKind", TKind::Byte, 42},
    {"CanCutSlants", TKind::Bool, 42},
    {"LeftSlantMeasurement", TKind::Byte, 42},
    {"RightSlantMeasurement", TKind::Byte, 42},
};

// No field has version bounds here, so the layout is the same for whichever version is passed. The
// two dates are extended floats and may be given as long double or as a whole number.
inline const std::vector<TField> kProjectFields = {
    {"Id", TKind::I64},       {"Title", TKind::Text},      {"Description", TKind::Text}, {"Priority", TKind::Byte},
    {"CreateDate", TKind::Ext}, {"TargetDate", TKind::Ext}, {"State", TKind::Byte},
};

// Without the standard sheets, which follow from version 47.
inline const std::vector<TField> kMaterialFields = {
    {"Id", TKind::I64},
    {"Title", TKind::Text},
    {"Thickness", TKind::U32},
    {"HasOrnament", TKind::Bool},
    {"CanRotate", TKind::Bool, 41},
    {"CanMirror", TKind::Bool, 41},
    {"Surplus", TKind::U32},
    {"SurplusEditable", TKind::Bool, 28},
    {"Margin", TKind::U32, 35},
    {"MarginEditable", TKind::Bool, 35},
    {"DefaultEdging", TKind::U32, 30},
    {"CuttingDimensions", TKind::Byte, 31},
    {"Bandable", TKind::Bool},
    {"Grindable", TKind::Bool},
    {"Colorable", TKind::Bool, 45},
    {"Device", TKind::I64},
    {"ReuseWaste", TKind::Bool, 46},
    {"MinShorterRecycleSize", TKind::U32},
    {"MinLongerRecycleSize", TKind::U32},
    {"PrefShorterRecycleSize", TKind::U32, 45},
    {"PrefLongerRecycleSize", TKind::U32, 45},
    {"Kerf", TKind::U32},
    {"AllowEdgeCuts", TKind::Bool},
    {"RecycleEdgingOn", TKind::Bool},
    {"RecycleEdging", TKind::U32},
    {"StackCutting", TKind::Bool, 45},
    {"StackSize", TKind::U32, 45},
    {"AllowPartialStack", TKind::Bool, 45},
    {"MinStackSize", TKind::U32, 45},
    {"Kind", TKind::Byte, 27},
    {"Width", TKind::U32, 27},
    {"StandardSheetCount", TKind::I32, 47},
};

// These records belong behind the material that counts them in StandardSheetCount. Neither
// function below does that by itself: the caller writes the material with WriteRecord, then as
// many of these as the count says.
inline const std::vector<TField> kStandardSheetFields = {
    {"Id", TKind::I64},        {"Title", TKind::Text},     {"Length", TKind::U32},
    {"Width", TKind::U32},     {"Ornament", TKind::Byte},  {"EdgeWest", TKind::U32},
    {"EdgeNorth", TKind::U32}, {"EdgeEast", TKind::U32},   {"EdgeSouth", TKind::U32},
};

// MaxMaterialThickness is listed twice because it moved: up to version 27 it follows the title,
// from 28 on it comes last, after the width, the thickness and, from 45, the surplus. The ranges
// do not overlap, so a record holds it once, and the same named value serves both layouts.
inline const std::vector<TField> kBandFields = {
    {"Id", TKind::I64},
    {"Title", TKind::Text},
    {"MaxMaterialThickness", TKind::U32, 0, 27},
    {"Width", TKind::U32, 28},
    {"Thickness", TKind::U32, 28},
    {"Surplus", TKind::U32, 45},
    {"MaxMaterialThickness", TKind::U32, 28},
};

// Piece records of the section versions 23 to 52.
inline const std::vector<TField> kPieceFields = {
    {"Id", TKind::I64},
    {"Project", TKind::I64, 44},
    {"Quantity", TKind::U32},
    {"Width", TKind::U32},
    {"Length", TKind::U32},
    {"Color", TKind::Text, 45},
    {"Identifier", TKind::Text, 33},
    {"Description", TKind::Text},
    {"Ornament", TKind::Byte},
    {"OldPriority", TKind::Byte, 0, 50},
    {"Priority", TKind::I32, 51},
    {"Material", TKind::I64, 24},
    {"Surplus", TKind::U32, 24},
    {"Margin", TKind::U32, 35},
    {"ShapeType", TKind::Byte, 41},
    {"Shape", TKind::Text, 41},
    {"BandWest", TKind::I64, 25},
    {"BandNorth", TKind::I64, 25},
    {"BandEast", TKind::I64, 25},
    {"BandSouth", TKind::I64, 25},
};

// Sheet records of the section versions 23 to 52.
inline const std::vector<TField> kSheetFields = {
    {"Id", TKind::I64},
    {"Quantity", TKind::U32, 0, 38},
    {"Quantity", TKind::I32, 39},
    {"StackSize", TKind::U32, 50},
    {"Width", TKind::U32},
    {"Length", TKind::U32},
    {"EdgeWest", TKind::U32},
    {"EdgeNorth", TKind::U32},
    {"EdgeEast", TKind::U32},
    {"EdgeSouth", TKind::U32},
    {"Identifier", TKind::Text, 38},
    {"Description", TKind::Text},
    {"Priority", TKind::Byte, 40},
    {"Ornament", TKind::Byte},
    {"Material", TKind::I64, 24},
};

// Writes the fields in table order, with no version word or length in front. Names in aValues that
// the table or the version lacks are ignored without an error, so a misspelt name shows only as a
// 0 or an empty text in the file.
inline void WriteRecord(vm::TVmBinaryStream& aOut, const std::vector<TField>& aFields, uint16_t aVersion,
                        const TRecord& aValues) {
  for (const TField& f : aFields) {
    // Both bounds belong to the range: a field with Until 44 is written for 44 and skipped for 45.
    if (aVersion < f.From || aVersion > f.Until) continue;
    const auto it = aValues.find(f.Name);
    // These defaults are what gets written when the map has no value for the field, or one of an
    // unsuitable type, such as a text for a number.
    int64_t n = 0;
    std::string text;
    long double ext = 0;
    if (it != aValues.end()) {
      // A whole number fills ext as well, so an Ext field accepts it. The reverse does not hold: a
      // long double given for an integer field leaves n at 0.
      if (const auto* i = std::get_if<int64_t>(&it->second)) n = *i, ext = static_cast<long double>(*i);
      if (const auto* s = std::get_if<std::string>(&it->second)) text = *s;
      if (const auto* e = std::get_if<long double>(&it->second)) ext = *e;
    }
    switch (f.Kind) {
      case TKind::I64: aOut.WriteInt64(n); break;
      case TKind::I32: aOut.WriteInteger(static_cast<int32_t>(n)); break;
      // The casts keep the low bits only: -100 in a U32 field is written as 4294967196, and 300 in
      // a Byte field as 44.
      case TKind::U32: aOut.WriteCardinal(static_cast<uint32_t>(n)); break;
      case TKind::Bool: aOut.WriteBoolean(n != 0); break;
      case TKind::Byte: aOut.WriteByte(static_cast<uint8_t>(n)); break;
      case TKind::Text: aOut.WriteString(text); break;
      case TKind::Ext: aOut.WriteExtended(ext); break;
    }
  }
}

// A section: count and records of one table.
inline void WriteSection(vm::TVmBinaryStream& aOut, const std::vector<TField>& aFields, uint16_t aVersion,
                         const std::vector<TRecord>& aRecords) {
  // The count is a signed 32-bit integer and the records follow without separators; an empty list
  // writes just the 0. The section's version word is not part of this, so a caller whose format
  // has one writes it first, with the same version as passed here.
  aOut.WriteInteger(static_cast<int32_t>(aRecords.size()));
  for (const TRecord& r : aRecords) WriteRecord(aOut, aFields, aVersion, r);
}

}  // namespace qv::ssitest
