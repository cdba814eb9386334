// The process-wide logger and its outputs.
//
// Every part of the system logs through the one logger the application object owns:
//
//   vm::VmApp().Log().Warning("Config file not specified! Using defaults.");
//   vm::VmApp().Log().Error("Failed to open \"%s\" (%d)", path, code);
//
// A call with the message alone takes it as it is (a % is not interpreted); a call
// with arguments formats it with vm::Format. A message passes when its level is at
// most LogLevel (llWarning by default); it then goes to every output, in the order
// the outputs were added, under the logger's own re-entrant lock.
//
// Logging never raises: a format that does not fit its arguments logs the format
// text itself, and an output that fails is reported once through the debug output
// (uVmDebugOutput.h) and tried again on the next message.
//
// Text from outside (a client's message, a file's content, a name a user typed) goes
// into a message through VmQuoteForLog: quoted, escaped and cut, so that it can neither
// forge a line nor fill the log. As a last guard the logger itself cuts a message
// longer than kVmMaxLogMessageBytes (with a marker naming what was cut) and writes
// bytes that are no UTF-8 as \xNN: no message can flush the log's history at the
// roll-over, and the log is always valid UTF-8.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uVmCommon.h"
#include "uVmCriticalSection.h"
#include "uVmFormat.h"

namespace vm {

inline constexpr size_t kVmMaxLogMessageBytes = 8192;
// Characters of outside text that VmQuoteForLog keeps by default.
inline constexpr size_t kVmLogQuoteChars = 200;

// Outside text made safe for one log line: line breaks, tabs and other control
// characters as \n, \r, \t, \u001B; a backslash as \\; bytes that are no UTF-8 as
// \xNN. Valid UTF-8 stays as it is.
std::string VmEscapeForLog(std::string_view aText);
// The escaped text in double quotes (a quote inside as \"), cut after aMaxChars
// characters; a cut text ends with "... (N more bytes)" after the closing quote.
std::string VmQuoteForLog(std::string_view aText, size_t aMaxChars = kVmLogQuoteChars);
// What the logger passes on: the message with bytes that are no UTF-8 as \xNN, cut
// after kVmMaxLogMessageBytes (on a character boundary) with "... (N more bytes cut)".
std::string VmBoundLogMessage(std::string_view aMessage);

// The level's text in a formatted line: "FATAL ERROR", "ERROR", "WARNING", "INFO", "DEBUG".
const char* VmLogLevelText(TVmLogLevel aLevel);

class TVmLogOutput {
 public:
  virtual ~TVmLogOutput() = default;
  // Writes one message. May raise; the logger catches it.
  virtual void Print(std::string_view aMessage, TVmLogLevel aLevel) = 0;
  // True when the output wants the formatted line (time stamp, level, thread id).
  bool ExpectsFormattedMessages() const { return theExpectsFormattedMessages; }

 protected:
  bool theExpectsFormattedMessages = false;
};

// The line end of log files: LF, as every text file of this platform.
inline constexpr const char* kVmLogLineEnd = "\n";

// Appends each message as one line, UTF-8, to a file opened on first use: a line
// break inside a message is written as the two characters \n (\r for a carriage
// return), and the line ends with kVmLogLineEnd. Through the logger each line starts
// with the logger's header (time, level, thread: ExpectsFormattedMessages is true).
// After a message that makes the file larger than kRollOverSize bytes, the file is
// closed and renamed with ".old" before its extension (Log.txt -> Log.old.txt),
// replacing an older one; the next message starts a new file.
class TVmFileLogOutput : public TVmLogOutput {
 public:
  static constexpr int64_t kRollOverSize = 4194304;
  explicit TVmFileLogOutput(std::string aFileName);
  ~TVmFileLogOutput() override;
  // Raises EFCreateError ("Failed to create file \"<name>\"!") when the file cannot be opened.
  void Print(std::string_view aMessage, TVmLogLevel aLevel) override;
  const std::string& FileName() const { return theFileName; }
  // Log.txt -> Log.old.txt; a name without extension gets ".old" appended.
  static std::string OldFileName(const std::string& aFileName);

 private:
  void Close();
  std::string theFileName;
  int theFile = -1;
  // A write of a line failed after part of it was written (a full disk, a file-size
  // limit): the file may end inside that line, and the next line begins on a line of
  // its own when it does.
  bool theLineMayBeCut = false;
};

// Writes each message and a line end to standard output (or another stream).
class TVmConsoleLogOutput : public TVmLogOutput {
 public:
  explicit TVmConsoleLogOutput(std::FILE* aStream = stdout) : theStream(aStream) {}
  void Print(std::string_view aMessage, TVmLogLevel aLevel) override;

 private:
  std::FILE* theStream;
};

// Sends each message and CR LF to the debug output.
class TVmDebugViewLogOutput : public TVmLogOutput {
 public:
  void Print(std::string_view aMessage, TVmLogLevel aLevel) override;
};

// The name some callers know the debug-view output by.
using TVmDebugViewOutput = TVmDebugViewLogOutput;

// Writes each message to the system log (syslog) under the given program name:
// fatal errors and errors as errors, warnings as warnings, the rest as information.
class TVmEventLogOutput : public TVmLogOutput {
 public:
  explicit TVmEventLogOutput(std::string aSource);
  void Print(std::string_view aMessage, TVmLogLevel aLevel) override;

 private:
  std::string theSource;
};

class TVmLog {
 public:
  TVmLog() = default;
  ~TVmLog();
  TVmLog(const TVmLog&) = delete;
  TVmLog& operator=(const TVmLog&) = delete;

  TVmLogLevel LogLevel() const { return theLogLevel.load(std::memory_order_relaxed); }
  void SetLogLevel(TVmLogLevel aLevel) { theLogLevel.store(aLevel, std::memory_order_relaxed); }
  bool IsEnabled(TVmLogLevel aLevel) const { return static_cast<uint8_t>(aLevel) <= static_cast<uint8_t>(LogLevel()); }

  void FatalError(std::string_view aMessage) { Log(TVmLogLevel::llFatalError, aMessage); }
  void Error(std::string_view aMessage) { Log(TVmLogLevel::llError, aMessage); }
  void Warning(std::string_view aMessage) { Log(TVmLogLevel::llWarning, aMessage); }
  void Info(std::string_view aMessage) { Log(TVmLogLevel::llInfo, aMessage); }
  void Debug(std::string_view aMessage) { Log(TVmLogLevel::llDebug, aMessage); }

  template <class A, class... R>
  void FatalError(std::string_view aFormat, const A& a, const R&... r) { LogFormat(TVmLogLevel::llFatalError, aFormat, a, r...); }
  template <class A, class... R>
  void Error(std::string_view aFormat, const A& a, const R&... r) { LogFormat(TVmLogLevel::llError, aFormat, a, r...); }
  template <class A, class... R>
  void Warning(std::string_view aFormat, const A& a, const R&... r) { LogFormat(TVmLogLevel::llWarning, aFormat, a, r...); }
  template <class A, class... R>
  void Info(std::string_view aFormat, const A& a, const R&... r) { LogFormat(TVmLogLevel::llInfo, aFormat, a, r...); }
  template <class A, class... R>
  void Debug(std::string_view aFormat, const A& a, const R&... r) { LogFormat(TVmLogLevel::llDebug, aFormat, a, r...); }

  // Logs at aLevel (after the level filter).
  void Log(TVmLogLevel aLevel, std::string_view aMessage);
  // Hands the message to every output without the level filter.
  void Print(std::string_view aMessage, TVmLogLevel aLevel);
  // The same with the message formatted from aArgs first (a format that does not
  // fit its arguments is printed as it stands, with the reason).
  void Print(std::string_view aMessage, const std::vector<TVarRec>& aArgs, TVmLogLevel aLevel) {
    Print(SafeFormat(aMessage, aArgs), aLevel);
  }

  // The logger owns the output from now on.
  void AddOutput(std::unique_ptr<TVmLogOutput> aOutput);
  TVmLogOutput& GetOutput(size_t aIndex);
  size_t OutputCount();
  // Destroys every output (for tests and for shutting a program down).
  void ClearOutputs();

  // The header of a formatted line: "yyyy-mm-dd hh:nn:ss LEVEL[tttttttt]: ".
  static std::string Header(TVmLogLevel aLevel);

 private:
  template <class... A>
  void LogFormat(TVmLogLevel aLevel, std::string_view aFormat, const A&... aArgs) {
    if (!IsEnabled(aLevel)) return;
    Log(aLevel, SafeFormat(aFormat, std::vector<TVarRec>{TVarRec::From(aArgs)...}));
  }
  static std::string SafeFormat(std::string_view aFormat, const std::vector<TVarRec>& aArgs);

  struct TEntry {
    std::unique_ptr<TVmLogOutput> Output;
    bool Failing = false;
  };
  std::vector<TEntry> theOutputs;
  std::atomic<TVmLogLevel> theLogLevel{TVmLogLevel::llWarning};
  TVmCriticalSection theLock;
};


// The kind of a warning, for a summary of many: its text before the first ':' or '!'
// outside double quotes, with its first quoted text (the name it gives, with the "..."
// of one cut short) as it stands, every further quoted text and each number (with its
// decimals and separators of thousands) shown as "...", cut after kVmLogKindBytes
// bytes. A message with no quoted text before its colon takes the first one after it.
// "Member "a" is not read: ..." is of the kind "Member "a" is not read"; "Piece
// skipped: "materialId" 9 names ..." of the kind "Piece skipped: "materialId"";
// "Sheet 3 is full" of the kind "Sheet ... is full".
inline constexpr size_t kVmLogKindBytes = 120;
std::string VmLogMessageKind(std::string_view aMessage);

// The warnings of one piece of work (one job read, one file loaded), summarised so that
// no input can fill the log: the first kPerKind warnings of each kind are written, the
// rest only counted, and Flush (or the destructor) writes one line for each kind that
// had more: "... and N more like this: KIND". At most kMaxKinds kinds are told apart;
// the warnings of further kinds share one count ("... and N more warnings of other
// kinds"): at most kMaxKinds + 1 count lines. The first warning of each kind told apart
// goes to the count writer when there is one, so that a writer that limits lines lets
// every distinct mistake through at least once. Safe to call from any thread.
class TVmWarningSummary {
 public:
  using TWrite = std::function<void(const std::string&)>;
  static constexpr uint64_t kPerKind = 5;
  static constexpr size_t kMaxKinds = 32;

  // aWrite takes the warnings written, aWriteCounts the count lines (aWrite when empty):
  // a caller that limits lines can let the counts through with priority.
  explicit TVmWarningSummary(TWrite aWrite, TWrite aWriteCounts = nullptr)
      : theWrite(std::move(aWrite)), theWriteCounts(std::move(aWriteCounts)) {}
  ~TVmWarningSummary();
  TVmWarningSummary(const TVmWarningSummary&) = delete;
  TVmWarningSummary& operator=(const TVmWarningSummary&) = delete;

  // Writes the warning, or counts it when its kind has had kPerKind lines. Its kind is
  // VmLogMessageKind(aText), or aKind when one is given: warnings whose texts name
  // different things but belong together (a heading and the lines under it) share it.
  void Warning(const std::string& aText, std::string_view aKind = {});
  // Writes the counts and starts over.
  void Flush();
  // The warnings counted and not written since the last Flush.
  uint64_t LeftOut();

 private:
  struct TKind {
    uint64_t Written = 0;
    uint64_t LeftOut = 0;
  };
  TWrite theWrite;
  TWrite theWriteCounts;
  std::mutex theLock;
  std::vector<std::pair<std::string, TKind>> theKinds;  // in the order first seen
  TKind theOthers;
};

}  // namespace vm
