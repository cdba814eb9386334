// The piece store of the input file ("pieces").
#pragma once

#include <memory>

#include "uFormats.h"
#include "uIBand.h"
#include "uIMaterial.h"
#include "uQvJsonStore.h"

namespace qv {

class TFormatsJson : public TQvJsonStore<TFormatsMemory> {
 public:
  // aMaterials and aBands: where "materialId" and the band ids are looked up.
  TFormatsJson(std::shared_ptr<IMaterials> aMaterials, IBandsPtr aBands)
      : TQvJsonStore(true), theMaterials(std::move(aMaterials)), theBands(std::move(aBands)) {}
  static std::shared_ptr<TFormatsJson> Create(std::shared_ptr<IMaterials> aMaterials, IBandsPtr aBands) {
    return std::make_shared<TFormatsJson>(std::move(aMaterials), std::move(aBands));
  }

  using TQvJsonStore::Load;
  // Reads every object of "pieces"; one without a loaded material is skipped.
  void Load(const TJsonValue& aData, bool aTriggerCb) override;

  // Pieces of the input file are not kept per project: these do nothing.
  void LoadByProject(const std::shared_ptr<IProject>&, IFormats&) override {}
  void LoadByProject(const std::shared_ptr<IProject>&) override {}

 private:
  std::shared_ptr<IMaterials> theMaterials;
  IBandsPtr theBands;
};

}  // namespace qv
