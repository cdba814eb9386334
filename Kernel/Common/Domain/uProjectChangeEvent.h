// Implementation of the list event of projects.
#pragma once

#include "uIProjectChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TProjectChangeEventMulticast = TListChangeEventMulticast<IProject, true>;
using TProjectChangeEventHandler = TListChangeEventHandler<IProject>;

}  // namespace qv
