/*
 * Turns a selection of pieces and stock into jobs, drives those jobs by polling and ranks the
 * tasks they produce. The ConfigureInput overloads fill two id-keyed filters, which IsPieceUsed
 * and IsSheetUsed read when the start lists are built. Start freezes the settings, checks the
 * profiles and makes the jobs; Update then moves the work on until the job list's OnFinish leads
 * through JobsFinished and MarkTasks to the caller's OnFinish. The in-progress flag lets a run
 * finish only once, and the updating flag keeps polling passes from nesting. Filters and sheet
 * order have to be in place before Start.
 */
#include "uOptimization.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "EngineClock.h"
#include "uDmCommonBase.h"
#include "uQvPieceGroups.h"
#include "uRects.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmFormat.h"
#include "uVmLog.h"
#include "uVmUiProcess.h"

namespace qv {

namespace {

const TMaterialKinds kAllMaterialKinds{mk1D, mk2D};

// Spares the configuring and listing methods a null test. Code that can do without a data module,
// such as the scoring, calls dmCommon itself and tests the pointer.
TdmCommonBase& Module() {
  TdmCommonBase* dm = dmCommon();
  if (!dm) throw vm::Exception("No data module is installed for the optimisation!");
  return *dm;
}

}  // namespace

// CreateJobs runs while the members declared after theJobs are still uninitialised, so it must not
// read them; the binding only captures this.
TOptimization::TOptimization() : theJobs(CreateJobs()) {}

std::unique_ptr<TJobs> TOptimization::CreateJobs() {
  auto jobs = std::make_unique<TJobs>(this);
  BindJobs(*jobs);
  return jobs;
}

TOptimization::~TOptimization() {
  // Clear polls the jobs while it drains and so can throw; an exception that left the destructor
  // would end the program.
  try {
    Clear();
  } catch (...) {
    // A destructor reports nothing; Clear logs what went wrong.
  }
}

// The lambdas look up the run's own handler when the event comes, so a handler may be set,
// replaced or left empty after the binding. They hold a bare this: a list that outlives the run
// has to be unbound first.
void TOptimization::BindJobs(TJobs& aJobs) {
  aJobs.OnNewJob = [this](TJobs*, TJob* aJob) {
    if (OnNewJob) OnNewJob(this, aJob);
  };
  aJobs.OnDeleteJob = [this](TJobs*, TJob* aJob) {
    if (OnDeleteJob) OnDeleteJob(this, aJob);
  };
  aJobs.OnNewTask = [this](TJobs*, TTask* aTask) {
    if (OnNewTask) OnNewTask(this, aTask);
  };
  aJobs.OnDeleteTask = [this](TJobs*, TTask* aTask) {
    if (OnDeleteTask) OnDeleteTask(this, aTask);
  };
  aJobs.OnProgress = [this](TJobs*, float aProgress) {
    if (OnProgress) OnProgress(this, aProgress);
  };
  // The finish is not passed straight on: JobsFinished marks the tasks first, so the marks are
  // there when the caller's OnFinish runs.
  aJobs.OnFinish = [this](TJobs*) { JobsFinished(); };
}

void TOptimization::UnbindJobs(TJobs& aJobs) {
  aJobs.OnNewJob = nullptr;
  aJobs.OnDeleteJob = nullptr;
  aJobs.OnNewTask = nullptr;
  aJobs.OnDeleteTask = nullptr;
  aJobs.OnProgress = nullptr;
  aJobs.OnFinish = nullptr;
}

void TOptimization::SetClock(std::shared_ptr<TEngineClock> aClock) { theClock = std::move(aClock); }

vm::TDateTime TOptimization::Now() const { return (theClock ? theClock : TEngineClock::System())->Now(); }

void TOptimization::SetMaxRunningTasks(int32_t aValue) {
  theMaxRunningTasks = aValue;
  if (aValue > 0) theJobs->SetMaxRunningTasks(aValue);
}

// The snapshot stays after the run has ended, and Clear keeps it too, so a later marking still
// uses the settings the plans were made with. Before the first Start there is none and the
// process-wide settings apply.
std::shared_ptr<TSettingsBase> TOptimization::SettingsPtr() const {
  return theSettings ? theSettings : GlobalConfig();
}

// Stop only signals, and the tasks' ends are noticed by polling, so this loop does the polling
// that the caller's Update would otherwise do.
void TOptimization::Drain() {
  if (!theInProgress) return;
  Stop();
  // Only searches that run need waiting for: a job that never got to start its tasks
  // (its start failed) has nothing to end, and waiting for it would only stall.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDrainSeconds);
  while (theInProgress && theJobs->AnyWorking() && std::chrono::steady_clock::now() < deadline) {
    // If a handler called from within a polling pass leads here, the flag is already set; the loop
    // then only waits and does not enter the job list a second time.
    if (!theUpdating) {
      theUpdating = true;
      try {
        theJobs->Update();
      } catch (...) {
        theUpdating = false;
        throw;
      }
      theUpdating = false;
    }
    if (theInProgress) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (theInProgress && theJobs->AnyWorking())
    vm::VmApp().Log().Error("The stopped optimisation did not end within %d seconds.",
                            static_cast<int32_t>(kDrainSeconds));
  // JobsFinished has normally cleared the flag by now. This covers the cases where it did not run:
  // the time ran out, or no task was working.
  theInProgress = false;
}

// The drain comes first because the jobs must not be destroyed under running tasks. The use flags
// keep their values, but with both maps empty no piece and no sheet passes the filters. A custom
// sheet order has to be filled in after this call.
void TOptimization::Clear() {
  Drain();
  theJobs->Clear();
  theSheetOrder.clear();
  thePiecesToUse.clear();
  theMaterialsToUse.clear();
}

// ---------------------------------------------------------------------------
// Input

void TOptimization::ConfigureInput(bool aAllowUseMoreThanAvailable) {
  thePiecesToUse.clear();
  theMaterialsToUse.clear();
  const auto& materials = Module().Materials();
  if (materials)
    for (int32_t i = 0; i < materials->GetCount(); ++i) {
      const IMaterialPtr m = materials->GetItem(i);
      if (m) theMaterialsToUse[m->GetId()] = m;
    }
  // Pieces are now judged by their material at the moment of asking, so a piece that joins the
  // store later takes part as well.
  theUsePieces = false;
  theUseStocks = usAll;
  theAllowUseMoreThanAvailable = aAllowUseMoreThanAvailable;
}

// Picks the pieces once, at the time of the call: a piece qualifies when both its project and its
// material are listed, and one added to the store later is left out. A listed material stays in
// the filter even if none of its pieces qualifies.
void TOptimization::ConfigureInput(const std::vector<IProjectPtr>& aProjects, const std::vector<IMaterialPtr>& aMaterials,
                                   TUseStocks aUseStocks, bool aAllowUseMoreThanAvailable) {
  thePiecesToUse.clear();
  theMaterialsToUse.clear();
  std::set<int64_t> projects, materials;
  for (const auto& p : aProjects)
    if (p) projects.insert(p->GetId());
  for (const auto& m : aMaterials)
    if (m) {
      materials.insert(m->GetId());
      theMaterialsToUse[m->GetId()] = m;
    }
  const auto& formats = Module().Formats();
  if (formats)
    for (int32_t i = 0; i < formats->GetCount(); ++i) {
      const IFormatPtr f = formats->GetItem(i);
      if (!f || !f->GetMaterial() || !f->GetProject()) continue;
      if (materials.count(f->GetMaterial()->GetId()) && projects.count(f->GetProject()->GetId()))
        thePiecesToUse[f->GetId()] = f;
    }
  theUsePieces = true;
  theUseStocks = aUseStocks;
  theAllowUseMoreThanAvailable = aAllowUseMoreThanAvailable;
}

void TOptimization::ConfigureInput(const std::vector<IMaterialPtr>& aMaterials, TUseStocks aUseStocks,
                                   bool aAllowUseMoreThanAvailable) {
  thePiecesToUse.clear();
  theMaterialsToUse.clear();
  for (const auto& m : aMaterials)
    if (m) theMaterialsToUse[m->GetId()] = m;
  theUsePieces = false;
  theUseStocks = aUseStocks;
  theAllowUseMoreThanAvailable = aAllowUseMoreThanAvailable;
}

// The materials follow from the pieces, so stock counts as used only if a given piece is made of
// its material. A piece without a material is still in use but brings in no stock. Repeated pieces
// fold into one entry by id.
void TOptimization::ConfigureInput(const std::vector<IFormatPtr>& aPieces, TUseStocks aUseStocks,
                                   bool aAllowUseMoreThanAvailable) {
  thePiecesToUse.clear();
  theMaterialsToUse.clear();
  for (const auto& f : aPieces) {
    if (!f) continue;
    thePiecesToUse[f->GetId()] = f;
    if (f->GetMaterial()) theMaterialsToUse[f->GetMaterial()->GetId()] = f->GetMaterial();
  }
  theUsePieces = true;
  theUseStocks = aUseStocks;
  theAllowUseMoreThanAvailable = aAllowUseMoreThanAvailable;
}

bool TOptimization::IsPieceUsed(const IFormat& aPiece) const {
  if (theUsePieces) return thePiecesToUse.count(aPiece.GetId()) != 0;
  const IMaterialPtr m = aPiece.GetMaterial();
  return m && theMaterialsToUse.count(m->GetId()) != 0;
}

bool TOptimization::IsSheetUsed(const ISheet& aSheet) const {
  const IMaterialPtr m = aSheet.GetMaterial();
  if (!m || theMaterialsToUse.count(m->GetId()) == 0) return false;
  if (theUseStocks == usStandardOnly) return aSheet.IsStandard();
  if (theUseStocks == usWasteOnly) return !aSheet.IsStandard();
  return true;
}

// The demand covers all pieces of the material in the store, not just those the filter selects.
// With 10 pieces of area 50 left and a sheet of area 400, the demand is 500 and the offer (1500 +
// 399) / 400 = 4 sheets, before stock and stack rules apply.
int32_t TOptimization::GetSheetQuantityToUse(const ISheet& aSheet) const {
  if (!IsSheetUsed(aSheet)) return 0;
  const IMaterialPtr material = aSheet.GetMaterial();
  // Quantities times areas of a whole material: past 64 bits for large stock.
  TFieldSum demand = 0;
  const auto& formats = Module().Formats();
  if (formats)
    for (int32_t i = 0; i < formats->GetCount(); ++i) {
      const IFormatPtr f = formats->GetItem(i);
      if (f && f->GetMaterial() == material)
        demand += static_cast<TFieldSum>(f->GetRemainingQuantity()) * f->GetTotalField();
    }
  const int64_t field = aSheet.GetField();
  // Nothing left to cut means no sheets, and the test also keeps a zero area out of the division
  // below.
  if (field <= 0 || demand <= 0) return 0;
  // Three times the demand, in whole sheets; held to what a run can list.
  const TFieldSum need = (demand * 3 + field - 1) / field;
  // The cap is compared in the wide type first, since the value may not fit 64 bits before that.
  int64_t n = need > kMaxStartSheets ? kMaxStartSheets : static_cast<int64_t>(need);
  if (theAllowUseMoreThanAvailable && aSheet.IsStandard()) {
    if (material && material->GetStackCutting()) {
      const int64_t stack = std::max<int64_t>(1, aSheet.GetStackSize());
      // Rounds up to whole stacks: 7 sheets in stacks of 3 become (7 + 2) / 3 * 3 = 9.
      n = (n + stack - 1) / stack * stack;
    }
    // The rounding can pass the cap again: 1000000 in stacks of 3 gives 1000002, which is cut back
    // to 1000000.
    return static_cast<int32_t>(std::min<int64_t>(n, kMaxStartSheets));
  }
  return static_cast<int32_t>(std::min<int64_t>(n, std::max<int32_t>(0, aSheet.GetAvailableQuantity())));
}

// Unlike GetSheetQuantityToUse this ignores the demand: with 5 sheets available the limit is 5,
// even where only 2 would be offered.
int64_t TOptimization::GetSheetQuantityLimit(const ISheet& aSheet) const {
  if (!IsSheetUsed(aSheet)) return 0;
  if (theAllowUseMoreThanAvailable && aSheet.IsStandard()) return kMaxStartSheets;
  return std::clamp<int64_t>(aSheet.GetAvailableQuantity(), 0, kMaxStartSheets);
}

namespace {

// Offers at most kMaxStartSheets copies in all, the earlier stock first: a plan never
// uses more sheets than it places pieces, and a run places at most as many (what is not
// offered could never be used, so holding the offer loses nothing a run can lay out).
void AppendCopies(std::vector<int64_t>& aList, int64_t aId, int32_t aCount) {
  const int64_t room = TOptimization::kMaxStartSheets - static_cast<int64_t>(aList.size());
  // With 999990 entries listed and 50 copies asked for, 10 are added. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp requires.
  const int64_t count = std::clamp<int64_t>(aCount, 0, std::max<int64_t>(room, 0));
  aList.insert(aList.end(), static_cast<size_t>(count), aId);
}

}  // namespace

// Each copy is an entry of its own, in store order: a sheet with id 7 offered three times gives 7,
// 7, 7.
std::vector<int64_t> TOptimization::CreateStartSheets(const ISheets& aSheets) const {
  std::vector<int64_t> list;
  for (int32_t i = 0; i < aSheets.GetCount(); ++i) {
    const ISheetPtr s = aSheets.GetItem(i);
    if (!s || !IsSheetUsed(*s)) continue;
    AppendCopies(list, s->GetId(), GetSheetQuantityToUse(*s));
  }
  return list;
}

TQvPieceConfigList TOptimization::CreateStartFormats(const IFormats& aFormats) const {
  TQvPieceConfigList list;
  for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
    const IFormatPtr f = aFormats.GetItem(i);
    if (!f || !IsPieceUsed(*f)) continue;
    // The remaining quantity is capped at the largest int32_t before the cast; a larger one would
    // turn negative. A piece with nothing left is still listed, with quantity 0.
    list.Add(f->GetId(), static_cast<int32_t>(std::min<uint32_t>(f->GetRemainingQuantity(), 2147483647u)), 0, false,
             0, f->GetEffectivePriority());
  }
  return list;
}

TQvPieceConfigList TOptimization::CreateStartFormats() const {
  const auto& formats = Module().Formats();
  return formats ? CreateStartFormats(*formats) : TQvPieceConfigList();
}

// Stock follows the pieces: a configured material without a piece in use brings in no sheets here,
// although CreateStartSheets would consider them. The stock filter still applies, because
// GetSheetQuantityToUse returns 0 for a sheet that is not used.
void TOptimization::CreateStartFormatsAndSheets(const IFormats& aFormats, const ISheets& aSheets,
                                                TQvPieceConfigList& aStartFormats,
                                                std::vector<int64_t>& aStartSheets) const {
  aStartFormats.Clear(true);
  aStartSheets.clear();
  std::set<int64_t> materials;
  for (int32_t i = 0; i < aFormats.GetCount(); ++i) {
    const IFormatPtr f = aFormats.GetItem(i);
    if (!f || !IsPieceUsed(*f)) continue;
    aStartFormats.Add(f->GetId(), static_cast<int32_t>(std::min<uint32_t>(f->GetRemainingQuantity(), 2147483647u)),
                      0, false, 0, f->GetEffectivePriority());
    if (f->GetMaterial()) materials.insert(f->GetMaterial()->GetId());
  }
  for (int32_t i = 0; i < aSheets.GetCount(); ++i) {
    const ISheetPtr s = aSheets.GetItem(i);
    if (!s || !s->GetMaterial() || !materials.count(s->GetMaterial()->GetId())) continue;
    AppendCopies(aStartSheets, s->GetId(), GetSheetQuantityToUse(*s));
  }
}

void TOptimization::CreateStartFormatsAndSheets(TQvPieceConfigList& aStartFormats,
                                                std::vector<int64_t>& aStartSheets) const {
  TdmCommonBase& dm = Module();
  if (!dm.Formats() || !dm.Sheets()) throw vm::Exception("The data module holds no piece or stock store!");
  CreateStartFormatsAndSheets(*dm.Formats(), *dm.Sheets(), aStartFormats, aStartSheets);
}

// ---------------------------------------------------------------------------
// Run control

std::string CustomOrderWithoutListText(const std::string& aProfileName) {
  return vm::Format("Custom sheet order selected, but no list of sheets available! A run is given no list of stock "
                    "to follow: choose another \"stockOrder.order.direction\" in profile %s",
                    vm::VmQuoteForLog(aProfileName));
}

void TOptimization::ValidateProfiles(const TTryConfigs& aTryConfigs) const {
  VM_ASSERT_MSG(aTryConfigs.Count() > 0, "The settings hold no optimisation profile");
  VM_ASSERT_MSG(aTryConfigs.GetActiveCount() > 0, "No optimisation profile is active");
  for (int32_t i = 0; i < aTryConfigs.Count(); ++i) {
    const TTryConfig& c = *aTryConfigs.GetItem(i);
    if (!c.GetActive()) continue;
    // The values are thrown away; the calls are made for the exception an invalid level raises, so
    // that it comes before Start has changed anything.
    if (c.GetOptimizationLevels().Contains(olAI)) {
      c.GetGaPopulations();  // raises "Unknown AI level!"
      c.GetGaIndividuals();
    }
    switch (c.GetSheetOrder()) {
      case soFromLarge:
      case soFromSmall:
      case soRandom:
        break;
      case soCustom:
        // The job takes its stock from the list (the genetic search too, before it
        // reorders it).
        if (theSheetOrder.empty()) throw EQvProfileError(CustomOrderWithoutListText(c.GetName()));
        break;
      default:
        throw vm::Exception("Unknown sheet order!");
    }
  }
}

void TOptimization::Start() {
  if (theInProgress) throw vm::Exception("An optimisation is already in progress!");
  // The clone is checked before any state changes, so a refused start leaves the jobs and results
  // of the previous run as they were. Later edits of the process-wide settings do not reach this
  // run.
  std::shared_ptr<TSettingsBase> snapshot = GlobalConfig()->Clone();
  ValidateProfiles(snapshot->GetTryConfigs());

  const TInternals::TGrouping& g = snapshot->GetInternals()->Grouping;
  // The thresholds live outside this object, so they are set from the snapshot before any job is
  // made.
  GroupingThresholds() = TGroupingThresholds{g.BigBoundary, g.MidBoundary, g.BigLimit, g.MidLimit};
  // The old jobs were made from pointers into the previous snapshot, so they go before that
  // snapshot is released.
  theJobs->Clear();
  theSettings = std::move(snapshot);
  theBreakSignaled = false;
  theStartTime = Now();
  // Must be set before OnStart and the jobs: JobsFinished ignores a finish while the flag is off,
  // and Drain would return at once after a failed start.
  theInProgress = true;
  try {
    if (OnStart) OnStart(this);
    CreateAndStartJobs();
  } catch (...) {
    // Nothing may keep running after a failed start.
    try {
      // An error during the drain is swallowed so that the rethrow below passes on the one that
      // made the start fail.
      Drain();
    } catch (...) {
    }
    theJobs->Clear();
    theInProgress = false;
    throw;
  }
}

void TOptimization::CreateAndStartJobs() {
  const TTryConfigs& configs = theSettings->GetTryConfigs();
  // This first pass only sizes the progress display. A genetic profile counts its individuals
  // whatever its sheet order; a largest-first profile counts 1, and a random one its tries within
  // the task limit.
  int32_t steps = 0;
  for (int32_t i = 0; i < configs.Count(); ++i) {
    const TTryConfig& c = *configs.GetItem(i);
    if (!c.GetActive()) continue;
    if (c.GetOptimizationLevels().Contains(olAI)) {
      steps += c.GetGaIndividuals();
      continue;
    }
    switch (c.GetSheetOrder()) {
      case soFromLarge:
      case soCustom:
        steps += 1;
        break;
      // A job draws no more orders than it may make tasks.
      case soFromSmall:
        steps += c.GetSmallSheetTriesOn() ? std::clamp(c.GetSmallSheetTries(), 0, TJob::kMaxTasks) : 1;
        break;
      case soRandom:
        steps += std::clamp(c.GetRandomTries(), 0, TJob::kMaxTasks);
        break;
      default:
        throw vm::Exception("Unknown sheet order!");
    }
  }
  TdmCommonBase* dm = dmCommon();
  // A UI process that a caller has already begun is left alone: this method ends only the one it
  // began itself.
  const bool ownUi = !TVmUiProcess::InProgress();
  if (ownUi)
    TVmUiProcess::BeginProcess(dm ? dm->GetTexts()->PreparingOptimization : std::string(), steps,
                               dm ? dm->GetTexts()->PleaseWait : std::string());
  int64_t total = 0;
  bool stopped = false;
  try {
    for (int32_t i = 0; i < configs.Count(); ++i) {
      const TTryConfig& c = *configs.GetItem(i);
      if (!c.GetActive()) continue;
      if (theStopQuery && theStopQuery()) {
        stopped = true;
        break;
      }
      TJob* job = theJobs->CreateJob(&c);
      job->Start();
      total += job->TaskCount();
    }
  } catch (...) {
    if (ownUi) TVmUiProcess::EndProcess();
    throw;
  }
  if (ownUi) TVmUiProcess::EndProcess();
  // With at least one job made, the stop only signals, and the run still ends through the normal
  // path below.
  if (stopped) {
    Stop();
    // Stopped before the first job: nothing runs.
    if (theJobs->Count() == 0) {
      theInProgress = false;
      if (OnFinish) OnFinish(this);
      return;
    }
  }
  VM_ASSERT_MSG(theJobs->Count() > 0, "No job was created");
  // Jobs without a single task would leave nothing to poll for, so the run finishes here. Marking
  // is skipped because there are no tasks to mark.
  if (total == 0) {
    theInProgress = false;
    if (OnFinish) OnFinish(this);
    return;
  }
  // The jobs may have started fewer tasks than the processors allow.
  theJobs->StartMoreTasks();
  // Covers jobs that were already finished during the start. If the job list has reported the
  // finish itself, the flag is off and the second call does nothing.
  if (theJobs->AllFinished()) JobsFinished();
}

void TOptimization::JobsFinished() {
  // Both the job list's event and the check at the end of CreateAndStartJobs can lead here; the
  // first call clears the flag and the other returns, so OnFinish is raised once. The handler
  // already sees InProgress() as false.
  if (!theInProgress) return;
  theInProgress = false;
  MarkTasks();
  if (OnFinish) OnFinish(this);
}

void TOptimization::Update() {
  // CreateAndStartJobs shows such a process while it prepares, so a call arriving then does not
  // poll a half-made job list.
  if (TVmUiProcess::InProgress()) return;
  if (theUpdating) throw vm::Exception("It should never happen!");
  theUpdating = true;
  try {
    theJobs->Update();
    theJobs->CheckTimeLimits();
  } catch (...) {
    // Without this reset, one failed pass would make every later Update throw.
    theUpdating = false;
    throw;
  }
  theUpdating = false;
}

// Returns without waiting for the tasks: the caller goes on calling Update until InProgress() is
// false. The break flag stays set until the next Start.
void TOptimization::Stop() {
  theBreakSignaled = true;
  theJobs->Stop();
}

void TOptimization::Pause() { theJobs->Pause(); }
void TOptimization::Resume() { theJobs->Resume(); }
void TOptimization::CheckTimeLimits() { theJobs->CheckTimeLimits(); }
void TOptimization::SelectBestTask() { theJobs->SelectBestTask(); }

void TOptimization::DeleteNotActiveTasks() {
  theJobs->DeleteNotActiveTasks();
  // Notes are relative to the set they are scored in, so the marks are worked out again for the
  // tasks that remain.
  MarkTasks();
}

void TOptimization::RemoveEmptyJobs() { theJobs->RemoveEmptyJobs(); }

// ---------------------------------------------------------------------------
// Scoring

TTaskNote TOptimization::CreateTaskNote(TTask& aTask) {
  TTaskFields fields;
  aTask.CalcFields(fields.Total, fields.Used, fields.Wasted, fields.Recyclable, kAllMaterialKinds);
  TdmCommonBase* dm = dmCommon();
  std::shared_ptr<ISheets> sheets = dm ? dm->Sheets() : nullptr;
  // An unknown sheet gives no value rather than 0, which keeps "not in the store" apart from "none
  // in stock". The lambda shares ownership of the store, so the store lives at least as long as
  // the lambda.
  const TTaskNote::TStockQuantity stock = [sheets](int64_t aId) -> std::optional<int32_t> {
    if (!sheets) return std::nullopt;
    const ISheetPtr s = sheets->Find(aId);
    if (!s) return std::nullopt;
    return s->GetQuantity();
  };
  return TTaskNote(&aTask, TTaskNote::Measure(aTask.UsedSheets(), fields, stock));
}

// Sums up what the pieces in use still ask for, then has the notes scored against that demand and
// against each other. Without a data module the demand stays zero.
void TOptimization::ScoreNotes(const TOptimization* aOptimization, const std::vector<TTaskNote*>& aNotes) {
  TPieceDemand demand;
  TdmCommonBase* dm = dmCommon();
  if (dm && dm->Formats()) {
    const IFormats& formats = *dm->Formats();
    for (int32_t i = 0; i < formats.GetCount(); ++i) {
      const IFormatPtr f = formats.GetItem(i);
      if (!f || (aOptimization && !aOptimization->IsPieceUsed(*f))) continue;
      const int64_t q = f->GetRemainingQuantity();
      const int64_t e = f->GetEffectivePriority();
      demand.Remaining += q;
      // Only a piece with something left contributes its priority to the levels.
      if (q > 0) demand.Priorities.push_back(static_cast<int32_t>(e));
      // The quantity is weighted by the priority and goes into one of three bands: priority 20
      // with 5 pieces left adds 100 to High, while priority 100 with 5 left adds 500 to Critical.
      if (e >= 100)
        demand.Critical += e * q;
      else if (e >= 10)
        demand.High += e * q;
      else
        demand.Normal += e * q;
    }
  }
  demand.Priorities = PriorityLevels(std::move(demand.Priorities));
  const std::shared_ptr<TSettingsBase> settings = aOptimization ? aOptimization->SettingsPtr() : GlobalConfig();
  TTaskNote::CalcRelativeNotes(aNotes, demand, settings->GetBestSolutionCriteria(),
                               settings->GetInternals()->Priority);
  // A task stopped at a time limit (or by a stop) before its end leaves a plan that took
  // less stock only because it stopped: it never outranks a plan laid to its end.
  std::vector<bool> cutShort(aNotes.size(), false);
  for (size_t i = 0; i < aNotes.size(); ++i) {
    const TTask* task = aNotes[i]->Task();
    // A stop alone does not count: with 100 pieces in demand, a stopped task that placed 100 is
    // complete, and one that placed 90 is cut short.
    cutShort[i] = task && task->BreakSignaled() && aNotes[i]->PieceCount() < demand.Remaining;
  }
  TTaskNote::RankCompletePlansFirst(aNotes, cutShort);
}

void TOptimization::MarkTasks() {
  std::vector<std::unique_ptr<TTaskNote>> notes;
  for (int32_t j = 0; j < theJobs->Count(); ++j) {
    TJob* job = theJobs->Job(j);
    for (int32_t t = 0; t < job->TaskCount(); ++t)
      notes.push_back(std::make_unique<TTaskNote>(CreateTaskNote(*job->Task(t))));
  }
  if (notes.empty()) return;
  // The scoring and the sorting work on plain pointers; the notes vector owns the objects and has
  // to outlive both steps.
  std::vector<TTaskNote*> raw;
  for (auto& n : notes) raw.push_back(n.get());
  ScoreNotes(this, raw);
  AssignMarks(raw);
}

// Needs notes that ScoreNotes has filled in and that each have a task. Notes of 90, 90, 80, 70,
// 60, 50 get the marks 3, 3, 2, 1, 0, 0: equal notes share a mark, and the mark stops falling at
// 0.
void TOptimization::AssignMarks(std::vector<TTaskNote*>& aNotes) {
  std::stable_sort(aNotes.begin(), aNotes.end(), [](const TTaskNote* a, const TTaskNote* b) {
    if (a->Note() != b->Note()) return a->Note() > b->Note();
    return a->Task()->Number() < b->Task()->Number();
  });
  int32_t mark = 3;
  for (size_t i = 0; i < aNotes.size(); ++i) {
    if (i > 0 && aNotes[i]->Note() != aNotes[i - 1]->Note() && mark > 0) --mark;
    aNotes[i]->Task()->SetNote(static_cast<float>(mark));
  }
}

}  // namespace qv
