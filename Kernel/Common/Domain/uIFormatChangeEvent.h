// List event of pieces: fired by the piece store (OnAdd, OnRemove) and templates (OnFormatAdded, OnFormatRemoved, OnFormatChanged).
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IFormat;
using IFormatChangeEventHandler = IListChangeEventHandler<IFormat>;
using IFormatChangeEvent = IListChangeEvent<IFormat>;

}  // namespace qv
