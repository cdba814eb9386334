// The common data module: the one process-wide object that holds the eight entity
// stores of the model and the optimisation run, brings a loaded model into a
// consistent state, and offers the project, algorithm, slant-angle and outline
// operations the rest of the engine asks for.
//
// A program derives its own module from TdmCommonBase, supplies the stores and the
// transaction hooks, builds it with Create<T>(...) and installs it with SetDmCommon.
// Construction runs in Initialize, after the object exists, because it calls the
// store factories of the derived module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIBand.h"
#include "uIDevice.h"
#include "uIFormat.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uIResult.h"
#include "uISheet.h"
#include "uITemplate.h"
#include "uQvAlgorithm.h"
#include "uQvTypes.h"

namespace qv {

class TOptimization;

class TdmCommonBase {
 public:
  struct TTexts {
    std::string PreparingOptimization;
    std::string PleaseWait;
  };

  virtual ~TdmCommonBase();
  TdmCommonBase(const TdmCommonBase&) = delete;
  TdmCommonBase& operator=(const TdmCommonBase&) = delete;

  // Builds a module of a derived class and runs its construction steps.
  template <class T, class... TArgs>
  static std::shared_ptr<T> Create(TArgs&&... aArgs) {
    std::shared_ptr<T> module(new T(std::forward<TArgs>(aArgs)...));
    module->Initialize();
    return module;
  }

  // The stores, in the order of construction.
  const std::shared_ptr<IDevices>& Devices() const { return theDevices; }
  const std::shared_ptr<IMaterials>& Materials() const { return theMaterials; }
  const std::shared_ptr<IBands>& Bands() const { return theBands; }
  const std::shared_ptr<IResults>& Results() const { return theResults; }
  const std::shared_ptr<ISheets>& Sheets() const { return theSheets; }
  const std::shared_ptr<IProjects>& Projects() const { return theProjects; }
  const std::shared_ptr<IFormats>& Formats() const { return theFormats; }
  const std::shared_ptr<ITemplates>& Templates() const { return theTemplates; }
  // The run.
  const std::shared_ptr<TOptimization>& Optimization() const { return theOptimization; }
  bool Destroying() const { return theDestroying; }
  TTexts* GetTexts() { return &theTexts; }

  // Brings a loaded model into a consistent state: the pieces of active projects
  // loaded, one project for everything when stock updates are off, a project for
  // every piece, a kind for every material and device (a device shared by a bar and
  // a board material is split in two).
  void AfterLoad();
  // Projects in state new, ready or pending.
  int32_t CalcActiveProjects() const;
  // A new ready project of normal priority, not added to the store.
  IProjectPtr CreateFlatProject();
  // A new project with the given title, target date and state, made by the module's
  // project store or by aProjects; it is not added to the store. The engine makes
  // none; a host with other needs overrides them.
  virtual IProjectPtr CreateDefaultProject(const std::string& aTitle, vm::TDateTime aTargetDate,
                                           TProjectState aState);
  virtual IProjectPtr CreateDefaultProject(IProjects& aProjects, const std::string& aTitle,
                                           vm::TDateTime aTargetDate, TProjectState aState);
  // Gathers the open pieces of all active projects into one new project.
  void SwitchToSingleProject(bool aStartTransaction);

  // prpNormal without a project; the project's own priority unless prpDefault;
  // otherwise by the days left to its target date against the configured thresholds.
  static TProjectPriority CalcEffectiveProjectPriority(const IProject* aProject);
  // The sizes shown on lists (gross, net or cutting, by the configuration).
  static void GetElementDisplayDimensions(const IFormat& aFormat, uint32_t& aLength, uint32_t& aWidth);

  // The algorithm for a material, and a new one of a type (owned by the caller).
  static TAlgorithmType GetAlgorithmType(const IMaterial& aMaterial);
  static std::unique_ptr<TQvAlgorithm> CreateAlgorithm(TAlgorithmType aAlgorithmType, void* aThread);
  static std::unique_ptr<TQvAlgorithm> CreateAlgorithm(const IMaterial& aMaterial, void* aThread);

  // Slant angles (radians) between the internal convention and a measuring one.
  static Extended LeftAngleToCustom(Extended aAngle, TSlantMeasurement aSlantMeasurement);
  static Extended RightAngleToCustom(Extended aAngle, TSlantMeasurement aSlantMeasurement);
  static Extended CustomToLeftAngle(Extended aAngle, TSlantMeasurement aSlantMeasurement);
  static Extended CustomToRightAngle(Extended aAngle, TSlantMeasurement aSlantMeasurement);
  // ... with the configured convention of the input.
  static Extended LeftAngleToInput(Extended aAngle);
  static Extended RightAngleToInput(Extended aAngle);
  static Extended InputToLeftAngle(Extended aAngle);
  static Extended InputToRightAngle(Extended aAngle);
  // ... with the device's convention.
  static Extended LeftAngleToDevice(Extended aAngle, const IDevice& aDevice);
  static Extended RightAngleToDevice(Extended aAngle, const IDevice& aDevice);
  static Extended DeviceToLeftAngle(Extended aAngle, const IDevice& aDevice);
  static Extended DeviceToRightAngle(Extended aAngle, const IDevice& aDevice);

  // The outline of a bar piece with slanted ends, as path data.
  static std::string Build1DShape(Extended aLength, Extended aWidth, Extended aAngleLeft, Extended aAngleRight,
                                  Extended aRotation, bool aMirror);
  // The area enclosed by a path, holes subtracted, rounded half to even.
  static int64_t CalcPathField(const std::string& aPathData);

  // Called on a worker's thread whenever a worker finishes a search.
  virtual void ForceTaskWorkersUpdate() = 0;

 protected:
  TdmCommonBase();
  // The construction steps: stores, AfterLoad, the run.
  virtual void Initialize();

  virtual std::shared_ptr<IDevices> CreateDevices() = 0;
  virtual std::shared_ptr<IMaterials> CreateMaterials() = 0;
  virtual std::shared_ptr<IBands> CreateBands() = 0;
  virtual std::shared_ptr<IResults> CreateResults() = 0;
  virtual std::shared_ptr<ISheets> CreateSheets() = 0;
  virtual std::shared_ptr<IFormats> CreateFormats() = 0;
  virtual std::shared_ptr<IProjects> CreateProjects() = 0;
  virtual std::shared_ptr<ITemplates> CreateTemplates() = 0;
  // The run this module owns.
  virtual std::shared_ptr<TOptimization> CreateOptimization();

  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual IProjectPtr CreateDefaultProject() = 0;

 private:
  std::shared_ptr<TOptimization> theOptimization;
  std::shared_ptr<IDevices> theDevices;
  std::shared_ptr<IMaterials> theMaterials;
  std::shared_ptr<IBands> theBands;
  std::shared_ptr<IResults> theResults;
  std::shared_ptr<ISheets> theSheets;
  std::shared_ptr<IFormats> theFormats;
  std::shared_ptr<IProjects> theProjects;
  std::shared_ptr<ITemplates> theTemplates;
  TTexts theTexts;
  bool theDestroying = false;
};

// The process-wide module, or null. Installing one routes the domain's project
// priorities, bar outlines and outline areas through it; null restores the defaults.
TdmCommonBase* dmCommon();
void SetDmCommon(std::shared_ptr<TdmCommonBase> aModule);

}  // namespace qv
