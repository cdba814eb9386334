// Something per side of a rectangular piece or sheet. Sides are named by compass
// direction: West and East are the two ends of the length, North and South the two
// long sides.
//
// IFourSides: four lengths (tenths of a millimetre) - the trim of a stock or
// standard sheet, the total surplus and total margin of a piece.
// IBanding: the edge band on each side of a piece, or none.
#pragma once

#include <cstdint>
#include <memory>

#include "uIEntity.h"

namespace qv {

class IBand;

class IFourSides : public IChangeNotifier {
 public:
  virtual uint32_t GetNorth() const = 0;
  virtual void SetNorth(uint32_t aValue) = 0;
  virtual uint32_t GetSouth() const = 0;
  virtual void SetSouth(uint32_t aValue) = 0;
  virtual uint32_t GetWest() const = 0;
  virtual void SetWest(uint32_t aValue) = 0;
  virtual uint32_t GetEast() const = 0;
  virtual void SetEast(uint32_t aValue) = 0;
  // Writes the four sides of aOther inside one update: at most one OnChange.
  virtual void Assign(const IFourSides& aOther) = 0;
};

class IBanding : public IChangeNotifier {
 public:
  using TBand = std::shared_ptr<IBand>;
  // Bands are compared by identity: another band object with equal values is a change.
  virtual TBand GetNorth() const = 0;
  virtual void SetNorth(const TBand& aValue) = 0;
  virtual TBand GetSouth() const = 0;
  virtual void SetSouth(const TBand& aValue) = 0;
  virtual TBand GetWest() const = 0;
  virtual void SetWest(const TBand& aValue) = 0;
  virtual TBand GetEast() const = 0;
  virtual void SetEast(const TBand& aValue) = 0;
  virtual void Assign(const IBanding& aOther) = 0;
};

}  // namespace qv
