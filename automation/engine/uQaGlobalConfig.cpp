#include "uQaGlobalConfig.h"

#include <filesystem>
#include <system_error>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"
#include "uQvSettingsReader.h"
#include "uVmFormat.h"
#include "uTryConfig.h"
#include "uVmApplication.h"

namespace qa {

namespace {

constexpr char kBuiltInProfilesNote[] = " The built-in profiles run.";

}  // namespace

std::unique_ptr<qv::TSettingsBase> TQaGlobalConfig::Clone() const {
  return std::unique_ptr<qv::TSettingsBase>(new TQaGlobalConfig(*this));
}

void TQaGlobalConfig::ReadGlobalConfig() {
  InitDefaults();
  // The reader replaces the list with the one the file gives, also with an empty one.
  const qv::TTryConfigs* const listBefore = &GetTryConfigs();
  std::error_code ec;
  // Said through the readers' warnings, so that a quiet console shows them too: a run
  // on the built-in profiles may take much longer than the user's own.
  if (theConfigPath.empty()) {
    qv::JsonWarning("Config file not specified! Using defaults." + std::string(kBuiltInProfilesNote));
  } else if (!std::filesystem::exists(theConfigPath, ec)) {
    qv::JsonWarning(vm::Format("Config file \"%s\" doesn't exist! Using defaults.", qv::EscapeForLog(theConfigPath)) +
                    kBuiltInProfilesNote);
  } else {
    qv::TQvSettingsReader::LoadFile(theConfigPath, *this, qv::kEngineConfigScope);
    // A list given empty has no profile to run, and the built-in ones do not run in
    // its place: a run from the command line then ends for want of an active profile.
    if (GetTryConfigs().Count() == 0 && &GetTryConfigs() != listBefore)
      qv::JsonWarning(vm::Format("Config file \"%s\" gives an empty profile list! No profile of it runs, "
                                 "nor do the built-in profiles.",
                                 qv::EscapeForLog(theConfigPath)));
    else if (GetTryConfigs().Count() == 0)
      qv::JsonWarning(vm::Format("Config file \"%s\" holds no profiles!", qv::EscapeForLog(theConfigPath)) +
                      kBuiltInProfilesNote);
  }
  const bool listGiven = &GetTryConfigs() != listBefore;
  theBuiltInProfiles = !listGiven && GetTryConfigs().Count() == 0;
  if (theBuiltInProfiles) AddDefaultTryConfigs(GetTryConfigs());
}

void TQaGlobalConfig::AddDefaultTryConfigs(qv::TTryConfigs& aTryConfigs) { qv::AddBuiltInTryConfigs(aTryConfigs); }

}  // namespace qa
