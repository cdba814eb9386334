// The band store: the store pattern over edge bands without an update lock, the
// duplicate search and the title rules keyed by title, width and thickness.
//
// The in-memory level gives new bands ids from 10000000000; the input reader's
// store ("veneers") derives from TBandsMemory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uEntityStore.h"
#include "uIBand.h"

namespace qv {

// A store operation this system does not support.
class ENotSupportedException : public vm::Exception {
 public:
  using vm::Exception::Exception;
  const char* ClassName() const noexcept override { return "ENotSupportedException"; }
};

class TBandsBase : public TEntityStoreBase<IBands, IBand> {
 public:
  IBandPtr CreateBand() override;
  IBandPtr FindDuplicate(const IBandPtr& aBand, bool aRename) const override;
  IBandPtr FindByTitle(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness) const override;
  std::string FindUniqueName(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness) const override;
  bool CheckUniqueName(const std::string& aTitle, uint32_t aWidth, uint32_t aThickness,
                       const IBandPtr& aExcept) const override;
  bool CheckUniqueName(const IBandPtr& aBand, bool aFix) override;

  // Whether two bands have the same four lengths (title and id not compared).
  static bool SameValues(const IBand& aLeft, const IBand& aRight);
};

class TBandsMemory : public TEntityStoreMemory<TBandsBase> {
 public:
  TBandsMemory() : TEntityStoreMemory("Band already exists!") {}
  static std::shared_ptr<TBandsMemory> Create() { return std::make_shared<TBandsMemory>(); }

  // No band history is kept: these fail before any other effect.
  void AddMaterialBandToHistory(const std::shared_ptr<IMaterial>& aMaterial, const IBandPtr& aBand) override;
  std::vector<IBandPtr> LoadMaterialBandsFromHistory(const std::shared_ptr<IMaterial>& aMaterial,
                                                     int32_t aCount) override;
  std::vector<IBandPtr> LoadMaterialBands(const std::shared_ptr<IMaterial>& aMaterial) override;
};

}  // namespace qv
