// TRectsOnPos: rectangles with positions and the rest of pieces that did not fit.
//
// Used for the layout under construction and the best layout of the engine, for the
// waste rectangles the divider finds and for the blocks of the cut plan. It carries
// the measures by which layouts are compared: area, weight, exposed border, exposed
// edges and the quality of the waste.
#pragma once

#include <cstdint>

#include "RecordArray.h"
#include "uVmBinaryStream.h"
#include "uQvTypes.h"
#include "uRects.h"

namespace qv {

struct TRectOnPos {
  int32_t X = 0;  // top-left corner
  int32_t Y = 0;
  int32_t Length = 0;  // extent along X
  int32_t Width = 0;   // extent along Y
  int64_t Weight = 0;
};
using PRectOnPos = TRectOnPos*;

// A bounding rectangle given by its edges.
struct TBoundingBox {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

class TRectsOnPos {
 public:
  // Version word of the binary form.
  static constexpr uint16_t kStreamVersion = 52;

  TRectsOnPos() = default;
  TRectsOnPos(const TRectsOnPos&) = default;
  TRectsOnPos& operator=(const TRectsOnPos&) = default;

  static TRectsOnPos Copy(const TRectsOnPos& aOther) { return aOther; }
  void Clear(bool aFree = false) {
    theRest.Clear(aFree);
    theData.Clear(aFree);
  }
  void Assign(const TRectsOnPos& aOther) {
    theRest.Assign(aOther.theRest);
    theData.Assign(aOther.theData);
  }

  int32_t Add(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth, int64_t aWeight);
  void Delete(int32_t aIdx);
  // Removes the last record (the search's undo of a placed piece).
  void DeleteLast() { Delete(theData.Count() - 1); }
  int32_t IndexOf(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth) const;
  int32_t Find(int32_t aLength, int32_t aWidth) const;
  TRectOnPos* GetItem(int32_t aIdx);
  const TRectOnPos* GetItem(int32_t aIdx) const;
  void SetItem(int32_t aIdx, const TRectOnPos& aValue);
  TRectOnPos* Items(int32_t aIdx) { return GetItem(aIdx); }
  const TRectOnPos* Items(int32_t aIdx) const { return GetItem(aIdx); }
  // Unchecked access for hot loops that walk 0 .. Count() - 1.
  const TRectOnPos& operator[](int32_t aIdx) const { return theData[aIdx]; }

  const TRects& Rest() const { return theRest; }
  TRects& Rest() { return theRest; }
  void SetRest(const TRects& aValue) { theRest.Assign(aValue); }

  int64_t GetField() const;
  int64_t Field() const { return GetField(); }
  int64_t GetWeight() const;
  int64_t Weight() const { return GetWeight(); }
  // Area of the records lying entirely inside the rectangle.
  int64_t GetFieldInRect(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const;
  void Offset(int32_t aX, int32_t aY);
  // Longest first, then laid end to end along X from 0. Records whose lengths add up
  // past the coordinate range (kMaxRecordExtent) raise EIntOverflow and stay as they are.
  void Sort1D();
  // (2147483647, 2147483647, 0, 0) when empty.
  TBoundingBox GetBoundingBox() const;
  int64_t WastedField(int32_t aMinShorterRecycleSize, int32_t aMinLongerRecycleSize) const;
  int64_t RecycledField(int32_t aMinShorterRecycleSize, int32_t aMinLongerRecycleSize) const;
  // Mean over the records of the product of the quality of both sides; 1 when empty.
  Extended CalcRecycledWasteQuality(int32_t aMinShorterSize, int32_t aMinLongerSize, int32_t aPrefShorterSize,
                                    int32_t aPrefLongerSize, int32_t aSheetLength, int32_t aSheetWidth) const;
  // Total length of the sides that border neither the sheet edge nor another record.
  int64_t GetBorder(int32_t aLength, int32_t aWidth) const;
  // Number of exposed sides not continued in line by a later record; adds the
  // exposed length to aBorder.
  int64_t GetEdges(int32_t aLength, int32_t aWidth, int64_t& aBorder) const;
  // zlib CRC-32 continued from aCRC over every record's five fields, little-endian.
  uint32_t GetCRC(uint32_t aCRC) const;
  // The checksum continued over one record, as GetCRC takes it.
  static uint32_t RecordCRC(uint32_t aCRC, const TRectOnPos& aRecord);
  static constexpr int64_t kCRCRecordLength = 24;

  // Version 52, the count and per record X, Y, Length, Width (weights and rest are
  // not written). Load accepts versions 5 (Y, X, Width, Length in millimetres),
  // 6-12 and 20-31 (Y, X, Width, Length) and 32-52; any other raises
  // "Wrong module version!". A count larger than the stream can hold raises
  // "Error reading file!" before anything is allocated. Both return true.
  bool Save(vm::TVmBinaryStream& aStream) const;
  bool Load(vm::TVmBinaryStream& aStream);

  int32_t Count() const { return theData.Count(); }
  int32_t Capacity() const { return theData.Capacity(); }

 private:
  TRects theRest;
  TRecordArray<TRectOnPos> theData;
};

}  // namespace qv
