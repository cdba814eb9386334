// The device store of the input file ("devices").
#pragma once

#include <memory>

#include "uDevices.h"
#include "uQvJsonStore.h"

namespace qv {

class TDevicesJson : public TQvJsonStore<TDevicesMemory> {
 public:
  TDevicesJson() : TQvJsonStore(true) {}
  static std::shared_ptr<TDevicesJson> Create() { return std::make_shared<TDevicesJson>(); }

  using TQvJsonStore::Load;
  // Reads every object of "devices"; a device whose enabled limit is 0 raises.
  void Load(const TJsonValue& aData, bool aTriggerCb) override;
};

}  // namespace qv
