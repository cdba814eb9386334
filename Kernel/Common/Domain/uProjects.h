// The project store: the store pattern over projects with the update lock, the
// duplicate search on description and dates, and the title rules. Unlike the other
// stores, IndexOf of an unknown id raises the not-found error. The in-memory level
// gives new projects ids from 10000000000.
#pragma once

#include <memory>
#include <string>

#include "uEntityStore.h"
#include "uIProject.h"

namespace qv {

class TProjectsBase : public TEntityStoreBase<IProjects, IProject> {
 public:
  TProjectsBase();

  using TEntityStoreBase::IndexOf;
  int32_t IndexOf(int64_t aId) const override;

  IProjectPtr CreateProject() override;
  IProjectPtr FindDuplicate(const IProjectPtr& aProject, bool aRename) const override;
  IProjectPtr FindByTitle(const std::string& aTitle) const override;
  std::string FindUniqueName(const std::string& aTitle) const override;
  bool CheckUniqueName(const std::string& aTitle, const IProjectPtr& aExcept) const override;
  bool CheckUniqueName(const IProjectPtr& aProject, bool aFix) override;
};

class TProjectsMemory : public TEntityStoreMemory<TProjectsBase> {
 public:
  TProjectsMemory() : TEntityStoreMemory("Project already exists!") {}
  static std::shared_ptr<TProjectsMemory> Create() { return std::make_shared<TProjectsMemory>(); }

  void Load() override {}
};

}  // namespace qv
