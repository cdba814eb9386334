// Cuts of one used sheet. A cut is a straight segment from a start point to a
// target point, in tenths of a millimetre on the sheet: x runs along the sheet's
// length, y along its width, (0, 0) is the sheet's corner. A cut whose two x
// coordinates are equal is vertical; any other cut is horizontal.
//
// The list is ordered: after Optimize the order is the order in which the device
// performs the cuts. The list owns its cuts.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "uIPlotterInfo.h"
#include "uQvTypes.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

class TCut {
 public:
  explicit TCut(int32_t aId = 0) : theId(aId) {}
  // A cut with the given id and aOther's coordinates.
  static std::unique_ptr<TCut> Copy(int32_t aId, const TCut& aOther);
  // Copies the four coordinates; the id stays.
  void Assign(const TCut& aOther);

  int32_t GetId() const { return theId; }
  // Not for a cut in a list: the list keeps an index of its ids.
  void SetId(int32_t aValue) { theId = aValue; }
  int32_t GetPosX() const { return thePosX; }
  void SetPosX(int32_t aValue) { thePosX = aValue; }
  int32_t GetPosY() const { return thePosY; }
  void SetPosY(int32_t aValue) { thePosY = aValue; }
  int32_t GetTarX() const { return theTarX; }
  void SetTarX(int32_t aValue) { theTarX = aValue; }
  int32_t GetTarY() const { return theTarY; }
  void SetTarY(int32_t aValue) { theTarY = aValue; }
  // Sets all four coordinates.
  void Set(int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY);
  bool IsVertical() const { return thePosX == theTarX; }
  // Exchanges start and target.
  void Reverse();

 private:
  int32_t theId = 0;
  int32_t thePosX = 0;
  int32_t thePosY = 0;
  int32_t theTarX = 0;
  int32_t theTarY = 0;
};

class TCuts {
 public:
  TCuts() = default;
  // Same cuts (ids and order) and the same next id.
  TCuts(const TCuts& aOther);
  TCuts& operator=(const TCuts& aOther);
  static std::unique_ptr<TCuts> Copy(const TCuts& aOther);
  void Assign(const TCuts& aOther);

  // Frees every cut and sets the next id to 0.
  void Clear();
  // Appends a cut with coordinates 0 and returns it. The id is aId unless aId is
  // negative or already used; then it is the next id.
  TCut* Add(int32_t aId);
  // Appends a cut with these coordinates (id as for Add).
  TCut* Add(int32_t aId, int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY);
  // Removes the first cut with that id; an unknown id raises EListError.
  void Delete(int32_t aId);
  void DeleteIndex(int aIdx);
  // The index of the cut with that id (ids are unique within a list), or -1; O(1).
  int IndexById(int32_t aId) const;
  int IndexOf(int32_t aPosX, int32_t aPosY, int32_t aTarX, int32_t aTarY) const;
  // An index outside the list raises EListError.
  TCut* GetIndex(int aIdx) const;
  TCut* operator[](int aIdx) const { return GetIndex(aIdx); }
  int Count() const { return static_cast<int>(theItems.size()); }
  int32_t GetCurrentId() const { return theCurrentId; }

  // The binary record (version 52). Load accepts the older versions 5-12 and
  // 20-52; any other raises "Wrong module version!".
  bool Save(vm::TVmBinaryStream& aStream) const;
  bool Load(vm::TVmBinaryStream& aStream);

  // Removes cuts on the border of the sheet.
  void RemoveInvalid(int32_t aLength, int32_t aWidth);
  // Removes later copies of a cut (same four coordinates); the first stays.
  void RemoveDuplicates();
  // Turns every cut by 0, 90, 180 or 270 degrees (any multiple of 360 added);
  // another angle raises "TCuts.Rotate - wrong angle!" when there is a cut.
  // The list is unchanged when it raises.
  void Rotate(int32_t aAngle, int32_t aLength, int32_t aWidth);
  // Mirrors every cut; for a rotation of 90 or 270 the sheet is seen turned.
  void Mirror(TMirrorModes aMirror, int32_t aRotation, int32_t aLength, int32_t aWidth);
  // Orders (and may join, reverse or drop) the cuts for the device. When the
  // device's rules cannot be met (the depth limit, an unknown strip direction),
  // the cuts are kept as they were, a warning is logged and false is returned.
  bool Optimize(int32_t aLength, int32_t aWidth, int32_t aEdgingLeft, int32_t aEdgingTop, int32_t aEdgingRight,
                int32_t aEdgingBottom, int32_t aKerf, const IPlotterInfo& aPlotterInfo);

 private:
  // Rebuilds theIndexById after cuts were removed or reordered.
  void ReindexIds();

  std::vector<std::unique_ptr<TCut>> theItems;
  int32_t theCurrentId = 0;
  // Id -> list index of every cut, kept in step with theItems by every operation
  // that adds, removes or reorders cuts.
  std::unordered_map<int32_t, int> theIndexById;
};

}  // namespace qv
