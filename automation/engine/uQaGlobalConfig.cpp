#include "uQaGlobalConfig.h"

#include <filesystem>
#include <system_error>

#include "uQvSettingsReader.h"
#include "uTryConfig.h"
#include "uVmApplication.h"

namespace qa {

std::unique_ptr<qv::TSettingsBase> TQaGlobalConfig::Clone() const {
  return std::unique_ptr<qv::TSettingsBase>(new TQaGlobalConfig(*this));
}

void TQaGlobalConfig::ReadGlobalConfig() {
  InitDefaults();
  // The reader replaces the list with the one the file gives, also with an empty one.
  const qv::TTryConfigs* const listBefore = &GetTryConfigs();
  std::error_code ec;
  if (theConfigPath.empty()) {
    vm::VmApp().Log().Warning("Config file not specified! Using defaults.");
  } else if (!std::filesystem::exists(theConfigPath, ec)) {
    vm::VmApp().Log().Warning("Config file \"%s\" doesn't exist! Using defaults.", theConfigPath);
  } else {
    qv::TQvSettingsReader::LoadFile(theConfigPath, *this, qv::kEngineConfigScope);
  }
  const bool listGiven = &GetTryConfigs() != listBefore;
  theBuiltInProfiles = !listGiven && GetTryConfigs().Count() == 0;
  if (theBuiltInProfiles) AddDefaultTryConfigs(GetTryConfigs());
}

void TQaGlobalConfig::AddDefaultTryConfigs(qv::TTryConfigs& aTryConfigs) { qv::AddBuiltInTryConfigs(aTryConfigs); }

}  // namespace qa
