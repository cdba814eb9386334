// TOptimization: one optimisation run.
//
// It decides which pieces and stock sheets take part, creates one job for every
// active profile through its job list, is polled until every job has finished,
// scores all finished tasks against each other and marks the best ones (3, 2, 1,
// 0) so that the job list can activate the result. The stock and pieces are those
// of the process-wide data module.
//
// The engine drives a run on one thread: ConfigureInput, Start, then Update while
// InProgress (Stop when asked), then SelectBestTask, DeleteNotActiveTasks,
// RemoveEmptyJobs, and the result is ActiveTask.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uIFormat.h"
#include "uIMaterial.h"
#include "uIProject.h"
#include "uISheet.h"
#include "uJobs.h"
#include "uSettingsBase.h"
#include "uTaskNote.h"
#include "uVmExceptions.h"

namespace qv {

class TEngineClock;

// A profile the run cannot start with; the message names the profile, and the engine
// program adds where the profile was given.
using vm::Exception;
VM_DECLARE_EXCEPTION(EQvProfileError, Exception);

// "Custom sheet order selected, but no list of sheets available!" with the profile.
std::string CustomOrderWithoutListText(const std::string& aProfileName);

enum TUseStocks : uint8_t { usAll = 0, usStandardOnly = 1, usWasteOnly = 2 };

class TOptimization {
 public:
  using TJobEvent = std::function<void(TOptimization* aSender, TJob* aJob)>;
  using TTaskEvent = std::function<void(TOptimization* aSender, TTask* aTask)>;
  using TProgressEvent = std::function<void(TOptimization* aSender, float aProgress)>;
  using TNotify = std::function<void(TOptimization* aSender)>;

  // The most physical stock items one run lists for a job.
  static constexpr int64_t kMaxStartSheets = 1000000;
  // How long Clear and the destructor wait for a stopped search to drain.
  static constexpr double kDrainSeconds = 30;

  TOptimization();
  ~TOptimization();
  TOptimization(const TOptimization&) = delete;
  TOptimization& operator=(const TOptimization&) = delete;

  // Stops and drains a running search, then destroys every job and empties the
  // stock order and the filters.
  void Clear();

  // Every material of the store; pieces by material.
  void ConfigureInput(bool aAllowUseMoreThanAvailable);
  // The pieces of aMaterials that belong to aProjects.
  void ConfigureInput(const std::vector<IProjectPtr>& aProjects, const std::vector<IMaterialPtr>& aMaterials,
                      TUseStocks aUseStocks, bool aAllowUseMoreThanAvailable);
  void ConfigureInput(const std::vector<IMaterialPtr>& aMaterials, TUseStocks aUseStocks,
                      bool aAllowUseMoreThanAvailable);
  void ConfigureInput(const std::vector<IFormatPtr>& aPieces, TUseStocks aUseStocks, bool aAllowUseMoreThanAvailable);

  bool IsPieceUsed(const IFormat& aPiece) const;
  bool IsSheetUsed(const ISheet& aSheet) const;
  // How many copies of a stock sheet to offer: three times the demand of its
  // material by area, bounded by the stock unless more may be used.
  int32_t GetSheetQuantityToUse(const ISheet& aSheet) const;
  // The most copies of a stock sheet a task may lay out: its available quantity, or
  // kMaxStartSheets when more than that may be used of it; 0 when it is not used.
  int64_t GetSheetQuantityLimit(const ISheet& aSheet) const;
  std::vector<int64_t> CreateStartSheets(const ISheets& aSheets) const;
  TQvPieceConfigList CreateStartFormats(const IFormats& aFormats) const;
  TQvPieceConfigList CreateStartFormats() const;
  // Pieces in use, and the stock of the materials those pieces are of.
  void CreateStartFormatsAndSheets(const IFormats& aFormats, const ISheets& aSheets, TQvPieceConfigList& aStartFormats,
                                   std::vector<int64_t>& aStartSheets) const;
  // The same over the data module's stores.
  void CreateStartFormatsAndSheets(TQvPieceConfigList& aStartFormats, std::vector<int64_t>& aStartSheets) const;

  // Run control (driving thread).
  // Refused while a run is in progress; every active profile is checked before
  // anything starts, and a failure leaves nothing running. A stop asked for through
  // the stop query while the jobs are made (one per active profile, which for many
  // profiles takes a while) makes no further job and stops the ones made.
  void Start();
  // One polling pass: the jobs and their tasks, then the time limits.
  void Update();
  void Stop();
  void Pause();
  void Resume();
  void CheckTimeLimits();
  void SelectBestTask();
  void DeleteNotActiveTasks();
  void RemoveEmptyJobs();
  // Scores every task of every job and marks them 3, 2, 1 or 0 (equal notes, equal
  // marks; sorted by the note, ties by the lower task number).
  void MarkTasks();

  bool BreakSignaled() const { return theBreakSignaled; }
  bool InProgress() const { return theInProgress; }
  vm::TDateTime StartTime() const { return theStartTime; }
  TJobs& Jobs() { return *theJobs; }
  const TJobs& Jobs() const { return *theJobs; }
  std::vector<int64_t>& SheetOrder() { return theSheetOrder; }
  const std::vector<int64_t>& SheetOrder() const { return theSheetOrder; }
  uint64_t CombinationCount() const { return theJobs->CombinationCount(); }
  float Progress() const { return theJobs->Progress(); }
  TJob* ActiveJob() const { return theJobs->ActiveJob(); }
  TTask* ActiveTask() const { return theJobs->ActiveTask(); }
  bool UsePieces() const { return theUsePieces; }
  TUseStocks UseStocks() const { return theUseStocks; }
  bool AllowUseMoreThanAvailable() const { return theAllowUseMoreThanAvailable; }

  // The settings the run works with: a snapshot taken by Start, else the
  // process-wide settings.
  const TSettingsBase& Settings() const { return *SettingsPtr(); }
  std::shared_ptr<TSettingsBase> SettingsPtr() const;

  // The clock of the run's time rules (a monotonic one unless set; for tests).
  void SetClock(std::shared_ptr<TEngineClock> aClock);
  vm::TDateTime Now() const;
  // The limit of tasks running at once (the processors this process may use
  // unless set).
  void SetMaxRunningTasks(int32_t aValue);

  // A note of one task, measured through its used sheets and the data module's stock.
  static TTaskNote CreateTaskNote(TTask& aTask);
  // The relative scoring of a set of notes: the demand of the pieces in use by the
  // run (all pieces without a run), the weights of the run's settings.
  static void ScoreNotes(const TOptimization* aOptimization, const std::vector<TTaskNote*>& aNotes);
  // Sorts scored notes (highest first, ties by the lower task number, stable) and
  // gives their tasks the marks 3, 2, 1, 0: a lower note than the one before
  // takes the next lower mark.
  static void AssignMarks(std::vector<TTaskNote*>& aNotes);

  // Points the six handlers of a job list at the run's forwarders (the run's own
  // list is bound at construction); UnbindJobs clears all six again, so a list
  // that outlives its ties to the run reports nothing to it.
  void BindJobs(TJobs& aJobs);
  void UnbindJobs(TJobs& aJobs);
  // A new job list of the run, bound to it (the run's own list is made this way).
  std::unique_ptr<TJobs> CreateJobs();

  // Asked by Start before it makes each job: true stops the run there (as Stop would
  // once the start has returned). Unset: never.
  using TStopQuery = std::function<bool()>;
  void SetStopQuery(TStopQuery aQuery) { theStopQuery = std::move(aQuery); }

  TJobEvent OnNewJob, OnDeleteJob;
  TTaskEvent OnNewTask, OnDeleteTask;
  TProgressEvent OnProgress;
  TNotify OnStart, OnFinish;

 private:
  void ValidateProfiles(const TTryConfigs& aTryConfigs) const;
  void CreateAndStartJobs();
  void JobsFinished();
  void Drain();

  bool theBreakSignaled = false;
  bool theInProgress = false;
  vm::TDateTime theStartTime = 0;
  std::vector<int64_t> theSheetOrder;
  std::map<int64_t, IFormatPtr> thePiecesToUse;
  std::map<int64_t, IMaterialPtr> theMaterialsToUse;
  bool theUsePieces = false;
  TUseStocks theUseStocks = usAll;
  bool theAllowUseMoreThanAvailable = false;
  std::unique_ptr<TJobs> theJobs;
  bool theUpdating = false;
  int32_t theMaxRunningTasks = 0;  // 0: the processor count
  std::shared_ptr<TSettingsBase> theSettings;
  std::shared_ptr<TEngineClock> theClock;
  TStopQuery theStopQuery;
};

}  // namespace qv
