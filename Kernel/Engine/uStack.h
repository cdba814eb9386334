// TEngineStack: the open regions of the engine's search, innermost on top.
//
// The search works on one stack in place: every change made through Push, Pop and
// ChangeTop is written to a journal first, and Undo(Mark()) brings the stack back to
// what it was, so a search candidate leaves the stack as it found it without a copy
// per level. Popping a completed region merges it into its parent's block and hands
// the running totals of the layout (used and wasted area) back to the parent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RecordArray.h"
#include "uQvTypes.h"

namespace qv {

struct TStackFrame {
  int32_t Left = 0, Top = 0, Length = 0, Width = 0;  // the region
  int32_t UsedLength = 0, UsedWidth = 0;             // the block at the region's top-left corner
  int64_t UsedField = 0;   // area of all pieces placed so far (valid in the top frame)
  int64_t WasteField = 0;  // area given up as waste so far (valid in the top frame)
  TCutDirection UsedCutDir = cdAny;  // last cut that grew the block
  int32_t UsedCutDepth = 0;          // direction changes inside the block
  int32_t MaxDepth = 0;              // direction changes still allowed in the region
  TCutDirection ZeroDepthCut = cdAny;  // direction of the cuts that bound the region
};
using PStackFrame = TStackFrame*;

// A pop whose frame lies neither right of nor below its parent's block.
class EEngineStackError : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "EEngineStackError"; }
};

class TEngineStack {
 public:
  static constexpr int32_t kInitialCapacity = 73;

  TEngineStack() { theData.Reserve(kInitialCapacity); }
  // A copy holds the frames; its journal starts empty.
  TEngineStack(const TEngineStack& aOther) : theData(aOther.theData) {}
  TEngineStack& operator=(const TEngineStack& aOther) {
    if (this != &aOther) Assign(aOther);
    return *this;
  }

  // A copy of aStack, or an empty stack when aStack is null.
  static TEngineStack Copy(const TEngineStack* aStack) { return aStack ? *aStack : TEngineStack(); }
  void Assign(const TEngineStack& aOther) {
    theData.Assign(aOther.theData);
    theJournal.SetCount(0);
  }
  // No frames and an empty journal.
  void Clear() {
    theData.SetCount(0);
    theJournal.SetCount(0);
  }

  // The position in the journal to come back to with Undo.
  int32_t Mark() const { return theJournal.Count(); }
  // Takes back every change made since aMark, latest first.
  void Undo(int32_t aMark);
  // The top frame, to be changed in place (its value is written to the journal
  // first), or null when the stack is empty.
  TStackFrame* ChangeTop();

  void Push(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth, int32_t aMaxDepth,
            TCutDirection aZeroDepthCut, int32_t aUsedLength, int32_t aUsedWidth, int64_t aWasteField);
  // Removes the top frame and merges it into its parent's block. Raises
  // EEngineStackError when the frame lies neither right of nor below that block.
  void Pop();

  // aIdx places below the top (0 = top).
  TStackFrame* GetItem(int32_t aIdx);
  void SetItem(int32_t aIdx, const TStackFrame& aValue);
  TStackFrame* Items(int32_t aIdx) { return GetItem(aIdx); }
  // The top frame, or null when empty.
  TStackFrame* FirstFrame() { return theData.Count() ? &theData[theData.Count() - 1] : nullptr; }
  const TStackFrame* FirstFrame() const { return theData.Count() ? &theData[theData.Count() - 1] : nullptr; }
  bool Empty() const { return theData.Count() == 0; }
  int32_t Count() const { return theData.Count(); }
  int32_t Capacity() const { return theData.Capacity(); }

 private:
  // Undoing an entry sets the frame count back to Count and, when Index >= 0, the
  // frame at Index back to Frame.
  struct TUndoEntry {
    int32_t Count;
    int32_t Index;
    TStackFrame Frame;
  };
  void Record(int32_t aIndex);

  TRecordArray<TStackFrame> theData;  // bottom frame first
  TRecordArray<TUndoEntry> theJournal;
};

}  // namespace qv
