/*
 * Keeps the search's frames in one array and the old values of changed frames in a journal. Push,
 * Pop and ChangeTop record before they change anything, and Undo walks the journal back to a mark.
 * The running totals move with the top: Push takes them from the parent and Pop hands them back.
 * Writes through SetItem, GetItem or FirstFrame pass the journal by, so Undo knows nothing of
 * them.
 */
#include "uStack.h"

#include <algorithm>

namespace qv {

void TEngineStack::Push(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
                        TCutDirection aZeroDepthCut, int32_t aUsedLength, int32_t aUsedWidth,
                        int64_t aWasteField) {
  int64_t takenWaste = 0, takenUsed = 0;
  // On an empty stack the index is -1 and the entry holds only the count.
  Record(theData.Count() - 1);
  if (TStackFrame* top = FirstFrame()) {
    takenWaste = top->WasteField;
    takenUsed = top->UsedField;
    top->WasteField = 0;
    top->UsedField = 0;
  }
  TStackFrame f;
  f.Left = aLeft;
  f.Top = aTop;
  f.Length = aLength;
  f.Width = aWidth;
  f.UsedLength = aUsedLength;
  f.UsedWidth = aUsedWidth;
  f.WasteField = aWasteField + takenWaste;
  f.UsedField = takenUsed + static_cast<int64_t>(aUsedLength) * aUsedWidth;
  f.UsedCutDir = cdAny;
  f.UsedCutDepth = 0;
  f.MaxDepth = aMaxDepth;
  f.ZeroDepthCut = aZeroDepthCut;
  theData.Append(f);
}

void TEngineStack::Pop() {
  const int32_t n = theData.Count();
  if (n == 0) return;
  Record(n - 1);
  // The parent changes too, so both frames are recorded while the count is still n.
  Record(n - 2);
  const TStackFrame t = theData[n - 1];
  theData.SetCount(n - 1);
  if (n == 1) return;
  TStackFrame& p = theData[n - 2];
  TCutDirection dir;
  if (p.Left + p.UsedLength == t.Left && p.Top == t.Top) {
    dir = cdVertical;
    p.UsedLength += t.Length;
  } else if (p.Top + p.UsedWidth == t.Top && p.Left == t.Left) {
    dir = cdHorizontal;
    p.UsedWidth += t.Width;
  } else {
    throw EEngineStackError("Error Message");
  }
  // A child of depth 1 last cut horizontally and joined vertically counts 2; a parent of depth 1
  // already cut vertically stays at 1, and the larger wins.
  p.UsedCutDepth = std::max(t.UsedCutDepth + (t.UsedCutDir != dir ? 1 : 0),
                            p.UsedCutDepth + (p.UsedCutDir != dir ? 1 : 0));
  p.UsedCutDir = dir;
  p.WasteField = t.WasteField;
  p.UsedField = t.UsedField;
}

void TEngineStack::Record(int32_t aIndex) {
  TUndoEntry e{theData.Count(), aIndex, TStackFrame{}};
  if (aIndex >= 0) e.Frame = theData[aIndex];
  theJournal.Append(e);
}

TStackFrame* TEngineStack::ChangeTop() {
  if (theData.Count() == 0) return nullptr;
  Record(theData.Count() - 1);
  return FirstFrame();
}

void TEngineStack::Undo(int32_t aMark) {
  // Counts only go back to ones the frames had, so the storage holds them.
  for (int32_t i = theJournal.Count() - 1; i >= aMark && i >= 0; --i) {
    const TUndoEntry& e = theJournal[i];
    theData.SetCount(e.Count);
    if (e.Index >= 0) theData[e.Index] = e.Frame;
  }
  if (aMark >= 0 && aMark < theJournal.Count()) theJournal.SetCount(aMark);
}

TStackFrame* TEngineStack::GetItem(int32_t aIdx) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  return &theData[theData.Count() - 1 - aIdx];
}

void TEngineStack::SetItem(int32_t aIdx, const TStackFrame& aValue) {
  VM_ASSERT(theData.ValidIndex(aIdx));
  theData[theData.Count() - 1 - aIdx] = aValue;
}

}  // namespace qv
