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
      {"an unknown option, its value a stray parameter", {"-prot", "8080"}, kTwo,
       {"Warning: Unknown option \"-prot\" is not used.", "Warning: Parameter \"8080\" is not used."}},
      {"a prefix of an option is no option", {"-ce", "-cer:x"}, kTwo,
       {"Warning: Unknown option \"-ce\" is not used.", "Warning: Unknown option \"-cer:x\" is not used."}},
      {"a flag takes no value", {"-q:1", "-q", "x.json"}, kOne,
       {"Warning: Unknown option \"-q:1\" is not used.", "Warning: Parameter \"x.json\" is not used."}},
      {"a lone dash", {"-"}, kOne, {"Warning: Unknown option \"-\" is not used."}},
      // A slash starts no switch: an absolute path after a flag is a stray parameter.
      {"a parameter after the values", {"-c", "a.json", "/tmp/job.json", ""}, kOne,
       {"Warning: Parameter \"/tmp/job.json\" is not used.", "Warning: Parameter \"\" is not used."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Warnings(c.Params, c.Mode), c.Warnings);
  }
}

}  // namespace
