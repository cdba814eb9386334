#include "uVmLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "uVmCodePage.h"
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

// --- outside text ---

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& aOut, unsigned char aByte) {
  aOut += "\\x";
  aOut += kHexDigits[aByte >> 4];
  aOut += kHexDigits[aByte & 0xF];
}

// Appends the characters of aText from aPos, escaped, until aMaxChars characters are
// written or the text ends; returns the position reached.
size_t AppendEscaped(std::string& aOut, std::string_view aText, size_t aMaxChars, bool aQuote) {
  size_t pos = 0, chars = 0;
  while (pos < aText.size() && chars < aMaxChars) {
    const unsigned char c = static_cast<unsigned char>(aText[pos]);
    ++chars;
    switch (c) {
      case '\n': aOut += "\\n"; ++pos; continue;
      case '\r': aOut += "\\r"; ++pos; continue;
      case '\t': aOut += "\\t"; ++pos; continue;
      case '\\': aOut += "\\\\"; ++pos; continue;
      case '"':
        if (aQuote) aOut += '\\';
        aOut += '"';
        ++pos;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      aOut += "\\u00";
      aOut += kHexDigits[c >> 4];
      aOut += kHexDigits[c & 0xF];
      ++pos;
      continue;
    }
    const size_t len = TVmCodePage::Utf8SequenceLength(aText, pos);
    if (len == 0) {
      AppendByteEscape(aOut, c);
      ++pos;
      continue;
    }
    aOut.append(aText.substr(pos, len));
    pos += len;
  }
  return pos;
}

}  // namespace

std::string VmEscapeForLog(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  AppendEscaped(out, aText, aText.size(), false);
  return out;
}

std::string VmQuoteForLog(std::string_view aText, size_t aMaxChars) {
  std::string out = "\"";
  const size_t end = AppendEscaped(out, aText, aMaxChars, true);
  out += '"';
  if (end < aText.size()) out += "... (" + std::to_string(aText.size() - end) + " more bytes)";
  return out;
}

std::string VmBoundLogMessage(std::string_view aMessage) {
  std::string out;
  out.reserve(std::min(aMessage.size(), kVmMaxLogMessageBytes) + 32);
  size_t pos = 0;
  while (pos < aMessage.size()) {
    const size_t len = TVmCodePage::Utf8SequenceLength(aMessage, pos);
    if (out.size() + (len == 0 ? 4 : len) > kVmMaxLogMessageBytes) break;
    if (len == 0) {
      AppendByteEscape(out, static_cast<unsigned char>(aMessage[pos]));
      ++pos;
    } else {
      out.append(aMessage.substr(pos, len));
      pos += len;
    }
  }
  if (pos < aMessage.size()) out += "... (" + std::to_string(aMessage.size() - pos) + " more bytes cut)";
  return out;
}

// --- file output ---

TVmFileLogOutput::TVmFileLogOutput(std::string aFileName) : theFileName(std::move(aFileName)) {
  // A line of the file says when and how grave: the logger puts its header first.
  theExpectsFormattedMessages = true;
}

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
    // Read too, to see whether a line cut short ends the file (write only where the
    // file may not be read).
    theFile = ::open(theFileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (theFile < 0 && errno == EACCES) theFile = ::open(theFileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (theFile < 0) throw EFCreateError("Failed to create file \"" + theFileName + "\"!");
  }
  // One write a line, so lines of several processes appending to one file stay whole.
  // One message is one line: a line break inside it is written as \n (or \r).
  std::string line;
  line.reserve(aMessage.size() + 1);
  for (const char c : aMessage) {
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  line += kVmLogLineEnd;
  // A line an earlier write cut short ends first: two messages never share a line.
  // The write may have been this output's or that of any other writer of the file (an
  // earlier run of the program, a process that stopped on a full disk while this one
  // had the file open), so the file's end is looked at before every line: its last
  // byte tells. A file that cannot be read back gets the line end when this output cut
  // a line of its own, and none otherwise.
  {
    struct stat own {};
    char last = 0;
    const bool empty = ::fstat(theFile, &own) == 0 && own.st_size == 0;
    const ssize_t read = empty ? 0 : ::pread(theFile, &last, 1, own.st_size - 1);
    const bool cut = read == 1 ? last != '\n' : (!empty && theLineMayBeCut);
    if (cut) line.insert(0, kVmLogLineEnd);
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(theFile, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || n == 0) {
      const int err = n < 0 ? errno : EIO;
      // Part of the line may be in the file: seen to at the next line.
      theLineMayBeCut = theLineMayBeCut || done > 0;
      Close();
      throw EStreamError("Failed to write log file \"" + theFileName + "\": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  theLineMayBeCut = false;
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
    // Most messages are short ASCII and pass unchanged, without a copy.
    std::string bounded;
    std::string_view message = aMessage;
    bool plain = aMessage.size() <= kVmMaxLogMessageBytes;
    for (size_t i = 0; plain && i < aMessage.size(); ++i)
      if (static_cast<unsigned char>(aMessage[i]) >= 0x80) plain = false;
    if (!plain) {
      bounded = VmBoundLogMessage(aMessage);
      message = bounded;
    }
    TVmLockGuard guard(theLock);
    std::string header;
    for (size_t i = 0; i < theOutputs.size(); ++i) {
      TEntry& entry = theOutputs[i];
      try {
        if (entry.Output->ExpectsFormattedMessages()) {
          if (header.empty()) header = Header(aLevel);
          entry.Output->Print(header + std::string(message), aLevel);
        } else {
          entry.Output->Print(message, aLevel);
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


std::string VmLogMessageKind(std::string_view aMessage) {
  std::string kind;
  // A quoted text as it stands, with the "..." of one cut short; i is at its quote and
  // ends at its last character.
  auto quotedAt = [&](size_t& i) {
    const size_t from = i;
    for (++i; i < aMessage.size(); ++i) {
      if (aMessage[i] == '\\') {
        ++i;
      } else if (aMessage[i] == '"') {
        if (aMessage.substr(i + 1, 3) == "...") i += 3;
        break;
      }
    }
    return aMessage.substr(from, std::min(i + 1, aMessage.size()) - from);
  };
  bool named = false;
  size_t i = 0;
  for (; i < aMessage.size(); ++i) {
    const char c = aMessage[i];
    if (c == ':' || c == '!') break;
    if (c == '"') {
      // The first name a message gives tells its mistakes apart: "Member "note" is not
      // read" and "Member "structur" is not read" are of two kinds.
      const std::string_view text = quotedAt(i);
      if (named) {
        kind += "\"...\"";
      } else {
        kind += text;
        named = true;
      }
    } else if (c >= '0' && c <= '9') {
      // A number goes on over its decimal point and over the separators of thousands
      // ("2,800.5"), so that lengths shown either way are of one kind.
      auto digit = [&](size_t j) { return j < aMessage.size() && aMessage[j] >= '0' && aMessage[j] <= '9'; };
      while (digit(i + 1) || (i + 1 < aMessage.size() && aMessage[i + 1] == '.') ||
             (i + 1 < aMessage.size() && aMessage[i + 1] == ',' && digit(i + 2)))
        ++i;
      kind += "...";
    } else {
      kind += c;
    }
    if (kind.size() >= kVmLogKindBytes) break;
  }
  // A message that names nothing before its colon is told apart by the first name after
  // it ("Unknown enum value: "Foo"", "Piece skipped: "materialId"").
  if (!named && i < aMessage.size() && kind.size() < kVmLogKindBytes) {
    const size_t quote = aMessage.find('"', i);
    if (quote != std::string_view::npos) {
      size_t at = quote;
      while (!kind.empty() && kind.back() == ' ') kind.pop_back();
      kind += ": ";
      kind += quotedAt(at);
    }
  }
  if (kind.size() > kVmLogKindBytes) kind.resize(kVmLogKindBytes);
  // Never half a character at the end.
  size_t end = kind.size();
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(kind[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    const unsigned char lead = static_cast<unsigned char>(kind[start - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (end - (start - 1) < need) kind.resize(start - 1);
  }
  while (!kind.empty() && kind.back() == ' ') kind.pop_back();
  return kind;
}

TVmWarningSummary::~TVmWarningSummary() {
  try {
    Flush();
  } catch (...) {
  }
}

void TVmWarningSummary::Warning(const std::string& aText, std::string_view aKind) {
  const std::string kind = aKind.empty() ? VmLogMessageKind(aText) : std::string(aKind);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(theLock);
    TKind* entry = nullptr;
    for (auto& [name, counts] : theKinds)
      if (name == kind) entry = &counts;
    if (!entry) {
      if (theKinds.size() < kMaxKinds) {
        entry = &theKinds.emplace_back(kind, TKind{}).second;
      } else {
        entry = &theOthers;
      }
    }
    if (entry->Written >= kPerKind) {
      ++entry->LeftOut;
      return;
    }
    first = entry->Written++ == 0 && entry != &theOthers;
  }
  const TWrite& write = first && theWriteCounts ? theWriteCounts : theWrite;
  if (write) write(aText);
}

void TVmWarningSummary::Flush() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(theLock);
    for (const auto& [name, counts] : theKinds)
      if (counts.LeftOut > 0) lines.push_back("... and " + std::to_string(counts.LeftOut) + " more like this: " + name);
    if (theOthers.LeftOut > 0)
      lines.push_back("... and " + std::to_string(theOthers.LeftOut) + " more warnings of other kinds");
    theKinds.clear();
    theOthers = TKind{};
  }
  const TWrite& write = theWriteCounts ? theWriteCounts : theWrite;
  if (write)
    for (const std::string& line : lines) write(line);
}

uint64_t TVmWarningSummary::LeftOut() {
  std::lock_guard<std::mutex> lock(theLock);
  uint64_t count = theOthers.LeftOut;
  for (const auto& entry : theKinds) count += entry.second.LeftOut;
  return count;
}

}  // namespace vm
