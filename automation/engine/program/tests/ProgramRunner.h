// Runs the built engine program as a child process, the way a user or a script
// would: its own data and runtime folder, standard input from /dev/null, standard
// output and error captured in files.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "uVmChildEnvironment.h"
#include "uVmTempFolder.h"

extern char** environ;

namespace qfatest {

namespace fs = std::filesystem;

// A loopback port nobody listens on right now.
inline uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string ReadText(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary);
  out << aText;
}

// A configuration whose run takes minutes unless stopped, written into aFolder; its path.
inline std::string WriteLongConfig(const fs::path& aFolder) {
  const std::string path = (aFolder / "long.json").string();
  WriteText(path,
            "{\"version\":2,\"profiles\":[{\"name\":\"Long\",\"active\":true,"
            "\"algorithms\":{\"grouping\":true,\"adaptive\":{\"enabled\":true,\"level\":7}},"
            "\"limits\":{\"maxTimeSingle\":{\"enabled\":true,\"limit\":\"1m\"},"
            "\"maxTime\":{\"enabled\":true,\"limit\":\"5m\"}},"
            "\"stockOrder\":{\"order\":{\"direction\":\"random\",\"randomOrders\":{\"enabled\":true,\"count\":50}}},"
            "\"advanced\":{\"searchPrecision\":{\"firstLevel\":2147483647,\"nextLevels\":3}}}]}");
  return path;
}

// A folder of its own under the temporary folder, removed at the end.
class TTempFolder {
 public:
  const fs::path& Path() const { return thePath; }
  fs::path operator/(const std::string& aName) const { return thePath / aName; }

 private:
  vm::TVmTempFolder theFolder{"qfa"};
  fs::path thePath{theFolder.Path()};
};

struct TResult {
  int ExitCode = -1;  // -1: did not end in time (killed)
  std::string Out, Err;
};

// One run of the program. Runs started with the same folder and suffix share the
// run lock.
class TProgram {
 public:
  TProgram(const fs::path& aFolder, std::string aSuffix) : theFolder(aFolder), theSuffix(std::move(aSuffix)) {}
  ~TProgram() {
    if (thePid > 0) {
      ::kill(thePid, SIGKILL);
      int status = 0;
      ::waitpid(thePid, &status, 0);
    }
  }

  // Standard input from this descriptor (a terminal, for the closing prompt) instead
  // of /dev/null.
  void SetInput(int aFd) { theInputFd = aFd; }
  // Standard input from the terminal aPath (a pty's far end), which becomes the
  // program's controlling terminal in a session of its own: Ctrl+C typed there reaches it.
  void SetTerminal(std::string aPath) { theTerminal = std::move(aPath); }
  // Standard output to this descriptor (a pipe) instead of a file; OutSoFar is then empty.
  void SetOutput(int aFd) { theOutputFd = aFd; }
  // Standard output closed (">&-"); OutSoFar is then empty.
  void CloseOutput() { theOutputClosed = true; }
  // Started in this folder instead of the test's.
  void SetWorkingFolder(const fs::path& aFolder) { theWorkingFolder = aFolder; }
  // The descriptor aFd of the test as the program's descriptor aChildFd (3 and up).
  void SetDescriptor(int aChildFd, int aFd) { theDescriptors.emplace_back(aChildFd, aFd); }
  // The largest file the program may write (ulimit -f), in bytes.
  void SetFileSizeLimit(rlim_t aBytes) { theFileSizeLimit = aBytes; }
  // One more variable of the program's environment ("NAME=value"), in place of one of
  // that name the test inherited.
  void AddEnvironment(std::string aNameValue) { theExtraEnv.push_back(std::move(aNameValue)); }
  // The test build of the program, which acts at the seams its variables name
  // (tests/seams/TestSeams.cpp), instead of the program as shipped.
  void UseTestSeams() { theProgram = QFA_SEAMS_PROGRAM; }
  // Started with SIGHUP ignored, as nohup starts a program.
  void IgnoreHangup() { theIgnoreHangup = true; }
  // Run as this user and group (with no other groups) through setpriv; needs root.
  void SetUser(uid_t aUser, gid_t aGroup) {
    theUser = aUser;
    theGroup = aGroup;
  }

  void Start(const std::vector<std::string>& aArgs) {
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    theOutPath = theFolder / ("stdout-" + tag + ".txt");
    theErrPath = theFolder / ("stderr-" + tag + ".txt");
    std::vector<std::string> args;
    if (theUser != static_cast<uid_t>(-1))
      args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(theUser), "--regid=" + std::to_string(theGroup),
              "--clear-groups", "--"};
    args.push_back(theProgram);
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    // What the test sets replaces what its caller set (a caller's VM_RUNTIME_DIR would
    // put every program on one run lock).
    std::vector<std::string> set{"VM_APPDATA=" + theFolder.string(), "VM_RUNTIME_DIR=" + theFolder.string(),
                                 "VM_RUN_NAME_SUFFIX=" + theSuffix, "VM_DEBUG_OUTPUT=off"};
    set.insert(set.end(), theExtraEnv.begin(), theExtraEnv.end());
    std::vector<std::string> env = vm::VmChildEnvironment(set);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!theTerminal.empty()) {
      // Opened after the new session is made: the terminal becomes its controlling one.
      posix_spawn_file_actions_addopen(&actions, 0, theTerminal.c_str(), O_RDWR, 0);
    } else if (theInputFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, theInputFd, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (theOutputClosed) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else if (theOutputFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, theOutputFd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, theOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, theErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& [childFd, fd] : theDescriptors) posix_spawn_file_actions_adddup2(&actions, fd, childFd);
    if (!theWorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, theWorkingFolder.c_str());
    // The limit is inherited: set for the spawn only (the tests run one at a time).
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    if (theFileSizeLimit != RLIM_INFINITY) {
      rlimit limit = before;
      limit.rlim_cur = theFileSizeLimit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The stop signals as a shell at a terminal leaves them, whatever the test's caller
    // ignores (nohup).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, s);
    // An ignored signal stays ignored across exec: the test ignores SIGHUP for the spawn.
    struct sigaction hangupBefore {};
    if (theIgnoreHangup) {
      sigdelset(&defaults, SIGHUP);
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGHUP, &ignore, &hangupBefore);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(POSIX_SPAWN_SETSIGDEF | (theTerminal.empty() ? 0 : POSIX_SPAWN_SETSID)));
    if (posix_spawn(&thePid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) thePid = -1;
    if (theIgnoreHangup) ::sigaction(SIGHUP, &hangupBefore, nullptr);
    if (theFileSizeLimit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &before);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Standard output and error so far.
  std::string OutSoFar() const { return ReadText(theOutPath); }
  std::string ErrSoFar() const { return ReadText(theErrPath); }

  // Waits until standard output (aErr: error) holds aText; false when the program
  // ended first or the wait limit passed.
  bool WaitFor(const std::string& aText, bool aErr = false, std::chrono::seconds aLimit = std::chrono::seconds(60)) {
    auto seen = [&] { return (aErr ? ErrSoFar() : OutSoFar()).find(aText) != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + aLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (seen()) return true;
      int status = 0;
      if (thePid > 0 && ::waitpid(thePid, &status, WNOHANG) == thePid) {
        theStatus = status;
        thePid = 0;
        return seen();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Signal(int aSignal) {
    if (thePid > 0) ::kill(thePid, aSignal);
  }

  // The running program's process id (0 once it has ended).
  pid_t Pid() const { return thePid > 0 ? thePid : 0; }

  // True once the program has ended (Wait then returns at once).
  bool Ended() {
    if (thePid <= 0) return true;
    int status = 0;
    if (::waitpid(thePid, &status, WNOHANG) != thePid) return false;
    theStatus = status;
    thePid = 0;
    return true;
  }

  // Waits for the end (a generous limit keeps a hung program from hanging the tests).
  TResult Wait(std::chrono::seconds aLimit = std::chrono::seconds(120)) {
    TResult r;
    if (thePid > 0) {
      const auto end = std::chrono::steady_clock::now() + aLimit;
      int status = 0;
      pid_t done = 0;
      while ((done = ::waitpid(thePid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done == 0) {
        ::kill(thePid, SIGKILL);
        ::waitpid(thePid, &status, 0);
        status = -1;
      }
      theStatus = status;
      thePid = 0;
    }
    if (theStatus >= 0 && WIFEXITED(theStatus)) r.ExitCode = WEXITSTATUS(theStatus);
    else if (theStatus >= 0 && WIFSIGNALED(theStatus)) r.ExitCode = 128 + WTERMSIG(theStatus);
    r.Out = ReadText(theOutPath);
    r.Err = ReadText(theErrPath);
    return r;
  }

  TResult Run(const std::vector<std::string>& aArgs) {
    Start(aArgs);
    return Wait();
  }

 private:
  fs::path theFolder;
  std::string theSuffix;
  fs::path theOutPath, theErrPath;
  pid_t thePid = -1;
  int theStatus = -1;
  int theInputFd = -1;
  std::string theTerminal;
  int theOutputFd = -1;
  bool theOutputClosed = false;
  fs::path theWorkingFolder;
  std::vector<std::pair<int, int>> theDescriptors;
  rlim_t theFileSizeLimit = RLIM_INFINITY;
  std::vector<std::string> theExtraEnv;
  bool theIgnoreHangup = false;
  std::string theProgram = QFA_PROGRAM;
  uid_t theUser = static_cast<uid_t>(-1);
  gid_t theGroup = static_cast<gid_t>(-1);
};

// How much a loaded machine slows a running process down, measured from the process
// itself: its threads' time on a processor and their time ready to run but waiting
// for one (the scheduler's figures, /proc/PID/task/TID/schedstat), taken since the
// gauge was made. A thread that only waits for a processor half of the time runs at
// half its pace: (run + wait) / run = 2. Sample it while the process runs (a thread
// that ends between two samples loses what it did since the last one); 1 when the
// system keeps no such figures.
class TRunQueueGauge {
 public:
  explicit TRunQueueGauge(pid_t aPid) : thePid(aPid) { Read(theFirst); }
  void Sample() { Read(theLast); }
  double Slowdown() const {
    uint64_t run = 0, wait = 0;
    for (const auto& [tid, last] : theLast) {
      const auto first = theFirst.find(tid);
      TFigures before = first == theFirst.end() ? TFigures{} : first->second;
      if (last.Run < before.Run || last.Wait < before.Wait) before = {};  // the id of a thread that ended, taken again
      run += last.Run - before.Run;
      wait += last.Wait - before.Wait;
    }
    return run == 0 ? 1.0 : static_cast<double>(run + wait) / static_cast<double>(run);
  }

 private:
  struct TFigures {
    uint64_t Run = 0, Wait = 0;  // nanoseconds
  };
  void Read(std::map<pid_t, TFigures>& aInto) const {
    std::error_code error;  // threads come and go while they are read
    for (fs::directory_iterator task("/proc/" + std::to_string(thePid) + "/task", error), end; !error && task != end;
         task.increment(error)) {
      std::ifstream in(task->path() / "schedstat");
      TFigures f;
      if (in >> f.Run >> f.Wait) aInto[static_cast<pid_t>(std::stol(task->path().filename().string()))] = f;
    }
  }
  pid_t thePid;
  std::map<pid_t, TFigures> theFirst, theLast;
};

}  // namespace qfatest
