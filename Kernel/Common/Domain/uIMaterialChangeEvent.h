// List event of materials: fired by the material store.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IMaterial;
using IMaterialChangeEventHandler = IListChangeEventHandler<IMaterial>;
using IMaterialChangeEvent = IListChangeEvent<IMaterial>;

}  // namespace qv
