// Implementation of the list event of materials.
#pragma once

#include "uIMaterialChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TMaterialChangeEventMulticast = TListChangeEventMulticast<IMaterial>;
using TMaterialChangeEventHandler = TListChangeEventHandler<IMaterial>;

}  // namespace qv
