// List event of templates: fired by the template store.
#pragma once

#include "uIListChangeEvent.h"

namespace qv {

class ITemplate;
using ITemplateChangeEventHandler = IListChangeEventHandler<ITemplate>;
using ITemplateChangeEvent = IListChangeEvent<ITemplate>;

}  // namespace qv
