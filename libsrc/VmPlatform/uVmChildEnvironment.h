// The environment a process gives a child it starts: its own, with the variables it
// sets for the child in place of those it inherited, whatever its own caller set.
#pragma once

#include <string>
#include <vector>

namespace vm {

// The process's environment with each "NAME=value" of aSet replacing the variable of that
// name (the last of aSet counts when a name is given twice) and each name of aUnset left
// out; the variables set come last, in the order of aSet. No name appears twice, so the
// child reads what was set whichever entry its lookups take.
std::vector<std::string> VmChildEnvironment(const std::vector<std::string>& aSet,
                                            const std::vector<std::string>& aUnset = {});

}  // namespace vm
