// Enumeration names and aliases of the JSON documents, the unit enumerations and
// the warning output shared by the JSON reader and writer.
//
// Every enumeration that a document may carry has one table below: its value names
// in ordinal order, each with its alias ("" where the type has none). The tables are
// X-macro lists, so the value names, the aliases and (for the types declared here)
// the enumeration itself come from one place and cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "uQvTypes.h"
#include "uSettingsBase.h"
#include "uTryConfig.h"

namespace qv {

// ---------------------------------------------------------------------------
// The tables. X(name, alias) per value, in ordinal order.

#define QV_ENUM_TTimeUnits(X) X(tuDefault, "") X(tuSeconds, "s") X(tuMinutes, "m") X(tuHours, "h") X(tuDays, "d")
#define QV_ENUM_TPercentUnits(X) X(puDefault, "") X(puPercent, "%")
#define QV_ENUM_TLengthUnits(X) X(luDefault, "") X(luMillimeters, "mm") X(luCentimeters, "cm") X(luInches, "in")
#define QV_ENUM_TFieldUnits(X)                                                                   \
  X(fuDefault, "") X(fuSquareMillimeters, "sqmm") X(fuSquareCentimeters, "sqcm")                 \
  X(fuSquareMeters, "sqm") X(fuSquareInches, "sqin") X(fuSquareFeet, "sqft")
#define QV_ENUM_TAngleUnits(X) X(auDefault, "") X(auDegrees, "deg") X(auRadians, "rad")
#define QV_ENUM_TElementDims(X) X(edGross, "gross") X(edNet, "net") X(edCut, "cut")
#define QV_ENUM_TPieceIdentification(X)                                                          \
  X(piDescriptionOnly, "descriptionOnly") X(piIdentifierAndDescription, "identifierAndDescription") \
  X(piBarcodeAndDescription, "barcodeAndDescription")
#define QV_ENUM_TStockIdentification(X) \
  X(siDescriptionOnly, "descriptionOnly") X(siIdentifierAndDescription, "identifierAndDescription")
#define QV_ENUM_TMirrorMode(X) X(mHorizontal, "horizontal") X(mVertical, "vertical")
#define QV_ENUM_TEdgingCuts(X) \
  X(ecOptimal, "optimal") X(ecHorizontalFirst, "horizontalFirst") X(ecVerticalFirst, "verticalFirst")
#define QV_ENUM_TCutDirection(X) X(cdHorizontal, "horizontal") X(cdVertical, "vertical") X(cdAny, "any")
#define QV_ENUM_TOriginEdgingCuts(X) X(oecDefault, "default") X(oecTwoFullCuts, "twoFullCuts")
#define QV_ENUM_TPieceOrnament(X) X(oNone, "none") X(oByWidth, "byWidth") X(oByLength, "byLength")
#define QV_ENUM_TOldPiecePriority(X) \
  X(ppNormal, "normal") X(ppHigh, "high") X(ppCritical, "critical") X(ppDefault, "auto")
#define QV_ENUM_TSheetPriority(X) X(spNormal, "normal") X(spLow, "low")
#define QV_ENUM_TProjectPriority(X) \
  X(prpDefault, "auto") X(prpNormal, "normal") X(prpHigh, "high") X(prpCritical, "critical")
#define QV_ENUM_TMaterialKind(X) X(mkUnknown, "unknown") X(mk1D, "1d") X(mk2D, "2d")
#define QV_ENUM_TCuttingDimensions(X) X(cdNet, "net") X(cdGross, "gross")
#define QV_ENUM_TShapeType(X) X(stNone, "none") X(stRectangle, "rectangle") X(stLinear, "linear")
#define QV_ENUM_TSlantMeasurement(X)                                                             \
  X(smFromMiddleToLeft, "fromMiddleToLeft") X(smFromMiddleToRight, "fromMiddleToRight")          \
  X(smFromLeft, "fromLeft") X(smFromRight, "fromRight")
#define QV_ENUM_TSheetOrder(X) \
  X(soFromLarge, "fromLarge") X(soFromSmall, "fromSmall") X(soRandom, "random") X(soCustom, "custom")
#define QV_ENUM_TFirstTryDirection(X) X(tdByLength, "byLength") X(tdByWidth, "byWidth") X(tdAuto, "auto")
#define QV_ENUM_TStripCutting(X) X(scNone, "none") X(scByLength, "byLength") X(scByWidth, "byWidth")
#define QV_ENUM_TBestSolutionCriterion(X)                                                        \
  X(bscOptimal, "optimal") X(bscSmallestSheetArea, "smallestSheetArea")                          \
  X(bscSmallestWasteArea, "smallestWasteArea") X(bscCustom, "custom") X(bscProductionTime, "productionTime")

// Types read and written by value name only.
#define QV_ENUM_TOptimizationLevel(X)                                                            \
  X(olPredict, "") X(olLastSheetOptimization, "") X(olGrouping, "") X(olFirstFullFit, "")       \
  X(olOnlyFastMethod, "") X(olEqualAndMoreEqual, "") X(olReserved1, "") X(olAdaptive, "") X(olAI, "")
#define QV_ENUM_TConfigPart(X) \
  X(cpData, "") X(cpConfig, "") X(cpPaths, "") X(cpProfiles, "") X(cpInternals, "")
#define QV_ENUM_TUnits(X) X(uMillimeters, "") X(uCentimeters, "") X(uInches, "")
#define QV_ENUM_TDateFilter(X) \
  X(dfLastWeek, "") X(dfLastMonth, "") X(dfLastQuarter, "") X(dfLastYear, "") X(dfEverything, "")
#define QV_ENUM_TSchemaPieceIdentification(X)                                                    \
  X(spiNo, "") X(spiIdentifier, "") X(spiDescription, "") X(spiNoAndIdentifier, "")              \
  X(spiNoAndDescription, "") X(spiIdentifierAndDescription, "") X(spiNoIdentifierAndDescription, "")
#define QV_ENUM_TSinglePieceSheetOrder(X)                                                        \
  X(spsoNo, "") X(spsoPieceIdentifier, "") X(spsoPieceDescription, "") X(spsoSheetIdentifier, "") \
  X(spsoSheetDescription, "")
#define QV_ENUM_TPrintLabelsOrder(X) X(ploByCuttingOrder, "") X(ploByFormatIds, "")
#define QV_ENUM_TLabelText(X)                                                                    \
  X(ltFormatNumber, "") X(ltDimensions, "") X(ltDescription, "") X(ltSheetInfo, "")             \
  X(ltSheetDescription, "") X(ltAdditionalInfo, "") X(ltSheetMaterial, "") X(ltBands, "")        \
  X(ltFooter, "") X(ltFormatIdentifier, "") X(ltResultInfo, "") X(ltWasteIdentifier, "")         \
  X(ltProject, "") X(ltColor, "")
#define QV_ENUM_TFontStyle(X) X(fsBold, "") X(fsItalic, "") X(fsUnderline, "") X(fsStrikeOut, "")

// ---------------------------------------------------------------------------
// Type information built from a table.

struct TEnumValueInfo {
  std::string_view Name;
  std::string_view Alias;
};

struct TEnumTypeInfo {
  std::string_view TypeName;
  const TEnumValueInfo* Values;
  std::size_t Count;
  bool HasAliases;  // the type is a member of the alias table

  std::string_view Name(std::size_t aOrdinal) const { return aOrdinal < Count ? Values[aOrdinal].Name : ""; }
  std::string_view Alias(std::size_t aOrdinal) const { return aOrdinal < Count ? Values[aOrdinal].Alias : ""; }
};

#define QV_ENUM_INFO_ENTRY_(aName, aAlias) TEnumValueInfo{#aName, aAlias},
#define QV_ENUM_NONEMPTY_(aName, aAlias) || (sizeof(aAlias) > 1)
#define QV_DEFINE_ENUM_INFO_(aType)                                                                \
  inline constexpr TEnumValueInfo k##aType##Values[] = {QV_ENUM_##aType(QV_ENUM_INFO_ENTRY_)};    \
  inline constexpr TEnumTypeInfo k##aType##Info = {                                                \
      #aType, k##aType##Values, sizeof(k##aType##Values) / sizeof(TEnumValueInfo),                \
      false QV_ENUM_##aType(QV_ENUM_NONEMPTY_)};

QV_DEFINE_ENUM_INFO_(TTimeUnits)
QV_DEFINE_ENUM_INFO_(TPercentUnits)
QV_DEFINE_ENUM_INFO_(TLengthUnits)
QV_DEFINE_ENUM_INFO_(TFieldUnits)
QV_DEFINE_ENUM_INFO_(TAngleUnits)
QV_DEFINE_ENUM_INFO_(TElementDims)
QV_DEFINE_ENUM_INFO_(TPieceIdentification)
QV_DEFINE_ENUM_INFO_(TStockIdentification)
QV_DEFINE_ENUM_INFO_(TMirrorMode)
QV_DEFINE_ENUM_INFO_(TEdgingCuts)
QV_DEFINE_ENUM_INFO_(TCutDirection)
QV_DEFINE_ENUM_INFO_(TOriginEdgingCuts)
QV_DEFINE_ENUM_INFO_(TPieceOrnament)
QV_DEFINE_ENUM_INFO_(TOldPiecePriority)
QV_DEFINE_ENUM_INFO_(TSheetPriority)
QV_DEFINE_ENUM_INFO_(TProjectPriority)
QV_DEFINE_ENUM_INFO_(TMaterialKind)
QV_DEFINE_ENUM_INFO_(TCuttingDimensions)
QV_DEFINE_ENUM_INFO_(TShapeType)
QV_DEFINE_ENUM_INFO_(TSlantMeasurement)
QV_DEFINE_ENUM_INFO_(TSheetOrder)
QV_DEFINE_ENUM_INFO_(TFirstTryDirection)
QV_DEFINE_ENUM_INFO_(TStripCutting)
QV_DEFINE_ENUM_INFO_(TBestSolutionCriterion)
QV_DEFINE_ENUM_INFO_(TOptimizationLevel)
QV_DEFINE_ENUM_INFO_(TConfigPart)
QV_DEFINE_ENUM_INFO_(TUnits)
QV_DEFINE_ENUM_INFO_(TDateFilter)
QV_DEFINE_ENUM_INFO_(TSchemaPieceIdentification)
QV_DEFINE_ENUM_INFO_(TSinglePieceSheetOrder)
QV_DEFINE_ENUM_INFO_(TPrintLabelsOrder)
QV_DEFINE_ENUM_INFO_(TLabelText)
QV_DEFINE_ENUM_INFO_(TFontStyle)

// Every table, for lookups by type name and for tests that walk them all.
inline constexpr const TEnumTypeInfo* kAllEnumTypes[] = {
    &kTTimeUnitsInfo, &kTPercentUnitsInfo, &kTLengthUnitsInfo, &kTFieldUnitsInfo,
    &kTAngleUnitsInfo, &kTElementDimsInfo, &kTPieceIdentificationInfo, &kTStockIdentificationInfo,
    &kTMirrorModeInfo, &kTEdgingCutsInfo, &kTCutDirectionInfo, &kTOriginEdgingCutsInfo,
    &kTPieceOrnamentInfo, &kTOldPiecePriorityInfo, &kTSheetPriorityInfo, &kTProjectPriorityInfo,
    &kTMaterialKindInfo, &kTCuttingDimensionsInfo, &kTShapeTypeInfo, &kTSlantMeasurementInfo,
    &kTSheetOrderInfo, &kTFirstTryDirectionInfo, &kTStripCuttingInfo, &kTBestSolutionCriterionInfo,
    &kTOptimizationLevelInfo, &kTConfigPartInfo, &kTUnitsInfo, &kTDateFilterInfo,
    &kTSchemaPieceIdentificationInfo, &kTSinglePieceSheetOrderInfo, &kTPrintLabelsOrderInfo,
    &kTLabelTextInfo, &kTFontStyleInfo};

// ---------------------------------------------------------------------------
// Enumerations declared by this library (the others, the length and angle units
// among them, live with the domain model).

#define QV_ENUM_VALUE_(aName, aAlias) aName,
#define QV_DECLARE_ENUM_(aType) enum aType : uint8_t { QV_ENUM_##aType(QV_ENUM_VALUE_) };

QV_DECLARE_ENUM_(TTimeUnits)
QV_DECLARE_ENUM_(TPercentUnits)
QV_DECLARE_ENUM_(TFieldUnits)
QV_DECLARE_ENUM_(TOldPiecePriority)
QV_DECLARE_ENUM_(TConfigPart)

// The units of the numbers without suffix in one document; all members 0 (Default)
// mean seconds, percent, millimetres, square millimetres and radians.
struct TDefaultUnits {
  TTimeUnits Time = tuDefault;
  TPercentUnits Percent = puDefault;
  TLengthUnits Length = luDefault;
  TFieldUnits Field = fuDefault;
  TAngleUnits Angle = auDefault;
  bool operator==(const TDefaultUnits&) const = default;
};

// ---------------------------------------------------------------------------
// Typed access: TEnumTraits<T>::Info() for every enumeration type bound to its table.

template <class T>
struct TEnumTraits;

#define QV_ENUM_ORDINAL_(aName, aAlias) static_cast<int>(aName),
// Binds an enumeration type to its table; the names must be the type's values in
// ordinal order, which the compiler checks here.
#define QV_BIND_ENUM(aType)                                                               \
  template <>                                                                             \
  struct TEnumTraits<aType> {                                                             \
    static const TEnumTypeInfo& Info() { return k##aType##Info; }                         \
  };                                                                                      \
  namespace enum_check_ {                                                                 \
  inline constexpr int k##aType##Ordinals[] = {QV_ENUM_##aType(QV_ENUM_ORDINAL_)};        \
  static_assert([] {                                                                      \
    for (int i = 0; i < static_cast<int>(std::size(k##aType##Ordinals)); ++i)             \
      if (k##aType##Ordinals[i] != i) return false;                                       \
    return true;                                                                          \
  }(), "table of " #aType " does not match the enumeration");                             \
  }

QV_BIND_ENUM(TTimeUnits)
QV_BIND_ENUM(TPercentUnits)
QV_BIND_ENUM(TLengthUnits)
QV_BIND_ENUM(TFieldUnits)
QV_BIND_ENUM(TAngleUnits)
QV_BIND_ENUM(TOldPiecePriority)
QV_BIND_ENUM(TConfigPart)
QV_BIND_ENUM(TPieceOrnament)
QV_BIND_ENUM(TMaterialKind)
QV_BIND_ENUM(TCutDirection)
QV_BIND_ENUM(TStripCutting)
QV_BIND_ENUM(TEdgingCuts)
QV_BIND_ENUM(TOriginEdgingCuts)
QV_BIND_ENUM(TSlantMeasurement)
QV_BIND_ENUM(TMirrorMode)
QV_BIND_ENUM(TProjectPriority)
QV_BIND_ENUM(TCuttingDimensions)
QV_BIND_ENUM(TSheetPriority)
QV_BIND_ENUM(TShapeType)
QV_BIND_ENUM(TPieceIdentification)
QV_BIND_ENUM(TStockIdentification)
QV_BIND_ENUM(TUnits)
QV_BIND_ENUM(TElementDims)
QV_BIND_ENUM(TDateFilter)
QV_BIND_ENUM(TSinglePieceSheetOrder)
QV_BIND_ENUM(TSchemaPieceIdentification)
QV_BIND_ENUM(TPrintLabelsOrder)
QV_BIND_ENUM(TBestSolutionCriterion)
QV_BIND_ENUM(TLabelText)
QV_BIND_ENUM(TFontStyle)
QV_BIND_ENUM(TSheetOrder)
QV_BIND_ENUM(TFirstTryDirection)
QV_BIND_ENUM(TOptimizationLevel)

// ---------------------------------------------------------------------------
// Conversions.

// Name (ASCII case ignored; never empty or 256 characters and longer), else alias
// (exact, only for types of the alias table). False when neither matches.
bool FindEnum(const TEnumTypeInfo& aInfo, std::string_view aText, int& aOrdinal);
// FindEnum that logs "Unknown enum value" (with the reader's place and the values the
// type knows) when nothing matches.
bool StrToEnum(const TEnumTypeInfo& aInfo, std::string_view aText, int& aOrdinal);

// The values a warning of an unknown value lists: "Known values: "horizontal", "vertical",
// "any"; or the names "cdHorizontal", "cdVertical", "cdAny"." (aliases first, where the
// type has them). A type of more than kKnownValuesListed values lists that many and
// counts the rest, so that no warning line grows long.
inline constexpr std::size_t kKnownValuesListed = 12;
std::string KnownEnumValues(const TEnumTypeInfo& aInfo);

template <class T>
bool StrToEnum(std::string_view aText, T& aValue) {
  int ordinal = 0;
  if (!StrToEnum(TEnumTraits<T>::Info(), aText, ordinal)) return false;
  aValue = static_cast<T>(ordinal);
  return true;
}

// The value's name, and its alias when the type has aliases (else the name).
template <class T>
std::string_view EnumName(T aValue) {
  return TEnumTraits<T>::Info().Name(static_cast<std::size_t>(aValue));
}
template <class T>
std::string_view EnumAlias(T aValue) {
  const TEnumTypeInfo& info = TEnumTraits<T>::Info();
  return info.HasAliases ? info.Alias(static_cast<std::size_t>(aValue)) : info.Name(static_cast<std::size_t>(aValue));
}

// ---------------------------------------------------------------------------
// Warnings of the readers ("Unknown enum value", paths through non-objects). They go
// to the process log; a test or a job may route them elsewhere for a while.

using TJsonWarningSink = std::function<void(const std::string&)>;

// While an object of this class lives on a thread, a warning that the thread has
// given already is not given again (the five stores of one document each read its
// "defaultUnits": one bad unit is one warning). The first kRemembered warnings are
// remembered; later ones are always given.
class TJsonWarningsOnce {
 public:
  static constexpr std::size_t kRemembered = 10000;
  TJsonWarningsOnce();
  ~TJsonWarningsOnce();
  TJsonWarningsOnce(const TJsonWarningsOnce&) = delete;
  TJsonWarningsOnce& operator=(const TJsonWarningsOnce&) = delete;
};

// While an object of this class lives on a thread, the warnings the thread gives are
// summarised per kind (vm::TVmWarningSummary): the first few of a kind go out, the
// rest are counted, and the outermost object writes the counts when it ends. Reading
// one job or one file holds one, so that no input can push the log's history out.
// The outermost one writes its lines with aWrite when given (else to the sink or the
// process log), and its count lines with aWriteCounts when given (else as its lines).
class TJsonWarningSummary {
 public:
  explicit TJsonWarningSummary(std::function<void(const std::string&)> aWrite = nullptr,
                               std::function<void(const std::string&)> aWriteCounts = nullptr);
  ~TJsonWarningSummary();
  TJsonWarningSummary(const TJsonWarningSummary&) = delete;
  TJsonWarningSummary& operator=(const TJsonWarningSummary&) = delete;
};

// Installs a sink (an empty one restores the default output) and returns the old one.
TJsonWarningSink SetJsonWarningSink(TJsonWarningSink aSink);
void JsonWarning(const std::string& aMessage);

// Where the readers of this thread are, for the warnings that cannot say it themselves:
// while an object of this class lives, JsonWarningPlace() holds its text (" at
// "pieces" element 3", " in file "job.json""), inner places before outer ones.
class TJsonWarningPlace {
 public:
  explicit TJsonWarningPlace(std::string aPlace);
  ~TJsonWarningPlace();
  TJsonWarningPlace(const TJsonWarningPlace&) = delete;
  TJsonWarningPlace& operator=(const TJsonWarningPlace&) = delete;
};
std::string JsonWarningPlace();

// Whether a line of the readers' warnings names something of the input that the reader
// passes over: a member that is not read ("Member "peices" is not read: ..."), given
// more than once or not applied, a value it does not know ("Unknown enum value",
// "Unknown set element"), a band it does not find, a path through a value that is no
// object, an element it skips ("Piece skipped", ...), a configuration file it runs
// without; or is the count line of a summary of such warnings ("... and 12 more like
// this: Member "peices" is not read"). Each changes what runs, so a console that shows
// no other warnings shows these lines.
bool IsPassedOverInputLine(std::string_view aLine);

}  // namespace qv
