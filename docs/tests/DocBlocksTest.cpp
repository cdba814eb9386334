// The runner of the pages' runnable blocks (docs/tools/run-doc-blocks.py), on pages of its
// own: what it runs, with what around it, and how it reports a block that fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ProgramRunner.h"

namespace {

using qfatest::ReadText;
using qfatest::TTempFolder;
namespace fs = std::filesystem;

const fs::path kPages = fs::path(QFA_DOCS) / "tests" / "data" / "doc-blocks";
// The pages as the runner names them: by their path in the source tree.
const std::string kShown = "docs/tests/data/doc-blocks/";

struct TRunnerResult {
  int ExitCode = -1;
  std::string Out;
};

// The runner as the test command runs it, with this tree's programs and the pages' own schemas.
TRunnerResult RunBlocks(const std::string& aArguments) {
  const TTempFolder folder;
  const fs::path out = folder / "out.txt";
  const fs::path build = fs::path(QFA_PROGRAM).parent_path().parent_path();
  const fs::path runner = fs::path(QFA_DOCS) / "tools" / "run-doc-blocks.py";
  const std::string command = "/usr/bin/python3 '" + runner.string() + "' --build '" + build.string() +
                              "' --schema-dir '" + (kPages / "schema").string() + "' " + aArguments + " >'" +
                              out.string() + "' 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  TRunnerResult r;
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = ReadText(out);
  return r;
}

std::string Page(const std::string& aName) { return "'" + (kPages / aName).string() + "'"; }

bool HasSchemaPackage() { return std::system("/usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1") == 0; }

}  // namespace

// Every block marked runnable runs, and only those: shell blocks each in a fresh folder
// with the engine, the examples and the built programs at hand (a block in a list item
// and one whose fence is longer among them), JSON blocks of both kinds checked.
TEST(DocBlocks, RunsTheMarkedBlocksAndPassesAPageWhoseBlocksPass) {
  const TRunnerResult r = RunBlocks(Page("passing.md"));
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  for (const char* line : {"passing.md:6: sh block", "passing.md:18: sh block", "passing.md:25: json block",
                           "passing.md:29: json block", "passing.md:45: sh block", "passing.md:51: sh block"})
    EXPECT_NE(r.Out.find("passed " + kShown + line), std::string::npos) << line << "\n" << r.Out;
  EXPECT_NE(r.Out.find("6 of 6 runnable blocks passed\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("FAILED"), std::string::npos) << r.Out;
}

// A page written with Windows line ends runs as the same page with Unix ones: no line of
// a shell block keeps its "\r" (bash would take "test -x \"$QFA\"\r" for another test), and a
// JSON block is JSON all the same.
TEST(DocBlocks, RunsAPageWrittenWithWindowsLineEnds) {
  const TTempFolder folder;
  std::string page;
  for (const char c : ReadText(kPages / "passing.md")) {
    if (c == '\n') page += '\r';
    page += c;
  }
  ASSERT_NE(page.find("\r\n"), std::string::npos);
  const fs::path crlf = folder / "passing-crlf.md";
  {
    std::ofstream out(crlf, std::ios::binary);
    out << page;
  }
  const TRunnerResult r = RunBlocks("'" + crlf.string() + "'");
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_NE(r.Out.find("passing-crlf.md:45: sh block"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("6 of 6 runnable blocks passed\n"), std::string::npos) << r.Out;
}

// Each failing block is named by its page and line with what went wrong, a shell block
// with what it printed; the page fails as a whole, and the blocks after a failure run.
TEST(DocBlocks, NamesEachFailingBlockWithItsPageLineAndOutput) {
  const TRunnerResult r = RunBlocks(Page("failing.md"));
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  const bool schemas = HasSchemaPackage();
  const std::string failed = "FAILED ";
  for (const std::string& says :
       {"passed " + kShown + "failing.md:5: sh block",
        failed + kShown + "failing.md:11: sh block: exit code 3\n    the words of the failing block\n",
        // A command that fails ends the block there.
        failed + kShown + "failing.md:18: sh block: exit code 1\n",
        failed + kShown + "failing.md:25: json block: not JSON: "}) {
    EXPECT_NE(r.Out.find(says), std::string::npos) << says << "\n" << r.Out;
  }
  EXPECT_EQ(r.Out.find("never reached"), std::string::npos) << r.Out;
  if (schemas) {
    EXPECT_NE(r.Out.find(failed + kShown + "failing.md:31: json block: does not pass the job schema:\n    pieces: "),
              std::string::npos)
        << r.Out;
    EXPECT_NE(
        r.Out.find(failed + kShown + "failing.md:37: json block: does not pass the config schema:\n    profiles/0: "),
        std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("1 of 6 runnable blocks passed, 5 failed\n"), std::string::npos) << r.Out;
  } else {
    // Without the package the JSON is parsed only, and the run says so.
    EXPECT_NE(r.Out.find("note: JSON blocks were parsed but not validated"), std::string::npos) << r.Out;
  }
}

// A block that does not end is stopped at its time bound (the bound given to the runner
// here, short on purpose: the block sleeps for ten minutes) and reported with what it
// printed; a page that cannot be read is an error of its own.
TEST(DocBlocks, StopsABlockThatDoesNotEndAndRefusesAPageItCannotRead) {
  const TRunnerResult r = RunBlocks("--timeout 2 " + Page("timeout.md"));
  EXPECT_EQ(r.ExitCode, 1) << r.Out;
  EXPECT_NE(r.Out.find("FAILED " + kShown + "timeout.md:3: sh block: still running after 2 s: stopped\n    started\n"),
            std::string::npos)
      << r.Out;

  const TRunnerResult missing = RunBlocks(Page("no-such-page.md"));
  EXPECT_EQ(missing.ExitCode, 2) << missing.Out;
  EXPECT_NE(missing.Out.find("no-such-page.md: cannot be read"), std::string::npos) << missing.Out;
}
