// The options a program's command line may hold, read as written: a parameter is an
// option only when it is one as it stands, a misspelt option is refused (never read as
// another option's value), an option is refused without its value, and every
// parameter a start passes over is named in a warning.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qa {

// What the value of an option may be, when it is glued to the option's name without a
// colon ("-lucm", "-p8080", "-c./a.json"): a glued text that could be the rest of a
// misspelt option ("-config", "-output.json", "-store-max_mb") or follow it after a
// separator ("-o=plan.json") is not taken as a value.
enum class TQaValueKind {
  vkText,    // a path, an address, a list: glued only when it begins with no letter, "-", "_" or "=" ("/", ".", a digit ...)
  vkNumber,  // digits only
  vkWord,    // one of Words (in any case; the program judges the case)
};

// One option of a program. Name: without the "-" (compared without regard to case, as
// TVmCommandLine does). TakesValue: the value is the next parameter unless that begins
// with "-", or follows the name in the same parameter after one ":" ("-lu:cm"), or
// glued to the name as its Kind allows ("-lucm"); a flag must be the whole parameter.
// Modes: the bits of the program's own modes that read the option; 0 for a switch only
// a running engine reads, from a command line handed over to it. Value: what the value
// is, for messages ("a port"). Switches begin with "-" only: "/" begins a path.
struct TQaOptionSpec {
  std::string_view Name;
  bool TakesValue;
  unsigned Modes;
  TQaValueKind Kind = TQaValueKind::vkText;
  std::string_view Value = "a value";
  std::span<const std::string_view> Words = {};
};

// The option a parameter gives: the one whose name is the whole parameter after its
// "-", else the option with a value whose name, the longest of those that do, begins
// it ("-cert" is -cert, never -c with the value "ert"), when the rest is a value of
// it as written (after a colon, or glued as its Kind allows). Option is null for a
// parameter that gives none; InParameter tells whether the value is in the parameter
// itself. A parameter that begins with "-" (not a lone "-") and gives no option names
// in Meant the options it most likely stands for, misspelt (empty when none is near),
// judged by the name written before a "=" or ":" ("-output=plan.json" means -o).
struct TQaOptionMatch {
  const TQaOptionSpec* Option = nullptr;
  bool InParameter = false;
  std::string Value;
  std::vector<const TQaOptionSpec*> Meant;
};
TQaOptionMatch MatchOption(std::string_view aParam, std::span<const TQaOptionSpec> aOptions);

// The first parameter of aParams that gives the option aName (the first one counts),
// as an index into aParams, -1 when none does; aValue receives its value (empty when it
// has none).
int FindOption(const std::vector<std::string>& aParams, std::span<const TQaOptionSpec> aOptions,
               std::string_view aName, std::string& aValue);

// Whether a value counts as none: empty, or blanks and control characters only.
bool IsBlankOptionValue(std::string_view aValue);

// What a start in aMode makes of aParams (the parameters after the program's path, in
// order), one line for standard error each.
// Errors (the start is refused, exit code 1):
//   a parameter that is no option as written:
//       Unknown option "-config"! Did you mean -c? ("-c:onfig" gives -c the value "onfig".)
//       Unknown option "-o=plan.json"! Did you mean -o? ("-o:plan.json" gives -o the value "plan.json".)
//       Unknown option "-stor"! Did you mean -store, -store-max-mb or -store-max-jobs?
//       Unknown option "-x"! The options are listed with -h.
//   an option aMode reads given without its value (at the end, before another option,
//   or blank):
//       Option -bind is given without its value (an address)!
// Warnings (the parameter is passed over):
//   an option aMode does not read:  Warning: -i is not used in server mode.
//   a switch for a running engine:  Warning: -reload-ssl-cert is not used: no engine is running to take it.
//   an option named twice or more:  Warning: -c is given more than once: the first one counts.
//   anything else (a parameter that is no option's value):
//                                   Warning: Parameter "job.json" is not used.
// aModeName names aMode in the first kind of warning ("server mode").
struct TQaParameterCheck {
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;
};
TQaParameterCheck CheckParameters(const std::vector<std::string>& aParams, std::span<const TQaOptionSpec> aOptions,
                                  unsigned aMode, std::string_view aModeName);

// The engine program's modes, as bits of TQaOptionSpec::Modes, and its options (those
// of its usage text).
inline constexpr unsigned kQaCmdLineMode = 1, kQaServerMode = 2;
std::span<const TQaOptionSpec> EngineProgramOptions();

}  // namespace qa
