/*
 * Refuses an id above the last one allowed, before it is used.
 */
#include "uEntityStore.h"

namespace qv {

void CheckStoreId(int64_t aId, int64_t aLastId) {
  if (aId > aLastId)
    throw vm::Exception(vm::Format("Id %d is out of range! (the ids of a kind go up to %d)", aId, aLastId));
}

}  // namespace qv
