// Implementation of the list event of standard sheets.
#pragma once

#include "uIStandardSheetChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TStandardSheetChangeEventMulticast = TListChangeEventMulticast<IStandardSheet>;
using TStandardSheetChangeEventHandler = TListChangeEventHandler<IStandardSheet>;

}  // namespace qv
