/*
 * Gives the shared application object its identity and log level before opening the log, and turns
 * a failure to open it into an empty path.
 */
#include "uQacApplication.h"

#include <cstdio>
#include <exception>

#include "uVmApplication.h"

namespace qac {

std::string QacSetUpApplication() {
  vm::TVmApplication& app = vm::VmApp();
  app.SetName("Quorvel for Automation");
  app.SetId("QuorvelForAutomation");
  app.Log().SetLogLevel(vm::TVmLogLevel::llWarning);
  try {
    app.LogToFile();
    return app.GetDataPath() + "Log.txt";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "No log file: %s\n", e.what());
    return {};
  }
}

}  // namespace qac
