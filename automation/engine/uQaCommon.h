// Types the engine program and its job server share: the state and result code of
// a job, the commands and errors of the job protocol, and their names on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "uQvJsonCommon.h"
#include "uQvJsonDocument.h"

namespace qa {

using qv::TEnumTypeInfo;
using qv::TEnumValueInfo;

// sNew: waiting in the queue; sPending: the engine runs it; sCanceled: running, a
// client asked to remove it; sDone: ended with a result; sError: ended with an error.
enum class TJobState : uint8_t { sNew, sPending, sCanceled, sDone, sError };

// The result of one job run.
enum class TJobErrorCode : uint8_t {
  ecOK,
  ecConfigParsingFailed,
  ecInputParsingFailed,
  ecNoActiveProfilesFound,
  ecNoResultsFound,
  ecUnexpectedException
};

enum class TServerCommand : uint8_t { cmdAddJob, cmdListJobs, cmdRemoveJob, cmdGetStatus, cmdGetJobInfo };

// The "errCode" of a failed request. ecQueueFull, ecStoreFailed and ecIdsExhausted
// refuse a job that the server cannot take: too many jobs waiting, its files could not
// be stored, or the last job id has been given out.
enum class TServerError : uint8_t {
  ecNone,
  ecUnknownCommand,
  ecMissingParameter,
  ecNotFound,
  ecQueueFull,
  ecStoreFailed,
  ecIdsExhausted
};

const TEnumTypeInfo& JobStateInfo();
const TEnumTypeInfo& JobErrorCodeInfo();
const TEnumTypeInfo& ServerCommandInfo();
const TEnumTypeInfo& ServerErrorInfo();

std::string_view JobStateName(TJobState aValue);
std::string_view JobErrorCodeName(TJobErrorCode aValue);
std::string_view ServerCommandName(TServerCommand aValue);
std::string_view ServerErrorName(TServerError aValue);

// The options of a job's run in its cmdAddJob request: "allowOverstock" (true or false)
// and "bestSolutionCriterion" (the name or alias of a criterion). An absent member (or
// null) keeps the default (false, optimal). False, with aError naming the member, what
// it must be and what it is, for a value of another type or an unknown name: a run on
// another value than the client meant is never started.
struct TJobRunOptions {
  bool AllowOverstock = false;
  qv::TBestSolutionCriterion Criterion = qv::bscOptimal;
};
bool ReadJobRunOptions(const qv::TJsonValue& aRequest, TJobRunOptions& aOptions, std::string& aError);

// Whether a line of the server's log is one of a job's warnings ("Job <id> (<address>):
// ...") that a quiet server shows on standard error: what the job's reading passed over,
// as a quiet command line shows it, the pieces its plan leaves, and the notes on the
// profiles the job runs on.
bool IsJobWarningShownWhenQuiet(std::string_view aLine);

}  // namespace qa
