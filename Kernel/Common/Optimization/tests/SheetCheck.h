// An independent check of a laid-out sheet: pieces, waste and cuts together.
//
// It does not share code with the algorithm. Given the sheet, its kerf and trims, the
// placed pieces (extents along x and y), the waste rectangles and the cuts, it returns
// a list of faults (empty when the sheet is sound):
// - pieces and waste lie inside the sheet and do not overlap one another;
// - with every block enlarged by the kerf, pieces and waste cover the sheet except for
//   strips no wider than the kerf (the cuts themselves);
// - every trim greater than 0 is covered by waste along its whole edge;
// - no cut runs through the inside of a piece, every cut lies inside the sheet, and the
//   cuts separate every piece from every other one.
#pragma once

#include <string>
#include <vector>

#include "uQvRectanglesGeometry.h"
#include "uWaste.h"

namespace qv::testing {

std::vector<std::string> CheckSheet(const TSheetFrame& aSheet,
                                    const std::vector<TPlacedBlock>& aPieces,
                                    const TWasteRects& aWaste,
                                    const std::vector<TCutLine>& aCuts);

}  // namespace qv::testing
