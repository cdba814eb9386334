// Packings of a sheet's pieces in rows (or columns): the records in an order, each copy into
// the first row that takes it, a new row below the last when none does. No engine state.
#pragma once

#include <cstdint>
#include <vector>

#include "uRects.h"

namespace qv {

// A record of pieces in the terms of rows (or columns): its extent along the row and
// across it.
struct TRowPiece {
  int32_t Record, Along, Across;
};

// The records of aRects with pieces left, in rows along the length (aColumns: along the
// width); aTurn 0 lays each as given, 1 flat (its shorter side across the row) and 2
// standing, where it may turn.
std::vector<TRowPiece> RowPieces(const TRects& aRects, bool aColumns, int aTurn);

// One way of packing records in rows: the records in the order they are laid, each with
// its sides along and across the row, the side it tries first first.
struct TRowEntry {
  int32_t Record;
  int Ways;
  TRowPiece Sides[2];
};
struct TRowVariant {
  bool Columns;
  std::vector<TRowEntry> Order;
};
// A sheet in the rows' terms: the length of a row, the room across all rows, and the
// allowances of the rests at the row's far end, below the last row and beside a piece
// lower than its row.
struct TRowRules {
  int32_t Along, AcrossAll, AlongEdge, AcrossEdge, AcrossInner, MinCut;
};
struct TRowPlace {
  int32_t Record, X, Y, Length, Width;
};
enum class TRowPacking { Packs, DoesNot, OutOfWork };

// Rows along the length and columns along the width; the pieces of a higher priority
// first, within one by the height across the row (the longest first), by area or as
// given, or all by the height whatever their priority (the pieces packed are all kept
// alike, and rows of one height hold most); each trying first its flatter side across
// the row, or its standing one.
std::vector<TRowVariant> RowVariants(const TRects& aRects);

// aCounts pieces of each record packed by aVariant, each into the first row that takes
// it either way, a new row below the last when none does; the places in aPlaces. Every
// row a piece is tried against is a step of aSteps, which may not pass aMaxSteps.
TRowPacking PackRows(const TRowVariant& aVariant, const TRowRules& aRules, const std::vector<int32_t>& aCounts,
                     std::vector<TRowPlace>& aPlaces, int64_t& aSteps, int64_t aMaxSteps);

}  // namespace qv
