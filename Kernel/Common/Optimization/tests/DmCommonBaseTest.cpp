// The common data module: the algorithm factory, bringing a loaded model into a
// consistent state, projects, priorities, slant angles and outlines.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "uBands.h"
#include "uDevice.h"
#include "uDevices.h"
#include "uDmCommonBase.h"
#include "uFormat.h"
#include "uFormats.h"
#include "uMaterial.h"
#include "uMaterials.h"
#include "uProject.h"
#include "uProjects.h"
#include "uQvAlgorithmFactory.h"
#include "uQvDomainServices.h"
#include "uResults.h"
#include "uSettingsBase.h"
#include "uSheets.h"
#include "uTemplates.h"

namespace qv {
namespace {

constexpr Extended kPi = std::numbers::pi_v<Extended>;

// A piece store that takes loading requests as done.
class TTestFormats : public TFormatsMemory {
 public:
  // Pieces that a test adds to this store stay the only ones in it, and the counter shows how
  // often the module asked for a load.
  void LoadByProject(const std::shared_ptr<IProject>&) override { ++theLoads; }
  int theLoads = 0;
};

// A module over in-memory stores that the test fills before Initialize runs.
class TTestModule : public TdmCommonBase {
 public:
  // These four stores are created together with the module, and the Create overrides below return
  // the same pointers. What a test adds before Initialize is therefore what the module loads, and
  // the test can inspect the stores afterwards.
  std::shared_ptr<TDevicesMemory> theDevicesStore = TDevicesMemory::Create();
  std::shared_ptr<TMaterialsMemory> theMaterialsStore = TMaterialsMemory::Create();
  std::shared_ptr<TProjectsMemory> theProjectsStore = TProjectsMemory::Create();
  std::shared_ptr<TTestFormats> theFormatsStore = std::make_shared<TTestFormats>();
  // Transaction steps in the order the module asked for them, so a test can tell a commit from a
  // rollback and see that there was just one.
  std::vector<std::string> theCalls;
  bool theFailDefaultProject = false;

  using TdmCommonBase::Initialize;
  void ForceTaskWorkersUpdate() override {}

 protected:
  std::shared_ptr<IDevices> CreateDevices() override { return theDevicesStore; }
  std::shared_ptr<IMaterials> CreateMaterials() override { return theMaterialsStore; }
  std::shared_ptr<IBands> CreateBands() override { return TBandsMemory::Create(); }
  std::shared_ptr<IResults> CreateResults() override { return TResultsMemory::Create(); }
  std::shared_ptr<ISheets> CreateSheets() override { return TSheetsMemory::Create(); }
  std::shared_ptr<IFormats> CreateFormats() override { return theFormatsStore; }
  std::shared_ptr<IProjects> CreateProjects() override { return theProjectsStore; }
  std::shared_ptr<ITemplates> CreateTemplates() override { return TTemplatesMemory::Create(); }
  void StartTransaction() override { theCalls.push_back("start"); }
  void Commit() override { theCalls.push_back("commit"); }
  void Rollback() override { theCalls.push_back("rollback"); }
  // The failure is raised from inside the module's own load step, which lets a test check how an
  // open transaction ends when an exception passes through it.
  IProjectPtr CreateDefaultProject() override {
    if (theFailDefaultProject) throw vm::Exception("no project");
    return theProjectsStore->CreateProject();
  }
};

// Leaves the material outside any store. The width matters for materials of unknown kind: in the
// load test below, width 50 ends up as a bar and width 0 as a board.
IMaterialPtr NewMaterial(TMaterialKind aKind, const IDevicePtr& aDevice, uint32_t aWidth = 0) {
  IMaterialPtr m = TMaterial::Create();
  m->SetKind(aKind);
  m->SetWidth(aWidth);
  m->SetDevice(aDevice);
  return m;
}

// Of the combinations tried, only a bar whose device can cut slants gives the linear algorithm. A
// board stays with rectangles even on such a device, and so does an unknown kind.
TEST(DmCommonBaseTest, AlgorithmTypeByMaterialAndDevice) {
  struct TCase {
    TMaterialKind Kind;
    bool CanCutSlants;
    TAlgorithmType Expected;
  };
  const std::vector<TCase> cases = {
      {mk1D, false, atRectangles}, {mk1D, true, atLinear},         {mk2D, true, atRectangles},
      {mk2D, false, atRectangles}, {mkUnknown, true, atRectangles},
  };
  for (const TCase& c : cases) {
    IDevicePtr device = TDevice::Create();
    device->SetCanCutSlants(c.CanCutSlants);
    EXPECT_EQ(TdmCommonBase::GetAlgorithmType(*NewMaterial(c.Kind, device)), c.Expected)
        << int(c.Kind) << " slants " << c.CanCutSlants;
  }
  // No device: not a slant cutter.
  EXPECT_EQ(GetAlgorithmType(*NewMaterial(mk1D, nullptr)), atRectangles);
}

TEST(DmCommonBaseTest, FactoryCreatesRectanglesAndRefusesTheRest) {
  // Only the address of this variable is used: the algorithm must hand back the same pointer it
  // was created with.
  int thread = 0;
  const auto algorithm = TdmCommonBase::CreateAlgorithm(atRectangles, &thread);
  ASSERT_NE(algorithm, nullptr);
  EXPECT_EQ(algorithm->AlgorithmType(), atRectangles);
  EXPECT_EQ(algorithm->Thread(), &thread);
  // This overload takes a material and derives the type from it and its device, instead of being
  // told the type.
  const auto board = TdmCommonBase::CreateAlgorithm(*NewMaterial(mk2D, TDevice::Create()), nullptr);
  EXPECT_EQ(board->AlgorithmType(), atRectangles);
  // A bar material: the linear algorithm when its device cuts slants.
  for (const bool slants : {false, true}) {
    IDevicePtr saw = TDevice::Create();
    saw->SetCanCutSlants(slants);
    EXPECT_EQ(TdmCommonBase::CreateAlgorithm(*NewMaterial(mk1D, saw), nullptr)->AlgorithmType(),
              slants ? atLinear : atRectangles);
  }
  // The cast makes a value that the factory has no algorithm for, to reach its error branch.
  for (const TAlgorithmType type : {static_cast<TAlgorithmType>(7)}) {
    try {
      TdmCommonBase::CreateAlgorithm(type, nullptr);
      // Reached only if the factory did not throw, so a silently accepted type cannot pass as
      // success.
      ADD_FAILURE() << "created an algorithm of type " << int(type);
    } catch (const vm::Exception& e) {
      EXPECT_STREQ(e.what(), "Unknown algorithm type!");
    }
  }
}

// A device serves either bars or boards once the model is loaded. The board keeps the shared
// device, the first bar gets a new one titled after it, and the second bar is moved to that same
// new device instead of getting a third.
TEST(DmCommonBaseTest, AfterLoadSplitsADeviceSharedByBarAndBoard) {
  auto module = std::shared_ptr<TTestModule>(new TTestModule);
  IDevicePtr shared = TDevice::Create();
  shared->SetTitle("Saw");
  shared->SetMaterialKind(mk2D);
  module->theDevicesStore->Add(shared);
  IDevicePtr blank = TDevice::Create();  // no kind: takes its material's
  blank->SetMaterialKind(mkUnknown);
  module->theDevicesStore->Add(blank);
  IDevicePtr unused = TDevice::Create();  // no material: becomes a board device
  unused->SetMaterialKind(mkUnknown);
  module->theDevicesStore->Add(unused);
  const IMaterialPtr board = NewMaterial(mk2D, shared);
  const IMaterialPtr bar = NewMaterial(mk1D, shared, 60);
  const IMaterialPtr bar2 = NewMaterial(mk1D, shared, 40);
  // Two unknowns are settled together here: the width of 50 makes the material a bar, and the
  // device without a kind then becomes a bar device too.
  const IMaterialPtr unknownBar = NewMaterial(mkUnknown, blank, 50);
  const IMaterialPtr unknownBoard = NewMaterial(mkUnknown, nullptr, 0);
  for (const auto& m : {board, bar, bar2, unknownBar, unknownBoard}) module->theMaterialsStore->Add(m);

  module->Initialize();

  EXPECT_EQ(board->GetDevice(), shared);
  // An ASSERT, because the title and kind checks below only mean something once the bar has a
  // device other than the shared one.
  ASSERT_NE(bar->GetDevice(), shared);
  EXPECT_EQ(bar->GetDevice()->GetTitle(), "Saw 1D");
  EXPECT_EQ(bar->GetDevice()->GetMaterialKind(), mk1D);
  EXPECT_EQ(bar2->GetDevice(), bar->GetDevice());  // later bars follow the new device
  // Three devices were added and one was split off. A count of 5 would mean that each bar had
  // received its own copy.
  EXPECT_EQ(module->Devices()->GetCount(), 4);
  EXPECT_EQ(unknownBar->GetKind(), mk1D);
  EXPECT_EQ(blank->GetMaterialKind(), mk1D);
  EXPECT_EQ(unknownBoard->GetKind(), mk2D);
  EXPECT_EQ(unused->GetMaterialKind(), mk2D);
  EXPECT_EQ(module->theCalls, (std::vector<std::string>{"start", "commit"}));
  EXPECT_EQ(module->theFormatsStore->theLoads, 1);  // the pieces of no project
  EXPECT_NE(module->Optimization(), nullptr);  // the module owns its run
}

// The piece starts without a project. Loading has to create one, add it to the store and assign
// it, although the override of CreateDefaultProject in the test module only creates it.
TEST(DmCommonBaseTest, AfterLoadGivesEveryPieceAProject) {
  auto module = std::shared_ptr<TTestModule>(new TTestModule);
  const IFormatPtr piece = TFormat::Create();
  module->theFormatsStore->Add(piece);
  module->Initialize();
  ASSERT_EQ(module->Projects()->GetCount(), 1);
  EXPECT_EQ(piece->GetProject(), module->Projects()->GetItem(0));
}

TEST(DmCommonBaseTest, DefaultProjectWithTitleDateAndState) {
  auto module = std::shared_ptr<TTestModule>(new TTestModule);
  module->Initialize();
  // The override in TTestModule hides the base overloads that take arguments, and it is protected
  // as well, so the calls go through a reference to the base class.
  TdmCommonBase& base = *module;
  const IProjectPtr own = base.CreateDefaultProject("Order 7", 46000.5, prsPending);
  EXPECT_EQ(own->GetTitle(), "Order 7");
  EXPECT_DOUBLE_EQ(own->GetTargetDate(), 46000.5);
  EXPECT_EQ(own->GetState(), prsPending);
  // Made by the module's store, not added to it.
  EXPECT_EQ(module->Projects()->GetCount(), 0);
  // The second overload is given the store to use, and that store must stay empty too: adding the
  // new project is left to the caller.
  const auto other = TProjectsMemory::Create();
  const IProjectPtr elsewhere = base.CreateDefaultProject(*other, "Stock", 0, prsDone);
  EXPECT_EQ(elsewhere->GetTitle(), "Stock");
  EXPECT_EQ(elsewhere->GetState(), prsDone);
  EXPECT_EQ(other->GetCount(), 0);
}

// A piece without a project forces the load to ask for a default project, which throws. The
// exception must still reach the caller, after a rollback and without a commit.
TEST(DmCommonBaseTest, AfterLoadRollsBackOnFailure) {
  auto module = std::shared_ptr<TTestModule>(new TTestModule);
  module->theFormatsStore->Add(TFormat::Create());
  module->theFailDefaultProject = true;
  EXPECT_THROW(module->Initialize(), vm::Exception);
  EXPECT_EQ(module->theCalls, (std::vector<std::string>{"start", "rollback"}));
}

// The old projects and pieces are kept: both projects are only marked deleted, and the open piece
// is copied into a new project. The new entries therefore come last, at index 2 in each store.
TEST(DmCommonBaseTest, SwitchToSingleProjectGathersOpenPieces) {
  auto module = std::shared_ptr<TTestModule>(new TTestModule);
  module->Initialize();
  const IProjectPtr open = TProject::Create();
  open->SetState(prsReady);
  const IProjectPtr done = TProject::Create();
  done->SetState(prsDone);
  module->Projects()->Add(open);
  module->Projects()->Add(done);
  const IFormatPtr piece = TFormat::Create();
  // The copy carries only what is still to be made: 5 ordered less 2 processed gives a quantity of
  // 3 with 0 processed, while the priority of 7 is taken over.
  piece->SetQuantity(5);
  piece->SetProcessedQuantity(2);
  piece->SetPriority(7);
  piece->SetProject(open);
  module->Formats()->Add(piece);
  const IFormatPtr finished = TFormat::Create();
  finished->SetProject(done);
  module->Formats()->Add(finished);
  // Initialize has already logged its own start and commit; without clearing them the final check
  // would see two transactions.
  module->theCalls.clear();

  module->SwitchToSingleProject(true);

  ASSERT_EQ(module->Projects()->GetCount(), 3);
  const IProjectPtr flat = module->Projects()->GetItem(2);
  EXPECT_EQ(flat->GetState(), prsReady);
  EXPECT_EQ(flat->GetPriority(), prpNormal);
  EXPECT_EQ(open->GetState(), prsDeleted);
  EXPECT_EQ(done->GetState(), prsDeleted);
  // Two original pieces and one copy: the piece of the done project gets none.
  ASSERT_EQ(module->Formats()->GetCount(), 3);
  const IFormatPtr copy = module->Formats()->GetItem(2);
  EXPECT_EQ(copy->GetProject(), flat);
  EXPECT_EQ(copy->GetQuantity(), 3u);
  EXPECT_EQ(copy->GetProcessedQuantity(), 0u);
  EXPECT_EQ(copy->GetPriority(), 7);
  EXPECT_EQ(module->theCalls, (std::vector<std::string>{"start", "commit"}));
}

// A project's own priority wins unless it is prpDefault; then the days left decide. In these cases
// 5 days give normal, 3 down to 1 give high, both ends included, and half a day gives critical.
TEST(DmCommonBaseTest, EffectiveProjectPriorityByDaysLeft) {
  // A quarter of a day, like the halves added below, is exact in binary, so the cases of exactly 3
  // and 1 days land on the limits without rounding.
  const TDateTime now = 46000.25;
  // The clock is a process-wide hook, fixed here so that the days left do not depend on when the
  // test runs, and cleared again at the end.
  DomainServices().Now = [now] { return now; };
  struct TCase {
    TProjectPriority Own;
    double DaysAhead;
    TProjectPriority Expected;
  };
  const std::vector<TCase> cases = {
      {prpDefault, 1.5, prpHigh}, {prpDefault, 0.5, prpCritical}, {prpDefault, 5, prpNormal},
      {prpDefault, 3, prpHigh},   {prpDefault, 1, prpHigh},       {prpCritical, 10, prpCritical},
      {prpNormal, -4, prpNormal},
  };
  for (const TCase& c : cases) {
    const IProjectPtr project = TProject::Create();
    project->SetPriority(c.Own);
    project->SetTargetDate(now + c.DaysAhead);
    EXPECT_EQ(TdmCommonBase::CalcEffectiveProjectPriority(project.get()), c.Expected) << c.DaysAhead;
  }
  EXPECT_EQ(TdmCommonBase::CalcEffectiveProjectPriority(nullptr), prpNormal);
  DomainServices().Now = nullptr;
}

TEST(DmCommonBaseTest, SlantAngleConversionsRoundTrip) {
  const Extended h = kPi / 2;
  EXPECT_DOUBLE_EQ(double(TdmCommonBase::LeftAngleToCustom(0, smFromLeft)), double(h));
  EXPECT_DOUBLE_EQ(double(TdmCommonBase::CustomToLeftAngle(h, smFromLeft)), 0.0);
  const Extended a = 0.3L;
  for (const TSlantMeasurement m : {smFromMiddleToLeft, smFromMiddleToRight, smFromLeft, smFromRight}) {
    // A round trip alone would miss an error made the same way in both directions, which is why
    // fixed values are checked as well, before and after this loop.
    EXPECT_NEAR(double(TdmCommonBase::CustomToLeftAngle(TdmCommonBase::LeftAngleToCustom(a, m), m)), 0.3, 1e-12)
        << int(m);
    EXPECT_NEAR(double(TdmCommonBase::CustomToRightAngle(TdmCommonBase::RightAngleToCustom(a, m), m)), 0.3, 1e-12)
        << int(m);
  }
  EXPECT_DOUBLE_EQ(double(TdmCommonBase::RightAngleToCustom(a, smFromRight)), double(a + h));
  EXPECT_DOUBLE_EQ(double(TdmCommonBase::LeftAngleToCustom(a, smFromMiddleToLeft)), -0.3);
  // Here the measurement is not passed in but read from the device, and the result must equal the
  // direct conversion with smFromLeft.
  IDevicePtr device = TDevice::Create();
  device->SetLeftSlantMeasurement(smFromLeft);
  EXPECT_DOUBLE_EQ(double(TdmCommonBase::LeftAngleToDevice(0, *device)), double(h));
  EXPECT_THROW(TdmCommonBase::LeftAngleToCustom(0, static_cast<TSlantMeasurement>(9)), vm::Exception);
}

TEST(DmCommonBaseTest, BarOutlineAndPathArea) {
  EXPECT_EQ(TdmCommonBase::Build1DShape(1000, 100, 0, 0, 0, false), "M0,0 h1000.00 l0.00,100.00 h-1000.00 z");
  // The slant of 45 degrees runs 100 * tan(45) = 100 along the bar, so the first edge is 1000 -
  // 100 = 900. The path then reaches x = 900 - 1000 = -100, and z draws the slanted end back to
  // 0,0.
  EXPECT_EQ(TdmCommonBase::Build1DShape(1000, 100, kPi / 4, 0, 0, false), "M0,0 h900.00 l0.00,100.00 h-1000.00 z");
  EXPECT_EQ(TdmCommonBase::CalcPathField("M0,0 H1000 V100 H0 Z"), 100000);
  // The inner square of 50 by 50 counts as a hole and is subtracted, although it is drawn in the
  // same direction as the outer one.
  EXPECT_EQ(TdmCommonBase::CalcPathField("M0,0 H100 V100 H0 Z M25,25 H75 V75 H25 Z"), 10000 - 2500);
}

TEST(DmCommonBaseTest, DisplayDimensionsFollowTheSetting) {
  const IFormatPtr piece = TFormat::Create();
  piece->SetLength(1000);
  piece->SetWidth(500);
  uint32_t l = 0, w = 0;
  const auto settings = GlobalConfig();
  // The configuration is shared by the whole process, so the old value is put back at the end for
  // the tests that follow.
  const TElementDims saved = settings->GetConfig()->ElementDimsOnLists;
  settings->GetConfig()->ElementDimsOnLists = edNet;
  TdmCommonBase::GetElementDisplayDimensions(*piece, l, w);
  EXPECT_EQ(l, 1000u);
  EXPECT_EQ(w, 500u);
  settings->GetConfig()->ElementDimsOnLists = static_cast<TElementDims>(5);
  EXPECT_THROW(TdmCommonBase::GetElementDisplayDimensions(*piece, l, w), vm::Exception);
  settings->GetConfig()->ElementDimsOnLists = saved;
}

// Installing a module also fills the hooks in DomainServices, and installing null must empty them
// again, or they would go on serving a module that is no longer installed.
TEST(DmCommonBaseTest, InstalledModuleServesTheDomain) {
  auto module = TdmCommonBase::Create<TTestModule>();
  SetDmCommon(module);
  EXPECT_EQ(dmCommon(), module.get());
  EXPECT_TRUE(DomainServices().CalcEffectiveProjectPriority);
  SetDmCommon(nullptr);
  EXPECT_EQ(dmCommon(), nullptr);
  EXPECT_FALSE(DomainServices().CalcEffectiveProjectPriority);
}

}  // namespace
}  // namespace qv
