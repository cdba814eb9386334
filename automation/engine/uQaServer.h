// The job server of the engine's server mode.
//
// Clients connect over WebSocket (uWebSocketServer.h), send JSON requests and get a
// reply to each, plus the events the server pushes to every connected client. The
// server keeps the jobs clients add, hands them one at a time to the engine's server
// loop (RunNextJob with the engine's job runner, or the single steps StartNewJob ...
// FinalizeActiveJob), records their state, progress and results, and writes every
// job to a folder of the job store.
//
// Every message is answered: a request whose "id" can be read (a whole number from 0
// to 2^64-1, in any form of a JSON number) gets exactly one reply with that id,
// "success":false, an "errCode" and an "errDescription" when it cannot be carried out; a message that is no JSON closes the connection with
// 1007, one that is no JSON object or has no usable id with 1008 (a document over its
// memory with 1009), each with the reason in the close frame. A connection whose
// requests keep failing is closed with 1008 (kMaxFailedRequestsInARow), and the
// warnings about what clients do are limited per address (TQaClientLog), so that no
// client can push the log's history out.
//
// Locks, always taken in this order: the event order lock, the job lock (jobs, queue,
// active job), the context lock (registered connections), one connection's queue
// lock. Events are built under the job lock and broadcast after it is released;
// broadcasting only queues (never waits), and each connection's own thread writes its
// queue after its reply. A client that lets its queue grow past the limit is
// disconnected. The event order lock spans a change of the queue or the active job
// and its events, so that every client sees them in the order they happened (a job's
// JobAdd and Status before its start, a Status never older than the one before it).
//
// The server's stop begins with the stop request of the process (StopRequested, a
// signal) or with the destruction of the server, whichever comes first. From then on
// no job is taken (cmdAddJob is refused with ecQueueFull and an "errDescription" that
// says why), no waiting job is started and a new connection is answered 503 at its
// handshake. At the destruction every job still waiting ends sError
// (ecUnexpectedException, kStoppedBeforeStartText) with its events; then every
// connection writes the events queued for it (the end of the job that the stop ended
// among them), sends a close frame with 1001 and waits for the client's, for at most
// kStopDeliveryMs in all, and closes; BeginStop does this at once from any thread, for a
// loop that cannot (its job is still being read).
//
// Job store: "<store>/<job id>/" with "config.json", "input.json", "info.json" and,
// after the run, "output.json"; every file is ASCII JSON with \u escapes, written to
// a temporary file and renamed. One server runs per store: it holds the lock
// "<store>/server.lock" (kStoreLockName) while it lives, and a second server on that
// store is refused at its start (EQaStoreInUse) before it touches anything; the stores
// beside it that another server holds are left alone too. A job whose plan the store
// could not take (a full or read-only disk, the store's limits) has a line in its
// "warnings" saying so; a store folder that was removed is made again at the next job. Folders are made readable by their owner only (0700),
// files likewise (0600). Job ids continue above the highest job folder found in the
// store (and in the stores beside it, TQaServerSettings::StoreRoot), so a restart
// never writes into an earlier run's folders; an id whose folder exists anyway is
// skipped, and when the last id has been given out a new job is refused
// (ecIdsExhausted). Once it listens, a start removes the temporary files of its own
// names (QaIsJobTemporaryFile) that a process that ended mid-write left in the job
// folders, and names them; a start that fails changes nothing in the store. The store
// keeps within its limits (MaxStoreBytes, MaxStoreJobs): the oldest finished jobs'
// folders go first, a waiting or running job's never, nor a folder that holds a store
// (QaHoldsAStore); a job that does not fit then is refused (ecStoreFailed).
//
// One client address may hold a share of the queue (QueueSharePercent); beyond it its
// jobs are refused (ecQueueFull) while other addresses are served.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "uQaClientLog.h"
#include "uQaCommon.h"
#include "uQvJsonDocument.h"
#include "uVmCriticalSection.h"
#include "uVmExceptions.h"
#include "uVmRunLock.h"
#include "uVmTcpServer.h"
#include "uWebSocketServer.h"

namespace qa {

using qv::TJsonValue;
using qv::TJsonValuePtr;

// The server cannot start: the listener, the certificate or the store folder failed.
using vm::Exception;
VM_DECLARE_EXCEPTION(EQaServerError, Exception);
// The server cannot start: another server runs on its job store (the message names the
// store and that server). The programs end as when another engine runs (exit code 1).
VM_DECLARE_EXCEPTION(EQaStoreInUse, EQaServerError);

// The lock file a server holds in its job store folder while it runs; it names the
// server that holds it (process id, port, start time).
inline constexpr std::string_view kStoreLockName = "server.lock";

using TSystemTime = std::chrono::system_clock::time_point;

// A document built from a message may take at most this many times the part of the
// message read so far, plus kSmallDocumentBytes; the parse stops as soon as it takes
// more. A job as clients write it takes 5 to 9 times its size (compact JSON of pieces
// with small numbers the most); a text of small numbers ("[0,0,0,...]") would take 28.
inline constexpr size_t kDocumentCostFactor = 10;
inline constexpr size_t kSmallDocumentBytes = size_t{1} << 20;
// The largest message, and the memory of the messages being read at once by default:
// room for one largest message, its document and the growth of its buffer, so that a
// server with nothing else to read accepts every message within the limits above.
inline constexpr size_t kMaxMessageBytes = size_t{64} << 20;
inline constexpr size_t kDefaultMessageMemory = (kDocumentCostFactor + 2) * kMaxMessageBytes;
// After a message of this size (and after every run) the clean-up of the next second
// gives the free memory of the heaps back to the system.
inline constexpr size_t kReleaseAfterBytes = size_t{1} << 20;

struct TQaServerSettings {
  // Where a quiet server (-q) shows the lines of its jobs' warnings that a quiet
  // command line shows too (input passed over, the profiles a job runs on); null:
  // only the log has them. Called with the log's line, after its summaries and limits.
  std::function<void(const std::string&)> QuietJobWarning;
  // The listener's address: all interfaces unless set.
  std::string BindAddress = "0.0.0.0";
  // Browser origins given every command; "*" stands for every origin. A request
  // without Origin (an automation client) is always served in full. The origin
  // "null" (a local file, a sandboxed frame of any site) is let in when it is not
  // listed, but may only ask the status (cmdGetStatus); other origins not listed are
  // refused at the handshake.
  std::vector<std::string> AllowedOrigins;
  // Open connections in all and from one address; beyond them a new connection is
  // answered 503 before its handshake.
  size_t MaxConnections = 1024;
  size_t MaxConnectionsPerAddress = 256;
  size_t MaxMessageBytes = kMaxMessageBytes;
  // Memory that the messages being read and parsed at once may take together: their
  // bytes and the documents built from them. A message that does not fit closes its
  // connection with 1009.
  size_t MessageMemoryBudget = kDefaultMessageMemory;
  size_t MaxHandshakeBytes = 16 * 1024;
  size_t MaxQueuedJobs = 1000;
  // Memory the requests of the waiting jobs may take together; beyond it a new job is
  // refused as when the queue is full (a job always fits into an empty queue).
  size_t MaxQueuedJobBytes = size_t{256} << 20;
  // The share of the queue (in percent of both limits above) that the waiting jobs of
  // one client address may take; beyond it a job of that address is refused as when
  // the queue is full, while other addresses are still served. An address without a
  // waiting job always gets one in (within the limits above).
  size_t QueueSharePercent = 25;
  // The job store's limits: the bytes of its job files and its job folders (those of
  // the other starts below StoreRoot too). Past either the folders of the oldest
  // finished jobs are removed; a job that still does not fit (the store holds only
  // waiting and running jobs) is refused with ecStoreFailed.
  size_t MaxStoreBytes = size_t{10240} << 20;
  size_t MaxStoreJobs = 50000;
  // Jobs held in memory; beyond it the oldest finished jobs leave the list early
  // (their store folders stay).
  size_t MaxKeptJobs = 10000;
  // Memory the results of the jobs in the list may take; beyond it the oldest finished
  // jobs leave the list early, with their "JobDelete" (the newest results always stay).
  size_t MaxKeptResultBytes = size_t{256} << 20;
  // Events waiting on one connection; beyond either limit the client is dropped.
  size_t MaxQueuedNotifications = 4096;
  size_t MaxQueuedNotificationBytes = 64u << 20;
  int HandshakeTimeoutMs = 10000;  // also the TLS handshake
  int ReadTimeoutMs = 30000;       // gap allowed inside a message
  // A client that sends nothing at all (not even a ping) this long is disconnected;
  // 0: never. Off by default, since a client may wait hours for its job's results.
  int IdleTimeoutMs = 0;
  int SendTimeoutMs = 30000;       // a write that makes no progress this long drops the client
  // A folder whose sub-folders are the job stores of other starts (the service's store
  // path, below which each start writes into a folder of its own): job ids continue
  // above the job folders found there too. Empty: only the own store counts.
  std::string StoreRoot;
  // Finished jobs leave the job list this long after they ended.
  std::chrono::seconds KeepFinishedJobs = std::chrono::hours(48);
  // The clock of job dates and of the clean-up; the system clock unless set.
  std::function<TSystemTime()> Clock;
  // Whether the stop of the process has been asked for (a signal, the service's
  // stop): from then on no job is taken. Any thread; none: only the destructor stops.
  std::function<bool()> StopRequested;
};

// The end of a job whose run the server's stop cut short: a plan cut short is never a
// job's result.
inline constexpr std::string_view kStoppedBeforeEndText =
    "The server stopped before the job ended: the job has no plan.";
// The end of a job that was still waiting when the server stopped.
inline constexpr std::string_view kStoppedBeforeStartText =
    "The server stopped before the job started: the job has no plan.";
// Why a job is refused once the server's stop has begun.
inline constexpr std::string_view kStoppingRefusalText =
    "The server is stopping: it takes no new job. Add the job again once it runs again.";

// At the server's stop, how many jobs of one address have a line each; the rest of that
// address's jobs share one line that names their ids in ranges (QaIdRanges).
inline constexpr size_t kStopLinesPerAddress = 10;
// The most bytes of one such line's ranges.
inline constexpr size_t kMaxIdRangesBytes = 2000;
// The ids, sorted and in ranges ("3-7, 9, 12, 13, 20-41"); beyond about aMaxBytes the
// rest as " and N more up to ID".
std::string QaIdRanges(std::vector<uint64_t> aIds, size_t aMaxBytes);

// The job id the name of an entry of the job store stands for: decimal digits
// (leading zeros allowed) up to the largest id; none for any other name.
std::optional<uint64_t> QaJobIdOfFolder(std::string_view aName);
// The files a server writes into a job folder, each written first as "<name>.tmp" and
// renamed into place.
inline constexpr std::string_view kJobFileNames[] = {"config.json", "input.json", "info.json", "output.json"};
// Whether aName is the temporary file of one of kJobFileNames ("output.json.tmp"): the
// only files a start removes from the job folders, where a process that ended mid-write
// left them. Every other file in the store stays.
bool QaIsJobTemporaryFile(std::string_view aName);
// Whether aFolder, or a folder below it, holds a server's store lock (kStoreLockName,
// held or not): it is a job store, never a job's folder, and is never pruned.
bool QaHoldsAStore(const std::string& aFolder);

// One folder of job folders: raises aHighest to the highest job id an entry there is
// named with, and adds to aLeftovers (when given) the temporary files of its job folders
// that a process that ended mid-write left (QaIsJobTemporaryFile; removing them is the
// caller's). A name of digits beyond the id range is logged: ids never reach it; so is a
// folder of a job's name that holds a store of its own (its kStoreLockName): its id
// counts, and nothing in it is counted or collected.
// aFound, when given, hears of every job folder: its id, its path and the bytes of its
// files besides the leftovers.
using TQaJobFolderFound = std::function<void(uint64_t aId, const std::string& aFolder, uint64_t aBytes)>;
void QaScanJobFolders(const std::string& aStore, uint64_t& aHighest, std::vector<std::string>* aLeftovers,
                      const TQaJobFolderFound& aFound = nullptr);

// A job's own warnings (its reading passed over, notes on its profiles, its run's
// warnings), as its summaries let them out, go to its clients too (members "warnings"):
// at most kMaxJobWarnings lines and kMaxJobWarningBytes of text a job, each line as the
// log has it (VmBoundLogMessage); the lines beyond are counted in a last line
// (kJobWarningsLeftOutText).
inline constexpr size_t kMaxJobWarnings = 400;
inline constexpr size_t kMaxJobWarningBytes = size_t{64} << 10;
// "... and <n> more warnings of this job were left out".
std::string QaJobWarningsLeftOutText(uint64_t aCount);

class TQaJob {
 public:
  uint64_t Id() const { return theId; }
  TJobState State() const { return theState; }
  TSystemTime CreateDate() const { return theCreateDate; }
  std::optional<TSystemTime> StartDate() const { return theStartDate; }
  std::optional<TSystemTime> EndDate() const { return theEndDate; }
  long double Progress() const { return theProgress; }
  uint64_t CombinationCount() const { return theCombinationCount; }
  const TJsonValue* Results() const { return theResults.get(); }
  TJobErrorCode ErrorCode() const { return theErrorCode; }
  const std::string& ErrorDesc() const { return theErrorDesc; }
  // The job's own warnings kept for its clients, and the count of those beyond the limits.
  const std::vector<std::string>& Warnings() const { return theWarnings; }
  uint64_t WarningsLeftOut() const { return theWarningsLeftOut; }

 private:
  friend class TQaServer;
  uint64_t theId = 0;
  TJobState theState = TJobState::sNew;
  TSystemTime theCreateDate{};
  std::optional<TSystemTime> theStartDate, theEndDate;
  long double theProgress = 0;
  uint64_t theCombinationCount = 0;
  TJsonValuePtr theResults;
  size_t theResultBytes = 0;  // the memory theResults takes, near enough
  TJobErrorCode theErrorCode = TJobErrorCode::ecOK;
  std::string theErrorDesc;
  std::string theAddress;  // of the client that added it
  TJsonValuePtr theMessage;  // the cmdAddJob request, until its run takes it
  size_t theMessageBytes = 0;  // the memory theMessage takes, near enough
  std::vector<std::string> theWarnings;
  size_t theWarningBytes = 0;  // the memory theWarnings takes, near enough (among the kept results)
  uint64_t theWarningsLeftOut = 0;
};

class TQaServer;

// What the engine does with a job. RunJob runs the server's active job (its request
// from GetActiveJobMsg), reports progress with UpdateJobProgress, checks
// GetActiveJobState for a cancel, hands the result to SendJobResults and returns
// true; on failure it returns false with an error code and text.
class IQaJobRunner {
 public:
  virtual ~IQaJobRunner() = default;
  virtual bool RunJob(TQaServer& aServer, TJobErrorCode& aErrorCode, std::string& aErrorDesc) = 0;
};


// A connection whose requests fail this many times in a row (a missing or unreadable
// parameter, an unknown command, a command its origin may not give) is closed with
// 1008: a client that keeps sending what cannot be carried out is broken or hostile.
inline constexpr int kMaxFailedRequestsInARow = 100;

// How long a stopping server lets its connections write their queued events.
inline constexpr int kStopDeliveryMs = 5000;
// How long a stopping server waits for a client to answer its close frame (within
// kStopDeliveryMs): a client library answers at once, and a client that does not
// answer should not hold the stop.
inline constexpr int kStopCloseWaitMs = 1000;
// The requests a connection still answers once the server stops (those it has been
// sent already; a job is refused), before its close frame.
inline constexpr int kMaxAnsweredAtStop = 100;

// How a message was answered: with a reply (Close 0), or by closing the connection
// with Close and Reason (the close frame's text); LogText tells the log why.
struct TMessageOutcome {
  uint16_t Close = 0;
  std::string Reason;
  std::string LogText;
};

// One registered WebSocket connection.
class TQaContext {
 public:
  TQaContext(int64_t aId, TWebSocketConnection& aSocket) : theId(aId), theSocket(aSocket) {}
  int64_t Id() const { return theId; }
  // A page of origin "null" that is not allowed in full: only cmdGetStatus.
  bool StatusOnly() const { return theStatusOnly; }
  void SetStatusOnly(bool aValue) { theStatusOnly = aValue; }
  // Own thread: the failed requests since the last one carried out.
  int FailedInARow() const { return theFailedInARow; }
  void CountRequest(bool aFailed) { theFailedInARow = aFailed ? theFailedInARow + 1 : 0; }
  // Own thread: the text of the refusal of the request being handled; its reply
  // carries it as "errDescription" ("" gives the code's general text).
  std::string& RefusalText() { return theRefusalText; }
  // Any thread: queues an encoded frame; false when the client was dropped for it.
  bool AddNotification(std::shared_ptr<const std::string> aFrame);
  // Own thread: writes the queued frames in order.
  bool SendNotifications();
  TWebSocketConnection& Socket() { return theSocket; }

 private:
  int64_t theId;
  TWebSocketConnection& theSocket;
  bool theStatusOnly = false;
  int theFailedInARow = 0;
  std::string theRefusalText;
};

class TQaServer {
 public:
  // Starts the listener. Raises EQaServerError when the port is taken, the
  // certificate or key cannot be used, only one of the two is given, or the store
  // folder cannot be created; EQaStoreInUse when another server runs on the store.
  TQaServer(uint16_t aPort, std::string aCertPath, std::string aKeyPath, std::string aStorePath,
            TQaServerSettings aSettings = {});
  ~TQaServer();
  TQaServer(const TQaServer&) = delete;
  TQaServer& operator=(const TQaServer&) = delete;

  // The port listened on (the chosen one when started with port 0).
  uint16_t Port() const;
  // Bytes of the messages being read that the memory budget holds now (any thread).
  size_t MessageMemoryInUse() const { return theMessageBudget.InUse(); }
  const std::string& StorePath() const { return theStorePath; }

  // --- The engine's server loop (main thread).
  // Starts the next waiting job, runs it with aRunner and finalises it; false when
  // no job was waiting.
  bool RunNextJob(IQaJobRunner& aRunner);
  bool StartNewJob();
  // The active job's request, handed over to its run: the server keeps no copy, so
  // that a large job's document is held once. nullptr without an active job, or when
  // its run has it already.
  TJsonValuePtr GetActiveJobMsg();
  // sError without an active job.
  TJobState GetActiveJobState();
  // The writers of the warnings about what the active job holds (its run reads it),
  // bound to the job now: a line written later (a run's counts that its last search
  // writes after the job has ended) still names this job ("Job <id> (<address>):
  // <text>"; "Job 0 (): <text>" without an active job). Warning lines are limited with
  // the warnings about the address of the client that added the job; the count lines of
  // a summary of them (Summary) too, but they may borrow (TQaClientLog::Summary). Every
  // line, whatever the log's limits, is kept for the job's clients too (its "warnings",
  // within kMaxJobWarnings and kMaxJobWarningBytes): in its final JobState and its
  // JobResults when written before them, and in cmdGetJobInfo while it is listed. Any
  // thread, while the server lives.
  struct TJobWarningWriters {
    std::function<void(const std::string&)> Warning;
    std::function<void(const std::string&)> Summary;
  };
  TJobWarningWriters ActiveJobWarnings();
  // "Job <id> (<address>)" of the active job; "" without one.
  std::string ActiveJobLabel();
  void UpdateJobProgress(float aProgress, uint64_t aCombinationCount);
  // The active job's result. A cancelled job publishes nothing: the data is dropped.
  void SendJobResults(TJsonValuePtr aData);
  void FinalizeActiveJob(TJobErrorCode aErrorCode, const std::string& aErrorDesc);
  void AfterJobStateChange();
  // Reads the certificate and key files again; connections accepted afterwards use
  // them. A failure keeps the running certificate and logs an error; a server without
  // TLS has nothing to reload, which is a failure too (logged as a warning). aText, when
  // given, receives the reason of a failure, or the warning that the new certificate
  // has expired (logged too, as at start), else "".
  bool ReloadSslCertificate(std::string* aText = nullptr);

  // Drops finished jobs that ended longer ago than KeepFinishedJobs.
  void CleanupJobs();

  // Any thread: the server's stop, now, without waiting for the job that runs (a run
  // still reading a large job does not look at the stop): that job and the waiting
  // ones end sError with their events, and every connection writes its events and
  // closes (up to kStopDeliveryMs). The loop's later calls for the job that ran find
  // no active job. Done once; the destructor then only stops the listener.
  void BeginStop();

  // --- Views for tests and diagnostics.
  size_t JobCount();
  size_t QueueSize();
  size_t ClientCount();
  // The memory the results of the listed jobs take, near enough.
  size_t KeptResultBytes();
  // The job folders the store holds and the bytes of their files.
  size_t StoreJobCount();
  uint64_t StoreBytes();
  // The last job id drawn in this process.
  static uint64_t LastJobId();

 private:
  void StartServer();
  void StopServer();
  // Whether the server's stop has begun: no job is taken or started any more.
  bool StopBegun() const;
  // Ends the waiting jobs, then lets every connection write its queued events and
  // close (up to kStopDeliveryMs).
  void DeliverBeforeStop();
  // The jobs still waiting (and a job still active) end sError with their events.
  void EndJobsAtStop();
  // What is left of kStopDeliveryMs, in milliseconds.
  int StopTimeLeftMs() const;
  // The log warning for a certificate whose validity has ended; "" while it is valid.
  std::string ExpiryWarning(const vm::TVmTlsContext& aTls) const;
  TSystemTime Now() const;

  // Connection handling (connection threads).
  void HandleConnection(vm::TVmTcpConnection& aConnection);
  // Answers one message: a reply when its id can be read, else the status and reason
  // to close the connection with (1007 no JSON, 1008 no JSON object or no usable id,
  // 1009 a document over its memory).
  TMessageOutcome HandleMessage(TQaContext& aContext, const std::string& aText);
  // aRequest may be taken over (a job keeps its request).
  bool ExecuteCommand(TServerCommand aCommand, TJsonValuePtr& aRequest, TServerError& aError, TQaContext& aContext,
                      TJsonValue& aReply);
  bool AddJob(TJsonValuePtr& aRequest, TServerError& aError, TQaContext& aContext, TJsonValue& aReply);
  bool RemoveJob(uint64_t aJobId, TServerError& aError);
  bool OriginListed(const std::string& aOrigin) const;
  // A warning about what a client did, limited per address (TQaClientLog).
  void ClientWarning(const std::string& aAddress, const std::string& aText);
  void ClientWarning(TQaContext& aContext, const std::string& aText);
  // False once the server stops (the connection is then refused).
  bool Register(TQaContext& aContext);
  void Unregister(TQaContext& aContext);
  void MaybeCleanup();

  // Events.
  void Broadcast(const TJsonValue& aEvent);
  // aWarnings, when given, goes last ("warnings").
  void NotifyJobState(TJobState aState, TJobErrorCode aErrorCode, const std::string& aErrorDesc, uint64_t aJobId,
                      TJsonValuePtr aWarnings = nullptr);
  // Keeps one line of a job's warnings for its clients (a job no longer listed keeps nothing).
  void KeepJobWarning(uint64_t aJobId, const std::string& aText);
  void NotifyJobDelete(uint64_t aJobId);
  void NotifyStatus(bool aWorking, size_t aQueueSize);
  // The log's warning of a job that ends without a plan (an error, a removal while it
  // ran, the server's stop): "Job <id> (<address>) ends without a plan: <state>
  // [<errorCode>]: <why>", limited with the warnings about the address unless aAlways.
  void NoteJobWithoutPlan(uint64_t aJobId, const std::string& aAddress, const std::string& aReason,
                          bool aAlways = false);
  // The same line for how it ends: kEndsWithoutAPlan, or for an error whose job has its
  // plan all the same kEndsWithPiecesLeft (nothing fits: every piece is left) or
  // kEndsWithItsPlan.
  static constexpr std::string_view kEndsWithoutAPlan = "ends without a plan";
  static constexpr std::string_view kEndsWithPiecesLeft = "ends with a plan of the pieces left, none placed";
  static constexpr std::string_view kEndsWithItsPlan = "ends with its plan";
  void NoteJobEnd(uint64_t aJobId, const std::string& aAddress, std::string_view aEnds, const std::string& aReason,
                  bool aAlways);
  // A job the stop ended.
  struct TEnded {
    uint64_t Id;
    std::string Text, Address;
    TJsonValuePtr Warnings;  // the job's "warnings", or null
  };
  // The lines of the jobs the stop ended, outside the limits of the client log: the first
  // kStopLinesPerAddress of each address one line each, the rest of the address one line
  // "<n> more jobs of <address> end without a plan (ids <ranges>): <state> <errorCode>: <why>".
  void NoteJobsEndedByStop(const std::vector<TEnded>& aJobs);

  // Store.
  // A start that fails once it made its store folders (aMadeFolders, the outermost
  // first) or the store's lock file: they go again, as far as they hold nothing else,
  // and the lock is released.
  void UndoStoreStart(const std::vector<std::string>& aMadeFolders, bool aMadeLockFile);
  // Removes the temporary files an earlier run left in the job folders (QaScanJobFolders
  // found them) and names them in a warning; those of a store beside this one that a
  // server took meanwhile stay.
  void RemoveLeftovers(const std::vector<std::string>& aFiles);
  std::string JobFolder(uint64_t aJobId) const;
  // Why the store cannot be written into (a cause and what the operator does about it,
  // each beginning in small letters), for whichever write it stopped: a job then is not
  // added, a plan not stored. Retry: adding the job again helps once the operator did.
  struct TStoreTrouble {
    std::string Cause, Remedy;
    bool Retry = false;
  };
  // The store folder as this server holds it: when the folder (or the server's lock in
  // it) is gone, it is made and locked again; false, with why in aWhy, when that cannot
  // be done (logged). Before every write into the store.
  bool EnsureStore(TStoreTrouble& aWhy);
  // Draws a job id and makes its folder (owner only); 0 when no id is left. Ids
  // whose folder exists already are skipped. Raises when the folder cannot be made.
  uint64_t NewJobFolder(TQaContext& aContext);
  void LogIdsExhausted(TQaContext& aContext);
  void WriteStoreText(uint64_t aJobId, const std::string& aName, const std::string& aText);
  // Writes the plan of job aJobId as "output.json", within the store's limits. "" when
  // it was stored with the job's files; else the line for the job's warnings: why it was
  // not stored (logged as an error), or which of the job's files its folder lost while
  // the job waited or ran (the folder or the store was removed; logged as a warning).
  std::string StorePlan(uint64_t aJobId, const TJsonValue& aPlan);
  // The line of StorePlan for the job's files that its folder lost; "" when none.
  std::string LostJobFiles(uint64_t aJobId);
  // The store's limits (MaxStoreBytes, MaxStoreJobs). StoreReserve counts aBytes more
  // for job aJobId (a new entry is a waiting job's, kept until StoreFinished), then
  // removes the folders of the oldest finished jobs until the store is within its
  // limits; false, with the reason in aWhy, when it cannot be: the bytes are not
  // counted then (a new job is refused: StoreForget). Outside the job lock.
  bool StoreReserve(uint64_t aJobId, uint64_t aBytes, bool aNew, std::string& aWhy);
  // Counts aBytes of job aJobId no more (a write that failed).
  void StoreRelease(uint64_t aJobId, uint64_t aBytes);
  void StoreFinished(uint64_t aJobId);
  void StoreForget(uint64_t aJobId);
  // Removes the oldest finished jobs' folders until the store is within its limits
  // (aKeep, when not 0, is the job the room is made for, which counts already: aFor
  // says so in the log's line); false when the rest are waiting or running jobs, with
  // the job folders and bytes the store holds besides aKeep's.
  struct TStoreFit {
    bool Fits = true;
    size_t OtherJobs = 0;
    uint64_t OtherBytes = 0;
  };
  TStoreFit FitStore(uint64_t aKeep, const std::string& aFor);

  TQaJob* FindJob(uint64_t aJobId);  // under the job lock
  // Under the job lock: a job enters or leaves the queue, with its address's share.
  void EnterQueue(TQaJob& aJob);
  void LeaveQueue(const TQaJob& aJob);
  // QueueSharePercent of aLimit, at least aAtLeast.
  size_t ShareOf(size_t aLimit, size_t aAtLeast) const;
  // Under the job lock: whether the waiting jobs of aAddress leave no room in its share
  // for a job of aMessageBytes.
  bool ShareFull(const std::string& aAddress, size_t aMessageBytes) const;
  void RemoveFromList(TQaJob* aJob);  // under the job lock
  // Under the job lock: takes the job out of the list (freeing it) and its results
  // out of the kept memory; the next job.
  std::list<std::unique_ptr<TQaJob>>::iterator EraseJob(std::list<std::unique_ptr<TQaJob>>::iterator aJob);
  // Under the job lock: while the kept results (and warnings) take more than
  // MaxKeptResultBytes, the oldest finished jobs other than aKeep leave the list; their
  // ids go to aDropped. NotifyDropped logs and announces them, after the job lock.
  void DropOverKeptResults(const TQaJob* aKeep, std::vector<uint64_t>& aDropped);
  void NotifyDropped(const std::vector<uint64_t>& aDropped);

  uint16_t thePort;
  std::string theCertPath, theKeyPath, theStorePath;
  TQaServerSettings theSettings;
  TMessageMemoryBudget theMessageBudget;
  std::unique_ptr<vm::TVmTcpServer> theServer;

  vm::TVmCriticalSection theEventOrderLock;
  vm::TVmCriticalSection theJobLock;
  std::list<std::unique_ptr<TQaJob>> theJobList;
  std::deque<TQaJob*> theJobQueue;
  TQaJob* theActiveJob = nullptr;
  size_t theKeptResultBytes = 0;  // the results of the jobs in the list
  size_t theQueuedMessageBytes = 0;  // the requests of the jobs in theJobQueue
  // The waiting jobs of each client address and what their requests take.
  struct TQueueShare {
    size_t Jobs = 0;
    size_t Bytes = 0;
  };
  std::unordered_map<std::string, TQueueShare> theQueueShares;

  vm::TVmCriticalSection theContextLock;
  std::map<int64_t, TQaContext*> theContextMap;

  // The job folders of the store (and of the other starts' stores), oldest first;
  // after the job lock.
  struct TStoreEntry {
    uint64_t Bytes = 0;
    bool Unfinished = false;  // a waiting or running job's: never removed
    bool Own = false;         // in this server's store, not in one of another start
    unsigned Files = 0;       // the kJobFileNames this server wrote into it (a bit each)
  };
  std::mutex theStoreLock;
  // The store's lock (kStoreLockName) and the line that names this server in it;
  // theStoreFolderMutex guards both and the making of the store folder again.
  std::mutex theStoreFolderMutex;
  vm::TVmFolderLock theStoreFolderLock;
  std::string theStoreHolder;
  std::map<std::pair<uint64_t, std::string>, TStoreEntry> theStoreEntries;
  uint64_t theStoreBytes = 0;

  std::atomic<int64_t> theLastCleanup{0};
  // Memory has been freed that the next clean-up gives back to the system.
  std::atomic<bool> theMemoryFreed{false};
  // The stop has begun: no job is taken or started, no connection accepted.
  std::atomic<bool> theStopBegun{false};
  // The server stops: each connection writes its queue and closes, until the deadline.
  std::atomic<bool> theStopping{false};
  // The stop's delivery has been made (by BeginStop or the destructor).
  std::atomic<bool> theDelivered{false};
  std::atomic<std::chrono::steady_clock::rep> theStopDeadline{0};
  // Outlives the listener: its connections write to it until they have ended.
  TQaClientLog theClientLog;
};

// Text forms used in messages and store files.
// ISO 8601 local time with milliseconds and the offset ("Z" when it is zero).
std::string FormatIsoLocalTime(TSystemTime aTime);
// "yyyy-mm-dd hh:nn:ss", local time.
std::string FormatStoreDate(TSystemTime aTime);

}  // namespace qa
