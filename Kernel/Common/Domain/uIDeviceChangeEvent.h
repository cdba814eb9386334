// List event of cutting devices: fired by the device store.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IDevice;
using IDeviceChangeEventHandler = IListChangeEventHandler<IDevice>;
using IDeviceChangeEvent = IListChangeEvent<IDevice>;

}  // namespace qv
