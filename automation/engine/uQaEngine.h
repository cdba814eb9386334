// The engine object: loads a job's input into the engine data module, drives one
// optimisation run from the calling thread and reports it through six events.
//
// The run itself (qv::TOptimization of the data module) works on the worker pool;
// Optimize starts it, polls it, reports progress at most once a second and only
// when something changed, stops it when Terminate was called (from any thread) or
// the job server's active job was cancelled, and hands the best task to OnFinish.
// A job that Terminate stopped before its end (the server's shutdown) fails: its
// plan is cut short, and a plan cut short is never a job's result. The command line
// writes it all the same: the user who stops a run asks for the best plan so far.
// An exception inside the loop stops the run and waits for its searches to end
// before it passes on, so that no search outlives the data it reads.
//
// The engine uses the process-wide settings (qv::GlobalConfig) and the process-wide
// engine data module (dmQaCommon), which must exist for as long as the engine runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "uQaResultFile.h"
#include "uQaServer.h"
#include "uQvJsonDocument.h"
#include "uQvReaderMembers.h"
#include "uSettingsBase.h"

namespace qv {
class TTask;
}

namespace qa {

class TQaEngine : public IQaJobRunner {
 public:
  using TNotifyEvent = std::function<void(TQaEngine* aSender)>;
  using TProgressEvent = std::function<void(TQaEngine* aSender, bool& aStop, float aProgress, uint64_t aCount)>;
  using TIdleEvent = std::function<void(TQaEngine* aSender, bool& aStop)>;
  using TFinishEvent = std::function<void(TQaEngine* aSender, qv::TTask* aTask)>;
  using TExceptionEvent = std::function<void(TQaEngine* aSender, const std::exception& aError, bool& aStop)>;

  TQaEngine(uint16_t aSrvPort, std::string aSrvCertPath, std::string aSrvKeyPath, std::string aSrvStorePath);
  ~TQaEngine() override = default;
  TQaEngine(const TQaEngine&) = delete;
  TQaEngine& operator=(const TQaEngine&) = delete;

  // Any thread; final: a terminated engine stops a run at its first pass (and while
  // the run makes its jobs).
  void Terminate() { theTerminated.store(true); }
  bool Terminated() const { return theTerminated.load() || (theStopSignal && theStopSignal->load()); }
  // A flag that terminates the engine as soon as it is set (a signal handler's, which
  // cannot call Terminate); it must outlive the engine.
  void SetStopSignal(const std::atomic<bool>* aFlag) { theStopSignal = aFlag; }
  // Whether the last run was stopped by Terminate before it ended by itself: its plan
  // is whatever the searches had found by then.
  bool RunCutShort() const { return theRunCutShort; }
  // Server mode: why the last run's plan is not its job's result, as the clients are
  // told (the server's stop cut the run short, or a client removed the job while it
  // ran); "" when it is the result. OnFinish then shows no plan (the server's line of
  // the job's end says why).
  const std::string& DroppedPlanReason() const { return theDroppedPlanReason; }
  // Server mode: "Job <id> (<address>)" of the last run's job, for the console; "" on
  // the command line.
  const std::string& JobLabel() const { return theJobLabel; }

  // Clears the run and empties the five input stores; messages give lengths in
  // millimetres again.
  void ResetInput();
  // Loads devices, edge bands, materials, stock and pieces, in this order; the run's
  // messages give lengths in the input's length unit. A loader's failure passes to
  // the caller.
  bool LoadInput(const qv::TJsonValue& aData);
  // The same from a file, read and parsed once. A file that does not exist or is not
  // valid JSON raises, naming the file.
  bool LoadInput(const std::string& aFileName);

  void RunOptimization(bool aAllowUseMoreThanAvailable, qv::TBestSolutionCriterion aBestSolutionCriterion);
  void Optimize(bool aAllowUseMoreThanAvailable, qv::TBestSolutionCriterion aBestSolutionCriterion,
                TQaServer* aServer);

  // The best task of the last run, or null.
  qv::TTask* ActiveTask() const;

  // The server loop: serves jobs until Terminate. An exception that ends the loop
  // (EQaServerError when the job server cannot start: port taken, certificate, store
  // folder) goes to OnException and then on to the caller.
  void Run();
  // Runs the job server's active job (server mode). Each job runs on its own copy of
  // the settings the engine started with, its "config" (profiles, internals) laid
  // over them.
  bool RunJob(TQaServer& aServer, TJobErrorCode& aErrorCode, std::string& aErrorDesc) override;

  uint16_t SrvPort() const { return theSrvPort; }
  const std::string& SrvCertPath() const { return theSrvCertPath; }
  const std::string& SrvKeyPath() const { return theSrvKeyPath; }
  const std::string& SrvStorePath() const { return theSrvStorePath; }

  TNotifyEvent OnStart;
  TNotifyEvent OnProcess;
  TProgressEvent OnProgress;
  TIdleEvent OnIdle;
  TFinishEvent OnFinish;
  TExceptionEvent OnException;
  // The job server listens (server mode).
  std::function<void(TQaServer& aServer)> OnServerStarted;
  // Limits and network settings of the job server.
  TQaServerSettings ServerSettings;
  // Where a quiet command line (-q) shows the run's warnings that name the pieces its
  // plan leaves (with the count lines of their summary); null: only the log has them.
  std::function<void(const std::string&)> QuietRunWarning;

 private:
  // Calls a handler that receives the stop flag; a handler that sets it terminates.
  template <class F, class... A>
  void CallWithStop(const F& aHandler, A&&... aArgs);
  // The job's warnings about its profiles: which ones run where its "config" gives no
  // list (aStartupProfiles), and an active profile without an overall time limit.
  void NoteJobProfiles(const qv::TJsonValue& aMessage, const qv::TSettingsBase& aSettings,
                       bool aStartupProfiles) const;

  std::atomic<bool> theTerminated{false};
  const std::atomic<bool>* theStopSignal = nullptr;
  bool theRunCutShort = false;
  std::string theDroppedPlanReason;
  std::string theJobLabel;
  uint16_t theSrvPort;
  std::string theSrvCertPath, theSrvKeyPath, theSrvStorePath;
  std::shared_ptr<qv::TSettingsBase> theStartupSettings;
};

// The members of a job's message that some step of the job reads (the reference of the
// protocol is checked against it).
qv::TReaderKeys JobMessageMemberKeys();

}  // namespace qa
