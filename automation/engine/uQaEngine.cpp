#include "uQaEngine.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "uDmQaCommon.h"
#include "uOptimization.h"
#include "uQaGlobalConfig.h"
#include "uQaServerLoop.h"
#include "uQvJsonChecked.h"
#include "uQvDomainServices.h"
#include "uQvJsonCommon.h"
#include "uQvJsonStore.h"
#include "uQvPiecesLeft.h"
#include "uQvRunWarnings.h"
#include "uQvSettingsReader.h"
#include "uTask.h"
#include "uVmApplication.h"
#include "uVmExceptions.h"
#include "uVmLog.h"

namespace qa {

namespace {

// What the console shows of a job that a client removed while it ran (the clients
// get its sCanceled and its JobDelete).
const char* const kRemovedWhileRunningText = "Cancelled: the job was removed while it ran; it has no plan.";

qv::TOptimization& TheRun() {
  TdmQaCommon* module = dmQaCommon();
  if (!module) throw vm::EInvalidOperation("The engine data module does not exist!");
  return *module->Optimization();
}

// Stops a run and waits for its searches to end; never raises.
void StopAndDrain(qv::TOptimization& aRun) noexcept {
  try {
    aRun.Clear();
  } catch (...) {
  }
}

}  // namespace

TQaEngine::TQaEngine(uint16_t aSrvPort, std::string aSrvCertPath, std::string aSrvKeyPath, std::string aSrvStorePath)
    : theSrvPort(aSrvPort),
      theSrvCertPath(std::move(aSrvCertPath)),
      theSrvKeyPath(std::move(aSrvKeyPath)),
      theSrvStorePath(std::move(aSrvStorePath)) {}

template <class F, class... A>
void TQaEngine::CallWithStop(const F& aHandler, A&&... aArgs) {
  if (!aHandler) return;
  bool stop = Terminated();
  aHandler(this, stop, std::forward<A>(aArgs)...);
  if (stop) Terminate();
}

void TQaEngine::ResetInput() {
  TheRun().Clear();
  dmQaCommon()->NoteRunEnd(false, false);
  dmQaCommon()->Input().Clear();
  qv::DomainServices().InputLengthUnits = qv::luDefault;
}

bool TQaEngine::LoadInput(const qv::TJsonValue& aData) {
  TheRun();
  dmQaCommon()->Input().Load(aData, false);
  qv::DomainServices().InputLengthUnits = dmQaCommon()->Input().Units.Length;
  return true;
}

bool TQaEngine::LoadInput(const std::string& aFileName) {
  TheRun();
  dmQaCommon()->Input().Load(aFileName, false);
  qv::DomainServices().InputLengthUnits = dmQaCommon()->Input().Units.Length;
  return true;
}

void TQaEngine::RunOptimization(bool aAllowUseMoreThanAvailable, qv::TBestSolutionCriterion aBestSolutionCriterion) {
  Optimize(aAllowUseMoreThanAvailable, aBestSolutionCriterion, nullptr);
}

void TQaEngine::Optimize(bool aAllowUseMoreThanAvailable, qv::TBestSolutionCriterion aBestSolutionCriterion,
                         TQaServer* aServer) {
  using Clock = std::chrono::steady_clock;
  qv::TOptimization& run = TheRun();
  // A warning the searches give for every sheet they lay out is summarised; a job's
  // count with the warnings about its client's address, naming this job even when the
  // last search writes the counts after the job has ended.
  TQaServer::TJobWarningWriters writers;
  if (aServer) {
    writers = aServer->ActiveJobWarnings();
  } else if (QuietRunWarning) {
    // A quiet command line still names the pieces its plan leaves.
    writers.Warning = [quiet = QuietRunWarning](const std::string& aLine) {
      vm::VmApp().Log().Warning(aLine);
      if (qv::IsPieceLeftLine(aLine)) quiet(aLine);
    };
    writers.Summary = writers.Warning;
  }
  const qv::TRunWarningSummary warnings(std::move(writers.Warning), std::move(writers.Summary));
  if (OnStart) OnStart(this);
  qv::GlobalConfig()->GetResults()->BestSolutionCriterion = aBestSolutionCriterion;
  theRunCutShort = false;
  theDroppedPlanReason.clear();
  theJobLabel = aServer ? aServer->ActiveJobLabel() : std::string();
  const auto stopAsked = [this, aServer] {
    return Terminated() || (aServer && aServer->GetActiveJobState() == TJobState::sCanceled);
  };
  // The system timer of this platform is fine-grained already: nothing to raise.
  try {
    run.ConfigureInput(aAllowUseMoreThanAvailable);
    // A run of many profiles takes a while to make its jobs: a stop is heard meanwhile.
    struct TStopQueryScope {
      qv::TOptimization& Run;
      ~TStopQueryScope() { Run.SetStopQuery(nullptr); }
    } stopQueryScope{run};
    run.SetStopQuery(stopAsked);
    run.Start();
    run.SetStopQuery(nullptr);
    if (run.BreakSignaled() && Terminated()) theRunCutShort = true;
    float lastProgress = 0;
    uint64_t lastCount = 0;
    Clock::time_point lastReport = Clock::now();
    Clock::time_point lastLook = lastReport;
    while (run.InProgress()) {
      run.Update();
      if (OnProcess) {
        OnProcess(this);
      } else {
        PauseForTaskWorkers(std::chrono::milliseconds(1));
      }
      // Progress and count are sums over every job: read only when a report may be due,
      // and then at most ten times a second.
      const Clock::time_point now = Clock::now();
      const bool due = now - lastReport >= std::chrono::seconds(1) && now - lastLook >= std::chrono::milliseconds(100);
      if (due) lastLook = now;
      const float progress = due ? run.Progress() : lastProgress;
      const uint64_t count = due ? run.CombinationCount() : lastCount;
      if (due && (progress != lastProgress || count != lastCount)) {
        if (aServer) aServer->UpdateJobProgress(progress, count);
        CallWithStop(OnProgress, progress, count);
        lastProgress = progress;
        lastCount = count;
        lastReport = now;
      } else {
        CallWithStop(OnIdle);
      }
      if (run.InProgress() && stopAsked()) {
        if (Terminated()) theRunCutShort = true;
        run.Stop();
      }
    }
    // Asked before the jobs without a plan are removed: a run that ends without one at
    // its time limit leaves its pieces for the time.
    bool timeUp = false;
    for (int32_t i = 0; i < run.Jobs().Count(); ++i) timeUp = timeUp || run.Jobs().Job(i)->TimeUp();
    run.SelectBestTask();
    run.DeleteNotActiveTasks();
    run.RemoveEmptyJobs();
    if (TdmQaCommon* module = dmQaCommon()) module->NoteRunEnd(theRunCutShort, aAllowUseMoreThanAvailable, timeUp);
  } catch (...) {
    StopAndDrain(run);
    throw;
  }
  if (aServer && theRunCutShort)
    theDroppedPlanReason = kStoppedBeforeEndText;
  else if (aServer && aServer->GetActiveJobState() == TJobState::sCanceled)
    theDroppedPlanReason = kRemovedWhileRunningText;
  if (OnFinish) OnFinish(this, run.ActiveTask());
  // Each piece the plan leaves is named with why, one warning kind per reason (a plan
  // that is no job's result names none); the reader's own warning names a piece it left
  // out. The summary writes the first few of each reason and counts the rest: those are
  // given as their reason's heading alone, so that a stopped job of a million pieces is
  // not held up by formatting lines nobody sees. Every line of a reason is of the kind of
  // its heading, whatever the names its text quotes, so the lines written are those that
  // name a piece and the count says how many more there are.
  if (TdmQaCommon* module = dmQaCommon(); module && theDroppedPlanReason.empty()) {
    std::map<qv::TPieceLeftReason, uint64_t> named;
    for (const qv::TPieceLeft& piece : module->PiecesLeft(run.ActiveTask())) {
      if (piece.Reason == qv::plSkipped) continue;
      const std::string heading = qv::PieceLeftHeading(piece.Reason);
      if (named[piece.Reason]++ < vm::TVmWarningSummary::kPerKind)
        qv::RunWarning(qv::PieceLeftWarning(piece), heading);
      else
        qv::RunWarning(heading + ":", heading);
    }
  }
}

qv::TTask* TQaEngine::ActiveTask() const {
  TdmQaCommon* module = dmQaCommon();
  return module ? module->Optimization()->ActiveTask() : nullptr;
}

void TQaEngine::Run() {
  TQaServerLoop::TOptions options;
  options.Port = theSrvPort;
  options.CertPath = theSrvCertPath;
  options.KeyPath = theSrvKeyPath;
  options.StorePath = theSrvStorePath;
  options.Settings = ServerSettings;
  // A stop of the engine (a signal among them) is the job server's stop too.
  options.Settings.StopRequested = [this, outer = ServerSettings.StopRequested] {
    return Terminated() || (outer && outer());
  };
  TQaServerLoop loop(*this, std::move(options));
  loop.OnProcess = [this, &loop] {
    if (OnProcess) OnProcess(this);
    if (Terminated()) loop.Terminate();
  };
  loop.OnStarted = [this](TQaServer& aServer) {
    if (OnServerStarted) OnServerStarted(aServer);
  };
  // Every job starts from the settings the engine was started with.
  theStartupSettings = std::shared_ptr<qv::TSettingsBase>(qv::GlobalConfig()->Clone());
  if (Terminated()) return;
  try {
    loop.Run();
  } catch (const std::exception& e) {
    if (OnException) {
      bool stop = true;
      OnException(this, e, stop);
    }
    throw;
  }
}

namespace {

// Makes a job's own settings the process-wide ones for the length of the job.
class TJobSettings {
 public:
  TJobSettings(std::shared_ptr<qv::TSettingsBase> aJob, std::shared_ptr<qv::TSettingsBase> aStartup)
      : theStartup(std::move(aStartup)) {
    qv::SetGlobalConfig(std::move(aJob));
  }
  ~TJobSettings() { qv::SetGlobalConfig(theStartup); }

 private:
  std::shared_ptr<qv::TSettingsBase> theStartup;
};

// Every member of a job's message some step reads: the request's own and those of the
// job run.
constexpr std::string_view kJobMessageKeys[] = {"id", "cmd", "config", "input", "allowOverstock",
                                                "bestSolutionCriterion"};

// Why a member of the job that must be an object (when present) is refused.
std::string NoObjectText(std::string_view aMember, const qv::TJsonValue* aValue) {
  const std::string member = qv::QuoteForMessage(aMember);
  if (!aValue) return "Missing " + member + ": an object is expected";
  std::string found;
  switch (aValue->Type()) {
    case qv::TJsonType::jtNull: found = "null"; break;
    case qv::TJsonType::jtBoolean: found = "a Boolean " + qv::ValueForMessage(*aValue); break;
    case qv::TJsonType::jtNumber: found = "a number " + qv::ValueForMessage(*aValue); break;
    case qv::TJsonType::jtString: found = "a text " + qv::ValueForMessage(*aValue); break;
    case qv::TJsonType::jtArray: found = "an array " + qv::ValueForMessage(*aValue); break;
    case qv::TJsonType::jtObject: found = "an object"; break;
  }
  return "Wrong type for " + member + ": an object is expected, not " + found;
}

}  // namespace

void TQaEngine::NoteJobProfiles(const qv::TJsonValue& aMessage, const qv::TSettingsBase& aSettings,
                                bool aStartupProfiles) const {
  const qv::TTryConfigs& profiles = aSettings.GetTryConfigs();
  if (aStartupProfiles) {
    // A job that gives a "config" without a profile list runs on profiles it did not
    // name: it is told which ones.
    const qv::TJsonValue* config = aMessage.Find("config");
    const bool configGiven = config && config->IsObject();
    const auto* startup = dynamic_cast<const TQaGlobalConfig*>(theStartupSettings.get());
    if (startup && startup->BuiltInProfiles()) {
      qv::JsonWarning(configGiven ? "The job runs on the built-in profiles, which have no time limit: the job's "
                                    "\"config\" gives no profile list, nor does the server's configuration"
                                  : "The job runs on the built-in profiles, which have no time limit: the server's "
                                    "configuration gives no profile list, nor does the job's \"config\"");
    } else if (configGiven) {
      std::string names;
      for (int i = 0; i < profiles.GetActiveCount(); ++i) {
        if (i == 3) {
          names += " and " + std::to_string(profiles.GetActiveCount() - i) + " more";
          break;
        }
        names += (i ? ", " : "") + qv::QuoteForMessage(profiles.GetActiveItem(i)->GetName());
      }
      qv::JsonWarning("The job runs on the profiles of the server's configuration (active: " + names +
                      "): the job's \"config\" gives no profile list");
    }
  }
  // A profile without an overall time limit searches until its search ends, however
  // long that takes: said once a job, naming the first such profile.
  int unbounded = 0;
  const qv::TTryConfig* first = nullptr;
  for (int i = 0; i < profiles.GetActiveCount(); ++i) {
    const qv::TTryConfig* profile = profiles.GetActiveItem(i);
    if (profile->GetMaxTimeOn() && profile->GetMaxTime() > 0) continue;
    if (!first) first = profile;
    ++unbounded;
  }
  if (first)
    qv::JsonWarning("Profile " + qv::QuoteForMessage(first->GetName()) + " has no time limit (\"maxTime\" " +
                    (first->GetMaxTimeOn() ? "enabled with a limit of 0" : "not enabled") +
                    "): the job runs until its search ends" +
                    (unbounded > 1 ? " (" + std::to_string(unbounded - 1) + " more active profiles have none)" : ""));
}

bool TQaEngine::RunJob(TQaServer& aServer, TJobErrorCode& aErrorCode, std::string& aErrorDesc) {
  auto fail = [&](TJobErrorCode aCode, std::string aText) {
    aErrorCode = aCode;
    aErrorDesc = std::move(aText);
    return false;
  };
  const qv::TJsonValuePtr message = aServer.GetActiveJobMsg();
  if (!message) return fail(TJobErrorCode::ecUnexpectedException, "No active job!");
  if (!theStartupSettings) theStartupSettings = std::shared_ptr<qv::TSettingsBase>(qv::GlobalConfig()->Clone());

  // The warnings of reading the job's configuration and input are summarised per kind
  // and limited with the warnings about its client's address: neither one job nor a
  // stream of them can push the log's history out. The counts get through the limit
  // with priority, so that a job's summary is never lost.
  TQaServer::TJobWarningWriters writers = aServer.ActiveJobWarnings();
  std::optional<qv::TJsonWarningSummary> warnings(std::in_place, std::move(writers.Warning),
                                                  std::move(writers.Summary));
  {
    // A misspelt member of the job itself ("confg") would leave the job to run on what
    // the server started with, unseen.
    const qv::TJsonWarningPlace place(" in the job's message");
    qv::WarnUnreadMembers(*message, {kJobMessageKeys});
  }

  // The job's "config" applies to this job only, over the start-up settings; a job
  // never sets the folder settings of the process. A job without one (or with null)
  // runs on the start-up settings; anything else that is no object is refused.
  std::shared_ptr<qv::TSettingsBase> settings(theStartupSettings->Clone());
  // The reader replaces the list with the one the job gives, also with an empty one.
  const qv::TTryConfigs* const startupProfiles = &settings->GetTryConfigs();
  if (const qv::TJsonValue* config = message->Find("config"); config && !config->IsNull()) {
    if (!config->IsObject()) return fail(TJobErrorCode::ecConfigParsingFailed, NoObjectText("config", config));
    const qv::TJsonWarningPlace place(" in the job's \"config\"");
    try {
      qv::TQvSettingsReader::Load(*config, *settings, qv::TConfigParts{qv::cpProfiles, qv::cpInternals});
    } catch (const std::exception& e) {
      // Named as the command line names its file.
      return fail(TJobErrorCode::ecConfigParsingFailed, std::string(e.what()) + " in the job's \"config\"");
    }
  }
  // An empty list ("profiles": [] of the job, or of the server's configuration for a job
  // that gives none) has no active profile: the built-in profiles, which have no time
  // limit, never stand in for a list given empty.
  if (settings->GetTryConfigs().GetActiveCount() == 0)
    return fail(TJobErrorCode::ecNoActiveProfilesFound, "No active config profiles found!");
  NoteJobProfiles(*message, *settings, &settings->GetTryConfigs() == startupProfiles);
  TJobSettings jobSettings(settings, theStartupSettings);

  // A job without an input object has nothing to lay out.
  const qv::TJsonValue* input = message->Find("input");
  if (!input || !input->IsObject()) {
    ResetInput();
    return fail(TJobErrorCode::ecInputParsingFailed, NoObjectText("input", input));
  }
  try {
    const qv::TJsonWarningPlace place(" in the job's \"input\"");
    ResetInput();
    LoadInput(*input);
  } catch (const std::exception& e) {
    ResetInput();
    return fail(TJobErrorCode::ecInputParsingFailed, e.what());
  }
  warnings.reset();

  // The server refuses a request whose options cannot be read; a job handed over
  // otherwise is held to the same.
  TJobRunOptions options;
  if (std::string why; !ReadJobRunOptions(*message, options, why))
    return fail(TJobErrorCode::ecUnexpectedException, why);
  // Every warning of the run and of the making of its plan, whatever gives it, is the
  // job's: summarised and limited as its reading's, and its clients get it. The counts
  // are written when these end: before the results go out, or at a failure's return,
  // before the job's end.
  TQaServer::TJobWarningWriters runWriters = aServer.ActiveJobWarnings();
  std::optional<qv::TRunWarningSummary> runWarnings(std::in_place, runWriters.Warning, runWriters.Summary);
  warnings.emplace(std::move(runWriters.Warning), std::move(runWriters.Summary));
  try {
    Optimize(options.AllowOverstock, options.Criterion, &aServer);
  } catch (const qv::EQvProfileError& e) {
    // Said with where the profile was given: the job's "config", or the server's file.
    const auto* startup = dynamic_cast<const TQaGlobalConfig*>(theStartupSettings.get());
    const std::string where = &settings->GetTryConfigs() != startupProfiles ? " in the job's \"config\""
                              : startup ? " in the server's file " + qv::QuoteForMessage(startup->ConfigPath())
                                        : std::string();
    return fail(TJobErrorCode::ecUnexpectedException, e.Message() + where);
  } catch (const std::exception& e) {
    return fail(TJobErrorCode::ecUnexpectedException, e.what());
  }

  // The server's stop ended the run: its searches left their plans unfinished, and an
  // unfinished plan is never a job's result.
  if (RunCutShort()) return fail(TJobErrorCode::ecUnexpectedException, std::string(kStoppedBeforeEndText));
  // A run that places nothing still has its plan, as the command line writes it: the
  // pieces left with why. Its clients get it before the end, which keeps its code.
  qv::TTask* task = ActiveTask();
  if (aServer.GetActiveJobState() != TJobState::sCanceled) {
    qv::TJsonValuePtr data = qv::TJsonValue::CreateObject();
    SaveOutput(task, *data, qv::TDefaultUnits{});
    warnings.reset();
    runWarnings.reset();
    aServer.SendJobResults(std::move(data));
  }
  if (!task) return fail(TJobErrorCode::ecNoResultsFound, "No results found!");
  return true;
}

qv::TReaderKeys JobMessageMemberKeys() { return kJobMessageKeys; }

}  // namespace qa
