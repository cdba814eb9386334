/*
 * Counts pieces demanded, placed and left over for a run, and lets the polling loop sleep until a
 * search ends. The module sits in a file-level shared pointer that SetDmQaCommon fills and the
 * free functions read through dmQaCommon, which hands out a non-owning pointer. NoteRunEnd stores
 * how a run ended and drops the cached list, so PiecesLeft must be asked after it to reflect that
 * run.
 */
#include "uDmQaCommon.h"

#include <thread>

#include "uIFormat.h"
#include "uOptimization.h"
#include "uProjects.h"
#include "uResults.h"
#include "uTask.h"
#include "uTemplates.h"
#include "uUsedSheets.h"
#include "uVmExceptions.h"

namespace qa {

namespace {
std::shared_ptr<TdmQaCommon> gModule;
}

TdmQaCommon::TdmQaCommon() : theInput(qv::TQvInputStores::Create()) {}

std::shared_ptr<qv::IResults> TdmQaCommon::CreateResults() { return qv::TResultsMemory::Create(); }
std::shared_ptr<qv::IProjects> TdmQaCommon::CreateProjects() { return qv::TProjectsMemory::Create(); }
std::shared_ptr<qv::ITemplates> TdmQaCommon::CreateTemplates() { return qv::TTemplatesMemory::Create(); }

qv::IProjectPtr TdmQaCommon::CreateDefaultProject() {
  qv::IProjectPtr project = Projects()->CreateProject();
  if (!project) throw vm::Exception("Failed to create a project!");
  return project;
}

int64_t TdmQaCommon::DemandedPieces() const {
  // Skipped pieces of 3 and formats with quantities 4 and 5 give 12.
  int64_t demanded = theInput.SkippedPieces();
  if (theInput.Formats)
    for (int32_t i = 0; i < theInput.Formats->GetCount(); ++i) demanded += theInput.Formats->GetItem(i)->GetQuantity();
  return demanded;
}

int64_t TdmQaCommon::PlacedPieces(const qv::TTask* aTask) {
  int64_t placed = 0;
  if (aTask) {
    const qv::TUsedSheets& sheets = aTask->UsedSheets();
    for (int32_t i = 0; i < sheets.Count(); ++i) placed += sheets.GetItem(i)->UsedFormats().Count();
  }
  return placed;
}

const std::vector<qv::TPieceLeft>& TdmQaCommon::PiecesLeft(const qv::TTask* aTask) {
  // The flag is needed beside the pointer because a null task is a valid key, equal to the initial
  // pointer.
  if (thePiecesLeftKnown && thePiecesLeftTask == aTask) return thePiecesLeft;
  thePiecesLeft.clear();
  // Lowered before the search, so that an exception from it leaves no half-made result marked as
  // known.
  thePiecesLeftKnown = false;
  const std::vector<qv::TSkippedPiece> skipped = theInput.SkippedPieceList();
  if (theInput.Formats && theInput.Sheets)
    thePiecesLeft = qv::FindPiecesLeft(aTask, *theInput.Formats, *theInput.Sheets,
                                       qv::RunEndOf(aTask, theRunStopped, theRunMoreThanAvailable, theRunTimeUp), skipped);
  thePiecesLeftKnown = true;
  thePiecesLeftTask = aTask;
  return thePiecesLeft;
}

void TdmQaCommon::NoteRunEnd(bool aStopped, bool aMoreThanAvailable, bool aTimeUp) {
  theRunStopped = aStopped;
  theRunTimeUp = aTimeUp;
  theRunMoreThanAvailable = aMoreThanAvailable;
  thePiecesLeftKnown = false;
  thePiecesLeftTask = nullptr;
  thePiecesLeft.clear();
}

TdmQaCommon* dmQaCommon() { return gModule.get(); }

void TdmQaCommon::ForceTaskWorkersUpdate() {
  {
    // Setting the flag under the lock keeps a wake from falling between the waiter's check and its
    // sleep.
    std::lock_guard<std::mutex> lock(theWakeLock);
    theWake = true;
  }
  theWakeUp.notify_all();
}

void TdmQaCommon::WaitForTaskWorkers(std::chrono::microseconds aTimeout) {
  std::unique_lock<std::mutex> lock(theWakeLock);
  // A flag raised before this call ends the wait at once; spurious wakeups do not.
  theWakeUp.wait_for(lock, aTimeout, [this] { return theWake; });
  // Several finishes before this point count as one wake.
  theWake = false;
}

void PauseForTaskWorkers(std::chrono::microseconds aTimeout) {
  if (TdmQaCommon* module = dmQaCommon())
    module->WaitForTaskWorkers(aTimeout);
  else
    std::this_thread::sleep_for(aTimeout);
}

void SetDmQaCommon(std::shared_ptr<TdmQaCommon> aModule) {
  // Copied first, since the move below empties aModule.
  gModule = aModule;
  qv::SetDmCommon(std::move(aModule));
}

void FinishDmQaCommonRun() noexcept {
  try {
    if (TdmQaCommon* module = dmQaCommon()) module->Optimization()->Clear();
  } catch (...) {
  }
  // A separate try, so the worker pool is ended even when clearing throws.
  try {
    qv::TTask::FinalizeWorkerManager();
  } catch (...) {
  }
}

}  // namespace qa
