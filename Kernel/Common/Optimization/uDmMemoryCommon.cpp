/*
 * Supplies the stores of the in-memory module: the base class calls these factories while it
 * initialises, and each hands back a store that keeps its entities in memory. Pieces alone get a
 * local subclass, whose loading by project does nothing.
 */
#include "uDmMemoryCommon.h"

#include "uBands.h"
#include "uDevices.h"
#include "uFormats.h"
#include "uMaterials.h"
#include "uProjects.h"
#include "uResults.h"
#include "uSheets.h"
#include "uTemplates.h"

namespace qv {

namespace {

// Pieces are all in memory: loading a project's pieces finds nothing to load.
class TMemoryFormats : public TFormatsMemory {
 public:
  void LoadByProject(const std::shared_ptr<IProject>&) override {}
  void LoadByProject(const std::shared_ptr<IProject>&, IFormats&) override {}
};

}  // namespace

std::shared_ptr<IDevices> TdmMemoryCommon::CreateDevices() { return TDevicesMemory::Create(); }
std::shared_ptr<IMaterials> TdmMemoryCommon::CreateMaterials() { return TMaterialsMemory::Create(); }
std::shared_ptr<IBands> TdmMemoryCommon::CreateBands() { return TBandsMemory::Create(); }
std::shared_ptr<IResults> TdmMemoryCommon::CreateResults() { return TResultsMemory::Create(); }
std::shared_ptr<ISheets> TdmMemoryCommon::CreateSheets() { return TSheetsMemory::Create(); }
// Names the local subclass directly, so that its two empty LoadByProject overrides take effect.
std::shared_ptr<IFormats> TdmMemoryCommon::CreateFormats() { return std::make_shared<TMemoryFormats>(); }
std::shared_ptr<IProjects> TdmMemoryCommon::CreateProjects() { return TProjectsMemory::Create(); }
std::shared_ptr<ITemplates> TdmMemoryCommon::CreateTemplates() { return TTemplatesMemory::Create(); }
// The project store makes the project, so this works only once that store is in place; before
// that, Projects() is null.
IProjectPtr TdmMemoryCommon::CreateDefaultProject() { return Projects()->CreateProject(); }

}  // namespace qv
