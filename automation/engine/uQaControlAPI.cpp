/*
 * Starts the installed engine program and carries messages between it and a client over two named
 * slots, one for each direction. A message is a code word, followed by texts where the code has
 * any; it is built in theStream and written to the other side's slot. Work empties the own slot
 * and Dispatch turns each message into a callback, so nothing arrives unless the owner keeps
 * calling Work. HandOverCommandLine puts this together for a client: it takes the client slot,
 * sends the line and polls until the answer, the engine's exit or the time limit.
 */
#include "uQaControlAPI.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "uQvJsonDocument.h"
#include "uVmApplication.h"
#include "uVmCommandLine.h"
#include "uVmLocalSlot.h"
#include "uVmRegistry.h"
#include "uVmRunLock.h"

extern char** environ;

namespace qa {

namespace {

const char kInstallKey[] = "Software\\Vermio\\QuorvelForAutomation\\1.0";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts keep negative char values away from tolower, which is not defined for them.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int MakeSlot(const std::string& aName) { return vm::VmMakeSlot(aName); }

bool WriteSlot(const std::string& aName, const void* aData, size_t aSize) {
  return vm::VmWriteSlot(aName, aData, aSize);
}

int ReadSlot(int aHandle, const std::string& aName, void* aBuffer, size_t& aSize, uint32_t* aSenderUid) {
  return vm::VmReadSlot(aHandle, aName, aBuffer, aSize, aSenderUid);
}

// Builds one text from the arguments after the program name, each in quotes, so that blanks and
// empty arguments survive the later split.
std::string HandOffCommandLine(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += '"';
    size_t backslashes = 0;
    for (const char* p = argv[i]; *p; ++p) {
      if (*p == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes matter only in front of a quote: there they are doubled and one more escapes
      // the quote, so 1 backslash and a quote become 3 backslashes and a quote. In front of any
      // other character they stay as they are.
      text.append(*p == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      text += *p;
    }
    // Backslashes at the end of an argument stand before the closing quote, so they are doubled to
    // keep it from being read as an escaped one.
    text.append(2 * backslashes, '\\');
    text += '"';
  }
  return text;
}

bool HandOverCommandLine(const std::string& aCmdLine, std::chrono::milliseconds aWait, std::string& aText) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers both waits: time spent on getting the client slot is missing from the wait
  // for the answer.
  const auto end = Clock::now() + aWait;
  const auto pause = std::chrono::milliseconds(20);
  // The answer comes to the client slot, which one hand-off at a time owns.
  std::unique_ptr<TQaControlAPI> channel;
  for (;;) {
    // The slot is asked for in the constructor, so every try needs a new object.
    channel = std::make_unique<TQaControlAPI>(cmClient);
    if (channel->HasSlot()) break;
    if (Clock::now() >= end) {
      aText = "Another start is handing a command line over to the running engine; try again.";
      return false;
    }
    std::this_thread::sleep_for(pause);
  }
  bool answered = false, done = false, exited = false;
  channel->SetOnCmdLineResultCb([&](TQaControlAPI*, bool aDone, const std::string& aAnswer, const std::string& aFor) {
    // An answer repeats the command line it belongs to, so one meant for another line is passed
    // over. Only the first match counts.
    if (aFor != aCmdLine || answered) return;
    answered = true;
    done = aDone;
    aText = aAnswer;
  });
  channel->SetOnExitCb([&](void*) { exited = true; });
  if (!channel->SendCmdLine(aCmdLine)) {
    aText = "Failed to hand the command line over to the running engine!";
    return false;
  }
  for (;;) {
    channel->Work();
    // Tested before the exit, because one call of Work can deliver both the answer and the exit
    // notice, and then the answer holds.
    if (answered) return done;
    if (exited) {
      aText = "The running engine ended before it answered.";
      return false;
    }
    if (Clock::now() >= end) {
      const auto ms = aWait.count();
      // 5000 ms is told as "5 s.", 1500 ms as "1500 ms.".
      aText = "The running engine did not answer within " +
              (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s." : std::to_string(ms) + " ms.");
      return false;
    }
    std::this_thread::sleep_for(pause);
  }
}

bool HandedCommandLineHasSwitch(const std::string& aCmdLine, const std::string& aSwitch) {
  // The program's own name in front, so that the first handed argument is a parameter.
  const std::vector<std::string> args = vm::TVmCommandLine::SplitCommandLine("\"\" " + aCmdLine);
  // The whole argument must match: for the switch "stop", "-Stop" is found, while "-stop=1" and
  // "stop" are not.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].size() == aSwitch.size() + 1 && args[i][0] == '-' && SameIgnoringCase(args[i].substr(1), aSwitch))
      return true;
  return false;
}

TQaControlAPI::TQaControlAPI(TControllerMode aMode) : theMode(aMode), theSH(theStream) {
  // The two modes are mirror images: each side sends to the slot the other one reads.
  theSendSlotName = aMode == cmServer ? kClientSlotName : kServerSlotName;
  theReadSlotName = aMode == cmServer ? kServerSlotName : kClientSlotName;
  theMailSlot = MakeSlot(theReadSlotName);
}

TQaControlAPI::~TQaControlAPI() { vm::VmCloseSlot(theMailSlot, theReadSlotName); }

bool TQaControlAPI::Send(uint16_t aCode, const std::string* aText) {
  theStream.Clear();
  theSH.WriteWord(aCode);
  if (aText) theSH.WriteString(*aText);
  return WriteSlot(theSendSlotName, theStream.Memory(), theStream.Bytes().size());
}

bool TQaControlAPI::SendCmdLine(const std::string& aCmdLine) { return Send(ccCmdLine, &aCmdLine); }

bool TQaControlAPI::SendCmdLineResult(bool aDone, const std::string& aText, const std::string& aCmdLine) {
  theStream.Clear();
  theSH.WriteWord(ccCmdLineResult);
  // 0 stands for done and 1 for failed. Dispatch reads the fields in this same order, so both
  // places have to change together.
  theSH.WriteWord(aDone ? 0 : 1);
  theSH.WriteString(aText);
  theSH.WriteString(aCmdLine);
  return WriteSlot(theSendSlotName, theStream.Memory(), theStream.Bytes().size());
}
bool TQaControlAPI::Stop() { return Send(ccStop, nullptr); }
bool TQaControlAPI::NotifyStart() { return Send(ccServerStarted, nullptr); }
bool TQaControlAPI::NotifyExit() { return Send(ccServerExited, nullptr); }

bool TQaControlAPI::Work() {
  std::vector<uint8_t> buffer;
  for (;;) {
    // ReadSlot takes the room in size and gives back a length, so size is set anew on each pass.
    // The buffer starts empty; srBufferSmall tells the length needed, and the loop reads again
    // with that much room.
    size_t size = buffer.size();
    uint32_t sender = 0;
    int result = ReadSlot(theMailSlot, theReadSlotName, buffer.data(), size, &sender);
    if (result == vm::srBufferSmall) {
      buffer.resize(size);
      continue;
    }
    if (result == vm::srDropped) {
      vm::VmApp().Log().Warning("Control channel: dropped a message of user %u", static_cast<uint64_t>(sender));
      continue;
    }
    if (result != vm::srOk) break;
    Dispatch(buffer.data(), size);
  }
  return true;
}

void TQaControlAPI::Dispatch(const uint8_t* aData, size_t aSize) {
  try {
    theStream.Clear();
    theStream.Write(aData, aSize);
    // Writing left the position at the end, and reading has to begin at the code word.
    theStream.SetPosition(0);
    const uint16_t code = theSH.ReadWord();
    switch (code) {
      case ccCmdLine: {
        // The text is read out completely before the handler runs, since a handler that sends an
        // answer through this object clears theStream. The result message below keeps to the same
        // order.
        const std::string text = theSH.ReadString();
        if (theOnCmdLineSendCb) theOnCmdLineSendCb(this, text);
        break;
      }
      case ccServerExited:
        if (theOnExitCb) theOnExitCb(theCallbackData);
        break;
      case ccServerStarted:
        if (theOnStartCb) theOnStartCb(theCallbackData);
        break;
      case ccCmdLineResult: {
        const bool done = theSH.ReadWord() == 0;
        const std::string text = theSH.ReadString();
        const std::string cmdLine = theSH.ReadString();
        if (theOnCmdLineResultCb) theOnCmdLineResultCb(this, done, text, cmdLine);
        break;
      }
      default:
        break;  // the stop request and unknown codes: nothing to do
    }
  } catch (const std::exception& e) {
    // One broken message or failing handler must not end the channel.
    vm::VmApp().Log().Warning("Control channel: a message failed: " + qv::EscapeForLog(e.what()));
  }
}

bool TQaControlAPI::GetInstalledExePath(std::string& aPath) {
  // The user's key goes before the machine's. Only a key that does not open leads on to the next
  // root: one without a usable Path, or an error while reading, ends the search with false. aPath
  // is set only on success.
  for (vm::TVmRootKey root : {vm::HKEY_CURRENT_USER, vm::HKEY_LOCAL_MACHINE}) {
    try {
      vm::TVmRegistry registry(vm::TVmRegAccess::KEY_READ);
      registry.SetRootKey(root);
      if (!registry.OpenKeyReadOnly(kInstallKey)) continue;
      if (!registry.ValueExists("Path")) return false;
      std::string path = registry.ReadString("Path");
      if (path.empty()) return false;
      if (path.back() != '/') path += '/';
      aPath = path + kEngineProgramName;
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

bool TQaControlAPI::IsInstalled() {
  std::string path;
  struct stat st {};
  // A registered path is not enough: a regular file must be there, so a folder of that name does
  // not count.
  return GetInstalledExePath(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TQaControlAPI::GetVersion(uint16_t& aMajor, uint16_t& aMinor, uint16_t& aRelease, uint16_t& aBuild) {
  std::string path;
  if (!IsInstalled() || !GetInstalledExePath(path)) return false;
  vm::TVmApplication::GetProductVersion(path, aMajor, aMinor, aRelease, aBuild);
  return true;
}

bool TQaControlAPI::IsRunning() { return vm::TVmRunLock::IsHeld(kRunLockName); }

bool TQaControlAPI::Run() { return RunWithArgs({}); }

bool TQaControlAPI::RunWithParams(const std::string& aParams) {
  std::vector<std::string> args = vm::TVmCommandLine::SplitCommandLine("\"\" " + aParams);
  // The empty name in front only served the split; RunWithArgs puts the real path in its place.
  if (!args.empty()) args.erase(args.begin());
  return RunWithArgs(args);
}

bool TQaControlAPI::RunWithArgs(const std::vector<std::string>& aArgs) {
  std::string path;
  if (IsRunning() || !IsInstalled() || !GetInstalledExePath(path)) return false;
  std::vector<std::string> all{path};
  all.insert(all.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change from here until the spawn has
  // returned.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The program's folder is its current folder.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // The change of folder happens in the child alone; this process keeps its own current folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. A true result of this method means that the
  // process was started, not that the engine is ready to take messages.
  if (rc != 0) return false;
  // The engine runs on by itself; a waiter collects its exit status so that it
  // does not stay behind as a zombie for as long as this process lives.
  try {
    // The thread outlives this call, so it holds its own copy of child. waitpid is repeated when a
    // signal interrupts it.
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the engine is started all the same.
  }
  return true;
}

}  // namespace qa
