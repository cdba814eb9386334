// Implementation of the list event of cutting devices.
#pragma once

#include "uIDeviceChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TDeviceChangeEventMulticast = TListChangeEventMulticast<IDevice>;
using TDeviceChangeEventHandler = TListChangeEventHandler<IDevice>;

}  // namespace qv
