/*
 * Looks up enumeration names and aliases in the tables and carries the warnings of the JSON
 * readers to their output. A text that StrToEnum cannot match becomes a message with the reader's
 * place and the known values, and goes to JsonWarning. There it passes a per-thread filter of
 * repeats, then a per-thread summary, and ends at the sink or the process log. The filter, the
 * summary and the places belong to the thread and are held by scope objects, while the sink is
 * shared by all threads under one mutex.
 */
#include "uQvJsonCommon.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "uQvJsonDocument.h"
#include "uVmApplication.h"
#include "uVmFormat.h"
#include "uVmLog.h"

namespace qv {

namespace {

// Folds only A to Z, whatever the locale; bytes of non-ASCII letters must match exactly.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A local static is built on first use, so a warning given during static initialisation finds the
// lock ready.
std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

TJsonWarningSink& Sink() {
  static TJsonWarningSink sink;
  return sink;
}

// The places of the readers on this thread, outer first.
thread_local std::vector<std::string> thePlaces;

// The warnings given on this thread while a TJsonWarningsOnce lives (outermost one owns it).
thread_local std::set<std::string>* theGiven = nullptr;
thread_local int theOnceDepth = 0;

// The summary of the warnings of this thread while a TJsonWarningSummary lives.
thread_local vm::TVmWarningSummary* theSummary = nullptr;
thread_local int theSummaryDepth = 0;

// Hands one line to the sink, or to the process log when there is none.
void Emit(const std::string& aMessage) {
  // The sink is copied under the lock and called after its release, so a sink may itself call
  // SetJsonWarningSink without deadlock. Threads can therefore be inside the sink at the same
  // time, and a replaced one may still be finishing a call.
  TJsonWarningSink sink;
  {
    std::lock_guard<std::mutex> guard(SinkLock());
    sink = Sink();
  }
  if (sink) {
    sink(aMessage);
    return;
  }
  vm::VmApp().Log().Warning(aMessage);
}

}  // namespace

// All names are tried before any alias, and aOrdinal is left alone on failure. For TCutDirection
// "CDANY" gives 2 by name and "any" gives 2 by alias, but "ANY" matches nothing.
bool FindEnum(const TEnumTypeInfo& aInfo, std::string_view aText, int& aOrdinal) {
  if (!aText.empty() && aText.size() < 256) {
    for (std::size_t i = 0; i < aInfo.Count; ++i)
      if (SameIgnoringAsciiCase(aInfo.Values[i].Name, aText)) {
        aOrdinal = static_cast<int>(i);
        return true;
      }
  }
  // An empty text skips the names but can match here: for TTimeUnits it equals the alias of
  // tuDefault and gives 0.
  if (aInfo.HasAliases) {
    for (std::size_t i = 0; i < aInfo.Count; ++i)
      if (aInfo.Values[i].Alias == aText) {
        aOrdinal = static_cast<int>(i);
        return true;
      }
  }
  return false;
}

std::string KnownEnumValues(const TEnumTypeInfo& aInfo) {
  // TLabelText has 14 values, so 12 are listed and " and 2 more" follows.
  const std::size_t listed = std::min(aInfo.Count, kKnownValuesListed);
  const std::string more =
      aInfo.Count > listed ? vm::Format(" and %d more", static_cast<int>(aInfo.Count - listed)) : std::string();
  std::string aliases, names;
  for (std::size_t i = 0; i < listed; ++i) {
    // The empty alias of a unit type's default is the empty text, which no one writes.
    if (aInfo.HasAliases && !aInfo.Values[i].Alias.empty())
      aliases += (aliases.empty() ? "" : ", ") + QuoteForMessage(aInfo.Values[i].Alias);
    names += (names.empty() ? "" : ", ") + QuoteForMessage(aInfo.Values[i].Name);
  }
  if (aliases.empty()) return "Known values: " + names + more + ".";
  return "Known values: " + aliases + more + "; or the names " + names + more + ".";
}

bool StrToEnum(const TEnumTypeInfo& aInfo, std::string_view aText, int& aOrdinal) {
  if (FindEnum(aInfo, aText, aOrdinal)) return true;
  const std::string place = JsonWarningPlace();
  // A place text begins with a blank, which substr(1) drops inside the parenthesis.
  JsonWarning(vm::Format("Unknown enum value: %s!", QuoteForMessage(aText)) +
              (place.empty() ? std::string() : " (" + place.substr(1) + ")") + " " + KnownEnumValues(aInfo));
  return false;
}

TJsonWarningSink SetJsonWarningSink(TJsonWarningSink aSink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  TJsonWarningSink old = std::move(Sink());
  Sink() = std::move(aSink);
  return old;
}

TJsonWarningsOnce::TJsonWarningsOnce() {
  // Only the outermost object creates the set; nested ones just raise the depth and share it.
  if (theOnceDepth++ == 0) theGiven = new std::set<std::string>();
}

TJsonWarningsOnce::~TJsonWarningsOnce() {
  if (--theOnceDepth == 0) {
    delete theGiven;
    theGiven = nullptr;
  }
}

TJsonWarningSummary::TJsonWarningSummary(std::function<void(const std::string&)> aWrite,
                                         std::function<void(const std::string&)> aWriteCounts) {
  // Writers passed to a nested summary are ignored, since the outermost object's stay in use.
  if (theSummaryDepth++ == 0)
    theSummary = new vm::TVmWarningSummary(aWrite ? std::move(aWrite) : Emit, std::move(aWriteCounts));
}

TJsonWarningSummary::~TJsonWarningSummary() {
  if (--theSummaryDepth == 0) {
    vm::TVmWarningSummary* summary = theSummary;
    // Cleared before the delete, so a warning given while the counts are written does not enter
    // the summary being destroyed.
    theSummary = nullptr;
    delete summary;  // writes the counts
  }
}

TJsonWarningPlace::TJsonWarningPlace(std::string aPlace) { thePlaces.push_back(std::move(aPlace)); }
// Removes the last place, so these objects must end in reverse order of creation, on the thread
// that made them.
TJsonWarningPlace::~TJsonWarningPlace() { thePlaces.pop_back(); }

std::string JsonWarningPlace() {
  std::string text;
  for (auto it = thePlaces.rbegin(); it != thePlaces.rend(); ++it) text += *it;
  return text;
}

bool IsPassedOverInputLine(std::string_view aLine) {
  static constexpr std::string_view kCount = "... and ", kLikeThis = " more like this: ",
                                    kOthers = " more warnings of other kinds";
  if (aLine.substr(0, kCount.size()) == kCount) {
    // The readers' warnings beyond the kinds a summary tells apart are counted together.
    if (aLine.size() > kOthers.size() && aLine.substr(aLine.size() - kOthers.size()) == kOthers) return true;
    const std::size_t at = aLine.find(kLikeThis);
    if (at == std::string_view::npos) return false;
    // Leaves the counted warning itself, so "... and 12 more like this: Member "peices" is not
    // read" is judged by its part from "Member" on.
    aLine.remove_prefix(at + kLikeThis.size());
  }
  // Kinds that begin so: what a member or a value of the input or the configuration
  // asked for and did not get.
  static constexpr std::string_view kKinds[] = {
      "Member \"", "Unknown enum value", "Unknown set element", "Band not found",
      "Expected object, but found something else", "Piece skipped", "Stock item skipped", "Material skipped",
      "Element skipped", "Standard stock items ignored", "Config file"};
  const std::string kind = vm::VmLogMessageKind(aLine);
  // A beginning must end at a word boundary: "Piece skipped: x" would match, "Piece skippedx"
  // would not. One ending in a quote may be followed by anything.
  for (const std::string_view begin : kKinds)
    if (kind.compare(0, begin.size(), begin) == 0 &&
        (begin.back() == '"' || kind.size() == begin.size() || kind[begin.size()] == ':' ||
         kind[begin.size()] == ' '))
      return true;
  return false;
}

void JsonWarning(const std::string& aMessage) {
  // Repeats are dropped before the summary sees them, so they do not raise its counts.
  if (theGiven) {
    if (theGiven->count(aMessage) > 0) return;
    if (theGiven->size() < TJsonWarningsOnce::kRemembered) theGiven->insert(aMessage);
  }
  if (theSummary) {
    theSummary->Warning(aMessage);
    return;
  }
  Emit(aMessage);
}

}  // namespace qv
