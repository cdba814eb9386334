/*
 * Keeps one value per side, a length or a band, and reports changes. The setters of both classes
 * hand their own field to Set, which notifies only when the value differs. Assign runs through
 * those setters; Copy fills a new object's fields directly, so building it reports nothing.
 */
#include "uFourSides.h"

namespace qv {

std::shared_ptr<IFourSides> TFourSides::Create() { return std::make_shared<TFourSides>(); }

std::shared_ptr<IFourSides> TFourSides::Copy(const IFourSides& aOther) {
  auto result = std::make_shared<TFourSides>();
  result->theNorth = aOther.GetNorth();
  result->theSouth = aOther.GetSouth();
  result->theWest = aOther.GetWest();
  result->theEast = aOther.GetEast();
  return result;
}

void TFourSides::Set(uint32_t& aField, uint32_t aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

void TFourSides::Assign(const IFourSides& aOther) {
  SafeCall([&] {
    if (&aOther == this) return;
    // One update around the four setters: going from 0, 0, 0, 0 to 5, 5, 0, 0 changes two sides
    // but fires OnChange once, when the outermost update ends.
    WithUpdate([&] {
      SetNorth(aOther.GetNorth());
      SetSouth(aOther.GetSouth());
      SetWest(aOther.GetWest());
      SetEast(aOther.GetEast());
    });
  });
}

std::shared_ptr<IBanding> TBanding::Create() { return std::make_shared<TBanding>(); }

std::shared_ptr<IBanding> TBanding::Copy(const IBanding& aOther) {
  auto result = std::make_shared<TBanding>();
  result->theNorth = aOther.GetNorth();
  result->theSouth = aOther.GetSouth();
  result->theWest = aOther.GetWest();
  result->theEast = aOther.GetEast();
  return result;
}

void TBanding::Set(TBand& aField, const TBand& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

void TBanding::Assign(const IBanding& aOther) {
  SafeCall([&] {
    // Assigning a banding to itself returns before any update is opened.
    if (&aOther == this) return;
    WithUpdate([&] {
      SetNorth(aOther.GetNorth());
      SetSouth(aOther.GetSouth());
      SetWest(aOther.GetWest());
      SetEast(aOther.GetEast());
    });
  });
}

}  // namespace qv
