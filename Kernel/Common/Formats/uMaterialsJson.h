// The material store of the input file ("materials", with their standard sizes).
#pragma once

#include <memory>

#include "uIDevice.h"
#include "uMaterials.h"
#include "uQvJsonStore.h"
#include "uStandardSheetChangeEvent.h"

namespace qv {

class TMaterialsJson : public TQvJsonStore<TMaterialsMemory> {
 public:
  // aDevices: where "deviceId" is looked up.
  explicit TMaterialsJson(IDevicesPtr aDevices);
  ~TMaterialsJson() override;
  static std::shared_ptr<TMaterialsJson> Create(IDevicesPtr aDevices) {
    return std::make_shared<TMaterialsJson>(std::move(aDevices));
  }

  using TQvJsonStore::Load;
  // Reads every object of "materials"; one without a loaded device is skipped.
  void Load(const TJsonValue& aData, bool aTriggerCb) override;

 protected:
  void InternalAdd(const TItem& aItem, bool aTriggerCb) override;
  void InternalDelete(int32_t aIndex, TItem aItem, bool aTriggerCb) override;

 private:
  void Subscribe(IMaterial& aMaterial);
  void Unsubscribe(IMaterial& aMaterial);

  IDevicesPtr theDevices;
  std::shared_ptr<TStandardSheetChangeEventHandler> theOnStandardSheetAddedHandler;
  std::shared_ptr<TStandardSheetChangeEventHandler> theOnStandardSheetRemovedHandler;
  std::shared_ptr<TStandardSheetChangeEventHandler> theOnStandardSheetChangedHandler;
};

}  // namespace qv
