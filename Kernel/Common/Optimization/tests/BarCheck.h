// An independent check that a laid-out bar can be cut.
//
// It shares no code with the layout. Each placed piece's outline is rebuilt from its
// position along the bar, its cutting length, the bar's width, its two end angles and
// how it lies (turned end for end and/or flipped over): a quadrilateral with its ends at
// their exact angles whose bottom edge (y = 0) starts at the position (where the left end
// leans back over the bar, whose leftmost corner lies at the position less that end's
// run across the width, kept to the whole tenth toward the square end as the plan keeps
// it) and whose longest extent along the bar is the cutting length. Each
// end of a piece is one saw cut across the whole width of the bar; the saw takes the
// kerf beside it, away from the piece. The check returns a list of faults (empty when
// the bar is sound):
// - every piece has an outline: its two end cuts neither meet nor cross within the width;
// - every piece lies on the bar, behind the trims and the kerf of their cuts (with edge
//   cuts and the trims cut with the layout, the kerf of the right trim's cut may lie in
//   the trim);
// - the kerf of every left end cut lies on the bar (its line is a kerf before the
//   piece), and without edge cuts that of every right end cut too;
// - no piece reaches into another piece or into the kerf of another piece's end cut (so
//   no cut runs through a piece, and neighbours that share a cut keep the kerf);
// - no two end cuts of different pieces cross within the width;
// - no rest lies over a piece or off the bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uQvTypes.h"

namespace qv {
class TUsedSheet;
}

namespace qv::barcheck {

struct TBarCheckFrame {
  int64_t Length = 0, Width = 0;
  double Kerf = 0;  // as given, which need not be a whole tenth
  int64_t TrimLeft = 0, TrimRight = 0;
  // Whether the saw may make edge cuts, whose blade runs partly past the bar's end after
  // a last piece. Without them the kerf of every end cut lies on the bar (a square end at
  // an end of the bar needs no cut).
  bool EdgeCuts = false;
  // Whether the saw cuts the trims with the layout ("edgingCuts" "optimal"): then, with
  // edge cuts, the last cut before the right trim may run its kerf into the trim.
  bool TrimsWithLayout = true;
};

// A piece or a rest on the bar: its position, its longer edge and the angles of its
// ends as it lies on the bar (radians; 0 a square end, positive for a left end that
// leans to the left going up from y = 0, or a right end that leans to the right).
struct TBarCheckItem {
  int64_t X = 0, Length = 0;
  Extended Left = 0, Right = 0;
};

// The angles of an end pair (aLeft, aRight) once the piece is turned end for end
// and/or flipped over, worked out from the geometry of the outline.
void LyingAngles(Extended aLeft, Extended aRight, bool aTurned, bool aFlipped, Extended& aLyingLeft,
                 Extended& aLyingRight);

std::vector<std::string> CheckBar(const TBarCheckFrame& aFrame, const std::vector<TBarCheckItem>& aPieces,
                                  const std::vector<TBarCheckItem>& aRests);

// Whether the rests cover the bar outside its pieces and the kerfs beside them exactly
// once: along lines across the bar near either edge and in the middle, no rest meets a
// piece or another rest, and nothing is left before the first item, after the last, or
// between two items whose ends there are parallel, that is wider than the kerfs beside
// the ends there (to the tenth above, and a tenth for the outlines' slanted sides; two
// cuts may lie between two items, an end cut and a trim's cut, with no strip between
// them). Between ends at other angles the kerfs may cross within the width, and the
// triangle between them, with a corner inside the bar, is in no rest; nor, with edge
// cuts, is the triangle after a slanted last cut whose kerf leaves the bar.
std::vector<std::string> CheckBarCover(const TBarCheckFrame& aFrame, const std::vector<TBarCheckItem>& aPieces,
                                       const std::vector<TBarCheckItem>& aRests);

// The frame, pieces and rests of a used bar (the angles of a piece from its slant shape
// when its saw cuts slants), checked (CheckBar, CheckBarCover), and its cuts, which lie
// on the bar.
std::vector<std::string> CheckBarPlan(const TUsedSheet& aUsed);

}  // namespace qv::barcheck
