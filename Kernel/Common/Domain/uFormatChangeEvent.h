// Implementation of the list event of pieces.
#pragma once

#include "uIFormatChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TFormatChangeEventMulticast = TListChangeEventMulticast<IFormat>;
using TFormatChangeEventHandler = TListChangeEventHandler<IFormat>;

}  // namespace qv
