// List event of edge bands: fired by the band store.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IBand;
using IBandChangeEventHandler = IListChangeEventHandler<IBand>;
using IBandChangeEvent = IListChangeEvent<IBand>;

}  // namespace qv
