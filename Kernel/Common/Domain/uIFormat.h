// A piece ("format"): one item to cut - a rectangle, or for bar material a bar
// with slanted ends - of a material, in a quantity, with surplus and margin, edge
// bands, a priority and a weight, possibly belonging to a project, which it keeps
// informed of its changes.
//
// Lengths are tenths of a millimetre, areas hundredths of a square millimetre,
// angles and rotations radians. Derived sizes are computed in 64-bit arithmetic.
// For a 1-D (bar) material the width reads as the material's width, the grain as
// {oByLength}, and the long sides take no surplus and margin. While the material
// does not let a piece edit its surplus (margin), the piece reads the material's
// value and ignores writes. Readers never change anything or fire events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIFormatChangeEvent.h"
#include "uIFourSides.h"
#include "uIPieceShape.h"
#include "uQvTypes.h"

namespace qv {

class IMaterial;
class IProject;
class IFormat;
using IFormatPtr = std::shared_ptr<IFormat>;

class IFormat : public IEntity {
 public:
  virtual std::shared_ptr<IProject> GetProject() const = 0;
  virtual void SetProject(const std::shared_ptr<IProject>& aValue) = 0;
  virtual uint32_t GetLength() const = 0;
  virtual void SetLength(uint32_t aValue) = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual void SetWidth(uint32_t aValue) = 0;
  virtual uint32_t GetQuantity() const = 0;
  virtual void SetQuantity(uint32_t aValue) = 0;
  virtual uint32_t GetProcessedQuantity() const = 0;
  virtual void SetProcessedQuantity(uint32_t aValue) = 0;
  virtual TPieceOrnaments GetOrnament() const = 0;
  virtual void SetOrnament(TPieceOrnaments aValue) = 0;
  virtual std::string GetIdentifier() const = 0;
  virtual void SetIdentifier(const std::string& aValue) = 0;
  virtual std::string GetDescription() const = 0;
  virtual void SetDescription(const std::string& aValue) = 0;
  virtual std::shared_ptr<IPieceShape> GetShape() const = 0;
  virtual void SetShape(const std::shared_ptr<IPieceShape>& aValue) = 0;
  virtual std::shared_ptr<IMaterial> GetMaterial() const = 0;
  virtual void SetMaterial(const std::shared_ptr<IMaterial>& aValue) = 0;
  virtual uint32_t GetSurplus() const = 0;
  virtual void SetSurplus(uint32_t aValue) = 0;
  virtual uint32_t GetMargin() const = 0;
  virtual void SetMargin(uint32_t aValue) = 0;
  // Tenths added to the size the piece is laid at along its length (width), so that the
  // piece and its material's kerf as kept come within half a tenth of the piece and the
  // kerf as given (GetKerfShortfall): 0 or 1, set where the piece is read.
  virtual uint32_t GetLengthAllowance() const = 0;
  virtual void SetLengthAllowance(uint32_t aValue) = 0;
  virtual uint32_t GetWidthAllowance() const = 0;
  virtual void SetWidthAllowance(uint32_t aValue) = 0;
  // The owned banding itself.
  virtual std::shared_ptr<IBanding> GetBanding() const = 0;
  // Not implemented: fails with "TFormat.GetGrinds() not implemented!".
  virtual std::shared_ptr<IInterface> GetGrinds() const = 0;
  // Empty unless the material is colourable.
  virtual std::string GetColor() const = 0;
  virtual void SetColor(const std::string& aValue) = 0;
  // 0: take the priority from the project.
  virtual int32_t GetPriority() const = 0;
  virtual void SetPriority(int32_t aValue) = 0;
  virtual Extended GetWeight() const = 0;
  virtual void SetWeight(Extended aValue) = 0;
  virtual Extended GetWeightModifier() const = 0;
  virtual void SetWeightModifier(Extended aValue) = 0;

  virtual int32_t GetEffectivePriority() const = 0;
  // Quantity minus processed quantity, never below 0.
  virtual uint32_t GetRemainingQuantity() const = 0;
  // Surplus and margin per side (the owned objects).
  virtual std::shared_ptr<IFourSides> GetTotalSurplus() const = 0;
  virtual std::shared_ptr<IFourSides> GetTotalMargin() const = 0;
  // Surplus added, margin taken off, bands included for gross cutting dimensions.
  virtual int64_t GetCuttingLength() const = 0;
  virtual int64_t GetCuttingWidth() const = 0;
  // Area of one piece: its outline's area with a shape, else cutting length x width.
  virtual int64_t GetTotalField() const = 0;
  virtual int64_t GetLengthWithBands() const = 0;
  virtual int64_t GetWidthWithBands() const = 0;
  // The outline as path data at a rotation of 0, pi/2, pi or 3pi/2 (a slanted bar: 0 or pi).
  virtual std::string GetShapePath(Extended aRotation, bool aMirror) const = 0;
  // How far the slanted start end of a bar reaches beyond its square end.
  virtual void CalcSlantOverhangs(Extended aRotation, bool aMirror, Extended& aStart, Extended& aEnd) const = 0;
  // Copies aOther's values inside one update and joins aProject; not the id, the
  // identifier or the processed quantity.
  virtual void Assign(const IFormat& aOther, const std::shared_ptr<IProject>& aProject) = 0;
  virtual void UpdateEffectivePriority(bool aNotify) = 0;
};

// The piece store, with an update lock and a loading flag.
class IFormats : public IUpdatableEntityStore<IFormat> {
 public:
  using IEntityStore<IFormat>::IndexOf;
  using IEntityStore<IFormat>::Find;

  virtual void Assign(const IFormats& aOther) = 0;
  virtual void Clear() = 0;
  virtual IFormatPtr CreateFormat() = 0;
  // The piece of aMaterial, with an id in aIds (sorted ascending), whose cutting
  // size fits aLength x aWidth with grain aOrnament, unrotated or turned; the
  // highest effective priority wins, ties keep the earlier. -1 when none.
  virtual int32_t IndexOf(const std::vector<int64_t>& aIds, const std::shared_ptr<IMaterial>& aMaterial,
                          int64_t aLength, int64_t aWidth, TPieceOrnament aOrnament, bool& aRotated,
                          int32_t& aListIndex) const = 0;
  // The first other piece that duplicates aFormat (as it is or turned). -1 when none.
  virtual int32_t IndexOf(const IFormatPtr& aFormat, int64_t aExceptId, bool& aRotated) const = 0;
  // The first piece of that length and width, or turned; empty when none.
  virtual IFormatPtr Find(uint32_t aLength, uint32_t aWidth, bool& aRotated) const = 0;
  virtual void LoadByProject(const std::shared_ptr<IProject>& aProject, IFormats& aDest) = 0;
  virtual void LoadByProject(const std::shared_ptr<IProject>& aProject) = 0;
  // The pieces of a project (the same objects) in a new in-memory store.
  virtual std::shared_ptr<IFormats> GetByProject(const std::shared_ptr<IProject>& aProject) = 0;
  virtual void UnloadByProject(const std::shared_ptr<IProject>& aProject) = 0;
  virtual void UnloadFormat(const IFormatPtr& aFormat) = 0;
  virtual uint32_t CalcMaxLength() const = 0;
  virtual int64_t CalcTotalField() const = 0;
  virtual int64_t CalcTotalQuantity() const = 0;
  virtual bool GetLoading() const = 0;
  virtual void SetLoading(bool aValue) = 0;
};

// The size a piece is laid at along one side on a stock item whose room for the piece's
// cutting size along that side is aRoom: its cutting size aCutting, or that less the
// tenth its kerf allowance aAllowance adds (GetLengthAllowance, GetWidthAllowance) where
// only that tenth keeps it off the stock item. Laid so, it fills the room exactly along
// that side and has no neighbour there for the allowance to keep a kerf from.
inline int64_t LaidSize(int64_t aCutting, uint32_t aAllowance, int64_t aRoom) {
  return aCutting > aRoom && aCutting - int64_t{aAllowance} <= aRoom ? aCutting - int64_t{aAllowance} : aCutting;
}

}  // namespace qv
