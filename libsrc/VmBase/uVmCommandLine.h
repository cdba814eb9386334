// The process-wide command line: split into parameters by the rules below, with
// switch lookups, and replaceable (a running engine evaluates the command line a
// second instance hands over).
//
// Splitting: blanks and control characters separate parameters; a double quote
// toggles quoting (inside quotes blanks belong to the parameter); 2n backslashes
// before a quote give n backslashes and the quote toggles, 2n+1 give n backslashes
// and a literal quote; backslashes not before a quote stay as they are.
// QuoteArgs is the exact inverse: SplitCommandLine(QuoteArgs(args)) == args.
//
// Switches begin with "-". A "/" does not introduce one, so an absolute path such as
// /etc/x.json is a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uVmCommon.h"

namespace vm {

// A set of switch kinds: combine with |.
using TVmCmdLineSwitchTypes = uint8_t;
inline constexpr TVmCmdLineSwitchTypes clstValueNextParam = 1;  // the value may be the next parameter
inline constexpr TVmCmdLineSwitchTypes clstValueAppended = 2;   // the value may follow "name:" in the parameter

class TVmCommandLine {
 public:
  // The default switch characters.
  static const TVmAnsiCharSet& SwitchChars();

  // Replaces the stored command line. Until the first call it is the process's own.
  static void SetCommandLine(std::string aCommandLine);
  // Stores argv, quoted so that it splits back into the same parameters.
  static void SetArgs(int aArgc, const char* const* aArgv);
  static std::string CommandLine();

  // Parameters after the first (the program). The stored line is split once per
  // change, not at every lookup.
  static int ParamCount();
  // 0: the running executable's path, whatever the stored line says; 1..: the
  // parameters after the first; "" beyond the last.
  static std::string ParamStr(int aIndex);
  static std::string GetParamStr(int aIndex) { return ParamStr(aIndex); }

  // True when a parameter after the first, without its first character (which must
  // be in aChars), equals aSwitch. With an empty aChars the whole parameter is compared.
  static bool FindCmdLineSwitch(std::string_view aSwitch, const TVmAnsiCharSet& aChars, bool aIgnoreCase);
  static bool FindCmdLineSwitch(std::string_view aSwitch) { return FindCmdLineSwitch(aSwitch, SwitchChars(), true); }
  static bool FindCmdLineSwitch(std::string_view aSwitch, bool aIgnoreCase) {
    return FindCmdLineSwitch(aSwitch, SwitchChars(), aIgnoreCase);
  }
  // A switch with a value. aValue is cleared first. A parameter matches when it is
  // "-" + the name exactly, or, with clstValueAppended, "-" + name + ":" + value. For
  // the exact form, with clstValueNextParam, the value is the next parameter unless
  // there is none or it begins with "-". True when a parameter matched.
  static bool FindCmdLineSwitch(std::string_view aSwitch, std::string& aValue, bool aIgnoreCase,
                                TVmCmdLineSwitchTypes aSwitchTypes = clstValueNextParam | clstValueAppended);

  // How often the stored command line has been split into its parameters.
  static uint64_t SplitCount();

  // Splits a command line into its parameters (the program included).
  static std::vector<std::string> SplitCommandLine(std::string_view aCommandLine);
  // Joins parameters into a command line that splits back into exactly them.
  static std::string QuoteArgs(const std::vector<std::string>& aArgs);
};

}  // namespace vm
