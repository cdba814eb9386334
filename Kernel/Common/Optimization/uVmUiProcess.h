// TVmUiProcess: the one lengthy preparation step that may be under way in the
// process (creating the jobs of a run, breeding a population), with a title, a
// description, a number of steps and the current step. Class-level state only;
// used by the thread that drives the optimisation, read by a user interface.
#pragma once

#include <cstdint>
#include <string>

#include "uVmTypes.h"

namespace qv {

class TVmUiProcess {
 public:
  TVmUiProcess() = delete;

  // Raises "Another process is already started." while a step is under way.
  static void BeginProcess(const std::string& aTitle, int32_t aSteps, const std::string& aDescription);
  // Raises "No process is started." when idle; the other values stay.
  static void EndProcess();
  // Ignored when idle. aStepCount above 0 also sets the number of steps.
  static void Progress(int32_t aStepNumber, const std::string& aStepDescription, int32_t aStepCount);
  static void IncProgress(const std::string& aStepDescription);
  static bool InProgress();

  static vm::TDateTime StartTime();
  static const std::string& Title();
  static const std::string& Description();
  static int32_t Steps();
  static int32_t StepNumber();
};

}  // namespace qv
