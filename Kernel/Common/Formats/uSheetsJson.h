// The stock store of the input file ("stock").
#pragma once

#include <memory>

#include "uIMaterial.h"
#include "uQvJsonStore.h"
#include "uSheets.h"

namespace qv {

class TSheetsJson : public TQvJsonStore<TSheetsMemory> {
 public:
  // aMaterials: where "materialId" is looked up.
  explicit TSheetsJson(std::shared_ptr<IMaterials> aMaterials) : TQvJsonStore(true), theMaterials(std::move(aMaterials)) {}
  static std::shared_ptr<TSheetsJson> Create(std::shared_ptr<IMaterials> aMaterials) {
    return std::make_shared<TSheetsJson>(std::move(aMaterials));
  }

  using TQvJsonStore::Load;
  // Reads every object of "stock"; one without a loaded material is skipped.
  void Load(const TJsonValue& aData, bool aTriggerCb) override;

 private:
  std::shared_ptr<IMaterials> theMaterials;
};

}  // namespace qv
