// A standard sheet: one of the stock sizes in which a material is bought (title,
// length and width, grain direction, trim per side), and the collection of them
// that every material owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIFourSides.h"
#include "uIStandardSheetChangeEvent.h"
#include "uQvTypes.h"

namespace qv {

class IStandardSheet : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  // Lengths in tenths of a millimetre.
  virtual uint32_t GetLength() const = 0;
  virtual void SetLength(uint32_t aValue) = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual void SetWidth(uint32_t aValue) = 0;
  virtual TPieceOrnament GetOrnament() const = 0;
  virtual void SetOrnament(TPieceOrnament aValue) = 0;
  // The owned trim itself; a change of one of its sides is a change of the sheet.
  virtual std::shared_ptr<IFourSides> GetEdging() const = 0;
  // Copies title, sizes, ornament and trim inside one update; not the id.
  virtual void Assign(const IStandardSheet& aOther) = 0;
};

// The standard sheets of one material, in order. It has no id map: an item added
// with a negative id gets the largest id of the collection (at least 0) plus 1, an
// item with an id of 0 or more keeps it unchecked.
class IStandardSheets : public IInterface {
 public:
  using TItem = std::shared_ptr<IStandardSheet>;

  // Replaces all items by copies of aOther's items (numbered 1, 2, ...).
  virtual void Assign(const IStandardSheets& aOther) = 0;
  virtual void Clear() = 0;
  virtual void Add(const TItem& aStandardSheet) = 0;
  // Positions outside the list fail with "Argument out of range".
  virtual void Delete(int32_t aIndex) = 0;
  virtual void Remove(const TItem& aStandardSheet) = 0;
  virtual int32_t IndexOf(const TItem& aStandardSheet) const = 0;
  // Trims in the order west, north, east, south.
  virtual TItem Find(uint32_t aLength, uint32_t aWidth, TPieceOrnament aOrnament, uint32_t aWest, uint32_t aNorth,
                     uint32_t aEast, uint32_t aSouth) const = 0;
  virtual TItem Find(uint32_t aLength, uint32_t aWidth, uint32_t aWest, uint32_t aNorth, uint32_t aEast,
                     uint32_t aSouth) const = 0;
  // True when no item other than aExcept bears exactly this title.
  virtual bool CheckUniqueName(const std::string& aTitle, const TItem& aExcept) const = 0;
  virtual int32_t GetCount() const = 0;
  virtual TItem GetItem(int32_t aIndex) const = 0;
  virtual std::shared_ptr<IStandardSheetChangeEvent> OnAdd() const = 0;
  virtual std::shared_ptr<IStandardSheetChangeEvent> OnRemove() const = 0;
};

}  // namespace qv
