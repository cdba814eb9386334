/*
 * Keeps the wire names of the job states, result codes, commands and errors, reads the run options
 * of a job request, and picks the job warnings that a quiet server still shows. Each enum has a
 * table of names and an info record over it; the Info functions hand out the record, and the Name
 * functions look a value up in it by its ordinal. The tables are constants and no call leaves
 * anything behind for the next.
 */
#include "uQaCommon.h"

#include <iterator>

#include "uQvJsonChecked.h"
#include "uQvPiecesLeft.h"

namespace qa {

namespace {

// The entries stand in the order of TJobState, because JobStateName uses the value itself as the
// index: sCanceled is 2 and gets the third entry. A state added to the enum needs its name at the
// same place here; the other three tables follow the same rule.
constexpr TEnumValueInfo kJobStates[] = {{"sNew", ""}, {"sPending", ""}, {"sCanceled", ""}, {"sDone", ""}, {"sError", ""}};
constexpr TEnumValueInfo kJobErrorCodes[] = {{"ecOK", ""},
                                             {"ecConfigParsingFailed", ""},
                                             {"ecInputParsingFailed", ""},
                                             {"ecNoActiveProfilesFound", ""},
                                             {"ecNoResultsFound", ""},
                                             {"ecUnexpectedException", ""}};
constexpr TEnumValueInfo kServerCommands[] = {
    {"cmdAddJob", ""}, {"cmdListJobs", ""}, {"cmdRemoveJob", ""}, {"cmdGetStatus", ""}, {"cmdGetJobInfo", ""}};
constexpr TEnumValueInfo kServerErrors[] = {{"ecNone", ""},          {"ecUnknownCommand", ""}, {"ecMissingParameter", ""},
                                            {"ecNotFound", ""},      {"ecQueueFull", ""},      {"ecStoreFailed", ""},
                                            {"ecIdsExhausted", ""}};

constexpr TEnumTypeInfo kJobStateInfo = {"TJobState", kJobStates, std::size(kJobStates), false};
constexpr TEnumTypeInfo kJobErrorCodeInfo = {"TJobErrorCode", kJobErrorCodes, std::size(kJobErrorCodes), false};
constexpr TEnumTypeInfo kServerCommandInfo = {"TServerCommand", kServerCommands, std::size(kServerCommands), false};
constexpr TEnumTypeInfo kServerErrorInfo = {"TServerError", kServerErrors, std::size(kServerErrors), false};

}  // namespace

const TEnumTypeInfo& JobStateInfo() { return kJobStateInfo; }
const TEnumTypeInfo& JobErrorCodeInfo() { return kJobErrorCodeInfo; }
const TEnumTypeInfo& ServerCommandInfo() { return kServerCommandInfo; }
const TEnumTypeInfo& ServerErrorInfo() { return kServerErrorInfo; }

std::string_view JobStateName(TJobState aValue) { return kJobStateInfo.Name(static_cast<size_t>(aValue)); }
std::string_view JobErrorCodeName(TJobErrorCode aValue) { return kJobErrorCodeInfo.Name(static_cast<size_t>(aValue)); }
std::string_view ServerCommandName(TServerCommand aValue) { return kServerCommandInfo.Name(static_cast<size_t>(aValue)); }
std::string_view ServerErrorName(TServerError aValue) { return kServerErrorInfo.Name(static_cast<size_t>(aValue)); }

bool ReadJobRunOptions(const qv::TJsonValue& aRequest, TJobRunOptions& aOptions, std::string& aError) {
  // Starts from the defaults, so that a reused object keeps nothing of an earlier request. On
  // false the options may be half read (allowOverstock is taken before the criterion is checked),
  // so they count only when the result is true.
  aOptions = TJobRunOptions{};
  aError.clear();
  if (!aRequest.IsObject()) return true;
  if (const qv::TJsonValue* allow = aRequest.Find("allowOverstock"); allow && !allow->IsNull()) {
    if (!allow->IsBoolean()) {
      aError = "Wrong value for \"allowOverstock\": true or false is expected, not " + qv::ValueForMessage(*allow);
      return false;
    }
    aOptions.AllowOverstock = allow->AsBoolean();
  }
  if (const qv::TJsonValue* criterion = aRequest.Find("bestSolutionCriterion"); criterion && !criterion->IsNull()) {
    const qv::TEnumTypeInfo& info = qv::TEnumTraits<qv::TBestSolutionCriterion>::Info();
    int ordinal = 0;
    if (!criterion->IsString() || !qv::FindEnum(info, criterion->Text(), ordinal)) {
      std::string names;
      // Three names are joined as "A", "B" or "C", two as "A" or "B".
      for (std::size_t i = 0; i < info.Count; ++i)
        names += (i == 0 ? "" : i + 1 == info.Count ? " or " : ", ") + qv::QuoteForMessage(info.Alias(i));
      aError = "Wrong value for \"bestSolutionCriterion\": " + names + " is expected, not " +
               qv::ValueForMessage(*criterion);
      return false;
    }
    aOptions.Criterion = static_cast<qv::TBestSolutionCriterion>(ordinal);
  }
  return true;
}

bool IsJobWarningShownWhenQuiet(std::string_view aLine) {
  static constexpr std::string_view kJob = "Job ", kAfterAddress = "): ";
  // substr stops at the end of a short line, so a line such as "Jo" just fails the comparison.
  if (aLine.substr(0, kJob.size()) != kJob) return false;
  std::size_t at = kJob.size();
  while (at < aLine.size() && aLine[at] >= '0' && aLine[at] <= '9') ++at;
  // In "Job 12 (x): text" the digits start at 4 and the scan stops at 6, where " (" must follow. A
  // line without any digit is refused.
  if (at == kJob.size() || aLine.substr(at, 2) != " (") return false;
  const std::size_t end = aLine.find(kAfterAddress, at);
  if (end == std::string_view::npos) return false;
  std::string_view text = aLine.substr(end + kAfterAddress.size());
  if (qv::IsPassedOverInputLine(text) || qv::IsPieceLeftLine(text)) return true;
  // The job's notes on its profiles, also in a summary's count line.
  static constexpr std::string_view kCount = "... and ", kLikeThis = " more like this: ";
  // A count line is judged by the warning it counts: "... and 3 more like this: Profile "A"" is
  // cut down to "Profile "A"" and then compared with the beginnings below.
  if (text.substr(0, kCount.size()) == kCount) {
    const std::size_t like = text.find(kLikeThis);
    if (like == std::string_view::npos) return false;
    text.remove_prefix(like + kLikeThis.size());
  }
  static constexpr std::string_view kProfileNotes[] = {"The job runs on the ", "Profile \""};
  for (const std::string_view begin : kProfileNotes)
    if (text.substr(0, begin.size()) == begin) return true;
  return false;
}

}  // namespace qa
