// An independent check of a guillotine layout, for tests.
//
// It knows nothing of the engine: given the usable sheet, the kerf, the cut rules
// and the placed rectangles, it verifies that every piece lies inside the sheet,
// that no two pieces overlap (the kerf right of and below each piece included), and
// that some tree of full-length cuts separates the pieces one by one within the
// cut rules: cut lengths, the minimum distance between parallel cuts (with the
// allowance for a thin rest at the right and bottom edge), strip cutting and the
// number of direction changes (cut depth).
//
// Reusable: extend it with checks of cuts and waste rather than copying it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qvtest {

struct TCheckRect {
  int64_t X = 0, Y = 0;        // top-left corner
  int64_t Length = 0, Width = 0;  // extents along X and Y (without the kerf)
};

enum class TCheckDir { Horizontal, Vertical, Any };
enum class TCheckStrip { None, ByLength, ByWidth };

struct TCheckRules {
  int64_t Kerf = 0;
  // Smallest distance between two parallel cuts (0 = no rule). A rest at the right
  // (bottom) edge of a region not wider than the allowance is accepted anyway.
  int64_t MinCutSize = 0;
  int64_t MaxCutSizeAtRightEdge = 0;
  int64_t MaxCutSizeAtBottomEdge = 0;
  int64_t MaxHorzCutLength = std::numeric_limits<int64_t>::max();  // a horizontal cut runs along X
  int64_t MaxVertCutLength = std::numeric_limits<int64_t>::max();
  // Direction changes allowed below the first cut; negative = unlimited.
  int MaxCutDepth = -1;
  // The direction the sheet is taken to have been cut in: a first cut of the other
  // direction already costs one change.
  TCheckDir EnteredDir = TCheckDir::Any;
  // With strips by length, a region spanning the whole sheet length that can be
  // cut lengthwise must be (the sheet is first cut into full-length strips).
  TCheckStrip Strip = TCheckStrip::None;
};

struct TCheckResult {
  bool Ok = false;
  std::string Error;  // what is wrong, when not Ok
  int CutDepth = 0;   // fewest direction changes of a valid cut tree, when Ok
};

TCheckResult CheckLayout(int64_t aSheetLength, int64_t aSheetWidth, const std::vector<TCheckRect>& aPieces,
                         const TCheckRules& aRules);

// Waste rectangles lie inside the sheet, overlap neither a piece (kerf included)
// nor one another.
TCheckResult CheckWaste(int64_t aSheetLength, int64_t aSheetWidth, const std::vector<TCheckRect>& aPieces,
                        const std::vector<TCheckRect>& aWaste, int64_t aKerf);

}  // namespace qvtest
