/*
 * Owns the lists of devices, materials, sheets, projects, pieces and the rest, and puts the loaded
 * data in order before the optimization is created. Initialize builds the lists and calls
 * AfterLoad, which loads the pieces and then repairs projects, materials and devices in one
 * transaction. The remaining methods derive priorities, sizes and slant angles from the
 * configuration or a device, or pass work on to functions of the namespace. SetDmCommon installs
 * one module for the whole program and connects the domain services to it; dmCommon gives access
 * to it.
 */
#include "uDmCommonBase.h"

#include <mutex>
#include <numbers>
#include <vector>

#include "uFormat.h"
#include "uOptimization.h"
#include "uProject.h"
#include "uQvAlgorithmFactory.h"
#include "uQvDomainServices.h"
#include "uSettingsBase.h"
#include "uVmExceptions.h"

namespace qv {

namespace {

// A right angle in radians, the difference between a slant measured from the middle and one
// measured from a side.
constexpr Extended kHalfPi = std::numbers::pi_v<Extended> / 2;

// The states in which a project still has work to do. Pieces are loaded at start for these
// projects only, and only these are merged into a single project.
bool IsActiveProjectState(TProjectState aState) {
  return aState == prsNew || aState == prsReady || aState == prsPending;
}

// A copy of the configuration record, so that a settings object replaced meanwhile
// cannot pull it away.
TConfig Config() { return *GlobalConfig()->GetConfig(); }

std::mutex gModuleLock;
std::shared_ptr<TdmCommonBase> gModule;

// Runs aSteps; on a failure calls aRollback and lets the failure go on.
template <class TSteps, class TRollback>
void Guarded(TSteps&& aSteps, TRollback&& aRollback) {
  // The catch takes any type of exception, and the bare throw passes on the same one. If aRollback
  // throws itself, its exception goes out in place of the first.
  try {
    aSteps();
  } catch (...) {
    aRollback();
    throw;
  }
}

}  // namespace

TdmCommonBase::TdmCommonBase() = default;

// The lists go in the exact reverse of the order in which Initialize made them, so what was built
// on another list is released before it. TProject's flag is static and not tied to this module, so
// it is raised for this time only and lowered at the end.
TdmCommonBase::~TdmCommonBase() {
  theDestroying = true;
  TProject::SetDataModuleDestroying(true);
  theOptimization.reset();
  theTemplates.reset();
  theFormats.reset();
  theProjects.reset();
  theSheets.reset();
  theResults.reset();
  theBands.reset();
  theMaterials.reset();
  theDevices.reset();
  TProject::SetDataModuleDestroying(false);
}

// AfterLoad needs the project, piece, material and device lists, so it comes after all of them.
// The optimization is made last and starts from data already repaired.
void TdmCommonBase::Initialize() {
  theDestroying = false;
  theDevices = CreateDevices();
  theMaterials = CreateMaterials();
  theBands = CreateBands();
  theResults = CreateResults();
  theSheets = CreateSheets();
  theProjects = CreateProjects();
  theFormats = CreateFormats();
  theTemplates = CreateTemplates();
  AfterLoad();
  theOptimization = CreateOptimization();
}

std::shared_ptr<TOptimization> TdmCommonBase::CreateOptimization() { return std::make_shared<TOptimization>(); }

// Loading the pieces takes place before the transaction; the repairs that follow are kept or
// undone together.
void TdmCommonBase::AfterLoad() {
  const TConfig config = Config();
  // Step 1: the pieces of the active projects, then those of no project.
  for (int32_t i = 0; i < theProjects->GetCount(); ++i) {
    const IProjectPtr project = theProjects->GetItem(i);
    if (IsActiveProjectState(project->GetState())) theFormats->LoadByProject(project);
  }
  theFormats->LoadByProject(nullptr);

  StartTransaction();
  Guarded(
      [&] {
        // Passes false because the transaction is already open here, and its commit and rollback
        // belong to this method.
        if (!config.UsingStockUpdates && theProjects->GetCount() > 1) SwitchToSingleProject(false);

        for (int32_t i = 0; i < theFormats->GetCount(); ++i) {
          const IFormatPtr format = theFormats->GetItem(i);
          if (format->GetProject()) continue;
          // A project is made only when the first piece without one turns up. From then on the
          // list is not empty, so further such pieces join the project at 0.
          if (theProjects->GetCount() == 0)
            theProjects->Add(config.UsingStockUpdates ? CreateDefaultProject() : CreateFlatProject());
          format->SetProject(theProjects->GetItem(0));
        }

        for (int32_t i = 0; i < theMaterials->GetCount(); ++i) {
          const IMaterialPtr material = theMaterials->GetItem(i);
          const TMaterialKind kind = material->GetKind();
          // A material with no usable kind is judged by its width: one with a width of its own is
          // a bar, one with width 0 is a sheet.
          if (kind != mk1D && kind != mk2D) material->SetKind(material->GetWidth() != 0 ? mk1D : mk2D);
          const IDevicePtr device = material->GetDevice();
          // A material without a device has nothing to reconcile.
          if (!device) continue;
          const TMaterialKind materialKind = material->GetKind();
          // A device has one kind for all its materials. If it has none yet, the first material
          // that uses it decides.
          if (device->GetMaterialKind() == mkUnknown) {
            device->SetMaterialKind(materialKind);
          } else if (device->GetMaterialKind() != materialKind) {
            // The device already serves the other kind, so this material gets a copy of it. Say a
            // device serves a 1D material first and then two 2D ones: the first 2D material makes
            // the copy with " 2D" in its title, and the loop below moves the second to that copy
            // too, so that no further one is made.
            const IDevicePtr split = theDevices->CreateDevice();
            split->Assign(*device);
            split->SetMaterialKind(materialKind);
            split->SetTitle(device->GetTitle() + (materialKind == mk1D ? " 1D" : " 2D"));
            theDevices->Add(split);
            material->SetDevice(split);
            for (int32_t j = i + 1; j < theMaterials->GetCount(); ++j) {
              const IMaterialPtr later = theMaterials->GetItem(j);
              if (later->GetDevice() == device && later->GetKind() == materialKind) later->SetDevice(split);
            }
          }
        }

        // Only devices that no material uses can still be without a kind here.
        for (int32_t i = 0; i < theDevices->GetCount(); ++i) {
          const IDevicePtr device = theDevices->GetItem(i);
          if (device->GetMaterialKind() == mkUnknown) device->SetMaterialKind(mk2D);
        }
      },
      [&] { Rollback(); });
  // Not reached after a failure, because Guarded throws again once it has rolled back.
  Commit();
}

int32_t TdmCommonBase::CalcActiveProjects() const {
  int32_t count = 0;
  for (int32_t i = 0; i < theProjects->GetCount(); ++i)
    if (IsActiveProjectState(theProjects->GetItem(i)->GetState())) ++count;
  return count;
}

// The project is only made here, and the caller has to add it to the list. Its fixed normal
// priority keeps it out of the calculation by target date.
IProjectPtr TdmCommonBase::CreateFlatProject() {
  IProjectPtr project = theProjects->CreateProject();
  project->SetPriority(prpNormal);
  project->SetState(prsReady);
  return project;
}

IProjectPtr TdmCommonBase::CreateDefaultProject(const std::string& aTitle, vm::TDateTime aTargetDate,
                                                TProjectState aState) {
  // Without the project list, before Initialize has made it, there is nothing to create a project
  // with.
  if (!theProjects) throw vm::Exception("Failed to create a project!");
  return CreateDefaultProject(*theProjects, aTitle, aTargetDate, aState);
}

IProjectPtr TdmCommonBase::CreateDefaultProject(IProjects& aProjects, const std::string& aTitle,
                                                vm::TDateTime aTargetDate, TProjectState aState) {
  IProjectPtr project = aProjects.CreateProject();
  if (!project) throw vm::Exception("Failed to create a project!");
  project->SetTitle(aTitle);
  project->SetTargetDate(aTargetDate);
  project->SetState(aState);
  return project;
}

// Replaces the active projects by one: their open pieces are copied to a new flat project, then
// the old projects are closed and their pieces unloaded. The copying has to come first, since it
// reads the pieces that the second loop unloads. With aStartTransaction false the caller must hold
// a transaction and undo it on failure.
void TdmCommonBase::SwitchToSingleProject(bool aStartTransaction) {
  const IProjectPtr flat = CreateFlatProject();
  theProjects->Add(flat);
  if (aStartTransaction) StartTransaction();
  Guarded(
      [&] {
        theProjects->BeginUpdate();
        try {
          theFormats->BeginUpdate();
          try {
            // Taken before the loop, which appends the copies to the same list; they need no
            // visit.
            const int32_t count = theFormats->GetCount();
            for (int32_t i = 0; i < count; ++i) {
              const IFormatPtr format = theFormats->GetItem(i);
              const IProjectPtr project = format->GetProject();
              if (!project || project == flat || !IsActiveProjectState(project->GetState())) continue;
              const IFormatPtr copy = TFormat::Copy(*format, nullptr);
              copy->SetProcessedQuantity(0);
              // The copy asks for what is still open: if 6 pieces remain of an order, it starts
              // with quantity 6 and 0 processed.
              copy->SetQuantity(format->GetRemainingQuantity());
              // Read from the original while that still has its old project, and stored as a fixed
              // value, because the copy no longer has that project to derive it from.
              copy->SetPriority(format->GetEffectivePriority());
              copy->SetProject(flat);
              theFormats->Add(copy);
            }
            for (int32_t i = 0; i < theProjects->GetCount(); ++i) {
              const IProjectPtr project = theProjects->GetItem(i);
              if (project == flat) continue;
              // Relies on the order of the states: those from prsCanceled on are already closed
              // and keep their state.
              if (project->GetState() < prsCanceled) project->SetState(prsDeleted);
              if (project->GetLoaded()) {
                theFormats->UnloadByProject(project);
                project->SetLoaded(false);
              }
            }
          } catch (...) {
            // EndUpdate stands on both the failing and the normal path, so each BeginUpdate is
            // matched exactly once.
            theFormats->EndUpdate();
            throw;
          }
          theFormats->EndUpdate();
        } catch (...) {
          theProjects->EndUpdate();
          throw;
        }
        theProjects->EndUpdate();
      },
      [&] {
        if (aStartTransaction) Rollback();
      });
  if (aStartTransaction) Commit();
}

// A priority set by hand wins; only prpDefault is worked out from the days left. With limits of 7
// and 2, for example, 10 days give normal, 5 give high and 1 gives critical. A day count equal to
// either limit is high, and an overdue project has negative days and is critical.
TProjectPriority TdmCommonBase::CalcEffectiveProjectPriority(const IProject* aProject) {
  if (aProject == nullptr) return prpNormal;
  if (aProject->GetPriority() != prpDefault) return aProject->GetPriority();
  const TConfig config = Config();
  const Extended days = static_cast<Extended>(aProject->GetTargetDate()) - NowAsDateTime();
  if (days > config.HighPriorityWhenDaysLeft) return prpNormal;
  if (days < config.CriticalPriorityWhenDaysLeft) return prpCritical;
  return prpHigh;
}

// The configuration chooses which of three sizes lists show: with bands, without them, or as cut.
// The throw after the switch catches a stored value that is none of these, so the outputs are
// never left unset on a normal return.
void TdmCommonBase::GetElementDisplayDimensions(const IFormat& aFormat, uint32_t& aLength, uint32_t& aWidth) {
  switch (Config().ElementDimsOnLists) {
    case edGross:
      aLength = static_cast<uint32_t>(aFormat.GetLengthWithBands());
      aWidth = static_cast<uint32_t>(aFormat.GetWidthWithBands());
      return;
    case edNet:
      aLength = aFormat.GetLength();
      aWidth = aFormat.GetWidth();
      return;
    case edCut:
      aLength = static_cast<uint32_t>(aFormat.GetCuttingLength());
      aWidth = static_cast<uint32_t>(aFormat.GetCuttingWidth());
      return;
  }
  throw vm::Exception("Unknown element dimensions!");
}

// The qv:: is needed: inside the class the plain name finds this method first and would not reach
// the namespace function. The same holds for CreateAlgorithm below.
TAlgorithmType TdmCommonBase::GetAlgorithmType(const IMaterial& aMaterial) { return qv::GetAlgorithmType(aMaterial); }

std::unique_ptr<TQvAlgorithm> TdmCommonBase::CreateAlgorithm(TAlgorithmType aAlgorithmType, void* aThread) {
  return qv::CreateAlgorithm(aAlgorithmType, aThread);
}

std::unique_ptr<TQvAlgorithm> TdmCommonBase::CreateAlgorithm(const IMaterial& aMaterial, void* aThread) {
  return qv::CreateAlgorithm(qv::GetAlgorithmType(aMaterial), aThread);
}

namespace {
// Being noreturn, it can end the functions below without a return value after their switch.
[[noreturn]] void UnknownSlantMeasurement() { throw vm::Exception("Unknown slant measurement!"); }
}  // namespace

// Turns the internal angle, where 0 is a straight cut, into the chosen way of measuring. A left
// angle of 30 degrees becomes 120 from the left and 60 from the right; a straight cut gives 90
// from both.
Extended TdmCommonBase::LeftAngleToCustom(Extended aAngle, TSlantMeasurement aSlantMeasurement) {
  switch (aSlantMeasurement) {
    case smFromMiddleToLeft: return -aAngle;
    case smFromMiddleToRight: return aAngle;
    case smFromLeft: return aAngle + kHalfPi;
    case smFromRight: return kHalfPi - aAngle;
  }
  UnknownSlantMeasurement();
}

// The mirror image of the left end: 30 degrees become 60 from the left and 120 from the right.
Extended TdmCommonBase::RightAngleToCustom(Extended aAngle, TSlantMeasurement aSlantMeasurement) {
  switch (aSlantMeasurement) {
    case smFromMiddleToLeft: return aAngle;
    case smFromMiddleToRight: return -aAngle;
    case smFromLeft: return kHalfPi - aAngle;
    case smFromRight: return aAngle + kHalfPi;
  }
  UnknownSlantMeasurement();
}

// Undoes LeftAngleToCustom. Only smFromLeft needs another formula, 120 - 90 = 30; the others are
// their own inverse, as in 90 - 60 = 30. A change in one method must be made in both.
Extended TdmCommonBase::CustomToLeftAngle(Extended aAngle, TSlantMeasurement aSlantMeasurement) {
  switch (aSlantMeasurement) {
    case smFromMiddleToLeft: return -aAngle;
    case smFromMiddleToRight: return aAngle;
    case smFromLeft: return aAngle - kHalfPi;
    case smFromRight: return kHalfPi - aAngle;
  }
  UnknownSlantMeasurement();
}

// Undoes RightAngleToCustom; at this end smFromRight is the case whose formula changes.
Extended TdmCommonBase::CustomToRightAngle(Extended aAngle, TSlantMeasurement aSlantMeasurement) {
  switch (aSlantMeasurement) {
    case smFromMiddleToLeft: return aAngle;
    case smFromMiddleToRight: return -aAngle;
    case smFromLeft: return kHalfPi - aAngle;
    case smFromRight: return aAngle - kHalfPi;
  }
  UnknownSlantMeasurement();
}

// The Input methods follow the user's configuration and the Device methods the machine's own
// settings. The two ends have separate settings, so left and right may be measured differently.
Extended TdmCommonBase::LeftAngleToInput(Extended aAngle) {
  return LeftAngleToCustom(aAngle, Config().LeftSlantMeasurement);
}
Extended TdmCommonBase::RightAngleToInput(Extended aAngle) {
  return RightAngleToCustom(aAngle, Config().RightSlantMeasurement);
}
Extended TdmCommonBase::InputToLeftAngle(Extended aAngle) {
  return CustomToLeftAngle(aAngle, Config().LeftSlantMeasurement);
}
Extended TdmCommonBase::InputToRightAngle(Extended aAngle) {
  return CustomToRightAngle(aAngle, Config().RightSlantMeasurement);
}
Extended TdmCommonBase::LeftAngleToDevice(Extended aAngle, const IDevice& aDevice) {
  return LeftAngleToCustom(aAngle, aDevice.GetLeftSlantMeasurement());
}
Extended TdmCommonBase::RightAngleToDevice(Extended aAngle, const IDevice& aDevice) {
  return RightAngleToCustom(aAngle, aDevice.GetRightSlantMeasurement());
}
Extended TdmCommonBase::DeviceToLeftAngle(Extended aAngle, const IDevice& aDevice) {
  return CustomToLeftAngle(aAngle, aDevice.GetLeftSlantMeasurement());
}
Extended TdmCommonBase::DeviceToRightAngle(Extended aAngle, const IDevice& aDevice) {
  return CustomToRightAngle(aAngle, aDevice.GetRightSlantMeasurement());
}

std::string TdmCommonBase::Build1DShape(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight,
                                        Extended aRotation, bool aMirror) {
  return DefaultBuild1DShape(aLength, aWidth, aAngleLeft, aAngleRight, aRotation, aMirror);
}

int64_t TdmCommonBase::CalcPathField(const std::string& aPathData) { return DefaultCalcPathField(aPathData); }

// Returns null while no module is installed. The lock covers reading the pointer only; the caller
// gets no share in the module and may use it only as long as something else keeps it alive.
TdmCommonBase* dmCommon() {
  std::lock_guard<std::mutex> lock(gModuleLock);
  return gModule.get();
}

// Installs aModule, or removes the current one when it is null, and sets the service functions to
// match.
void SetDmCommon(std::shared_ptr<TdmCommonBase> aModule) {
  std::shared_ptr<TdmCommonBase> old;
  {
    std::lock_guard<std::mutex> lock(gModuleLock);
    // The old module is moved out so that its destructor does not run under the lock. The mutex is
    // not recursive, so a call to dmCommon from there would block forever.
    old = std::move(gModule);
    gModule = std::move(aModule);
  }
  TDomainServices& services = DomainServices();
  // dmCommon takes the lock itself, so the block above must have released it by now.
  if (dmCommon()) {
    // The services get plain function pointers, which hold no reference to the module and do not
    // keep it alive.
    services.CalcEffectiveProjectPriority = &TdmCommonBase::CalcEffectiveProjectPriority;
    services.Build1DShape = &TdmCommonBase::Build1DShape;
    services.CalcPathField = &TdmCommonBase::CalcPathField;
  } else {
    services.CalcEffectiveProjectPriority = nullptr;
    services.Build1DShape = nullptr;
    services.CalcPathField = nullptr;
  }
  // The old module goes last, after the services no longer reach it.
  old.reset();
}

}  // namespace qv
