// The shape of a piece. A plain rectangle has none; the only shape there is, the
// slant shape (ISlantShape), is a bar whose two ends are cut at an angle.
// A holder asks an IPieceShape for ISlantShape (std::dynamic_pointer_cast) to reach
// the angles.
#pragma once

#include <memory>
#include <string>

#include "uINotifyEvent.h"
#include "uQvInterface.h"
#include "uQvTypes.h"

namespace qv {

class IPieceShape : public IInterface {
 public:
  virtual TShapeType GetShapeType() const = 0;
  virtual void SetShapeType(TShapeType aValue) = 0;
  // A compact JSON text of the shape; the length units are accepted and unused.
  virtual std::string SaveToString(TLengthUnits aLengthUnits, TAngleUnits aAngleUnits) const = 0;
  // False (never a failure) when the text cannot be read.
  virtual bool LoadFromString(const std::string& aText, TLengthUnits aLengthUnits, TAngleUnits aAngleUnits) = 0;
  virtual bool IsSame(const std::shared_ptr<IPieceShape>& aOther) const = 0;
  virtual std::shared_ptr<INotifyEvent> OnChange() const = 0;
};

class ISlantShape : public IPieceShape {
 public:
  // End angles in radians; 0 is a square end.
  virtual Extended GetLeftAngle() const = 0;
  virtual void SetLeftAngle(Extended aValue) = 0;
  virtual Extended GetRightAngle() const = 0;
  virtual void SetRightAngle(Extended aValue) = 0;
};

// Two extended values are the same when they differ by at most
// max(min(|a|, |b|) x 1e-16, 1e-16).
bool SameValue(Extended aLeft, Extended aRight);

}  // namespace qv
