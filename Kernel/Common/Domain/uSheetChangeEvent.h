// Implementation of the list event of stock sheets.
#pragma once

#include "uISheetChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TSheetChangeEventMulticast = TListChangeEventMulticast<ISheet>;
using TSheetChangeEventHandler = TListChangeEventHandler<ISheet>;

}  // namespace qv
