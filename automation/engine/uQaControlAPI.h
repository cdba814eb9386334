// The local control channel between engine processes of one machine.
//
// Two message slots (uVmLocalSlot.h): the server slot, read by the running server
// engine, and the client slot, read by the side that handed something over. A
// message is a 16-bit code, for code 1 followed by a text of the binary stream:
//   1    command line (SendCmdLine)    -> the command-line event with the text
//   2    stop request (Stop)           -> nothing: no receiver handles it
//   101  the server has ended its loop -> the exit callback
//   102  the server has started        -> the start callback
//   103  the server's answer to a command line (SendCmdLineResult): a word 0 (carried
//        out) or 1 (failed), a text (the reason of a failure, or a warning), and
//        the command line answered     -> the result callback
// Only messages of the engine's own user or of root are read; others are dropped
// with a warning. Class operations find, test and start the installed engine; a
// start runs the program file with an argument list, never through a shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uVmBinaryStream.h"
#include "uVmStreams.h"

namespace qa {

enum TControllerMode : uint8_t { cmClient = 0, cmServer = 1 };

inline constexpr const char* kServerSlotName = "Vermio\\QuorvelForAutomation\\ControlAPI\\Server";
inline constexpr const char* kClientSlotName = "Vermio\\QuorvelForAutomation\\ControlAPI\\Client";
inline constexpr const char* kRunLockName = "VermioQuorvelForAutomationRunLock";
// The program file of the installed engine, in the folder its registry entry names.
inline constexpr const char* kEngineProgramName = "QuorvelForAutomation";

enum TControlCode : uint16_t {
  ccCmdLine = 1,
  ccStop = 2,
  ccServerExited = 101,
  ccServerStarted = 102,
  ccCmdLineResult = 103
};

class TQaControlAPI;
using TOnCmdLineSendCb = std::function<void(TQaControlAPI* aSender, const std::string& aCmdLine)>;
using TOnCmdLineResultCb =
    std::function<void(TQaControlAPI* aSender, bool aDone, const std::string& aText, const std::string& aCmdLine)>;
using TOnExitCb = std::function<void(void* aData)>;
using TOnStartCb = std::function<void(void* aData)>;

class TQaControlAPI {
 public:
  explicit TQaControlAPI(TControllerMode aMode);
  ~TQaControlAPI();
  TQaControlAPI(const TQaControlAPI&) = delete;
  TQaControlAPI& operator=(const TQaControlAPI&) = delete;

  TControllerMode Mode() const { return theMode; }
  // False when the own slot could not be made (its name taken by a living process).
  bool HasSlot() const { return theMailSlot >= 0; }

  bool SendCmdLine(const std::string& aCmdLine);
  // The server's answer to a command line it received.
  bool SendCmdLineResult(bool aDone, const std::string& aText, const std::string& aCmdLine);
  bool Stop();
  bool NotifyStart();
  bool NotifyExit();

  // Reads and dispatches every waiting message; true.
  bool Work();

  void SetOnCmdLineSendCb(TOnCmdLineSendCb aValue) { theOnCmdLineSendCb = std::move(aValue); }
  void SetOnCmdLineResultCb(TOnCmdLineResultCb aValue) { theOnCmdLineResultCb = std::move(aValue); }
  void SetOnExitCb(TOnExitCb aValue) { theOnExitCb = std::move(aValue); }
  void SetOnStartCb(TOnStartCb aValue) { theOnStartCb = std::move(aValue); }
  void SetCallbackData(void* aValue) { theCallbackData = aValue; }

  // The installed engine: registry key "Software\Vermio\QuorvelForAutomation\1.0",
  // value "Path" (the user's settings first, then the machine's).
  static bool GetInstalledExePath(std::string& aPath);
  static bool IsInstalled();
  static bool GetVersion(uint16_t& aMajor, uint16_t& aMinor, uint16_t& aRelease, uint16_t& aBuild);
  // An engine holds the run lock.
  static bool IsRunning();
  static bool Run();
  // aParams is split into arguments by the command-line rules (quotes group).
  static bool RunWithParams(const std::string& aParams);
  static bool RunWithArgs(const std::vector<std::string>& aArgs);

 private:
  bool Send(uint16_t aCode, const std::string* aText);
  void Dispatch(const uint8_t* aData, size_t aSize);

  TControllerMode theMode;
  vm::TVmMemoryStream theStream;
  vm::TVmBinaryStream theSH;
  std::string theSendSlotName;
  std::string theReadSlotName;
  int theMailSlot = -1;
  TOnCmdLineSendCb theOnCmdLineSendCb;
  TOnCmdLineResultCb theOnCmdLineResultCb;
  TOnExitCb theOnExitCb;
  TOnStartCb theOnStartCb;
  void* theCallbackData = nullptr;
};

// The slot functions under their channel names.
int MakeSlot(const std::string& aName);
bool WriteSlot(const std::string& aName, const void* aData, size_t aSize);
int ReadSlot(int aHandle, const std::string& aName, void* aBuffer, size_t& aSize, uint32_t* aSenderUid = nullptr);

// The text a second start hands over: its arguments 1..argc-1, each in double quotes,
// joined by blanks (they split back into the same arguments).
std::string HandOffCommandLine(int argc, const char* const* argv);

// How long a second start waits for the running engine's answer.
inline constexpr std::chrono::milliseconds kHandOffAnswerWait{30000};

// A second start's hand-off: sends the command line to the running engine and waits
// up to aWait for its answer. True when the engine carried it out (aText: a warning
// that came with it, or ""); false with the reason in aText when it failed, the
// engine ended or did not answer in time, or the command line could not be sent.
bool HandOverCommandLine(const std::string& aCmdLine, std::chrono::milliseconds aWait, std::string& aText);

// The switches of a handed-over command line (the arguments without the program),
// read into a list of its own: true when "-<aSwitch>" is one of them (any case).
bool HandedCommandLineHasSwitch(const std::string& aCmdLine, const std::string& aSwitch);

}  // namespace qa
