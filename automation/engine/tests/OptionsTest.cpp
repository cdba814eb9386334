// The parameters a start passes over, each named in a warning: options of the other
// mode, switches for a running engine, repeats, unknown options and stray parameters,
// read the way the command line reads its switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uQaOptions.h"

namespace {

using qa::TQaOptionSpec;

constexpr unsigned kOne = 1, kTwo = 2;
constexpr TQaOptionSpec kSpecs[] = {
    {"q", false, kOne | kTwo}, {"c", true, kOne | kTwo}, {"i", true, kOne},
    {"p", true, kTwo},         {"cert", true, kTwo},     {"reload-ssl-cert", false, 0},
};

std::vector<std::string> Warnings(const std::vector<std::string>& aParams, unsigned aMode) {
  return qa::UnusedParameterWarnings(aParams, kSpecs, aMode, aMode == kOne ? "mode one" : "mode two");
}

TEST(UnusedParameters, EachParameterAStartPassesOverIsNamed) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    unsigned Mode;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"nothing given", {}, kOne, {}},
      {"every option of the mode", {"-q", "-c", "a.json", "-i:b.json"}, kOne, {}},
      {"names ignore case", {"-Q", "-C", "a.json", "-I", "b.json"}, kOne, {}},
      {"a value option without its value", {"-c", "-i"}, kOne, {}},
      {"the other mode's option with its value", {"-c", "a.json", "-p", "8080"}, kOne,
       {"Warning: -p is not used in mode one."}},
      {"the same in the appended form", {"-p:8080", "-CERT:x.pem"}, kOne,
       {"Warning: -p is not used in mode one.", "Warning: -cert is not used in mode one."}},
      {"an input in the second mode", {"-c", "a.json", "-i", "job.json"}, kTwo,
       {"Warning: -i is not used in mode two."}},
      {"a switch only a running engine reads", {"-reload-ssl-cert"}, kTwo,
       {"Warning: -reload-ssl-cert is not used: no engine is running to take it."}},
      {"an option with a value given twice", {"-c", "a.json", "-c:b.json"}, kOne,
       {"Warning: -c is given more than once: the first one counts."}},
      {"a flag given twice", {"-q", "-q"}, kOne, {}},
      {"an unknown option, its value a stray parameter", {"-xport", "8080"}, kTwo,
       {"Warning: Unknown option \"-xport\" is not used.", "Warning: Parameter \"8080\" is not used."}},
      {"a value glued to its option's name", {"-ca.json", "-IB.json"}, kOne, {}},
      {"a glued value takes no next parameter", {"-ca.json", "b.json"}, kOne,
       {"Warning: Parameter \"b.json\" is not used."}},
      {"the longest name that begins the parameter", {"-certx.pem", "-ce"}, kOne,
       {"Warning: -cert is not used in mode one."}},
      {"a glued value of an option given before", {"-c", "a.json", "-ce"}, kTwo,
       {"Warning: -c is given more than once: the first one counts."}},
      {"a later -i of standard input", {"-i:b.json", "-i", "-"}, kOne,
       {"Warning: -i is given more than once: the first one counts.", "Warning: Parameter \"-\" is not used."}},
      {"a flag takes no value", {"-q:1", "-q", "x.json"}, kOne,
       {"Warning: Unknown option \"-q:1\" is not used.", "Warning: Parameter \"x.json\" is not used."}},
      {"a lone dash", {"-"}, kOne, {"Warning: Parameter \"-\" is not used."}},
      // A slash starts no switch: an absolute path after a flag is a stray parameter.
      {"a parameter after the values", {"-c", "a.json", "/tmp/job.json", ""}, kOne,
       {"Warning: Parameter \"/tmp/job.json\" is not used.", "Warning: Parameter \"\" is not used."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Warnings(c.Params, c.Mode), c.Warnings);
  }
}

// An option's value as a start reads it: the first parameter that gives the option
// counts; the value follows the name in the parameter (after one optional ":"), or is
// the next parameter when the parameter is the name alone.
TEST(UnusedParameters, AnOptionsValueIsReadAsTheTextSays) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    const char* Option;
    int At;  // -1: not given
    const char* Value;
  } cases[] = {
      {"the next parameter", {"-c", "a.json"}, "c", 0, "a.json"},
      {"after a colon", {"-q", "-c:a.json"}, "c", 1, "a.json"},
      {"glued to the name", {"-ca.json"}, "c", 0, "a.json"},
      {"glued, after a colon that is part of it", {"-c::a"}, "c", 0, ":a"},
      {"an empty value after the colon", {"-c:"}, "c", 0, ""},
      {"the next parameter is an option", {"-c", "-q"}, "c", 0, ""},
      {"a longer name is another option", {"-cert", "x.pem"}, "c", -1, ""},
      {"the longer option itself", {"-cert", "x.pem"}, "cert", 0, "x.pem"},
      {"the longer option glued", {"-CERTx.pem"}, "cert", 0, "x.pem"},
      {"the first counts", {"-i:b.json", "-i", "-"}, "i", 0, "b.json"},
      {"a flag is the whole parameter", {"-qq", "-q"}, "q", 1, ""},
      {"a slash begins no switch", {"/c", "a.json"}, "c", -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string value = "left";
    EXPECT_EQ(qa::FindOption(c.Params, kSpecs, c.Option, value), c.At);
    EXPECT_EQ(value, c.Value);
  }
}

}  // namespace
