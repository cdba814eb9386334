// Log lines of the engine. The engine writes through this one door, to the
// application's logger, so that the level test is cheap and the debug traces of the
// search cost nothing when the logger's level excludes them.
#pragma once

#include <functional>
#include <string>

namespace qv {

enum class TEngineLogLevel { Error = 1, Warning = 2, Info = 3, Debug = 4 };

// True when a line of that level would be written.
bool EngineLogEnabled(TEngineLogLevel aLevel);
void EngineLog(TEngineLogLevel aLevel, const std::string& aText);

// Tests capture the lines: while a sink is set it receives every line up to aLevel
// in place of the application's logger; a null sink restores the logger.
using TEngineLogSink = std::function<void(TEngineLogLevel, const std::string&)>;
void SetEngineLogSink(TEngineLogSink aSink, TEngineLogLevel aLevel);

}  // namespace qv
