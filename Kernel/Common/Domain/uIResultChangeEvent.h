// List event of result records: fired by the result store.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IResult;
using IResultChangeEventHandler = IListChangeEventHandler<IResult>;
using IResultChangeEvent = IListChangeEvent<IResult>;

}  // namespace qv
