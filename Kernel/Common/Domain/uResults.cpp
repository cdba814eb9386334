/*
 * Lets the result store create its records as TResult objects.
 */
#include "uResults.h"

#include "uResult.h"

namespace qv {

IResultPtr TResultsBase::CreateResult() { return TResult::Create(); }

}  // namespace qv
