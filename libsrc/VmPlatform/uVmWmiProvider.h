// Answers management queries ("SELECT * FROM <class> [WHERE ...]") from /proc and
// /sys, in place of the system's management service. Known classes, namespace
// root\CIMV2: Win32_Processor (one instance per processor package).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vm {

// A property value: null, a number, a text, a truth value or a list of 16-bit numbers.
using TVmWmiValue = std::variant<std::monostate, int64_t, std::string, bool, std::vector<uint16_t>>;

struct TVmWmiResult {
  std::vector<std::string> PropertyNames;      // in the class's order
  std::vector<std::vector<TVmWmiValue>> Rows;  // one per instance, values in that order
};

// Runs a query; false (with aError set) for an unknown namespace or class or a
// condition this layer does not understand. Conditions: "WHERE" followed by
// Name = 'text' or Name = number, joined by AND (names and keywords ignore case).
bool VmWmiQuery(const std::string& aNameSpace, const std::string& aClass, const std::string& aCondition,
                TVmWmiResult& aResult, std::string& aError);

// The facts the processor class is built from; the roots are seams for tests.
struct TVmProcRoots {
  std::string CpuInfo = "/proc/cpuinfo";
  std::string SysCpu = "/sys/devices/system/cpu";
};
void VmSetProcRoots(const TVmProcRoots& aRoots);

}  // namespace vm
