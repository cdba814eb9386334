// The engine's process-wide settings: the settings object bound to one
// configuration file ("config.json").
//
// ReadGlobalConfig sets every record to its default and overlays the file's folder
// settings, profiles and internals. Without a file (no path, or a path that does
// not exist) the defaults stay and a warning is logged. A file that exists but
// cannot be read, or is not valid JSON, raises EQvConfigError naming the file and
// the position. When no profile is left afterwards, the eleven built-in profiles
// are added, of which only "ai" is active. The engine never writes its
// configuration.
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

 protected:
  TQaGlobalConfig(const TQaGlobalConfig& aOther) = default;

 private:
  std::string theConfigPath;
};

}  // namespace qa
