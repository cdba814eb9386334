// Log lines of the engine. The engine writes through this one door so that the
// level test is cheap and the debug traces of the search cost nothing when the
// level excludes them.
#pragma once

#include <functional>
#include <string>

namespace qv {

enum class TEngineLogLevel { Error = 1, Warning = 2, Info = 3, Debug = 4 };

// True when a line of that level would be written.
bool EngineLogEnabled(TEngineLogLevel aLevel);
void EngineLog(TEngineLogLevel aLevel, const std::string& aText);

// Tests capture the lines: the sink receives every line up to aLevel while set.
using TEngineLogSink = std::function<void(TEngineLogLevel, const std::string&)>;
void SetEngineLogSink(TEngineLogSink aSink, TEngineLogLevel aLevel);

}  // namespace qv
