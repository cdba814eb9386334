#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "uVmDebugOutput.h"
#include "uVmLog.h"
#include "uVmStreams.h"
#include "uVmTempFolder.h"

using namespace vm;

namespace {

struct TRecord {
  std::string Message;
  TVmLogLevel Level;
};

class TRecordingOutput : public TVmLogOutput {
 public:
  TRecordingOutput(std::vector<std::string>& aSink, std::string aTag, bool aFormatted = false)
      : theSink(aSink), theTag(std::move(aTag)) {
    theExpectsFormattedMessages = aFormatted;
  }
  void Print(std::string_view aMessage, TVmLogLevel) override { theSink.push_back(theTag + std::string(aMessage)); }

 private:
  std::vector<std::string>& theSink;
  std::string theTag;
};

class TFailingOutput : public TVmLogOutput {
 public:
  void Print(std::string_view, TVmLogLevel) override { throw EStreamError("disk full"); }
};

// Collects what is sent to the debug output while it lives.
class TDebugCapture {
 public:
  TDebugCapture() {
    theOld = VmSetDebugSink([this](std::string_view s) { Lines.emplace_back(s); });
  }
  ~TDebugCapture() { VmSetDebugSink(theOld); }
  std::vector<std::string> Lines;

 private:
  TVmDebugSink theOld;
};

std::string ReadFile(const std::string& aName) {
  std::ifstream f(aName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(Log, LevelFilter) {
  struct Case {
    TVmLogLevel threshold;
    std::string passed;
  };
  const Case cases[] = {
      {TVmLogLevel::llWarning, "FEW"},
      {TVmLogLevel::llDebug, "FEWID"},
      {TVmLogLevel::llFatalError, "F"},
      {TVmLogLevel::llInfo, "FEWI"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sink;
    TVmLog log;
    if (c.threshold != TVmLogLevel::llWarning) log.SetLogLevel(c.threshold);
    log.AddOutput(std::make_unique<TRecordingOutput>(sink, ""));
    log.FatalError("F");
    log.Error("E");
    log.Warning("W");
    log.Info("I");
    log.Debug("D");
    std::string passed;
    for (const auto& s : sink) passed += s;
    EXPECT_EQ(passed, c.passed) << int(c.threshold);
  }
}

TEST(Log, LiteralAndFormattedMessagesInOutputOrder) {
  std::vector<std::string> sink;
  TVmLog log;
  log.SetLogLevel(TVmLogLevel::llInfo);
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, "1:"));
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, "2:"));
  log.Info("100% done");
  log.Info("%d%%", 5);
  log.Warning("%s has %d pieces (%x)", "job", int64_t{1} << 40, 255);
  EXPECT_EQ(sink, (std::vector<std::string>{"1:100% done", "2:100% done", "1:5%", "2:5%",
                                            "1:job has 1099511627776 pieces (FF)",
                                            "2:job has 1099511627776 pieces (FF)"}));
}

TEST(Log, PrintFormatsAndPassesEveryLevel) {
  std::vector<std::string> sink;
  TVmLog log;  // warning level: the filter would drop llDebug
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, ""));
  log.Print("%s: %d of %d", {TVarRec::From("stock"), TVarRec::From(3), TVarRec::From(7)}, TVmLogLevel::llDebug);
  log.Print("%d items", {TVarRec::From("x")}, TVmLogLevel::llError);
  ASSERT_EQ(sink.size(), 2u);
  EXPECT_EQ(sink[0], "stock: 3 of 7");
  EXPECT_EQ(sink[1].rfind("%d items [", 0), 0u);
}

TEST(Log, NeverRaises) {
  TDebugCapture debug;
  std::vector<std::string> sink;
  TVmLog log;
  log.AddOutput(std::make_unique<TFailingOutput>());
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, ""));
  EXPECT_NO_THROW(log.Error("first"));
  EXPECT_NO_THROW(log.Error("second"));
  // A format that does not fit its arguments logs the format text.
  EXPECT_NO_THROW(log.Error("%d items", "x"));
  ASSERT_EQ(sink.size(), 3u);  // the outputs after the failing one still get every message
  EXPECT_EQ(sink[0], "first");
  EXPECT_EQ(sink[2].rfind("%d items", 0), 0u);
  ASSERT_EQ(debug.Lines.size(), 1u);  // the failing output is reported once
  EXPECT_NE(debug.Lines[0].find("disk full"), std::string::npos);
}

TEST(Log, FormattedLineHeader) {
  std::vector<std::string> sink;
  TVmLog log;
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, "", true));
  log.Warning("careful");
  ASSERT_EQ(sink.size(), 1u);
  // 2026-01-05 09:07:03 WARNING[00001234]: careful
  const std::string& line = sink[0];
  ASSERT_EQ(line.size(), 19u + 1 + 7 + 10 + 2 + 7);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
  EXPECT_EQ(line.substr(19, 9), " WARNING[");
  EXPECT_EQ(line.substr(36), "]: careful");
  EXPECT_EQ(line.substr(28, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(Log, OutsideTextIsQuotedEscapedAndCut) {
  struct TCase {
    std::string Text, Quoted;
  };
  const TCase cases[] = {
      {"plain", "\"plain\""},
      {"two\nlines\r\tand \"quotes\" \\", R"("two\nlines\r\tand \"quotes\" \\")"},
      {"\x1B[31m", R"("\u001B[31m")"},
      {"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC", "\"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\""},  // valid UTF-8 stays
      {"\xFF\xC3\x28\xC0\xAF\xED\xA0\x80\xE2\x82", R"("\xFF\xC3(\xC0\xAF\xED\xA0\x80\xE2\x82")"},
      {std::string(205, 'a'), "\"" + std::string(200, 'a') + "\"... (5 more bytes)"},
  };
  for (const TCase& c : cases) EXPECT_EQ(VmQuoteForLog(c.Text), c.Quoted) << c.Quoted;
  EXPECT_EQ(VmEscapeForLog("a\"b\n\xFF"), "a\"b\\n\\xFF");
}

// Whatever reaches the logger, a line holds at most kVmMaxLogMessageBytes (and the cut
// says so) and is valid UTF-8.
TEST(Log, MessagesAreBoundedAndValidUtf8) {
  std::vector<std::string> sink;
  TVmLog log;
  log.AddOutput(std::make_unique<TRecordingOutput>(sink, ""));
  log.Warning("Failed: " + std::string(50u << 20, 'x'));
  log.Warning("raw \xFF\xFE bytes");
  log.Warning(std::string(kVmMaxLogMessageBytes - 1, 'e') + "\xE2\x82\xAC");  // a character across the limit
  ASSERT_EQ(sink.size(), 3u);
  EXPECT_EQ(sink[0].size(), kVmMaxLogMessageBytes + 29u);
  EXPECT_EQ(sink[0].rfind("Failed: xxx", 0), 0u);
  EXPECT_EQ(sink[0].substr(kVmMaxLogMessageBytes), "... (" + std::to_string((50u << 20) + 8 - kVmMaxLogMessageBytes) +
                                                       " more bytes cut)");
  EXPECT_EQ(sink[1], "raw \\xFF\\xFE bytes");
  EXPECT_EQ(sink[2].size(), kVmMaxLogMessageBytes - 1 + 22);
  EXPECT_EQ(sink[2].substr(kVmMaxLogMessageBytes - 3), "ee... (3 more bytes cut)");
}

TEST(Log, FileOutputAppendsLinesAndRollsOver) {
  TVmTempFolder folder("log");
  std::string dir = folder.Path() + "/";
  std::string name = dir + "Log.txt";
  std::string old = dir + "Log.old.txt";
  {
    std::ofstream(old) << "older";
  }
  TVmFileLogOutput out(name);
  out.Print("Grüße", TVmLogLevel::llWarning);
  EXPECT_EQ(ReadFile(name), "Grüße\n");  // UTF-8, LF; the logger adds the header, not the output

  // Fill up to exactly the limit: no roll-over yet.
  int64_t size = static_cast<int64_t>(ReadFile(name).size());
  std::string filler(TVmFileLogOutput::kRollOverSize - size - 1, 'x');
  out.Print(filler, TVmLogLevel::llWarning);
  EXPECT_EQ(std::filesystem::file_size(name), 4194304u);
  EXPECT_EQ(ReadFile(old), "older");
  // One byte more and the file moves aside, replacing the older one.
  out.Print("", TVmLogLevel::llWarning);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(old), 4194305u);
  out.Print("next", TVmLogLevel::llWarning);
  EXPECT_EQ(ReadFile(name), "next\n");
}

// Two writers of one file (two outputs, or two processes): whichever rolls the file
// over, the other goes on in the new file and the history stays in the old one.
TEST(Log, TwoWritersOfOneFileKeepTheHistory) {
  TVmTempFolder folder("log");
  const std::string name = folder.File("Log.txt");
  const std::string old = folder.File("Log.old.txt");
  TVmFileLogOutput a(name), b(name);
  const std::string quarter(TVmFileLogOutput::kRollOverSize / 4 - 1, 'a');
  for (int i = 0; i < 4; ++i) a.Print(quarter, TVmLogLevel::llInfo);  // exactly at the limit
  ASSERT_EQ(std::filesystem::file_size(name), 4194304u);
  b.Print("b rolls", TVmLogLevel::llInfo);
  ASSERT_FALSE(std::filesystem::exists(name));
  a.Print("a goes on", TVmLogLevel::llInfo);
  b.Print("b goes on", TVmLogLevel::llInfo);
  EXPECT_EQ(std::filesystem::file_size(old), 4194304u + 8);
  EXPECT_EQ(ReadFile(name), "a goes on\nb goes on\n");

  // A third writer rolls the file over: the other two write on in the new file.
  TVmFileLogOutput c(name);
  c.Print(std::string(TVmFileLogOutput::kRollOverSize, 'c'), TVmLogLevel::llInfo);  // rolls
  EXPECT_EQ(std::filesystem::file_size(old), 4194304u + 1 + 20);
  a.Print("a", TVmLogLevel::llInfo);
  b.Print("b", TVmLogLevel::llInfo);
  EXPECT_EQ(ReadFile(name), "a\nb\n");
}

// A disk that fills in the middle of a line (here the file-size limit, in a child of
// its own): the part written stays, and the next line, once there is room again,
// begins on a line of its own, whoever writes it; a line of which nothing was written
// leaves no gap.
TEST(Log, ALineCutShortByAFullDiskIsEndedBeforeTheNextOne) {
  enum class TNext {
    nxSameOutput,   // the output that cut the line
    nxLaterOutput,  // one opened afterwards: the next run of the program, a restarted service
    nxOpenOutput,   // one that had the file open all along: a server beside a command-line run
  };
  struct TCase {
    const char* Name;
    rlim_t Limit;
    TNext Next;
    const char* Expected;
  };
  const std::string first(60, 'a'), second(80, 'b');
  const TCase cases[] = {
      {"cut in the middle", 100, TNext::nxSameOutput, "\n"},  // 39 bytes of the second line are written
      {"nothing of it written", 61, TNext::nxSameOutput, ""},
      {"cut, the next line from another process", 100, TNext::nxLaterOutput, "\n"},
      {"nothing written, the next line from another process", 61, TNext::nxLaterOutput, ""},
      {"cut, the next line from a writer that had the file open", 105, TNext::nxOpenOutput, "\n"},
      {"nothing written, the next line from a writer that had the file open", 66, TNext::nxOpenOutput, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVmTempFolder folder("log");
    const std::string name = folder.File("Log.txt");
    // The writer that had the file open has written a line before the disk filled.
    std::string before;
    std::optional<TVmFileLogOutput> open;
    if (c.Next == TNext::nxOpenOutput) {
      open.emplace(name);
      open->Print("open", TVmLogLevel::llWarning);
      before = "open\n";
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit was{};
      ::getrlimit(RLIMIT_FSIZE, &was);
      rlimit limit = was;
      limit.rlim_cur = c.Limit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      TVmFileLogOutput out(name);
      int failed = 0;
      for (const std::string* line : {&first, &second}) {
        try {
          out.Print(*line, TVmLogLevel::llWarning);
        } catch (const EStreamError&) {
          ++failed;
        }
      }
      ::setrlimit(RLIMIT_FSIZE, &was);  // room again
      if (c.Next == TNext::nxSameOutput) out.Print("next", TVmLogLevel::llWarning);
      ::_exit(failed == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (c.Next == TNext::nxLaterOutput) TVmFileLogOutput(name).Print("next", TVmLogLevel::llWarning);
    if (c.Next == TNext::nxOpenOutput) open->Print("next", TVmLogLevel::llWarning);
    const size_t written = static_cast<size_t>(c.Limit) - before.size() - first.size() - 1;
    EXPECT_EQ(ReadFile(name), before + first + "\n" + second.substr(0, written) + c.Expected + "next\n");
  }
}

TEST(Log, OldFileNames) {
  struct Case {
    const char* name;
    const char* old;
  };
  for (Case c : {Case{"Log.txt", "Log.old.txt"}, Case{"/var/log/app/Log", "/var/log/app/Log.old"},
                 Case{"/a.b/Log", "/a.b/Log.old"}, Case{"x.tar.gz", "x.tar.old.gz"}}) {
    EXPECT_EQ(TVmFileLogOutput::OldFileName(c.name), c.old) << c.name;
  }
}

TEST(Log, UnopenableFileIsReportedNotRaised) {
  TDebugCapture debug;
  TVmLog log;
  TVmTempFolder folder("log");
  log.AddOutput(std::make_unique<TVmFileLogOutput>(folder.File("no/such/folder/Log.txt")));
  EXPECT_NO_THROW(log.Error("lost"));
  ASSERT_EQ(debug.Lines.size(), 1u);
  EXPECT_NE(debug.Lines[0].find("Failed to create file"), std::string::npos);
}

// Through the logger every line of the file starts with the header (time, level,
// thread), ends with LF alone, and holds one message: a message of several lines
// stays on one line.
TEST(Log, FileLinesCarryTheHeaderAndOneMessageEach) {
  TVmTempFolder folder("log");
  const std::string name = folder.File("Log.txt");
  TVmLog log;
  log.SetLogLevel(TVmLogLevel::llDebug);
  log.AddOutput(std::make_unique<TVmFileLogOutput>(name));
  log.Warning("Invalid websocket port number given.");
  log.Error("Failed to connect:\nHost is down\r\nCan't operate.");
  log.Info("count %d", 3);
  const std::string text = ReadFile(name);
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << text;
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  const std::regex header(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [A-Z]+\[[0-9A-F]{8}\]: )");
  const struct {
    const char* Level;
    const char* Message;
  } expected[] = {{"WARNING", "Invalid websocket port number given."},
                  {"ERROR", "Failed to connect:\\nHost is down\\r\\nCan't operate."},
                  {"INFO", "count 3"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[i], m, header, std::regex_constants::match_continuous)) << lines[i];
    EXPECT_NE(m.str().find(std::string(" ") + expected[i].Level + "["), std::string::npos) << lines[i];
    EXPECT_EQ(m.suffix().str(), expected[i].Message);
  }
}

TEST(Log, FailedRollOverGoesToDebugOutputAndLoggingGoesOn) {
  TDebugCapture debug;
  TVmTempFolder folder("log");
  std::string dir = folder.Path() + "/";
  std::string name = dir + "Log.txt";
  // A folder in the way of the old name makes the delete fail.
  std::filesystem::create_directories(dir + "Log.old.txt/inner");
  TVmFileLogOutput out(name);
  out.Print(std::string(TVmFileLogOutput::kRollOverSize, 'x'), TVmLogLevel::llError);
  ASSERT_EQ(debug.Lines.size(), 1u);
  EXPECT_EQ(debug.Lines[0], "Failed to delete old log file " + dir + "Log.old.txt!\r\n");
  out.Print("more", TVmLogLevel::llError);
  EXPECT_EQ(std::filesystem::file_size(name), TVmFileLogOutput::kRollOverSize + 1 + 5);
}

// The kind of a warning leaves out what differs between warnings of one loop: numbers,
// quoted texts after the first, and everything after the first ':' or '!' outside
// quotes; the first name it gives tells two mistakes apart.
TEST(Log, MessageKinds) {
  struct TCase {
    std::string Message, Kind;
  };
  const std::vector<TCase> cases{
      {R"(Piece skipped: "materialId" 99 names no loaded material at "pieces" element 0)",
       R"(Piece skipped: "materialId")"},
      {R"(Piece skipped: it has no "materialId" at "pieces" element 7)", R"(Piece skipped: "materialId")"},
      {R"(Member "a:b!" is not read: a settings document without "version" 2)", R"(Member "a:b!" is not read)"},
      {R"(Member "note" is not read: no member of that name is known there)", R"(Member "note" is not read)"},
      {R"(Member "structur" is not read: no member of that name is known there)",
       R"(Member "structur" is not read)"},
      {R"(Member "x\"y" of "TryConfigs" element 12 is not read: why)",
       R"(Member "x\"y" of "..." element ... is not read)"},
      {R"(Unknown enum value: "fromLarg"! (key "direction"))", R"(Unknown enum value: "fromLarg")"},
      {"The trim cuts of sheet 2800x2070 need more cut levels than the device's 2; the layout gets none",
       "The trim cuts of sheet ...x... need more cut levels than the device's ...; the layout gets none"},
      // Lengths with decimals and separators of thousands are numbers as well; a comma
      // that ends a number is not part of it.
      {"The trim cuts of sheet 2,800.5x110.25 need more cut levels than the device's 1,000; the layout gets none",
       "The trim cuts of sheet ...x... need more cut levels than the device's ...; the layout gets none"},
      {"Sheets 12, 3,4 and 5,", "Sheets ..., ... and ...,"},
      {"Expected object, but found something else! See key \"k\".",
       "Expected object, but found something else: \"k\""},
      {R"(Member "uuuu"... is not read: why)", R"(Member "uuuu"... is not read)"},
      {"Plain text", "Plain text"},
      {"", ""},
      {"\"unclosed", "\"unclosed"},
      {std::string(300, 'a'), std::string(kVmLogKindBytes, 'a')},
      // Never half a character at the cut.
      {std::string(kVmLogKindBytes - 1, 'a') + "\xC3\xA4 tail", std::string(kVmLogKindBytes - 1, 'a')},
  };
  for (const TCase& c : cases) EXPECT_EQ(VmLogMessageKind(c.Message), c.Kind) << c.Message;
}

// A loop that warns for each of 80,000 elements writes the first few and one count.
TEST(Log, WarningSummaryWritesTheFirstFewOfAKindAndCountsTheRest) {
  std::vector<std::string> lines;
  {
    TVmWarningSummary summary([&](const std::string& aLine) { lines.push_back(aLine); });
    for (int i = 0; i < 80000; ++i) {
      summary.Warning("Piece skipped: \"materialId\" 9 names no loaded material at \"pieces\" element " +
                      std::to_string(i));
      if (i % 1000 == 0) summary.Warning("Band not found: \"bandId\" " + std::to_string(i));
    }
    summary.Warning("Once only");
    EXPECT_EQ(summary.LeftOut(), (80000 - TVmWarningSummary::kPerKind) + (80 - TVmWarningSummary::kPerKind));
  }
  std::vector<std::string> expected;
  for (int i = 0; i < static_cast<int>(TVmWarningSummary::kPerKind); ++i) {
    expected.push_back("Piece skipped: \"materialId\" 9 names no loaded material at \"pieces\" element " +
                       std::to_string(i));
    if (i == 0) expected.push_back("Band not found: \"bandId\" 0");
  }
  for (int i = 1; i < static_cast<int>(TVmWarningSummary::kPerKind); ++i)
    expected.push_back("Band not found: \"bandId\" " + std::to_string(i * 1000));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> written(lines.begin(), lines.end() - 3);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "Once only");
  EXPECT_EQ(lines[lines.size() - 2], "... and " + std::to_string(80000 - TVmWarningSummary::kPerKind) +
                                         " more like this: Piece skipped: \"materialId\"");
  EXPECT_EQ(lines.back(), "... and " + std::to_string(80 - TVmWarningSummary::kPerKind) +
                              " more like this: Band not found: \"bandId\"");
}

// Warnings that name different members are of different kinds: however many of one
// came first, every other name is written, on the console and through a writer that
// limits lines alike (the first of each kind goes with the counts).
TEST(Log, WarningSummaryShowsEveryDistinctNameAfterManyOfOneKind) {
  const auto member = [](const std::string& aName, int aElement) {
    return "Member \"" + aName + "\" is not read: no member of that name is known there, it is passed over at "
           "\"pieces\" element " + std::to_string(aElement);
  };
  struct TCase {
    int Notes;
    std::vector<std::string> Others;
  };
  for (const TCase& c : {TCase{5, {"structur"}}, TCase{1000, {"structur", "quantty", "materialID"}},
                         TCase{3, {"note2"}}}) {
    SCOPED_TRACE(c.Notes);
    std::vector<std::string> warnings, counts;
    {
      TVmWarningSummary summary([&](const std::string& aLine) { warnings.push_back(aLine); },
                                [&](const std::string& aLine) { counts.push_back(aLine); });
      for (int i = 0; i < c.Notes; ++i) summary.Warning(member("note", i));
      for (size_t i = 0; i < c.Others.size(); ++i) summary.Warning(member(c.Others[i], c.Notes + int(i)));
    }
    std::vector<std::string> all = counts;
    all.insert(all.end(), warnings.begin(), warnings.end());
    for (size_t i = 0; i < c.Others.size(); ++i)
      EXPECT_NE(std::find(counts.begin(), counts.end(), member(c.Others[i], c.Notes + int(i))), counts.end())
          << c.Others[i];
    const uint64_t notesWritten = std::min<uint64_t>(c.Notes, TVmWarningSummary::kPerKind);
    EXPECT_EQ(all.size(), notesWritten + c.Others.size() + (c.Notes > 5 ? 1 : 0));
    if (c.Notes > 5) {
      EXPECT_EQ(counts.back(),
                "... and " + std::to_string(c.Notes - 5) + " more like this: Member \"note\" is not read");
    }
  }
}

// The count lines, and the first warning of each kind, may go to a writer of their own
// (one that lets them through a limit).
TEST(Log, WarningSummaryWritesItsCountsToTheirOwnWriterWhenGiven) {
  std::vector<std::string> warnings, counts;
  {
    TVmWarningSummary summary([&](const std::string& aLine) { warnings.push_back(aLine); },
                              [&](const std::string& aLine) { counts.push_back(aLine); });
    for (int i = 0; i < 7; ++i) summary.Warning("Piece skipped: element " + std::to_string(i));
  }
  EXPECT_EQ(warnings.size(), TVmWarningSummary::kPerKind - 1);
  EXPECT_EQ(counts,
            (std::vector<std::string>{"Piece skipped: element 0", "... and 2 more like this: Piece skipped"}));
}

// Kinds beyond kMaxKinds share one count, so that warnings whose texts all differ before
// their colon are bounded too; a Flush starts over.
TEST(Log, WarningSummaryBoundsTheKindsItTellsApart) {
  std::vector<std::string> lines;
  TVmWarningSummary summary([&](const std::string& aLine) { lines.push_back(aLine); });
  for (int round = 0; round < 2; ++round) {
    lines.clear();
    for (int i = 0; i < 10000; ++i) summary.Warning("Kind " + std::string(1 + i % 40, 'x') + ": " + std::to_string(i));
    summary.Flush();
    const size_t written = TVmWarningSummary::kPerKind * (TVmWarningSummary::kMaxKinds + 1);
    ASSERT_EQ(lines.size(), written + TVmWarningSummary::kMaxKinds + 1) << round;
    EXPECT_EQ(lines[written], "... and " + std::to_string(10000 / 40 - TVmWarningSummary::kPerKind) +
                                  " more like this: Kind x");
    EXPECT_EQ(lines.back(), "... and " + std::to_string(10000 - written - TVmWarningSummary::kMaxKinds *
                                                            (10000 / 40 - TVmWarningSummary::kPerKind)) +
                                " more warnings of other kinds");
    EXPECT_EQ(summary.LeftOut(), 0u);
  }
}

TEST(CriticalSection, ReentrantAndExclusive) {
  TVmCriticalSection cs;
  cs.Enter();
  cs.Enter();  // the holder enters again without blocking
  std::atomic<int> tried{-1};
  std::thread([&] { tried = cs.TryEnter() ? 1 : 0; }).join();
  EXPECT_EQ(tried, 0);
  cs.Leave();
  std::thread([&] { tried = cs.TryEnter() ? 1 : 0; }).join();
  EXPECT_EQ(tried, 0);  // still held once
  cs.Leave();
  std::thread([&] {
    tried = cs.TryEnter() ? 1 : 0;
    if (tried) cs.Leave();
  }).join();
  EXPECT_EQ(tried, 1);
}
