// The engine's process-wide settings: the settings object bound to one
// configuration file ("config.json").
//
// ReadGlobalConfig sets every record to its default and overlays the file's folder
// settings, profiles and internals. Without a file (no path, or a path that does
// not exist) the defaults stay and a warning is logged. A file that exists but
// cannot be read, or is not valid JSON, raises EQvConfigError naming the file and
// the position. When the file gives no profile list, the eleven built-in profiles
// are added, of which only "ai" is active (BuiltInProfiles). A file whose list is
// empty ("profiles": []) has no profile, and so no active one: a list given empty is
// not taken for a list left out. The engine never writes its configuration.
#pragma once

#include <memory>
#include <string>

#include "uSettingsBase.h"

namespace qa {

class TQaGlobalConfig : public qv::TSettingsBase {
 public:
  explicit TQaGlobalConfig(std::string aConfigPath) : theConfigPath(std::move(aConfigPath)) {}

  std::unique_ptr<qv::TSettingsBase> Clone() const override;
  void ReadGlobalConfig() override;
  void WriteGlobalConfig() override {}
  // Empties the list and fills it with the built-in profiles.
  void AddDefaultTryConfigs(qv::TTryConfigs& aTryConfigs) override;

  const std::string& ConfigPath() const { return theConfigPath; }
  // Whether the profiles are the built-in ones, added since the file gave none.
  bool BuiltInProfiles() const { return theBuiltInProfiles; }

 protected:
  TQaGlobalConfig(const TQaGlobalConfig& aOther) = default;

 private:
  std::string theConfigPath;
  bool theBuiltInProfiles = false;
};

}  // namespace qa
