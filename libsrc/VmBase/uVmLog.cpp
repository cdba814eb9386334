#include "uVmLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "uVmDebugOutput.h"
#include "uVmEventLog.h"
#include "uVmStreams.h"

namespace vm {

const char* VmLogLevelText(TVmLogLevel aLevel) {
  switch (aLevel) {
    case TVmLogLevel::llFatalError: return "FATAL ERROR";
    case TVmLogLevel::llError: return "ERROR";
    case TVmLogLevel::llWarning: return "WARNING";
    case TVmLogLevel::llInfo: return "INFO";
    case TVmLogLevel::llDebug: return "DEBUG";
  }
  return "";
}

// --- file output ---

TVmFileLogOutput::TVmFileLogOutput(std::string aFileName) : theFileName(std::move(aFileName)) {}

TVmFileLogOutput::~TVmFileLogOutput() { Close(); }

void TVmFileLogOutput::Close() {
  if (theFile >= 0) ::close(theFile);
  theFile = -1;
}

std::string TVmFileLogOutput::OldFileName(const std::string& aFileName) {
  size_t slash = aFileName.find_last_of('/');
  size_t dot = aFileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return aFileName + ".old";
  return aFileName.substr(0, dot) + ".old" + aFileName.substr(dot);
}

namespace {

// Whether the open file is still the one at its path (another writer may have
// rolled it over or deleted it).
bool IsFileAtPath(int aFile, const std::string& aPath, struct stat& aAtPath) {
  struct stat own;
  return ::fstat(aFile, &own) == 0 && ::stat(aPath.c_str(), &aAtPath) == 0 && own.st_dev == aAtPath.st_dev &&
         own.st_ino == aAtPath.st_ino;
}

}  // namespace

void TVmFileLogOutput::Print(std::string_view aMessage, TVmLogLevel) {
  struct stat atPath;
  // Another writer of the same file may have rolled it over since our last line:
  // then the line goes to the new file at the path.
  if (theFile >= 0 && !IsFileAtPath(theFile, theFileName, atPath)) Close();
  if (theFile < 0) {
    theFile = ::open(theFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (theFile < 0) throw EFCreateError("Failed to create file \"" + theFileName + "\"!");
  }
  // One write a line, so lines of several processes appending to one file stay whole.
  std::string line;
  line.reserve(aMessage.size() + 2);
  line.append(aMessage);
  line += "\r\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(theFile, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      Close();
      throw EStreamError("Failed to write log file \"" + theFileName + "\": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  ::fdatasync(theFile);

  // Roll-over is decided on the file at the path, under a lock on that file, so
  // that of several writers exactly one moves it aside and none deletes the
  // history another one has just moved.
  struct stat own;
  if (::fstat(theFile, &own) != 0 || own.st_size <= kRollOverSize) return;
  // Closing the file below also releases the lock.
  while (::flock(theFile, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (IsFileAtPath(theFile, theFileName, atPath) && atPath.st_size > kRollOverSize) {
    std::string oldName = OldFileName(theFileName);
    if (::access(oldName.c_str(), F_OK) == 0 && ::unlink(oldName.c_str()) != 0) {
      VmOutputDebugString("Failed to delete old log file " + oldName + "!\r\n");
    } else if (::rename(theFileName.c_str(), oldName.c_str()) != 0) {
      VmOutputDebugString("Failed to rename log file from " + theFileName + " to " + oldName + "!\r\n");
    }
  }
  // Otherwise another writer rolled it over meanwhile: the next line goes to the
  // new file at the path.
  Close();
}

// --- console, debug view and event log outputs ---

void TVmConsoleLogOutput::Print(std::string_view aMessage, TVmLogLevel) {
  if (std::fwrite(aMessage.data(), 1, aMessage.size(), theStream) != aMessage.size() ||
      std::fputc('\n', theStream) == EOF || std::fflush(theStream) != 0)
    throw EStreamError("I/O error writing to the console");
}

void TVmDebugViewLogOutput::Print(std::string_view aMessage, TVmLogLevel) {
  std::string text(aMessage);
  text += "\r\n";
  VmOutputDebugString(text);
}

TVmEventLogOutput::TVmEventLogOutput(std::string aSource) : theSource(std::move(aSource)) {}

void TVmEventLogOutput::Print(std::string_view aMessage, TVmLogLevel aLevel) {
  TVmEventType type = aLevel <= TVmLogLevel::llError     ? TVmEventType::etError
                      : aLevel == TVmLogLevel::llWarning ? TVmEventType::etWarning
                                                         : TVmEventType::etInformation;
  VmReportEvent(theSource, type, aMessage);
}

// --- logger ---

TVmLog::~TVmLog() { ClearOutputs(); }

std::string TVmLog::Header(TVmLogLevel aLevel) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return Format("%s %s[%0.8x]: ", stamp, VmLogLevelText(aLevel), static_cast<uint32_t>(::syscall(SYS_gettid)));
}

std::string TVmLog::SafeFormat(std::string_view aFormat, const std::vector<TVarRec>& aArgs) {
  try {
    return FormatArgs(aFormat, aArgs);
  } catch (const std::exception& e) {
    return std::string(aFormat) + " [" + e.what() + "]";
  }
}

void TVmLog::Log(TVmLogLevel aLevel, std::string_view aMessage) {
  if (!IsEnabled(aLevel)) return;
  Print(aMessage, aLevel);
}

void TVmLog::Print(std::string_view aMessage, TVmLogLevel aLevel) {
  try {
    TVmLockGuard guard(theLock);
    std::string header;
    for (size_t i = 0; i < theOutputs.size(); ++i) {
      TEntry& entry = theOutputs[i];
      try {
        if (entry.Output->ExpectsFormattedMessages()) {
          if (header.empty()) header = Header(aLevel);
          entry.Output->Print(header + std::string(aMessage), aLevel);
        } else {
          entry.Output->Print(aMessage, aLevel);
        }
        entry.Failing = false;
      } catch (const std::exception& e) {
        // Report a failing output once, then keep quiet until it works again.
        if (!entry.Failing) VmOutputDebugString(std::string("Log output failed: ") + e.what() + "\r\n");
        entry.Failing = true;
      }
    }
  } catch (...) {
    // Nothing may escape the logger (out of memory while building a line).
  }
}

void TVmLog::AddOutput(std::unique_ptr<TVmLogOutput> aOutput) {
  if (!aOutput) return;
  TVmLockGuard guard(theLock);
  theOutputs.push_back(TEntry{std::move(aOutput), false});
}

TVmLogOutput& TVmLog::GetOutput(size_t aIndex) {
  TVmLockGuard guard(theLock);
  return *theOutputs.at(aIndex).Output;
}

size_t TVmLog::OutputCount() {
  TVmLockGuard guard(theLock);
  return theOutputs.size();
}

void TVmLog::ClearOutputs() {
  TVmLockGuard guard(theLock);
  std::vector<TEntry> outputs = std::move(theOutputs);
  theOutputs.clear();
  for (TEntry& e : outputs) e.Output.reset();  // destroyed in list order
}

}  // namespace vm
