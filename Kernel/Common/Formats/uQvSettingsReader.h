// Reads a settings document ("config.json", or the "config" object of a job) into
// the settings object: the optimisation profiles, the internal tuning values and,
// by scope, the folder and desktop settings.
//
// Two layouts: "version" 2 and above has camel-case sections and dotted paths
// ("limits.maxTime.limit"); documents without "version", or with 1, use the older
// flat layout with capitalised keys ("TryConfigs", "MaxTime").
//
// The profile list is read into a new list that replaces the settings' list only
// when every profile was read; a failure leaves the old list in place.
#pragma once

#include <istream>
#include <string>

#include "uQvJsonReader.h"
#include "uQvTypes.h"
#include "uSettingsBase.h"
#include "uTryConfig.h"

namespace qv {

using TConfigParts = TEnumSet<TConfigPart>;

// What the engine reads from every settings document.
inline constexpr TConfigParts kEngineConfigScope{cpPaths, cpProfiles, cpInternals};

// A settings file that cannot be read or is not a JSON object.
VM_DECLARE_EXCEPTION(EQvConfigError, EQvJsonError);

class TQvSettingsReader : public TQvJsonReader {
 public:
  // What one Load sees of its own document.
  struct TContext {
    int32_t Version = 1;
    TConfigParts Scope;
    TDefaultUnits Units;
  };

  // aData is the document root. True whenever it returns; structural faults (a
  // profile that is no object, a fraction in an integer) raise. Its warnings are
  // summarised (TJsonWarningSummary): the first few of each kind, then one count per kind.
  static bool Load(const TJsonValue& aData, TSettingsBase& aSettings, TConfigParts aScope);
  // The rest of aStream as UTF-8 JSON text. False, with the settings untouched, when
  // the text is no JSON object.
  static bool Load(std::istream& aStream, TSettingsBase& aSettings, TConfigParts aScope);
  // A settings file. A file that cannot be read, or is not a JSON object, raises
  // EQvConfigError naming the file (and the offset of a syntax error).
  static void LoadFile(const std::string& aPath, TSettingsBase& aSettings, TConfigParts aScope);

  // One profile: the sectioned keys when aContext.Version >= 2, else the flat ones.
  static void ReadProfile(const TJsonValue& aJson, TTryConfig& aTryConfig, const TContext& aContext);
  static void ReadInternals(const TJsonValue& aJson, TInternals& aInternals);
};

}  // namespace qv
