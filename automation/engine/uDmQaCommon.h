// The engine's data module: the one process-wide common data module of the engine.
//
// It owns the five stores the input file fills (devices, materials, edge bands,
// stock, pieces) and gives the base fresh in-memory stores for results, projects and
// templates, which stay empty in the engine. The base owns the optimisation run.
// Create() builds the module; Install() makes it the process-wide module that the
// tasks and the run look their stock and pieces up in.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "uDmCommonBase.h"
#include "uQvInputFile.h"
#include "uQvPiecesLeft.h"

namespace qv {
class TTask;
}

namespace qa {

class TdmQaCommon : public qv::TdmCommonBase {
 public:
  static std::shared_ptr<TdmQaCommon> Create() { return qv::TdmCommonBase::Create<TdmQaCommon>(); }
  using qv::TdmCommonBase::CreateDefaultProject;

  // The stores of the input file.
  qv::TQvInputStores& Input() { return theInput; }
  const qv::TQvInputStores& Input() const { return theInput; }
  // Every piece the input asks for: the quantities of the piece store and the pieces
  // the reader left out. What a plan does not place of them is left.
  int64_t DemandedPieces() const;
  // The pieces aTask places on its used sheets (0 without a task).
  static int64_t PlacedPieces(const qv::TTask* aTask);
  // Every piece the input asks for that aTask (none: nothing laid out) does not place,
  // with how many and why (qv::FindPiecesLeft over the input's pieces and stock, then
  // the pieces the reader left out), as the last run ended (NoteRunEnd). Worked out
  // once for a task until the next NoteRunEnd.
  const std::vector<qv::TPieceLeft>& PiecesLeft(const qv::TTask* aTask);
  // A run has ended: stopped before its end or not, with standard stock items usable
  // beyond their quantity or not, a time limit of its jobs come up or not. Forgets the
  // pieces left found before.
  void NoteRunEnd(bool aStopped, bool aMoreThanAvailable, bool aTimeUp = false);

  // A worker finished a search (called on the worker's thread): wakes the polling
  // loop waiting in WaitForTaskWorkers, so the task takes its next stock item at once.
  void ForceTaskWorkersUpdate() override;
  // Waits until a worker has finished a search since the last wait, or aTimeout passed.
  void WaitForTaskWorkers(std::chrono::microseconds aTimeout);

 protected:
  // Creates the raw stores, wired to each other, before the base asks for them.
  TdmQaCommon();
  friend class qv::TdmCommonBase;

  std::shared_ptr<qv::IDevices> CreateDevices() override { return theInput.Devices; }
  std::shared_ptr<qv::IMaterials> CreateMaterials() override { return theInput.Materials; }
  std::shared_ptr<qv::IBands> CreateBands() override { return theInput.Bands; }
  std::shared_ptr<qv::ISheets> CreateSheets() override { return theInput.Sheets; }
  std::shared_ptr<qv::IFormats> CreateFormats() override { return theInput.Formats; }
  std::shared_ptr<qv::IResults> CreateResults() override;
  std::shared_ptr<qv::IProjects> CreateProjects() override;
  std::shared_ptr<qv::ITemplates> CreateTemplates() override;

  void StartTransaction() override {}
  void Commit() override {}
  void Rollback() override {}
  // A new project of the project store; raises when the store cannot make one.
  qv::IProjectPtr CreateDefaultProject() override;

 private:
  qv::TQvInputStores theInput;
  bool theRunStopped = false, theRunMoreThanAvailable = false, theRunTimeUp = false;
  bool thePiecesLeftKnown = false;
  const qv::TTask* thePiecesLeftTask = nullptr;
  std::vector<qv::TPieceLeft> thePiecesLeft;
  std::mutex theWakeLock;
  std::condition_variable theWakeUp;
  bool theWake = false;
};

// The process-wide engine data module, or null.
TdmQaCommon* dmQaCommon();
// The pause of the engine's polling loop: at most aTimeout, less when a worker of the
// engine's data module finished a search (a plain sleep without a module).
void PauseForTaskWorkers(std::chrono::microseconds aTimeout);
// Installs aModule as the engine's and the common data module (null removes it).
void SetDmQaCommon(std::shared_ptr<TdmQaCommon> aModule);
// Stops whatever still runs in the module's optimisation and ends the worker pool, so
// that no thread outlives the data it works on; never raises.
void FinishDmQaCommonRun() noexcept;

}  // namespace qa
