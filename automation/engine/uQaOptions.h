// The options a program's command line may hold, and the warnings for the parameters
// a start does not use: a program passes nothing over without a word.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qa {

// One option of a program. Name: without the "-" (compared without regard to case, as
// TVmCommandLine does). TakesValue: the value is the rest of the parameter after the
// name, one ":" after the name passed over ("-lucm", "-lu:cm"), or, when the parameter
// is the name alone, the next parameter unless that begins with "-"; a flag must be the
// whole parameter. Modes: the bits of the program's own modes that read the option; 0
// for a switch only a running engine reads, from a command line handed over to it.
// Switches begin with "-" only: "/" begins a path.
struct TQaOptionSpec {
  std::string_view Name;
  bool TakesValue;
  unsigned Modes;
};

// The option a parameter gives: the one whose name is the whole parameter after its
// "-", else the option with a value whose name, the longest of those that do, begins
// it ("-cert" is -cert, never -c with the value "ert"). Option is null for a parameter
// that gives none; InParameter tells whether the value is in the parameter itself.
struct TQaOptionMatch {
  const TQaOptionSpec* Option = nullptr;
  bool InParameter = false;
  std::string Value;
};
TQaOptionMatch MatchOption(std::string_view aParam, std::span<const TQaOptionSpec> aOptions);

// The first parameter of aParams that gives the option aName (the first one counts),
// as an index into aParams, -1 when none does; aValue receives its value (empty when it
// has none).
int FindOption(const std::vector<std::string>& aParams, std::span<const TQaOptionSpec> aOptions,
               std::string_view aName, std::string& aValue);

// One warning, a line for standard error, for each parameter of aParams (the
// parameters after the program's path, in order) that a start in aMode does not use:
//   an option aMode does not read:  Warning: -i is not used in server mode.
//   a switch for a running engine:  Warning: -reload-ssl-cert is not used: no engine is running to take it.
//   an option named twice or more:  Warning: -c is given more than once: the first one counts.
//   an unknown option:              Warning: Unknown option "-x" is not used.
//   anything else (a parameter that is no option's value):
//                                   Warning: Parameter "job.json" is not used.
// aModeName names aMode in the first kind ("server mode").
std::vector<std::string> UnusedParameterWarnings(const std::vector<std::string>& aParams,
                                                 std::span<const TQaOptionSpec> aOptions, unsigned aMode,
                                                 std::string_view aModeName);

}  // namespace qa
