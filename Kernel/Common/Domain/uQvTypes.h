// One-byte enumerations and sets shared by the domain model, the profiles, the
// layout engine, the algorithms and the cuts. The ordinal is the stored value.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "uVmExceptions.h"
#include "uVmTypes.h"

namespace qv {

using vm::Extended;
using vm::TDateTime;

// A small set of enumeration values, stored as a byte with bit n for value n.
template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> aValues) {
    for (E v : aValues) Include(v);
  }
  static constexpr TEnumSet FromBits(uint8_t aBits) {
    TEnumSet s;
    s.theBits = aBits;
    return s;
  }
  constexpr uint8_t Bits() const { return theBits; }
  constexpr bool Contains(E aValue) const { return (theBits >> static_cast<unsigned>(aValue)) & 1u; }
  constexpr bool Empty() const { return theBits == 0; }
  constexpr TEnumSet& Include(E aValue) {
    theBits = static_cast<uint8_t>(theBits | (1u << static_cast<unsigned>(aValue)));
    return *this;
  }
  constexpr TEnumSet& Exclude(E aValue) {
    theBits = static_cast<uint8_t>(theBits & ~(1u << static_cast<unsigned>(aValue)));
    return *this;
  }
  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  uint8_t theBits = 0;
};

// Grain direction of a piece, a stock sheet or a standard sheet. A quarter turn
// keeps oNone and swaps the other two.
enum TPieceOrnament : uint8_t { oNone = 0, oByWidth = 1, oByLength = 2 };
using TPieceOrnaments = TEnumSet<TPieceOrnament>;

enum TMaterialKind : uint8_t { mkUnknown = 0, mk1D = 1, mk2D = 2 };
using TMaterialKinds = TEnumSet<TMaterialKind>;

// A horizontal cut runs along the length (X) axis; a vertical cut along the width (Y) axis.
enum TCutDirection : uint8_t { cdHorizontal = 0, cdVertical = 1, cdAny = 2 };
enum TStripCutting : uint8_t { scNone = 0, scByLength = 1, scByWidth = 2 };
enum TEdgingCuts : uint8_t { ecOptimal = 0, ecHorizontalFirst = 1, ecVerticalFirst = 2 };
enum TOriginEdgingCuts : uint8_t { oecDefault = 0, oecTwoFullCuts = 1 };
enum TSlantMeasurement : uint8_t {
  smFromMiddleToLeft = 0,
  smFromMiddleToRight = 1,
  smFromLeft = 2,
  smFromRight = 3
};
enum TMirrorMode : uint8_t { mHorizontal = 0, mVertical = 1 };
using TMirrorModes = TEnumSet<TMirrorMode>;

// Whether the sizes of a material's pieces are net or gross (with edge bands).
enum TCuttingDimensions : uint8_t { cdNet = 0, cdGross = 1 };
enum TSheetPriority : uint8_t { spNormal = 0, spLow = 1 };
// The outline of a piece: none (a rectangle) or a bar with slanted ends (stLinear).
enum TShapeType : uint8_t { stNone = 0, stRectangle = 1, stLinear = 2 };
// Units of numbers without a unit suffix in the JSON documents.
enum TLengthUnits : uint8_t { luDefault = 0, luMillimeters = 1, luCentimeters = 2, luInches = 3 };
// Tenths of a millimetre (the internal length) per unit of a document; luDefault is
// millimetres.
inline Extended LengthFactor(TLengthUnits aUnits) {
  switch (aUnits) {
    case luCentimeters: return 100;
    case luInches: return 254;
    default: return 10;
  }
}
enum TAngleUnits : uint8_t { auDefault = 0, auDegrees = 1, auRadians = 2 };

enum TProjectPriority : uint8_t { prpDefault = 0, prpNormal = 1, prpHigh = 2, prpCritical = 3 };
enum TProjectState : uint8_t {
  prsNew = 0,
  prsReady = 1,
  prsPending = 2,
  prsDone = 3,
  prsCanceled = 4,
  prsDeleted = 5
};

// The weights by which finished layouts are scored.
struct TBestSolutionCriteria {
  Extended WasteWeight = 0;
  Extended RecycledWeight = 0;
  Extended UsedFieldWeight = 0;
  Extended NotUsedWeight = 0;
  Extended FieldWeight = 0;
  Extended LayoutQualityWeight = 0;
  Extended LayoutScoreWeight = 0;
  Extended WasteQualityWeight = 0;
};

// Stands for "unlimited" in cut lengths, cut depths and recycle sizes.
inline constexpr int32_t kUnlimited = 2147483647;
// Start value of 64-bit figures that hold the worst result so far.
inline constexpr int64_t kWorstInt64 = 9223372036854775807LL;

// A sum of areas (hundredths of mm²) over many sheets or pieces, or an area times a
// quantity. One area fits 64 bits with room to spare (two lengths of at most 10 km make
// 1e16; two 32-bit lengths at most 2^62), so what lies on one sheet is summed in 64 bits;
// 923 sheets of 10 km x 10 km already pass 2^63, so sums over a plan, a job or a piece
// offer are kept in 128 bits (and written out through Extended, exact to 2^64).
using TFieldSum = __int128;

// An index outside an owning list ("List index out of bounds (5)").
class EListError : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EListError"; }
};

// A count or a sum that does not fit the integer that holds it.
class EIntOverflow : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EIntOverflow"; }
};

}  // namespace qv
