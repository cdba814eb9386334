// Implementation of the list event of edge bands.
#pragma once

#include "uIBandChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TBandChangeEventMulticast = TListChangeEventMulticast<IBand>;
using TBandChangeEventHandler = TListChangeEventHandler<IBand>;

}  // namespace qv
