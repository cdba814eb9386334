// Warnings of an optimisation run. Some repeat for every sheet a search lays out (a
// stock item whose trim cuts the device cannot cut), so that one job could fill the
// log with them: while a TRunWarningSummary lives, they are summarised per kind
// (vm::TVmWarningSummary: the first few of each kind, then one count per kind when
// it ends); without one they go to the log as they come. Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

// aKind: the kind it is summarised by (vm::TVmWarningSummary::Warning), when not the one
// its text gives.
void RunWarning(const std::string& aText, std::string_view aKind = {});

// One at a time (the engine holds one for each run); a second one while the first lives
// leaves the first in charge. aWrite takes the lines (from any thread; the log when
// empty), aWriteCounts the count lines (aWrite when empty). Either may be called after
// the object has ended: the counts are written by the last thread that still gives a
// warning.
class TRunWarningSummary {
 public:
  explicit TRunWarningSummary(std::function<void(const std::string&)> aWrite = nullptr,
                              std::function<void(const std::string&)> aWriteCounts = nullptr);
  ~TRunWarningSummary();
  TRunWarningSummary(const TRunWarningSummary&) = delete;
  TRunWarningSummary& operator=(const TRunWarningSummary&) = delete;

 private:
  bool theOwner = false;
};

}  // namespace qv
