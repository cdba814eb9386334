// The key figures of a task's result: areas of board stock, lengths of bar stock,
// cuts and edge banding.
#include "uIBand.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uISheet.h"
#include "uQvRectanglesAlgorithm.h"
#include "uTask.h"

namespace qv {

// Splits the area of one used sheet so that used, wasted and recyclable add up to the total. Waste
// is what the other two leave: a total of 1000 with 700 used and 200 recyclable gives 100. All
// four are zero when the sheet or its material is missing or the material's kind is not asked for,
// so callers can add up the results without testing first.
void TTask::CalcFields(const TUsedSheet& aUsedSheet, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted,
                       int64_t& aRecyclable, TMaterialKinds aMaterialKinds) const {
  aTotal = aUsed = aWasted = aRecyclable = 0;
  const ISheetPtr& sheet = aUsedSheet.Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material || !aMaterialKinds.Contains(material->GetKind())) return;
  aUsed = UsedField(aUsedSheet);
  aTotal = sheet->GetField();
  if (material->GetKind() == mk1D) {
    // A bar's rest is worth keeping by its length alone, as the result marks it.
    const TWasteRects& waste = aUsedSheet.Waste();
    for (int i = 0; i < waste.Count(); ++i)
      if (aUsedSheet.IsReusable(waste[i])) aRecyclable += waste[i].Field();
  } else {
    // A board's rest is judged by both its sides against the material's minimum sizes, not by one
    // length as for a bar.
    aRecyclable = aUsedSheet.Waste().RecycledField(material->GetEffectiveMinShorterRecycleSize(),
                                                   material->GetEffectiveMinLongerRecycleSize());
  }
  aWasted = aTotal - aUsed - aRecyclable;
}

// A negative index means the whole task, and an index past the last used sheet gives zeros.
void TTask::CalcFields(int32_t aSheetIdx, TFieldSum& aTotal, TFieldSum& aUsed, TFieldSum& aWasted,
                       TFieldSum& aRecyclable, TMaterialKinds aMaterialKinds) const {
  if (aSheetIdx < 0) {
    CalcFields(aTotal, aUsed, aWasted, aRecyclable, aMaterialKinds);
  } else if (aSheetIdx < theUsedSheets->Count()) {
    int64_t total, used, wasted, recyclable;
    CalcFields(*(*theUsedSheets)[aSheetIdx], total, used, wasted, recyclable, aMaterialKinds);
    aTotal = total;
    aUsed = used;
    aWasted = wasted;
    aRecyclable = recyclable;
  } else {
    aTotal = aUsed = aWasted = aRecyclable = 0;
  }
}

// Adds up the sheets of the kinds asked for; the others contribute zeros. Waste is taken from the
// sums at the end, which equals the sum of the sheets' own waste because each sheet's figures
// balance.
void TTask::CalcFields(TFieldSum& aTotal, TFieldSum& aUsed, TFieldSum& aWasted, TFieldSum& aRecyclable,
                       TMaterialKinds aMaterialKinds) const {
  aTotal = aUsed = aRecyclable = 0;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    int64_t total, used, wasted, recyclable;  // within one sheet's area
    CalcFields(*(*theUsedSheets)[i], total, used, wasted, recyclable, aMaterialKinds);
    aTotal += total;
    aUsed += used;
    aRecyclable += recyclable;
  }
  aWasted = aTotal - aUsed - aRecyclable;
}

// Gives bar stock as lengths; any other kind of material yields zeros. The total is the bar's own
// length, while the used and recyclable lengths are derived from the areas CalcFields finds.
void TTask::CalcLengths(const TUsedSheet& aUsedSheet, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted,
                        int64_t& aRecyclable) const {
  aTotal = aUsed = aWasted = aRecyclable = 0;
  const ISheetPtr& sheet = aUsedSheet.Sheet();
  const IMaterialPtr material = sheet ? sheet->GetMaterial() : nullptr;
  if (!material || material->GetKind() != mk1D) return;
  int64_t total, used, wasted, recyclable;
  CalcFields(aUsedSheet, total, used, wasted, recyclable, TMaterialKinds{mk1D});
  const int64_t width = material->GetWidth();
  aTotal = sheet->GetLength();
  // The areas over the width, to the nearest tenth (a mitred piece's mean length is seldom
  // a whole tenth: cut down, every bar's used length came out short and its waste long).
  if (width > 0) {
    // Adding half the width before the division rounds to nearest. For width 500 and a used area
    // of 1234300, 2468.6 becomes 2469, where plain division would give 2468. With a width of zero
    // both lengths stay 0 and the whole bar counts as waste.
    aUsed = (used + width / 2) / width;
    aRecyclable = (recyclable + width / 2) / width;
  }
  // Taken as the remainder and not rounded by itself, so the three parts still add up to the bar's
  // length.
  aWasted = aTotal - aUsed - aRecyclable;
}

// The index works as in CalcFields: negative for all bars, past the end for zeros.
void TTask::CalcLengths(int32_t aSheetIdx, int64_t& aTotal, int64_t& aUsed, int64_t& aWasted,
                        int64_t& aRecyclable) const {
  if (aSheetIdx < 0) {
    CalcLengths(aTotal, aUsed, aWasted, aRecyclable);
  } else if (aSheetIdx < theUsedSheets->Count()) {
    CalcLengths(*(*theUsedSheets)[aSheetIdx], aTotal, aUsed, aWasted, aRecyclable);
  } else {
    aTotal = aUsed = aWasted = aRecyclable = 0;
  }
}

// Sums the lengths already rounded for each bar, so the task's figures agree with the bars'
// figures added up. Dividing the summed areas instead could differ, and bars of different widths
// have no common divisor.
void TTask::CalcLengths(int64_t& aTotal, int64_t& aUsed, int64_t& aWasted, int64_t& aRecyclable) const {
  aTotal = aUsed = aRecyclable = 0;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    int64_t total, used, wasted, recyclable;
    CalcLengths(*(*theUsedSheets)[i], total, used, wasted, recyclable);
    aTotal += total;
    aUsed += used;
    aRecyclable += recyclable;
  }
  aWasted = aTotal - aUsed - aRecyclable;
}

void TTask::GetCutsInfo(TUsedSheet& aUsedSheet, int32_t& aCount, Extended& aLength) const {
  aUsedSheet.GetCutsInfo(aCount, aLength);
}

// Unlike CalcFields and CalcLengths, a negative index does not stand for the whole task here: it
// gives zeros, like one past the end. Totals come from the overload that takes material kinds.
void TTask::GetCutsInfo(int32_t aSheetIdx, int32_t& aCount, Extended& aLength) const {
  aCount = 0;
  aLength = 0;
  if (aSheetIdx >= 0 && aSheetIdx < theUsedSheets->Count()) GetCutsInfo(*(*theUsedSheets)[aSheetIdx], aCount, aLength);
}

void TTask::GetCutsInfo(const std::shared_ptr<IMaterial>& aMaterial, int32_t& aCount, Extended& aLength) const {
  theUsedSheets->GetCutsInfo(aMaterial, aCount, aLength);
}

// Used sheets without a sheet or material are passed over, as their kind cannot be tested.
void TTask::GetCutsInfo(int32_t& aCount, Extended& aLength, TMaterialKinds aMaterialKinds) const {
  aCount = 0;
  aLength = 0;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    TUsedSheet& usedSheet = *(*theUsedSheets)[i];
    const IMaterialPtr material = usedSheet.Sheet() ? usedSheet.Sheet()->GetMaterial() : nullptr;
    if (!material || !aMaterialKinds.Contains(material->GetKind())) continue;
    int32_t count;
    Extended length;
    usedSheet.GetCutsInfo(count, length);
    aCount += count;
    aLength += length;
  }
}

// Counts the edges that carry aBand on the pieces placed on one sheet, and the band they need.
// Each edge adds its own length and the surplus at both ends. A 6000 by 4000 piece banded west and
// north with a surplus of 50 gives 2 edges and 4100 + 6100 = 10200. A null band gives zeros and
// has to be caught before its surplus is read.
void TTask::GetBandInfo(const TUsedSheet& aUsedSheet, const std::shared_ptr<IBand>& aBand, int32_t& aCount,
                        Extended& aLength) const {
  aCount = 0;
  aLength = 0;
  if (!aBand) return;
  const Extended extra = 2 * Extended(aBand->GetSurplus());
  const TUsedFormats& placed = aUsedSheet.UsedFormats();
  for (int32_t i = 0; i < placed.Count(); ++i) {
    const IFormatPtr& f = placed.GetItem(i)->theFormat;
    if (!f) continue;
    const std::shared_ptr<IBanding> banding = f->GetBanding();
    if (!banding) continue;
    const Extended length = f->GetLength(), width = f->GetWidth();
    // West and east run along the width, north and south along the length. A piece with the same
    // band on several edges is counted once for each of them.
    const struct {
      IBanding::TBand Band;
      Extended Edge;
    } edges[4] = {{banding->GetWest(), width}, {banding->GetNorth(), length}, {banding->GetEast(), width},
                  {banding->GetSouth(), length}};
    for (const auto& e : edges)
      if (e.Band == aBand) {
        ++aCount;
        aLength += e.Edge + extra;
      }
  }
}

// Adds up the used sheets one by one; a null band comes out as zeros through the call for each
// sheet.
void TTask::GetBandInfo(const std::shared_ptr<IBand>& aBand, int32_t& aCount, Extended& aLength) const {
  aCount = 0;
  aLength = 0;
  for (int32_t i = 0; i < theUsedSheets->Count(); ++i) {
    int32_t count;
    Extended length;
    GetBandInfo(*(*theUsedSheets)[i], aBand, count, length);
    aCount += count;
    aLength += length;
  }
}

}  // namespace qv
