// The independent sheet check (SheetCheck.h) of a sheet as the algorithms lay it out: its
// pieces, waste and cuts taken from a TUsedSheet.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "SheetCheck.h"
#include "uCuts.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uUsedSheets.h"

namespace qv::testing {

// The frame of aUsed's stock item: its size and its material's kerf, with its trims
// when aTrims.
inline TSheetFrame SheetFrameOf(const TUsedSheet& aUsed, bool aTrims = true) {
  TSheetFrame f;
  f.Length = static_cast<int32_t>(aUsed.Sheet()->GetLength());
  f.Width = static_cast<int32_t>(aUsed.Sheet()->GetWidth());
  f.Kerf = static_cast<int32_t>(aUsed.Sheet()->GetMaterial()->GetKerf());
  if (aTrims) {
    const auto edging = aUsed.Sheet()->GetEdging();
    f.North = static_cast<int32_t>(edging->GetNorth());
    f.East = static_cast<int32_t>(edging->GetEast());
    f.South = static_cast<int32_t>(edging->GetSouth());
    f.West = static_cast<int32_t>(edging->GetWest());
  }
  return f;
}

// The faults CheckSheet finds in aUsed laid out in aFrame (none: the sheet is sound).
inline std::vector<std::string> UsedSheetFaults(TUsedSheet& aUsed, const TSheetFrame& aFrame) {
  std::vector<TPlacedBlock> blocks;
  for (int32_t i = 0; i < aUsed.UsedFormats().Count(); ++i) {
    const TUsedFormat& u = *aUsed.UsedFormats().GetItem(i);
    int32_t x = static_cast<int32_t>(u.theFormat->GetCuttingLength());
    int32_t y = static_cast<int32_t>(u.theFormat->GetCuttingWidth());
    if (u.theRotated) std::swap(x, y);
    blocks.push_back({u.thePosX, u.thePosY, x, y});
  }
  std::vector<TCutLine> cuts;
  const TCuts& c = aUsed.Cuts();
  for (int i = 0; i < c.Count(); ++i)
    cuts.push_back({c[i]->GetPosX(), c[i]->GetPosY(), c[i]->GetTarX(), c[i]->GetTarY()});
  return CheckSheet(aFrame, blocks, aUsed.Waste(), cuts);
}

}  // namespace qv::testing
