// A stock sheet: one kind of stock item - a panel of a 2-D material or a bar of a
// 1-D material - with its size, the number available, grain, trim, identifier,
// description and priority.
//
// A sheet follows its material: for a 1-D material its width reads as the
// material's width, its grain as oByLength, and its trim has no north and south
// sides, whatever it stores. Writers always store the value given; the 1-D rules
// act only on reading, and reading never changes anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uISheetChangeEvent.h"
#include "uIFourSides.h"
#include "uQvTypes.h"

namespace qv {

class IMaterial;
class ISheet;
using ISheetPtr = std::shared_ptr<ISheet>;

class ISheet : public IEntity {
 public:
  virtual uint32_t GetWidth() const = 0;
  virtual void SetWidth(uint32_t aValue) = 0;
  virtual uint32_t GetLength() const = 0;
  virtual void SetLength(uint32_t aValue) = 0;
  // May be below 0; AvailableQuantity reads 0 then.
  virtual int32_t GetQuantity() const = 0;
  virtual void SetQuantity(int32_t aValue) = 0;
  virtual uint32_t GetStackSize() const = 0;
  virtual void SetStackSize(uint32_t aValue) = 0;
  virtual TPieceOrnament GetOrnament() const = 0;
  virtual void SetOrnament(TPieceOrnament aValue) = 0;
  virtual std::string GetIdentifier() const = 0;
  virtual void SetIdentifier(const std::string& aValue) = 0;
  virtual std::string GetDescription() const = 0;
  virtual void SetDescription(const std::string& aValue) = 0;
  virtual std::shared_ptr<IMaterial> GetMaterial() const = 0;
  virtual void SetMaterial(const std::shared_ptr<IMaterial>& aValue) = 0;
  // The owned trim itself. For a 1-D material its north and south are first set to
  // 0 through the trim's writers (firing the trim's and the sheet's OnChange when a
  // side was not 0).
  virtual std::shared_ptr<IFourSides> GetEdging() const = 0;
  virtual TSheetPriority GetPriority() const = 0;
  virtual void SetPriority(TSheetPriority aValue) = 0;

  virtual int32_t GetAvailableQuantity() const = 0;
  // Length x width (as read), hundredths of a square millimetre.
  virtual int64_t GetField() const = 0;
  // AvailableQuantity x Length x Width.
  virtual int64_t GetTotalField() const = 0;
  // One of the material's standard sizes (stored size and trims; the ornament too
  // unless the material is 1-D). False without a material.
  virtual bool IsStandard() const = 0;
  // Copies quantity, stack size, sizes, description, ornament, material and trim
  // inside one update; not the id, the identifier or the priority.
  virtual void Assign(const ISheet& aOther) = 0;
};

// The sheet store, with an update lock.
class ISheets : public IUpdatableEntityStore<ISheet> {
 public:
  using IEntityStore<ISheet>::IndexOf;

  virtual ISheetPtr CreateSheet() = 0;
  // The first sheet other than the one with id aSkipId that equals aSheet in size,
  // description, grain, priority, material, stack size and trims (aRotated false),
  // or does so turned by a quarter (aRotated true); -1 when none (aRotated untouched).
  virtual int32_t IndexOf(const ISheetPtr& aSheet, int64_t aSkipId, bool& aRotated) const = 0;
  virtual uint32_t CalcMaxLength() const = 0;
  virtual int64_t CalcTotalField() const = 0;
  virtual int64_t CalcAvailableQuantity() const = 0;
};

}  // namespace qv
