// Implementation of the list event of templates.
#pragma once

#include "uITemplateChangeEvent.h"
#include "uListChangeEvent.h"

namespace qv {

using TTemplateChangeEventMulticast = TListChangeEventMulticast<ITemplate>;
using TTemplateChangeEventHandler = TListChangeEventHandler<ITemplate>;

}  // namespace qv
