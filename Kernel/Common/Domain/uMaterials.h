// The material store: Base and Memory levels of the store pattern.
#pragma once

#include <memory>
#include <string>

#include "uEntityStore.h"
#include "uIMaterial.h"

namespace qv {

// Adds the material-specific factories and searches on top of the generic store. The searches scan
// the inherited list from the front, so their cost grows with the number of materials and the
// earlier entry wins among equals.
class TMaterialsBase : public TEntityStoreBase<IMaterials, IMaterial> {
 public:
  IMaterialPtr CreateMaterial() override;
  // The new sheet belongs to no material until the caller adds it to a collection.
  std::shared_ptr<IStandardSheet> CreateStandardSheet() override;
  IMaterialPtr FindDuplicate(const IMaterialPtr& aMaterial, bool aRename) const override;
  IMaterialPtr FindByTitle(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                           uint32_t aThickness) const override;
  std::string FindUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth,
                             uint32_t aThickness) const override;
  bool CheckUniqueName(const std::string& aTitle, TMaterialKind aKind, uint32_t aWidth, uint32_t aThickness,
                       const IMaterialPtr& aExcept) const override;
  // With aFix, a clashing material gets a new title through its setter, so its listeners are
  // notified.
  bool CheckUniqueName(const IMaterialPtr& aMaterial, bool aFix) override;
};

class TMaterialsMemory : public TEntityStoreMemory<TMaterialsBase> {
 public:
  TMaterialsMemory() : TEntityStoreMemory("Material already exists!") {}
  static std::shared_ptr<TMaterialsMemory> Create() { return std::make_shared<TMaterialsMemory>(); }
};

}  // namespace qv
