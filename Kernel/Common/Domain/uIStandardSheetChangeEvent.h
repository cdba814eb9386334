// List event of standard sheets: fired by a material's standard-sheet collection (OnAdd, OnRemove) and the material (OnStandardSheetAdded, OnStandardSheetRemoved, OnStandardSheetChanged).
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IStandardSheet;
using IStandardSheetChangeEventHandler = IListChangeEventHandler<IStandardSheet>;
using IStandardSheetChangeEvent = IListChangeEvent<IStandardSheet>;

}  // namespace qv
