// The scheduling priority of the whole process, where Windows has its priority
// classes. Raising it needs a privilege that an ordinary user usually lacks; a
// refusal is reported by the return value and changes nothing.
#pragma once

namespace vm {

class TVmProcessPriority {
 public:
  // Remembers the current priority and asks for a high one. False when the
  // system refused (the process keeps its priority).
  bool RaiseToHigh();
  // Puts back the priority remembered by RaiseToHigh (nothing when it failed).
  void Restore();
  ~TVmProcessPriority() { Restore(); }

 private:
  bool theRaised = false;
  int theOldNice = 0;
};

}  // namespace vm
