// List event of stock sheets: fired by the sheet store (OnAdd, OnRemove).
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class ISheet;
using ISheetChangeEventHandler = IListChangeEventHandler<ISheet>;
using ISheetChangeEvent = IListChangeEvent<ISheet>;

}  // namespace qv
