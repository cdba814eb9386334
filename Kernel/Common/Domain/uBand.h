// The edge band entity (see uIBand.h for the contract).
#pragma once

#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uIBand.h"

namespace qv {

class TBand final : public TEntityImpl<IBand> {
 public:
  // A band with an empty title, all lengths 0 and a new temporary id. Use Create/Copy.
  TBand();

  static IBandPtr Create();
  // A new band with a new temporary id and aOther's title and lengths.
  static IBandPtr Copy(const IBand& aOther);

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  uint32_t GetWidth() const override { return theWidth; }
  void SetWidth(uint32_t aValue) override;
  uint32_t GetMaxMaterialThickness() const override { return theMaxMaterialThickness; }
  void SetMaxMaterialThickness(uint32_t aValue) override;
  uint32_t GetThickness() const override { return theThickness; }
  void SetThickness(uint32_t aValue) override;
  uint32_t GetSurplus() const override { return theSurplus; }
  void SetSurplus(uint32_t aValue) override;

  IBandPtr Clone() const override;
  void Assign(const IBand& aOther) override;

  // The value the next band will take as its temporary id (for tests).
  static int64_t PeekNextTempId();

 private:
  template <class V>
  void Set(V& aField, const V& aValue);
  void AssignValues(const IBand& aOther);

  std::string theTitle;
  uint32_t theWidth = 0;
  uint32_t theMaxMaterialThickness = 0;
  uint32_t theThickness = 0;
  uint32_t theSurplus = 0;
};

}  // namespace qv
