// Waste rectangles: the offcuts of one used stock item.
//
// A TWasteRect is a part of a laid-out sheet or bar that no piece occupies. A bar
// offcut may carry a slanted shape, and then its area is that of the outline. The
// list TWasteRects owns its elements and answers the areas the statistics need:
// all waste, the waste worth keeping and the waste to throw away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vm {
class TVmBinaryStream;
}

namespace qv {

class IPieceShape;

class TWasteRect {
 public:
  TWasteRect(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth,
             std::shared_ptr<IPieceShape> aShape = nullptr, std::string aIdentifier = {},
             int64_t aRecycledSheetId = -1);
  static std::unique_ptr<TWasteRect> Copy(const TWasteRect& aOther);

  int32_t X() const { return theX; }
  int32_t Y() const { return theY; }
  void SetX(int32_t aValue) { theX = aValue; }
  void SetY(int32_t aValue) { theY = aValue; }
  int32_t Length() const { return theLength; }
  int32_t Width() const { return theWidth; }
  void SetLength(int32_t aValue);
  void SetWidth(int32_t aValue);
  const std::shared_ptr<IPieceShape>& Shape() const { return theShape; }
  void SetShape(std::shared_ptr<IPieceShape> aValue);
  const std::string& Identifier() const { return theIdentifier; }
  void SetIdentifier(std::string aValue) { theIdentifier = std::move(aValue); }
  int64_t RecycledSheetId() const { return theRecycledSheetId; }
  void SetRecycledSheetId(int64_t aValue) { theRecycledSheetId = aValue; }

  // Area in hundredths of a square millimetre, cached until the size or shape changes.
  int64_t Field() const;
  // The outline as path text: "M0,0 H<L> V<W> H0 Z" for a plain rectangle.
  std::string GetShapePathAsString() const;

 private:
  int32_t theX, theY, theLength, theWidth;
  std::shared_ptr<IPieceShape> theShape;
  mutable int64_t theField = 0;
  mutable bool theFieldReady = false;
  std::string theIdentifier;
  int64_t theRecycledSheetId;
};

// Left, top, right, bottom.
struct TWasteBox {
  int32_t Left, Top, Right, Bottom;
};

class TWasteRects {
 public:
  TWasteRects() = default;
  TWasteRects(const TWasteRects& aOther);
  TWasteRects& operator=(const TWasteRects& aOther);
  TWasteRects(TWasteRects&&) = default;
  TWasteRects& operator=(TWasteRects&&) = default;

  void Assign(const TWasteRects& aOther) { *this = aOther; }
  void Clear() { theItems.clear(); }
  int Count() const { return static_cast<int>(theItems.size()); }
  TWasteRect& operator[](int aIdx);
  const TWasteRect& operator[](int aIdx) const;
  void Delete(int aIdx);

  // Adds a rectangle and returns the index of the element that now holds it. A plain
  // rectangle that overlaps a plain element so that both together form one rectangle
  // widens that element instead of being appended; a rest never grows over an area
  // that belongs to neither of them.
  int Add(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth,
          std::shared_ptr<IPieceShape> aShape = nullptr, std::string aIdentifier = {},
          int64_t aRecycledSheetId = -1);
  // Appends without any merging (the engine's own waste is taken over as it is).
  int Append(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth);

  int IndexOf(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth) const;
  int Find(int32_t aLength, int32_t aWidth) const;
  void Offset(int32_t aX, int32_t aY);
  int64_t GetFieldInRect(int32_t aLeft, int32_t aTop, int32_t aLength, int32_t aWidth) const;
  TWasteBox GetBoundingBox() const;
  int64_t GetField() const;
  int64_t Field() const { return GetField(); }
  int64_t WastedField(int64_t aMinShorterRecycleSize, int64_t aMinLongerRecycleSize) const;
  int64_t RecycledField(int64_t aMinShorterRecycleSize, int64_t aMinLongerRecycleSize) const;

  // The binary record (version 52). Load empties the list first and reads the older
  // versions 5-12 and 20-52 as well; each element goes through Add, so overlapping
  // plain rectangles of an old file merge. Any other version raises
  // "Wrong module version!"; elements read before a failure stay.
  static constexpr uint16_t kStreamVersion = 52;
  bool Save(vm::TVmBinaryStream& aStream) const;
  bool Load(vm::TVmBinaryStream& aStream);

 private:
  std::vector<std::unique_ptr<TWasteRect>> theItems;
};

}  // namespace qv
