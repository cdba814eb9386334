// List event of projects: fired by the project store; a second Add of a subscribed handler is ignored.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class IProject;
using IProjectChangeEventHandler = IListChangeEventHandler<IProject>;
using IProjectChangeEvent = IListChangeEvent<IProject>;

}  // namespace qv
