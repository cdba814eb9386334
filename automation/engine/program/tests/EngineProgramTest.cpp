// End-to-end tests of the engine program: each runs the built executable.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LayoutChecker.h"
#include "PlanCheck.h"
#include "ProgramRunner.h"
#include "SheetCheck.h"
#include "uIFormat.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uIPieceShape.h"
#include "uISheet.h"
#include "uQvInputFile.h"
#include "uQvJsonDocument.h"
#include "uWaste.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kExamples = QFA_EXAMPLES;
const std::string kData = QFA_TEST_DATA;
const std::string kQuickConfig = kData + "/quick.json";

const char* const kUsage =
    "Usage:\n"
    "  QuorvelForAutomation [Options]\n"
    "\n"
    "Options:\n"
    "  -c <config.json> - Configuration file.\n"
    "  -i <input.json>  - Input data for command line mode (excludes -s).\n"
    "  -o <output.json> - Write results to specified output JSON file (used only in command line mode).\n"
    "  -s               - Server mode (excludes -i and -o).\n"
    "\n"
    "  -lu {mm|cm|in}                - Selects length units for results.\n"
    "  -fu {sqmm|sqcm|sqm|sqin|sqft} - Selects field units for results.\n"
    "  -au {deg|rad}                 - Selects angle units for results.\n"
    "\n"
    "  -p PORT          - HTTP port to listen on.\n"
    "  -cert PATH       - Path to SSL certificate file.\n"
    "  -key PATH        - Path to SSL private key file.\n"
    "  -reload-ssl-cert - Reload SSL certificate.\n"
    "  -store PATH      - Job store folder of server mode (a sub-folder per job).\n"
    "  -bind ADDRESS    - Address the server listens on (default: every interface).\n"
    "  -origins LIST    - Browser origins, separated by commas, given every command (* for every origin).\n"
    "\n"
    "  -max-connections N             - Open connections of the server in all (default: 1024).\n"
    "  -max-connections-per-address N - Open connections from one address (default: 256).\n"
    "  -message-memory MIB            - MiB the messages being read at once may take (default: 768).\n"
    "  -queue-share PERCENT           - Share of the job queue one address may take (default: 25).\n"
    "  -store-max-mb MIB              - MiB the job store may hold (default: 10240).\n"
    "  -store-max-jobs N              - Job folders the job store may hold (default: 50000).\n"
    "\n"
    "  -q               - Silent mode.\n"
    "  -h               - Print usage information.\n";

// Short: the runtime folder and the suffix make socket paths, which have a length limit.
std::string Suffix() { return "-e" + std::to_string(::getpid()); }

// The whole text as one JSON document (nothing before or after it).
qv::TJsonValuePtr Parse(const std::string& aText) { return qv::ParseJson(aText); }

const TJsonValue& Member(const TJsonValue& aObject, const char* aName) {
  const TJsonValue* v = aObject.Find(aName);
  if (!v) throw std::runtime_error(std::string("missing member ") + aName);
  return *v;
}

double Number(const TJsonValue& aObject, const char* aName) { return std::stod(Member(aObject, aName).Text()); }

// A value of the document in tenths of a millimetre (the document in millimetres).
int32_t Tenths(const TJsonValue& aObject, const char* aName) {
  return static_cast<int32_t>(std::llround(Number(aObject, aName) * 10));
}

class EngineProgram : public ::testing::Test {
 protected:
  TResult Run(const std::vector<std::string>& aArgs) { return TProgram(theFolder.Path(), Suffix()).Run(aArgs); }
  std::string Path(const std::string& aName) const { return (theFolder / aName).string(); }
  // Runs the program and measures its search: a time limit counts from the start of the
  // search, once the job has been read ("Optimizing..."), until the program ends. The
  // seconds are those of a machine the program has to itself: the time taken, divided
  // by how much the machine's other work slowed the program down meanwhile
  // (TRunQueueGauge). They are negative when the search never started.
  TResult RunSearchTimed(const std::vector<std::string>& aArgs, double& aSeconds) {
    aSeconds = -1;
    TProgram p(theFolder.Path(), Suffix());
    p.Start(aArgs);
    if (!p.WaitFor("Optimizing...", false, std::chrono::seconds(300))) {
      ADD_FAILURE() << "the search did not start: " << p.ErrSoFar();
      return p.Wait(std::chrono::seconds(60));
    }
    const auto started = std::chrono::steady_clock::now();
    TRunQueueGauge gauge(p.Pid());
    for (const auto end = started + std::chrono::seconds(600); !p.Ended() && std::chrono::steady_clock::now() < end;) {
      gauge.Sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    TResult r = p.Wait(std::chrono::seconds(1));
    aSeconds = seconds / gauge.Slowdown();
    std::cout << "search: " << seconds << " s, slowed down " << gauge.Slowdown() << " times by other work\n";
    return r;
  }
  TTempFolder theFolder;
};

// Exit codes and messages of the start-up.
TEST_F(EngineProgram, OptionsExitCodesAndMessages) {
  const std::string input = kData + "/grouping.json";
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string ErrHas;
    bool Usage;
  } cases[] = {
      {"no options", {}, 1, "No config file specified!", true},
      {"-i without -c", {"-i", input}, 1, "No config file specified!", true},
      {"-c without -i", {"-c", kQuickConfig}, 1, "Input file must be specified in command line mode!", true},
      {"-h", {"-h"}, 0, "", true},
      {"-h with others", {"-c", kQuickConfig, "-i", input, "-h"}, 0, "", true},
      {"a hand-off switch alone", {"-reload-ssl-cert"}, 1, "No config file specified!", true},
      {"missing input file", {"-q", "-c", kQuickConfig, "-i", kData + "/no-such-input.json"}, 4, "no-such-input.json",
       false},
      {"prefix of another option is no option", {"-q", "-cert", kQuickConfig, "-i", input}, 1,
       "No config file specified!", true},
      // What is no option as written, or an option without its value, refuses the run
      // before anything is read.
      {"-c without its value", {"-q", "-c", "-i", input}, 1,
       "Option -c is given without its value (a configuration file)!", false},
      {"-i without its value", {"-q", "-c", kQuickConfig, "-i"}, 1, "Option -i is given without its value (a job file)!",
       false},
      {"-o without its value", {"-q", "-c", kQuickConfig, "-i", input, "-o"}, 1,
       "Option -o is given without its value (a plan file)!", false},
      {"a misspelt option", {"-q", "-config", kQuickConfig, "-i", input}, 1,
       "Unknown option \"-config\"! Did you mean -c? (\"-c:onfig\" gives -c the value \"onfig\".)\n", false},
      {"the long form of -o", {"-q", "-c", kQuickConfig, "-i", input, "-output", Path("plan.json")}, 1,
       "Unknown option \"-output\"! Did you mean -o?", false},
      {"an unknown option", {"-q", "-c", kQuickConfig, "-i", input, "-verbose"}, 1,
       "Unknown option \"-verbose\"! The options are listed with -h.\n", false},
      // A value glued where it could be the option misspelt, or after "=", is none.
      {"-o and \"=\"", {"-q", "-c", kQuickConfig, "-i", input, "-o=" + Path("plan.json")}, 1,
       "Unknown option \"-o=" + Path("plan.json") + "\"! Did you mean -o? (\"-o:" + Path("plan.json") +
           "\" gives -o the value \"" + Path("plan.json") + "\".)\n",
       false},
      {"the long form of -i glued to its file", {"-q", "-c", kQuickConfig, "-injob.json"}, 1,
       "Unknown option \"-injob.json\"! Did you mean -i?", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    if (!c.ErrHas.empty()) {
      EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
    }
    if (c.Usage) {
      EXPECT_EQ(r.Out, kUsage);
    }
    // No closing prompt: standard input is no terminal.
    EXPECT_EQ(r.Out.find("Press ENTER"), std::string::npos);
    EXPECT_EQ(r.Err.find("Press ENTER"), std::string::npos);
  }
  // Standard input asked for as the job: one message that says so, however -i is spelt.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-q", "-c", kQuickConfig, "-i", "-"},
                                                std::vector<std::string>{"-q", "-I:-", "-c", kQuickConfig}}) {
    const TResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(r.Err,
              "Input file \"-\" is not read: the job is read from a file named with -i, not from standard input!\n");
  }
  // Glued without a colon, "-" could go on a misspelt name: no value.
  const TResult glued = Run({"-q", "-i-", "-c", kQuickConfig, "-i", input});
  EXPECT_EQ(glued.ExitCode, 1) << glued.Err;
  EXPECT_EQ(glued.Err, "Unknown option \"-i-\"! Did you mean -i? (\"-i:-\" gives -i the value \"-\".)\n");
  // The first -i counts: a later "-i -" is passed over, named, and the job is read.
  const TResult later = Run({"-q", "-c", kQuickConfig, "-i:" + input, "-i", "-"});
  EXPECT_EQ(later.ExitCode, 0) << later.Err;
  EXPECT_NE(later.Err.find("Warning: -i is given more than once: the first one counts.\n"), std::string::npos)
      << later.Err;
  EXPECT_NO_THROW(Parse(later.Out)) << later.Out;
}

// What a run from the command line passes over is named on standard error, even with
// -q, and the run goes on as without it; -h prints the usage and nothing else.
TEST_F(EngineProgram, ParametersTheRunDoesNotUseAreNamed) {
  const std::string input = kData + "/grouping.json";
  struct TCase {
    const char* Name;
    std::vector<std::string> Extra;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"the server's options",
       {"-p", "8080", "-bind:0.0.0.0", "-store", Path("store"), "-cert", "c.pem", "-max-connections", "5"},
       {"Warning: -p is not used in command line mode.", "Warning: -bind is not used in command line mode.",
        "Warning: -store is not used in command line mode.", "Warning: -cert is not used in command line mode.",
        "Warning: -max-connections is not used in command line mode."}},
      {"a switch for a running engine", {"-reload-ssl-cert"},
       {"Warning: -reload-ssl-cert is not used: no engine is running to take it."}},
      {"a stray parameter", {"extra.json"}, {"Warning: Parameter \"extra.json\" is not used."}},
      {"a server's option with its value glued to it", {"-p8080", "-store/x"},
       {"Warning: -p is not used in command line mode.", "Warning: -store is not used in command line mode."}},
      {"a second configuration", {"-c", kData + "/no-such-config.json"},
       {"Warning: -c is given more than once: the first one counts."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args{"-q", "-c", kQuickConfig, "-i", input};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::string expected;
    for (const std::string& w : c.Warnings) expected += w + "\n";
    EXPECT_EQ(r.Err, expected);
    EXPECT_NO_THROW(Parse(r.Out)) << r.Out;
  }
  const TResult usage = Run({"-h", "-p", "8080", "-x"});
  EXPECT_EQ(usage.ExitCode, 0) << usage.Err;
  EXPECT_EQ(usage.Out, kUsage);
  EXPECT_EQ(usage.Err.find("Warning"), std::string::npos) << usage.Err;
}

// A configuration member that must be an object, given as anything else or as null,
// ends the run with exit code 4 naming the key, the profile and the file: a profile's
// "limits" of 5 would run without any of its limits.
TEST_F(EngineProgram, AConfigurationObjectGivenAsAnythingElseEndsTheRun) {
  const std::string config = Path("config.json");
  const struct {
    const char* Text;
    const char* Said;
  } cases[] = {
      {R"({"version":2,"profiles":[{"name":"p","active":true,"limits":5}]})",
       R"(Wrong type for "limits": an object is expected, not a number 5 in profile "p" at "profiles" element 0)"},
      {R"({"version":2,"profiles":[{"name":"p","active":true}],"internals":"fast"})",
       R"(Wrong type for "internals": an object is expected, not a text "fast")"},
      {R"({"version":2,"profiles":[{"name":"p","active":true}],"defaultUnits":null})",
       R"(Wrong type for "defaultUnits": an object is expected, not null)"},
      // The older flat layout's objects, which the engine does not use, all the same.
      {R"({"TryConfigs":[{"Name":"p","Active":true,"MaxTime":2,"MaxTimeOn":true}],"Config":5})",
       R"(Wrong type for "Config": an object is expected, not a number 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteText(config, c.Text);
    const TResult r = Run({"-q", "-c", config, "-i", kData + "/grouping.json"});
    EXPECT_EQ(r.ExitCode, 4);
    EXPECT_NE(r.Err.find(std::string(c.Said) + " in file \"" + config + "\""), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(EngineProgram, BrokenConfigurationEndsWithExitCodeFourNamingFileAndPosition) {
  const std::string config = Path("config.json");
  WriteText(config, "{\"version\": 2, \"profiles\": [ {\"name\": \"x\",, } ] }");
  const TResult r = Run({"-q", "-c", config, "-i", kData + "/grouping.json"});
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("config.json"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("offset"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

TEST_F(EngineProgram, ResultOnStandardOutputIsExactlyOneDocument) {
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "-q" : "not silent");
    std::vector<std::string> args{"-c", kQuickConfig, "-i", kData + "/grouping.json"};
    if (quiet) args.insert(args.begin(), "-q");
    const TResult r = Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    qv::TJsonValuePtr doc;
    ASSERT_NO_THROW(doc = Parse(r.Out)) << r.Out;
    EXPECT_TRUE(doc->IsObject());
    EXPECT_NE(r.Out.back(), '\n');
    if (quiet) {
      EXPECT_EQ(r.Err, "");
    } else {
      // Banner, progress, "Done." and the statistics go to standard error.
      EXPECT_NE(r.Err.find("Quorvel for Automation (version "), std::string::npos);
      EXPECT_NE(r.Err.find("\rDone."), std::string::npos);
      EXPECT_NE(r.Err.find("  Used pieces      : 12"), std::string::npos) << r.Err;
    }
  }
}

TEST_F(EngineProgram, HumanTextOnStandardOutputWhenTheResultGoesToAFile) {
  const std::string out = Path("sub dir/out.json");
  fs::create_directories(theFolder / "sub dir");
  const TResult r = Run({"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("Quorvel for Automation (version ", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("Optimizing..."), std::string::npos);
  EXPECT_NE(r.Out.find("2D Statistics:\n  Total field      : 3000000.0 mm\u00B2\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Used stock items : 3\n  Left stock items : 2\n  Used pieces      : 12\n"
                       "  Left pieces      : 0\n"),
            std::string::npos)
      << r.Out;
  const std::string text = ReadText(out);
  ASSERT_NO_THROW(Parse(text));
  // Only the result is left in the folder: the temporary file was renamed.
  int files = 0;
  for (const auto& e : fs::directory_iterator(theFolder / "sub dir")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(EngineProgram, UnwritableResultFileIsAnError) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("no/such/out.json")});
  EXPECT_EQ(r.ExitCode, 4);
  EXPECT_NE(r.Err.find("out.json"), std::string::npos) << r.Err;
}

// The entries of a folder, by name.
std::vector<std::string> FolderNames(const fs::path& aFolder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(aFolder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A plan path that names the job or the configuration, however it is spelt, is refused
// before the job is read (exit 4, a message naming it, nothing written); a link of its
// own to the job, symbolic or hard, is replaced by the plan and the job stays.
TEST_F(EngineProgram, APlanNeverReplacesTheJobOrTheConfiguration) {
  const fs::path work = theFolder / "work";
  fs::create_directories(work / "sub");
  const std::string job = ReadText(kData + "/grouping.json"), config = ReadText(kQuickConfig);
  const std::string absJob = (work / "job.json").string(), absConfig = (work / "config.json").string();
  struct TCase {
    const char* Name;
    std::string Config, Input, Output;
    bool Refused;
    bool JobOnStandardInput = false;
  } cases[] = {
      {"the job as -i names it", "config.json", "job.json", "job.json", true},
      {"the job spelt with ./", "config.json", "job.json", "./job.json", true},
      {"the job through ..", "config.json", "job.json", "sub/../job.json", true},
      {"the job by its absolute path", "config.json", "job.json", absJob, true},
      {"the job, given by its absolute path, through ..", "config.json", absJob, "sub/../job.json", true},
      {"the job that -i names through a symbolic link", "config.json", "job-link.json", "job.json", true},
      {"the symbolic link -i names", "config.json", "job-link.json", "./job-link.json", true},
      {"the configuration", "config.json", "job.json", "config.json", true},
      {"the configuration by its absolute path through ..", "config.json", "job.json",
       (work / "sub" / ".." / "config.json").string(), true},
      {"the configuration, given by its absolute path", absConfig, "job.json", "config.json", true},
      {"a configuration file that does not exist", "none.json", "job.json", "sub/../none.json", true},
      {"a symbolic link of its own to the job", "config.json", "job.json", "job-link.json", false},
      {"a hard link of its own to the job", "config.json", "job.json", "job-hard.json", false},
      {"a symbolic link of its own to the configuration", "config.json", "job.json", "config-link.json", false},
      // Which name the job was opened by is not known.
      {"the job read through standard input", "config.json", "/dev/stdin", "job.json", true, true},
      {"the other name of the job read through standard input", "config.json", "/dev/stdin", "job-hard.json", true,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* name : {"job-link.json", "job-hard.json", "config-link.json"}) fs::remove(work / name);
    WriteText(work / "job.json", job);
    WriteText(work / "config.json", config);
    fs::create_symlink("job.json", work / "job-link.json");
    fs::create_hard_link(work / "job.json", work / "job-hard.json");
    fs::create_symlink("config.json", work / "config-link.json");
    const std::vector<std::string> before = FolderNames(work);
    TProgram p(theFolder.Path(), Suffix());
    p.SetWorkingFolder(work);
    const int input = c.JobOnStandardInput ? ::open((work / "job.json").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (input >= 0) p.SetInput(input);
    const TResult r = p.Run({"-q", "-c", c.Config, "-i", c.Input, "-o", c.Output});
    if (input >= 0) ::close(input);
    EXPECT_EQ(ReadText(work / "job.json"), job);
    EXPECT_EQ(ReadText(work / "config.json"), config);
    EXPECT_EQ(FolderNames(work), before);
    if (c.Refused) {
      EXPECT_EQ(r.ExitCode, 4) << r.Err;
      EXPECT_NE(r.Err.find("Cannot create file \"" + c.Output + "\". It is the "), std::string::npos) << r.Err;
      EXPECT_FALSE(fs::exists(work / "none.json"));
    } else {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_FALSE(fs::is_symlink(work / c.Output));
      EXPECT_NO_THROW(Parse(ReadText(work / c.Output)));
    }
  }
}

// Reads a named pipe in a thread of its own: what comes until its writer closes it.
class TPipeReader {
 public:
  // Opened for reading at once, so that a writer finds a reader.
  explicit TPipeReader(const fs::path& aPipe) : theFd(::open(aPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    theThread = std::thread([this] { Read(); });
  }
  ~TPipeReader() {
    Finish();
    if (theFd >= 0) ::close(theFd);
  }
  // What was read; to be called once the writer has ended.
  std::string Finish() {
    theFinish = true;
    if (theThread.joinable()) theThread.join();
    return theText;
  }
  // Whether a writer opened the pipe and closed it.
  bool WriterClosed() const { return theWriterClosed; }

 private:
  void Read() {
    char buffer[65536];
    while (theFd >= 0) {
      // Until a writer has opened the pipe, it reports nothing to poll: not even its end.
      pollfd ready{theFd, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) {
        if (theFinish) return;
        continue;
      }
      const ssize_t n = ::read(theFd, buffer, sizeof buffer);
      if (n > 0) {
        theText.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        theWriterClosed = true;
        return;
      } else if (errno != EAGAIN && errno != EINTR) {
        return;
      }
    }
  }
  int theFd;
  std::string theText;
  std::atomic<bool> theFinish{false}, theWriterClosed{false};
  std::thread theThread;
};

// The kind of the entry at a path (a link not followed).
mode_t EntryKind(const fs::path& aPath) {
  struct stat info {};
  return ::lstat(aPath.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A plan path that exists and is no regular file stays what it is: a named pipe is
// written through (also through a symbolic link), one that no process reads ends the
// run with exit 4 after a while; a link to a descriptor (here standard output, a
// file) is written through; a socket, a folder and a file of /proc are refused before
// the search.
TEST_F(EngineProgram, APlanPathThatIsNoRegularFileStaysWhatItIs) {
  const fs::path pipe = theFolder / "plan.pipe", link = theFolder / "pipe-link.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, link);
  const fs::path toStdout = theFolder / "stdout-link.json", toProc = theFolder / "proc-link.json";
  fs::create_symlink("/proc/self/fd/1", toStdout);
  fs::create_symlink("/proc/version", toProc);
  const fs::path socketPath = theFolder / "plan.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directories(theFolder / "folder");
  struct TCase {
    const char* Name;
    fs::path Output;
    bool Reader;
    int ExitCode;
    std::string ErrHas;
  } cases[] = {
      {"a named pipe with a reader", pipe, true, 0, ""},
      {"a symbolic link to a named pipe with a reader", link, true, 0, ""},
      {"a named pipe that no process reads", pipe, false, 4, "No process opened the pipe for reading"},
      {"a link to the descriptor of standard output", toStdout, false, 0, ""},
      {"a socket", socketPath, false, 4, "It is a socket"},
      {"a folder", theFolder / "folder", false, 4, "Is a directory"},
      {"a link to a file of /proc", toProc, false, 4, "It is a file of the process file system"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const mode_t kind = EntryKind(c.Output);
    std::unique_ptr<TPipeReader> reader;
    if (c.Reader) reader = std::make_unique<TPipeReader>(pipe);
    const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", c.Output.string()});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    EXPECT_EQ(EntryKind(c.Output), kind);
    EXPECT_EQ(EntryKind(pipe), static_cast<mode_t>(S_IFIFO));
    if (reader) {
      const std::string plan = reader->Finish();
      EXPECT_TRUE(reader->WriterClosed());
      qv::TJsonValuePtr doc;
      EXPECT_NO_THROW(doc = Parse(plan)) << plan;
      if (doc) {
        EXPECT_TRUE(CheckPlan(*doc, kData + "/grouping.json").empty());
        EXPECT_EQ(Member(*doc, "cuttings").Count(), 1u);
      }
    }
    if (c.Output == toStdout) {
      EXPECT_NO_THROW(Parse(r.Out)) << r.Out;
    } else {
      EXPECT_EQ(r.Out, "");
    }
    if (!c.ErrHas.empty()) {
      EXPECT_NE(r.Err.find("\"" + c.Output.string() + "\". " + c.ErrHas), std::string::npos) << r.Err;
    }
  }
  ::close(listener);
  // No temporary file was made beside them.
  for (const std::string& name : FolderNames(theFolder.Path())) EXPECT_NE(name.front(), '.') << name;
}

// Device nodes made in the test's folder (making one needs root) stay what they are:
// the null device is written through; a block device (of no device: it cannot be
// opened) is refused before the search.
TEST_F(EngineProgram, ADeviceNodeAsThePlanPathStaysADevice) {
  struct TCase {
    const char* Name;
    mode_t Kind;
    dev_t Device;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {"the null device", S_IFCHR, makedev(1, 3), 0, ""},
      {"a block device", S_IFBLK, makedev(0, 0), 4, "It is a block device."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path node = theFolder / (std::string("node-") + (c.Kind == S_IFCHR ? "char" : "block"));
    if (::geteuid() != 0 || ::mknod(node.c_str(), c.Kind | 0666, c.Device) != 0)
      GTEST_SKIP() << "making a device node needs root";
    const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", node.string()});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    if (c.Err.empty()) {
      EXPECT_EQ(r.Err, "");
    } else {
      EXPECT_NE(r.Err.find("\"" + node.string() + "\". " + c.Err), std::string::npos) << r.Err;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.Kind);
    EXPECT_EQ(info.st_rdev, c.Device);
  }
}

// A plan on standard output that cannot be written (a full device, a closed standard
// output, a pipe whose reader has gone) ends with exit 4 and a message, as through -o.
TEST_F(EngineProgram, APlanOnStandardOutputThatCannotBeWrittenIsAFailure) {
  struct TCase {
    const char* Name;
    std::string ErrHas;
  } cases[] = {
      {"full", "No space left on device"},
      {"closed", "Bad file descriptor"},
      {"a pipe without a reader", "Broken pipe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool quiet : {true, false}) {
      SCOPED_TRACE(quiet ? "-q" : "not silent");
      TProgram p(theFolder.Path(), Suffix());
      int fd = -1;
      const std::string name = c.Name;
      if (name == "full") {
        fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        p.SetOutput(fd);
      } else if (name == "closed") {
        p.CloseOutput();
      } else {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        fd = ends[1];
        p.SetOutput(fd);
      }
      std::vector<std::string> args{"-c", kQuickConfig, "-i", kData + "/grouping.json"};
      if (quiet) args.insert(args.begin(), "-q");
      p.Start(args);
      if (fd >= 0) ::close(fd);
      const TResult r = p.Wait();
      EXPECT_EQ(r.ExitCode, 4) << r.Err;
      EXPECT_NE(r.Err.find("EQaResultFileError: Cannot write to standard output. " + c.ErrHas), std::string::npos)
          << r.Err;
    }
  }
}

// The files of a folder whose name starts with "." (a temporary file left behind).
std::vector<std::string> HiddenNames(const fs::path& aFolder) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(aFolder))
    if (name.front() == '.') names.push_back(name);
  return names;
}

// Every way out ends in the whole plan, or in exit 4 with the reason and nothing but
// the old plan: a console nobody reads and a log file that cannot grow are passed
// over; a plan past the file-size limit is exit 4 and its temporary file is gone; a
// path to the program's own standard output is the plan on standard output (the
// console on standard error), closed or not; standard output onto the job or the
// configuration is refused before anything is written into it.
TEST_F(EngineProgram, EveryWayOutEndsInTheWholePlanOrExitFour) {
  enum TOut { oFile, oClosed, oPipeWithoutReader, oOntoJob, oOntoConfig };
  const fs::path work = theFolder / "work";
  fs::create_directories(work);
  const std::string job = ReadText(kData + "/grouping.json"), config = ReadText(kQuickConfig);
  // The same job with a member no reader reads: a warning for the log.
  std::string warned = job;
  warned.insert(warned.find('{') + 1, "\"noSuchMember\":1,");
  const fs::path log = theFolder / "Vermio" / "QuorvelForAutomation" / "Log.txt";
  const std::string plan = (work / "plan.json").string();
  struct TCase {
    const char* Name;
    TOut Out;
    bool Quiet;
    std::string Output;  // -o, none when empty
    rlim_t FileSizeLimit;
    bool FullLog, Warned;
    int ExitCode;
    bool PlanOnStdout, PlanInFile;
    std::string ErrHas;
  } cases[] = {
      {"a console pipe whose reader has gone", oPipeWithoutReader, false, plan, RLIM_INFINITY, false, false, 0, false,
       true, ""},
      {"a plan past the file-size limit", oFile, true, plan, 512, false, false, 4, false, false,
       "Cannot write file \"" + plan + "\". File too large"},
      {"a plan on standard output past the file-size limit", oFile, true, "", 512, false, false, 4, false, false,
       "Cannot write to standard output. File too large"},
      {"a log file past the file-size limit", oFile, false, plan, 1 << 16, true, true, 0, false, true, ""},
      {"/dev/stdout closed", oClosed, false, "/dev/stdout", RLIM_INFINITY, false, false, 4, false, false,
       "Cannot write to standard output. Bad file descriptor"},
      {"/dev/stdout", oFile, false, "/dev/stdout", RLIM_INFINITY, false, false, 0, true, false, ""},
      {"/dev/fd/1", oFile, false, "/dev/fd/1", RLIM_INFINITY, false, false, 0, true, false, ""},
      {"/proc/self/fd/1", oFile, false, "/proc/self/fd/1", RLIM_INFINITY, false, false, 0, true, false, ""},
      {"standard output onto the job", oOntoJob, true, "", RLIM_INFINITY, false, false, 4, false, false,
       "Cannot write to standard output. It is the job file given with -i"},
      {"standard output onto the job, the plan to a file", oOntoJob, false, plan, RLIM_INFINITY, false, false, 4,
       false, false, "Cannot write to standard output. It is the job file given with -i"},
      {"standard output onto the configuration", oOntoConfig, true, "", RLIM_INFINITY, false, false, 4, false, false,
       "Cannot write to standard output. It is the configuration file given with -c"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteText(work / "job.json", c.Warned ? warned : job);
    WriteText(work / "config.json", config);
    WriteText(plan, "old");
    fs::remove(log);
    if (c.FullLog) {
      fs::create_directories(log.parent_path());
      WriteText(log, std::string(c.FileSizeLimit + 1, 'x') + "\n");
    }
    TProgram p(theFolder.Path(), Suffix());
    p.SetWorkingFolder(work);
    p.SetFileSizeLimit(c.FileSizeLimit);
    int fd = -1;
    if (c.Out == oClosed) {
      p.CloseOutput();
    } else if (c.Out == oPipeWithoutReader) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      fd = ends[1];
    } else if (c.Out == oOntoJob || c.Out == oOntoConfig) {
      fd = ::open((work / (c.Out == oOntoJob ? "job.json" : "config.json")).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
    }
    if (fd >= 0) p.SetOutput(fd);
    std::vector<std::string> args{"-c", "config.json", "-i", "job.json"};
    if (c.Quiet) args.insert(args.begin(), "-q");
    if (!c.Output.empty()) args.insert(args.end(), {"-o", c.Output});
    p.Start(args);
    if (fd >= 0) ::close(fd);
    const TResult r = p.Wait();
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    if (!c.ErrHas.empty()) {
      EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
    }
    EXPECT_EQ(ReadText(work / "job.json"), c.Warned ? warned : job);
    EXPECT_EQ(ReadText(work / "config.json"), config);
    if (c.PlanOnStdout) {
      EXPECT_NO_THROW(Parse(r.Out)) << r.Out;
      EXPECT_NE(r.Err.find("\rDone."), std::string::npos) << r.Err;
    }
    if (c.PlanInFile) {
      qv::TJsonValuePtr doc;
      EXPECT_NO_THROW(doc = Parse(ReadText(plan)));
      if (doc) {
        EXPECT_TRUE(CheckPlan(*doc, kData + "/grouping.json").empty());
      }
    } else {
      EXPECT_EQ(ReadText(plan), "old");
    }
    EXPECT_EQ(HiddenNames(work), std::vector<std::string>{});
  }
}

// -o /dev/fd/N adds the plan at the end of the file the descriptor was opened for
// appending; the file's start stays.
TEST_F(EngineProgram, APlanThroughADescriptorOpenedForAppendingIsAddedAtTheEnd) {
  const fs::path file = theFolder / "log.json";
  WriteText(file, "what was there\n");
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TProgram p(theFolder.Path(), Suffix());
  p.SetDescriptor(3, fd);
  p.Start({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", "/dev/fd/3"});
  ::close(fd);
  const TResult r = p.Wait();
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string text = ReadText(file);
  ASSERT_EQ(text.rfind("what was there\n", 0), 0u) << text;
  EXPECT_NO_THROW(Parse(text.substr(15))) << text;
}

// A plan that replaces a file keeps the file's permission bits, owner and group; run
// by a user who may not give the file its group, the group's bits are no more than
// every other user's.
TEST_F(EngineProgram, AReplacedPlanKeepsItsModeOwnerAndGroup) {
  const bool root = ::geteuid() == 0;
  struct TCase {
    const char* Name;
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
    bool AsOtherUser;
    mode_t ModeAfter;
  } cases[] = {
      {"private", 0600, ::geteuid(), ::getegid(), false, 0600},
      {"read by the group", 0640, ::geteuid(), ::getegid(), false, 0640},
      {"read by all, written by the group", 0664, ::geteuid(), ::getegid(), false, 0664},
      {"another owner and group", 0640, 4321, 8765, false, 0640},
      {"a group the runner is not in", 0640, 65534, 8765, true, 0600},
      {"a group the runner is not in, read by all", 0644, 65534, 8765, true, 0644},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if ((c.Owner != ::geteuid() || c.AsOtherUser) && !root) continue;  // giving files away needs root
    const fs::path work = theFolder / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    WriteText(work / "job.json", ReadText(kData + "/grouping.json"));
    WriteText(work / "config.json", ReadText(kQuickConfig));
    WriteText(work / "plan.json", "old");
    ASSERT_EQ(::chmod((work / "plan.json").c_str(), c.Mode), 0);
    ASSERT_EQ(::chown((work / "plan.json").c_str(), c.Owner, c.Group), 0);
    TProgram p(work, Suffix());
    if (c.AsOtherUser) {
      // The user owns the folder and the plan, and is no member of the plan's group.
      for (const auto& e : fs::recursive_directory_iterator(work))
        if (e.path().filename() != "plan.json") {
          ASSERT_EQ(::chown(e.path().c_str(), c.Owner, c.Owner), 0);
        }
      ASSERT_EQ(::chown(work.c_str(), c.Owner, c.Owner), 0);
      ASSERT_EQ(::chmod(theFolder.Path().c_str(), 0755), 0);
      p.SetUser(c.Owner, c.Owner);
    }
    p.SetWorkingFolder(work);
    const TResult r = p.Run({"-q", "-c", "config.json", "-i", "job.json", "-o", "plan.json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NO_THROW(Parse(ReadText(work / "plan.json")));
    struct stat info {};
    ASSERT_EQ(::stat((work / "plan.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.ModeAfter);
    EXPECT_EQ(info.st_uid, c.Owner);
    EXPECT_EQ(info.st_gid, c.AsOtherUser ? c.Owner : c.Group);
  }
}

// Every name the file system takes is taken for the plan, up to its longest (the
// temporary file's name is cut short); a longer one is refused before the search.
TEST_F(EngineProgram, ThePlanTakesEveryNameTheFileSystemTakes) {
  const long longest = ::pathconf(theFolder.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 10);
  struct TCase {
    std::string Name;
    int ExitCode;
  } cases[] = {
      {std::string(static_cast<size_t>(longest) - 8, 'p'), 0},
      {std::string(static_cast<size_t>(longest) - 7, 'q'), 0},
      {std::string(static_cast<size_t>(longest) - 5, 'r') + ".json", 0},
      // Cut at a character's start.
      {std::string(static_cast<size_t>(longest) - 10, 's') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 0},
      {std::string(static_cast<size_t>(longest) + 1, 't'), 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name.size());
    for (const bool replace : {false, true}) {
      if (replace && c.ExitCode != 0) continue;
      if (replace) WriteText(theFolder / c.Name, "old");
      const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path(c.Name)});
      EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
      if (c.ExitCode == 0) {
        EXPECT_NO_THROW(Parse(ReadText(theFolder / c.Name)));
      } else {
        EXPECT_NE(r.Err.find("File name too long"), std::string::npos) << r.Err;
      }
      EXPECT_EQ(HiddenNames(theFolder.Path()), std::vector<std::string>{});
    }
  }
}

// In a shared folder with the sticky bit, a plan file of another user is refused before
// the job is read, as the rename would be; the user's own file is replaced.
TEST_F(EngineProgram, AnotherUsersPlanInAStickyFolderIsRefusedBeforeTheSearch) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as two users needs root";
  const uid_t runner = 65534, other = 4321;
  const fs::path home = theFolder / "home", shared = theFolder / "shared";
  fs::create_directories(home);
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(theFolder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteText(home / "job.json", ReadText(kData + "/grouping.json"));
  WriteText(home / "config.json", ReadText(kQuickConfig));
  for (const auto& e : fs::directory_iterator(home)) ASSERT_EQ(::chown(e.path().c_str(), runner, runner), 0);
  ASSERT_EQ(::chown(home.c_str(), runner, runner), 0);
  for (const uid_t owner : {other, runner}) {
    SCOPED_TRACE(owner);
    const fs::path plan = shared / "plan.json";
    WriteText(plan, "old");
    ASSERT_EQ(::chmod(plan.c_str(), 0666), 0);
    ASSERT_EQ(::chown(plan.c_str(), owner, owner), 0);
    TProgram p(home, Suffix());
    p.SetUser(runner, runner);
    p.SetWorkingFolder(home);
    p.Start({"-c", "config.json", "-i", "job.json", "-o", plan.string()});
    const TResult r = p.Wait();
    if (owner == other) {
      EXPECT_EQ(r.ExitCode, 4) << r.Err;
      EXPECT_NE(r.Err.find("Cannot create file \"" + plan.string() + "\". Operation not permitted"), std::string::npos)
          << r.Err;
      // Before the job was read.
      EXPECT_EQ(r.Out.find("Optimizing..."), std::string::npos) << r.Out;
      EXPECT_EQ(ReadText(plan), "old");
    } else {
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_NO_THROW(Parse(ReadText(plan)));
    }
    EXPECT_EQ(HiddenNames(shared), std::vector<std::string>{});
  }
}

TEST_F(EngineProgram, IdenticalSheetsAreGroupedWithTheirQuantity) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  ASSERT_EQ(cuttings.Count(), 1u) << r.Out;
  const TJsonValue& c = *cuttings.Item(0);
  EXPECT_EQ(Member(c, "stockItemId").Text(), "10");
  EXPECT_EQ(Member(c, "quantity").Text(), "3");
  EXPECT_EQ(Member(c, "pieces").Count(), 4u);
  // Statistics of the element: three sheets of 1000 x 1000 mm.
  EXPECT_EQ(Number(Member(Member(c, "statistics"), "2d"), "field"), 3000000.0);
  EXPECT_EQ(Number(Member(Member(*doc, "statistics"), "2d"), "field"), 3000000.0);
  EXPECT_TRUE(CheckPlan(*doc, kData + "/grouping.json").empty());
}

// Lengths up to 10 km are accepted, and 923 sheets of 10 km x 10 km already hold more
// than 2^63 hundredths of a square millimetre: the stock is still offered and every piece
// placed, and the statistics of the plan, of its element and on the console are the
// true areas.
TEST_F(EngineProgram, AreasOfHugeStockAreTheTrueFigures) {
  struct TCase {
    const char* Name;
    int64_t Side;  // of the square pieces, mm
  } cases[] = {
      {"pieces of 9,999 m: their demand passes 2^63", 9999000},
      {"pieces of 6 km: the plan's stock passes 2^63", 6000000},
  };
  const auto near = [](double aValue, double aExpected) { return std::abs(aValue - aExpected) <= 1e-12 * aExpected; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string side = std::to_string(c.Side);
    const std::string input = Path("huge.json"), out = Path("out.json");
    WriteText(input, R"({"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1,"kerf":4}],
 "stock":[{"id":10,"materialId":1,"length":10000000,"width":10000000,"quantity":923}],
 "pieces":[{"id":1,"materialId":1,"length":)" + side + R"(,"width":)" + side + R"(,"quantity":923}]})");
    const TResult r = Run({"-c", kQuickConfig, "-i", input, "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.find("No results found!"), std::string::npos) << r.Out;
    const auto doc = Parse(ReadText(out));
    const TJsonValue& stats = Member(*doc, "statistics");
    EXPECT_EQ(Member(Member(stats, "pieces"), "used").Text(), "923");
    EXPECT_EQ(Member(Member(stats, "pieces"), "left").Text(), "0");
    // One element stands for the 923 equal sheets.
    const TJsonValue& cuttings = Member(*doc, "cuttings");
    ASSERT_EQ(cuttings.Count(), 1u);
    EXPECT_EQ(Member(*cuttings.Item(0), "quantity").Text(), "923");
    const double field = 923 * 1e14, used = 923 * double(c.Side) * double(c.Side);
    for (const TJsonValue* areas : {&Member(stats, "2d"), &Member(Member(*cuttings.Item(0), "statistics"), "2d")}) {
      EXPECT_EQ(Number(*areas, "field"), field);
      EXPECT_TRUE(near(Number(*areas, "usedField"), used)) << Number(*areas, "usedField");
      EXPECT_GE(Number(*areas, "wasteField"), 0);
      EXPECT_GE(Number(*areas, "unusedField"), 0);
      EXPECT_TRUE(near(Number(*areas, "usedField") + Number(*areas, "wasteField") + Number(*areas, "unusedField"), field));
    }
    EXPECT_NE(r.Out.find("  Total field      : 92300000000000000.0 mm\u00B2\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("  Used field       : " + std::to_string(923 * c.Side * c.Side) + ".0 mm\u00B2\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(CheckPlan(*doc, input), std::vector<std::string>{});
  }
}

TEST_F(EngineProgram, StackCutStandardSheetCountsStacks) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/stack.json"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  ASSERT_EQ(cuttings.Count(), 1u) << r.Out;
  const TJsonValue& c = *cuttings.Item(0);
  // Eight sheets in stacks of four: two stacks, statistics of eight sheets.
  EXPECT_EQ(Member(c, "quantity").Text(), "2");
  EXPECT_EQ(Member(c, "stackSize").Text(), "4");
  EXPECT_EQ(Number(Member(Member(c, "statistics"), "2d"), "field"), 8000000.0);
}

TEST_F(EngineProgram, SheetsLeftOverFromAStackAreStillCut) {
  // 13 pieces, four to a sheet, stacks of two: two stacks take twelve pieces at most,
  // the last piece lies on a sheet of its own that no full stack covers.
  const std::string input = kData + "/stack-leftover.json";
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  double pieces = 0;
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    EXPECT_GE(Number(cutting, "quantity"), 1) << r.Out;
    pieces += Number(cutting, "quantity") * Number(cutting, "stackSize") * Member(cutting, "pieces").Count();
  }
  EXPECT_EQ(pieces, 13) << r.Out;
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front() << "\n" << r.Out;
}

// A board material cut in stacks, its stock (whole stacks) and its pieces.
struct TStackedBoard {
  int StackSize;
  bool Partial;
  int MinStack;
  int Stacks;
  int Length, Width;
  std::vector<std::array<int, 3>> Pieces;  // length, width, quantity
};

// A job of such materials (material and stock item 100, 101, ...). Without stacks, the
// same job with stack cutting off and as many stock items, each cut on its own.
std::string StackedJob(const std::vector<TStackedBoard>& aBoards, bool aStacks) {
  std::string materials, stock, pieces;
  int pieceId = 1;
  for (size_t m = 0; m < aBoards.size(); ++m) {
    const TStackedBoard& b = aBoards[m];
    const std::string id = std::to_string(100 + m), size = std::to_string(b.Length) + ", \"width\": " +
                                                           std::to_string(b.Width);
    const std::string edging = "\"edging\": {\"left\": 6, \"right\": 6, \"top\": 6, \"bottom\": 6}";
    materials += std::string(m ? ",\n" : "") + "{\"id\": " + id + ", \"title\": \"Board " + id +
                 "\", \"kind\": \"2d\", \"thickness\": 16, \"deviceId\": 1, \"kerf\": 4.4, \"stackCutting\": " +
                 "{\"enabled\": " + (aStacks ? "true" : "false") + ", \"defStackSize\": " +
                 std::to_string(b.StackSize) + ", \"allowPartial\": " + (b.Partial ? "true" : "false") +
                 ", \"minStackSize\": " + std::to_string(b.MinStack) + "}, \"standardStockItems\": [{\"id\": " + id +
                 "0, \"title\": \"Full\", \"length\": " + size + ", " + edging + "}]}";
    stock += std::string(m ? ",\n" : "") + "{\"id\": " + id + ", \"materialId\": " + id + ", \"length\": " + size +
             ", \"quantity\": " + std::to_string(aStacks ? b.Stacks : b.Stacks * b.StackSize) +
             ", \"stackSize\": " + std::to_string(b.StackSize) + ", " + edging + "}";
    for (const auto& [length, width, quantity] : b.Pieces) {
      if (pieceId > 1) pieces += ",\n";
      pieces += "{\"id\": " + std::to_string(pieceId) + ", \"materialId\": " + id + ", \"length\": " +
                std::to_string(length) + ", \"width\": " + std::to_string(width) +
                ", \"quantity\": " + std::to_string(quantity) + "}";
      ++pieceId;
    }
  }
  return "{\"defaultUnits\": {\"length\": \"mm\"},\n\"devices\": [{\"id\": 1, \"title\": \"Panel saw\", "
         "\"materialKind\": \"2d\"}],\n\"materials\": [" +
         materials + "],\n\"stock\": [" + stock + "],\n\"pieces\": [" + pieces + "]}";
}

// Stacks save cutting time and never spend whole sheets: a plan with stacks takes at
// most two sheets more than the same job without them, every piece is placed, and no
// stack holds fewer sheets than its material allows (a sheet left over from the stacks
// is cut on its own, with stack size 1).
TEST_F(EngineProgram, StacksTakeAtMostTwoSheetsMoreThanSingleSheets) {
  const std::vector<std::array<int, 3>> shop = {{1090, 360, 10}, {1180, 670, 13}, {330, 490, 8}, {1130, 230, 7},
                                                {440, 430, 12},  {610, 440, 13},  {430, 560, 8}, {310, 660, 8},
                                                {820, 370, 7},   {790, 300, 6},   {470, 590, 12}, {460, 280, 5}};
  const std::vector<std::array<int, 3>> backs = {{1710, 400, 4}, {1590, 530, 4}, {1710, 500, 5}, {1000, 520, 7}};
  struct TCase {
    const char* Name;
    std::vector<TStackedBoard> Boards;
  } cases[] = {
      {"stacks of four with partial stacks, and of five without",
       {{4, true, 1, 4, 2800, 2070, shop}, {5, false, 5, 3, 2800, 2070, backs}}},
      {"stacks of ten without partial stacks",
       {{10, false, 1, 4, 2500, 1250,
         {{895, 540, 8}, {858, 708, 17}, {1068, 667, 9}, {1051, 554, 19}, {564, 283, 17}, {910, 570, 30},
          {960, 233, 16}, {1307, 341, 24}}}}},
      {"stacks of six, partial stacks of three or more",
       {{6, true, 3, 3, 2800, 2070, {{800, 600, 13}, {500, 400, 8}, {1000, 300, 6}, {350, 350, 20}, {1500, 700, 3}}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int demanded = 0;
    for (const TStackedBoard& b : c.Boards)
      for (const auto& piece : b.Pieces) demanded += piece[2];
    double sheets[2] = {0, 0};
    for (const bool stacks : {false, true}) {
      const std::string input = Path(stacks ? "stacked.json" : "single.json");
      WriteText(input, StackedJob(c.Boards, stacks));
      const TResult r = Run({"-q", "-c", kQuickConfig, "-i", input});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const auto doc = Parse(r.Out);
      const std::vector<std::string> faults = CheckPlan(*doc, input);
      EXPECT_TRUE(faults.empty()) << faults.front();
      const TJsonValue& cuttings = Member(*doc, "cuttings");
      double placed = 0;
      for (size_t e = 0; e < cuttings.Count(); ++e) {
        const TJsonValue& cutting = *cuttings.Item(e);
        const double stackSize = cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1;
        sheets[stacks] += Number(cutting, "quantity") * stackSize;
        placed += Number(cutting, "quantity") * stackSize * Member(cutting, "pieces").Count();
        if (!stacks) continue;
        const TStackedBoard& b = c.Boards.at(static_cast<size_t>(Number(cutting, "stockItemId")) - 100);
        const bool allowed = stackSize == 1 || stackSize == b.StackSize ||
                             (b.Partial && stackSize < b.StackSize && stackSize >= b.MinStack);
        EXPECT_TRUE(allowed) << "a stack of " << stackSize << " sheets of board " << b.StackSize << "\n" << r.Out;
      }
      EXPECT_EQ(placed, demanded) << r.Out;
    }
    EXPECT_LE(sheets[true], sheets[false] + 2);
  }
}

TEST_F(EngineProgram, UnitOptionsChangeTheNumbers) {
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", kData + "/units.json", "-lu", "cm", "-fu", "sqm", "-au", "deg"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("{\"version\":2,\"defaultUnits\":{\"length\":\"cm\",\"field\":\"sqm\",\"angle\":\"deg\"},", 0),
            0u)
      << r.Out;
  // The same values glued to the options' names, or after a colon: the same plan.
  for (const std::vector<std::string>& units : {std::vector<std::string>{"-lucm", "-fusqm", "-audeg"},
                                                 std::vector<std::string>{"-lu:cm", "-fu:sqm", "-au:deg"}}) {
    std::vector<std::string> args{"-q", "-c" + kQuickConfig, "-i", kData + "/units.json"};
    args.insert(args.end(), units.begin(), units.end());
    const TResult glued = Run(args);
    EXPECT_EQ(glued.ExitCode, 0) << glued.Err;
    EXPECT_EQ(glued.Err, "");
    EXPECT_EQ(glued.Out, r.Out);
  }
  const auto doc = Parse(r.Out);
  const TJsonValue& c = *Member(*doc, "cuttings").Item(0);
  // The piece lies at the trims of 12.5 mm: 1.25 cm; the sheet has 0.8 m2.
  const TJsonValue& piece = *Member(c, "pieces").Item(0);
  EXPECT_EQ(Member(piece, "x").Text(), "1.25");
  EXPECT_EQ(Member(piece, "y").Text(), "1.25");
  EXPECT_EQ(Member(Member(Member(c, "statistics"), "2d"), "field").Text(), "0.8");

  // An unknown unit text is a warning and the default.
  const TResult upper = Run({"-q", "-c", kQuickConfig, "-i", kData + "/units.json", "-lu", "CM", "-fu", "acre"});
  ASSERT_EQ(upper.ExitCode, 0) << upper.Err;
  EXPECT_NE(upper.Err.find("Warning: Unknown length units \"CM\" of -lu (mm, cm or in)! Using mm."), std::string::npos)
      << upper.Err;
  EXPECT_NE(upper.Err.find("Warning: Unknown field units \"acre\" of -fu (sqmm, sqcm, sqm, sqin or sqft)! Using mm\u00B2."),
            std::string::npos);
  EXPECT_EQ(upper.Out.rfind("{\"version\":2,\"defaultUnits\":{\"length\":\"mm\",\"field\":\"sqmm\",\"angle\":\"rad\"},", 0),
            0u);
}

TEST_F(EngineProgram, LengthUnitOptionSetsTheStatisticsUnits) {
  struct TCase {
    const char* Option;
    const char* Field;
    const char* Length;
  } cases[] = {
      {"mm", "  Total field      : 3000000.0 mm\u00B2\n", "  Length of cuts   : 6000.0 mm\n"},
      {"cm", "  Total field      : 30000.0 cm\u00B2\n", "  Length of cuts   : 600.0 cm\n"},
      {"in", " in\u00B2\n", " in\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Option);
    const TResult r = Run({"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json"), "-lu", c.Option});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(c.Field), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(c.Length), std::string::npos) << r.Out;
  }
}

// A run that places no piece says so, with the pieces left and why: on the console,
// and on standard error under -q; the plan holds the version, the units and the pieces
// left, and the run ends with exit 0.
TEST_F(EngineProgram, NothingFitsGivesNoResults) {
  const std::string job = ReadText(kData + "/nothing-fits.json");
  const std::string noStock = Path("no-stock.json"), noPieces = Path("no-pieces.json");
  WriteText(noStock, std::regex_replace(job, std::regex("\"stock\": \\[[^\\]]*\\]"), "\"stock\": []"));
  WriteText(noPieces, std::regex_replace(job, std::regex("\"pieces\": \\[[^\\]]*\\]"), "\"pieces\": []"));
  const std::string units = R"({"version":2,"defaultUnits":{"length":"mm","field":"sqmm","angle":"rad"},)";
  struct TCase {
    const char* Name;
    std::string Input;
    int Left;
    std::string Named, Plan;
  } cases[] = {
      {"every piece larger than the stock", kData + "/nothing-fits.json", 2,
       "Piece left, too large for every stock item of its material: piece 100 (1500x900), 2 of 2; no stock item of "
       "material 1 holds it in the room inside its trims and their cuts (the largest: 1000x800), either way round\n",
       units + R"("leftPieces":[{"pieceId":100,"quantity":2,"reason":"tooLarge"}]})"},
      {"no stock", noStock, 2,
       "Piece left, no stock item of its material: piece 100 (1500x900), 2 of 2; material 1 has no stock item\n",
       units + R"("leftPieces":[{"pieceId":100,"quantity":2,"reason":"noStock"}]})"},
      {"no pieces", noPieces, 0, "", units + R"("leftPieces":[]})"},
  };
  const std::string out = Path("out.json");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string said = "No results found!\n  Left pieces      : " + std::to_string(c.Left) + "\n";
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(quiet ? "-q" : "not silent");
      fs::remove(out);
      std::vector<std::string> args{"-c", kQuickConfig, "-i", c.Input, "-o", out};
      if (quiet) args.insert(args.begin(), "-q");
      const TResult r = Run(args);
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      if (quiet) {
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, said + c.Named);
      } else {
        EXPECT_NE(r.Out.find("Done.                              \n" + said + c.Named), std::string::npos) << r.Out;
        EXPECT_EQ(r.Err, "");
      }
      EXPECT_EQ(ReadText(out), c.Plan);
    }
  }
}

// A saw that cuts in two stages, across first, the trims not counted: four pieces that
// one of the ten boards holds by area. Where the search lays only three of them on the
// first board, the fourth goes on the next, instead of being left beside nine unused
// boards; and every board is cut within the saw's limit.
TEST_F(EngineProgram, APieceLeftOffTheFirstBoardGoesOnTheNext) {
  const std::string input = kData + "/two-stage-saw.json";
  const std::string out = Path("out.json");
  const TResult r = Run({"-c", kQuickConfig, "-i", input, "-o", out});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Used pieces      : 4\n  Left pieces      : 0\n"), std::string::npos) << r.Out;
  const auto doc = Parse(ReadText(out));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
  // Within the saw's limit: inside the trims and their cuts (from 14.4 mm, 2775.6 x
  // 2045.6 mm), full-length cuts across and then one change of direction part the
  // pieces of every board.
  qv::TQvInputStores job = qv::TQvInputStores::Create();
  job.Load(input);
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    std::vector<qvtest::TCheckRect> rects;
    const TJsonValue& pieces = Member(*cuttings.Item(c), "pieces");
    for (size_t p = 0; p < pieces.Count(); ++p) {
      const TJsonValue& piece = *pieces.Item(p);
      const qv::IFormatPtr format = job.Formats->Find(std::stoll(Member(piece, "pieceId").Text()));
      ASSERT_NE(format, nullptr);
      int64_t x = format->GetCuttingLength(), y = format->GetCuttingWidth();
      if (Member(piece, "rotated").AsBoolean()) std::swap(x, y);
      rects.push_back({Tenths(piece, "x") - 144, Tenths(piece, "y") - 144, x, y});
    }
    qvtest::TCheckRules rules;
    rules.Kerf = 44;
    rules.MaxCutDepth = 1;
    rules.EnteredDir = qvtest::TCheckDir::Horizontal;
    const qvtest::TCheckResult layout = qvtest::CheckLayout(27756, 20456, rects, rules);
    EXPECT_TRUE(layout.Ok) << "board " << c << ": " << layout.Error;
  }
}

TEST_F(EngineProgram, EveryPlanOfTheExampleIsSound) {
  const std::string input = kExamples + "/input.json";
  const TResult r = Run({"-q", "-c", kQuickConfig, "-i", input});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(r.Out);
  ASSERT_GT(Member(*doc, "cuttings").Count(), 0u);
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// The README's first job is examples/first-job.json as it stands there, and with the
// shipped profiles its plan is what the README says: every piece placed, the doors
// (piece 1, grain along their length on stock with grain along its length) as they are,
// and the bar's rest after the rails usable.
TEST_F(EngineProgram, TheReadmesFirstJobIsTheShippedOneAndItsPlanIsAsDescribed) {
  const std::string readme = ReadText(QFA_DOCS "/../README.md");
  const size_t section = readme.find("## A first job");
  ASSERT_NE(section, std::string::npos) << "the README explains no first job";
  const std::string fence = "```json runnable\n";
  const size_t begin = readme.find(fence, section);
  ASSERT_NE(begin, std::string::npos) << "the README shows no first job";
  const size_t end = readme.find("\n```\n", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string input = kExamples + "/first-job.json";
  EXPECT_EQ(readme.substr(begin + fence.size(), end + 1 - (begin + fence.size())), ReadText(input));

  const TResult r = Run({"-q", "-c", kExamples + "/config.json", "-i", input, "-o", Path("plan.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto doc = Parse(ReadText(Path("plan.json")));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
  const TJsonValue& pieces = Member(Member(*doc, "statistics"), "pieces");
  EXPECT_EQ(Member(pieces, "used").Text(), "14");
  EXPECT_EQ(Member(pieces, "left").Text(), "0");
  EXPECT_EQ(Member(*doc, "leftPieces").Count(), 0u);
  int doors = 0;
  bool barRestUsable = false;
  const TJsonValue& cuttings = Member(*doc, "cuttings");
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& element = *cuttings.Item(c);
    const TJsonValue& placed = Member(element, "pieces");
    for (size_t p = 0; p < placed.Count(); ++p) {
      if (Member(*placed.Item(p), "pieceId").Text() != "1") continue;
      ++doors;
      EXPECT_FALSE(Member(*placed.Item(p), "rotated").AsBoolean()) << "a door lies across the grain";
    }
    if (Member(element, "stockItemId").Text() == "202") {
      const TJsonValue& rests = Member(element, "rest");
      ASSERT_GT(rests.Count(), 0u);
      barRestUsable = barRestUsable || Member(*rests.Item(rests.Count() - 1), "usable").AsBoolean();
    }
  }
  EXPECT_EQ(doors, 4);
  EXPECT_TRUE(barRestUsable) << ReadText(Path("plan.json"));
}

// Mitred frames (1200 and 2 x 2000 mm, 45 degrees at both ends) and square-cut
// mullions of 1264 mm on bars of 6500 mm, once on one bar and six times on eight: no
// piece is left off a bar, or cut from a later bar, while it fits into the rest of an
// earlier one.
TEST_F(EngineProgram, NoBarPieceIsKeptOutOfARestItFitsInto) {
  for (const std::string& input : {kData + "/mitred-frame.json", kData + "/mitred-frames.json"}) {
    SCOPED_TRACE(input);
    const TResult r = Run({"-c", kExamples + "/config.json", "-i", input, "-o", Path("out.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
    const auto doc = Parse(ReadText(Path("out.json")));
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
    qv::TQvInputStores job = qv::TQvInputStores::Create();
    job.Load(input);
    const TJsonValue& cuttings = Member(*doc, "cuttings");
    for (size_t c = 0; c < cuttings.Count(); ++c) {
      const TJsonValue& rests = Member(*cuttings.Item(c), "rest");
      for (size_t w = 0; w < rests.Count(); ++w) {
        const double rest = Number(*rests.Item(w), "length");
        for (size_t later = c + 1; later < cuttings.Count(); ++later) {
          const TJsonValue& pieces = Member(*cuttings.Item(later), "pieces");
          for (size_t p = 0; p < pieces.Count(); ++p) {
            const qv::IFormatPtr format = job.Formats->Find(std::stoll(Member(*pieces.Item(p), "pieceId").Text()));
            EXPECT_GT(format->GetCuttingLength() / 10.0, rest)
                << "a piece of bar " << later << " fits into a rest of bar " << c << "\n" << ReadText(Path("out.json"));
          }
        }
      }
    }
  }
}

// Fifteen pieces that one 2500 x 1250 sheet holds; some profiles put the last one on
// a second sheet, whose large rest the scoring credits. The run's plan is the one
// sheet, not the plan that cuts a whole extra sheet for one piece.
TEST_F(EngineProgram, APlanWithAnExtraSheetForTheSamePiecesIsNotChosen) {
  const std::string input = kData + "/extra-sheet.json";
  const TResult r = Run({"-c", kData + "/extra-sheet-config.json", "-i", input, "-o", Path("out.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Used stock items : 1\n"), std::string::npos) << r.Out;
  const auto doc = Parse(ReadText(Path("out.json")));
  EXPECT_EQ(Number(Member(Member(*doc, "statistics"), "2d"), "field"), 3125000.0);
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// The bars of each stock item a plan cuts, by stock item id.
std::map<std::string, double> BarsByStockItem(const TJsonValue& aPlan) {
  std::map<std::string, double> bars;
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    const double stackSize = cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1;
    bars[Member(cutting, "stockItemId").Text()] += Number(cutting, "quantity") * stackSize;
  }
  return bars;
}

// The shipped configuration with only its aProfile-th profile active (counted from 0).
std::string OnlyProfileActive(const std::string& aConfig, int aProfile) {
  static const std::regex active("\"active\": (true|false)");
  std::string out;
  int n = 0;
  auto from = aConfig.cbegin();
  for (std::sregex_iterator it(aConfig.begin(), aConfig.end(), active), end; it != end; ++it, ++n) {
    out.append(from, (*it)[0].first);
    out += n == aProfile ? "\"active\": true" : "\"active\": false";
    from = (*it)[0].second;
  }
  out.append(from, aConfig.cend());
  return out;
}

// Five bars of 1000 mm and six of 450 mm on 3000 mm bars fit on three; sixteen of
// 1250, twenty-four of 480 and ten of 1290 on 6000 mm bars on eight. The shipped
// profiles, together and each alone, cut them on as few bars, on a saw without slants
// (laid out as rectangles) and on one with slants (the bar search) alike.
TEST_F(EngineProgram, TheShippedProfilesCutSimpleBarJobsOnTheFewestBars) {
  const std::string input = kData + "/bars-fewest.json";
  const std::string shipped = ReadText(kExamples + "/config.json");
  const std::map<std::string, double> fewest{{"11", 3}, {"12", 3}, {"13", 8}, {"14", 8}};
  // The file as shipped, then each of its active profiles alone (the inactive genetic
  // one took three and eight before too).
  for (int profile = -1; profile < 2; ++profile) {
    SCOPED_TRACE(profile < 0 ? std::string("as shipped") : "profile " + std::to_string(profile) + " alone");
    const std::string config = Path("config.json");
    WriteText(config, profile < 0 ? shipped : OnlyProfileActive(shipped, profile));
    const TResult r = Run({"-q", "-c", config, "-i", input, "-o", Path("out.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto doc = Parse(ReadText(Path("out.json")));
    EXPECT_EQ(BarsByStockItem(*doc), fewest);
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

// Where a plan leaves a piece while pieces of a lower priority of its material take
// its place on a sheet or bar: one of them at least as large as it (on boards turned
// or not), or together at least its area (its length on bars).
std::vector<std::string> PriorityFaults(const TJsonValue& aPlan, const std::string& aInputPath) {
  qv::TQvInputStores input = qv::TQvInputStores::Create();
  input.Load(aInputPath);
  struct TCutting {
    qv::IMaterialPtr Material;
    std::vector<qv::IFormatPtr> Pieces;
  };
  std::vector<TCutting> cuttings;
  std::map<int64_t, double> placed;
  const TJsonValue& list = Member(aPlan, "cuttings");
  for (size_t c = 0; c < list.Count(); ++c) {
    const TJsonValue& cutting = *list.Item(c);
    const double sheets = Number(cutting, "quantity") * (cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1);
    TCutting entry{input.Sheets->Find(std::stoll(Member(cutting, "stockItemId").Text()))->GetMaterial(), {}};
    const TJsonValue& pieces = Member(cutting, "pieces");
    for (size_t p = 0; p < pieces.Count(); ++p) {
      const qv::IFormatPtr f = input.Formats->Find(std::stoll(Member(*pieces.Item(p), "pieceId").Text()));
      entry.Pieces.push_back(f);
      placed[f->GetId()] += sheets;
    }
    cuttings.push_back(std::move(entry));
  }
  std::vector<std::string> faults;
  for (int32_t i = 0; i < input.Formats->GetCount(); ++i) {
    const qv::IFormatPtr left = input.Formats->GetItem(i);
    if (placed[left->GetId()] >= left->GetQuantity()) continue;
    const bool bar = left->GetMaterial()->GetKind() == qv::mk1D;
    const int64_t l = left->GetCuttingLength(), w = bar ? 1 : left->GetCuttingWidth();
    for (const TCutting& cutting : cuttings) {
      if (cutting.Material != left->GetMaterial()) continue;
      int64_t area = 0;
      bool larger = false;
      for (const qv::IFormatPtr& q : cutting.Pieces) {
        if (q->GetEffectivePriority() >= left->GetEffectivePriority()) continue;
        const int64_t ql = q->GetCuttingLength(), qw = bar ? 1 : q->GetCuttingWidth();
        area += ql * qw;
        larger |= (ql >= l && qw >= w) || (!bar && ql >= w && qw >= l);
      }
      if (larger || area >= l * w) {
        faults.push_back(left->GetIdentifier() + " (priority " + std::to_string(left->GetEffectivePriority()) +
                         ") is left while pieces of a lower priority take its place");
        break;
      }
    }
  }
  return faults;
}

// Stock that cannot hold every piece: a small "high" piece beside four "normal" ones
// that fill the board; boards of five priorities on two sheets and an offcut; ten
// critical pieces of three sizes that two boards hold only when packed for them,
// among many normal ones that would fill the boards with less waste; bars of five
// priorities on a saw without slants and on one with slants. The built-in
// profiles and those of examples/config.json place the higher priorities first and
// leave no piece for pieces of a lower priority to take its place.
TEST_F(EngineProgram, AHigherPriorityPieceIsNotLeftForLowerOnesInItsPlace) {
  struct TCase {
    const char* Job;
    std::string Config;
    std::vector<std::pair<std::string, double>> Placed;  // identifier, pieces placed
  };
  const std::string builtIn = Path("no-such-config.json"), shipped = kExamples + "/config.json";
  const TCase cases[] = {
      {"priority-small-piece.json", builtIn, {{"HIGH", 1}}},
      {"priority-small-piece.json", shipped, {{"HIGH", 1}}},
      {"priority-levels.json", shipped, {{"CRIT", 6}, {"HIGH", 8}, {"P25", 6}}},
      {"priority-packing.json", shipped, {{"CRIT-A", 1}, {"CRIT-B", 5}, {"CRIT-C", 4}}},
      {"priority-bars.json", builtIn, {{"CRIT-1", 5}, {"HIGH-1", 6}, {"P7-1", 10}, {"CRIT-2", 5}, {"HIGH-2", 6}, {"P7-2", 10}}},
      {"priority-bars.json", shipped, {{"CRIT-1", 5}, {"HIGH-1", 6}, {"P7-1", 10}, {"CRIT-2", 5}, {"HIGH-2", 6}, {"P7-2", 10}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Job) + (c.Config == builtIn ? ", built-in profiles" : ", examples/config.json"));
    const std::string input = kData + "/" + c.Job;
    const TResult r = Run({"-q", "-c", c.Config, "-i", input, "-o", Path("out.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto doc = Parse(ReadText(Path("out.json")));
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
    for (const std::string& f : PriorityFaults(*doc, input)) ADD_FAILURE() << f;
    qv::TQvInputStores job = qv::TQvInputStores::Create();
    job.Load(input);
    const TJsonValue& cuttings = Member(*doc, "cuttings");
    for (const auto& [identifier, expected] : c.Placed) {
      double placed = 0;
      for (size_t k = 0; k < cuttings.Count(); ++k) {
        const TJsonValue& cutting = *cuttings.Item(k);
        const TJsonValue& pieces = Member(cutting, "pieces");
        for (size_t p = 0; p < pieces.Count(); ++p)
          if (job.Formats->Find(std::stoll(Member(*pieces.Item(p), "pieceId").Text()))->GetIdentifier() == identifier)
            placed += Number(cutting, "quantity") * (cutting.Find("stackSize") ? Number(cutting, "stackSize") : 1);
      }
      EXPECT_EQ(placed, expected) << identifier;
    }
  }
}

// A job far larger than its stock: 40,000 kinds of two pieces (100-599 x 50-349 mm,
// fixed seed) on four sheets of 2800 x 2070 mm, and a profile without a layout budget
// whose search is ended by its time limit of one second. The run ends soon after the
// limit (the searches of the stock items are offered what a sheet can hold, not every
// piece left, and the haste lays out the sheets left greedily), with every sheet cut.
TEST_F(EngineProgram, AJobFarLargerThanItsStockUsesEverySheetSoonAfterItsLimit) {
  const std::string input = Path("many-kinds.json");
  {
    std::string job =
        "{\"defaultUnits\":{\"length\":\"mm\"},\"devices\":[{\"id\":1,\"title\":\"Saw\",\"materialKind\":\"2d\"}],"
        "\"materials\":[{\"id\":1,\"title\":\"Board\",\"kind\":\"2d\",\"thickness\":18,\"deviceId\":1,\"kerf\":4}],"
        "\"stock\":[{\"id\":10,\"materialId\":1,\"length\":2800,\"width\":2070,\"quantity\":4}],\"pieces\":[";
    uint64_t seed = 1;
    const auto next = [&seed](uint32_t aRange) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<uint32_t>((seed >> 33) % aRange);
    };
    for (int k = 0; k < 40000; ++k) {
      if (k) job += ',';
      job += "{\"id\":" + std::to_string(1000 + k) + ",\"materialId\":1,\"length\":" + std::to_string(100 + next(500)) +
             ",\"width\":" + std::to_string(50 + next(300)) + ",\"quantity\":2}";
    }
    WriteText(input, job + "]}");
  }
  const std::string config = Path("one-second.json");
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"Unbounded\",\"active\":true,"
            "\"algorithms\":{\"grouping\":true,\"firstHit\":true},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}}]}");
  double seconds = 0;
  const TResult r = RunSearchTimed({"-c", config, "-i", input, "-o", Path("out.json")}, seconds);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out.find("No results found!"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Used stock items : 4\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Left stock items : 0\n"), std::string::npos) << r.Out;
  // A generous bound: the search ended soon after its limit, not after a search of
  // every piece left on every stock item.
  EXPECT_LT(seconds, 30.0);
  const auto doc = Parse(ReadText(Path("out.json")));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// The shipped example with a hundred times its pieces and stock (23,500 pieces, 2,600
// stock items) under every shipped profile, each limited to one second: boards that take
// dozens of equal strips under a cut depth limit, and some 2,000 stock items left for the
// haste when the time is up. The run ends soon after its limit, with every piece placed.
// The sanitizer build, several times slower and larger, runs the example forty times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kExampleTimes = 40;
constexpr double kExampleSeconds = 120;
#else
constexpr int kExampleTimes = 100;
constexpr double kExampleSeconds = 25;
#endif

TEST_F(EngineProgram, TheExampleManyTimesOverEndsSoonAfterItsLimit) {
  const std::string input = Path("example-many.json"), config = Path("shipped-1s.json");
  {
    const std::string job = ReadText(kExamples + "/input.json");
    const std::regex quantity("\"quantity\": ([0-9]+)");
    std::string scaled;
    auto at = job.cbegin();
    for (std::sregex_iterator m(job.begin(), job.end(), quantity), end; m != end; ++m) {
      scaled.append(at, (*m)[0].first);
      scaled += "\"quantity\": " + std::to_string(kExampleTimes * std::stoll((*m)[1].str()));
      at = (*m)[0].second;
    }
    scaled.append(at, job.cend());
    WriteText(input, scaled);
    const std::regex limit("\"limit\": \"[0-9.]+(ms|s|m|h)\""), inactive("\"active\": false");
    const std::string shipped = ReadText(kExamples + "/config.json");
    WriteText(config, std::regex_replace(std::regex_replace(shipped, limit, "\"limit\": \"1s\""), inactive,
                                         "\"active\": true"));
  }
  double seconds = 0;
  const TResult r = RunSearchTimed({"-c", config, "-i", input, "-o", Path("out.json")}, seconds);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Used pieces      : " + std::to_string(235 * kExampleTimes) + "\n"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
  // A generous bound: the profiles' second each, one haste per profile and the writing
  // of the plan, not minutes of dividing boards or of hastes side by side (36-150 s).
  EXPECT_LT(seconds, kExampleSeconds);
  const auto doc = Parse(ReadText(Path("out.json")));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// Jobs whose stock holds every piece, with pieces that make a layout slow to cut out:
// long strips of 2-5 mm (12 sizes) and many equal pieces of 60 x 40 mm, on sheets of
// 2800 x 2070 mm with 10 mm trims, under three profiles (fast, adaptive, genetic) each
// limited to one second. The run ends soon after its limit with every piece placed: a
// sheet of hundreds of strips or of some 1,500 small pieces was searched past any limit,
// or given up with its pieces left although 40 sheets stayed unused. (The layouts are
// checked by the engine test of row layouts: the plan checker takes half a minute on
// sheets of hundreds of strips.)
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEqualPieces = 3000;
#else
constexpr int kEqualPieces = 10000;
#endif

TEST_F(EngineProgram, NarrowStripsAndManyEqualPiecesAreAllPlacedSoonAfterTheLimit) {
  struct TCase {
    const char* Name;
    std::vector<std::array<int, 3>> Pieces;  // length, width, quantity
  };
  std::vector<std::array<int, 3>> strips;
  for (int k = 0; k < 12; ++k) strips.push_back({2700 - 7 * k, 2 + k % 4, 60});
  const std::vector<TCase> cases = {{"narrow strips", strips}, {"equal pieces", {{60, 40, kEqualPieces}}}};
  const std::string config = Path("three-profiles.json");
  WriteText(config,
            "{\"version\":2,\"profiles\":["
            "{\"name\":\"Fast\",\"active\":true,\"algorithms\":{\"fast\":true},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}},"
            "{\"name\":\"Adaptive\",\"active\":true,\"algorithms\":{\"adaptive\":{\"enabled\":true,\"level\":5}},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}},"
            "{\"name\":\"Genetic\",\"active\":true,\"algorithms\":{\"ai\":{\"enabled\":true,\"level\":1}},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}}]}");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = Path("slow-layouts.json");
    std::string job =
        "{\"defaultUnits\":{\"length\":\"mm\"},\"devices\":[{\"id\":1,\"title\":\"Saw\",\"materialKind\":\"2d\"}],"
        "\"materials\":[{\"id\":1,\"title\":\"Board\",\"kind\":\"2d\",\"thickness\":18,\"deviceId\":1,\"kerf\":3}],"
        "\"stock\":[{\"id\":10,\"materialId\":1,\"length\":2800,\"width\":2070,\"quantity\":40,"
        "\"edging\":{\"left\":10,\"right\":10,\"top\":10,\"bottom\":10}}],\"pieces\":[";
    int total = 0;
    for (size_t k = 0; k < c.Pieces.size(); ++k) {
      const auto& [length, width, quantity] = c.Pieces[k];
      if (k) job += ',';
      job += "{\"id\":" + std::to_string(100 + k) + ",\"materialId\":1,\"length\":" + std::to_string(length) +
             ",\"width\":" + std::to_string(width) + ",\"quantity\":" + std::to_string(quantity) + "}";
      total += quantity;
    }
    WriteText(input, job + "]}");
    double seconds = 0;
    const TResult r = RunSearchTimed({"-c", config, "-i", input, "-o", Path("out.json")}, seconds);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("  Used pieces      : " + std::to_string(total) + "\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
    // A generous bound: the profiles' second and the haste, not a search without end.
    EXPECT_LT(seconds, 60.0);
  }
}

// The shipped example with its ten wall shelves made strips of 9 x 290 mm, narrower than
// the panel saw's minimum cut width of 30 mm, under one profile of 0.5 s (counted as one
// second): the search finds no layout of their boards in time, and the haste lays them out
// in rows, the strips stacked in slots, so that every one of the 235 pieces is placed.
TEST_F(EngineProgram, AShortLimitPlacesEveryPieceOfTheExampleWithNarrowStrips) {
  std::string job = ReadText(kExamples + "/input.json");
  const std::string shelf = "\"description\": \"Wall shelf 562x290\",\n   \"length\": 562,\n   \"width\": 290,";
  const size_t at = job.find(shelf);
  ASSERT_NE(at, std::string::npos);
  job.replace(at, shelf.size(), "\"description\": \"Wall shelf strip\",\n   \"length\": 9,\n   \"width\": 290,");
  const std::string input = Path("strips.json");
  WriteText(input, job);
  const std::string config = Path("short.json");
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"Short\",\"active\":true,\"algorithms\":{\"fast\":true},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"0.5s\"}}}]}");
  double seconds = 0;
  const TResult r = RunSearchTimed({"-c", config, "-i", input, "-o", Path("out.json")}, seconds);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Used pieces      : 235\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
  // A generous bound: the limit and the haste, not a second for each board of strips.
  EXPECT_LT(seconds, 30.0);
  const auto doc = Parse(ReadText(Path("out.json")));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// The shipped example with two or three times its pieces, two of them strips under the
// saw's minimum cut width, under one profile of 0.5 s: one task of the profile lays its
// plan to the end before the limit, the others are stopped there with a few sheets each.
// A stopped plan takes less stock because it stopped, and must never be the one written.
TEST_F(EngineProgram, APlanStoppedAtTheLimitIsNeverChosenOverAComplete) {
  const std::string input = kData + "/example-large-quantities.json";
  const std::string config = Path("short.json");
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"Short\",\"active\":true,\"algorithms\":{\"fast\":true},"
            "\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"0.5s\"}}}]}");
  const TResult r = Run({"-c", config, "-i", input, "-o", Path("out.json")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("  Used pieces      : 547\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  Left pieces      : 0\n"), std::string::npos) << r.Out;
  const auto doc = Parse(ReadText(Path("out.json")));
  const std::vector<std::string> faults = CheckPlan(*doc, input);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

// Tasks whose search a time limit stops keep the layout the stop found complete; its pieces
// are no longer open, so the check of the priorities at the plan's end does not lay them a
// second time, and the plan never cuts more copies of a piece than the job asks for, nor
// names placed pieces as left.
TEST_F(EngineProgram, APlanCutsNoPieceMoreOftenThanAsked) {
  const std::string input = kData + "/stopped-search-priorities.json";
  for (const char* algorithm : {"\"adaptive\":{\"enabled\":true,\"level\":3}", "\"ai\":{\"enabled\":true,\"level\":0}"}) {
    SCOPED_TRACE(algorithm);
    const std::string config = Path("short.json");
    WriteText(config, std::string("{\"version\":2,\"profiles\":[{\"name\":\"Short\",\"active\":true,\"algorithms\":{") +
                          algorithm + "},\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}}]}");
    const TResult r = Run({"-c", config, "-i", input, "-o", Path("out.json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto doc = Parse(ReadText(Path("out.json")));
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
    // Per piece: the copies placed and those named left make the quantity asked.
    std::map<std::string, double> count;
    for (const auto& cutting : Member(*doc, "cuttings").Items()) {
      const double sheets = Number(*cutting, "quantity") * (cutting->Find("stackSize") ? Number(*cutting, "stackSize") : 1);
      for (const auto& piece : Member(*cutting, "pieces").Items()) count[Member(*piece, "pieceId").Text()] += sheets;
    }
    if (const TJsonValue* left = doc->Find("leftPieces"))
      for (const auto& piece : left->Items()) count[Member(*piece, "pieceId").Text()] += Number(*piece, "quantity");
    const auto job = Parse(ReadText(input));
    for (const auto& piece : Member(*job, "pieces").Items())
      EXPECT_EQ(count[Member(*piece, "id").Text()], Number(*piece, "quantity")) << "piece " << Member(*piece, "id").Text();
  }
}

// A stop during the search (Ctrl+C, SIGTERM, or SIGHUP: the shell that started the
// run went away) ends it with the best plan found so far, written whole.
TEST_F(EngineProgram, AStopSignalWritesTheBestPlanSoFar) {
  const std::string input = kExamples + "/input.json";
  const std::string out = Path("out.json");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(out);
    TProgram p(theFolder.Path(), Suffix());
    p.Start({"-c", WriteLongConfig(theFolder.Path()), "-i", input, "-o", out});
    // Stop the run once it reports progress (the first report comes after a second of
    // searching at the earliest).
    ASSERT_TRUE(p.WaitFor("\rOptimizing... ")) << p.OutSoFar() << p.ErrSoFar();
    p.Signal(signal);
    const TResult r = p.Wait();
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Done."), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("  Used pieces      : "), std::string::npos) << r.Out;
    const auto doc = Parse(ReadText(out));
    ASSERT_GT(Member(*doc, "cuttings").Count(), 0u);
    const std::vector<std::string> faults = CheckPlan(*doc, input);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

TEST_F(EngineProgram, SecondInstanceIsRefusedWhileOneRuns) {
  const std::string input = kExamples + "/input.json";
  TProgram first(theFolder.Path(), Suffix());
  first.Start({"-c", WriteLongConfig(theFolder.Path()), "-i", input, "-o", Path("first.json")});
  ASSERT_TRUE(first.WaitFor("Optimizing...")) << first.ErrSoFar();
  const TResult second = TProgram(theFolder.Path(), Suffix()).Run({"-q", "-c", kQuickConfig, "-i", input});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_NE(second.Err.find("Another instance of the engine is running!"), std::string::npos) << second.Err;
  EXPECT_EQ(second.Out, "");
  first.Signal(SIGTERM);
  const TResult r = first.Wait();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // Once the first has ended, a start runs again.
  const TResult third = TProgram(theFolder.Path(), Suffix()).Run({"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json"});
  EXPECT_EQ(third.ExitCode, 0) << third.Err;
}

// The closing prompt waits for a person at a terminal: after a run and after an
// error, never with -q.
TEST_F(EngineProgram, ClosingPromptOnlyAtATerminal) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    bool Prompt;
  } cases[] = {
      {"after a run", {"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json")}, 0, true},
      {"after an error", {"-c", kQuickConfig, "-i", Path("none.json"), "-o", Path("out.json")}, 4, true},
      {"silent", {"-q", "-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json")}, 0, false},
      {"usage", {"-h"}, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TProgram p(theFolder.Path(), Suffix());
    p.SetInput(slave);
    p.Start(c.Args);
    ::close(slave);
    if (c.Prompt) {
      ASSERT_TRUE(p.WaitFor("Press ENTER to continue...")) << p.OutSoFar();
      // Still waiting: it ends with the line.
      ASSERT_EQ(::write(master, "\n", 1), 1);
    }
    const TResult r = p.Wait();
    ::close(master);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    EXPECT_EQ(r.Out.find("Press ENTER") != std::string::npos, c.Prompt) << r.Out;
  }
}

// Ctrl+C ends the closing prompt whenever it comes after the search: after the text has
// appeared, between the text and the wait, and before the prompt (once the statistics
// are out, before the plan is written: the program sends it to itself at those two
// moments, as a test asks). The plan is written whole all the same.
TEST_F(EngineProgram, CtrlCEndsTheClosingPromptWheneverItComes) {
  struct TCase {
    const char* Name;
    const char* Seam;  // the moment the program signals itself; none: the test does, at the prompt
  } cases[] = {
      {"after the text", nullptr},
      {"between the text and the wait", "after-text"},
      {"after the statistics, before the plan and the prompt", "after-statistics"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Path("out.json"));
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TProgram p(theFolder.Path(), Suffix());
    p.SetInput(slave);
    if (c.Seam) {
      p.UseTestSeams();
      p.AddEnvironment(std::string("VM_TEST_SIGNAL_AT_PROMPT=") + c.Seam);
    }
    p.Start({"-c", kQuickConfig, "-i", kData + "/grouping.json", "-o", Path("out.json")});
    ::close(slave);
    ASSERT_TRUE(p.WaitFor("Press ENTER to continue...")) << p.OutSoFar();
    if (!c.Seam) p.Signal(SIGINT);
    // Nothing is typed: only the signal ends the wait.
    const TResult r = p.Wait(std::chrono::seconds(60));
    ::close(master);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    qv::TJsonValuePtr doc;
    EXPECT_NO_THROW(doc = Parse(ReadText(Path("out.json"))));
    if (doc) {
      EXPECT_TRUE(CheckPlan(*doc, kData + "/grouping.json").empty());
    }
  }
}

// A stop that comes while the plan is written into a named pipe that is read slowly
// (its buffer the smallest) never cuts the plan short: the reader gets all of it.
TEST_F(EngineProgram, AStopSignalNeverCutsThePlansWriteShort) {
  const fs::path pipe = theFolder / "plan.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string input = kExamples + "/input.json";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int pipeSize = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipeSize, 0);
    TProgram p(theFolder.Path(), Suffix());
    p.Start({"-q", "-c", kQuickConfig, "-i", input, "-o", pipe.string()});
    // The first bytes of the plan: the writer fills the buffer and waits for the rest.
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60000), 1) << p.ErrSoFar();
    p.Signal(signal);
    std::string plan;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        plan.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno == EAGAIN || errno == EINTR) {
        ASSERT_GE(::poll(&ready, 1, 60000), 0);
      } else {
        FAIL() << std::strerror(errno);
      }
    }
    ::close(reader);
    const TResult r = p.Wait();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    qv::TJsonValuePtr doc;
    EXPECT_NO_THROW(doc = Parse(plan)) << plan.size() << " bytes read";
    if (doc) {
      EXPECT_TRUE(CheckPlan(*doc, input).empty());
      EXPECT_GT(plan.size(), static_cast<size_t>(pipeSize)) << "the plan fits the buffer: no wait to stop in";
    }
  }
}

}  // namespace
