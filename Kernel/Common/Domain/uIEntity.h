// What every object that follows the change protocol offers, and what every
// entity with an id offers on top. The entity interfaces (IFormat, ISheet,
// IMaterial, IDevice, IBand, IProject, ...) derive from IEntity; value objects
// (four sides, banding) from IChangeNotifier.
//
// The protocol: a writer given the stored value does nothing; otherwise it stores
// the value, updates what depends on it and reports the change, which fires
// OnChange at once or, while an update (BeginUpdate .. EndUpdate, nestable) is
// open, once when the outermost EndUpdate runs. An id change fires OnIdChange at
// once, also inside an update, and never OnChange.
#pragma once

#include <cstdint>
#include <memory>

#include "uIIdChangeEvent.h"
#include "uINotifyEvent.h"
#include "uQvInterface.h"

namespace qv {

class IChangeNotifier : public IInterface {
 public:
  virtual std::shared_ptr<INotifyEvent> OnChange() const = 0;
  virtual void BeginUpdate() = 0;
  // Fails with "Something is very wrong!" when no update is open.
  virtual void EndUpdate() = 0;
};

class IEntity : public IChangeNotifier {
 public:
  virtual int64_t GetId() const = 0;
  virtual void SetId(int64_t aId) = 0;
  virtual std::shared_ptr<IIdChangeEvent> OnIdChange() const = 0;
};

}  // namespace qv
