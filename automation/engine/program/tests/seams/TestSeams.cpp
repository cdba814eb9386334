// The test build's seams of the engine and service programs (uVmTestSeam.h), set before
// their main runs; the shipped programs are built without this unit.
//   VM_TEST_SIGNAL_AT_PROMPT=<moment>: the program sends itself SIGINT at that moment
//     ("after-statistics": the search has ended, the plan is not written yet;
//     "after-text": the closing prompt's text is out, its wait not begun).
//   VM_TEST_PAUSE_IN_SETTINGS_READ=<folder>: the read of the service's settings stops
//     between two values (the certificate's path and the key's), makes the file
//     "paused" there and goes on once the file "resume" is there (or after two
//     minutes), so that a test can store other settings in between.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "uVmTestSeam.h"

namespace {

void PauseInTheSettingsRead() {
  const char* folder = std::getenv("VM_TEST_PAUSE_IN_SETTINGS_READ");
  if (!folder || !*folder) return;
  namespace fs = std::filesystem;
  std::ofstream(fs::path(folder) / "paused").put('\n');
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code error;
  while (!fs::exists(fs::path(folder) / "resume", error) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void OnTestSeam(const char* aMoment) {
  const std::string_view moment = aMoment;
  if (moment == "settings-read") {
    PauseInTheSettingsRead();
    return;
  }
  const char* signalAt = std::getenv("VM_TEST_SIGNAL_AT_PROMPT");
  if (signalAt && moment == signalAt) ::raise(SIGINT);
}

[[maybe_unused]] const bool kSeamSet = (vm::VmSetTestSeam(&OnTestSeam), true);

}  // namespace
