// The template store: the store pattern over templates without an update lock.
// The in-memory level gives new templates ids from 1, as 64-bit values like every
// other store.
#pragma once

#include <memory>
#include <string>

#include "uEntityStore.h"
#include "uITemplate.h"

namespace qv {

class TTemplatesBase : public TEntityStoreBase<ITemplates, ITemplate> {
 public:
  ITemplatePtr CreateTemplate() override;
  std::shared_ptr<IFormat> CreateFormat() override;
  bool CheckUniqueName(const std::string& aTitle, const ITemplatePtr& aExcept) const override;
  bool CheckUniqueName(const ITemplatePtr& aTemplate) const override;
};

class TTemplatesMemory : public TEntityStoreMemory<TTemplatesBase> {
 public:
  TTemplatesMemory() : TEntityStoreMemory("Template already exists!", 1) {}
  static std::shared_ptr<TTemplatesMemory> Create() { return std::make_shared<TTemplatesMemory>(); }
};

}  // namespace qv
