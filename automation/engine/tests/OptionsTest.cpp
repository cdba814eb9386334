// The options as a start reads them: a parameter is an option only as it is written (a
// misspelt one is refused, never read as another option's value), an option needs its
// value, and every parameter a start passes over is named in a warning.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "uQaOptions.h"

namespace {

using qa::TQaOptionSpec;
using qa::TQaValueKind;

// Checks how command line parameters are turned into options, mostly against a small table made
// for the tests and at the end against the program's own. CheckParameters judges a whole parameter
// list for one mode and sorts its findings into warnings, with which a start goes on, and errors,
// which refuse it. FindOption looks for one option and gives the index of its parameter and its
// value, and MatchOption judges a single parameter. The modes are bits, so one option can belong
// to both or to neither. The expected messages are compared whole, so a change of wording or order
// has to be made in the tables too.
constexpr unsigned kOne = 1, kTwo = 2;
// The words -lu takes glued to its name, whatever their case: "-luCM" gives "CM", while "-luft" is
// refused because "ft" is not in this list.
constexpr std::string_view kUnits[] = {"mm", "cm", "in"};
// Each row has the name without its dash, whether it takes a value, the modes that read it, the
// kind of value and the words that describe that value in an error, as in "(a port)". The kind
// decides what may be glued to the name: a number takes "-p8080" but not "-p80x", a text takes
// "-c./a.json" but not "-ca.json". Several names begin with another one (c and cert, store and
// store-max-mb), which the cases on the longest match need. With no mode bit, reload-ssl-cert is a
// known option that no mode uses.
constexpr TQaOptionSpec kSpecs[] = {
    {"q", false, kOne | kTwo},
    {"s", false, kOne | kTwo},
    {"c", true, kOne | kTwo, TQaValueKind::vkText, "a configuration file"},
    {"i", true, kOne, TQaValueKind::vkText, "a job file"},
    {"o", true, kOne, TQaValueKind::vkText, "a plan file"},
    {"lu", true, kOne, TQaValueKind::vkWord, "mm, cm or in", kUnits},
    {"p", true, kTwo, TQaValueKind::vkNumber, "a port"},
    {"cert", true, kTwo, TQaValueKind::vkText, "a certificate file"},
    {"store", true, kTwo, TQaValueKind::vkText, "a folder"},
    {"origins", true, kTwo, TQaValueKind::vkText, "origins"},
    {"store-max-mb", true, kTwo, TQaValueKind::vkNumber, "MiB"},
    {"store-max-jobs", true, kTwo, TQaValueKind::vkNumber, "a whole number"},
    {"reload-ssl-cert", false, 0},
};

// The last argument is the text the warnings quote, as in "not used in mode one". A mode other
// than kOne is called mode two here.
qa::TQaParameterCheck Check(const std::vector<std::string>& aParams, unsigned aMode) {
  return qa::CheckParameters(aParams, kSpecs, aMode, aMode == kOne ? "mode one" : "mode two");
}

// A value goes with its option even when the mode ignores the option: "-p", "8080" in mode one
// gives one warning for -p and none for 8080. An ignored option may also lack its value without an
// error, and so may a repeated one, as in "-c", "a.json", "-c". A repeated flag gives no warning,
// since it carries no value that could be lost. A lone "-" after a repeated -i is not taken as its
// value and gets a warning of its own.
TEST(Options, EachParameterAStartPassesOverIsNamed) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    unsigned Mode;
    std::vector<std::string> Warnings;
  } cases[] = {
      {"nothing given", {}, kOne, {}},
      {"every option of the mode", {"-q", "-c", "a.json", "-i:b.json"}, kOne, {}},
      {"names ignore case", {"-Q", "-C", "a.json", "-I", "b.json"}, kOne, {}},
      {"the other mode's option with its value", {"-c", "a.json", "-p", "8080"}, kOne,
       {"Warning: -p is not used in mode one."}},
      {"the same in the appended form", {"-p:8080", "-CERT:x.pem"}, kOne,
       {"Warning: -p is not used in mode one.", "Warning: -cert is not used in mode one."}},
      {"another mode's option needs no value here", {"-c", "a.json", "-p"}, kOne, {"Warning: -p is not used in mode one."}},
      {"an input in the second mode", {"-c", "a.json", "-i", "job.json"}, kTwo,
       {"Warning: -i is not used in mode two."}},
      {"a switch only a running engine reads", {"-reload-ssl-cert"}, kTwo,
       {"Warning: -reload-ssl-cert is not used: no engine is running to take it."}},
      {"an option with a value given twice", {"-c", "a.json", "-c:b.json"}, kOne,
       {"Warning: -c is given more than once: the first one counts."}},
      {"the second of two without its value", {"-c", "a.json", "-c"}, kOne,
       {"Warning: -c is given more than once: the first one counts."}},
      {"a flag given twice", {"-q", "-q"}, kOne, {}},
      {"values glued to their option's name", {"-c/a.json", "-I~/b.json", "-luCM", "-o./plan"}, kOne, {}},
      {"a glued value takes no next parameter", {"-c./a.json", "b.json"}, kOne,
       {"Warning: Parameter \"b.json\" is not used."}},
      {"the longest name that begins the parameter", {"-cert/x.pem"}, kOne, {"Warning: -cert is not used in mode one."}},
      {"a path glued that begins with a digit", {"-c2024/a.json", "-store8"}, kTwo, {}},
      {"numbers glued to their option", {"-p8080", "-store-max-jobs5", "-store-max-mb10"}, kTwo, {}},
      {"a later -i of standard input", {"-i:b.json", "-i", "-"}, kOne,
       {"Warning: -i is given more than once: the first one counts.", "Warning: Parameter \"-\" is not used."}},
      {"a lone dash", {"-"}, kOne, {"Warning: Parameter \"-\" is not used."}},
      // A slash starts no switch: an absolute path after a flag is a stray parameter.
      {"a parameter after the values", {"-c", "a.json", "/tmp/job.json", ""}, kOne,
       {"Warning: Parameter \"/tmp/job.json\" is not used.", "Warning: Parameter \"\" is not used."}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const qa::TQaParameterCheck check = Check(c.Params, c.Mode);
    // Warnings come in the order of the parameters and name an option as the table spells it:
    // "-CERT:x.pem" is reported as -cert.
    EXPECT_EQ(check.Warnings, c.Warnings);
    // What a start merely passes over must not refuse it, so each row expects no error at all.
    EXPECT_EQ(check.Errors, std::vector<std::string>());
  }
}

// What cannot be read as written refuses the start: a parameter that is no option as it
// stands, named with the option it most likely is, and an option without its value.
TEST(Options, AMisspeltOptionOrAMissingValueIsRefused) {
  // The hint in brackets shows the colon form and appears where the suggested option takes a value
  // and the parameter begins with its name: "-config" is -c followed by "onfig". After "=" or a
  // colon the hint quotes only what follows, so "-output=plan.json" suggests "-o:plan.json". Names
  // that are merely close, such as "-stroe" or "-origin5", get the suggestion without a hint, and
  // so do flags. Suggestions come from the whole table: "-output" in mode two still names -o,
  // which only mode one uses. A parameter that starts with a dash is not taken as a value, so
  // "-p", "-5" gives two errors.
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    unsigned Mode;
    std::vector<std::string> Errors;
  } cases[] = {
      {"a longer option cut short", {"-store-max-job", "5"}, kTwo,
       {"Unknown option \"-store-max-job\"! Did you mean -store-max-jobs?"}},
      {"a name the shorter options share the beginning of", {"-stor", "x"}, kTwo,
       {"Unknown option \"-stor\"! Did you mean -store, -store-max-mb or -store-max-jobs?"}},
      {"the long form of a short option", {"-config", "c.json"}, kOne,
       {"Unknown option \"-config\"! Did you mean -c? (\"-c:onfig\" gives -c the value \"onfig\".)"}},
      {"another long form", {"-output", "plan.json"}, kOne,
       {"Unknown option \"-output\"! Did you mean -o? (\"-o:utput\" gives -o the value \"utput\".)"}},
      {"a short long form", {"-out", "plan.json"}, kOne,
       {"Unknown option \"-out\"! Did you mean -o? (\"-o:ut\" gives -o the value \"ut\".)"}},
      {"a word after a number's option", {"-port", "8080"}, kTwo,
       {"Unknown option \"-port\"! Did you mean -p? (\"-p:ort\" gives -p the value \"ort\".)"}},
      {"a longer word after a path's option", {"-certificate", "x.pem"}, kTwo,
       {"Unknown option \"-certificate\"! Did you mean -cert? (\"-cert:ificate\" gives -cert the value \"ificate\".)"}},
      {"letters swapped", {"-stroe", "x"}, kTwo, {"Unknown option \"-stroe\"! Did you mean -store?"}},
      // Glued without a colon, a text that could go on the option's name misspelt, or
      // follow it after "=", is no value: the name as written before "=" is judged.
      {"a path glued with a letter first", {"-ca.json"}, kOne,
       {"Unknown option \"-ca.json\"! Did you mean -c? (\"-c:a.json\" gives -c the value \"a.json\".)"}},
      {"a short long form glued to its file", {"-injob.json"}, kOne,
       {"Unknown option \"-injob.json\"! Did you mean -i? (\"-i:njob.json\" gives -i the value \"njob.json\".)"}},
      {"a long form with a file's extension", {"-output.json"}, kOne,
       {"Unknown option \"-output.json\"! Did you mean -o? (\"-o:utput.json\" gives -o the value \"utput.json\".)"}},
      {"a long form and \"=\"", {"-output=plan.json"}, kOne,
       {"Unknown option \"-output=plan.json\"! Did you mean -o? (\"-o:plan.json\" gives -o the value \"plan.json\".)"}},
      {"a short long form and \"=\"", {"-out=plan.json"}, kOne,
       {"Unknown option \"-out=plan.json\"! Did you mean -o? (\"-o:plan.json\" gives -o the value \"plan.json\".)"}},
      {"another long form and \"=\"", {"-config=c.json"}, kOne,
       {"Unknown option \"-config=c.json\"! Did you mean -c? (\"-c:c.json\" gives -c the value \"c.json\".)"}},
      {"a long form and a colon", {"-config:c.json"}, kOne,
       {"Unknown option \"-config:c.json\"! Did you mean -c? (\"-c:c.json\" gives -c the value \"c.json\".)"}},
      {"\"=\" after a one-letter option", {"-o=plan.json", "-c=c.json"}, kOne,
       {"Unknown option \"-o=plan.json\"! Did you mean -o? (\"-o:plan.json\" gives -o the value \"plan.json\".)",
        "Unknown option \"-c=c.json\"! Did you mean -c? (\"-c:c.json\" gives -c the value \"c.json\".)"}},
      {"\"=\" after a longer one", {"-store=jobs"}, kTwo,
       {"Unknown option \"-store=jobs\"! Did you mean -store? (\"-store:jobs\" gives -store the value \"jobs\".)"}},
      {"\"=\" after a number's and a unit's option", {"-p=8080", "-lu=cm", "-store-max-jobs=5"}, kTwo,
       {"Unknown option \"-p=8080\"! Did you mean -p? (\"-p:8080\" gives -p the value \"8080\".)",
        "Unknown option \"-lu=cm\"! Did you mean -lu? (\"-lu:cm\" gives -lu the value \"cm\".)",
        "Unknown option \"-store-max-jobs=5\"! Did you mean -store-max-jobs? (\"-store-max-jobs:5\" gives "
        "-store-max-jobs the value \"5\".)"}},
      {"\"_\" for \"-\" in a longer option's name", {"-store-max_mb", "5", "-store_max_mb", "5"}, kTwo,
       {"Unknown option \"-store-max_mb\"! Did you mean -store-max-mb?",
        "Unknown option \"-store_max_mb\"! Did you mean -store-max-mb?"}},
      {"a digit for a letter", {"-origin5"}, kTwo, {"Unknown option \"-origin5\"! Did you mean -origins?"}},
      {"a file glued to a longer option with a letter first", {"-certx.pem"}, kTwo,
       {"Unknown option \"-certx.pem\"! Did you mean -cert? (\"-cert:x.pem\" gives -cert the value \"x.pem\".)"}},
      {"a flag and \"=\"", {"-q=1"}, kOne, {"Unknown option \"-q=1\"! Did you mean -q?"}},
      {"a letter too many in a unit's option", {"-lux"}, kOne,
       {"Unknown option \"-lux\"! Did you mean -lu? (\"-lu:x\" gives -lu the value \"x\".)"}},
      {"a word no unit", {"-luft"}, kOne,
       {"Unknown option \"-luft\"! Did you mean -lu? (\"-lu:ft\" gives -lu the value \"ft\".)"}},
      {"a flag spelt out", {"-quiet"}, kOne, {"Unknown option \"-quiet\"! Did you mean -q?"}},
      {"a flag doubled", {"-qq"}, kOne, {"Unknown option \"-qq\"! Did you mean -q?"}},
      {"a flag with a value", {"-q:1"}, kOne, {"Unknown option \"-q:1\"! Did you mean -q?"}},
      {"nothing near", {"-xyzzy"}, kOne, {"Unknown option \"-xyzzy\"! The options are listed with -h."}},
      {"one letter of no option", {"-x"}, kOne, {"Unknown option \"-x\"! The options are listed with -h."}},
      {"a negative number where a value was due", {"-p", "-5"}, kTwo,
       {"Option -p is given without its value (a port)!", "Unknown option \"-5\"! The options are listed with -h."}},
      {"a misspelt reload", {"-reload-ssl-crt"}, kTwo, {"Unknown option \"-reload-ssl-crt\"! Did you mean -reload-ssl-cert?"}},
      {"a value option at the end", {"-c"}, kOne, {"Option -c is given without its value (a configuration file)!"}},
      {"followed by another option", {"-c", "a.json", "-i", "-q"}, kOne, {"Option -i is given without its value (a job file)!"}},
      {"an empty value after the colon", {"-c:"}, kOne, {"Option -c is given without its value (a configuration file)!"}},
      {"a blank value", {"-c", " \t"}, kOne, {"Option -c is given without its value (a configuration file)!"}},
      {"each is named", {"-store", "-p", "-output"}, kTwo,
       {"Option -store is given without its value (a folder)!", "Option -p is given without its value (a port)!",
        "Unknown option \"-output\"! Did you mean -o? (\"-o:utput\" gives -o the value \"utput\".)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the errors are compared. The "5" left behind after the misspelt "-store-max-job" may or
    // may not be warned about; this test does not say.
    EXPECT_EQ(Check(c.Params, c.Mode).Errors, c.Errors);
  }
}

// An option's value as a start reads it: the first parameter that gives the option
// counts; the value follows the name in the parameter (after one optional ":", or glued
// as its kind allows), or is the next parameter when the parameter is the name alone.
TEST(Options, AnOptionsValueIsReadAsTheTextSays) {
  // An option can be given and still have no value: "-c", "-q" and "-c:" both give index 0 with an
  // empty text, so a caller has to tell that from -1. Only one colon is dropped, which is why
  // "-c::a" gives ":a". Names are compared without regard to case, but the value keeps its own, as
  // "CM" shows. The longest name wins, so "-cert" is not -c with the value "ert". A flag has to be
  // the whole parameter: with "-qq", "-q" the second one counts.
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    const char* Option;
    int At;  // -1: not given
    const char* Value;
  } cases[] = {
      {"the next parameter", {"-c", "a.json"}, "c", 0, "a.json"},
      {"after a colon", {"-q", "-c:a.json"}, "c", 1, "a.json"},
      {"glued to the name", {"-c./a.json"}, "c", 0, "./a.json"},
      {"a text glued with a letter first gives none", {"-ca.json"}, "c", -1, ""},
      {"nor one glued with \"=\"", {"-c=a.json"}, "c", -1, ""},
      {"glued, after a colon that is part of it", {"-c::a"}, "c", 0, ":a"},
      {"a word after a colon", {"-c:onfig"}, "c", 0, "onfig"},
      {"an empty value after the colon", {"-c:"}, "c", 0, ""},
      {"the next parameter is an option", {"-c", "-q"}, "c", 0, ""},
      {"a longer name is another option", {"-cert", "x.pem"}, "c", -1, ""},
      {"the longer option itself", {"-cert", "x.pem"}, "cert", 0, "x.pem"},
      {"the longer option glued", {"-CERT/x.pem"}, "cert", 0, "/x.pem"},
      {"a misspelt option gives none", {"-config", "a.json"}, "c", -1, ""},
      {"nor does one cut short", {"-store-max-job", "5"}, "store", -1, ""},
      {"a unit glued", {"-lucm"}, "lu", 0, "cm"},
      {"a unit glued in another case", {"-luCM"}, "lu", 0, "CM"},
      {"a number glued", {"-p8080"}, "p", 0, "8080"},
      {"no number glued", {"-p80x"}, "p", -1, ""},
      {"the first counts", {"-i:b.json", "-i", "-"}, "i", 0, "b.json"},
      {"a flag is the whole parameter", {"-qq", "-q"}, "q", 1, ""},
      {"a slash begins no switch", {"/c", "a.json"}, "c", -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Filled beforehand to prove that FindOption overwrites it: the rows that expect -1 also
    // expect an empty text, not "left".
    std::string value = "left";
    // The index is that of the parameter naming the option, not of its value: "-c", "a.json" gives
    // 0 although the value stands at 1, and "-q", "-c:a.json" gives 1.
    EXPECT_EQ(qa::FindOption(c.Params, kSpecs, c.Option, value), c.At);
    EXPECT_EQ(value, c.Value);
  }
}

// The program's own options: for each one that takes a value, a text glued to its name
// that could go on the name misspelt, or follow it after "=", gives no option and names
// that one; the glued forms the usage page lists are read as their values.
TEST(Options, TheProgramsOptionsTakeAGluedValueOnlyWhereItCannotBeANameMisspelt) {
  const std::span<const TQaOptionSpec> options = qa::EngineProgramOptions();
  // Runs over the real table, so an option added to the program is tested without a change here. A
  // new name that is too close to another one shows up as a second suggestion and fails the count
  // below.
  for (const TQaOptionSpec& option : options) {
    // Flags take no value, glued or not, so the rule does not concern them.
    if (!option.TakesValue) continue;
    // For the option c these give "-c=v.json", "-c_v.json", "-c-v.json", "-cxv.json" and
    // "-cXv.json". Both cases of the letter are tried because names ignore case.
    for (const char* glue : {"=", "_", "-", "x", "X"}) {
      const std::string param = "-" + std::string(option.Name) + glue + "v.json";
      SCOPED_TRACE(param);
      const qa::TQaOptionMatch match = qa::MatchOption(param, options);
      EXPECT_EQ(match.Option, nullptr);
      // Fatal, because front() on an empty list below would be undefined.
      ASSERT_EQ(match.Meant.size(), 1u);
      // Compares addresses, not names: the match has to point into the very table that was passed
      // in, which is why the loop takes its options by reference.
      EXPECT_EQ(match.Meant.front(), &option);
    }
  }
  // Glued text is a value when it cannot continue a name: it starts with a digit, a dot or a
  // slash, is a word from the option's own list, or follows a colon. "-store-max-jobs5" also shows
  // the longest name winning, as it is not read as -store with the rest for its value. In
  // "-store/srv/jobs" the slash stays part of the value.
  struct TCase {
    const char* Param;
    const char* Option;
    const char* Value;
  } cases[] = {
      {"-p8080", "p", "8080"},        {"-store-max-jobs5", "store-max-jobs", "5"},
      {"-c./a.json", "c", "./a.json"}, {"-store/srv/jobs", "store", "/srv/jobs"},
      {"-bind127.0.0.1", "bind", "127.0.0.1"}, {"-lucm", "lu", "cm"},
      {"-fusqm", "fu", "sqm"},        {"-o:plan.json", "o", "plan.json"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Param);
    std::string value;
    // The list holds this one parameter, so the value can only come from the text glued to the
    // name, and a match has to be at index 0.
    EXPECT_EQ(qa::FindOption({c.Param}, options, c.Option, value), 0);
    EXPECT_EQ(value, c.Value);
  }
}

}  // namespace
