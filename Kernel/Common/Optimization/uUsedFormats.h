// The pieces placed on one used sheet: for each its piece (format), its position on
// the sheet, and whether it is turned by a quarter turn and mirrored.
//
// Algorithms rebuild the list for every better layout and used sheets are copied
// often, so it is a plain array of small records; every element holds one reference
// on its format.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "uQvTypes.h"

namespace vm {
class TVmBinaryStream;
}

namespace qv {

class IFormat;
class IFormats;
class IProject;

struct TUsedFormat {
  std::shared_ptr<IFormat> theFormat;
  int32_t thePosX = 0;
  int32_t thePosY = 0;
  bool theRotated = false;   // the cutting length runs along the sheet's width
  bool theMirrored = false;
};
using PUsedFormat = TUsedFormat*;

class TUsedFormats {
 public:
  TUsedFormats() = default;
  TUsedFormats(const TUsedFormats&) = default;
  TUsedFormats& operator=(const TUsedFormats&) = default;
  void Assign(const TUsedFormats& aOther) { *this = aOther; }

  int32_t Count() const { return static_cast<int32_t>(theData.size()); }
  // Drops all elements; with aFree also the storage.
  void Clear(bool aFree);
  int32_t Add(std::shared_ptr<IFormat> aFormat, int32_t aPosX, int32_t aPosY, bool aRotated, bool aMirrored);
  void Replace(int32_t aIndex, std::shared_ptr<IFormat> aFormat, int32_t aPosX, int32_t aPosY, bool aRotated,
               bool aMirrored);
  void Delete(int32_t aIndex);
  // Replaces element aIndex by aCount empty elements.
  void DeleteAndInsertEmpty(int32_t aIndex, int32_t aCount);
  // Appends aCount empty elements for the caller to fill; returns the first new index.
  int32_t AddMore(int32_t aCount);
  // Index outside the list: EAssertionFailed.
  PUsedFormat GetItem(int32_t aIdx);
  const TUsedFormat* GetItem(int32_t aIdx) const;
  void Offset(int32_t aX, int32_t aY);

  // Sum over the rectangular pieces of 2 x cutting length + 2 x cutting width.
  Extended CalcPerimeter() const;
  // Length of piece edges shared with another piece's edge (far edges pushed out by
  // the kerf, so neighbours one saw cut apart share an edge exactly).
  uint64_t CalcLayoutQuality() const;
  // Smallest box round the pieces (extents swapped for turned pieces); zeros when empty.
  void CalcBoundingBox(int32_t& aLeft, int32_t& aTop, int32_t& aRight, int32_t& aBottom) const;
  // Every element's format becomes the format of the same id in the map; a missing id
  // raises "Piece not found in map!".
  void RemapFormats(const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap);

  // Makes the layout independent of the live stores: each piece becomes a standalone
  // copy (same id) whose quantity counts its placements, kept in aFormats and
  // aFormatMap; its project is copied once into aProjectMap.
  void DetachFormats(IFormats& aFormats, std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap,
                     std::unordered_map<int64_t, std::shared_ptr<IProject>>& aProjectMap);

  // The binary record (version 52). Load reads the older layouts 5-12 and 20-52 too and
  // takes each format from aFormatMap by id; a missing id raises "Item not found".
  static constexpr uint16_t kStreamVersion = 52;
  bool Save(vm::TVmBinaryStream& aStream) const;
  bool Load(vm::TVmBinaryStream& aStream, const std::unordered_map<int64_t, std::shared_ptr<IFormat>>& aFormatMap);

 private:
  std::vector<TUsedFormat> theData;
};

}  // namespace qv
