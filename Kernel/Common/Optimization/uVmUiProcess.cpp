/*
 * Keeps the progress record of one process at a time, in a single state shared by the whole
 * program. BeginProcess must come first and fills the record, Progress and IncProgress then move
 * the step number, and EndProcess closes it. The getters read the same record at any time.
 */
#include "uVmUiProcess.h"

#include <chrono>
#include <ctime>

#include "uVmExceptions.h"

namespace qv {

namespace {

struct TState {
  vm::TDateTime StartTime = 0;
  std::string Title;
  int32_t Steps = 0;
  std::string Description;
  int32_t StepNumber = 0;
  bool InProgress = false;
};

TState& State() {
  static TState s;
  return s;
}

vm::TDateTime NowDays() {
  using namespace std::chrono;
  // Days since 1899-12-30 (25569 days before the Unix epoch), local time.
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  // Whole seconds serve only to look up the local offset; the result keeps the fraction.
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  // With 86400 seconds and an offset of 3600 this gives 87600 / 86400 + 25569, about 25570.04.
  return (seconds + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

}  // namespace

void TVmUiProcess::BeginProcess(const std::string& aTitle, int32_t aSteps, const std::string& aDescription) {
  TState& s = State();
  // Checked before any write, so a refused start leaves the running process's record intact.
  if (s.InProgress) throw vm::Exception("Another process is already started.");
  s.StartTime = NowDays();
  s.Title = aTitle;
  s.Steps = aSteps;
  s.Description = aDescription;
  s.StepNumber = 0;
  s.InProgress = true;
}

void TVmUiProcess::EndProcess() {
  TState& s = State();
  if (!s.InProgress) throw vm::Exception("No process is started.");
  // Only the flag changes; title, steps and start time stay readable until the next start.
  s.InProgress = false;
}

void TVmUiProcess::Progress(int32_t aStepNumber, const std::string&, int32_t aStepCount) {
  TState& s = State();
  if (!s.InProgress) return;
  s.StepNumber = aStepNumber;
  // Zero or less keeps the earlier total, which IncProgress relies on.
  if (aStepCount > 0) s.Steps = aStepCount;
}

void TVmUiProcess::IncProgress(const std::string& aStepDescription) {
  Progress(State().StepNumber + 1, aStepDescription, 0);
}

bool TVmUiProcess::InProgress() { return State().InProgress; }
vm::TDateTime TVmUiProcess::StartTime() { return State().StartTime; }
const std::string& TVmUiProcess::Title() { return State().Title; }
const std::string& TVmUiProcess::Description() { return State().Description; }
int32_t TVmUiProcess::Steps() { return State().Steps; }
int32_t TVmUiProcess::StepNumber() { return State().StepNumber; }

}  // namespace qv
