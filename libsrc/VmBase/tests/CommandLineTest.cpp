/*
 * Checks how TVmCommandLine splits a line into parameters, quotes parameters back into a line, and
 * finds switches with their values. The line is static state shared by the whole process: a test
 * sets it with SetCommandLine or SetArgs, and later lookups work on the parameters split from it.
 * SplitCommandLine and QuoteArgs take their input as arguments and are tested directly. The
 * fixture puts the previous line back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "uVmCommandLine.h"

using namespace vm;

namespace {

using TArgs = std::vector<std::string>;

// Restores the process's own command line after each test.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { theSaved = TVmCommandLine::CommandLine(); }
  // This also runs after a failed ASSERT, so a broken test does not pass its line on to the next
  // one.
  void TearDown() override { TVmCommandLine::SetCommandLine(theSaved); }
  std::string theSaved;
};

}  // namespace

TEST_F(CommandLine, Splitting) {
  struct Case {
    std::string line;
    TArgs params;
  };
  // Backslashes count only before a quote: each pair there becomes one, and an odd one left over
  // makes the quote literal. Three and a quote give one backslash and a quote; two give one
  // backslash and open a quoted part; in a\\b both stay. Control characters separate like blanks,
  // an empty pair of quotes is an empty parameter, and an unclosed quote runs to the end of the
  // line.
  const Case cases[] = {
      {R"(prog.exe -i "C:\My Files\in.json" -o out.json)", {"prog.exe", "-i", R"(C:\My Files\in.json)", "-o", "out.json"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\b)", {"p", R"(a\\b)"}},
      {R"(p "ab"cd)", {"p", "abcd"}},
      {"p \"\" x", {"p", "", "x"}},
      {"  p\t\x01x  ", {"p", "x"}},
      {"", {}},
      {"p \"unterminated blank", {"p", "unterminated blank"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TVmCommandLine::SplitCommandLine(c.line), c.params) << c.line;
}

TEST_F(CommandLine, QuotingIsTheInverseOfSplitting) {
  // The awkward arguments are the empty one, which must be written as a pair of quotes or it would
  // vanish, and backslashes that come to stand before a quote, which must be doubled. The round
  // trip alone is checked, not the exact quoted text.
  const TArgs cases[] = {
      {"prog", "plain", "with blank", "", "tab\there"},
      {"prog", R"(C:\dir\)", R"(C:\dir\ x)", R"(trailing\\)", R"(\)"},
      {"prog", R"(say "hi")", R"(\")", R"(\\")", "\"", "\"\""},
      {"prog", "/etc/x.json", "-c", "ünïcödé ✓"},
  };
  for (const TArgs& args : cases) {
    std::string line = TVmCommandLine::QuoteArgs(args);
    EXPECT_EQ(TVmCommandLine::SplitCommandLine(line), args) << line;
  }
}

TEST_F(CommandLine, ParamCountAndParamStr) {
  // The line has five parts, but the program is not counted, so ParamCount is 4 and an index past
  // the end gives an empty text.
  TVmCommandLine::SetCommandLine(R"(other.exe -i "C:\My Files\in.json" -o out.json)");
  EXPECT_EQ(TVmCommandLine::ParamCount(), 4);
  EXPECT_EQ(TVmCommandLine::ParamStr(2), R"(C:\My Files\in.json)");
  EXPECT_EQ(TVmCommandLine::ParamStr(9), "");
  // Parameter 0 is the running program, whatever the stored line says.
  EXPECT_EQ(TVmCommandLine::ParamStr(0), std::filesystem::read_symlink("/proc/self/exe").string());
  TVmCommandLine::SetCommandLine("");
  EXPECT_EQ(TVmCommandLine::ParamCount(), 0);
  const char* argv[] = {"prog", "a b", "c\"d"};
  TVmCommandLine::SetArgs(3, argv);
  EXPECT_EQ(TVmCommandLine::ParamStr(1), "a b");
  EXPECT_EQ(TVmCommandLine::ParamStr(2), "c\"d");
}

// A long command line is split once per change, however many lookups follow.
TEST_F(CommandLine, ALongCommandLineIsSplitOncePerChange) {
  const int kArgs = 20000;
  TArgs args{"prog"};
  // Odd positions are switches and even ones their values. A value holds a blank and a quote, so
  // it survives only if quoting and splitting agree.
  for (int i = 1; i <= kArgs; ++i) args.push_back(i % 2 ? "-s" + std::to_string(i) : "value \"" + std::to_string(i));
  TVmCommandLine::SetCommandLine(TVmCommandLine::QuoteArgs(args));
  // The counter runs on for the whole process, so differences are compared. It is read after
  // SetCommandLine and still rises by one below: the split happens at the first lookup, not when
  // the line is set.
  const uint64_t splits = TVmCommandLine::SplitCount();
  ASSERT_EQ(TVmCommandLine::ParamCount(), kArgs);
  ASSERT_EQ(TVmCommandLine::ParamStr(kArgs), args[kArgs]);
  ASSERT_EQ(TVmCommandLine::SplitCount() - splits, 1u);
  for (int i = 1; i <= kArgs; ++i) ASSERT_EQ(TVmCommandLine::ParamStr(i), args[size_t(i)]) << i;
  EXPECT_EQ(TVmCommandLine::ParamStr(kArgs + 1), "");
  std::string value;
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("S19999"));
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("s1", value, true));
  EXPECT_EQ(value, "value \"2");
  EXPECT_EQ(TVmCommandLine::SplitCount() - splits, 1u);
  // A new line is split anew.
  TVmCommandLine::SetCommandLine("prog -x");
  EXPECT_EQ(TVmCommandLine::ParamCount(), 1);
  EXPECT_EQ(TVmCommandLine::ParamStr(1), "-x");
  EXPECT_EQ(TVmCommandLine::SplitCount() - splits, 2u);
}

// By default a switch starts with "-" and its case is ignored; the bool argument decides about
// case.
TEST_F(CommandLine, SimpleSwitches) {
  TVmCommandLine::SetCommandLine("prog -H /q -store");
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("h"));
  EXPECT_FALSE(TVmCommandLine::FindCmdLineSwitch("h", false));
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("H", false));
  EXPECT_FALSE(TVmCommandLine::FindCmdLineSwitch("q"));  // "/" introduces no switch
  EXPECT_FALSE(TVmCommandLine::FindCmdLineSwitch("s"));  // only whole names
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("/q", TVmAnsiCharSet(), true));  // no switch characters: whole parameter
  EXPECT_TRUE(TVmCommandLine::FindCmdLineSwitch("q", VmMakeCharSet("-/"), true));
  EXPECT_FALSE(TVmCommandLine::FindCmdLineSwitch("prog", TVmAnsiCharSet(), true));  // the program is not a parameter
}

TEST_F(CommandLine, SwitchesWithValues) {
  struct Case {
    const char* line;
    const char* name;
    TVmCmdLineSwitchTypes types;
    bool found;
    const char* value;
  };
  const TVmCmdLineSwitchTypes both = clstValueNextParam | clstValueAppended;
  // A value follows as the next parameter or after a colon, as far as types allows it. A next
  // parameter that starts with "-" is another switch and not a value, while "/etc/x.json" is one.
  // Names must match whole, so "c" finds neither -cert nor, for "p", -p8080. With
  // clstValueNextParam alone, -p:8080 is passed over and the later -p supplies 9090.
  const Case cases[] = {
      {"prog -p 8080", "p", both, true, "8080"},
      {"prog -p:8080", "p", both, true, "8080"},
      {"prog -P 8080", "p", both, true, "8080"},
      {"prog -p -q", "p", both, true, ""},
      {"prog -p", "p", both, true, ""},
      {"prog -p /etc/x.json", "p", both, true, "/etc/x.json"},
      {"prog -p:8080 -p 9090", "p", clstValueNextParam, true, "9090"},
      {"prog -p 8080", "p", clstValueAppended, true, ""},
      {"prog -cert a.pem -c config.json", "c", both, true, "config.json"},
      {"prog -cert a.pem", "c", both, false, ""},
      {"prog -cert a.pem", "cert", both, true, "a.pem"},
      {"prog -p8080", "p", both, false, ""},
      {"prog x -i", "i", both, true, ""},
      {"prog -i in.json", "I", both, true, "in.json"},
  };
  for (const Case& c : cases) {
    TVmCommandLine::SetCommandLine(c.line);
    // The old text must be gone afterwards, also when the switch is not found or has no value.
    std::string value = "stale";
    EXPECT_EQ(TVmCommandLine::FindCmdLineSwitch(c.name, value, true, c.types), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
  TVmCommandLine::SetCommandLine("prog -I in.json");
  std::string value;
  EXPECT_FALSE(TVmCommandLine::FindCmdLineSwitch("i", value, false, both));
}
