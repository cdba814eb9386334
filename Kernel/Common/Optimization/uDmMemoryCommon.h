// A data module whose stores all live in memory: for programs that build a job in code
// (benchmarks, tests) rather than load it from files or a database.
#pragma once

#include "uDmCommonBase.h"

namespace qv {

class TdmMemoryCommon : public TdmCommonBase {
 public:
  using TdmCommonBase::CreateDefaultProject;
  // A worker finished a search; nothing to wake by default.
  void ForceTaskWorkersUpdate() override {}

 protected:
  std::shared_ptr<IDevices> CreateDevices() override;
  std::shared_ptr<IMaterials> CreateMaterials() override;
  std::shared_ptr<IBands> CreateBands() override;
  std::shared_ptr<IResults> CreateResults() override;
  std::shared_ptr<ISheets> CreateSheets() override;
  std::shared_ptr<IFormats> CreateFormats() override;
  std::shared_ptr<IProjects> CreateProjects() override;
  std::shared_ptr<ITemplates> CreateTemplates() override;
  void StartTransaction() override {}
  void Commit() override {}
  void Rollback() override {}
  IProjectPtr CreateDefaultProject() override;
};

}  // namespace qv
