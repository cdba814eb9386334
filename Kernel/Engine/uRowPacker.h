// TRowPacker: a sheet's pieces packed in rows (or columns), first fit.
//
// The records are laid in an order, each copy into the first row that takes it, else into
// a new row below the last. A row runs along the sheet's length (a column along its width)
// and is as high across it as the piece that opened it. Every rest a piece leaves keeps the
// rule of the border it lies before (EngineRests.h): the far end of a row and the room
// below the last row lie before the sheet's edges; the strip beside a piece lower than its
// row lies before the next row, where a strict packing keeps the rule of an inner border
// and a loose one leaves that strip to the divider.
//
// The packer knows no engine state: its sheet, its records and its options are all it
// reads, so one packing can be tested alone. The engine packs through it the layouts its
// search starts from under priorities, the plain rows it compares its best layout with, and
// the rows that repair a layout's priorities.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "uRects.h"

namespace qv {

// The sheet as a packing in rows sees it, in the engine's units: its size, the narrowest
// strip the saw cuts, and the allowances of a rest before its right and bottom edges and
// before an inner border of a row (BorderAllowance).
struct TRowSheet {
  int32_t Length = 0, Width = 0, MinCut = 0;
  int32_t RightEdge = 0, BottomEdge = 0;
  int32_t RightInner = 0, BottomInner = 0;
};

// The order the records are laid in. The first three lay the pieces of a higher priority
// first and, within one priority, the highest across the row first (then the longest),
// the largest first, or in the records' order; the next two lay all by the height across
// the row (then the length) whatever their priority, HeightThenWeight equal ones the
// heaviest first; Area lays all the largest first whatever their priority.
enum class TRowOrder : uint8_t { PriorityThenHeight, PriorityThenArea, PriorityAsGiven, Height, HeightThenWeight, Area };

// The sides a piece that may turn lies on: one way only (as given, flat with its shorter
// side across the row, standing with its longer side across), or either way in each row,
// the flat, the standing or the given one tried first; or flat where it opens a row and,
// in a row already open, the side that takes the least of the row's length first
// (ShortestInRow: a column of wide pieces takes narrower ones standing below them). A
// piece that may not turn, or a square one, lies as given.
enum class TRowSides : uint8_t { AsGiven, Flat, Standing, FlatFirst, StandingFirst, GivenFirst, ShortestInRow };

struct TRowOptions {
  bool Columns = false;  // columns along the width instead of rows along the length
  TRowOrder Order = TRowOrder::PriorityThenHeight;
  TRowSides Sides = TRowSides::AsGiven;
  // The strip beside a piece lower than its row keeps the rule of an inner border; false:
  // any strip, the divider decides whether it can be cut.
  bool Strict = true;
  // A piece that no row takes fails the packing; false: it is left, with its further copies.
  bool AllMustPack = false;
  // The pieces lower than the last row leave their strip and the room below that row as one
  // rest before the sheet's edge, which keeps the edge's rule.
  bool LastRowEdge = false;
  // A strip narrower across its row than the narrowest cut is stacked with strips of its
  // length in a slot of a row, one above the other, and a row it opens is as high as that
  // many of it as make the narrowest cut: the saw cuts the slot off its row and the strips
  // off each other, never a part narrower than that cut beside a strip. (Rows of such
  // strips side by side leave no line the divider may cut.)
  bool StackThin = false;
};

// A piece placed by a packing, in the sheet's frame.
struct TRowPlace {
  int32_t Record, X, Y, Length, Width;
  bool operator==(const TRowPlace&) const = default;
};

enum class TRowPacking : uint8_t { Packs, DoesNot, OutOfWork };

class TRowPacker {
 public:
  // The records of aRects with pieces (Count above 0) in the order of aOptions; the packer
  // keeps no reference to aRects.
  TRowPacker(const TRects& aRects, const TRowSheet& aSheet, const TRowOptions& aOptions);

  const TRowOptions& Options() const { return theOptions; }

  // aCounts[i] copies of record i (of the records the packer was made with) packed; the
  // places in aPlaces, in the order laid. Every row a piece is tried against is a step of
  // aSteps; once they pass aMaxSteps the packing stops with OutOfWork. Without AllMustPack
  // the packing always packs (what it can).
  TRowPacking Pack(const std::vector<int32_t>& aCounts, std::vector<TRowPlace>& aPlaces, int64_t& aSteps,
                   int64_t aMaxSteps = std::numeric_limits<int64_t>::max()) const;

 private:
  // A record's extent along the row and across it, lying one way.
  struct TSide {
    int32_t Along, Across;
  };
  // A record in the order laid, with the sides it tries, the first first.
  struct TEntry {
    int32_t Record;
    int Ways;
    TSide Sides[2];
  };
  // The sheet in the rows' terms: the length of a row, the room across all rows, and the
  // allowances of the rests at a row's far end, below the last row and beside a piece
  // lower than its row.
  struct TRules {
    int32_t Along, AcrossAll, AlongEdge, AcrossEdge, AcrossInner, MinCut;
  };

  TRowOptions theOptions;
  TRules theRules;
  std::vector<TEntry> theOrder;
};

}  // namespace qv
