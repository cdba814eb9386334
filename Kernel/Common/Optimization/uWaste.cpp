/*
 * Keeps the rests of a stock item as rectangles with an optional slanted shape, sums their areas
 * and stores them in a versioned binary record. The sums of the list draw on each element's cached
 * Field, which measures the path text when the rest is shaped. Add merges overlapping plain
 * rectangles as they arrive, and Load passes its elements through it. Setting a new length, width
 * or shape drops the cached area; moving an element does not.
 */
#include "uWaste.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "uIPieceShape.h"
#include "uSlantShape.h"
#include "uQvRecordRange.h"
#include "uVmBinaryStream.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmPathData.h"
#include "uVmStreams.h"

namespace qv {

namespace {

// Outline of a bar rest whose ends are cut at angles: along x from the origin, the top
// edge, the slanted right end, the bottom edge back and the closing left end.
std::string SlantOutline(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight) {
  // Angles are in radians. A positive shift shortens the top edge, a negative one the bottom edge.
  // With length 100, width 10, a left angle of 45 degrees and a right angle of 0, dL is 10, top 90
  // and bottom 100, which gives an area of 950.
  const Extended dL = aWidth * std::tan(aAngleLeft), dR = aWidth * std::tan(aAngleRight);
  Extended top = aLength, bottom = aLength;
  if (dL > 0)
    top -= dL;
  else
    bottom += dL;
  if (dR > 0)
    top -= dR;
  else
    bottom += dR;
  // The path starts at the top left corner, so the bottom left one lands at x = -dL: 90 + 0 - 100
  // = -10 in the example above.
  return vm::Format("M0,0 h%f l%f,%f h%f z", top, dR, aWidth, -bottom);
}

// Outline of a shaped offcut; empty when the shape is not a slant shape.
std::string ShapePath(const TWasteRect& aRect) {
  const auto slant = std::dynamic_pointer_cast<ISlantShape>(aRect.Shape());
  if (!slant) return {};
  return SlantOutline(aRect.Length(), aRect.Width(), slant->GetLeftAngle(), slant->GetRightAngle());
}

// Measures the outline text itself, so a shape that is not a slant shape gets the area of the full
// rectangle through the fallback in GetShapePathAsString.
int64_t ShapeField(const TWasteRect& aRect) {
  return vm::Round(static_cast<Extended>(vm::TPathData(aRect.GetShapePathAsString()).Area()));
}

// Writes a type byte and a string even without a shape, so that ReadShape can take both fields
// before it looks at the type.
void WriteShape(vm::TVmBinaryStream& aStream, const std::shared_ptr<IPieceShape>& aShape) {
  if (!aShape) {
    aStream.WriteByte(stNone);
    aStream.WriteString("");
    return;
  }
  aStream.WriteByte(aShape->GetShapeType());
  aStream.WriteString(aShape->SaveToString(luDefault, auDefault));
}

std::shared_ptr<IPieceShape> ReadShape(vm::TVmBinaryStream& aStream) {
  const uint8_t type = aStream.ReadByte();
  const std::string text = aStream.ReadString();
  switch (type) {
    case stNone: return nullptr;
    case stRectangle: throw vm::Exception("Not supported yet!");
    case stLinear: return TSlantShape::CreateFromString(text, luDefault, auDefault);
    default: throw vm::Exception("Unknown shape type!");
  }
}

}  // namespace

TWasteRect::TWasteRect(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth,
                       std::shared_ptr<IPieceShape> aShape, std::string aIdentifier,
                       int64_t aRecycledSheetId)
    : theX(aX), theY(aY), theLength(aLength), theWidth(aWidth), theShape(std::move(aShape)),
      theIdentifier(std::move(aIdentifier)), theRecycledSheetId(aRecycledSheetId) {}

// The copy shares the shape object and starts without a cached area, so its first Field call
// computes it anew.
std::unique_ptr<TWasteRect> TWasteRect::Copy(const TWasteRect& aOther) {
  return std::make_unique<TWasteRect>(aOther.theX, aOther.theY, aOther.theLength, aOther.theWidth,
                                      aOther.theShape, aOther.theIdentifier,
                                      aOther.theRecycledSheetId);
}

void TWasteRect::SetLength(int32_t aValue) {
  if (aValue == theLength) return;
  theLength = aValue;
  theFieldReady = false;
}

void TWasteRect::SetWidth(int32_t aValue) {
  if (aValue == theWidth) return;
  theWidth = aValue;
  theFieldReady = false;
}

void TWasteRect::SetShape(std::shared_ptr<IPieceShape> aValue) {
  if (aValue == theShape) return;
  theShape = std::move(aValue);
  theFieldReady = false;
}

int64_t TWasteRect::Field() const {
  if (!theFieldReady) {
    // The product is taken in 64 bits: 60000 by 40000 gives 2400000000, more than an int32_t
    // holds.
    theField = theShape ? ShapeField(*this) : int64_t(theLength) * theWidth;
    theFieldReady = true;
  }
  return theField;
}

std::string TWasteRect::GetShapePathAsString() const {
  if (theShape) {
    if (std::string path = ShapePath(*this); !path.empty()) return path;
  }
  return vm::Format("M0,0 H%f V%f H0 Z", vm::Extended(theLength), vm::Extended(theWidth));
}

TWasteRects::TWasteRects(const TWasteRects& aOther) {
  theItems.reserve(aOther.theItems.size());
  for (const auto& item : aOther.theItems) theItems.push_back(TWasteRect::Copy(*item));
}

// Builds the full copy before touching theItems, so a failed allocation leaves the old elements in
// place.
TWasteRects& TWasteRects::operator=(const TWasteRects& aOther) {
  if (this == &aOther) return *this;
  TWasteRects copy(aOther);
  theItems = std::move(copy.theItems);
  return *this;
}

TWasteRect& TWasteRects::operator[](int aIdx) {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return *theItems[static_cast<size_t>(aIdx)];
}

const TWasteRect& TWasteRects::operator[](int aIdx) const {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  return *theItems[static_cast<size_t>(aIdx)];
}

void TWasteRects::Delete(int aIdx) {
  VM_ASSERT(aIdx >= 0 && aIdx < Count());
  theItems.erase(theItems.begin() + aIdx);
}

namespace {

int64_t Area(int64_t aLength, int64_t aWidth) { return aLength * aWidth; }

}  // namespace

// Looks for the first plain element that forms a full rectangle with the new plain one; a shaped
// one is appended at once. On a merge the element keeps its own identifier and recycled sheet id,
// and the new ones are dropped. A rectangle that lies inside the matched element leaves it as it
// was.
int TWasteRects::Add(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth,
                     std::shared_ptr<IPieceShape> aShape, std::string aIdentifier,
                     int64_t aRecycledSheetId) {
  if (!aShape) {
    const int64_t ax2 = int64_t(aX) + aLength, ay2 = int64_t(aY) + aWidth;
    for (size_t i = 0; i < theItems.size(); ++i) {
      TWasteRect& e = *theItems[i];
      if (e.Shape()) continue;
      const int64_t ex2 = int64_t(e.X()) + e.Length(), ey2 = int64_t(e.Y()) + e.Width();
      const int64_t ix = std::min(ax2, ex2) - std::max<int64_t>(aX, e.X());
      const int64_t iy = std::min(ay2, ey2) - std::max<int64_t>(aY, e.Y());
      if (ix <= 0 || iy <= 0) continue;  // touching or apart
      const int64_t left = std::min<int64_t>(aX, e.X()), top = std::min<int64_t>(aY, e.Y());
      const int64_t right = std::max(ax2, ex2), bottom = std::max(ay2, ey2);
      // Widening to the bounding box is only sound when the two rectangles fill it;
      // otherwise the merged rest would cover whatever lies in the corners.
      const int64_t unionArea = Area(aLength, aWidth) + Area(e.Length(), e.Width()) - Area(ix, iy);
      // Rectangles at (0,0) of 100 by 50 and at (60,0) of 80 by 50 overlap in 40 by 50: 5000 +
      // 4000 - 2000 = 7000 equals the box of 140 by 50, so they merge. With the second at y = 10
      // the union is 7400 against a box of 8400, and the search goes on.
      if (unionArea != Area(right - left, bottom - top)) continue;
      e.SetX(static_cast<int32_t>(left));
      e.SetY(static_cast<int32_t>(top));
      e.SetLength(static_cast<int32_t>(right - left));
      e.SetWidth(static_cast<int32_t>(bottom - top));
      return static_cast<int>(i);
    }
  }
  theItems.push_back(std::make_unique<TWasteRect>(aX, aY, aLength, aWidth, std::move(aShape),
                                                  std::move(aIdentifier), aRecycledSheetId));
  return Count() - 1;
}

int TWasteRects::Append(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth) {
  theItems.push_back(std::make_unique<TWasteRect>(aX, aY, aLength, aWidth));
  return Count() - 1;
}

// Position and size must match exactly, a shape is not looked at, and the first match wins; -1
// means none.
int TWasteRects::IndexOf(int32_t aX, int32_t aY, int32_t aLength, int32_t aWidth) const {
  for (size_t i = 0; i < theItems.size(); ++i) {
    const TWasteRect& e = *theItems[i];
    if (e.X() == aX && e.Y() == aY && e.Length() == aLength && e.Width() == aWidth)
      return static_cast<int>(i);
  }
  return -1;
}

// Ignores the position and accepts either orientation, so 300 by 200 finds an element of 200 by
// 300.
int TWasteRects::Find(int32_t aLength, int32_t aWidth) const {
  for (size_t i = 0; i < theItems.size(); ++i) {
    const TWasteRect& e = *theItems[i];
    if ((e.Length() == aLength && e.Width() == aWidth) ||
        (e.Length() == aWidth && e.Width() == aLength))
      return static_cast<int>(i);
  }
  return -1;
}

void TWasteRects::Offset(int32_t aX, int32_t aY) {
  for (auto& e : theItems) {
    e->SetX(e->X() + aX);
    e->SetY(e->Y() + aY);
  }
}

// Counts an element only when it lies wholly inside, borders included. In a rectangle from 0 to
// 100, an element at 90 with length 20 ends at 110 and adds nothing.
int64_t TWasteRects::GetFieldInRect(int32_t aLeft, int32_t aTop, int32_t aLength,
                                    int32_t aWidth) const {
  int64_t sum = 0;
  for (const auto& e : theItems) {
    if (e->X() >= aLeft && e->Y() >= aTop &&
        int64_t(e->X()) + e->Length() <= int64_t(aLeft) + aLength &&
        int64_t(e->Y()) + e->Width() <= int64_t(aTop) + aWidth)
      sum += e->Field();
  }
  return sum;
}

TWasteBox TWasteRects::GetBoundingBox() const {
  // For an empty list these start values come back, with Left above Right, so callers must test
  // Count first.
  TWasteBox box{INT32_MAX, INT32_MAX, 0, 0};
  for (const auto& e : theItems) {
    box.Left = std::min(box.Left, e->X());
    box.Top = std::min(box.Top, e->Y());
    box.Right = std::max(box.Right, e->X() + e->Length());
    box.Bottom = std::max(box.Bottom, e->Y() + e->Width());
  }
  return box;
}

int64_t TWasteRects::GetField() const {
  int64_t sum = 0;
  for (const auto& e : theItems) sum += e->Field();
  return sum;
}

namespace {

// A shaped rest never qualifies. Sides are compared by size, not by axis: with limits 200 and 500,
// both 600 by 250 and 250 by 600 pass, while 1000 by 150 fails on its shorter side.
bool Recyclable(const TWasteRect& aRect, int64_t aMinShorter, int64_t aMinLonger) {
  if (aRect.Shape()) return false;
  const int64_t shorter = std::min(aRect.Length(), aRect.Width());
  const int64_t longer = std::max(aRect.Length(), aRect.Width());
  return shorter >= aMinShorter && longer >= aMinLonger;
}

}  // namespace

// The complement of RecycledField: with the same limits the two add up to GetField.
int64_t TWasteRects::WastedField(int64_t aMinShorterRecycleSize,
                                 int64_t aMinLongerRecycleSize) const {
  int64_t sum = 0;
  for (const auto& e : theItems)
    if (!Recyclable(*e, aMinShorterRecycleSize, aMinLongerRecycleSize)) sum += e->Field();
  return sum;
}

int64_t TWasteRects::RecycledField(int64_t aMinShorterRecycleSize,
                                   int64_t aMinLongerRecycleSize) const {
  int64_t sum = 0;
  for (const auto& e : theItems)
    if (Recyclable(*e, aMinShorterRecycleSize, aMinLongerRecycleSize)) sum += e->Field();
  return sum;
}

// The field order must match what Load reads for kStreamVersion; a changed layout needs a new
// version number and a branch there.
bool TWasteRects::Save(vm::TVmBinaryStream& aStream) const {
  aStream.WriteWord(kStreamVersion);
  aStream.WriteInteger(Count());
  for (const auto& e : theItems) {
    aStream.WriteInteger(e->X());
    aStream.WriteInteger(e->Y());
    aStream.WriteInteger(e->Length());
    aStream.WriteInteger(e->Width());
    aStream.WriteString(e->Identifier());
    aStream.WriteInt64(e->RecycledSheetId());
    WriteShape(aStream, e->Shape());
  }
  return true;
}

bool TWasteRects::Load(vm::TVmBinaryStream& aStream) {
  // Runs before the version test, so a refused record leaves the list empty.
  Clear();
  const uint16_t version = aStream.ReadWord();
  const bool known = (version >= 5 && version <= 12) || (version >= 20 && version <= 52);
  if (!known) throw vm::Exception("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // Every element takes at least four integers: a count the stream cannot hold is
  // broken data, not a reason to loop for billions of elements.
  if (count < 0 || int64_t(count) * 16 > aStream.Stream().Remaining())
    throw vm::EStreamError("Error reading file!");
  for (int32_t i = 0; i < count; ++i) {
    int32_t x, y, length, width;
    // Up to version 31 the record holds y before x and width before length; reading it in the
    // newer order would swap the axes.
    if (version <= 31) {
      y = aStream.ReadInteger();
      x = aStream.ReadInteger();
      width = aStream.ReadInteger();
      length = aStream.ReadInteger();
    } else {
      x = aStream.ReadInteger();
      y = aStream.ReadInteger();
      length = aStream.ReadInteger();
      width = aStream.ReadInteger();
    }
    if (version == 5) {
      x = RecordMillimetres(x);
      y = RecordMillimetres(y);
      length = RecordMillimetres(length);
      width = RecordMillimetres(width);
    }
    CheckRecordSpan(x, length);
    CheckRecordSpan(y, width);
    std::string identifier;
    int64_t recycledSheetId = -1;
    if (version >= 37) {
      identifier = aStream.ReadString();
      recycledSheetId = aStream.ReadInt64();
    }
    std::shared_ptr<IPieceShape> shape;
    if (version >= 41) shape = ReadShape(aStream);
    // Merging in Add can leave fewer elements than count, so i is not an index into the list.
    Add(x, y, length, width, std::move(shape), std::move(identifier), recycledSheetId);
  }
  return true;
}

}  // namespace qv
