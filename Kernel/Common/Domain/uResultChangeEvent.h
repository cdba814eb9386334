// Implementation of the list event of result records.
#pragma once

#include "uIResultChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TResultChangeEventMulticast = TListChangeEventMulticast<IResult>;
using TResultChangeEventHandler = TListChangeEventHandler<IResult>;

}  // namespace qv
