#include "uQaServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "uQvJsonReader.h"
#include "uQvJsonWriter.h"
#include "uVmApplication.h"
#include "uVmFileSync.h"
#include "uVmMemory.h"

namespace qa {

namespace {

namespace fs = std::filesystem;
using qv::EscapeForLog;
using qv::QuoteForMessage;
using qv::TQvJsonReader;
using qv::TQvJsonWriter;

// Ids are process-wide: never reused within a process, whatever servers come and go.
std::atomic<uint64_t> gLastJobId{0};
std::atomic<int64_t> gLastConnectionId{0};

vm::TVmLog& Log() { return vm::VmApp().Log(); }

TJsonValuePtr Number(uint64_t aValue) { return TJsonValue::CreateNumber(std::to_string(aValue)); }
TJsonValuePtr Text(std::string_view aValue) { return TJsonValue::CreateString(std::string(aValue)); }

TJsonValuePtr Date(const std::optional<TSystemTime>& aTime) {
  return aTime ? Text(FormatIsoLocalTime(*aTime)) : TJsonValue::CreateNull();
}

// The whole number a JSON number's text stands for, however it is written (7, 7.0,
// 0.7e1, 70e-1), when it is one from 0 to the largest id; none for any other (-1, 1.5,
// 2^64 ...). Worked out on the digits, exactly: no rounding makes 1.5 or 2^64 an id.
std::optional<uint64_t> WholeNumberOfText(std::string_view aText) {
  size_t at = 0;
  const bool negative = at < aText.size() && aText[at] == '-';
  if (negative) ++at;
  std::string digits;
  int64_t exponent = 0;
  auto readDigits = [&](bool aFraction) {
    for (; at < aText.size() && aText[at] >= '0' && aText[at] <= '9'; ++at) {
      if (digits.empty() && aText[at] == '0') {
        if (aFraction) --exponent;
        continue;  // leading zeros say nothing
      }
      digits += aText[at];
      if (aFraction) --exponent;
    }
  };
  readDigits(false);
  if (at < aText.size() && aText[at] == '.') {
    ++at;
    readDigits(true);
  }
  if (at < aText.size() && (aText[at] == 'e' || aText[at] == 'E')) {
    ++at;
    const bool down = at < aText.size() && aText[at] == '-';
    if (at < aText.size() && (aText[at] == '-' || aText[at] == '+')) ++at;
    int64_t written = 0;
    for (; at < aText.size() && aText[at] >= '0' && aText[at] <= '9'; ++at)
      written = std::min<int64_t>(written * 10 + (aText[at] - '0'), 1000000000);
    exponent += down ? -written : written;
  }
  if (at != aText.size()) return std::nullopt;
  if (digits.empty()) return 0;  // 0, -0, 0.0e5
  if (negative) return std::nullopt;
  // The digits times ten to the exponent: whole when the digits below the point are zeros.
  while (exponent < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0 || static_cast<int64_t>(digits.size()) + exponent > 20) return std::nullopt;
  digits.append(static_cast<size_t>(exponent), '0');
  uint64_t result = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

// A member that is a whole number from 0 to the largest id (written in any form of a
// JSON number); none for anything else (missing, a text, -1, 1.5, 2^64 ...).
std::optional<uint64_t> ReadWholeId(const TJsonValue& aObject, std::string_view aName) {
  const TJsonValue* value = aObject.IsObject() ? aObject.Find(aName) : nullptr;
  if (!value || !value->IsNumber()) return std::nullopt;
  return WholeNumberOfText(value->Text());
}

// The command a request's "cmd" names, in any case of letters.
bool CommandOrdinal(const TJsonValue& aCmd, int& aOrdinal) {
  return (aCmd.IsString() || aCmd.IsNumber()) && qv::FindEnum(ServerCommandInfo(), aCmd.Text(), aOrdinal);
}

constexpr const char* kCommandNamesText =
    "one of cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus and cmdGetJobInfo is expected";

// The words of a refusal whose handler gave none of its own.
std::string DefaultRefusalText(TServerError aError) {
  switch (aError) {
    case TServerError::ecNone: break;
    case TServerError::ecUnknownCommand: return "The command is not served to this client.";
    case TServerError::ecMissingParameter: return "A member of the request is missing or cannot be read.";
    case TServerError::ecNotFound: return "No such job is listed.";
    case TServerError::ecQueueFull: return "The job queue is full. Add the job again once fewer wait.";
    case TServerError::ecStoreFailed: return "The job store could not take the job; it was not added.";
    case TServerError::ecIdsExhausted: return "No job id is left.";
  }
  return {};
}

void RaiseLastJobId(uint64_t aAtLeast) {
  uint64_t current = gLastJobId.load();
  while (current < aAtLeast && !gLastJobId.compare_exchange_weak(current, aAtLeast)) {
  }
}

// The next job id; 0 when the last one has been drawn (ids never wrap round).
uint64_t DrawJobId() {
  uint64_t current = gLastJobId.load();
  do {
    if (current == std::numeric_limits<uint64_t>::max()) return 0;
  } while (!gLastJobId.compare_exchange_weak(current, current + 1));
  return current + 1;
}

bool AllDigits(const std::string& aText) {
  if (aText.empty()) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  return true;
}

// Creates the folder and its missing parents, each readable by the owner only; a
// folder that exists already keeps its mode. aMade, when given, hears of each folder
// made, the outermost first.
void MakePrivateFolders(const fs::path& aFolder, std::error_code& aError, std::vector<std::string>* aMade = nullptr) {
  aError.clear();
  std::error_code ignored;
  if (fs::is_directory(aFolder, ignored)) return;
  fs::path path;
  for (const fs::path& part : aFolder) {
    path /= part;
    if (::mkdir(path.c_str(), 0700) == 0) {
      if (aMade) aMade->push_back(path.string());
    } else if (errno != EEXIST) {
      aError = std::error_code(errno, std::generic_category());
      return;
    }
  }
}

// What a JSON tree holds on the heap, near enough: its nodes, their texts beyond the
// in-place buffer of a string, and the arrays of their members.
size_t JsonFootprint(const TJsonValue& aValue) {
  auto textBytes = [](const std::string& aText) {
    return aText.capacity() > std::string().capacity() ? aText.capacity() + 1 : 0;
  };
  size_t bytes = 0;
  std::vector<const TJsonValue*> stack{&aValue};
  while (!stack.empty()) {
    const TJsonValue* value = stack.back();
    stack.pop_back();
    bytes += sizeof(TJsonValue) + textBytes(value->Text());
    bytes += value->Pairs().capacity() * sizeof(qv::TJsonPair) + value->Items().capacity() * sizeof(TJsonValuePtr);
    for (const qv::TJsonPair& pair : value->Pairs()) {
      bytes += textBytes(pair.Name);
      if (pair.Value) stack.push_back(pair.Value.get());
    }
    for (const TJsonValuePtr& item : value->Items())
      if (item) stack.push_back(item.get());
  }
  return bytes;
}

std::tm LocalTime(TSystemTime aTime, int& aMilliseconds) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch()).count();
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  aMilliseconds = static_cast<int>(rest);
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

// What made a write into the store fail, for a client: the system's words after the
// path (the server's paths are the log's business).
std::string CauseOfStoreFailure(const std::string& aWhat) {
  const size_t colon = aWhat.rfind("\": ");
  return colon == std::string::npos ? aWhat : aWhat.substr(colon + 3);
}

// The text with its first letter a capital.
std::string Capitalised(std::string aText) {
  if (!aText.empty() && aText[0] >= 'a' && aText[0] <= 'z') aText[0] = static_cast<char>(aText[0] - 'a' + 'A');
  return aText;
}

// A job's "warnings" for its clients; null when it has none.
TJsonValuePtr JobWarnings(const TQaJob& aJob) {
  if (aJob.Warnings().empty() && aJob.WarningsLeftOut() == 0) return nullptr;
  TJsonValuePtr list = TJsonValue::CreateArray();
  for (const std::string& line : aJob.Warnings()) list->Append(Text(line));
  if (aJob.WarningsLeftOut() > 0) list->Append(Text(QaJobWarningsLeftOutText(aJob.WarningsLeftOut())));
  return list;
}

}  // namespace

std::string QaJobWarningsLeftOutText(uint64_t aCount) {
  return "... and " + std::to_string(aCount) + " more warnings of this job were left out";
}

std::string FormatIsoLocalTime(TSystemTime aTime) {
  int ms = 0;
  std::tm local = LocalTime(aTime, ms);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  std::string result = text;
  long offset = local.tm_gmtoff / 60;
  if (offset == 0) return result + "Z";
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof(text), "%c%02ld:%02ld", sign, offset / 60, offset % 60);
  return result + text;
}

std::string FormatStoreDate(TSystemTime aTime) {
  int ms = 0;
  std::tm local = LocalTime(aTime, ms);
  char text[96];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// ---------------------------------------------------------------------------
// TQaContext

bool TQaContext::AddNotification(std::shared_ptr<const std::string> aFrame) {
  return theSocket.Connection().Enqueue(std::move(aFrame));
}

bool TQaContext::SendNotifications() { return theSocket.Connection().FlushQueue(); }

// ---------------------------------------------------------------------------
// Job ids in ranges

std::string QaIdRanges(std::vector<uint64_t> aIds, size_t aMaxBytes) {
  std::sort(aIds.begin(), aIds.end());
  aIds.erase(std::unique(aIds.begin(), aIds.end()), aIds.end());
  std::string text;
  for (size_t i = 0; i < aIds.size();) {
    size_t last = i;
    while (last + 1 < aIds.size() && aIds[last + 1] == aIds[last] + 1) ++last;
    std::string range = std::to_string(aIds[i]);
    if (last > i) range += (last == i + 1 ? ", " : "-") + std::to_string(aIds[last]);
    if (!text.empty() && text.size() + 2 + range.size() > aMaxBytes) {
      text += " and " + std::to_string(aIds.size() - i) + " more up to " + std::to_string(aIds.back());
      break;
    }
    text += (text.empty() ? "" : ", ") + range;
    i = last + 1;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Job store folders

std::optional<uint64_t> QaJobIdOfFolder(std::string_view aName) {
  if (aName.empty() || aName.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::string_view digits = aName.substr(std::min(aName.find_first_not_of('0'), aName.size()));
  const std::string_view highest = "18446744073709551615";
  if (digits.size() > highest.size() || (digits.size() == highest.size() && digits > highest)) return std::nullopt;
  uint64_t id = 0;
  for (char c : digits) id = id * 10 + static_cast<uint64_t>(c - '0');
  return id;
}

bool QaIsJobTemporaryFile(std::string_view aName) {
  constexpr std::string_view kSuffix = ".tmp";
  if (aName.size() <= kSuffix.size() || aName.substr(aName.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view file = aName.substr(0, aName.size() - kSuffix.size());
  return std::find(std::begin(kJobFileNames), std::end(kJobFileNames), file) != std::end(kJobFileNames);
}

bool QaHoldsAStore(const std::string& aFolder) {
  std::error_code error;
  if (fs::is_symlink(aFolder, error) || !fs::is_directory(aFolder, error)) return false;
  // Symbolic links are not followed: what they lead to is not removed with the folder.
  for (fs::recursive_directory_iterator it(aFolder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error))
    if (it->path().filename() == kStoreLockName) return true;
  return false;
}

void QaScanJobFolders(const std::string& aStore, uint64_t& aHighest, std::vector<std::string>* aLeftovers,
                      const TQaJobFolderFound& aFound) {
  std::error_code error;
  for (fs::directory_iterator it(aStore, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!AllDigits(name)) continue;
    const std::optional<uint64_t> id = QaJobIdOfFolder(name);
    if (!id) {
      Log().Warning("The job store holds \"" + EscapeForLog(it->path().string()) +
                    "\", a name beyond the range of job ids; it is left alone.");
      continue;
    }
    // Any entry of that name, folder or not, keeps its id from being drawn again.
    aHighest = std::max(aHighest, *id);
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    // A job folder holds a few files; its entries are read first, since a store lock
    // among them makes it a store of its own.
    std::vector<fs::directory_entry> files;
    bool store = false;
    std::error_code inner;
    for (fs::directory_iterator file(it->path(), inner), last; !inner && file != last; file.increment(inner)) {
      store = store || file->path().filename() == kStoreLockName;
      files.push_back(*file);
    }
    if (store) {
      Log().Warning("The job store holds \"%s\", a job store of its own (it has a \"%s\"): it is no job's folder, "
                    "and nothing in it is counted, tidied or removed.",
                    EscapeForLog(it->path().string()), std::string(kStoreLockName));
      continue;
    }
    uint64_t bytes = 0;
    for (const fs::directory_entry& file : files) {
      std::error_code ignored;
      if (!file.is_regular_file(ignored) || file.is_symlink(ignored)) continue;
      if (aLeftovers && QaIsJobTemporaryFile(file.path().filename().string())) {
        aLeftovers->push_back(file.path().string());
        continue;
      }
      const uintmax_t size = file.file_size(ignored);
      if (!ignored) bytes += size;
    }
    if (aFound) aFound(*id, it->path().string(), bytes);
  }
}

// ---------------------------------------------------------------------------
// Construction

TQaServer::TQaServer(uint16_t aPort, std::string aCertPath, std::string aKeyPath, std::string aStorePath,
                     TQaServerSettings aSettings)
    : thePort(aPort),
      theCertPath(std::move(aCertPath)),
      theKeyPath(std::move(aKeyPath)),
      theStorePath(std::move(aStorePath)),
      theSettings(std::move(aSettings)),
      theMessageBudget(theSettings.MessageMemoryBudget),
      theClientLog([](const std::string& aLine) { Log().Warning(aLine); }, nullptr, TQaClientLog::kFlushEvery,
                   // A quiet console still shows what a job's reading passed over, and
                   // counts what of it the limits left out.
                   theSettings.QuietJobWarning
                       ? TQaClientLog::TConsole{[](const std::string& aLine) { return IsJobWarningShownWhenQuiet(aLine); },
                                                theSettings.QuietJobWarning}
                       : TQaClientLog::TConsole{}) {
  if (theCertPath.empty() != theKeyPath.empty())
    throw EQaServerError("TLS needs both a certificate file and a key file; only one was given");
  // What the start made in the store, undone when the server cannot start after all (its
  // port is taken, its certificate does not load): the folders and the lock file.
  std::vector<std::string> madeFolders;
  bool madeLockFile = false;
  std::vector<std::string> leftovers;
  if (!theStorePath.empty()) {
    std::error_code error;
    MakePrivateFolders(theStorePath, error, &madeFolders);
    if (error || !fs::is_directory(theStorePath, error)) {
      UndoStoreStart(madeFolders, false);
      throw EQaServerError("Failed to create the job store folder \"" + theStorePath + "\": " +
                           (error ? error.message() : std::string("not a folder")));
    }
    // One server a store, before anything in it is looked at: a second server would
    // take the first one's waiting and running jobs for finished ones and prune them.
    theStoreHolder = vm::Format("pid %d, started %s", static_cast<int>(::getpid()), FormatStoreDate(Now()));
    const fs::path lockFile = fs::path(theStorePath) / kStoreLockName;
    std::error_code ignored;
    madeLockFile = !fs::exists(fs::symlink_status(lockFile, ignored));
    std::string other;
    bool locked = false;
    try {
      // Another server that only looks whether the store is held (a store beside its
      // own) holds the lock for a moment: a few tries tell that from a server on it.
      for (int tries = 0; !locked && tries < 5; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        locked = theStoreFolderLock.TryAcquire(theStorePath, std::string(kStoreLockName), theStoreHolder, other);
      }
    } catch (const std::exception& e) {
      UndoStoreStart(madeFolders, madeLockFile);
      throw EQaServerError("Failed to lock the job store folder \"" + theStorePath + "\": " + e.what());
    }
    if (!locked)
      throw EQaStoreInUse("The job store \"" + theStorePath + "\" is in use by another job server (" +
                          (other.empty() ? std::string("it is starting") : other) +
                          "): one server runs on a store. Stop that server, or give this one a store of its own.");
    // Continue above the highest job folder, so that no earlier run's files are
    // replaced: in this store and in the stores of the other starts beside it. Only
    // read here: what the store loses (leftovers, pruning) goes once the server runs.
    uint64_t highest = 0;
    // Every job folder found counts in the store's limits: those of the other starts
    // are finished jobs, the first to go when the store is full.
    auto found = [this](bool aOwn) -> TQaJobFolderFound {
      return [this, aOwn](uint64_t aId, const std::string& aFolder, uint64_t aBytes) {
        theStoreEntries.emplace(std::make_pair(aId, aFolder), TStoreEntry{aBytes, false, aOwn});
        theStoreBytes += aBytes;
      };
    };
    // A store beside it that another server runs on is that server's: its ids count,
    // nothing in it is counted, tidied or pruned.
    auto scanOther = [&](const std::string& aStore) {
      if (vm::TVmFolderLock::IsHeld(aStore, std::string(kStoreLockName)))
        QaScanJobFolders(aStore, highest, nullptr);
      else
        QaScanJobFolders(aStore, highest, &leftovers, found(false));
    };
    QaScanJobFolders(theStorePath, highest, &leftovers, found(true));
    if (!theSettings.StoreRoot.empty()) {
      const fs::path own = fs::path(theStorePath).lexically_normal();
      if (fs::path(theSettings.StoreRoot).lexically_normal() != own) scanOther(theSettings.StoreRoot);
      for (fs::directory_iterator it(theSettings.StoreRoot, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (AllDigits(it->path().filename().string()) || !it->is_directory(kind) || it->is_symlink(kind)) continue;
        if (it->path().lexically_normal() != own) scanOther(it->path().string());
      }
    }
    RaiseLastJobId(highest);
  }
  try {
    StartServer();
  } catch (...) {
    UndoStoreStart(madeFolders, madeLockFile);
    throw;
  }
  if (theStoreFolderLock.Held()) {
    RemoveLeftovers(leftovers);
    // A store over its limits (they were lowered, or an earlier server had none) is
    // brought within them now, as far as its finished jobs allow.
    FitStore(0, "at the server's start");
    std::lock_guard<std::mutex> lock(theStoreFolderMutex);
    theStoreHolder = vm::Format("pid %d, port %d, started %s", static_cast<int>(::getpid()), static_cast<int>(Port()),
                                FormatStoreDate(Now()));
    theStoreFolderLock.SetHolder(theStoreHolder);
  }
}

void TQaServer::UndoStoreStart(const std::vector<std::string>& aMadeFolders, bool aMadeLockFile) {
  std::error_code ignored;
  if (aMadeLockFile &&
      (theStoreFolderLock.Held() || !vm::TVmFolderLock::IsHeld(theStorePath, std::string(kStoreLockName))))
    fs::remove(fs::path(theStorePath) / kStoreLockName, ignored);
  theStoreFolderLock.Release();
  // The deepest first; a folder that holds anything by now stays.
  for (auto it = aMadeFolders.rbegin(); it != aMadeFolders.rend(); ++it) fs::remove(*it, ignored);
}

void TQaServer::RemoveLeftovers(const std::vector<std::string>& aFiles) {
  std::vector<std::string> removed;
  for (const std::string& file : aFiles) {
    // A store beside this one that a server took meanwhile is that server's.
    const fs::path store = fs::path(file).parent_path().parent_path();
    if (store.lexically_normal() != fs::path(theStorePath).lexically_normal() &&
        vm::TVmFolderLock::IsHeld(store.string(), std::string(kStoreLockName)))
      continue;
    std::error_code error;
    if (fs::remove(file, error)) removed.push_back(file);
  }
  if (removed.empty()) return;
  // Named, within the bounds of one line.
  std::string names;
  size_t named = 0;
  for (; named < removed.size() && names.size() < kMaxIdRangesBytes; ++named)
    names += (named == 0 ? "\"" : ", \"") + EscapeForLog(removed[named]) + "\"";
  if (named < removed.size()) names += vm::Format(" and %u more", static_cast<uint64_t>(removed.size() - named));
  Log().Warning("Removed %u temporary files that an earlier run left unfinished in the job store: %s",
                static_cast<uint64_t>(removed.size()), names);
}

TQaServer::~TQaServer() {
  DeliverBeforeStop();
  StopServer();
}

bool TQaServer::StopBegun() const {
  return theStopBegun.load() || (theSettings.StopRequested && theSettings.StopRequested());
}

int TQaServer::StopTimeLeftMs() const {
  const auto left = std::chrono::steady_clock::duration(theStopDeadline.load()) -
                    std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
}

void TQaServer::EndJobsAtStop() {
  vm::TVmLockGuard order(theEventOrderLock);
  std::vector<TEnded> ended;
  {
    vm::TVmLockGuard lock(theJobLock);
    const TSystemTime now = Now();
    auto end = [&](TQaJob& aJob, std::string_view aText) {
      aJob.theState = TJobState::sError;
      aJob.theErrorCode = TJobErrorCode::ecUnexpectedException;
      aJob.theErrorDesc = std::string(aText);
      aJob.theEndDate = now;
      aJob.theMessage.reset();
      ended.push_back({aJob.theId, aJob.theErrorDesc, aJob.theAddress, JobWarnings(aJob)});
    };
    // The loop finalises the job it ran before the server goes; one still active
    // here was left by a loop that failed.
    if (theActiveJob && theActiveJob->theState != TJobState::sCanceled)
      end(*theActiveJob, kStoppedBeforeEndText);
    theActiveJob = nullptr;
    for (TQaJob* job : theJobQueue) end(*job, kStoppedBeforeStartText);
    theJobQueue.clear();
    theQueuedMessageBytes = 0;
    theQueueShares.clear();
  }
  if (ended.empty()) return;
  NoteJobsEndedByStop(ended);
  for (TEnded& job : ended)
    NotifyJobState(TJobState::sError, TJobErrorCode::ecUnexpectedException, job.Text, job.Id, std::move(job.Warnings));
  NotifyStatus(false, 0);
}

void TQaServer::BeginStop() { DeliverBeforeStop(); }

void TQaServer::DeliverBeforeStop() {
  if (!theServer || theDelivered.exchange(true)) return;
  theStopBegun.store(true);
  EndJobsAtStop();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopDeliveryMs);
  {
    vm::TVmLockGuard lock(theContextLock);
    theStopDeadline.store(end.time_since_epoch().count());
    // Every event of the server's last moments is queued before this: a connection
    // that sees the stop writes them, then its close frame.
    theStopping.store(true);
    for (const auto& [id, context] : theContextMap) context->Socket().Connection().Wake();
  }
  while (std::chrono::steady_clock::now() < end) {
    {
      vm::TVmLockGuard lock(theContextLock);
      if (theContextMap.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TQaServer::StartServer() {
  std::shared_ptr<vm::TVmTlsContext> tls;
  if (!theCertPath.empty()) {
    try {
      tls = vm::TVmTlsContext::Create(theCertPath, theKeyPath);
    } catch (const std::exception& e) {
      Log().Error("Failed to start the server!");
      throw EQaServerError(e.what());
    }
    if (const std::string expired = ExpiryWarning(*tls); !expired.empty()) Log().Warning(expired);
  }
  vm::TVmTcpLimits limits;
  limits.MaxConnections = theSettings.MaxConnections;
  limits.MaxConnectionsPerAddress = theSettings.MaxConnectionsPerAddress;
  limits.RefusalAnswer = std::string(kServiceUnavailableAnswer);
  limits.TlsAcceptTimeoutMs = theSettings.HandshakeTimeoutMs;
  limits.SendTimeoutMs = theSettings.SendTimeoutMs;
  limits.MaxQueuedItems = theSettings.MaxQueuedNotifications;
  limits.MaxQueuedBytes = theSettings.MaxQueuedNotificationBytes;
  auto log = [this](vm::TVmNetLogLevel aLevel, const std::string& aText) {
    switch (aLevel) {
      case vm::TVmNetLogLevel::nlError: Log().Error(aText); break;
      case vm::TVmNetLogLevel::nlWarning: Log().Warning(aText); break;
      case vm::TVmNetLogLevel::nlInfo: Log().Info(aText); break;
      case vm::TVmNetLogLevel::nlPeerWarning: ClientWarning(aText.substr(0, aText.find(": ")), aText); break;
    }
  };
  theServer = std::make_unique<vm::TVmTcpServer>([this](vm::TVmTcpConnection& c) { HandleConnection(c); }, limits, log);
  try {
    theServer->Start(theSettings.BindAddress, thePort, tls);
  } catch (const std::exception& e) {
    theServer.reset();
    Log().Error("Failed to start the server!");
    throw EQaServerError(std::string("Failed to start the server! ") + e.what());
  }
}

void TQaServer::StopServer() {
  if (theServer) theServer->Stop();
  theServer.reset();
}

uint16_t TQaServer::Port() const { return theServer ? theServer->Port() : 0; }

uint64_t TQaServer::LastJobId() { return gLastJobId.load(); }

TSystemTime TQaServer::Now() const {
  return theSettings.Clock ? theSettings.Clock() : std::chrono::system_clock::now();
}

std::string TQaServer::ExpiryWarning(const vm::TVmTlsContext& aTls) const {
  const std::string end = aTls.ExpiredOn();
  if (end.empty()) return {};
  return "The SSL certificate \"" + EscapeForLog(theCertPath) + "\" expired on " + end +
         "; clients that check it refuse the connection.";
}

bool TQaServer::ReloadSslCertificate(std::string* aText) {
  if (aText) aText->clear();
  if (theCertPath.empty()) {
    // Asked for a reload, a server without TLS has done nothing: it says so.
    const std::string text =
        "TLS is off: the server was started without a certificate and a key, so there is none to reload.";
    Log().Warning(text);
    if (aText) *aText = text;
    return false;
  }
  try {
    auto tls = vm::TVmTlsContext::Create(theCertPath, theKeyPath);
    const std::string expired = ExpiryWarning(*tls);
    if (theServer) theServer->SetTlsContext(std::move(tls));
    Log().Info("Reloaded SSL certificate.");
    if (!expired.empty()) {
      Log().Warning(expired);
      if (aText) *aText = expired;
    }
    return true;
  } catch (const std::exception& e) {
    const std::string text = std::string("Failed to reload the SSL certificate; the one in use stays: ") + e.what();
    Log().Error(text);
    if (aText) *aText = text;
    return false;
  }
}

// ---------------------------------------------------------------------------
// Connections

bool TQaServer::OriginListed(const std::string& aOrigin) const {
  for (const std::string& allowed : theSettings.AllowedOrigins)
    if (allowed == "*" || allowed == aOrigin) return true;
  return false;
}

void TQaServer::ClientWarning(const std::string& aAddress, const std::string& aText) {
  theClientLog.Warning(aAddress, aText);
}

void TQaServer::ClientWarning(TQaContext& aContext, const std::string& aText) {
  ClientWarning(aContext.Socket().Connection().PeerAddress(),
                "Client " + std::to_string(aContext.Id()) + " (" + aContext.Socket().Connection().PeerAddress() +
                    "): " + aText);
}

bool TQaServer::Register(TQaContext& aContext) {
  vm::TVmLockGuard lock(theContextLock);
  // A connection registered after the stop's wake-up would not hear of the stop.
  if (theStopping.load()) return false;
  theContextMap[aContext.Id()] = &aContext;
  return true;
}

void TQaServer::Unregister(TQaContext& aContext) {
  vm::TVmLockGuard lock(theContextLock);
  theContextMap.erase(aContext.Id());
}

size_t TQaServer::ClientCount() {
  vm::TVmLockGuard lock(theContextLock);
  return theContextMap.size();
}

void TQaServer::HandleConnection(vm::TVmTcpConnection& aConnection) {
  const int64_t id = ++gLastConnectionId;
  Log().Info("Client connected: %d", id);
  TWsLimits limits;
  limits.MaxHandshakeBytes = theSettings.MaxHandshakeBytes;
  limits.HandshakeTimeoutMs = theSettings.HandshakeTimeoutMs;
  limits.ReadTimeoutMs = theSettings.ReadTimeoutMs;
  limits.MaxMessageBytes = theSettings.MaxMessageBytes;
  limits.Budget = &theMessageBudget;
  TWebSocketConnection socket(aConnection, limits);
  TQaContext context(id, socket);
  std::string detail;
  // A page whose origin is "null" may be any site's sandboxed frame: it is let in
  // for the status only, unless "null" is listed.
  auto originAllowed = [this](const std::string& aOrigin) { return aOrigin == "null" || OriginListed(aOrigin); };
  // Registered just before the answer goes out: a client that has its answer gets
  // every later event, and a connection without a handshake gets none.
  // Once the stop has begun a new client is answered 503: it would be served nothing.
  auto beforeAnswer = [&] {
    if (StopBegun()) return false;
    const auto origin = socket.RequestHeaders().find("Origin");
    context.SetStatusOnly(origin != socket.RequestHeaders().end() && !OriginListed(origin->second));
    return Register(context);
  };
  const THandshakeResult handshake = socket.Handshake(originAllowed, beforeAnswer, detail);
  const std::string client = "Client " + std::to_string(id) + " (" + aConnection.PeerAddress() + ")";
  if (handshake != THandshakeResult::hrAccepted) {
    Unregister(context);
    if (handshake == THandshakeResult::hrUnavailable) detail = "the server is stopping: answered 503";
    const std::string line = client + ": WebSocket handshake failed: " + detail;
    if (handshake != THandshakeResult::hrClosed && handshake != THandshakeResult::hrUnavailable)
      ClientWarning(aConnection.PeerAddress(), line);
    else
      Log().Info(line);
    Log().Info("Client disconnected: %d", id);
    MaybeCleanup();
    return;
  }
  aConnection.MarkEstablished();
  const std::string& address = aConnection.PeerAddress();

  std::string text;
  auto lastRead = std::chrono::steady_clock::now();
  int answeredAtStop = 0;
  for (;;) {
    const bool stopping = theStopping.load();
    const bool buffered = socket.HasBufferedData();
    const auto wait = aConnection.Wait(buffered || stopping ? 0 : 1000);
    if (wait == vm::TVmTcpConnection::TWait::wClosed) break;
    const bool readable = buffered || wait == vm::TVmTcpConnection::TWait::wReadable;
    if (stopping && (!readable || ++answeredAtStop > kMaxAnsweredAtStop || StopTimeLeftMs() == 0)) {
      // Every event of the server's last moments was queued before it began to stop,
      // and the requests already sent have their answers: the events go out, then the
      // close frame, and the client's close ends the connection.
      if (context.SendNotifications())
        socket.CloseAndWait(kCloseGoingAway, "The server is stopping", std::min(StopTimeLeftMs(), kStopCloseWaitMs));
      break;
    }
    if (readable) {
      lastRead = std::chrono::steady_clock::now();
      const TReadResult read = socket.ReadMessage(text);
      if (read == TReadResult::rrMessage) {
        const TMessageOutcome outcome = HandleMessage(context, text);
        // A large message and its document leave free memory in this thread's heap.
        if (text.size() >= kReleaseAfterBytes) theMemoryFreed.store(true);
        socket.FinishMessage(text);
        if (outcome.Close == kCloseGoingAway && theStopping.load()) {
          // The stop cut its reading short: the client gets the stop's events and its
          // close frame as every other one does.
          Log().Info(client + ": " + outcome.LogText);
          if (context.SendNotifications())
            socket.CloseAndWait(kCloseGoingAway, outcome.Reason, std::min(StopTimeLeftMs(), kStopCloseWaitMs));
          break;
        }
        if (outcome.Close != 0) {
          ClientWarning(address, client + ": " + outcome.LogText + ": connection closed with " +
                                     std::to_string(outcome.Close));
          socket.Close(outcome.Close, outcome.Reason);
          break;
        }
      } else if (read == TReadResult::rrTooLarge) {
        ClientWarning(address, client + ": sent a message larger than " + std::to_string(theSettings.MaxMessageBytes) +
                                   " bytes: connection closed with 1009");
        break;
      } else if (read == TReadResult::rrNoMemory) {
        ClientWarning(address, client + ": its message does not fit the " + std::to_string(theMessageBudget.Limit()) +
                                   " bytes that the messages being read at once may take: connection closed with 1009");
        break;
      } else if (read == TReadResult::rrProtocol) {
        ClientWarning(address, client + ": broke the WebSocket protocol (" + socket.CloseReason() +
                                   "): connection closed with 1002");
        break;
      } else if (read == TReadResult::rrInvalidText) {
        ClientWarning(address, client + ": sent text that is no UTF-8 (" + socket.CloseReason() +
                                   "): connection closed with 1007");
        break;
      } else if (read == TReadResult::rrTimeout) {
        ClientWarning(address, client + ": stopped sending in the middle of a message for " +
                                   std::to_string(theSettings.ReadTimeoutMs) + " ms: connection closed");
        break;
      } else if (read == TReadResult::rrClosed) {
        break;
      }
    } else {
      MaybeCleanup();
      if (theSettings.IdleTimeoutMs > 0 &&
          std::chrono::steady_clock::now() - lastRead > std::chrono::milliseconds(theSettings.IdleTimeoutMs)) {
        ClientWarning(address, client + ": sent nothing for " + std::to_string(theSettings.IdleTimeoutMs) +
                                   " ms: disconnected");
        break;
      }
    }
    if (!context.SendNotifications()) {
      if (aConnection.WriteTimedOut() && !aConnection.Overflowed())
        ClientWarning(address, client + ": did not take its events within " + std::to_string(theSettings.SendTimeoutMs) +
                                   " ms: disconnected");
      break;
    }
  }
  socket.FinishMessage(text);
  Unregister(context);
  aConnection.Shutdown();
  Log().Info("Client disconnected: %d", id);
  MaybeCleanup();
}

TMessageOutcome TQaServer::HandleMessage(TQaContext& aContext, const std::string& aText) {
  // Every message ends in exactly one of two ways: a reply carrying its id, or (when
  // it has no id that can be read) the connection closed with a status and a reason.
  TJsonValuePtr request;
  {
    // The document may take a few times the message's size, and what it takes
    // counts in the budget of the messages being read.
    TMessageMemory& memory = aContext.Socket().MessageMemory();
    size_t documentBytes = 0;
    bool overBudget = false;
    bool stopped = false;
    // The requests read once the stop has begun are answered (up to kMaxAnsweredAtStop).
    const bool readAtStop = theStopping.load();
    const qv::TJsonMemoryCharge charge = [&](size_t aBytes, size_t aRead) {
      // A large message takes a while to read: a stop that begins meanwhile does not
      // wait for it (its job would be refused anyway), so that the client hears of the
      // stop in time.
      if (!readAtStop && theStopping.load()) {
        stopped = true;
        return false;
      }
      documentBytes += aBytes;
      // Checked as the text is read: a text built to take memory fails at its start.
      if (documentBytes > kDocumentCostFactor * aRead + kSmallDocumentBytes) return false;
      overBudget = !memory.Take(aBytes);
      return !overBudget;
    };
    try {
      request = qv::ParseJson(aText, charge);
    } catch (const qv::EJsonMemoryError&) {
      if (stopped)
        return {kCloseGoingAway, "The server is stopping",
                vm::Format("its message (%u bytes) was being read when the server stopped; it is not answered",
                           static_cast<uint64_t>(aText.size()))};
      if (overBudget)
        return {kCloseTooBig,
                vm::Format("The message and its document do not fit the %u bytes of memory for messages being read",
                           static_cast<uint64_t>(theMessageBudget.Limit())),
                vm::Format("the document of its message (%u bytes) does not fit the %u bytes that the messages "
                           "being read at once may take",
                           static_cast<uint64_t>(aText.size()), static_cast<uint64_t>(theMessageBudget.Limit()))};
      return {kCloseTooBig,
              vm::Format("The document would take more than %u times the message's size",
                         static_cast<uint64_t>(kDocumentCostFactor)),
              vm::Format("the document of its message (%u bytes) would take more than %u times its size",
                         static_cast<uint64_t>(aText.size()), static_cast<uint64_t>(kDocumentCostFactor))};
    } catch (const std::exception& e) {
      return {kCloseInvalidData, e.what(), "sent a message that is no JSON (" + EscapeForLog(e.what()) + ")"};
    }
  }
  if (!request->IsObject())
    return {kClosePolicyViolation, "A request must be a JSON object", "sent a request that is no JSON object"};
  const std::optional<uint64_t> id = ReadWholeId(*request, "id");
  if (!id)
    return {kClosePolicyViolation, "A request needs an \"id\": a whole number from 0 to 18446744073709551615",
            "sent a request without a usable `id`"};

  TJsonValuePtr reply = TJsonValue::CreateObject();
  reply->Add("id", Number(*id));
  TServerError error = TServerError::ecNone;
  bool success = false;
  aContext.RefusalText().clear();
  try {
    int ordinal = 0;
    const TJsonValue* cmd = request->Find("cmd");
    if (!cmd || !CommandOrdinal(*cmd, ordinal)) {
      // Logged as the client is answered: a "cmd" that is there and names no command is
      // unknown, not missing.
      ClientWarning(aContext, std::string(cmd ? "Unknown `cmd` parameter!" : "Missing `cmd` parameter!") +
                                  (cmd && (cmd->IsString() || cmd->IsNumber()) ? " " + QuoteForMessage(cmd->Text())
                                                                                : std::string()));
      error = TServerError::ecMissingParameter;
      aContext.RefusalText() = std::string(cmd ? "Unknown \"cmd\": " : "Missing \"cmd\": ") + kCommandNamesText;
    } else {
      const auto command = static_cast<TServerCommand>(ordinal);
      if (aContext.StatusOnly() && command != TServerCommand::cmdGetStatus) {
        // Refused as a command this client has no handler for.
        ClientWarning(aContext, "origin null may only ask the status: " + std::string(ServerCommandName(command)) +
                                    " refused");
        error = TServerError::ecUnknownCommand;
        aContext.RefusalText() = "A page of origin null may only ask the status (cmdGetStatus), unless the server "
                                 "lists that origin";
      } else {
        success = ExecuteCommand(command, request, error, aContext, *reply);
      }
    }
  } catch (const qv::EQvJsonError& e) {
    // A member of the wrong kind.
    ClientWarning(aContext, "Failed to read the request with error: " + EscapeForLog(e.what()));
    reply = TJsonValue::CreateObject();
    reply->Add("id", Number(*id));
    success = false;
    error = TServerError::ecMissingParameter;
    aContext.RefusalText() = e.what();
  } catch (const std::exception& e) {
    // Nothing a request holds should get here; if it does, the client still gets its
    // answer, and the connection is not kept in a state nobody checked.
    Log().Error("Failed to process request with error: " + EscapeForLog(e.what()));
    return {kCloseInternalError, "The request could not be carried out", "its request failed"};
  }
  reply->Add("success", TJsonValue::CreateBoolean(success));
  if (error != TServerError::ecNone) reply->Add("errCode", Text(ServerErrorName(error)));
  // Every refusal says why, in words as well as in its code.
  if (error != TServerError::ecNone)
    reply->Add("errDescription", Text(aContext.RefusalText().empty() ? DefaultRefusalText(error) : aContext.RefusalText()));
  aContext.Socket().WriteText(qv::PrintJson(*reply));
  // Refusals for the server's own state (queue full, store failed) are no fault of
  // the client's; a job that is not there (any more) is no fault of its requests.
  aContext.CountRequest(error == TServerError::ecMissingParameter || error == TServerError::ecUnknownCommand);
  if (aContext.FailedInARow() >= kMaxFailedRequestsInARow)
    return {kClosePolicyViolation, "Too many failed requests in a row",
            "sent " + std::to_string(kMaxFailedRequestsInARow) + " failed requests in a row"};
  return {};
}

void TQaServer::MaybeCleanup() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t last = theLastCleanup.load();
  // One scan a second is enough for a limit of hours; every idle pass of every
  // client would scan the list under the job lock again and again.
  if (now - last < 1000 || !theLastCleanup.compare_exchange_strong(last, now)) return;
  try {
    CleanupJobs();
  } catch (const std::exception& e) {
    Log().Error("Failed to run cleanup with error: " + EscapeForLog(e.what()));
  }
  // What large messages and runs freed goes back to the system, whichever thread's
  // heap holds it: else every connection thread's heap keeps the largest documents it
  // ever read.
  if (theMemoryFreed.exchange(false)) vm::VmReleaseFreeMemory();
}

// ---------------------------------------------------------------------------
// Commands

namespace {

void AddJobMembers(TJsonValue& aTarget, const TQaJob& aJob, bool aWithDates) {
  aTarget.Add("state", Text(JobStateName(aJob.State())));
  if (aJob.State() == TJobState::sError) {
    aTarget.Add("errorCode", Text(JobErrorCodeName(aJob.ErrorCode())));
    aTarget.Add("errorDescription", Text(aJob.ErrorDesc()));
  }
  aTarget.Add("progress", TQvJsonWriter::CreateFloat(aJob.Progress()));
  aTarget.Add("combinationCount", Number(aJob.CombinationCount()));
  if (aWithDates) {
    aTarget.Add("createDate", Text(FormatIsoLocalTime(aJob.CreateDate())));
    aTarget.Add("startDate", Date(aJob.StartDate()));
    aTarget.Add("endDate", Date(aJob.EndDate()));
  }
}

constexpr std::string_view kIdsExhaustedText =
    "No job id is left: the last one, 18446744073709551615, has been given out.";

// Why "jobId" cannot be read.
std::string JobIdRefusalText(const TJsonValue& aRequest) {
  const TJsonValue* value = aRequest.Find("jobId");
  return std::string(value ? "Wrong value for \"jobId\"" : "Missing \"jobId\"") +
         ": a whole number from 0 to 18446744073709551615 is expected" +
         (value ? ", not " + qv::PrintJson(*value).substr(0, 100) : std::string());
}

// The log's line for a "jobId" that is missing or no job id: the value as the client sent it.
std::string JobIdLogText(const TJsonValue& aRequest) {
  const TJsonValue* value = aRequest.Find("jobId");
  return value ? "Wrong `jobId` parameter! " + qv::PrintJson(*value).substr(0, 100) : "Missing `jobId` parameter!";
}

std::string NotFoundText(uint64_t aJobId) {
  return "No job with id " + std::to_string(aJobId) +
         " is listed: it was removed, was cleared out after its end, or was added before the server restarted.";
}

// "jobId" as a job id; false when it is missing or no whole number in the range of ids.
bool ReadJobId(const TJsonValue& aRequest, uint64_t& aJobId) {
  const std::optional<uint64_t> id = ReadWholeId(aRequest, "jobId");
  if (!id) return false;
  aJobId = *id;
  return true;
}

}  // namespace

bool TQaServer::ExecuteCommand(TServerCommand aCommand, TJsonValuePtr& aRequestPtr, TServerError& aError,
                               TQaContext& aContext, TJsonValue& aReply) {
  const TJsonValue& aRequest = *aRequestPtr;
  aError = TServerError::ecNone;
  switch (aCommand) {
    case TServerCommand::cmdAddJob:
      return AddJob(aRequestPtr, aError, aContext, aReply);

    case TServerCommand::cmdListJobs: {
      TJsonValuePtr jobs = TJsonValue::CreateArray();
      {
        vm::TVmLockGuard lock(theJobLock);
        for (const auto& job : theJobList) {
          TJsonValuePtr item = TJsonValue::CreateObject();
          item->Add("id", Number(job->Id()));
          AddJobMembers(*item, *job, true);
          jobs->Append(std::move(item));
        }
      }
      aReply.Add("jobs", std::move(jobs));
      return true;
    }

    case TServerCommand::cmdRemoveJob: {
      uint64_t jobId = 0;
      if (!ReadJobId(aRequest, jobId)) {
        ClientWarning(aContext, JobIdLogText(aRequest));
        aError = TServerError::ecMissingParameter;
        aContext.RefusalText() = JobIdRefusalText(aRequest);
        return false;
      }
      const bool removed = RemoveJob(jobId, aError);
      if (aError == TServerError::ecNotFound) aContext.RefusalText() = NotFoundText(jobId);
      return removed;
    }

    case TServerCommand::cmdGetStatus: {
      vm::TVmLockGuard lock(theJobLock);
      if (theActiveJob) {
        TJsonValuePtr active = TJsonValue::CreateObject();
        active->Add("id", Number(theActiveJob->Id()));
        AddJobMembers(*active, *theActiveJob, false);
        aReply.Add("activeJob", std::move(active));
      }
      aReply.Add("status", Text(theActiveJob ? "working" : "idle"));
      aReply.Add("queueSize", Number(static_cast<uint64_t>(theJobQueue.size())));
      return true;
    }

    case TServerCommand::cmdGetJobInfo: {
      uint64_t jobId = 0;
      if (!ReadJobId(aRequest, jobId)) {
        ClientWarning(aContext, JobIdLogText(aRequest));
        aError = TServerError::ecMissingParameter;
        aContext.RefusalText() = JobIdRefusalText(aRequest);
        return false;
      }
      vm::TVmLockGuard lock(theJobLock);
      TQaJob* job = FindJob(jobId);
      if (!job) {
        aError = TServerError::ecNotFound;
        aContext.RefusalText() = NotFoundText(jobId);
        return false;
      }
      AddJobMembers(aReply, *job, true);
      aReply.Add("results", job->Results() ? job->Results()->Clone() : TJsonValue::CreateNull());
      if (TJsonValuePtr warnings = JobWarnings(*job)) aReply.Add("warnings", std::move(warnings));
      return true;
    }
  }
  aError = TServerError::ecUnknownCommand;
  return false;
}

size_t TQaServer::ShareOf(size_t aLimit, size_t aAtLeast) const {
  const size_t percent = std::clamp<size_t>(theSettings.QueueSharePercent, 1, 100);
  const size_t share = aLimit / 100 * percent + aLimit % 100 * percent / 100;
  return std::max(share, aAtLeast);
}

bool TQaServer::ShareFull(const std::string& aAddress, size_t aMessageBytes) const {
  const auto found = theQueueShares.find(aAddress);
  if (found == theQueueShares.end()) return false;  // an address without a waiting job gets one in
  const TQueueShare& share = found->second;
  return share.Jobs >= ShareOf(theSettings.MaxQueuedJobs, 1) ||
         share.Bytes + aMessageBytes > ShareOf(theSettings.MaxQueuedJobBytes, 0);
}

bool TQaServer::AddJob(TJsonValuePtr& aRequestPtr, TServerError& aError, TQaContext& aContext, TJsonValue& aReply) {
  const TJsonValue& aRequest = *aRequestPtr;
  // The options of the run are the request's own: a value of another type or an unknown
  // name is refused now, never run as the default.
  TJobRunOptions options;
  if (std::string why; !ReadJobRunOptions(aRequest, options, why)) {
    ClientWarning(aContext, "Refused a job: " + EscapeForLog(why));
    aError = TServerError::ecMissingParameter;
    aContext.RefusalText() = why;
    return false;
  }
  const size_t messageBytes = JsonFootprint(aRequest);
  auto queueFull = [&] {
    if (StopBegun()) {
      // Taken now, it would never run: the server ends before it starts.
      Log().Info("Refused a job of client %d: the server is stopping", aContext.Id());
      aContext.RefusalText() = std::string(kStoppingRefusalText);
    } else if (theJobQueue.size() >= theSettings.MaxQueuedJobs) {
      ClientWarning(aContext, "The job queue is full (" + std::to_string(theJobQueue.size()) +
                                  " jobs waiting): its job is refused");
      aContext.RefusalText() = "The job queue is full: " + std::to_string(theJobQueue.size()) +
                               " jobs wait, the most it holds. Add the job again once fewer wait.";
    } else if (!theJobQueue.empty() && theQueuedMessageBytes + messageBytes > theSettings.MaxQueuedJobBytes) {
      ClientWarning(aContext, "The job queue is full (" + std::to_string(theJobQueue.size()) + " jobs waiting hold " +
                                  std::to_string(theQueuedMessageBytes) + " bytes, the limit is " +
                                  std::to_string(theSettings.MaxQueuedJobBytes) + "): its job of " +
                                  std::to_string(messageBytes) + " bytes is refused");
      aContext.RefusalText() = "The job queue is full: the " + std::to_string(theJobQueue.size()) +
                               " jobs waiting and this one would take more than the " +
                               std::to_string(theSettings.MaxQueuedJobBytes) +
                               " bytes the waiting jobs may hold. Add the job again once fewer wait.";
    } else if (const std::string& address = aContext.Socket().Connection().PeerAddress();
               ShareFull(address, messageBytes)) {
      // One address's flood must not keep the others out: it has a share of the queue.
      const TQueueShare& share = theQueueShares[address];
      ClientWarning(aContext, "Its address holds its share of the job queue (" + std::to_string(share.Jobs) +
                                  " jobs waiting, " + std::to_string(share.Bytes) + " bytes): its job of " +
                                  std::to_string(messageBytes) + " bytes is refused");
      aContext.RefusalText() =
          "The job queue is full for this address: its " + std::to_string(share.Jobs) +
          " waiting jobs hold the share one address may take (" + std::to_string(theSettings.QueueSharePercent) +
          " % of the queue: " + std::to_string(ShareOf(theSettings.MaxQueuedJobs, 1)) + " jobs, " +
          std::to_string(ShareOf(theSettings.MaxQueuedJobBytes, 0)) +
          " bytes). Add the job again once fewer of them wait.";
    } else {
      return false;
    }
    aError = TServerError::ecQueueFull;
    return true;
  };
  {
    vm::TVmLockGuard lock(theJobLock);
    if (queueFull()) return false;
  }
  uint64_t id = 0;
  const TSystemTime now = Now();
  // A job refused once its folder is made (the store failed, or the stop began or the
  // queue filled meanwhile) leaves nothing in the store.
  struct TRefusedFolder {
    std::string Folder;
    TQaServer* Server = nullptr;
    uint64_t Id = 0;
    ~TRefusedFolder() {
      std::error_code ignored;
      if (Folder.empty()) return;
      fs::remove_all(Folder, ignored);
      if (Server) Server->StoreForget(Id);
    }
  } refusedFolder;

  // The files first: a job the store could not take is not added.
  if (!theStorePath.empty()) {
    if (TStoreTrouble why; !EnsureStore(why)) {
      ClientWarning(aContext, "Refused a job: the job store cannot take it");
      aError = TServerError::ecStoreFailed;
      aContext.RefusalText() = Capitalised(why.Cause) + ": the job was not added. " + Capitalised(why.Remedy) +
                               (why.Retry ? "; then add the job again." : ".");
      return false;
    }
    try {
      id = NewJobFolder(aContext);
      if (id == 0) {
        aError = TServerError::ecIdsExhausted;
        aContext.RefusalText() = std::string(kIdsExhaustedText);
        return false;
      }
      refusedFolder.Folder = JobFolder(id);
      refusedFolder.Server = this;
      refusedFolder.Id = id;
      // What was sent is kept whatever it holds: a job whose "config" or "input" its
      // run refuses can be looked into.
      std::vector<std::pair<const char*, std::string>> files;
      const TJsonValue* config = aRequest.Find("config");
      if (config && !config->IsNull())
        files.emplace_back("config.json", qv::PrintJson(*config, qv::TJsonEscaping::jeAsciiEscaped));
      const TJsonValue* input = aRequest.Find("input");
      if (input) files.emplace_back("input.json", qv::PrintJson(*input, qv::TJsonEscaping::jeAsciiEscaped));
      TJsonValuePtr info = TJsonValue::CreateObject();
      info->Add("peerIP", Text(aContext.Socket().Connection().PeerAddress()));
      info->Add("date", Text(FormatStoreDate(now)));
      files.emplace_back("info.json", qv::PrintJson(*info, qv::TJsonEscaping::jeAsciiEscaped));
      uint64_t bytes = 0;
      for (const auto& file : files) bytes += file.second.size();
      // Room first: the oldest finished jobs make way; a store of waiting and running
      // jobs only refuses the job, written or not.
      if (std::string why; !StoreReserve(id, bytes, true, why)) {
        ClientWarning(aContext, "Refused a job: " + why);
        aError = TServerError::ecStoreFailed;
        aContext.RefusalText() = why;
        return false;
      }
      for (const auto& [name, text] : files) WriteStoreText(id, name, text);
    } catch (const std::exception& e) {
      if (id != 0)
        Log().Error("Failed to store job %u: %s", id, std::string(e.what()));
      else
        Log().Error("Failed to store a job of client %d: %s", aContext.Id(), std::string(e.what()));
      aError = TServerError::ecStoreFailed;
      aContext.RefusalText() = "The job store could not take the job (" + CauseOfStoreFailure(e.what()) +
                               "; the server's log says more): it was not added.";
      return false;
    }
  } else {
    id = DrawJobId();
    if (id == 0) {
      LogIdsExhausted(aContext);
      aError = TServerError::ecIdsExhausted;
      aContext.RefusalText() = std::string(kIdsExhaustedText);
      return false;
    }
  }

  bool working = false;
  size_t queueSize = 0;
  std::vector<uint64_t> dropped;
  vm::TVmLockGuard order(theEventOrderLock);
  {
    auto job = std::make_unique<TQaJob>();
    job->theId = id;
    job->theCreateDate = now;
    job->theAddress = aContext.Socket().Connection().PeerAddress();
    // The request's document moves into the job: never two copies of a large job.
    job->theMessage = std::move(aRequestPtr);
    job->theMessageBytes = messageBytes;
    vm::TVmLockGuard lock(theJobLock);
    if (queueFull()) return false;
    // Room in the list: the oldest finished jobs go first.
    for (auto it = theJobList.begin(); it != theJobList.end() && theJobList.size() >= theSettings.MaxKeptJobs;) {
      const TJobState state = (*it)->theState;
      if (it->get() != theActiveJob && (state == TJobState::sDone || state == TJobState::sError)) {
        dropped.push_back((*it)->theId);
        it = EraseJob(it);
      } else {
        ++it;
      }
    }
    EnterQueue(*job);
    theJobList.push_back(std::move(job));
    refusedFolder.Folder.clear();
    working = theActiveJob != nullptr;
    queueSize = theJobQueue.size();
  }
  aReply.Add("jobId", Number(id));
  for (uint64_t gone : dropped) {
    Log().Info("Removing job with id %u early: more than %u jobs are kept", gone,
               static_cast<uint64_t>(theSettings.MaxKeptJobs));
    NotifyJobDelete(gone);
  }

  TJsonValuePtr added = TJsonValue::CreateObject();
  added->Add("event", Text("JobAdd"));
  added->Add("jobId", Number(id));
  Broadcast(*added);
  NotifyStatus(working, queueSize);
  return true;
}

void TQaServer::LogIdsExhausted(TQaContext& aContext) {
  Log().Error("No job id is left (the highest, %u, has been given out): refused a job of client %d",
              std::numeric_limits<uint64_t>::max(), aContext.Id());
}

uint64_t TQaServer::NewJobFolder(TQaContext& aContext) {
  // A folder of that name made by anyone else (another program, a hand, a start that
  // wrote past the scan) is never taken over: the id is skipped.
  constexpr int kMaxSkipped = 1000;
  for (int skipped = 0;; ++skipped) {
    const uint64_t id = DrawJobId();
    if (id == 0) {
      LogIdsExhausted(aContext);
      return 0;
    }
    const std::string folder = JobFolder(id);
    if (::mkdir(folder.c_str(), 0700) == 0) return id;
    const int code = errno;
    if (code != EEXIST || skipped >= kMaxSkipped)
      throw EQaServerError("Cannot create the folder \"" + folder + "\": " + std::strerror(code));
    Log().Warning("The job store holds \"%s\" already: job id %u is skipped", EscapeForLog(folder), id);
  }
}

bool TQaServer::RemoveJob(uint64_t aJobId, TServerError& aError) {
  vm::TVmLockGuard order(theEventOrderLock);
  bool cancelled = false;
  bool working = false;
  size_t queueSize = 0;
  // A waiting job taken out of the queue ends without a plan too: its line names it.
  std::string waitingAddress;
  bool waiting = false;
  {
    vm::TVmLockGuard lock(theJobLock);
    if (theActiveJob && theActiveJob->Id() == aJobId) {
      // Removed once already: it goes when its run has stopped, and its clients have
      // heard of that; a second removal changes nothing and says nothing again.
      if (theActiveJob->theState == TJobState::sCanceled) return true;
      theActiveJob->theState = TJobState::sCanceled;
      cancelled = true;
    } else {
      TQaJob* job = FindJob(aJobId);
      if (!job) {
        aError = TServerError::ecNotFound;
        return false;
      }
      for (auto it = theJobQueue.begin(); it != theJobQueue.end(); ++it)
        if (*it == job) {
          theJobQueue.erase(it);
          LeaveQueue(*job);
          waiting = true;
          waitingAddress = job->theAddress;
          break;
        }
      RemoveFromList(job);
    }
    working = theActiveJob != nullptr;
    queueSize = theJobQueue.size();
  }
  if (waiting) StoreFinished(aJobId);
  if (waiting)
    NoteJobWithoutPlan(aJobId, waitingAddress,
                       std::string(JobStateName(TJobState::sNew)) + ": it was removed before it started");
  if (cancelled)
    AfterJobStateChange();
  else
    NotifyJobDelete(aJobId);
  NotifyStatus(working, queueSize);
  return true;
}

TQaJob* TQaServer::FindJob(uint64_t aJobId) {
  for (const auto& job : theJobList)
    if (job->Id() == aJobId) return job.get();
  return nullptr;
}

void TQaServer::EnterQueue(TQaJob& aJob) {
  theJobQueue.push_back(&aJob);
  theQueuedMessageBytes += aJob.theMessageBytes;
  TQueueShare& share = theQueueShares[aJob.theAddress];
  ++share.Jobs;
  share.Bytes += aJob.theMessageBytes;
}

void TQaServer::LeaveQueue(const TQaJob& aJob) {
  theQueuedMessageBytes -= aJob.theMessageBytes;
  const auto share = theQueueShares.find(aJob.theAddress);
  if (share == theQueueShares.end()) return;
  share->second.Bytes -= std::min(share->second.Bytes, aJob.theMessageBytes);
  if (--share->second.Jobs == 0) theQueueShares.erase(share);
}

void TQaServer::RemoveFromList(TQaJob* aJob) {
  for (auto it = theJobList.begin(); it != theJobList.end(); ++it)
    if (it->get() == aJob) {
      EraseJob(it);
      return;
    }
}

std::list<std::unique_ptr<TQaJob>>::iterator TQaServer::EraseJob(std::list<std::unique_ptr<TQaJob>>::iterator aJob) {
  theKeptResultBytes -= (*aJob)->theResultBytes + (*aJob)->theWarningBytes;
  return theJobList.erase(aJob);
}

void TQaServer::DropOverKeptResults(const TQaJob* aKeep, std::vector<uint64_t>& aDropped) {
  // The oldest finished jobs go first, as the clean-up would take them.
  for (auto it = theJobList.begin(); it != theJobList.end() && theKeptResultBytes > theSettings.MaxKeptResultBytes;) {
    const TJobState state = (*it)->theState;
    if (it->get() != aKeep && it->get() != theActiveJob && (state == TJobState::sDone || state == TJobState::sError)) {
      aDropped.push_back((*it)->theId);
      it = EraseJob(it);
    } else {
      ++it;
    }
  }
}

void TQaServer::NotifyDropped(const std::vector<uint64_t>& aDropped) {
  for (uint64_t gone : aDropped) {
    Log().Info("Removing job with id %u early: the results kept in memory pass %u bytes", gone,
               static_cast<uint64_t>(theSettings.MaxKeptResultBytes));
    NotifyJobDelete(gone);
  }
}

size_t TQaServer::KeptResultBytes() {
  vm::TVmLockGuard lock(theJobLock);
  return theKeptResultBytes;
}

size_t TQaServer::JobCount() {
  vm::TVmLockGuard lock(theJobLock);
  return theJobList.size();
}

size_t TQaServer::QueueSize() {
  vm::TVmLockGuard lock(theJobLock);
  return theJobQueue.size();
}

// ---------------------------------------------------------------------------
// The server loop's operations

bool TQaServer::RunNextJob(IQaJobRunner& aRunner) {
  if (!StartNewJob()) return false;
  TJobErrorCode code = TJobErrorCode::ecOK;
  std::string description;
  bool success = false;
  try {
    success = aRunner.RunJob(*this, code, description);
  } catch (const std::exception& e) {
    success = false;
    code = TJobErrorCode::ecUnexpectedException;
    description = e.what();
  }
  if (success) {
    FinalizeActiveJob(TJobErrorCode::ecOK, "");
  } else {
    if (code == TJobErrorCode::ecOK) code = TJobErrorCode::ecUnexpectedException;
    FinalizeActiveJob(code, description);
  }
  return true;
}

bool TQaServer::StartNewJob() {
  vm::TVmLockGuard order(theEventOrderLock);
  size_t queueSize = 0;
  {
    vm::TVmLockGuard lock(theJobLock);
    // A stopping server starts nothing: its waiting jobs end when it goes.
    if (theJobQueue.empty() || StopBegun()) return false;
    theActiveJob = theJobQueue.front();
    theJobQueue.pop_front();
    LeaveQueue(*theActiveJob);
    theActiveJob->theState = TJobState::sPending;
    theActiveJob->theStartDate = Now();
    queueSize = theJobQueue.size();
  }
  AfterJobStateChange();
  NotifyStatus(true, queueSize);
  return true;
}

TJsonValuePtr TQaServer::GetActiveJobMsg() {
  vm::TVmLockGuard lock(theJobLock);
  if (!theActiveJob) return nullptr;
  return std::move(theActiveJob->theMessage);
}

TQaServer::TJobWarningWriters TQaServer::ActiveJobWarnings() {
  std::string address;
  uint64_t id = 0;
  {
    vm::TVmLockGuard lock(theJobLock);
    if (theActiveJob) {
      address = theActiveJob->theAddress;
      id = theActiveJob->theId;
    }
  }
  const std::string prefix = "Job " + std::to_string(id) + " (" + address + "): ";
  // The job's clients hear every line its summaries let out, whatever the log's limits.
  return {[this, id, address, prefix](const std::string& aText) {
            KeepJobWarning(id, aText);
            theClientLog.Warning(address, prefix + aText);
          },
          [this, id, address, prefix](const std::string& aText) {
            KeepJobWarning(id, aText);
            theClientLog.Summary(address, prefix + aText);
          }};
}

void TQaServer::KeepJobWarning(uint64_t aJobId, const std::string& aText) {
  if (aJobId == 0) return;
  std::string line = vm::VmBoundLogMessage(aText);
  const size_t bytes = sizeof(std::string) + line.size() + 1;
  vm::TVmLockGuard lock(theJobLock);
  TQaJob* job = theActiveJob && theActiveJob->theId == aJobId ? theActiveJob : FindJob(aJobId);
  if (!job) return;
  if (job->theWarnings.size() >= kMaxJobWarnings || job->theWarningBytes + bytes > kMaxJobWarningBytes) {
    ++job->theWarningsLeftOut;
    return;
  }
  job->theWarnings.push_back(std::move(line));
  job->theWarningBytes += bytes;
  theKeptResultBytes += bytes;
}

TJobState TQaServer::GetActiveJobState() {
  vm::TVmLockGuard lock(theJobLock);
  return theActiveJob ? theActiveJob->theState : TJobState::sError;
}

void TQaServer::AfterJobStateChange() {
  TJobState state;
  TJobErrorCode code;
  std::string description;
  uint64_t id;
  {
    vm::TVmLockGuard lock(theJobLock);
    if (!theActiveJob) return;
    state = theActiveJob->theState;
    code = theActiveJob->theErrorCode;
    description = theActiveJob->theErrorDesc;
    id = theActiveJob->theId;
  }
  NotifyJobState(state, code, description, id);
}

void TQaServer::UpdateJobProgress(float aProgress, uint64_t aCombinationCount) {
  uint64_t id;
  long double progress;
  {
    vm::TVmLockGuard lock(theJobLock);
    if (!theActiveJob) return;
    // The run's figure is a mean over its searches, which falls when a search starts:
    // the job shows the highest so far, so that a client's progress never goes back.
    const long double before = theActiveJob->theProgress;
    theActiveJob->theProgress = std::max<long double>(before, aProgress);
    if (theActiveJob->theProgress == before && theActiveJob->theCombinationCount == aCombinationCount) return;
    theActiveJob->theCombinationCount = aCombinationCount;
    progress = theActiveJob->theProgress;
    id = theActiveJob->theId;
  }
  TJsonValuePtr event = TJsonValue::CreateObject();
  event->Add("event", Text("JobProgress"));
  event->Add("jobId", Number(id));
  event->Add("progress", TQvJsonWriter::CreateFloat(progress));
  event->Add("combinationCount", Number(aCombinationCount));
  Broadcast(*event);
}

void TQaServer::SendJobResults(TJsonValuePtr aData) {
  if (!aData) return;
  uint64_t id;
  TJsonValuePtr warnings;
  {
    vm::TVmLockGuard lock(theJobLock);
    if (!theActiveJob) return;
    // Removed by a client while it ran: nothing of it is published or stored.
    if (theActiveJob->theState == TJobState::sCanceled) return;
    id = theActiveJob->theId;
  }
  // Stored first, so that its clients hear in the same events whether it was: a plan
  // the store did not take, or took without the job's own files, is said in the job's
  // warnings (its results still carry it).
  if (!theStorePath.empty())
    if (const std::string note = StorePlan(id, *aData); !note.empty()) KeepJobWarning(id, note);
  {
    vm::TVmLockGuard order(theEventOrderLock);
    std::vector<uint64_t> dropped;
    {
      vm::TVmLockGuard lock(theJobLock);
      if (!theActiveJob || theActiveJob->theId != id) return;
      if (theActiveJob->theState == TJobState::sCanceled) {
        // Removed while its plan was being stored: the plan goes with it.
        std::error_code ignored;
        fs::remove(fs::path(JobFolder(id)) / "output.json", ignored);
        return;
      }
      theActiveJob->theResults = aData->Clone();
      theKeptResultBytes -= theActiveJob->theResultBytes;
      theActiveJob->theResultBytes = JsonFootprint(*theActiveJob->theResults);
      theKeptResultBytes += theActiveJob->theResultBytes;
      warnings = JobWarnings(*theActiveJob);
      // Over the memory for kept results: the oldest finished jobs go first; the new
      // results themselves always stay.
      DropOverKeptResults(theActiveJob, dropped);
    }
    NotifyDropped(dropped);
  }
  TJsonValuePtr event = TJsonValue::CreateObject();
  event->Add("event", Text("JobResults"));
  event->Add("jobId", Number(id));
  event->Add("results", std::move(aData));
  if (warnings) event->Add("warnings", std::move(warnings));
  Broadcast(*event);
}

void TQaServer::FinalizeActiveJob(TJobErrorCode aErrorCode, const std::string& aErrorDesc) {
  vm::TVmLockGuard order(theEventOrderLock);
  bool removed = false;
  TJobState state = TJobState::sDone;
  uint64_t id;
  size_t queueSize;
  std::string address;
  TJsonValuePtr warnings;
  std::vector<uint64_t> dropped;
  bool withPlan = false;  // an error with a plan: one of the pieces left, none placed
  // A job that ends while the server stops has its line whatever the limits: the stop
  // names every job it ends.
  const bool stopping = StopBegun();
  {
    vm::TVmLockGuard lock(theJobLock);
    TQaJob* job = theActiveJob;
    if (!job) return;
    id = job->theId;
    address = job->theAddress;
    theActiveJob = nullptr;
    if (job->theState == TJobState::sCanceled) {
      // A cancelled job goes, whatever its run returned.
      RemoveFromList(job);
      removed = true;
    } else {
      job->theEndDate = Now();
      if (aErrorCode != TJobErrorCode::ecOK) {
        job->theState = TJobState::sError;
        job->theErrorCode = aErrorCode;
        job->theErrorDesc = aErrorDesc;
      } else {
        job->theState = TJobState::sDone;
        job->theProgress = 100;
      }
      state = job->theState;
      withPlan = job->theResults != nullptr;
      job->theMessage.reset();  // the request is not needed once the job has ended
      warnings = JobWarnings(*job);
      // Its warnings count among the kept results.
      DropOverKeptResults(job, dropped);
    }
    queueSize = theJobQueue.size();
  }
  StoreFinished(id);
  theMemoryFreed.store(true);  // the run's model and its request are gone
  if (removed)
    NoteJobWithoutPlan(id, address, std::string(JobStateName(TJobState::sCanceled)) + ": it was removed while it ran",
                       stopping);
  else if (state == TJobState::sError)
    NoteJobEnd(id, address,
               !withPlan                                      ? kEndsWithoutAPlan
               : aErrorCode == TJobErrorCode::ecNoResultsFound ? kEndsWithPiecesLeft
                                                               : kEndsWithItsPlan,
               std::string(JobStateName(state)) + " " + std::string(JobErrorCodeName(aErrorCode)) + ": " + aErrorDesc,
               stopping);
  NotifyDropped(dropped);
  if (removed)
    NotifyJobDelete(id);
  else
    NotifyJobState(state, aErrorCode, aErrorDesc, id, std::move(warnings));
  NotifyStatus(false, queueSize);
}

void TQaServer::NoteJobWithoutPlan(uint64_t aJobId, const std::string& aAddress, const std::string& aReason,
                                   bool aAlways) {
  NoteJobEnd(aJobId, aAddress, kEndsWithoutAPlan, aReason, aAlways);
}

void TQaServer::NoteJobEnd(uint64_t aJobId, const std::string& aAddress, std::string_view aEnds,
                           const std::string& aReason, bool aAlways) {
  const std::string line = "Job " + std::to_string(aJobId) + " (" + aAddress + ") " + std::string(aEnds) + ": " + aReason;
  if (aAlways)
    theClientLog.Always(aAddress, EscapeForLog(line));
  else
    theClientLog.Warning(aAddress, EscapeForLog(line));
}

void TQaServer::NoteJobsEndedByStop(const std::vector<TEnded>& aJobs) {
  // The addresses in the order of their first job, each with its jobs in order.
  std::vector<std::pair<std::string, std::vector<const TEnded*>>> addresses;
  std::unordered_map<std::string, size_t> index;
  for (const TEnded& job : aJobs) {
    const auto [at, added] = index.try_emplace(job.Address, addresses.size());
    if (added) addresses.emplace_back(job.Address, std::vector<const TEnded*>{});
    addresses[at->second].second.push_back(&job);
  }
  auto reasonOf = [](const TEnded& aJob) {
    return std::string(JobStateName(TJobState::sError)) + " " +
           std::string(JobErrorCodeName(TJobErrorCode::ecUnexpectedException)) + ": " + aJob.Text;
  };
  for (const auto& [address, jobs] : addresses) {
    // Every job is named, outside every limit: one line each for the first of an
    // address, then one line for the rest of that address (for each reason) with
    // their ids in ranges.
    const size_t oneByOne = std::min(jobs.size(), kStopLinesPerAddress);
    for (size_t i = 0; i < oneByOne; ++i) NoteJobWithoutPlan(jobs[i]->Id, address, reasonOf(*jobs[i]), true);
    std::vector<std::pair<std::string, std::vector<uint64_t>>> rest;
    for (size_t i = oneByOne; i < jobs.size(); ++i) {
      const std::string reason = reasonOf(*jobs[i]);
      auto same = std::find_if(rest.begin(), rest.end(), [&](const auto& aGroup) { return aGroup.first == reason; });
      if (same == rest.end()) same = rest.insert(rest.end(), {reason, {}});
      same->second.push_back(jobs[i]->Id);
    }
    for (auto& [reason, ids] : rest) {
      const std::string line = std::to_string(ids.size()) + " more jobs of " + address + " end without a plan (ids " +
                               QaIdRanges(ids, kMaxIdRangesBytes) + "): " + reason;
      theClientLog.Always(address, EscapeForLog(line));
    }
  }
}

std::string TQaServer::ActiveJobLabel() {
  vm::TVmLockGuard lock(theJobLock);
  if (!theActiveJob) return {};
  return "Job " + std::to_string(theActiveJob->theId) + " (" + theActiveJob->theAddress + ")";
}

void TQaServer::CleanupJobs() {
  const TSystemTime limit = Now() - theSettings.KeepFinishedJobs;
  std::vector<uint64_t> removed;
  {
    vm::TVmLockGuard lock(theJobLock);
    for (auto it = theJobList.end(); it != theJobList.begin();) {
      --it;
      TQaJob* job = it->get();
      if (job == theActiveJob) continue;
      if (job->theState != TJobState::sDone && job->theState != TJobState::sError) continue;
      if (!job->theEndDate || *job->theEndDate >= limit) continue;
      removed.push_back(job->theId);
      it = EraseJob(it);
    }
  }
  for (uint64_t id : removed) {
    Log().Info("Removing outdated job with id: %u...", id);
    NotifyJobDelete(id);
  }
}

// ---------------------------------------------------------------------------
// Events

void TQaServer::Broadcast(const TJsonValue& aEvent) {
  auto frame = std::make_shared<const std::string>(EncodeFrame(qv::PrintJson(aEvent), opText));
  std::vector<std::pair<int64_t, std::string>> dropped;
  {
    vm::TVmLockGuard lock(theContextLock);
    for (auto& [id, context] : theContextMap) {
      vm::TVmTcpConnection& connection = context->Socket().Connection();
      const bool wasOverflowed = connection.Overflowed();
      if (!context->AddNotification(frame) && !wasOverflowed && connection.Overflowed())
        dropped.emplace_back(id, connection.PeerAddress());
    }
  }
  for (const auto& [id, address] : dropped)
    ClientWarning(address, "Client " + std::to_string(id) + " (" + address + ") is too slow: more than " +
                               std::to_string(theSettings.MaxQueuedNotifications) + " events waiting; disconnected");
}

void TQaServer::NotifyJobState(TJobState aState, TJobErrorCode aErrorCode, const std::string& aErrorDesc,
                               uint64_t aJobId, TJsonValuePtr aWarnings) {
  TJsonValuePtr event = TJsonValue::CreateObject();
  event->Add("event", Text("JobState"));
  event->Add("jobId", Number(aJobId));
  event->Add("state", Text(JobStateName(aState)));
  if (aState == TJobState::sError) {
    event->Add("errorCode", Text(JobErrorCodeName(aErrorCode)));
    event->Add("errorDescription", Text(aErrorDesc));
  }
  if (aWarnings) event->Add("warnings", std::move(aWarnings));
  Broadcast(*event);
}

void TQaServer::NotifyJobDelete(uint64_t aJobId) {
  TJsonValuePtr event = TJsonValue::CreateObject();
  event->Add("event", Text("JobDelete"));
  event->Add("jobId", Number(aJobId));
  Broadcast(*event);
}

void TQaServer::NotifyStatus(bool aWorking, size_t aQueueSize) {
  TJsonValuePtr event = TJsonValue::CreateObject();
  event->Add("event", Text("Status"));
  event->Add("status", Text(aWorking ? "working" : "idle"));
  event->Add("queueSize", Number(static_cast<uint64_t>(aQueueSize)));
  Broadcast(*event);
}

// ---------------------------------------------------------------------------
// Store

std::string TQaServer::JobFolder(uint64_t aJobId) const {
  return (fs::path(theStorePath) / std::to_string(aJobId)).string();
}

bool TQaServer::EnsureStore(TStoreTrouble& aWhy) {
  std::lock_guard<std::mutex> lock(theStoreFolderMutex);
  if (theStoreFolderLock.InPlace()) return true;
  // The folder (or only the lock in it) was removed while the server ran: without the
  // folder every job would fail, without the lock a second server could start on it.
  std::error_code error;
  const bool folderGone = !fs::is_directory(theStorePath, error);
  MakePrivateFolders(theStorePath, error);
  if (error || !fs::is_directory(theStorePath, error)) {
    Log().Error("The job store folder \"%s\" is gone and cannot be made again (%s): no job is taken until it is made, "
                "for the server's user",
                EscapeForLog(theStorePath), error ? error.message() : std::string("not a folder"));
    aWhy = {"the job store's folder is gone and the server cannot make it again (" +
                (error ? error.message() : std::string("not a folder")) + ")",
            "the server's operator must make the folder its log names", true};
    return false;
  }
  std::string other;
  bool locked = false;
  try {
    locked = theStoreFolderLock.TryAcquire(theStorePath, std::string(kStoreLockName), theStoreHolder, other);
  } catch (const std::exception& e) {
    other = e.what();
  }
  if (!locked) {
    Log().Error("The job store folder \"%s\" lost this server's lock and cannot be locked again (%s): no job is taken",
                EscapeForLog(theStorePath), EscapeForLog(other.empty() ? "another server holds it" : other));
    aWhy = {"the job store is in use by another job server, or cannot be locked", "the server's log says why", false};
    return false;
  }
  if (folderGone) {
    Log().Warning("The job store folder \"%s\" was gone: it is made again; what the folders of the jobs in it held "
                  "went with it",
                  EscapeForLog(theStorePath));
    // Its finished jobs' folders went with it: they count no more.
    std::lock_guard<std::mutex> store(theStoreLock);
    for (auto it = theStoreEntries.begin(); it != theStoreEntries.end();) {
      if (it->second.Own && !it->second.Unfinished) {
        theStoreBytes -= it->second.Bytes;
        it = theStoreEntries.erase(it);
      } else {
        ++it;
      }
    }
  } else {
    Log().Warning("The lock file of the job store folder \"%s\" was gone: the server locks the store again",
                  EscapeForLog(theStorePath));
  }
  return true;
}

void TQaServer::WriteStoreText(uint64_t aJobId, const std::string& aName, const std::string& aText) {
  if (TStoreTrouble why; !EnsureStore(why)) throw EQaServerError(why.Cause + "; " + why.Remedy);
  const std::string folder = JobFolder(aJobId);
  std::error_code error;
  MakePrivateFolders(folder, error);
  if (error) throw EQaServerError("Cannot create the folder \"" + folder + "\": " + error.message());
  const std::string path = folder + "/" + aName;
  const std::string temporary = path + ".tmp";
  // Job inputs and results are the clients' business: no other local user reads them.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EQaServerError("Cannot create \"" + temporary + "\": " + std::strerror(errno));
  // Stored only when the disk took every step.
  int code = 0;
  if (!vm::VmWriteFile(fd, aText.data(), aText.size()) || !vm::VmSyncFile(fd)) {
    code = errno;
    vm::VmCloseFile(fd);
  } else if (!vm::VmCloseFile(fd)) {
    code = errno;
  }
  if (code != 0) {
    ::unlink(temporary.c_str());
    throw EQaServerError("Cannot write \"" + temporary + "\": " + std::strerror(code));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    throw EQaServerError("Cannot replace \"" + path + "\": " + std::strerror(code));
  }
  const auto file = std::find(std::begin(kJobFileNames), std::end(kJobFileNames), aName);
  std::lock_guard<std::mutex> lock(theStoreLock);
  const auto entry = theStoreEntries.find(std::make_pair(aJobId, folder));
  if (entry != theStoreEntries.end() && file != std::end(kJobFileNames))
    entry->second.Files |= 1u << (file - std::begin(kJobFileNames));
}

std::string TQaServer::StorePlan(uint64_t aJobId, const TJsonValue& aPlan) {
  std::string text;
  std::string why;
  try {
    text = qv::PrintJson(aPlan, qv::TJsonEscaping::jeAsciiEscaped);
    if (StoreReserve(aJobId, text.size(), false, why)) {
      try {
        WriteStoreText(aJobId, "output.json", text);
        return LostJobFiles(aJobId);
      } catch (...) {
        StoreRelease(aJobId, text.size());
        throw;
      }
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  Log().Error("Failed to store the plan of job %u: %s", aJobId, EscapeForLog(why));
  return "The plan was not stored in the job store (the job's folder has no \"output.json\", and the plan is gone "
         "once the job leaves the list or the server stops): " +
         CauseOfStoreFailure(why);
}

std::string TQaServer::LostJobFiles(uint64_t aJobId) {
  const std::string folder = JobFolder(aJobId);
  unsigned files = 0;
  {
    std::lock_guard<std::mutex> lock(theStoreLock);
    const auto entry = theStoreEntries.find(std::make_pair(aJobId, folder));
    if (entry != theStoreEntries.end()) files = entry->second.Files;
  }
  std::vector<std::string> lost;
  for (size_t k = 0; k < std::size(kJobFileNames); ++k) {
    std::error_code ignored;
    if ((files & (1u << k)) && !fs::exists(fs::path(folder) / kJobFileNames[k], ignored))
      lost.push_back("\"" + std::string(kJobFileNames[k]) + "\"");
  }
  if (lost.empty()) return {};
  std::string names;
  for (size_t k = 0; k < lost.size(); ++k) names += (k == 0 ? "" : k + 1 == lost.size() ? " and " : ", ") + lost[k];
  Log().Warning("The folder of job %u in the job store lost %s while the job waited or ran: its plan is stored "
                "without them",
                aJobId, names);
  return "The job's folder in the job store lost its " + names +
         " while the job waited or ran (the folder, or the whole store, was removed): the plan is stored in "
         "\"output.json\" without them.";
}

bool TQaServer::StoreReserve(uint64_t aJobId, uint64_t aBytes, bool aNew, std::string& aWhy) {
  uint64_t jobBytes = aBytes;
  {
    std::lock_guard<std::mutex> lock(theStoreLock);
    TStoreEntry& entry = theStoreEntries[std::make_pair(aJobId, JobFolder(aJobId))];
    entry.Own = true;
    if (aNew) entry.Unfinished = true;
    entry.Bytes += aBytes;
    theStoreBytes += aBytes;
    jobBytes = entry.Bytes;
  }
  // More than the whole store may hold: no pruning makes room, now or later.
  if (jobBytes > theSettings.MaxStoreBytes) {
    StoreRelease(aJobId, aBytes);
    aWhy = aNew ? vm::Format("The job is too large for the job store: its files take %u bytes, more than the %u bytes "
                             "the whole store may hold, so no room can be made for it; it was not added. Adding it "
                             "again changes nothing: the server's store limit must be raised to take it.",
                             jobBytes, static_cast<uint64_t>(theSettings.MaxStoreBytes))
                : vm::Format("the plan and the job's files take %u bytes, more than the %u bytes the whole job store "
                             "may hold",
                             jobBytes, static_cast<uint64_t>(theSettings.MaxStoreBytes));
    return false;
  }
  const TStoreFit fit = FitStore(aNew ? aJobId : 0, aNew ? vm::Format("for job %u", aJobId)
                                                         : vm::Format("for the plan of job %u", aJobId));
  if (fit.Fits) return true;
  StoreRelease(aJobId, aBytes);
  // A new job is told of the others; a plan of every folder, its own job's among them.
  const std::string full = vm::Format("its %u %sjob folders hold %u bytes, and with the %u bytes of %s it would pass "
                                      "its limits of %u bytes and %u job folders; no finished job is left to make "
                                      "room: the other jobs wait or run",
                                      static_cast<uint64_t>(fit.OtherJobs), aNew ? "other " : "",
                                      aNew ? fit.OtherBytes : fit.OtherBytes - aBytes, aBytes,
                                      aNew ? "this job" : "the plan", static_cast<uint64_t>(theSettings.MaxStoreBytes),
                                      static_cast<uint64_t>(theSettings.MaxStoreJobs));
  aWhy = aNew ? "The job store is full: " + full + ". Add the job again once fewer wait."
              : "the job store is full: " + full;
  return false;
}

void TQaServer::StoreRelease(uint64_t aJobId, uint64_t aBytes) {
  std::lock_guard<std::mutex> lock(theStoreLock);
  const auto entry = theStoreEntries.find(std::make_pair(aJobId, JobFolder(aJobId)));
  if (entry == theStoreEntries.end()) return;
  const uint64_t bytes = std::min(aBytes, entry->second.Bytes);
  entry->second.Bytes -= bytes;
  theStoreBytes -= bytes;
}

void TQaServer::StoreFinished(uint64_t aJobId) {
  if (theStorePath.empty()) return;
  std::lock_guard<std::mutex> lock(theStoreLock);
  const auto entry = theStoreEntries.find(std::make_pair(aJobId, JobFolder(aJobId)));
  if (entry != theStoreEntries.end()) entry->second.Unfinished = false;
}

void TQaServer::StoreForget(uint64_t aJobId) {
  std::lock_guard<std::mutex> lock(theStoreLock);
  const auto entry = theStoreEntries.find(std::make_pair(aJobId, JobFolder(aJobId)));
  if (entry == theStoreEntries.end()) return;
  theStoreBytes -= entry->second.Bytes;
  theStoreEntries.erase(entry);
}

TQaServer::TStoreFit TQaServer::FitStore(uint64_t aKeep, const std::string& aFor) {
  std::vector<std::string> removed, passedOver;
  std::vector<uint64_t> removedIds;
  TStoreFit fit;
  uint64_t bytesBefore = 0;
  size_t jobsBefore = 0;
  {
    std::lock_guard<std::mutex> lock(theStoreLock);
    bytesBefore = theStoreBytes;
    jobsBefore = theStoreEntries.size();
    const auto over = [&] {
      return theStoreBytes > theSettings.MaxStoreBytes || theStoreEntries.size() > theSettings.MaxStoreJobs;
    };
    // Oldest first: the ids grow with every job, over every start.
    for (auto it = theStoreEntries.begin(); it != theStoreEntries.end() && over();) {
      if (it->second.Unfinished || it->first.first == aKeep) {
        ++it;
        continue;
      }
      // A store of another start that a server runs on again is that server's: its
      // folders are never removed here, and count no more. Nor is a folder that holds
      // a store itself (a server was started on a job folder, or below one, since the
      // scan): it is no job's.
      const bool othersStore =
          !it->second.Own &&
          vm::TVmFolderLock::IsHeld(fs::path(it->first.second).parent_path().string(), std::string(kStoreLockName));
      if (othersStore || QaHoldsAStore(it->first.second)) {
        if (!othersStore) passedOver.push_back(it->first.second);
        theStoreBytes -= it->second.Bytes;
        it = theStoreEntries.erase(it);
        continue;
      }
      removed.push_back(it->first.second);
      removedIds.push_back(it->first.first);
      theStoreBytes -= it->second.Bytes;
      it = theStoreEntries.erase(it);
    }
    fit.Fits = !over();
    // The store as it is without the job the room is made for.
    fit.OtherJobs = theStoreEntries.size();
    fit.OtherBytes = theStoreBytes;
    for (auto it = theStoreEntries.lower_bound(std::make_pair(aKeep, std::string()));
         aKeep != 0 && it != theStoreEntries.end() && it->first.first == aKeep; ++it) {
      --fit.OtherJobs;
      fit.OtherBytes -= it->second.Bytes;
    }
  }
  const auto passOver = [](const std::string& aFolder) {
    Log().Warning("The job store left the folder \"%s\" alone: it holds a job store (a \"%s\"), which is no job's "
                  "folder; it counts no more in the store's limits",
                  EscapeForLog(aFolder), std::string(kStoreLockName));
  };
  for (const std::string& folder : passedOver) passOver(folder);
  std::vector<uint64_t> goneIds;
  for (size_t k = 0; k < removed.size(); ++k) {
    const std::string& folder = removed[k];
    // Looked at again as it goes: a server may have been started on it just now.
    if (QaHoldsAStore(folder)) {
      passOver(folder);
      continue;
    }
    goneIds.push_back(removedIds[k]);
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
      Log().Warning("Cannot remove the job folder \"%s\" of the full job store: %s", EscapeForLog(folder),
                    error.message());
  }
  if (!goneIds.empty()) {
    // What was passed, as the store stood before the removal.
    std::string passed;
    if (bytesBefore > theSettings.MaxStoreBytes)
      passed = vm::Format("its files would take %u bytes, past its limit of %u bytes", bytesBefore,
                          static_cast<uint64_t>(theSettings.MaxStoreBytes));
    if (jobsBefore > theSettings.MaxStoreJobs)
      passed += (passed.empty() ? "" : ", and ") +
                vm::Format("it would hold %u job folders, past its limit of %u", static_cast<uint64_t>(jobsBefore),
                           static_cast<uint64_t>(theSettings.MaxStoreJobs));
    Log().Warning("The job store removed the folders of the %u oldest finished jobs (ids %s) %s: %s",
                  static_cast<uint64_t>(goneIds.size()), QaIdRanges(goneIds, kMaxIdRangesBytes), aFor, passed);
  }
  return fit;
}

size_t TQaServer::StoreJobCount() {
  std::lock_guard<std::mutex> lock(theStoreLock);
  return theStoreEntries.size();
}

uint64_t TQaServer::StoreBytes() {
  std::lock_guard<std::mutex> lock(theStoreLock);
  return theStoreBytes;
}

}  // namespace qa
