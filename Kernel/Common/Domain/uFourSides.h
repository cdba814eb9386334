// Four sides and banding: small value objects owned by the piece or sheet that
// creates them; the owner subscribes to their OnChange. A banding does not watch
// its bands, so a change inside a band is no change of the banding.
#pragma once

#include <memory>

#include "uEntityBase.h"
#include "uIFourSides.h"

namespace qv {

class TFourSides final : public TChangeNotifierImpl<IFourSides> {
 public:
  static std::shared_ptr<IFourSides> Create();
  // A new object with the values of aOther and an event of its own.
  static std::shared_ptr<IFourSides> Copy(const IFourSides& aOther);

  uint32_t GetNorth() const override { return theNorth; }
  void SetNorth(uint32_t aValue) override { Set(theNorth, aValue); }
  uint32_t GetSouth() const override { return theSouth; }
  void SetSouth(uint32_t aValue) override { Set(theSouth, aValue); }
  uint32_t GetWest() const override { return theWest; }
  void SetWest(uint32_t aValue) override { Set(theWest, aValue); }
  uint32_t GetEast() const override { return theEast; }
  void SetEast(uint32_t aValue) override { Set(theEast, aValue); }
  void Assign(const IFourSides& aOther) override;

 private:
  void Set(uint32_t& aField, uint32_t aValue);

  uint32_t theNorth = 0;
  uint32_t theSouth = 0;
  uint32_t theWest = 0;
  uint32_t theEast = 0;
};

class TBanding final : public TChangeNotifierImpl<IBanding> {
 public:
  static std::shared_ptr<IBanding> Create();
  static std::shared_ptr<IBanding> Copy(const IBanding& aOther);

  TBand GetNorth() const override { return theNorth; }
  void SetNorth(const TBand& aValue) override { Set(theNorth, aValue); }
  TBand GetSouth() const override { return theSouth; }
  void SetSouth(const TBand& aValue) override { Set(theSouth, aValue); }
  TBand GetWest() const override { return theWest; }
  void SetWest(const TBand& aValue) override { Set(theWest, aValue); }
  TBand GetEast() const override { return theEast; }
  void SetEast(const TBand& aValue) override { Set(theEast, aValue); }
  void Assign(const IBanding& aOther) override;

 private:
  void Set(TBand& aField, const TBand& aValue);

  TBand theNorth;
  TBand theSouth;
  TBand theWest;
  TBand theEast;
};

}  // namespace qv
