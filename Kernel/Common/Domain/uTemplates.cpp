/*
 * Supplies the template store with its factories for templates and pieces and with the check that
 * a title is still free.
 */
#include "uTemplates.h"

#include "uFormat.h"
#include "uTemplate.h"

namespace qv {

ITemplatePtr TTemplatesBase::CreateTemplate() { return TTemplate::Create(); }

std::shared_ptr<IFormat> TTemplatesBase::CreateFormat() { return TFormat::Create(); }

bool TTemplatesBase::CheckUniqueName(const std::string& aTitle, const ITemplatePtr& aExcept) const {
  for (const auto& t : theList) {
    // Skipping aExcept lets a template keep its own title.
    if (t != aExcept && t->GetTitle() == aTitle) return false;
  }
  return true;
}

bool TTemplatesBase::CheckUniqueName(const ITemplatePtr& aTemplate) const {
  return SafeCall([&] {
    VM_ASSERT(aTemplate != nullptr);
    return CheckUniqueName(aTemplate->GetTitle(), aTemplate);
  });
}

}  // namespace qv
