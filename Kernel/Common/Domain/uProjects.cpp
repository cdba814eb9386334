/*
 * Fills in the project-specific parts of the entity store: its add and remove events, lookup by
 * id, and the title and duplicate searches. Id lookup goes through theMap, while title searches
 * walk theList in order and compare titles exactly. Creating a project here does not put it into
 * the store.
 */
#include "uProjects.h"

#include "uProject.h"
#include "uProjectChangeEvent.h"
#include "uTitleRules.h"

namespace qv {

TProjectsBase::TProjectsBase() {
  // The project list events ignore a second subscription of the same handler.
  theOnAdd = TProjectChangeEventMulticast::Create();
  theOnRemove = TProjectChangeEventMulticast::Create();
}

int32_t TProjectsBase::IndexOf(int64_t aId) const {
  return SafeCall([&] {
    auto it = theMap.find(aId);
    if (it == theMap.end()) throw EListError(kItemNotFound);
    return PositionOf(it->second.get());
  });
}

IProjectPtr TProjectsBase::CreateProject() { return TProject::Create(); }

IProjectPtr TProjectsBase::FindDuplicate(const IProjectPtr& aProject, bool aRename) const {
  return SafeCall([&] {
    VM_ASSERT(aProject != nullptr);
    const std::string description = aProject->GetDescription();
    const TDateTime created = aProject->GetCreateDate();
    const TDateTime target = aProject->GetTargetDate();
    // Description and both dates must all be equal for the predicate to hold; priority and state
    // are not compared.
    return FindDuplicateByScore<IProject>(
        theList, aProject->GetTitle(), aRename, [](const IProject& p) { return p.GetTitle(); },
        [&](const IProject& p) {
          return p.GetDescription() == description && p.GetCreateDate() == created &&
                 p.GetTargetDate() == target;
        });
  });
}

IProjectPtr TProjectsBase::FindByTitle(const std::string& aTitle) const {
  for (const auto& p : theList) {
    if (p->GetTitle() == aTitle) return p;
  }
  return nullptr;
}

std::string TProjectsBase::FindUniqueName(const std::string& aTitle) const {
  // Every listed project counts here, so a listed project's own title is already taken.
  return FindUniqueTitle(aTitle, [&](const std::string& t) { return FindByTitle(t) != nullptr; });
}

bool TProjectsBase::CheckUniqueName(const std::string& aTitle, const IProjectPtr& aExcept) const {
  for (const auto& p : theList) {
    // The exception is matched by object, not by id, so a copy with the same title still counts as
    // a clash.
    if (p != aExcept && p->GetTitle() == aTitle) return false;
  }
  return true;
}

bool TProjectsBase::CheckUniqueName(const IProjectPtr& aProject, bool aFix) {
  return SafeCall([&] {
    VM_ASSERT(aProject != nullptr);
    const bool unique = CheckUniqueName(aProject->GetTitle(), aProject);
    // The result was taken before the rename, so a fixed project still returns false.
    if (!unique && aFix) aProject->SetTitle(FindUniqueName(aProject->GetTitle()));
    return unique;
  });
}

}  // namespace qv
