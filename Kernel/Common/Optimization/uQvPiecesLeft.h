// The pieces a plan leaves, each with how many of it and why.
//
// A piece is left for what it is (no stock item of its material, too large for every
// stock item of it, its grain fits none of them, the saw cannot cut it out of any of
// them alone: its last cut would run off the stock item, or leave a strip narrower than
// the saw cuts, or the saw's limit of cut stages is too low) or for what the run did (the
// stock that holds it ran out, a time limit ended the search, the run was stopped). The
// first kind is decided by the rules the task and the layout algorithms place pieces
// by: the room a stock item offers (StockRoom, GrainWays) and a search of the piece
// alone on the stock item. The second by RunReason, from what the run knows of its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class IFormats;
class ISheets;
class TTask;

enum TPieceLeftReason : uint8_t {
  plSkipped = 0,      // the reader left it out (its warning says why)
  plNoStock = 1,      // no stock item of its material
  plTooLarge = 2,     // too large for every stock item of its material, either way round
  plGrain = 3,        // it fits a stock item by size only against its grain
  plEdgeCut = 4,      // it lies in the room of a stock item, but no search cuts it out alone
  plStockRanOut = 5,  // the stock that holds it ran out (to the priorities named)
  plTimeLimit = 6,    // a time limit ended the search while stock that holds it was left
  plStopped = 7,      // the run was stopped while stock that holds it was left
  plNotPlaced = 8,    // stock that holds it is left, and the search placed it on none
  plCutDepth = 9,     // it lies in the room of a board, but the saw's cut stages are too few to cut it out
};

// The name of a reason in the plan: "skipped", "noStock", "tooLarge", "grain",
// "edgeCut", "stockRanOut", "timeLimit", "stopped", "notPlaced", "cutDepth".
const char* PieceLeftReasonName(TPieceLeftReason aReason);

// The heading of the warnings of a reason ("Piece left, too large for every stock item of
// its material"): the kind every such warning is summarised by.
std::string PieceLeftHeading(TPieceLeftReason aReason);

// Why the last cut of a piece left as plEdgeCut cannot be made, on the first stock item
// it lies in: the strip it leaves before the stock's edge (or the trim's cut) is narrower
// than the kerf, so the blade would run off the stock where no edge cuts are made, or it
// is at least the kerf but what the kerf leaves is narrower than the saw's narrowest
// strip. ecUnknown: by the edge rule it would fit (another rule of the saw, or a shape,
// keeps it off).
enum TLastCutCause : uint8_t { ecUnknown = 0, ecOffTheStock = 1, ecNarrowStrip = 2 };

struct TLastCut {
  TLastCutCause Cause = ecUnknown;
  int64_t StockId = -1;
  int64_t StockLength = 0, StockWidth = 0;  // of that stock item (tenths)
  int64_t Strip = 0;        // ecOffTheStock: the strip before the edge; ecNarrowStrip: what the kerf leaves
  int64_t Kerf = 0;         // the material's kerf
  int64_t MinCutWidth = 0;  // the saw's narrowest strip (0: none)
  int64_t DeviceId = -1;    // the material's saw
};

// The saw's limit of cut stages that keeps a piece left as plCutDepth off a board it lies
// in (the first one): the search cuts it out of that board alone once the limit is lifted.
struct TCutDepthLimit {
  int64_t StockId = -1;
  int64_t StockLength = 0, StockWidth = 0;  // of that stock item (tenths)
  int64_t DeviceId = -1;                    // the material's saw
  int64_t Stages = 0;                       // its "maxCutDepth" limit
  bool CountsTrims = false;                 // the trims' cuts count among the stages
};

struct TPieceLeft {
  int64_t PieceId = -1;
  bool HasId = true;       // false: a piece the reader left out that gave no "id"
  int64_t Quantity = 0;    // the pieces of it left
  int64_t Asked = 0;       // the pieces of it the job asks for
  int64_t MaterialId = -1;
  int64_t Length = 0, Width = 0;  // its cutting size (tenths of a millimetre)
  bool Bar = false;               // of a bar material
  bool EdgeCutsAllowed = false;   // its material allows edge cuts
  TLastCut LastCut;               // plEdgeCut: why its last cut cannot be made
  TCutDepthLimit CutDepth;        // plCutDepth: the limit that keeps it off
  // plGrain: the grains of the stock items that hold it by size (bit n: grain n), and
  // whether its own grain set lets it lie on none of them in any way (not just the way
  // that fits).
  uint8_t StockGrains = 0;
  bool NoWay = false;
  // plTooLarge: the largest room a stock item of its material offers its pieces (inside
  // the trims and their cuts; tenths of a millimetre; 0 when unknown).
  int64_t RoomLength = 0, RoomWidth = 0;
  TPieceLeftReason Reason = plNotPlaced;
  // plStockRanOut: the effective priorities of the pieces placed on the stock of its
  // material, from the highest: those the stock went to.
  std::vector<int32_t> Priorities;
};

// What the run knows of its end.
struct TRunEnd {
  bool TimeLimit = false;          // a time limit ended the search (or made it finish in haste)
  bool Stopped = false;            // it was stopped before its end (a stop signal)
  bool MoreThanAvailable = false;  // standard stock items may be used beyond their quantity
};

// The end of a run whose best task is aTask (none: nothing was laid out); aTimeUp: a
// time limit of the run's jobs came up (all that is known of a run without a task).
TRunEnd RunEndOf(const TTask* aTask, bool aStopped, bool aMoreThanAvailable, bool aTimeUp = false);

// Why a piece that a stock item of its material holds on its own is left, from whether
// such a stock item is left unused (aStockLeft) and how the run ended. The one place
// that decides it.
TPieceLeftReason RunReason(bool aStockLeft, const TRunEnd& aEnd);

// A piece the reader left out: its id when it gave one, and its quantity.
struct TSkippedPiece {
  bool HasId = false;
  int64_t Id = 0;
  int64_t Quantity = 0;
};

// Every piece of aPieces that aTask (none: nothing laid out) does not place in full, in
// the store's order, then the pieces the reader skipped. The stock is aStock. At most
// kMaxTrials searches of one piece alone are made; beyond them a piece that lies in the
// room of a stock item counts as held by it.
std::vector<TPieceLeft> FindPiecesLeft(const TTask* aTask, const IFormats& aPieces, const ISheets& aStock,
                                       const TRunEnd& aEnd, std::span<const TSkippedPiece> aSkipped = {});
inline constexpr int kMaxPieceLeftTrials = 256;
// At most this many looks at a piece kind on a stock item's room; beyond them a piece
// counts as held by the stock.
inline constexpr int64_t kMaxPieceLeftChecks = 4000000;

// The warning that names a piece left: "Piece left, <reason>: piece <id>, <n> of <m>,
// <size>; <detail>". Each reason is a kind of its own for the warning summaries.
std::string PieceLeftWarning(const TPieceLeft& aPiece);
// Whether a line (or the count line of a summary of them) is such a warning.
bool IsPieceLeftLine(std::string_view aLine);

}  // namespace qv
