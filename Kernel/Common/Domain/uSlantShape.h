// The slant shape of a bar piece: two end angles, a JSON text form, comparison.
// It has no update lock: every writer that changes a value fires OnChange at once.
//
// Text form: {"leftAngle":"45.00deg","rightAngle":"0.00deg"} - each angle a number
// in the default angle units or a text with its own suffix ("deg", "rad") in the form
// of every number with a unit (uQvUnitText.h: "45deg", not "45 deg"); the
// capitalised members "LeftAngle"/"RightAngle" (plain radians) stand in for missing
// or unreadable ones. Angles at or beyond a right angle are refused.
#pragma once

#include <memory>
#include <string>

#include "uIPieceShape.h"

namespace qv {

class TSlantShape final : public ISlantShape {
 public:
  TSlantShape(Extended aLeftAngle, Extended aRightAngle);

  static std::shared_ptr<ISlantShape> Create(Extended aLeftAngle, Extended aRightAngle);
  // Fails with "Failed to load shape from string!" when the text cannot be read.
  static std::shared_ptr<ISlantShape> CreateFromString(const std::string& aText, TLengthUnits aLengthUnits,
                                                       TAngleUnits aAngleUnits);
  static std::shared_ptr<ISlantShape> Copy(const ISlantShape& aOther);

  // Writes both angles of aOther through the writers; the type is not copied.
  void Assign(const ISlantShape& aOther);

  TShapeType GetShapeType() const override { return theShapeType; }
  void SetShapeType(TShapeType aValue) override;
  std::string SaveToString(TLengthUnits aLengthUnits, TAngleUnits aAngleUnits) const override;
  bool LoadFromString(const std::string& aText, TLengthUnits aLengthUnits, TAngleUnits aAngleUnits) override;
  bool IsSame(const std::shared_ptr<IPieceShape>& aOther) const override;
  std::shared_ptr<INotifyEvent> OnChange() const override { return theOnChange; }

  Extended GetLeftAngle() const override { return theLeftAngle; }
  void SetLeftAngle(Extended aValue) override;
  Extended GetRightAngle() const override { return theRightAngle; }
  void SetRightAngle(Extended aValue) override;

 private:
  void Changed();

  TShapeType theShapeType = stLinear;
  Extended theLeftAngle;
  Extended theRightAngle;
  std::shared_ptr<INotifyEvent> theOnChange;
};

// The bottom (y = 0) and top (y = width) edges of a bar piece of cutting length
// aLength and width aWidth whose ends are cut at aLeftAngle and aRightAngle (radians):
// each slanted end runs tan(angle) x width along the bar, rounded away from zero to a
// whole tenth of a millimetre as the layout measures it, and the cutting length is
// the longer edge. A piece has an outline only when both edges are longer than 0:
// otherwise its two end cuts meet or cross within the width (an end at a right angle
// or beyond, or no number, gives none either: both edges 0).
struct TSlantEdges {
  Extended Bottom = 0;
  Extended Top = 0;
  bool HasOutline() const { return Bottom > 0 && Top > 0; }
};
TSlantEdges SlantEdges(Extended aLength, Extended aWidth, Extended aLeftAngle, Extended aRightAngle);

}  // namespace qv
