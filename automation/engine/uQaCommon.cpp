#include "uQaCommon.h"

#include <iterator>

namespace qa {

namespace {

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

}  // namespace qa
